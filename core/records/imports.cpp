/*
 * Writes the outcome of an import as JSON through field tables, whose order is the order of the
 * keys. Both serializers hand over to write_json, which reaches each ImportItem through the items
 * of the result.
 */
#include "core/records/imports.h"

#include "core/records/codec.h"

namespace ferncrest::records {

using core::ImportItem;
using core::ImportResult;

// The three optional fields carry no left_out mark, so a none is written as null.
constinit const FieldTable<ImportItem, 5> RecordTable<ImportItem>::table = {
    "struct ImportItem",
    {{
        field<&ImportItem::path>("path"),
        field<&ImportItem::status>("status"),
        field<&ImportItem::resource_id>("resource_id"),
        field<&ImportItem::message>("message"),
        field<&ImportItem::message_en>("message_en"),
    }},
};

constinit const FieldTable<ImportResult, 1> RecordTable<ImportResult>::table = {
    "struct ImportResult",
    {{
        field<&ImportResult::items>("items"),
    }},
};

std::string serialize_import_result(const ImportResult& result) {
    return write_json(result);
}

std::string serialize_picked_files(const std::optional<ImportResult>& result) {
    return write_json(result);
}

}  // namespace ferncrest::records
