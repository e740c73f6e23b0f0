// The floor a scan is measured against: exactly the rows a first scan of a tree writes (file
// resources, their location memberships, "file_discovered" activities with their origins and
// scopes, search documents and both full-text rows), inserted alone in batches of the scan's size
// with the full-text rows last; and for a rescan of the unchanged tree, the look-ups and the file
// checks it cannot do without: each file looked at twice (when it is walked, and again before its
// batch), its resource and its search document looked up, its generation stamped.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_library.h"
#include "core/library/search_index.h"
#include "core/library/search_text.h"
#include "core/locations/scan_writer.h"
#include "core/store/file_identity.h"
#include "core/store/store.h"
#include "platform/directory_walker.h"

namespace ferncrest::bench {

// Ends the program when a look at the file system failed.
template <class T>
void check_look(const platform::FsResult<T>& outcome, const char* what) {
    if (!outcome) {
        std::cerr << what << " failed: errno " << outcome.error().system_code << "\n";
        std::exit(1);
    }
}

// One regular file of the tree, as the scan would record it.
struct FloorFile {
    std::string location;
    std::string name;
    std::string identity;
    double size = 0;
    double modified_at = 0;
};

// Every regular file under `folder` (links not followed), in walk order.
inline std::vector<FloorFile> floor_files(const platform::Services& platform,
                                          const std::string& folder) {
    std::vector<FloorFile> files;
    auto walk = platform.walker.walk(folder, platform::WalkOptions{.metadata = true});
    while (const platform::WalkItem* item = walk->next()) {
        if (item->is_error() || item->kind != platform::EntryKind::file) {
            continue;
        }
        auto entry = platform.files.canonical_entry(item->path);
        check_look(entry, "look at a file");
        auto identity = core::file_identity_from((*entry)->identity);
        check(identity, "read a file's identity");
        files.push_back(FloorFile{item->path, std::string(item->name()), *identity,
                                  static_cast<double>((*entry)->metadata.size),
                                  core::modified_ms((*entry)->metadata)});
    }
    return files;
}

// Runs `sql` with `args` on a prepared statement.
template <class... Args>
void floor_run(core::Statement& statement, const Args&... args) {
    statement.reset();
    check(statement.bind_all(args...), "bind");
    check(statement.run(), "insert");
}

// The rows of a first scan of `files` into the location `root_id` (whose folder is `folder` and
// whose locator identity is `root_identity`), as the scan's first generation.
inline void floor_initial(core::Store& store, core::Connection& connection,
                          const std::string& root_id, const std::string& folder,
                          const std::string& root_identity, const std::vector<FloorFile>& files) {
    const platform::Services& platform = store.platform();
    const auto prepare = [&](const char* sql) { return connection.prepare(sql).value(); };
    const auto resource = prepare(
        "INSERT INTO resources(id,kind,name,location,identity,modified_at,size,status,created_at) "
        "VALUES(?1,'file',?2,?3,?4,?5,?6,'available',?7)");
    const auto member = prepare("INSERT INTO file_roots VALUES(?1,?2,1)");
    const auto activity = prepare(
        "INSERT INTO activities(id,kind,name,resource_id,at,source,file_modified_at) "
        "VALUES(?1,'file_discovered',?2,?3,?4,'filesystem',?5)");
    const auto origin = prepare("INSERT INTO activity_origins VALUES(?1,?2,?3)");
    const auto scope = prepare(
        "INSERT INTO activity_root_scopes(activity_id,root_id,root_identity,relative_path) "
        "VALUES(?1,?2,?3,?4)");
    const auto document = prepare(
        "INSERT INTO search_documents(entity_id,kind,name,location,modified_at) "
        "VALUES(?1,'file',?2,?3,?4)");
    const auto trigrams = prepare("INSERT INTO search_tri(rowid,text) VALUES(?1,?2)");
    const auto tokens = prepare("INSERT INTO search_short(rowid,tokens) VALUES(?1,?2)");
    const auto counters = prepare("UPDATE scan_roots SET scanned=?1,failures=0 WHERE id=?2");
    const auto revision = prepare("UPDATE settings SET value=value+1 WHERE key='revision'");
    check(connection.exec("UPDATE scan_roots SET generation=1 WHERE id='" + root_id + "'"),
          "start");
    struct FullText {
        int64_t rowid;
        std::string text;
        std::string tokens;
    };
    for (size_t start = 0; start < files.size(); start += core::kScanBatchSize) {
        check(connection.exec("BEGIN IMMEDIATE"), "begin");
        std::vector<FullText> full_text;
        const size_t end = std::min(files.size(), start + core::kScanBatchSize);
        for (size_t i = start; i < end; ++i) {
            const FloorFile& file = files[i];
            const std::string id = platform.ids.new_uuid();
            const std::string activity_id = platform.ids.new_uuid();
            const double now = platform.clock.now_ms();
            floor_run(*resource, id, file.name, file.location, file.identity, file.modified_at,
                      file.size, now);
            floor_run(*member, root_id, id);
            floor_run(*activity, activity_id, file.name, id, now, file.modified_at);
            floor_run(*origin, activity_id, id, file.identity);
            floor_run(*scope, activity_id, root_id, root_identity,
                      file.location.substr(folder.size() + 1));
            const std::string name = core::to_nfc(file.name);
            const std::string location = core::to_nfc(file.location);
            floor_run(*document, id, name, location, file.modified_at);
            full_text.push_back({sqlite3_last_insert_rowid(connection.raw()),
                                 name + "\n" + location, core::short_tokens(name, location)});
        }
        for (const auto& rows : full_text) {
            floor_run(*trigrams, rows.rowid, rows.text);
            floor_run(*tokens, rows.rowid, rows.tokens);
        }
        floor_run(*counters, static_cast<int64_t>(end), root_id);
        floor_run(*revision);
        check(connection.exec("COMMIT"), "commit");
    }
    check(
        connection.exec("UPDATE scan_roots SET scan_state='completed' WHERE id='" + root_id + "'"),
        "end");
}

// What a rescan of the unchanged tree cannot do without, for each file of `files` already
// recorded in the location `root_id`: two looks at the file, the look-ups of its resource and
// its search document, and its generation stamped, in batches of the scan's size.
inline void floor_rescan(core::Store& store, core::Connection& connection,
                         const std::string& root_id, const std::vector<FloorFile>& files) {
    const platform::FileSystem& system = store.platform().files;
    const auto find = connection.prepare("SELECT id FROM resources WHERE identity=?").value();
    const auto document = connection
                              .prepare(
                                  "SELECT EXISTS(SELECT 1 FROM search_tri WHERE "
                                  "rowid=d.rowid) AND EXISTS(SELECT 1 FROM search_short "
                                  "WHERE rowid=d.rowid) FROM search_documents d WHERE "
                                  "entity_id=?")
                              .value();
    const auto stamp = connection
                           .prepare(
                               "UPDATE file_roots SET generation=generation+1 WHERE "
                               "root_id=?1 AND resource_id=?2")
                           .value();
    for (size_t start = 0; start < files.size(); start += core::kScanBatchSize) {
        const size_t end = std::min(files.size(), start + core::kScanBatchSize);
        for (size_t i = start; i < end; ++i) {
            check_look(system.canonical_entry(files[i].location), "look at a file");
        }
        check(connection.exec("BEGIN IMMEDIATE"), "begin");
        for (size_t i = start; i < end; ++i) {
            check_look(system.canonical_entry(files[i].location), "look at a file again");
            find->reset();
            check(find->bind(1, files[i].identity), "bind");
            check(find->step(), "find");
            const std::string id = find->get_text(0).value();
            find->reset();
            document->reset();
            check(document->bind(1, id), "bind");
            check(document->step(), "check the document");
            document->reset();
            floor_run(*stamp, root_id, id);
        }
        check(connection.exec("COMMIT"), "commit");
    }
}

}  // namespace ferncrest::bench
