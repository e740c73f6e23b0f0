/*
 * Captures what the user is shown about a resource and later proves that it still holds. A review
 * is a plain value: begin_relink_review fills it, check_relink_selection returns a copy with the
 * picked file and its duplicate, and verify_relink_review reads the same data again and compares
 * whole snapshots. Applying a relink reuses that verification, the duplicate lookup and the path
 * inspection.
 */
#include "core/continuity/relink_review.h"

#include "core/library/library_sql.h"
#include "core/library/session.h"
#include "core/library/visibility.h"
#include "core/store/file_identity.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kResourceSql =
    "SELECT name,location,identity,favorite FROM resources WHERE id=? AND kind='file'";
// The fixed order matters because snapshots compare their workspace lists element by element; the
// same workspaces in another order would look like a change.
constexpr std::string_view kWorkspacesSql =
    "SELECT w.id,w.name FROM workspaces w JOIN workspace_resources wr ON wr.workspace_id=w.id "
    "WHERE wr.resource_id=? ORDER BY w.id";
// The id settles which activity counts as latest when several share the same time, so repeated
// readings agree.
constexpr std::string_view kLastRelinkSql =
    "SELECT id FROM activities WHERE resource_id=? AND kind='relinked' ORDER BY at DESC,id DESC "
    "LIMIT 1";
// Leaving out the resource itself means that picking the file it already holds does not report it
// as its own duplicate.
constexpr std::string_view kDuplicateSql = "SELECT id FROM resources WHERE identity=?1 AND id<>?2";

AppError selection_unconfirmed_error() {
    return AppError::make("identity_unconfirmed", "无法确认所选文件身份，请重新选择",
                          "The selected file identity could not be confirmed. Select it again.");
}

Status read_resource_row(Connection& connection, RelinkSnapshot& snapshot) {
    FC_TRY(const auto row, first_row(connection, kResourceSql, snapshot.resource_id));
    if (!row) {
        return fail(resource_gone_error());
    }
    // The targets follow the column order of kResourceSql; change both together.
    return read_columns(*row, snapshot.name, snapshot.location, snapshot.identity,
                        snapshot.favorite);
}

Result<std::vector<std::pair<std::string, std::string>>> read_workspaces(
    Connection& connection, std::string_view resource_id) {
    FC_TRY(const auto statement, connection.cached(kWorkspacesSql));
    FC_TRY_VOID(statement->bind(1, resource_id));
    return collect_rows(*statement,
                        [](const Statement& row) -> Result<std::pair<std::string, std::string>> {
                            std::pair<std::string, std::string> workspace;
                            FC_TRY_VOID(read_columns(row, workspace.first, workspace.second));
                            return workspace;
                        });
}

// A poisoned store lock means the review can no longer be trusted.
AppError review_poison(PoisonedLock /*lock*/) {
    return review_changed_error();
}

// Runs `read(connection)` in one read transaction under the shared store lock.
template <class Read>
auto with_review_snapshot(Store& store, Read&& read)
    -> decltype(read(std::declval<Connection&>())) {
    return with_read_snapshot(store, std::forward<Read>(read), review_poison);
}

}  // namespace

Result<RelinkSnapshot> read_relink_snapshot(Connection& connection, std::string_view resource_id) {
    RelinkSnapshot snapshot;
    snapshot.resource_id = std::string(resource_id);
    // Runs first so that a missing or non-file id ends in resource_gone_error, the conflict code
    // verify_relink_review looks for. It takes the id from the snapshot, which must be set by
    // then.
    FC_TRY_VOID(read_resource_row(connection, snapshot));
    FC_TRY(const auto item, load_resource_item(connection, resource_id, true));
    FC_TRY(snapshot.workspaces, read_workspaces(connection, resource_id));
    // Access is derived from the listed item, so losing it alters the snapshot even when the
    // resource row is untouched.
    snapshot.authorized = item.status != "permission_denied";
    snapshot.display_name = item.name;
    FC_TRY(snapshot.last_relink_id, query_text_or_none(connection, kLastRelinkSql, resource_id));
    return snapshot;
}

Result<std::optional<RelinkSnapshot>> find_identity_duplicate(Connection& connection,
                                                              std::string_view resource_id,
                                                              std::string_view identity) {
    FC_TRY(const auto duplicate_id, find_duplicate_id(connection, resource_id, identity));
    if (!duplicate_id) {
        return std::optional<RelinkSnapshot>();
    }
    // A full snapshot rather than the id alone lets a later check notice a change to the
    // duplicate's workspaces or favourite as well.
    FC_TRY(auto snapshot, read_relink_snapshot(connection, *duplicate_id));
    return std::optional<RelinkSnapshot>(std::move(snapshot));
}

Result<std::optional<std::string>> find_duplicate_id(Connection& connection,
                                                     std::string_view resource_id,
                                                     std::string_view identity) {
    // The query takes the identity first and the id second, the reverse of this function's
    // parameters.
    return query_text_or_none(connection, kDuplicateSql, identity, resource_id);
}

Status verify_relink_review(Connection& connection, const RelinkReview& review) {
    // The version is compared before any snapshot is read: a review begun at version 7 fails at
    // once when the setting reads 8.
    FC_TRY(const uint32_t permission_version, read_setting(connection, "permission_version"));
    if (permission_version != review.permission_version) {
        return fail(review_changed_error());
    }
    auto snapshot = read_relink_snapshot(connection, review.snapshot.resource_id);
    if (!snapshot) {
        // A resource that vanished since the review counts as a change to it; other failures keep
        // their own error.
        return fail(snapshot.error().code == "conflict" ? review_changed_error()
                                                        : std::move(snapshot).error());
    }
    if (*snapshot != review.snapshot) {
        return fail(review_changed_error());
    }
    // Before a file is picked there is no identity to look up, so the resource alone decides.
    if (!review.selection) {
        return {};
    }
    FC_TRY(const auto duplicate, find_identity_duplicate(connection, review.snapshot.resource_id,
                                                         review.selection->identity));
    // Fails when a duplicate has appeared, has gone, or differs in some field from the one the
    // user saw.
    if (duplicate != review.duplicate) {
        return fail(review_changed_error());
    }
    return {};
}

Result<RelinkReview> begin_relink_review(Store& store, const std::string& resource_id) {
    return with_review_snapshot(store, [&](Connection& connection) -> Result<RelinkReview> {
        // Both reads share one transaction, so the permission version belongs to the same state as
        // the snapshot.
        RelinkReview review;
        FC_TRY(review.snapshot, read_relink_snapshot(connection, resource_id));
        FC_TRY(review.permission_version, read_setting(connection, "permission_version"));
        return review;
    });
}

Result<RelinkReview> check_relink_selection(Store& store, const RelinkReview& review,
                                            const PickedFile& item) {
    // What the earlier screening refused is returned before the disk is touched.
    if (item.error) {
        return fail(*item.error);
    }
    if (!item.identity) {
        return fail(selection_unconfirmed_error());
    }
    // The disk is read before the shared lock is taken. A path that now names a folder or link is
    // reported as a replaced selection.
    FC_TRY(auto picked,
           inspect_picked_path(store.platform().files, item.path, selection_replaced_error()));
    if (picked.identity != *item.identity) {
        return fail(selection_replaced_error());
    }
    return with_review_snapshot(store, [&](Connection& connection) -> Result<RelinkReview> {
        // The old review is verified in the transaction that also looks up the duplicate, so the
        // new review describes a single state.
        FC_TRY_VOID(verify_relink_review(connection, review));
        // Carrying the original permission version forward is right because the verification just
        // found it equal to the current one.
        RelinkReview selected{review.snapshot, std::nullopt,
                              RelinkSelection{std::move(picked.canonical), *item.identity},
                              review.permission_version};
        FC_TRY(selected.duplicate,
               find_identity_duplicate(connection, review.snapshot.resource_id, *item.identity));
        return selected;
    });
}

AppError review_changed_error() {
    return AppError::make("permission_changed", "资料或受影响的工作区已变化，请重新确认",
                          "The file or affected workspaces have changed. Review the change again.");
}

AppError resource_gone_error() {
    return AppError::make("conflict", "资源已不存在", "The resource no longer exists.");
}

AppError selection_replaced_error() {
    return AppError::make("identity_unconfirmed", "所选文件已被替换，请重新选择",
                          "The selected file has been replaced. Select it again.");
}

AppError filename_encoding_error() {
    return AppError::make("invalid_input", "文件名称编码暂不支持",
                          "The filename encoding is not supported.");
}

Result<PickedPath> inspect_picked_path(const platform::FileSystem& files, const std::string& path,
                                       const AppError& not_a_file) {
    auto canonical = files.canonical_path(path);
    if (!canonical) {
        // Only an unusable name gets the encoding error; other failures to resolve the path, such
        // as a missing file, go through map_io_error.
        return fail(canonical.error().kind == platform::FsErrorKind::invalid_name
                        ? filename_encoding_error()
                        : map_io_error({}));
    }
    // Looks at the resolved path without following a link, so a link placed there after the
    // resolution is refused below.
    const auto metadata = files.metadata(*canonical, platform::LinkMode::no_follow);
    if (!metadata) {
        return fail(map_io_error({}));
    }
    if (!metadata->is_regular || metadata->is_link) {
        return fail(not_a_file);
    }
    // Read last, once the path is known to name a regular file; relink_resource later compares
    // this text with the expected identity.
    FC_TRY(auto identity, read_file_identity(files, *canonical));
    return PickedPath{std::move(*canonical), *metadata, std::move(identity)};
}

}  // namespace ferncrest::core
