// Scanning a large folder tree into a new library: the initial scan, then a rescan of the
// unchanged tree, each timed on its own.
//
//   bench_walker_bench generate TREE 1000000   makes the tree (Chinese and English names)
//   bench_scan_bench run TREE DATA [RESCANS]   scans TREE into a new library in the folder DATA
//                                              (which must lie outside TREE), then rescans it
//                                              RESCANS times (once by default), and prints the
//                                              times (a rescan's, on average)
//   bench_scan_bench rebuild DATA              rebuild_search on the library left in DATA, beside
//                                              the sqlite3 tool's build of both full-text tables
//   bench_scan_bench compare TREE DATA [ROUNDS]
//                                              on the same tree, in one run and ROUNDS times
//                                              over (interleaved): `find TREE -printf`,
//                                              `updatedb --prunepaths ""` of TREE, the floor
//                                              (scan_floor.h) and the scan, initial and rescan,
//                                              with the ratios of the scan to the floor
//
// Without arguments it runs as a Google Benchmark program on a tree of 20,000 files of its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_library.h"
#include "bench/bench_tree.h"
#include "bench/scan_floor.h"
#include "core/catalog/mutations.h"
#include "core/library/open_store.h"
#include "core/library/session.h"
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

int run(const std::string& tree, const fs::path& data, int rescans) {
    ScanLibrary library = new_library(data, tree);
    const ScanTime initial = timed_scan(library);
    const int64_t files = scanned_files(library);
    ScanTime rescan;
    for (int i = 0; i < rescans; ++i) {
        const ScanTime once = timed_scan(library);
        rescan.wall += once.wall / rescans;
        rescan.cpu += once.cpu / rescans;
    }
    std::printf(
        "files %lld\ninitial scan %.2f s (%.0f files/s), processor %.2f s\n"
        "unchanged rescan %.2f s (%.1f us a file), processor %.2f s\n",
        static_cast<long long>(files), initial.wall, static_cast<double>(files) / initial.wall,
        initial.cpu, rescan.wall, rescan.wall * 1e6 / static_cast<double>(files), rescan.cpu);
    return 0;
}

// Seconds and processor seconds of `work()`.
template <class Work>
ScanTime timed(Work&& work) {
    const double cpu_before = cpu_seconds();
    const auto started = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    return {took.count(), cpu_seconds() - cpu_before};
}

// Seconds of a shell command (its processor time is another process's).
double timed_command(const std::string& command) {
    const auto started = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    return took.count();
}

// The floor of a tree in a new library: the initial rows, then a rescan's look-ups and checks.
std::pair<ScanTime, ScanTime> floor_times(const fs::path& data, const std::string& tree) {
    ScanLibrary library = new_library(data, tree);
    auto connection = core::lease_scan_connection(*library.store);
    check(connection, "lease a connection");
    std::string folder;
    std::string root_identity;
    {
        auto row = core::first_row(**connection,
                                   "SELECT s.path,l.identity FROM scan_roots s JOIN root_locators "
                                   "l ON l.root_id=s.id WHERE s.id=?",
                                   library.location_id);
        check(row, "read the location");
        folder = (*row)->get_text(0).value();
        root_identity = (*row)->get_text(1).value();
    }
    const auto files = bench::floor_files(library.store->platform(), folder);
    const ScanTime initial = timed([&] {
        bench::floor_initial(*library.store, **connection, library.location_id, folder,
                             root_identity, files);
    });
    const ScanTime rescan = timed(
        [&] { bench::floor_rescan(*library.store, **connection, library.location_id, files); });
    return {initial, rescan};
}

// Seconds of rebuild_search (the mutation) on the library, and of the sqlite3 tool building both
// full-text tables of a copy of it from their texts held in plain tables (made beforehand).
std::pair<ScanTime, double> rebuild_times(ScanLibrary& library, const fs::path& data) {
    const ScanTime rebuild = timed([&] {
        core::MutationRequest request{library.store->platform().ids.new_uuid(),
                                      core::mutations::RebuildSearch{}};
        check(core::apply_mutation(*library.store, request), "rebuild the search index");
    });
    const std::string copy = (data.string() + ".copy.sqlite3");
    {
        auto source = core::open_connection(library.store->database_path);
        check(source, "open the library");
        check(source->exec("VACUUM INTO '" + copy + "'"), "copy the library");
    }
    const std::string prepare =
        "sqlite3 '" + copy +
        "' \"PRAGMA journal_mode=WAL; CREATE TABLE tri_text AS SELECT rowid AS id,text FROM "
        "search_tri; CREATE TABLE short_text AS SELECT rowid AS id,tokens FROM search_short;\" "
        ">/dev/null";
    timed_command(prepare);
    const double tool = timed_command(
        "sqlite3 '" + copy +
        "' \"PRAGMA synchronous=FULL; BEGIN; DROP TABLE search_tri; DROP TABLE search_short; "
        "CREATE VIRTUAL TABLE search_tri USING fts5(text, tokenize='trigram'); CREATE VIRTUAL "
        "TABLE search_short USING fts5(tokens, detail=none); INSERT INTO search_tri(rowid,text) "
        "SELECT id,text FROM tri_text; INSERT INTO search_short(rowid,tokens) SELECT id,tokens "
        "FROM short_text; COMMIT;\"");
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(copy + suffix, ignored);
    }
    return {rebuild, tool};
}

int compare(const std::string& tree, const fs::path& data, int rounds) {
    const std::string quoted = "'" + fs::canonical(tree).string() + "'";
    for (int round = 1; round <= rounds; ++round) {
        const double find = timed_command("find " + quoted + " -printf '%s %T@ %p\\n' >/dev/null");
        const double updatedb =
            timed_command("updatedb -U " + quoted + " --prunepaths '' -l 0 -o '" +
                          (data.string() + ".plocate.db") + "'");
        const auto [floor_initial, floor_rescan] = floor_times(data, tree);
        ScanLibrary library = new_library(data, tree);
        const ScanTime initial = timed_scan(library);
        const int64_t files = scanned_files(library);
        const ScanTime rescan = timed_scan(library);
        const auto [rebuild, tool_build] = rebuild_times(library, data);
        const auto per_file = [&](double seconds) {
            return seconds * 1e6 / static_cast<double>(files);
        };
        std::printf(
            "round %d, %lld files (seconds; processor seconds in brackets)\n"
            "  find -printf                 %8.2f\n"
            "  updatedb --prunepaths \"\"     %8.2f\n"
            "  floor, initial               %8.2f (%.2f)  %6.0f files/s\n"
            "  scan, initial                %8.2f (%.2f)  %6.0f files/s  %.2f x floor\n"
            "  floor, unchanged rescan      %8.2f (%.2f)  %6.1f us a file\n"
            "  scan, unchanged rescan       %8.2f (%.2f)  %6.1f us a file  %.2f x floor\n"
            "  sqlite3 tool, both full-text tables %8.2f\n"
            "  rebuild_search_index         %8.2f (%.2f)  %.2f x the tool\n",
            round, static_cast<long long>(files), find, updatedb, floor_initial.wall,
            floor_initial.cpu, static_cast<double>(files) / floor_initial.wall, initial.wall,
            initial.cpu, static_cast<double>(files) / initial.wall,
            initial.wall / floor_initial.wall, floor_rescan.wall, floor_rescan.cpu,
            per_file(floor_rescan.wall), rescan.wall, rescan.cpu, per_file(rescan.wall),
            rescan.wall / floor_rescan.wall, tool_build, rebuild.wall, rebuild.cpu,
            rebuild.wall / tool_build);
        std::fflush(stdout);
    }
    std::error_code ignored;
    fs::remove(data.string() + ".plocate.db", ignored);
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
        return run(argv[2], argv[3], argc >= 5 ? std::max(1, std::atoi(argv[4])) : 1);
    }
    if (argc >= 3 && std::strcmp(argv[1], "rebuild") == 0) {
        // rebuild DATA: rebuild_search on the library a run or compare left in DATA.
        auto store = core::open_store((fs::path(argv[2]) / "ferncrest.sqlite3").string(),
                                      platform::system_services());
        check(store, "open the library");
        ScanLibrary library{*store, ""};
        const auto [rebuild, tool] = rebuild_times(library, argv[2]);
        std::printf("rebuild_search_index %.2f s (%.2f), the sqlite3 tool %.2f s: %.2f x\n",
                    rebuild.wall, rebuild.cpu, tool, rebuild.wall / tool);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "compare") == 0) {
        return compare(argv[2], argv[3], argc >= 5 ? std::atoi(argv[4]) : 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(small_tree_path(), ignored);
    fs::remove_all(small_tree_path().string() + "-data", ignored);
    return 0;
}
