// A lock left poisoned by a holder that unwound by an exception is reported by every operation
// that takes it, with the error its area uses, and never ends the process.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/catalog/calendar_cache.h"
#include "core/catalog/listings.h"
#include "core/catalog/notes.h"
#include "core/catalog/timeline.h"
#include "core/library/holds.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/store/store.h"
#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::core {
namespace {

enum class Lock { store, calendar_cache, scan_writer };

// Poisons `lock` as a holder that unwinds by an exception does.
void poison(Store& store, Lock lock) {
    try {
        switch (lock) {
            case Lock::store: {
                const auto held = hold_exclusive(store);
                ASSERT_TRUE(held);
                throw std::runtime_error("holder failed");
            }
            case Lock::calendar_cache: {
                const auto held = calendar_cache(store).lock();
                ASSERT_TRUE(held);
                throw std::runtime_error("holder failed");
            }
            case Lock::scan_writer: {
                const auto held = hold_scan_writer(store);
                ASSERT_TRUE(held);
                throw std::runtime_error("holder failed");
            }
        }
    } catch (const std::runtime_error&) {
    }
}

template <class T>
std::optional<AppError> error_of(const Expected<T, AppError>& result) {
    return result ? std::nullopt : std::optional<AppError>(result.error());
}

TimelineRequest month_request() {
    TimelineRequest request;
    request.month_to = 31 * 86400000.0;
    for (int i = 0; i <= 31; ++i)
        request.day_boundaries.push_back(i * 86400000.0);
    request.filter = "all";
    request.basis = "observed";
    return request;
}

const AppError kStateLock =
    AppError::make("internal_error", "状态锁不可用", "App state is unavailable.");
const AppError kLocationChanged =
    AppError::make("permission_changed", "管理位置或授权已变化，请重新尝试",
                   "The managed location or its authorization has changed. Try again.");
const AppError kCalendarCache =
    AppError::make("internal_error", "日历缓存不可用", "The calendar cache is unavailable.");
const AppError kScanWriter =
    AppError::make("internal_error", "扫描写入锁不可用", "The scan writer is unavailable.");

using PoisonedLocksTest = testing::LibraryFixture;

TEST_F(PoisonedLocksTest, EveryOperationReportsTheErrorOfItsArea) {
    struct Case {
        const char* operation;
        Lock lock;
        std::function<std::optional<AppError>(Store&)> run;
        AppError expected;
    };
    const NoteWrite note{"", "6f9619ff-8b86-4d01-b42d-00cf4fc964ff", "x", false, 0, false};
    const std::vector<Case> cases = {
        {"read_revision", Lock::store, [](Store& s) { return error_of(read_revision(s)); },
         kStateLock},
        {"read_catalog_state", Lock::store,
         [](Store& s) { return error_of(read_catalog_state(s)); }, kStateLock},
        {"hold_exclusive", Lock::store, [](Store& s) { return error_of(hold_exclusive(s)); },
         kStateLock},
        {"load_overview", Lock::store, [](Store& s) { return error_of(load_overview(s)); },
         kStateLock},
        {"list_resources", Lock::store,
         [](Store& s) {
             return error_of(list_resources(s, ResourceQuery{std::nullopt, "all", "modified", 0}));
         },
         kStateLock},
        {"load_notes", Lock::store, [](Store& s) { return error_of(load_notes(s)); }, kStateLock},
        {"save_note", Lock::store,
         [&](Store& s) {
             NoteWrite write = note;
             write.scope = note_scope(s);
             return error_of(save_note(s, write));
         },
         kStateLock},
        {"timeline_page", Lock::store,
         [](Store& s) { return error_of(timeline_page(s, month_request())); }, kStateLock},
        {"timeline_page", Lock::calendar_cache,
         [](Store& s) { return error_of(timeline_page(s, month_request())); }, kCalendarCache},
        {"load_locations", Lock::store, [](Store& s) { return error_of(load_locations(s)); },
         kStateLock},
        {"revalidate_locators", Lock::store,
         [](Store& s) { return error_of(revalidate_locators(s)); }, kLocationChanged},
        {"hold_scan_writer", Lock::scan_writer,
         [](Store& s) { return error_of(hold_scan_writer(s)); }, kScanWriter},
        {"hold_scan_writer", Lock::store, [](Store& s) { return error_of(hold_scan_writer(s)); },
         kStateLock},
    };
    for (const auto& c : cases) {
        open_store(platform::system_file_system());  // a Store whose locks are all sound
        poison(*store_, c.lock);
        EXPECT_EQ(c.run(*store_), c.expected) << c.operation;
        EXPECT_EQ(c.run(*store_), c.expected) << c.operation << ", asked again";
    }
}

// The scan writer's pair is released as a whole, whether it is handed back or fails half-way.
TEST_F(PoisonedLocksTest, ScanWriteLockIsReleasedWholeAndPoisonsOnlyTheMutex) {
    { ASSERT_TRUE(hold_scan_writer(*store_)); }
    EXPECT_TRUE(hold_exclusive(*store_));  // the shared hold of the store lock is gone

    poison(*store_, Lock::scan_writer);
    EXPECT_TRUE(store_->locks.scan_writer_poisoned());
    EXPECT_FALSE(store_->locks.store_lock_poisoned());  // a shared holder never poisons
    EXPECT_TRUE(read_revision(*store_));

    open_store(platform::system_file_system());
    poison(*store_, Lock::store);
    EXPECT_EQ(hold_scan_writer(*store_).error(), kStateLock);
    // The mutex was taken first and released again on the failure: taking it again does not
    // wait, and meets the poisoned store lock once more.
    EXPECT_EQ(hold_scan_writer(*store_).error(), kStateLock);
    EXPECT_FALSE(store_->locks.scan_writer_poisoned());
}

}  // namespace
}  // namespace ferncrest::core
