// app_context: the one record the shell is started with, built once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/access_list.h"
#include "app/config/assets.h"
#include "app/config/configuration.h"
#include "app/config/window_icon.h"
#include "base/expected.h"

namespace ferncrest::app::config {

struct AppContext {
    Configuration configuration;
    AssetProvider assets;
    std::optional<WindowIcon> default_window_icon;
    PackageInfo package_info;
    AccessControl access_control;
};

// Builds the record from the embedded-asset tables, in the order: names and version text, the
// main window, the policy, the development address (must parse as a URL), the self-update
// settings, the asset provider, the default window icon (absent when it cannot be loaded), the
// package information (the version must parse as a semantic version), the manifests and the
// resolved access list. A failure names its cause.
Expected<AppContext, std::string> build_app_context(EmbeddedAssets assets);

inline constexpr size_t kContextThreadStack = size_t{8} * 1024 * 1024;

struct ContextFailure {
    enum class Kind { thread_start, build } kind;
    std::string text;  // the operating system's error, or the build's cause
};

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it to end; fails with
// the operating system's error text when the thread cannot be started.
Expected<bool, std::string> run_on_own_thread(size_t stack_bytes,
                                              const std::function<void()>& work);

// Runs build_app_context on a thread of its own with an 8 MiB stack and waits for it.
Expected<std::unique_ptr<AppContext>, ContextFailure> build_app_context_on_own_thread(
    EmbeddedAssets assets);

}  // namespace ferncrest::app::config
