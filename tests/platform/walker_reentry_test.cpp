// Coming back up a deep tree, the walker opens each directory again in a bounded number of steps,
// not one step per component of its path. The steps are the openat(2) calls the walker makes,
// counted by a definition of openat in this test program that every other call in it passes
// through unchanged.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/directory_walker.h"
#include "tests/support/temp_dir.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> openat_calls{0};

}  // namespace

// The C library's openat, counted while `counting` is set.
extern "C" int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if (counting.load()) {
        ++openat_calls;
    }
    return static_cast<int>(::syscall(SYS_openat, dirfd, path, flags, mode));
}

namespace ferncrest::platform {
namespace {

namespace fs = std::filesystem;

// A chain of `depth` folders, each holding the next one and a sibling folder with one file.
void make_deep_tree(const fs::path& root, int depth) {
    fs::path level = root;
    for (int i = 0; i < depth; ++i) {
        fs::create_directories(level / "s");
        std::ofstream(level / "s" / "f.txt") << "x";
        level /= "l";
        fs::create_directory(level);
    }
}

// The directories entered and the openat calls made by one walk of `root`.
std::pair<long, long> walk_counting(const std::string& root) {
    long directories = 0;
    openat_calls = 0;
    counting = true;
    const auto walk = system_directory_walker().walk(
        root, WalkOptions{.metadata = false, .max_open_directories = 10});
    while (const WalkItem* item = walk->next()) {
        EXPECT_EQ(item->error, 0) << item->path;
        directories += item->kind == EntryKind::directory ? 1 : 0;
    }
    counting = false;
    return {directories, openat_calls.load()};
}

TEST(WalkerReentry, ComingBackUpADeepTreeOpensEachDirectoryInBoundedSteps) {
    ferncrest::testing::TempDir dir;
    for (const int depth : {100, 300}) {
        SCOPED_TRACE(depth);
        const fs::path root = dir.path() / std::to_string(depth);
        make_deep_tree(root, depth);
        const auto [directories, opens] = walk_counting(root.string());
        EXPECT_EQ(directories, 2 * depth + 1);
        // Entering a directory is one open; opening one again is a few. One open per component
        // of the path (about depth²/2 here) is what this rules out.
        EXPECT_LE(opens, 3 * directories);
    }
}

}  // namespace
}  // namespace ferncrest::platform
