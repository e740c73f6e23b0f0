/*
 * Rewrites a file resource so that it stands for a newly picked file, absorbing any other record
 * that already holds that file. relink_resource inspects the path before it opens a write session,
 * verifies the review inside the transaction and hands over to relink_in_transaction. There the
 * facts are gathered first, access and merge consent are tested against them, and only then do
 * writes start. The order of those writes matters, because grants, activities and rows move
 * between two records. The resulting LibraryChange goes to the commit, which is reached only when
 * every step succeeded.
 */
#include "core/continuity/relink_apply.h"

#include <string>
#include <vector>

#include "core/library/activity_origin.h"
#include "core/library/library_sql.h"
#include "core/library/resource_file.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/store/file_identity.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kIdentitySql =
    "SELECT identity FROM resources WHERE id=? AND kind='file'";
constexpr std::string_view kRevokeGrantSql = "UPDATE file_grants SET active=0 WHERE resource_id=?";
// The kind condition makes the update touch no row when the id is not a file resource, which
// point_resource_at_file reads as a resource that is gone.
constexpr std::string_view kUpdateResourceSql =
    "UPDATE resources SET identity=?1,name=?2,location=?3,status='available',size=?4,"
    "modified_at=?5 WHERE id=?6 AND kind='file'";
constexpr std::string_view kFileRootSql = "INSERT INTO file_roots VALUES(?1,?2,0)";
constexpr std::string_view kDropLocatorsSql =
    "DELETE FROM file_locators WHERE resource_id=?1 AND identity<>?2";
constexpr std::string_view kRecordRelinkSql = "INSERT INTO resource_relinks VALUES(?1,?2,?3,?4,?5)";

// The merge of a duplicate into the resource, in this order; each with ?1 the resource and ?2
// the duplicate, or the duplicate as its only parameter.
constexpr std::string_view kMoveMembershipsSql =
    "INSERT OR IGNORE INTO workspace_resources SELECT workspace_id,?1,added_at FROM "
    "workspace_resources WHERE resource_id=?2";
// Needed after the copy above, which leaves the duplicate's own rows in place. With the resource
// in workspaces A and B and the duplicate in B and C, the copy adds C, skips a B that would clash,
// and this removes the duplicate's B and C.
constexpr std::string_view kDropMembershipsSql =
    "DELETE FROM workspace_resources WHERE resource_id=?";
// Either record being a favourite is enough: MAX(0,1) is 1. The duplicate's row must still exist
// here, since a missing one would make the inner select, and so MAX, null.
constexpr std::string_view kMergeFavoriteSql =
    "UPDATE resources SET favorite=MAX(favorite,(SELECT favorite FROM resources WHERE id=?2)) "
    "WHERE id=?1";
constexpr std::string_view kMoveActivitiesSql =
    "UPDATE activities SET resource_id=?1 WHERE resource_id=?2";
// A duplicate without a grant row inserts nothing and leaves the resource's grant alone. Otherwise
// the active one wins: 0 on the resource and 1 on the duplicate gives 1.
constexpr std::string_view kMergeGrantSql =
    "INSERT INTO file_grants SELECT ?1,active FROM file_grants WHERE resource_id=?2 ON "
    "CONFLICT(resource_id) DO UPDATE SET active=MAX(file_grants.active,excluded.active)";
constexpr std::string_view kDropGrantSql = "DELETE FROM file_grants WHERE resource_id=?";
constexpr std::string_view kDropRootsSql = "DELETE FROM file_roots WHERE resource_id=?";
constexpr std::string_view kDropResourceSql = "DELETE FROM resources WHERE id=?";

AppError select_original_error() {
    return AppError::make("invalid_input", "请选择原文件", "Select the original file.");
}

AppError no_selection_error() {
    return AppError::make("invalid_input", "请明确选择原文件", "Select the original file.");
}

AppError file_changed_error() {
    return AppError::make("identity_unconfirmed", "文件已变化，请重新选择",
                          "The file has changed. Select it again.");
}

AppError not_authorized_error() {
    return AppError::make("not_authorized", "请重新选择该文件以授予单文件访问权限",
                          "Select this file again to authorize access to that individual file.");
}

AppError merge_confirmation_error() {
    return AppError::make(
        "merge_confirmation_required", "该文件已在资料库中，需确认合并它的工作区关联与收藏",
        "This file already has a library record. Confirm merging its workspace references and "
        "favorites.");
}

// What the relink found in the library, inside its transaction.
struct RelinkFacts {
    // Describes the grant as it stood before this relink; it speaks for the file the resource
    // held, so it counts towards access only together with same_identity.
    bool source_granted = false;
    std::optional<std::string> previous_identity;
    bool same_identity = false;
    bool covered = false;
    std::optional<std::string> duplicate_id;
    bool duplicate_granted = false;
};

// What one relink is asked to do.
struct RelinkRequest {
    // The request refers to the caller's id and picked path without copying them, so both must
    // outlive it; relink_resource keeps them until it returns.
    const std::string& resource_id;
    const PickedPath& picked;
    bool merge_confirmed = false;
    bool authorize = false;
};

Result<RelinkFacts> gather_facts(Connection& connection, const RelinkRequest& request,
                                 const platform::Services& platform) {
    RelinkFacts facts;
    FC_TRY(facts.source_granted, file_grant_active(connection, request.resource_id));
    {
        FC_TRY(const auto row, first_row(connection, kIdentitySql, request.resource_id));
        if (!row) {
            return fail(resource_gone_error());
        }
        FC_TRY(facts.previous_identity, row->get_optional_text(0));
    }
    // A resource with no recorded identity compares unequal to the picked one and is treated as
    // moving to a different file.
    facts.same_identity = facts.previous_identity == request.picked.identity;
    FC_TRY(facts.covered, covering_location(connection, request.picked.canonical, platform));
    FC_TRY(facts.duplicate_id,
           find_duplicate_id(connection, request.resource_id, request.picked.identity));
    if (facts.duplicate_id) {
        FC_TRY(facts.duplicate_granted, file_grant_active(connection, *facts.duplicate_id));
    }
    return facts;
}

// Whether the user may point the resource at the picked file.
bool access_allowed(const RelinkFacts& facts, bool authorize) {
    // The resource's own grant helps only if the file is the same one, while a duplicate's grant
    // already names the picked file. A granted resource moved from file A to an uncovered file B,
    // with no duplicate and no authorization, is therefore refused.
    return facts.covered || (facts.source_granted && facts.same_identity) || authorize ||
           facts.duplicate_granted;
}

// Withdraws a grant that named another file; gives whether the relink changes grants.
Result<bool> settle_source_grant(Connection& connection, const RelinkRequest& request,
                                 const RelinkFacts& facts) {
    // An existing grant was given for the old file and must not pass to the new one, so it is
    // withdrawn whether or not another is granted later.
    if (!facts.same_identity && facts.source_granted) {
        FC_TRY_VOID(run_changes(connection, kRevokeGrantSql, request.resource_id));
        return true;
    }
    // Without a withdrawal, grants change when the merge brings an active one or when grant_file
    // will add one. Authorizing a covered file, or one the resource already has a grant for,
    // counts as no change.
    return facts.duplicate_granted ||
           (!facts.covered && request.authorize && !facts.source_granted);
}

// Everything worth keeping is copied or moved before the row it comes from is deleted, and the
// resource row goes last. With the duplicate gone, the later rewrite does not leave two records
// holding the picked identity.
Status merge_duplicate(Connection& connection, const std::string& resource_id,
                       const std::string& duplicate_id) {
    FC_TRY_VOID(run_changes(connection, kMoveMembershipsSql, resource_id, duplicate_id));
    FC_TRY_VOID(run_changes(connection, kDropMembershipsSql, duplicate_id));
    FC_TRY_VOID(run_changes(connection, kMergeFavoriteSql, resource_id, duplicate_id));
    FC_TRY_VOID(run_changes(connection, kMoveActivitiesSql, resource_id, duplicate_id));
    FC_TRY_VOID(run_changes(connection, kMergeGrantSql, resource_id, duplicate_id));
    FC_TRY_VOID(run_changes(connection, kDropGrantSql, duplicate_id));
    FC_TRY_VOID(run_changes(connection, kDropRootsSql, duplicate_id));
    FC_TRY_VOID(run_changes(connection, kDropResourceSql, duplicate_id));  // its document goes too
    return {};
}

// The second reading of the picked file, inside the lock: still there, still no link, and still
// the file selected.
Status confirm_file_unchanged(const platform::FileSystem& files, const PickedPath& picked) {
    // The link itself is examined, so a link put in place of the file since the first reading is
    // noticed.
    const auto metadata = files.metadata(picked.canonical, platform::LinkMode::no_follow);
    if (!metadata) {
        return fail(map_io_error({}));
    }
    FC_TRY(const auto identity, read_file_identity(files, picked.canonical));
    if (metadata->is_link || identity != picked.identity) {
        return fail(file_changed_error());
    }
    return {};
}

// The resource's new state, its location rows, search document and locators.
Status point_resource_at_file(Connection& connection, const RelinkRequest& request,
                              const FileNaming& naming, const platform::Services& platform) {
    const double modified_at = modified_ms(request.picked.metadata);
    FC_TRY(const int64_t updated,
           run_changes(connection, kUpdateResourceSql, request.picked.identity, naming.name,
                       naming.location, static_cast<double>(request.picked.metadata.size),
                       modified_at, request.resource_id));
    // No row updated means the file resource is not there; the error stops the relink before its
    // commit.
    if (updated != 1) {
        return fail(resource_gone_error());
    }
    FC_TRY_VOID(rebuild_file_roots(connection, request.resource_id, request.picked.canonical,
                                   kFileRootSql, platform));
    // Locators made for the previous file are dropped, while those already stored under the picked
    // identity stay.
    FC_TRY_VOID(
        run_changes(connection, kDropLocatorsSql, request.resource_id, request.picked.identity));
    return {};
}

Status record_relink(Connection& connection, const RelinkRequest& request, const RelinkFacts& facts,
                     const platform::Services& platform) {
    // The activity is recorded first because the relink row is stored under its id. This is also
    // the kind of activity a review reads back as last_relink_id.
    FC_TRY(const auto activity_id, record_activity(connection, activity_kind::kRelinked, "",
                                                   request.resource_id, platform));
    FC_TRY_VOID(run_changes(connection, kRecordRelinkSql, activity_id, request.resource_id,
                            facts.duplicate_id, facts.previous_identity, request.picked.identity));
    return {};
}

// What a relink reached: the resource and the duplicate merged into it (whose document goes with
// its row), the identity the resource gave up, and whether grants changed.
LibraryChange reach_of(const RelinkRequest& request, const RelinkFacts& facts,
                       bool grants_changed) {
    LibraryChange change;
    change.resources = {request.resource_id};
    if (facts.duplicate_id)
        change.resources.push_back(*facts.duplicate_id);
    // Only an identity really given up is released: moving from A to B releases A, while relinking
    // to the same file, or from no identity, releases nothing.
    if (!facts.same_identity && facts.previous_identity)
        change.released.push_back(*facts.previous_identity);
    change.authorization = grants_changed;
    return change;
}

// Everything from the access test to the change it makes, inside the transaction.
Result<LibraryChange> relink_in_transaction(Connection& connection, const RelinkRequest& request,
                                            const platform::Services& platform) {
    // The facts are read before the first write, so the later steps still see the grants and
    // identity as they were.
    FC_TRY(const auto facts, gather_facts(connection, request, platform));
    if (!access_allowed(facts, request.authorize)) {
        return fail(not_authorized_error());
    }
    // Tested after access, so a caller without access gets not_authorized even when a duplicate
    // exists.
    if (facts.duplicate_id && !request.merge_confirmed) {
        return fail(merge_confirmation_error());
    }
    // Must come before the merge. Withdrawing afterwards would also switch off the grant just
    // taken over from the duplicate.
    FC_TRY(const bool grants_changed, settle_source_grant(connection, request, facts));
    // At this point the duplicate's activities are not yet under the resource's id;
    // merge_duplicate moves them there below.
    if (!facts.same_identity) {
        FC_TRY_VOID(revalidate_activity_scopes(connection, request.resource_id));
    }
    if (facts.duplicate_id) {
        FC_TRY_VOID(merge_duplicate(connection, request.resource_id, *facts.duplicate_id));
    }
    const auto naming = name_file(request.picked.canonical);
    // Writes may already have happened here, so this failure relies on the transaction not being
    // committed.
    if (!naming) {
        return fail(filename_encoding_error());
    }
    // Placed just before the resource is rewritten, to keep the gap between the last look at the
    // file and the new record short.
    FC_TRY_VOID(confirm_file_unchanged(platform.files, request.picked));
    // Comes after settle_source_grant, whose withdrawal would otherwise switch off this new grant.
    if (request.authorize && !facts.covered) {
        FC_TRY_VOID(grant_file(connection, request.resource_id));
    }
    FC_TRY_VOID(point_resource_at_file(connection, request, *naming, platform));
    FC_TRY_VOID(record_relink(connection, request, facts, platform));
    return reach_of(request, facts, grants_changed);
}

}  // namespace

Status apply_relink(Store& store, const RelinkReview& review, bool merge_confirmed) {
    if (!review.selection) {
        return fail(no_selection_error());
    }
    // The path is inspected afresh because time has passed since the selection was checked;
    // passing the selected identity ties the relink to the file the user confirmed.
    return relink_resource(store, review.snapshot.resource_id, review.selection->path,
                           merge_confirmed, true, review.selection->identity, review);
}

Status relink_resource(Store& store, const std::string& resource_id, const std::string& picked_path,
                       bool merge_confirmed, bool authorize,
                       const std::optional<std::string>& expected_identity,
                       const std::optional<RelinkReview>& review) {
    const platform::Services& platform = store.platform();
    // Disk checks run before the session begins, so the store lock is not held for them;
    // confirm_file_unchanged makes up for the time in between.
    FC_TRY(const auto picked,
           inspect_picked_path(platform.files, picked_path, select_original_error()));
    if (expected_identity && *expected_identity != picked.identity) {
        return fail(selection_replaced_error());
    }
    // A deferred transaction starts without the database write lock and asks for it at the first
    // write, so a refusal in the checks comes before that.
    FC_TRY(auto session, WriteSession::begin(store, Transaction::Kind::Deferred));
    Connection& connection = session.connection();
    // Verified in the same transaction that does the relink, so the state compared with the review
    // is the state being changed.
    if (review) {
        FC_TRY_VOID(verify_relink_review(connection, *review));
    }
    const RelinkRequest request{resource_id, picked, merge_confirmed, authorize};
    FC_TRY(const auto change, relink_in_transaction(connection, request, platform));
    return session.commit(change);
}

}  // namespace ferncrest::core
