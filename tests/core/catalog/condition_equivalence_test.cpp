// The access, visibility and visible-open conditions are written with joins where their plain
// form nests sub-selects, so that the noise conditions built on them stay within the SQL
// parser's nesting depth. This test keeps the plain nested form as the reference and checks
// that both forms agree on every row of a generated library with many kinds of location,
// grant, origin, scope and binding.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/catalog/listings.h"
#include "core/store/paths.h"
#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::core {
namespace {

using testing::stored_path;

// Each search resumes after the inserted value, so the loop ends even if value contains name, and
// inserted text is not expanded again. The name must not be empty, because an empty one matches at
// every position.
std::string replace_all(std::string text, const std::string& name, const std::string& value) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        text.replace(at, name.size(), value);
        at += value.size();
    }
    return text;
}

// A row is reachable as a web link, through an active grant, or through an active root that has no
// invalid locator and no exclusion over the row. Trimming the root before adding the separator
// makes a top-level root work: with / as separator, / becomes an empty text and then / again, not
// //. The added separator also keeps /lib/ab from counting as inside /lib/a.
std::string reference_access() {
    return with_path_separator(
        "(r.kind='web' OR EXISTS(SELECT 1 FROM file_grants fg WHERE fg.resource_id=r.id AND "
        "fg.active=1) OR EXISTS(\n SELECT 1 FROM file_roots fr JOIN scan_roots sr ON "
        "sr.id=fr.root_id\n WHERE fr.resource_id=r.id AND sr.active=1\n AND NOT EXISTS(SELECT 1 "
        "FROM root_locators rl WHERE rl.root_id=sr.id AND rl.valid=0)\n AND "
        "instr(r.location,rtrim(sr.path,'{}')||'{}')=1 AND NOT EXISTS(\n  SELECT 1 FROM "
        "scan_exclusions ex WHERE ex.root_id=sr.id AND\n  "
        "(r.location=rtrim(sr.path,'{}')||'{}'||ex.relative_path OR "
        "instr(r.location,rtrim(sr.path,'{}')||'{}'||ex.relative_path||'{}')=1)\n )))");
}

// The scope part needs the recorded root identity to match the present locator: either both are
// absent or the identities are equal. A null recorded identity beside an existing locator compares
// to NULL and so does not hold.
std::string reference_visibility() {
    const std::string scope = with_path_separator(
        "EXISTS(SELECT 1 FROM activity_root_scopes hs JOIN scan_roots sr ON sr.id=hs.root_id "
        "LEFT JOIN root_locators rl ON rl.root_id=sr.id WHERE hs.activity_id=a.id AND "
        "hs.retired_location_valid=1 AND sr.active=1 AND (rl.root_id IS NULL OR rl.valid=1) AND "
        "((hs.root_identity IS NULL AND rl.root_id IS NULL) OR hs.root_identity=rl.identity) AND "
        "NOT EXISTS(SELECT 1 FROM scan_exclusions ex WHERE ex.root_id=sr.id AND "
        "(hs.relative_path=ex.relative_path OR "
        "instr(hs.relative_path,ex.relative_path||'{}')=1)))");
    // The inner SELECT shadows r, so its {ACCESS} judges the file that holds the origin's identity
    // now, while the last {ACCESS} judges the activity's own resource. COALESCE reaches {SCOPE}
    // only when no file holds that identity; a holder that exists but is out of reach yields 0,
    // and the scope is not asked.
    std::string text =
        "CASE WHEN a.resource_id IS NULL THEN 1 WHEN r.kind='web' THEN {ACCESS} WHEN "
        "r.kind='file' THEN EXISTS(SELECT 1 FROM activity_origins o WHERE o.activity_id=a.id AND "
        "CASE WHEN o.identity IS NULL THEN 0 WHEN o.identity=r.identity THEN {ACCESS} ELSE "
        "COALESCE((SELECT {ACCESS} FROM resources r WHERE r.kind='file' AND "
        "r.identity=o.identity),{SCOPE}) AND (a.name<>'' OR {ACCESS}) END) ELSE 0 END";
    return replace_all(replace_all(text, "{ACCESS}", reference_access()), "{SCOPE}", scope);
}

// An origin with the file's current identity is enough by itself; an older one must be in the
// lineage, and the activity must be visible as well. UNION drops identities already found, so a
// circular binding history still ends.
std::string reference_visible_open() {
    return replace_all(
        "a.resource_id=r.id AND a.kind='opened' AND (r.kind='web' OR EXISTS(SELECT 1 FROM "
        "activity_origins o WHERE o.activity_id=a.id AND (o.identity=r.identity OR (EXISTS(WITH "
        "RECURSIVE lineage(identity) AS (SELECT r.identity UNION SELECT h.previous_identity FROM "
        "resource_binding_history h JOIN lineage l ON h.current_identity=l.identity WHERE "
        "h.resource_id=r.id) SELECT 1 FROM lineage WHERE identity=o.identity) AND ({VIS})))))",
        "{VIS}", reference_visibility());
}

// One generated library per seed; each seed is a test of its own, so they run side by side.
class ConditionEquivalenceTest : public testing::LibraryFixture,
                                 public ::testing::WithParamInterface<unsigned> {
  protected:
    // Rows of `query` whose two integer columns (after the first) differ, as "id: x vs y";
    // `rows` and `trues` count the rows and those where the reference holds.
    std::vector<std::string> disagreements(const std::string& query, int64_t* rows,
                                           int64_t* trues) {
        std::vector<std::string> out;
        auto statement = db().prepare(query);
        // A query that fails to prepare returns an empty list, which looks like agreement, and
        // leaves both counts as they were. This expectation is what reports it.
        EXPECT_TRUE(statement) << query.substr(0, 200);
        if (!statement)
            return out;
        *rows = 0;
        *trues = 0;
        while (*(*statement)->step()) {
            ++*rows;
            // NULL counts as false, as it does in a WHERE clause.
            const auto mine =
                (*statement)->get_int64(1).has_value() ? *(*statement)->get_int64(1) : 0;
            const auto reference =
                (*statement)->get_int64(2).has_value() ? *(*statement)->get_int64(2) : 0;
            *trues += reference != 0 ? 1 : 0;
            if (mine != reference) {
                out.push_back(*(*statement)->get_text(0) + ": " + std::to_string(mine) + " vs " +
                              std::to_string(reference));
            }
        }
        return out;
    }

    void generate(unsigned seed) {
        // Each draw moves the generator on, so adding or removing one changes whatever is
        // generated after it, and the counts the test expects may shift too.
        std::mt19937 random(seed);
        auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const char* folders[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i) {
            const std::string id = std::string("root") + folders[i];
            add_root(id, stored_path({"lib", folders[i]}), !chance(25));
            const int locator = pick(3);  // none, valid, invalid
            if (locator > 0)
                add_locator(id, "root-id-" + std::to_string(i), locator == 1);
            if (chance(50))
                add_exclusion(id, "x");
        }
        const int kFiles = 40;
        for (int i = 0; i < kFiles; ++i) {
            const std::string id = "f" + std::to_string(i);
            const char* folder = folders[pick(4)];
            // About 30 in 100 files land in x, 21 in x2 and 49 in y. The exclusion x must cover
            // the first but not x2, which merely starts with the same letter.
            const std::string sub = chance(30) ? "x" : (chance(30) ? "x2" : "y");
            // One file in five has no root. Of the rest, 15 in 100 draw any of the four roots, so
            // about 9 in 100 files name a root whose path does not contain them, which tests the
            // prefix check.
            std::optional<std::string> root;
            if (chance(80))
                root = std::string("root") + (chance(85) ? folder : folders[pick(4)]);
            add_file(
                id, id, stored_path({"lib", folder, sub, id}),
                chance(90) ? std::optional<std::string>("id" + std::to_string(i)) : std::nullopt, 1,
                root);
            if (chance(20))
                grant(id, chance(60));
            // The binding leads from idN back to oldN. For a file that got no identity above, the
            // lineage starts at NULL and finds nothing.
            if (chance(15))
                add_binding(id, "old" + std::to_string(i), "id" + std::to_string(i));
        }
        add_web("web", "web");
        for (int j = 0; j < 400; ++j) {
            const std::string id = "a" + std::to_string(j);
            const bool about_web = chance(5);
            const bool no_resource = chance(5);
            const std::string resource = about_web ? "web" : "f" + std::to_string(pick(kFiles));
            add_activity(id, chance(40) ? "opened" : "file_modified", chance(40) ? "named" : "",
                         no_resource ? std::nullopt : std::optional<std::string>(resource), j);
            // These activities stay without an origin row, which hides the ones about a file.
            if (about_web || no_resource || chance(10))
                continue;
            std::optional<std::string> identity;
            const int kind = pick(5);  // null, current, other file's, retired, lineage
            // Web activities were skipped above, so resource is f and a number here: f17 gives
            // id17. File 17 may itself have no identity, and then no file holds id17 and the scope
            // decides.
            if (kind == 1 || kind == 2)
                identity =
                    "id" + std::to_string(kind == 1 ? std::stoi(resource.substr(1)) : pick(kFiles));
            else if (kind >= 3)
                identity = "old" + std::to_string(pick(kFiles));
            // Kinds 3 and 4 draw from the same old identities. The draw belongs to the file's own
            // lineage only if it hits the same number, one time in forty, and that file has a
            // binding.
            add_origin(id, identity, resource);
            for (int s = 0; s < 4; ++s) {
                if (chance(40)) {
                    // The identity either equals the one given to the root's locator or is null,
                    // so it can match, differ or meet a root without a locator. With the exclusion
                    // x in place, x followed by the separator and f is covered, x2 and y are not.
                    add_scope(id, std::string("root") + folders[s],
                              chance(70)
                                  ? std::optional<std::string>("root-id-" + std::to_string(s))
                                  : std::nullopt,
                              chance(40) ? "x" + std::string(kPathSeparator) + "f"
                                         : (chance(50) ? "x2" : "y"),
                              chance(80));
                }
            }
        }
    }
};

TEST_P(ConditionEquivalenceTest, BothFormsAgreeOnAGeneratedLibrary) {
    ASSERT_TRUE(db().exec("BEGIN"));  // one commit for the whole library
    generate(GetParam());
    ASSERT_TRUE(db().exec("COMMIT"));
    int64_t rows = 0;
    int64_t trues = 0;
    EXPECT_EQ(disagreements("SELECT r.id," + resource_access_sql() + "," + reference_access() +
                                " FROM resources r",
                            &rows, &trues),
              std::vector<std::string>{});
    // Forty files and the one web link.
    EXPECT_EQ(rows, 41);
    // Two forms that were constantly true or false would agree as well, so the bounds demand a mix
    // of both outcomes.
    EXPECT_GT(trues, 5);
    EXPECT_LT(trues, 36);
    // The left join keeps activities without a resource, so all 400 are compared.
    EXPECT_EQ(
        disagreements("SELECT a.id," + activity_visibility_sql() + "," + reference_visibility() +
                          " FROM activities a LEFT JOIN resources r ON "
                          "r.id=a.resource_id",
                      &rows, &trues),
        std::vector<std::string>{});
    EXPECT_EQ(rows, 400);
    EXPECT_GT(trues, 40);
    EXPECT_LT(trues, 360);
    EXPECT_EQ(disagreements("SELECT r.id||'/'||a.id," + visible_open_sql() + "," +
                                reference_visible_open() + " FROM resources r," +
                                std::string(kVisibleOpenSource),
                            &rows, &trues),
              std::vector<std::string>{});
    EXPECT_GT(trues, 5);
}

// The leading colons pick GoogleTest's namespace, since plain testing names the project's own
// fixtures here.
INSTANTIATE_TEST_SUITE_P(Seeds, ConditionEquivalenceTest, ::testing::Values(1U, 2U, 3U, 4U));

}  // namespace
}  // namespace ferncrest::core
