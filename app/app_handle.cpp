/*
 * Writes the payload as compact JSON and emits it; invalid UTF-8 becomes replacement characters,
 * where dump would otherwise throw.
 */
#include "app/app_handle.h"

#include <nlohmann/json.hpp>

namespace ferncrest::app {

Expected<bool, std::string> ShellPort::emit_json(std::string_view event,
                                                 const nlohmann::json& payload) {
    return emit(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace ferncrest::app
