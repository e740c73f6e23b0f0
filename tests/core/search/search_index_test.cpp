/*
 * Runs the search index's write functions against a fixture database and checks the rows they
 * leave in search_documents, search_tri and search_short. An entity is indexed, removed or
 * rebuilt, then the three tables are read back as one map, joined by the rowid they share.
 * Row-change counts taken before and after a call show whether it wrote anything, and orphan
 * counts and integrity checks cover what the joined map can't show. The later tests treat
 * entity-by-entity upkeep and a full rebuild as two routes to the same contents, with rowids
 * zeroed where the routes may number rows differently.
 */
#include "core/library/search_index.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::core {
namespace {

using testing::query_int;
using testing::query_text;
using testing::stored_path;

// One search document with its two full-text rows, as stored.
struct StoredDocument {
    int64_t rowid = 0;
    std::string kind;
    std::string name;
    std::string location;
    std::optional<double> modified_at;
    // Null here means that the full-text row is missing, which differs from a row holding an empty
    // text.
    std::optional<std::string> trigram_text;
    std::optional<std::string> short_list;
    // Equality includes the rowid, so a comparison also proves that a document was not deleted and
    // inserted under a new number. Tests that allow new numbers set the rowid to 0 first.
    bool operator==(const StoredDocument&) const = default;
};

// Gives test failures a readable form. The two full-text columns are left out, so documents that
// differ only there print alike.
std::ostream& operator<<(std::ostream& out, const StoredDocument& d) {
    return out << "{" << d.rowid << " " << d.kind << " " << d.name << " | " << d.location << " | "
               << (d.modified_at ? std::to_string(*d.modified_at) : "null") << "}";
}

class SearchIndexTest : public testing::LibraryFixture {
  protected:
    // Every document by entity id; the full-text rows are found by the document's rowid.
    std::map<std::string, StoredDocument> documents() {
        // The left joins keep a document whose full-text row is gone and report null for it. Inner
        // joins would drop the document and hide which row was lost.
        auto statement = db().prepare(
            "SELECT d.entity_id,d.rowid,d.kind,d.name,d.location,d.modified_at,t.text,s.tokens "
            "FROM search_documents d LEFT JOIN search_tri t ON t.rowid=d.rowid LEFT JOIN "
            "search_short s ON s.rowid=d.rowid");
        EXPECT_TRUE(statement);
        std::map<std::string, StoredDocument> found;
        EXPECT_TRUE(for_each_row(**statement, [&](const Statement& s) -> Status {
            found[s.get_text(0).value()] = {s.get_int64(1).value(),
                                            s.get_text(2).value(),
                                            s.get_text(3).value(),
                                            s.get_text(4).value(),
                                            s.get_optional_double(5).value(),
                                            s.get_optional_text(6).value(),
                                            s.get_optional_text(7).value()};
            return {};
        }));
        return found;
    }
    // Reads the tables again on each call, so the result is a snapshot that later writes don't
    // alter. An unknown id makes at() throw, which fails the test.
    StoredDocument document(const std::string& id) { return documents().at(id); }
    // SQLite's running total of rows inserted, updated or deleted on this connection. It starts at
    // no fixed value within a test, so only the difference between two readings has a meaning.
    int64_t changes() { return sqlite3_total_changes64(db().raw()); }
    // Full-text rows that belong to no document.
    int64_t orphan_rows() {
        // Neither count can be negative, so a sum of 0 means that both full-text tables are free
        // of orphans. The left joins in documents() start from the documents and would never show
        // such rows.
        return query_int(db(),
                         "SELECT (SELECT count(*) FROM search_tri WHERE rowid NOT IN (SELECT rowid "
                         "FROM search_documents))+(SELECT count(*) FROM search_short WHERE rowid "
                         "NOT IN (SELECT rowid FROM search_documents))");
    }
    void expect_fts_integrity() {
        // Inserting into the column named after the table is a full-text command, not a new row.
        // The statement fails when the index structures are inconsistent, which turns the
        // expectation into a failure.
        EXPECT_TRUE(db().exec("INSERT INTO search_tri(search_tri) VALUES('integrity-check')"));
        EXPECT_TRUE(db().exec("INSERT INTO search_short(search_short) VALUES('integrity-check')"));
    }
};

TEST(ShortTokens, WindowsOfOneAndTwoCharactersInByteOrder) {
    struct Case {
        std::string name;
        std::string location;
        std::string tokens;
    };
    // A token is g with the window length, then x and the lower-case hexadecimal code point of
    // each character. For "ab" the windows are 61, 62 and the pair 61 62. For "aa" the two single
    // windows coincide, leaving one g1x61 and the pair. With name "a" and location "ab", a window
    // across the border would add g2x61x61, which the expected list lacks.
    const std::vector<Case> cases = {
        {"ab", "", "g1x61 g1x62 g2x61x62"},
        {"aa", "", "g1x61 g2x61x61"},
        {"\u62A5\u544A", "", "g1x544a g1x62a5 g2x62a5x544a"},
        {"\u00E9", "", "g1xe9"},
        {"\U0001F600", "", "g1x1f600"},
        {"", "", ""},
        // Windows never cross from the name into the location; shared tokens appear once.
        {"a", "ab", "g1x61 g1x62 g2x61x62"},
        // Hexadecimal digits compare as characters: U+0100 sorts before U+0041.
        {"A\u0100", "", "g1x100 g1x41 g2x41x100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(short_tokens(c.name, c.location), c.tokens) << c.name << " | " << c.location;
    }
}

TEST_F(SearchIndexTest, IndexWritesOneDocumentWithBothFullTextRows) {
    const std::string path = stored_path({"data", "Report.txt"});
    ASSERT_TRUE(index_entity(db(), "f1", "file", "Report.txt", path, 1500.0));
    ASSERT_TRUE(index_entity(db(), "w1", "workspace", "Plans", "", std::nullopt));
    const auto file = document("f1");
    EXPECT_EQ(file.kind, "file");
    // A line feed separates name and location in the trigram text, so a phrase can't match across
    // the two unless it holds a line feed itself.
    EXPECT_EQ(file.trigram_text, "Report.txt\n" + path);
    EXPECT_EQ(file.short_list, short_tokens("Report.txt", path));
    EXPECT_EQ(file.modified_at, 1500.0);
    const auto workspace = document("w1");
    // The separator stays even when the location is empty.
    EXPECT_EQ(workspace.trigram_text, "Plans\n");
    EXPECT_EQ(workspace.location, "");
    EXPECT_EQ(workspace.modified_at, std::nullopt);
    expect_fts_integrity();
}

TEST_F(SearchIndexTest, UnchangedEntityWritesNothingAndTimeAloneUpdatesOneColumn) {
    ASSERT_TRUE(index_entity(db(), "f1", "file", "a.txt", "/d/a.txt", 1.0));
    const auto before = document("f1");

    // The reading comes after the first indexing, so the difference covers the repeated call
    // alone.
    auto start = changes();
    ASSERT_TRUE(index_entity(db(), "f1", "file", "a.txt", "/d/a.txt", 1.0));
    EXPECT_EQ(changes(), start);
    EXPECT_EQ(document("f1"), before);

    start = changes();
    ASSERT_TRUE(index_entity(db(), "f1", "file", "a.txt", "/d/a.txt", 2.0));
    // One changed row leaves room for the document's own update only; rewriting the full-text rows
    // as well would raise the count further.
    EXPECT_EQ(changes(), start + 1);
    auto after = document("f1");
    EXPECT_EQ(after.modified_at, 2.0);
    // Putting the old time back lets a single comparison cover the remaining fields.
    after.modified_at = before.modified_at;
    EXPECT_EQ(after, before);  // same rowid, same full-text rows

    // An absent time equals an absent time.
    ASSERT_TRUE(index_entity(db(), "w", "workspace", "W", "", std::nullopt));
    // In SQL, NULL = NULL is not true, so a plain equality test on the time would take this
    // workspace for changed and write it again.
    start = changes();
    ASSERT_TRUE(index_entity(db(), "w", "workspace", "W", "", std::nullopt));
    EXPECT_EQ(changes(), start);
}

TEST_F(SearchIndexTest, TextsAreStoredInNfcAndCompareByteForByte) {
    // Five code points, the last a combining acute accent; the composed form below has four. They
    // look the same but differ in bytes.
    const std::string decomposed = "Caf" + std::string("e\u0301");
    const std::string composed = "Caf\u00E9";
    ASSERT_TRUE(index_entity(db(), "f1", "file", decomposed, "/d/" + decomposed, 1.0));
    auto doc = document("f1");
    EXPECT_EQ(doc.name, composed);
    EXPECT_EQ(doc.location, "/d/" + composed);
    // The tokens must come from the composed text: é gives g1xe9, where the decomposed form would
    // give g1x65 and g1x301.
    EXPECT_EQ(doc.short_list, short_tokens(composed, "/d/" + composed));
    // The second call passes text that is already in NFC. No write may follow, which holds only if
    // the input is compared with the stored text after normalisation.
    const auto start = changes();
    ASSERT_TRUE(index_entity(db(), "f1", "file", composed, "/d/" + composed, 1.0));
    EXPECT_EQ(changes(), start);

    // Letter case is a change: the document is rewritten under its rowid.
    ASSERT_TRUE(index_entity(db(), "f1", "file", "CAF\u00C9", "/d/" + composed, 1.0));
    EXPECT_EQ(document("f1").name, "CAF\u00C9");
    EXPECT_EQ(document("f1").rowid, doc.rowid);
    EXPECT_EQ(orphan_rows(), 0);
}

TEST_F(SearchIndexTest, MissingFullTextRowOrChangedKindRewritesTheWholeDocument) {
    ASSERT_TRUE(index_entity(db(), "f1", "file", "a.txt", "/d/a.txt", 1.0));
    const auto before = document("f1");
    // Each round deletes one of the two rows and indexes with unchanged arguments. Comparing the
    // document's own columns alone would find nothing to do and leave the gap, so the check for a
    // change has to notice the missing row too.
    for (const char* table : {"search_short", "search_tri"}) {
        SCOPED_TRACE(table);
        sql(std::string("DELETE FROM ") + table + " WHERE rowid=?", before.rowid);
        ASSERT_TRUE(index_entity(db(), "f1", "file", "a.txt", "/d/a.txt", 1.0));
        EXPECT_EQ(document("f1"), before);
    }
    // Only the kind differs from the stored document; name, location and time are the same.
    ASSERT_TRUE(index_entity(db(), "f1", "web", "a.txt", "/d/a.txt", 1.0));
    EXPECT_EQ(document("f1").kind, "web");
    EXPECT_EQ(document("f1").rowid, before.rowid);
    expect_fts_integrity();
}

TEST_F(SearchIndexTest, RenamedWorkspaceKeepsItsRowid) {
    ASSERT_TRUE(index_entity(db(), "w", "workspace", "Old", "", std::nullopt));
    // The rowid ties the three tables together, so a rename has to replace the full-text rows
    // under the same number.
    const auto rowid = document("w").rowid;
    ASSERT_TRUE(index_entity(db(), "w", "workspace", "New name", "", std::nullopt));
    const auto doc = document("w");
    EXPECT_EQ(doc.rowid, rowid);
    EXPECT_EQ(doc.trigram_text, "New name\n");
    EXPECT_EQ(doc.location, "");
    EXPECT_EQ(doc.modified_at, std::nullopt);
    // The old name is exactly three characters, the shortest phrase a trigram index can find. No
    // hit means that its old entries left the index along with the stored text.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM search_tri WHERE search_tri MATCH '\"Old\"'"),
              0);
    // The token is the pair "Ne", code points 4e and 65, from the new name.
    EXPECT_EQ(query_int(db(),
                        "SELECT count(*) FROM search_short WHERE search_short MATCH "
                        "'g2x4ex65'"),
              1);
}

TEST_F(SearchIndexTest, UnindexRemovesAllThreeRowsAndIgnoresUnknownIds) {
    ASSERT_TRUE(index_entity(db(), "f1", "file", "a.txt", "/d/a.txt", 1.0));
    ASSERT_TRUE(index_entity(db(), "f2", "file", "b.txt", "/d/b.txt", 1.0));
    ASSERT_TRUE(unindex_entity(db(), "f1"));
    EXPECT_EQ(documents().count("f1"), 0u);
    EXPECT_EQ(orphan_rows(), 0);
    // Removing an unknown id succeeds and writes nothing, so a caller needn't look first whether a
    // document exists.
    const auto start = changes();
    ASSERT_TRUE(unindex_entity(db(), "nobody"));
    EXPECT_EQ(changes(), start);
    EXPECT_EQ(documents().size(), 1u);
}

TEST_F(SearchIndexTest, RebuildIndexesEveryResourceAndWorkspace) {
    // A rebuild with no entities must succeed and leave the three tables empty.
    ASSERT_TRUE(rebuild_search_index(db()));
    EXPECT_TRUE(documents().empty());
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM search_tri"), 0);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM search_short"), 0);

    add_root("r", stored_path({"data"}));
    add_file("f1", "a.txt", stored_path({"data", "a.txt"}), "id-1", 10, "r");
    // No root is passed for this file, and the rebuild still has to give it a document.
    add_file("f2", "unreachable.txt", stored_path({"gone", "b.txt"}), "id-2", 20);
    add_web("web", "Example");
    add_workspace("w", "Plans");
    // This document has no entity behind it, so the rebuild must drop it. The four left are f1,
    // f2, web and w.
    ASSERT_TRUE(index_entity(db(), "stale", "file", "stale", "/x", 1.0));
    ASSERT_TRUE(rebuild_search_index(db()));
    const auto docs = documents();
    ASSERT_EQ(docs.size(), 4u);
    EXPECT_EQ(docs.at("f2").location, stored_path({"gone", "b.txt"}));
    EXPECT_EQ(docs.at("f2").modified_at, 20.0);
    EXPECT_EQ(docs.at("web").location, "https://example.org/");
    EXPECT_EQ(docs.at("w").kind, "workspace");
    EXPECT_EQ(docs.at("w").modified_at, std::nullopt);
    EXPECT_EQ(orphan_rows(), 0);
    expect_fts_integrity();
}

// The rebuild brings every document in line with its entity in one pass and writes both
// full-text tables anew from them: the index then holds exactly what emptying it and indexing each
// entity in turn writes (a document that was already in line keeps its rowid), and its tables and
// indexes are defined as before.
TEST_F(SearchIndexTest, RebuildWritesWhatIndexingEachEntityInTurnWrites) {
    add_root("r", stored_path({"data"}));
    // The remainder by 3 splits the 300 files into three name patterns of 100 each, a number the
    // searches at the end rely on. One pattern is decomposed, so both routes must normalise.
    for (int i = 0; i < 300; ++i) {
        const std::string id = "f" + std::to_string(i);
        const std::string name = i % 3 == 0   ? "报告 " + std::to_string(i) + ".docx"
                                 : i % 3 == 1 ? "Cafe\u0301 " + std::to_string(i) + ".md"  // NFD
                                              : "report-" + std::to_string(i) + ".txt";
        add_file(id, name, stored_path({"data", "第" + std::to_string(i % 7) + "批", name}),
                 "id-" + std::to_string(i), i * 1000.0, "r");
    }
    add_web("web", "Example Ünïcode");
    add_workspace("w1", "Plans");
    add_workspace("w2", "Re\u0301sume\u0301");
    // Joins type, name and SQL of the schema entries whose names start with "search" into one
    // string. The inner query sorts by name so that tables made again in another order still
    // compare equal.
    const auto definitions = [&] {
        return query_text(db(),
                          "SELECT group_concat(type||name||sql,';') FROM (SELECT * FROM "
                          "sqlite_schema WHERE name LIKE 'search%' ORDER BY name)");
    };
    const std::string defined = definitions();
    // The documents without their rowids.
    const auto contents = [&] {
        // Works on a fresh copy, so zeroing the rowids doesn't touch the database.
        auto found = documents();
        for (auto& [id, document] : found) {
            document.rowid = 0;
        }
        return found;
    };

    // Today's way: the index emptied, then each entity of the same query indexed in turn.
    ASSERT_TRUE(
        db().exec("BEGIN; DELETE FROM search_tri; DELETE FROM search_short; DELETE FROM "
                  "search_documents;"));
    // Workspaces have no location or time of their own here, so the query supplies '' and NULL,
    // the same values the other tests pass to index_entity for a workspace.
    auto entities = db().prepare(
        "SELECT id,kind,name,location,modified_at FROM resources UNION ALL SELECT "
        "id,'workspace',name,'',NULL FROM workspaces");
    ASSERT_TRUE(entities);
    ASSERT_TRUE(for_each_row(**entities, [&](const Statement& row) -> Status {
        return index_entity(db(), row.get_text(0).value(), row.get_text(1).value(),
                            row.get_text(2).value(), row.get_text(3).value(),
                            row.get_optional_double(4).value());
    }));
    // Ends the transaction begun before the tables were emptied, so emptying and refilling take
    // effect together.
    ASSERT_TRUE(db().exec("COMMIT"));
    const auto each_in_turn = documents();
    const auto expected = contents();
    // 300 files, one web resource and two workspaces.
    ASSERT_EQ(expected.size(), 303u);

    // An index in line stays as it is, rowids included.
    ASSERT_TRUE(rebuild_search_index(db()));
    // Compared with rowids, unlike the later check through contents().
    EXPECT_EQ(documents(), each_in_turn);
    EXPECT_EQ(definitions(), defined);

    // An index out of line: a stale document, a changed one, a lost one, missing full-text rows,
    // and a resource written without its document.
    ASSERT_TRUE(index_entity(db(), "stale", "file", "stale", "/x", 1.0));
    // Changes the document row alone; its full-text rows still hold the right text, so the damage
    // shows only in the name column.
    sql("UPDATE search_documents SET name='wrong' WHERE entity_id='f1'");
    // Leaves w1's two full-text rows without a document, which the orphan count below must find
    // gone.
    sql("DELETE FROM search_documents WHERE entity_id='w1'");
    sql("DELETE FROM search_tri WHERE rowid=(SELECT rowid FROM search_documents WHERE "
        "entity_id='f2')");
    // Adds the resource without calling index_entity, so only the rebuild can give it a document.
    add_file("late", "late.txt", stored_path({"data", "late.txt"}), "id-late", 5.0, "r");
    ASSERT_TRUE(rebuild_search_index(db()));
    auto now = contents();
    EXPECT_EQ(now.count("stale"), 0u);
    EXPECT_EQ(now.count("late"), 1u);
    // The expected contents were taken before this file existed, so it is checked on its own and
    // then removed from the comparison.
    now.erase("late");
    EXPECT_EQ(now, expected);
    // f3 was not damaged, so its document has to keep its number while its neighbours are
    // repaired.
    EXPECT_EQ(document("f3").rowid, each_in_turn.at("f3").rowid);
    EXPECT_EQ(definitions(), defined);
    EXPECT_EQ(orphan_rows(), 0);
    expect_fts_integrity();
    // Searching works on the tables made again.
    EXPECT_EQ(
        query_int(db(), "SELECT count(*) FROM search_tri WHERE search_tri MATCH '\"report-\"'"),
        100);
    // The pair of characters occurs in the 100 names whose number divides by 3.
    EXPECT_EQ(query_int(db(),
                        "SELECT count(*) FROM search_short WHERE search_short MATCH "
                        "'g2x62a5x544a'"),  // 报告
              100);
}

TEST_F(SearchIndexTest, FailedStatementIsADatabaseErrorAndLeavesTheTransactionToTheCaller) {
    ASSERT_TRUE(index_entity(db(), "f1", "file", "a.txt", "/d/a.txt", 1.0));
    const auto before = documents();
    {
        auto tx = Transaction::begin(db(), Transaction::Kind::Immediate);
        ASSERT_TRUE(tx);
        // Takes away a table that index_entity writes, so one of its statements has to fail inside
        // the caller's open transaction.
        ASSERT_TRUE(db().exec("DROP TABLE search_short"));
        const auto indexed = index_entity(db(), "f2", "file", "b.txt", "/d/b.txt", 1.0);
        ASSERT_FALSE(indexed);
        EXPECT_EQ(indexed.error().code, "database_error");
        EXPECT_EQ(indexed.error().message_en,
                  "The local data operation failed. Try again or check your backup.");
    }  // rolled back by the caller
    // SQLite rolls back a dropped table like any other change. This read joins search_short, so it
    // also depends on the table being back, and f2 must have left no trace.
    EXPECT_EQ(documents(), before);
}

// Any sequence of changes, each followed by the upkeep a change makes in its own transaction,
// leaves exactly the documents that a rebuild writes (rowids aside).
TEST_F(SearchIndexTest, UpkeepAfterRandomChangesEqualsRebuild) {
    // The names mix one, two and more characters, a pair that differs only in case, a partly
    // decomposed text and a character beyond U+FFFF.
    const std::vector<std::string> names = {
        "报告.docx", "Report.txt", "report.txt", "e\u0301t\u00E9",
        "数据 data", "a",          "aa",         "\U0001F600 smile"};
    ASSERT_TRUE(db().exec("PRAGMA synchronous=OFF"));  // 1,200 small commits
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // Each seed starts with empty entity tables, and the rebuild then clears the index left by
        // the previous seed.
        sql("DELETE FROM workspace_resources");
        sql("DELETE FROM resources");
        sql("DELETE FROM workspaces");
        ASSERT_TRUE(rebuild_search_index(db()));
        // The standard fixes this generator's output for a given seed, so the seed in the failure
        // trace replays the same draws. Adding or reordering a pick() call changes every later
        // step.
        std::mt19937 random(seed);
        auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        for (int step = 0; step < 60; ++step) {
            auto tx = Transaction::begin(db(), Transaction::Kind::Immediate);
            ASSERT_TRUE(tx);
            // Twelve ids over 60 steps repeat often, so updates and removals occur as well as
            // inserts.
            const std::string id = "e" + std::to_string(pick(12));
            const std::string name = names[pick(names.size())];
            const bool exists =
                query_int(db(), "SELECT (SELECT count(*) FROM resources WHERE id='" + id +
                                    "')+(SELECT count(*) FROM workspaces "
                                    "WHERE id='" +
                                    id + "')") > 0;
            const bool is_workspace = pick(3) == 0;
            if (exists && pick(3) == 0) {
                ASSERT_TRUE(unindex_entity(db(), id));
                // An id lives in one of the two tables; the statement for the other matches no
                // row.
                sql("DELETE FROM resources WHERE id=?", id);
                sql("DELETE FROM workspaces WHERE id=?", id);
            } else if (exists) {
                const double time = static_cast<double>(pick(3));
                sql("UPDATE resources SET name=?1,location='/d/'||?1,modified_at=?2 WHERE id=?3",
                    name, time, id);
                sql("UPDATE workspaces SET name=? WHERE id=?", name, id);
                // Read back after the updates, because the step knows only that the id exists. An
                // id absent from resources falls back to "workspace" and is indexed without
                // location or time.
                const std::string kind =
                    query_text(db(), "SELECT coalesce((SELECT kind FROM resources WHERE id='" + id +
                                         "'),'workspace')");
                if (kind == "workspace") {
                    ASSERT_TRUE(index_entity(db(), id, kind, name, "", std::nullopt));
                } else {
                    ASSERT_TRUE(index_entity(db(), id, kind, name, "/d/" + name, time));
                }
            } else if (is_workspace) {
                add_workspace(id, name);
                ASSERT_TRUE(index_entity(db(), id, "workspace", name, "", std::nullopt));
            } else {
                sql("INSERT INTO resources(id,kind,name,location,modified_at,created_at) "
                    "VALUES(?1,?2,?3,'/d/'||?3,1,0)",
                    id, pick(2) == 0 ? "file" : "web", name);
                // The kind was drawn inside the insert, so it is read back; drawing again could
                // give the index another kind than the entity has.
                const std::string kind =
                    query_text(db(), "SELECT kind FROM resources WHERE id='" + id + "'");
                ASSERT_TRUE(index_entity(db(), id, kind, name, "/d/" + name, 1.0));
            }
            ASSERT_TRUE(tx->commit());
        }
        // Has to be taken before the rebuild, which would repair any difference that the upkeep
        // left.
        auto kept = documents();
        EXPECT_EQ(orphan_rows(), 0);
        ASSERT_TRUE(rebuild_search_index(db()));
        auto rebuilt = documents();
        for (auto* docs : {&kept, &rebuilt}) {
            for (auto& [id, doc] : *docs)
                doc.rowid = 0;
        }
        EXPECT_EQ(kept, rebuilt);
        expect_fts_integrity();
    }
}

}  // namespace
}  // namespace ferncrest::core
