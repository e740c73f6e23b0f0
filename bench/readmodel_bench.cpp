// Read-model costs on generated libraries: the overview, the first and the 100th page of the
// "modified" listing, and a timeline page with its month calendar (counted, and from the
// cache). Two libraries (bench_library.h): 10,000 and 1,000,000 file resources, each with
// 1,000,000 activities spread over one year, kept beside this program
// (readmodel-bench-<files>-v<N>.sqlite3) for later runs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_library.h"
#include "core/catalog/listings.h"
#include "core/catalog/timeline.h"
#include "core/store/store.h"
#include "platform/services.h"

namespace {

using namespace ferncrest;
using bench::kDay;
using bench::kYearStart;

constexpr int kBenchMonth = 6;  // the month shown by the timeline benchmark

// The library of `files` resources with 1,000,000 activities, generated when missing.
core::Store& library(int64_t files) {
    bench::LibraryShape shape;
    shape.label = "readmodel-bench";
    shape.files = files;
    shape.activities = 1000000;
    return bench::cached_library(shape);
}

core::TimelineRequest month_request() {
    core::TimelineRequest request;
    request.month_from = kYearStart + kBenchMonth * 30 * kDay;
    request.month_to = request.month_from + 31 * kDay;
    for (int i = 0; i <= 31; ++i)
        request.day_boundaries.push_back(request.month_from + i * kDay);
    request.from = request.month_from;
    request.to = request.month_to;
    request.filter = "all";
    request.basis = "file_modified";
    return request;
}

void BM_load_overview(benchmark::State& state) {
    auto& store = library(state.range(0));
    for (auto _ : state) {
        auto overview = core::load_overview(store);
        if (!overview)
            state.SkipWithError("load_overview failed");
        benchmark::DoNotOptimize(overview);
    }
}

void BM_list_resources_modified(benchmark::State& state) {
    auto& store = library(state.range(0));
    const core::ResourceQuery query{std::nullopt, "all", "modified",
                                    static_cast<uint32_t>(state.range(1))};
    size_t items = 0;
    for (auto _ : state) {
        auto page = core::list_resources(store, query);
        if (!page)
            state.SkipWithError("list_resources failed");
        else
            items = page->items.size();
        benchmark::DoNotOptimize(page);
    }
    // At 10,000 files the 100th page is past the end once noise files are left out.
    state.counters["items"] = static_cast<double>(items);
}

// A timeline page whose calendar is counted (a fresh Store has an empty calendar cache).
void BM_timeline_page_counted_calendar(benchmark::State& state) {
    const std::string path = library(state.range(0)).database_path;
    const auto request = month_request();
    for (auto _ : state) {
        state.PauseTiming();
        const platform::Services& system = platform::system_services();
        auto store = std::make_unique<core::Store>(path, system.ids.new_uuid(), system);
        state.ResumeTiming();
        auto page = core::timeline_page(*store, request);
        if (!page || page->events.size() != 100)
            state.SkipWithError("timeline_page failed");
        benchmark::DoNotOptimize(page);
    }
}

// A timeline page whose calendar comes from the cache.
void BM_timeline_page_cached_calendar(benchmark::State& state) {
    auto& store = library(state.range(0));
    const auto request = month_request();
    if (!core::timeline_page(store, request))
        state.SkipWithError("timeline_page failed");
    for (auto _ : state) {
        auto page = core::timeline_page(store, request);
        if (!page || page->events.size() != 100)
            state.SkipWithError("timeline_page failed");
        benchmark::DoNotOptimize(page);
    }
}

constexpr int64_t kSmall = 10000;
constexpr int64_t kLarge = 1000000;

BENCHMARK(BM_load_overview)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_list_resources_modified)
    ->Args({kSmall, 0})
    ->Args({kSmall, 9900})
    ->Args({kLarge, 0})
    ->Args({kLarge, 9900})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_timeline_page_counted_calendar)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_timeline_page_cached_calendar)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
