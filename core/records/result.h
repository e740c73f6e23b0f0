// Failures as values: Result and Status over AppError, for the core and for every target that
// answers with an AppError.
#pragma once

#include <utility>

#include "base/expected.h"
#include "core/records/app_error.h"

namespace ferncrest::core {

template <class T>
using Result = Expected<T, AppError>;
using Status = Expected<void, AppError>;

inline Unexpected<AppError> fail(AppError error) {
    return {std::move(error)};
}

}  // namespace ferncrest::core
