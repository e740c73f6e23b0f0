#include "core/store/connection_gate.h"

#include <algorithm>

namespace ferncrest::core {

GatePass::~GatePass() {
    if (gate_ != nullptr)
        gate_->leave(thread_, slot_);
}

ConnectionGate::ConnectionGate(size_t slots) : slots_(std::max<size_t>(slots, 1)), free_(slots_) {}

GatePass ConnectionGate::enter(bool counted) {
    const auto thread = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    size_t& held = passes_[thread];
    const bool slot = counted && held == 0;
    if (slot) {
        if (free_ > 0 && line_.empty()) {
            --free_;
        } else {
            Waiter waiter;
            line_.push_back(&waiter);
            waiter.admitted_cv.wait(lock, [&] { return waiter.admitted; });
        }  // admitted: the slot was handed over by the thread that left it
    }
    ++held;  // a map's elements stay where they are while others come and go
    return GatePass(*this, thread, slot);
}

void ConnectionGate::leave(std::thread::id thread, bool slot) {
    const std::lock_guard lock(mutex_);
    if (auto found = passes_.find(thread); found != passes_.end() && --found->second == 0)
        passes_.erase(found);
    if (!slot)
        return;
    if (line_.empty()) {
        ++free_;
        return;
    }
    Waiter* next = line_.front();
    line_.pop_front();
    next->admitted = true;
    next->admitted_cv.notify_one();  // under the lock: the waiter's frame outlives the call
}

size_t ConnectionGate::taken() {
    const std::lock_guard lock(mutex_);
    return slots_ - free_;
}

size_t ConnectionGate::waiting() {
    const std::lock_guard lock(mutex_);
    return line_.size();
}

size_t default_connection_slots() {
    return std::max<size_t>(std::thread::hardware_concurrency(), 2);
}

}  // namespace ferncrest::core
