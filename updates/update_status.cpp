/*
 * Maps the status snapshot to its JSON keys through a field table and writes it with the shared
 * record codec.
 */
#include "updates/update_status.h"

#include "core/records/codec.h"

namespace ferncrest::records {

using updates::UpdateStatus;

// Each entry ties a member to its key. A new status member needs an entry here and a larger count
// in both this definition and the header's declaration.
constinit const FieldTable<UpdateStatus, 9> RecordTable<UpdateStatus>::table = {
    "struct UpdateStatus",
    {{
        field<&UpdateStatus::revision>("revision"),
        field<&UpdateStatus::phase>("phase"),
        field<&UpdateStatus::current_version>("current_version"),
        field<&UpdateStatus::version>("version"),
        field<&UpdateStatus::notes>("notes"),
        field<&UpdateStatus::downloaded>("downloaded"),
        field<&UpdateStatus::total>("total"),
        field<&UpdateStatus::automatic_download>("automatic_download"),
        field<&UpdateStatus::error>("error"),
    }},
};

}  // namespace ferncrest::records

namespace ferncrest::updates {

std::string serialize_update_status(const UpdateStatus& status) {
    return records::write_json(status);
}

}  // namespace ferncrest::updates
