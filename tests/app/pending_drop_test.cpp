/*
 * Checks the life of one file drop by calling free functions on a plain DropSlot, with no shell or
 * real clock. A drop is begun with a token, filled with screened items, claimed for an import,
 * then released, or its claim is abandoned so that it can be claimed again; cancelling can end it
 * in between. The functions share the slot's optional pending drop and tell a current drop from a
 * stale one by its token. Time goes in as an argument, so ages are exact. Tests build the slot
 * directly in the state they need and then inspect both the returned value and what is left in the
 * slot.
 */
#include "app/pending_drop.h"

#include <gtest/gtest.h>

namespace ferncrest::app {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The base time is well above zero so that a case can place the current time before the drop. Ages
// are written as offsets from it.
const MonotonicTime kDropped = MonotonicTime(seconds(1000));
constexpr std::string_view kToken = "00000000-0000-4000-8000-000000000001";

// The id is the same for all items, so tests can tell items apart only by path.
core::IngestItem item(std::string path) {
    return core::IngestItem{std::move(path), "id", std::nullopt};
}

// Only the path and the status vary, because these are what the release tests decide by.
core::ImportItem imported(std::string path, std::string status) {
    return core::ImportItem{std::move(path), std::move(status), std::nullopt, std::nullopt,
                            std::nullopt};
}

// A slot holding a drop of `kToken` in the given state.
DropSlot slot_with(bool ready, bool in_progress, std::optional<DropDestination> target,
                   std::vector<core::IngestItem> items = {item("/a"), item("/b")}) {
    // An unready drop gets an empty item list whatever the caller passes, which matches what
    // begin_drop leaves behind before screening.
    DropSlot slot;
    // The fields are filled by position. The two flags come last as in_progress, then ready, the
    // reverse of this helper's parameters; swapping them would still compile and quietly turn a
    // screening drop into an importing one.
    slot.pending =
        PendingDrop{std::string(kToken), ready ? std::move(items) : std::vector<core::IngestItem>{},
                    std::move(target),   kDropped,
                    in_progress,         ready};
    return slot;
}

// Folds success and failure into one string so that a table row needs a single expected value.
std::string code_of(const core::Result<std::vector<core::IngestItem>>& claimed) {
    return claimed ? "claimed" : claimed.error().code;
}

// The age test comes before the token, screening and importing tests. An old drop is removed even
// when the caller's token is wrong: at 400 s the token "other" empties the slot, while at 0 s the
// same token gets the same error code and leaves the drop in place.
TEST(ClaimDrop, DecidesInItsOrder) {
    const DropDestination none;
    const DropDestination w1 = "w1";
    // The target has three states: an unset outer optional means no destination is fixed yet, a
    // set one holding none means it is fixed to no workspace, and a set one holding "w1" means
    // that workspace. Only the first accepts whatever is requested.
    struct Case {
        const char* what;
        std::optional<DropSlot> slot;  // none: empty slot
        std::string_view token;
        DropDestination requested;
        // May be negative, for a clock that reads earlier than the drop's creation; such a drop
        // counts as fresh.
        milliseconds after;
        std::string expected;
        bool slot_emptied;
    };
    // The age limit includes its end: 299,900 ms can still be claimed, 300,000 ms is expired.
    // Tokens and workspace ids must match in full, so one extra character, even a trailing space,
    // is a mismatch.
    const Case cases[] = {
        {"empty slot", std::nullopt, kToken, none, milliseconds(0), "expired_drop", true},
        {"299.9 s old", slot_with(true, false, std::nullopt), kToken, none, milliseconds(299'900),
         "claimed", false},
        {"300 s old", slot_with(true, false, std::nullopt), kToken, none, milliseconds(300'000),
         "expired_drop", true},
        {"old, another token", slot_with(true, false, std::nullopt), "other", none,
         milliseconds(400'000), "expired_drop", true},
        {"old while screening", slot_with(false, false, std::nullopt), kToken, none,
         milliseconds(300'000), "expired_drop", true},
        {"old while importing", slot_with(true, true, none), kToken, none, milliseconds(300'000),
         "expired_drop", true},
        {"clock behind the drop", slot_with(true, false, std::nullopt), kToken, none,
         milliseconds(-5'000), "claimed", false},
        {"another token", slot_with(true, false, std::nullopt), "other", none, milliseconds(0),
         "expired_drop", false},
        {"a longer token", slot_with(true, false, std::nullopt), std::string(kToken) + "x", none,
         milliseconds(0), "expired_drop", false},
        {"screening", slot_with(false, false, std::nullopt), kToken, none, milliseconds(0),
         "drop_preparing", false},
        {"importing", slot_with(true, true, none), kToken, none, milliseconds(0),
         "drop_in_progress", false},
        {"unset target, workspace", slot_with(true, false, std::nullopt), kToken, w1,
         milliseconds(0), "claimed", false},
        {"none fixed, none asked", slot_with(true, false, none), kToken, none, milliseconds(0),
         "claimed", false},
        {"none fixed, workspace asked", slot_with(true, false, none), kToken, w1, milliseconds(0),
         "drop_target_changed", false},
        {"workspace fixed, none asked", slot_with(true, false, w1), kToken, none, milliseconds(0),
         "drop_target_changed", false},
        {"workspace fixed, another asked", slot_with(true, false, w1), kToken, "w2",
         milliseconds(0), "drop_target_changed", false},
        {"workspace fixed, a longer id asked", slot_with(true, false, w1), kToken, "w1 ",
         milliseconds(0), "drop_target_changed", false},
        {"workspace fixed, same asked", slot_with(true, false, w1), kToken, w1, milliseconds(0),
         "claimed", false},
    };
    for (const Case& c : cases) {
        // Each row works on its own copy, since claiming changes the slot and the table is const.
        DropSlot slot = c.slot.value_or(DropSlot{});
        const std::optional<PendingDrop> before = slot.pending;
        auto claimed = claim_drop(slot, c.token, c.requested, kDropped + c.after);
        EXPECT_EQ(code_of(claimed), c.expected) << c.what;
        EXPECT_EQ(!slot.pending, c.slot_emptied) << c.what;
        if (claimed) {
            ASSERT_EQ(claimed->size(), 2u) << c.what;
            EXPECT_EQ((*claimed)[1].path, "/b");
            EXPECT_TRUE(slot.pending->in_progress) << c.what;
            // The type is spelled out to add the outer layer. With deduction,
            // std::optional(c.requested) would copy the optional instead of wrapping it, and a
            // claim for no workspace would then be compared with an unset target.
            EXPECT_EQ(slot.pending->target, std::optional<DropDestination>(c.requested)) << c.what;
            EXPECT_EQ(slot.pending->items.size(), 2u) << c.what;  // kept until released
        } else if (slot.pending) {
            // A refusal that keeps the drop must not mark it as importing or fix its target, or
            // the next valid claim would be turned away.
            EXPECT_EQ(slot.pending->in_progress, before->in_progress) << c.what;
            EXPECT_EQ(slot.pending->target, before->target) << c.what;
        }
    }
}

// The expired error is compared whole, which pins its code and both languages. The other refusals
// are checked in one language each, as their codes are covered by the table above.
TEST(ClaimDrop, ErrorsCarryBothTexts) {
    DropSlot empty;
    auto expired = claim_drop(empty, kToken, std::nullopt, kDropped);
    EXPECT_EQ(expired.error(), core::AppError::make("expired_drop", "拖入记录已过期，请重新拖入",
                                                    "The drop has expired. Drop the files again."));
    DropSlot screening = slot_with(false, false, std::nullopt);
    EXPECT_EQ(claim_drop(screening, kToken, std::nullopt, kDropped).error().message_en,
              "The dropped files are being checked. Please wait.");
    DropSlot importing = slot_with(true, true, std::nullopt);
    EXPECT_EQ(claim_drop(importing, kToken, std::nullopt, kDropped).error().message,
              "正在处理这次拖入，请稍候");
    DropSlot fixed = slot_with(true, false, DropDestination("w1"));
    EXPECT_EQ(claim_drop(fixed, kToken, std::nullopt, kDropped).error().message_en,
              "The drop destination has changed. Drop the files again.");
}

// Results are matched to items by path, not by position. With items /a, /b, /a, /c and only the
// third result refused, both /a entries stay. Any status other than exactly "not_authorized",
// "failed" included, settles its item.
TEST(ReleaseDrop, KeepsOnlyWhatWasNotAuthorized) {
    struct Case {
        const char* what;
        std::vector<core::ImportItem> result;
        std::vector<std::string> kept;  // empty: the drop is gone
    };
    const Case cases[] = {
        {"all settled",
         {imported("/a", "added"), imported("/b", "already_present"), imported("/a", "failed"),
          imported("/c", "added")},
         {}},
        {"one refused",
         {imported("/a", "added"), imported("/b", "not_authorized"), imported("/a", "failed"),
          imported("/c", "failed")},
         {"/b"}},
        {"a repeated path refused once keeps both",
         {imported("/a", "added"), imported("/b", "added"), imported("/a", "not_authorized"),
          imported("/c", "added")},
         {"/a", "/a"}},
        {"status compared exactly",
         {imported("/a", "Not_authorized"), imported("/b", "not_authorized "), imported("/a", "x"),
          imported("/c", "added")},
         {}},
    };
    for (const Case& c : cases) {
        DropSlot slot = slot_with(true, true, DropDestination("w1"),
                                  {item("/a"), item("/b"), item("/a"), item("/c")});
        release_drop(slot, kToken, core::ImportResult{c.result});
        // When nothing is left to retry the whole drop goes, so there are no fields to look at.
        if (c.kept.empty()) {
            EXPECT_FALSE(slot.pending) << c.what;
            continue;
        }
        ASSERT_TRUE(slot.pending) << c.what;
        std::vector<std::string> kept;
        for (const auto& left : slot.pending->items) {
            kept.push_back(left.path);
        }
        EXPECT_EQ(kept, c.kept) << c.what;
        EXPECT_FALSE(slot.pending->in_progress) << c.what;
        // What is kept can be claimed again, but only for the destination fixed by the first
        // claim.
        EXPECT_EQ(slot.pending->target, std::optional(DropDestination("w1"))) << c.what;
    }
}

// Release acts only on a claimed drop with the same token. The idle drop has the right token and
// results for both its paths, yet keeps its two items because in_progress is false.
TEST(ReleaseDrop, LeavesAnotherDropAndAnIdleDropAlone) {
    const core::ImportResult all_added{{imported("/a", "added"), imported("/b", "added")}};
    DropSlot other = slot_with(true, true, std::nullopt);
    release_drop(other, "another-token", all_added);
    EXPECT_TRUE(other.pending);
    DropSlot idle = slot_with(true, false, std::nullopt);
    release_drop(idle, kToken, all_added);
    EXPECT_EQ(idle.pending->items.size(), 2u);
    DropSlot empty;
    release_drop(empty, kToken, all_added);
    EXPECT_FALSE(empty.pending);
}

// Abandoning clears just the in_progress flag; items and the fixed target stay for another claim.
// Cancelling removes the drop in whatever state it is, as long as the token matches.
TEST(AbandonAndCancel, TouchOnlyTheirOwnToken) {
    DropSlot slot = slot_with(true, true, DropDestination("w1"));
    abandon_claim(slot, "other");
    EXPECT_TRUE(slot.pending->in_progress);
    abandon_claim(slot, kToken);
    EXPECT_FALSE(slot.pending->in_progress);
    EXPECT_EQ(slot.pending->target, std::optional(DropDestination("w1")));
    EXPECT_EQ(slot.pending->items.size(), 2u);

    EXPECT_FALSE(cancel_pending_drop(slot, "other"));
    EXPECT_TRUE(slot.pending);
    for (bool ready : {false, true}) {
        // Passing the same flag twice gives the two busy states: false is a drop still being
        // screened, true is one being imported.
        DropSlot any = slot_with(ready, ready, std::nullopt);
        any.pending->created_at = kDropped - seconds(10'000);  // no age test
        EXPECT_TRUE(cancel_pending_drop(any, kToken));
        EXPECT_FALSE(any.pending);
        // The slot is empty by now, so a repeated cancel reports that it removed nothing.
        EXPECT_FALSE(cancel_pending_drop(any, kToken));
    }
}

// The limit applies to the paths as given, before repeats are removed: 1,001 copies of one path
// are refused, while 1,000 copies pass and come back as a single path. Order follows the first
// occurrence.
TEST(BeginDrop, CountsRepeatsAndKeepsFirstOccurrences) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> distinct;  // empty: refused
    };
    // In the last row the bytes ff and fe are each replaced by U+FFFD, encoded as ef bf bd. The
    // two names become equal and count as one, so the replacement has to happen before repeats are
    // removed.
    const Case cases[] = {
        {"none", {}, {}},
        {"1,001 paths", std::vector<std::string>(1001, "/a"), {}},
        {"1,000 copies of one", std::vector<std::string>(1000, "/a"), {"/a"}},
        {"repeats", {"/b", "/a", "/b", "/c", "/a"}, {"/b", "/a", "/c"}},
        {"invalid UTF-8", {"/x\xff", "/x\xfe"}, {"/x\xef\xbf\xbd"}},
    };
    for (const Case& c : cases) {
        DropSlot slot = slot_with(true, false, std::nullopt);
        // A nonzero start makes the reset visible; it is expected for refused drops as well as
        // accepted ones.
        slot.drag_count = 7;
        auto begun = begin_drop(slot, c.paths, "new-token", kDropped + seconds(1));
        EXPECT_EQ(slot.drag_count, 0u) << c.what;
        if (c.distinct.empty()) {
            ASSERT_FALSE(begun) << c.what;
            EXPECT_EQ(begun.error(),
                      core::AppError::make("invalid_input", "每次请拖入 1–1000 个文件",
                                           "Drop between 1 and 1,000 files at a "
                                           "time."));
            EXPECT_EQ(slot.pending->token, kToken) << c.what;  // the earlier drop stays usable
            EXPECT_TRUE(slot.pending->ready) << c.what;
            continue;
        }
        ASSERT_TRUE(begun) << c.what;
        EXPECT_EQ(*begun, c.distinct) << c.what;
        // An accepted drop replaces the earlier one completely. Its items stay empty and ready
        // stays false until screening reports, and its age counts from the time passed in.
        EXPECT_EQ(slot.pending->token, "new-token");
        EXPECT_FALSE(slot.pending->ready);
        EXPECT_FALSE(slot.pending->in_progress);
        EXPECT_FALSE(slot.pending->target);
        EXPECT_TRUE(slot.pending->items.empty());
        EXPECT_EQ(slot.pending->created_at, kDropped + seconds(1));
    }
}

// Screened items are accepted once, for the matching token, while the drop is unready. This keeps
// a late or repeated screening result from changing a newer, finished or cancelled drop.
TEST(StoreScreenedItems, OnlyTheUnscreenedDropOfItsToken) {
    DropSlot slot;
    ASSERT_TRUE(begin_drop(slot, {"/a"}, "t1", kDropped));
    EXPECT_FALSE(store_screened_items(slot, "t0", {item("/a")}));
    EXPECT_FALSE(slot.pending->ready);
    EXPECT_TRUE(store_screened_items(slot, "t1", {item("/a")}));
    EXPECT_TRUE(slot.pending->ready);
    EXPECT_FALSE(store_screened_items(slot, "t1", {item("/b")}));
    EXPECT_EQ(slot.pending->items.front().path, "/a");
    EXPECT_TRUE(cancel_pending_drop(slot, "t1"));
    // A result that arrives after the cancel must not bring the drop back.
    EXPECT_FALSE(store_screened_items(slot, "t1", {item("/a")}));
    EXPECT_FALSE(slot.pending);
}

}  // namespace
}  // namespace ferncrest::app
