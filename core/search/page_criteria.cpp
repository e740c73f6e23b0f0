/*
 * Decides whether a paged search may run and where its page starts. A request is first turned into
 * normalised criteria; those criteria and the current library state are then held against the
 * cursor, so validation has to come before acceptance. A cursor that passes yields the one
 * position belonging to the sort. Bad input ends in invalid_input and an unusable cursor in
 * stale_cursor, which tells the user to start again from the first page.
 */
#include "core/search/page_criteria.h"

#include <cmath>

#include "core/library/search_text.h"
#include "core/search/search_match.h"

namespace ferncrest::core {
namespace {

AppError invalid(std::string_view zh, std::string_view en) {
    return AppError::make("invalid_input", zh, en);
}

// An absent time is valid. NaN and the infinities fail isfinite, and the limit itself is accepted
// with either sign.
bool valid_time(const std::optional<double>& time) {
    return !time || (std::isfinite(*time) && std::fabs(*time) <= kMaxSearchTime);
}

// The plain comparisons do not depend on the locale and are well defined for negative char values,
// as the bytes of non-ASCII text can be.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The name may be empty but the id may not, as it is what separates items of equal name. The size
// counts bytes, not characters.
bool valid_position_text(const std::string& name, const std::string& id) {
    return !id.empty() && name.size() <= kMaxPositionNameBytes;
}

// The cursor's one position, when it is the position of `sort` and well formed.
Result<SearchPosition> position_of(const SearchCursor& cursor, const std::string& sort) {
    // The branches test for a single position: the first rules out both others, the second only
    // the modified one, since the name is already known to be absent. A cursor with both a name
    // and a rank enters the first branch, fails there and falls through to the stale error.
    if (cursor.name_position) {
        const auto& p = *cursor.name_position;
        if (!cursor.rank_position && !cursor.modified_position && sort == "name" &&
            valid_position_text(p.name, p.id)) {
            return SearchPosition(p);
        }
    } else if (cursor.rank_position) {
        const auto& p = *cursor.rank_position;
        // The rank classes run from 0 to 3, as rank_position_of produces them.
        if (!cursor.modified_position && sort == "relevance" && p.rank <= 3 &&
            valid_position_text(p.name, p.id)) {
            return SearchPosition(p);
        }
    } else if (cursor.modified_position) {
        const auto& p = *cursor.modified_position;
        if (sort == "modified" && valid_position_text(p.name, p.id) && valid_time(p.modified_at)) {
            return SearchPosition(p);
        }
    }
    return fail(stale_cursor_error());
}

// The path filter before NFC: a drive path with "/" turned into "\" and "\\?\" in front,
// any other text unchanged.
std::string extended_path_prefix(std::string_view raw) {
    // The size test comes first so that raw[2] exists. "c:/docs" becomes "\\?\c:\docs", while "c:"
    // and "docs/a" stay as they are.
    const bool drive_path = raw.size() > 2 && is_ascii_letter(raw[0]) && raw[1] == ':' &&
                            (raw[2] == '\\' || raw[2] == '/');
    if (!drive_path) {
        return std::string(raw);
    }
    std::string path = "\\\\?\\";
    for (const char c : raw) {
        path += c == '/' ? '\\' : c;
    }
    return path;
}

}  // namespace

std::string normalize_path_prefix(std::string_view raw) {
    return to_nfc(extended_path_prefix(raw));
}

AppError stale_cursor_error() {
    return AppError::make("stale_cursor", "搜索结果或条件已变化，请从第一页重新加载",
                          "The search results or criteria have changed. Reload from the first "
                          "page.");
}

Result<SearchCriteria> validate_search_page_request(const SearchPageRequest& request) {
    SearchCriteria criteria;
    // Normalising neither adds nor removes U+0000; a query too long to fit is refused before
    // it is normalised.
    if (request.request.query.find('\0') != std::string::npos) {
        return fail(
            invalid("搜索内容不能包含空字符", "Search text cannot contain null characters."));
    }
    // A query too long to fit and one with nothing left after normalising end in the same message.
    auto query = normalize_query_text_within(request.request.query, kMaxQueryCharacters);
    if (!query || query->empty()) {
        return fail(
            invalid("请输入 1–256 字搜索内容", "Enter between 1 and 256 characters to search."));
    }
    criteria.query = std::move(*query);
    const std::string& kind = request.request.kind;
    if (kind != "all" && kind != "file" && kind != "web" && kind != "workspace") {
        return fail(invalid("资料类型无效", "The resource type is invalid."));
    }
    if (request.sort != "relevance" && request.sort != "name" && request.sort != "modified") {
        return fail(invalid("排序条件无效", "The sort order is invalid."));
    }
    // The range is half open, from included and to excluded, so equal bounds would match nothing
    // and are refused. The times are checked first, which keeps NaN out of the comparison.
    if (!valid_time(request.modified_from) || !valid_time(request.modified_to) ||
        (request.modified_from && request.modified_to &&
         !(*request.modified_from < *request.modified_to))) {
        return fail(invalid("请选择有效的修改时间范围", "Select a valid modification date range."));
    }
    if (request.path_prefix) {
        // A text has at least as many bytes as characters: one that cannot come within the
        // byte limit is refused before it is normalised.
        auto path = to_nfc_within(extended_path_prefix(*request.path_prefix), kMaxPathPrefixBytes);
        // The limit applies to the extended text, so the four characters put before a drive path
        // count towards it.
        if (!path || path->size() > kMaxPathPrefixBytes || path->find('\0') != std::string::npos) {
            return fail(invalid("路径筛选内容无效", "The path filter is invalid."));
        }
        // An empty filter is stored as absent, so a request with "" and one with no filter give
        // equal criteria and can share a cursor.
        if (!path->empty()) {
            criteria.path_prefix = std::move(*path);
        }
    }
    criteria.workspace_id = request.request.workspace_id;
    criteria.kind = kind;
    criteria.sort = request.sort;
    criteria.modified_from = request.modified_from;
    criteria.modified_to = request.modified_to;
    return criteria;
}

// Nothing is normalised here: the request's side must already come from
// validate_search_page_request, or a text in another form would make a good cursor look stale.
bool same_search_criteria(const SearchCriteria& a, const SearchCriteria& b) {
    return a.query == b.query && a.workspace_id == b.workspace_id && a.kind == b.kind &&
           a.sort == b.sort && a.modified_from == b.modified_from &&
           a.modified_to == b.modified_to && a.path_prefix == b.path_prefix;
}

Result<SearchPosition> accept_search_cursor(const SearchPageRequest& request,
                                            const SearchCriteria& criteria,
                                            const CatalogState& state) {
    if (!request.cursor) {
        if (request.offset != 0) {
            return fail(stale_cursor_error());
        }
        return SearchPosition();
    }
    const SearchCursor& cursor = *request.cursor;
    // A change of session, permissions or revision may have moved, added or hidden items, so a
    // position from before it is not continued.
    const bool same_state =
        cursor.version == kSearchCursorVersion && cursor.session == state.session &&
        cursor.permission_version == state.permission_version && cursor.revision == state.revision;
    // With a page size of 100, offset 200 passes when next_offset is 200; offset 150 fails even
    // when the cursor agrees, and offset 0 may not come with a cursor.
    if (request.offset == 0 || !same_state || request.offset % kSearchPageSize != 0 ||
        cursor.next_offset != request.offset || !same_search_criteria(cursor.criteria, criteria)) {
        return fail(stale_cursor_error());
    }
    return position_of(cursor, criteria.sort);
}

}  // namespace ferncrest::core
