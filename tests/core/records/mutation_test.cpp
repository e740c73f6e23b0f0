// Mutation records: reading the tagged union from objects and arrays, the canonical payload
// text, the response and its saved copy.
#include <gtest/gtest.h>

#include "core/records/mutation.h"
#include "tests/support/records_helpers.h"

namespace ferncrest::records {
namespace {

using ferncrest::testing::failure_of;
using ferncrest::testing::parse;

namespace m = core::mutations;
using core::Mutation;

// The payload of what `json` reads as, or the failure.
std::string payload_of(std::string_view json) {
    // The parsed document is a temporary that is gone after this statement, so the record must
    // hold its own copies of the strings for the next line to write them out.
    const auto read = read_mutation(parse(json));
    // A canonical payload starts with `{`, so text starting with `<failed> ` can't equal an
    // expected one: a failed read becomes a mismatch that prints the reader's message, and the
    // result is dereferenced only when there is one.
    return read ? serialize_mutation(*read) : "<failed> " + read.error().message;
}

// Tail of the unknown-variant message, compared character for character, so the order of the tags
// and the backticks count as much as the names. Adding a kind of mutation changes this text as
// well as the tables below. Being a std::string, it can be joined to a literal with `+`, which is
// why the failure tables hold strings and not character pointers.
const std::string kAllTags =
    "`create_workspace`, `reorder_workspaces`, `rename_workspace`, `delete_workspace`, `link`, "
    "`unlink`, `transfer`, `favorite`, `save_web`, `delete_web`, `revoke_file`, `revoke_root`, "
    "`set_paused`, `exclude`, `include`, `rebuild_search`";

// Checks each kind in both directions: a record is written as exact text, then read back into an
// equal record. Absent optional values are not written alike. `CreateWorkspace` without resource
// ids leaves the key out, while an empty list gives `[]`, and the two must stay distinct.
// `SaveWeb` writes a missing `id` as null but leaves out a missing `workspace_id`.
TEST(MutationRecords, CanonicalPayloadOfEveryKind) {
    struct Case {
        Mutation mutation;
        const char* payload;
    };
    // Lists keep their order and repeats: `w2`, `w1` is not sorted and `r1`, `r1` is not merged.
    // In the last row the `/` after `\x01` also ends the hex escape; a hex digit in its place
    // would be taken into the escape and change the character.
    const Case cases[] = {
        {m::CreateWorkspace{"A", std::nullopt}, R"({"type":"create_workspace","name":"A"})"},
        {m::CreateWorkspace{"A", std::vector<std::string>{}},
         R"({"type":"create_workspace","name":"A","resource_ids":[]})"},
        {m::CreateWorkspace{"A", std::vector<std::string>{"r1", "r1"}},
         R"({"type":"create_workspace","name":"A","resource_ids":["r1","r1"]})"},
        {m::ReorderWorkspaces{{"w2", "w1"}}, R"({"type":"reorder_workspaces","ids":["w2","w1"]})"},
        {m::RenameWorkspace{"w1", "B"}, R"({"type":"rename_workspace","id":"w1","name":"B"})"},
        {m::DeleteWorkspace{"w1"}, R"({"type":"delete_workspace","id":"w1"})"},
        {m::Link{"w1", {"r1"}}, R"({"type":"link","workspace_id":"w1","resource_ids":["r1"]})"},
        {m::Unlink{"w1", {}}, R"({"type":"unlink","workspace_id":"w1","resource_ids":[]})"},
        {m::Transfer{"w1", "w2", {"r1", "r2"}},
         R"({"type":"transfer","source":"w1","target":"w2","resource_ids":["r1","r2"]})"},
        {m::Favorite{"r1", true}, R"({"type":"favorite","id":"r1","value":true})"},
        {m::SaveWeb{std::nullopt, "n", "u", std::nullopt},
         R"({"type":"save_web","id":null,"name":"n","url":"u"})"},
        {m::SaveWeb{"l1", "n", "u", "w1"},
         R"({"type":"save_web","id":"l1","name":"n","url":"u","workspace_id":"w1"})"},
        {m::DeleteWeb{"l1"}, R"({"type":"delete_web","id":"l1"})"},
        {m::RevokeFile{"r1"}, R"({"type":"revoke_file","id":"r1"})"},
        {m::RevokeRoot{"root"}, R"({"type":"revoke_root","id":"root"})"},
        {m::SetPaused{"root", false}, R"({"type":"set_paused","id":"root","value":false})"},
        {m::Exclude{"root", "a\\b"},
         R"({"type":"exclude","root_id":"root","relative_path":"a\\b"})"},
        {m::Include{"root", "a\\b"},
         R"({"type":"include","root_id":"root","relative_path":"a\\b"})"},
        {m::RebuildSearch{}, R"({"type":"rebuild_search"})"},
        // Only the quotation mark, the backslash and control characters are escaped.
        {m::RenameWorkspace{"w", "\"引\"\n\x01/é"},
         R"({"type":"rename_workspace","id":"w","name":"\"引\"\n\u0001/é"})"},
    };
    for (const auto& c : cases) {
        const std::string payload = serialize_mutation(c.mutation);
        EXPECT_EQ(payload, c.payload);
        // The payload reads back as the same mutation.
        const auto back = read_mutation(parse(payload));
        // A failed read ends the whole test here, because the next line dereferences the result.
        // The EXPECT checks around it let the loop go on to the next case.
        ASSERT_TRUE(back) << c.payload << ": " << back.error().message;
        EXPECT_EQ(*back, c.mutation) << c.payload;
        // The expected tag is taken from the payload just written and not from another list, so
        // `mutation_tag` and the serializer can't drift apart unnoticed.
        EXPECT_EQ(mutation_tag(c.mutation), parse(payload)["type"].get<std::string>());
    }
}

// Gives the reader several spellings of a mutation and expects one canonical text. Key order and
// unknown keys leave no trace, and null for an optional field equals leaving it out. The array
// form takes the fields by position after the tag: `["save_web",null,"n","u"]` and an object
// without `id` both end as `"id":null` with no `workspace_id`.
TEST(MutationRecords, PayloadDependsOnlyOnTheRecord) {
    struct Case {
        const char* json;
        const char* payload;
    };
    // For `create_workspace`, null `resource_ids` vanish but `[]` survives, so the reader must not
    // fold an empty list into an absent one. `rebuild_search` has no fields, so its `"id":5` is
    // skipped as an unknown key without a type check.
    const Case cases[] = {
        {R"({"name":"A","type":"create_workspace"})", R"({"type":"create_workspace","name":"A"})"},
        {R"({"type":"create_workspace","name":"A","resource_ids":null})",
         R"({"type":"create_workspace","name":"A"})"},
        {R"({"type":"create_workspace","name":"A","resource_ids":[]})",
         R"({"type":"create_workspace","name":"A","resource_ids":[]})"},
        {R"(["create_workspace","A"])", R"({"type":"create_workspace","name":"A"})"},
        {R"({"type":"save_web","name":"n","url":"u"})",
         R"({"type":"save_web","id":null,"name":"n","url":"u"})"},
        {R"({"workspace_id":"w","url":"u","id":"l","name":"n","type":"save_web","x":1})",
         R"({"type":"save_web","id":"l","name":"n","url":"u","workspace_id":"w"})"},
        {R"({"type":"save_web","id":null,"name":"n","url":"u","workspace_id":null})",
         R"({"type":"save_web","id":null,"name":"n","url":"u"})"},
        {R"(["save_web",null,"n","u"])", R"({"type":"save_web","id":null,"name":"n","url":"u"})"},
        {R"(["save_web","l","n","u","w"])",
         R"({"type":"save_web","id":"l","name":"n","url":"u","workspace_id":"w"})"},
        {R"({"id":"x","type":"delete_web"})", R"({"type":"delete_web","id":"x"})"},
        {R"({"type":"rebuild_search","id":5,"anything":[null]})", R"({"type":"rebuild_search"})"},
        {R"(["rebuild_search"])", R"({"type":"rebuild_search"})"},
        {R"(["link","w",["r"]])", R"({"type":"link","workspace_id":"w","resource_ids":["r"]})"},
        {R"({"resource_ids":["r"],"unknown":{},"workspace_id":"w","type":"link"})",
         R"({"type":"link","workspace_id":"w","resource_ids":["r"]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(payload_of(c.json), c.payload) << c.json;
    }
}

// Pins the exact message and which failure wins when an input has several. Lengths in the array
// form leave out the tag, so `["link","w"]` has length 1. Too few elements name the variant and
// its full size; too many give only the limit.
TEST(MutationRecords, MutationFailures) {
    struct Case {
        const char* json;
        std::string failure;
    };
    // The full size in a message is not the minimum. `save_web` takes three or four fields, since
    // a trailing `workspace_id` may be left off, yet two fields are refused with "4 elements": in
    // `["save_web","n","u"]` the values would fall on `id` and `name` and leave no `url`. A
    // required field set to null is a type failure and not a missing field, as the `transfer` row
    // shows.
    const Case cases[] = {
        // The tag.
        {R"({"Type":"link","workspace_id":"w","resource_ids":[]})", "missing field `type`"},
        {R"({})", "missing field `type`"},
        {R"([])", "missing field `type`"},
        {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
        {R"({"type":null})", "invalid type: null, expected variant identifier"},
        {R"([["link"],"w"])", "invalid type: sequence, expected variant identifier"},
        {R"({"type":"Link"})", "unknown variant `Link`, expected one of " + kAllTags},
        {R"(["nope"])", "unknown variant `nope`, expected one of " + kAllTags},
        // The tag is settled before any field, wherever "type" stands.
        {R"({"id":5,"type":"Link"})", "unknown variant `Link`, expected one of " + kAllTags},
        {R"({"a":1,"type":7})", "invalid type: integer `7`, expected variant identifier"},
        // Neither object nor array.
        {R"(null)", "invalid type: null, expected internally tagged enum Mutation"},
        {R"(true)", "invalid type: boolean `true`, expected internally tagged enum Mutation"},
        {R"(3)", "invalid type: integer `3`, expected internally tagged enum Mutation"},
        {R"("link")", "invalid type: string \"link\", expected internally tagged enum Mutation"},
        // Fields in the object form.
        {R"({"type":"favorite","id":"r","value":1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"type":"link","workspace_id":"w","resource_ids":"r1"})",
         "invalid type: string \"r1\", expected a sequence"},
        {R"({"type":"link","workspace_id":"w","resource_ids":["r1",2]})",
         "invalid type: integer `2`, expected a string"},
        {R"({"type":"save_web"})", "missing field `name`"},
        {R"({"type":"save_web","name":"n"})", "missing field `url`"},
        {R"({"type":"save_web","id":5,"name":"n","url":"u"})",
         "invalid type: integer `5`, expected a string"},
        {R"({"type":"create_workspace","resource_ids":[]})", "missing field `name`"},
        {R"({"type":"transfer","source":"a","resource_ids":[],"target":null})",
         "invalid type: null, expected a string"},
        {R"({"type":"exclude","root_id":"r"})", "missing field `relative_path`"},
        {R"({"type":"set_paused","id":"r","value":"false"})",
         "invalid type: string \"false\", expected a boolean"},
        // Fields in the array form.
        {R"(["link","w"])",
         "invalid length 1, expected struct variant Mutation::Link with 2 elements"},
        {R"(["link","w",["r"],"x"])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["save_web","n","u"])",
         "invalid length 2, expected struct variant Mutation::SaveWeb with 4 elements"},
        {R"(["save_web",null,"n","u","w","x"])",
         "invalid length 5, expected 4 elements in sequence"},
        {R"(["create_workspace"])",
         "invalid length 0, expected struct variant Mutation::CreateWorkspace with 2 elements"},
        {R"(["create_workspace","A",null,1])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["delete_workspace"])",
         "invalid length 0, expected struct variant Mutation::DeleteWorkspace with 1 element"},
        {R"(["delete_web","x","y"])", "invalid length 2, expected 1 element in sequence"},
        {R"(["rebuild_search",1])", "invalid length 1, expected 0 elements in sequence"},
        {R"(["rebuild_search",null,null])", "invalid length 2, expected 0 elements in sequence"},
        {R"(["favorite","r",1])", "invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        // The input goes into the output because the message alone does not identify the row:
        // three rows share the failure for a missing `type`.
        EXPECT_EQ(failure_of(read_mutation(parse(c.json))), c.failure) << c.json;
    }
}

// The request and the mutation inside it each have an object and an array form, chosen
// independently: the first input puts an object in an array, the second an array in an object.
TEST(MutationRecords, RequestForms) {
    const auto array = read_mutation_request(parse(R"(["op-1",{"type":"delete_web","id":"x"}])"));
    ASSERT_TRUE(array) << array.error().message;
    EXPECT_EQ(array->operation_id, "op-1");
    EXPECT_EQ(array->mutation, Mutation(m::DeleteWeb{"x"}));
    // An unknown key such as `extra` is ignored in the object form, while a surplus third element
    // in the array form is refused in the table below.
    const auto object = read_mutation_request(
        parse(R"({"mutation":["favorite","r",true],"operation_id":"op-2","extra":0})"));
    ASSERT_TRUE(object) << object.error().message;
    EXPECT_EQ(object->mutation, Mutation(m::Favorite{"r", true}));

    struct Case {
        const char* json;
        std::string failure;
    };
    // Failures inside the mutation come out unchanged, with no mention of the enclosing field. For
    // an empty object the sorted order does not apply: `operation_id` is reported missing,
    // although `mutation` sorts before it.
    const Case cases[] = {
        {R"(["op"])", "invalid length 1, expected struct MutationRequest with 2 elements"},
        {R"(["op",["rebuild_search"],0])", "invalid length 3, expected fewer elements in array"},
        {R"({})", "missing field `operation_id`"},
        {R"({"operation_id":"x"})", "missing field `mutation`"},
        {R"({"operation_id":5,"mutation":{"type":"rebuild_search"}})",
         "invalid type: integer `5`, expected a string"},
        {R"({"operation_id":"x","mutation":null})",
         "invalid type: null, expected internally tagged enum Mutation"},
        // `mutation` sorts before `operation_id`: its failure comes first.
        {R"({"operation_id":5,"mutation":{"type":"nope"}})",
         "unknown variant `nope`, expected one of " + kAllTags},
        {R"(5)", "invalid type: integer `5`, expected struct MutationRequest"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(read_mutation_request(parse(c.json))), c.failure) << c.json;
    }
}

// Unlike the other readers here, the one for the saved copy takes raw text, so it also has to deal
// with malformed JSON and repeated keys. The written form keeps `id` even when it is null, but
// reading accepts a copy without it.
TEST(MutationRecords, ResponseAndItsSavedCopy) {
    EXPECT_EQ(serialize_mutation_response({std::nullopt, 0}), R"({"id":null,"changed":0})");
    // The largest unsigned 32-bit count must be written in full and not wrap to a negative number.
    // The table below holds the next value, 4294967296, which no longer reads.
    EXPECT_EQ(serialize_mutation_response({"w-1", 4294967295u}),
              R"({"id":"w-1","changed":4294967295})");

    struct Case {
        const char* text;
        std::optional<core::MutationResponse> read;
    };
    // `nullopt` marks text that must not read. `changed` is required and must be an integer from 0
    // up: `1.0` is refused although its value is whole. A repeated `changed` is refused too,
    // instead of one of the two values winning.
    const Case cases[] = {
        {R"({"id":null,"changed":0})", core::MutationResponse{std::nullopt, 0}},
        {R"({"id":"w","changed":3})", core::MutationResponse{"w", 3}},
        {R"({"changed":2})", core::MutationResponse{std::nullopt, 2}},
        {R"(["w",1])", core::MutationResponse{"w", 1}},
        {R"({"id":"w"})", std::nullopt},
        {R"({"id":5,"changed":1})", std::nullopt},
        {R"({"id":null,"changed":-1})", std::nullopt},
        {R"({"id":null,"changed":1.0})", std::nullopt},
        {R"({"id":null,"changed":4294967296})", std::nullopt},
        {R"({"changed":1,"changed":2})", std::nullopt},
        {R"(["w"])", std::nullopt},
        {R"(not json)", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_saved_mutation_response(c.text);
        // Reducing the result to an optional makes all failures equal, so this table checks that a
        // read fails, not why.
        EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.read) << c.text;
    }
}

}  // namespace
}  // namespace ferncrest::records
