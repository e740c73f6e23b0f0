/*
 * Builds small libraries row by row and checks what the listing, access and overview queries
 * return for them. Roots, files, grants, links, activities, origins and scopes are written first
 * and then read back through list_resources, load_resource_item, check_resource_access and
 * load_overview. The access and noise fixtures add roots and a workspace to the shared one, so
 * their own add helpers need little more than an id and a location. The moment a listing is taken
 * matters, since a later link or favourite changes which noise files it shows. The last test reads
 * while a second thread writes.
 */
#include "core/catalog/listings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/store/paths.h"
#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::core {
namespace {

using testing::stored_path;

std::vector<std::string> ids_of(const std::vector<ResourceItem>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class ListingsTest : public testing::LibraryFixture {
  protected:
    // A failed query is recorded as a test failure and answered with an empty page, so the calling
    // test can go on without reading a missing value.
    ResourcePage list(std::optional<std::string> workspace, std::string kind, std::string mode,
                      uint32_t offset = 0) {
        auto page = list_resources(
            *store_, ResourceQuery{std::move(workspace), std::move(kind), std::move(mode), offset});
        EXPECT_TRUE(page) << (page ? "" : page.error().code);
        return page ? *page : ResourcePage{};
    }
    // Lists across all kinds without a workspace. Inaccessible files are left out here, whereas a
    // workspace listing keeps them in masked form.
    std::vector<std::string> library_ids(std::string mode = "modified") {
        return ids_of(list(std::nullopt, "all", std::move(mode)).items);
    }
    std::vector<ActivityRecord> overview_activities() {
        auto overview = load_overview(*store_);
        EXPECT_TRUE(overview);
        return overview ? overview->activities : std::vector<ActivityRecord>{};
    }
};

// ---- Access --------------------------------------------------------------------------------

class AccessTest : public ListingsTest {
  protected:
    // Each root stands for one reason to allow or refuse access, so a case only has to choose its
    // root. The base SetUp runs first because the rows go into the library it prepares.
    void SetUp() override {
        ListingsTest::SetUp();
        // A root without a locator row counts as valid; only a locator marked invalid blocks it.
        add_root("data", stored_path({"data"}));  // legacy: no locator row
        add_exclusion("data", "Build");
        add_root("vault", stored_path({"vault"}));
        // The root itself is active, so the invalid locator alone must refuse its files.
        add_locator("vault", "win:1:[1]:1", false);
        add_root("revoked", stored_path({"revoked"}), false);
        add_root("paused", stored_path({"paused"}), true, true);
        add_locator("paused", "win:1:[2]:1", true);
        // The root's path is just the separator. Adding another one without trimming would give a
        // doubled prefix that matches no file.
        add_root("top", std::string(kPathSeparator));  // a location at the top of the tree
        add_workspace("ws", "Everything");
    }
    // Linking each file to ws makes the workspace listing return it even when it is not
    // accessible. The identity is id- followed by the id, which the activities below rely on to
    // match the file.
    void add(const std::string& id, const std::string& location,
             const std::optional<std::string>& root) {
        add_file(id, id + ".txt", location, "id-" + id, 1000, root);
        link("ws", id);
    }
};

TEST_F(AccessTest, AccessConditionDecidesListingsAndChecks) {
    struct Case {
        const char* id;
        std::string location;
        std::optional<std::string> root;
        bool granted;
        bool accessible;
    };
    // Two cases guard the path comparison. data2 starts with the same letters as the root data but
    // lies outside it, and Build2 starts like the excluded Build but is not covered by it. The
    // granted cases show that a grant works without a root and also overrides an inactive one.
    const std::vector<Case> cases = {
        {"plain", stored_path({"data", "a.txt"}), "data", false, true},
        {"excluded_itself", stored_path({"data", "Build"}), "data", false, false},
        {"excluded_inside", stored_path({"data", "Build", "x.txt"}), "data", false, false},
        {"sibling_of_excluded", stored_path({"data", "Build2", "x.txt"}), "data", false, true},
        {"outside_folder", stored_path({"data2", "a.txt"}), "data", false, false},
        {"invalid_locator", stored_path({"vault", "a.txt"}), "vault", false, false},
        {"revoked_location", stored_path({"revoked", "a.txt"}), "revoked", false, false},
        {"revoked_but_granted", stored_path({"revoked", "b.txt"}), "revoked", true, true},
        {"paused_location", stored_path({"paused", "a.txt"}), "paused", false, true},
        {"top_location", stored_path({"t.txt"}), "top", false, true},
        {"no_location", stored_path({"loose", "a.txt"}), std::nullopt, false, false},
        {"granted_only", stored_path({"loose", "b.txt"}), std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        add(c.id, c.location, c.root);
        if (c.granted)
            grant(c.id);
    }
    // Added without the helper, so it is not linked to ws and does not count in the size checked
    // below.
    add_file("inactive_grant", "g.txt", stored_path({"loose", "g.txt"}), "id-g", 1000);
    grant("inactive_grant", false);
    add_web("web", "Example", 1000);
    link("ws", "web");

    const auto library = library_ids();
    const auto workspace = list("ws", "all", "modified");
    // Twelve cases and the web link, so no inaccessible file was dropped from the workspace.
    ASSERT_EQ(workspace.items.size(), cases.size() + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto checked = check_resource_access(db(), c.id);
        // The direct check, the library and the workspace must give the same answer for each case.
        // The first two refuse or omit the file, the workspace marks it.
        EXPECT_EQ(checked.has_value(), c.accessible);
        EXPECT_EQ(contains(library, c.id), c.accessible);
        const auto item = std::find_if(workspace.items.begin(), workspace.items.end(),
                                       [&](const auto& i) { return i.id == c.id; });
        ASSERT_NE(item, workspace.items.end());
        EXPECT_EQ(item->status == "permission_denied", !c.accessible);
        if (!c.accessible) {
            // The error may only be read when the check failed, hence the condition around it.
            EXPECT_EQ(checked.error(),
                      AppError::make("not_authorized", "资源不存在或访问授权已失效",
                                     "The resource no longer exists or its access authorization "
                                     "is no longer valid."));
        }
    }
    EXPECT_FALSE(contains(library, "inactive_grant"));
    EXPECT_TRUE(contains(library, "web"));
    EXPECT_TRUE(check_resource_access(db(), "web"));
}

TEST_F(AccessTest, InaccessibleFileIsMaskedInAWorkspaceAndRefusedElsewhere) {
    add("gone", stored_path({"vault", "secret.txt"}), "vault");
    // The favourite flag, the second workspace and the open below give the masked item something
    // to hide. Of these only the workspace ids may show.
    set_favorite("gone");
    add_workspace("other", "Other");
    link("other", "gone");
    add_file_activity("open1", "opened", "gone", "id-gone", 50);

    const auto page = list("ws", "all", "modified");
    ASSERT_EQ(page.items.size(), 1u);
    // Fields not set here keep their defaults, so comparing the whole item also proves that
    // location, times, size and flags are withheld.
    ResourceItem masked;
    masked.id = "gone";
    masked.kind = "file";
    masked.name = "未授权的文件";
    masked.status = "permission_denied";
    masked.workspace_ids = {"other", "ws"};
    auto item = page.items[0];
    // Sorted because the order of the workspace ids is not part of what is tested.
    std::sort(item.workspace_ids.begin(), item.workspace_ids.end());
    EXPECT_EQ(item, masked);  // no location, zeros, not favourite, no opened_at

    // With false as the last argument the same file is refused with an error instead of being
    // masked.
    const auto unmasked = load_resource_item(db(), "gone", false);
    ASSERT_FALSE(unmasked);
    EXPECT_EQ(unmasked.error(), AppError::make("not_authorized", "请重新授权管理位置",
                                               "Reauthorize the managed location."));
    EXPECT_TRUE(library_ids().empty());
}

TEST_F(AccessTest, MissingResourceIsADatabaseErrorForItemsButNotAuthorizedForChecks) {
    // Even with true, which allows masking, there is no row to mask.
    EXPECT_EQ(load_resource_item(db(), "nothing", true).error().code, "database_error");
    EXPECT_EQ(check_resource_access(db(), "nothing").error().code, "not_authorized");
}

TEST_F(AccessTest, ItemCarriesItsRowWorkspacesAndLastVisibleOpen) {
    add("a", stored_path({"data", "a.txt"}), "data");
    set_favorite("a");
    // The expected opened_at is 300, the later of the two opens. The change at 900 is not an open,
    // and the open at 700 has no origin, so neither may win although both are newer.
    add_file_activity("o1", "opened", "a", "id-a", 100);
    add_file_activity("o2", "opened", "a", "id-a", 300);
    add_file_activity("m1", "file_modified", "a", "id-a", 900);
    add_activity("o3", "opened", "", "a", 700);  // no origin: never counts
    const auto item = load_resource_item(db(), "a", false);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, "a.txt");
    EXPECT_EQ(item->location, stored_path({"data", "a.txt"}));
    EXPECT_EQ(item->status, "available");
    EXPECT_EQ(item->modified_at, 1000);
    EXPECT_EQ(item->size, 10);
    EXPECT_TRUE(item->favorite);
    EXPECT_EQ(item->workspace_ids, std::vector<std::string>{"ws"});
    EXPECT_EQ(item->opened_at, 300);
    // Set only by a search, and none took place.
    EXPECT_FALSE(item->match_field);
}

// ---- Noise ---------------------------------------------------------------------------------

class NoiseTest : public ListingsTest {
  protected:
    void SetUp() override {
        ListingsTest::SetUp();
        add_root("data", stored_path({"data"}));
        add_workspace("ws", "Work");
    }
    void add(const std::string& id, const std::string& location) {
        // Takes the part after the last separator. Without a separator, rfind gives npos, adding 1
        // wraps to 0, and the whole text is the name.
        const auto name = location.substr(location.rfind(kPathSeparator) + 1);
        add_file(id, name, location, "id-" + id, 1000, "data");
    }
};

TEST_F(NoiseTest, NoiseFilesAreHiddenOnlyFromTheModifiedLibraryListing) {
    struct Case {
        std::string location;
        bool noise;
    };
    // The near misses mark the limits of the rules. A leading ~$ counts only with an Office
    // ending, in upper or lower case. A folder name counts only as a whole part of the path with
    // something below it, so a file called node_modules stays visible, and target needs debug or
    // release directly beneath.
    const std::vector<Case> cases = {
        {stored_path({"data", "Thumbs.db"}), true},
        {stored_path({"data", "desktop.ini"}), true},
        {stored_path({"data", ".DS_Store"}), true},
        {stored_path({"data", "~$Report.DOCX"}), true},
        {stored_path({"data", "~$sheet.xls"}), true},
        {stored_path({"data", "~Report.docx"}), false},
        {stored_path({"data", "~$notes.txt"}), false},
        {stored_path({"data", "node_modules", "x.js"}), true},
        {stored_path({"data", "a", ".git", "config"}), true},
        {stored_path({"data", ".cache", "c"}), true},
        {stored_path({"data", ".next", "n"}), true},
        {stored_path({"data", ".next-core-local", "n"}), true},
        {stored_path({"data", "target", "debug", "app"}), true},
        {stored_path({"data", "target", "release", "app"}), true},
        {stored_path({"data", "node_modules"}), false},  // a file of that name
        {stored_path({"data", "target", "notes.txt"}), false},
        {stored_path({"data", "mytarget", "debug", "x"}), false},
        {stored_path({"data", "report.docx"}), false},
    };
    std::vector<std::string> ids;
    for (size_t i = 0; i < cases.size(); ++i) {
        ids.push_back("f" + std::to_string(i));
        add(ids.back(), cases[i].location);
    }
    // Both library listings are taken before the links, because a linked noise file counts as kept
    // and would then show up here as well.
    const auto modified = library_ids("modified");
    // Any mode other than modified must skip the noise filter, and this name is not one of the
    // modes used elsewhere in these tests.
    const auto other_mode = library_ids("by_name");
    for (const auto& id : ids)
        link("ws", id);  // which keeps them from now on
    // A workspace shows what was put into it, noise or not, even in the modified mode.
    const auto workspace = ids_of(list("ws", "all", "modified").items);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].location);
        EXPECT_EQ(contains(modified, ids[i]), !cases[i].noise);
        EXPECT_TRUE(contains(other_mode, ids[i]));
        EXPECT_TRUE(contains(workspace, ids[i]));
    }
}

// A noise file is kept when it is a favourite, is linked to a workspace or was opened under an
// identity of its own. Two opens below fail that last rule: one origin has no identity, the other
// names an identity with no binding to the file.
TEST_F(NoiseTest, KeptNoiseFilesAreListed) {
    add("favourite", stored_path({"data", "Thumbs.db"}));
    add("linked", stored_path({"data", "node_modules", "a.js"}));
    add("opened", stored_path({"data", ".git", "HEAD"}));
    add("opened_unknown", stored_path({"data", ".git", "ORIG_HEAD"}));
    add("opened_foreign", stored_path({"data", ".git", "FETCH_HEAD"}));
    add("plain_noise", stored_path({"data", "desktop.ini"}));
    set_favorite("favourite");
    link("ws", "linked");
    add_file_activity("o1", "opened", "opened", "id-opened", 10);
    // Activity and origin are written separately here so that the origin row exists but carries no
    // identity.
    add_activity("o2", "opened", "", "opened_unknown", 10);
    add_origin("o2", std::nullopt);  // an origin without identity never counts
    add_file_activity("o3", "opened", "opened_foreign", "id-someone-else", 10);

    const auto modified = library_ids("modified");
    EXPECT_TRUE(contains(modified, "favourite"));
    EXPECT_TRUE(contains(modified, "linked"));
    EXPECT_TRUE(contains(modified, "opened"));
    EXPECT_FALSE(contains(modified, "opened_unknown"));
    EXPECT_FALSE(contains(modified, "opened_foreign"));
    EXPECT_FALSE(contains(modified, "plain_noise"));
    // Only the flag decides here; the linked and opened files must not slip in.
    EXPECT_EQ(ids_of(list(std::nullopt, "all", "favorites").items),
              std::vector<std::string>{"favourite"});
}

// ---- Modes, kinds and paging ---------------------------------------------------------------

TEST_F(ListingsTest, PagesHoldOneHundredItemsAndTellWhetherMoreFollow) {
    // One more than a page holds, so that the first page is full and exactly one item follows.
    for (int i = 0; i < 101; ++i) {
        char id[16];
        // Three digits with leading zeros make the order of the texts equal to the order of the
        // numbers.
        std::snprintf(id, sizeof id, "w%03d", i);
        // The first two share the newest time to test the tie break. The others get their own
        // number as time, which puts w100 third and w002, with time 2, last.
        add_web(id, id, i < 2 ? 5000.0 : static_cast<double>(i));
    }
    const auto first = list(std::nullopt, "all", "modified");
    ASSERT_EQ(first.items.size(), 100u);
    EXPECT_TRUE(first.has_more);
    EXPECT_EQ(first.items[0].id, "w000");  // equal times: smaller id first
    EXPECT_EQ(first.items[1].id, "w001");
    EXPECT_EQ(first.items[2].id, "w100");
    EXPECT_EQ(first.session, store_->session_id);

    // The offset counts items, not pages, so 100 skips the whole first page.
    const auto second = list(std::nullopt, "all", "modified", 100);
    EXPECT_EQ(ids_of(second.items), std::vector<std::string>{"w002"});
    EXPECT_FALSE(second.has_more);

    const auto past = list(std::nullopt, "all", "modified", 500);
    EXPECT_TRUE(past.items.empty());
    EXPECT_FALSE(past.has_more);

    // With exactly 100 left, the page is full but nothing follows, so has_more must not be derived
    // from a full page.
    sql("DELETE FROM resources WHERE id='w050'");
    const auto exactly_hundred = list(std::nullopt, "all", "modified");
    EXPECT_EQ(exactly_hundred.items.size(), 100u);
    EXPECT_FALSE(exactly_hundred.has_more);
}

TEST_F(ListingsTest, KindAndModeSelectRowsAndOrder) {
    add_root("data", stored_path({"data"}));
    add_file("f1", "one.txt", stored_path({"data", "one.txt"}), "i1", 300, "data");
    add_file("f2", "two.txt", stored_path({"data", "two.txt"}), "i2", 200, "data");
    add_web("w1", "web", 100);
    set_favorite("f2");
    set_favorite("w1");
    // The opens run against the order of the modified times, so the two modes cannot give the same
    // list by accident: f1 is the newest file but was opened first.
    add_file_activity("o1", "opened", "f2", "i2", 50);
    add_file_activity("o2", "opened", "f1", "i1", 40);
    // A web link needs no origin for its open to count, unlike a file.
    add_activity("o3", "opened", "", "w1", 60);

    struct Case {
        std::string kind, mode;
        std::vector<std::string> ids;
    };
    // An unused kind gives an empty page, not an error. Favourites follow the modified time, 200
    // before 100, while recent follows the opens at 60, 50 and 40.
    const std::vector<Case> cases = {
        {"all", "modified", {"f1", "f2", "w1"}},
        {"file", "modified", {"f1", "f2"}},
        {"web", "modified", {"w1"}},
        {"folder", "modified", {}},
        {"all", "favorites", {"f2", "w1"}},
        {"all", "recent", {"w1", "f2", "f1"}},
        {"file", "recent", {"f2", "f1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + "/" + c.mode);
        EXPECT_EQ(ids_of(list(std::nullopt, c.kind, c.mode).items), c.ids);
    }
}

TEST_F(ListingsTest, RecentFollowsTheBindingLineageOfAFile) {
    add_root("data", stored_path({"data"}));
    add_file("doc", "doc.txt", stored_path({"data", "doc.txt"}), "id-3", 1, "data");
    add_file("stranger", "s.txt", stored_path({"data", "s.txt"}), "id-s", 1, "data");
    // The two bindings form a chain: from the current id-3 the lineage reaches id-2 and then id-1.
    add_binding("doc", "id-1", "id-2");
    add_binding("doc", "id-2", "id-3");
    add_file_activity("old", "opened", "doc", "id-1", 100);
    // No file holds id-1 any more, so the open is visible only through this scope in an active
    // root.
    add_scope("old", "data", std::nullopt, "doc.txt");
    add_file_activity("unscoped", "opened", "doc", "id-2", 200);  // retired, no scope: hidden
    // This identity is not bound to the file, so the open does not bring it into the list.
    add_file_activity("foreign", "opened", "stranger", "id-x", 300);

    const auto recent = list(std::nullopt, "all", "recent");
    ASSERT_EQ(ids_of(recent.items), std::vector<std::string>{"doc"});
    // The open at 200 is in the lineage too, but it is hidden and must not supply the time.
    EXPECT_EQ(recent.items[0].opened_at, 100);
}

// ---- Visibility and the overview -----------------------------------------------------------

TEST_F(ListingsTest, ActivityVisibilityRules) {
    add_root("data", stored_path({"data"}));
    add_exclusion("data", "skip");
    add_root("held", stored_path({"held"}));
    add_locator("held", "root-now", true);
    add_root("off", stored_path({"off"}), false);
    add_file("f", "f.txt", stored_path({"data", "f.txt"}), "id-f", 1, "data");
    add_file("gone", "g.txt", stored_path({"off", "g.txt"}), "id-g", 1, "off");
    // This reachable file holds the identity that two activities about the unreachable file carry
    // as their origin.
    add_file("moved", "m.txt", stored_path({"data", "m.txt"}), "id-moved", 1, "data");
    add_web("w", "web");

    struct Case {
        std::string id;
        std::string name;
        std::string resource;
        std::optional<std::string> origin;  // "-" for no origin row
        bool visible;
    };
    // For an origin held by another file, the activity shows if that file is reachable and either
    // the activity has a name or its own file is reachable. That is why the named one shows and
    // the unnamed one does not. The id-old origins belong to no file, so the scopes added below
    // decide them.
    const std::vector<Case> cases = {
        {"workspace", "Work", "", std::nullopt, true},
        {"web", "", "w", "-", true},
        {"no_origin", "", "f", "-", false},
        {"null_identity", "", "f", std::nullopt, false},
        {"current", "", "f", "id-f", true},
        {"current_inaccessible", "", "gone", "id-g", false},
        {"held_by_other", "named", "gone", "id-moved", true},
        {"held_by_other_unnamed", "", "gone", "id-moved", false},
        {"retired_scoped", "", "f", "id-old-1", true},
        {"retired_scope_invalid", "", "f", "id-old-2", false},
        {"retired_scope_inactive", "", "f", "id-old-3", false},
        {"retired_locator_changed", "", "f", "id-old-4", false},
        {"retired_locator_same", "", "f", "id-old-5", true},
        {"retired_excluded", "", "f", "id-old-6", false},
        {"retired_unscoped", "", "f", "id-old-7", false},
    };
    double at = 1;
    for (const auto& c : cases) {
        std::optional<std::string> resource;
        if (!c.resource.empty())
            resource = c.resource;
        add_activity(c.id, resource ? "file_modified" : "workspace_created", c.name, resource,
                     at++);
        // A null origin still gets a row, just without an identity, whereas the dash means no row
        // at all. The two are hidden for different reasons.
        if (c.origin != std::optional<std::string>("-") && resource)
            add_origin(c.id, c.origin, resource);
    }
    // Each failing scope breaks one condition: the valid flag, the active root, the locator's
    // identity or the exclusion. The accepted ones differ from them in just that point.
    add_scope("retired_scoped", "data", std::nullopt, "f.txt");
    add_scope("retired_scope_invalid", "data", std::nullopt, "f.txt", false);
    add_scope("retired_scope_inactive", "off", std::nullopt, "f.txt");
    add_scope("retired_locator_changed", "held", "root-then", "f.txt");
    add_scope("retired_locator_same", "held", "root-now", "f.txt");
    add_scope("retired_excluded", "data", std::nullopt, "skip" + std::string(kPathSeparator) + "f");

    std::vector<std::string> shown;
    // Fifteen activities stay well below the hundred an overview holds, so a missing one was
    // hidden and not cut off.
    for (const auto& a : overview_activities())
        shown.push_back(a.id);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(contains(shown, c.id), c.visible);
    }
}

TEST_F(ListingsTest, OverviewListsLocationsGrantsWorkspacesAndLatestActivities) {
    add_root("data", stored_path({"data"}));
    add_root("old", stored_path({"old"}), false);
    // Exclusions are added in reverse, as are the grants below, so that a result in insertion
    // order would fail.
    add_exclusion("data", "b");
    add_exclusion("data", "a");
    add_file("g2", "two.txt", stored_path({"loose", "two.txt"}), "i2", 1);
    add_file("g1", "one.txt", stored_path({"loose", "one.txt"}), "i1", 1);
    add_file("gx", "x.txt", stored_path({"old", "x.txt"}), "ix", 1, "old");
    grant("g2");
    grant("g1");
    // The first number orders ascending and the second descending within it: w-new with 0 and 20,
    // then w-old with 0 and 5, then w-late with 1.
    add_workspace("w-late", "Late", 1, 10);
    add_workspace("w-new", "New", 0, 20);
    add_workspace("w-old", "Old", 0, 5);
    link("w-new", "g1");
    link("w-new", "gx");  // inaccessible, still counted
    // With the one named below there are 106 activities for 100 places. The last two here share
    // the time 1000 and so test the tie break.
    for (int i = 0; i < 105; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "a%03d", i);
        add_activity(id, "workspace_created", "W", std::nullopt, i >= 103 ? 1000.0 : i);
    }
    // Stored without a name, so the name expected below can only come from the resource.
    add_activity("named", "linked", "", "g1", 999);
    add_origin("named", "i1", "g1");

    const auto overview = load_overview(*store_);
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->session, store_->session_id);
    EXPECT_FALSE(overview->sqlite_version.empty());
    ASSERT_EQ(overview->roots.size(), 2u);
    EXPECT_EQ(overview->roots[0].id, "data");
    EXPECT_EQ(overview->roots[0].exclusions, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(overview->roots[1].active);
    EXPECT_EQ(ids_of(overview->file_grants), (std::vector<std::string>{"g1", "g2"}));
    ASSERT_EQ(overview->workspaces.size(), 3u);
    // The count of 2 includes gx, whose root is inactive.
    EXPECT_EQ(overview->workspaces[0], (WorkspaceSummary{"w-new", "New", 2}));
    EXPECT_EQ(overview->workspaces[1].id, "w-old");
    EXPECT_EQ(overview->workspaces[2].id, "w-late");
    ASSERT_EQ(overview->activities.size(), 100u);
    EXPECT_EQ(overview->activities[0].id, "a103");  // equal times: ascending id
    EXPECT_EQ(overview->activities[1].id, "a104");
    EXPECT_EQ(overview->activities[2].id, "named");
    EXPECT_EQ(overview->activities[2].name, "one.txt");  // the resource's current name
    EXPECT_EQ(overview->activities[2].resource_id, "g1");
    EXPECT_EQ(overview->activities[2].source, "app");
    // The next time after 999 is 102, since a103 and a104 were given 1000.
    EXPECT_EQ(overview->activities[3].id, "a102");
}

// A noise activity shows only if its file is kept and its origin is the file's current identity.
// The favourite meets both with id-k but fails the second with id-k-old.
TEST_F(ListingsTest, NoiseActivitiesAreHiddenUnlessAboutAKeptCurrentFile) {
    add_root("data", stored_path({"data"}));
    const auto git_file = stored_path({"data", ".git", "index"});
    const auto git_relative = ".git" + std::string(kPathSeparator) + "index";
    add_file("plain", "index", git_file, "id-p", 1, "data");
    add_file("kept", "index", stored_path({"data", "k", ".git", "index"}), "id-k", 1, "data");
    set_favorite("kept");
    add_file_activity("noise", "file_discovered", "plain", "id-p", 1);
    add_file_activity("kept_current", "file_discovered", "kept", "id-k", 2);
    add_file_activity("kept_retired", "file_discovered", "kept", "id-k-old", 3);
    // The scope makes this activity visible by the ordinary rules, so only the noise rule can hide
    // it.
    add_scope("kept_retired", "data", std::nullopt,
              "k" + std::string(kPathSeparator) + git_relative);
    add_file("other", "index", stored_path({"data", "other", ".git", "index"}), "id-o", 1, "data");
    // The open itself makes the file a kept one, as the test of kept noise files shows, so it
    // appears without any flag or link.
    add_file_activity("opened_noise", "opened", "other", "id-o", 4);
    add_activity("thumbs", "file_modified", "Thumbs.db", "plain", 5, "filesystem");
    add_origin("thumbs", "id-p", "plain");

    std::vector<std::string> shown;
    for (const auto& a : overview_activities())
        shown.push_back(a.id);
    // The newest comes first: time 4 before time 2.
    EXPECT_EQ(shown, (std::vector<std::string>{"opened_noise", "kept_current"}));
}

// A writer commits one web link per revision: revision n holds n links, the newest with
// modified_at n. A page whose counters came from another snapshot than its rows shows up as a
// mismatch between its revision and its newest item.
TEST_F(ListingsTest, PageAndCountersComeFromOneSnapshotUnderAConcurrentWriter) {
    constexpr int kWrites = 300;
    std::atomic<bool> done{false};
    // The number passed in serves as both id and modified_at, which ties the newest row to the
    // revision that wrote it.
    std::thread writer = start_revision_writer(kWrites, done, [](Connection& connection, int i) {
        const std::string id = "w" + std::to_string(i);
        testing::run_sql(connection,
                         "INSERT INTO resources(id,kind,name,location,modified_at,created_at) "
                         "VALUES(?,'web',?,'https://example.org/',?,0)",
                         id, id, static_cast<double>(i));
    });
    int pages = 0;
    // The second condition makes sure of one read even if the writer finishes before the loop
    // begins.
    while (!done || pages == 0) {
        const auto page = list(std::nullopt, "all", "modified");
        ++pages;
        // The first commit has not been seen yet, so the page must be empty and there is no newest
        // item to compare.
        if (page.revision == 0) {
            EXPECT_TRUE(page.items.empty());
            continue;
        }
        ASSERT_FALSE(page.items.empty());
        EXPECT_EQ(page.items[0].modified_at, page.revision);
        // At revision 40 there must be 40 items; from 100 on the page is full, so revision 250
        // still gives 100.
        EXPECT_EQ(page.items.size(), std::min<size_t>(page.revision, 100));
    }
    writer.join();
    // A single page would mean that reading hardly overlapped with the writer.
    EXPECT_GT(pages, 1);
}

}  // namespace
}  // namespace ferncrest::core
