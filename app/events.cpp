#include "app/events.h"

#include "app/command_call.h"
#include "core/store/store.h"

namespace ferncrest::app {

void emit_event(const AppHandle& app, std::string_view name, std::string payload) {
    auto ignored = app->emit(name, std::move(payload));
    (void)ignored;
}

void report_failure(const AppHandle& app, const core::AppError& error) {
    emit_event(app, kOperationError, to_json_text(error).text);
}

void emit_catalog_changed(const AppHandle& app, const core::CatalogState* state) {
    emit_event(app, kCatalogChanged, records::serialize_catalog_state(state));
}

void notify_catalog_changed(const AppHandle& app, core::Store& store) {
    auto state = core::read_catalog_state(store);
    if (!state) {
        report_failure(app, state.error());
        emit_catalog_changed(app, nullptr);
        return;
    }
    emit_catalog_changed(app, &*state);
}

void emit_scan_progress(const AppHandle& app, core::Store& store,
                        const core::Result<uint32_t>& before) {
    if (!before) {
        report_failure(app, before.error());
        emit_catalog_changed(app, nullptr);
        return;
    }
    auto after = core::read_revision(store);
    if (!after) {
        report_failure(app, after.error());
        emit_catalog_changed(app, nullptr);
        return;
    }
    if (*after != *before) {
        notify_catalog_changed(app, store);
    } else {
        emit_event(app, kScanProgress);
    }
}

}  // namespace ferncrest::app
