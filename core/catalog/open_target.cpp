#include "core/catalog/open_target.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/url.h"
#include "base/utf8.h"
#include "core/catalog/activity_origin.h"
#include "core/catalog/listings.h"
#include "core/catalog/month_calendar.h"
#include "core/continuity/document_change.h"
#include "core/locations/location_locks.h"
#include "core/locations/reconnect.h"
#include "core/locations/root_locator.h"
#include "core/store/file_identity.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kResourceSql = "SELECT kind,location,identity FROM resources WHERE id=?";
constexpr std::string_view kGrantedSql =
    "SELECT EXISTS(SELECT 1 FROM file_grants WHERE resource_id=? AND active=1)";
constexpr std::string_view kFileLocationSql =
    "SELECT location FROM resources WHERE id=? AND kind='file'";
constexpr std::string_view kInManagedLocationSql =
    "SELECT EXISTS(SELECT 1 FROM file_roots f JOIN scan_roots s ON s.id=f.root_id JOIN "
    "root_locators l ON l.root_id=s.id WHERE f.resource_id=? AND s.active=1)";
constexpr std::string_view kTicketSql = "SELECT kind,name,identity FROM resources WHERE id=?";
constexpr std::string_view kRecordedSql = "SELECT kind,identity FROM resources WHERE id=?";

// Compared after lower-casing ASCII letters.
constexpr std::array<std::string_view, 20> kOpenableExtensions = {
    "md",  "doc", "xls", "ppt", "pdf", "txt",  "csv",  "png",  "jpg",  "gif",
    "bmp", "rtf", "odt", "ods", "odp", "docx", "xlsx", "pptx", "jpeg", "webp"};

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
AppError unsupported_type() {
    return AppError::make("unsupported_file_type", "此类型暂仅支持显示原始位置",
                          "For this file type, only showing its original location is supported.");
}
AppError open_record_changed() {
    return AppError::make("open_record_changed",
                          "系统已接受打开请求，但资料或授权已变化，本次活动未记录",
                          "The system accepted the open request, but the resource or its "
                          "authorization changed. This activity was not recorded.");
}

// `error` with both messages prefixed to say that the system open itself happened.
AppError open_not_recorded(AppError error) {
    error.message = "系统已接受打开请求，但活动未能记录：" + error.message;
    error.message_en =
        "The system accepted the open request, but its activity could not be recorded: " +
        error.message_en;
    return error;
}

bool has_code(const AppError& error, std::initializer_list<std::string_view> codes) {
    return std::find(codes.begin(), codes.end(), error.code) != codes.end();
}

struct StoredResource {
    std::string kind;
    std::string location;
    std::optional<std::string> identity;
};

Result<StoredResource> read_resource(Connection& connection, std::string_view resource_id) {
    FC_TRY(const auto row, first_row(connection, kResourceSql, resource_id));
    if (!row) {
        return fail(database_error());
    }
    StoredResource resource;
    FC_TRY_VOID(read_columns(*row, resource.kind, resource.location, resource.identity));
    return resource;
}

Result<bool> query_bool(Connection& connection, std::string_view sql, std::string_view key) {
    FC_TRY(const auto row, first_row(connection, sql, key));
    if (!row) {
        return fail(database_error());
    }
    return row->get_bool(0);
}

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
    if (!resource.identity || *resource.identity != identity) {
        return fail(original_identity_changed());
    }
    return OpenTarget{base::replace_invalid_utf8(*canonical), false};
}

// The stored location of a file resource, read without the store lock; none for another kind.
Result<std::optional<std::string>> stored_file_location(Store& store,
                                                        const std::string& resource_id) {
    FC_TRY(auto connection, open_connection(store));
    FC_TRY(const auto row, first_row(connection, kFileLocationSql, resource_id));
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
    if (!location || !store.platform().files.metadata(*location, platform::LinkMode::no_follow)) {
        return false;
    }
    return apply_document_change(store, *location);
}

Result<bool> in_managed_location(Store& store, const std::string& resource_id) {
    FC_TRY(const auto lock, location_read_lock(store));
    FC_TRY(auto connection, open_connection(store));
    return query_bool(connection, kInManagedLocationSql, resource_id);
}

Result<bool> resolves_now(Store& store, const std::string& resource_id) {
    FC_TRY(const auto lock, location_read_lock(store));
    FC_TRY(auto connection, open_connection(store));
    return resolve_open_target(connection, resource_id, store.platform()).has_value();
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
    FC_TRY(const bool resolves, resolves_now(store, resource_id));
    if (resolves) {
        return lookup_open_target(store, resource_id);
    }
    return fail(unavailable ? std::move(*unavailable) : std::move(first));
}

// The checks of record_open inside its write transaction.
Status confirm_ticket(Store& store, Connection& connection, const OpenTicket& ticket) {
    FC_TRY(const uint32_t permission_version, read_setting(connection, "permission_version"));
    if (permission_version != ticket.permission_version) {
        return fail(open_record_changed());
    }
    {
        FC_TRY(const auto row, first_row(connection, kRecordedSql, ticket.resource_id));
        if (!row) {
            return fail(open_record_changed());
        }
        std::string kind;
        std::optional<std::string> identity;
        FC_TRY_VOID(read_columns(*row, kind, identity));
        if (kind != ticket.kind || identity != ticket.identity) {
            return fail(open_record_changed());
        }
    }
    auto resolved = resolve_open_target(connection, ticket.resource_id, store.platform());
    if (!resolved) {
        if (has_code(resolved.error(), {"invalid_input", "identity_unconfirmed",
                                        "resource_unavailable", "not_authorized"})) {
            return fail(open_record_changed());
        }
        return fail(std::move(resolved).error());
    }
    if (resolved->target != ticket.target || resolved->is_link != (ticket.kind == "web")) {
        return fail(open_record_changed());
    }
    return {};
}

Status write_open(Store& store, const OpenTicket& ticket) {
    FC_TRY(const auto lock, write_lock(store));
    if (ticket.session != store.session_id || ticket.restore_count != store.restore_count.load()) {
        return fail(open_record_changed());
    }
    FC_TRY(auto connection, open_connection(store));
    FC_TRY(auto transaction, Transaction::begin(connection, Transaction::Kind::Immediate));
    FC_TRY_VOID(confirm_ticket(store, connection, ticket));
    if (auto activity = record_activity(connection, activity_kind::kOpened, ticket.name,
                                        ticket.resource_id, store.platform());
        !activity) {
        return fail(std::move(activity).error());
    }
    FC_TRY_VOID(bump_revision(connection, false));
    return commit_local_change(store, connection, transaction, {ticket.resource_id});
}

Result<OpenTicket> read_ticket(Store& store, const std::string& resource_id) {
    FC_TRY(const auto lock, read_lock(store));
    FC_TRY(auto connection, open_connection(store));
    FC_TRY(const auto transaction, Transaction::begin(connection, Transaction::Kind::Deferred));
    FC_TRY(auto target, resolve_open_target(connection, resource_id, store.platform()));
    if (!target.is_link) {
        FC_TRY_VOID(check_openable_type(target.target));
    }
    OpenTicket ticket;
    ticket.resource_id = resource_id;
    {
        FC_TRY(const auto row, first_row(connection, kTicketSql, resource_id));
        if (!row) {
            return fail(database_error());
        }
        FC_TRY_VOID(read_columns(*row, ticket.kind, ticket.name, ticket.identity));
    }
    FC_TRY(ticket.permission_version, read_setting(connection, "permission_version"));
    ticket.target = std::move(target.target);
    ticket.session = store.session_id;
    ticket.restore_count = store.restore_count.load();
    return ticket;
}

}  // namespace

Result<OpenTarget> resolve_open_target(Connection& connection, std::string_view resource_id,
                                       const platform::Services& platform) {
    FC_TRY_VOID(check_resource_access(connection, resource_id));
    FC_TRY(const auto resource, read_resource(connection, resource_id));
    if (resource.kind == "web") {
        return resolve_web(resource);
    }
    return resolve_file(connection, resource_id, resource, platform);
}

Result<OpenTarget> lookup_open_target(Store& store, const std::string& resource_id) {
    FC_TRY(const auto lock, read_lock(store));
    FC_TRY(auto connection, open_connection(store));
    return resolve_open_target(connection, resource_id, store.platform());
}

Result<OpenTarget> find_resource_file(Store& store, const std::string& resource_id) {
    auto first = lookup_open_target(store, resource_id);
    if (first || !has_code(first.error(),
                           {"not_authorized", "resource_unavailable", "identity_unconfirmed"})) {
        return first;
    }
    return find_again(store, resource_id, std::move(first).error());
}

Status check_openable_type(std::string_view path) {
    const auto components = platform::path_components(path);
    const std::string_view name = components.empty() ? path : components.back();
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return fail(unsupported_type());
    }
    std::string extension(name.substr(dot + 1));
    if (extension.empty() || !base::is_valid_utf8(extension)) {
        return fail(unsupported_type());
    }
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (std::find(kOpenableExtensions.begin(), kOpenableExtensions.end(), extension) ==
        kOpenableExtensions.end()) {
        return fail(unsupported_type());
    }
    return {};
}

Result<OpenTicket> prepare_open(Store& store, const std::string& resource_id) {
    // Only the repairs of finding the file count here; the ticket is read afresh.
    if (auto found = find_resource_file(store, resource_id); !found) {
        return fail(std::move(found).error());
    }
    return read_ticket(store, resource_id);
}

Status record_open(Store& store, const OpenTicket& ticket) {
    auto recorded = write_open(store, ticket);
    if (!recorded && recorded.error().code != "open_record_changed") {
        return fail(open_not_recorded(std::move(recorded).error()));
    }
    return recorded;
}

}  // namespace ferncrest::core
