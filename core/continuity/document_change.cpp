#include "core/continuity/document_change.h"

namespace ferncrest::core {

// No document is tracked yet: without a tracking policy there is nothing to rebind, so every
// path that canonicalises answers false.
Result<bool> apply_document_change(Store& store, const std::string& path) {
    if (auto canonical = store.platform().files.canonical_path(path); !canonical) {
        return fail(map_io_error({}));
    }
    return false;
}

}  // namespace ferncrest::core
