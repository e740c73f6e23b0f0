// The validation profile: with FERNCREST_VALIDATION_DATA_DIR set (even to nothing), the library
// lives in that folder, which must be an existing folder strictly inside the confirmed test root
// FERNCREST_TEST_ROOT, and every completed quick search is logged there as one JSON line of
// "search-execution.jsonl". Both variables are read anew at every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/data_location.h"
#include "base/expected.h"

namespace ferncrest::app {

inline constexpr const char* kValidationDataVariable = "FERNCREST_VALIDATION_DATA_DIR";
inline constexpr const char* kTestRootVariable = "FERNCREST_TEST_ROOT";
inline constexpr std::string_view kSearchLogFileName = "search-execution.jsonl";

// The validation data folder, canonical, or the reason it is refused: "Validation paths must be
// absolute", the system's text of a failed resolution, or "Validation data must be an existing
// child directory of the confirmed test root".
Expected<std::string, std::string> validate_validation_paths(const std::string& test_root,
                                                             const std::string& data_dir);

// The validation data folder when the profile is on; nothing when it is off.
Expected<std::optional<std::string>, std::string> validation_data_folder(const Environment& env);

// One line {"elapsed_ms","request_id","vm_interrupts","vm_progress_ticks"} in the search log
// when the profile is on and valid; every failure is silent.
void log_search_execution(const Environment& env, uint32_t request_id, double elapsed_ms,
                          uint64_t progress_ticks, uint64_t interrupts);

// The line written for one search, line feed included.
std::string search_log_line(uint32_t request_id, double elapsed_ms, uint64_t progress_ticks,
                            uint64_t interrupts);

}  // namespace ferncrest::app
