// The search records: the request of the quick search, the paged request with its keyset cursor
// (criteria and positions), and the answer of both; with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/records/catalog.h"
#include "core/records/field_table.h"

namespace ferncrest::core {

struct SearchRequest {
    uint32_t request_id = 0;  // echoed as the answer's request_id
    std::string query;
    std::optional<std::string> workspace_id;
    std::string kind;
    bool operator==(const SearchRequest&) const = default;
};

// The normalised criteria of a paged search, kept in each cursor.
struct SearchCriteria {
    std::string query;
    std::optional<std::string> workspace_id;
    std::string kind;
    std::string sort;
    std::optional<double> modified_from;
    std::optional<double> modified_to;
    std::optional<std::string> path_prefix;
    bool operator==(const SearchCriteria&) const = default;
};

// Keyset of the last item of a page sorted by name.
struct SearchNamePosition {
    std::string name;
    std::string id;
    bool operator==(const SearchNamePosition&) const = default;
};

// Keyset of the last item of a page sorted by relevance; `rank` is the rank class.
struct SearchRankPosition {
    uint8_t rank = 0;
    std::string name;
    std::string id;
    bool operator==(const SearchRankPosition&) const = default;
};

// Keyset of the last item of a page sorted by modification time (none: the item has none).
struct SearchModifiedPosition {
    std::optional<double> modified_at;
    std::string name;
    std::string id;
    bool operator==(const SearchModifiedPosition&) const = default;
};

struct SearchCursor {
    uint32_t version = 0;
    std::string session;
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    uint32_t next_offset = 0;
    SearchCriteria criteria;
    std::optional<SearchNamePosition> name_position;          // left out of the JSON when none
    std::optional<SearchRankPosition> rank_position;          // left out of the JSON when none
    std::optional<SearchModifiedPosition> modified_position;  // left out of the JSON when none
    bool operator==(const SearchCursor&) const = default;
};

struct SearchPageRequest {
    SearchRequest request;
    uint32_t offset = 0;
    std::string sort;
    std::optional<SearchCursor> cursor;
    std::optional<double> modified_from;
    std::optional<double> modified_to;
    std::optional<std::string> path_prefix;
    bool operator==(const SearchPageRequest&) const = default;
};

// The reply of the quick and the paged search.
struct SearchAnswer {
    uint32_t request_id = 0;
    ResourcePage page;
    std::optional<SearchCursor> next_cursor;  // left out of the JSON when none
    bool operator==(const SearchAnswer&) const = default;
};

}  // namespace ferncrest::core

namespace ferncrest::records {

template <>
struct RecordTable<core::SearchRequest> {
    static const FieldTable<core::SearchRequest, 4> table;
};
template <>
struct RecordTable<core::SearchCriteria> {
    static const FieldTable<core::SearchCriteria, 7> table;
};
template <>
struct RecordTable<core::SearchNamePosition> {
    static const FieldTable<core::SearchNamePosition, 2> table;
};
template <>
struct RecordTable<core::SearchRankPosition> {
    static const FieldTable<core::SearchRankPosition, 3> table;
};
template <>
struct RecordTable<core::SearchModifiedPosition> {
    static const FieldTable<core::SearchModifiedPosition, 3> table;
};
template <>
struct RecordTable<core::SearchCursor> {
    static const FieldTable<core::SearchCursor, 9> table;  // 6 to 9 elements
};
template <>
struct RecordTable<core::SearchPageRequest> {
    static const FieldTable<core::SearchPageRequest, 7> table;  // 3 to 7 elements
};
template <>
struct RecordTable<core::SearchAnswer> {
    static const FieldTable<core::SearchAnswer, 3> table;
};

// The argument `request` of `search`.
ReadResult<core::SearchRequest> read_search_request(const Json& value);
// The argument `request` of `search_page`.
ReadResult<core::SearchPageRequest> read_search_page_request(const Json& value);
ReadResult<core::SearchCursor> read_search_cursor(const Json& value);
ReadResult<core::SearchCriteria> read_search_criteria(const Json& value);
ReadResult<core::SearchNamePosition> read_search_name_position(const Json& value);
ReadResult<core::SearchRankPosition> read_search_rank_position(const Json& value);
ReadResult<core::SearchModifiedPosition> read_search_modified_position(const Json& value);

// The answer of `search` and `search_page`.
std::string serialize_search_answer(const core::SearchAnswer& answer);
std::string serialize_search_cursor(const core::SearchCursor& cursor);

}  // namespace ferncrest::records
