// Note records: the write request, one note and the list.
#include <gtest/gtest.h>

#include <limits>

#include "core/records/notes.h"
#include "tests/support/records_helpers.h"

namespace ferncrest::records {
namespace {

using ferncrest::testing::failure_of;
using ferncrest::testing::parse;

// The two object orders and the array must give the same record, and the unknown `extra` is
// skipped. In these raw strings `\n` is a JSON escape that the parser turns into a line break,
// which is what `\n` in the expected C++ literal already is.
TEST(NoteRecords, NoteWriteForms) {
    const core::NoteWrite expected{
        "s:0", "0b7c1f2e-8d7a-4e2b-9a51-3e9f0c2d4a10", "第一行\n二", true, 3, false};
    for (const char* json :
         {R"({"scope":"s:0","id":"0b7c1f2e-8d7a-4e2b-9a51-3e9f0c2d4a10","text":"第一行\n二",)"
          R"("pinned":true,"expected_version":3,"deleted":false})",
          R"({"deleted":false,"expected_version":3,"pinned":true,"text":"第一行\n二","extra":[1],)"
          R"("id":"0b7c1f2e-8d7a-4e2b-9a51-3e9f0c2d4a10","scope":"s:0"})",
          R"(["s:0","0b7c1f2e-8d7a-4e2b-9a51-3e9f0c2d4a10","第一行\n二",true,3,false])"}) {
        const auto read = read_note_write(parse(json));
        ASSERT_TRUE(read) << json << ": " << read.error().message;
        EXPECT_EQ(*read, expected) << json;
    }
    // Empty strings and version 0 are valid input: reading checks types and ranges, not whether
    // the content makes sense.
    EXPECT_EQ(read_note_write(parse(R"(["","","",false,0,true])"))->text, "");
}

// The row expecting `<read>` must succeed. It sits at the upper limit: 4294967295 still fits the
// version, 4294967296 does not. Numbers out of range are an invalid value, while a wrong kind of
// JSON value is an invalid type. Booleans are not converted from `1` or `"true"`. The array form
// needs exactly six elements, with different messages for five and seven.
TEST(NoteRecords, NoteWriteFailures) {
    struct Case {
        const char* json;
        std::string failure;
    };
    const Case cases[] = {
        {R"({"scope":"s","id":"i","text":"t","pinned":false,"expected_version":0})",
         "missing field `deleted`"},
        {R"({"id":"i","text":"t","pinned":false,"expected_version":0,"deleted":false})",
         "missing field `scope`"},
        {R"({"scope":"s","id":"i","text":"t","pinned":1,"expected_version":0,"deleted":false})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"scope":"s","id":"i","text":"t","pinned":"true","expected_version":0,)"
         R"("deleted":false})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"scope":"s","id":"i","text":"t","pinned":false,"expected_version":-1,)"
         R"("deleted":false})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"scope":"s","id":"i","text":"t","pinned":false,"expected_version":4294967296,)"
         R"("deleted":false})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"scope":"s","id":"i","text":"t","pinned":false,"expected_version":4294967295,)"
         R"("deleted":false})",
         "<read>"},
        {R"({"scope":"s","id":"i","text":null,"pinned":false,"expected_version":0,)"
         R"("deleted":false})",
         "invalid type: null, expected a string"},
        {R"(["s","i","t",false,0])", "invalid length 5, expected struct NoteWrite with 6 elements"},
        {R"(["s","i","t",false,0,false,1])", "invalid length 7, expected fewer elements in array"},
        {R"("note")", "invalid type: string \"note\", expected struct NoteWrite"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(read_note_write(parse(c.json))), c.failure) << c.json;
    }
}

// An empty list still writes `items` as `[]`, and the notes keep the order in which they were
// added, here newest first only because they were added so.
TEST(NoteRecords, NoteListAndNote) {
    core::NoteList list;
    list.scope = "0b7c1f2e-8d7a-4e2b-9a51-3e9f0c2d4a10:2";
    EXPECT_EQ(serialize_note_list(list),
              R"({"scope":"0b7c1f2e-8d7a-4e2b-9a51-3e9f0c2d4a10:2","items":[]})");

    list.items.push_back(core::ScratchNote{"n1", "pin\tme", true, 4, 1700000000000.5});
    list.items.push_back(core::ScratchNote{"n2", "", false, 1, 1699999999999.0});
    EXPECT_EQ(serialize_note_list(list),
              R"({"scope":"0b7c1f2e-8d7a-4e2b-9a51-3e9f0c2d4a10:2","items":[)"
              R"({"id":"n1","text":"pin\tme","pinned":true,"version":4,)"
              R"("updated_at":1700000000000.5},)"
              R"({"id":"n2","text":"","pinned":false,"version":1,"updated_at":1699999999999.0}]})");

    // JSON has no infinity, so a time that is not finite is written as null and the output stays
    // parseable. The version is at its 32-bit maximum and must not turn negative.
    EXPECT_EQ(serialize_scratch_note(core::ScratchNote{"n3", "x", false, 4294967295u,
                                                       std::numeric_limits<double>::infinity()}),
              R"({"id":"n3","text":"x","pinned":false,"version":4294967295,"updated_at":null})");
}

}  // namespace
}  // namespace ferncrest::records
