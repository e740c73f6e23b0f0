// The first availability failure that a background pass over many locations or files holds back
// until it is done.
#pragma once

#include <optional>
#include <utility>

#include "core/store/errors.h"

namespace ferncrest::core {

// Availability failures (is_availability_error) are soft in a background pass: the first is
// held back, the rest of the work is done, and it is returned at the end.
class HeldFailure {
  public:
    // Holds `error` when nothing is held yet; later ones are dropped.
    void hold(AppError error) {
        if (!held_) {
            held_ = std::move(error);
        }
    }
    // Success, or the failure held back.
    Status result() const {
        if (held_) {
            return fail(*held_);
        }
        return {};
    }

  private:
    std::optional<AppError> held_;
};

}  // namespace ferncrest::core
