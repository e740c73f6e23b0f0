/*
 * Builds one timeline page: events in descending order of effective time and id, the month's
 * calendar, and a cursor for the next page. timeline_page validates the request, opens a snapshot
 * and checks the cursor against the catalog state, all before querying events. Filter, workspace
 * and time basis become SQL fragments shared by the event query and the calendar, while request
 * values are bound as parameters. Paging continues from the last event's position, and the offset
 * only confirms that pages are asked for in sequence.
 */
#include "core/catalog/timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/catalog/month_calendar.h"
#include "core/library/session.h"
#include "core/library/visibility.h"

namespace ferncrest::core {
namespace {

// One hundred million days in milliseconds: the largest time a request may carry.
constexpr double kTimeLimit = 8.64e15;
// A calendar month spans at most 32 days.
constexpr double kLongestMonth = 2.7648e9;
// The boundaries include both ends of the month, so n days need n + 1 of them: two describe a
// single day, and 32 describe 31 days.
constexpr size_t kFewestBoundaries = 2;
constexpr size_t kMostBoundaries = 32;
// Counted in bytes, as the size of the id string.
constexpr size_t kLongestPositionId = 256;

constexpr std::string_view kObservedTime = "a.at";
// Falls back to the observed time for other kinds, and where the modification time is null, zero
// or negative.
constexpr std::string_view kFileModifiedTime =
    "CASE WHEN a.kind='file_modified' AND a.file_modified_at>0 THEN a.file_modified_at ELSE a.at "
    "END";

AppError invalid_filter() {
    return AppError::make("invalid_input", "时间线筛选条件无效", "The timeline filter is invalid.");
}
AppError invalid_range() {
    return AppError::make("invalid_input", "请选择有效的时间范围", "Select a valid date range.");
}
AppError invalid_boundaries() {
    return AppError::make("invalid_input", "日历日期边界无效，请刷新后重试",
                          "The calendar date boundaries are invalid. Refresh and try again.");
}
AppError stale_cursor() {
    return AppError::make("stale_cursor", "时间线或条件已变化，请从第一页重新加载",
                          "The timeline or conditions have changed. Reload from the first page.");
}
AppError page_too_far() {
    return AppError::make("invalid_input", "时间线分页范围过大",
                          "The timeline page is too far ahead.");
}

// The limit applies to both signs, so negative times pass, while NaN and infinities do not.
bool usable_time(double value) {
    return std::isfinite(value) && std::fabs(value) <= kTimeLimit;
}

// Unknown names must be stopped here: timeline_filter_sql would treat an unknown filter as "all",
// and effective_time_sql an unknown basis as "observed".
bool valid_filter_and_basis(const TimelineRequest& request) {
    constexpr std::string_view filters[] = {"all", "opened", "system", "modified", "discovered"};
    const bool filter_known =
        std::find(std::begin(filters), std::end(filters), request.filter) != std::end(filters);
    return filter_known && (request.basis == "file_modified" || request.basis == "observed");
}

// Ranges include their start and exclude their end, so equal ends would select nothing and are
// refused. A missing from or to leaves that side open.
bool valid_range(const TimelineRequest& request) {
    if (!usable_time(request.month_from) || !usable_time(request.month_to) ||
        request.month_to <= request.month_from) {
        return false;
    }
    if (request.from && !usable_time(*request.from))
        return false;
    if (request.to && !usable_time(*request.to))
        return false;
    return !(request.from && request.to && *request.to <= *request.from);
}

bool valid_boundaries(const TimelineRequest& request) {
    const auto& boundaries = request.day_boundaries;
    if (boundaries.size() < kFewestBoundaries || boundaries.size() > kMostBoundaries)
        return false;
    // Compared exactly, without tolerance: the caller must send the same numbers as month ends and
    // as outer boundaries.
    if (boundaries.front() != request.month_from || boundaries.back() != request.month_to)
        return false;
    // The number of boundaries does not limit the time they cover, so the span needs its own test.
    if (request.month_to - request.month_from > kLongestMonth)
        return false;
    for (size_t i = 0; i < boundaries.size(); ++i) {
        if (!usable_time(boundaries[i]))
            return false;
        // Boundaries must rise strictly, but the gaps need not be 24 hours, so days of 23 or 25
        // hours around a clock change pass.
        if (i > 0 && !(boundaries[i] > boundaries[i - 1]))
            return false;
    }
    return true;
}

// Whether a cursor (or its absence) may continue the paging sequence of `request`.
bool cursor_accepted(const Store& store, const TimelineRequest& request,
                     const CatalogState& state) {
    // Without a cursor only the first page can be asked for; a later offset has no position to
    // continue from.
    if (!request.cursor)
        return request.offset == 0;
    const TimelineCursor& cursor = *request.cursor;
    // The cursor comes back from the caller, so each part is tested again. A new session,
    // permission version or revision may have moved or hidden rows, and changed criteria would
    // select others; continuing could then skip or repeat events. The offset must be a whole
    // number of pages and the very one the previous page announced.
    return request.offset != 0 && cursor.version == kTimelineCursorVersion &&
           cursor.session == store.session_id &&
           cursor.permission_version == state.permission_version &&
           cursor.revision == state.revision && request.offset % kTimelinePageSize == 0 &&
           request.offset == cursor.next_offset &&
           same_timeline_criteria(cursor.criteria, timeline_criteria_of(request)) &&
           usable_time(cursor.before.at) && !cursor.before.id.empty() &&
           cursor.before.id.size() <= kLongestPositionId;
}

// The activities a timeline is about: its filter and workspace (?1), over a row of
// kActivityRowsSource. Events and calendar counts are those of them that are shown.
std::string timeline_selection_sql(std::string_view filter) {
    // The filter is parenthesised so that it stays one condition beside the AND. A null ?1 turns
    // the workspace test off; with a workspace set, activities without a resource drop out,
    // because their null id equals no row.
    return "(" + std::string(timeline_filter_sql(filter)) +
           ") AND (?1 IS NULL OR EXISTS(SELECT 1 FROM workspace_resources wr WHERE "
           "wr.resource_id=a.resource_id AND wr.workspace_id=?1))";
}

// Each variant mentions ?1, ?2, ?3, ?5 and ?6, if only in an IS NULL test, so bind_events can bind
// the same numbers whatever the request holds. `where` and `time` become part of the SQL text and
// must be SQL fragments, not request values.
std::string events_sql(const TimelineRequest& request, std::string_view where,
                       std::string_view time) {
    const std::string t(time);
    const std::string from_part = request.from ? t + ">=?2" : "?2 IS NULL";
    std::string to_part;
    std::string position_part;
    if (request.cursor) {
        to_part = "(?3 IS NULL OR " + t + "<?3)";
        // Continues strictly after the last event in descending order. After (1000,"b") come
        // (1000,"a") and (900,"z"), while (1000,"c") was already passed. The first comparison
        // follows from the second and excludes nothing more; it states a plain upper bound on the
        // time.
        position_part = t + "<=?5 AND (" + t + ",a.id)<(?5,?6)";
    } else {
        to_part = request.to ? t + "<?3" : "?3 IS NULL";
        position_part = "?5 IS NULL AND ?6 IS NULL";
    }
    // Columns 0 to 6 are read by read_activity_record and column 7 is the effective time, so the
    // order is fixed. The limit must stay above kTimelinePageSize, because has_more depends on
    // receiving a row beyond the page.
    return "SELECT a.id,a.kind,CASE WHEN a.name<>'' THEN a.name WHEN a.resource_id IS NOT NULL "
           "THEN r.name ELSE a.name END,a.resource_id,a.at,a.source,a.file_modified_at," +
           t + " AS effective_at FROM " + std::string(kActivityRowsSource) + " WHERE " +
           std::string(where) + " AND (" + from_part + ") AND (" + to_part + ") AND (" +
           position_part + ") ORDER BY effective_at DESC,a.id DESC LIMIT 101";
}

// bind_all fills ?1 to ?3 in order; ?4 is not used in the SQL, so the position is bound by number.
// Absent values are bound as null, which the IS NULL tests expect.
Status bind_events(Statement& s, const TimelineRequest& request) {
    std::optional<double> before_at;
    std::optional<std::string> before_id;
    if (request.cursor) {
        before_at = request.cursor->before.at;
        before_id = request.cursor->before.id;
    }
    FC_TRY_VOID(s.bind_all(request.workspace_id, request.from, request.to));
    FC_TRY_VOID(s.bind(5, before_at));
    return s.bind(6, before_id);
}

}  // namespace

// The range is checked before the boundaries, which are compared with its month ends. When several
// parts are wrong, the first one tested chooses the message.
Status validate_timeline_request(const TimelineRequest& request) {
    if (!valid_filter_and_basis(request))
        return fail(invalid_filter());
    if (!valid_range(request))
        return fail(invalid_range());
    if (!valid_boundaries(request))
        return fail(invalid_boundaries());
    return {};
}

std::string_view timeline_filter_sql(std::string_view filter) {
    if (filter == "opened")
        return "a.kind='opened'";
    if (filter == "modified")
        return "a.kind='file_modified'";
    if (filter == "discovered")
        return "a.kind='file_discovered'";
    if (filter == "system")
        return "a.kind NOT IN ('file_modified','file_discovered','opened')";
    // Covers exactly the kinds that "system" leaves out, so an activity of another kind appears
    // only under "system".
    return "a.kind IN ('file_modified','file_discovered','opened')";  // "all"
}

std::string_view effective_time_sql(std::string_view basis) {
    return basis == "file_modified" ? kFileModifiedTime : kObservedTime;
}

// Cursor and offset are left out because they differ from page to page; everything that selects or
// dates the events is included.
TimelineCriteria timeline_criteria_of(const TimelineRequest& request) {
    return TimelineCriteria{
        request.from,           request.to,     request.month_from, request.month_to,
        request.day_boundaries, request.filter, request.basis,      request.workspace_id};
}

// A criterion added to timeline_criteria_of must be compared here too, or a cursor would be
// accepted for a different selection.
bool same_timeline_criteria(const TimelineCriteria& left, const TimelineCriteria& right) {
    return left.from == right.from && left.to == right.to && left.month_from == right.month_from &&
           left.month_to == right.month_to && left.day_boundaries == right.day_boundaries &&
           left.filter == right.filter && left.basis == right.basis &&
           left.workspace_id == right.workspace_id;
}

Result<TimelineEvents> query_timeline_events(Connection& connection, const TimelineRequest& request,
                                             std::string_view where,
                                             std::string_view effective_time) {
    FC_TRY(const auto statement, connection.cached(events_sql(request, where, effective_time)));
    FC_TRY_VOID(bind_events(*statement, request));
    // The outcome is kept unchecked until after the reset below; returning at once on a bad row
    // would leave the cached statement in the middle of its results.
    auto read = collect_rows(*statement, [](const Statement& row) -> Result<TimelineEvent> {
        FC_TRY(auto activity, read_activity_record(row));
        FC_TRY(const double effective_at, row.get_double(7));
        return TimelineEvent{std::move(activity), std::nullopt, effective_at};
    });
    statement->reset();
    FC_TRY(auto events, std::move(read));
    TimelineEvents page;
    page.events = std::move(events);
    // Must be set before the resize, which removes the extra row that proves another page exists.
    page.has_more = page.events.size() > kTimelinePageSize;
    page.events.resize(std::min<size_t>(page.events.size(), kTimelinePageSize));
    for (auto& event : page.events) {
        // Resources are loaded after the extra row is gone, so none is loaded for an event that is
        // not returned. An event without a resource keeps its empty value.
        if (event.activity.resource_id) {
            FC_TRY(event.resource,
                   load_resource_item(connection, *event.activity.resource_id, true));
        }
    }
    return page;
}

Result<std::optional<TimelineCursor>> next_timeline_cursor(const TimelineRequest& request,
                                                           const TimelinePage& page) {
    // The last page gives an empty cursor, which is a success and not an error.
    if (!page.has_more || page.events.empty())
        return std::optional<TimelineCursor>();
    // Tested by subtracting from the maximum, because adding first could wrap the 32-bit offset to
    // a small number.
    if (request.offset > std::numeric_limits<uint32_t>::max() - kTimelinePageSize)
        return fail(page_too_far());
    // The page is already trimmed, so this is the last event the caller sees, and the next page
    // starts directly after it.
    const TimelineEvent& last = page.events.back();
    return std::optional<TimelineCursor>(
        TimelineCursor{kTimelineCursorVersion, page.session, page.permission_version, page.revision,
                       request.offset + kTimelinePageSize, timeline_criteria_of(request),
                       TimelinePosition{last.effective_at, last.activity.id}});
}

Result<TimelinePage> timeline_page(Store& store, const TimelineRequest& request) {
    FC_TRY_VOID(validate_timeline_request(request));
    // State, events and calendar are all read from this snapshot, so the revision put into the
    // cursor describes the rows on the page.
    FC_TRY(auto session, ReadSession::snapshot(store));
    Connection& connection = session.connection();
    FC_TRY(const auto state, read_catalog_state(store, connection));
    if (!cursor_accepted(store, request, state))
        return fail(stale_cursor());
    // The event query adds the shown condition to this selection, while month_calendar receives
    // the selection without it.
    const std::string selection = timeline_selection_sql(request.filter);
    const std::string_view time = effective_time_sql(request.basis);
    FC_TRY(auto events,
           query_timeline_events(connection, request,
                                 selection + " AND (" + shown_activity_sql() + ")", time));
    FC_TRY(auto calendar,
           month_calendar(store, session.hold(), connection, request, state, selection, time));

    TimelinePage page;
    page.session = store.session_id;
    page.permission_version = state.permission_version;
    page.revision = state.revision;
    page.events = std::move(events.events);
    page.calendar = std::move(calendar);
    page.has_more = events.has_more;
    // Comes last because next_timeline_cursor takes the session, versions, events and has_more
    // from the page filled in above.
    FC_TRY(page.next_cursor, next_timeline_cursor(request, page));
    return page;
}

}  // namespace ferncrest::core
