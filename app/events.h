// Events to the page. Emitting is fire-and-forget: a failed emit is dropped. Work that nobody
// awaits reports each failure as one "operation-error" carrying its AppError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "core/records/catalog.h"
#include "core/store/errors.h"

namespace ferncrest::core {
struct Store;
}

namespace ferncrest::app {

inline constexpr std::string_view kCatalogChanged = "catalog-changed";
inline constexpr std::string_view kScanProgress = "scan-progress";
inline constexpr std::string_view kResourceOpened = "resource-opened";
inline constexpr std::string_view kNotesChanged = "notes-changed";
inline constexpr std::string_view kDataRestored = "data-restored";
inline constexpr std::string_view kOperationError = "operation-error";

// Emits `name` with `payload` (compact JSON; "null" when the event carries no data).
void emit_event(const AppHandle& app, std::string_view name, std::string payload = "null");

// One "operation-error" with the error.
void report_failure(const AppHandle& app, const core::AppError& error);

// "catalog-changed" with the state, or with null when there is none.
void emit_catalog_changed(const AppHandle& app, const core::CatalogState* state);

// Reads the catalogue state and emits "catalog-changed" with it; a failed read gives
// "operation-error" and then "catalog-changed" with null.
void notify_catalog_changed(const AppHandle& app, core::Store& store);

// After a scan job: "catalog-changed" when the revision moved since `before`, "scan-progress"
// when it did not; a failed revision read gives "operation-error" and a null "catalog-changed".
void emit_scan_progress(const AppHandle& app, core::Store& store,
                        const core::Result<uint32_t>& before);

}  // namespace ferncrest::app
