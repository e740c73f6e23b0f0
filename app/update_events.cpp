/*
 * Passes each update status to the pages as a serialized event and hands back the shell's error
 * text when emit fails.
 */
#include "app/update_events.h"

#include "app/application.h"

namespace ferncrest::app {

Expected<void, std::string> ShellStatusEvents::emit_status(const updates::UpdateStatus& status) {
    auto sent =
        app_->shell().emit(updates::kUpdateStatusEvent, updates::serialize_update_status(status));
    if (!sent) {
        return unexpected(std::move(sent).error());
    }
    return {};
}

}  // namespace ferncrest::app
