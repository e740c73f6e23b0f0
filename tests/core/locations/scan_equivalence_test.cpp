// The scan writes exactly the rows the scan as it was before its pipeline wrote
// (tests/support/reference_scan.h): two libraries scan the same generated trees (Chinese and
// English names, an excluded folder, skipped folders, links, a hard link, a pipe, a name that is
// not UTF-8, a managed location nested in another), one with each scan, through rounds of
// changes on disk; after every round every table is the same in both but for the ids and times
// that are random or current, and in each library the search documents are what a rebuild
// writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/catalog/mutations.h"
#include "core/library/search_index.h"
#include "core/locations/location_jobs.h"
#include "core/locations/scanning.h"
#include "core/store/migrations.h"
#include "tests/support/db_helpers.h"
#include "tests/support/fake_services.h"
#include "tests/support/reference_scan.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;

// Every table as rows of text, sorted: ids that are random are replaced by what they stand for
// (a resource by its file identity, a location by its folder), and times that are current are
// left out.
using Dump = std::map<std::string, std::vector<std::string>>;

// Each table's rows in comparable form, by table name; every other table is compared whole.
const std::map<std::string, std::string>& comparable_rows() {
    static const std::map<std::string, std::string> sql = {
        {"resources",
         "SELECT kind,name,location,identity,modified_at,size,status,favorite FROM resources"},
        {"file_roots",
         "SELECT s.path,r.identity,f.generation FROM file_roots f JOIN scan_roots s ON "
         "s.id=f.root_id JOIN resources r ON r.id=f.resource_id"},
        {"activities",
         "SELECT a.kind,a.name,r.identity,a.source,a.file_modified_at FROM activities a LEFT "
         "JOIN resources r ON r.id=a.resource_id"},
        {"activity_origins",
         "SELECT a.kind,r.identity,a.file_modified_at,seen.identity,o.identity FROM "
         "activity_origins o JOIN activities a ON a.id=o.activity_id LEFT JOIN resources r ON "
         "r.id=a.resource_id LEFT JOIN resources seen ON seen.id=o.observed_resource_id"},
        {"activity_root_scopes",
         "SELECT a.kind,r.identity,a.file_modified_at,s.path,c.root_identity,c.relative_path,"
         "c.retired_location_valid FROM activity_root_scopes c JOIN activities a ON "
         "a.id=c.activity_id LEFT JOIN resources r ON r.id=a.resource_id JOIN scan_roots s ON "
         "s.id=c.root_id"},
        {"search_documents",
         "SELECT coalesce(r.identity,d.entity_id),d.kind,d.name,d.location,d.modified_at,t.text,"
         "h.tokens,n.name FROM search_documents d LEFT JOIN resources r ON r.id=d.entity_id LEFT "
         "JOIN search_tri t ON t.rowid=d.rowid LEFT JOIN search_short h ON h.rowid=d.rowid LEFT "
         "JOIN search_names n ON n.rowid=d.rowid"},
        {"scan_roots",
         "SELECT path,active,paused,generation,scan_state,scanned,failures FROM scan_roots"},
        {"root_locators",
         "SELECT s.path,l.identity,l.bookmark,l.valid FROM root_locators l JOIN scan_roots s ON "
         "s.id=l.root_id"},
        {"scan_exclusions",
         "SELECT s.path,e.relative_path FROM scan_exclusions e JOIN scan_roots s ON "
         "s.id=e.root_id"},
        {"root_aliases",
         "SELECT s.path,a.path FROM root_aliases a JOIN scan_roots s ON s.id=a.root_id"},
        {"operations", "SELECT payload FROM operations"},
    };
    return sql;
}

std::vector<std::string> rows_of(Connection& connection, const std::string& sql) {
    std::vector<std::string> rows;
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement) << sql;
    if (!statement) {
        return rows;
    }
    sqlite3_stmt* raw = (*statement)->raw();
    while (sqlite3_step(raw) == SQLITE_ROW) {
        std::string row;
        for (int column = 0; column < sqlite3_column_count(raw); ++column) {
            const auto* value = sqlite3_column_text(raw, column);
            row += value != nullptr
                       ? std::string(reinterpret_cast<const char*>(value),
                                     static_cast<size_t>(sqlite3_column_bytes(raw, column)))
                       : std::string("NULL");
            row += '|';
        }
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

Dump dump(Connection& connection) {
    Dump tables;
    for (const auto& name :
         rows_of(connection,
                 "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT "
                 "LIKE 'sqlite_%' AND name NOT LIKE 'search_tri%' AND name NOT "
                 "LIKE 'search_short%' AND name NOT LIKE 'search_names%'")) {
        const std::string table = name.substr(0, name.size() - 1);
        const auto comparable = comparable_rows().find(table);
        tables[table] = rows_of(connection, comparable != comparable_rows().end()
                                                ? comparable->second
                                                : "SELECT * FROM \"" + table + "\"");
    }
    return tables;
}

// One library over the shared tree, with the locations it manages.
struct Library {
    explicit Library(const fs::path& data) {
        fs::create_directories(data);
        store = std::make_unique<Store>((data / "ferncrest.sqlite3").string(),
                                        services.ids.new_uuid(), services.services());
        auto connection = open_connection(store->database_path);
        EXPECT_TRUE(connection && migrate(*connection));
        db = std::make_unique<Connection>(std::move(*connection));
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::string add(const std::string& folder) {
        auto id = add_location(*store, folder);
        EXPECT_TRUE(id);
        return id ? *id : std::string();
    }
    void exclude(const std::string& location_id, const std::string& relative) {
        const MutationRequest request{services.ids.new_uuid(),
                                      mutations::Exclude{location_id, relative}};
        EXPECT_TRUE(apply_mutation(*store, request));
    }

    // The search documents with their full-text rows, by entity (rowids left out).
    std::vector<std::string> documents() {
        return rows_of(*db, comparable_rows().at("search_documents"));
    }
    // Whether a rebuild writes the documents the library holds; the library stays as it was.
    void expect_documents_equal_a_rebuild() {
        const auto kept = documents();
        ASSERT_TRUE(db->exec("BEGIN IMMEDIATE"));
        ASSERT_TRUE(rebuild_search_index(*db));
        EXPECT_EQ(documents(), kept);
        ASSERT_TRUE(db->exec("ROLLBACK"));
    }

    testing::FakeServices services;
    std::unique_ptr<Store> store;
    std::unique_ptr<Connection> db;
};

constexpr const char* kWords[] = {"报告", "report", "会议记录", "notes", "季度总结",
                                  "Plan", "项目 A", "draft-2",  "资料",  "IMG_0042"};
constexpr const char* kFolders[] = {"项目",         "docs",     "资料 2024",  "archive",
                                    "inner-内/sub", "inner-内", "excluded-2", "深/层/文件夹"};

class ScanEquivalenceTest : public ::testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        random_.seed(GetParam());
        fs::create_directories(dir_.path() / "tree");
        tree_ = fs::canonical(dir_.path() / "tree").string();
        build_tree();
        for (Library* library : {&reference_, &pipeline_}) {
            ids_.push_back({library->add(tree_), library->add(tree_ + "/inner-内")});
            library->exclude(ids_.back()[0], "excluded");
        }
    }

    std::string path(const std::string& relative) const { return tree_ + "/" + relative; }
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    template <class T, size_t N>
    const char* pick_from(const T (&values)[N]) {
        return values[pick(N)];
    }

    void write_file(const std::string& relative, const std::string& content) {
        fs::create_directories(fs::path(path(relative)).parent_path());
        std::ofstream(path(relative), std::ios::binary | std::ios::trunc) << content;
    }
    std::string new_name() {
        return std::string(pick_from(kFolders)) + "/" + pick_from(kWords) + " " +
               std::to_string(next_++) + (pick(2) == 0 ? ".docx" : ".txt");
    }

    void build_tree() {
        for (int i = 0; i < 240; ++i) {
            write_file(new_name(), std::string(pick(50), 'x'));
        }
        write_file(".git/config", "x");
        write_file("node_modules/pkg/index.js", "x");
        write_file("项目/.cache/blob", "x");
        write_file("项目/.git", "a file named .git is scanned");
        write_file("excluded/hidden.txt", "x");
        write_file("excluded/deeper/more.txt", "x");
        write_file("linked/target.txt", "target");
        fs::create_symlink(path("linked/target.txt"), path("linked/link-to-file"));
        fs::create_directory_symlink(path("docs"), path("linked/link-to-folder"));
        fs::create_directory_symlink(dir_.path(), path("linked/link-outside"));
        write_file("hard/one.txt", "one file, two names");
        fs::create_hard_link(path("hard/one.txt"), path("hard/two.txt"));
        ASSERT_EQ(::mkfifo(path("docs/pipe").c_str(), 0600), 0);
        write_file("docs/bad\xFFname.txt", "not UTF-8");
    }

    // The files of the tree, regular ones only, outside the skipped and excluded folders.
    std::vector<std::string> files() {
        std::vector<std::string> found;
        for (auto it = fs::recursive_directory_iterator(tree_);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string relative = fs::relative(it->path(), tree_).string();
            if (it->is_symlink() || relative.starts_with("linked") ||
                relative.starts_with(".git") || relative.starts_with("node_modules") ||
                relative.starts_with("excluded/") || relative.starts_with("hard")) {
                continue;
            }
            if (it->is_regular_file()) {
                found.push_back(relative);
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Changes on disk between two rounds of scans.
    void change_tree() {
        auto all = files();
        std::shuffle(all.begin(), all.end(), random_);
        size_t at = 0;
        const auto next = [&]() -> std::string { return at < all.size() ? all[at++] : ""; };
        for (int i = 0; i < 12; ++i) {  // saved: new content and time
            const std::string file = next();
            write_file(file, std::string(pick(80) + 1, 'y'));
            const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000 + next_++, 0}};
            ::utimensat(AT_FDCWD, path(file).c_str(), times, 0);
        }
        for (int i = 0; i < 8; ++i) {  // renamed or moved, into the other location too
            const std::string file = next();
            const std::string moved = new_name();
            fs::create_directories(fs::path(path(moved)).parent_path());
            fs::rename(path(file), path(moved));
        }
        for (int i = 0; i < 6; ++i) {  // deleted
            fs::remove(path(next()));
        }
        for (int i = 0; i < 5; ++i) {  // replaced by another file at the same path
            const std::string file = next();
            write_file(file + ".new", "replacement");
            fs::rename(path(file + ".new"), path(file));
        }
        {  // replaced by a folder
            const std::string file = next();
            fs::remove(path(file));
            write_file(file + "/inside.txt", "x");
        }
        for (int i = 0; i < 15; ++i) {  // new
            write_file(new_name(), std::string(pick(40), 'z'));
        }
    }

    // Both libraries scan both locations, in the same order.
    void scan_both() {
        for (size_t which = 0; which < 2; ++which) {
            ASSERT_TRUE(testing::reference::scan_location(*reference_.store, ids_[0][which]));
            ASSERT_TRUE(scan_location(*pipeline_.store, ids_[1][which]));
        }
    }

    void expect_same_rows(const std::string& round) {
        SCOPED_TRACE(round);
        const Dump expected = dump(*reference_.db);
        const Dump actual = dump(*pipeline_.db);
        ASSERT_EQ(expected.size(), actual.size());
        for (const auto& [table, rows] : expected) {
            EXPECT_EQ(actual.at(table), rows) << table;
        }
        EXPECT_GT(expected.at("resources").size(), 200u);
        reference_.expect_documents_equal_a_rebuild();
        pipeline_.expect_documents_equal_a_rebuild();
    }

    testing::TempDir dir_;
    std::string tree_;
    std::mt19937 random_;
    int next_ = 0;
    Library reference_{dir_.path() / "reference"};
    Library pipeline_{dir_.path() / "pipeline"};
    std::vector<std::vector<std::string>> ids_;  // per library: outer, inner
};

TEST_P(ScanEquivalenceTest, TheScanWritesTheRowsTheScanBeforeItsPipelineWrote) {
    scan_both();
    expect_same_rows("first scans");
    scan_both();
    expect_same_rows("unchanged rescans");
    for (int round = 1; round <= 3; ++round) {
        change_tree();
        scan_both();
        expect_same_rows("after changes " + std::to_string(round));
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScanEquivalenceTest, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace ferncrest::core
