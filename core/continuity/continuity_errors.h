// The failures shared by the document-continuity operations.
#pragma once

#include "core/library/holds.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// continuity_conflict "文档绑定冲突，请确认原件": a binding or hand-off whose preconditions no
// longer hold, and the poisoned store lock of every continuity operation.
AppError continuity_conflict_error();

// How document continuity reports a poisoned store lock: continuity_conflict_error.
AppError continuity_poison(PoisonedLock lock);

// tracking_unsupported: the file system cannot store a document's object id.
AppError tracking_unsupported_error();

// identity_unconfirmed for a failed marker reading; only the Chinese text carries the system
// error number.
AppError marker_error(int system_code);

}  // namespace ferncrest::core
