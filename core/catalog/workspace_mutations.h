// The mutations that create, order, rename and delete workspaces. Each runs inside the frame of
// apply_mutation and keeps the workspace's search document current; none changes an
// authorisation.
#pragma once

#include "core/catalog/mutations.h"

namespace ferncrest::core {

// A new workspace (its id in the outcome) with the given resources linked; changed counts the
// new links plus the workspace.
Result<MutationOutcome> handle_create_workspace(const MutationContext& context,
                                                const mutations::CreateWorkspace& mutation);
// The workspaces in the given order, which must name every workspace exactly once (conflict
// "工作区列表已变化，请刷新后重试" otherwise).
Result<MutationOutcome> handle_reorder_workspaces(const MutationContext& context,
                                                  const mutations::ReorderWorkspaces& mutation);
Result<MutationOutcome> handle_rename_workspace(const MutationContext& context,
                                                const mutations::RenameWorkspace& mutation);
// The workspace and its references go; its resources and past activities stay.
Result<MutationOutcome> handle_delete_workspace(const MutationContext& context,
                                                const mutations::DeleteWorkspace& mutation);

}  // namespace ferncrest::core
