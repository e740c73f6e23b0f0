// After every mutation, applied or refused, the search index holds exactly what rebuilding it
// would write: random sequences of all sixteen kinds over the small library.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/catalog/mutations.h"
#include "tests/core/catalog/mutation_fixture.h"

namespace ferncrest::core {
namespace {

namespace m = mutations;

// Runs a seeded stream of random mutations against one library and, after each, compares the live
// search index with what a full rebuild would write. The random choices draw on two id pools that
// start from the fixture's ids plus a made-up one, and ids returned by applied mutations are added
// to them, so later steps can work on earlier results. Refused mutations are compared too, since a
// refusal must also leave the index matching. A final tally requires every kind to have been
// applied at least once.
class MutationSearchPropertyTest : public testing::MutationFixture {
  protected:
    template <class T>
    T pick(const std::vector<T>& values) {
        // Both bounds are inclusive, hence the minus one. An empty list would wrap the upper bound
        // around, so callers must pass at least one value; the pools start filled and are never
        // shrunk.
        return values[std::uniform_int_distribution<size_t>(0, values.size() - 1)(random_)];
    }
    bool coin() { return std::bernoulli_distribution(0.5)(random_); }

    // Existing and made-up ids; workspaces made along the way join the pool.
    std::string resource_id() { return pick(resources_); }
    std::string workspace_id() { return pick(workspaces_); }
    std::vector<std::string> resource_ids() {
        // Zero to four ids, drawn independently, so the list can be empty or name the same id
        // twice.
        std::vector<std::string> ids(std::uniform_int_distribution<size_t>(0, 4)(random_));
        for (auto& id : ids) {
            id = resource_id();
        }
        return ids;
    }
    std::string name() {
        // The type is spelled out because it can't be deduced from a braced list.
        return pick<std::string>({"Plan", " Plan ", "e\xcc\x81t\xc3\xa9", "报告", "", "Q3 ab ab"});
    }
    std::string url() {
        return pick<std::string>({"https://Example.com", " http://example.org/x?q=1 ",
                                  "https://user@example.com/", "not a url"});
    }

    Mutation random_mutation() {
        // Both ends count: 0 to 14 have their own case and 15 falls to the default.
        switch (std::uniform_int_distribution<int>(0, 15)(random_)) {
            case 0:
                // Braced initializers are evaluated left to right, which keeps the order of the
                // random draws, and so the sequence, fixed for a seed.
                return m::CreateWorkspace{name(),
                                          coin() ? std::optional(resource_ids()) : std::nullopt};
            case 1: {  // mostly the workspaces there are, now and then a stale list
                // Two coins joined by "or" take the current rows three times in four; otherwise
                // the whole pool is used, including "nope" and workspaces deleted since.
                std::vector<std::string> ids =
                    coin() || coin() ? column("SELECT id FROM workspaces") : workspaces_;
                std::shuffle(ids.begin(), ids.end(), random_);
                return m::ReorderWorkspaces{ids};
            }
            case 2:
                return m::RenameWorkspace{workspace_id(), name()};
            case 3:
                return m::DeleteWorkspace{workspace_id()};
            case 4:
                return m::Link{workspace_id(), resource_ids()};
            case 5:
                return m::Unlink{workspace_id(), resource_ids()};
            case 6: {  // mostly references the source holds
                // Drawn first because the query below needs it; the target is a separate draw and
                // can be the same workspace.
                const std::string source = workspace_id();
                return m::Transfer{source, workspace_id(),
                                   coin() || coin() ? column("SELECT resource_id FROM "
                                                             "workspace_resources WHERE "
                                                             "workspace_id='" +
                                                             source + "'")
                                                    : resource_ids()};
            }
            case 7:
                return m::Favorite{resource_id(), coin()};
            case 8:
                return m::SaveWeb{coin() ? std::optional(resource_id()) : std::nullopt, name(),
                                  url(), coin() ? std::optional(workspace_id()) : std::nullopt};
            case 9:
                return m::DeleteWeb{resource_id()};
            case 10:
                return m::RevokeFile{resource_id()};
            case 11:
                return m::RevokeRoot{pick<std::string>({"root", "gone", "nope"})};
            case 12:
                return m::SetPaused{"root", coin()};
            case 13:
                return m::Exclude{"root", pick<std::string>({"docs", "a/./b", "../x"})};
            case 14:
                return m::Include{"root", pick<std::string>({"docs", "a\\b"})};
            default:
                return m::RebuildSearch{};
        }
    }

    // Ids are only added, so those of deleted items stay available as stale input.
    void remember(const Mutation& mutation, const MutationResponse& response) {
        if (!response.id) {
            return;
        }
        auto& pool =
            std::holds_alternative<m::CreateWorkspace>(mutation) ? workspaces_ : resources_;
        // A second copy would make that id more likely to be picked.
        if (std::find(pool.begin(), pool.end(), *response.id) == pool.end()) {
            pool.push_back(*response.id);
        }
    }

    // The texts of the first column of `sql`'s rows.
    std::vector<std::string> column(const std::string& sql) {
        auto statement = db().prepare(sql);
        EXPECT_TRUE(statement) << sql;
        std::vector<std::string> values;
        while (statement && testing::stepped_to_row(**statement)) {
            values.push_back((*statement)->get_text(0).value());
        }
        return values;
    }

    std::mt19937 random_;
    std::vector<std::string> resources_ = {"f1", "f2", "f3", "g1", "x1", "w1", "nope"};
    std::vector<std::string> workspaces_ = {"ws1", "ws2", "nope"};
};

TEST_F(MutationSearchPropertyTest, SearchIndexEqualsARebuildAfterEveryMutation) {
    constexpr int kSequences = 6;
    constexpr int kMutationsPerSequence = 40;
    std::vector<int> applied_by_kind(std::variant_size_v<Mutation>, 0);
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        // Reseeding fixes the draws, but the library and the pools carry over, so a later sequence
        // depends on the ones before it.
        random_.seed(static_cast<unsigned>(sequence) + 1U);
        for (int step = 0; step < kMutationsPerSequence; ++step) {
            const Mutation mutation = random_mutation();
            SCOPED_TRACE("sequence " + std::to_string(sequence) + " step " + std::to_string(step) +
                         ": " + records::serialize_mutation(mutation));
            const auto response = apply(mutation);
            if (response) {
                remember(mutation, *response);
                // Counted by the variant's index, not by the case number in the switch.
                ++applied_by_kind[mutation.index()];
            }
            // The rebuild is rolled back, so it can't repair the index for the next step, and the
            // two snapshots may be taken in either order.
            ASSERT_EQ(testing::search_snapshot(db()), testing::rebuilt_search_snapshot(db()));
        }
    }
    // With 6 * 40 = 240 draws over 16 kinds, each comes up about 15 times on average; changing
    // seeds, counts or pools can leave a kind without a success.
    for (size_t kind = 0; kind < applied_by_kind.size(); ++kind) {
        EXPECT_GT(applied_by_kind[kind], 0) << records::kMutationTags[kind];
    }
}

}  // namespace
}  // namespace ferncrest::core
