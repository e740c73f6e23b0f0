// How many threads hold a counted connection to the library at once. A thread that asks for a
// counted connection while every slot is taken waits in line, first come first served, instead
// of opening a connection of its own; a thread that already holds a leased connection of any use
// is let through at once, without a slot, so that a lease taken under another never waits.
//
// Connections (core/store/connections.h) passes every lease through the gate; it counts the
// read leases only (see there for the rule that keeps the waits free of deadlock).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace ferncrest::core {

class ConnectionGate;

// A thread's way through the gate, held for as long as its connection is leased. Leaving
// (destroying it) gives the slot it took, if any, to the first thread in line.
class GatePass {
  public:
    GatePass(GatePass&& other) noexcept
        : gate_(std::exchange(other.gate_, nullptr)), thread_(other.thread_), slot_(other.slot_) {}
    GatePass& operator=(GatePass&&) = delete;
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
    ~GatePass();

    // Whether this pass took one of the gate's slots.
    bool holds_slot() const { return slot_; }

  private:
    friend class ConnectionGate;
    GatePass(ConnectionGate& gate, std::thread::id thread, bool slot)
        : gate_(&gate), thread_(thread), slot_(slot) {}

    ConnectionGate* gate_;
    std::thread::id thread_;  // the thread that entered
    bool slot_;
};

class ConnectionGate {
  public:
    // At least one slot.
    explicit ConnectionGate(size_t slots);
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // A pass for the calling thread. A `counted` pass takes a slot, waiting in line for one while
    // all are taken, unless the thread holds a pass already; an uncounted pass never waits.
    GatePass enter(bool counted);

    size_t slots() const { return slots_; }
    // Slots taken now, and threads waiting for one.
    size_t taken();
    size_t waiting();

  private:
    friend class GatePass;
    struct Waiter {
        std::condition_variable admitted_cv;
        bool admitted = false;
    };

    void leave(std::thread::id thread, bool slot);

    const size_t slots_;
    std::mutex mutex_;  // held alone, never across a wait for anything but its own condition
    size_t free_;
    std::deque<Waiter*> line_;                  // oldest first
    std::map<std::thread::id, size_t> passes_;  // passes each thread holds now
};

// About the number of processors, at least two: the counted connections a Store allows.
size_t default_connection_slots();

}  // namespace ferncrest::core
