/*
 * Reads the search requests and writes the answers, with a cursor that goes both ways:
 * `write_search_answer` puts it under "next_cursor", and `SearchPageRequest` takes one back as
 * `cursor`. Reading follows the `RecordLayout` tables, while the writing functions name their keys
 * by hand, so a cursor or criteria field changed on one side must be changed on the other. Nested
 * records are written by their own functions into the same `Writer`, which appends to the string
 * of the `serialize_` function.
 */
#include "app/records/search_records.h"

#include "app/records/catalog_records.h"

namespace ferncrest::app::records {

using core::SearchCriteria;
using core::SearchCursor;
using core::SearchModifiedPosition;
using core::SearchNamePosition;
using core::SearchPageRequest;
using core::SearchRankPosition;
using core::SearchRequest;
using core::json::Writer;

// `write_search_answer` writes a `request_id` under the same key, by which an answer can be
// matched to its request.
constinit const RecordLayout<SearchRequest, 4> RecordSpec<SearchRequest>::layout = {
    "struct SearchRequest",
    {{
        field<&SearchRequest::request_id>("request_id"),
        field<&SearchRequest::query>("query"),
        field<&SearchRequest::workspace_id>("workspace_id"),
        field<&SearchRequest::kind>("kind"),
    }},
};

constinit const RecordLayout<SearchCriteria, 7> RecordSpec<SearchCriteria>::layout = {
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

constinit const RecordLayout<SearchNamePosition, 2> RecordSpec<SearchNamePosition>::layout = {
    "struct SearchNamePosition",
    {{
        field<&SearchNamePosition::name>("name"),
        field<&SearchNamePosition::id>("id"),
    }},
};

constinit const RecordLayout<SearchRankPosition, 3> RecordSpec<SearchRankPosition>::layout = {
    "struct SearchRankPosition",
    {{
        field<&SearchRankPosition::rank>("rank"),
        field<&SearchRankPosition::name>("name"),
        field<&SearchRankPosition::id>("id"),
    }},
};

constinit const RecordLayout<SearchModifiedPosition, 3> RecordSpec<SearchModifiedPosition>::layout =
    {
        "struct SearchModifiedPosition",
        {{
            field<&SearchModifiedPosition::modified_at>("modified_at"),
            field<&SearchModifiedPosition::name>("name"),
            field<&SearchModifiedPosition::id>("id"),
        }},
};

// The 6 counts the leading fields that must be given, `version` to `criteria`. The three positions
// stand last because a count of leading fields can only make trailing ones optional, and
// `write_search_cursor` does leave off the positions that are empty.
constinit const RecordLayout<SearchCursor, 9> RecordSpec<SearchCursor>::layout = {
    "struct SearchCursor",
    {{
        field<&SearchCursor::version>("version"),
        field<&SearchCursor::session>("session"),
        field<&SearchCursor::permission_version>("permission_version"),
        field<&SearchCursor::revision>("revision"),
        field<&SearchCursor::next_offset>("next_offset"),
        field<&SearchCursor::criteria>("criteria"),
        field<&SearchCursor::name_position>("name_position"),
        field<&SearchCursor::rank_position>("rank_position"),
        field<&SearchCursor::modified_position>("modified_position"),
    }},
    6,
};

// The 3 makes `request`, `offset` and `sort` needed; the four after them may be left off. A new
// optional field belongs after `sort`, and a new needed one before `cursor`, with the 3 raised to
// 4.
constinit const RecordLayout<SearchPageRequest, 7> RecordSpec<SearchPageRequest>::layout = {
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

// All seven keys are written, with null for an empty optional such as `path_prefix`.
// `write_search_cursor`, by contrast, drops the keys of empty positions.
void write_search_criteria(Writer& w, const SearchCriteria& criteria) {
    w.begin_object();
    w.key("query");
    w.text(criteria.query);
    w.key("workspace_id");
    w.optional_text(criteria.workspace_id);
    w.key("kind");
    w.text(criteria.kind);
    w.key("sort");
    w.text(criteria.sort);
    w.key("modified_from");
    w.optional_real(criteria.modified_from);
    w.key("modified_to");
    w.optional_real(criteria.modified_to);
    w.key("path_prefix");
    w.optional_text(criteria.path_prefix);
    w.end_object();
}

void write_search_name_position(Writer& w, const SearchNamePosition& position) {
    w.begin_object();
    w.key("name");
    w.text(position.name);
    w.key("id");
    w.text(position.id);
    w.end_object();
}

void write_search_rank_position(Writer& w, const SearchRankPosition& position) {
    w.begin_object();
    w.key("rank");
    w.count(position.rank);
    w.key("name");
    w.text(position.name);
    w.key("id");
    w.text(position.id);
    w.end_object();
}

void write_search_modified_position(Writer& w, const SearchModifiedPosition& position) {
    w.begin_object();
    w.key("modified_at");
    // Unlike the rank, `modified_at` may be empty; its key is still written, so the position keeps
    // its three members.
    w.optional_real(position.modified_at);
    w.key("name");
    w.text(position.name);
    w.key("id");
    w.text(position.id);
    w.end_object();
}

void write_search_cursor(Writer& w, const SearchCursor& cursor) {
    w.begin_object();
    w.key("version");
    w.count(cursor.version);
    // Stands where the layout has `session`, `permission_version` and `revision`. They are among
    // the six needed fields, so a cursor without them could not be read back.
    write_state_fields(w, cursor);
    w.key("next_offset");
    w.count(cursor.next_offset);
    w.key("criteria");
    write_search_criteria(w, cursor.criteria);
    // The three positions are tested one by one. Nothing here demands exactly one, so a cursor
    // with none or several set is written as it is.
    if (cursor.name_position) {
        w.key("name_position");
        write_search_name_position(w, *cursor.name_position);
    }
    if (cursor.rank_position) {
        w.key("rank_position");
        write_search_rank_position(w, *cursor.rank_position);
    }
    if (cursor.modified_position) {
        w.key("modified_position");
        write_search_modified_position(w, *cursor.modified_position);
    }
    w.end_object();
}

void write_search_answer(Writer& w, const core::SearchAnswer& answer) {
    w.begin_object();
    w.key("request_id");
    w.count(answer.request_id);
    w.key("page");
    write_resource_page(w, answer.page);
    // An absent key, not null, says that the answer has no cursor to go on with.
    if (answer.next_cursor) {
        w.key("next_cursor");
        write_search_cursor(w, *answer.next_cursor);
    }
    w.end_object();
}

std::string serialize_search_answer(const core::SearchAnswer& answer) {
    std::string out;
    // A size estimate that saves regrowing the string: 50 items reserve 512 + 50 * 320 = 16512
    // bytes. A longer answer still fits, since the string grows as needed.
    out.reserve(512 + answer.page.items.size() * 320);
    Writer w(out);
    write_search_answer(w, answer);
    return out;
}

std::string serialize_search_cursor(const SearchCursor& cursor) {
    // Declared before the `Writer` that refers to it, so it outlives the writer. The text must be
    // complete in it at the return, while the writer still exists.
    std::string out;
    Writer w(out);
    write_search_cursor(w, cursor);
    return out;
}

}  // namespace ferncrest::app::records
