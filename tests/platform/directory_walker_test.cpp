/*
 * Builds small trees in a temporary folder, runs the system directory walker over them and
 * compares the reported items with what was put there. The fixture's walk() drives next(), copies
 * the items into Seen records and can hand them to a visitor before the following item is read;
 * that pause is where tests count descriptors, skip a folder or change the tree under the walker.
 * kinds_of() then checks the set of paths, and expect_depth_first() their order. Counting
 * descriptors goes through /proc, so Linux is needed.
 */
#include "platform/directory_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_access_override.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::platform {
namespace {

namespace fs = std::filesystem;

struct Seen {
    std::string path;  // relative to the start ("" for the start itself)
    size_t depth = 0;
    EntryKind kind = EntryKind::file;
    int error = 0;
    bool utf8 = true;
    std::optional<FileMetadata> metadata;
};

// Called with each item before the next one is read; answers true to skip a reported directory.
using Visitor = std::function<bool(const WalkItem&)>;

// The iterator holds a descriptor of its own while it counts, so the result includes that one.
// Callers compare two results, where it cancels out: 6 before and 8 during a walk means the walk
// holds 2.
size_t open_descriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// The names of `folder` in the order the file system lists them.
std::vector<std::string> listing_order(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    return names;
}

class DirectoryWalkerTest : public ::testing::Test {
  protected:
    ferncrest::testing::TempDir dir_;

    std::string root() const { return dir_.path().string(); }
    std::string make_folder(const std::string& relative) {
        fs::create_directories(dir_.path() / relative);
        return dir_.file(relative);
    }
    // Missing parents are made first, so one call can create a whole branch. The temporary stream
    // closes at the end of its statement, so the content is written before the path is returned.
    // The size check in StartThatIsMissingOrNotAFolder relies on the one-byte default.
    std::string make_file(const std::string& relative, const std::string& content = "x") {
        fs::create_directories((dir_.path() / relative).parent_path());
        std::ofstream(dir_.file(relative)) << content;
        return dir_.file(relative);
    }

    // Runs one walk to its end and returns the items in the order reported. The walk object is
    // local and gone on return, which the descriptor count taken afterwards relies on.
    std::vector<Seen> walk(const std::string& start, WalkOptions options = {},
                           const Visitor& visit = nullptr) {
        std::vector<Seen> seen;
        const auto the_walk = system_directory_walker().walk(start, options);
        while (const WalkItem* item = the_walk->next()) {
            // Paths must begin with the start exactly as it was passed in. For start /t/d, the
            // item /t/d/notes/a.txt leaves /notes/a.txt after substr and notes/a.txt once the
            // slash is gone.
            EXPECT_EQ(item->path.compare(0, start.size(), start), 0) << item->path;
            std::string relative = item->path.substr(start.size());
            if (!relative.empty() && relative.front() == '/') {
                relative.erase(0, 1);
            }
            seen.push_back({relative, item->depth, item->kind, item->error, item->path_is_utf8,
                            item->metadata});
            // Skipping must be asked for here, before the next call to next(), since it concerns
            // the item last returned.
            if (visit && visit(*item)) {
                the_walk->skip_subtree();
            }
        }
        return seen;
    }
};

// Gives a map that can be compared without regard to order. Error items fail the check, so it
// suits walks expected to go without errors; emplace refuses a path already present, which exposes
// a directory read twice.
std::map<std::string, EntryKind> kinds_of(const std::vector<Seen>& seen) {
    std::map<std::string, EntryKind> kinds;
    for (const Seen& item : seen) {
        EXPECT_EQ(item.error, 0) << item.path;
        EXPECT_TRUE(kinds.emplace(item.path, item.kind).second) << "reported twice: " << item.path;
    }
    return kinds;
}

// Every item's parent is the directory reported last at the depth above it, and its depth is its
// number of components: a depth-first walk in which each directory comes before its contents.
void expect_depth_first(const std::vector<Seen>& seen) {
    std::vector<std::string> open_folders;
    for (const Seen& item : seen) {
        // An item may be at most one level below the last open directory. Without this stop,
        // resize would add empty strings and the parent check would compare with a made-up folder.
        ASSERT_LE(item.depth, open_folders.size()) << item.path;
        // Drops the directories the walk has left. After the start, notes and notes/drafts the
        // list has three entries; a file at depth 2 cuts it to two, so notes is its expected
        // parent.
        open_folders.resize(item.depth);
        const fs::path path(item.path);
        if (item.depth > 0) {
            EXPECT_EQ(path.parent_path().string(), open_folders.back()) << item.path;
            EXPECT_EQ(item.depth, static_cast<size_t>(std::distance(path.begin(), path.end())));
        }
        if (item.kind == EntryKind::directory) {
            open_folders.push_back(item.path);
        }
    }
}

TEST_F(DirectoryWalkerTest, WalksDepthFirstInListingOrder) {
    make_file("报告 2024.docx");
    make_file("notes/会议记录.txt");
    make_file("notes/drafts/first draft.md");
    make_file("notes/drafts/第二稿.md");
    make_folder("notes/empty");
    make_file("photos/假期/beach.jpg");
    make_file("photos/index.html");

    const auto seen = walk(root());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().path, "");
    EXPECT_EQ(seen.front().depth, 0u);
    EXPECT_EQ(seen.front().kind, EntryKind::directory);
    expect_depth_first(seen);

    const std::map<std::string, EntryKind> expected = {
        {"", EntryKind::directory},
        {"报告 2024.docx", EntryKind::file},
        {"notes", EntryKind::directory},
        {"notes/会议记录.txt", EntryKind::file},
        {"notes/drafts", EntryKind::directory},
        {"notes/drafts/first draft.md", EntryKind::file},
        {"notes/drafts/第二稿.md", EntryKind::file},
        {"notes/empty", EntryKind::directory},
        {"photos", EntryKind::directory},
        {"photos/假期", EntryKind::directory},
        {"photos/假期/beach.jpg", EntryKind::file},
        {"photos/index.html", EntryKind::file},
    };
    EXPECT_EQ(kinds_of(seen), expected);

    // Siblings come in the file system's own order, not sorted.
    std::map<std::string, std::vector<std::string>> children;
    for (const Seen& item : seen) {
        if (item.depth > 0) {
            // The start has no parent among the items and is left out. An empty folder gets no
            // group, so the loop below compares just folders with contents.
            children[fs::path(item.path).parent_path().string()].push_back(
                fs::path(item.path).filename().string());
        }
    }
    for (const auto& [folder, names] : children) {
        EXPECT_EQ(names, listing_order((dir_.path() / folder).string())) << folder;
    }
}

// At 24 levels the tree is more than twice as deep as the largest limit, so the ancestors cannot
// all stay open. Four entries a level plus the start make 97 items, whatever the limit.
TEST_F(DirectoryWalkerTest, DeepTreesStayWithinTheHandleBudget) {
    // Each level holds a folder that goes deeper and a leaf folder with a file; about half the
    // levels list the leaf after the deep folder, so the walk must come back to directories whose
    // handles it closed.
    std::string level;
    std::map<std::string, EntryKind> expected = {{"", EntryKind::directory}};
    for (int depth = 0; depth < 24; ++depth) {
        if (!level.empty()) {
            level += '/';
        }
        level += "层" + std::to_string(depth);
        expected[level] = EntryKind::directory;
        expected[level + "/leaf"] = EntryKind::directory;
        expected[level + "/leaf/f.txt"] = EntryKind::file;
        expected[level + "/g.txt"] = EntryKind::file;
        make_file(level + "/leaf/f.txt");
        make_file(level + "/g.txt");
    }

    for (const size_t limit : {size_t{10}, size_t{3}, size_t{2}}) {
        SCOPED_TRACE(limit);
        const size_t before = open_descriptors();
        size_t most_open = 0;
        const auto seen =
            walk(root(), {.metadata = false, .max_open_directories = limit}, [&](const WalkItem&) {
                // Runs between two calls of next(), while the walk still holds its directories;
                // subtracting removes the descriptors that were open before it began.
                most_open = std::max(most_open, open_descriptors() - before);
                return false;
            });
        EXPECT_EQ(kinds_of(seen), expected);
        expect_depth_first(seen);
        EXPECT_LE(most_open, limit);
        EXPECT_EQ(open_descriptors(), before);
    }
}

TEST_F(DirectoryWalkerTest, LinksAreReportedAndNeverEntered) {
    make_file("real/inside.txt");
    // A sibling of the temporary folder, named after it, so the test has to delete it itself
    // below. If the link to it were followed, to-outside/x would turn up.
    const std::string outside = make_file("../" + dir_.path().filename().string() + "-outside/x");
    fs::create_directory_symlink(dir_.path() / "real", dir_.path() / "to-real");
    fs::create_directory_symlink(fs::path(outside).parent_path(), dir_.path() / "to-outside");
    fs::create_symlink(dir_.path() / "real/inside.txt", dir_.path() / "to-file");
    fs::create_symlink(dir_.path() / "nothing", dir_.path() / "dangling");
    // A link back to the top would send a walker that follows links round in circles.
    fs::create_directory_symlink(dir_.path(), dir_.path() / "real/loop");

    const std::map<std::string, EntryKind> expected = {
        {"", EntryKind::directory},           {"real", EntryKind::directory},
        {"real/inside.txt", EntryKind::file}, {"real/loop", EntryKind::link},
        {"to-real", EntryKind::link},         {"to-outside", EntryKind::link},
        {"to-file", EntryKind::link},         {"dangling", EntryKind::link},
    };
    EXPECT_EQ(kinds_of(walk(root())), expected);
    fs::remove_all(fs::path(outside).parent_path());

    // The start itself is followed when it is a link.
    const std::string start_link = dir_.file("to-real");
    // The contents appear directly below the start, and loop is still reported as a link:
    // following applies to the start alone.
    const std::map<std::string, EntryKind> through_link = {
        {"", EntryKind::directory},
        {"inside.txt", EntryKind::file},
        {"loop", EntryKind::link},
    };
    EXPECT_EQ(kinds_of(walk(start_link)), through_link);
}

TEST_F(DirectoryWalkerTest, FifosAreReportedWithoutBeingOpened) {
    ASSERT_EQ(::mkfifo(dir_.file("pipe").c_str(), 0600), 0);
    // Opening the fifo for reading would block the walk forever: finishing shows it was not.
    const std::map<std::string, EntryKind> expected = {{"", EntryKind::directory},
                                                       {"pipe", EntryKind::other}};
    EXPECT_EQ(kinds_of(walk(root())), expected);
    EXPECT_EQ(kinds_of(walk(root(), {.metadata = true})), expected);
}

TEST_F(DirectoryWalkerTest, MetadataOfEachEntryWhenAsked) {
    const std::string file = make_file("a/data.bin", "12345");
    // UTIME_OMIT leaves the access time alone. The modification time has a fraction of a second,
    // so dropped nanoseconds would be noticed.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 250'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    fs::create_symlink(file, dir_.path() / "link");

    std::map<std::string, FileMetadata> metadata;
    for (const Seen& item : walk(root(), {.metadata = true})) {
        ASSERT_TRUE(item.metadata) << item.path;
        metadata[item.path] = *item.metadata;
    }
    EXPECT_TRUE(metadata[""].is_directory);
    EXPECT_TRUE(metadata["a"].is_directory);
    EXPECT_TRUE(metadata["a/data.bin"].is_regular);
    EXPECT_EQ(metadata["a/data.bin"].size, 5u);
    EXPECT_EQ(metadata["a/data.bin"].modified.seconds, 1'700'000'000);
    EXPECT_EQ(metadata["a/data.bin"].modified.nanoseconds, 250'000'000);
    EXPECT_TRUE(metadata["link"].is_link);
    // A symbolic link's size is the length of the path it holds, so this value instead of 5 shows
    // that the link itself is described.
    EXPECT_EQ(metadata["link"].size, file.size());

    for (const Seen& item : walk(root())) {
        EXPECT_FALSE(item.metadata) << item.path;
    }
}

TEST_F(DirectoryWalkerTest, NamesThatAreNotUtf8ComeThroughRaw) {
    // These two bytes cannot occur in UTF-8, yet Linux accepts them in a name.
    const std::string bad = "bad\xFF\xFE";
    ASSERT_EQ(::mkdir(dir_.file(bad).c_str(), 0700), 0);
    std::ofstream(dir_.file(bad + "/ok.txt")) << "x";
    make_file("good.txt");

    std::map<std::string, bool> utf8;
    for (const Seen& item : walk(root())) {
        EXPECT_EQ(item.error, 0);
        utf8[item.path] = item.utf8;
    }
    // The flag speaks of the whole path: ok.txt is marked false because of its parent, although
    // its own name is plain ASCII.
    const std::map<std::string, bool> expected = {
        {"", true}, {bad, false}, {bad + "/ok.txt", false}, {"good.txt", true}};
    EXPECT_EQ(utf8, expected);

    const auto the_walk = system_directory_walker().walk(root(), {});
    while (const WalkItem* item = the_walk->next()) {
        if (!item->path_is_utf8 && item->kind == EntryKind::directory) {
            EXPECT_EQ(item->name(), bad);
        }
    }
}

TEST_F(DirectoryWalkerTest, SkippedDirectoriesAreNotEntered) {
    make_file(".git/objects/ab/cd");
    make_file("src/main.cpp");
    make_file("src/.git");  // a file of that name is no folder to skip
    const auto seen = walk(root(), {}, [](const WalkItem& item) {
        return item.kind == EntryKind::directory && item.name() == ".git";
    });
    const std::map<std::string, EntryKind> expected = {
        {"", EntryKind::directory},    {".git", EntryKind::directory},
        {"src", EntryKind::directory}, {"src/main.cpp", EntryKind::file},
        {"src/.git", EntryKind::file},
    };
    EXPECT_EQ(kinds_of(seen), expected);

    // Skipping the start ends the walk; asking after a file changes nothing.
    EXPECT_EQ(walk(root(), {}, [](const WalkItem& item) { return item.depth == 0; }).size(), 1u);
    // Nothing is skipped, so the five items above and .git/objects, .git/objects/ab and
    // .git/objects/ab/cd make eight.
    EXPECT_EQ(
        walk(root(), {}, [](const WalkItem& item) { return item.kind == EntryKind::file; }).size(),
        expected.size() + 3);
}

TEST_F(DirectoryWalkerTest, UnreadableDirectoryIsAnErrorItemAndTheWalkGoesOn) {
    make_file("locked/hidden.txt");
    make_file("open/visible.txt");
    // With mode 0 the folder still shows in its parent's listing but cannot be opened. The rights
    // are given back after the walk so that it can be cleaned up.
    ASSERT_EQ(::chmod(dir_.file("locked").c_str(), 0), 0);
    std::vector<Seen> seen;
    {
        // Mode bits do not stop a process that has root's override, and then no error would
        // appear. The inner block keeps this to the walk alone.
        const ferncrest::testing::WithoutFileAccessOverride no_override;
        seen = walk(root());
    }
    ::chmod(dir_.file("locked").c_str(), 0700);

    std::vector<std::string> errors;
    std::set<std::string> paths;
    for (const Seen& item : seen) {
        if (item.error != 0) {
            EXPECT_EQ(item.error, EACCES);
            EXPECT_EQ(item.kind, EntryKind::directory);
            errors.push_back(item.path);
        } else {
            paths.insert(item.path);
        }
    }
    EXPECT_EQ(errors, std::vector<std::string>{"locked"});
    // locked is in both lists: it is reported as a directory first and again with the error when
    // it cannot be read, so a caller sees two items for one path.
    EXPECT_EQ(paths, (std::set<std::string>{"", "locked", "open", "open/visible.txt"}));
}

TEST_F(DirectoryWalkerTest, StartThatIsMissingOrNotAFolder) {
    // A missing start yields one item carrying the error, which tells it apart from an empty
    // folder.
    const auto missing = walk(dir_.file("nothing"));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].error, ENOENT);
    EXPECT_EQ(missing[0].depth, 0u);

    const std::string file = make_file("plain.txt");
    const auto single = walk(file, {.metadata = true});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].error, 0);
    EXPECT_EQ(single[0].kind, EntryKind::file);
    ASSERT_TRUE(single[0].metadata);
    EXPECT_EQ(single[0].metadata->size, 1u);
}

TEST_F(DirectoryWalkerTest, DirectorySwappedForALinkIsNotFollowed) {
    make_file("a/own.txt");
    const std::string elsewhere = make_file("elsewhere/secret.txt");
    const std::string target = dir_.file("a");
    std::vector<Seen> seen = walk(root(), {}, [&](const WalkItem& item) {
        // The swap comes after the folder is reported and before it is entered. Its error item
        // passes through here too, and without the is_error() test would start a second swap on
        // what is by then a link.
        if (item.kind == EntryKind::directory && item.name() == "a" && !item.is_error()) {
            fs::rename(target, dir_.file("a-moved"));
            fs::create_directory_symlink(fs::path(elsewhere).parent_path(), target);
        }
        return false;
    });
    bool error_for_a = false;
    for (const Seen& item : seen) {
        EXPECT_EQ(item.path.find("a/"), std::string::npos) << item.path;
        // Either code will do: opening a link without following it gives ELOOP, or ENOTDIR when a
        // directory is demanded as well.
        error_for_a =
            error_for_a || (item.path == "a" && (item.error == ENOTDIR || item.error == ELOOP));
    }
    EXPECT_TRUE(error_for_a);
}

TEST_F(DirectoryWalkerTest, ClosedDirectoryReplacedWhileWalkingIsNotReopened) {
    for (int i = 0; i < 5; ++i) {
        make_file("p/s" + std::to_string(i) + "/c1/c2/c3/file.txt");
    }
    bool swapped = false;
    const auto seen =
        walk(root(), {.metadata = false, .max_open_directories = 2}, [&](const WalkItem& item) {
            // Depth 5 is the first c3 reached (p is 1, s 2, c1 3, c2 4), too deep for two handles
            // to cover its ancestors. The flag allows one swap, since a second rename would meet
            // the p-old already there.
            if (!swapped && item.depth >= 5) {
                swapped = true;
                fs::rename(dir_.file("p"), dir_.file("p-old"));
                for (int i = 0; i < 5; ++i) {
                    // The new folders reuse the old names, so a name alone cannot tell them from
                    // those the walk listed.
                    make_file("p/s" + std::to_string(i) + "/intruder.txt");
                }
            }
            return false;
        });
    ASSERT_TRUE(swapped);
    size_t stale = 0;
    for (const Seen& item : seen) {
        EXPECT_EQ(item.path.find("intruder"), std::string::npos) << item.path;
        stale += item.error == ESTALE ? 1 : 0;
    }
    // Five s folders less the one being walked at the swap leaves four, one ESTALE item for each.
    EXPECT_EQ(stale, 4u);
}

}  // namespace
}  // namespace ferncrest::platform
