/*
 * Sends events to the page through the shell, dropping the result of the emit. The notifying
 * helpers read the catalogue state or revision from the store when they run, and a failed read
 * takes one common path that reports the error before the null state.
 */
#include "app/events.h"

#include "app/application.h"
#include "app/command_call.h"
#include "core/library/session.h"
#include "core/store/store.h"

namespace ferncrest::app {
namespace {

// A catalogue state that could not be read: the error, then "catalog-changed" with null.
void catalog_unknown(const AppHandle& app, const core::AppError& error) {
    report_failure(app, error);
    emit_catalog_changed(app, nullptr);
}

}  // namespace

void emit_event(const AppHandle& app, std::string_view name, std::string payload) {
    auto ignored = app->shell().emit(name, std::move(payload));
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
        catalog_unknown(app, state.error());
        return;
    }
    emit_catalog_changed(app, &*state);
}

// `before` comes as a result, so that a revision read that failed ahead of the job is reported
// here.
void emit_scan_progress(const AppHandle& app, core::Store& store,
                        const core::Result<uint32_t>& before) {
    if (!before) {
        catalog_unknown(app, before.error());
        return;
    }
    auto after = core::read_revision(store);
    if (!after) {
        catalog_unknown(app, after.error());
        return;
    }
    if (*after != *before) {
        // The full state is read only when the revision moved: 7 before and 7 after sends
        // scan-progress alone.
        notify_catalog_changed(app, store);
    } else {
        emit_event(app, kScanProgress);
    }
}

}  // namespace ferncrest::app
