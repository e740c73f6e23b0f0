// The outcome of adding dropped or picked files, one item per path handed in, with its JSON form:
// the answer of `import_drop` and `pick_files`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records/field_table.h"

namespace ferncrest::core {

struct ImportItem {
    std::string path;    // the path exactly as it was dropped or picked
    std::string status;  // "added", "already_present", "not_authorized" or "failed"
    std::optional<std::string> resource_id;  // after a success
    std::optional<std::string> message;      // Chinese text of the failure
    std::optional<std::string> message_en;   // English text of the failure
    bool operator==(const ImportItem&) const = default;
};

struct ImportResult {
    std::vector<ImportItem> items;  // in the order of the paths
    bool operator==(const ImportResult&) const = default;
};

}  // namespace ferncrest::core

namespace ferncrest::records {

template <>
struct RecordTable<core::ImportItem> {
    static const FieldTable<core::ImportItem, 5> table;
};
template <>
struct RecordTable<core::ImportResult> {
    static const FieldTable<core::ImportResult, 1> table;
};

// The answer of `import_drop`.
std::string serialize_import_result(const core::ImportResult& result);
// The answer of `pick_files`: null when the dialog was cancelled.
std::string serialize_picked_files(const std::optional<core::ImportResult>& result);

}  // namespace ferncrest::records
