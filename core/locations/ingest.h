// Single files entering the library by being dropped or picked: checking the handed-over paths,
// importing them, and add_file, the one way a single file resource is written outside a scan
// (also used by the refresh of granted and known files and by re-finding files of a location).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/library/holds.h"
#include "core/records/imports.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// One dropped or picked path: exactly one of `identity` (the path was accepted) and `error`.
struct IngestItem {
    std::string path;  // exactly as handed over
    std::optional<std::string> identity;
    std::optional<AppError> error;
    bool operator==(const IngestItem&) const = default;
};

// What add_file gives: the resource that now stands for the file, and whether the library (or,
// with a workspace, that workspace) already had it.
struct AddedFile {
    std::string resource_id;
    bool already_present = false;
    bool operator==(const AddedFile&) const = default;
};

// A caller's own conditions, checked by add_file inside its write transaction.
class FileRecheck {
  public:
    virtual ~FileRecheck() = default;
    // The identity text the file must have; asked once, before any lock is taken.
    virtual std::string expected_identity() const = 0;
    // Runs on add_file's connection right after its transaction begins, under its exclusive
    // hold of the store lock; a failure stops add_file with that failure and nothing is written.
    virtual Status recheck(const ExclusiveHold& hold, Connection& connection) const = 0;
};

// A request names at most this many files.
inline constexpr size_t kMaxImportItems = 1000;

// Checks each path on the file system (no lock, no database): one item per path, in order.
std::vector<IngestItem> collect_ingest_items(const Store& store,
                                             const std::vector<std::string>& paths);

// Adds each item through add_file, one ImportItem per item in order; a failed item never stops
// the others. More than 1,000 items fail as a whole with invalid_input and add nothing.
Result<std::vector<ImportItem>> import_files(Store& store, const std::vector<IngestItem>& items,
                                             const std::optional<std::string>& workspace_id,
                                             bool authorize);

// Adds or refreshes the file at `path` as a file resource, under the exclusive store lock in one
// transaction: inside a usable managed location, under an active grant, or granted now when
// `authorize` is set; linked into the workspace when one is given. On failure nothing of the
// call was written, except what document continuity committed by itself first.
Result<AddedFile> add_file(Store& store, const std::string& path,
                           const std::optional<std::string>& workspace_id, bool authorize,
                           const std::optional<std::string>& expected_identity,
                           const FileRecheck* recheck);

}  // namespace ferncrest::core
