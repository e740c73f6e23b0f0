#include "app/pending_commands.h"

#include "base/json_write.h"

namespace ferncrest::app {

core::AppError command_not_available() {
    return core::AppError::make("not_available", "该功能尚未提供",
                                "This command is not available yet.");
}

void answer_not_available(const AppHandle& /*app*/, CommandCall call) {
    call.reply.error(command_not_available());
}

boost::asio::awaitable<void> not_available_task(AppHandle app, CommandCall call) {
#ifdef FERNCREST_E2E_HOOKS
    auto probe = [app, name = call.name] {
        std::string payload;
        base::json::Writer w(payload);
        w.begin_object();
        w.key("command");
        w.text(name);
        w.end_object();
        return app->emit("e2e-probe", std::move(payload)).has_value();
    };
    auto emitted = co_await app->blocking_pool().run(std::move(probe));
    (void)emitted;
#else
    (void)app;
#endif
    call.reply.error(command_not_available());
    co_return;
}

}  // namespace ferncrest::app
