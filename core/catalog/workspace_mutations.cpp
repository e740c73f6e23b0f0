/*
 * Creates, reorders, renames and deletes rows of the workspaces table on the connection carried by
 * the MutationContext. The handlers check the name, id or list they are given before they write,
 * then return a MutationOutcome with the number of changes and the ids involved. Create, rename
 * and delete also record an activity with the workspace's name; reordering records none. No
 * handler opens or commits a transaction here, so undoing a half-done mutation is left to the
 * caller.
 */
#include "core/catalog/workspace_mutations.h"

#include <set>
#include <string>
#include <vector>

#include "core/library/activity_origin.h"

namespace ferncrest::core {
namespace {

AppError workspace_list_changed() {
    return AppError::make("conflict", "工作区列表已变化，请刷新后重试",
                          "The workspace list has changed. Refresh and try again.");
}

Status record_workspace_activity(const MutationContext& context, std::string_view kind,
                                 std::string_view name) {
    FC_TRY_VOID(record_activity(context.connection, kind, name, std::nullopt, context.platform));
    return {};
}

Result<std::set<std::string>> workspace_ids(Connection& connection) {
    FC_TRY(const auto ids, query_texts(connection, "SELECT id FROM workspaces"));
    return std::set<std::string>(ids.begin(), ids.end());
}

// Callers must first have checked that the workspace exists: a missing row is reported as
// database_error, not as a wrong id.
Result<std::string> workspace_name(Connection& connection, std::string_view id) {
    FC_TRY(const auto row, first_row(connection, "SELECT name FROM workspaces WHERE id=?", id));
    if (!row) {
        return fail(database_error());
    }
    return row->get_text(0);
}

}  // namespace

Result<MutationOutcome> handle_create_workspace(const MutationContext& context,
                                                const mutations::CreateWorkspace& mutation) {
    FC_TRY(const std::string name, validate_name(mutation.name));
    std::string id = context.platform.ids.new_uuid();
    FC_TRY_VOID(run_cached(context.connection,
                           "INSERT INTO workspaces(id,name,created_at) VALUES(?1,?2,?3)", id, name,
                           context.now_ms()));
    FC_TRY_VOID(record_workspace_activity(context, activity_kind::kWorkspaceCreated, name));
    // An absent resource list is passed on as an empty one. If link_resources reports 3, the
    // outcome counts 4 changes.
    FC_TRY(const uint32_t linked,
           link_resources(context, id, mutation.resource_ids.value_or(std::vector<std::string>{})));
    return MutationOutcome{
        linked + 1, id, false, mutation.resource_ids.value_or(std::vector<std::string>{}), {id}};
}

Result<MutationOutcome> handle_reorder_workspaces(const MutationContext& context,
                                                  const mutations::ReorderWorkspaces& mutation) {
    FC_TRY(const auto existing, workspace_ids(context.connection));
    const std::set<std::string> given(mutation.ids.begin(), mutation.ids.end());
    // The set comparison finds missing and unknown ids, but a set folds repeats, so the sizes are
    // compared too: with workspaces a and b, the list a, b, a gives an equal set of 2 but has 3
    // entries and is refused.
    if (given != existing || given.size() != mutation.ids.size()) {
        return fail(workspace_list_changed());
    }
    // Positions count up from 0 in list order; since the list covers the whole table, no workspace
    // keeps an old sort_order.
    int64_t position = 0;
    for (const auto& id : mutation.ids) {
        FC_TRY_VOID(run_cached(context.connection,
                               "UPDATE workspaces SET sort_order=?1 WHERE id=?2", position++, id));
    }
    return MutationOutcome{static_cast<uint32_t>(mutation.ids.size()),
                           std::nullopt,
                           false,
                           std::vector<std::string>{},
                           {}};
}

Result<MutationOutcome> handle_rename_workspace(const MutationContext& context,
                                                const mutations::RenameWorkspace& mutation) {
    // An UPDATE that matches no row would still succeed, so an unknown id has to be refused here.
    FC_TRY_VOID(require_workspace(context.connection, mutation.id));
    FC_TRY(const std::string name, validate_name(mutation.name));
    FC_TRY_VOID(run_cached(context.connection, "UPDATE workspaces SET name=?1 WHERE id=?2", name,
                           mutation.id));
    FC_TRY_VOID(record_workspace_activity(context, activity_kind::kWorkspaceRenamed, name));
    return MutationOutcome{1, std::nullopt, false, std::vector<std::string>{}, {mutation.id}};
}

Result<MutationOutcome> handle_delete_workspace(const MutationContext& context,
                                                const mutations::DeleteWorkspace& mutation) {
    FC_TRY_VOID(require_workspace(context.connection, mutation.id));
    // The name has to be read while the row still exists, because the activity recorded after the
    // DELETE carries it.
    FC_TRY(const std::string name, workspace_name(context.connection, mutation.id));
    // Deleting the workspace removes its links: their resources are what the change reaches.
    FC_TRY(auto members,
           query_texts(context.connection,
                       "SELECT resource_id FROM workspace_resources WHERE workspace_id=?",
                       mutation.id));
    FC_TRY_VOID(run_cached(context.connection, "DELETE FROM workspaces WHERE id=?", mutation.id));
    FC_TRY_VOID(record_workspace_activity(context, activity_kind::kWorkspaceDeleted, name));
    return MutationOutcome{1, std::nullopt, false, std::move(members), {mutation.id}};
}

}  // namespace ferncrest::core
