/*
 * Assembles the start-up record in one pass, stopping at the first required value that fails its
 * check and handing back a text instead of a partial record. The threaded entry point wraps that
 * pass: a new thread writes its result into a local variable of the caller, and the join
 * guarantees the write is finished before the caller reads it. Failing to start the thread and
 * failing to build are reported as different kinds.
 */
#include "app/config/app_context.h"

#include "base/url.h"

#include <pthread.h>

#include <cstring>

namespace ferncrest::app::config {
namespace {

bool parses_as_url(const std::string& text) {
    return base::parse_url(text).has_value();
}

// pthread_create accepts a plain function with one untyped argument, so the callable travels as a
// pointer and is cast back here.
void* run_work(void* raw) {
    (*static_cast<const std::function<void()>*>(raw))();
    return nullptr;
}

}  // namespace

Expected<AppContext, std::string> build_app_context(EmbeddedAssets assets) {
    Configuration configuration = make_configuration();
    if (!parses_as_url(configuration.dev_url)) {
        return unexpected("the development address is not a URL: " + configuration.dev_url);
    }
    AssetProvider provider(assets);
    // An icon that cannot be loaded leaves the record without one; with no logger installed the
    // failure is not written anywhere.
    std::optional<WindowIcon> icon;
    if (auto loaded = load_default_window_icon()) {
        icon = std::move(*loaded);
    }

    const std::string version_copy = configuration.version;
    auto version = base::parse_semantic_version(version_copy);
    if (!version) {
        return unexpected("the version is not a semantic version: " + version_copy);
    }
    PackageInfo package{configuration.product_name, *version, "", "", std::string(kPackageName)};

    ManifestMap manifests = build_manifests();
    auto access = resolve_capability(manifests, main_capability());
    if (!access) {
        return unexpected(std::move(access).error());
    }
    // The moves come last because the package above still copies product_name out of the
    // configuration.
    return AppContext{std::move(configuration), provider, std::move(icon), std::move(package),
                      AccessControl(std::move(manifests), std::move(*access))};
}

Expected<bool, std::string> run_on_own_thread(size_t stack_bytes,
                                              const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) {
        return unexpected(std::string(std::strerror(error)));
    }
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    // A rejected stack size skips thread creation and leaves its code in `error`, so both failures
    // share the exit below, after the attributes are destroyed.
    if (error == 0) {
        // The thread only reads `work` while this function waits for it.
        error = pthread_create(&thread, &attributes, &run_work,
                               const_cast<std::function<void()>*>(&work));
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return unexpected(std::string(std::strerror(error)));
    }
    pthread_join(thread, nullptr);
    return true;
}

Expected<std::unique_ptr<AppContext>, ContextFailure> build_app_context_on_own_thread(
    EmbeddedAssets assets) {
    // Two layers: the outer optional is empty until the thread stores something, the inner value
    // is the record or its error text. The outer one must be tested first.
    std::optional<Expected<AppContext, std::string>> outcome;
    auto started =
        run_on_own_thread(kContextThreadStack, [&] { outcome.emplace(build_app_context(assets)); });
    if (!started) {
        return unexpected(ContextFailure{ContextFailure::Kind::thread_start, started.error()});
    }
    if (!outcome || !outcome->has_value()) {
        std::string cause = outcome ? outcome->error() : "the builder did not finish";
        return unexpected(ContextFailure{ContextFailure::Kind::build, std::move(cause)});
    }
    return std::make_unique<AppContext>(std::move(**outcome));
}

}  // namespace ferncrest::app::config
