/*
 * Pins down the edge cases of small base helpers: UTF-8 checking and repair, UUIDs, time
 * conversion, locks that become poisoned when a writer unwinds, strict JSON and the early return
 * of Expected. The groups share no state. The small functions near the end give the FC_TRY macros
 * a chain of calls that can fail at either step.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/expected.h"
#include "base/json_strict.h"
#include "base/owned_lock.h"
#include "base/poison_lock.h"
#include "base/time.h"
#include "base/utf8.h"
#include "base/uuid.h"

namespace ferncrest::base {
namespace {

TEST(Utf8, ValidityAndRepair) {
    struct Case {
        std::string input;
        bool valid;
        std::string repaired;
    };
    // One U+FFFD replaces each byte that cannot belong to a sequence, but a cut-off sequence that
    // began well is replaced as a whole. So C0 AF gives two, E6 96 gives one, and F4 90 80 80,
    // which lies above U+10FFFF, gives four.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xE6\x96\x87\xE4\xBB\xB6", true, "\xE6\x96\x87\xE4\xBB\xB6"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xE6\x96", false, "\xEF\xBF\xBD"},                              // truncated
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
        EXPECT_EQ(replace_invalid_utf8(c.input), c.repaired) << c.input;
    }
}

TEST(Uuid, NewIdsAreVersion4LowerCaseAndParse) {
    const std::string id = new_uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    // Index 14 holds the version digit and index 19 the variant, whose two top bits 10 leave 8, 9,
    // a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_EQ(id, format_uuid(*parse_uuid(id)));
    EXPECT_NE(id, new_uuid_v4());
}

TEST(Uuid, ParsesTheUsualFormsAndRefusesOthers) {
    const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    for (const std::string& ok : {canonical, std::string("67E55044-10B1-426F-9247-BB680E5FE0C8"),
                                  std::string("67e5504410b1426f9247bb680e5fe0c8"),
                                  "{" + canonical + "}", "urn:uuid:" + canonical}) {
        ASSERT_TRUE(parse_uuid(ok).has_value()) << ok;
        EXPECT_EQ(format_uuid(*parse_uuid(ok)), canonical);
    }
    for (const std::string& bad : {std::string(""), std::string("not-a-uuid"), canonical + "0",
                                   std::string("67e55044-10b1-426f-9247_bb680e5fe0c8"),
                                   std::string("g7e55044-10b1-426f-9247-bb680e5fe0c8")}) {
        EXPECT_FALSE(parse_uuid(bad).has_value()) << bad;
    }
}

TEST(Time, MillisecondsDropFractionsAndClampBefore1970) {
    EXPECT_EQ(ms_from_unix(0, 0), 0.0);
    // Fractions are cut, not rounded: 999,999 ns is just short of a millisecond and is dropped,
    // 1,999,999 ns counts as one.
    EXPECT_EQ(ms_from_unix(1, 999'999), 1000.0);
    EXPECT_EQ(ms_from_unix(1, 1'999'999), 1001.0);
    EXPECT_EQ(ms_from_unix(1'700'000'000, 123'456'789), 1'700'000'000'123.0);
    EXPECT_EQ(ms_from_unix(-1, 0), 0.0);
    EXPECT_EQ(ms_from_unix(0, -5), 0.0);
    // Catches a wrong unit: a count in seconds would be about a thousand times smaller.
    EXPECT_GT(now_ms(), 1.6e12);
}

TEST(PoisonLock, ExclusiveHolderUnwindingPoisonsButSharedDoesNot) {
    PoisonableSharedMutex lock;
    try {
        auto shared = lock.lock_shared();
        ASSERT_TRUE(shared);
        throw std::runtime_error("reader fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(lock.is_poisoned());
    try {
        auto guard = lock.lock();
        ASSERT_TRUE(guard);
        throw std::runtime_error("writer fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(lock.is_poisoned());
    // Later takers obtain and release it at once, from any thread, without blocking.
    EXPECT_FALSE(lock.lock());
    std::thread other([&] { EXPECT_FALSE(lock.lock_shared()); });
    other.join();
}

TEST(PoisonLock, GuardTakenDuringUnwindingOnlyPoisonsForNewExceptions) {
    PoisonableMutex lock;
    struct Cleanup {
        PoisonableMutex& lock;
        // The guard is taken and released with the same exception already in flight, so it must
        // compare the state at both moments; merely asking whether an exception is active would
        // poison the lock.
        ~Cleanup() {
            auto guard = lock.lock();  // taken and released while another exception unwinds
        }
    };
    try {
        Cleanup cleanup{lock};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(lock.is_poisoned());
}

TEST(OwnedLock, ValueOnlyThroughTheGuardAndAWriterUnwindingPoisonsIt) {
    OwnedSharedMutex<std::vector<int>> values(3, 7);
    {
        // The inner blocks end each guard before the next is taken; a thread that kept its read
        // guard would block itself in write().
        auto read = values.read();
        ASSERT_TRUE(read);
        EXPECT_EQ((*read)->size(), 3U);
    }
    {
        auto write = values.write();
        ASSERT_TRUE(write);
        (*write)->push_back(8);
    }
    EXPECT_EQ((**values.read()).back(), 8);
    try {
        // The vector is already cleared when the exception leaves, so later readers and writers
        // are refused instead of being given a half-done change.
        auto write = values.write();
        (*write)->clear();
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(values.is_poisoned());
    EXPECT_FALSE(values.read());
    EXPECT_FALSE(values.write());

    OwnedMutex<int> counter(1);
    **counter.lock() += 1;
    EXPECT_EQ(**counter.lock(), 2);
    counter.poison();
    EXPECT_FALSE(counter.lock());
}

TEST(JsonStrict, RefusesRepeatedKeysAndTrailingText) {
    EXPECT_TRUE(parse_json_strict(R"( {"a":1,"b":{"a":2}} )"));
    // Keys are compared within one object: a nested or neighbouring object may use the same name
    // again. A repeat is refused even with an equal value.
    EXPECT_TRUE(parse_json_strict(R"([{"a":1},{"a":2}])"));
    EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})"));
    EXPECT_FALSE(parse_json_strict(R"({"x":{"a":1,"a":1}})"));
    EXPECT_FALSE(parse_json_strict(R"({"a":1} x)"));
    EXPECT_FALSE(parse_json_strict(""));
    EXPECT_EQ((*parse_json_strict(R"({"a":[1,{"b":null}]})"))["a"][1].count("b"), 1u);
}

}  // namespace
}  // namespace ferncrest::base

namespace {

ferncrest::Expected<int, std::string> parse_digit(char c) {
    if (c < '0' || c > '9') {
        return ferncrest::unexpected(std::string("not a digit: ") + c);
    }
    return c - '0';
}

ferncrest::Expected<void, std::string> check_even(int n) {
    if (n % 2 != 0) {
        return ferncrest::unexpected(std::string("odd"));
    }
    return {};
}

ferncrest::Expected<int, std::string> even_digit_times_ten(char c) {
    // FC_TRY returns the error from this function at once, or binds the value. '4' passes both
    // steps and gives 40, 'x' stops here, and '3' stops at check_even.
    FC_TRY(const int digit, parse_digit(c));
    FC_TRY_VOID(check_even(digit));
    return digit * 10;
}

}  // namespace

TEST(Expected, TryReturnsTheFirstFailureOrContinuesWithTheValue) {
    EXPECT_EQ(*even_digit_times_ten('4'), 40);
    EXPECT_EQ(even_digit_times_ten('x').error(), "not a digit: x");
    EXPECT_EQ(even_digit_times_ten('3').error(), "odd");
}
