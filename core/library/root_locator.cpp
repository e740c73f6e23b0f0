/*
 * Decides whether managed locations can be used, by combining what the database stores with a live
 * look at the folder. Listing and the path tests work on rows and text; root_locator_state adds
 * the disk check through root_matches_identity, and location_covers joins the two.
 * revalidate_locators applies that same check to the active locators and writes back the
 * differences. A write raises the location's generation, which makes earlier RootLocator snapshots
 * fail locator_unchanged.
 */
#include "core/library/root_locator.h"

#include <algorithm>
#include <array>

#include "core/library/session.h"
#include "core/store/file_identity.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

// The inner join leaves out legacy locations, which have no root_locators row, so revalidation
// never flips them.
constexpr std::string_view kLoadLocatorsSql =
    "SELECT s.id,s.path,l.identity,l.bookmark,l.valid,s.generation FROM scan_roots s JOIN "
    "root_locators l ON l.root_id=s.id WHERE s.active=1 ORDER BY s.id";

// The bookmark is compared with IS because `=` between two NULLs gives NULL, not true. The
// snapshot's revision is not compared, so a change that raises revision alone leaves the snapshot
// valid.
constexpr std::string_view kLocatorUnchangedSql =
    "SELECT EXISTS(SELECT 1 FROM scan_roots s JOIN root_locators l ON l.root_id=s.id WHERE "
    "s.id=?1 AND s.path=?2 AND s.active=1 AND s.generation=?3 AND l.identity=?4 AND l.bookmark IS "
    "?5 AND l.valid=?6) AND (SELECT value FROM settings WHERE key='permission_version')=?7";

// The left join separates two cases: no row means missing or inactive, while a row with a NULL
// identity means a legacy location.
constexpr std::string_view kLocatorStateSql =
    "SELECT s.path,l.identity,l.valid FROM scan_roots s LEFT JOIN root_locators l ON "
    "l.root_id=s.id WHERE s.id=? AND s.active=1";

// The status comes from the stored flag without a disk check, so 'available' can be out of date
// until the locators are revalidated.
constexpr std::string_view kListLocationsSql =
    "SELECT s.id,s.path,s.active,s.paused,s.scan_state,s.scanned,s.failures,CASE WHEN l.root_id "
    "IS NULL THEN 'legacy' WHEN l.valid=1 THEN 'available' ELSE 'unavailable' END FROM scan_roots "
    "s LEFT JOIN root_locators l ON l.root_id=s.id ORDER BY s.path";

constexpr std::string_view kExclusionsSql =
    "SELECT relative_path FROM scan_exclusions WHERE root_id=? ORDER BY relative_path";

constexpr std::string_view kSetValiditySql = "UPDATE root_locators SET valid=?1 WHERE root_id=?2";

// Applies to flips in both directions: a folder that becomes valid again is also marked
// 'partial_failure', unless the location is paused.
constexpr std::string_view kMarkFlippedSql =
    "UPDATE scan_roots SET generation=generation+1,scan_state=CASE WHEN paused=1 THEN 'paused' "
    "ELSE 'partial_failure' END WHERE id=?";

// The order of the fields must match the columns of kLoadLocatorsSql. Both counters stay 0 here;
// load_root_locators fills them in.
Result<RootLocator> read_locator_row(const Statement& row) {
    RootLocator locator;
    FC_TRY_VOID(read_columns(row, locator.root_id, locator.path, locator.identity, locator.bookmark,
                             locator.valid, locator.generation));
    return locator;
}

Result<ManagedLocation> read_location_row(const Statement& row) {
    ManagedLocation location;
    FC_TRY_VOID(read_columns(row, location.id, location.path, location.active, location.paused,
                             location.scan_state, location.scanned, location.failures,
                             location.location_status));
    return location;
}

Status fill_exclusions(Connection& connection, std::vector<ManagedLocation>& locations) {
    FC_TRY(const auto statement, connection.prepare(kExclusionsSql));
    for (auto& location : locations) {
        // One statement serves all locations. SQLite refuses to bind to a statement that is still
        // mid-run, so it is reset before each bind.
        statement->reset();
        FC_TRY_VOID(statement->bind(1, location.id));
        FC_TRY(location.exclusions,
               collect_rows(*statement, [](const Statement& row) { return row.get_text(0); }));
    }
    return {};
}

// Whether `path` lies inside the location's folder and outside all of its exclusions; no disk
// access.
bool inside_and_not_excluded(const ManagedLocation& location, std::string_view path) {
    if (!platform::path_is_within(path, location.path)) {
        return false;
    }
    // Exclusions are stored relative to the location, so each is joined to its path first. With
    // location /a/docs and exclusion tmp, /a/docs/tmp/x is rejected while /a/docs/tmpfile passes,
    // as whole components are compared.
    return std::none_of(
        location.exclusions.begin(), location.exclusions.end(), [&](const std::string& exclusion) {
            return platform::path_is_within(path, platform::join_path(location.path, exclusion));
        });
}

// Stores one locator's new validity and marks its location as changed.
Status store_flip(Connection& connection, const RootLocator& locator, bool now_valid) {
    FC_TRY(const auto set_validity, connection.prepare(kSetValiditySql));
    FC_TRY_VOID(set_validity->bind_all(now_valid, locator.root_id));
    FC_TRY_VOID(set_validity->run());
    FC_TRY(const auto mark, connection.prepare(kMarkFlippedSql));
    FC_TRY_VOID(mark->bind(1, locator.root_id));
    return mark->run();
}

struct Flip {
    RootLocator locator;
    bool now_valid = false;
};

// The locators whose folder check no longer agrees with their stored validity, on the caller's
// transaction.
Result<std::vector<Flip>> find_flips(Connection& connection, const platform::FileSystem& files) {
    FC_TRY(auto locators, load_root_locators(connection));
    std::vector<Flip> flips;
    for (auto& locator : locators) {
        const bool now_valid = root_matches_identity(locator.path, locator.identity, files);
        // Flips go both ways: stored 1 with a failed check gives now_valid false, stored 0 with a
        // matching folder gives true. Equal values are skipped, so unchanged locations keep their
        // generation.
        if (now_valid != locator.valid) {
            flips.push_back(Flip{std::move(locator), now_valid});
        }
    }
    return flips;
}

}  // namespace

Result<std::vector<RootLocator>> load_root_locators(Connection& connection) {
    FC_TRY(const uint32_t permission_version, read_setting(connection, "permission_version"));
    FC_TRY(const uint32_t revision, read_setting(connection, "revision"));
    FC_TRY(const auto statement, connection.prepare(kLoadLocatorsSql));
    FC_TRY(auto locators, collect_rows(*statement, read_locator_row));
    for (auto& locator : locators) {
        locator.permission_version = permission_version;
        locator.revision = revision;
    }
    return locators;
}

Result<bool> locator_unchanged(Connection& connection, const RootLocator& locator) {
    FC_TRY(const auto row, first_row(connection, kLocatorUnchangedSql, locator.root_id,
                                     locator.path, locator.generation, locator.identity,
                                     locator.bookmark, locator.valid, locator.permission_version));
    // SELECT EXISTS yields a row even when nothing matches, so having no row is an error and not a
    // "changed" answer.
    if (!row) {
        return fail(database_error());
    }
    return row->get_bool(0);
}

Result<bool> root_locator_state(Connection& connection, std::string_view root_id,
                                const platform::Services& platform) {
    FC_TRY(auto statement, connection.prepare(kLocatorStateSql));
    FC_TRY(const auto row, first_row(std::move(statement), root_id));
    if (!row) {
        return false;  // no such location, or an inactive one
    }
    std::string path;
    std::optional<std::string> identity;
    // The validity column is NULL for a legacy location, so it is read separately, once an
    // identity is known to exist.
    FC_TRY_VOID(read_columns(*row, path, identity));
    if (!identity) {
        return true;  // a legacy location
    }
    FC_TRY(const bool valid, row->get_bool(2));
    if (!valid) {
        return false;
    }
    return root_matches_identity(path, *identity, platform.files);
}

Result<bool> location_covers(Connection& connection, const ManagedLocation& location,
                             std::string_view path, const platform::Services& platform) {
    // The row and text tests run first, so the folder is looked at on disk just for active
    // locations that could contain the path.
    if (!location.active || !inside_and_not_excluded(location, path)) {
        return false;
    }
    return root_locator_state(connection, location.id, platform);
}

Result<bool> covering_location(Connection& connection, std::string_view path,
                               const platform::Services& platform) {
    FC_TRY(const auto locations, list_locations(connection));
    for (const auto& location : locations) {
        auto covers = location_covers(connection, location, path, platform);
        // Stops at the first location that covers the path, and equally at the first error, which
        // is returned instead of trying the remaining locations.
        if (!covers || *covers) {
            return covers;
        }
    }
    return false;
}

Result<std::vector<ManagedLocation>> list_locations(Connection& connection) {
    FC_TRY(const auto statement, connection.prepare(kListLocationsSql));
    FC_TRY(auto locations, collect_rows(*statement, read_location_row));
    FC_TRY_VOID(fill_exclusions(connection, locations));
    return locations;
}

Result<std::vector<ManagedLocation>> load_locations(Store& store) {
    return with_read_connection(store, list_locations);
}

Status revalidate_locators(Store& store) {
    FC_TRY(auto session, WriteSession::open(store, location_poison));
    const platform::FileSystem& files = store.platform().files;
    Connection& connection = session.connection();
    {
        // Most starts find nothing changed: this read takes no write lock and writes nothing.
        FC_TRY(const auto read, Transaction::begin(connection, Transaction::Kind::Deferred));
        FC_TRY(const auto flips, find_flips(connection, files));
        // Leaving the block ends the read transaction, which must happen before the next one
        // starts because SQLite does not nest BEGIN. The flips found here are dropped.
        if (flips.empty()) {
            return {};
        }
    }  // the read ends with ROLLBACK
    FC_TRY_VOID(session.start_transaction(Transaction::Kind::Immediate));
    // Another process may have written between the two transactions, so the rows and folders are
    // compared afresh and these results are the ones stored.
    FC_TRY(const auto flips, find_flips(connection, files));
    // The second look can find nothing; returning without a commit then leaves the counters as
    // they are.
    if (flips.empty()) {
        return {};
    }
    for (const auto& flip : flips) {
        FC_TRY_VOID(store_flip(connection, flip.locator, flip.now_valid));
    }
    return session.commit(LibraryChange::of_access());
}

bool root_matches_identity(const std::string& path, std::string_view identity,
                           const platform::FileSystem& files) {
    auto canonical = files.canonical_path(path);
    // Catches a link anywhere along the path: if /data/docs resolves to /mnt/data/docs, the answer
    // is false even when the folder's identity matches.
    if (!canonical || !platform::same_path_components(*canonical, path)) {
        return false;
    }
    auto metadata = files.metadata(path, platform::LinkMode::no_follow);
    if (!metadata || !metadata->is_directory || metadata->is_link) {
        return false;
    }
    auto current = read_file_identity(files, path);
    // Catches a different folder put at the same path, which passes the earlier tests but has
    // another identity. An unreadable identity gives false.
    return current && *current == identity;
}

bool is_availability_error(const AppError& error) {
    // Matched by exact code, so permission_changed from location_changed_error does not count as
    // an availability error.
    static constexpr std::array<std::string_view, 3> kCodes = {
        "root_unavailable", "bookmark_create_failed", "bookmark_resolve_failed"};
    return std::find(kCodes.begin(), kCodes.end(), error.code) != kCodes.end();
}

AppError location_changed_error() {
    return AppError::make("permission_changed", "管理位置或授权已变化，请重新尝试",
                          "The managed location or its authorization has changed. Try again.");
}

// Has the PoisonMapping signature so that it can be handed to WriteSession::open; which lock was
// poisoned makes no difference to the error.
AppError location_poison(PoisonedLock /*lock*/) {
    return location_changed_error();
}

AppError location_unavailable_error() {
    return AppError::make("root_unavailable", "管理位置暂不可用，请连接原目录或重新选择管理位置",
                          "The managed location is unavailable. Reconnect the original folder or "
                          "select it again.");
}

}  // namespace ferncrest::core
