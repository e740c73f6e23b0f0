// JSON reading of the change request of `mutate`: the request record and the internally tagged
// `Mutation`. The canonical written forms live with the records in core/mutation_records.h.
#pragma once

#include <string>

#include "app/records/json_read.h"
#include "core/mutation_records.h"

namespace ferncrest::app::records {

template <>
struct ValueReader<core::Mutation> {
    static ReadStatus read(const Json& value, core::Mutation& out);
};
template <>
struct RecordSpec<core::MutationRequest> {
    static const RecordLayout<core::MutationRequest, 2> layout;
};

// The argument `request` of `mutate`.
ReadResult<core::MutationRequest> read_mutation_request(const Json& value);
// An object carrying "type" among its members, or an array whose first element is the tag.
ReadResult<core::Mutation> read_mutation(const Json& value);

}  // namespace ferncrest::app::records
