// The fakes that tests of the core script must behave as the real facilities do where both can
// be asked the same thing.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_folder_watcher.h"
#include "tests/support/scripted_markers.h"
#include "tests/support/scripted_walker.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::platform {
namespace {

namespace fs = std::filesystem;

// The path is stored before the skip, so a skipped folder is still listed itself and only its
// contents are left out.
std::vector<std::string> paths_of(DirectoryWalk& walk, const std::string& skip_name) {
    std::vector<std::string> paths;
    while (const WalkItem* item = walk.next()) {
        paths.push_back(item->path);
        if (item->name() == skip_name) {
            walk.skip_subtree();
        }
    }
    return paths;
}

TEST(PlatformFakes, ScriptedWalkSkipsAsTheRealWalkDoes) {
    const ferncrest::testing::TempDir dir;
    fs::create_directories(dir.path() / "keep/inner");
    fs::create_directories(dir.path() / "skip/inner/deeper");
    std::ofstream(dir.file("keep/inner/a.txt")) << "a";
    std::ofstream(dir.file("skip/inner/b.txt")) << "b";
    std::ofstream(dir.file("skip.txt")) << "c";

    // Record the whole walk, then play it back with the same skips.
    std::vector<WalkItem> recorded;
    const auto full = system_directory_walker().walk(dir.path().string(), {});
    while (const WalkItem* item = full->next()) {
        recorded.push_back(*item);
    }
    ferncrest::testing::ScriptedWalker scripted;
    scripted.script(dir.path().string(), recorded);

    // Covers a folder at the top, a folder name that occurs in two branches, and a plain file, for
    // which skip_subtree() is called although there is nothing beneath it.
    for (const std::string skip : {"skip", "inner", "skip.txt", ""}) {
        SCOPED_TRACE(skip);
        const auto real = system_directory_walker().walk(dir.path().string(), {});
        const auto fake = scripted.walk(dir.path().string(), {});
        // Compares order as well as content. The tree is not changed between the walks, so the
        // recording and the fresh real walk should list it alike.
        EXPECT_EQ(paths_of(*fake, skip), paths_of(*real, skip));
    }
    // A root without a script acts like a missing folder: one item carrying ENOENT, then the end
    // of the walk.
    const auto unscripted = scripted.walk("/nowhere", {});
    EXPECT_EQ(unscripted->next()->error, ENOENT);
    EXPECT_EQ(unscripted->next(), nullptr);
}

TEST(PlatformFakes, ScriptedMarkersCreateAsTheRealOnesDo) {
    ferncrest::testing::ScriptedMarkers markers;
    markers.set("/doc", ferncrest::testing::ScriptedMarkers::file(11));
    FileMarker linked = ferncrest::testing::ScriptedMarkers::file(12);
    linked.link_count = 2;
    // With two links and an id marked as not read, create_absent must leave this file alone: the
    // state stays not_read and nothing is created.
    linked.object_id_state = ObjectIdState::not_read;
    markers.set("/linked", linked);

    EXPECT_EQ(markers.read("/doc", ObjectIdMode::read)->object_id_state, ObjectIdState::absent);
    // Only the first create_absent makes an id. The plain read and the second create_absent must
    // return that same one.
    const ObjectId id = markers.read("/doc", ObjectIdMode::create_absent)->object_id;
    EXPECT_EQ(markers.read("/doc", ObjectIdMode::read)->object_id, id);
    EXPECT_EQ(markers.read("/doc", ObjectIdMode::create_absent)->object_id, id);
    EXPECT_EQ(markers.read("/linked", ObjectIdMode::create_absent)->object_id_state,
              ObjectIdState::not_read);
    // Three calls asked for creation, but the repeat on /doc and the call on /linked must not
    // count.
    EXPECT_EQ(markers.created(), 1);
    EXPECT_EQ(markers.read("/missing", ObjectIdMode::read).error().kind, FsErrorKind::not_found);
}

TEST(PlatformFakes, FakeWatcherRefusesAndDelivers) {
    std::vector<WatchNotice> delivered;
    ferncrest::testing::FakeFolderWatcher watcher(
        [&](const WatchNotice& notice) { delivered.push_back(notice); });
    // Fails with ENOSPC, the code a real watcher gives when its watch limit is reached. The
    // refused path must not show up in watched().
    watcher.refuse("/full");
    EXPECT_EQ(watcher.watch("/full").error().system_code, ENOSPC);
    ASSERT_TRUE(watcher.watch("/a"));
    EXPECT_EQ(watcher.watched(), std::set<std::string>{"/a"});
    // The fake calls the callback within deliver(), so the count can be checked right away without
    // waiting.
    watcher.deliver(WatchError{WatchErrorKind::overflow, 0, {}});
    EXPECT_EQ(delivered.size(), 1u);
    ASSERT_TRUE(watcher.unwatch("/a"));
    EXPECT_EQ(watcher.unwatch("/a").error().kind, FsErrorKind::not_found);
}

}  // namespace
}  // namespace ferncrest::platform
