// What the user may see of the library: the shared SQL conditions (resource access, activity
// visibility, noise, kept resources, visible opens) and single resource items, as the listings,
// the timeline, the searches and the other writers test them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/catalog.h"
#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// ---- Shared SQL conditions ---------------------------------------------------------------
// Each is fixed SQL text; the only text put into them is the path separator.

// `text` with every occurrence of each name replaced by its value, names in the order given.
std::string fill_sql(std::string_view text,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// Whether the resource row `r` may be shown and acted on: a web link, a file under an active
// grant, or a file that an active, valid managed location still holds outside its exclusions.
const std::string& resource_access_sql();
// Whether the activity row `a` about the resource row `r` may still be shown.
const std::string& activity_visibility_sql();
// The rows visible_open_sql reads: activities `a` with their origin `o` (if any).
inline constexpr std::string_view kVisibleOpenSource =
    "activities a LEFT JOIN activity_origins o ON o.activity_id=a.id";
// Whether the activity `a` (with its origin `o`, from kVisibleOpenSource) is a visible
// 'opened' activity of the resource `r`.
const std::string& visible_open_sql();
// The resource `r` is a favourite, in a workspace, or visibly opened: never hidden as noise.
const std::string& kept_resource_sql();
// The resource `r` is not a noise file, or is kept.
const std::string& listing_noise_sql();
// The activity `a` is not a noise discovery or modification, or is about a kept current file.
const std::string& activity_noise_sql();

// The activity rows `a` with their resource `r` and their origin `o` (at most one each).
inline constexpr std::string_view kActivityRowsSource =
    "activities a LEFT JOIN resources r ON r.id=a.resource_id LEFT JOIN activity_origins o ON "
    "o.activity_id=a.id";
// Whether the activity row `a` of kActivityRowsSource is shown: true exactly when
// "(activity_visibility_sql) AND (activity_noise_sql)" is, with the origin read once by the join
// and the resource's access tested once for an activity about its current file.
const std::string& shown_activity_sql();

// ---- Items -------------------------------------------------------------------------------

// not_authorized unless the resource exists and is accessible, inside the caller's transaction.
Status check_resource_access(Connection& connection, std::string_view resource_id);

// One resource as listed. An inaccessible resource is masked when `mask_unauthorized` is set,
// and otherwise fails with not_authorized; a missing id is a database_error.
Result<ResourceItem> load_resource_item(Connection& connection, std::string_view resource_id,
                                        bool mask_unauthorized);

// One item per active grant, by resource id.
Result<std::vector<ResourceItem>> active_grant_items(Connection& connection);

// The seven activity columns (id, kind, name, resource_id, at, source, file_modified_at) of a
// row, starting at column 0.
Result<ActivityRecord> read_activity_record(const Statement& statement);

}  // namespace ferncrest::core
