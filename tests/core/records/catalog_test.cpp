// Catalogue records: items, pages, activities, managed locations, workspaces, the overview and
// the consistency triple.
#include <gtest/gtest.h>

#include <limits>

#include "core/records/catalog.h"
#include "core/records/codec.h"

namespace ferncrest::records {
namespace {

// Shared fixture for the tests below, returned by value so that a test can change its own copy.
// The location holds `&`, `=` and double quotes; the expected texts show that the quotes gain a
// backslash and the other two stay as they are. `opened_at`, `match_field` and `workspace_ids` are
// left unset here, so the plain fixture shows their absent and empty forms.
core::ResourceItem web_item() {
    core::ResourceItem item;
    item.id = "r2";
    item.kind = "web";
    item.name = "Docs";
    item.location = "https://example.org/a?b=1&c=\"2\"";
    item.status = "available";
    // A whole number held as a double. It is written with its fraction, `1700000000123.0`, and
    // `size` below likewise becomes `0.0`, so a change to integer formatting would break the exact
    // comparisons.
    item.modified_at = 1700000000123.0;
    item.size = 0;
    item.favorite = false;
    return item;
}

std::string written_item(const core::ResourceItem& item) {
    return write_json(item);
}

TEST(CatalogRecords, ResourceItemLeavesOutAbsentOpenedAtAndMatchField) {
    core::ResourceItem item = web_item();
    // Whole texts are compared, so key order, spacing and number format are part of what this
    // fixes, not just the values.
    EXPECT_EQ(written_item(item),
              R"({"id":"r2","kind":"web","name":"Docs",)"
              R"("location":"https://example.org/a?b=1&c=\"2\"","status":"available",)"
              R"("modified_at":1700000000123.0,"size":0.0,"favorite":false,"workspace_ids":[]})");
    // Parsing the text back and counting members proves that the two absent fields have no key at
    // all: the nine are id, kind, name, location, status, modified_at, size, favorite and
    // workspace_ids.
    EXPECT_EQ(Json::parse(written_item(item)).size(), 9u);

    // Once set, the two optional fields are written after `workspace_ids`, with `opened_at` first.
    item.opened_at = 1700000000456.5;
    item.match_field = "url";
    item.workspace_ids = {"w1"};
    EXPECT_EQ(written_item(item),
              R"({"id":"r2","kind":"web","name":"Docs",)"
              R"("location":"https://example.org/a?b=1&c=\"2\"","status":"available",)"
              R"("modified_at":1700000000123.0,"size":0.0,"favorite":false,"workspace_ids":["w1"],)"
              R"("opened_at":1700000000456.5,"match_field":"url"})");

    // A present open time that is not finite keeps its key with null; so does any double.
    item.opened_at = std::numeric_limits<double>::infinity();
    // An empty optional drops its key, while the infinite `opened_at` above still holds a value
    // and so keeps its key. This step puts both outcomes in one text.
    item.match_field.reset();
    item.modified_at = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(written_item(item),
              R"({"id":"r2","kind":"web","name":"Docs",)"
              R"("location":"https://example.org/a?b=1&c=\"2\"","status":"available",)"
              R"("modified_at":null,"size":0.0,"favorite":false,"workspace_ids":["w1"],)"
              R"("opened_at":null})");
}

TEST(CatalogRecords, MaskedItemAndPage) {
    // `location` is not assigned, and the expected text shows it as an empty string, not as null
    // or a missing key.
    core::ResourceItem masked;
    masked.id = "r3";
    masked.kind = "file";
    masked.name = "未授权的文件";
    masked.status = "permission_denied";
    masked.modified_at = 1.0;
    masked.size = 10.0;
    // The initialisers are positional: session, permission_version, revision, items, has_more.
    // 4294967295 is the largest 32-bit unsigned value, so passing it through a signed 32-bit type
    // would show up as -1. The items must keep the order given here.
    core::ResourcePage page{"session-1", 4294967295u, 0, {masked, web_item()}, true};
    EXPECT_EQ(serialize_resource_page(page),
              R"({"session":"session-1","permission_version":4294967295,"revision":0,"items":[)"
              R"({"id":"r3","kind":"file","name":"未授权的文件","location":"",)"
              R"("status":"permission_denied","modified_at":1.0,"size":10.0,"favorite":false,)"
              R"("workspace_ids":[]},)"
              R"({"id":"r2","kind":"web","name":"Docs",)"
              R"("location":"https://example.org/a?b=1&c=\"2\"","status":"available",)"
              R"("modified_at":1700000000123.0,"size":0.0,"favorite":false,"workspace_ids":[]}],)"
              R"("has_more":true})");
}

TEST(CatalogRecords, EmptyOverviewHasEmptyListsNeverNull) {
    core::CatalogOverview overview;
    overview.session = "s";
    overview.permission_version = 1;
    overview.revision = 2;
    overview.sqlite_version = "3.40.1";
    // The four lists were not touched, and each one is still written as `[]`, so a reader of the
    // reply can loop over them without a null check.
    EXPECT_EQ(serialize_catalog_overview(overview),
              R"({"session":"s","permission_version":1,"revision":2,"sqlite_version":"3.40.1",)"
              R"("roots":[],"file_grants":[],"workspaces":[],"activities":[]})");
}

TEST(CatalogRecords, OverviewWithEveryNestedRecord) {
    core::CatalogOverview overview;
    overview.session = "s";
    overview.sqlite_version = "3.40.1";
    // Positional again, in the same order as the written keys, so 12 is `scanned` and 1 is
    // `failures`. The C++ literal stands for `\\?\D:\Work`; JSON doubles each backslash, which
    // gives the `\\\\?\\D:\\Work` seen in the raw literal below.
    overview.roots.push_back(core::ManagedLocation{"available",
                                                   "root-1",
                                                   "\\\\?\\D:\\Work",
                                                   true,
                                                   false,
                                                   "completed",
                                                   12,
                                                   1,
                                                   {"build", "tmp"}});
    overview.roots.push_back(
        core::ManagedLocation{"legacy", "root-2", "E:\\Old", false, true, "paused", 0, 0, {}});
    overview.file_grants.push_back(web_item());
    overview.workspaces.push_back(core::WorkspaceSummary{"w1", "项目", 3});
    // The two activities cover both states of `resource_id` and `file_modified_at`. Here they are
    // empty and are written as null with their keys kept, unlike `opened_at` of an item, whose key
    // disappears.
    overview.activities.push_back(core::ActivityRecord{"a1", "workspace_created", "项目",
                                                       std::nullopt, 5.0, "app", std::nullopt});
    overview.activities.push_back(
        core::ActivityRecord{"a2", "file_modified", "", "r1", 1700000000000.0, "filesystem", 1.5});
    // `permission_version` and `revision` were not set, so the zeros at the start of the text are
    // their defaults.
    EXPECT_EQ(serialize_catalog_overview(overview),
              R"({"session":"s","permission_version":0,"revision":0,"sqlite_version":"3.40.1",)"
              R"("roots":[{"location_status":"available","id":"root-1","path":"\\\\?\\D:\\Work",)"
              R"("active":true,"paused":false,"scan_state":"completed","scanned":12,)"
              R"("failures":1,"exclusions":["build","tmp"]},)"
              R"({"location_status":"legacy","id":"root-2","path":"E:\\Old","active":false,)"
              R"("paused":true,"scan_state":"paused","scanned":0,"failures":0,"exclusions":[]}],)"
              R"("file_grants":[{"id":"r2","kind":"web","name":"Docs",)"
              R"("location":"https://example.org/a?b=1&c=\"2\"","status":"available",)"
              R"("modified_at":1700000000123.0,"size":0.0,"favorite":false,"workspace_ids":[]}],)"
              R"("workspaces":[{"id":"w1","name":"项目","count":3}],)"
              R"("activities":[{"id":"a1","kind":"workspace_created","name":"项目",)"
              R"("resource_id":null,"at":5.0,"source":"app","file_modified_at":null},)"
              R"({"id":"a2","kind":"file_modified","name":"","resource_id":"r1",)"
              R"("at":1700000000000.0,"source":"filesystem","file_modified_at":1.5}]})");
}

TEST(CatalogRecords, CatalogChangedPayload) {
    const core::CatalogState state{"s-1", 7, 8};
    EXPECT_EQ(serialize_catalog_state(&state),
              R"({"session":"s-1","permission_version":7,"revision":8})");
    // The state is passed by pointer because it may be missing: a null pointer is valid input and
    // gives the JSON text `null`, not an empty string.
    EXPECT_EQ(serialize_catalog_state(nullptr), "null");
}

}  // namespace
}  // namespace ferncrest::records
