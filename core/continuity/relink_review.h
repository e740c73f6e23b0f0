// The review half of relinking a file resource to a newly chosen file: what the user is asked
// to confirm (a snapshot of the resource, and of the duplicate record that already holds the
// picked file), the checks of the picked file, and the verification that nothing the user saw
// has changed since. Nothing here writes; each step reads in one read transaction under the
// shared store lock, and no lock or connection is held between the steps, while dialogs show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"
#include "platform/file_system.h"

namespace ferncrest::core {

// What the user saw of one file resource; two snapshots are equal when every field is.
struct RelinkSnapshot {
    std::string resource_id;
    std::string name;
    std::string location;
    std::optional<std::string> identity;
    bool favorite = false;
    std::string display_name;  // the listed name: masked when the access is gone
    bool authorized = false;
    std::vector<std::pair<std::string, std::string>> workspaces;  // (id, name) by id
    std::optional<std::string> last_relink_id;                    // the latest "relinked" activity
    bool operator==(const RelinkSnapshot&) const = default;
};

// The picked file after its checks.
struct RelinkSelection {
    std::string path;  // canonical
    std::string identity;
    bool operator==(const RelinkSelection&) const = default;
};

// One relink run, carried by the caller from step to step.
struct RelinkReview {
    RelinkSnapshot snapshot;
    std::optional<RelinkSnapshot> duplicate;  // the other record of the selected file
    std::optional<RelinkSelection> selection;
    uint32_t permission_version = 0;  // when the review began
    bool operator==(const RelinkReview&) const = default;
};

// One picked path as screened when it was picked: the path as given, and either the identity
// of its file or the error that refused it (the fields of an ingest item).
struct PickedFile {
    std::string path;
    std::optional<std::string> identity;
    std::optional<AppError> error;
};

// The picked file's state on disk, read without a lock.
struct PickedPath {
    std::string canonical;
    platform::FileMetadata metadata;  // of the canonical path, a final link not followed
    std::string identity;
};

// --- whole steps (own lock, connection and read transaction) ---------------------------------

// The review of `resource_id` before a file is picked. conflict "资源已不存在" for an id that is
// no file resource; permission_changed for a poisoned lock.
Result<RelinkReview> begin_relink_review(Store& store, const std::string& resource_id);

// The review with the picked file checked and its duplicate found; `review` stays as it was. The
// item's own refusal is passed on; an item without identity, a path that is no longer a regular
// file or whose file is not the one picked, and any change since `review` fail.
Result<RelinkReview> check_relink_selection(Store& store, const RelinkReview& review,
                                            const PickedFile& item);

// --- on the caller's connection and transaction ----------------------------------------------

Result<RelinkSnapshot> read_relink_snapshot(Connection& connection, std::string_view resource_id);

// The other file resource whose identity is `identity`, as a snapshot; none when there is none.
Result<std::optional<RelinkSnapshot>> find_identity_duplicate(Connection& connection,
                                                              std::string_view resource_id,
                                                              std::string_view identity);

// Nothing when the review is still current: the same permission_version, the same snapshot of
// the resource and, once a file is selected, the same duplicate (or still none); otherwise
// permission_changed "资料或受影响的工作区已变化，请重新确认".
Status verify_relink_review(Connection& connection, const RelinkReview& review);

// --- shared with applying a relink -----------------------------------------------------------

// The id of the other resource whose identity is `identity`; none when there is none.
Result<std::optional<std::string>> find_duplicate_id(Connection& connection,
                                                     std::string_view resource_id,
                                                     std::string_view identity);

// permission_changed: what the user reviewed has changed.
AppError review_changed_error();
// conflict "资源已不存在": the resource is gone or no longer a file.
AppError resource_gone_error();
// identity_unconfirmed "所选文件已被替换，请重新选择": the picked path no longer names the file
// picked.
AppError selection_replaced_error();

// Resolves and checks a picked path: canonical path (resource_unavailable, or invalid_input
// "文件名称编码暂不支持" for a name that is not UTF-8), its metadata without following a final
// link (resource_unavailable), a regular file (else `not_a_file`) and its identity text (its own
// failure).
Result<PickedPath> inspect_picked_path(const platform::FileSystem& files, const std::string& path,
                                       const AppError& not_a_file);

// invalid_input "文件名称编码暂不支持".
AppError filename_encoding_error();

}  // namespace ferncrest::core
