/*
 * Reads the resource query from JSON and writes the catalogue's records as JSON. The query goes
 * through the shared record reader, steered by the layout table. Each write function adds one
 * whole object to the writer it is given, and larger records nest the smaller ones by passing
 * those functions to the list writer. The serialize functions wrap this with a string of their own
 * and return it. Within an object, each key must be followed by exactly one value.
 */
#include "app/records/catalog_records.h"

namespace ferncrest::app::records {

using core::ResourceQuery;
using core::json::Writer;

// The order here is also the order of the array form and of the missing-field check. All four
// elements are needed there, as `min_elements` keeps its default: three readable ones fail with
// "invalid length 3, expected struct ResourceQuery with 4 elements". Constant initialisation makes
// the table usable by other static initialisers.
constinit const RecordLayout<ResourceQuery, 4> RecordSpec<ResourceQuery>::layout = {
    "struct ResourceQuery",
    {{
        field<&ResourceQuery::workspace_id>("workspace_id"),
        field<&ResourceQuery::kind>("kind"),
        field<&ResourceQuery::mode>("mode"),
        field<&ResourceQuery::offset>("offset"),
    }},
};

ReadResult<ResourceQuery> read_resource_query(const Json& value) {
    return read_as<ResourceQuery>(value);
}

// write_state_fields adds keys to an object that is already open, so the braces belong to the
// caller.
void write_catalog_state(Writer& w, const core::CatalogState& state) {
    w.begin_object();
    write_state_fields(w, state);
    w.end_object();
}

void write_managed_location(Writer& w, const core::ManagedLocation& location) {
    w.begin_object();
    w.key("location_status");
    w.text(location.location_status);
    w.key("id");
    w.text(location.id);
    w.key("path");
    w.text(location.path);
    w.key("active");
    w.boolean(location.active);
    w.key("paused");
    w.boolean(location.paused);
    w.key("scan_state");
    w.text(location.scan_state);
    w.key("scanned");
    w.count(location.scanned);
    w.key("failures");
    w.count(location.failures);
    w.key("exclusions");
    w.text_list(location.exclusions);
    w.end_object();
}

void write_resource_item(Writer& w, const core::ResourceItem& item) {
    w.begin_object();
    w.key("id");
    w.text(item.id);
    w.key("kind");
    w.text(item.kind);
    w.key("name");
    w.text(item.name);
    w.key("location");
    w.text(item.location);
    w.key("status");
    w.text(item.status);
    w.key("modified_at");
    w.real(item.modified_at);
    w.key("size");
    w.real(item.size);
    w.key("favorite");
    w.boolean(item.favorite);
    w.key("workspace_ids");
    w.text_list(item.workspace_ids);
    // Key and value are written under the same test; a key alone would break the object. A reader
    // must expect these two keys to be missing.
    if (item.opened_at) {
        w.key("opened_at");
        w.real(*item.opened_at);
    }
    if (item.match_field) {
        w.key("match_field");
        w.text(*item.match_field);
    }
    w.end_object();
}

void write_resource_page(Writer& w, const core::ResourcePage& page) {
    w.begin_object();
    write_state_fields(w, page);
    w.key("items");
    // The overview's `file_grants` use this same item writer, so a change to an item's keys shows
    // in both answers.
    w.list(page.items, write_resource_item);
    w.key("has_more");
    w.boolean(page.has_more);
    w.end_object();
}

void write_workspace_summary(Writer& w, const core::WorkspaceSummary& workspace) {
    w.begin_object();
    w.key("id");
    w.text(workspace.id);
    w.key("name");
    w.text(workspace.name);
    w.key("count");
    w.count(workspace.count);
    w.end_object();
}

void write_activity_record(Writer& w, const core::ActivityRecord& activity) {
    w.begin_object();
    w.key("id");
    w.text(activity.id);
    w.key("kind");
    w.text(activity.kind);
    w.key("name");
    w.text(activity.name);
    w.key("resource_id");
    // Unlike the optional keys of a resource item, this key is written even when there is no
    // value.
    w.optional_text(activity.resource_id);
    w.key("at");
    w.real(activity.at);
    w.key("source");
    w.text(activity.source);
    w.key("file_modified_at");
    w.optional_real(activity.file_modified_at);
    w.end_object();
}

void write_catalog_overview(Writer& w, const core::CatalogOverview& overview) {
    w.begin_object();
    // The triple sits beside the overview's own keys, not in a nested object.
    write_state_fields(w, overview);
    w.key("sqlite_version");
    w.text(overview.sqlite_version);
    w.key("roots");
    w.list(overview.roots, write_managed_location);
    w.key("file_grants");
    w.list(overview.file_grants, write_resource_item);
    w.key("workspaces");
    w.list(overview.workspaces, write_workspace_summary);
    w.key("activities");
    w.list(overview.activities, write_activity_record);
    w.end_object();
}

std::string serialize_catalog_overview(const core::CatalogOverview& overview) {
    std::string out;
    Writer w(out);
    write_catalog_overview(w, overview);
    return out;
}

std::string serialize_resource_page(const core::ResourcePage& page) {
    std::string out;
    // A size guess that saves regrowth, not a limit: 50 items reserve 128 + 50 * 320 = 16128
    // bytes, and longer text still grows the string.
    out.reserve(128 + page.items.size() * 320);
    Writer w(out);
    write_resource_page(w, page);
    return out;
}

// A null pointer gives the bare JSON text null, not an object with empty fields.
std::string serialize_catalog_state(const core::CatalogState* state) {
    if (state == nullptr) {
        return "null";
    }
    std::string out;
    Writer w(out);
    write_catalog_state(w, *state);
    return out;
}

}  // namespace ferncrest::app::records
