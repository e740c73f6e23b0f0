// Holding the store lock, as a value. An operation that must run under the lock takes a hold (or
// a session that carries one) as a parameter instead of relying on its caller's word; the holds
// are made only here, and they fix the lock order: the scan-writer mutex, then the store lock.
//
// A poisoned lock (an earlier exclusive holder unwound by an exception) is still taken and
// released at once; the taker gets the one error of that lock, PoisonedLock, which its caller
// maps to the error its Part gives (internal_error by default, permission_changed in the
// location code, continuity_conflict in document continuity).
#pragma once

#include <optional>
#include <utility>

#include "base/poison_lock.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// Which lock was found poisoned.
enum class PoisonedLock { store_lock, scan_writer };

// How a caller reports a poisoned lock.
using PoisonMapping = AppError (*)(PoisonedLock);

// internal_error "状态锁不可用" / "App state is unavailable." for the store lock, internal_error
// "扫描写入锁不可用" / "The scan writer is unavailable." for the scan writer.
AppError default_poison_error(PoisonedLock lock);

// Any hold of the store lock, shared or exclusive.
class StoreHold {
  protected:
    StoreHold() = default;
};

// The store lock held shared: reads, note writes and (with the scan writer) scan batches.
class SharedHold : public StoreHold {
  public:
    SharedHold(SharedHold&&) noexcept = default;

  private:
    friend class LockAccess;
    explicit SharedHold(base::SharedGuard guard) : guard_(std::move(guard)) {}
    base::SharedGuard guard_;
};

// The store lock held exclusively: every other change.
class ExclusiveHold : public StoreHold {
  public:
    ExclusiveHold(ExclusiveHold&&) noexcept = default;

  private:
    friend class LockAccess;
    explicit ExclusiveHold(base::PoisonableSharedMutex::Exclusive guard)
        : guard_(std::move(guard)) {}
    base::PoisonableSharedMutex::Exclusive guard_;
};

// The scan-writer mutex and then the store lock shared: what a batch of the scan writer holds.
// The store lock is released first, then the mutex.
class ScanWriterHold {
  public:
    ScanWriterHold(ScanWriterHold&&) noexcept = default;
    const SharedHold& store_hold() const { return store_; }

  private:
    friend class LockAccess;
    ScanWriterHold(base::PoisonableMutex::Exclusive writer, SharedHold store)
        : writer_(std::move(writer)), store_(std::move(store)) {}
    base::PoisonableMutex::Exclusive writer_;
    SharedHold store_;  // declared last: released first
};

// The store lock shared; a poisoned lock gives poisoned(PoisonedLock::store_lock).
Result<SharedHold> hold_shared(Store& store, PoisonMapping poisoned = default_poison_error);
// The store lock exclusively; a poisoned lock gives poisoned(PoisonedLock::store_lock).
Result<ExclusiveHold> hold_exclusive(Store& store, PoisonMapping poisoned = default_poison_error);
// The scan-writer mutex, then the store lock shared. A poisoned mutex gives
// poisoned(PoisonedLock::scan_writer); a poisoned store lock poisoned(PoisonedLock::store_lock),
// with the mutex released again.
Result<ScanWriterHold> hold_scan_writer(Store& store,
                                        PoisonMapping poisoned = default_poison_error);

}  // namespace ferncrest::core
