// Managed locations and their locators: snapshots of the locators, the live identity check of a
// location folder, re-checking every locator, listing the locations, and whether a path lies
// inside a usable location.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/library/holds.h"
#include "core/records/catalog.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"
#include "platform/services.h"

namespace ferncrest::core {

// One locator of an active location, as read by load_root_locators. Every locator of one
// snapshot carries the same pair of counter values.
struct RootLocator {
    std::string root_id;
    std::string path;
    std::string identity;
    std::optional<std::vector<uint8_t>> bookmark;  // always absent in this system
    bool valid = false;
    int64_t generation = 0;
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    bool operator==(const RootLocator&) const = default;
};

// --- on the caller's connection, inside its transaction and under its store lock -----------

// The locators of the active locations that have one, in ascending location id, with the
// counters read just before.
Result<std::vector<RootLocator>> load_root_locators(Connection& connection);

// Whether a snapshot from load_root_locators still holds: same path, active, generation,
// identity, bookmark and validity, and no authorisation change anywhere since.
Result<bool> locator_unchanged(Connection& connection, const RootLocator& locator);

// Whether the location may be used now: false for a missing or inactive location, true for a
// legacy one, the live identity check when the stored flag is 1, false (no disk access) when 0.
Result<bool> root_locator_state(Connection& connection, std::string_view root_id,
                                const platform::Services& platform);

// Whether `location` covers `path`: active, `path` inside its folder and outside every
// exclusion (all by whole components), and the location usable (root_locator_state).
Result<bool> location_covers(Connection& connection, const ManagedLocation& location,
                             std::string_view path, const platform::Services& platform);

// Whether any managed location covers `path`.
Result<bool> covering_location(Connection& connection, std::string_view path,
                               const platform::Services& platform);

// Every managed location, inactive ones included, in ascending path order, with exclusions.
Result<std::vector<ManagedLocation>> list_locations(Connection& connection);

// --- on the Store (own lock and connection) -------------------------------------------------

// list_locations under the shared store lock; a poisoned lock gives internal_error.
Result<std::vector<ManagedLocation>> load_locations(Store& store);

// Re-checks every active locator under the exclusive store lock and stores each flip (validity,
// generation, scan state), raising revision and permission_version once when anything flipped.
// A first pass reads without SQLite's write lock and writes nothing when nothing changed; when
// something did, the check runs again inside "BEGIN IMMEDIATE", so a writer of another process
// can never turn the read into a failed write. A poisoned lock gives permission_changed.
Status revalidate_locators(Store& store);

// --- plain functions --------------------------------------------------------------------------

// Whether the folder at `path` is still the folder with `identity`: the canonical path has the
// same components, the path itself is a directory and not a link, and its identity text is
// equal. Every failure counts as false.
bool root_matches_identity(const std::string& path, std::string_view identity,
                           const platform::FileSystem& files);

// True for root_unavailable, bookmark_create_failed and bookmark_resolve_failed.
bool is_availability_error(const AppError& error);

// permission_changed "管理位置或授权已变化，请重新尝试".
AppError location_changed_error();

// How the location code reports a poisoned store lock: location_changed_error.
AppError location_poison(PoisonedLock lock);

// root_unavailable "管理位置暂不可用，请连接原目录或重新选择管理位置".
AppError location_unavailable_error();

}  // namespace ferncrest::core
