// A full disk or a failed write at any point of any kind of mutation: the library stays as it
// was, intact, the operation id stays free, and the failure carries the matching error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "core/catalog/mutations.h"
#include "tests/core/catalog/mutation_fixture.h"
#include "tests/core/fixtures/store_faults.h"

namespace ferncrest::core {
namespace {

namespace m = mutations;

class MutationFaultsTest : public testing::MutationFixture {
  protected:
    // Every kind in turn, each failing at each of its writes under `plan` until it gets through
    // (with the same operation id); each kind starts from what the kinds before it left.
    void fail_every_kind(const testing::FaultPlan& plan, const std::string& code);
};

void MutationFaultsTest::fail_every_kind(const testing::FaultPlan& plan, const std::string& code) {
    add_exclusion("root", "docs");
    // In an order in which each kind finds what it works on.
    const std::vector<Mutation> kinds = {
        m::ReorderWorkspaces{{"ws2", "ws1"}},
        m::CreateWorkspace{"New", {{"f3", "w1"}}},
        m::RenameWorkspace{"ws1", "Renamed"},
        m::Link{"ws2", {"f1", "g1", "w1"}},
        m::Transfer{"ws1", "ws2", {"f1"}},
        m::Unlink{"ws2", {"f1"}},
        m::Favorite{"f1", true},
        m::SaveWeb{std::nullopt, "Site", "https://example.com/", "ws1"},
        m::DeleteWeb{"w1"},
        m::DeleteWorkspace{"ws1"},
        m::RevokeFile{"g1"},
        m::SetPaused{"root", true},
        m::Exclude{"root", "drafts"},
        m::Include{"root", "docs"},
        m::RevokeRoot{"root"},
        m::RebuildSearch{},
    };
    // Listed in another order than the kinds: each one must be there once.
    std::vector<bool> seen(std::variant_size_v<Mutation>, false);
    for (const auto& mutation : kinds) {
        seen[mutation.index()] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(seen.size()));
    ASSERT_EQ(kinds.size(), std::variant_size_v<Mutation>);
    testing::StoreFaults faults(*store_);
    {
        for (const auto& mutation : kinds) {
            SCOPED_TRACE(records::serialize_mutation(mutation));
            const MutationRequest request{next_operation_id(), mutation};
            const std::string before = testing::library_dump(db());
            const int failing_runs = testing::fail_at_each_write(
                faults, plan, [] {}, [&] { return apply_mutation(*store_, request); },
                [&](const testing::FaultRun& run, const Result<MutationResponse>& response) {
                    SCOPED_TRACE("failing write " + std::to_string(run.nth));
                    EXPECT_EQ(testing::query_text(db(), "PRAGMA integrity_check"), "ok");
                    if (response) {
                        EXPECT_FALSE(run.fired);
                        EXPECT_EQ(testing::query_text(db(),
                                                      "SELECT payload FROM operations "
                                                      "WHERE id='" +
                                                          request.operation_id + "'"),
                                  records::serialize_mutation(mutation));
                        return;
                    }
                    EXPECT_EQ(response.error().code, code);
                    EXPECT_EQ(response.error().message_en,
                              "The local data operation failed. Try again or check your backup.");
                    EXPECT_EQ(testing::library_dump(db()), before);
                });
            EXPECT_GT(failing_runs, 0);
        }
    }
}

TEST_F(MutationFaultsTest, FullDiskAtAnyWrite) {
    fail_every_kind({.code = SQLITE_FULL, .sticky = true}, "storage_full");
}

TEST_F(MutationFaultsTest, FailedWriteAtAnyPoint) {
    fail_every_kind({.code = SQLITE_IOERR_WRITE}, "database_error");
}

}  // namespace
}  // namespace ferncrest::core
