// Start-up and command-burst figures of the application, in process and without a window: the
// time from set-up to the first `overview` answer on a library of 1,000,000 files, the resident
// memory after listing pages and searching, and the resident memory across bursts of 10,000
// commands: each burst's time, its commands' median and 99th percentile, the peak, and what is
// left once the blocking pool has let its idle threads go. Usage: bench_startup [files] (default
// 1000000).
//
// The library's one managed location is a real folder beside this program
// (startup-bench-tree-<files>), holding an empty file at every file's location, and the library
// holds the identities of that folder and those files, so that set-up finds the location
// available and the start-up rescan finds the files unchanged. The library and the tree are made
// once and kept; each run copies the library into a fresh data folder and flushes the copy to
// disk before the clock starts.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.h"
#include "app/application.h"
#include "app/command_call.h"
#include "app/config/app_context.h"
#include "app/router.h"
#include "app/runtime.h"
#include "app/shell_port.h"
#include "app/startup.h"
#include "bench/bench_library.h"
#include "core/library/search_index.h"
#include "core/store/file_identity.h"
#include "platform/dialogs.h"
#include "platform/opener.h"

namespace ferncrest {
namespace {

using Clock = std::chrono::steady_clock;

class NoDialogs : public platform::Dialogs {
  public:
    std::optional<std::string> pick_folder(const platform::FileDialog&) override { return {}; }
    std::optional<std::string> pick_file(const platform::FileDialog&) override { return {}; }
    std::optional<std::vector<std::string>> pick_files(const platform::FileDialog&) override {
        return {};
    }
    std::optional<std::string> save_file(const platform::FileDialog&) override { return {}; }
    bool confirm(const platform::MessageBox&) override { return false; }
    std::optional<std::string> known_folder(platform::KnownFolder) override { return {}; }
};

class NoOpener : public platform::Opener {
  public:
    bool open(std::string_view) override { return false; }
    bool reveal(std::string_view) override { return false; }
};

// A shell without a window: events are counted, not delivered; nothing runs on a main thread.
class BenchShell : public app::ShellPort {
  public:
    Expected<bool, std::string> emit(std::string_view, std::string) override {
        ++events;
        return true;
    }
    bool has_window(std::string_view) override { return true; }
    bool request_close(std::string_view) override { return true; }
    void request_exit(std::optional<int>) override {}
    platform::Dialogs& dialogs() override { return dialogs_; }
    platform::Opener& opener() override { return opener_; }
    void post(std::function<void()>) override {}

    std::atomic<uint64_t> events{0};

  private:
    NoDialogs dialogs_;
    NoOpener opener_;
};

// How often the blocking pool has let every idle thread go and handed its memory back (a thread
// busy with a long job, such as the start-up rescan, may stay).
class PoolShrinks {
  public:
    void count() {
        const std::lock_guard lock(mutex_);
        ++shrinks_;
        shrunk_.notify_all();
    }
    int seen() {
        const std::lock_guard lock(mutex_);
        return shrinks_;
    }
    // Waits until the pool has shrunk again after `seen` times.
    void wait_after(int seen) {
        std::unique_lock lock(mutex_);
        shrunk_.wait(lock, [&] { return shrinks_ > seen; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable shrunk_;
    int shrinks_ = 0;
};

// Calls that are answered, counted and waited for together; the time each took, from its start
// to its answer.
class Calls {
  public:
    explicit Calls(app::AppHandle app) : app_(std::move(app)) {}
    void start(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        app::Reply reply([this, started = Clock::now()](const app::Answer& answer) {
            const auto took = Clock::now() - started;
            std::lock_guard lock(mutex_);
            last_ = answer;
            took_ms_.push_back(std::chrono::duration<double, std::milli>(took).count());
            --pending_;
            done_.notify_all();
        });
        app::CommandCall call{name, app::CallArgs(std::move(args)), "main", std::move(reply)};
        app::invoke_router(app_, call);
    }
    app::Answer wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        return last_;
    }
    // The median and the 99th percentile of the times of the calls answered since the last look,
    // in ms; forgets them.
    std::pair<double, double> median_and_p99() {
        std::lock_guard lock(mutex_);
        std::vector<double> took = std::exchange(took_ms_, {});
        if (took.empty()) {
            return {0, 0};
        }
        std::sort(took.begin(), took.end());
        const auto at = [&](double quantile) {
            return took[std::min(took.size() - 1,
                                 static_cast<size_t>(quantile * static_cast<double>(took.size())))];
        };
        return {at(0.5), at(0.99)};
    }

  private:
    app::AppHandle app_;
    std::mutex mutex_;
    std::condition_variable done_;
    size_t pending_ = 0;
    app::Answer last_;
    std::vector<double> took_ms_;
};

// A figure of /proc/self/status in MiB: "VmRSS:" now, "VmHWM:" the peak so far.
double status_mib(std::string_view key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key)) {
            return std::stod(line.substr(key.size())) / 1024.0;
        }
    }
    return 0;
}

double resident_mib() {
    return status_mib("VmRSS:");
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Writes the file at `path` and the folder that holds it to disk.
void flush_to_disk(const std::filesystem::path& path) {
    for (const auto& target : {path, path.parent_path()}) {
        const int fd = ::open(target.c_str(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0) {
            std::cerr << "cannot flush " << target << "\n";
            std::exit(1);
        }
        ::close(fd);
    }
}

// The folder of the managed location with an empty file at every file's location, made once.
void ensure_file_tree(const std::string& library, const std::filesystem::path& root) {
    const auto done = std::filesystem::path(root.string() + ".complete");
    if (std::filesystem::exists(done))
        return;
    std::cerr << "making the file tree " << root << " ...\n";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    bench::write_file_tree(library, "");
    std::ofstream(done) << "ok\n";
}

std::string identity_of(const std::string& path) {
    auto identity = core::read_file_identity(platform::system_services().files, path);
    bench::check(identity, "read_file_identity");
    return *identity;
}

// Gives the library the identities its folder and files have on disk (the generator makes up
// its own), unless it has them already: the location's, that recorded with its activities'
// scopes, each file's and that of the activities' origins about it.
void take_identities_from_disk(const std::string& library, const std::filesystem::path& root) {
    const std::string folder = identity_of(root.string());
    auto connection = core::open_connection(library);
    bench::check(connection, "open");
    {
        auto current = core::first_row(*connection, "SELECT identity FROM root_locators");
        bench::check(current, "locator");
        if (*current && (*current)->get_text(0).value() == folder)
            return;
    }
    std::cerr << "reading the identities of the files ...\n";
    bench::check(connection->exec("BEGIN; CREATE TEMP TABLE disk_identity(id TEXT PRIMARY KEY, "
                                  "identity TEXT NOT NULL);"),
                 "begin");
    auto insert = connection->prepare("INSERT INTO disk_identity VALUES(?1,?2)");
    bench::check(insert, "prepare");
    auto files = connection->prepare("SELECT id,location FROM resources WHERE kind='file'");
    bench::check(files, "prepare");
    bench::check(core::for_each_row(**files,
                                    [&](const core::Statement& row) -> core::Status {
                                        FC_TRY(const auto id, row.get_text(0));
                                        FC_TRY(const auto location, row.get_text(1));
                                        FC_TRY_VOID((*insert)->bind_all(id, identity_of(location)));
                                        FC_TRY_VOID((*insert)->step());
                                        (*insert)->reset();
                                        return {};
                                    }),
                 "identities");
    bench::check(connection->exec(
                     "UPDATE resources SET identity=(SELECT identity FROM disk_identity d WHERE "
                     "d.id=resources.id) WHERE kind='file';"
                     "UPDATE activity_origins SET identity=(SELECT r.identity FROM resources r "
                     "WHERE r.id=activity_origins.observed_resource_id);"),
                 "update");
    for (const char* sql : {"UPDATE root_locators SET identity=?1",
                            "UPDATE activity_root_scopes SET root_identity=?1"}) {
        auto statement = connection->prepare(sql);
        bench::check(statement, "prepare");
        bench::check((*statement)->bind_all(folder), "bind");
        bench::check((*statement)->step(), "update");
    }
    (*insert)->reset();
    (*files)->reset();
    bench::check(connection->exec("DROP TABLE temp.disk_identity; COMMIT; PRAGMA "
                                  "wal_checkpoint(TRUNCATE);"),
                 "commit");
}

// A data folder holding a copy of the generated library, flushed to disk.
std::string prepare_data_home(int64_t files) {
    const auto root = bench::program_folder() / ("startup-bench-tree-" + std::to_string(files));
    bench::LibraryShape shape;
    shape.label = "startup-bench";
    shape.version = 2;
    shape.files = files;
    shape.activities = files / 10;
    shape.root = root.string();
    shape.finish = [](core::Connection& connection) {
        bench::check(core::rebuild_search_index(connection), "rebuild_search_index");
    };
    const std::string library = bench::generated_library(shape);
    ensure_file_tree(library, root);
    take_identities_from_disk(library, root);
    const auto home = bench::program_folder() / "startup-bench-home";
    const auto copy = home / "app.ferncrest.desktop" / "ferncrest.sqlite3";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(library, copy);
    flush_to_disk(copy);
    return home.string();
}

}  // namespace
}  // namespace ferncrest

int main(int argc, char** argv) {
    using namespace ferncrest;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    const int64_t files = argc > 1 ? std::stoll(argv[1]) : 1'000'000;
    const std::string home = prepare_data_home(files);
    auto shrinks = std::make_shared<PoolShrinks>();
    app::Application::Options options;
    options.pool_shrunk = [shrinks] { shrinks->count(); };
    auto application = app::Application::create(
        std::make_unique<app::config::AppContext>(*app::config::build_app_context({})),
        [](app::Application&) -> Expected<std::shared_ptr<app::ShellPort>, std::string> {
            return std::shared_ptr<app::ShellPort>(std::make_shared<BenchShell>());
        },
        std::move(options));
    if (!application) {
        std::cerr << "no application: " << application.error() << "\n";
        return 1;
    }
    app::AppHandle handle(*application);
    Calls calls(handle);
    app::SetupParts parts;
    parts.work = app::library_work();
    parts.update_checks = false;
    const auto env = [&home](const char* name) -> std::optional<std::string> {
        return std::string_view(name) == "XDG_DATA_HOME" ? std::optional<std::string>(home)
                                                         : std::nullopt;
    };

    const double before_start = resident_mib();
    const auto started = Clock::now();
    auto setup = app::setup_app(handle, env, std::move(parts));
    if (!setup) {
        std::cerr << "set-up failed: " << setup.error() << "\n";
        return 1;
    }
    const double setup_ms = ms_since(started);
    calls.start("overview");
    auto first = calls.wait();
    const double first_overview_ms = ms_since(started);
    if (!std::holds_alternative<app::JsonText>(first)) {
        std::cerr << "overview failed\n";
        return 1;
    }
    std::printf("files: %lld\n", static_cast<long long>(files));
    std::printf("set-up: %.1f ms; set-up to first overview answer: %.1f ms\n", setup_ms,
                first_overview_ms);

    // Listing: the first 100 pages of every resource, then two searches.
    for (int page = 0; page < 100; ++page) {
        calls.start("resources",
                    {{"query", {{"kind", "all"}, {"mode", "all"}, {"offset", page * 100}}}});
        calls.wait();
    }
    calls.start("begin_search_session");
    const std::string session =
        nlohmann::json::parse(std::get<app::JsonText>(calls.wait()).text).get<std::string>();
    for (const auto& [id, query] : {std::pair{1, "file12"}, std::pair{2, "42"}}) {
        calls.start(
            "search",
            {{"request",
              {{"request_id", id}, {"query", query}, {"workspace_id", nullptr}, {"kind", "all"}}},
             {"session", session}});
        calls.wait();
    }
    std::printf(
        "resident: %.1f MiB before set-up, %.1f MiB after 100 resource pages and 2 "
        "searches\n",
        before_start, resident_mib());

    // Bursts of 10,000 commands, started together; the memory after each.
    calls.median_and_p99();
    const int shrinks_before = shrinks->seen();
    const char* burst[] = {"update_status", "notes", "take_update_resume", "resources"};
    for (int round = 1; round <= 3; ++round) {
        const auto burst_started = Clock::now();
        for (int i = 0; i < 10'000; ++i) {
            const char* name = burst[i % 4];
            nlohmann::json args = nlohmann::json::object();
            if (std::string_view(name) == "resources") {
                args = {{"query", {{"kind", "all"}, {"mode", "all"}, {"offset", 0}}}};
            }
            calls.start(name, std::move(args));
        }
        calls.wait();
        const double burst_ms = ms_since(burst_started);
        const auto [median, p99] = calls.median_and_p99();
        std::printf(
            "burst %d: 10,000 commands in %.0f ms (command median %.1f ms, p99 %.1f ms); "
            "resident %.1f MiB, peak so far %.1f MiB\n",
            round, burst_ms, median, p99, resident_mib(), status_mib("VmHWM:"));
    }
    shrinks->wait_after(shrinks_before);
    std::printf("resident once the blocking pool has let its idle threads go: %.1f MiB\n",
                resident_mib());
    std::fflush(stdout);
    std::_Exit(0);  // like the application: nothing is stopped one by one
}
