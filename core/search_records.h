// Records of a search as the core consumes and produces them: the request of the quick search,
// the paged request with its keyset cursor, and the answer of both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/records.h"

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
    std::optional<SearchNamePosition> name_position;          // left out of the JSON when absent
    std::optional<SearchRankPosition> rank_position;          // left out of the JSON when absent
    std::optional<SearchModifiedPosition> modified_position;  // left out of the JSON when absent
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
    std::optional<SearchCursor> next_cursor;  // left out of the JSON when absent
    bool operator==(const SearchAnswer&) const = default;
};

}  // namespace ferncrest::core
