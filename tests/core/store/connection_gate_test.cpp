// The gate that bounds the read connections held at once: threads beyond its slots wait in line
// and are let in in the order they came; a thread that holds a connection is never held up; and
// no mix of reads, changes and leases taken under others waits forever.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "core/library/session.h"
#include "core/store/connection_gate.h"
#include "core/store/migrations.h"
#include "tests/support/fake_services.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::core {
namespace {

// Waits until `count` threads wait in line at `gate` (the gate's own count, nothing timed).
void wait_in_line(ConnectionGate& gate, size_t count) {
    while (gate.waiting() < count)
        std::this_thread::yield();
}

TEST(ConnectionGate, ThreadsBeyondTheSlotsWaitInLineAndComeInInTheOrderTheyCame) {
    ConnectionGate gate(2);
    std::latch holding(2);
    std::latch release_first(1);
    std::latch release_second(1);
    std::vector<std::thread> threads;
    for (std::latch* release : {&release_first, &release_second}) {
        threads.emplace_back([&gate, &holding, release] {
            const GatePass pass = gate.enter(true);
            holding.count_down();
            release->wait();
        });
    }
    holding.wait();
    EXPECT_EQ(gate.taken(), 2u);

    std::mutex mutex;
    std::vector<int> admitted;
    constexpr int kWaiters = 5;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            const GatePass pass = gate.enter(true);
            EXPECT_TRUE(pass.holds_slot());
            const std::lock_guard lock(mutex);
            admitted.push_back(i);
        });
        wait_in_line(gate, static_cast<size_t>(i) + 1);  // the next one comes after this one
    }
    // One slot comes free: the waiters pass it on one after another, in their order.
    release_first.count_down();
    threads[0].join();
    for (size_t i = 2; i < threads.size(); ++i)
        threads[i].join();
    EXPECT_EQ(admitted, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(gate.taken(), 1u);
    release_second.count_down();
    threads[1].join();
    EXPECT_EQ(gate.taken(), 0u);
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST(ConnectionGate, AThreadThatHoldsAConnectionIsNeverHeldUp) {
    ConnectionGate gate(1);
    std::latch holding(1);
    std::latch release(1);
    std::thread holder([&] {
        const GatePass slot = gate.enter(true);
        const GatePass nested = gate.enter(true);  // a read under its own read
        EXPECT_TRUE(slot.holds_slot());
        EXPECT_FALSE(nested.holds_slot());
        holding.count_down();
        release.wait();
    });
    holding.wait();
    {
        // Every slot is taken, yet a write or a scan's connection, and a read under it, pass.
        const GatePass write = gate.enter(false);
        const GatePass read_under_write = gate.enter(true);
        EXPECT_FALSE(write.holds_slot());
        EXPECT_FALSE(read_under_write.holds_slot());
        EXPECT_EQ(gate.taken(), 1u);
    }
    release.count_down();
    holder.join();
    EXPECT_EQ(gate.taken(), 0u);
}

// Reads that take the store lock and then wait for the one slot, writers under the exclusive
// lock that lease reads under their write connection, reads without the lock, and leases nested
// in each: all of them end, and never more than one read connection is counted at once.
TEST(ConnectionGate, ReadsChangesAndNestedLeasesOnOneSlotAllEnd) {
    testing::TempDir dir;
    testing::FakeServices fakes;
    Store store(dir.file("ferncrest.sqlite3"), "session", fakes.services(), 1);
    {
        auto connection = open_connection(store.database_path);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(migrate(*connection));
    }
    std::atomic<size_t> most_taken{0};
    const auto select_one = [&](Connection& connection) -> Status {
        size_t seen = most_taken.load();
        const size_t now = store.connections.gate().taken();
        while (now > seen && !most_taken.compare_exchange_weak(seen, now)) {
        }
        FC_TRY(const auto row, first_row(connection, "SELECT count(*) FROM settings"));
        return row ? Status{} : fail(database_error());
    };
    const auto nested_read = [&]() -> Status {
        FC_TRY(auto lease, store.connections.lease(ConnectionUse::read));
        return select_one(*lease);
    };
    const std::function<Status()> operations[] = {
        // A read session (shared lock, then a slot) with a read nested in it.
        [&] {
            return with_read_snapshot(store, [&](Connection& connection) -> Status {
                FC_TRY_VOID(select_one(connection));
                return nested_read();
            });
        },
        // A change (exclusive lock, the write connection) with a read under it.
        [&]() -> Status {
            FC_TRY(auto session, WriteSession::begin(store, Transaction::Kind::Immediate));
            FC_TRY_VOID(select_one(session.connection()));
            FC_TRY_VOID(nested_read());
            return session.commit_unchanged();
        },
        // A read without the store lock, with a read nested in it.
        [&]() -> Status {
            FC_TRY(auto lease, store.connections.lease(ConnectionUse::read));
            FC_TRY_VOID(select_one(*lease));
            return nested_read();
        },
    };
    constexpr int kThreads = 12;
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                if (!operations[(t + round) % std::size(operations)]())
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(most_taken, 1u);
    EXPECT_EQ(store.connections.gate().taken(), 0u);
}

}  // namespace
}  // namespace ferncrest::core
