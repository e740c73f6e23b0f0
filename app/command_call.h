// One command call from the page as the command handler receives it, and its reply.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <variant>

#include "core/records/app_error.h"

namespace ferncrest::app {

// The shell's own refusal, sent to the page as a plain JSON string.
struct ShellError {
    std::string text;
    bool operator==(const ShellError&) const = default;
};

// One serialized JSON value, as the record writer produces it.
struct JsonText {
    std::string text;
    bool operator==(const JsonText&) const = default;
};

// The AppError's object {"code","message","message_en"}, by the record writer.
JsonText to_json_text(const core::AppError& error);

// What a call is answered with: its JSON result, an AppError object, or the shell's string.
using Answer = std::variant<JsonText, core::AppError, ShellError>;

// internal_error "后台任务未能完成" / "The background task could not be completed.".
core::AppError background_task_failed();

// Answers a call exactly once. Move-only; the first answer is sent and later ones are ignored.
// A reply destroyed without an answer (a task that ended abnormally) answers
// background_task_failed(), so a call is never left unanswered. Safe to answer from any thread.
class Reply {
  public:
    using Sink = std::function<void(Answer)>;

    Reply() = default;
    explicit Reply(Sink sink) : sink_(std::move(sink)) {}
    Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void send(Answer answer);
    void result(JsonText text) { send(std::move(text)); }
    void error(core::AppError error) { send(std::move(error)); }
    void refuse(std::string text) { send(ShellError{std::move(text)}); }
    bool pending() const { return static_cast<bool>(sink_); }

  private:
    Sink sink_;
};

// The argument object of a call: one JSON object, read-only once the call is made. Cheap to
// copy; every copy reads the same object.
class CallArgs {
  public:
    CallArgs();  // {}
    explicit CallArgs(nlohmann::json object);
    const nlohmann::json& json() const { return *object_; }

  private:
    std::shared_ptr<const nlohmann::json> object_;  // never null
};

struct CommandCall {
    std::string name;  // compared whole and case-sensitively
    CallArgs args;
    std::string window_label;
    Reply reply;
};

}  // namespace ferncrest::app
