// Fakes of the platform's dialogs and opener: dialogs answer from a script, the opener records.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dialogs.h"
#include "platform/opener.h"

namespace ferncrest::testing {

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

    std::optional<std::string> pick_folder(const platform::FileDialog& d) override {
        return one(d.title);
    }
    std::optional<std::string> pick_file(const platform::FileDialog& d) override {
        return one(d.title);
    }
    std::optional<std::vector<std::string>> pick_files(const platform::FileDialog& d) override {
        Answer answer = next(d.title);
        if (auto* many = std::get_if<std::vector<std::string>>(&answer)) {
            return *many;
        }
        if (auto* single = std::get_if<std::string>(&answer)) {
            return std::vector<std::string>{*single};
        }
        return std::nullopt;
    }
    std::optional<std::string> save_file(const platform::FileDialog& d) override {
        return one(d.title);
    }
    bool confirm(const platform::MessageBox& box) override {
        Answer answer = next(box.title);
        auto* pressed = std::get_if<bool>(&answer);
        return pressed != nullptr && *pressed;
    }

  private:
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
    std::optional<std::string> one(const std::string& title) {
        Answer answer = next(title);
        if (auto* single = std::get_if<std::string>(&answer)) {
            return *single;
        }
        return std::nullopt;
    }

    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<std::string> shown_;
};

class FakeOpener : public platform::Opener {
  public:
    bool succeed = true;

    bool open(std::string_view target) override { return record("open", target); }
    bool reveal(std::string_view path) override { return record("reveal", path); }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    bool record(std::string_view kind, std::string_view what) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::string(kind) + " " + std::string(what));
        return succeed;
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace ferncrest::testing
