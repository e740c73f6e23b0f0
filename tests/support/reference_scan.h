// The scan as it was written before its pipeline, kept only as the reference that the scan's rows
// are compared with: every walked file canonicalised by canonical_path and handed to document
// continuity on its own, each batch on a new connection with its statements prepared anew, each
// file checked again on its own, and each recorded file's search document and activity scopes
// written as the file is recorded (the locations listed and checked again for every activity).
// It uses of the core only what the scan used before and still does unchanged.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "core/continuity/document_change.h"
#include "core/library/activity_origin.h"
#include "core/library/library_sql.h"
#include "core/library/root_locator.h"
#include "core/library/search_index.h"
#include "core/library/session.h"
#include "core/locations/scan_scope.h"
#include "core/locations/scanning.h"
#include "core/records/catalog.h"
#include "core/store/file_identity.h"
#include "core/store/paths.h"
#include "platform/path_text.h"

namespace ferncrest::testing::reference {

using core::Connection;
using core::Result;
using core::ScanCounters;
using core::ScanIdentity;
using core::ScannedFile;
using core::Status;
using core::Store;
using core::Transaction;

// Scans one location from start to finish. scan_location raises the location's generation, walks
// its tree and gathers prepared files into batches of up to kBatch, and write_batch checks each
// file again and records it, one transaction per batch. finish then sets the final state and, when
// nothing failed, marks the files missing that this scan did not see. The generation ties the
// steps together: a recorded file's file_roots row gets the scan's number, and write_batch and
// finish ask scan_is_current before they write, so an overtaken scan ends through
// end_interrupted_scan.
inline constexpr size_t kBatch = 100;

// ?1 is the location and ?2 its generation; finish has the {} marks filled in before use. A file
// with an older generation goes missing unless another available file seen by this scan has its
// path, an active grant holds it, or another active location saw it in its own current generation
// and still covers it without an exclusion. The rtrim plus separator gives each folder exactly one
// trailing separator, so "/a" becomes "/a/" and does not match "/ab/x". The plus in +kind keeps
// SQLite from using an index for that term.
inline constexpr std::string_view kMarkMissingTemplate =
    "UPDATE resources SET status='missing' WHERE +kind='file' AND status<>'missing' AND id "
    "IN(SELECT resource_id FROM file_roots WHERE root_id=?1 AND generation<>?2) AND NOT "
    "EXISTS(SELECT 1 FROM resources replacement JOIN file_roots seen ON "
    "seen.resource_id=replacement.id WHERE replacement.kind='file' AND "
    "replacement.id<>resources.id AND replacement.location=resources.location AND "
    "replacement.status='available' AND seen.root_id=?1 AND seen.generation=?2) AND NOT "
    "EXISTS(SELECT 1 FROM file_grants g WHERE g.resource_id=resources.id AND g.active=1) AND NOT "
    "EXISTS(SELECT 1 FROM file_roots f JOIN scan_roots s ON s.id=f.root_id WHERE "
    "f.resource_id=resources.id AND s.active=1 AND f.generation=s.generation AND s.id<>?1 AND NOT "
    "EXISTS(SELECT 1 FROM root_locators l WHERE l.root_id=s.id AND l.valid=0) AND "
    "instr(resources.location,rtrim(s.path,'{}')||'{}')=1 AND NOT EXISTS(SELECT 1 FROM "
    "scan_exclusions ex WHERE ex.root_id=s.id AND "
    "(resources.location=rtrim(s.path,'{}')||'{}'||ex.relative_path OR "
    "instr(resources.location,rtrim(s.path,'{}')||'{}'||ex.relative_path||'{}')=1)))";

// Runs `sql` with `args` on a new statement; the number of rows it changed.
template <class... Args>
Result<int64_t> changes(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY(auto statement, connection.prepare(sql));
    FC_TRY_VOID(statement->bind_all(args...));
    FC_TRY_VOID(statement->run());
    // SQLite reports the rows of the latest finished insert, update or delete on this connection,
    // so the count is read right after the run. An ignored insert, or an upsert whose WHERE
    // rejects the row, gives 0, which record() relies on to tell an unchanged file.
    return static_cast<int64_t>(sqlite3_changes64(connection.raw()));
}

// The origin and scopes of an activity about a file, as they were written: every location listed
// and checked on disk again for each activity.
inline Status record_origin(Connection& connection, const std::string& activity_id,
                            const std::string& resource_id, const platform::Services& platform) {
    std::string kind;
    std::optional<std::string> identity;
    std::string location;
    {
        FC_TRY(auto statement,
               connection.prepare("SELECT kind,identity,location FROM resources WHERE id=?"));
        FC_TRY(const auto row, core::first_row(std::move(statement), resource_id));
        if (!row) {
            return core::fail(core::database_error());
        }
        FC_TRY_VOID(core::read_columns(*row, kind, identity, location));
    }
    // Other kinds of resource get neither an origin nor scopes, and that is a success.
    if (kind != "file") {
        return {};
    }
    FC_TRY_VOID(changes(connection, "INSERT INTO activity_origins VALUES(?1,?2,?3)", activity_id,
                        resource_id, identity));
    FC_TRY(const auto locations, core::list_locations(connection));
    for (const auto& managed : locations) {
        // Each location that covers the file gets its own scope row, so a file under two nested
        // locations can get two.
        FC_TRY(const bool covers, core::location_covers(connection, managed, location, platform));
        if (!covers) {
            continue;
        }
        const auto folder = platform::path_components(managed.path);
        const auto full = platform::path_components(location);
        std::string relative;
        // Takes the components past the folder's own: with folder a, b and file a, b, c, d.txt the
        // index starts at 2 and the result is c and d.txt joined by the separator. No separator
        // goes in front of the first one.
        for (size_t i = folder.size(); i < full.size(); ++i) {
            relative +=
                (relative.empty() ? "" : std::string(core::kPathSeparator)) + std::string(full[i]);
        }
        // The inner SELECT is wrapped as a scalar, so there is always exactly one row: a location
        // without a locator gives NULL rather than no row, and the row can be read without a
        // check.
        FC_TRY(auto statement,
               connection.prepare("SELECT (SELECT identity FROM root_locators WHERE root_id=?)"));
        FC_TRY(const auto row, core::first_row(std::move(statement), managed.id));
        FC_TRY(const auto root_identity, row->get_optional_text(0));
        FC_TRY_VOID(changes(connection,
                            "INSERT INTO activity_root_scopes(activity_id,root_id,root_identity,"
                            "relative_path) VALUES(?1,?2,?3,?4)",
                            activity_id, managed.id, root_identity, relative));
    }
    return {};
}

// Turns a walked entry into a ScannedFile. The caller counts any error from here as one failure
// and goes on with the walk, so the error's content does not reach the result.
inline Result<ScannedFile> prepare_file(const platform::WalkItem& entry, Store& store,
                                        const std::string& folder) {
    const platform::FileSystem& files = store.platform().files;
    platform::FileMetadata metadata;
    // The walker's own metadata is used when it came with the entry; otherwise it is read without
    // following links, so that a link shows up as a link below.
    if (entry.metadata) {
        metadata = *entry.metadata;
    } else {
        auto read = files.metadata(entry.path, platform::LinkMode::no_follow);
        if (!read) {
            return core::fail(core::map_io_error({}));
        }
        metadata = *read;
    }
    auto canonical = files.canonical_path(entry.path);
    if (!canonical) {
        return core::fail(core::map_io_error({}));
    }
    // Comes before the checks below, so document continuity also hears of a path that is then
    // refused.
    FC_TRY_VOID(core::apply_document_change(store, *canonical));
    // The canonical path has its links resolved, so a path that leads out of the folder through a
    // link is refused here. A link itself is refused even when its target lies inside.
    if (!platform::path_is_within(*canonical, folder) || metadata.is_link) {
        return core::fail(core::AppError::make("not_authorized", "", ""));
    }
    const std::string_view name = entry.name();
    // Only the name must be valid UTF-8. A folder further up may have a name that is not; record()
    // replaces the invalid bytes when it writes the location.
    if (!base::is_valid_utf8(name)) {
        return core::fail(core::AppError::make("invalid_input", "", ""));
    }
    FC_TRY(auto identity, core::read_file_identity(files, *canonical));
    return ScannedFile{std::move(*canonical), std::string(name), std::move(identity),
                       static_cast<double>(metadata.size), core::modified_ms(metadata)};
}

// Up to a whole batch of walking lies between prepare_file and the write, so the file may have
// been removed, replaced or moved meanwhile. Returns the metadata read now, which is what gets
// recorded; the size and time from the walk are not used.
inline std::optional<platform::FileMetadata> recheck(const ScannedFile& file,
                                                     const platform::FileSystem& files) {
    auto metadata = files.metadata(file.location, platform::LinkMode::no_follow);
    if (!metadata || !core::is_regular_file(*metadata)) {
        return std::nullopt;
    }
    auto identity = core::read_file_identity(files, file.location);
    // Catches a different file that has taken over the same path since it was prepared.
    if (!identity || *identity != file.identity) {
        return std::nullopt;
    }
    auto canonical = files.canonical_path(file.location);
    // Catches a path that now runs through a link, for example when a parent folder was swapped
    // for one.
    if (!canonical || !platform::same_path_components(*canonical, file.location)) {
        return std::nullopt;
    }
    return *metadata;
}

// The resource's row as it was before this scan touched it, kept to tell a modification from a
// mere rename and to decide which path to keep.
struct Stored {
    double modified_at = 0;
    double size = 0;
    std::string name;
    std::string location;
};

// The file's resource id when one of its rows or its document changed.
inline Result<std::optional<std::string>> record(Store& store, Connection& connection,
                                                 const ScanIdentity& scan,
                                                 const std::string& folder,
                                                 const std::vector<std::string>& exclusions,
                                                 const ScannedFile& file,
                                                 const platform::FileMetadata& metadata) {
    const platform::Services& platform = store.platform();
    const double modified_at = core::modified_ms(metadata);
    const auto size = static_cast<double>(metadata.size);
    std::optional<std::string> found;
    {
        // The lookup goes by identity and not by path, so a renamed or moved file keeps its
        // resource id.
        FC_TRY(found, core::query_text_or_none(connection,
                                               "SELECT id FROM resources WHERE "
                                               "identity=?",
                                               file.identity));
    }
    std::optional<Stored> stored;
    std::string location = file.location;
    std::string name = file.name;
    if (found) {
        FC_TRY(
            auto statement,
            connection.prepare("SELECT modified_at,size,name,location FROM resources WHERE id=?"));
        FC_TRY(const auto row, core::first_row(std::move(statement), *found));
        if (!row) {
            return core::fail(core::database_error());
        }
        Stored read;
        FC_TRY_VOID(
            core::read_columns(*row, read.modified_at, read.size, read.name, read.location));
        stored = std::move(read);
        const auto app_folder = core::application_folder(store);
        bool keeps = false;
        // One file can have two paths, such as hard links /r/a and /r/b. When /r/a is stored and
        // /r/b is walked, the stored path stays as long as it lies in this folder, in scope and
        // not excluded, and still holds the same file; otherwise the row moves to /r/b. Without
        // this the row would switch paths within each scan. The path tests come first, so the disk
        // is asked only when they pass.
        if (!platform::same_path_components(stored->location, file.location) &&
            platform::path_is_within(stored->location, folder) &&
            core::in_scan_scope(stored->location, folder, app_folder, false) &&
            !core::matches_exclusion(exclusions, stored->location, folder)) {
            auto canonical = platform.files.canonical_path(stored->location);
            auto stored_metadata =
                platform.files.metadata(stored->location, platform::LinkMode::no_follow);
            keeps = canonical && platform::same_path_components(*canonical, stored->location) &&
                    stored_metadata &&
                    core::same_file_at(stored->location, file.identity, *stored_metadata,
                                       platform.files);
        }
        if (keeps) {
            location = stored->location;
            name = stored->name;
        }
    }
    // The database gets valid UTF-8 only, while the disk checks on the walked file use its
    // original bytes.
    const std::string location_text = base::replace_invalid_utf8(location);
    const std::string walked_text = base::replace_invalid_utf8(file.location);
    const std::string id = found ? *found : platform.ids.new_uuid();
    // Any other file resource that claims one of these paths loses its standing, as when a file
    // was replaced by one with a new identity. Both paths are named because the kept path and the
    // walked one can differ. The status test keeps the count at 0 when nothing is left to change.
    FC_TRY(const int64_t unconfirmed,
           changes(connection,
                   "UPDATE resources SET status='identity_unconfirmed' WHERE +kind='file' AND "
                   "location IN (?1,?3) AND id<>?2 AND status<>'identity_unconfirmed'",
                   location_text, id, walked_text));
    // The WHERE after DO UPDATE skips a row that already holds these values, so an unchanged file
    // counts as 0 here. The identity and created_at of an existing row are left as they are.
    FC_TRY(const int64_t upserted,
           changes(connection,
                   "INSERT INTO resources(id,kind,name,location,identity,modified_at,size,status,"
                   "created_at) VALUES(?1,'file',?2,?3,?4,?5,?6,'available',?7) ON CONFLICT(id) "
                   "DO UPDATE SET name=excluded.name,location=excluded.location,"
                   "modified_at=excluded.modified_at,size=excluded.size,status='available' WHERE "
                   "resources.name<>excluded.name OR resources.location<>excluded.location OR "
                   "resources.modified_at<>excluded.modified_at OR resources.size<>excluded.size "
                   "OR resources.status<>'available'",
                   id, name, location_text, file.identity, modified_at, size,
                   platform.clock.now_ms()));
    // Counts 1 only when the file is new to this location. For a known pair the insert is ignored
    // and the update below raises the generation instead.
    FC_TRY(const int64_t joined,
           changes(connection, "INSERT OR IGNORE INTO file_roots VALUES(?1,?2,?3)",
                   scan.location_id, id, scan.generation));
    // Marks the file as seen by this scan, which keeps finish from calling it missing. The count
    // is dropped on purpose of the result: a new generation alone is no change, or every rescan
    // would report every file.
    FC_TRY_VOID(changes(connection,
                        "UPDATE file_roots SET generation=?3 WHERE root_id=?1 AND resource_id=?2 "
                        "AND generation<>?3",
                        scan.location_id, id, scan.generation));
    // index_entity is not asked for a count, so the connection's running total before and after it
    // shows whether it wrote anything.
    const int64_t before = sqlite3_total_changes64(connection.raw());
    FC_TRY_VOID(core::index_entity(connection, id, "file", name, location_text, modified_at));
    const bool indexed = sqlite3_total_changes64(connection.raw()) != before;
    std::string_view kind;
    if (!found) {
        kind = core::activity_kind::kFileDiscovered;
    } else if (stored->modified_at != modified_at || stored->size != size) {
        kind = core::activity_kind::kFileModified;
    }
    if (!kind.empty()) {
        const std::string activity_id = platform.ids.new_uuid();
        FC_TRY_VOID(changes(connection,
                            "INSERT INTO activities(id,kind,name,resource_id,at,source,"
                            "file_modified_at) VALUES(?1,?2,?6,?3,?4,'filesystem',?5)",
                            activity_id, kind, id, platform.clock.now_ms(), modified_at, name));
        // Must follow the upsert and the new activity: it reads the location back from the
        // resource's row, and its own rows refer to the activity's id.
        FC_TRY_VOID(record_origin(connection, activity_id, id, platform));
    } else if (unconfirmed == 0 && upserted == 0 && joined == 0 && !indexed) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(id);
}

// One batch; false when the scan is no longer current.
inline Result<bool> write_batch(Store& store, const ScanIdentity& scan,
                                std::vector<ScannedFile>& batch, ScanCounters& counters) {
    FC_TRY(const auto hold, core::hold_scan_writer(store));
    FC_TRY(auto connection, core::open_connection(store.database_path));
    // An immediate transaction takes SQLite's write lock at once, so no other connection can write
    // between the check that the scan is current and the commit.
    FC_TRY(auto transaction, Transaction::begin(connection, Transaction::Kind::Immediate));
    FC_TRY(const bool current, core::scan_is_current(hold.store_hold(), store, connection, scan));
    if (!current) {
        return false;
    }
    FC_TRY(const auto folder,
           core::query_text_or_none(connection, "SELECT path FROM scan_roots WHERE id=?",
                                    scan.location_id));
    if (!folder) {
        return core::fail(core::database_error());
    }
    FC_TRY(
        const auto exclusions,
        core::query_texts(connection, "SELECT relative_path FROM scan_exclusions WHERE root_id=?",
                          scan.location_id));
    // Takes the files out and leaves the caller an empty vector to fill again.
    const std::vector<ScannedFile> files = std::exchange(batch, {});
    bool changed = false;
    for (const auto& file : files) {
        const auto metadata = recheck(file, store.platform().files);
        if (!metadata) {
            // The file was already counted as scanned when it was prepared, so it now stands in
            // both counters.
            ++counters.failures;
            continue;
        }
        FC_TRY(const auto id,
               record(store, connection, scan, *folder, exclusions, file, *metadata));
        changed = changed || id.has_value();
    }
    // The counters are running totals, not this batch's share, and are committed together with its
    // files.
    FC_TRY_VOID(changes(connection, "UPDATE scan_roots SET scanned=?1,failures=?2 WHERE id=?3",
                        counters.scanned, counters.failures, scan.location_id));
    // At most one revision per batch, however many files changed, and none when record() found
    // them all unchanged.
    if (changed) {
        FC_TRY_VOID(core::bump_revision(connection, false));
    }
    FC_TRY_VOID(transaction.commit());
    return true;
}

// A check in a read session of its own, so the walk can notice that it was overtaken without
// starting a write.
inline Result<bool> currently(Store& store, const ScanIdentity& scan) {
    FC_TRY(auto session, core::ReadSession::open(store));
    return core::scan_is_current(session.hold(), store, session.connection(), scan);
}

// The end of a walk; false when the scan was overtaken meanwhile.
inline Result<bool> finish(Store& store, const ScanIdentity& scan, const ScanCounters& counters) {
    FC_TRY(auto session, core::WriteSession::begin(store, Transaction::Kind::Deferred));
    Connection& connection = session.connection();
    FC_TRY(const bool current, core::scan_is_current(session.hold(), store, connection, scan));
    if (!current) {
        return false;
    }
    int64_t missing = 0;
    std::string state = "partial_failure";
    // After a failure an unseen file may be the very one that could not be read, so nothing is
    // marked missing and the state stays partial_failure.
    if (counters.failures == 0) {
        FC_TRY(missing, changes(connection, core::with_path_separator(kMarkMissingTemplate),
                                scan.location_id, scan.generation));
        state = "completed";
    }
    FC_TRY_VOID(changes(connection,
                        "UPDATE scan_roots SET scan_state=?1,scanned=?2,failures=?3 WHERE id=?4",
                        state, counters.scanned, counters.failures, scan.location_id));
    // Only files gone missing count as a library change here; a new scan state or counter alone is
    // committed as unchanged.
    FC_TRY_VOID(missing > 0 ? session.commit(core::LibraryChange{}) : session.commit_unchanged());
    return true;
}

// The scan of one location, as it was.
inline Status scan_location(Store& store, const std::string& location_id) {
    FC_TRY_VOID(core::revalidate_locators(store));
    ScanIdentity scan;
    core::ManagedLocation location;
    {
        FC_TRY(auto session, core::WriteSession::open(store));
        Connection& connection = session.connection();
        FC_TRY(auto locations, core::list_locations(connection));
        // An unknown, inactive or paused location gives the same not_authorized error.
        const auto it = std::find_if(locations.begin(), locations.end(), [&](const auto& l) {
            return l.id == location_id && l.active && !l.paused;
        });
        if (it == locations.end()) {
            return core::fail(core::AppError::make("not_authorized", "", ""));
        }
        FC_TRY(const bool usable,
               core::root_locator_state(connection, location_id, store.platform()));
        if (!usable) {
            return core::fail(core::location_unavailable_error());
        }
        // Raising the generation makes all earlier sightings old at once. Going from 4 to 5, the
        // file_roots rows at 4 move to 5 as their files are met, and those still at 4 in the end
        // are candidates for missing.
        FC_TRY_VOID(changes(connection,
                            "UPDATE scan_roots SET generation=generation+1,scan_state='running',"
                            "scanned=0,failures=0 WHERE id=?",
                            location_id));
        FC_TRY(auto statement, connection.prepare("SELECT generation FROM scan_roots WHERE id=?"));
        FC_TRY(const auto row, core::first_row(std::move(statement), location_id));
        FC_TRY(const int64_t generation, row->get_int64(0));
        // The restore count is taken along with the generation, so the identity also names the
        // state of the store in which the scan began.
        scan = ScanIdentity{location_id, generation, store.restore_count.load()};
        location = *it;
    }
    ScanCounters counters;
    core::ScanWalk walk(store.platform().walker, location.path, location.exclusions,
                        core::application_folder(store));
    std::vector<ScannedFile> batch;
    const auto interrupted = [&] { return core::end_interrupted_scan(store, scan); };
    while (const platform::WalkItem* item = walk.next_scan_entry()) {
        // Holds at 0, 100, 200 and so on. `scanned` grows only with prepared files, so folders,
        // links and failures met at such a number each ask again.
        if (counters.scanned % kBatch == 0) {
            FC_TRY(const bool current, currently(store, scan));
            if (!current) {
                return interrupted();
            }
        }
        if (item->is_error()) {
            ++counters.failures;
            continue;
        }
        // Folders and links are neither scanned files nor failures.
        if (item->kind == platform::EntryKind::directory ||
            item->kind == platform::EntryKind::link) {
            continue;
        }
        auto prepared = prepare_file(*item, store, walk.location_folder());
        if (!prepared) {
            ++counters.failures;
            continue;
        }
        batch.push_back(std::move(*prepared));
        ++counters.scanned;
        if (batch.size() >= kBatch) {
            FC_TRY(const bool current, write_batch(store, scan, batch, counters));
            if (!current) {
                return interrupted();
            }
        }
    }
    // Writes the rest after the last full batch: 250 files go out as 100, 100 and 50. After
    // exactly 200 it is empty, but it still stores failures counted since the last write.
    FC_TRY(const bool current, write_batch(store, scan, batch, counters));
    if (!current) {
        return interrupted();
    }
    // The rule for missing files in finish reads root_locators.valid, so the locators are checked
    // again before it runs.
    FC_TRY_VOID(core::revalidate_locators(store));
    FC_TRY(const bool finished, finish(store, scan, counters));
    // Being overtaken is not an error by itself: the result is then whatever end_interrupted_scan
    // returns.
    return finished ? Status{} : interrupted();
}

}  // namespace ferncrest::testing::reference
