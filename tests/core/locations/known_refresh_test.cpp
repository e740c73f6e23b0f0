// The refresh of granted files and of paths the folder watcher reports, on real files under a
// managed location and beside it: what each refresh writes, and that a file changed, replaced or
// vanished while it is examined, or an authorisation changed meanwhile, writes nothing and is no
// failure.
#include "core/locations/known_refresh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/locations/ingest.h"
#include "core/locations/scanning.h"
#include "tests/core/locations/location_fixture.h"
#include "tests/support/hooked_file_system.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using testing::HookedFileSystem;

class KnownRefreshTest : public testing::LocationFixture {
  protected:
    void SetUp() override {
        LocationFixture::SetUp();
        reopen(files_);
        location_ = managed("lib");
    }

    // A file under the managed location, written and recorded by a scan.
    std::string known_file(const std::string& relative, const std::string& content = "x") {
        std::string path = write_file(relative, content);
        EXPECT_TRUE(scan_location(*store_, location_));
        EXPECT_EQ(status_at(path), "available");
        return path;
    }
    // A file beside the managed location, written and added under a grant.
    std::string granted_file(const std::string& relative, const std::string& content = "x") {
        std::string path = write_file(relative, content);
        auto added = core::add_file(*store_, path, std::nullopt, true, std::nullopt, nullptr);
        EXPECT_TRUE(added) << added.error().message_en;
        return path;
    }
    // Another file moved over `path`, as a save that writes a new file does.
    void replace(const std::string& path, const std::string& content) {
        const std::string other = path + ".new";
        std::ofstream(other, std::ios::binary) << content;
        fs::rename(other, path);
    }
    int64_t activity_count() { return count("SELECT count(*) FROM activities"); }
    // The kinds of the activities written since there were `before`, in order.
    std::string activities_since(int64_t before) {
        return text(
            "SELECT coalesce(group_concat(kind),'') FROM (SELECT kind FROM activities "
            "ORDER BY rowid LIMIT -1 OFFSET " +
            std::to_string(before) + ")");
    }
    std::string field_at(const std::string& path, const std::string& column) {
        return text("SELECT CAST(" + column + " AS TEXT) FROM resources WHERE location='" + path +
                    "'");
    }

    HookedFileSystem files_;
    std::string location_;
};

// The main paths of a reported path: a file new to the library is added, a known one saved
// meanwhile is refreshed, and everything else is left alone without a failure.
TEST_F(KnownRefreshTest, AReportedPathIsRefreshedOnlyWhenTheLibraryShouldChange) {
    folder("lib/real");
    fs::create_directory_symlink(tree("lib/real"), tree("lib/link"));
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // the path to report
        bool changed;
        std::string activities;  // written by the refresh
    };
    const Case cases[] = {
        {"new file", [&] { return write_file("lib/new/a.txt"); }, true, "file_discovered"},
        {"new file in a skipped folder", [&] { return write_file("lib/.git/b.txt"); }, false, ""},
        {"known file unchanged", [&] { return known_file("lib/same.txt"); }, false, ""},
        {"known file saved",
         [&] {
             std::string path = known_file("lib/saved.txt");
             std::ofstream(path, std::ios::app) << "more";
             return path;
         },
         true, "file_modified"},
        {"another file at the known path",
         [&] {
             std::string path = known_file("lib/replaced.txt");
             replace(path, "another file");
             return path;
         },
         false, ""},
        {"path not in canonical form",
         [&] {
             known_file("lib/real/c.txt");
             std::ofstream(tree("lib/real/c.txt"), std::ios::app) << "more";
             return tree("lib/link/c.txt");
         },
         false, ""},
        {"known file gone",
         [&] {
             std::string path = known_file("lib/gone.txt");
             fs::remove(path);
             return path;
         },
         false, ""},
        {"known file of a paused location",  // last: the location stays paused
         [&] {
             std::string path = known_file("lib/paused.txt");
             sql("UPDATE scan_roots SET paused=1 WHERE id=?", location_);
             std::ofstream(path, std::ios::app) << "more";
             return path;
         },
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.prepare();
        const auto before = state();
        const int64_t activities = activity_count();
        const std::string size = field_at(path, "size");

        const auto refreshed = refresh_changed_path(*store_, path);
        ASSERT_TRUE(refreshed) << refreshed.error().message_en;
        EXPECT_EQ(*refreshed, c.changed);
        EXPECT_EQ(state().revision, before.revision + (c.changed ? 1 : 0));
        EXPECT_EQ(state().permission_version, before.permission_version);
        EXPECT_EQ(activities_since(activities), c.activities);
        if (c.changed) {
            EXPECT_EQ(status_at(path), "available");
            EXPECT_EQ(field_at(path, "size"), std::to_string(fs::file_size(path)) + ".0");
        } else {
            EXPECT_EQ(field_at(path, "size"), size);
        }
    }
}

// A file that vanishes at any point of its refresh (a download's part file, an editor's
// temporary) leaves nothing to refresh: false, nothing written, and no failure to report.
TEST_F(KnownRefreshTest, AFileThatVanishesWhileItIsRefreshedIsNoFailure) {
    struct Case {
        const char* name;
        bool known;  // recorded before, and saved since; else new to the library
    };
    for (const Case c : {Case{"known file", true}, Case{"new file", false}}) {
        // A file under the location, recorded first when `known`, then saved.
        const auto saved_file = [&](const std::string& name) {
            const std::string relative = "lib/" + std::string(c.name) + " " + name + ".txt";
            std::string path = c.known ? known_file(relative) : write_file(relative);
            std::ofstream(path, std::ios::app) << "more";
            return path;
        };
        // How many questions about the file a whole refresh asks.
        int questions = 0;
        {
            const std::string path = saved_file("counted");
            files_.before_question(path, 0, {});
            ASSERT_TRUE(refresh_changed_path(*store_, path).value()) << c.name;
            questions = files_.questions(path);
        }
        ASSERT_GT(questions, 3) << c.name;
        for (int nth = 1; nth <= questions; ++nth) {
            SCOPED_TRACE(std::string(c.name) + ", vanishing before question " +
                         std::to_string(nth));
            const std::string path = saved_file(std::to_string(nth));
            const std::string size = field_at(path, "size");
            const auto before = state();
            files_.before_question(path, nth, [path] { fs::remove(path); });

            const auto refreshed = refresh_changed_path(*store_, path);
            EXPECT_TRUE(refreshed) << refreshed.error().code << " " << refreshed.error().message_en;
            EXPECT_FALSE(refreshed && *refreshed);
            EXPECT_EQ(state(), before);
            EXPECT_EQ(field_at(path, "size"), size);
        }
    }
}

// What was read under the shared lock is checked again inside add_file's transaction: a restore
// or an authorisation change between the two gives the refresh up, and it writes nothing.
TEST_F(KnownRefreshTest, ARestoreOrAnAuthorisationChangeMeanwhileGivesTheRefreshUp) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"restore", [&] { store_->restore_count.fetch_add(1); }},
        {"authorisation change", [&] { bump(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = known_file(std::string("lib/") + c.name + ".txt");
        std::ofstream(path, std::ios::app) << "more";
        const std::string size = field_at(path, "size");
        const int64_t activities = activity_count();
        // The file's identity is read once the shared lock is let go, before add_file.
        files_.before_question(path, 1, c.meanwhile, HookedFileSystem::Question::identity);

        const auto refreshed = refresh_changed_path(*store_, path);
        ASSERT_TRUE(refreshed) << refreshed.error().message_en;
        EXPECT_FALSE(*refreshed);
        EXPECT_GT(files_.questions(path), 0);
        EXPECT_EQ(field_at(path, "size"), size);
        EXPECT_EQ(activity_count(), activities);
    }
}

// Each granted file is refreshed through add_file when it is found, and marked by what stands at
// its path when it is not: nothing ("missing") or another file ("identity_unconfirmed").
TEST_F(KnownRefreshTest, GrantedFilesAreRefreshedOrMarkedByWhatStandsAtTheirPath) {
    // Each case's file is granted/{name}/f.txt; `change` gets its path, its resource id and the
    // folder that holds it, relative to the tree.
    using Change =
        std::function<void(const std::string& path, const std::string& id, const std::string& in)>;
    struct Case {
        const char* name;
        Change change;
        std::string status;
        std::string activities;  // written by the refresh
    };
    const Case cases[] = {
        {"unchanged", [](const auto&, const auto&, const auto&) {}, "available", ""},
        {"saved in place",
         [](const std::string& path, const auto&, const auto&) {
             std::ofstream(path, std::ios::app) << "more";
         },
         "available", "file_modified"},
        {"deleted", [](const std::string& path, const auto&, const auto&) { fs::remove(path); },
         "missing", ""},
        {"moved away",
         [](const std::string& path, const auto&, const auto&) {
             fs::rename(path, path + ".moved");
         },
         "missing", ""},
        {"replaced by another file",
         [&](const std::string& path, const auto&, const auto&) { replace(path, "another file"); },
         "identity_unconfirmed", ""},
        {"recorded without an identity",
         [&](const auto&, const std::string& id, const auto&) {
             sql("UPDATE resources SET identity=NULL WHERE id=?", id);
         },
         "identity_unconfirmed", ""},
        {"saved under a location that became active",
         [&](const std::string& path, const auto&, const std::string& in) {
             managed(in);
             std::ofstream(path, std::ios::app) << "more";
         },
         "available", "file_modified"},
        {"deleted under a location that became active",
         [&](const std::string& path, const auto&, const std::string& in) {
             EXPECT_TRUE(scan_location(*store_, managed(in)));
             fs::remove(path);
         },
         "missing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = std::string("granted/") + c.name;
        const std::string path = granted_file(in + "/f.txt");
        const std::string id = id_at(path);
        c.change(path, id, in);
        const auto before = state();
        const int64_t activities = activity_count();

        const auto refreshed = refresh_granted_files(*store_);
        ASSERT_TRUE(refreshed) << refreshed.error().message_en;
        EXPECT_EQ(text("SELECT status FROM resources WHERE id='" + id + "'"), c.status);
        EXPECT_EQ(state().revision, before.revision + 1);
        EXPECT_EQ(state().permission_version, before.permission_version);
        EXPECT_EQ(activities_since(activities), c.activities);
        EXPECT_EQ(count("SELECT active FROM file_grants WHERE resource_id='" + id + "'"), 1);

        // The next pass finds the file as it is: a mark already set moves no counter.
        if (c.status != "available") {
            const auto again = state();
            ASSERT_TRUE(refresh_granted_files(*store_));
            EXPECT_EQ(state(), again);
            EXPECT_EQ(text("SELECT status FROM resources WHERE id='" + id + "'"), c.status);
        }
        sql("UPDATE file_grants SET active=0 WHERE resource_id=?", id);  // out of the next case
    }
}

}  // namespace
}  // namespace ferncrest::core
