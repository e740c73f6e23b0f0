/*
 * Stores the record that is to be reopened after an installation and hands it back once. Taking it
 * runs in a strict order: read, parse, delete, return.
 */
#include "updates/resume_file.h"

#include "updates/cache_files.h"
#include "updates/cache_io.h"
#include "updates/update_failures.h"

namespace ferncrest::updates {

core::Status write_update_resume(const std::filesystem::path& target,
                                 const core::UpdateResume& resume) {
    return write_json_atomic(target, records::serialize_update_resume(resume));
}

core::Result<std::optional<core::UpdateResume>> take_update_resume(const Updates& updates) {
    const auto path = updates.cache_dir() / kResumeFileName;
    auto text = read_whole_file(path, kJsonDocumentLimit);
    if (!text) {
        // A missing file is the normal case without a preceding installation, hence an empty
        // success instead of an error.
        if (is_not_found(text.error())) {
            return std::optional<core::UpdateResume>();
        }
        return core::fail(update_storage());
    }
    auto resume = records::read_update_resume_text(*text);
    if (!resume) {
        return core::fail(update_storage());
    }
    // A true result means failure. Deleting before returning ensures that a record handed out
    // cannot be taken a second time.
    if (remove_file(path)) {
        return core::fail(update_storage());
    }
    return std::optional<core::UpdateResume>(std::move(*resume));
}

}  // namespace ferncrest::updates
