/*
 * Builds the SQL conditions that decide which resources are accessible and which activities are
 * shown, and runs the single-resource queries that rest on them. The templates nest: access and
 * root scope feed visibility, visibility feeds the test for a visible opening, that feeds the test
 * for a kept resource, and this one feeds both noise conditions. The public conditions are
 * assembled once, on first use, and handed out by reference. They name fixed aliases, `r` for the
 * resource and `a` for the activity, which the enclosing statement has to supply. The loaders at
 * the end turn rows into items and refuse or mask those without access.
 */
#include "core/library/visibility.h"

#include <initializer_list>
#include <utility>

#include "core/store/paths.h"

namespace ferncrest::core {
namespace {

// {R} is the resource row's name; every {} stands for the path separator. The locator and
// exclusion tests are anti-joins (LEFT JOIN ... IS NULL) rather than nested NOT EXISTS, which
// keeps the combined conditions within the SQL parser's nesting depth.
constexpr std::string_view kAccessTemplate =
    "({R}.kind='web' OR EXISTS(SELECT 1 FROM file_grants fg WHERE fg.resource_id={R}.id AND "
    "fg.active=1) OR EXISTS(\n"
    " SELECT 1 FROM file_roots fr JOIN scan_roots sr ON sr.id=fr.root_id\n"
    " LEFT JOIN root_locators rl ON rl.root_id=sr.id AND rl.valid=0\n"
    " LEFT JOIN scan_exclusions ex ON ex.root_id=sr.id AND\n"
    "  ({R}.location=rtrim(sr.path,'{}')||'{}'||ex.relative_path OR "
    "instr({R}.location,rtrim(sr.path,'{}')||'{}'||ex.relative_path||'{}')=1)\n"
    " WHERE fr.resource_id={R}.id AND sr.active=1 AND rl.root_id IS NULL\n"
    " AND instr({R}.location,rtrim(sr.path,'{}')||'{}')=1 AND ex.root_id IS NULL))";

// Judges an activity by the root and relative path recorded with it, not by where its resource
// lies now. The recorded root identity must equal the locator's, or both must be absent; if only
// one side has an identity the comparison fails. With '/' as separator, an exclusion 'tmp' hides
// 'tmp' and 'tmp/a' but not 'tmpfile'.
constexpr std::string_view kScopeTemplate =
    "EXISTS(SELECT 1 FROM activity_root_scopes hs JOIN scan_roots sr ON sr.id=hs.root_id LEFT "
    "JOIN root_locators rl ON rl.root_id=sr.id WHERE hs.activity_id=a.id AND "
    "hs.retired_location_valid=1 AND sr.active=1 AND (rl.root_id IS NULL OR rl.valid=1) AND "
    "((hs.root_identity IS NULL AND rl.root_id IS NULL) OR hs.root_identity=rl.identity) AND "
    "NOT EXISTS(SELECT 1 FROM scan_exclusions ex WHERE ex.root_id=sr.id AND "
    "(hs.relative_path=ex.relative_path OR instr(hs.relative_path,ex.relative_path||'{}')=1)))";

// The file resource that holds an origin's identity now (at most one: identities are unique)
// is joined as `holder` instead of being read by a nested sub-select.
constexpr std::string_view kVisibilityTemplate =
    "CASE WHEN a.resource_id IS NULL THEN 1 WHEN r.kind='web' THEN {ACCESS} WHEN r.kind='file' "
    "THEN EXISTS(SELECT 1 FROM activity_origins o LEFT JOIN resources holder ON "
    "holder.kind='file' AND holder.identity=o.identity WHERE o.activity_id=a.id AND CASE WHEN "
    "o.identity IS NULL THEN 0 WHEN o.identity=r.identity THEN {ACCESS} ELSE CASE WHEN holder.id "
    "IS NULL THEN {SCOPE} ELSE {HOLDER_ACCESS} END AND (a.name<>'' OR {ACCESS}) END) ELSE 0 END";

// Over `a` with its origin `o` joined by kVisibleOpenSource; an activity without an origin row
// has a NULL o.identity and never counts for a file.
constexpr std::string_view kVisibleOpenTemplate =
    "a.resource_id=r.id AND a.kind='opened' AND (r.kind='web' OR o.identity=r.identity OR "
    "(EXISTS(WITH RECURSIVE lineage(identity) AS (SELECT r.identity UNION SELECT "
    "h.previous_identity FROM resource_binding_history h JOIN lineage l ON "
    "h.current_identity=l.identity WHERE h.resource_id=r.id) SELECT 1 FROM lineage WHERE "
    "identity=o.identity) AND ({VIS})))";

// Matches three fixed system file names, and names that begin with '~$' and also end in a listed
// document extension: '~$Plan.docx' is noise, '~$notes.txt' is not. Both sides of the name
// comparison are lower case, so 'Thumbs.db' matches too.
constexpr std::string_view kNoiseNameTemplate =
    "(lower({X}) IN ('.ds_store','thumbs.db','desktop.ini') OR (substr({X},1,2)='~$' AND "
    "(lower({X}) LIKE '%.docx' OR lower({X}) LIKE '%.xlsx' OR lower({X}) LIKE '%.pptx' OR "
    "lower({X}) LIKE '%.doc' OR lower({X}) LIKE '%.xls' OR lower({X}) LIKE '%.ppt')))";

// One of three signs is enough: a favourite, membership of a workspace, or a visible opening.
constexpr std::string_view kKeptTemplate =
    "(r.favorite=1 OR EXISTS(SELECT 1 FROM workspace_resources wr WHERE wr.resource_id=r.id) OR "
    "EXISTS(SELECT 1 FROM {OPENS} WHERE {OPENED}))";

// True means the row stays in the listing. A file 'desktop.ini' drops out until it is kept, for
// instance by being made a favourite; resources of other kinds always stay.
constexpr std::string_view kListingNoiseTemplate =
    "(r.kind<>'file' OR NOT ({NAME} OR {FOLDER}) OR {KEPT})";

// {CURRENT}: the activity is about the resource's current file (its origin identity is the
// resource's identity).
constexpr std::string_view kActivityNoiseTemplate =
    "(a.kind NOT IN ('file_modified','file_discovered') OR NOT ({NAME} OR {FOLDER}) OR ({KEPT} "
    "AND {CURRENT}))";

// {Q} tests the paths recorded with the activity, {L} the resource's present location. The latter
// counts only with {CURRENT}, since the present location says nothing about an earlier file.
constexpr std::string_view kActivityFolderTemplate =
    "(EXISTS(SELECT 1 FROM activity_root_scopes qs WHERE qs.activity_id=a.id AND {Q}) OR "
    "({CURRENT} AND {L}))";

// Needs only `a` and `r` in scope. EXISTS gives 0 or 1 and never NULL, as the coalesce in the
// joined form does; a NULL could pass through the NOT of the noise condition and silently drop the
// row.
constexpr std::string_view kCurrentFileByLookup =
    "EXISTS(SELECT 1 FROM activity_origins qo WHERE qo.activity_id=a.id AND "
    "qo.identity=r.identity)";
// The same over the origin `o` joined by kActivityRowsSource (at most one per activity).
constexpr std::string_view kCurrentFileJoined = "coalesce(o.identity=r.identity,0)";

// The visibility condition over a row of kActivityRowsSource. A web link is always accessible;
// a file's origin is the joined `o`; the file that holds an earlier identity now (at most one:
// identities are unique) is looked up only for an activity about an earlier file.
constexpr std::string_view kJoinedVisibilityTemplate =
    "CASE WHEN a.resource_id IS NULL THEN 1 WHEN r.kind='web' THEN 1 WHEN r.kind='file' THEN "
    "CASE WHEN o.identity IS NULL THEN 0 WHEN o.identity=r.identity THEN {ACCESS} ELSE "
    "COALESCE((SELECT {HOLDER_ACCESS} FROM resources holder WHERE holder.kind='file' AND "
    "holder.identity=o.identity),{SCOPE}) AND (a.name<>'' OR {ACCESS}) END ELSE 0 END";

std::string noise_name_sql(std::string_view name_expression) {
    return fill_sql(kNoiseNameTemplate, {{"{X}", name_expression}});
}

std::string root_scope_sql() {
    return with_path_separator(kScopeTemplate);
}

// Access comes from being a web link, from an active grant, or from an active scan root with no
// invalid locator whose folder holds the file outside every exclusion. instr(...)=1 means "starts
// with", and the root path is trimmed and given one separator: with '/', both '/data' and '/data/'
// become '/data/', which admits '/data/x' but not '/database/x', and the root '/' stays '/'.
std::string access_sql_over(std::string_view row) {
    return fill_sql(with_path_separator(kAccessTemplate), {{"{R}", row}});
}

// The activity noise condition with `current` as the test that the activity is about the
// resource's current file.
std::string activity_noise_over(std::string_view current) {
    const std::string folder =
        fill_sql(kActivityFolderTemplate, {{"{Q}", noise_folder_sql("qs.relative_path")},
                                           {"{CURRENT}", current},
                                           {"{L}", noise_folder_sql("r.location")}});
    // Only modified and discovered activities can be noise; an opening always passes. A kept
    // resource rescues activities about its current file, not those about an earlier one. An
    // activity without a name of its own is judged by the resource's name.
    return fill_sql(kActivityNoiseTemplate,
                    {{"{NAME}", noise_name_sql("CASE WHEN a.name<>'' THEN a.name ELSE r.name END")},
                     {"{FOLDER}", folder},
                     {"{KEPT}", kept_resource_sql()},
                     {"{CURRENT}", current}});
}

// ---- Statements --------------------------------------------------------------------------

constexpr std::string_view kMaskedName = "未授权的文件";
constexpr std::string_view kMaskedStatus = "permission_denied";

// One answer for a missing resource and a forbidden one: the EXISTS of `access_check_statement` is
// 0 in both cases.
AppError resource_not_accessible() {
    return AppError::make("not_authorized", "资源不存在或访问授权已失效",
                          "The resource no longer exists or its access authorization is no "
                          "longer valid.");
}
AppError reauthorize_location() {
    return AppError::make("not_authorized", "请重新授权管理位置",
                          "Reauthorize the managed location.");
}

const std::string& access_check_statement() {
    static const std::string sql =
        "SELECT EXISTS(SELECT 1 FROM resources r WHERE r.id=? AND " + resource_access_sql() + ")";
    return sql;
}

// The column order is a contract with `read_resource_row`: the eight item fields first, the access
// condition ninth.
const std::string& resource_row_statement() {
    static const std::string sql =
        "SELECT r.id,r.kind,r.name,r.location,r.status,r.modified_at,r.size,r.favorite," +
        resource_access_sql() + " FROM resources r WHERE r.id=?";
    return sql;
}

// The parameter is numbered and used in the join, so the condition itself can speak of `r` alone.
const std::string& last_open_statement() {
    static const std::string sql = "SELECT MAX(a.at) FROM " + std::string(kVisibleOpenSource) +
                                   " JOIN resources r ON r.id=?1 WHERE " + visible_open_sql();
    return sql;
}

constexpr std::string_view kWorkspaceIdsSql =
    "SELECT workspace_id FROM workspace_resources WHERE resource_id=?";
constexpr std::string_view kActiveGrantsSql =
    "SELECT resource_id FROM file_grants WHERE active=1 ORDER BY resource_id";
// ---- Readers -----------------------------------------------------------------------------

struct ResourceRow {
    // Access is kept beside the item, so that `load_resource_item` can decide between returning,
    // refusing and masking it.
    ResourceItem item;
    bool accessible = false;
};

Result<ResourceRow> read_resource_row(const Statement& s) {
    ResourceRow row;
    ResourceItem& item = row.item;
    FC_TRY_VOID(read_columns(s, item.id, item.kind, item.name, item.location, item.status,
                             item.modified_at, item.size, item.favorite, row.accessible));
    return row;
}

Result<ResourceRow> query_resource_row(Connection& connection, std::string_view resource_id) {
    FC_TRY(const auto row, first_row(connection, resource_row_statement(), resource_id));
    if (!row)
        return fail(database_error());  // a missing id is a database failure here
    return read_resource_row(*row);
}

Result<std::optional<double>> query_last_open(Connection& connection,
                                              std::string_view resource_id) {
    // MAX without GROUP BY gives one row even when nothing matches. A resource never visibly
    // opened therefore yields NULL, hence an empty optional, while a missing row is a failure.
    FC_TRY(const auto row, first_row(connection, last_open_statement(), resource_id));
    if (!row)
        return fail(database_error());
    return row->get_optional_double(0);
}

// Starts from an empty item and carries over only id, kind and workspaces, so location, size,
// times and favourite are withheld, as is a field added to ResourceItem later unless it is copied
// here.
ResourceItem masked_item(ResourceItem item) {
    ResourceItem masked;
    masked.id = std::move(item.id);
    masked.kind = std::move(item.kind);
    masked.workspace_ids = std::move(item.workspace_ids);
    masked.name = kMaskedName;
    masked.status = kMaskedStatus;
    return masked;
}

}  // namespace

// Pairs are applied in order over the whole text, so a later name is also replaced inside values
// inserted earlier: "{A}+{B}" with {A}="{B}" and {B}="1" becomes "{B}+{B}", then "1+1". A name
// must not be empty, as it would match without end.
std::string fill_sql(std::string_view text,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    std::string out(text);
    for (const auto& [name, value] : values) {
        for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at)) {
            out.replace(at, name.size(), value);
            // Continues behind the inserted value, so a value that contains its own name is not
            // expanded again and again.
            at += value.size();
        }
    }
    return out;
}

// ---- Conditions --------------------------------------------------------------------------

const std::string& resource_access_sql() {
    static const std::string sql = access_sql_over("r");
    return sql;
}

// A file's activity needs an origin identity. If it equals the resource's, the resource's access
// decides. Otherwise the file holding that identity now decides by its own access, or the recorded
// root scope when no file holds it; a nameless activity then needs access to the resource as well.
const std::string& activity_visibility_sql() {
    static const std::string sql =
        fill_sql(kVisibilityTemplate, {{"{ACCESS}", resource_access_sql()},
                                       {"{SCOPE}", root_scope_sql()},
                                       {"{HOLDER_ACCESS}", access_sql_over("holder")}});
    return sql;
}

// An opening under the resource's current identity, or of a web link, counts at once. One under an
// earlier identity must lie in the lineage and be visible: with history A to B to C, a resource
// now at C gives C, B, A. The recursion uses UNION, which drops identities already found, so a
// loop in the history still ends.
const std::string& visible_open_sql() {
    static const std::string sql =
        fill_sql(kVisibleOpenTemplate, {{"{VIS}", activity_visibility_sql()}});
    return sql;
}

// The `a` inside this EXISTS is its own and hides an outer one, so within an activity condition it
// asks about any opening of the resource, not about the activity being tested.
const std::string& kept_resource_sql() {
    static const std::string sql = fill_sql(
        kKeptTemplate, {{"{OPENS}", kVisibleOpenSource}, {"{OPENED}", visible_open_sql()}});
    return sql;
}

const std::string& listing_noise_sql() {
    static const std::string sql =
        fill_sql(kListingNoiseTemplate, {{"{NAME}", noise_name_sql("r.name")},
                                         {"{FOLDER}", noise_folder_sql("r.location")},
                                         {"{KEPT}", kept_resource_sql()}});
    return sql;
}

// For statements that do not join the activity's origin; `shown_activity_sql` takes the joined
// test instead.
const std::string& activity_noise_sql() {
    static const std::string sql = activity_noise_over(kCurrentFileByLookup);
    return sql;
}

// Needs the origin joined as `o`. Its COALESCE falls back to the root scope only when no file
// holds the earlier identity: a holder without access gives 0, not NULL, and so still hides the
// activity.
const std::string& shown_activity_sql() {
    static const std::string sql =
        "(" +
        fill_sql(kJoinedVisibilityTemplate, {{"{ACCESS}", resource_access_sql()},
                                             {"{SCOPE}", root_scope_sql()},
                                             {"{HOLDER_ACCESS}", access_sql_over("holder")}}) +
        ") AND " + activity_noise_over(kCurrentFileJoined);
    return sql;
}

// ---- Items -------------------------------------------------------------------------------

Status check_resource_access(Connection& connection, std::string_view resource_id) {
    FC_TRY(const auto row, first_row(connection, access_check_statement(), resource_id));
    if (!row)
        return fail(database_error());
    FC_TRY(const bool accessible, row->get_bool(0));
    if (!accessible)
        return fail(resource_not_accessible());
    return {};
}

Result<ResourceItem> load_resource_item(Connection& connection, std::string_view resource_id,
                                        bool mask_unauthorized) {
    // Three separate statements follow. A caller that needs row, last opening and workspaces from
    // the same moment has to run them in one transaction.
    FC_TRY(auto row, query_resource_row(connection, resource_id));
    FC_TRY(row.item.opened_at, query_last_open(connection, resource_id));
    FC_TRY(row.item.workspace_ids, query_texts(connection, kWorkspaceIdsSql, resource_id));
    if (row.accessible)
        return std::move(row.item);
    // Without masking, a resource that exists but is not accessible fails the call; a missing id
    // has already failed as a database error.
    if (!mask_unauthorized)
        return fail(reauthorize_location());
    return masked_item(std::move(row.item));
}

Result<std::vector<ResourceItem>> active_grant_items(Connection& connection) {
    FC_TRY(const auto ids, query_texts(connection, kActiveGrantsSql));
    std::vector<ResourceItem> items;
    items.reserve(ids.size());
    for (const auto& id : ids) {
        // An active grant is enough for access by itself, so masking is not asked for. Should one
        // item fail all the same, the whole list fails rather than coming back short.
        FC_TRY(auto item, load_resource_item(connection, id, false));
        items.push_back(std::move(item));
    }
    return items;
}

// The statement must select exactly this column order: id, kind, name, resource id, time, source,
// file modification time.
Result<ActivityRecord> read_activity_record(const Statement& s) {
    ActivityRecord record;
    FC_TRY_VOID(read_columns(s, record.id, record.kind, record.name, record.resource_id, record.at,
                             record.source, record.file_modified_at));
    return record;
}

}  // namespace ferncrest::core
