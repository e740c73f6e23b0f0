// What a command body is: the three kinds of body that the command table (app/router.cpp) can
// name, and what each receives.
//
// To wire a command, write its body in app/commands/<area>.cpp (declared in <area>.h) and point
// its table entry at it; the entry's Runs must match the kind of body:
//   Runs::main_thread   void body(const CommandContext&, CommandCall& call)
//                       answers `call.reply` before it returns; no database, no dialog.
//   Runs::blocking_job  PreparedJob body(const CommandContext&, const CommandCall& call)
//                       runs in the command's task: reads the arguments (a failure is the
//                       shell's text and no job runs) and returns the job, which the router
//                       runs on the blocking pool; its result or AppError answers the call.
//   Runs::task          boost::asio::awaitable<void> body(CommandContext, CommandCall call)
//                       the whole task, for the commands that run no job; answers the call.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>

#include "app/app_handle.h"
#include "app/command_call.h"
#include "app/router.h"
#include "core/store/errors.h"

namespace ferncrest::app {

struct AppState;

// What every body receives besides its call.
struct CommandContext {
    AppHandle app;
    std::shared_ptr<const AppState> state;      // made at set-up; never null in a body
    std::shared_ptr<const CommandHooks> hooks;  // a test executable's; null otherwise
};

// The work of a blocking-job command: runs on a pool thread; its value is the result written as
// JSON by the record's writer.
using Job = std::function<core::Result<JsonText>()>;
// A job ready to run, or the shell's text that answers the call instead.
using PreparedJob = Expected<Job, ShellError>;

// A job that answers `error` instead of doing any work.
inline Job failing_job(core::AppError error) {
    return [error = std::move(error)]() -> core::Result<JsonText> { return core::fail(error); };
}

using MainThreadBody = void (*)(const CommandContext&, CommandCall&);
using JobBody = PreparedJob (*)(const CommandContext&, const CommandCall&);
using TaskBody = boost::asio::awaitable<void> (*)(CommandContext, CommandCall);

// An argument as its reader gave it, a failure as the shell's text (for FC_TRY in a body).
template <class T>
Expected<T, ShellError> shell_argument(Expected<T, std::string> read) {
    if (!read) {
        return unexpected(ShellError{std::move(read).error()});
    }
    return std::move(read).value();
}

// One entry of the command table. The constructors are checked while compiling: an entry whose
// Runs does not match its body's kind does not build.
struct Command {
    consteval Command(std::string_view name_, Runs runs_, MainThreadBody body_)
        : name(name_), runs(expect(runs_, Runs::main_thread)), body(body_) {}
    consteval Command(std::string_view name_, Runs runs_, JobBody body_)
        : name(name_), runs(expect(runs_, Runs::blocking_job)), body(body_) {}
    consteval Command(std::string_view name_, Runs runs_, TaskBody body_)
        : name(name_), runs(expect(runs_, Runs::task)), body(body_) {}

    std::string_view name;
    Runs runs;
    std::variant<MainThreadBody, JobBody, TaskBody> body;

  private:
    static consteval Runs expect(Runs given, Runs body_kind) {
        if (given != body_kind) {
            throw "the entry's Runs does not match the kind of its body";
        }
        return given;
    }
};

}  // namespace ferncrest::app
