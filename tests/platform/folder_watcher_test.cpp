/*
 * Runs real folder watchers on a temporary directory and checks the notices they send. A test
 * changes files through the fixture's helpers, the callback stores notices in a Recorder, and the
 * test blocks in wait_for() until a matcher fits one. wait_for() searches the whole history, so it
 * also accepts a notice that came before the call and says nothing about order. To show that
 * something was not reported, a test first waits for a later event, often through settle(), and
 * then asks seen(). A Recorder must outlive its watcher, because the callback holds a plain
 * pointer to it.
 */
#include "platform/folder_watcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/patience.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Used for failure messages. Kinds are printed as their enum numbers, so they have to be looked up
// in the enum's declaration.
std::string describe(const WatchNotice& notice) {
    std::ostringstream text;
    if (const auto* event = std::get_if<WatchEvent>(&notice)) {
        text << "event " << static_cast<int>(event->kind);
        for (const std::string& path : event->paths) {
            text << " " << path;
        }
    } else {
        const auto& error = std::get<WatchError>(notice);
        text << "error " << static_cast<int>(error.kind) << " " << error.system_code << " "
             << error.path;
    }
    return text.str();
}

using Match = std::function<bool(const WatchNotice&)>;

// Compares the whole path list in order: a rename matches only as old path first, new path second.
// The lambda owns its copy of the list, so the matcher stays valid after the arguments are gone.
Match event(WatchEventKind kind, std::vector<std::string> paths) {
    return [kind, paths = std::move(paths)](const WatchNotice& notice) {
        const auto* got = std::get_if<WatchEvent>(&notice);
        return got != nullptr && got->kind == kind && got->paths == paths;
    };
}

// Any event that names a path ending in `suffix`.
Match mentions(const std::string& suffix) {
    return [suffix](const WatchNotice& notice) {
        const auto* got = std::get_if<WatchEvent>(&notice);
        if (got == nullptr) {
            return false;
        }
        for (const std::string& path : got->paths) {
            // The length check comes first because the subtraction is unsigned and would wrap for
            // a path shorter than the suffix. For "/t/a.txt" and "a.txt" the comparison starts at
            // 8 - 5 = 3.
            if (path.size() >= suffix.size() &&
                path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return true;
            }
        }
        return false;
    };
}

Match error(WatchErrorKind kind) {
    return [kind](const WatchNotice& notice) {
        const auto* got = std::get_if<WatchError>(&notice);
        return got != nullptr && got->kind == kind;
    };
}

// Keeps every notice the watcher delivers; tests wait for the ones they expect.
class Recorder {
  public:
    WatchCallback callback() {
        return [this](const WatchNotice& notice) {
            std::unique_lock lock(mutex_);
            notices_.push_back(notice);
            changed_.notify_all();
            // The notice is stored and announced before this wait, and waiting releases the mutex.
            // A test can therefore find the notice that a held callback is standing on.
            changed_.wait(lock, [this] { return !held_; });
        };
    }

    // Waits until some notice matches; false, with what arrived, after kPatience.
    ::testing::AssertionResult wait_for(const Match& match) {
        std::unique_lock lock(mutex_);
        // The predicate runs once before sleeping and again after each wake-up, over all stored
        // notices, so a notice that arrived early is not missed.
        const bool found = changed_.wait_for(lock, ferncrest::testing::kPatience, [&] {
            return std::any_of(notices_.begin(), notices_.end(), match);
        });
        if (found) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "not seen among:";
        for (const WatchNotice& notice : notices_) {
            failure << "\n  " << describe(notice);
        }
        return failure;
    }

    // Looks only at what has arrived so far and does not wait. A false result means something only
    // once a later event is known to have been delivered.
    bool seen(const Match& match) {
        const std::lock_guard lock(mutex_);
        return std::any_of(notices_.begin(), notices_.end(), match);
    }

    // While held, the callback does not return: the watcher's thread stands still.
    void hold(bool held) {
        const std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WatchNotice> notices_;
    bool held_ = false;
};

class FolderWatcherTest : public ::testing::Test {
  protected:
    // As fixture members, the folder and the recorder outlive the watchers that tests keep in
    // local variables.
    ferncrest::testing::TempDir dir_;
    Recorder recorder_;

    std::unique_ptr<FolderWatcher> start(const WatchOptions& options = {}) {
        auto watcher = create_folder_watcher(recorder_.callback(), options);
        // ASSERT_TRUE works only in functions returning void, so a failed creation is recorded
        // here and handed back as null.
        EXPECT_TRUE(watcher);
        return watcher ? std::move(*watcher) : nullptr;
    }
    std::string path(const std::string& relative) const { return dir_.file(relative); }
    std::string make_folder(const std::string& relative) const {
        fs::create_directories(path(relative));
        return path(relative);
    }
    std::string write(const std::string& relative, const std::string& content = "x") const {
        // Append mode creates a missing file and extends an existing one, so a second write to the
        // same name is a modification. The temporary stream closes the file at the end of this
        // statement, before the path is returned.
        std::ofstream(path(relative), std::ios::app) << content;
        return path(relative);
    }
    // Writes a file in a watched place and waits for it: every event that came before it in the
    // system's queue has been delivered by then.
    void settle(const std::string& relative) {
        write(relative);
        // The name must be new in the test, since an older notice with the same ending would
        // satisfy the wait at once.
        ASSERT_TRUE(recorder_.wait_for(mentions(relative)));
    }
};

TEST_F(FolderWatcherTest, FileChangesComeWithTheirKindAndPath) {
    make_folder("sub");
    const auto watcher = start();
    ASSERT_TRUE(watcher->watch(path("")));

    write("a.txt");
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::created, {path("a.txt")})));
    // A name outside ASCII has to come back byte for byte, and from a subfolder that existed
    // before the watch began.
    write("sub/报告.txt");
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::created, {path("sub/报告.txt")})));
    write("a.txt", "more");
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::modified, {path("a.txt")})));
    fs::rename(path("a.txt"), path("sub/c.txt"));
    EXPECT_TRUE(
        recorder_.wait_for(event(WatchEventKind::renamed, {path("a.txt"), path("sub/c.txt")})));
    fs::remove(path("sub/c.txt"));
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::removed, {path("sub/c.txt")})));
    // Changes only the timestamp, not the content; this too is expected as a modification.
    fs::last_write_time(path("sub/报告.txt"), fs::file_time_type{});
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::modified, {path("sub/报告.txt")})));
}

// inotify watches are not recursive, so each new folder needs its own. Whatever is made inside
// before that watch exists raises no event, and the watcher has to find it by looking into the
// folder.
TEST_F(FolderWatcherTest, FoldersMadeInQuickSuccessionAreWatchedToTheBottom) {
    const auto watcher = start();
    ASSERT_TRUE(watcher->watch(path("")));
    constexpr int kTrees = 20;
    for (int i = 0; i < kTrees; ++i) {
        const std::string deep = "t" + std::to_string(i) + "/a/b/c";
        make_folder(deep);
        write(deep + "/first.txt");
    }
    for (int i = 0; i < kTrees; ++i) {
        const std::string deep = "t" + std::to_string(i) + "/a/b/c";
        // Accepts any event kind for the first file, which may have been made before its folder
        // was watched. The second file is written after that notice and must arrive as an exact
        // creation.
        EXPECT_TRUE(recorder_.wait_for(mentions(deep + "/first.txt")));
        write(deep + "/second.txt");
        EXPECT_TRUE(
            recorder_.wait_for(event(WatchEventKind::created, {path(deep + "/second.txt")})));
    }
}

TEST_F(FolderWatcherTest, TreesMovedInAreWatchedAndTreesMovedOutLetGo) {
    ferncrest::testing::TempDir outside;
    fs::create_directories(outside.path() / "x/y");
    std::ofstream(outside.file("x/y/z.txt")) << "z";
    const auto watcher = start();
    ASSERT_TRUE(watcher->watch(path("")));

    fs::rename(outside.path() / "x", path("x"));
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::created, {path("x")})));
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::created, {path("x/y/z.txt")})));
    write("x/y/new.txt");
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::created, {path("x/y/new.txt")})));

    // An inotify watch follows the folder itself, not its path. Unless the watches below x are
    // dropped, after.txt would still be reported from its new place; matching on the file name
    // alone catches it under either path.
    fs::rename(path("x"), outside.path() / "gone");
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::removed, {path("x")})));
    std::ofstream(outside.file("gone/y/after.txt")) << "a";
    settle("sentinel.txt");
    EXPECT_FALSE(recorder_.seen(mentions("after.txt")));
}

TEST_F(FolderWatcherTest, RenamedFoldersKeepReportingUnderTheirNewPath) {
    make_folder("d/sub");
    const auto watcher = start();
    ASSERT_TRUE(watcher->watch(path("")));
    // Only d gets a rename event, while the watch on sub carries on unchanged. The path kept for
    // sub must change too, or x.txt would be reported under d/sub.
    fs::rename(path("d"), path("e"));
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::renamed, {path("d"), path("e")})));
    write("e/sub/x.txt");
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::created, {path("e/sub/x.txt")})));
    EXPECT_FALSE(recorder_.seen(mentions("d/sub/x.txt")));
}

TEST_F(FolderWatcherTest, RemovedRootIsReportedAndCanBeWatchedAgain) {
    make_folder("gone/inner");
    make_folder("stays");
    const auto watcher = start();
    ASSERT_TRUE(watcher->watch(path("gone")));
    ASSERT_TRUE(watcher->watch(path("stays")));

    fs::remove_all(path("gone"));
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::removed, {path("gone")})));
    // A new folder at the old path is not picked up by itself. The sentinel goes into the other
    // root, because nothing is expected from this one until it is watched again.
    make_folder("gone");
    write("gone/unseen.txt");
    settle("stays/sentinel.txt");
    EXPECT_FALSE(recorder_.seen(mentions("unseen.txt")));

    ASSERT_TRUE(watcher->watch(path("gone")));
    write("gone/seen.txt");
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::created, {path("gone/seen.txt")})));
}

TEST_F(FolderWatcherTest, SingleFileIsWatchedThroughItsFolderAcrossSaves) {
    make_folder("docs");
    write("docs/other.txt");
    const std::string doc = write("docs/doc.txt");
    const auto watcher = start();
    // Watching the folder rather than the file matters for saves that replace it: an inotify watch
    // on the file would stay with the old inode.
    ASSERT_TRUE(watcher->watch(doc));

    // Written before the document, so its event would come first in the queue. Once the document's
    // change has arrived, seen() can be asked without settle().
    write("docs/other.txt", "more");
    write("docs/doc.txt", "more");
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::modified, {doc})));
    EXPECT_FALSE(recorder_.seen(mentions("other.txt")));

    // A save that writes a new file and renames it over the old one.
    write("docs/.doc.tmp", "saved");
    // The notice names both paths, although only the target is the watched file.
    fs::rename(path("docs/.doc.tmp"), doc);
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::renamed, {path("docs/.doc.tmp"), doc})));
    fs::last_write_time(doc, fs::file_time_type{});
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::modified, {doc})));
    fs::remove(doc);
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::removed, {doc})));
}

TEST_F(FolderWatcherTest, ReadingIsToldApartFromChanging) {
    const std::string read_only = write("read.txt");
    const auto read_file = [&] {
        std::string content;
        std::ifstream(read_only) >> content;
    };
    {
        const auto watcher = start({.report_access = true, .max_watches = 0});
        ASSERT_TRUE(watcher->watch(path("")));
        read_file();
        EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::access, {read_only})));
        settle("sentinel.txt");
        EXPECT_FALSE(recorder_.seen(event(WatchEventKind::modified, {read_only})));
    }
    // A fresh recorder is needed because recorder_ already holds the access notice for read.txt,
    // which would make the last check fail.
    Recorder quiet;
    auto watcher = create_folder_watcher(quiet.callback(), {});
    ASSERT_TRUE(watcher);
    ASSERT_TRUE((*watcher)->watch(path("")));
    read_file();
    write("sentinel-2.txt");
    ASSERT_TRUE(quiet.wait_for(mentions("sentinel-2.txt")));
    EXPECT_FALSE(quiet.seen(mentions("read.txt")));
}

TEST_F(FolderWatcherTest, OverflowIsReportedAndFoldersMadeMeanwhileGetWatched) {
    int queue_size = 16384;
    // If the file cannot be opened, the extraction leaves the fallback value in place.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_size;
    const auto watcher = start();
    ASSERT_TRUE(watcher->watch(path("")));

    // The watcher's thread stands in its callback while more events arrive than the queue holds.
    recorder_.hold(true);
    write("first.txt");
    // Makes sure the thread is already held inside the callback before the flood starts; otherwise
    // it could drain the queue meanwhile.
    ASSERT_TRUE(recorder_.wait_for(mentions("first.txt")));
    // Counts on two queued events per file, such as its creation and its closing. With a limit of
    // 16384 the loop makes 8192 + 17 = 8209 files, or 16418 events.
    for (int i = 0; i <= queue_size / 2 + 16; ++i) {
        const std::string name = path("flood-" + std::to_string(i));
        ::close(::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    }
    // Made while the queue is full, so the events for these folders are lost. The watcher can
    // learn of them only by looking through the tree again after the overflow.
    make_folder("late/deeper");
    recorder_.hold(false);

    EXPECT_TRUE(recorder_.wait_for(error(WatchErrorKind::overflow)));
    write("late/deeper/after.txt");
    EXPECT_TRUE(
        recorder_.wait_for(event(WatchEventKind::created, {path("late/deeper/after.txt")})));
}

TEST_F(FolderWatcherTest, FullWatchTableFailsTheWatchOrIsReported) {
    make_folder("big/a");
    make_folder("big/b");
    make_folder("big/c");
    make_folder("small/a");
    const auto watcher = start({.report_access = false, .max_watches = 3});

    // big and its three subfolders need four watches, one more than the limit. The failed call
    // must leave no root behind, so unwatch() answers not_found.
    const auto refused = watcher->watch(path("big"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().system_code, ENOSPC);
    EXPECT_EQ(watcher->unwatch(path("big")).error().kind, FsErrorKind::not_found);

    // small and small/a take two of the three watches, which works only if the refused call gave
    // its own back. small/b takes the third, and small/c is the one reported.
    ASSERT_TRUE(watcher->watch(path("small")));
    make_folder("small/b");
    EXPECT_TRUE(recorder_.wait_for(event(WatchEventKind::created, {path("small/b")})));
    make_folder("small/c");
    EXPECT_TRUE(recorder_.wait_for([&](const WatchNotice& notice) {
        const auto* got = std::get_if<WatchError>(&notice);
        return got != nullptr && got->kind == WatchErrorKind::watch_limit &&
               got->system_code == ENOSPC && got->path == path("small/c");
    }));
}

TEST_F(FolderWatcherTest, NestedRootsAreWatchedAndUnwatchedApart) {
    make_folder("outer/inner");
    const auto watcher = start();
    ASSERT_TRUE(watcher->watch(path("outer")));
    // The inner folder now belongs to two roots. Unwatching the outer one must not take away the
    // watch that the inner root still needs.
    ASSERT_TRUE(watcher->watch(path("outer/inner")));

    ASSERT_TRUE(watcher->unwatch(path("outer")));
    write("outer/not-watched.txt");
    settle("outer/inner/still-watched.txt");
    EXPECT_FALSE(recorder_.seen(mentions("not-watched.txt")));

    ASSERT_TRUE(watcher->unwatch(path("outer/inner")));
    EXPECT_EQ(watcher->unwatch(path("outer/inner")).error().kind, FsErrorKind::not_found);
    EXPECT_EQ(watcher->watch(path("missing")).error().kind, FsErrorKind::not_found);
}

TEST_F(FolderWatcherTest, StopsWhileEventsAreFlowing) {
    std::atomic<int> delivered{0};
    auto watcher = create_folder_watcher([&](const WatchNotice&) { ++delivered; }, {});
    ASSERT_TRUE(watcher);
    ASSERT_TRUE((*watcher)->watch(path("")));
    for (int i = 0; i < 200; ++i) {
        write("f" + std::to_string(i));
    }
    // Reaches the unique_ptr inside the result, so this destroys the watcher itself. No callback
    // may run afterwards, as the count read next must stay the same.
    watcher->reset();
    const int at_stop = delivered.load();
    write("after-stop.txt");
    // Gives a stray late notice time to show up in the count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(delivered.load(), at_stop);
}

}  // namespace
}  // namespace ferncrest::platform
