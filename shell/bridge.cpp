/*
 * Takes one page message through a fixed series of checks: size, JSON shape, command name and
 * access, and then to a handler. A name with a colon goes to the shell's own commands, any other
 * to the application's router. A failed check answers with a refusal and returns, so later steps
 * can rely on the earlier ones.
 */
#include "shell/bridge.h"

#include "app/shell_texts.h"
#include "base/json_strict.h"
#include "shell/app_origin.h"

namespace ferncrest::shell {

void Bridge::receive(const PageCall& call, app::Reply reply) {
    if (call.message_units > kMaxCallBytes || !call.read_message) {
        reply.refuse(app::malformed_call_text());
        return;
    }
    const std::string message = call.read_message();
    // UTF-8 can take three bytes for one UTF-16 unit: 6,000,000 euro signs pass the first check
    // but make 18,000,000 bytes, above the limit of 16,777,216.
    if (message.size() > kMaxCallBytes) {
        reply.refuse(app::malformed_call_text());
        return;
    }
    auto parsed = base::parse_json_strict(message);
    if (!parsed || !parsed->is_object()) {
        reply.refuse(app::malformed_call_text());
        return;
    }
    auto name = parsed->find("cmd");
    if (name == parsed->end() || !name->is_string()) {
        reply.refuse(app::malformed_call_text());
        return;
    }
    // A call without "args" runs with an empty object.
    nlohmann::json args = nlohmann::json::object();
    if (auto given = parsed->find("args"); given != parsed->end()) {
        if (!given->is_object()) {
            reply.refuse(app::malformed_call_text());
            return;
        }
        args = std::move(*given);
    }
    const std::string command = name->get<std::string>();

    const app::config::Caller caller{call.window_label, call.window_label,
                                     is_app_uri(call.page_uri)};
    if (!access_.allows(command, caller)) {
        reply.refuse(app::refused_command_text(command));
        return;
    }
    if (command.find(':') != std::string::npos) {
        if (!shell_commands_.handle(command, args, call.window_label, reply)) {
            reply.refuse(app::unknown_command_text(command));
        }
        return;
    }
    app::CommandCall routed{command, app::CallArgs(std::move(args)), call.window_label,
                            std::move(reply)};
    if (!router_(routed)) {
        // The reply was moved into routed, so the refusal has to go through it.
        routed.reply.refuse(app::unknown_command_text(command));
    }
}

}  // namespace ferncrest::shell
