/*
 * Takes the Store's locks and turns each attempt into either a hold or the error the caller's
 * mapping chooses. LockAccess makes the attempt and returns nothing when the lock is poisoned; the
 * hold functions below pass that outcome to `poisoned`. The holds' constructors are private with
 * LockAccess as friend, so receiving a hold shows that its lock was taken here.
 */
#include "core/library/holds.h"

namespace ferncrest::core {

// The one place that takes the Store's locks.
class LockAccess {
  public:
    static std::optional<SharedHold> shared(Store& store) {
        auto guard = store.locks.store_lock_.lock_shared();
        if (!guard)
            return std::nullopt;
        return SharedHold(std::move(*guard));
    }
    static std::optional<ExclusiveHold> exclusive(Store& store) {
        auto guard = store.locks.store_lock_.lock();
        if (!guard)
            return std::nullopt;
        return ExclusiveHold(std::move(*guard));
    }
    static std::optional<base::PoisonableMutex::Exclusive> scan_writer(Store& store) {
        return store.locks.scan_writer_.lock();
    }
    // Both guards are moved in already locked, so this step cannot fail and the result owns both
    // releases.
    static ScanWriterHold scan_writer_hold(base::PoisonableMutex::Exclusive writer,
                                           SharedHold store) {
        return ScanWriterHold(std::move(writer), std::move(store));
    }
};

AppError default_poison_error(PoisonedLock lock) {
    if (lock == PoisonedLock::scan_writer)
        return AppError::make("internal_error", "扫描写入锁不可用",
                              "The scan writer is unavailable.");
    return poisoned_lock_error();
}

Result<SharedHold> hold_shared(Store& store, PoisonMapping poisoned) {
    auto hold = LockAccess::shared(store);
    if (!hold)
        return fail(poisoned(PoisonedLock::store_lock));
    return std::move(*hold);
}

Result<ExclusiveHold> hold_exclusive(Store& store, PoisonMapping poisoned) {
    auto hold = LockAccess::exclusive(store);
    if (!hold)
        return fail(poisoned(PoisonedLock::store_lock));
    return std::move(*hold);
}

Result<ScanWriterHold> hold_scan_writer(Store& store, PoisonMapping poisoned) {
    auto writer = LockAccess::scan_writer(store);
    if (!writer)
        return fail(poisoned(PoisonedLock::scan_writer));
    // On failure FC_TRY returns at once and `writer` goes out of scope, which frees the mutex.
    FC_TRY(auto shared, hold_shared(store, poisoned));
    return LockAccess::scan_writer_hold(std::move(*writer), std::move(shared));
}

}  // namespace ferncrest::core
