#include "core/store/store.h"

#include <filesystem>

namespace ferncrest::core {

std::string database_directory(const Store& store) {
    return std::filesystem::path(store.database_path).parent_path().string();
}

Result<uint32_t> read_setting(Connection& connection, std::string_view key) {
    FC_TRY(const auto row, first_row(connection, "SELECT value FROM settings WHERE key=?", key));
    if (!row)
        return fail(database_error());
    return row->get_u32(0);
}

Status bump_revision(Connection& connection, bool authorization_changed) {
    return run_cached(connection,
                      "UPDATE settings SET value=value+1 WHERE key='revision' OR (?1 AND "
                      "key='permission_version')",
                      authorization_changed);
}

Result<CatalogState> read_catalog_state(const Store& store, Connection& connection) {
    FC_TRY(const uint32_t permission_version, read_setting(connection, "permission_version"));
    FC_TRY(const uint32_t revision, read_setting(connection, "revision"));
    return CatalogState{store.session_id, permission_version, revision};
}

}  // namespace ferncrest::core
