#include "app/router.h"

#include <algorithm>
#include <cstdio>

#include "app/config/commands.h"
#include "app/pending_commands.h"

namespace ferncrest::app {
namespace {

// The five short commands answer on the main thread; every other command is one task.
constexpr std::array<Route, 28> kRoutes = {{
    {"backup", Runs::task},
    {"begin_search_session", Runs::main_thread},
    {"cancel_drop", Runs::task},
    {"cancel_search", Runs::main_thread},
    {"check_update", Runs::task},
    {"document_tracking", Runs::task},
    {"fetch_web_metadata", Runs::task},
    {"import_drop", Runs::task},
    {"install_update", Runs::task},
    {"mutate", Runs::task},
    {"notes", Runs::task},
    {"open_resource", Runs::task},
    {"overview", Runs::task},
    {"pick_files", Runs::task},
    {"pick_relink", Runs::task},
    {"pick_root", Runs::task},
    {"rescan", Runs::task},
    {"resources", Runs::task},
    {"restore", Runs::task},
    {"reveal_resource", Runs::task},
    {"search", Runs::task},
    {"search_page", Runs::task},
    {"set_document_tracking", Runs::task},
    {"set_update_automatic", Runs::main_thread},
    {"take_update_resume", Runs::main_thread},
    {"timeline", Runs::task},
    {"update_status", Runs::main_thread},
    {"write_note", Runs::task},
}};

constexpr bool routes_follow_the_command_list() {
    for (size_t i = 0; i < kRoutes.size(); ++i) {
        if (kRoutes[i].name != config::kCommandNames[i]) {
            return false;
        }
    }
    return true;
}
static_assert(routes_follow_the_command_list(), "one route per command, in list order");

const Route* find_route(std::string_view name) {
    auto found = std::lower_bound(
        kRoutes.begin(), kRoutes.end(), name,
        [](const Route& route, std::string_view wanted) { return route.name < wanted; });
    if (found == kRoutes.end() || found->name != name) {
        return nullptr;
    }
    return &*found;
}

}  // namespace

const std::array<Route, 28>& routes() {
    return kRoutes;
}

bool invoke_router(const AppHandle& app, CommandCall& call) {
    const Route* route = find_route(call.name);
    if (route == nullptr) {
        return false;
    }
#ifdef FERNCREST_E2E_HOOKS
    std::fprintf(stderr, "e2e-routed %s\n", call.name.c_str());
    std::fflush(stderr);
#endif
    if (route->runs == Runs::main_thread) {
        answer_not_available(app, std::move(call));
        return true;
    }
    app->runtime().spawn(not_available_task(app, std::move(call)));
    return true;
}

}  // namespace ferncrest::app
