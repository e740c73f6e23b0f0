/*
 * Surrounds a system open with two steps that share an OpenTicket. prepare_open first lets
 * find_resource_file repair the location, then read_ticket captures the target and the state it
 * depends on from one snapshot. After the open, record_open goes through write_open, which
 * compares session and restore count, and confirm_ticket, which compares the permission version,
 * the resource row and a newly resolved target. The checks and the new activity share one
 * immediate transaction, and a difference found by them leaves the activity unrecorded.
 */
#include "core/catalog/open_target.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"
#include "core/library/activity_origin.h"
#include "core/library/session.h"
#include "core/locations/resource_lookup.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kTicketSql = "SELECT kind,name,identity FROM resources WHERE id=?";
// Leaves out the name that kTicketSql reads: a rename during the open does not count as a change,
// and the activity keeps the name the ticket was given.
constexpr std::string_view kRecordedSql = "SELECT kind,identity FROM resources WHERE id=?";

// Compared after lower-casing ASCII letters.
constexpr std::array<std::string_view, 20> kOpenableExtensions = {
    "md",  "doc", "xls", "ppt", "pdf", "txt",  "csv",  "png",  "jpg",  "gif",
    "bmp", "rtf", "odt", "ods", "odp", "docx", "xlsx", "pptx", "jpeg", "webp"};

AppError unsupported_type() {
    return AppError::make("unsupported_file_type", "此类型暂仅支持显示原始位置",
                          "For this file type, only showing its original location is supported.");
}
// record_open recognises this error by its code and passes it on unchanged, since its messages
// already say that the open was accepted.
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

// The checks of record_open inside its write transaction.
Status confirm_ticket(Store& store, Connection& connection, const OpenTicket& ticket) {
    // A different permission version refuses the record even if this resource would still resolve
    // to the same target.
    FC_TRY(const uint32_t permission_version, read_setting(connection, "permission_version"));
    if (permission_version != ticket.permission_version) {
        return fail(open_record_changed());
    }
    {
        // The inner block ends the row's lifetime before resolve_open_target uses the same
        // connection.
        FC_TRY(const auto row, first_row(connection, kRecordedSql, ticket.resource_id));
        if (!row) {
            return fail(open_record_changed());
        }
        std::string kind;
        std::optional<std::string> identity;
        FC_TRY_VOID(read_columns(*row, kind, identity));
        // Identities are optional: two absent ones are equal, while an identity gained or lost
        // since the ticket was read counts as a change.
        if (kind != ticket.kind || identity != ticket.identity) {
            return fail(open_record_changed());
        }
    }
    // Resolves the target again instead of relying on the row, because access or location can
    // change while kind and identity stay the same.
    auto resolved = resolve_open_target(connection, ticket.resource_id, store.platform());
    if (!resolved) {
        // These codes mean that the resource can no longer be opened as it was, which is a change
        // since the ticket. Other errors are returned as they are, for record_open to prefix.
        if (has_code(resolved.error(), {"invalid_input", "identity_unconfirmed",
                                        "resource_unavailable", "not_authorized"})) {
            return fail(open_record_changed());
        }
        return fail(std::move(resolved).error());
    }
    // The target must be the same text the caller opened. The second test ties the link flag to
    // the kind: true for "web", false for anything else.
    if (resolved->target != ticket.target || resolved->is_link != (ticket.kind == "web")) {
        return fail(open_record_changed());
    }
    return {};
}

Status write_open(Store& store, const OpenTicket& ticket) {
    FC_TRY(auto session, WriteSession::open(store));
    // Compared once the write session is held, and before any row is read: after a restart or a
    // restore, matching rows would not prove that the ticket belongs to this data.
    if (ticket.session != store.session_id || ticket.restore_count != store.restore_count.load()) {
        return fail(open_record_changed());
    }
    // Starts before the checks, so that what confirm_ticket accepts is still true when the
    // activity is inserted.
    FC_TRY_VOID(session.start_transaction(Transaction::Kind::Immediate));
    Connection& connection = session.connection();
    FC_TRY_VOID(confirm_ticket(store, connection, ticket));
    // An error here returns before session.commit, the only step that commits the activity.
    if (auto activity = record_activity(connection, activity_kind::kOpened, ticket.name,
                                        ticket.resource_id, store.platform());
        !activity) {
        return fail(std::move(activity).error());
    }
    LibraryChange change;
    change.resources = {ticket.resource_id};
    return session.commit(change);
}

Result<OpenTicket> read_ticket(Store& store, const std::string& resource_id) {
    // One snapshot serves all the reads below, so the ticket cannot join a target from before a
    // change with a permission version from after it.
    FC_TRY(auto session, ReadSession::snapshot(store));
    Connection& connection = session.connection();
    FC_TRY(auto target, resolve_open_target(connection, resource_id, store.platform()));
    // A link's target is an address, not a file path, so the extension list does not apply to it.
    if (!target.is_link) {
        FC_TRY_VOID(check_openable_type(target.target));
    }
    OpenTicket ticket;
    ticket.resource_id = resource_id;
    {
        FC_TRY(const auto row, first_row(connection, kTicketSql, resource_id));
        // The resource was just resolved in this snapshot, so a missing row is reported as a
        // database failure, not as an unavailable resource.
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

// Only the text after the last dot of the last component counts: "a/report.PDF" gives "pdf" and
// passes, "a/data.tar.gz" gives "gz" and is refused. A path without components is tested as a
// whole.
Status check_openable_type(std::string_view path) {
    const auto components = platform::path_components(path);
    const std::string_view name = components.empty() ? path : components.back();
    const size_t dot = name.rfind('.');
    // A dot at the very start, as in ".pdf", begins a name and not an extension, so such a file is
    // refused like one without a dot.
    if (dot == std::string_view::npos || dot == 0) {
        return fail(unsupported_type());
    }
    std::string extension(name.substr(dot + 1));
    // A name ending in a dot leaves an empty extension.
    if (extension.empty() || !base::is_valid_utf8(extension)) {
        return fail(unsupported_type());
    }
    // Converts only A to Z, independently of the locale, and leaves the bytes of other UTF-8
    // characters as they are.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (std::find(kOpenableExtensions.begin(), kOpenableExtensions.end(), extension) ==
        kOpenableExtensions.end()) {
        return fail(unsupported_type());
    }
    return {};
}

// The search must finish before read_ticket opens its snapshot, or the ticket could be built from
// the location before the repair. A failed search returns its own error and no ticket.
Result<OpenTicket> prepare_open(Store& store, const std::string& resource_id) {
    // Only the repairs of finding the file count here; the ticket is read afresh.
    if (auto found = find_resource_file(store, resource_id); !found) {
        return fail(std::move(found).error());
    }
    return read_ticket(store, resource_id);
}

Status record_open(Store& store, const OpenTicket& ticket) {
    auto recorded = write_open(store, ticket);
    // Prefixing open_record_changed as well would state twice that the system accepted the open.
    if (!recorded && recorded.error().code != "open_record_changed") {
        return fail(open_not_recorded(std::move(recorded).error()));
    }
    return recorded;
}

}  // namespace ferncrest::core
