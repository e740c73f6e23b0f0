/*
 * Defines the JSON form of the catalogue records: a table for each record pairs JSON keys with
 * struct members, and the codec reads and writes by it. Queries come in as parsed JSON through
 * read_resource_query; overviews, pages and states go out as text through the serialize functions.
 * Tables of nested records are shared, so a change to ResourceItem's table alters both the items
 * of a page and the file_grants of an overview.
 */
#include "core/records/catalog.h"

#include "core/records/codec.h"

namespace ferncrest::records {

using core::ActivityRecord;
using core::CatalogOverview;
using core::CatalogState;
using core::ManagedLocation;
using core::ResourceItem;
using core::ResourcePage;
using core::ResourceQuery;
using core::WorkspaceSummary;

// The count is part of the type and must equal the one in the header's declaration, so a new field
// means changing both as well as adding its line. constinit makes the compiler reject a table that
// needs run-time initialisation, so no other static object can see it unfilled.
constinit const FieldTable<CatalogState, 3> RecordTable<CatalogState>::table = {
    "struct CatalogState",
    {{
        field<&CatalogState::session>("session"),
        field<&CatalogState::permission_version>("permission_version"),
        field<&CatalogState::revision>("revision"),
    }},
};

constinit const FieldTable<ManagedLocation, 9> RecordTable<ManagedLocation>::table = {
    "struct ManagedLocation",
    {{
        field<&ManagedLocation::location_status>("location_status"),
        field<&ManagedLocation::id>("id"),
        field<&ManagedLocation::path>("path"),
        field<&ManagedLocation::active>("active"),
        field<&ManagedLocation::paused>("paused"),
        field<&ManagedLocation::scan_state>("scan_state"),
        field<&ManagedLocation::scanned>("scanned"),
        field<&ManagedLocation::failures>("failures"),
        field<&ManagedLocation::exclusions>("exclusions"),
    }},
};

// The keys are literals of their own: renaming a struct member leaves the JSON as it was. With
// both left_out fields absent an item has nine keys, with both present eleven.
constinit const FieldTable<ResourceItem, 11> RecordTable<ResourceItem>::table = {
    "struct ResourceItem",
    {{
        field<&ResourceItem::id>("id"),
        field<&ResourceItem::kind>("kind"),
        field<&ResourceItem::name>("name"),
        field<&ResourceItem::location>("location"),
        field<&ResourceItem::status>("status"),
        field<&ResourceItem::modified_at>("modified_at"),
        field<&ResourceItem::size>("size"),
        field<&ResourceItem::favorite>("favorite"),
        field<&ResourceItem::workspace_ids>("workspace_ids"),
        field<&ResourceItem::opened_at, Absent::left_out>("opened_at"),
        field<&ResourceItem::match_field, Absent::left_out>("match_field"),
    }},
};

constinit const FieldTable<ResourcePage, 5> RecordTable<ResourcePage>::table = {
    "struct ResourcePage",
    {{
        field<&ResourcePage::session>("session"),
        field<&ResourcePage::permission_version>("permission_version"),
        field<&ResourcePage::revision>("revision"),
        field<&ResourcePage::items>("items"),
        field<&ResourcePage::has_more>("has_more"),
    }},
};

// `workspace_id` is optional but not marked left_out, so it gets the default treatment of `field`,
// as do the two optional fields of ActivityRecord.
constinit const FieldTable<ResourceQuery, 4> RecordTable<ResourceQuery>::table = {
    "struct ResourceQuery",
    {{
        field<&ResourceQuery::workspace_id>("workspace_id"),
        field<&ResourceQuery::kind>("kind"),
        field<&ResourceQuery::mode>("mode"),
        field<&ResourceQuery::offset>("offset"),
    }},
};

constinit const FieldTable<WorkspaceSummary, 3> RecordTable<WorkspaceSummary>::table = {
    "struct WorkspaceSummary",
    {{
        field<&WorkspaceSummary::id>("id"),
        field<&WorkspaceSummary::name>("name"),
        field<&WorkspaceSummary::count>("count"),
    }},
};

constinit const FieldTable<ActivityRecord, 7> RecordTable<ActivityRecord>::table = {
    "struct ActivityRecord",
    {{
        field<&ActivityRecord::id>("id"),
        field<&ActivityRecord::kind>("kind"),
        field<&ActivityRecord::name>("name"),
        field<&ActivityRecord::resource_id>("resource_id"),
        field<&ActivityRecord::at>("at"),
        field<&ActivityRecord::source>("source"),
        field<&ActivityRecord::file_modified_at>("file_modified_at"),
    }},
};

constinit const FieldTable<CatalogOverview, 8> RecordTable<CatalogOverview>::table = {
    "struct CatalogOverview",
    {{
        field<&CatalogOverview::session>("session"),
        field<&CatalogOverview::permission_version>("permission_version"),
        field<&CatalogOverview::revision>("revision"),
        field<&CatalogOverview::sqlite_version>("sqlite_version"),
        field<&CatalogOverview::roots>("roots"),
        field<&CatalogOverview::file_grants>("file_grants"),
        field<&CatalogOverview::workspaces>("workspaces"),
        field<&CatalogOverview::activities>("activities"),
    }},
};

// Takes a value already parsed, not text. A value that cannot be read comes back as the failure in
// the result, so test that before using the query.
ReadResult<ResourceQuery> read_resource_query(const Json& value) {
    return read_as<ResourceQuery>(value);
}

std::string serialize_catalog_overview(const CatalogOverview& overview) {
    return write_json(overview);
}

std::string serialize_resource_page(const ResourcePage& page) {
    // The second argument grows with the page: 128 for an empty one, 16128 for 50 items (128 + 50
    // * 320).
    return write_json(page, 128 + page.items.size() * 320);
}

// A null pointer gives the JSON literal null, so the answer is still valid JSON and not an empty
// text.
std::string serialize_catalog_state(const CatalogState* state) {
    return state == nullptr ? "null" : write_json(*state);
}

}  // namespace ferncrest::records
