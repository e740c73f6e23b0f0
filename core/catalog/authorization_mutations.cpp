#include "core/catalog/authorization_mutations.h"

#include <string>
#include <vector>

#include "core/library/search_text.h"
#include "core/store/paths.h"

namespace ferncrest::core {
namespace {

AppError invalid_relative_path() {
    return AppError::make("invalid_input", "请输入管理位置内的相对子目录",
                          "Enter a relative subfolder within the managed location.");
}

// The outcome of a change that alters access exactly when it changed something.
MutationOutcome access_outcome(uint32_t changed) {
    return MutationOutcome{changed, std::nullopt, changed != 0, std::nullopt, {}};
}

// Raises the location's generation and shows it "idle", whatever its active and paused flags.
Status reset_location_scan(Connection& connection, std::string_view root_id) {
    return run_cached(connection,
                      "UPDATE scan_roots SET generation=generation+1,scan_state='idle' WHERE id=?",
                      root_id);
}

// The exclusions of the location as stored.
Result<std::vector<std::string>> stored_exclusions(Connection& connection,
                                                   std::string_view root_id) {
    return query_texts(connection, "SELECT relative_path FROM scan_exclusions WHERE root_id=?",
                       root_id);
}

}  // namespace

Result<MutationOutcome> handle_revoke_file(const MutationContext& context,
                                           const mutations::RevokeFile& mutation) {
    FC_TRY(const uint32_t changed,
           run_counted(context.connection,
                       "UPDATE file_grants SET active=0 WHERE resource_id=? AND active=1",
                       mutation.id));
    // Only the file's own access changed (and so the activities of the file and those about
    // the file it holds).
    return MutationOutcome{changed, std::nullopt, changed != 0, {{mutation.id}}, {}};
}

Result<MutationOutcome> handle_revoke_root(const MutationContext& context,
                                           const mutations::RevokeRoot& mutation) {
    FC_TRY(const uint32_t changed,
           run_counted(context.connection,
                       "UPDATE scan_roots SET active=0,generation=generation+1,"
                       "scan_state='cancelled' WHERE id=? AND active=1",
                       mutation.id));
    return access_outcome(changed);
}

Result<MutationOutcome> handle_set_paused(const MutationContext& context,
                                          const mutations::SetPaused& mutation) {
    FC_TRY(const uint32_t changed,
           run_counted(context.connection,
                       "UPDATE scan_roots SET paused=?1,generation=generation+1,scan_state=CASE "
                       "WHEN ?1 THEN 'paused' ELSE 'idle' END WHERE id=?2 AND active=1",
                       mutation.value, mutation.id));
    // Pausing stops scans only: no activity is shown or hidden by it.
    return MutationOutcome{changed, std::nullopt, false, std::vector<std::string>{}, {}};
}

Result<MutationOutcome> handle_exclude(const MutationContext& context,
                                       const mutations::Exclude& mutation) {
    const auto relative_path = normalize_relative_path(trim_white_space(mutation.relative_path));
    if (!relative_path) {
        return fail(invalid_relative_path());
    }
    FC_TRY_VOID(run_cached(context.connection,
                           "INSERT OR IGNORE INTO scan_exclusions VALUES(?1,?2)", mutation.root_id,
                           *relative_path));
    FC_TRY_VOID(reset_location_scan(context.connection, mutation.root_id));
    return MutationOutcome{1, std::nullopt, true, std::nullopt, {}};
}

Result<MutationOutcome> handle_include(const MutationContext& context,
                                       const mutations::Include& mutation) {
    const auto relative_path = normalize_relative_path(trim_white_space(mutation.relative_path));
    if (!relative_path) {
        return access_outcome(0);  // nothing can be excluded under such a path
    }
    // Rows written before exclusions were stored in normal form are matched by theirs too.
    FC_TRY(const auto stored, stored_exclusions(context.connection, mutation.root_id));
    uint32_t removed = 0;
    for (const auto& text : stored) {
        if (normalize_relative_path(text) != relative_path) {
            continue;
        }
        FC_TRY(const uint32_t deleted,
               run_counted(context.connection,
                           "DELETE FROM scan_exclusions WHERE root_id=?1 AND relative_path=?2",
                           mutation.root_id, text));
        removed += deleted;
    }
    if (removed != 0) {
        FC_TRY_VOID(reset_location_scan(context.connection, mutation.root_id));
    }
    return access_outcome(removed);
}

Result<MutationOutcome> handle_rebuild_search(const MutationContext& context,
                                              const mutations::RebuildSearch& /*mutation*/) {
    FC_TRY_VOID(context.session.rebuild_search_index());
    return MutationOutcome{1, std::nullopt, false, std::vector<std::string>{}, {}};
}

}  // namespace ferncrest::core
