/*
 * Turns a query into the MATCH text and SQL conditions of a search, and ranks or labels a single
 * item in C++ by comparable tests. The length of the query picks the full-text table;
 * narrow_name_match builds on that choice and on the capped count. The conditions name ?4 and ?5,
 * so a caller has to bind the same query and the upper bound returned with them. The query is used
 * as it comes: nothing here normalises it.
 */
#include "core/search/search_match.h"

#include <vector>

#include "core/library/search_index.h"
#include "core/library/search_text.h"
#include "core/search/search_sql.h"

namespace ferncrest::core {
namespace {

constexpr char32_t kLastCharacter = 0x10FFFF;
// U+D800 to U+DFFF, the gap between this and the next constant, are surrogates, which well-formed
// UTF-8 cannot hold.
constexpr char32_t kBeforeSurrogates = 0xD7FF;
constexpr char32_t kAfterSurrogates = 0xE000;

// Inside the quotes, operators of the MATCH syntax such as OR and * are plain text. The query a"b
// becomes "a""b".
std::string quoted_phrase(std::string_view query) {
    std::string phrase = "\"";
    for (const char c : query) {
        phrase += c;
        if (c == '"') {
            phrase += '"';
        }
    }
    phrase += '"';
    return phrase;
}

}  // namespace

MatchExpression fts_match_expression(std::string_view query) {
    const std::vector<char32_t> characters = code_points(query);
    // Counts code points, not bytes: two Chinese characters take six bytes but still go to the
    // short-token table.
    if (characters.size() >= 3) {
        return {"search_tri", quoted_phrase(query)};
    }
    return {"search_short", short_token(std::u32string_view(characters.data(), characters.size()))};
}

Result<uint32_t> count_fts_matches(Connection& connection, std::string_view table,
                                   std::string_view match_text) {
    // The inner LIMIT ends the scan at 2049 rows, so a very common query stays cheap; a result of
    // 2049 means "more than 2048", not an exact count.
    const std::string limit = std::to_string(kFullTextPlanLimit + 1);
    const std::string sql = sql_text({"SELECT count(*) FROM (SELECT rowid FROM ", table, " WHERE ",
                                      table, " MATCH ?1 LIMIT ", limit, ")"});
    FC_TRY(auto statement, connection.prepare(sql));
    if (sqlite3_bind_parameter_count(statement->raw()) != 1) {
        return fail(database_error());
    }
    FC_TRY_VOID(statement->bind(1, match_text));
    FC_TRY(const bool has_row, statement->step());
    if (!has_row) {
        return fail(database_error());
    }
    return statement->get_u32(0);
}

Result<std::optional<std::string>> narrow_name_match(Connection& connection,
                                                     std::string_view query) {
    MatchExpression match = fts_match_expression(query);
    if (match.table != "search_tri") {
        return std::optional<std::string>();
    }
    FC_TRY(const uint32_t hit_count,
           count_fts_matches(connection, kNameMatchTable, match.match_text));
    if (hit_count > kFullTextPlanLimit) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::move(match.match_text));
}

std::optional<std::string> prefix_upper_bound(std::string_view query) {
    std::vector<char32_t> characters = code_points(query);
    // UTF-8 byte order follows code point order, so raising one code point gives a valid bound.
    // "ab" gives "ac"; "ab" followed by U+10FFFF loses that last character first and also gives
    // "ac". An empty query gives none.
    while (!characters.empty()) {
        const char32_t last = characters.back();
        if (last < kLastCharacter) {
            characters.back() = last == kBeforeSurrogates ? kAfterSurrogates : last + 1;
            return to_utf8(characters);
        }
        characters.pop_back();
    }
    return std::nullopt;
}

NameWalkConditions name_walk_conditions(std::string_view query) {
    NameWalkConditions walk;
    walk.prefix_upper_bound = prefix_upper_bound(query);
    const std::string prefix_range =
        walk.prefix_upper_bound ? "d.name>=?4 AND d.name<?5" : "d.name>=?4";
    // The exact name lies inside the prefix range as well, so the second condition excludes it and
    // the third, by negating the range, drops both.
    walk.by_class = {
        "d.name=?4",
        sql_text({"(", prefix_range, ") AND d.name<>?4"}),
        sql_text({"NOT (", prefix_range, ") AND instr(d.name,?4)>0"}),
        "instr(d.name,?4)=0 AND instr(d.location,?4)>0",
    };
    return walk;
}

uint8_t rank_class_of(std::string_view name, std::string_view query) {
    if (name == query) {
        return 0;
    }
    // An exact name would pass this test too, so equality is tested first. substr stops at the end
    // of a shorter name, which then compares unequal.
    if (name.substr(0, query.size()) == query) {
        return 1;
    }
    return name.find(query) != std::string_view::npos ? 2 : 3;
}

std::optional<std::string> match_field_of(const ResourceItem& item, std::string_view query) {
    if (to_nfc(item.name).find(query) != std::string::npos) {
        return "name";
    }
    if (to_nfc(item.location).find(query) != std::string::npos) {
        return item.kind == "web" ? "url" : "path";
    }
    return std::nullopt;
}

}  // namespace ferncrest::core
