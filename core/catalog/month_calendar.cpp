#include "core/catalog/month_calendar.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "core/catalog/listings.h"

namespace ferncrest::core {
namespace {

AppError calendar_cache_unavailable() {
    return AppError::make("internal_error", "日历缓存不可用", "The calendar cache is unavailable.");
}

// The month's activities under a condition: the statements that list them (?1 workspace id,
// ?2 the month's start, ?3 its end; ?4 one resource) and the day boundaries that place them.
class MonthRows {
  public:
    MonthRows(Connection& connection, const TimelineRequest& request, std::string_view where,
              std::string_view effective_time)
        : connection_(connection), request_(request) {
        const std::string t(effective_time);
        base_ = "SELECT a.resource_id," + t + " FROM " + std::string(kActivityRowsSource) +
                " WHERE " + std::string(where) + " AND " + t + ">=?2 AND " + t + "<?3";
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
        const auto& boundaries = request_.day_boundaries;
        FC_TRY(const auto statement, connection_.cached(sql));
        FC_TRY_VOID(
            statement->bind_all(request_.workspace_id, boundaries.front(), boundaries.back()));
        if (resource_id)
            FC_TRY_VOID(statement->bind(4, *resource_id));
        auto read = for_each_row(*statement, [&](const Statement& row) -> Status {
            CountedActivity activity;
            double at = 0;
            FC_TRY_VOID(read_columns(row, activity.resource_id, at));
            // The statement keeps boundaries.front() <= at < boundaries.back().
            const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), at);
            if (after == boundaries.begin() || after == boundaries.end())
                return {};
            activity.day = static_cast<uint32_t>(after - boundaries.begin() - 1);
            ++counts.days[activity.day];
            counts.activities->push_back(std::move(activity));
            return {};
        });
        statement->reset();
        return read;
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

// The resources with an activity whose origin is the identity `resource` holds: whether such an
// activity about an earlier file is shown follows the access of the file holding that identity
// now.
constexpr std::string_view kOriginDependentsSql =
    "SELECT DISTINCT a.resource_id FROM resources h JOIN activity_origins o ON "
    "o.identity=h.identity JOIN activities a ON a.id=o.activity_id WHERE h.id=?1 AND "
    "a.resource_id IS NOT NULL AND a.resource_id<>h.id";

// `resources` with the resources whose shown activities may follow theirs, sorted and unique.
Result<std::vector<std::string>> with_origin_dependents(Connection& connection,
                                                        std::vector<std::string> resources) {
    const size_t named = resources.size();
    for (size_t i = 0; i < named; ++i) {
        FC_TRY(auto dependents, query_texts(connection, kOriginDependentsSql, resources[i]));
        resources.insert(resources.end(), std::make_move_iterator(dependents.begin()),
                         std::make_move_iterator(dependents.end()));
    }
    std::sort(resources.begin(), resources.end());
    resources.erase(std::unique(resources.begin(), resources.end()), resources.end());
    return resources;
}

// Takes the activities of `resources` and those about no resource out of `counts` and counts
// them again.
Status recount(MonthRows& rows, const std::vector<std::string>& resources, MonthCounts& counts) {
    std::erase_if(*counts.activities, [&](const CountedActivity& activity) {
        const bool again =
            !activity.resource_id ||
            std::binary_search(resources.begin(), resources.end(), *activity.resource_id);
        if (again)
            --counts.days[activity.day];
        return again;
    });
    FC_TRY_VOID(rows.add_without_resource(counts));
    for (const auto& resource_id : resources)
        FC_TRY_VOID(rows.add_of(resource_id, counts));
    return {};
}

bool same_month(const CalendarKey& left, const CalendarKey& right) {
    return left.permission_version == right.permission_version &&
           left.day_boundaries == right.day_boundaries && left.filter == right.filter &&
           left.basis == right.basis && left.workspace_id == right.workspace_id;
}

// The resources of the noted changes that raised the revision from `from` to `to` under
// `permission_version`, when every revision in between is one of them.
std::optional<std::vector<std::string>> changed_resources(const std::deque<LocalChange>& changes,
                                                          uint32_t permission_version,
                                                          uint32_t from, uint32_t to) {
    std::vector<std::string> resources;
    for (uint32_t step = 1; step <= to - from; ++step) {
        const uint32_t revision = from + step;
        const auto change =
            std::find_if(changes.begin(), changes.end(),
                         [&](const LocalChange& noted) { return noted.revision == revision; });
        if (change == changes.end() || change->permission_version != permission_version)
            return std::nullopt;
        resources.insert(resources.end(), change->resources.begin(), change->resources.end());
    }
    std::sort(resources.begin(), resources.end());
    resources.erase(std::unique(resources.begin(), resources.end()), resources.end());
    return resources;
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
                                                   const CalendarKey& key) {
    for (auto& entry : state.entries) {
        if (!entry.counts.activities || !same_month(entry.key, key) ||
            entry.key.revision >= key.revision ||
            key.revision - entry.key.revision > kLocalChangeCapacity) {
            continue;
        }
        auto resources = changed_resources(state.changes, key.permission_version,
                                           entry.key.revision, key.revision);
        if (!resources)
            continue;
        CalendarUpdate update{MonthCounts{entry.counts.days, std::move(entry.counts.activities)},
                              std::move(*resources)};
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

Result<std::vector<CalendarDay>> month_calendar(Store& store, Connection& connection,
                                                const TimelineRequest& request,
                                                const CatalogState& state, std::string_view where,
                                                std::string_view effective_time) {
    const CalendarKey key = calendar_key_of(request, state);
    std::optional<CalendarUpdate> update;
    {
        auto cache = store.calendar_cache.lock();
        if (!cache)
            return fail(calendar_cache_unavailable());
        if (auto cached = calendar_cache_get((*cache)->entries, key))
            return std::move(*cached);
        update = take_calendar_update(**cache, key);
    }
    MonthRows rows(connection, request, where, effective_time);
    MonthCounts counts;
    if (update) {
        counts = std::move(update->counts);
        FC_TRY(const auto resources,
               with_origin_dependents(connection, std::move(update->resources)));
        FC_TRY_VOID(recount(rows, resources, counts));
    } else {
        FC_TRY(counts, count_month(rows, request));
    }
    auto days = calendar_days(request.day_boundaries, counts);
    auto cache = store.calendar_cache.lock();
    if (!cache)
        return fail(calendar_cache_unavailable());
    calendar_cache_put((*cache)->entries, key, std::move(counts));
    return days;
}

void note_local_change(Store& store, const CatalogState& after,
                       std::vector<std::string> resources) {
    auto cache = store.calendar_cache.lock();
    if (!cache)
        return;  // a poisoned cache answers no read; nothing to keep current
    std::sort(resources.begin(), resources.end());
    resources.erase(std::unique(resources.begin(), resources.end()), resources.end());
    auto& changes = (*cache)->changes;
    std::erase_if(changes,
                  [&](const LocalChange& change) { return change.revision == after.revision; });
    changes.push_back(LocalChange{after.permission_version, after.revision, std::move(resources)});
    while (changes.size() > kLocalChangeCapacity)
        changes.pop_front();
}

Status commit_local_change(Store& store, Connection& connection, Transaction& transaction,
                           std::vector<std::string> resources) {
    FC_TRY(const auto after, read_catalog_state(store, connection));
    FC_TRY_VOID(transaction.commit());
    note_local_change(store, after, std::move(resources));
    return {};
}

}  // namespace ferncrest::core
