/*
 * Wraps call arguments in shared read-only JSON and answers calls through a sink. Each answering
 * path empties sink_ before calling the old sink, so a second answer finds nothing to call.
 */
#include "app/command_call.h"

#include <nlohmann/json.hpp>

namespace ferncrest::app {

CallArgs::CallArgs() : object_(std::make_shared<const nlohmann::json>(nlohmann::json::object())) {}

CallArgs::CallArgs(nlohmann::json object)
    : object_(std::make_shared<const nlohmann::json>(std::move(object))) {}

JsonText to_json_text(const core::AppError& error) {
    return {records::write_app_error_json(error)};
}

core::AppError background_task_failed() {
    return core::AppError::make("internal_error", "后台任务未能完成",
                                "The background task could not be completed.");
}

Reply& Reply::operator=(Reply&& other) noexcept {
    // Without this test, self-assignment would answer the pending call as failed.
    if (this != &other) {
        if (sink_) {
            std::exchange(sink_, nullptr)(background_task_failed());
        }
        // A moved-from std::function is not guaranteed to be empty; the exchange makes it so, and
        // the other reply's destructor sends nothing.
        sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
}

Reply::~Reply() {
    if (sink_) {
        std::exchange(sink_, nullptr)(background_task_failed());
    }
}

void Reply::send(Answer answer) {
    if (sink_) {
        std::exchange(sink_, nullptr)(std::move(answer));
    }
}

}  // namespace ferncrest::app
