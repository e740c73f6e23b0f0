/*
 * Checks the shell's smaller parts one at a time, without opening a window. The address, policy,
 * opener and reload functions are plain mappings from input to result, tried with accepted and
 * refused values. The drag tracker keeps state between calls, so its test walks through whole
 * sequences of motion, data, leave and drop. The queue runs on a GMainContext of its own, and the
 * lock works on files in temporary folders.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "shell/app_origin.h"
#include "shell/drag_drop.h"
#include "shell/gio_opener.h"
#include "shell/instance_lock.h"
#include "shell/main_queue.h"
#include "shell/main_window.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::shell {
namespace {

// is_app_uri and asset_path_for must agree: an address has an asset path exactly when it is one of
// the application's own.
TEST(AppOrigin, OwnPagesAndTheFilesTheyName) {
    struct Case {
        const char* uri;
        bool own;
        const char* path;
    };
    // Scheme and host must match exactly, with no port, no user name and no longer host that
    // merely begins with "localhost". For own pages the query and the fragment are dropped and dot
    // segments resolved, so "/../etc/passwd" comes out as "/etc/passwd".
    const Case cases[] = {
        {"ferncrest://localhost/index.html", true, "/index.html"},
        {"ferncrest://localhost/assets/index-abc.js?x=1#y", true, "/assets/index-abc.js"},
        {"ferncrest://localhost/", true, "/"},
        {"ferncrest://localhost/../etc/passwd", true, "/etc/passwd"},  // only ever a table key
        {"ferncrest://localhost:80/index.html", false, nullptr},
        {"ferncrest://user@localhost/index.html", false, nullptr},
        {"ferncrest://other/index.html", false, nullptr},
        {"ferncrest://localhost.evil.com/index.html", false, nullptr},
        {"https://localhost/index.html", false, nullptr},
        {"http://ipc.localhost/", false, nullptr},
        {"file:///index.html", false, nullptr},
        {"about:blank", false, nullptr},
        {"data:text/html,<p>", false, nullptr},
        {"", false, nullptr},
        {"ferncrest:/index.html", false, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_app_uri(c.uri), c.own) << c.uri;
        auto path = asset_path_for(c.uri);
        EXPECT_EQ(path.has_value(), c.path != nullptr) << c.uri;
        // The check above does not stop the test on a mismatch, so both sides are tested before a
        // string is compared with a possibly null pointer.
        if (path && c.path) {
            EXPECT_EQ(*path, c.path);
        }
    }
    // The leading slash is optional and is not doubled.
    EXPECT_EQ(app_url("index.html"), "ferncrest://localhost/index.html");
    EXPECT_EQ(app_url("/index.html"), "ferncrest://localhost/index.html");
}

TEST(AppOrigin, MimeTypesAndPagePolicy) {
    EXPECT_EQ(mime_type_for("/index.html"), "text/html");
    EXPECT_EQ(mime_type_for("/assets/index-BGuHja9h.js"), "text/javascript");
    EXPECT_EQ(mime_type_for("/assets/index-D0TrseuI.css"), "text/css");
    EXPECT_EQ(mime_type_for("/x.svg"), "image/svg+xml");
    // Without a known extension the type falls back to plain bytes.
    EXPECT_EQ(mime_type_for("/noextension"), "application/octet-stream");
    const std::string policy = "default-src 'self'; script-src 'self'; style-src 'self'";
    EXPECT_EQ(page_policy(policy, {}), policy);
    // The extra sources go to the end of script-src, before its semicolon; the directives around
    // it stay as they were.
    EXPECT_EQ(
        page_policy(policy, {"'sha256-abc='", "'sha256-def='"}),
        "default-src 'self'; script-src 'self' 'sha256-abc=' 'sha256-def='; style-src 'self'");
}

TEST(DragDrop, UriListsAndPhysicalPixels) {
    // Comments, blank lines and addresses other than file: are skipped. The remaining paths are
    // percent-decoded and keep their order.
    EXPECT_EQ(paths_from_uri_list("file:///home/a/x.txt\r\n# comment\r\nhttps://example.com/\r\n"
                                  "file:///tmp/with%20space.pdf\r\n\r\nfile:///tmp/%E6%96%87.doc"),
              (std::vector<std::string>{"/home/a/x.txt", "/tmp/with space.pdf", "/tmp/文.doc"}));
    // A bare line feed separates entries as well, and the last entry needs no line end.
    EXPECT_EQ(paths_from_uri_list("file:///a\nfile:///b"), (std::vector<std::string>{"/a", "/b"}));
    // 0xFF cannot occur in UTF-8, but Linux file names are bytes, so it is kept rather than
    // replaced or refused.
    EXPECT_EQ(paths_from_uri_list("file:///tmp/%FF.bin"),
              (std::vector<std::string>{"/tmp/\xFF.bin"}));  // the file system's bytes
    EXPECT_TRUE(paths_from_uri_list("").empty());
    // A file: address naming another host is no local path and is dropped, while an explicit
    // "localhost" is accepted.
    EXPECT_TRUE(paths_from_uri_list("relative/path\nfile://remote-host/x").empty());
    EXPECT_EQ(paths_from_uri_list("file://localhost/x"), (std::vector<std::string>{"/x"}));
    // Scaled after the fraction is taken into account: 10.5 * 2 = 21. Rounding first would give 20
    // or 22.
    EXPECT_EQ(to_physical(10.5, 20, 2), (app::PhysicalPosition{21, 40}));
    EXPECT_EQ(to_physical(10, 20, 1), (app::PhysicalPosition{10, 20}));
    // A scale of 0 counts as 1, so the position does not collapse to the origin.
    EXPECT_EQ(to_physical(10, 20, 0), (app::PhysicalPosition{10, 20}));
}

TEST(DragDrop, EnterOverLeaveAndDrop) {
    using app::DragDrop;
    using app::DragEnter;
    using app::DragLeave;
    using app::DragOver;
    DragTracker drag;
    // The first motion only asks for the list of paths. No event can be sent yet, since entering
    // is reported together with the paths.
    auto step = drag.motion({1, 2});
    EXPECT_TRUE(step.request_data);
    EXPECT_TRUE(step.events.empty());
    EXPECT_TRUE(drag.motion({3, 4}).events.empty());  // still waiting for the list
    step = drag.received({"/a", "/a"});
    ASSERT_EQ(step.events.size(), 1u);
    // Enter carries the latest position, {3, 4}, not the one that started the request, and
    // repeated paths are kept.
    EXPECT_EQ(std::get<DragEnter>(step.events[0]), (DragEnter{{"/a", "/a"}, {3, 4}}));
    step = drag.motion({5, 6});
    ASSERT_EQ(step.events.size(), 1u);
    EXPECT_EQ(std::get<DragOver>(step.events[0]), (DragOver{{5, 6}}));

    // GTK's leave before a drop is not a leave.
    drag.leave();
    // The drop asks for the list again and is reported only when that arrives. It also cancels the
    // pending leave, so settling afterwards yields nothing.
    step = drag.drop({7, 8});
    EXPECT_TRUE(step.request_data);
    EXPECT_TRUE(drag.settle_leave().events.empty());
    step = drag.received({"/a"});
    ASSERT_EQ(step.events.size(), 1u);
    EXPECT_EQ(std::get<DragDrop>(step.events[0]), (DragDrop{{"/a"}, {7, 8}}));
    EXPECT_FALSE(drag.dragging());

    // A real leave.
    drag.motion({1, 1});
    drag.received({"/b"});
    drag.leave();
    // leave() alone reports nothing; only settling it, with no drop or motion in between, ends the
    // drag.
    step = drag.settle_leave();
    ASSERT_EQ(step.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DragLeave>(step.events[0]));
    EXPECT_FALSE(drag.dragging());

    // A leave and a new motion before the leave settled: the drag goes on.
    drag.motion({1, 1});
    drag.received({"/c"});
    drag.leave();
    EXPECT_EQ(drag.motion({2, 2}).events.size(), 1u);
    EXPECT_TRUE(drag.settle_leave().events.empty());

    // A drop without paths is still reported, so that the handler can refuse it.
    DragTracker empty;
    // A drop with no motion before it: the tracker needs no earlier Enter to report it.
    empty.drop({0, 0});
    step = empty.received({});
    ASSERT_EQ(step.events.size(), 1u);
    EXPECT_TRUE(std::get<DragDrop>(step.events[0]).paths.empty());
}

// Tasks posted from any thread run on the thread that owns the context, and those of one thread
// keep their order. How the threads mix is left open.
TEST(MainQueue, TasksFromManyThreadsRunInPostingOrderOnTheOwner) {
    GMainContext* context = g_main_context_new();
    // Acquiring makes this thread the owner, which it must be to iterate the context below.
    ASSERT_TRUE(g_main_context_acquire(context));
    std::vector<std::pair<int, int>> ran;  // thread, sequence
    std::thread::id owner = std::this_thread::get_id();
    bool off_owner = false;
    {
        // The inner block destroys the queue before the context it was given is released.
        MainQueue queue(context);
        bool ran_inside_post = false;
        // Posting from the owner thread is deferred too: the task waits for an iteration instead
        // of running inside post().
        queue.post([&] { ran_inside_post = true; });
        EXPECT_FALSE(ran_inside_post);
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t) {
            posters.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) {
                    // The tasks change `ran` and `off_owner` without a lock, which works only
                    // because they all run on the owner thread; the posting threads touch neither.
                    queue.post([&, t, i] {
                        off_owner = off_owner || std::this_thread::get_id() != owner;
                        ran.emplace_back(t, i);
                    });
                }
            });
        }
        for (auto& poster : posters) {
            poster.join();
        }
        // Four threads with 500 tasks each make 2000. TRUE lets an iteration sleep until there is
        // something to run.
        while (ran.size() < 2000) {
            g_main_context_iteration(context, TRUE);
        }
        EXPECT_TRUE(ran_inside_post);
    }
    EXPECT_FALSE(off_owner);
    std::vector<int> next(4, 0);
    for (auto [t, i] : ran) {
        // next[t] is the sequence number expected from thread t; a lost, repeated or swapped task
        // breaks the match.
        EXPECT_EQ(i, next[t]++);  // each thread's tasks in its posting order
    }
    g_main_context_release(context);
    g_main_context_unref(context);
}

TEST(GioOpener, OnlyAbsolutePathsAndWebAddressesAreHandedOn) {
    EXPECT_EQ(open_uri_for("/tmp/a b.txt"), "file:///tmp/a%20b.txt");
    EXPECT_EQ(open_uri_for("https://example.com/x?y=1"), "https://example.com/x?y=1");
    EXPECT_EQ(open_uri_for("http://example.com"), "http://example.com");
    for (const char* refused :
         {"", "relative/file.txt", "file:///etc/passwd", "javascript:alert(1)", "smb://host/share",
          "https://", "mailto:a@b.c", "-rf /", "ftp://example.com/"}) {
        EXPECT_FALSE(open_uri_for(refused)) << refused;
    }
}

// The limit is exclusive: with kMaxReloadsWithoutLoad reloads already made there is no further
// one. An end on purpose rules out a reload even at a count of 0.
TEST(PageWindow, AnEndedWebProcessIsReloadedUnlessEndedOnPurposeOrOverAndOver) {
    EXPECT_TRUE(reload_after_process_end(false, 0));
    EXPECT_TRUE(reload_after_process_end(false, kMaxReloadsWithoutLoad - 1));
    EXPECT_FALSE(reload_after_process_end(false, kMaxReloadsWithoutLoad));
    EXPECT_FALSE(reload_after_process_end(true, 0));  // the shell ended it
}

TEST(InstanceLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    testing::TempDir dir;
    const std::string folder = dir.file("data/app.ferncrest.desktop");
    {
        auto first = InstanceLock::acquire(folder);  // makes the missing folders
        ASSERT_TRUE(first);
        // The second attempt comes from the same process and is refused all the same, so the lock
        // belongs to the handle and not to the process.
        auto second = InstanceLock::acquire(folder);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), InstanceLock::Failure::held);
        auto moved = std::move(*first);  // the lock goes with the moved handle
        EXPECT_EQ(InstanceLock::acquire(folder).error(), InstanceLock::Failure::held);
    }
    // Both handles went with the block, so the folder can be locked again. The lock file itself
    // stays behind.
    EXPECT_TRUE(InstanceLock::acquire(folder));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/ferncrest.lock"));

    // What is not a lockable file is not waited on.
    testing::TempDir other;
    // Opening a named pipe can block until its other end is opened, so acquire must report
    // `unavailable` here instead of waiting.
    ASSERT_EQ(::mkfifo(other.file("ferncrest.lock").c_str(), 0600), 0);
    EXPECT_EQ(InstanceLock::acquire(other.path().string()).error(),
              InstanceLock::Failure::unavailable);
    { std::ofstream(other.file("file")) << "x"; }  // a folder that cannot be made
    // "file" is a regular file, so no folder can be made beneath it. The failure is `unavailable`,
    // not `held`, which is kept for a lock somebody else has.
    EXPECT_EQ(InstanceLock::acquire(other.file("file/sub")).error(),
              InstanceLock::Failure::unavailable);
}

TEST(InstanceLock, TheRefusalSaysItInBothLanguages) {
    // The folder is part of the text, so the user can see which data is in use.
    std::string text = already_running_text("/home/u/.local/share/app.ferncrest.desktop");
    EXPECT_NE(text.find("FernCrest 已在运行"), std::string::npos);
    EXPECT_NE(text.find("FernCrest is already running"), std::string::npos);
    EXPECT_NE(text.find("/home/u/.local/share/app.ferncrest.desktop"), std::string::npos);
}

}  // namespace
}  // namespace ferncrest::shell
