// Locks that remember an exclusive holder that unwound by an exception ("poisoned").
//
// Taking a poisoned lock still waits for it and obtains it, but the guard is released at once
// and the taker gets std::nullopt, so the caller reports its error instead of touching the data
// the lock protects. A shared holder never poisons the lock.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace ferncrest::base {

class PoisonFlag {
  public:
    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
    // Marks the lock poisoned, as an abnormal end of an exclusive holder does (tests use it).
    void poison() { poisoned_.store(true, std::memory_order_release); }

  private:
    std::atomic<bool> poisoned_{false};
};

// Releases an exclusive hold; poisons the flag when the holder is left by an exception.
template <class Mutex>
class ExclusiveGuard {
  public:
    ExclusiveGuard(Mutex& mutex, PoisonFlag& flag)
        : mutex_(&mutex), flag_(&flag), exceptions_(std::uncaught_exceptions()) {}
    ExclusiveGuard(ExclusiveGuard&& other) noexcept
        : mutex_(std::exchange(other.mutex_, nullptr)),
          flag_(other.flag_),
          exceptions_(other.exceptions_) {}
    ExclusiveGuard& operator=(ExclusiveGuard&&) = delete;
    ExclusiveGuard(const ExclusiveGuard&) = delete;
    ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;
    ~ExclusiveGuard() {
        if (mutex_ != nullptr && std::uncaught_exceptions() > exceptions_) {
            flag_->poison();
        }
        release();
    }
    void release() {
        if (mutex_ != nullptr) {
            std::exchange(mutex_, nullptr)->unlock();
        }
    }

  private:
    Mutex* mutex_;
    PoisonFlag* flag_;
    int exceptions_;
};

class SharedGuard {
  public:
    explicit SharedGuard(std::shared_mutex& mutex) : mutex_(&mutex) {}
    SharedGuard(SharedGuard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    SharedGuard& operator=(SharedGuard&&) = delete;
    SharedGuard(const SharedGuard&) = delete;
    SharedGuard& operator=(const SharedGuard&) = delete;
    ~SharedGuard() { release(); }
    void release() {
        if (mutex_ != nullptr) {
            std::exchange(mutex_, nullptr)->unlock_shared();
        }
    }

  private:
    std::shared_mutex* mutex_;
};

// A reader-writer lock that can be poisoned.
class PoisonableSharedMutex : public PoisonFlag {
  public:
    using Exclusive = ExclusiveGuard<std::shared_mutex>;

    std::optional<Exclusive> lock() {
        mutex_.lock();
        Exclusive guard(mutex_, *this);
        if (is_poisoned()) {
            return std::nullopt;  // guard releases the lock
        }
        return std::optional<Exclusive>(std::move(guard));
    }

    std::optional<SharedGuard> lock_shared() {
        mutex_.lock_shared();
        SharedGuard guard(mutex_);
        if (is_poisoned()) {
            return std::nullopt;
        }
        return std::optional<SharedGuard>(std::move(guard));
    }

  private:
    std::shared_mutex mutex_;
};

// A plain mutex that can be poisoned.
class PoisonableMutex : public PoisonFlag {
  public:
    using Exclusive = ExclusiveGuard<std::mutex>;

    std::optional<Exclusive> lock() {
        mutex_.lock();
        Exclusive guard(mutex_, *this);
        if (is_poisoned()) {
            return std::nullopt;
        }
        return std::optional<Exclusive>(std::move(guard));
    }

  private:
    std::mutex mutex_;
};

}  // namespace ferncrest::base
