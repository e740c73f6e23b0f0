/*
 * Loads the automatic-download preference into the updater's first state and stores later changes
 * to it. At start-up a bad file becomes an error status instead of stopping the program. A change
 * goes to disk before it goes into the shared state, so a failed write leaves the status as it
 * was.
 */
#include "updates/preferences.h"

#include "base/json_write.h"
#include "updates/cache_files.h"
#include "updates/cache_io.h"
#include "updates/update_failures.h"

namespace ferncrest::records {
// constinit has the table ready before any dynamic initialisation, so its use does not depend on
// the order of static objects.
constinit const FieldTable<updates::Preferences, 1> RecordTable<updates::Preferences>::table = {
    "struct Preferences",
    {{field<&updates::Preferences::automatic_download>("automatic_download")}},
};
}  // namespace ferncrest::records

namespace ferncrest::updates {

records::ReadResult<Preferences> read_preferences_text(std::string_view text) {
    return records::read_record_text<Preferences>(text);
}

std::string serialize_preferences(const Preferences& preferences) {
    return records::write_json(preferences);
}

std::shared_ptr<Updates> init_updates(std::filesystem::path cache_dir, std::string current_version,
                                      bool configured, UpdaterSettings settings) {
    UpdateState initial;
    initial.status.current_version = std::move(current_version);
    initial.status.phase = configured ? UpdatePhase::idle : UpdatePhase::unconfigured;
    initial.status.automatic_download = true;

    auto text = read_whole_file(cache_dir / kPreferencesFileName, kJsonDocumentLimit);
    // A missing file takes neither branch, which leaves the defaults set above in force.
    if (!text && !is_not_found(text.error())) {
        initial.status.automatic_download = false;
        initial.status.error = update_storage();
        // Replaces the phase chosen above, so a build that is not configured also starts in
        // "error" when the file cannot be read.
        initial.status.phase = UpdatePhase::error;
    } else if (text) {
        if (auto preferences = read_preferences_text(*text)) {
            initial.status.automatic_download = preferences->automatic_download;
        } else {
            initial.status.automatic_download = false;
            initial.status.error = update_storage();
            initial.status.phase = UpdatePhase::error;
        }
    }
    return std::make_shared<Updates>(std::move(cache_dir), configured, std::move(settings),
                                     std::move(initial));
}

core::Result<UpdateStatus> set_update_automatic(Updates& updates, StatusEvents& events,
                                                bool enabled) {
    // A true result is an error here, not success.
    if (create_folders(updates.cache_dir())) {
        return core::fail(update_storage());
    }
    if (auto stored = write_json_atomic(updates.cache_dir() / kPreferencesFileName,
                                        serialize_preferences(Preferences{enabled}));
        !stored) {
        return core::fail(std::move(stored).error());
    }
    // Reached only once the file is written; marking earlier would announce a setting that might
    // be lost at the next start.
    mark_automatic_download(updates, events, enabled);
    return update_status(updates);
}

}  // namespace ferncrest::updates
