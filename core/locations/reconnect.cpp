/*
 * Checks whether managed locations are still where they were recorded, and finds the files of
 * paused ones again after a folder has moved. check_locations runs reconnect_locations first, then
 * recheck_location_files for each active, paused and available location, which pages through its
 * files and hands each to recheck_location_file. That method builds possible paths from the
 * location's current path and aliases, examines them without a lock, and passes a match to
 * add_file together with the snapshot it came from, to be checked again by file_still_in_location.
 * Availability failures are held back so that one unreachable location does not stop the others.
 */
#include "core/locations/reconnect.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/library/library_sql.h"
#include "core/library/session.h"
#include "core/locations/held_failure.h"
#include "core/locations/scan_scope.h"
#include "core/store/file_identity.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

// The bookmark is compared with IS because it may be null, as it is after add_location, and =
// would never match a null. The other terms tie the row to the snapshot: a location picked again
// or moved in the meantime no longer matches.
constexpr std::string_view kStillUnavailableSql =
    "SELECT EXISTS(SELECT 1 FROM scan_roots s JOIN root_locators l ON l.root_id=s.id WHERE "
    "s.id=?1 AND s.path=?2 AND s.active=1 AND s.generation=?3 AND l.identity=?4 AND l.bookmark IS "
    "?5 AND l.valid=0)";
// Pages continue after the last id seen instead of using an offset, so rows added or removed
// between pages do not shift the position. With 250 files the pages hold 100, 100 and 50 ids, and
// a fourth, empty one ends the walk.
constexpr std::string_view kFilePageSql =
    "SELECT resource_id FROM file_roots WHERE root_id=?1 AND resource_id>?2 ORDER BY resource_id "
    "LIMIT 100";
constexpr std::string_view kStoredFileSql =
    "SELECT identity,location FROM resources WHERE id=? AND kind='file'";
constexpr std::string_view kMemberSql =
    "SELECT EXISTS(SELECT 1 FROM file_roots WHERE root_id=?1 AND resource_id=?2)";
// Longest first, so that with nested former paths such as /a/b and /a the more specific one is
// tried before the wider one.
constexpr std::string_view kAliasesSql =
    "SELECT path FROM root_aliases WHERE root_id=? ORDER BY length(path) DESC,path";
constexpr std::string_view kStillRecordedSql =
    "SELECT EXISTS(SELECT 1 FROM resources r JOIN file_roots f ON f.resource_id=r.id WHERE "
    "r.id=?1 AND r.kind='file' AND r.identity=?2 AND r.location=?3 AND f.root_id=?4)";

// ---- reconnect_locations ------------------------------------------------------------------

// The ids of the active locators stored invalid, in ascending id order.
Result<std::vector<std::string>> invalid_locator_ids(Store& store) {
    FC_TRY(auto session, ReadSession::open(store, location_poison));
    FC_TRY(const auto locators, load_root_locators(session.connection()));
    std::vector<std::string> ids;
    for (const auto& locator : locators) {
        if (!locator.valid) {
            ids.push_back(locator.root_id);
        }
    }
    return ids;
}

// A fresh snapshot of the locator with `id` when it is still stored invalid.
Result<std::optional<RootLocator>> invalid_locator(Store& store, const std::string& id) {
    // Read again for each id, since the list of ids came from an earlier session and a location
    // may have become valid or gone away since then.
    FC_TRY(auto session, ReadSession::snapshot(store, location_poison));
    FC_TRY(auto locators, load_root_locators(session.connection()));
    for (auto& locator : locators) {
        if (locator.root_id == id && !locator.valid) {
            return std::optional<RootLocator>(std::move(locator));
        }
    }
    return std::optional<RootLocator>();
}

// Whether nothing moved since the snapshot: the locator and the revision are as they were.
Result<bool> snapshot_stable(Store& store, const RootLocator& snapshot) {
    FC_TRY(auto session, WriteSession::begin(store, Transaction::Kind::Deferred, location_poison));
    Connection& connection = session.connection();
    FC_TRY(const bool unchanged, locator_unchanged(connection, snapshot));
    FC_TRY(const uint32_t revision, read_setting(connection, "revision"));
    // The revision is compared as well as the locator, so any library change that raised it after
    // the snapshot makes the snapshot unstable, even one that left this locator alone.
    return unchanged && revision == snapshot.revision;
}

// The first pending location still exactly so and still not matching its folder.
Status report_unavailable(Store& store, const std::vector<RootLocator>& pending) {
    FC_TRY(auto session, ReadSession::open(store, location_poison));
    Connection& connection = session.connection();
    for (const auto& snapshot : pending) {
        FC_TRY(const bool still,
               query_bool(connection, kStillUnavailableSql, snapshot.root_id, snapshot.path,
                          snapshot.generation, snapshot.identity, snapshot.bookmark));
        // The stored row is tested first and the disk only if it still matches. A folder that has
        // come back since the snapshot is not reported.
        if (still &&
            !root_matches_identity(snapshot.path, snapshot.identity, store.platform().files)) {
            return fail(location_unavailable_error());
        }
    }
    return {};
}

// ---- recheck_location_file ----------------------------------------------------------------

struct StoredFile {
    std::string identity;
    std::string location;
};

Result<std::optional<StoredFile>> read_stored_file(Connection& connection,
                                                   const std::string& resource_id) {
    FC_TRY(const auto row, first_row(connection, kStoredFileSql, resource_id));
    if (!row) {
        return std::optional<StoredFile>();
    }
    StoredFile stored;
    FC_TRY_VOID(read_columns(*row, stored.identity, stored.location));
    return std::optional<StoredFile>(std::move(stored));
}

// `path` moved from under `prefix` to under `folder`: the components of `path` after those of
// `prefix`, joined onto `folder`. None when `path` does not lie under `prefix`.
std::optional<std::string> rebased(std::string_view path, std::string_view prefix,
                                   std::string_view folder) {
    // With prefix /old/Photos and folder /new/Photos, the path /old/Photos/2021/a.jpg leaves the
    // components 2021 and a.jpg and becomes /new/Photos/2021/a.jpg. Working by components keeps
    // /old/Photos2 from passing as a path under /old/Photos.
    if (!platform::path_is_within(path, prefix)) {
        return std::nullopt;
    }
    const auto components = platform::path_components(path);
    std::string moved(folder);
    for (size_t i = platform::path_components(prefix).size(); i < components.size(); ++i) {
        moved = platform::join_path(moved, components[i]);
    }
    return moved;
}

// Whether the file recorded at `location` with `identity` is still right there.
bool still_in_place(const platform::FileSystem& files, const std::string& location,
                    const std::string& identity) {
    // A failure to read the file counts as not in place, which keeps the path as a candidate for
    // candidate_holds_file to judge.
    if (!files.metadata(location, platform::LinkMode::follow)) {
        return false;
    }
    auto current = read_file_identity(files, location);
    return current && *current == identity;
}

// Phase 1, under the shared store lock: the places where the file may now be.
Result<std::vector<LocationFileCandidate>> find_candidates(
    Store& store, const std::string& resource_id, const std::optional<std::string>& location_id) {
    const platform::Services& platform = store.platform();
    FC_TRY(auto session, ReadSession::snapshot(store, location_poison));
    Connection& connection = session.connection();
    std::vector<LocationFileCandidate> candidates;
    FC_TRY(const auto stored, read_stored_file(connection, resource_id));
    // An unknown resource, or one that is not a file, gives no candidates, and
    // recheck_location_file then returns false rather than an error.
    if (!stored) {
        return candidates;
    }
    FC_TRY(const auto locators, load_root_locators(connection));
    for (const auto& locator : locators) {
        if (!locator.valid || (location_id && locator.root_id != *location_id)) {
            continue;
        }
        FC_TRY(const bool member, query_bool(connection, kMemberSql, locator.root_id, resource_id));
        if (!member) {
            continue;
        }
        FC_TRY(auto prefixes, query_texts(connection, kAliasesSql, locator.root_id));
        // The current path goes ahead of the aliases. Rebasing from it gives back the recorded
        // location itself, which covers a file that has not been moved within the location.
        prefixes.insert(prefixes.begin(), locator.path);
        for (const auto& prefix : prefixes) {
            auto path = rebased(stored->location, prefix, locator.path);
            if (!path) {
                continue;
            }
            // Only this prefix is passed over, because the file is already where the record says
            // and there is nothing to update.
            if (platform::same_path_components(*path, stored->location) &&
                still_in_place(platform.files, *path, stored->identity)) {
                continue;
            }
            candidates.emplace_back(platform, locator, resource_id, stored->identity,
                                    stored->location, std::move(*path));
        }
    }
    return candidates;
}

// Phase 2, without a lock: whether the candidate holds the file; its path becomes canonical.
Result<bool> candidate_holds_file(const platform::FileSystem& files,
                                  LocationFileCandidate& candidate) {
    // A path that is missing, cannot be resolved or is not a regular file only rules out this
    // candidate. Failing to read the identity of a file that does exist is returned as an error.
    auto canonical = files.canonical_path(candidate.path);
    if (!canonical) {
        return false;
    }
    auto metadata = files.metadata(*canonical, platform::LinkMode::follow);
    if (!metadata || !is_regular_file(*metadata)) {
        return false;
    }
    FC_TRY(const auto identity, read_file_identity(files, *canonical));
    // A different file that happens to have the same name at the new place is refused here; only
    // the recorded identity counts as the same file.
    if (identity != candidate.identity) {
        return false;
    }
    // From here on the path is the place that links lead to, so the coverage check in
    // file_still_in_location judges that place and not the link.
    candidate.path = std::move(*canonical);
    return true;
}

// These refusals concern one candidate only, and another prefix or location may still hold the
// file. permission_changed is also what file_still_in_location fails with when the snapshot is out
// of date.
bool skips_candidate(const AppError& error) {
    return error.code == "not_authorized" || error.code == "permission_changed" ||
           error.code == "identity_unconfirmed";
}

// ---- recheck_location_files ---------------------------------------------------------------

struct FilePage {
    bool location_gone = false;  // no longer active and paused
    std::vector<std::string> resource_ids;
};

Result<FilePage> read_file_page(Store& store, const std::string& location_id,
                                const std::string& after) {
    FC_TRY(auto session, ReadSession::open(store, location_poison));
    Connection& connection = session.connection();
    FC_TRY(const auto locations, list_locations(connection));
    const bool listed = std::any_of(locations.begin(), locations.end(), [&](const auto& location) {
        return location.id == location_id && location.active && location.paused;
    });
    // Checked for every page, so a location that is resumed or revoked during the walk ends it
    // quietly, while an unusable locator is an error.
    if (!listed) {
        return FilePage{true, {}};
    }
    FC_TRY(const bool usable, root_locator_state(connection, location_id, store.platform()));
    if (!usable) {
        return fail(location_unavailable_error());
    }
    FC_TRY(auto ids, query_texts(connection, kFilePageSql, location_id, after));
    return FilePage{false, std::move(ids)};
}

}  // namespace

Status LocationFileCandidate::recheck(const ExclusiveHold& hold, Connection& connection) const {
    return file_still_in_location(*this, hold, connection);
}

Status check_locations(Store& store) {
    HeldFailure held;
    // Runs before load_locations so that the statuses read below follow the revalidation. Its
    // failure is held first and is therefore the one returned, whatever the files report later.
    if (auto reconnected = reconnect_locations(store); !reconnected) {
        if (!is_availability_error(reconnected.error())) {
            return reconnected;
        }
        held.hold(std::move(reconnected).error());
    }
    FC_TRY(const auto locations, load_locations(store));
    for (const auto& location : locations) {
        // Unpaused locations are left to their scans, and the files of an unavailable location
        // cannot be looked for.
        if (!location.active || !location.paused || location.location_status != "available") {
            continue;
        }
        if (auto rechecked = recheck_location_files(store, location.id); !rechecked) {
            if (!is_availability_error(rechecked.error())) {
                return rechecked;
            }
            held.hold(std::move(rechecked).error());
        }
    }
    return held.result();
}

Status reconnect_locations(Store& store) {
    FC_TRY_VOID(revalidate_locators(store));
    FC_TRY(const auto ids, invalid_locator_ids(store));
    std::vector<RootLocator> pending;
    for (const auto& id : ids) {
        FC_TRY(auto snapshot, invalid_locator(store, id));
        if (!snapshot) {
            continue;
        }
        FC_TRY(const bool stable, snapshot_stable(store, *snapshot));
        // A location that changed during the check is left out of this pass instead of being
        // reported from old data.
        if (stable) {
            pending.push_back(std::move(*snapshot));
        }
    }
    return report_unavailable(store, pending);
}

Status recheck_location_files(Store& store, const std::string& location_id) {
    HeldFailure held;
    std::string last_seen;
    for (;;) {
        FC_TRY(const auto page, read_file_page(store, location_id, last_seen));
        if (page.location_gone || page.resource_ids.empty()) {
            return held.result();
        }
        for (const auto& resource_id : page.resource_ids) {
            // Set before the file is examined, so a file whose failure is held back is not met
            // again and the walk always moves forward.
            last_seen = resource_id;
            auto rechecked = recheck_location_file(store, resource_id, location_id);
            if (!rechecked) {
                if (!is_availability_error(rechecked.error())) {
                    return fail(std::move(rechecked).error());
                }
                held.hold(std::move(rechecked).error());
            }
        }
    }
}

Result<bool> recheck_location_file(Store& store, const std::string& resource_id,
                                   const std::optional<std::string>& location_id) {
    FC_TRY(auto candidates, find_candidates(store, resource_id, location_id));
    for (auto& candidate : candidates) {
        FC_TRY(const bool holds, candidate_holds_file(store.platform().files, candidate));
        if (!holds) {
            continue;
        }
        // The candidate goes along twice: its identity as the one expected, and its address for
        // the re-check, so it has to stay alive and unchanged during the call. The first candidate
        // that add_file accepts ends the search.
        auto added =
            add_file(store, candidate.path, std::nullopt, false, candidate.identity, &candidate);
        if (added) {
            return true;
        }
        if (!skips_candidate(added.error())) {
            return fail(std::move(added).error());
        }
    }
    return false;
}

Status file_still_in_location(const LocationFileCandidate& candidate, const ExclusiveHold& /*hold*/,
                              Connection& connection) {
    FC_TRY(const bool unchanged, locator_unchanged(connection, candidate.locator));
    if (!unchanged) {
        return fail(location_changed_error());
    }
    FC_TRY(const bool recorded,
           query_bool(connection, kStillRecordedSql, candidate.resource_id, candidate.identity,
                      candidate.location, candidate.locator.root_id));
    FC_TRY(const auto locations, list_locations(connection));
    const auto it = std::find_if(locations.begin(), locations.end(), [&](const auto& location) {
        return location.id == candidate.locator.root_id;
    });
    // The location is looked up in a list read just now, not in the snapshot, so the coverage test
    // below uses its present state. A file whose identity, recorded location or membership has
    // changed is refused as well.
    if (it == locations.end() || !recorded) {
        return fail(location_changed_error());
    }
    FC_TRY(const bool covers,
           location_covers(connection, *it, candidate.path, *candidate.platform));
    if (!covers) {
        return fail(location_changed_error());
    }
    return {};
}

}  // namespace ferncrest::core
