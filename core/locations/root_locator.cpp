/*
 * Tracks whether each managed location's folder is still the recorded one, and answers which paths
 * the locations cover. root_matches_identity is the disk test behind both: revalidate_locators
 * stores its outcome as the locator's validity, while root_locator_state reads that flag and then
 * repeats the test for each question. load_root_locators hands out snapshots that
 * locator_unchanged later compares with the database. A change of validity raises the location's
 * generation, so snapshots and scans begun before it no longer match.
 */
#include "core/locations/root_locator.h"

#include <algorithm>
#include <array>

#include "core/store/file_identity.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

// The inner join leaves out legacy locations, which have no locator row. read_locator_row reads
// these columns by position, so the two must change together.
constexpr std::string_view kLoadLocatorsSql =
    "SELECT s.id,s.path,l.identity,l.bookmark,l.valid,s.generation FROM scan_roots s JOIN "
    "root_locators l ON l.root_id=s.id WHERE s.active=1 ORDER BY s.id";

// The bookmark is compared with IS because it may be NULL, and NULL = NULL is not true in SQL: a
// location without a bookmark would otherwise always look changed.
constexpr std::string_view kLocatorUnchangedSql =
    "SELECT EXISTS(SELECT 1 FROM scan_roots s JOIN root_locators l ON l.root_id=s.id WHERE "
    "s.id=?1 AND s.path=?2 AND s.active=1 AND s.generation=?3 AND l.identity=?4 AND l.bookmark IS "
    "?5 AND l.valid=?6) AND (SELECT value FROM settings WHERE key='permission_version')=?7";

// The LEFT JOIN keeps a legacy location in the result with a NULL identity, which sets it apart
// from a location that is missing or inactive and gives no row.
constexpr std::string_view kLocatorStateSql =
    "SELECT s.path,l.identity,l.valid FROM scan_roots s LEFT JOIN root_locators l ON "
    "l.root_id=s.id WHERE s.id=? AND s.active=1";

// The test for a missing locator row must come first in the CASE, or a legacy location would fall
// through to 'unavailable'. Inactive locations are listed too, so callers have to look at the
// active flag.
constexpr std::string_view kListLocationsSql =
    "SELECT s.id,s.path,s.active,s.paused,s.scan_state,s.scanned,s.failures,CASE WHEN l.root_id "
    "IS NULL THEN 'legacy' WHEN l.valid=1 THEN 'available' ELSE 'unavailable' END FROM scan_roots "
    "s LEFT JOIN root_locators l ON l.root_id=s.id ORDER BY s.path";

constexpr std::string_view kExclusionsSql =
    "SELECT relative_path FROM scan_exclusions WHERE root_id=? ORDER BY relative_path";

constexpr std::string_view kSetValiditySql = "UPDATE root_locators SET valid=?1 WHERE root_id=?2";

// Used for a change in either direction. The new generation makes scan_is_current refuse batches
// of a scan that started under the old one, and a location that is not paused is left in
// partial_failure even when its folder has just come back.
constexpr std::string_view kMarkFlippedSql =
    "UPDATE scan_roots SET generation=generation+1,scan_state=CASE WHEN paused=1 THEN 'paused' "
    "ELSE 'partial_failure' END WHERE id=?";

// Reads `column` into `out`; the first failure is kept in `status`.
template <class T>
void read_into(Status& status, Result<T> value, T& out) {
    // The column has already been read as an argument; only storing it is skipped, so the error
    // kept is that of the first bad column.
    if (!status) {
        return;
    }
    if (!value) {
        status = fail(std::move(value).error());
        return;
    }
    out = std::move(*value);
}

// Leaves permission_version and revision unset, as they are not columns of the row;
// load_root_locators fills them in.
Result<RootLocator> read_locator_row(const Statement& row) {
    RootLocator locator;
    Status status;
    read_into(status, row.get_text(0), locator.root_id);
    read_into(status, row.get_text(1), locator.path);
    read_into(status, row.get_text(2), locator.identity);
    // A NULL bookmark stays an empty optional, which locator_unchanged binds as NULL again. An
    // empty blob would not compare equal to it.
    if (status && !row.is_null(3)) {
        std::vector<uint8_t> bookmark;
        read_into(status, row.get_blob(3), bookmark);
        locator.bookmark = std::move(bookmark);
    }
    read_into(status, row.get_bool(4), locator.valid);
    read_into(status, row.get_int64(5), locator.generation);
    if (!status) {
        return fail(std::move(status).error());
    }
    return locator;
}

Result<ManagedLocation> read_location_row(const Statement& row) {
    ManagedLocation location;
    Status status;
    read_into(status, row.get_text(0), location.id);
    read_into(status, row.get_text(1), location.path);
    read_into(status, row.get_bool(2), location.active);
    read_into(status, row.get_bool(3), location.paused);
    read_into(status, row.get_text(4), location.scan_state);
    read_into(status, row.get_u32(5), location.scanned);
    read_into(status, row.get_u32(6), location.failures);
    read_into(status, row.get_text(7), location.location_status);
    if (!status) {
        return fail(std::move(status).error());
    }
    return location;
}

Status fill_exclusions(Connection& connection, std::vector<ManagedLocation>& locations) {
    auto statement = connection.prepare(kExclusionsSql);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    Statement& query = **statement;
    for (auto& location : locations) {
        // One prepared statement serves all the locations, and SQLite refuses new bindings on a
        // statement that has been stepped and not reset.
        query.reset();
        if (auto bound = query.bind(1, location.id); !bound) {
            return bound;
        }
        auto exclusions = collect_rows(query, [](const Statement& row) { return row.get_text(0); });
        if (!exclusions) {
            return fail(std::move(exclusions).error());
        }
        location.exclusions = std::move(*exclusions);
    }
    return {};
}

// Whether `path` lies inside the location's folder and outside all of its exclusions; no disk
// access.
bool inside_and_not_excluded(const ManagedLocation& location, std::string_view path) {
    if (!platform::path_is_within(path, location.path)) {
        return false;
    }
    // With the location /data/docs and the exclusion "old", /data/docs/a.txt passes, while
    // /data/docs/old/b.txt is within the joined path /data/docs/old and fails.
    return std::none_of(
        location.exclusions.begin(), location.exclusions.end(), [&](const std::string& exclusion) {
            return platform::path_is_within(path, platform::join_path(location.path, exclusion));
        });
}

// Stores one locator's new validity and marks its location as changed.
Status store_flip(Connection& connection, const RootLocator& locator, bool now_valid) {
    // Both updates rely on the caller's transaction to take effect together; a new validity
    // without a new generation would let a running scan carry on.
    auto set_validity = connection.prepare(kSetValiditySql);
    if (!set_validity) {
        return fail(std::move(set_validity).error());
    }
    if (auto bound = (*set_validity)->bind_all(now_valid, locator.root_id); !bound) {
        return bound;
    }
    if (auto ran = (*set_validity)->run(); !ran) {
        return ran;
    }
    auto mark = connection.prepare(kMarkFlippedSql);
    if (!mark) {
        return fail(std::move(mark).error());
    }
    if (auto bound = (*mark)->bind(1, locator.root_id); !bound) {
        return bound;
    }
    return (*mark)->run();
}

}  // namespace

// Reads the settings and the rows in separate statements, so the caller needs an open transaction
// for them to describe one state of the database.
Result<std::vector<RootLocator>> load_root_locators(Connection& connection) {
    auto permission_version = read_setting(connection, "permission_version");
    if (!permission_version) {
        return fail(std::move(permission_version).error());
    }
    auto revision = read_setting(connection, "revision");
    if (!revision) {
        return fail(std::move(revision).error());
    }
    auto statement = connection.prepare(kLoadLocatorsSql);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto locators = collect_rows(**statement, read_locator_row);
    if (!locators) {
        return locators;
    }
    // The revision travels with the snapshot, but locator_unchanged does not compare it; a change
    // of revision alone leaves a snapshot valid.
    for (auto& locator : *locators) {
        locator.permission_version = *permission_version;
        locator.revision = *revision;
    }
    return locators;
}

// Compares the stored rows only and does not look at the disk. A snapshot taken at generation 4
// gives false once a flip has raised the location to 5, even if a second flip restores the same
// validity, as that makes it 6.
Result<bool> locator_unchanged(Connection& connection, const RootLocator& locator) {
    auto statement = connection.cached(kLocatorUnchangedSql);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    Statement& query = **statement;
    Status bound =
        query.bind_all(locator.root_id, locator.path, locator.generation, locator.identity);
    if (bound) {
        bound =
            locator.bookmark ? query.bind_blob(5, *locator.bookmark) : query.bind(5, std::nullopt);
    }
    if (bound) {
        bound = query.bind(6, locator.valid);
    }
    if (bound) {
        bound = query.bind(7, locator.permission_version);
    }
    if (!bound) {
        return fail(std::move(bound).error());
    }
    auto row = query.step();
    if (!row) {
        return fail(std::move(row).error());
    }
    // The query is a bare expression and yields one row whatever the tables hold, so no row means
    // a database failure, not a changed locator.
    if (!*row) {
        return fail(database_error());
    }
    auto unchanged = query.get_bool(0);
    // The value has to be taken before the reset, which ends the row. The reset matters because
    // the cached statement outlives this call and would otherwise stay open.
    query.reset();
    return unchanged;
}

// Answers from the database where it can, and goes to the disk only for an active location whose
// locator is stored as valid.
Result<bool> root_locator_state(Connection& connection, std::string_view root_id,
                                const platform::FileSystem& fs) {
    auto statement = connection.prepare(kLocatorStateSql);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    Statement& query = **statement;
    if (auto bound = query.bind(1, root_id); !bound) {
        return fail(std::move(bound).error());
    }
    auto row = query.step();
    if (!row) {
        return fail(std::move(row).error());
    }
    if (!*row) {
        return false;  // no such location, or an inactive one
    }
    auto path = query.get_text(0);
    if (!path) {
        return fail(std::move(path).error());
    }
    auto identity = query.get_optional_text(1);
    if (!identity) {
        return fail(std::move(identity).error());
    }
    if (!*identity) {
        return true;  // a legacy location
    }
    auto valid = query.get_bool(2);
    if (!valid) {
        return fail(std::move(valid).error());
    }
    // A folder that is back in its place is still refused here until revalidate_locators has
    // stored the locator as valid again.
    if (!*valid) {
        return false;
    }
    return root_matches_identity(*path, **identity, fs);
}

// The tests on path text run first, so the disk is touched only for a location that could contain
// the path.
Result<bool> location_covers(Connection& connection, const ManagedLocation& location,
                             std::string_view path, const platform::FileSystem& fs) {
    if (!location.active || !inside_and_not_excluded(location, path)) {
        return false;
    }
    return root_locator_state(connection, location.id, fs);
}

Result<bool> covering_location(Connection& connection, std::string_view path,
                               const platform::FileSystem& fs) {
    auto locations = list_locations(connection);
    if (!locations) {
        return fail(std::move(locations).error());
    }
    for (const auto& location : *locations) {
        auto covers = location_covers(connection, location, path, fs);
        // A failure ends the search just as a match does. An exclusion does not: if /a excludes
        // "b" and /a/b is a location of its own, /a/b/x is refused by the first and covered by the
        // second.
        if (!covers || *covers) {
            return covers;
        }
    }
    return false;
}

Result<std::vector<ManagedLocation>> list_locations(Connection& connection) {
    auto statement = connection.prepare(kListLocationsSql);
    if (!statement) {
        return fail(std::move(statement).error());
    }
    auto listed = collect_rows(**statement, read_location_row);
    if (!listed) {
        return listed;
    }
    std::vector<ManagedLocation> locations = std::move(*listed);
    if (auto filled = fill_exclusions(connection, locations); !filled) {
        return fail(std::move(filled).error());
    }
    return locations;
}

Result<std::vector<ManagedLocation>> load_locations(Store& store) {
    return with_read_connection(store, list_locations);
}

// The lock is declared first and so released last, after the transaction has ended and the
// connection is gone.
Status revalidate_locators(Store& store) {
    auto lock = store.store_lock.lock();
    if (!lock) {
        return fail(location_changed_error());
    }
    auto connection = open_connection(store);
    if (!connection) {
        return fail(std::move(connection).error());
    }
    // A deferred transaction takes SQLite's write lock only at the first update, so a pass that
    // finds no difference never asks for it.
    auto transaction = Transaction::begin(*connection, Transaction::Kind::Deferred);
    if (!transaction) {
        return fail(std::move(transaction).error());
    }
    auto locators = load_root_locators(*connection);
    if (!locators) {
        return fail(std::move(locators).error());
    }
    bool changed = false;
    for (const auto& locator : *locators) {
        const bool now_valid =
            root_matches_identity(locator.path, locator.identity, store.file_system);
        // Only differences are written. A locator stored as valid whose folder is missing gets
        // valid 0, and its location goes from generation 7, say, to 8.
        if (now_valid == locator.valid) {
            continue;
        }
        if (auto stored = store_flip(*connection, locator, now_valid); !stored) {
            return stored;
        }
        changed = true;
    }
    if (!changed) {
        return {};  // the read transaction ends with ROLLBACK; nothing was written
    }
    // One bump covers all the flips and commits with them. A failure here or in an earlier flip
    // returns without a commit, which undoes the flips already made.
    if (auto bumped = bump_revision(*connection, true); !bumped) {
        return bumped;
    }
    return transaction->commit();
}

bool root_matches_identity(const std::string& path, std::string_view identity,
                           const platform::FileSystem& fs) {
    auto canonical = fs.canonical_path(path);
    // The path must be its own canonical form, so a folder reached through a link in a parent
    // folder fails even where the identity would match.
    if (!canonical || !platform::same_path_components(*canonical, path)) {
        return false;
    }
    auto metadata = fs.metadata(path, platform::LinkMode::no_follow);
    if (!metadata || !metadata->is_directory || metadata->is_link) {
        return false;
    }
    // Catches a different folder created at the same path. An identity that cannot be read counts
    // as no match, not as an error.
    auto current = read_file_identity(fs, path);
    return current && *current == identity;
}

// Separates a folder that cannot be reached, which callers may hold back while they go on, from
// failures that must stop them.
bool is_availability_error(const AppError& error) {
    static constexpr std::array<std::string_view, 3> kCodes = {
        "root_unavailable", "bookmark_create_failed", "bookmark_resolve_failed"};
    return std::find(kCodes.begin(), kCodes.end(), error.code) != kCodes.end();
}

AppError location_changed_error() {
    return AppError::make("permission_changed", "管理位置或授权已变化，请重新尝试",
                          "The managed location or its authorization has changed. Try again.");
}

}  // namespace ferncrest::core
