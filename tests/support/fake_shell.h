// A shell for application tests: implements the engine's seam only (app/shell_port.h), records
// events, close and exit requests and posted tasks, and answers dialogs from a script. The
// application under test (fake_application) owns it with its real runtime and blocking pool. A
// test that spawns tasks joins tasks() before it lets go of its handle: a task holding the last
// handle would otherwise destroy the runtime from one of the runtime's own threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.h"
#include "app/application.h"
#include "app/command_call.h"
#include "app/config/app_context.h"
#include "app/shell_port.h"
#include "tests/support/fake_platform.h"
#include "tests/support/patience.h"

namespace ferncrest::testing {

class FakeShell : public app::ShellPort {
  public:
    // ShellPort
    Expected<bool, std::string> emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), std::move(payload));
        changed_.notify_all();
        return true;
    }
    bool has_window(std::string_view label) override {
        std::lock_guard lock(mutex_);
        return windows_.contains(std::string(label));
    }
    bool request_close(std::string_view label) override {
        std::lock_guard lock(mutex_);
        close_requests_.emplace_back(label);
        return close_delivers_;
    }
    void request_exit(std::optional<int> code) override {
        std::lock_guard lock(mutex_);
        exit_requests_.push_back(code);
    }
    platform::Dialogs& dialogs() override { return dialogs_; }
    platform::Opener& opener() override { return opener_; }
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }

    // Test controls
    void add_window(std::string label) {
        std::lock_guard lock(mutex_);
        windows_.insert(std::move(label));
    }
    void set_close_delivers(bool delivers) {
        std::lock_guard lock(mutex_);
        close_delivers_ = delivers;
    }
    std::vector<std::pair<std::string, std::string>> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::optional<int>> exit_requests() const {
        std::lock_guard lock(mutex_);
        return exit_requests_;
    }
    std::vector<std::string> close_requests() const {
        std::lock_guard lock(mutex_);
        return close_requests_;
    }
    // Runs the posted tasks, in order, on the calling thread (the test's main thread).
    void run_posted() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(posted_);
        }
        for (auto& task : tasks) {
            task();
        }
    }
    FakeDialogs& fake_dialogs() { return dialogs_; }
    FakeOpener& fake_opener() { return opener_; }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> windows_;
    bool close_delivers_ = true;
    std::vector<std::pair<std::string, std::string>> events_;
    std::vector<std::string> close_requests_;
    std::vector<std::optional<int>> exit_requests_;
    std::vector<std::function<void()>> posted_;
    FakeDialogs dialogs_;
    FakeOpener opener_;
};

// The application with the build's context and two task threads, running in `shell`.
inline std::shared_ptr<app::Application> fake_application(std::shared_ptr<FakeShell> shell) {
    app::Application::Options options;
    options.task_threads = 2;
    auto made = app::Application::create(
        std::make_unique<app::config::AppContext>(*app::config::build_app_context({})),
        [&shell](app::Application&) -> Expected<std::shared_ptr<app::ShellPort>, std::string> {
            return std::shared_ptr<app::ShellPort>(shell);
        },
        std::move(options));
    return std::move(made).value();
}

// Collects the answers of calls; waits for them from the test thread.
class AnswerLog {
  public:
    app::Reply reply() {
        return app::Reply([this](app::Answer answer) {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
            arrived_.notify_all();
        });
    }
    // Waits until `count` answers arrived (or kPatience passed) and returns them all.
    std::vector<app::Answer> wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, kPatience, [&] { return answers_.size() >= count; });
        return answers_;
    }
    std::vector<app::Answer> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<app::Answer> answers_;
};

}  // namespace ferncrest::testing
