// The updater's one user preference, automatic download, kept in "preferences.json" of the
// update cache; and the making of the updater state at start-up.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/records/codec.h"
#include "core/records/result.h"
#include "updates/update_state.h"
#include "updates/updater_settings.h"

namespace ferncrest::updates {

// "preferences.json": {"automatic_download":bool}. Reading requires the member once and ignores
// other members; white space around the object is allowed, nothing else after it.
struct Preferences {
    bool automatic_download = true;
};

records::ReadResult<Preferences> read_preferences_text(std::string_view text);
std::string serialize_preferences(const Preferences& preferences);

// Builds the updater state at start-up; never fails and writes nothing. No "preferences.json"
// means automatic download on; an unreadable or invalid one starts the updater in phase "error"
// with update_storage and automatic download off. Otherwise the phase is "idle" when
// `configured`, else "unconfigured"; revision 0.
std::shared_ptr<Updates> init_updates(std::filesystem::path cache_dir, std::string current_version,
                                      bool configured, UpdaterSettings settings);

// The command `set_update_automatic`: creates the cache folder, stores the preference, then
// records it in the status (one event) and answers a fresh status. A failure to create or store
// is update_storage, with the state and the file unchanged and no event. Takes no guard.
core::Result<UpdateStatus> set_update_automatic(Updates& updates, StatusEvents& events,
                                                bool enabled);

}  // namespace ferncrest::updates

namespace ferncrest::records {
template <>
struct RecordTable<updates::Preferences> {
    static const FieldTable<updates::Preferences, 1> table;
};
}  // namespace ferncrest::records
