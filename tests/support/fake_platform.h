// Fakes of the platform's dialogs and opener: dialogs answer from a script, the opener records.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dialogs.h"
#include "platform/opener.h"

namespace ferncrest::testing {

// Answers dialogs from a queue of scripted answers and logs what was asked, while the opener below
// logs its targets and reports a settable result. Each picker and confirm stores its whole request
// first and then takes the front answer through next(), so a test queues answers in the order in
// which the dialogs will come up. Each class guards its logs with its own mutex, and the readers
// return copies, so a test may look at them while another thread is still calling.
class FakeDialogs : public platform::Dialogs {
  public:
    using Answer = std::variant<std::monostate, std::string, std::vector<std::string>, bool>;

    // Queues the answer of the next dialog: nothing (cancelled), one entry, several, or a button.
    void script(Answer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    // Titles of the dialogs shown so far, in order.
    std::vector<std::string> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

    // The file dialogs and message boxes shown so far, whole, in order.
    std::vector<platform::FileDialog> file_dialogs() const {
        std::lock_guard lock(mutex_);
        return file_dialogs_;
    }
    std::vector<platform::MessageBox> boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    // The folder that known_folder answers for `folder`; none when not set.
    void set_known_folder(platform::KnownFolder folder, std::string path) {
        std::lock_guard lock(mutex_);
        known_folders_[folder] = std::move(path);
    }

    std::optional<std::string> pick_folder(const platform::FileDialog& d) override {
        return one(d);
    }
    std::optional<std::string> pick_file(const platform::FileDialog& d) override { return one(d); }
    std::optional<std::vector<std::string>> pick_files(const platform::FileDialog& d) override {
        record(d);
        Answer answer = next(d.title);
        // A single scripted string serves as a list of one: "a.txt" gives {"a.txt"}. A bool or an
        // empty answer counts as cancelled.
        if (auto* many = std::get_if<std::vector<std::string>>(&answer)) {
            return *many;
        }
        if (auto* single = std::get_if<std::string>(&answer)) {
            return std::vector<std::string>{*single};
        }
        return std::nullopt;
    }
    std::optional<std::string> save_file(const platform::FileDialog& d) override { return one(d); }
    bool confirm(const platform::MessageBox& box) override {
        {
            // The lock must end with this block, because next() locks the same mutex and
            // std::mutex cannot be locked twice by one thread.
            std::lock_guard lock(mutex_);
            boxes_.push_back(box);
        }
        Answer answer = next(box.title);
        // Only a scripted true confirms; false, an exhausted script or an answer of another type
        // all give false.
        auto* pressed = std::get_if<bool>(&answer);
        return pressed != nullptr && *pressed;
    }
    std::optional<std::string> known_folder(platform::KnownFolder folder) override {
        std::lock_guard lock(mutex_);
        auto found = known_folders_.find(folder);
        return found != known_folders_.end() ? std::optional(found->second) : std::nullopt;
    }

  private:
    // Logs the title even when the script has run out. An answer is used up whether or not its
    // type fits the dialog, so a mismatch shifts nothing: the next dialog still gets the next
    // answer.
    Answer next(const std::string& title) {
        std::lock_guard lock(mutex_);
        shown_.push_back(title);
        if (answers_.empty()) {
            return std::monostate{};
        }
        Answer answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }
    void record(const platform::FileDialog& dialog) {
        std::lock_guard lock(mutex_);
        file_dialogs_.push_back(dialog);
    }
    std::optional<std::string> one(const platform::FileDialog& dialog) {
        record(dialog);
        Answer answer = next(dialog.title);
        if (auto* single = std::get_if<std::string>(&answer)) {
            return *single;
        }
        return std::nullopt;
    }

    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<std::string> shown_;
    std::vector<platform::FileDialog> file_dialogs_;
    std::vector<platform::MessageBox> boxes_;
    std::map<platform::KnownFolder, std::string> known_folders_;
};

class FakeOpener : public platform::Opener {
  public:
    bool succeed = true;
    // Run while the system opens a target, before the open is answered.
    std::function<void()> while_opening = [] {};

    bool open(std::string_view target) override {
        // Runs before record() takes the lock, so the hook may call calls() and will not find this
        // target there yet. It may also change `succeed`, which is read afterwards.
        while_opening();
        return record("open", target);
    }
    bool reveal(std::string_view path) override { return record("reveal", path); }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    bool record(std::string_view kind, std::string_view what) {
        std::lock_guard lock(mutex_);
        // One entry per call, kind first: opening "/a" is logged as "open /a", even when `succeed`
        // is false.
        calls_.push_back(std::string(kind) + " " + std::string(what));
        return succeed;
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace ferncrest::testing
