/*
 * Supplies the SQL fragments of a search and runs the finished statement. The kind filter decides
 * both the condition and the index, so one statement should take them from the same kind. A caller
 * joins fragments with sql_text, fills one SearchParams and passes both to append_search_hits,
 * which binds by number and collects the rows.
 */
#include "core/search/search_sql.h"

#include "core/library/visibility.h"

namespace ferncrest::core {
namespace {

// The case numbers must agree with the ?N in the SQL texts. A number without a case fails the
// search instead of leaving a parameter unbound.
Status bind_param(Statement& statement, int index, const SearchParams& p) {
    switch (index) {
        case 1:
            return statement.bind(index, p.match_text);
        case 2:
            return statement.bind(index, p.kind);
        case 3:
            return statement.bind(index, p.workspace_id);
        case 4:
            return statement.bind(index, p.query);
        case 5:
            return statement.bind(index, p.upper_bound);
        case 6:
            return statement.bind(index, p.limit);
        case 7:
            return statement.bind(index, p.modified_from);
        case 8:
            return statement.bind(index, p.modified_to);
        case 9:
            return statement.bind(index, p.path_prefix);
        case 10:
            return statement.bind(index, p.position_name);
        case 11:
            return statement.bind(index, p.position_id);
        case 12:
            return statement.bind(index, p.position_rank);
        case 13:
            return statement.bind(index, p.position_modified_at);
        default:
            return fail(database_error());
    }
}

}  // namespace

std::string sql_text(std::initializer_list<std::string_view> pieces) {
    size_t size = 0;
    for (const auto piece : pieces) {
        size += piece.size();
    }
    std::string text;
    text.reserve(size);
    for (const auto piece : pieces) {
        text.append(piece);
    }
    return text;
}

std::string_view kind_condition_sql(std::string_view kind) {
    return kind == "all" ? "?2='all'" : "d.kind=?2";
}

// Built once, on the first call, and kept until the program ends. The outer parentheses keep the
// OR together when the text is joined to other conditions by AND.
const std::string& search_access_sql() {
    static const std::string sql =
        sql_text({"(d.kind='workspace' OR ", resource_access_sql(), ")"});
    return sql;
}

std::string_view name_index_for(std::string_view kind) {
    return kind == "all" ? "search_documents_name_location" : "search_documents_kind_name_location";
}

std::string name_walk_source_sql(std::string_view kind, bool by_name_match) {
    // The kind plays no part in this source, so the statement's own conditions have to filter it.
    if (by_name_match) {
        return "search_documents d JOIN search_names f ON f.rowid=d.rowid";
    }
    // With INDEXED BY, SQLite refuses to prepare the statement if it cannot use the index, rather
    // than quietly choosing another plan.
    return sql_text({"search_documents d INDEXED BY ", name_index_for(kind)});
}

std::string_view modified_index_for(std::string_view kind) {
    return kind == "all" ? "search_documents_modified" : "search_documents_kind_modified";
}

Status append_search_hits(Connection& connection, const std::string& sql,
                          const SearchParams& params, std::vector<SearchHit>& hits) {
    FC_TRY(auto statement, connection.prepare(sql));
    // SQLite returns the highest number used, not how many are used: a text with only ?4 and ?6
    // gives 6.
    const int count = sqlite3_bind_parameter_count(statement->raw());
    for (int index = 1; index <= count; ++index) {
        FC_TRY_VOID(bind_param(*statement, index, params));
    }
    // Rows read before a failure stay in hits, so after an error it may hold part of the result.
    return for_each_row(*statement, [&](const Statement& row) -> Status {
        FC_TRY(auto entity_id, row.get_text(0));
        FC_TRY(auto kind, row.get_text(1));
        hits.push_back({std::move(entity_id), std::move(kind)});
        return {};
    });
}

}  // namespace ferncrest::core
