// The outcome of adding dropped or picked files, one item per path handed in.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
