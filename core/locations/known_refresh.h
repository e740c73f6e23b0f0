// Bringing the library's records of single files back in line with the disk: every individually
// granted file once per rescan pass, and each path the folder watcher reports as changed (the
// file recorded there, or a new file a managed location covers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/locations/ingest.h"
#include "core/records/catalog.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// The FileRecheck of a known-file refresh: what was read under the shared store lock before the
// file was examined, checked again by known_file_unchanged inside add_file's transaction.
struct KnownFileCheck final : FileRecheck {
    KnownFileCheck(Store& library, std::string location_text, std::string file_identity,
                   std::optional<std::string> known_id, uint64_t restores, uint32_t permissions)
        : store(&library),
          location(std::move(location_text)),
          identity(std::move(file_identity)),
          resource_id(std::move(known_id)),
          restore_count(restores),
          permission_version(permissions) {}

    std::string expected_identity() const override { return identity; }
    Status recheck(const ExclusiveHold& hold, Connection& connection) const override;

    Store* store;
    std::string location;                    // the refreshed path as location text
    std::string identity;                    // read from the file just before add_file
    std::optional<std::string> resource_id;  // the known file; none for a new one
    uint64_t restore_count = 0;
    uint32_t permission_version = 0;
};

// One item per active grant, by resource id, read in one snapshot.
Result<std::vector<ResourceItem>> list_active_grants(Store& store);

// Refreshes every granted file through add_file; one that cannot be found is marked "missing"
// (nothing at its path) or "identity_unconfirmed" (something else there). The first
// continuity_conflict, or the first availability failure of a marked file, is returned at the
// end; an unexpected failure stops the pass.
Status refresh_granted_files(Store& store);

// refresh_known_file with new files allowed: true when the library changed.
Result<bool> refresh_changed_path(Store& store, const std::string& path);

// Refreshes the file recorded at `path` (or, with `allow_new_file`, adds a file not yet in the
// library that an unpaused managed location covers and scans). False, and nothing written, when
// nothing needs doing or anything changed meanwhile, a file that vanished while it was examined
// included: a burst of short-lived files (downloads in progress, editors' temporaries) is no
// failure.
Result<bool> refresh_known_file(Store& store, const std::string& path, bool allow_new_file);

// The re-check of a known-file refresh: the record (or its absence), the restore count, the
// authorisations and the scope are as they were; permission_changed otherwise.
Status known_file_unchanged(const KnownFileCheck& check, const ExclusiveHold& hold,
                            Connection& connection);

// Whether a file may be refreshed at `path`: through the resource's active grant, or through an
// unpaused managed location covering it (a new file must also be in scan scope).
Result<bool> known_path_in_scope(Store& store, Connection& connection,
                                 const std::optional<std::string>& resource_id,
                                 const std::string& path);

}  // namespace ferncrest::core
