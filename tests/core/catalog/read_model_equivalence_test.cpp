// The listing pages, the overview's activities and the timeline's events and calendar are read
// with statements of their own shape (index walks, joined conditions, derived indexes). This
// test keeps the plain statements as the reference and checks that the answers are the same row
// for row, in order, on generated libraries with many kinds of location, grant, origin, scope,
// binding, noise and time ties: for every mode, kind, filter, basis and workspace, through every
// listing plan, again after random changes of access, favourites, workspaces and opens, and on
// the same library without the derived indexes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/catalog/listing_plans.h"
#include "core/catalog/listings.h"
#include "core/catalog/month_calendar.h"
#include "core/catalog/mutations.h"
#include "core/catalog/overview_activities.h"
#include "core/catalog/timeline.h"
#include "core/store/migrations.h"
#include "core/store/paths.h"
#include "core/store/store_open.h"
#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::core {
namespace {

using testing::stored_path;

// Milliseconds in one day, as a double because it is mixed with the REAL times of the activities.
constexpr double kDay = 86400000.0;

// ---- The plain statements --------------------------------------------------------------------
// The access, visibility and visible-open conditions are the ones condition_equivalence_test
// holds against their nested form; the noise conditions and the statements are written here as
// the listing and the timeline define them.

std::string replace_all(std::string text, const std::string& name, const std::string& value) {
    // The search resumes after the inserted value, so a value that itself contains the name is not
    // replaced again. The name must not be empty: find would match at each position and the loop
    // would not end.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        text.replace(at, name.size(), value);
        at += value.size();
    }
    return text;
}

// Builds the SQL condition that the expression x names a noise file. lower() makes the match
// ignore ASCII case, so Thumbs.db and ~$Plan.DOCX both match, while ~$notes.txt does not, because
// the ~$ prefix counts only together with one of the six document endings. The expression is
// pasted in several times, so it has to give the same value each time.
std::string noise_name(const std::string& x) {
    return replace_all(
        "(lower({X}) IN ('.ds_store','thumbs.db','desktop.ini') OR (substr({X},1,2)='~$' AND "
        "(lower({X}) LIKE '%.docx' OR lower({X}) LIKE '%.xlsx' OR lower({X}) LIKE '%.pptx' OR "
        "lower({X}) LIKE '%.doc' OR lower({X}) LIKE '%.xls' OR lower({X}) LIKE '%.ppt')))",
        "{X}", x);
}

// Builds the condition that a path passes through a noise folder. A slash is put in front and
// backslashes (char 92) become slashes, so the relative path node_modules\m is searched as
// /node_modules/m and matches. The closing slash in the patterns means that a path which merely
// ends in node_modules does not match, nor does a folder such as node_modules2.
std::string noise_folder(const std::string& column) {
    std::string sql;
    for (const char* pattern : {"/.git/", "/node_modules/", "/.cache/", "/.next/",
                                "/.next-core-local/", "/target/debug/", "/target/release/"}) {
        sql += std::string(sql.empty() ? "" : " OR ") + "instr('/'||replace(" + column +
               ",char(92),'/'),'" + pattern + "')>0";
    }
    return "(" + sql + ")";
}

std::string opened() {
    return visible_open_sql();
}

// The reasons for which a noise file is shown after all: a favourite, a link to some workspace, or
// an open that counts as visible. The text refers to the alias r, so it can be used only inside a
// statement that names its resource row r.
std::string kept() {
    return "(r.favorite=1 OR EXISTS(SELECT 1 FROM workspace_resources wr WHERE "
           "wr.resource_id=r.id) OR EXISTS(SELECT 1 FROM " +
           std::string(kVisibleOpenSource) + " WHERE " + opened() + "))";
}

// True for a row that may be listed: something other than a file, a file with neither a noise name
// nor a noise folder, or a noise file that kept() holds on to.
std::string listing_noise() {
    return "(r.kind<>'file' OR NOT (" + noise_name("r.name") + " OR " + noise_folder("r.location") +
           ") OR " + kept() + ")";
}

// The noise condition for activities. It differs from listing_noise in that an activity remembers
// its own name, scopes and origin, which may no longer be those of the resource it is about.
std::string activity_noise() {
    // True when an origin of the activity names the identity the resource has now. Without a
    // resource, or with a null identity on either side, the comparison matches no row and this is
    // false.
    const std::string current =
        "EXISTS(SELECT 1 FROM activity_origins qo WHERE qo.activity_id=a.id AND "
        "qo.identity=r.identity)";
    // The scopes recorded with the activity count in all cases, but the resource's present
    // location counts only while the origin is current. Otherwise moving a file into node_modules
    // would also hide activities that belong to an identity it no longer has.
    const std::string folder =
        "(EXISTS(SELECT 1 FROM activity_root_scopes qs WHERE "
        "qs.activity_id=a.id AND " +
        noise_folder("qs.relative_path") + ") OR (" + current + " AND " +
        noise_folder("r.location") + "))";
    // The activity's own name goes first and the resource's name stands in when it is empty. A
    // favourite keeps a noise modification shown only if the origin is current, so one whose
    // origin is a retired identity stays hidden. A file_modified row with neither name nor
    // resource makes the condition NULL, which WHERE treats as not shown.
    return "(a.kind NOT IN ('file_modified','file_discovered') OR NOT (" +
           noise_name("CASE WHEN a.name<>'' THEN a.name ELSE r.name END") + " OR " + folder +
           ") OR (" + kept() + " AND " + current + "))";
}

// The reference for one listing. ?1 is the workspace, ?2 the kind, ?3 the mode and ?4 the offset;
// callers bind all four in this order, with null for ?1 when there is no workspace.
std::string reference_ids(bool workspace) {
    // A workspace lists its links without the access and noise conditions. The library applies the
    // access condition in all modes but the noise condition in 'modified' alone, so a noise file
    // can still appear among favourites or recent files.
    const std::string source =
        workspace ? "workspace_resources wr CROSS JOIN resources r ON r.id=wr.resource_id WHERE "
                    "wr.workspace_id=?1"
                  : "resources r WHERE " + resource_access_sql() + " AND (?3<>'modified' OR " +
                        listing_noise() + ")";
    const std::string opens = std::string(kVisibleOpenSource);
    // 'recent' sorts by the latest visible open, the other modes by modified_at; by_name has no
    // branch of its own here and falls under the latter. Equal times are settled by the id,
    // without which tied rows could come back in a different order. The limit of 101 leaves room
    // for a row beyond the page, from which expect_same_page tells whether more follow.
    return "SELECT r.id FROM " + source +
           " AND (?2='all' OR r.kind=?2) AND (?3<>'favorites' OR r.favorite=1) AND "
           "(?3<>'recent' OR EXISTS(SELECT 1 FROM " +
           opens + " WHERE " + opened() +
           ")) ORDER BY CASE WHEN ?3='recent' THEN (SELECT MAX(a.at) FROM " + opens + " WHERE " +
           opened() + ") ELSE r.modified_at END DESC,r.id LIMIT 101 OFFSET ?4";
}

// The LEFT JOIN keeps activities about no resource in the running; an inner join would drop them
// before the conditions are looked at.
std::string reference_overview() {
    return "SELECT a.id FROM activities a LEFT JOIN resources r ON r.id=a.resource_id WHERE (" +
           activity_visibility_sql() + ") AND (" + activity_noise() +
           ") ORDER BY a.at DESC,a.id LIMIT 100";
}

// The conditions shared by the events and the calendar, so that both count the same activities. A
// null ?1 means no workspace. With a workspace, an activity about no resource drops out, since a
// null resource_id equals no link.
std::string reference_where(const std::string& filter) {
    return "(" + std::string(timeline_filter_sql(filter)) + ") AND ((" + activity_visibility_sql() +
           ") AND (" + activity_noise() +
           ")) AND (?1 IS NULL OR EXISTS(SELECT 1 FROM workspace_resources wr WHERE "
           "wr.resource_id=a.resource_id AND wr.workspace_id=?1))";
}

// Events after the position ?5/?6 (none: the first page), as "id@time".
std::string reference_events(const TimelineRequest& request, bool after) {
    // The time that the basis selects. The same expression is used for the range, the position,
    // the order and the printed text, so these cannot disagree about a row.
    const std::string t(effective_time_sql(request.basis));
    // An absent bound turns into a test that its parameter is null. This keeps the parameter in
    // the statement, so reference_page can bind the same six positions whatever the request holds.
    const std::string from = request.from ? t + ">=?2" : "?2 IS NULL";
    const std::string to =
        after ? "(?3 IS NULL OR " + t + "<?3)" : (request.to ? t + "<?3" : "?3 IS NULL");
    // Rows strictly after the position in descending order. With the position at time 5000 and id
    // a7, the row 5000/a6 follows, 5000/a8 has already been given, and 4000/z follows whatever its
    // id. Comparing the time alone would lose or repeat tied rows at a page boundary.
    const std::string position =
        after ? t + "<=?5 AND (" + t + ",a.id)<(?5,?6)" : "?5 IS NULL AND ?6 IS NULL";
    // The id and the time are joined by SQLite itself, which fixes how the time is written;
    // sqlite_real writes the other side of the comparison in the same way. Ties go by descending
    // id here, unlike the ascending id of the overview.
    return "SELECT a.id||'@'||" + t +
           " FROM activities a LEFT JOIN resources r ON r.id=a.resource_id WHERE " +
           reference_where(request.filter) + " AND (" + from + ") AND (" + to + ") AND (" +
           position + ") ORDER BY " + t + " DESC,a.id DESC LIMIT 101";
}

// Counts the activities of each day with one subquery per day. The request's from and to play no
// part in it: a range narrows the events but not the calendar.
std::string reference_calendar(const TimelineRequest& request) {
    const std::string t(effective_time_sql(request.basis));
    std::string days;
    // Pairs neighbouring boundaries, with ?1 taken by the workspace. The 13 boundaries of month()
    // are bound as ?2 to ?14 and give the 12 pairs (?2,?3) to (?13,?14). At least two boundaries
    // are needed, or the VALUES list would be empty.
    for (size_t i = 2; i <= request.day_boundaries.size(); ++i) {
        days += std::string(days.empty() ? "" : ",") + "(?" + std::to_string(i) + ",?" +
                std::to_string(i + 1) + ")";
    }
    // Days are half open: an activity exactly on a boundary belongs to the day that starts there,
    // so it is not counted twice.
    return "WITH days(day_start,day_end) AS (VALUES " + days +
           ") SELECT day_start,(SELECT count(*) FROM activities a LEFT JOIN resources r ON "
           "r.id=a.resource_id WHERE " +
           reference_where(request.filter) + " AND " + t + ">=days.day_start AND " + t +
           "<days.day_end) FROM days ORDER BY day_start";
}

// ---- The library -----------------------------------------------------------------------------

constexpr const char* kModes[] = {"modified", "favorites", "recent", "by_name"};
// Both this list and kModes are walked in full by expect_same_listings, giving 16 combinations of
// mode and kind.
constexpr const char* kKinds[] = {"all", "file", "web", "folder"};
constexpr const char* kFilters[] = {"all", "opened", "modified", "discovered", "system"};
// More than 200, the largest offset that expect_same_listings asks for, although access and noise
// decide how many of them a listing really shows.
constexpr int kFiles = 220;
// Noise files kept only by an open about an earlier file (see add_kept_by_earlier_open).
constexpr int kKeptByEarlierOpens = 8;
constexpr int kWebs = 30;

// The parameter seeds random_, from which chance and pick draw in sequence. Adding or removing a
// draw therefore changes all later choices of a test, not just the one at hand.
class ReadModelEquivalenceTest : public testing::LibraryFixture,
                                 public ::testing::WithParamInterface<unsigned> {
  protected:
    std::mt19937 random_{GetParam()};

    // The remainder lies in 0 to 99, so 0 percent never holds and 100 percent always does.
    bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
    // Gives 0 to n-1; n must be positive, as the remainder by zero is undefined.
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    std::string any_file() { return "f" + std::to_string(pick(kFiles)); }
    // May name a web link that a mutation has deleted. That suits updates, which then touch no
    // row, but code that needs an existing row uses any_existing_resource.
    std::string any_resource() {
        return chance(85) ? any_file() : "w" + std::to_string(pick(kWebs));
    }
    // A resource still in the library: the mutations delete web links, never files.
    std::string any_existing_resource() {
        const std::string resource = any_resource();
        const bool exists = testing::query_int(db(), "SELECT count(*) FROM resources WHERE id='" +
                                                         resource + "'") == 1;
        return exists ? resource : any_file();
    }
    // May name a workspace that a mutation has deleted, which is why later links are inserted
    // through a SELECT from workspaces.
    std::string any_workspace() { return "ws" + std::to_string(pick(3)); }
    // Few distinct values, so that times tie often.
    double any_time() { return pick(45) * kDay / 3 + pick(3) * 1000.0; }

    // Fills the library in order of dependence: locations, then files and web links, then
    // workspaces and their links, then activities, whose resources are looked up in the database
    // as they are drawn. The caller wraps it in a transaction and calls bump(true) before the
    // commit.
    void generate() {
        const char* folders[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i) {
            const std::string id = std::string("root") + folders[i];
            add_root(id, stored_path({"lib", folders[i]}), !chance(20));
            const int locator = pick(4);  // none, valid, valid, invalid
            // The identifier root-id-0 goes with folder a, root-id-1 with b and so on.
            // add_random_activity builds the same text from the folder's letter, so that a
            // recorded scope can match the locator.
            if (locator > 0)
                add_locator(id, "root-id-" + std::to_string(i), locator < 3);
            if (chance(50))
                add_exclusion(id, "x");
        }
        const std::string sep(kPathSeparator);
        // x is the folder that half of the locations exclude, and x2 begins with the same letter,
        // so a condition that compared bare prefixes would wrongly take x2 as excluded. Three of
        // the seven are noise folders, one of them two levels deep.
        const std::string subfolders[] = {
            "x", "x2", "y", "node_modules", ".git", "target" + sep + "debug", "z"};
        // Mixed case on purpose of the match: all five satisfy noise_name only because it lowers
        // the name first or tests the ~$ prefix with a document ending.
        const char* noise_names[] = {"Thumbs.db", "~$Plan.DOCX", "desktop.ini", ".DS_Store",
                                     "~$x.pptx"};
        for (int i = 0; i < kFiles; ++i) {
            const std::string id = "f" + std::to_string(i);
            const char* folder = folders[pick(4)];
            const std::string name = chance(15) ? noise_names[pick(5)] : id + ".txt";
            std::optional<std::string> root;
            // About 15 in 100 files belong to no location. Of the rest, one in ten draws its
            // location afresh and so may be tied to one whose folder does not contain it.
            if (chance(85))
                root = std::string("root") + (chance(90) ? folder : folders[pick(4)]);
            // About 8 in 100 files have no identity, so no origin can be current for them. The 220
            // files share 40 possible times, which makes ties certain and puts the id order to
            // use.
            add_file(
                id, name, stored_path({"lib", folder, subfolders[pick(7)], name}),
                chance(92) ? std::optional<std::string>("id" + std::to_string(i)) : std::nullopt,
                pick(40) * 1000.0, root);
            if (chance(10))
                grant(id, chance(60));
            if (chance(12))
                set_favorite(id);
            // Builds a chain of earlier identities: for file 5, old5 leads to id5, and in half of
            // the cases older5 leads to old5. The origins drawn in add_random_activity use these
            // same names.
            if (chance(10)) {
                add_binding(id, "old" + std::to_string(i), "id" + std::to_string(i));
                if (chance(50))
                    add_binding(id, "older" + std::to_string(i), "old" + std::to_string(i));
            }
        }
        for (int i = 0; i < kWebs; ++i) {
            const std::string id = "w" + std::to_string(i);
            add_web(id, "Page " + std::to_string(i), pick(40) * 1000.0);
            if (chance(15))
                set_favorite(id);
        }
        for (int w = 0; w < 3; ++w)
            add_workspace("ws" + std::to_string(w), "Workspace " + std::to_string(w));
        // Repeated pairs are ignored, so there are at most 60 links.
        for (int i = 0; i < 60; ++i)
            sql("INSERT OR IGNORE INTO workspace_resources VALUES(?,?,0)", any_workspace(),
                any_resource());
        for (int j = 0; j < 900; ++j)
            add_random_activity("a" + std::to_string(j));
        // Comes last and adds its own k and h files, which any_file does not draw; later random
        // changes to files named f leave these pairs alone.
        for (int k = 0; k < kKeptByEarlierOpens; ++k)
            add_kept_by_earlier_open(k);
    }

    // A noise file kept only by an open about its earlier file, which another file, accessible
    // only by its grant, holds now; and a modification of the noise file. Both files lie outside
    // the locations, so that only their grants decide their access.
    void add_kept_by_earlier_open(int k) {
        const std::string n = std::to_string(k);
        const std::string file = "k" + n;
        const std::string holder = "h" + n;
        // The name ~$k0.docx is what makes the file noise: the ~$ prefix together with .docx.
        add_file(file, "~$" + file + ".docx", stored_path({"elsewhere", "~$" + file + ".docx"}),
                 "idk" + n, pick(40) * 1000.0);
        grant(file);
        // Makes oldk0 an earlier identity of k0, whose present identity is idk0. The holder added
        // next carries oldk0 as its present identity.
        add_binding(file, "oldk" + n, "idk" + n);
        add_file(holder, holder + ".txt", stored_path({"elsewhere", holder + ".txt"}), "oldk" + n,
                 pick(40) * 1000.0);
        // Without this grant the holder is out of reach, and so is the open recorded under its
        // identity. Half of the pairs start that way, and change_locally later turns these grants
        // over.
        if (chance(50))
            grant(holder);
        // The open is recorded under the earlier identity, oldk0, and the modification below under
        // the present one, idk0. The modification's origin is therefore current, and whether it is
        // shown rests on kept(), that is, on this open.
        add_activity(file + "-open", "opened", "", file, any_time());
        add_origin(file + "-open", "oldk" + n, file);
        add_activity(file + "-modified", "file_modified", "", file, any_time(), "filesystem");
        add_origin(file + "-modified", "idk" + n, file);
    }

    // An activity of a random kind about `about` (by default a random resource or, now and then,
    // none).
    void add_random_activity(const std::string& id,
                             std::optional<std::string> about = std::nullopt) {
        // Modifications and opens appear twice, so each has a chance of two in seven and the other
        // three kinds one in seven.
        const char* kinds[] = {"file_modified", "file_modified", "file_discovered",  "opened",
                               "opened",        "linked",        "workspace_created"};
        const char* kind = kinds[pick(7)];
        // With a given `about` the chance is not drawn at all, so such an activity has a resource
        // in every case.
        const bool no_resource = !about && chance(5);
        const std::string resource = about ? *about : any_existing_resource();
        // Half of the names are empty, which sends the noise condition to the resource's name. The
        // last two are noise whatever the resource is called.
        const char* names[] = {"", "", "", "named", "Thumbs.db", "~$x.xlsx"};
        std::optional<double> file_time;
        // About 40 in 100 activities have no file time, 15 a zero and 45 a drawn one, so the
        // file_modified basis meets an absent time as well as a zero.
        if (chance(60))
            file_time = chance(25) ? 0.0 : any_time();
        add_activity(id, kind, names[pick(6)],
                     no_resource ? std::nullopt : std::optional<std::string>(resource), any_time(),
                     "app", file_time);
        // These activities get neither origin nor scope. Web links are told by the first letter of
        // their id, so an id given to a file must not begin with w.
        if (no_resource || resource[0] == 'w' || chance(8))
            return;
        const int origin = pick(6);  // null, current, current, other file's, retired, lineage
        std::optional<std::string> identity;
        // For f12 this gives id12, the identity generate gives that file unless it left it without
        // one; change_locally may since have replaced it, and the origin is then no longer
        // current. Origin 0 matches no branch and is recorded as null.
        if (origin == 1 || origin == 2)
            identity = "id" + resource.substr(1);
        else if (origin == 3)
            identity = "id" + any_file().substr(1);
        else if (origin == 4)
            identity = "gone" + std::to_string(pick(5));
        else if (origin == 5)
            identity = (chance(50) ? "old" : "older") +
                       (chance(50) ? resource.substr(1) : any_file().substr(1));
        add_origin(id, identity, resource);
        // The braces stand for the platform's separator. Three of the six paths run through a
        // noise folder, and x{}f lies under the folder that locations may exclude while x2 does
        // not.
        const char* paths[] = {"x{}f", "x2", "y{}f", "node_modules{}m", ".git{}h", "y{}.cache{}c"};
        for (const char* folder : {"a", "b", "c", "d"}) {
            // Each location is drawn on its own, so an activity may have scopes in several. None
            // at all comes up in about 24 of 100 cases (0.7 to the fourth power).
            if (chance(30)) {
                add_scope(id, std::string("root") + folder,
                          chance(70) ? std::optional<std::string>("root-id-" +
                                                                  std::to_string(folder[0] - 'a'))
                                     : std::nullopt,
                          with_path_separator(paths[pick(6)]), chance(85));
            }
        }
    }

    // Changes of access, favourites, workspaces, opens and bindings, then a new revision.
    void change_randomly() {
        // Twelve changes a call, and the same row may be hit twice, in which case a toggle undoes
        // itself. The caller supplies the transaction.
        for (int i = 0; i < 12; ++i) {
            switch (pick(8)) {
                case 0:
                    sql("UPDATE scan_roots SET active=1-active WHERE id=?",
                        std::string("root") + "abcd"[pick(4)]);
                    break;
                case 1:
                    sql("UPDATE root_locators SET valid=1-valid WHERE root_id=?",
                        std::string("root") + "abcd"[pick(4)]);
                    break;
                case 2:
                    sql("INSERT OR REPLACE INTO file_grants VALUES(?,?)", any_file(), chance(70));
                    break;
                case 3:
                    sql("UPDATE resources SET favorite=1-favorite WHERE id=?", any_resource());
                    break;
                case 4:
                    // Selecting the workspace from its table inserts nothing when it no longer
                    // exists, where plain VALUES would write a link to a missing one.
                    sql("INSERT OR IGNORE INTO workspace_resources SELECT id,?,0 FROM workspaces "
                        "WHERE id=?",
                        any_existing_resource(), any_workspace());
                    break;
                case 5:
                    sql("DELETE FROM workspace_resources WHERE rowid IN (SELECT rowid FROM "
                        "workspace_resources ORDER BY random() LIMIT 1)");
                    break;
                case 6:
                    // The counter is shared with change_locally, so the two cannot give the same
                    // id to different activities.
                    add_random_activity("n" + std::to_string(next_activity_++));
                    break;
                default:
                    // The two locations are drawn separately, so one may lose its exclusions while
                    // another gains one.
                    sql("DELETE FROM scan_exclusions WHERE root_id=?",
                        std::string("root") + "abcd"[pick(4)]);
                    sql("INSERT OR IGNORE INTO scan_exclusions VALUES(?,?)",
                        std::string("root") + "abcd"[pick(4)], chance(50) ? "y" : "x");
                    break;
            }
        }
        // Reports a change of access. Nothing is noted in the change journal, unlike in
        // change_locally, and the calendar test relies on a cached month being unusable
        // afterwards.
        bump(true);
    }

    // ---- Comparisons -----------------------------------------------------------------------

    template <class... Args>
    std::vector<std::string> texts(const std::string& query, const Args&... args) {
        // Returns the first column of each row as text. The arguments are bound from ?1 on in the
        // order given. A statement that cannot be prepared fails the test and yields an empty
        // list, so the caller can go on to its own comparison.
        std::vector<std::string> out;
        auto statement = db().prepare(query);
        EXPECT_TRUE(statement) << query.substr(0, 300);
        if (!statement)
            return out;
        EXPECT_TRUE((*statement)->bind_all(args...));
        while (*(*statement)->step())
            out.push_back(*(*statement)->get_text(0));
        return out;
    }

    void expect_same_listings() {
        const std::string reference = reference_ids(false);
        for (const char* mode : kModes) {
            for (const char* kind : kKinds) {
                for (const uint32_t offset : {0U, 100U, 200U}) {
                    SCOPED_TRACE(std::string(mode) + "/" + kind + "/" + std::to_string(offset));
                    const ResourceQuery query{std::nullopt, kind, mode, offset};
                    // The expected ids are read once and serve the three plans as well as the
                    // page, so a difference between plans shows up against the same list.
                    const auto expected = texts(reference, std::nullopt, kind, mode, offset);
                    for (const auto plan :
                         {ListingPlan::Adaptive, ListingPlan::Walk, ListingPlan::Full}) {
                        // Compared before any trimming: a plan has to return the row beyond the
                        // page too, not merely the rows a page shows.
                        const auto ids = library_page_ids(db(), query, plan);
                        ASSERT_TRUE(ids);
                        EXPECT_EQ(*ids, expected) << "plan " << static_cast<int>(plan);
                    }
                    expect_same_page(query, expected);
                }
            }
            // A workspace goes through list_resources alone, without a choice of plan, and is
            // tried at offset 0 with kind 'all'.
            const ResourceQuery in_workspace{"ws1", "all", mode, 0};
            expect_same_page(in_workspace, texts(reference_ids(true), in_workspace.workspace_id,
                                                 "all", mode, 0U));
        }
    }

    // Takes the expected ids by value because it cuts them to one page.
    void expect_same_page(const ResourceQuery& query, std::vector<std::string> expected) {
        const auto page = list_resources(*store_, query);
        ASSERT_TRUE(page);
        // Must be worked out before the resize, which removes the extra row that tells whether
        // another page follows.
        const bool more = expected.size() > kCatalogPageSize;
        expected.resize(std::min(expected.size(), kCatalogPageSize));
        std::vector<std::string> ids;
        for (const auto& item : page->items)
            ids.push_back(item.id);
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(page->has_more, more);
    }

    // The overview, and its activities through every plan.
    void expect_same_overview() {
        const auto expected = texts(reference_overview());
        const auto overview = load_overview(*store_);
        ASSERT_TRUE(overview);
        EXPECT_EQ(activity_ids(overview->activities), expected);
        // load_overview above takes no plan, so this loop is what puts each of the three through
        // the same comparison.
        for (const auto plan : {ListingPlan::Adaptive, ListingPlan::Walk, ListingPlan::Full}) {
            const auto activities = overview_activities(db(), plan);
            ASSERT_TRUE(activities);
            EXPECT_EQ(activity_ids(*activities), expected) << "plan " << static_cast<int>(plan);
        }
    }

    static std::vector<std::string> activity_ids(const std::vector<ActivityRecord>& activities) {
        std::vector<std::string> ids;
        for (const auto& activity : activities)
            ids.push_back(activity.id);
        return ids;
    }

    TimelineRequest month(const std::string& filter, const std::string& basis,
                          std::optional<std::string> workspace, bool range) {
        // Twelve days from time zero, with 13 boundaries. any_time reaches 44 thirds of a day plus
        // 2 seconds, about 14.7 days, so some activities lie past the end. Those drawn at whole
        // days fall exactly on a boundary and test which day they count for.
        TimelineRequest request;
        request.month_from = 0;
        request.month_to = 12 * kDay;
        for (int i = 0; i <= 12; ++i)
            request.day_boundaries.push_back(i * kDay);
        if (range) {
            request.from = 2 * kDay;
            // The end is exclusive and can be hit exactly: any_time gives 9 days plus 1000 ms when
            // it draws 27 and 1. Such an activity must stay out, while one at 9 days sharp is in.
            request.to = 9 * kDay + 1000.0;
        }
        request.filter = filter;
        request.basis = basis;
        request.workspace_id = std::move(workspace);
        return request;
    }

    std::vector<std::string> reference_page(const TimelineRequest& request,
                                            const std::optional<TimelinePosition>& after) {
        // The presence of a position chooses the form of the statement, and it must agree with
        // what is bound to ?5 and ?6 below: both null on the first page, both set afterwards.
        const auto statement = db().prepare(reference_events(request, after.has_value()));
        EXPECT_TRUE(statement);
        std::vector<std::string> out;
        if (!statement)
            return out;
        auto& s = **statement;
        EXPECT_TRUE(s.bind_all(request.workspace_id, request.from, request.to));
        EXPECT_TRUE(s.bind(5, after ? std::optional<double>(after->at) : std::nullopt));
        EXPECT_TRUE(s.bind(6, after ? std::optional<std::string>(after->id) : std::nullopt));
        while (*s.step())
            out.push_back(*s.get_text(0));
        return out;
    }

    std::vector<std::string> reference_days(const TimelineRequest& request) {
        const auto statement = db().prepare(reference_calendar(request));
        EXPECT_TRUE(statement);
        std::vector<std::string> out;
        if (!statement)
            return out;
        auto& s = **statement;
        EXPECT_TRUE(s.bind(1, request.workspace_id));
        // Boundary 0 goes to ?2, as reference_calendar numbers them.
        for (size_t i = 0; i < request.day_boundaries.size(); ++i)
            EXPECT_TRUE(s.bind(static_cast<int>(i) + 2, request.day_boundaries[i]));
        while (*s.step()) {
            // Days without activities are left out, since the calendar of a page is expected to
            // list just the days that have some.
            if (*s.get_int64(1) > 0)
                out.push_back(std::to_string(*s.get_double(0)) + ":" +
                              std::to_string(*s.get_int64(1)));
        }
        return out;
    }

    // Every page of the timeline, following the cursors, and the calendar.
    void expect_same_timeline(TimelineRequest request) {
        std::optional<TimelinePosition> after;
        // Twelve pages bound the walk, so a cursor that kept returning the same place could not
        // make the test run forever.
        for (int pages = 0; pages < 12; ++pages) {
            const auto page = timeline_page(*store_, request);
            ASSERT_TRUE(page) << page.error().code;
            // The reference is asked from the position the previous cursor named, not by an
            // offset, so a cursor that points to the wrong row shows up as a different next page.
            auto expected = reference_page(request, after);
            const bool more = expected.size() > kTimelinePageSize;
            expected.resize(std::min<size_t>(expected.size(), kTimelinePageSize));
            std::vector<std::string> events;
            for (const auto& event : page->events)
                events.push_back(event.activity.id + "@" + sqlite_real(event.effective_at));
            EXPECT_EQ(events, expected) << "page " << pages;
            EXPECT_EQ(page->has_more, more);
            // The calendar is compared on the first page only; the later pages are checked for
            // their events and for has_more.
            if (pages == 0) {
                std::vector<std::string> days;
                for (const auto& day : page->calendar)
                    days.push_back(std::to_string(day.at) + ":" + std::to_string(day.count));
                EXPECT_EQ(days, reference_days(request));
            }
            if (!page->next_cursor)
                return;
            // The reference position, the cursor and the offset move on together. The filter,
            // basis, workspace and range stay as they were for the whole walk.
            after = page->next_cursor->before;
            request.cursor = page->next_cursor;
            request.offset = page->next_cursor->next_offset;
        }
    }

    // A REAL as SQLite writes it in text.
    std::string sqlite_real(double value) {
        // Joining to an empty text makes SQLite convert the number just as reference_events does:
        // 1000 becomes 1000.0, where std::to_string would write 1000.000000 and fail on equal
        // times.
        auto statement = db().prepare("SELECT ''||?");
        EXPECT_TRUE(statement && (*statement)->bind(1, value) && *(*statement)->step());
        return *(*statement)->get_text(0);
    }

    // Five filters, two bases, and with or without a workspace make 20 walks a call. A coin
    // decides whether a walk also has a range.
    void expect_same_timelines() {
        for (const char* filter : kFilters) {
            for (const char* basis : {"observed", "file_modified"}) {
                for (const auto& workspace :
                     {std::optional<std::string>(), std::optional<std::string>(any_workspace())}) {
                    SCOPED_TRACE(std::string(filter) + "/" + basis + "/" + workspace.value_or("-"));
                    expect_same_timeline(month(filter, basis, workspace, pick(2) == 0));
                }
            }
        }
    }

    void expect_same_everything() {
        expect_same_listings();
        expect_same_overview();
        expect_same_timelines();
    }

    // ---- Calendars after local changes ----------------------------------------------------

    // A change of one resource's favourite, workspace links or activities (or an activity about
    // no resource), or one a scan makes (a file moved, renamed, joined to or parted from a
    // location, or found with an identity earlier activities name; a status), a followed
    // document's new identity, or a file's grant, committed and noted as a local change.
    void change_locally() {
        // The resource noted at the end. Cases that change another one assign it here, since a
        // note that named the wrong resource would let a cached month keep stale counts.
        std::string resource = any_existing_resource();
        // Identities the resource gives up; filled in case 9 alone. Activities of other resources
        // may name them as their origin, so the resource's id by itself does not reach everything
        // the change affects.
        std::vector<std::string> released;
        bool access = false;
        ASSERT_TRUE(db().exec("BEGIN"));
        switch (pick(13)) {
            case 0:
                sql("UPDATE resources SET favorite=1-favorite WHERE id=?", resource);
                break;
            case 1:
                sql("INSERT OR IGNORE INTO workspace_resources SELECT id,?,0 FROM workspaces "
                    "WHERE id=?",
                    resource, any_workspace());
                break;
            case 2:
                sql("DELETE FROM workspace_resources WHERE resource_id=?", resource);
                break;
            case 3:
                add_random_activity("n" + std::to_string(next_activity_++), resource);
                break;
            case 4:
                add_activity("n" + std::to_string(next_activity_++), "workspace_created", "",
                             std::nullopt, any_time());
                break;
            case 5: {
                // The move ends in y or in node_modules, so a file can cross into a noise folder
                // or out of one.
                const std::string root(1, "abcd"[pick(4)]);
                const char* folder = chance(50) ? "y" : "node_modules";
                resource = any_file();
                sql("UPDATE resources SET location=? WHERE id=?",
                    stored_path({"lib", root, folder, resource + ".txt"}), resource);
                break;
            }
            case 6:
                resource = any_file();
                // Either parts the file from all its locations or joins it to one, which need not
                // be the one its path lies in.
                if (chance(50))
                    sql("DELETE FROM file_roots WHERE resource_id=?", resource);
                else
                    sql("INSERT OR IGNORE INTO file_roots VALUES(?,?,0)",
                        std::string("root") + "abcd"[pick(4)], resource);
                break;
            case 7:
                resource = any_file();
                // Thumbs.db turns the file into noise by its name, and the plain name turns it
                // back.
                sql("UPDATE resources SET name=? WHERE id=?",
                    chance(50) ? "Thumbs.db" : resource + ".txt", resource);
                break;
            case 8: {
                // A new file holding an identity that earlier activities name as their origin.
                const std::string identity =
                    chance(50) ? "gone" + std::to_string(pick(5))
                               : (chance(50) ? "old" : "older") + any_file().substr(1);
                // Set even when the identity proves to be taken and no file is added; the note
                // then names a resource that does not exist and has to do no harm.
                resource = "s" + std::to_string(next_activity_++);
                // Keeps an identity from being held by two resources at once.
                if (testing::query_int(db(), "SELECT count(*) FROM resources WHERE identity='" +
                                                 identity + "'") == 0) {
                    const std::string root(1, "abcd"[pick(4)]);
                    add_file(resource, resource + ".txt",
                             stored_path({"lib", root, "y", resource + ".txt"}), identity, 0,
                             "root" + root);
                }
                break;
            }
            case 9: {
                // Mostly a file whose identity other resources' activities name as their origin.
                const auto named = texts(
                    "SELECT DISTINCT r.id FROM resources r JOIN activity_origins o ON "
                    "o.identity=r.identity JOIN activities a ON a.id=o.activity_id WHERE "
                    "a.resource_id<>r.id ORDER BY r.id");
                // Falls back to a random file when no such file exists, and in one of five draws
                // anyway.
                resource = chance(80) && !named.empty()
                               ? named[static_cast<size_t>(pick(static_cast<int>(named.size())))]
                               : any_file();
                // Read before the update below, which overwrites it. A file without an identity
                // gives an empty list, and nothing is released.
                const auto identity = texts(
                    "SELECT identity FROM resources WHERE id=? AND identity IS NOT NULL", resource);
                released = identity;
                // Half of the time the file takes one of the five gone identities, which earlier
                // activities may name, provided no resource holds it. Otherwise it gets a fresh
                // saved identity from the counter, which no activity names yet.
                std::string now = "gone" + std::to_string(pick(5));
                if (chance(50) || !texts("SELECT id FROM resources WHERE identity=?", now).empty())
                    now = "saved" + std::to_string(next_activity_++);
                sql("UPDATE resources SET identity=? WHERE id=?", now, resource);
                break;
            }
            case 10:
                // A file granted or its grant withdrawn: a new permission version.
                resource = any_file();
                sql("INSERT OR REPLACE INTO file_grants VALUES(?,?)", resource, chance(50));
                access = true;
                break;
            case 11:
                // The grant of a file that holds an earlier identity of a noise file turned over:
                // the open about that identity is what keeps the noise file shown.
                resource = "h" + std::to_string(pick(kKeptByEarlierOpens));
                // Adds an active grant where there is none and turns an existing one over. A
                // holder that began without a grant therefore gains access the first time and
                // loses it the second.
                sql("INSERT INTO file_grants VALUES(?,1) ON CONFLICT(resource_id) DO UPDATE SET "
                    "active=1-active",
                    resource);
                access = true;
                break;
            default:
                sql("UPDATE resources SET status=CASE status WHEN 'missing' THEN 'available' "
                    "ELSE 'missing' END WHERE id=?",
                    resource);
                // Leaves the note without a resource. The test thereby requires that a status
                // change moves no count of the calendar.
                resource.clear();
                break;
        }
        // The grant cases pass true, the others false. Both kinds are noted below, and a cached
        // month has to remain updatable after either.
        bump(access);
        ASSERT_TRUE(db().exec("COMMIT"));
        // Read after the commit, so that the note carries the revision under which the change was
        // really stored.
        const auto state = read_catalog_state(*store_);
        ASSERT_TRUE(state);
        std::vector<std::string> noted;
        if (!resource.empty())
            noted.push_back(resource);
        store_->change_journal.note(LocalChange{state->revision, noted, released});
    }

    // A change through the mutation frame, which notes the resources it reaches; failures (an
    // inaccessible resource, a missing workspace) change nothing.
    void mutate_randomly() {
        // Noise files half the time: their activities are the ones a favourite or a link shows.
        const auto noise_files =
            texts("SELECT id FROM resources WHERE name NOT LIKE 'f%' AND kind='file' ORDER BY id");
        // Draws anew on each call. The list behind it leaves out names beginning with f, so
        // besides noise it also takes in the plainly named h and s files.
        const auto candidate = [&] {
            return chance(50) && !noise_files.empty() ? noise_files[static_cast<size_t>(pick(
                                                            static_cast<int>(noise_files.size())))]
                                                      : any_resource();
        };
        // Both draws may give the same id, so a mutation can be handed a duplicate.
        const std::vector<std::string> some{candidate(), candidate()};
        mutations::CreateWorkspace created{"Made", some};
        // All ten are built on each call and one is used, so the draws for the others are spent as
        // well. Favorite stands twice and has two chances in ten.
        const Mutation choices[] = {
            mutations::Favorite{candidate(), chance(50)},
            mutations::Favorite{candidate(), chance(50)},
            mutations::Link{any_workspace(), some},
            mutations::Unlink{any_workspace(), some},
            mutations::Transfer{any_workspace(), any_workspace(), some},
            mutations::RenameWorkspace{any_workspace(), "Renamed"},
            created,
            mutations::DeleteWorkspace{any_workspace()},
            mutations::DeleteWeb{"w" + std::to_string(pick(kWebs))},
            mutations::RevokeFile{any_file()},
        };
        // The bound of pick must equal the number of choices above. Each request gets an id of its
        // own, so that it counts as a new one.
        const MutationRequest request{fakes().ids.new_uuid(), choices[pick(10)]};
        (void)apply_mutation(*store_, request);
    }

    // The calendar of `request` as timeline_page gives it, against the plain statement.
    void expect_same_calendar(const TimelineRequest& request) {
        // This call also leaves the month in the cache, which is what can_update looks for after
        // the next changes.
        const auto page = timeline_page(*store_, request);
        ASSERT_TRUE(page) << page.error().code;
        std::vector<std::string> days;
        for (const auto& day : page->calendar)
            days.push_back(std::to_string(day.at) + ":" + std::to_string(day.count));
        EXPECT_EQ(days, reference_days(request));
    }

    // Whether the cache holds `request`'s month or can bring it up to date without a full count.
    bool can_update(const TimelineRequest& request) {
        const auto state = read_catalog_state(*store_);
        const auto changes = store_->change_journal.changes();
        auto cache = calendar_cache(*store_).lock();
        if (!state || !cache)
            return false;
        // Works on a copy, so that asking whether an update is possible does not carry it out or
        // alter the cached months the next page will use.
        CalendarCacheState copy = **cache;
        const CalendarKey key = calendar_key_of(request, *state);
        // An exact hit for the key is enough; otherwise the journal's changes must be able to
        // bring an older entry up to it.
        return calendar_cache_get(copy.entries, key) || take_calendar_update(copy, changes, key);
    }

    // Three rounds of random changes, each followed by `expect()`.
    template <class Expect>
    void after_random_changes(Expect expect) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("after change round " + std::to_string(round));
            // The changes are committed before expect() runs, since the store reads committed
            // data.
            ASSERT_TRUE(db().exec("BEGIN"));
            change_randomly();
            ASSERT_TRUE(db().exec("COMMIT"));
            expect();
        }
    }

    // Numbers the activities n, the files s and the identities saved. It only grows, so none of
    // these names is given out twice within a test.
    int next_activity_ = 0;
};

TEST_P(ReadModelEquivalenceTest, SameRowsAsThePlainStatementsBeforeAndAfterChanges) {
    // The whole library is written in one transaction together with its new revision, so the store
    // finds it complete or not at all.
    ASSERT_TRUE(db().exec("BEGIN"));
    generate();
    bump(true);
    ASSERT_TRUE(db().exec("COMMIT"));
    expect_same_everything();
    after_random_changes([&] { expect_same_everything(); });
}

// Many activities about a few files, newer than every other (a library right after a large
// scan), then with every location unavailable and after changes of access: the overview's walk
// meets few shown activities among the newest and must turn to its candidates.
TEST_P(ReadModelEquivalenceTest, OverviewWhenShownActivitiesAreRareAmongTheNewest) {
    ASSERT_TRUE(db().exec("BEGIN"));
    generate();
    // Six draws, which may repeat, so the new activities concern at most six files.
    std::vector<std::string> few;
    for (int i = 0; i < 6; ++i)
        few.push_back(any_file());
    for (int j = 0; j < 2500; ++j)
        add_random_activity("m" + std::to_string(j), few[static_cast<size_t>(pick(6))]);
    // Other activities end before day 15, and these now begin at day 100, so the 2500 of them come
    // before all others in the overview's order. Only `at` moves; the file times stay.
    sql("UPDATE activities SET at=at+100*86400000.0 WHERE id LIKE 'm%'");
    bump(true);
    ASSERT_TRUE(db().exec("COMMIT"));
    expect_same_overview();

    ASSERT_TRUE(db().exec("BEGIN"));
    // Deactivates all four at once, which the random toggles would seldom do. The rounds that
    // follow may activate some of them again.
    sql("UPDATE scan_roots SET active=0");
    bump(true);
    ASSERT_TRUE(db().exec("COMMIT"));
    {
        SCOPED_TRACE("every location unavailable");
        expect_same_overview();
    }
    after_random_changes([&] { expect_same_overview(); });
}

// After changes of one resource at a time (noted as local changes, or made through the mutation
// frame) each month is brought up to date from the cached one; the days equal a full count. A
// change of access in between makes the next month a full count again.
TEST_P(ReadModelEquivalenceTest, CalendarsBroughtUpToDateEqualAFullCount) {
    ASSERT_TRUE(db().exec("BEGIN"));
    generate();
    bump(true);
    ASSERT_TRUE(db().exec("COMMIT"));
    for (int month_case = 0; month_case < 6; ++month_case) {
        // One request is kept for all eight rounds, so that they ask for the same cached month
        // again and again.
        const auto request =
            month(kFilters[pick(5)], chance(50) ? "observed" : "file_modified",
                  chance(30) ? std::optional<std::string>(any_workspace()) : std::nullopt, false);
        SCOPED_TRACE(request.filter + "/" + request.basis + "/" +
                     request.workspace_id.value_or("-"));
        // Fills the cache. Without this first reading there would be nothing for the first round
        // to bring up to date.
        expect_same_calendar(request);
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // One to three changes between readings, so an update may have to take in several
            // changes at once.
            for (int changes = 1 + pick(3); changes > 0; --changes) {
                if (chance(50))
                    change_locally();
                else
                    mutate_randomly();
            }
            // Has to come before the comparison: timeline_page would count the month in full if it
            // had to, the days would still be equal, and a lost update would go unnoticed.
            EXPECT_TRUE(can_update(request));
            expect_same_calendar(request);
        }
        ASSERT_TRUE(db().exec("BEGIN"));
        change_randomly();
        ASSERT_TRUE(db().exec("COMMIT"));
        // Shows that the positive check above can fail, and that a change the journal does not
        // know of is not passed over.
        EXPECT_FALSE(can_update(request));
        expect_same_calendar(request);
    }
}

// A library without the derived indexes (an older build's, or restored from an older backup)
// answers the same; migrate adds them again, and a copy made with them opens and answers the
// same too.
TEST_P(ReadModelEquivalenceTest, SameRowsWithoutTheDerivedIndexesAndInACopy) {
    ASSERT_TRUE(db().exec("BEGIN"));
    generate();
    bump(true);
    ASSERT_TRUE(db().exec("COMMIT"));
    // Only the indexes go; the rows stay as generated, so a difference in the answers could come
    // from the way they are read alone.
    for (const auto name : derived_index_names())
        ASSERT_TRUE(db().exec("DROP INDEX " + std::string(name)));
    expect_same_everything();

    // Run on a library that is already set up, so here it has to add what is missing and leave the
    // rest as it is.
    ASSERT_TRUE(migrate(db()));
    for (const auto name : derived_index_names()) {
        EXPECT_EQ(testing::query_int(db(),
                                     "SELECT count(*) FROM sqlite_master WHERE type='index' "
                                     "AND name='" +
                                         std::string(name) + "'"),
                  1)
            << name;
    }

    const std::string copy_path = dir_.file("copy.sqlite3");
    {
        // The inner block closes this connection before the copy is opened again below. Migrating
        // the copy, which already has the indexes, must succeed too.
        auto copy = open_connection(copy_path);
        ASSERT_TRUE(copy);
        ASSERT_TRUE(copy_database(db(), *copy));
        ASSERT_TRUE(migrate(*copy));
        ASSERT_EQ(testing::query_text(*copy, "PRAGMA integrity_check"), "ok");
    }
    // Both the connection and the store have to move to the copy. The reference reads through db_
    // and the answers through store_, so changing one alone would compare two different files.
    db_ = std::make_unique<Connection>(std::move(*open_connection(copy_path)));
    store_ = std::make_unique<Store>(copy_path, "copy-session", fakes().services());
    expect_same_everything();
}

// Each of the four tests runs once for each seed, twelve runs in all.
INSTANTIATE_TEST_SUITE_P(Seeds, ReadModelEquivalenceTest, ::testing::Values(1U, 2U, 3U));

}  // namespace
}  // namespace ferncrest::core
