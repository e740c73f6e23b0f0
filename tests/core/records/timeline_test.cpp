// Timeline records: the request with its cursor, and the page.
#include <gtest/gtest.h>

#include "core/records/timeline.h"
#include "tests/support/records_helpers.h"

namespace ferncrest::records {
namespace {

using ferncrest::testing::failure_of;
using ferncrest::testing::parse;

using core::TimelineCriteria;
using core::TimelineCursor;
using core::TimelineRequest;

// A first-page request of a two-day month, with `extra` members appended.
std::string request_object(const std::string& extra = "") {
    // `extra` goes in just before the closing brace, so a non-empty value has to start with its
    // own comma. It may repeat a key that is already there, as some of the failure cases do with
    // `offset` and `filter`.
    return R"({"from":1000,"to":2000.0,"month_from":0,"month_to":3000,)"
           R"("day_boundaries":[0,1000,2000,3000],"filter":"all","basis":"file_modified",)"
           R"("workspace_id":null,"offset":0)" +
           extra + "}";
}

// The criteria hold the same values as request_object, and the round-trip test relies on that when
// it compares the two. Change them together. The position 1500.25 has an exact binary form, so it
// prints and reads back without rounding.
TimelineCursor sample_cursor() {
    TimelineCursor cursor;
    cursor.version = 1;
    cursor.session = "s";
    cursor.permission_version = 2;
    cursor.revision = 3;
    cursor.next_offset = 100;
    cursor.criteria = TimelineCriteria{
        1000.0, 2000.0, 0.0, 3000.0, {0, 1000, 2000, 3000}, "all", "file_modified", std::nullopt};
    cursor.before = core::TimelinePosition{1500.25, "a9"};
    return cursor;
}

TEST(TimelineRecords, RequestWithoutCursorInEveryForm) {
    // The base text mixes 1000 and 2000.0 on purpose, so whole numbers and decimals are both read
    // into double fields.
    const auto plain = read_timeline_request(parse(request_object()));
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->cursor, std::nullopt);
    EXPECT_EQ(plain->from, 1000.0);  // an integer reads as the equal double
    EXPECT_EQ(plain->to, 2000.0);
    EXPECT_EQ(plain->day_boundaries, (std::vector<double>{0, 1000, 2000, 3000}));
    // An explicit null cursor, an array of nine and an array of ten must all equal the plain
    // object. The cursor is the last of the ten places and the only one these arrays leave out.
    for (const std::string& json :
         {request_object(R"(,"cursor":null)"),
          std::string(R"([1000.0,2000,0,3000,[0,1000,2000,3000],"all","file_modified",null,0])"),
          std::string(
              R"([1000,2000,0,3000,[0,1000,2000,3000],"all","file_modified",null,0,null])")}) {
        const auto read = read_timeline_request(parse(json));
        ASSERT_TRUE(read) << json << ": " << read.error().message;
        EXPECT_EQ(*read, *plain) << json;
    }
}

TEST(TimelineRecords, RequestFailures) {
    struct Case {
        std::string json;
        std::string failure;
    };
    // A wrong value is reported before missing fields, so most cases can hold just the one key
    // they test. `offset` must fit in 32 unsigned bits: 4294967295 reads and 4294967296 fails.
    // `from`, `to`, `workspace_id` and `cursor` may be absent from an object, which is why
    // {"from":null,"to":null} first complains about `month_from`. Inside a cursor, null is
    // accepted for neither the criteria nor the position.
    const Case cases[] = {
        {request_object(R"(,"offset":4294967295)"), "<read>"},
        {R"({"offset":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"offset":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"offset":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"day_boundaries":[0,null]})", "invalid type: null, expected f64"},
        {R"({"day_boundaries":[0,"1"]})", "invalid type: string \"1\", expected f64"},
        {R"({"day_boundaries":null})", "invalid type: null, expected a sequence"},
        {R"({"from":"today"})", "invalid type: string \"today\", expected f64"},
        {R"({"from":null,"to":null})", "missing field `month_from`"},
        {R"({"month_from":0,"month_to":1,"day_boundaries":[],"filter":"all","basis":"b",)"
         R"("offset":0})",
         "<read>"},
        {R"({"month_from":0,"month_to":1,"day_boundaries":[],"filter":"all","basis":"b"})",
         "missing field `offset`"},
        // A filter outside the interface's values reads; timeline_page refuses it.
        {request_object(R"(,"filter":"everything")"), "<read>"},
        {R"([1,2,3,4,[],"all","b",null])",
         "invalid length 8, expected struct TimelineRequest with 10 elements"},
        {R"([1,2,3,4,[],"all","b",null,0,null,0])",
         "invalid length 11, expected fewer elements in array"},
        {R"([1,2,3,4,[],"all","b",0])", "invalid type: integer `0`, expected a string"},
        {R"(true)", "invalid type: boolean `true`, expected struct TimelineRequest"},
        // The cursor's own failures.
        {R"({"cursor":5})", "invalid type: integer `5`, expected struct TimelineCursor"},
        {R"({"cursor":[1,"s",2,3,100,null,[1,"a"]]})",
         "invalid type: null, expected struct TimelineCriteria"},
        {R"({"cursor":{"version":1,"session":"s","permission_version":2,"revision":3,)"
         R"("next_offset":100,"criteria":[null,null,0,1,[],"all","b",null]}})",
         "missing field `before`"},
        {R"({"cursor":[1,"s",2,3,100,[null,null,0,1,[],"all","b",null],null]})",
         "invalid type: null, expected struct TimelinePosition"},
        {R"({"cursor":[1,"s",2,3,100,[null,null,0,1,[],"all","b"],[1,"a"]]})",
         "invalid length 7, expected struct TimelineCriteria with 8 elements"},
        {R"({"cursor":[1,"s",2,3,100,[null,null,0,1,[],"all","b",null],{"at":1}]})",
         "missing field `id`"},
        {R"({"cursor":[1,"s",2,3,100,[null,null,0,1,[],"all","b",null]]})",
         "invalid length 6, expected struct TimelineCursor with 7 elements"},
        {R"({"cursor":[1,"s",2,3,100,[null,null,0,1,[],"all","b",null],[1,"a"],0]})",
         "invalid length 8, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        // Parsing happens first, so the text in each case must be valid JSON; what is tested is
        // the step from the parsed value to the record.
        EXPECT_EQ(failure_of(read_timeline_request(parse(c.json))), c.failure) << c.json;
    }
    // A position with extra keys reads.
    const auto position = read_timeline_cursor(
        parse(R"([1,"s",2,3,100,[null,null,0,1,[],"all","b",null],{"at":5,"id":"a","x":[]}])"));
    ASSERT_TRUE(position) << position.error().message;
    // The first dereference opens the result and the arrow then opens the optional cursor. A null
    // cursor is thus a successful read that holds no cursor, as the next line checks, and not a
    // failure.
    EXPECT_EQ((*position)->before, (core::TimelinePosition{5.0, "a"}));
    EXPECT_EQ(*read_timeline_cursor(parse("null")), std::nullopt);
}

// The cursor travels out to the client and back, and this follows the whole trip: written to text,
// read alone, then read again inside the next request. Any loss on the way would make a cursor
// that no longer equals the one handed out.
TEST(TimelineRecords, CursorWrittenByTheBackEndReadsBackEqual) {
    const TimelineCursor cursor = sample_cursor();
    const std::string written = serialize_timeline_cursor(cursor);
    // Counters such as the version and the offset are written as integers, while times keep a
    // decimal part even when whole: 1000 becomes 1000.0. The unset workspace is written as null.
    EXPECT_EQ(written,
              R"({"version":1,"session":"s","permission_version":2,"revision":3,)"
              R"("next_offset":100,"criteria":{"from":1000.0,"to":2000.0,"month_from":0.0,)"
              R"("month_to":3000.0,"day_boundaries":[0.0,1000.0,2000.0,3000.0],"filter":"all",)"
              R"("basis":"file_modified","workspace_id":null},"before":{"at":1500.25,"id":"a9"}})");
    const auto back = read_timeline_cursor(parse(written));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, cursor);

    // The next request carries it unchanged and its criteria equal the request's first fields.
    const auto next = read_timeline_request(parse(request_object(",\"cursor\":" + written)));
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(next->cursor, cursor);
    // The request's fields are put in by position, in the order of TimelineCriteria. Two
    // neighbouring doubles swapped here would still compile and show only as a failed comparison
    // below.
    const TimelineCriteria from_request{
        next->from,           next->to,     next->month_from, next->month_to,
        next->day_boundaries, next->filter, next->basis,      next->workspace_id};
    EXPECT_EQ(from_request, next->cursor->criteria);

    // Criteria without from, to and workspace are written with those keys null.
    TimelineCursor open = cursor;
    // Turns the sample round: the optional times become unset and the workspace becomes set, so
    // both states of these three fields are read back.
    open.criteria.from.reset();
    open.criteria.to.reset();
    open.criteria.workspace_id = "w";
    const auto open_back = read_timeline_cursor(parse(serialize_timeline_cursor(open)));
    ASSERT_TRUE(open_back);
    EXPECT_EQ(*open_back, open);
    // The equality above would also hold if the keys were left out, since absent ones read as no
    // value. The text itself is searched to prove that they are written.
    EXPECT_NE(serialize_timeline_cursor(open).find(R"("from":null,"to":null)"), std::string::npos);
}

// Two kinds of absence differ here. An event without a resource has a null `resource`, but a page
// without a next cursor has no `next_cursor` key at all.
TEST(TimelineRecords, PageWritesNextCursorOnlyWithMore) {
    core::TimelinePage page;
    page.session = "s";
    page.permission_version = 2;
    page.revision = 3;
    core::TimelineEvent event;
    event.activity =
        core::ActivityRecord{"a9", "opened", "n", std::nullopt, 1500.25, "app", std::nullopt};
    event.effective_at = 1500.25;
    page.events.push_back(event);
    page.calendar.push_back(core::CalendarDay{1000.0, 1});
    EXPECT_EQ(serialize_timeline_page(page),
              R"({"session":"s","permission_version":2,"revision":3,"events":[{"activity":)"
              R"({"id":"a9","kind":"opened","name":"n","resource_id":null,"at":1500.25,)"
              R"("source":"app","file_modified_at":null},"resource":null,"effective_at":1500.25}],)"
              R"("calendar":[{"at":1000.0,"count":1}],"has_more":false})");

    page.has_more = true;
    page.next_cursor = sample_cursor();
    // The last member is left unset and has no key in the expected text, unlike `resource_id` in
    // the activity, which is written as null.
    page.events[0].resource = core::ResourceItem{
        "r1", "file", "a.txt", "C:\\a.txt", "missing", 1.0, 3.0, false, {}, 1400.0, std::nullopt};
    const std::string written = serialize_timeline_page(page);
    EXPECT_EQ(written,
              R"({"session":"s","permission_version":2,"revision":3,"events":[{"activity":)"
              R"({"id":"a9","kind":"opened","name":"n","resource_id":null,"at":1500.25,)"
              R"("source":"app","file_modified_at":null},"resource":{"id":"r1","kind":"file",)"
              R"("name":"a.txt","location":"C:\\a.txt","status":"missing","modified_at":1.0,)"
              R"("size":3.0,"favorite":false,"workspace_ids":[],"opened_at":1400.0},)"
              R"("effective_at":1500.25}],"calendar":[{"at":1000.0,"count":1}],"has_more":true,)"
              R"("next_cursor":)" +
                  serialize_timeline_cursor(sample_cursor()) + "}");
    // Seven entries show that the cursor is embedded as an object with its fields version,
    // session, permission_version, revision, next_offset, criteria and before, and not as a quoted
    // string.
    EXPECT_EQ(parse(written)["next_cursor"].size(), 7u);
}

}  // namespace
}  // namespace ferncrest::records
