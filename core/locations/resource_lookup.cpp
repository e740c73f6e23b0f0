/*
 * Turns a resource id into a path or web address that may be opened, and retries a failed file
 * lookup after repairs. resolve_open_target makes the checks on one connection, and
 * lookup_open_target runs it on a read connection. find_resource_file starts there and passes
 * failures that a move or replacement can explain to find_again. That tries continuity,
 * reconnecting and re-finding in turn, then looks up afresh, so the target comes from the rows as
 * repaired.
 */
#include "core/locations/resource_lookup.h"

#include <algorithm>
#include <utility>

#include "base/url.h"
#include "base/utf8.h"
#include "core/continuity/document_change.h"
#include "core/library/library_sql.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/library/visibility.h"
#include "core/locations/reconnect.h"
#include "core/store/file_identity.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kResourceSql = "SELECT kind,location,identity FROM resources WHERE id=?";
constexpr std::string_view kGrantedSql =
    "SELECT EXISTS(SELECT 1 FROM file_grants WHERE resource_id=? AND active=1)";
// The kind test leaves a web link without a row, so the continuity step passes it over.
constexpr std::string_view kFileLocationSql =
    "SELECT location FROM resources WHERE id=? AND kind='file'";
// Neither the locator's validity nor a pause is tested, because an unusable location is just what
// reconnecting may mend. A location without a locator row does not count.
constexpr std::string_view kInManagedLocationSql =
    "SELECT EXISTS(SELECT 1 FROM file_roots f JOIN scan_roots s ON s.id=f.root_id JOIN "
    "root_locators l ON l.root_id=s.id WHERE f.resource_id=? AND s.active=1)";

AppError url_invalid() {
    return AppError::make("invalid_input", "网址无效", "The URL is invalid.");
}
AppError url_scheme_invalid() {
    return AppError::make("invalid_input", "网址协议无效", "The URL scheme is invalid.");
}
AppError moved_outside_scope() {
    return AppError::make("not_authorized", "原件已移出授权范围",
                          "The original has moved outside the authorized scope.");
}
AppError original_identity_changed() {
    return AppError::make("identity_unconfirmed", "原件身份已变化，请重新指向确认",
                          "The original file identity has changed. Relink it to confirm.");
}
bool has_code(const AppError& error, std::initializer_list<std::string_view> codes) {
    return std::find(codes.begin(), codes.end(), error.code) != codes.end();
}

struct StoredResource {
    std::string kind;
    std::string location;
    std::optional<std::string> identity;
};

// A missing row is a database error here, since the access check has already run on the same
// connection.
Result<StoredResource> read_resource(Connection& connection, std::string_view resource_id) {
    FC_TRY(const auto row, first_row(connection, kResourceSql, resource_id));
    if (!row) {
        return fail(database_error());
    }
    StoredResource resource;
    FC_TRY_VOID(read_columns(*row, resource.kind, resource.location, resource.identity));
    return resource;
}

// Hands back the stored text, not the parsed form. An ftp address that parses still fails, with
// url_scheme_invalid.
Result<OpenTarget> resolve_web(const StoredResource& resource) {
    const auto url = base::parse_url(resource.location);
    if (!url) {
        return fail(url_invalid());
    }
    if (url->scheme() != "http" && url->scheme() != "https") {
        return fail(url_scheme_invalid());
    }
    return OpenTarget{resource.location, true};
}

Result<OpenTarget> resolve_file(Connection& connection, std::string_view resource_id,
                                const StoredResource& resource,
                                const platform::Services& platform) {
    // Scope is judged on where the path really leads: a link inside a managed folder whose target
    // lies elsewhere is tested by that target.
    auto canonical = platform.files.canonical_path(resource.location);
    if (!canonical) {
        return fail(map_io_error({}));
    }
    FC_TRY(const bool covered, covering_location(connection, *canonical, platform));
    if (!covered) {
        FC_TRY(const bool granted, query_bool(connection, kGrantedSql, resource_id));
        if (!granted) {
            return fail(moved_outside_scope());
        }
    }
    if (!platform.files.metadata(*canonical, platform::LinkMode::follow)) {
        return fail(map_io_error({}));
    }
    FC_TRY(const auto identity, read_file_identity(platform.files, *canonical));
    // A resource stored without an identity fails as well, as there is nothing to confirm the file
    // by. The scope check ran earlier, so a file out of scope is reported as moved, not as
    // changed.
    if (!resource.identity || *resource.identity != identity) {
        return fail(original_identity_changed());
    }
    return OpenTarget{base::replace_invalid_utf8(*canonical), false};
}

// The stored location of a file resource, read without the store lock; none for another kind.
Result<std::optional<std::string>> stored_file_location(Store& store,
                                                        const std::string& resource_id) {
    FC_TRY(auto connection, store.connections.lease(ConnectionUse::read));
    FC_TRY(const auto row, first_row(*connection, kFileLocationSql, resource_id));
    if (!row) {
        return std::optional<std::string>();
    }
    FC_TRY(auto location, row->get_text(0));
    return std::optional<std::string>(std::move(location));
}

// The hand-off to document continuity for a file whose recorded file may have been replaced:
// true when it rebound a resource.
Result<bool> rebound_by_continuity(Store& store, const std::string& resource_id) {
    FC_TRY(const auto location, stored_file_location(store, resource_id));
    // no_follow asks about the entry itself, so a link now standing at the stored place counts as
    // present. With nothing there, continuity has no file to examine.
    if (!location || !store.platform().files.metadata(*location, platform::LinkMode::no_follow)) {
        return false;
    }
    return apply_document_change(store, *location);
}

Result<bool> in_managed_location(Store& store, const std::string& resource_id) {
    return with_read_connection(
        store,
        [&](Connection& connection) {
            return query_bool(connection, kInManagedLocationSql, resource_id);
        },
        location_poison);
}

Result<bool> resolves_now(Store& store, const std::string& resource_id) {
    return with_read_connection(
        store,
        [&](Connection& connection) -> Result<bool> {
            // Any failure to resolve becomes false, which leaves find_again free to report its
            // earlier error.
            return resolve_open_target(connection, resource_id, store.platform()).has_value();
        },
        location_poison);
}

// The steps after a failed first lookup R1 that a moved, replaced or reconnected file explains.
Result<OpenTarget> find_again(Store& store, const std::string& resource_id, AppError first) {
    if (has_code(first, {"resource_unavailable", "identity_unconfirmed"})) {
        FC_TRY(const bool rebound, rebound_by_continuity(store, resource_id));
        if (rebound) {
            return lookup_open_target(store, resource_id);
        }
    }
    FC_TRY(const bool managed, in_managed_location(store, resource_id));
    if (!managed) {
        return fail(std::move(first));
    }
    // An unavailable location is kept aside, not returned at once, because the file may also
    // belong to a usable one. Say A is unplugged and B holds the file: it can still be found under
    // B, and A's error is then dropped.
    std::optional<AppError> unavailable;
    if (auto reconnected = reconnect_locations(store); !reconnected) {
        if (!is_availability_error(reconnected.error())) {
            return fail(std::move(reconnected).error());
        }
        unavailable = std::move(reconnected).error();
    }
    FC_TRY(const bool found, recheck_location_file(store, resource_id, std::nullopt));
    if (found) {
        return lookup_open_target(store, resource_id);
    }
    // Reconnecting alone may have mended the lookup, with the file still at its stored path and
    // nothing to add again.
    FC_TRY(const bool resolves, resolves_now(store, resource_id));
    if (resolves) {
        return lookup_open_target(store, resource_id);
    }
    // When nothing helped, the held availability error takes precedence over the first failure.
    return fail(unavailable ? std::move(*unavailable) : std::move(first));
}

}  // namespace

Result<OpenTarget> resolve_open_target(Connection& connection, std::string_view resource_id,
                                       const platform::Services& platform) {
    // Access comes first, so a resource that may not be used fails before its location is read or
    // the disk touched.
    FC_TRY_VOID(check_resource_access(connection, resource_id));
    FC_TRY(const auto resource, read_resource(connection, resource_id));
    if (resource.kind == "web") {
        return resolve_web(resource);
    }
    return resolve_file(connection, resource_id, resource, platform);
}

Result<OpenTarget> lookup_open_target(Store& store, const std::string& resource_id) {
    return with_read_connection(store, [&](Connection& connection) {
        return resolve_open_target(connection, resource_id, store.platform());
    });
}

Result<OpenTarget> find_resource_file(Store& store, const std::string& resource_id) {
    auto first = lookup_open_target(store, resource_id);
    // Other errors, such as invalid_input from a bad web address, are returned unchanged.
    if (first || !has_code(first.error(),
                           {"not_authorized", "resource_unavailable", "identity_unconfirmed"})) {
        return first;
    }
    return find_again(store, resource_id, std::move(first).error());
}

}  // namespace ferncrest::core
