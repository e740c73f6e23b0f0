// "resume.json": the view the interface reopens after an installation, written just before the
// installer starts and taken (read and deleted) once after the restart.
#pragma once

#include <filesystem>
#include <optional>

#include "core/records/result.h"
#include "core/records/resume.h"
#include "updates/update_state.h"

namespace ferncrest::updates {

// Stores the record at `target` with the atomic store of the cache; update_storage on failure.
core::Status write_update_resume(const std::filesystem::path& target,
                                 const core::UpdateResume& resume);

// The command `take_update_resume`: the stored record, deleting the file; none when there is no
// file. update_storage when the file cannot be read, does not hold an UpdateResume (the file then
// stays), or cannot be deleted (the record is then not returned). Takes no lock.
core::Result<std::optional<core::UpdateResume>> take_update_resume(const Updates& updates);

}  // namespace ferncrest::updates
