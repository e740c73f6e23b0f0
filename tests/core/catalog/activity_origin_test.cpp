/*
 * Tests how a recorded activity is tied to its file and to the scan roots that cover it. Recording
 * goes through record_activity, and the rows it leaves in activities, activity_origins and
 * activity_root_scopes are read back with plain SQL. The fixture nests one root inside another, so
 * one file can have two scopes, and the tests then take roots out of play one at a time. The last
 * test moves the file and checks which stored scopes revalidate_activity_scopes keeps valid.
 */
#include "core/library/activity_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/file_identity.h"
#include "core/store/paths.h"
#include "tests/core/fixtures/library_fixture.h"
#include "tests/support/fake_file_system.h"

namespace ferncrest::core {
namespace {

using testing::query_int;
using testing::query_text;
using testing::stored_path;

// Puts the separator only between components, so {"sub", "a.txt"} has one and {"a.txt"} has none.
// Scope paths are stored with kPathSeparator, which is why expected values are not written with a
// fixed slash.
std::string relative(std::initializer_list<std::string_view> components) {
    std::string path;
    for (const auto component : components) {
        if (!path.empty())
            path += kPathSeparator;
        path += component;
    }
    return path;
}

class ActivityOriginTest : public testing::LibraryFixture {
  protected:
    void SetUp() override {
        open_store(fs_);
        platform::FileIdentityParts parts;
        parts.volume = 7;
        parts.file_id[0] = 0x2a;
        parts.creation_ticks = 99;
        fs_.add_folder(stored_path({"data", "sub"}), parts);
        // The fake folder and the locator of "sub" get their identity from the same parts, so they
        // agree. A test that wants a mismatch has to change one side.
        sub_identity_ = format_file_identity(parts);

        // This root gets no locator row, so its scopes have a null root_identity. "sub" lies
        // inside it, which makes a.txt covered by both.
        add_root("data", stored_path({"data"}));  // legacy
        add_root("sub", stored_path({"data", "sub"}));
        add_locator("sub", sub_identity_, true);
        add_file("a", "a.txt", stored_path({"data", "sub", "a.txt"}), "id-a", 1, "data");
        add_web("w", "Example");
    }
    Result<std::string> record(std::string_view kind, std::string_view name,
                               std::optional<std::string_view> resource) {
        return record_activity(db(), kind, name, resource, platform());
    }
    // Scopes of an activity as "root|root_identity|relative_path|valid", by root id.
    std::vector<std::string> scopes(const std::string& activity_id) {
        std::vector<std::string> out;
        // In SQL, joining NULL with || makes the whole string NULL, so the nullable identity goes
        // through coalesce. The ordering by root id lets tests compare by position, "data" before
        // "sub".
        auto statement = db().prepare(
            "SELECT root_id||'|'||coalesce(root_identity,'NULL')||'|'||relative_path||'|'||"
            "retired_location_valid FROM activity_root_scopes WHERE activity_id=? ORDER BY "
            "root_id");
        EXPECT_TRUE(statement && (*statement)->bind(1, activity_id));
        while (*(*statement)->step())
            out.push_back(*(*statement)->get_text(0));
        return out;
    }
    int64_t origins(const std::string& activity_id) {
        return query_int(
            db(), "SELECT count(*) FROM activity_origins WHERE activity_id='" + activity_id + "'");
    }

    testing::FakeFileSystem fs_;
    std::string sub_identity_;
};

TEST_F(ActivityOriginTest, StoredNameAndOriginsByKindOfSubject) {
    const auto workspace = record("workspace_created", "Projects", std::nullopt);
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->size(), 36u);
    EXPECT_EQ(query_text(db(),
                         "SELECT name||'|'||source||'|'||coalesce(resource_id,'NULL')||'|'||"
                         "coalesce(file_modified_at,'NULL') FROM activities WHERE id='" +
                             *workspace + "'"),
              "Projects|app|NULL|NULL");
    EXPECT_EQ(origins(*workspace), 0);

    // With an empty name the activity takes the name of its resource, here "Example". A web
    // resource gets no origin, and neither does an activity without a resource.
    const auto web = record("web_saved", "", "w");
    ASSERT_TRUE(web);
    EXPECT_EQ(query_text(db(), "SELECT name FROM activities WHERE id='" + *web + "'"), "Example");
    EXPECT_EQ(origins(*web), 0);

    const auto linked = record("linked", "", "a");
    const auto opened = record("opened", "Shown name", "a");
    ASSERT_TRUE(linked && opened);
    // Both activities exist before the rename, so finding "a.txt" and "Shown name" afterwards
    // proves that the name is stored with the activity and not looked up through the resource.
    sql("UPDATE resources SET name='renamed.txt' WHERE id='a'");
    EXPECT_EQ(query_text(db(), "SELECT name FROM activities WHERE id='" + *linked + "'"), "a.txt");
    EXPECT_EQ(query_text(db(), "SELECT name FROM activities WHERE id='" + *opened + "'"),
              "Shown name");
    EXPECT_EQ(query_text(db(),
                         "SELECT observed_resource_id||'|'||identity FROM activity_origins "
                         "WHERE activity_id='" +
                             *linked + "'"),
              "a|id-a");

    EXPECT_EQ(record("linked", "", "missing").error().code, "database_error");
    // A given name does not get round the lookup: an unknown resource fails the recording either
    // way.
    EXPECT_EQ(record("linked", "named", "missing").error().code, "database_error");
}

TEST_F(ActivityOriginTest, EveryCoveringLocationGetsAScope) {
    const auto id = record("linked", "", "a");
    ASSERT_TRUE(id);
    // The same file is stored relative to each root: data/sub/a.txt is "sub/a.txt" under "data"
    // and "a.txt" under "sub".
    EXPECT_EQ(scopes(*id), (std::vector<std::string>{
                               "data|NULL|" + relative({"sub", "a.txt"}) + "|1",
                               "sub|" + sub_identity_ + "|a.txt|1",
                           }));
}

TEST_F(ActivityOriginTest, LocationsThatDoNotCoverTheFileGetNoScope) {
    struct Case {
        const char* name;
        std::string setup;
        std::vector<std::string> roots;
    };
    // Each change takes away one of the two covering roots, and the other must keep its scope. The
    // exclusion of "sub" belongs to "data" alone, so the root "sub" still covers the file. The
    // last case writes an identity that differs from that of the folder on disk.
    const std::vector<Case> cases = {
        {"excluded folder", "INSERT INTO scan_exclusions VALUES('data','sub')", {"sub"}},
        {"excluded file", "INSERT INTO scan_exclusions VALUES('sub','a.txt')", {"data"}},
        {"inactive location", "UPDATE scan_roots SET active=0 WHERE id='data'", {"sub"}},
        {"stored validity 0", "UPDATE root_locators SET valid=0 WHERE root_id='sub'", {"data"}},
        {"folder replaced", "UPDATE root_locators SET identity='win:1:[0]:0'", {"data"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The change and the recording share one transaction that is rolled back at the end, so
        // every case starts from the rows of SetUp.
        auto tx = Transaction::begin(db(), Transaction::Kind::Immediate);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db().exec(c.setup));
        const auto id = record("linked", "", "a");
        ASSERT_TRUE(id);
        std::vector<std::string> roots;
        for (const auto& scope : scopes(*id))
            roots.push_back(scope.substr(0, scope.find('|')));
        EXPECT_EQ(roots, c.roots);
        tx->rollback();
    }
}

TEST_F(ActivityOriginTest, GrantedFileOutsideEveryLocationGetsAnOriginOnly) {
    // The file has no identity and lies outside both roots; the grant is what lets it be recorded.
    // Its origin is still written, with a null identity.
    add_file("loose", "l.txt", stored_path({"elsewhere", "l.txt"}), std::nullopt, 1);
    grant("loose");
    const auto id = record("linked", "", "loose");
    ASSERT_TRUE(id);
    EXPECT_EQ(
        query_text(db(), "SELECT identity FROM activity_origins WHERE activity_id='" + *id + "'"),
        "NULL");
    EXPECT_TRUE(scopes(*id).empty());
}

TEST_F(ActivityOriginTest, RevalidationJudgesScopesByTheCurrentLocation) {
    // The exclusion is in place before the recording but does not touch data/sub/a.txt, so the
    // activity starts with a scope for both roots.
    add_exclusion("data", "Build");
    const auto current = record("file_modified", "", "a");
    ASSERT_TRUE(current);
    // An activity under another identity of the same resource is left alone.
    add_activity("older", "file_modified", "", "a", 1);
    add_origin("older", "id-older", "a");
    add_scope("older", "data", std::nullopt, "x.txt", true);

    struct Case {
        std::string location;
        std::vector<std::string> valid;  // data, sub
    };
    // Paths are compared by whole components: "Build2" is not under the exclusion "Build", and
    // "data2" is not under the root "data". The excluded name itself counts as excluded, as does
    // what lies below it.
    const std::vector<Case> cases = {
        {stored_path({"data", "sub", "b.txt"}), {"1", "1"}},
        {stored_path({"data", "c.txt"}), {"1", "0"}},
        {stored_path({"data", "Build"}), {"0", "0"}},
        {stored_path({"data", "Build", "d.txt"}), {"0", "0"}},
        {stored_path({"data", "Build2", "d.txt"}), {"1", "0"}},
        {stored_path({"data2", "e.txt"}), {"0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        // Only the location moves, the identity stays "id-a". Flags carry over from case to case,
        // so Build2 also shows that a scope set to 0 can become 1 again.
        sql("UPDATE resources SET location=? WHERE id='a'", c.location);
        ASSERT_TRUE(revalidate_activity_scopes(db(), "a"));
        const auto rows = scopes(*current);
        // Revalidation changes flags and deletes no scope, so both rows are there even when
        // neither is valid.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].back(), c.valid[0][0]);
        EXPECT_EQ(rows[1].back(), c.valid[1][0]);
        EXPECT_EQ(scopes("older"), std::vector<std::string>{"data|NULL|x.txt|1"});
    }
    sql("UPDATE resources SET identity=NULL WHERE id='a'");
    // The file is still at data2/e.txt, where the last case gave 0 for both roots. With all flags
    // raised first, a single scope matched by mistake would bring the minimum down to 0.
    sql("UPDATE activity_root_scopes SET retired_location_valid=1");
    ASSERT_TRUE(revalidate_activity_scopes(db(), "a"));  // no identity: matches nothing
    EXPECT_EQ(query_int(db(), "SELECT min(retired_location_valid) FROM activity_root_scopes"), 1);
}

}  // namespace
}  // namespace ferncrest::core
