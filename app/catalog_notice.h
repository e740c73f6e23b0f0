// Telling the page that the library changed, after a command's change.
#pragma once

#include "app/app_handle.h"
#include "core/records/app_error.h"

namespace ferncrest::core {
struct Store;
}

namespace ferncrest::app {

// Emits catalog-changed with the library's new state; when the state cannot be read,
// operation-error with the failure and then catalog-changed with null. A failed emit is ignored.
void notify_catalog_changed(const AppHandle& app, core::Store& store);

// Emits operation-error with `error`, for work that nobody awaits. A failed emit is ignored.
void report_operation_error(const AppHandle& app, const core::AppError& error);

}  // namespace ferncrest::app
