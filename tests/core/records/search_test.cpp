// Search records: request, paged request, cursor with criteria and positions, answer.
#include <gtest/gtest.h>

#include "core/records/search.h"
#include "tests/support/records_helpers.h"

namespace ferncrest::records {
namespace {

using ferncrest::testing::failure_of;
using ferncrest::testing::parse;

using core::SearchCriteria;
using core::SearchCursor;
using core::SearchPageRequest;
using core::SearchRequest;

// The location holds `\\?\C:\docs\` once the C++ escapes are resolved, and the serializer must
// double each backslash again. The whole number given for `size` comes out as `2048.0`, so the
// expected answer text has a fraction there.
core::ResourceItem sample_item() {
    core::ResourceItem item;
    item.id = "r1";
    item.kind = "file";
    item.name = "报告.docx";
    item.location = "\\\\?\\C:\\docs\\报告.docx";
    item.status = "available";
    item.modified_at = 1700000000000.0;
    item.size = 2048;
    item.favorite = true;
    item.workspace_ids = {"w1", "w2"};
    item.match_field = "name";
    return item;
}

// `workspace_id` is optional by name but not by position: an object may leave it out or set it to
// null with the same result, while the array form needs a null in its place.
TEST(SearchRecords, RequestForms) {
    const SearchRequest expected{1, "a", std::nullopt, "all"};
    for (const char* json : {R"({"request_id":1,"query":"a","kind":"all"})",
                             R"({"kind":"all","workspace_id":null,"query":"a","request_id":1})",
                             R"([1,"a",null,"all"])"}) {
        const auto read = read_search_request(parse(json));
        ASSERT_TRUE(read) << json << ": " << read.error().message;
        EXPECT_EQ(*read, expected) << json;
    }
    EXPECT_EQ(read_search_request(parse(R"([7,"q","w","file"])"))->workspace_id,
              std::optional<std::string>("w"));

    struct Case {
        const char* json;
        std::string failure;
    };
    // In `[1,"a","all"]` the last value would fall on `workspace_id` and leave no `kind`, so the
    // length is refused instead of guessing. `requestId` is an unknown key and is ignored, which
    // leaves `request_id` missing.
    const Case cases[] = {
        {R"([1,"a","all"])", "invalid length 3, expected struct SearchRequest with 4 elements"},
        {R"([1,"a",null,"all",0])", "invalid length 5, expected fewer elements in array"},
        {R"({"requestId":1,"query":"a","kind":"all"})", "missing field `request_id`"},
        {R"({"request_id":1,"kind":"all"})", "missing field `query`"},
        {R"({"request_id":1,"query":"a"})", "missing field `kind`"},
        {R"({"request_id":-1,"query":"a","kind":"all"})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"request_id":1,"query":"a","kind":"all","workspace_id":3})",
         "invalid type: integer `3`, expected a string"},
        {R"("search")", "invalid type: string \"search\", expected struct SearchRequest"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(read_search_request(parse(c.json))), c.failure) << c.json;
    }
}

// Only the request, offset and sort are required. The cursor, the two time bounds and the path
// prefix may be left off the end of the array, so three to seven elements read, while two and
// eight are refused.
TEST(SearchRecords, PageRequestFormsAndFailures) {
    const auto first = read_search_page_request(parse(R"([[1,"a",null,"all"],0,"name"])"));
    ASSERT_TRUE(first) << first.error().message;
    // The fields not set here keep their defaults, so the comparison also shows that the omitted
    // trailing elements read as those defaults, and that the default offset equals the 0 in the
    // input.
    SearchPageRequest expected;
    expected.request = SearchRequest{1, "a", std::nullopt, "all"};
    expected.sort = "name";
    EXPECT_EQ(*first, expected);

    // The cursor is given as an array inside an object. Its last three places are the name, rank
    // and modified positions in that order, so the two nulls are needed to put the final triple in
    // the modified position.
    const auto full = read_search_page_request(parse(
        R"({"request":{"request_id":9,"query":"q","kind":"file"},"offset":100,"sort":"modified",)"
        R"("cursor":[4,"s",1,2,100,["q",null,"file","modified",null,null,null],null,null,)"
        R"([1700000000000,"n","r"]],"modified_from":0,"modified_to":1.7e12,)"
        R"("path_prefix":"C:\\docs"})"));
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->request.request_id, 9u);
    EXPECT_EQ(full->offset, 100u);
    ASSERT_TRUE(full->cursor);
    EXPECT_EQ(full->cursor->criteria.sort, "modified");
    ASSERT_TRUE(full->cursor->modified_position);
    // The time stands as an integer in the JSON but reads as a double, as do the bounds 0 and
    // 1.7e12 below.
    EXPECT_EQ(full->cursor->modified_position->modified_at, 1700000000000.0);
    EXPECT_FALSE(full->cursor->name_position);
    EXPECT_EQ(full->modified_from, 0.0);
    EXPECT_EQ(full->modified_to, 1.7e12);
    EXPECT_EQ(full->path_prefix, std::optional<std::string>("C:\\docs"));

    struct Case {
        const char* json;
        std::string failure;
    };
    // Rows expecting `<read>` must succeed: a trailing null counts as a place but means the same
    // as leaving it off. Failures inside the nested request keep their own message, so "invalid
    // length 3" refers to the inner array.
    const Case cases[] = {
        {R"([[1,"a",null,"all"],0,"name",null])", "<read>"},
        {R"([[1,"a",null,"all"],0,"name",null,null,null,null])", "<read>"},
        {R"([[1,"a",null,"all"],0])",
         "invalid length 2, expected struct SearchPageRequest with 7 elements"},
        {R"([[1,"a",null,"all"],0,"name",null,null,null,null,null])",
         "invalid length 8, expected fewer elements in array"},
        {R"({"request":null,"offset":0,"sort":"name"})",
         "invalid type: null, expected struct SearchRequest"},
        {R"({"request":[1,"a","all"],"offset":0,"sort":"name"})",
         "invalid length 3, expected struct SearchRequest with 4 elements"},
        {R"({"offset":0,"sort":"name"})", "missing field `request`"},
        {R"({"request":[1,"a",null,"all"],"sort":"name"})", "missing field `offset`"},
        {R"({"request":[1,"a",null,"all"],"offset":0})", "missing field `sort`"},
        {R"({"request":[1,"a",null,"all"],"offset":0,"sort":"name","cursor":5})",
         "invalid type: integer `5`, expected struct SearchCursor"},
        {R"({"request":[1,"a",null,"all"],"offset":0,"sort":"name","modified_from":"x"})",
         "invalid type: string \"x\", expected f64"},
        // The failure of the smallest key comes first: "cursor" < "offset" < "request".
        {R"({"request":5,"offset":-1,"sort":"name","cursor":"c"})",
         "invalid type: string \"c\", expected struct SearchCursor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(read_search_page_request(parse(c.json))), c.failure) << c.json;
    }
}

// A cursor array may end after the criteria, since the three positions are optional, so six to
// nine elements read. The criteria have no such slack in the array form: their seven places must
// be filled, with null where there is no value. The object form may leave those optional ones out,
// and both give equal cursors.
TEST(SearchRecords, CursorFormsAndFailures) {
    const auto six =
        read_search_cursor(parse(R"([4,"s",1,2,100,["q",null,"all","name",null,null,null]])"));
    ASSERT_TRUE(six) << six.error().message;
    EXPECT_FALSE(six->name_position || six->rank_position || six->modified_position);
    const auto no_position = read_search_cursor(
        parse(R"({"version":4,"session":"s","permission_version":1,"revision":2,"next_offset":100,)"
              R"("criteria":{"query":"q","kind":"all","sort":"name"}})"));
    ASSERT_TRUE(no_position) << no_position.error().message;
    EXPECT_EQ(*no_position, *six);

    struct Case {
        const char* json;
        std::string failure;
    };
    const std::string criteria = R"(["q",null,"all","relevance",null,null,null])";
    // Keys that are present are read before missing ones are reported. That is why a row can hold
    // just `rank_position` and still get the failure of its value 256, instead of a missing
    // `version`. Among missing fields the declared order decides: without both `session` and
    // `criteria`, `session` is named. An object for the modified position may omit `modified_at`,
    // so `{"id":"i"}` lacks only `name`, but the array form still needs its place.
    const Case cases[] = {
        {R"([4,"s",1,2,100])", "invalid length 5, expected struct SearchCursor with 9 elements"},
        {R"([4,"s",1,2,100,null])", "invalid type: null, expected struct SearchCriteria"},
        {R"([4,"s",1,2,100,["q",null,"all"]])",
         "invalid length 3, expected struct SearchCriteria with 7 elements"},
        {R"({"version":4,"session":"s","permission_version":1,"revision":2,"next_offset":1,)"
         R"("criteria":null})",
         "invalid type: null, expected struct SearchCriteria"},
        {R"({"version":4,"session":"s","permission_version":1,"revision":2,"next_offset":1})",
         "missing field `criteria`"},
        {R"({"version":4,"permission_version":1,"revision":2,"next_offset":1})",
         "missing field `session`"},
        {R"({"criteria":{"query":"q","sort":"name"}})", "missing field `kind`"},
        {R"({"rank_position":[256,"n","i"]})", "invalid value: integer `256`, expected u8"},
        {R"({"rank_position":{"rank":1,"name":"n"}})", "missing field `id`"},
        {R"({"name_position":["n"]})",
         "invalid length 1, expected struct SearchNamePosition with 2 elements"},
        {R"({"modified_position":[null,"n"]})",
         "invalid length 2, expected struct SearchModifiedPosition with 3 elements"},
        {R"({"modified_position":{"id":"i"}})", "missing field `name`"},
        {R"({"name_position":"n"})",
         "invalid type: string \"n\", expected struct SearchNamePosition"},
        {R"({"rank_position":true})",
         "invalid type: boolean `true`, expected struct SearchRankPosition"},
        {R"({"modified_position":1})",
         "invalid type: integer `1`, expected struct SearchModifiedPosition"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(read_search_cursor(parse(c.json))), c.failure) << c.json;
    }

    // A rank the paged search will refuse still reads; so does any combination of positions.
    const auto ranked = read_search_cursor(
        parse("[4,\"s\",1,2,100," + criteria + R"(,["a","1"],[200,"n","i"],[null,"n","i"]])"));
    ASSERT_TRUE(ranked) << ranked.error().message;
    EXPECT_EQ(ranked->rank_position->rank, 200);
    EXPECT_EQ(ranked->modified_position->modified_at, std::nullopt);
    EXPECT_EQ(ranked->name_position->id, "1");
}

// Absent values are written in two ways. Inside the criteria, and for `modified_at` inside a
// position, they appear as null; a position that is absent as a whole leaves no key. The second
// half fills in everything to fix the order of the positions and the form of the numbers.
TEST(SearchRecords, CursorWritesCanonicallyAndReadsBackEqual) {
    SearchCursor cursor;
    cursor.version = 4;
    cursor.session = "5f0c1a52-2c43-4b8e-9a57-5c8f3c0b9d21";
    cursor.permission_version = 3;
    cursor.revision = 42;
    cursor.next_offset = 200;
    cursor.criteria = SearchCriteria{"报告",       std::nullopt, "all",       "modified",
                                     std::nullopt, std::nullopt, std::nullopt};
    // A position without a time is still a position: it must come back as present with an empty
    // `modified_at`, and not be dropped because its first value is null.
    cursor.modified_position = core::SearchModifiedPosition{std::nullopt, "a\"b", "r9"};

    const std::string written = serialize_search_cursor(cursor);
    EXPECT_EQ(written,
              R"({"version":4,"session":"5f0c1a52-2c43-4b8e-9a57-5c8f3c0b9d21",)"
              R"("permission_version":3,"revision":42,"next_offset":200,)"
              R"("criteria":{"query":"报告","workspace_id":null,"kind":"all","sort":"modified",)"
              R"("modified_from":null,"modified_to":null,"path_prefix":null},)"
              R"("modified_position":{"modified_at":null,"name":"a\"b","id":"r9"}})");
    const auto back = read_search_cursor(parse(written));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, cursor);

    // Every field and position present; an object in another key order writes the same text.
    cursor.criteria =
        SearchCriteria{"q", "w1", "file", "relevance", 0.5, 1700000000000.0, "\\\\?\\C:\\x"};
    // A cursor with three positions at once is written as it stands, since the serializer does not
    // choose one by the sort. Doubles keep a fraction even when whole, so 12 is written as `12.0`,
    // and the large time bound is written without an exponent.
    cursor.name_position = core::SearchNamePosition{"n", "i1"};
    cursor.rank_position = core::SearchRankPosition{2, "n", "i2"};
    cursor.modified_position = core::SearchModifiedPosition{12.0, "n", "i3"};
    const std::string all = serialize_search_cursor(cursor);
    EXPECT_EQ(all,
              R"({"version":4,"session":"5f0c1a52-2c43-4b8e-9a57-5c8f3c0b9d21",)"
              R"("permission_version":3,"revision":42,"next_offset":200,)"
              R"("criteria":{"query":"q","workspace_id":"w1","kind":"file","sort":"relevance",)"
              R"("modified_from":0.5,"modified_to":1700000000000.0,"path_prefix":"\\\\?\\C:\\x"},)"
              R"("name_position":{"name":"n","id":"i1"},)"
              R"("rank_position":{"rank":2,"name":"n","id":"i2"},)"
              R"("modified_position":{"modified_at":12.0,"name":"n","id":"i3"}})");
    Json reordered = parse(all);  // parsed objects hold their keys sorted
    const auto again = read_search_cursor(reordered);
    ASSERT_TRUE(again);
    // Sorted keys put `criteria` first and `version` last, so equal text shows that the reader
    // goes by name and the serializer sets its own order.
    EXPECT_EQ(serialize_search_cursor(*again), all);
}

// `has_more` and `next_cursor` are independent in the written form: the first answer says there is
// more but has no cursor, and the key is then left out instead of being written as null.
TEST(SearchRecords, AnswerWritesNextCursorOnlyWhenPresent) {
    core::SearchAnswer quick;
    quick.request_id = 7;
    quick.page = core::ResourcePage{"s", 1, 2, {sample_item()}, true};
    EXPECT_EQ(serialize_search_answer(quick),
              R"({"request_id":7,"page":{"session":"s","permission_version":1,"revision":2,)"
              R"("items":[{"id":"r1","kind":"file","name":"报告.docx",)"
              R"("location":"\\\\?\\C:\\docs\\报告.docx","status":"available",)"
              R"("modified_at":1700000000000.0,"size":2048.0,"favorite":true,)"
              R"("workspace_ids":["w1","w2"],"match_field":"name"}],"has_more":true}})");

    core::SearchAnswer last;
    last.request_id = 8;
    // An empty page still writes `items` as `[]`, so the key is there whether or not anything was
    // found.
    last.page = core::ResourcePage{"s", 1, 2, {}, false};
    EXPECT_EQ(serialize_search_answer(last),
              R"({"request_id":8,"page":{"session":"s","permission_version":1,"revision":2,)"
              R"("items":[],"has_more":false}})");

    // Copying `last` keeps its request id 8 and its empty page, so the expected text differs from
    // the one above only in `has_more` and the added cursor.
    core::SearchAnswer paged = last;
    paged.page.has_more = true;
    SearchCursor cursor;
    cursor.version = 4;
    cursor.session = "s";
    cursor.permission_version = 1;
    cursor.revision = 2;
    cursor.next_offset = 100;
    // The cursor must appear in the answer in the same form as when written alone: criteria with
    // nulls for absent values, and only the position that is set.
    cursor.criteria =
        SearchCriteria{"a", std::nullopt, "all", "name", std::nullopt, std::nullopt, std::nullopt};
    cursor.name_position = core::SearchNamePosition{"n", "i"};
    paged.next_cursor = cursor;
    const std::string written = serialize_search_answer(paged);
    EXPECT_EQ(written,
              R"({"request_id":8,"page":{"session":"s","permission_version":1,"revision":2,)"
              R"("items":[],"has_more":true},"next_cursor":{"version":4,"session":"s",)"
              R"("permission_version":1,"revision":2,"next_offset":100,"criteria":{"query":"a",)"
              R"("workspace_id":null,"kind":"all","sort":"name","modified_from":null,)"
              R"("modified_to":null,"path_prefix":null},"name_position":{"name":"n","id":"i"}}})");
    // The interface sends the cursor back unchanged: it reads as the cursor written.
    const auto back = read_search_cursor(parse(written)["next_cursor"]);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, cursor);
}

}  // namespace
}  // namespace ferncrest::records
