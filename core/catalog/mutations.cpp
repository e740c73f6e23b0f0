/*
 * Frames each change to the library: checks the request, finds an earlier answer, runs the one
 * handler that fits, saves the answer and commits. A request passes through as text twice: its
 * payload is what a repeat is compared with, and its result is what a repeat gets back, so both
 * are proved to read back before they are stored. The lookup, the handler's writes and the saved
 * answer share one write session, and nothing lasts until its commit, the last step. The remaining
 * functions are checks and a linking step that run on a connection the caller has already opened.
 */
#include "core/catalog/mutations.h"

#include <algorithm>
#include <cctype>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/uuid.h"
#include "core/catalog/authorization_mutations.h"
#include "core/catalog/link_mutations.h"
#include "core/catalog/workspace_mutations.h"
#include "core/library/activity_origin.h"
#include "core/library/search_text.h"
#include "core/library/visibility.h"

namespace ferncrest::core {
namespace {

namespace m = mutations;

// The longest accepted form is 45 bytes (a 9-byte prefix and 36 for the UUID), so this bound only
// turns away oversized text before any parsing.
constexpr size_t kMaxOperationIdBytes = 100;
constexpr size_t kMaxNameCharacters = 200;

// Joins several lambdas into one callable: the using declaration brings their call operators into
// one overload set, so the argument's type picks the lambda.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

AppError invalid_operation_id() {
    return AppError::make("invalid_input", "操作标识无效", "The operation ID is invalid.");
}
AppError invalid_operation() {
    return AppError::make("invalid_input", "操作无效", "The operation is invalid.");
}
AppError damaged_saved_result() {
    return AppError::make("database_error", "操作回执损坏",
                          "The saved operation result is damaged.");
}
AppError operation_id_reused() {
    return AppError::make("conflict", "操作标识已用于其他请求",
                          "This operation ID has already been used for another request.");
}
AppError unsaved_result() {
    return AppError::make("internal_error", "回执序列化失败",
                          "The operation result could not be saved.");
}
AppError invalid_name() {
    return AppError::make("invalid_input", "名称须为 1–200 个字符",
                          "Use a name between 1 and 200 characters.");
}
AppError missing_workspace() {
    return AppError::make("conflict", "工作区已不存在", "The workspace no longer exists.");
}

// The four-iterator std::equal also compares lengths, so a mere prefix does not match. The casts
// matter because std::tolower is undefined for negative char values, which bytes above 127 can be.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// At most 100 bytes and a UUID in one of its four text forms: 32 digits, hyphenated, hyphenated
// in braces, or after "urn:uuid:" (the prefix in either case); any version.
bool is_operation_id(std::string_view id) {
    if (id.size() > kMaxOperationIdBytes) {
        return false;
    }
    constexpr std::string_view kUrnPrefix = "urn:uuid:";
    if (id.size() > kUrnPrefix.size() &&
        equal_ignoring_ascii_case(id.substr(0, kUrnPrefix.size()), kUrnPrefix)) {
        id.remove_prefix(kUrnPrefix.size());
        // After the prefix only the 36-character hyphenated form counts. Without the length test,
        // 32 bare digits or a braced UUID (38 characters) could also pass here, as parse_uuid
        // alone decides for ids without a prefix.
        return id.size() == 36 && base::parse_uuid(id).has_value();
    }
    return base::parse_uuid(id).has_value();
}

// The payload text of the mutation, when it stands for exactly this mutation: it must read back
// as the same record (a text that is not valid UTF-8, for one, would be written with U+FFFD and
// not read back the same).
std::optional<std::string> payload_text(const Mutation& mutation) {
    std::string payload = records::serialize_mutation(mutation);
    // With exceptions turned off, malformed text gives a discarded value, which is tested next,
    // instead of a throw.
    const auto json = records::Json::parse(payload, nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    const auto read = records::read_mutation(json);
    if (!read || !(*read == mutation)) {
        return std::nullopt;
    }
    return payload;
}

// The result text of the response, when it reads back as the same response.
std::optional<std::string> result_text(const MutationResponse& response) {
    std::string result = records::serialize_mutation_response(response);
    const auto read = records::read_saved_mutation_response(result);
    // Checked before the answer is stored, since a repeat of the request has nothing but this text
    // to answer from.
    if (!read || !(*read == response)) {
        return std::nullopt;
    }
    return result;
}

Result<MutationOutcome> run_handler(const MutationContext& context, const Mutation& mutation) {
    // There is no catch-all lambda, so a new kind of mutation needs its own line here.
    return std::visit(
        Overloaded{
            [&](const m::CreateWorkspace& x) { return handle_create_workspace(context, x); },
            [&](const m::ReorderWorkspaces& x) { return handle_reorder_workspaces(context, x); },
            [&](const m::RenameWorkspace& x) { return handle_rename_workspace(context, x); },
            [&](const m::DeleteWorkspace& x) { return handle_delete_workspace(context, x); },
            [&](const m::Link& x) { return handle_link(context, x); },
            [&](const m::Unlink& x) { return handle_unlink(context, x); },
            [&](const m::Transfer& x) { return handle_transfer(context, x); },
            [&](const m::Favorite& x) { return handle_favorite(context, x); },
            [&](const m::SaveWeb& x) { return handle_save_web(context, x); },
            [&](const m::DeleteWeb& x) { return handle_delete_web(context, x); },
            [&](const m::RevokeFile& x) { return handle_revoke_file(context, x); },
            [&](const m::RevokeRoot& x) { return handle_revoke_root(context, x); },
            [&](const m::SetPaused& x) { return handle_set_paused(context, x); },
            [&](const m::Exclude& x) { return handle_exclude(context, x); },
            [&](const m::Include& x) { return handle_include(context, x); },
            [&](const m::RebuildSearch& x) { return handle_rebuild_search(context, x); },
        },
        mutation);
}

// The saved answer of an operation id, or none when the id is free.
struct SavedOperation {
    std::string payload;
    std::string result;
};
Result<std::optional<SavedOperation>> find_operation(Connection& connection,
                                                     std::string_view operation_id) {
    FC_TRY(const auto row,
           first_row(connection, "SELECT payload,result FROM operations WHERE id=?", operation_id));
    // No row means the id is free, which is a normal outcome and not an error; a failed query has
    // already returned above.
    if (!row) {
        return std::optional<SavedOperation>();
    }
    SavedOperation saved;
    FC_TRY_VOID(read_columns(*row, saved.payload, saved.result));
    return std::optional<SavedOperation>(std::move(saved));
}

// The answer to a request whose operation id was applied already.
Result<MutationResponse> replay(const SavedOperation& saved, std::string_view payload) {
    // The comparison is of exact text, and both sides come from serialize_mutation. Changing how a
    // mutation is written would therefore make a repeat of an already saved request look like a
    // different one and be refused.
    if (saved.payload != payload) {
        return fail(operation_id_reused());
    }
    auto response = records::read_saved_mutation_response(saved.result);
    if (!response) {
        return fail(damaged_saved_result());
    }
    return std::move(*response);
}

}  // namespace

// The limit is inclusive: 1000 items pass, 1001 are refused.
Status check_request_items(size_t count) {
    if (count > kMaxRequestItems) {
        return fail(AppError::make("invalid_input", "每次最多处理 1000 项",
                                   "Process up to 1,000 items at a time."));
    }
    return {};
}

Result<MutationResponse> apply_mutation(Store& store, const MutationRequest& request) {
    if (!is_operation_id(request.operation_id)) {
        return fail(invalid_operation_id());
    }
    // Worked out before the session begins, so a malformed request never waits for the store lock.
    const auto payload = payload_text(request.mutation);
    if (!payload) {
        return fail(invalid_operation());
    }
    // An immediate transaction takes SQLite's write lock at the start, so no other writer can use
    // the same operation id between the lookup and the insert below.
    FC_TRY(auto session, WriteSession::begin(store, Transaction::Kind::Immediate));
    Connection& connection = session.connection();
    FC_TRY(const auto saved, find_operation(connection, request.operation_id));
    if (saved) {
        return replay(*saved, *payload);  // nothing written; the transaction rolls back
    }

    const MutationContext context{session, connection, store.platform()};
    FC_TRY(auto outcome, run_handler(context, request.mutation));
    MutationResponse response{std::move(outcome.id), outcome.changed};
    const auto result = result_text(response);
    if (!result) {
        return fail(unsaved_result());
    }
    // Written in the handler's own transaction, so the change and its saved answer are committed
    // together or not at all.
    FC_TRY_VOID(run_cached(connection, "INSERT INTO operations VALUES(?1,?2,?3)",
                           request.operation_id, *payload, *result));
    LibraryChange change;
    change.authorization = outcome.authorization_changed;
    change.workspaces = std::move(outcome.workspaces);
    // An empty list differs from none: empty still means a local change that touches no resource,
    // while none widens the reach to everything.
    if (outcome.local_resources) {
        change.resources = std::move(*outcome.local_resources);
    } else {
        change.reach = LibraryChange::Reach::everything;
    }
    FC_TRY_VOID(session.commit(change));
    return response;
}

Result<std::string> validate_name(std::string_view name) {
    // Trimming comes before counting, so outer spaces do not use up the limit and a name of spaces
    // alone counts 0 and is refused.
    const std::string_view trimmed = trim_white_space(name);
    const size_t characters = count_characters(trimmed);
    if (characters < 1 || characters > kMaxNameCharacters) {
        return fail(invalid_name());
    }
    return std::string(trimmed);
}

Status require_workspace(Connection& connection, std::string_view workspace_id) {
    FC_TRY(
        const auto row,
        first_row(connection, "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?)", workspace_id));
    // SELECT EXISTS yields a row whether or not the workspace is there, so a missing row is a
    // database failure and not a missing workspace.
    if (!row) {
        return fail(database_error());
    }
    FC_TRY(const bool exists, row->get_bool(0));
    if (!exists) {
        return fail(missing_workspace());
    }
    return {};
}

Result<uint32_t> link_resources(const MutationContext& context, std::string_view workspace_id,
                                const std::vector<std::string>& resource_ids) {
    FC_TRY_VOID(check_request_items(resource_ids.size()));
    uint32_t linked = 0;
    for (const auto& resource_id : resource_ids) {
        // A refusal partway leaves the earlier links in the open transaction; they vanish only
        // because the error keeps the caller from committing.
        FC_TRY_VOID(check_resource_access(context.connection, resource_id));
        FC_TRY(const uint32_t inserted,
               run_counted(context.connection,
                           "INSERT OR IGNORE INTO workspace_resources VALUES(?1,?2,?3)",
                           workspace_id, resource_id, context.now_ms()));
        // An ignored insert counts 0 and records no activity. For the list A, A, B with B already
        // linked, only the first A counts and the result is 1.
        if (inserted != 0) {
            FC_TRY_VOID(record_activity(context.connection, activity_kind::kLinked, "", resource_id,
                                        context.platform));
            ++linked;
        }
    }
    return linked;
}

}  // namespace ferncrest::core
