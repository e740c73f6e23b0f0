// The store lock as the location code takes it, and the first availability failure that a
// background pass over many locations or files holds back until it is done.
#pragma once

#include <optional>
#include <utility>

#include "core/locations/root_locator.h"
#include "core/store/store.h"

namespace ferncrest::core {

// The store lock, shared or exclusive; a poisoned lock gives permission_changed
// (location_changed_error) rather than internal_error.
inline Result<ReadLock> location_read_lock(Store& store) {
    auto guard = store.store_lock.lock_shared();
    if (!guard) {
        return fail(location_changed_error());
    }
    return std::move(*guard);
}

inline Result<WriteLock> location_write_lock(Store& store) {
    auto guard = store.store_lock.lock();
    if (!guard) {
        return fail(location_changed_error());
    }
    return std::move(*guard);
}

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
