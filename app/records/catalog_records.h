// JSON of the catalogue records: the `resources` query, and the overview, pages, items,
// activities, managed locations, workspace summaries and the consistency triple.
#pragma once

#include <string>

#include "app/records/json_read.h"
#include "core/json_records.h"
#include "core/records.h"

namespace ferncrest::app::records {

template <>
struct RecordSpec<core::ResourceQuery> {
    static const RecordLayout<core::ResourceQuery, 4> layout;
};

// The argument `query` of `resources`.
ReadResult<core::ResourceQuery> read_resource_query(const Json& value);

void write_catalog_state(core::json::Writer& w, const core::CatalogState& state);
// The keys `session`, `permission_version` and `revision` of any record that carries the
// consistency triple (the state itself, pages, the overview, cursors).
template <class Record>
void write_state_fields(core::json::Writer& w, const Record& record) {
    w.key("session");
    w.text(record.session);
    w.key("permission_version");
    w.count(record.permission_version);
    w.key("revision");
    w.count(record.revision);
}
void write_managed_location(core::json::Writer& w, const core::ManagedLocation& location);
// `opened_at` and `match_field` are left out when absent.
void write_resource_item(core::json::Writer& w, const core::ResourceItem& item);
void write_resource_page(core::json::Writer& w, const core::ResourcePage& page);
void write_workspace_summary(core::json::Writer& w, const core::WorkspaceSummary& workspace);
void write_activity_record(core::json::Writer& w, const core::ActivityRecord& activity);
void write_catalog_overview(core::json::Writer& w, const core::CatalogOverview& overview);

// The answer of `overview`.
std::string serialize_catalog_overview(const core::CatalogOverview& overview);
// The answer of `resources`.
std::string serialize_resource_page(const core::ResourcePage& page);
// The payload of `catalog-changed`: the triple, or null where the event carries none.
std::string serialize_catalog_state(const core::CatalogState* state);

}  // namespace ferncrest::app::records
