// Generated libraries for the read-model benchmark, made once with bulk SQL (through
// bench_library.h) and kept in a folder for later runs (readmodel-<shape>-v<N>.sqlite3). Their
// content is the read model's own: web links, favourites, opens and locations of several states.
//
// Every library holds 1,000,000 activities over one year (70 % modifications, 20 % discoveries,
// 5 % opens, 5 % links) about its resources, 20 workspaces of 50 resources, one favourite in 500
// and one web link in 50 (each opened now and then); one file in a hundred lies in a node_modules
// folder. The shapes:
// - "small": 10,000 resources in one managed location;
// - "large": 1,000,000 resources in one managed location;
// - "sparse": 1,000,000 resources over ten managed locations, of which five are inactive and
//   four hold all their files inside an excluded folder: 90 % of the files are inaccessible.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/bench_library.h"

namespace ferncrest::bench {

inline constexpr int kLibraryVersion = 3;
inline constexpr int64_t kActivities = 1000000;

struct ReadModelShape {
    const char* name;
    int64_t files;
    bool sparse;
};

inline constexpr ReadModelShape kShapes[] = {
    {"small", 10000, false},
    {"large", 1000000, false},
    {"sparse", 1000000, true},
};

inline std::string library_file(const std::filesystem::path& folder, const ReadModelShape& shape) {
    return (folder / ("readmodel-" + std::string(shape.name) + "-v" +
                      std::to_string(kLibraryVersion) + ".sqlite3"))
        .string();
}

// Managed locations: "root0" … at "/lib0" … for the sparse shape (1–5 inactive, 6–9 with the
// exclusion "excluded" that holds all their files), one "root0" at "/lib" otherwise.
inline std::string roots_sql(const ReadModelShape& shape) {
    const int roots = shape.sparse ? 10 : 1;
    return "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM k WHERE i+1<" +
           std::to_string(roots) +
           ")\n"
           "INSERT INTO scan_roots(id,path,active,paused,scan_state) SELECT 'root'||i,"
           "CASE WHEN " +
           std::to_string(roots) +
           "=1 THEN '/lib' ELSE '/lib'||i END,NOT (i BETWEEN 1 AND 5),0,'completed' FROM k;\n"
           "INSERT INTO root_locators(root_id,identity,bookmark,valid) "
           "SELECT id,'win:1:['||id||']:1',NULL,1 FROM scan_roots;\n"
           "INSERT INTO scan_exclusions(root_id,relative_path) SELECT id,'excluded' FROM "
           "scan_roots;\n";
}

inline std::string content_sql(const ReadModelShape& shape) {
    const std::string n = std::to_string(shape.files);
    const std::string root_of = shape.sparse ? "(i%10)" : "0";
    const std::string sub = shape.sparse ? "CASE WHEN i%10>=6 THEN 'excluded/' ELSE '' END" : "''";
    return roots_sql(shape) +
           "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i+1<" + n +
           ")\n"
           "INSERT INTO resources(id,kind,name,location,identity,modified_at,size,favorite,"
           "created_at)\n"
           "SELECT printf('r%08d',i),CASE WHEN i%50=12 THEN 'web' ELSE 'file' END,"
           "CASE WHEN i%50=12 THEN printf('Page %d',i) ELSE printf('file%d.txt',i) END,"
           "CASE WHEN i%50=12 THEN printf('https://example.org/page%d',i) ELSE "
           "(SELECT path FROM scan_roots WHERE id='root'||" +
           root_of + ")||'/'||" + sub +
           "||printf('d%d/%s',i%1000,CASE WHEN (i/10)%100=7 THEN 'node_modules/' ELSE '' END)||"
           "printf('file%d.txt',i) END,"
           "CASE WHEN i%50=12 THEN NULL ELSE printf('id-%d',i) END,"
           "1.6e12+((i*7919)%" +
           n +
           ")*1000.0,1000,(i/10)%500=3,0 FROM c;\n"
           "INSERT INTO file_roots(root_id,resource_id,generation) SELECT 'root'||" +
           (shape.sparse ? std::string("(CAST(substr(id,2) AS INTEGER)%10)") : std::string("0")) +
           ",id,0 FROM resources WHERE kind='file';\n" + workspaces_sql(shape.files) +
           activities_sql(kActivities, "(j*104729+j/20)%" + n) +
           "UPDATE settings SET value=value+1;\n";
}

// Generates the library into `path` (through a ".partial" file renamed once complete).
inline void generate_library(const std::string& path, const ReadModelShape& shape) {
    generate_from_sql(path, "", content_sql(shape), nullptr);
}

}  // namespace ferncrest::bench
