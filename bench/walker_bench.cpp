// Walking a large folder tree with the directory walker, beside find(1).
//
//   bench_walker_bench generate DIR [FILES]   makes a tree of FILES files (default 1,000,000)
//                                             with Chinese and English names under DIR
//   bench_walker_bench walk DIR [--metadata]  walks DIR once and prints what it found
//
// Time the walk as a whole process beside `find DIR -printf '%s %T@ %p\n'` (a walk that stats
// every entry), for example with `/usr/bin/time -v`, on the same tree with a warm cache. Without
// arguments it runs as a Google Benchmark program on a tree of 20,000 files of its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_tree.h"
#include "platform/directory_walker.h"

namespace {

namespace fs = std::filesystem;
using ferncrest::bench::generate_tree;
using ferncrest::platform::EntryKind;
using ferncrest::platform::system_directory_walker;
using ferncrest::platform::WalkItem;
using ferncrest::platform::WalkOptions;

struct Tally {
    size_t files = 0;
    size_t folders = 0;
    size_t others = 0;
    size_t errors = 0;
    uint64_t bytes = 0;
};

Tally walk(const std::string& root, bool metadata) {
    Tally tally;
    const auto the_walk = system_directory_walker().walk(root, {.metadata = metadata});
    while (const WalkItem* item = the_walk->next()) {
        if (item->is_error()) {
            ++tally.errors;
        } else if (item->kind == EntryKind::file) {
            ++tally.files;
        } else if (item->kind == EntryKind::directory) {
            ++tally.folders;
        } else {
            ++tally.others;
        }
        if (item->metadata) {
            tally.bytes += item->metadata->size;
        }
    }
    return tally;
}

void BM_Walk(benchmark::State& state) {
    static const fs::path root = [] {
        fs::path made = fs::temp_directory_path() / ("walker-bench-" + std::to_string(::getpid()));
        generate_tree(made, 20'000);
        return made;
    }();
    const bool metadata = state.range(0) != 0;
    size_t items = 0;
    for (auto _ : state) {
        const Tally tally = walk(root.string(), metadata);
        items += tally.files + tally.folders;
        benchmark::DoNotOptimize(tally.bytes);
    }
    state.SetItemsProcessed(static_cast<int64_t>(items));
}
BENCHMARK(BM_Walk)->Arg(0)->Arg(1)->ArgName("metadata")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "generate") == 0) {
        const size_t files = argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 1'000'000;
        return generate_tree(argv[2], files) ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "walk") == 0) {
        const bool metadata = argc >= 4 && std::strcmp(argv[3], "--metadata") == 0;
        const Tally tally = walk(argv[2], metadata);
        std::printf("files %zu folders %zu others %zu errors %zu bytes %llu\n", tally.files,
                    tally.folders, tally.others, tally.errors,
                    static_cast<unsigned long long>(tally.bytes));
        return tally.errors == 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(fs::temp_directory_path() / ("walker-bench-" + std::to_string(::getpid())),
                   ignored);
    return 0;
}
