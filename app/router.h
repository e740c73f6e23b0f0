// The command router: the one handler of every admitted call from the page. It is a lookup in
// the command table (app/router.cpp), which names each command, where it runs and its body in
// app/commands/.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace ferncrest::app {

class AppHandle;
struct CommandCall;
struct CommandHooks;

// Where a command runs: answered on the main thread inside the router, as a task on the async
// runtime, or as a task whose work is one job on the blocking pool.
enum class Runs { main_thread, task, blocking_job };

// The names of the command table, in its (byte-wise ascending) order.
std::span<const std::string_view> command_names();
// Where the command runs; nothing for a name that is not a command.
std::optional<Runs> where_runs(std::string_view name);

// Called on the main thread for every call that passed the access check. Returns false, leaving
// the call unanswered, when the name is not one of the commands (compared whole, exact bytes);
// otherwise the call is answered exactly once, here or by the task started for it, and true is
// returned at once without waiting for that task. A call that comes before set-up made the
// application state is answered with the shell's text.
bool invoke_router(const AppHandle& app, CommandCall& call);
// The same, reporting to `hooks` (a test executable's).
bool invoke_router(const AppHandle& app, CommandCall& call,
                   const std::shared_ptr<const CommandHooks>& hooks);

}  // namespace ferncrest::app
