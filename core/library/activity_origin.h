// Activities: the application's own activity rows, the origin and location scopes recorded with
// every activity about a file, and the re-decision of those scopes before a file changes
// identity. Everything here runs on the caller's connection inside its write transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/catalog.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "platform/services.h"

namespace ferncrest::core {

// The kinds of activity in use.
namespace activity_kind {
inline constexpr std::string_view kOpened = "opened";
inline constexpr std::string_view kLinked = "linked";
inline constexpr std::string_view kUnlinked = "unlinked";
inline constexpr std::string_view kTransferred = "transferred";
inline constexpr std::string_view kWebSaved = "web_saved";
inline constexpr std::string_view kWorkspaceCreated = "workspace_created";
inline constexpr std::string_view kWorkspaceRenamed = "workspace_renamed";
inline constexpr std::string_view kWorkspaceDeleted = "workspace_deleted";
inline constexpr std::string_view kRelinked = "relinked";
inline constexpr std::string_view kFileDiscovered = "file_discovered";
inline constexpr std::string_view kFileModified = "file_modified";
}  // namespace activity_kind

// Where an activity came from: the application itself, or a change seen on disk.
namespace activity_source {
inline constexpr std::string_view kApp = "app";
inline constexpr std::string_view kFilesystem = "filesystem";
}  // namespace activity_source

// Inserts one activity of the application (source "app") and returns its new id. An empty name
// stores the resource's current name (or stays empty without a resource). With a resource, its
// origin and scopes are recorded too. `platform` gives the id, the time and the live identity
// checks of locations.
Result<std::string> record_activity(Connection& connection, std::string_view kind,
                                    std::string_view name,
                                    std::optional<std::string_view> resource_id,
                                    const platform::Services& platform);

// For a file resource: the origin row (the file's identity text now) and one scope row per
// usable managed location that covers the file (a location with a valid locator is checked on
// disk through `platform`). Other kinds write nothing.
Status record_activity_origin(Connection& connection, std::string_view activity_id,
                              std::string_view resource_id, const platform::Services& platform);

// The managed locations as the scopes of activities about files are written: listed once, each
// one's usability (root_locator_state) asked when first needed and kept. A scan batch records all
// its activities with one of these instead of listing and checking every location per file, and
// asks still_hold before it commits.
class LocationScopes {
  public:
    static Result<LocationScopes> read(Connection& connection);

    // record_activity_origin with these locations.
    Status record_origin(Connection& connection, std::string_view activity_id,
                         std::string_view resource_id, const platform::Services& platform);

    // Whether every usability asked so far is still what a live check answers now (the rows
    // themselves do not change while the caller holds the store lock).
    bool still_hold(const platform::FileSystem& files) const;

  private:
    struct Location {
        ManagedLocation listed;
        std::optional<std::string> locator_identity;  // none for a legacy location
        bool locator_valid = false;
        std::optional<bool> usable;  // asked when first needed
    };
    bool usable(Location& location, const platform::FileSystem& files);

    std::vector<Location> locations_;  // in list order
};

// Recomputes retired_location_valid for the scopes of every activity recorded under the
// resource's current identity: 1 where its current location lies inside the scope's location
// and outside that location's exclusions, 0 elsewhere.
Status revalidate_activity_scopes(Connection& connection, std::string_view resource_id);

}  // namespace ferncrest::core
