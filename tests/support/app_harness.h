// The application in-process without a display: the real set-up, router, frame, Runtime,
// workers and core on a temporary library, in a FakeShell. Answers are recorded in the same
// list as the events, as "answer <command>", so a test sees their order.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/router.h"
#include "app/runtime.h"
#include "app/startup.h"
#include "tests/support/fake_shell.h"
#include "tests/support/patience.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::testing {

// The answer of one call, as the page would see it.
struct CallOutcome {
    enum class Kind { result, error, shell } kind = Kind::shell;
    nlohmann::json value;  // the result, the AppError object or the shell's string
    std::string code() const { return kind == Kind::error ? value["code"].get<std::string>() : ""; }
};

// The answer's text as the page receives it: the result, the AppError object or the shell's
// string.
inline std::string answer_text(const app::Answer& answer) {
    if (const auto* text = std::get_if<app::JsonText>(&answer)) {
        return text->text;
    }
    if (const auto* error = std::get_if<core::AppError>(&answer)) {
        return app::to_json_text(*error).text;
    }
    return std::get<app::ShellError>(answer).text;
}

inline CallOutcome outcome_of(const app::Answer& answer) {
    if (std::holds_alternative<app::ShellError>(answer)) {
        return {CallOutcome::Kind::shell, answer_text(answer)};
    }
    const auto kind = std::holds_alternative<app::JsonText>(answer) ? CallOutcome::Kind::result
                                                                    : CallOutcome::Kind::error;
    return {kind, nlohmann::json::parse(answer_text(answer))};
}

// An environment that holds exactly `values`.
inline app::Environment environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        return found != values.end() ? std::optional<std::string>(found->second) : std::nullopt;
    };
}

// The application's data in `data_home` (as $XDG_DATA_HOME).
inline app::Environment data_home_env(std::string data_home) {
    return environment({{"XDG_DATA_HOME", std::move(data_home)}});
}

inline app::SetupParts quiet_parts(app::LibraryWork work = app::library_work()) {
    app::SetupParts parts;
    parts.work = std::move(work);
    parts.update_checks = false;
    return parts;
}

class AppHarness {
    std::shared_ptr<TempDir> own_dir_;  // goes after the shell
    std::string data_home_;
    size_t forgotten_ = 0;

  public:
    explicit AppHarness(app::SetupParts parts = quiet_parts())
        : AppHarness(std::make_shared<TempDir>(), "", std::move(parts)) {}
    // Another instance on the data folder of `data_home`.
    AppHarness(std::string data_home, app::SetupParts parts)
        : AppHarness(nullptr, std::move(data_home), std::move(parts)) {}
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;
    // Waits for the workers and for every task and job to let go of the application, so that
    // the application goes on this thread.
    ~AppHarness() {
        if (application->state().get()) {
            settle();
            runtime().closing = true;  // a folder watch holds the application until it sees this
        }
        eventually([&] { return application.use_count() == 2; });  // `application` and `app`
    }

    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<app::Application> application = fake_application(shell);
    app::AppHandle app{application};
    Expected<bool, std::string> setup = false;

    app::Runtime& runtime() { return *application->state().get()->runtime; }
    const std::string& data_home() const { return data_home_; }
    std::string database_path() const {
        return data_home_ + "/app.ferncrest.desktop/ferncrest.sqlite3";
    }

    // Routes one call and waits for its answer.
    CallOutcome call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto answered = std::make_shared<Answered>();
        app::Reply reply([this, answered, name](app::Answer answer) {
            auto ignored = shell->emit("answer " + name, answer_text(answer));
            (void)ignored;
            std::lock_guard lock(answered->mutex);
            answered->answer = std::move(answer);
            answered->ready.notify_all();
        });
        app::CommandCall call{name, app::CallArgs(std::move(args)), "main", std::move(reply)};
        if (!app::invoke_router(app, call)) {
            call.reply.refuse("not routed");
        }
        std::unique_lock lock(answered->mutex);
        answered->ready.wait_for(lock, kPatience, [&] { return answered->answer.has_value(); });
        if (!answered->answer) {
            return {CallOutcome::Kind::shell, "no answer"};
        }
        return outcome_of(*answered->answer);
    }

    // The names of the events (and answers) since forget_events(), in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        auto events = shell->events();
        for (size_t i = forgotten_; i < events.size(); ++i) {
            out.push_back(events[i].first);
        }
        return out;
    }
    void forget_events() { forgotten_ = shell->events().size(); }

    // The codes of every "operation-error" so far, in order.
    std::vector<std::string> error_codes() const {
        std::vector<std::string> codes;
        for (const auto& [name, payload] : shell->events()) {
            if (name == "operation-error") {
                codes.push_back(nlohmann::json::parse(payload)["code"]);
            }
        }
        return codes;
    }

    // Waits until `done()` holds, or gives up after kPatience.
    template <class Done>
    static bool eventually(Done done) {
        return testing::eventually(done);
    }

    // Waits until no background worker runs.
    bool settle() {
        return eventually([&] {
            auto& r = runtime();
            bool queue_idle = false;
            if (auto jobs = r.root_jobs.lock()) {
                queue_idle = !(*jobs)->worker_running;
            }
            return queue_idle && !r.rescan_running.load() && !r.changes_running.load();
        });
    }

  private:
    AppHarness(std::shared_ptr<TempDir> dir, std::string data_home, app::SetupParts parts)
        : own_dir_(std::move(dir)),
          data_home_(own_dir_ ? own_dir_->path().string() : std::move(data_home)) {
        shell->add_window("main");
        setup = app::setup_app(app, data_home_env(data_home_), std::move(parts));
    }

    struct Answered {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<app::Answer> answer;
    };
};

}  // namespace ferncrest::testing
