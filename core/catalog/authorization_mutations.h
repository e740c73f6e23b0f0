// The mutations that withdraw authorisations, pause and resume managed locations, exclude
// subfolders from them or include them again, and rebuild the search index. Each runs inside the
// frame of apply_mutation. Nothing is deleted but exclusions: revoked grants and locations stay,
// and no resource row changes. A change to a location's row raises its generation, which stops a
// scan under way for it.
#pragma once

#include "core/catalog/mutations.h"

namespace ferncrest::core {

// Withdraws the resource's active file grant; changed: 0 or 1.
Result<MutationOutcome> handle_revoke_file(const MutationContext& context,
                                           const mutations::RevokeFile& mutation);
// Revokes an active managed location (scan state "cancelled"); changed: 0 or 1.
Result<MutationOutcome> handle_revoke_root(const MutationContext& context,
                                           const mutations::RevokeRoot& mutation);
// Pauses ("paused") or resumes ("idle") an active managed location; changed: 0 or 1. Access does
// not change.
Result<MutationOutcome> handle_set_paused(const MutationContext& context,
                                          const mutations::SetPaused& mutation);
// Excludes a subfolder, stored in its normal form (normalize_relative_path); a path that is not
// plainly relative gives invalid_input "请输入管理位置内的相对子目录", a location id that names no
// location database_error.
Result<MutationOutcome> handle_exclude(const MutationContext& context,
                                       const mutations::Exclude& mutation);
// Removes the exclusions of the location whose normal form equals that of the given path;
// changed: the exclusions removed.
Result<MutationOutcome> handle_include(const MutationContext& context,
                                       const mutations::Include& mutation);
// Empties the search index and builds it again from every resource and workspace.
Result<MutationOutcome> handle_rebuild_search(const MutationContext& context,
                                              const mutations::RebuildSearch& mutation);

}  // namespace ferncrest::core
