// The hand-off from the library to document continuity: before the library looks at a file path
// of its own, it hands the path here, so that a tracked document saved by replacing its file keeps
// its library record.
#pragma once

#include <string>

#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// Canonicalises `path` (failure: resource_unavailable) and, when the file there is a tracked
// document whose recorded file was replaced, moves that document's resource to it. True when a
// resource was rebound and the change committed, false when there was nothing to do. The caller
// holds no store lock.
Result<bool> apply_document_change(Store& store, const std::string& path);

}  // namespace ferncrest::core
