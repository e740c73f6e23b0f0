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
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/directory_walker.h"

namespace {

namespace fs = std::filesystem;
using ferncrest::platform::EntryKind;
using ferncrest::platform::system_directory_walker;
using ferncrest::platform::WalkItem;
using ferncrest::platform::WalkOptions;

constexpr size_t kFilesPerFolder = 100;
constexpr size_t kFoldersPerLevel = 20;

// The folder of file number `index`: three levels, kFilesPerFolder files in each leaf.
std::string folder_of(size_t index) {
    const size_t leaf = index / kFilesPerFolder;
    const size_t top = leaf / (kFoldersPerLevel * kFoldersPerLevel);
    const size_t middle = (leaf / kFoldersPerLevel) % kFoldersPerLevel;
    const size_t bottom = leaf % kFoldersPerLevel;
    return (top % 2 == 0 ? "项目 " : "project-") + std::to_string(top) + "/" +
           (middle % 2 == 0 ? "资料_" : "docs ") + std::to_string(middle) + "/" +
           (bottom % 3 == 0 ? "第" + std::to_string(bottom) + "批"
                            : "batch-" + std::to_string(bottom));
}

std::string file_name(size_t index) {
    switch (index % 4) {
        case 0:
            return "报告_" + std::to_string(index) + "_季度总结.docx";
        case 1:
            return "report-" + std::to_string(index) + "-final.txt";
        case 2:
            return "会议记录 " + std::to_string(index) + ".md";
        default:
            return "IMG_" + std::to_string(index) + ".jpg";
    }
}

// Makes `files` files under `root`, each with a size of its own (sparse, so no data is written).
bool generate(const fs::path& root, size_t files) {
    std::string current;
    for (size_t i = 0; i < files; ++i) {
        const std::string folder = folder_of(i);
        if (folder != current) {
            fs::create_directories(root / folder);
            current = folder;
        }
        const std::string path = (root / folder / file_name(i)).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(i % 65'536)) != 0) {
            std::perror(path.c_str());
            return false;
        }
        ::close(fd);
    }
    return true;
}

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
        generate(made, 20'000);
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
        return generate(argv[2], files) ? 0 : 1;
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
