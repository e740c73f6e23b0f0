/*
 * Turns search hits into listed items in two passes: the first loads each item from its own table
 * or through the resource loader, the second sets the match fields. An error in the first pass
 * ends the search, so no partial list is returned.
 */
#include "core/search/search_frame.h"

#include "core/library/visibility.h"
#include "core/search/search_match.h"

namespace ferncrest::core {
namespace {

Result<ResourceItem> workspace_item(Connection& connection, const std::string& workspace_id) {
    FC_TRY(auto row, first_row(connection, "SELECT name FROM workspaces WHERE id=?", workspace_id));
    // The hit named this workspace, so a missing row is treated as a database error and not
    // skipped.
    if (!row) {
        return fail(database_error());
    }
    FC_TRY(auto name, row->get_text(0));
    ResourceItem item;
    item.id = workspace_id;
    item.kind = "workspace";
    item.name = std::move(name);
    item.status = "available";
    return item;
}

}  // namespace

Result<std::vector<ResourceItem>> build_search_items(Connection& connection,
                                                     const SearchToken& token,
                                                     std::span<const SearchHit> hits,
                                                     std::string_view query) {
    std::vector<ResourceItem> items;
    items.reserve(hits.size());
    for (const auto& hit : hits) {
        FC_TRY_VOID(check_search_cancelled(token));
        if (hit.kind == "workspace") {
            FC_TRY(auto item, workspace_item(connection, hit.entity_id));
            items.push_back(std::move(item));
        } else {
            FC_TRY(auto item, load_resource_item(connection, hit.entity_id, false));
            items.push_back(std::move(item));
        }
    }
    for (auto& item : items) {
        // The match is judged on the loaded item, whose name may differ from the indexed one that
        // produced the hit.
        item.match_field = match_field_of(item, query);
    }
    return items;
}

}  // namespace ferncrest::core
