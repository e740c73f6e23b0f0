// Poisonable locks that own the value they guard: the value is reachable only through a guard,
// so nothing guarded can be read or changed without holding the lock.
//
//   OwnedMutex<std::list<Entry>> entries;
//   if (auto held = entries.lock()) { (*held)->push_back(...); } else { /* poisoned */ }
//
// Poisoning follows base/poison_lock.h: an exclusive holder left by an exception poisons the
// lock; a later taker gets std::nullopt and reports its error instead of touching the value.
#pragma once

#include <optional>
#include <utility>

#include "base/poison_lock.h"

namespace ferncrest::base {

// Access to the value while the lock is held. `Lock` is the underlying guard type.
template <class T, class Lock>
class Held {
  public:
    Held(T& value, Lock lock) : value_(&value), lock_(std::move(lock)) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

  private:
    T* value_;
    Lock lock_;
};

// A value behind a poisonable mutex.
template <class T>
class OwnedMutex {
  public:
    using Guard = Held<T, PoisonableMutex::Exclusive>;

    template <class... Args>
    explicit OwnedMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
    OwnedMutex(const OwnedMutex&) = delete;
    OwnedMutex& operator=(const OwnedMutex&) = delete;

    std::optional<Guard> lock() {
        auto guard = mutex_.lock();
        if (!guard) {
            return std::nullopt;
        }
        return std::optional<Guard>(std::in_place, value_, std::move(*guard));
    }

    bool is_poisoned() const { return mutex_.is_poisoned(); }
    void poison() { mutex_.poison(); }  // as an abnormal end of a holder does (tests use it)

  private:
    PoisonableMutex mutex_;
    T value_;
};

// A value behind a poisonable reader-writer lock: shared holders see it read-only.
template <class T>
class OwnedSharedMutex {
  public:
    using WriteGuard = Held<T, PoisonableSharedMutex::Exclusive>;
    using ReadGuard = Held<const T, SharedGuard>;

    template <class... Args>
    explicit OwnedSharedMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
    OwnedSharedMutex(const OwnedSharedMutex&) = delete;
    OwnedSharedMutex& operator=(const OwnedSharedMutex&) = delete;

    std::optional<WriteGuard> write() {
        auto guard = mutex_.lock();
        if (!guard) {
            return std::nullopt;
        }
        return std::optional<WriteGuard>(std::in_place, value_, std::move(*guard));
    }

    std::optional<ReadGuard> read() {
        auto guard = mutex_.lock_shared();
        if (!guard) {
            return std::nullopt;
        }
        return std::optional<ReadGuard>(std::in_place, std::as_const(value_), std::move(*guard));
    }

    bool is_poisoned() const { return mutex_.is_poisoned(); }
    void poison() { mutex_.poison(); }

  private:
    PoisonableSharedMutex mutex_;
    T value_;
};

}  // namespace ferncrest::base
