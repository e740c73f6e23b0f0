// A change committed through a write session: the session itself keeps the search documents of
// what the change reached in line with their rows, raises the counters and notes the change for
// the month cache; a session left without a commit leaves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/library/search_index.h"
#include "core/library/session.h"
#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::core {
namespace {

class WriteSessionTest : public testing::LibraryFixture {
  protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        add_file("f1", "alpha.txt", testing::stored_path({"data", "alpha.txt"}), "id-1", 10);
        add_web("w1", "Example");
        add_workspace("ws1", "Notes");
        ASSERT_TRUE(rebuild_search_index(db()));
    }

    // The document's name, or "" when the entity has none.
    std::string document_name(const std::string& id) {
        return testing::query_text(db(),
                                   "SELECT coalesce((SELECT name FROM search_documents WHERE "
                                   "entity_id='" +
                                       id + "'),'')");
    }
    int64_t full_text_rows() {
        return testing::query_int(db(),
                                  "SELECT (SELECT count(*) FROM search_tri)+(SELECT "
                                  "count(*) FROM search_short)+(SELECT count(*) FROM "
                                  "search_names)");
    }
    int64_t counter(const std::string& key) {
        return testing::query_int(db(), "SELECT value FROM settings WHERE key='" + key + "'");
    }

    // Runs `write` in a session and commits `change`.
    template <class Write>
    void commit_change(Write write, const LibraryChange& change) {
        auto session = WriteSession::begin(*store_, Transaction::Kind::Immediate);
        ASSERT_TRUE(session);
        testing::run_sql(session->connection(), write);
        ASSERT_TRUE(session->commit(change));
    }
};

TEST_F(WriteSessionTest, CommitKeepsTheDocumentsOfWhatItReachedAndNotesIt) {
    LibraryChange change;
    change.resources = {"f1", "w1"};
    change.workspaces = {"ws1"};
    change.released = {"id-0"};
    commit_change("UPDATE resources SET name='beta.txt' WHERE id='f1'; ", change);  // one statement
    EXPECT_EQ(document_name("f1"), "beta.txt");
    EXPECT_EQ(document_name("w1"), "Example");
    EXPECT_EQ(document_name("ws1"), "Notes");
    EXPECT_EQ(full_text_rows(), 9);  // three documents, three rows each
    EXPECT_EQ(counter("revision"), 1);
    EXPECT_EQ(counter("permission_version"), 0);
    const auto noted = last_noted_change();
    ASSERT_TRUE(noted);
    EXPECT_EQ(*noted, (LocalChange{1, {"f1", "w1"}, {"id-0"}}));
}

TEST_F(WriteSessionTest, AnEntityWithoutItsRowLosesOnlyADocumentOfItsOwnSort) {
    LibraryChange change;
    change.resources = {"w1", "ws1"};  // a workspace id among the resources: a user's mistake
    change.workspaces = {"f1"};        // and a resource id among the workspaces
    commit_change("DELETE FROM resources WHERE id='w1'", change);
    EXPECT_EQ(document_name("w1"), "");
    EXPECT_EQ(document_name("ws1"), "Notes");
    EXPECT_EQ(document_name("f1"), "alpha.txt");
    EXPECT_EQ(full_text_rows(), 6);
}

TEST_F(WriteSessionTest, AChangeOfAccessRaisesBothCountersAndIsNotNoted) {
    commit_change("UPDATE scan_roots SET active=0", LibraryChange::of_access());
    EXPECT_EQ(counter("revision"), 1);
    EXPECT_EQ(counter("permission_version"), 1);
    EXPECT_FALSE(last_noted_change());
}

TEST_F(WriteSessionTest, ASessionLeftWithoutACommitLeavesNothing) {
    {
        auto session = WriteSession::begin(*store_, Transaction::Kind::Deferred);
        ASSERT_TRUE(session);
        testing::run_sql(session->connection(), "UPDATE resources SET name='gone' WHERE id='f1'");
    }
    EXPECT_EQ(testing::query_text(db(), "SELECT name FROM resources WHERE id='f1'"), "alpha.txt");
    EXPECT_EQ(counter("revision"), 0);
    EXPECT_FALSE(last_noted_change());
    // The lock and the connection went with it: another change goes through.
    EXPECT_TRUE(WriteSession::begin(*store_, Transaction::Kind::Immediate));
}

}  // namespace
}  // namespace ferncrest::core
