// Generated libraries shared by the benchmarks: one managed location at /lib with one exclusion,
// files in 1,000 folders (one in a hundred inside a node_modules folder, one in 500 a favourite),
// 20 workspaces of 50 files, and optionally activities spread over one year (70 % modifications,
// 20 % discoveries, 5 % opens with their origins and scopes, 5 % links). Each library is made
// once with bulk SQL and kept beside the benchmark program for later runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "core/store/migrations.h"
#include "core/store/store.h"
#include "platform/services.h"

namespace ferncrest::bench {

inline constexpr double kDay = 86400000.0;
inline constexpr double kYearStart = 1.7e12;  // activities run for 365 days from here

// Ends the program with a message when `outcome` (a Status or a Result) failed.
template <class Outcome>
void check(const Outcome& outcome, const char* what) {
    if (!outcome) {
        std::cerr << what << " failed: " << outcome.error().code << "\n";
        std::exit(1);
    }
}

struct LibraryShape {
    std::string label;  // part of the file name: <label>-<files>-v<version>.sqlite3
    int version = 1;    // raise when the generated content changes
    int64_t files = 0;
    int64_t activities = 0;
    std::string root = "/lib";  // the managed location's folder; files lie below it
    // SQL expressions over the row number `i`: the file name, and the folder below /lib.
    std::string name_sql = "printf('file%d.txt',i)";
    std::string folder_sql = "printf('d%d',i%1000)";
    // Runs before the rows are made (temporary tables the expressions read, for example).
    std::string setup_sql;
    // Runs inside the generating transaction after the rows (a search index, for example).
    std::function<void(core::Connection&)> finish;
};

// 20 workspaces of 50 of the first `files` resources.
inline std::string workspaces_sql(int64_t files) {
    return R"sql(
WITH RECURSIVE w(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM w WHERE i+1<20)
INSERT INTO workspaces(id,name,created_at,sort_order) SELECT printf('w%02d',i),printf('Workspace %d',i),i,0 FROM w;
WITH RECURSIVE l(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM l WHERE i+1<1000)
INSERT INTO workspace_resources(workspace_id,resource_id,added_at)
SELECT printf('w%02d',i%20),printf('r%08d',(i*37)%)sql" +
           std::to_string(files) + R"sql(),0 FROM l WHERE true ON CONFLICT DO NOTHING;
)sql";
}

// `count` activities over one year, each about the resource numbered by `resource_sql` (an SQL
// expression over the row number `j`), with the origins of those about files and their scopes in
// the files' managed locations.
inline std::string activities_sql(int64_t count, const std::string& resource_sql) {
    const std::string start = std::to_string(kYearStart);
    const std::string step = std::to_string(365.0 * kDay / static_cast<double>(count));
    return R"sql(
WITH RECURSIVE c(j) AS (SELECT 0 UNION ALL SELECT j+1 FROM c WHERE j+1<)sql" +
           std::to_string(count) + R"sql()
INSERT INTO activities(id,kind,name,resource_id,at,source,file_modified_at)
SELECT printf('a%08d',j),
  CASE WHEN j%20<14 THEN 'file_modified' WHEN j%20<18 THEN 'file_discovered'
       WHEN j%20=18 THEN 'opened' ELSE 'linked' END,
  '',printf('r%08d',)sql" +
           resource_sql + R"sql(),)sql" + start + "+j*" + step + R"sql(,
  CASE WHEN j%20<18 THEN 'filesystem' ELSE 'app' END,
  CASE WHEN j%20<14 THEN )sql" +
           start + "+j*" + step + R"sql(-5000 END FROM c;
INSERT INTO activity_origins(activity_id,observed_resource_id,identity)
SELECT a.id,a.resource_id,r.identity FROM activities a JOIN resources r ON r.id=a.resource_id
WHERE r.kind='file';
INSERT INTO activity_root_scopes(activity_id,root_id,root_identity,relative_path)
SELECT o.activity_id,fr.root_id,rl.identity,substr(r.location,length(sr.path)+2)
FROM activity_origins o JOIN resources r ON r.id=o.observed_resource_id
JOIN file_roots fr ON fr.resource_id=r.id JOIN scan_roots sr ON sr.id=fr.root_id
JOIN root_locators rl ON rl.root_id=sr.id;
)sql";
}

inline std::string generation_sql(const LibraryShape& shape) {
    const std::string n = std::to_string(shape.files);
    std::string sql = "CREATE TEMP TABLE bench_root AS SELECT '" + shape.root + "' AS path;" +
                      R"sql(
INSERT INTO scan_roots(id,path,active,paused,scan_state) SELECT 'root',path,1,0,'completed' FROM bench_root;
INSERT INTO root_locators(root_id,identity,bookmark,valid) VALUES('root','win:1:[1]:1',NULL,1);
INSERT INTO scan_exclusions(root_id,relative_path) VALUES('root','excluded');
WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i+1<)sql" +
                      n + R"sql(),
  f(i,name,folder) AS (SELECT i,)sql" +
                      shape.name_sql + "," + shape.folder_sql + R"sql( FROM c)
INSERT INTO resources(id,kind,name,location,identity,modified_at,size,favorite,created_at)
SELECT printf('r%08d',i),'file',name,
  printf('%s/%s/%s%s',(SELECT path FROM bench_root),folder,CASE WHEN i%100=7 THEN 'node_modules/' ELSE '' END,name),
  printf('id-%d',i),1.6e12+((i*7919)%)sql" +
                      n + R"sql()*1000.0,1000,i%500=3,0 FROM f;
INSERT INTO file_roots(root_id,resource_id,generation) SELECT 'root',id,0 FROM resources;
)sql" + workspaces_sql(shape.files);
    if (shape.activities > 0)
        sql += activities_sql(shape.activities, "(j*104729)%" + n);
    return sql + "UPDATE settings SET value=value+1;\nDROP TABLE temp.bench_root;\n";
}

inline std::string library_path(const std::filesystem::path& folder, const LibraryShape& shape) {
    return (folder / (shape.label + "-" + std::to_string(shape.files) + "-v" +
                      std::to_string(shape.version) + ".sqlite3"))
        .string();
}

// Writes a library made by `setup_sql`, then `content_sql` and `finish` in one transaction, to a
// partial file and renames it when complete.
inline void generate_from_sql(const std::string& path, const std::string& setup_sql,
                              const std::string& content_sql,
                              const std::function<void(core::Connection&)>& finish) {
    namespace fs = std::filesystem;
    const std::string partial = path + ".partial";
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(partial + suffix);
    std::cerr << "generating " << path << " ...\n";
    const auto started = std::chrono::steady_clock::now();
    {
        auto connection = core::open_connection(partial);
        if (!connection) {
            std::cerr << "cannot create " << partial << "\n";
            std::exit(1);
        }
        check(core::migrate(*connection), "migrate");
        check(connection->exec("PRAGMA synchronous=OFF;"), "pragma");
        if (!setup_sql.empty())
            check(connection->exec(setup_sql), "setup");
        check(connection->exec("BEGIN;"), "begin");
        check(connection->exec(content_sql), "generate");
        if (finish)
            finish(*connection);
        check(connection->exec("COMMIT; PRAGMA wal_checkpoint(TRUNCATE);"), "commit");
    }  // the application never runs ANALYZE, so neither does the generator
    fs::rename(partial, path);
    for (const char* suffix : {"-wal", "-shm"})
        fs::remove(partial + suffix);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::cerr << "generated in " << took.count() << " s\n";
}

// Writes the library of `shape` to a partial file and renames it when complete.
inline void generate(const std::string& path, const LibraryShape& shape) {
    generate_from_sql(path, shape.setup_sql, generation_sql(shape), shape.finish);
}

// The folder of this program, where the generated libraries are kept.
inline std::filesystem::path program_folder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

// The path of the library of `shape` beside this program, generated when missing.
inline std::string generated_library(const LibraryShape& shape) {
    const std::string path = library_path(program_folder(), shape);
    if (!std::filesystem::exists(path))
        generate(path, shape);
    return path;
}

// An empty file at `prefix` + the location of every file resource of the library at
// `database_path`, with the folders they need.
inline void write_file_tree(const std::string& database_path, const std::string& prefix) {
    namespace fs = std::filesystem;
    auto connection = core::open_connection(database_path);
    check(connection, "open");
    auto statement = connection->prepare("SELECT location FROM resources WHERE kind='file'");
    check(statement, "prepare");
    fs::path made_folder;
    check(core::for_each_row(**statement,
                             [&](const core::Statement& row) -> core::Status {
                                 FC_TRY(const auto location, row.get_text(0));
                                 const fs::path path = prefix + location;
                                 if (path.parent_path() != made_folder) {
                                     fs::create_directories(path.parent_path());
                                     made_folder = path.parent_path();
                                 }
                                 const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
                                 if (fd >= 0)
                                     ::close(fd);
                                 return {};
                             }),
          "file tree");
}

// The Store of the library of `shape` beside this program, generated when missing. One Store per
// library for the life of the program.
inline core::Store& cached_library(const LibraryShape& shape) {
    static std::map<std::string, std::unique_ptr<core::Store>> stores;
    const std::string path = generated_library(shape);
    auto& store = stores[path];
    if (!store) {
        const platform::Services& system = platform::system_services();
        store = std::make_unique<core::Store>(path, system.ids.new_uuid(), system);
    }
    return *store;
}

}  // namespace ferncrest::bench
