/*
 * Turns the catalog state, or the error from reading it, into JSON text and emits it; emit results
 * are discarded, so callers learn of no failure.
 */
#include "app/catalog_notice.h"

#include "app/command_call.h"
#include "core/records/catalog.h"
#include "core/store/store.h"

namespace ferncrest::app {

void report_operation_error(const AppHandle& app, const core::AppError& error) {
    auto ignored = app->emit("operation-error", to_json_text(error).text);
    (void)ignored;
}

void notify_catalog_changed(const AppHandle& app, core::Store& store) {
    core::Result<core::CatalogState> state = core::read_catalog_state(store);
    if (!state) {
        report_operation_error(app, state.error());
    }
    // Sent even after a failed read, so the page still hears of the change.
    auto ignored =
        app->emit("catalog-changed", records::serialize_catalog_state(state ? &*state : nullptr));
    (void)ignored;
}

}  // namespace ferncrest::app
