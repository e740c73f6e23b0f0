/*
 * Carries out the edits to workspace references, the favourite flag and saved web links, each as a
 * handler that checks its input first and then runs SQL on the connection of the MutationContext
 * it is given. The checks for workspaces, resource access and names come from the shared mutation
 * helpers; web addresses and link ids are checked by helpers here. Linking, unlinking, moving and
 * saving also write activities, and do so after the row change they describe. A handler returns at
 * the first error without undoing its earlier statements, so that is up to its caller.
 */
#include "core/catalog/link_mutations.h"

#include <string>

#include "base/url.h"
#include "core/library/activity_origin.h"
#include "core/library/search_text.h"
#include "core/library/visibility.h"

namespace ferncrest::core {
namespace {

// Compared with the address as received, so surrounding white space counts towards the limit
// although it is trimmed before parsing.
constexpr size_t kMaxUrlBytes = 8192;
constexpr std::string_view kWebKind = "web";

AppError source_reference_changed() {
    return AppError::make("conflict", "来源引用已变更，请刷新",
                          "The source reference has changed. Refresh and try again.");
}
AppError invalid_url() {
    return AppError::make("invalid_input", "请输入有效的 http/https 网址",
                          "Enter a valid HTTP/HTTPS URL.");
}
AppError unsupported_url() {
    return AppError::make("invalid_input", "仅支持不含登录凭据的 http/https 网址",
                          "Only HTTP/HTTPS URLs without login credentials are supported.");
}
AppError missing_web_link() {
    return AppError::make("conflict", "网页已不存在", "The saved link no longer exists.");
}

// Passes on only the failure of record_activity, so callers can chain it like any other step; the
// activity is tied to the resource, not to a workspace.
Status record_resource_activity(const MutationContext& context, std::string_view kind,
                                std::string_view resource_id) {
    FC_TRY_VOID(record_activity(context.connection, kind, "", resource_id, context.platform));
    return {};
}

// The address as stored: trimmed, parsed as an absolute URL and serialised. `url` as received is
// at most 8,192 bytes; the parsed address is http or https with a host and without user name or
// password.
Result<std::string> web_address(std::string_view url) {
    // Parsing comes before the other checks, so text that is no URL gives the "valid URL" error
    // whatever its length, while a URL that parses but is too long, has another scheme or carries
    // a login gives the "unsupported" one.
    const auto parsed = base::parse_url(trim_white_space(url));
    if (!parsed) {
        return fail(invalid_url());
    }
    const bool http = parsed->scheme() == "http" || parsed->scheme() == "https";
    if (!http || !parsed->has_host() || !parsed->username().empty() ||
        !parsed->password().empty() || url.size() > kMaxUrlBytes) {
        return fail(unsupported_url());
    }
    return parsed->href();
}

// conflict "网页已不存在" unless `id` names a web link.
Status require_web_link(Connection& connection, std::string_view id) {
    FC_TRY(const auto row, first_row(connection, "SELECT kind FROM resources WHERE id=?", id));
    if (!row) {
        return fail(missing_web_link());
    }
    FC_TRY(const std::string kind, row->get_text(0));
    if (kind != kWebKind) {
        return fail(missing_web_link());
    }
    return {};
}

Result<bool> in_workspace(Connection& connection, std::string_view workspace_id,
                          std::string_view resource_id) {
    FC_TRY(const auto row, first_row(connection,
                                     "SELECT EXISTS(SELECT 1 FROM workspace_resources WHERE "
                                     "workspace_id=?1 AND resource_id=?2)",
                                     workspace_id, resource_id));
    // SELECT EXISTS yields one row whether or not the reference exists, so no row at all is a
    // database error and not a "no".
    if (!row) {
        return fail(database_error());
    }
    return row->get_bool(0);
}

// The values go in by column position: workspace, resource, time. OR IGNORE lets an existing
// reference stand with its old time, and the change count is then 0, which handle_save_web reads
// as "nothing newly linked".
constexpr std::string_view kInsertReferenceSql =
    "INSERT OR IGNORE INTO workspace_resources VALUES(?1,?2,?3)";
constexpr std::string_view kDeleteReferenceSql =
    "DELETE FROM workspace_resources WHERE workspace_id=?1 AND resource_id=?2";

// Moves one reference. An id listed twice in a request fails on its second turn with the conflict
// error, because the first turn has already taken it out of the source.
Status move_reference(const MutationContext& context, const mutations::Transfer& mutation,
                      const std::string& resource_id) {
    FC_TRY_VOID(check_resource_access(context.connection, resource_id));
    FC_TRY(const bool in_source, in_workspace(context.connection, mutation.source, resource_id));
    if (!in_source) {
        return fail(source_reference_changed());
    }
    // If the target already holds the resource, this insert does nothing and the delete below
    // still empties the source: the two references become one, and the move is recorded all the
    // same.
    FC_TRY_VOID(run_cached(context.connection, kInsertReferenceSql, mutation.target, resource_id,
                           context.now_ms()));
    FC_TRY_VOID(run_cached(context.connection, kDeleteReferenceSql, mutation.source, resource_id));
    return record_resource_activity(context, activity_kind::kTransferred, resource_id);
}

}  // namespace

// The count is what link_resources reports as linked, while the ids returned are all those
// requested, so the two can differ.
Result<MutationOutcome> handle_link(const MutationContext& context,
                                    const mutations::Link& mutation) {
    FC_TRY_VOID(require_workspace(context.connection, mutation.workspace_id));
    FC_TRY(const uint32_t linked,
           link_resources(context, mutation.workspace_id, mutation.resource_ids));
    return MutationOutcome{linked, std::nullopt, false, mutation.resource_ids, {}};
}

// Access to the resources is not checked, which is what lets a reference to an inaccessible one be
// removed. Ids that are not referenced, or are repeated, are passed over without an error.
Result<MutationOutcome> handle_unlink(const MutationContext& context,
                                      const mutations::Unlink& mutation) {
    FC_TRY_VOID(require_workspace(context.connection, mutation.workspace_id));
    FC_TRY_VOID(check_request_items(mutation.resource_ids.size()));
    uint32_t removed = 0;
    for (const auto& resource_id : mutation.resource_ids) {
        FC_TRY(const uint32_t deleted, run_counted(context.connection, kDeleteReferenceSql,
                                                   mutation.workspace_id, resource_id));
        // Only a reference that was really deleted is counted and gets an activity. With three ids
        // of which one is not in the workspace, the count is 2, yet the outcome carries all three
        // ids.
        if (deleted != 0) {
            FC_TRY_VOID(record_resource_activity(context, activity_kind::kUnlinked, resource_id));
            removed += deleted;
        }
    }
    return MutationOutcome{removed, std::nullopt, false, mutation.resource_ids, {}};
}

Result<MutationOutcome> handle_transfer(const MutationContext& context,
                                        const mutations::Transfer& mutation) {
    FC_TRY_VOID(require_workspace(context.connection, mutation.source));
    FC_TRY_VOID(require_workspace(context.connection, mutation.target));
    FC_TRY_VOID(check_request_items(mutation.resource_ids.size()));
    // Needed for more than speed: with equal workspaces the insert in move_reference would be
    // ignored and the delete would then remove the only reference. It stands after the checks, so
    // a bad workspace or request is still reported.
    if (mutation.source == mutation.target) {
        return MutationOutcome{0, std::nullopt, false, std::vector<std::string>{}, {}};
    }
    for (const auto& resource_id : mutation.resource_ids) {
        FC_TRY_VOID(move_reference(context, mutation, resource_id));
    }
    // The size of the list is the true count, since one id that cannot be moved ends the whole
    // call with an error.
    return MutationOutcome{static_cast<uint32_t>(mutation.resource_ids.size()),
                           std::nullopt,
                           false,
                           mutation.resource_ids,
                           {}};
}

Result<MutationOutcome> handle_favorite(const MutationContext& context,
                                        const mutations::Favorite& mutation) {
    FC_TRY_VOID(check_resource_access(context.connection, mutation.id));
    // SQLite counts a matched row even if its value stays the same, so setting a favourite again
    // still reports 1.
    FC_TRY(const uint32_t updated,
           run_counted(context.connection, "UPDATE resources SET favorite=?1 WHERE id=?2",
                       mutation.value, mutation.id));
    return MutationOutcome{updated, std::nullopt, false, {{mutation.id}}, {}};
}

// Everything is validated before the first write. One upsert serves both cases: a new id inserts,
// a given id has been shown to exist and so updates.
Result<MutationOutcome> handle_save_web(const MutationContext& context,
                                        const mutations::SaveWeb& mutation) {
    if (mutation.workspace_id) {
        FC_TRY_VOID(require_workspace(context.connection, *mutation.workspace_id));
    }
    FC_TRY(const std::string name, validate_name(mutation.name));
    FC_TRY(const std::string address, web_address(mutation.url));
    // Without this check, the id of a file would reach the conflict branch below and have its name
    // and location overwritten by those of a web link.
    if (mutation.id) {
        FC_TRY_VOID(require_web_link(context.connection, *mutation.id));
    }
    std::string id = mutation.id ? *mutation.id : context.platform.ids.new_uuid();

    const double saved_at = context.now_ms();
    // The same time fills created_at and modified_at of a new link. The conflict branch leaves
    // created_at and the favourite flag alone, so editing a link keeps both.
    FC_TRY_VOID(run_cached(context.connection,
                           "INSERT INTO resources(id,kind,name,location,created_at,modified_at) "
                           "VALUES(?1,'web',?2,?3,?4,?4) ON CONFLICT(id) DO UPDATE SET "
                           "name=excluded.name,location=excluded.location,"
                           "modified_at=excluded.modified_at",
                           id, name, address, saved_at));
    FC_TRY_VOID(record_resource_activity(context, activity_kind::kWebSaved, id));
    if (mutation.workspace_id) {
        FC_TRY(const uint32_t linked, run_counted(context.connection, kInsertReferenceSql,
                                                  *mutation.workspace_id, id, context.now_ms()));
        // Saving a link again in a workspace that already holds it records the save but no second
        // linking.
        if (linked != 0) {
            FC_TRY_VOID(record_resource_activity(context, activity_kind::kLinked, id));
        }
    }
    // The id is copied here before the outcome moves it away.
    std::vector<std::string> saved{id};
    return MutationOutcome{1, std::move(id), false, std::move(saved), {}};
}

Result<MutationOutcome> handle_delete_web(const MutationContext& context,
                                          const mutations::DeleteWeb& mutation) {
    // Must come before the deletes: the first two select by resource id alone and would strip a
    // file of its references and history.
    FC_TRY_VOID(require_web_link(context.connection, mutation.id));
    // The references and the activities point at the resource row: they go first. Its search
    // document goes with the row.
    FC_TRY_VOID(run_cached(context.connection,
                           "DELETE FROM workspace_resources WHERE resource_id=?", mutation.id));
    FC_TRY_VOID(
        run_cached(context.connection, "DELETE FROM activities WHERE resource_id=?", mutation.id));
    FC_TRY(const uint32_t deleted,
           run_counted(context.connection, "DELETE FROM resources WHERE id=?", mutation.id));
    return MutationOutcome{deleted, std::nullopt, false, {{mutation.id}}, {}};
}

}  // namespace ferncrest::core
