/*
 * Sizes a thread pool and ends it, either by abandoning queued work or by letting it finish.
 */
#include "app/async_runtime.h"

#include <algorithm>
#include <thread>

namespace ferncrest::app {
namespace {

size_t pick_threads(size_t requested) {
    if (requested > 0) {
        return requested;
    }
    // hardware_concurrency may return 0 when the count is unknown; the floor of two covers that
    // too.
    return std::max<size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

AsyncRuntime::AsyncRuntime(size_t threads) : pool_(pick_threads(threads)) {}

AsyncRuntime::~AsyncRuntime() {
    // Without stop(), join() would wait for all outstanding work, not just the handlers already
    // running.
    pool_.stop();
    pool_.join();
}

void AsyncRuntime::join() {
    pool_.join();
}

}  // namespace ferncrest::app
