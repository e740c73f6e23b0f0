/*
 * Checks the timeline's request validation, its paging by cursor, and the month calendar that is
 * cached beside the pages. Validation and cache policy are tested on plain values. The other tests
 * insert rows through the library fixture and load pages from its store. The paging tests feed a
 * page's cursor into the next request and alter one part of it at a time. Most calendar tests load
 * a month to fill the cache, change the library, ask which files need counting again and only then
 * load the month again, so the order of these steps matters.
 */
#include "core/catalog/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/catalog/month_calendar.h"
#include "core/catalog/mutations.h"
#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::core {
namespace {

using testing::stored_path;

// Times are in milliseconds: 24 × 60 × 60 × 1000 = 86400000.
constexpr double kDay = 86400000.0;

// A request for the month [0, days × kDay) with boundaries at every day.
TimelineRequest month_request(int days = 31, std::string filter = "all",
                              std::string basis = "observed") {
    // No range, workspace, cursor or offset is set, so the result asks for the first page of the
    // whole month.
    TimelineRequest request;
    request.month_from = 0;
    request.month_to = days * kDay;
    // The loop includes the end, so 31 days give 32 boundaries, from 0 to 31 × kDay. The first and
    // last must equal month_from and month_to, or validation refuses the request.
    for (int i = 0; i <= days; ++i)
        request.day_boundaries.push_back(i * kDay);
    request.filter = std::move(filter);
    request.basis = std::move(basis);
    return request;
}

// The tests compare the whole error, so the code and both messages are fixed here for each way a
// cursor can be refused.
AppError stale() {
    return AppError::make("stale_cursor", "时间线或条件已变化，请从第一页重新加载",
                          "The timeline or conditions have changed. Reload from the first page.");
}

// ---- Validation ----------------------------------------------------------------------------

TEST(TimelineValidation, EachGroupHasItsMessage) {
    // All three errors share the code invalid_input and differ only in their messages. Comparing
    // the whole error is what shows which group of checks refused the request.
    const AppError filter =
        AppError::make("invalid_input", "时间线筛选条件无效", "The timeline filter is invalid.");
    const AppError range =
        AppError::make("invalid_input", "请选择有效的时间范围", "Select a valid date range.");
    const AppError boundaries =
        AppError::make("invalid_input", "日历日期边界无效，请刷新后重试",
                       "The calendar date boundaries are invalid. Refresh and try again.");
    struct Case {
        const char* name;
        // Edits a fresh valid request, so a case starts from nothing that an earlier one changed.
        // An empty error means that the edited request must still pass.
        std::function<void(TimelineRequest&)> change;
        std::optional<AppError> error;
    };
    // Some cases also fix the order or limits of the checks. A month_to of -1 no longer matches
    // the last boundary either, yet the range error is expected, so the range is judged first.
    // month_request(32) is exactly 32 days long, which the length limit allows, so its 33
    // boundaries are what is refused. In the daylight-saving case one day lasts 23 hours and the
    // next 25: boundaries must increase but need not be evenly spaced.
    const std::vector<Case> cases = {
        {"valid 31 days", [](auto&) {}, std::nullopt},
        {"valid with range", [](auto& r) { r.from = 0, r.to = kDay; }, std::nullopt},
        {"unknown filter", [](auto& r) { r.filter = "everything"; }, filter},
        {"unknown basis", [](auto& r) { r.basis = "created"; }, filter},
        {"from equals to", [](auto& r) { r.from = kDay, r.to = kDay; }, range},
        {"to before from", [](auto& r) { r.from = 2 * kDay, r.to = kDay; }, range},
        {"from not finite", [](auto& r) { r.from = std::numeric_limits<double>::quiet_NaN(); },
         range},
        {"to too large", [](auto& r) { r.to = 9e15; }, range},
        {"month reversed", [](auto& r) { r.month_to = -1; }, range},
        {"33 boundaries", [](auto& r) { r = month_request(32); }, boundaries},
        {"one boundary", [](auto& r) { r.day_boundaries = {0}; }, boundaries},
        {"first is not month_from", [](auto& r) { r.day_boundaries[0] = 1; }, boundaries},
        {"last is not month_to", [](auto& r) { r.day_boundaries.back() += 1; }, boundaries},
        {"not increasing", [](auto& r) { r.day_boundaries[5] = r.day_boundaries[4]; }, boundaries},
        {"month longer than 32 days",
         [](auto& r) {
             // 2.7648e9 is 32 × kDay, so this month is one millisecond too long. With just two
             // boundaries, which match both ends, its length is the only thing left to refuse.
             r.month_to = 2.7648e9 + 1;
             r.day_boundaries = {0, 2.7648e9 + 1};
         },
         boundaries},
        {"daylight-saving day of 23 hours", [](auto& r) { r.day_boundaries[10] -= 3600000.0; },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRequest request = month_request();
        c.change(request);
        const auto result = validate_timeline_request(request);
        // The ASSERT guards the read of error(), which needs a failed result.
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result);
        }
    }
}

// ---- Cache policy --------------------------------------------------------------------------

TEST(CalendarCachePolicy, KeepsFourEntriesLeastRecentlyUsedOut) {
    CalendarEntries entries;
    // The keys differ only in their revision, so each one stands for the same month counted at
    // another state of the library.
    auto key = [](uint32_t revision) {
        return CalendarKey{0, revision, {0, kDay}, "all", "observed", std::nullopt};
    };
    // The count equals the revision, so a later lookup shows which entry answered.
    for (uint32_t i = 1; i <= 4; ++i)
        calendar_cache_put(entries, key(i), MonthCounts{{i}, std::nullopt});
    ASSERT_TRUE(calendar_cache_get(entries, key(1)));  // 1 becomes the most recent
    // After the lookup of 1 the order from least to most recently used is 2, 3, 4, 1, so the fifth
    // entry pushes out 2. Eviction by insertion order would have dropped 1 instead.
    calendar_cache_put(entries, key(5), MonthCounts{{5}, std::nullopt});
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_FALSE(calendar_cache_get(entries, key(2)));
    EXPECT_EQ(calendar_cache_get(entries, key(1))->at(0).count, 1u);
    calendar_cache_put(entries, key(1),
                       MonthCounts{{9}, std::nullopt});  // replaces the equal entry
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(calendar_cache_get(entries, key(1))->at(0).count, 9u);
    // Everything but the workspace equals a key that is still cached, so a hit here would show one
    // workspace the counts of another.
    CalendarKey other_workspace = key(1);
    other_workspace.workspace_id = "ws";
    EXPECT_FALSE(calendar_cache_get(entries, other_workspace));
}

// ---- Pages ---------------------------------------------------------------------------------

class TimelineTest : public testing::LibraryFixture {
  protected:
    // The base fixture is set up first because the rows are added to its library. Each test then
    // starts with one location, data, and one file in it, f, whose identity is id-f.
    void SetUp() override {
        LibraryFixture::SetUp();
        add_root("data", stored_path({"data"}));
        add_file("f", "f.txt", stored_path({"data", "f.txt"}), "id-f", 1, "data");
    }
    Result<TimelinePage> page(const TimelineRequest& request) {
        return timeline_page(*store_, request);
    }
    // `count` file modifications of f, one per minute from `start`, ids e0000, e0001, ...
    void add_modifications(int count, double start = kDay) {
        // The padded number makes ids sort in the same order as the times, so the newest event
        // also has the greatest id. Up to 1440 events from the start of a day stay within that
        // day.
        for (int i = 0; i < count; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "e%04d", i);
            add_file_activity(id, "file_modified", "f", "id-f", start + i * 60000.0);
        }
    }
    // Whether the cached month of `request` can be brought to the current counters without a
    // full count, counting `resource_id`'s activities again.
    bool updates_with(const TimelineRequest& request, const std::string& resource_id) {
        // No update at all gives false, since the month would then need a full count. The binary
        // search relies on the resources being sorted. Ask after the change and before the next
        // page is loaded, while the cached month is still behind the counters.
        const auto update = calendar_update_for(request);
        return update &&
               std::binary_search(update->resources.begin(), update->resources.end(), resource_id);
    }
    // The previous page must have a next cursor, as it is read without a check. The offset is set
    // along with the cursor because a request whose offset differs from next_offset is refused as
    // stale. The other criteria stay as they were, which the cursor also requires.
    TimelineRequest next_of(TimelineRequest request, const TimelinePage& previous) {
        request.cursor = previous.next_cursor;
        request.offset = previous.next_cursor->next_offset;
        return request;
    }
};

// 205 events make pages of 100, 100 and 5, newest first: e0204 to e0105, e0104 to e0005, then
// e0004 to e0000.
TEST_F(TimelineTest, PagesFollowEachOtherByKeyset) {
    add_modifications(205);
    TimelineRequest request = month_request();
    const auto first = page(request);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->events.size(), 100u);
    EXPECT_TRUE(first->has_more);
    EXPECT_EQ(first->events.front().activity.id, "e0204");
    EXPECT_EQ(first->session, store_->session_id);
    ASSERT_TRUE(first->next_cursor);
    const TimelineCursor& cursor = *first->next_cursor;
    EXPECT_EQ(cursor.version, 1u);
    EXPECT_EQ(cursor.next_offset, 100u);
    // The cursor holds the time and id of the last event shown, and the next page begins with the
    // event that follows this position, e0104.
    EXPECT_EQ(cursor.before, (TimelinePosition{first->events.back().effective_at, "e0105"}));
    EXPECT_TRUE(same_timeline_criteria(cursor.criteria, timeline_criteria_of(request)));

    const auto second = page(next_of(request, *first));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->events.front().activity.id, "e0104");
    const auto third = page(next_of(next_of(request, *first), *second));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->events.size(), 5u);
    EXPECT_FALSE(third->has_more);
    EXPECT_FALSE(third->next_cursor);
    EXPECT_EQ(third->events.back().activity.id, "e0000");
}

// All 102 events share one time, so only the id orders them: s101 to s002 fill the first page and
// s001 and s000 are left. A position holding the time alone could not tell those two from the
// events already shown.
TEST_F(TimelineTest, EqualTimesGoByDescendingIdAcrossPages) {
    for (int i = 0; i < 102; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "s%03d", i);
        add_activity(id, "workspace_created", "W", std::nullopt, kDay);
    }
    TimelineRequest request = month_request(31, "system");
    const auto first = page(request);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->events.front().activity.id, "s101");
    EXPECT_EQ(first->events.back().activity.id, "s002");
    EXPECT_FALSE(first->events.front().resource);
    const auto second = page(next_of(request, *first));
    ASSERT_TRUE(second);
    ASSERT_EQ(second->events.size(), 2u);
    EXPECT_EQ(second->events[0].activity.id, "s001");
    EXPECT_EQ(second->events[1].activity.id, "s000");
}

// A full page alone does not mean that more follows. With exactly 100 events there must be no
// cursor, or the reader would be led to an empty page.
TEST_F(TimelineTest, ExactlyOneHundredEventsHaveNoMore) {
    add_modifications(100);
    const auto only = page(month_request());
    ASSERT_TRUE(only);
    EXPECT_EQ(only->events.size(), 100u);
    EXPECT_FALSE(only->has_more);
    EXPECT_FALSE(only->next_cursor);
}

TEST_F(TimelineTest, RefusesEveryStaleCursor) {
    add_modifications(150);
    const TimelineRequest request = month_request();
    const auto first = page(request);
    ASSERT_TRUE(first && first->next_cursor);
    const TimelineRequest good = next_of(request, *first);
    // The unchanged request must succeed first, so that each refusal below is due to the one
    // change its case makes.
    ASSERT_TRUE(page(good));

    struct Case {
        const char* name;
        std::function<void(TimelineRequest&)> change;
    };
    // Where two rules could refuse the same request, the case isolates one: for the offset of 150
    // the cursor's next_offset is changed too, so they agree and only the multiple of 100 is
    // broken. A from of 0 selects the same events as no from, yet it is refused because the
    // criteria themselves are compared.
    const std::vector<Case> cases = {
        {"first page with an offset", [](auto& r) { r.cursor.reset(); }},
        {"cursor with offset 0", [](auto& r) { r.offset = 0; }},
        {"offset other than next_offset", [](auto& r) { r.offset = 200; }},
        {"offset not a multiple of 100",
         [](auto& r) { r.offset = 150, r.cursor->next_offset = 150; }},
        {"other version", [](auto& r) { r.cursor->version = 2; }},
        {"earlier run", [](auto& r) { r.cursor->session = "another-session"; }},
        {"other revision", [](auto& r) { r.cursor->revision += 1; }},
        {"other permission version", [](auto& r) { r.cursor->permission_version += 1; }},
        {"other filter", [](auto& r) { r.filter = "modified"; }},
        {"other basis", [](auto& r) { r.basis = "file_modified"; }},
        {"other workspace", [](auto& r) { r.workspace_id = "ws"; }},
        {"other range", [](auto& r) { r.from = 0; }},
        {"other boundary", [](auto& r) { r.day_boundaries[3] += 1; }},
        {"position not finite",
         [](auto& r) { r.cursor->before.at = std::numeric_limits<double>::infinity(); }},
        {"empty position id", [](auto& r) { r.cursor->before.id.clear(); }},
        {"position id too long", [](auto& r) { r.cursor->before.id = std::string(257, 'x'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRequest changed = good;
        c.change(changed);
        const auto result = page(changed);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), stale());
    }
    // 256 characters is the longest id accepted. No event has this id, so a position need not name
    // an existing event; it only marks a place in the order.
    TimelineRequest long_id = good;
    long_id.cursor->before.id = std::string(256, 'x');
    EXPECT_TRUE(page(long_id));

    bump();  // any change of the library ends the sequence
    EXPECT_EQ(page(good).error(), stale());
}

// The cursor is built directly, since no test could page this far. The offset is an unsigned
// 32-bit number with the maximum 4294967295: 4294967100 + 100 still fits, while 4294967200 + 100
// must give an error rather than wrap round to a small offset.
TEST_F(TimelineTest, OffsetNearTheEndOfThirtyTwoBits) {
    add_modifications(150);
    const TimelineRequest request = month_request();
    const auto first = page(request);
    ASSERT_TRUE(first);
    const TimelinePage& with_more = *first;
    TimelineRequest far = request;
    far.offset = 4294967100u;
    const auto fits = next_timeline_cursor(far, with_more);
    ASSERT_TRUE(fits);
    EXPECT_EQ((*fits)->next_offset, 4294967200u);
    far.offset = 4294967200u;
    EXPECT_EQ(next_timeline_cursor(far, with_more).error(),
              AppError::make("invalid_input", "时间线分页范围过大",
                             "The timeline page is too far ahead."));
}

TEST_F(TimelineTest, FiltersBasisAndWorkspace) {
    add_file("g", "g.txt", stored_path({"data", "g.txt"}), "id-g", 1, "data");
    add_workspace("ws", "Work");
    link("ws", "g");
    // The last argument is the file's own modification time. By the basis file_modified, mod moves
    // from day 5 to day 2, while mod_zero stays on day 6 because a time of 0 counts as none. The
    // discovery found keeps day 7 although it has a file time as well.
    add_file_activity("mod", "file_modified", "f", "id-f", 5 * kDay, 2 * kDay);
    add_file_activity("mod_zero", "file_modified", "f", "id-f", 6 * kDay, 0);
    add_file_activity("found", "file_discovered", "g", "id-g", 7 * kDay, 3 * kDay);
    add_file_activity("open", "opened", "g", "id-g", 8 * kDay);
    add_activity("linked", "linked", "", "g", 9 * kDay);
    add_origin("linked", "id-g", "g");
    add_activity("created", "workspace_created", "Work", std::nullopt, 10 * kDay);

    // Gives each event as its id and the whole day of its effective time, such as mod@5, in page
    // order. It uses EXPECT with a check because ASSERT can't be used in a function that returns a
    // value.
    auto ids = [&](const TimelineRequest& request) {
        std::vector<std::string> out;
        const auto result = page(request);
        EXPECT_TRUE(result);
        if (result) {
            for (const auto& e : result->events)
                out.push_back(e.activity.id + "@" + std::to_string(int(e.effective_at / kDay)));
        }
        return out;
    };
    using V = std::vector<std::string>;
    // The filter all leaves out the system events created and linked, which appear only under
    // system.
    EXPECT_EQ(ids(month_request(31, "all")), (V{"open@8", "found@7", "mod_zero@6", "mod@5"}));
    EXPECT_EQ(ids(month_request(31, "all", "file_modified")),
              (V{"open@8", "found@7", "mod_zero@6", "mod@2"}));
    EXPECT_EQ(ids(month_request(31, "modified")), (V{"mod_zero@6", "mod@5"}));
    EXPECT_EQ(ids(month_request(31, "discovered")), (V{"found@7"}));
    EXPECT_EQ(ids(month_request(31, "opened")), (V{"open@8"}));
    EXPECT_EQ(ids(month_request(31, "system")), (V{"created@10", "linked@9"}));
    TimelineRequest in_workspace = month_request(31, "all");
    in_workspace.workspace_id = "ws";
    EXPECT_EQ(ids(in_workspace), (V{"open@8", "found@7"}));
    in_workspace.filter = "system";
    EXPECT_EQ(ids(in_workspace), (V{"linked@9"}));  // no resource: never in a workspace
    // The range includes its start and excludes its end: mod_zero exactly on day 6 is in, open
    // exactly on day 8 is out.
    TimelineRequest ranged = month_request(31, "all");
    ranged.from = 6 * kDay;
    ranged.to = 8 * kDay;
    EXPECT_EQ(ids(ranged), (V{"found@7", "mod_zero@6"}));
}

TEST_F(TimelineTest, EventCarriesItsResourceMaskedWhenInaccessible) {
    add_root("off", stored_path({"off"}), false);
    add_file("gone", "g.txt", stored_path({"off", "g.txt"}), "id-g", 1, "off");
    add_activity("named", "file_modified", "g.txt", "gone", kDay);
    add_origin("named", "id-old", "gone");  // retired identity with a still valid scope
    // The scope places the activity in the accessible location data, so the event stays listed
    // although its resource lies in the inaccessible one.
    add_scope("named", "data", std::nullopt, "g.txt");
    add_file_activity("mine", "file_modified", "f", "id-f", 2 * kDay);
    const auto result = page(month_request());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->events.size(), 2u);
    EXPECT_EQ(result->events[0].resource->name, "f.txt");
    EXPECT_EQ(result->events[0].activity.name, "f.txt");
    // The activity keeps its own recorded name, while the resource beside it shows a placeholder
    // name and the status permission_denied.
    EXPECT_EQ(result->events[1].activity.name, "g.txt");
    EXPECT_EQ(result->events[1].resource->name, "未授权的文件");
    EXPECT_EQ(result->events[1].resource->status, "permission_denied");
}

TEST_F(TimelineTest, CalendarCountsNonEmptyDaysOfTheWholeMonthAndIsCached) {
    add_file_activity("a", "file_modified", "f", "id-f", 2 * kDay + 5);
    add_file_activity("b", "file_modified", "f", "id-f", 2 * kDay + 9);
    add_file_activity("c", "opened", "f", "id-f", 4 * kDay);
    add_file_activity("late", "opened", "f", "id-f", 31 * kDay);  // the next month
    add_activity("sys", "workspace_created", "W", std::nullopt, 3 * kDay);
    TimelineRequest request = month_request();
    // The range narrows the events to day 4, but the calendar must still count the whole month,
    // including the two events of day 2.
    request.from = 4 * kDay;
    request.to = 5 * kDay;
    const auto first = page(request);
    ASSERT_TRUE(first);
    const std::vector<CalendarDay> expected = {{2 * kDay, 2}, {4 * kDay, 1}};
    EXPECT_EQ(first->calendar, expected);
    EXPECT_EQ(first->events.size(), 1u);

    // Another day of the same month: the same calendar, now from the cache.
    sql("DELETE FROM activities WHERE id='a'");  // no revision change: the cache still answers
    request.from = 2 * kDay;
    request.to = 3 * kDay;
    const auto cached = page(request);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->calendar, expected);
    // Events are read afresh, so only b is left on day 2, while the calendar still says 2. That
    // difference proves the counts came from the cache.
    EXPECT_EQ(cached->events.size(), 1u);

    bump();  // a change makes the same month a miss
    const auto counted = page(request);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->calendar, (std::vector<CalendarDay>{{2 * kDay, 1}, {4 * kDay, 1}}));
}

// A noise file's discovery shows only while the file is kept (a favourite, or in a workspace).
// Each change through the mutation frame brings the cached month up to date by counting that
// file's activities again, not the month.
TEST_F(TimelineTest, CalendarFollowsTheFavouriteAndLinksOfANoiseFile) {
    add_file("t", "Thumbs.db", stored_path({"data", "Thumbs.db"}), "id-t", 1, "data");
    add_file_activity("d", "file_discovered", "t", "id-t", 2 * kDay);
    add_file_activity("m", "file_modified", "f", "id-f", 3 * kDay);
    add_workspace("ws", "W");
    const TimelineRequest request = month_request();
    const std::vector<CalendarDay> hidden = {{3 * kDay, 1}};
    const std::vector<CalendarDay> shown = {{2 * kDay, 1}, {3 * kDay, 1}};
    auto first = page(request);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->calendar, hidden);

    // The steps build on one another and must keep this order: each begins with the state the last
    // one left. Linking f as well in the fifth step changes no count, as f is shown whether or not
    // it is kept.
    const struct {
        Mutation change;
        std::vector<CalendarDay> expected;
    } steps[] = {
        {mutations::Favorite{"t", true}, shown},    {mutations::Favorite{"t", false}, hidden},
        {mutations::Link{"ws", {"t"}}, shown},      {mutations::Unlink{"ws", {"t"}}, hidden},
        {mutations::Link{"ws", {"t", "f"}}, shown}, {mutations::DeleteWorkspace{"ws"}, hidden},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        ASSERT_TRUE(apply_mutation(*store_, {fakes().ids.new_uuid(), steps[i].change}));
        EXPECT_TRUE(updates_with(request, "t"));
        const auto counted = page(request);
        ASSERT_TRUE(counted);
        EXPECT_EQ(counted->calendar, steps[i].expected);
    }
}

// An activity of g about an earlier file, the one f holds now, is shown while f is accessible.
// When f's file takes another identity (a followed document saved anew), nothing holds that
// identity and the activity, without a location scope, is hidden: the month brought up to date
// after the noted change of f recounts g as well.
TEST_F(TimelineTest, CalendarFollowsTheFileThatAnEarlierFileActivityNames) {
    add_file("g", "g.txt", stored_path({"data", "g.txt"}), "id-g", 1, "data");
    add_file_activity("m", "file_modified", "g", "id-f", 3 * kDay);
    const TimelineRequest request = month_request();
    auto first = page(request);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->calendar, (std::vector<CalendarDay>{{3 * kDay, 1}}));

    // This change bypasses the mutation frame, so the test does by hand what is needed to follow
    // it. The revision is raised first and then read, because the note must carry the new
    // revision. It names f and the identity f gave up, id-f, which is the link to g's activity.
    sql("UPDATE resources SET identity='id-f2' WHERE id='f'");
    bump();
    const auto state = read_catalog_state(*store_);
    ASSERT_TRUE(state);
    store_->change_journal.note(LocalChange{state->revision, {"f"}, {"id-f"}});
    EXPECT_TRUE(calendar_update_for(request));
    auto updated = page(request);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->calendar, std::vector<CalendarDay>{});
}

// g is accessible only by its grant; h has an activity about g's file. Withdrawing the grant
// is a new permission version, yet the month is brought up to date by counting g (and h, whose
// activity is about the file g holds) again.
TEST_F(TimelineTest, CalendarFollowsAWithdrawnGrantWithoutAFullCount) {
    // No location is given for g, so the grant below is its only access.
    add_file("g", "g.txt", stored_path({"elsewhere", "g.txt"}), "id-g", 1);
    grant("g");
    add_file("h", "h.txt", stored_path({"data", "h.txt"}), "id-h", 1, "data");
    add_file_activity("mg", "file_modified", "g", "id-g", 2 * kDay);
    add_file_activity("mh", "file_modified", "h", "id-g", 3 * kDay);
    // f does not depend on the grant, so its day must survive the recount.
    add_file_activity("mf", "file_modified", "f", "id-f", 4 * kDay);
    const TimelineRequest request = month_request();
    auto first = page(request);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->calendar,
              (std::vector<CalendarDay>{{2 * kDay, 1}, {3 * kDay, 1}, {4 * kDay, 1}}));

    ASSERT_TRUE(apply_mutation(*store_, {fakes().ids.new_uuid(), mutations::RevokeFile{"g"}}));
    EXPECT_TRUE(updates_with(request, "g"));
    auto revoked = page(request);
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->calendar, (std::vector<CalendarDay>{{4 * kDay, 1}}));
}

// r is a noise file kept only by an open, outside the month, about its earlier file, the one g
// holds now by its grant: r's modification in the month is shown while g is accessible.
// Withdrawing g's grant hides the open and with it the modification, though r has no activity
// of the month about g's file.
TEST_F(TimelineTest, CalendarFollowsAnOpenOfAnEarlierFileThatKeepsANoiseFile) {
    add_file("g", "g.txt", stored_path({"elsewhere", "g.txt"}), "id-old", 1);
    grant("g");
    add_file("r", "~$r.docx", stored_path({"data", "~$r.docx"}), "id-r", 1, "data");
    add_binding("r", "id-old", "id-r");
    // Day 40 lies past the month's end at day 31, so the open is never counted itself. It matters
    // only because it keeps r visible.
    add_activity("open", "opened", "", "r", 40 * kDay);
    add_origin("open", "id-old", "r");
    add_file_activity("mr", "file_modified", "r", "id-r", 2 * kDay);
    const TimelineRequest request = month_request();
    auto first = page(request);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->calendar, (std::vector<CalendarDay>{{2 * kDay, 1}}));

    ASSERT_TRUE(apply_mutation(*store_, {fakes().ids.new_uuid(), mutations::RevokeFile{"g"}}));
    EXPECT_TRUE(updates_with(request, "g"));
    auto revoked = page(request);
    ASSERT_TRUE(revoked);
    // Day 2 disappears only if r was counted again too, although the change itself named g.
    EXPECT_EQ(revoked->calendar, std::vector<CalendarDay>{});
}

// Pausing and resuming a location and rebuilding the search index show or hide nothing: the
// month is brought past them without counting any file's activities again.
TEST_F(TimelineTest, ChangesThatShowNothingKeepTheCountedMonth) {
    add_file_activity("mf", "file_modified", "f", "id-f", 4 * kDay);
    const TimelineRequest request = month_request();
    const std::vector<CalendarDay> counted = {{4 * kDay, 1}};
    auto first = page(request);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->calendar, counted);
    const Mutation changes[] = {mutations::SetPaused{"data", true},
                                mutations::SetPaused{"data", false}, mutations::RebuildSearch{}};
    for (const auto& change : changes) {
        ASSERT_TRUE(apply_mutation(*store_, {fakes().ids.new_uuid(), change}));
        const auto update = calendar_update_for(request);
        ASSERT_TRUE(update);
        // An update with no resources differs from no update: the cached counts are carried
        // forward as they are, whereas no update would mean a full count.
        EXPECT_TRUE(update->resources.empty());
        auto again = page(request);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->calendar, counted);
    }
}

// A writer commits one discovery per revision, each a minute later than the last; a page whose
// counters came from another snapshot than its events shows up as a mismatch.
TEST_F(TimelineTest, EventsCalendarAndCountersComeFromOneSnapshot) {
    // More than the 100 events of a page, so the run also covers revisions at which the page is
    // full and the calendar goes on counting.
    constexpr int kWrites = 200;
    std::atomic<bool> done{false};
    std::thread writer = start_revision_writer(kWrites, done, [](Connection& connection, int i) {
        const std::string id = "w" + std::to_string(i);
        testing::run_sql(connection,
                         "INSERT INTO activities(id,kind,name,resource_id,at) "
                         "VALUES(?,'workspace_created','W',NULL,?)",
                         id, kDay + i * 60000.0);
    });
    int pages = 0;
    // Loads at least one page even if the writer finishes before the loop begins.
    while (!done || pages == 0) {
        const auto result = page(month_request(31, "system"));
        ASSERT_TRUE(result);
        ++pages;
        const uint32_t revision = result->revision;
        // Before the first commit the calendar has no days, which stands for a count of 0 at
        // revision 0.
        const uint32_t on_day = result->calendar.empty() ? 0 : result->calendar[0].count;
        // Each revision adds one event, so the count, the page and the newest id can all be
        // checked against it. At revision 150 the day counts 150, the page holds 100 events and
        // the first is w150.
        EXPECT_EQ(on_day, revision);
        EXPECT_EQ(result->events.size(), std::min<uint32_t>(revision, 100));
        if (revision > 0) {
            EXPECT_EQ(result->events[0].activity.id, "w" + std::to_string(revision));
        }
    }
    writer.join();
    EXPECT_GT(pages, 1);
}

}  // namespace
}  // namespace ferncrest::core
