// The end-to-end test executable: the application with the test hooks the end-to-end tests
// watch. Never shipped.
//   - "e2e-pid <pid>" on standard error at start;
//   - "e2e-routed <name>" on standard error for every call the router takes;
//   - the page may navigate to the one origin named by FERNCREST_E2E_FOREIGN_ORIGIN;
//   - the native dialogs are scripted by the JSON file named by FERNCREST_E2E_DIALOGS, read at
//     every dialog: {"folder": path, "file": path, "files": [paths], "save": path,
//     "confirm": bool, "known": path}; a missing key (or no file) answers as a cancelled
//     dialog. Each dialog logs "e2e-dialog <kind>" on standard error;
//   - the opener only logs: "e2e-opened <target>" and "e2e-revealed <path>";
//   - SIGUSR2 drops files on the main window as a native drag would (SIGUSR1 belongs to the
//     script engine's collector): the paths and the position (physical pixels) come from the
//     JSON file named by FERNCREST_E2E_DROP, {"paths": [paths], "x": x, "y": y};
//     "e2e-dropped <count>" is logged once the drop went to the application.
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_hooks.h"
#include "app/config/window_definition.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "shell/launch.h"

namespace {

using namespace ferncrest;

void log_line(std::string_view tag, std::string_view text) {
    std::fprintf(stderr, "%.*s %.*s\n", static_cast<int>(tag.size()), tag.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

// The JSON of the file at `path` as it is now; a discarded value when it cannot be read.
nlohmann::json read_script(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

// The strings of a JSON array; nothing for anything else.
std::vector<std::string> strings_of(const nlohmann::json& array) {
    std::vector<std::string> out;
    if (array.is_array()) {
        for (const auto& item : array) {
            if (item.is_string()) {
                out.push_back(item.get<std::string>());
            }
        }
    }
    return out;
}

class ScriptedDialogs : public platform::Dialogs {
  public:
    explicit ScriptedDialogs(std::string script) : script_(std::move(script)) {}

    std::optional<std::string> pick_folder(const platform::FileDialog&) override {
        return text_answer("folder");
    }
    std::optional<std::string> pick_file(const platform::FileDialog&) override {
        return text_answer("file");
    }
    std::optional<std::vector<std::string>> pick_files(const platform::FileDialog&) override {
        nlohmann::json answer = read("files");
        if (!answer.is_array()) {
            return std::nullopt;
        }
        return strings_of(answer);
    }
    std::optional<std::string> save_file(const platform::FileDialog&) override {
        return text_answer("save");
    }
    bool confirm(const platform::MessageBox&) override {
        nlohmann::json answer = read("confirm");
        return answer.is_boolean() && answer.get<bool>();
    }
    std::optional<std::string> known_folder(platform::KnownFolder) override {
        return text_answer("known");
    }

  private:
    // The script's value for `kind`, read now so that the test may change it between dialogs.
    nlohmann::json read(const char* kind) {
        std::lock_guard<std::mutex> held(mutex_);
        log_line("e2e-dialog", kind);
        nlohmann::json script = read_script(script_);
        if (!script.is_object() || !script.contains(kind)) {
            return nullptr;
        }
        return script[kind];
    }
    std::optional<std::string> text_answer(const char* kind) {
        nlohmann::json answer = read(kind);
        if (!answer.is_string()) {
            return std::nullopt;
        }
        return answer.get<std::string>();
    }

    std::string script_;
    std::mutex mutex_;
};

class RecordingOpener : public platform::Opener {
  public:
    bool open(std::string_view target) override {
        log_line("e2e-opened", target);
        return true;
    }
    bool reveal(std::string_view path) override {
        log_line("e2e-revealed", path);
        return true;
    }
};

// Reads the drop file at SIGUSR2 and feeds an enter, a move and the drop.
class DropFeeder {
  public:
    explicit DropFeeder(std::string script) : script_(std::move(script)) {}
    void take(shell::TestSeams::WindowEventFeed feed) { feed_ = std::move(feed); }
    static gboolean on_signal(gpointer self) {
        static_cast<DropFeeder*>(self)->drop();
        return G_SOURCE_CONTINUE;
    }

  private:
    void drop() {
        nlohmann::json script = read_script(script_);
        if (!feed_ || !script.is_object() || !script["paths"].is_array()) {
            log_line("e2e-dropped", "nothing");
            return;
        }
        const std::vector<std::string> paths = strings_of(script["paths"]);
        app::PhysicalPosition at{script.value("x", 0.0), script.value("y", 0.0)};
        feed_(app::config::kMainWindowLabel, app::DragEnter{paths, at});
        feed_(app::config::kMainWindowLabel, app::DragOver{at});
        feed_(app::config::kMainWindowLabel, app::DragDrop{paths, at});
        log_line("e2e-dropped", std::to_string(paths.size()));
    }

    std::string script_;
    shell::TestSeams::WindowEventFeed feed_;
};

std::shared_ptr<const app::CommandHooks> make_hooks() {
    auto hooks = std::make_shared<app::CommandHooks>();
    hooks->routed = [](std::string_view name) { log_line("e2e-routed", name); };
    return hooks;
}

}  // namespace

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): ends the process
    log_line("e2e-pid", std::to_string(getpid()));
    shell::TestSeams seams;
    seams.command_hooks = make_hooks();
    if (const char* origin = std::getenv("FERNCREST_E2E_FOREIGN_ORIGIN")) {
        seams.foreign_origin = origin;
    }
    const char* script = std::getenv("FERNCREST_E2E_DIALOGS");
    seams.dialogs = std::make_shared<ScriptedDialogs>(script != nullptr ? script : "");
    seams.opener = std::make_shared<RecordingOpener>();
    const char* drop = std::getenv("FERNCREST_E2E_DROP");
    auto feeder = std::make_shared<DropFeeder>(drop != nullptr ? drop : "");
    seams.window_event_feed = [feeder](shell::TestSeams::WindowEventFeed feed) {
        feeder->take(std::move(feed));
    };
    g_unix_signal_add(SIGUSR2, &DropFeeder::on_signal, feeder.get());
    return shell::launch(argc, argv, std::move(seams));
}
