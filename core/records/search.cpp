/*
 * Maps the search records to JSON through one field table each, in which the order of the fields
 * is the key order on writing and the element order in the array form. Requests, criteria and
 * positions have readers here, the answer only a serializer, and the cursor both, so a change to
 * its table touches both directions. The number that closes some tables tells how many leading
 * elements an array must have.
 */
#include "core/records/search.h"

#include "core/records/codec.h"

namespace ferncrest::records {

using core::SearchAnswer;
using core::SearchCriteria;
using core::SearchCursor;
using core::SearchModifiedPosition;
using core::SearchNamePosition;
using core::SearchPageRequest;
using core::SearchRankPosition;
using core::SearchRequest;

constinit const FieldTable<SearchRequest, 4> RecordTable<SearchRequest>::table = {
    "struct SearchRequest",
    {{
        field<&SearchRequest::request_id>("request_id"),
        field<&SearchRequest::query>("query"),
        field<&SearchRequest::workspace_id>("workspace_id"),
        field<&SearchRequest::kind>("kind"),
    }},
};

constinit const FieldTable<SearchCriteria, 7> RecordTable<SearchCriteria>::table = {
    "struct SearchCriteria",
    {{
        field<&SearchCriteria::query>("query"),
        field<&SearchCriteria::workspace_id>("workspace_id"),
        field<&SearchCriteria::kind>("kind"),
        field<&SearchCriteria::sort>("sort"),
        field<&SearchCriteria::modified_from>("modified_from"),
        field<&SearchCriteria::modified_to>("modified_to"),
        field<&SearchCriteria::path_prefix>("path_prefix"),
    }},
};

constinit const FieldTable<SearchNamePosition, 2> RecordTable<SearchNamePosition>::table = {
    "struct SearchNamePosition",
    {{
        field<&SearchNamePosition::name>("name"),
        field<&SearchNamePosition::id>("id"),
    }},
};

// In the array form the rank comes first and moves the other two one place on: [rank, name, id]
// against [name, id] for a SearchNamePosition.
constinit const FieldTable<SearchRankPosition, 3> RecordTable<SearchRankPosition>::table = {
    "struct SearchRankPosition",
    {{
        field<&SearchRankPosition::rank>("rank"),
        field<&SearchRankPosition::name>("name"),
        field<&SearchRankPosition::id>("id"),
    }},
};

// Differs from a rank position only in its first field, and an array carries no keys to tell the
// two apart.
constinit const FieldTable<SearchModifiedPosition, 3> RecordTable<SearchModifiedPosition>::table = {
    "struct SearchModifiedPosition",
    {{
        field<&SearchModifiedPosition::modified_at>("modified_at"),
        field<&SearchModifiedPosition::name>("name"),
        field<&SearchModifiedPosition::id>("id"),
    }},
};

// The closing 6 covers version to criteria, so the three positions may be missing from an array,
// and they are left out of the object when none. Array elements go by place: one that gives
// rank_position, the eighth, needs an element for name_position, the seventh, before it.
constinit const FieldTable<SearchCursor, 9> RecordTable<SearchCursor>::table = {
    "struct SearchCursor",
    {{
        field<&SearchCursor::version>("version"),
        field<&SearchCursor::session>("session"),
        field<&SearchCursor::permission_version>("permission_version"),
        field<&SearchCursor::revision>("revision"),
        field<&SearchCursor::next_offset>("next_offset"),
        field<&SearchCursor::criteria>("criteria"),
        field<&SearchCursor::name_position, Absent::left_out>("name_position"),
        field<&SearchCursor::rank_position, Absent::left_out>("rank_position"),
        field<&SearchCursor::modified_position, Absent::left_out>("modified_position"),
    }},
    6,
};

// The closing 3 makes request, offset and sort the elements an array must have; the four from
// cursor on may be missing at its end. Unlike the positions in SearchCursor, they carry no
// left_out mark.
constinit const FieldTable<SearchPageRequest, 7> RecordTable<SearchPageRequest>::table = {
    "struct SearchPageRequest",
    {{
        field<&SearchPageRequest::request>("request"),
        field<&SearchPageRequest::offset>("offset"),
        field<&SearchPageRequest::sort>("sort"),
        field<&SearchPageRequest::cursor>("cursor"),
        field<&SearchPageRequest::modified_from>("modified_from"),
        field<&SearchPageRequest::modified_to>("modified_to"),
        field<&SearchPageRequest::path_prefix>("path_prefix"),
    }},
    3,
};

// An answer without a next cursor lacks the key altogether instead of holding a null.
constinit const FieldTable<SearchAnswer, 3> RecordTable<SearchAnswer>::table = {
    "struct SearchAnswer",
    {{
        field<&SearchAnswer::request_id>("request_id"),
        field<&SearchAnswer::page>("page"),
        field<&SearchAnswer::next_cursor, Absent::left_out>("next_cursor"),
    }},
};

ReadResult<SearchRequest> read_search_request(const Json& value) {
    return read_as<SearchRequest>(value);
}
ReadResult<SearchPageRequest> read_search_page_request(const Json& value) {
    return read_as<SearchPageRequest>(value);
}
ReadResult<SearchCursor> read_search_cursor(const Json& value) {
    return read_as<SearchCursor>(value);
}
ReadResult<SearchCriteria> read_search_criteria(const Json& value) {
    return read_as<SearchCriteria>(value);
}
ReadResult<SearchNamePosition> read_search_name_position(const Json& value) {
    return read_as<SearchNamePosition>(value);
}
ReadResult<SearchRankPosition> read_search_rank_position(const Json& value) {
    return read_as<SearchRankPosition>(value);
}
ReadResult<SearchModifiedPosition> read_search_modified_position(const Json& value) {
    return read_as<SearchModifiedPosition>(value);
}

std::string serialize_search_answer(const SearchAnswer& answer) {
    // The second argument grows with the page: 512 for an empty one, 512 + 50 * 320 = 16512 for 50
    // items.
    return write_json(answer, 512 + answer.page.items.size() * 320);
}

std::string serialize_search_cursor(const SearchCursor& cursor) {
    return write_json(cursor);
}

}  // namespace ferncrest::records
