/*
 * Pins down how apply_mutation treats an operation ID together with its payload: a success is
 * saved in the operations table and answers a repeat, another payload under the same ID is
 * refused, and a failure leaves the ID free. Where a call must write nothing, the tests compare
 * library dumps or count rows. validate_name is tested without a store, and link_resources inside
 * a write session that its test opens itself.
 */
#include "core/catalog/mutations.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/core/catalog/mutation_fixture.h"

namespace ferncrest::core {
namespace {

namespace m = mutations;

class MutationFrameTest : public testing::MutationFixture {};

TEST_F(MutationFrameTest, RepeatedRequestGetsTheSavedAnswerAndWritesNothing) {
    const MutationRequest request{next_operation_id(), m::CreateWorkspace{"Third", {{"f1"}}}};
    const auto first = apply_mutation(*store_, request);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->changed, 2u);
    ASSERT_TRUE(first->id);
    // Taken after the first call, so the dump already holds the new workspace and the saved
    // operation; the repeat must leave both untouched.
    const std::string before = testing::library_dump(db());

    const auto again = apply_mutation(*store_, request);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);  // the same new workspace id
    EXPECT_EQ(testing::library_dump(db()), before);
    EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE name='Third'"), 1);
    // Payload and result are kept as JSON. The result holds the new id and the count 2, the same
    // two fields that the repeat returned.
    EXPECT_EQ(testing::query_text(db(), "SELECT payload||' '||result FROM operations"),
              R"({"type":"create_workspace","name":"Third","resource_ids":["f1"]} {"id":")" +
                  *first->id + R"(","changed":2})");
}

TEST_F(MutationFrameTest, SameOperationIdWithAnotherPayloadIsAConflict) {
    const std::string id = next_operation_id();
    // The empty vector makes an engaged optional, which has to be told apart from the nullopt
    // below.
    ASSERT_TRUE(
        apply_mutation(*store_, {id, m::CreateWorkspace{"Third", std::vector<std::string>{}}}));
    const std::string before = testing::library_dump(db());
    // Each entry departs from the saved payload in one way: the list is absent, the name is one
    // letter longer, or the type is different. Comparing type and name alone would let the first
    // one pass as a replay.
    const std::vector<Mutation> others = {
        m::CreateWorkspace{"Third", std::nullopt},  // the empty list left out this time
        m::CreateWorkspace{"Thirds", std::vector<std::string>{}},
        m::RebuildSearch{},
    };
    for (const auto& other : others) {
        const auto refused = apply_mutation(*store_, {id, other});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  AppError::make("conflict", "操作标识已用于其他请求",
                                 "This operation ID has already been used for another request."));
    }
    EXPECT_EQ(testing::library_dump(db()), before);
}

TEST_F(MutationFrameTest, OperationIdMustBeAUuidInAStandardForm) {
    const std::string hyphenated = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const struct {
        std::string id;
        bool accepted;
    } cases[] = {
        {hyphenated, true},
        {"6f9619ff8b86d011b42d00c04fc964ff", true},
        {"{" + hyphenated + "}", true},
        {"urn:uuid:" + hyphenated, true},
        {"URN:UUID:" + hyphenated, true},
        {"", false},
        {"6f9619ff-8b86-d011-b42d-00c04fc964f", false},
        {"{" + hyphenated, false},
        {"uuid:" + hyphenated, false},
        {hyphenated + " ", false},
        {"6f9619ff-8b86-d011-b42d-00c04fc964fg", false},
        {std::string(101, 'a'), false},
    };
    // All cases send the same mutation, so only the ID can separate them. If the accepted forms
    // were normalised to one UUID, the later ones would be replays and the table would hold one
    // row instead of five.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto response = apply_mutation(*store_, {c.id, m::RebuildSearch{}});
        if (c.accepted) {
            EXPECT_TRUE(response);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error(), AppError::make("invalid_input", "操作标识无效",
                                                       "The operation ID is invalid."));
        }
    }
    // The text is the key: the same UUID in another form or case is another operation.
    EXPECT_EQ(count("SELECT count(*) FROM operations"), 5);
    // GLOB is case-sensitive, so the pattern picks the lower-case urn row and skips the URN:UUID:
    // one; LIKE would match both.
    EXPECT_EQ(testing::query_text(db(), "SELECT id FROM operations WHERE id GLOB 'urn*'"),
              "urn:uuid:" + hyphenated);
}

TEST_F(MutationFrameTest, MutationThatCannotBeWrittenFaithfullyIsInvalid) {
    // The byte 0xff cannot occur in UTF-8, so this name has no faithful JSON form. The refusal
    // must not leave an operation row behind.
    const auto refused = apply(m::CreateWorkspace{std::string("bad \xff name"), std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              AppError::make("invalid_input", "操作无效", "The operation is invalid."));
    EXPECT_EQ(count("SELECT count(*) FROM operations"), 0);
}

TEST_F(MutationFrameTest, FailurePartWayLeavesNothingAndTheIdFree) {
    const std::string id = next_operation_id();
    // f1 and f2 stand before the refused x1, so links already made for them when the failure comes
    // must be rolled back; the equal dumps check that.
    const MutationRequest request{id, m::Link{"ws2", {"f1", "f2", "x1", "f3", "w1"}}};
    const std::string before = testing::library_dump(db());
    const auto refused = apply_mutation(*store_, request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "not_authorized");
    EXPECT_EQ(testing::library_dump(db()), before);

    sql("INSERT INTO file_grants VALUES('x1',1)");  // now the third is accessible
    // Same ID and payload as the refused call. Had the refusal been saved as an answer, it would
    // come back here; instead the mutation runs and counts all five links.
    const auto applied = apply_mutation(*store_, request);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->changed, 5u);
}

TEST_F(MutationFrameTest, EveryAppliedMutationRaisesRevisionAndAuthorisationChangesBothCounters) {
    const int64_t revision_before = revision();
    const int64_t permission_before = permission_version();
    EXPECT_EQ(applied(m::RevokeFile{"f1"}).changed, 0u);  // no grant: nothing changes
    // The revision counts applied mutations, not changed rows, so it rises even though changed is
    // 0.
    EXPECT_EQ(revision(), revision_before + 1);
    EXPECT_EQ(permission_version(), permission_before);
    // Read before the second mutation, while the table has a single row. A mutation that creates
    // nothing saves its id as null.
    EXPECT_EQ(testing::query_text(db(), "SELECT result FROM operations"),
              R"({"id":null,"changed":0})");

    EXPECT_EQ(applied(m::RevokeFile{"g1"}).changed, 1u);
    EXPECT_EQ(revision(), revision_before + 2);
    EXPECT_EQ(permission_version(), permission_before + 1);
}

TEST_F(MutationFrameTest, DamagedSavedResultFailsItsReplaysOnly) {
    const MutationRequest request{next_operation_id(), m::RebuildSearch{}};
    ASSERT_TRUE(apply_mutation(*store_, request));
    // The text is still valid JSON but lacks "changed", so the replay has to check the fields as
    // well as the syntax. The update needs no WHERE because the table has one row here.
    sql("UPDATE operations SET result='{\"id\":null}'");
    const auto replay = apply_mutation(*store_, request);
    ASSERT_FALSE(replay);
    EXPECT_EQ(replay.error(), AppError::make("database_error", "操作回执损坏",
                                             "The saved operation result is damaged."));
    EXPECT_TRUE(apply(m::RebuildSearch{}));
}

TEST_F(MutationFrameTest, ConcurrentRequestsWithOneIdApplyOnce) {
    const MutationRequest request{next_operation_id(), m::CreateWorkspace{"Raced", std::nullopt}};
    // Each slot starts as a failure, so a response that was never stored fails the checks below.
    // The vector must not be resized while the threads hold references into it.
    std::vector<Result<MutationResponse>> responses(4, fail(database_error()));
    std::vector<std::thread> threads;
    for (auto& response : responses) {
        // The capture refers to the vector element, not to a loop variable, and each thread writes
        // its own element. The results are read only after the joins.
        threads.emplace_back([&] { response = apply_mutation(*store_, request); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& response : responses) {
        ASSERT_TRUE(response);
        EXPECT_EQ(*response, *responses.front());
    }
    EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE name='Raced'"), 1);
}

TEST(ValidateNameTest, TrimsAndCountsCharacters) {
    const std::string han = "名";  // one character, three bytes
    // Will hold 200 characters in 600 bytes, so a limit counted in bytes would wrongly refuse it.
    std::string two_hundred;
    for (int i = 0; i < 200; ++i) {
        two_hundred += han;
    }
    // stored is the trimmed name, or nullopt when the name is refused. Inner spaces stay, and a
    // name made only of white space trims to nothing and is refused like an empty one.
    const struct {
        std::string name;
        std::optional<std::string> stored;
    } cases[] = {
        {"  Plan \t", "Plan"}, {"\u3000Plan\u00a0", "Plan"},  // Unicode white space at both ends
        {"a  b", "a  b"},      {two_hundred, two_hundred},   {two_hundred + han, std::nullopt},
        {"", std::nullopt},    {" \n\u2003 ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name = validate_name(c.name);
        if (c.stored) {
            ASSERT_TRUE(name);
            EXPECT_EQ(*name, *c.stored);
        } else {
            ASSERT_FALSE(name);
            EXPECT_EQ(name.error(), AppError::make("invalid_input", "名称须为 1–200 个字符",
                                                   "Use a name between 1 and 200 characters."));
        }
    }
}

TEST_F(MutationFrameTest, LinkResourcesTakesAtMostAThousandIds) {
    // With f2 put in front, the list has 999 copies of w1: exactly at the limit, yet only two
    // distinct ids.
    std::vector<std::string> ids(1000, "w1");
    ids.front() = "f2";
    {
        auto session = WriteSession::begin(*store_, Transaction::Kind::Immediate).value();
        const MutationContext context{session, session.connection(), platform()};
        const auto linked = link_resources(context, "ws2", ids);
        ASSERT_TRUE(linked);
        EXPECT_EQ(*linked, 2u);  // an id given again is not counted
        // Now 1,001 entries but three distinct ids, so the refusal shows that the limit applies to
        // the list as given, duplicates included.
        ids.push_back("f3");
        const auto refused = link_resources(context, "ws2", ids);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::make("invalid_input", "每次最多处理 1000 项",
                                                  "Process up to 1,000 items at a time."));
    }
    EXPECT_EQ(count("SELECT count(*) FROM workspace_resources WHERE resource_id='f3'"), 0);
}

}  // namespace
}  // namespace ferncrest::core
