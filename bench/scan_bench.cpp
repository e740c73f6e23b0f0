// Scanning a large folder tree into a new library: the initial scan, then a rescan of the
// unchanged tree, each timed on its own.
//
//   bench_walker_bench generate TREE 1000000   makes the tree (Chinese and English names)
//   bench_scan_bench run TREE DATA             scans TREE into a new library in the folder DATA
//                                              (which must lie outside TREE) twice and prints
//                                              the two times
//
// Compare on the same tree, with a warm cache, to `updatedb -U TREE --prunepaths "" -o FILE`
// and `find TREE -printf '%s %T@ %p\n'`. Without arguments it runs as a Google Benchmark
// program on a tree of 20,000 files of its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_library.h"
#include "bench/bench_tree.h"
#include "core/library/open_store.h"
#include "core/locations/location_jobs.h"
#include "core/locations/scanning.h"

namespace {

namespace fs = std::filesystem;
using ferncrest::bench::check;
using namespace ferncrest;

// A new library in `data` with `tree` as its one managed location.
struct ScanLibrary {
    std::shared_ptr<core::Store> store;
    std::string location_id;
};

ScanLibrary new_library(const fs::path& data, const std::string& tree) {
    fs::remove_all(data);
    fs::create_directories(data);
    auto store =
        core::open_store((data / "ferncrest.sqlite3").string(), platform::system_services());
    check(store, "open the library");
    auto id = core::add_location(**store, fs::canonical(tree).string());
    check(id, "add the location");
    return {*store, *id};
}

// The process's processor time so far (user and system), in seconds.
double cpu_seconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Seconds taken by one scan of the library's location: wall and processor time.
struct ScanTime {
    double wall = 0;
    double cpu = 0;
};

ScanTime timed_scan(ScanLibrary& library) {
    const double cpu_before = cpu_seconds();
    const auto started = std::chrono::steady_clock::now();
    check(core::scan_location(*library.store, library.location_id), "scan");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    return {took.count(), cpu_seconds() - cpu_before};
}

// Files the location's last scan counted.
int64_t scanned_files(ScanLibrary& library) {
    auto connection = core::open_connection(library.store->database_path);
    check(connection, "open a connection");
    auto row = core::first_row(*connection, "SELECT scanned,failures,scan_state FROM scan_roots");
    check(row, "read the location");
    if (!*row || (*row)->get_text(2).value() != "completed") {
        std::fprintf(stderr, "the scan did not complete\n");
        std::exit(1);
    }
    return (*row)->get_int64(0).value();
}

int run(const std::string& tree, const fs::path& data) {
    ScanLibrary library = new_library(data, tree);
    const ScanTime initial = timed_scan(library);
    const int64_t files = scanned_files(library);
    const ScanTime rescan = timed_scan(library);
    std::printf(
        "files %lld\ninitial scan %.2f s (%.0f files/s), processor %.2f s\n"
        "unchanged rescan %.2f s (%.1f us a file), processor %.2f s\n",
        static_cast<long long>(files), initial.wall, static_cast<double>(files) / initial.wall,
        initial.cpu, rescan.wall, rescan.wall * 1e6 / static_cast<double>(files), rescan.cpu);
    return 0;
}

fs::path small_tree_path() {
    return fs::temp_directory_path() / ("scan-bench-" + std::to_string(::getpid()));
}

const fs::path& bench_tree() {
    static const fs::path root = [] {
        ferncrest::bench::generate_tree(small_tree_path(), 20'000);
        return small_tree_path();
    }();
    return root;
}

void BM_InitialScan(benchmark::State& state) {
    const fs::path data = bench_tree().string() + "-data";
    for (auto _ : state) {
        state.PauseTiming();
        ScanLibrary library = new_library(data, bench_tree().string());
        state.ResumeTiming();
        check(core::scan_location(*library.store, library.location_id), "scan");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20'000);
}
BENCHMARK(BM_InitialScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UnchangedRescan(benchmark::State& state) {
    const fs::path data = bench_tree().string() + "-data";
    ScanLibrary library = new_library(data, bench_tree().string());
    check(core::scan_location(*library.store, library.location_id), "scan");
    for (auto _ : state) {
        check(core::scan_location(*library.store, library.location_id), "rescan");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20'000);
}
BENCHMARK(BM_UnchangedRescan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "run") == 0) {
        return run(argv[2], argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(small_tree_path(), ignored);
    fs::remove_all(small_tree_path().string() + "-data", ignored);
    return 0;
}
