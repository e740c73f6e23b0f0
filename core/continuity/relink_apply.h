// Applying a relink: a file resource takes a newly chosen file's identity, name, path, size and
// time, after merging the duplicate record that already held that file (its workspaces,
// favourite, activities and grant) when the user confirmed the merge. One write transaction
// under the exclusive store lock, after a last check that the confirmed review is still current.
#pragma once

#include <optional>
#include <string>

#include "core/continuity/relink_review.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// The last step of the relink command: relinks the review's resource to its selection, with
// individual access granted where no managed location covers the file and the file expected to
// be the one selected. invalid_input "请明确选择原文件" for a review without selection.
//
// The command runs, from one blocking job and with no lock held while its dialogs show:
//   begin_relink_review(store, id)            -> confirm, then pick a file
//   check_relink_selection(store, review, f)  -> when `duplicate` is set, confirm the merge (stop
//                                                 when the user declines)
//   apply_relink(store, selected, selected.duplicate.has_value())
Status apply_relink(Store& store, const RelinkReview& review, bool merge_confirmed);

// Relinks `resource_id` to the file at `picked_path`. The file is checked before the lock (a
// regular file, not a link; `expected_identity`, when given, still its identity); then, under
// the exclusive store lock (poisoned: internal_error) and in one transaction: the review, when
// given, must still be current (permission_changed), access must hold (not_authorized) and a
// duplicate needs `merge_confirmed` (merge_confirmation_required); the duplicate is merged and
// deleted, the resource rewritten, its grant and location rows brought in line, its search
// document refreshed, and the relink recorded as a "relinked" activity and a resource_relinks
// row. A file that changed between its two readings gives identity_unconfirmed
// "文件已变化，请重新选择". Any failure once the transaction began leaves the library as it was.
Status relink_resource(Store& store, const std::string& resource_id, const std::string& picked_path,
                       bool merge_confirmed, bool authorize,
                       const std::optional<std::string>& expected_identity,
                       const std::optional<RelinkReview>& review);

}  // namespace ferncrest::core
