// Plain records that the core fills or consumes and the command layer reads or writes as JSON.
// Each record is defined once, here; field order is the order its JSON writer emits keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ferncrest::core {

// The consistency triple carried by every catalogue answer and cursor.
struct CatalogState {
    // These three fields are repeated flat, in this order, in ResourcePage, CatalogOverview,
    // TimelineCursor and TimelinePage, which do not nest this struct. A change to the triple has
    // to be made in each of them, and for the catalogue records also in the tables of catalog.cpp.
    std::string session;
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    bool operator==(const CatalogState&) const = default;
};

// ---- Catalogue and resources -------------------------------------------------------------

struct ManagedLocation {
    std::string location_status;
    std::string id;
    std::string path;
    // Independent of `paused`: a location can be active and paused at once, and both flags must be
    // right before scan_location will take it.
    bool active = false;
    bool paused = false;
    std::string scan_state;
    uint32_t scanned = 0;
    uint32_t failures = 0;
    std::vector<std::string> exclusions;
    bool operator==(const ManagedLocation&) const = default;
};

// An aggregate, so positional initialisation follows declaration order. The first five fields are
// all strings: swapping two of them still compiles but silently changes the meaning of such an
// initialiser and departs from the key order in catalog.cpp.
struct ResourceItem {
    std::string id;
    std::string kind;
    std::string name;
    std::string location;
    std::string status;
    double modified_at = 0;
    // A double holds whole numbers exactly up to 2^53 (9007199254740992); above that, two
    // neighbouring sizes can become equal.
    double size = 0;
    bool favorite = false;
    std::vector<std::string> workspace_ids;
    // Being optional keeps "absent" distinct from 0, which `modified_at` cannot do.
    std::optional<double> opened_at;         // left out of the JSON when absent
    std::optional<std::string> match_field;  // left out of the JSON when absent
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

// ---- Timeline ----------------------------------------------------------------------------

struct TimelineCriteria {
    // The eight criteria are declared again, in the same order, in TimelineRequest. A new
    // criterion must go into both if a cursor is to carry all that a request asked for.
    std::optional<double> from;
    std::optional<double> to;
    double month_from = 0;
    double month_to = 0;
    // Equality compares this list in order and by exact value: {1, 2} and {2, 1} differ, and a NaN
    // makes even a copy unequal to its source.
    std::vector<double> day_boundaries;
    std::string filter;
    std::string basis;
    std::optional<std::string> workspace_id;
    bool operator==(const TimelineCriteria&) const = default;
};

// Time and id together mark a place: events "a" and "b", both at 1000, still give two different
// positions.
struct TimelinePosition {
    double at = 0;
    std::string id;
    bool operator==(const TimelinePosition&) const = default;
};

struct TimelineCursor {
    uint32_t version = 0;
    std::string session;
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    uint32_t next_offset = 0;
    TimelineCriteria criteria;
    TimelinePosition before;
    bool operator==(const TimelineCursor&) const = default;
};

struct TimelineRequest {
    std::optional<double> from;
    std::optional<double> to;
    double month_from = 0;
    double month_to = 0;
    std::vector<double> day_boundaries;
    std::string filter;
    std::string basis;
    std::optional<std::string> workspace_id;
    uint32_t offset = 0;
    std::optional<TimelineCursor> cursor;
    bool operator==(const TimelineRequest&) const = default;
};

struct TimelineEvent {
    ActivityRecord activity;
    std::optional<ResourceItem> resource;
    // Held apart from `activity.at` and `activity.file_modified_at`; nothing here derives it from
    // them, so it stays 0 until the code that builds the event sets it.
    double effective_at = 0;
    bool operator==(const TimelineEvent&) const = default;
};

struct CalendarDay {
    double at = 0;
    uint32_t count = 0;
    bool operator==(const CalendarDay&) const = default;
};

struct TimelinePage {
    std::string session;
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    std::vector<TimelineEvent> events;
    std::vector<CalendarDay> calendar;
    bool has_more = false;
    // Nothing in the type keeps this in step with `has_more`, so whoever fills the page must set
    // both.
    std::optional<TimelineCursor> next_cursor;  // left out of the JSON when absent
    bool operator==(const TimelinePage&) const = default;
};

// ---- Scratch notes -----------------------------------------------------------------------

struct NoteWrite {
    std::string scope;
    std::string id;
    std::string text;
    bool pinned = false;
    uint32_t expected_version = 0;
    // A deletion travels as an ordinary write with this flag set; ScratchNote has no counterpart
    // to it.
    bool deleted = false;
    bool operator==(const NoteWrite&) const = default;
};

// Holds no scope of its own: NoteWrite and NoteList carry it, so a note taken out of its list no
// longer tells where it belongs.
struct ScratchNote {
    std::string id;
    std::string text;
    bool pinned = false;
    uint32_t version = 0;
    double updated_at = 0;
    bool operator==(const ScratchNote&) const = default;
};

struct NoteList {
    std::string scope;
    std::vector<ScratchNote> items;
    bool operator==(const NoteList&) const = default;
};

}  // namespace ferncrest::core
