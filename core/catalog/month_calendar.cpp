#include "core/catalog/month_calendar.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "core/library/visibility.h"

namespace ferncrest::core {
namespace {

void sort_unique(std::vector<std::string>& texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

AppError calendar_cache_unavailable() {
    return AppError::make("internal_error", "日历缓存不可用", "The calendar cache is unavailable.");
}

// The month's activities among a selection: the statements that list them (?1 workspace id,
// ?2 the month's start, ?3 its end; ?4 one resource), each with whether it is shown and, for one
// about an earlier file, that file's identity; and the day boundaries that place them. (Whether
// an activity is shown is a CASE test: SQLite stops at the first term that decides it, as in a
// WHERE clause, where a plain AND or OR in a result column would evaluate every term.)
class MonthRows {
  public:
    MonthRows(Connection& connection, const TimelineRequest& request, std::string_view selection,
              std::string_view effective_time)
        : connection_(connection), request_(request) {
        const std::string t(effective_time);
        base_ = "SELECT a.resource_id," + t + ",CASE WHEN " + shown_activity_sql() +
                " THEN 1 ELSE 0 END,CASE WHEN r.kind='file' AND o.identity IS NOT r.identity "
                "THEN o.identity END FROM " +
                std::string(kActivityRowsSource) + " WHERE " + std::string(selection) + " AND " +
                t + ">=?2 AND " + t + "<?3";
    }

    // Every activity of the month.
    Status add_all(MonthCounts& counts) { return add(base_, std::nullopt, counts); }
    // The activities about no resource.
    Status add_without_resource(MonthCounts& counts) {
        return add(base_ + " AND a.resource_id IS NULL", std::nullopt, counts);
    }
    // The activities of one resource.
    Status add_of(const std::string& resource_id, MonthCounts& counts) {
        return add(base_ + " AND a.resource_id=?4", resource_id, counts);
    }

  private:
    Status add(const std::string& sql, const std::optional<std::string>& resource_id,
               MonthCounts& counts) {
        FC_TRY(const auto statement, connection_.cached(sql));
        FC_TRY_VOID(statement->bind_all(request_.workspace_id, request_.day_boundaries.front(),
                                        request_.day_boundaries.back()));
        if (resource_id)
            FC_TRY_VOID(statement->bind(4, *resource_id));
        auto read = for_each_row(*statement, [&](const Statement& row) -> Status {
            std::optional<std::string> resource;
            double at = 0;
            bool shown = false;
            std::optional<std::string> earlier_identity;
            FC_TRY_VOID(read_columns(row, resource, at, shown, earlier_identity));
            if (earlier_identity && resource)
                counts.activities->earlier.push_back({std::move(*earlier_identity), *resource});
            if (shown)
                count(std::move(resource), at, counts);
            return {};
        });
        statement->reset();
        return read;
    }

    void count(std::optional<std::string> resource_id, double at, MonthCounts& counts) const {
        const auto& boundaries = request_.day_boundaries;
        // The statement keeps boundaries.front() <= at < boundaries.back().
        const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), at);
        if (after == boundaries.begin() || after == boundaries.end())
            return;
        const auto day = static_cast<uint32_t>(after - boundaries.begin() - 1);
        ++counts.days[day];
        counts.activities->counted.push_back(CountedActivity{std::move(resource_id), day});
    }

    Connection& connection_;
    const TimelineRequest& request_;
    std::string base_;
};

MonthCounts empty_counts(const TimelineRequest& request) {
    MonthCounts counts;
    counts.days.assign(request.day_boundaries.size() - 1, 0);
    counts.activities.emplace();
    return counts;
}

Result<MonthCounts> count_month(MonthRows& rows, const TimelineRequest& request) {
    MonthCounts counts = empty_counts(request);
    FC_TRY_VOID(rows.add_all(counts));
    return counts;
}

constexpr std::string_view kIdentitySql =
    "SELECT identity FROM resources WHERE id=?1 AND identity IS NOT NULL";
// The resources whose lineage holds an identity: an open of one of them about that earlier file
// is visible, and keeps the resource, as the file that holds the identity now allows.
constexpr std::string_view kLineageHoldersSql =
    "SELECT DISTINCT resource_id FROM resource_binding_history WHERE previous_identity=?1";

// The identities the update's resources hold now, with those they released, sorted.
Result<std::vector<std::string>> reached_identities(Connection& connection,
                                                    CalendarUpdate& update) {
    std::vector<std::string> identities = std::move(update.released);
    for (const auto& resource_id : update.resources) {
        FC_TRY(auto held, query_texts(connection, kIdentitySql, resource_id));
        identities.insert(identities.end(), std::make_move_iterator(held.begin()),
                          std::make_move_iterator(held.end()));
    }
    sort_unique(identities);
    return identities;
}

// The update's resources with those whose shown activities can follow the files that hold, or
// held, the reached identities: those with an activity of the month about such an earlier file,
// and those whose lineage holds one (an open about it may be what keeps a noise file shown).
// Sorted and unique.
Result<std::vector<std::string>> with_earlier_file_holders(Connection& connection,
                                                           CalendarUpdate& update) {
    FC_TRY(const auto identities, reached_identities(connection, update));
    std::vector<std::string> resources = std::move(update.resources);
    for (const auto& activity : update.counts.activities->earlier) {
        if (std::binary_search(identities.begin(), identities.end(), activity.identity))
            resources.push_back(activity.resource_id);
    }
    for (const auto& identity : identities) {
        FC_TRY(auto holders, query_texts(connection, kLineageHoldersSql, identity));
        resources.insert(resources.end(), std::make_move_iterator(holders.begin()),
                         std::make_move_iterator(holders.end()));
    }
    sort_unique(resources);
    return resources;
}

// Takes the activities of `resources` (sorted, unique) and those about no resource out of
// `counts` and counts them again.
Status recount(MonthRows& rows, const std::vector<std::string>& resources, MonthCounts& counts) {
    const auto named = [&](const std::string& resource_id) {
        return std::binary_search(resources.begin(), resources.end(), resource_id);
    };
    std::erase_if(counts.activities->counted, [&](const CountedActivity& activity) {
        const bool again = !activity.resource_id || named(*activity.resource_id);
        if (again)
            --counts.days[activity.day];
        return again;
    });
    std::erase_if(counts.activities->earlier,
                  [&](const EarlierFileActivity& activity) { return named(activity.resource_id); });
    FC_TRY_VOID(rows.add_without_resource(counts));
    for (const auto& resource_id : resources)
        FC_TRY_VOID(rows.add_of(resource_id, counts));
    return {};
}

// (The permission version may differ: a change of access is a revision too, so a month can be
// brought past one only when it was noted as local.)
bool same_month(const CalendarKey& left, const CalendarKey& right) {
    return left.day_boundaries == right.day_boundaries && left.filter == right.filter &&
           left.basis == right.basis && left.workspace_id == right.workspace_id;
}

// The resources and released identities of the noted changes that raised the revision from
// `from` to `to`, when every revision in between is one of them.
std::optional<LocalChange> changes_between(const std::deque<LocalChange>& changes, uint32_t from,
                                           uint32_t to) {
    LocalChange all{to, {}, {}};
    for (uint32_t step = 1; step <= to - from; ++step) {
        const uint32_t revision = from + step;
        const auto change =
            std::find_if(changes.begin(), changes.end(),
                         [&](const LocalChange& noted) { return noted.revision == revision; });
        if (change == changes.end())
            return std::nullopt;
        all.resources.insert(all.resources.end(), change->resources.begin(),
                             change->resources.end());
        all.released.insert(all.released.end(), change->released.begin(), change->released.end());
    }
    sort_unique(all.resources);
    sort_unique(all.released);
    return all;
}

}  // namespace

CalendarKey calendar_key_of(const TimelineRequest& request, const CatalogState& state) {
    return CalendarKey{state.permission_version, state.revision, request.day_boundaries,
                       request.filter,           request.basis,  request.workspace_id};
}

std::optional<std::vector<CalendarDay>> calendar_cache_get(CalendarEntries& entries,
                                                           const CalendarKey& key) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const CalendarEntry& entry) { return entry.key == key; });
    if (it == entries.end())
        return std::nullopt;
    entries.splice(entries.end(), entries, it);
    return calendar_days(it->key.day_boundaries, it->counts);
}

void calendar_cache_put(CalendarEntries& entries, CalendarKey key, MonthCounts counts) {
    entries.remove_if([&](const CalendarEntry& entry) { return entry.key == key; });
    if (counts.activities) {
        for (auto& entry : entries)
            entry.counts.activities.reset();
    }
    entries.push_back(CalendarEntry{std::move(key), std::move(counts)});
    while (entries.size() > kCalendarCacheCapacity)
        entries.pop_front();
}

std::optional<CalendarUpdate> take_calendar_update(CalendarCacheState& state,
                                                   const std::deque<LocalChange>& changes,
                                                   const CalendarKey& key) {
    for (auto& entry : state.entries) {
        if (!entry.counts.activities || !same_month(entry.key, key) ||
            entry.key.revision >= key.revision ||
            key.revision - entry.key.revision > ChangeJournal::kCapacity) {
            continue;
        }
        auto between = changes_between(changes, entry.key.revision, key.revision);
        if (!between)
            continue;
        CalendarUpdate update{MonthCounts{entry.counts.days, std::move(entry.counts.activities)},
                              std::move(between->resources), std::move(between->released)};
        entry.counts.activities.reset();
        return update;
    }
    return std::nullopt;
}

std::vector<CalendarDay> calendar_days(const std::vector<double>& boundaries,
                                       const MonthCounts& counts) {
    std::vector<CalendarDay> days;
    for (size_t i = 0; i < counts.days.size() && i < boundaries.size(); ++i) {
        if (counts.days[i] > 0) {
            const auto count =
                std::min<int64_t>(counts.days[i], std::numeric_limits<uint32_t>::max());
            days.push_back(CalendarDay{boundaries[i], static_cast<uint32_t>(count)});
        }
    }
    return days;
}

Result<std::vector<CalendarDay>> month_calendar(
    Store& store, const StoreHold& /*hold*/, Connection& connection, const TimelineRequest& request,
    const CatalogState& state, std::string_view selection, std::string_view effective_time) {
    const CalendarKey key = calendar_key_of(request, state);
    std::optional<CalendarUpdate> update;
    const auto changes = store.change_journal.changes();  // read before the cache is locked
    {
        auto cache = calendar_cache(store).lock();
        if (!cache)
            return fail(calendar_cache_unavailable());
        if (auto cached = calendar_cache_get((*cache)->entries, key))
            return std::move(*cached);
        update = take_calendar_update(**cache, changes, key);
    }
    MonthRows rows(connection, request, selection, effective_time);
    MonthCounts counts;
    if (update) {
        FC_TRY(const auto resources, with_earlier_file_holders(connection, *update));
        counts = std::move(update->counts);
        FC_TRY_VOID(recount(rows, resources, counts));
    } else {
        FC_TRY(counts, count_month(rows, request));
    }
    auto days = calendar_days(request.day_boundaries, counts);
    auto cache = calendar_cache(store).lock();
    if (!cache)
        return fail(calendar_cache_unavailable());
    calendar_cache_put((*cache)->entries, key, std::move(counts));
    return days;
}

}  // namespace ferncrest::core
