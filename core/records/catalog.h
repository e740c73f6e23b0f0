// The catalogue records: the consistency triple, managed locations, resource items and pages,
// the `resources` query, workspace summaries, activities and the overview; with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/field_table.h"

namespace ferncrest::core {

// The consistency triple carried by every catalogue answer and cursor.
struct CatalogState {
    std::string session;
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    bool operator==(const CatalogState&) const = default;
};

struct ManagedLocation {
    std::string location_status;
    std::string id;
    std::string path;
    bool active = false;
    bool paused = false;
    std::string scan_state;
    uint32_t scanned = 0;
    uint32_t failures = 0;
    std::vector<std::string> exclusions;
    bool operator==(const ManagedLocation&) const = default;
};

struct ResourceItem {
    std::string id;
    std::string kind;
    std::string name;
    std::string location;
    std::string status;
    double modified_at = 0;
    double size = 0;
    bool favorite = false;
    std::vector<std::string> workspace_ids;
    std::optional<double> opened_at;         // left out of the JSON when none
    std::optional<std::string> match_field;  // left out of the JSON when none
    bool operator==(const ResourceItem&) const = default;
};

struct ResourcePage {
    std::string session;
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    std::vector<ResourceItem> items;
    bool has_more = false;
    bool operator==(const ResourcePage&) const = default;
};

struct ResourceQuery {
    std::optional<std::string> workspace_id;
    std::string kind;
    std::string mode;
    uint32_t offset = 0;
    bool operator==(const ResourceQuery&) const = default;
};

struct WorkspaceSummary {
    std::string id;
    std::string name;
    uint32_t count = 0;
    bool operator==(const WorkspaceSummary&) const = default;
};

struct ActivityRecord {
    std::string id;
    std::string kind;
    std::string name;
    std::optional<std::string> resource_id;
    double at = 0;
    std::string source;
    std::optional<double> file_modified_at;
    bool operator==(const ActivityRecord&) const = default;
};

struct CatalogOverview {
    std::string session;
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    std::string sqlite_version;
    std::vector<ManagedLocation> roots;
    std::vector<ResourceItem> file_grants;
    std::vector<WorkspaceSummary> workspaces;
    std::vector<ActivityRecord> activities;
    bool operator==(const CatalogOverview&) const = default;
};

}  // namespace ferncrest::core

namespace ferncrest::records {

template <>
struct RecordTable<core::CatalogState> {
    static const FieldTable<core::CatalogState, 3> table;
};
template <>
struct RecordTable<core::ManagedLocation> {
    static const FieldTable<core::ManagedLocation, 9> table;
};
template <>
struct RecordTable<core::ResourceItem> {
    static const FieldTable<core::ResourceItem, 11> table;
};
template <>
struct RecordTable<core::ResourcePage> {
    static const FieldTable<core::ResourcePage, 5> table;
};
template <>
struct RecordTable<core::ResourceQuery> {
    static const FieldTable<core::ResourceQuery, 4> table;
};
template <>
struct RecordTable<core::WorkspaceSummary> {
    static const FieldTable<core::WorkspaceSummary, 3> table;
};
template <>
struct RecordTable<core::ActivityRecord> {
    static const FieldTable<core::ActivityRecord, 7> table;
};
template <>
struct RecordTable<core::CatalogOverview> {
    static const FieldTable<core::CatalogOverview, 8> table;
};

// The argument `query` of `resources`.
ReadResult<core::ResourceQuery> read_resource_query(const Json& value);

// The answer of `overview`.
std::string serialize_catalog_overview(const core::CatalogOverview& overview);
// The answer of `resources`.
std::string serialize_resource_page(const core::ResourcePage& page);
// The payload of `catalog-changed`: the triple, or null where the event carries none.
std::string serialize_catalog_state(const core::CatalogState* state);

}  // namespace ferncrest::records
