// A library for search tests: one managed location holding the files, helpers that add
// entities together with their search documents, shortcuts for both searches, and a brute-force
// reference that filters and orders the search documents in plain C++.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/catalog/listings.h"
#include "core/library/search_index.h"
#include "core/search/page_criteria.h"
#include "core/search/page_query.h"
#include "core/search/page_search.h"
#include "core/search/quick_search.h"
#include "core/search/search_match.h"
#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::testing {

// `text` `times` times over.
inline std::string repeated(std::string_view text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// `prefix` and `i` with four digits, so that names and ids sort by number.
inline std::string numbered(std::string_view prefix, int i) {
    // Zeros fill up to four digits: 7 gives 0007. The min keeps the subtraction from wrapping
    // below zero, so 12345 stays whole, but from five digits on text order no longer follows
    // number order.
    const std::string digits = std::to_string(i);
    return std::string(prefix) + std::string(4 - std::min<size_t>(4, digits.size()), '0') + digits;
}

inline std::vector<std::string> ids_of(const std::vector<core::ResourceItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

inline std::vector<std::string> ids_of(const std::vector<core::SearchHit>& hits) {
    std::vector<std::string> ids;
    for (const auto& hit : hits)
        ids.push_back(hit.entity_id);
    return ids;
}

// Statements prepared on a connection while it lives, as SQLite runs them.
class StatementTrace {
  public:
    explicit StatementTrace(core::Connection& connection) : db_(connection.raw()) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementTrace::on_statement, this);
    }
    // SQLite keeps this object's address as the callback context. A copy would not be registered,
    // and its destructor would switch off the tracing of the first.
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;
    // An empty mask and a null callback stop the tracing, so no call reaches a destroyed object.
    // The connection must still be open here, so declare the trace after it.
    ~StatementTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }

    bool any_contains(std::string_view text) const {
        return std::any_of(statements_.begin(), statements_.end(),
                           [&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    void clear() { statements_.clear(); }

  private:
    // SQLite passes the running statement as the third argument. sqlite3_sql gives its text as
    // prepared, with placeholders in place of bound values, so any_contains can find SQL but not
    // parameters.
    static int on_statement(unsigned, void* context, void* statement, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<StatementTrace*>(context)->statements_.emplace_back(sql != nullptr ? sql : "");
        return 0;
    }
    sqlite3* db_;
    std::vector<std::string> statements_;
};

// One search document as the brute-force reference sees it.
struct ReferenceDocument {
    std::string id;
    std::string kind;
    std::string name;
    std::string location;
    std::optional<double> modified_at;           // the document's
    std::optional<double> resource_modified_at;  // the resource row's (none for a workspace)
    bool accessible = false;
    std::set<std::string> workspaces;
};

// Every document, read once; access comes from the listings' own condition.
inline std::vector<ReferenceDocument> reference_documents(core::Connection& connection) {
    std::vector<ReferenceDocument> docs;
    // The left join keeps workspaces, which have no resource row: their resource time comes back
    // null, and the kind test in front of the access condition makes them accessible.
    auto statement = connection.prepare(
        "SELECT d.entity_id,d.kind,d.name,d.location,d.modified_at,"
        "r.modified_at,(d.kind='workspace' OR " +
        core::resource_access_sql() +
        ") FROM search_documents d LEFT JOIN resources r ON r.id=d.entity_id");
    EXPECT_TRUE(statement);
    EXPECT_TRUE(core::for_each_row(**statement, [&](const core::Statement& s) -> core::Status {
        docs.push_back({s.get_text(0).value(),
                        s.get_text(1).value(),
                        s.get_text(2).value(),
                        s.get_text(3).value(),
                        s.get_optional_double(4).value(),
                        s.get_optional_double(5).value(),
                        s.get_bool(6).value(),
                        {}});
        return {};
    }));
    std::map<std::string, std::set<std::string>> memberships;
    auto links = connection.prepare("SELECT resource_id,workspace_id FROM workspace_resources");
    EXPECT_TRUE(links);
    EXPECT_TRUE(core::for_each_row(**links, [&](const core::Statement& s) -> core::Status {
        memberships[s.get_text(0).value()].insert(s.get_text(1).value());
        return {};
    }));
    for (auto& doc : docs)
        doc.workspaces = memberships[doc.id];
    return docs;
}

// The ids that match `criteria`, in the order of its sort, decided in plain C++.
inline std::vector<std::string> reference_search(const std::vector<ReferenceDocument>& docs,
                                                 const core::SearchCriteria& criteria) {
    // Matching is by bytes, so letter case counts, and the query must come in already normalised.
    // An empty query would match every document, since find returns 0 for it.
    const std::string& q = criteria.query;
    std::vector<const ReferenceDocument*> hits;
    for (const auto& doc : docs) {
        const bool kind = criteria.kind == "all" || doc.kind == criteria.kind;
        // The filter admits the workspace's own document as well as those linked to it.
        const bool scope = !criteria.workspace_id ||
                           (doc.kind == "workspace" && doc.id == *criteria.workspace_id) ||
                           doc.workspaces.count(*criteria.workspace_id) > 0;
        const bool substring =
            doc.name.find(q) != std::string::npos || doc.location.find(q) != std::string::npos;
        // The time limits look at the resource row's time, whereas the modified sort below uses
        // the document's.
        const auto& time = doc.resource_modified_at;
        // The range includes its start and excludes its end: from 1000 to 2000, a time of 1000
        // passes and 2000 does not. With either limit set, a document without a time fails,
        // workspaces included.
        const bool from = !criteria.modified_from || (time && *time >= *criteria.modified_from);
        const bool to = !criteria.modified_to || (time && *time < *criteria.modified_to);
        // This is a plain text prefix, so lib/a also admits lib/ab. A location shorter than the
        // prefix compares unequal, and workspaces never pass.
        const bool path =
            !criteria.path_prefix ||
            (doc.kind != "workspace" &&
             doc.location.compare(0, criteria.path_prefix->size(), *criteria.path_prefix) == 0);
        if (kind && doc.accessible && scope && substring && from && to && path)
            hits.push_back(&doc);
    }
    // Each order ends with the id, so two documents of the same name still have one fixed order
    // and results can be compared position by position.
    auto by_sort = [&](const ReferenceDocument* a, const ReferenceDocument* b) {
        if (criteria.sort == "relevance") {
            return std::make_tuple(core::rank_class_of(a->name, q), a->name, a->id) <
                   std::make_tuple(core::rank_class_of(b->name, q), b->name, b->id);
        }
        // Equal times, or two missing ones, fall through to name and id below, which also serve
        // the name sort.
        if (criteria.sort == "modified" && a->modified_at != b->modified_at) {
            if (!a->modified_at || !b->modified_at)
                return a->modified_at.has_value();  // untimed documents come last
            return *a->modified_at > *b->modified_at;
        }
        return std::tie(a->name, a->id) < std::tie(b->name, b->id);
    };
    std::sort(hits.begin(), hits.end(), by_sort);
    std::vector<std::string> ids;
    for (const auto* doc : hits)
        ids.push_back(doc->id);
    return ids;
}

// Puts a managed location named lib on top of the library fixture. The reference joins search
// documents with resource rows, so each helper that adds an entity also indexes it with the same
// name, location and time; the two must stay in step.
class SearchFixture : public LibraryFixture {
  protected:
    // The base set-up comes first because the next lines use the database. With synchronous off,
    // SQLite does not wait for the disk, which gives up only durability after a system crash or
    // power loss.
    void SetUp() override {
        LibraryFixture::SetUp();
        ASSERT_TRUE(db().exec("PRAGMA synchronous=OFF"));
        add_root("lib", stored_path({"lib"}));
    }

    // A file under the managed location, folder "docs" unless given.
    void file(const std::string& id, const std::string& name, double modified_at = 1000,
              const std::string& folder = "docs") {
        // The name is the last part of the location, so text found in the name is found in the
        // location too.
        const std::string location = stored_path({"lib", folder, name});
        add_file(id, name, location, "id-" + id, modified_at, "lib");
        ASSERT_TRUE(core::index_entity(db(), id, "file", name, location, modified_at));
    }
    // A file outside every managed location, without a grant.
    void unreachable_file(const std::string& id, const std::string& name) {
        const std::string location = stored_path({"elsewhere", name});
        // No root is passed here, unlike in file above. The document is still indexed, so only the
        // access test can keep it out of a result.
        add_file(id, name, location, "id-" + id, 1000);
        ASSERT_TRUE(core::index_entity(db(), id, "file", name, location, 1000.0));
    }
    void web(const std::string& id, const std::string& name,
             const std::string& url = "https://example.org/", double modified_at = 1000) {
        sql("INSERT INTO resources(id,kind,name,location,modified_at,created_at) "
            "VALUES(?,'web',?,?,?,0)",
            id, name, url, modified_at);
        ASSERT_TRUE(core::index_entity(db(), id, "web", name, url, modified_at));
    }
    void workspace(const std::string& id, const std::string& name) {
        add_workspace(id, name);
        // With an empty location and no time, a workspace is found by its name alone and comes
        // last in the modified sort.
        ASSERT_TRUE(core::index_entity(db(), id, "workspace", name, "", std::nullopt));
    }
    // Runs `build` inside one write transaction.
    template <class Build>
    void in_transaction(Build build) {
        // Immediate takes the write lock at once, and a single commit then covers everything that
        // build adds.
        auto tx = core::Transaction::begin(db(), core::Transaction::Kind::Immediate);
        ASSERT_TRUE(tx);
        build();
        ASSERT_TRUE(tx->commit());
    }

    core::Result<core::SearchAnswer> quick_result(const std::string& query,
                                                  const std::string& kind = "all",
                                                  std::optional<std::string> workspace_id = {}) {
        // The id 7 is what tests expect back in the answer. Nobody else holds the fresh token, so
        // the search is never cancelled.
        return core::run_quick_search(*store_, {7, query, std::move(workspace_id), kind},
                                      core::new_search_token());
    }
    core::SearchAnswer quick(const std::string& query, const std::string& kind = "all",
                             std::optional<std::string> workspace_id = {}) {
        auto answer = quick_result(query, kind, std::move(workspace_id));
        // ASSERT cannot be used in a function that returns a value, so after a failure the caller
        // gets a default answer and the test goes on, marked as failed.
        EXPECT_TRUE(answer) << (answer ? "" : answer.error().message_en);
        return answer ? *answer : core::SearchAnswer{};
    }

    static core::SearchPageRequest page_request(const std::string& query,
                                                const std::string& sort = "relevance",
                                                const std::string& kind = "all") {
        core::SearchPageRequest request;
        request.request = {9, query, std::nullopt, kind};
        request.sort = sort;
        return request;
    }
    core::Result<core::SearchAnswer> page(const core::SearchPageRequest& request) {
        return core::run_search_page(*store_, request, core::new_search_token());
    }
    // Every page of `request` from the first, following the cursors; checks each page's size
    // and offsets on the way.
    std::vector<std::string> all_pages(core::SearchPageRequest request) {
        std::vector<std::string> ids;
        request.offset = 0;
        request.cursor.reset();
        // The cap ends the loop if the cursors never run out.
        for (int pages = 0; pages < 1000; ++pages) {
            auto answer = page(request);
            EXPECT_TRUE(answer) << (answer ? "" : answer.error().message_en);
            if (!answer)
                break;
            const auto page_ids = ids_of(answer->page.items);
            ids.insert(ids.end(), page_ids.begin(), page_ids.end());
            EXPECT_EQ(answer->page.has_more, answer->next_cursor.has_value());
            if (!answer->next_cursor)
                break;
            // Reached only when another page follows, so this one must be full; 250 matches come
            // as 100, 100 and 50.
            EXPECT_EQ(page_ids.size(), core::kSearchPageSize);
            request.offset = answer->next_cursor->next_offset;
            request.cursor = answer->next_cursor;
        }
        return ids;
    }
    // Every page of `criteria` by `plan`, read as the paged search reads them: up to 101 rows
    // after the position of the previous page's 100th row.
    std::vector<std::string> pages_with_plan(const core::SearchCriteria& criteria,
                                             core::SearchPlan plan) {
        auto connection = connect();
        // One read transaction spans all pages and the position lookups, so they see the same data
        // throughout.
        auto tx = core::Transaction::begin(connection, core::Transaction::Kind::Deferred);
        EXPECT_TRUE(tx);
        std::vector<std::string> ids;
        core::SearchPosition position;
        for (int pages = 0; pages < 1000; ++pages) {
            auto rows = core::build_search_query(connection, criteria, position, plan);
            EXPECT_TRUE(rows) << (rows ? "" : rows.error().message_en);
            if (!rows)
                break;
            EXPECT_LE(rows->size(), core::kSearchPageRows);
            for (size_t i = 0; i < rows->size() && i < core::kSearchPageSize; ++i)
                ids.push_back((*rows)[i].entity_id);
            // The 101st row only shows that another page exists. It is not added here and comes
            // again as the first row of the next page; exactly 100 rows end the loop.
            if (rows->size() <= core::kSearchPageSize)
                break;
            const std::string& last = (*rows)[core::kSearchPageSize - 1].entity_id;
            // Each sort resumes from the keys it orders by, with the id last. rank_position_of
            // returns the name along with the rank, so the name sort uses it too and leaves the
            // rank out.
            if (criteria.sort == "modified") {
                const auto key = core::modified_position_of(connection, last).value();
                position = core::SearchModifiedPosition{key.modified_at, key.name, last};
            } else {
                const auto key = core::rank_position_of(connection, last, criteria.query).value();
                if (criteria.sort == "name")
                    position = core::SearchNamePosition{key.name, last};
                else
                    position = core::SearchRankPosition{key.rank, key.name, last};
            }
        }
        return ids;
    }
    // Reads the documents anew at each call, so entities added since the last one are included.
    std::vector<std::string> reference(const core::SearchCriteria& criteria) {
        return reference_search(reference_documents(db()), criteria);
    }
    // Validates the request, so that the reference works on the criteria made from it and not on
    // the raw text; a refused request fails the test and gives default criteria.
    static core::SearchCriteria criteria_of(const core::SearchPageRequest& request) {
        auto criteria = core::validate_search_page_request(request);
        EXPECT_TRUE(criteria);
        return criteria ? *criteria : core::SearchCriteria{};
    }
};

}  // namespace ferncrest::testing
