// The application's command names: the one list that feeds the permission manifest, the access
// list and the command router.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ferncrest::app::config {

// Every command the front end may call, by its exact name, in byte-wise ascending order.
inline constexpr std::array<std::string_view, 28> kCommandNames = {
    "backup",
    "begin_search_session",
    "cancel_drop",
    "cancel_search",
    "check_update",
    "document_tracking",
    "fetch_web_metadata",
    "import_drop",
    "install_update",
    "mutate",
    "notes",
    "open_resource",
    "overview",
    "pick_files",
    "pick_relink",
    "pick_root",
    "rescan",
    "resources",
    "restore",
    "reveal_resource",
    "search",
    "search_page",
    "set_document_tracking",
    "set_update_automatic",
    "take_update_resume",
    "timeline",
    "update_status",
    "write_note",
};

// True when `name` is one of the commands, compared as whole exact bytes.
bool is_command_name(std::string_view name);

// The name with every "_" replaced by "-", as permission identifiers spell it.
std::string hyphenated(std::string_view name);

}  // namespace ferncrest::app::config
