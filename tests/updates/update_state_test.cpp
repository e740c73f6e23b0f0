// The updater's status record, its transitions and events, the progress throttle and the guard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "tests/updates/update_test_support.h"
#include "updates/preferences.h"
#include "updates/update_failures.h"
#include "updates/update_state.h"

namespace ferncrest::updates {
namespace {

using testing::RecordingEvents;
using Clock = std::chrono::steady_clock;

// The signature is derived from the version ("1.4.0" gives "sig-1.4.0"), so a test can tell which
// release is pending by its signature alone.
UpdateRelease release_of(const std::string& version, std::optional<std::string> notes) {
    return UpdateRelease{version, std::move(notes), "https://127.0.0.1/p", "sig-" + version,
                         nlohmann::json::object()};
}

// The phase and the flag passed to Updates are set from the same argument so that they agree. The
// revision is left at its default of zero, which the tests rely on when they expect 1 after the
// first transition. The folder need not exist, because these tests only touch the record in
// memory.
std::shared_ptr<Updates> fresh(bool configured = true) {
    UpdateState initial;
    initial.status.current_version = "1.3.5";
    initial.status.phase = configured ? UpdatePhase::idle : UpdatePhase::unconfigured;
    return std::make_shared<Updates>("/nonexistent/updates", configured, UpdaterSettings{},
                                     std::move(initial));
}

// Compares whole strings, so a change in key order or number format fails as well as a wrong
// value. Absent optionals are written as null rather than left out, and byte counts carry a
// decimal point: 0 becomes 0.0 and 1024 becomes 1024.0.
TEST(UpdateStatusJson, EveryKeyInOrderWithFloatingNumbers) {
    UpdateStatus status;
    status.revision = 7;
    status.phase = UpdatePhase::downloading;
    status.current_version = "1.3.5";
    status.version = "1.4.0";
    status.notes = std::nullopt;
    status.downloaded = 0;
    status.total = std::nullopt;
    status.automatic_download = true;
    EXPECT_EQ(serialize_update_status(status),
              R"({"revision":7,"phase":"downloading","current_version":"1.3.5","version":"1.4.0",)"
              R"("notes":null,"downloaded":0.0,"total":null,"automatic_download":true,)"
              R"("error":null})");
    // Changes only some fields of the same record. The serializer writes what it is given: version
    // stays "1.4.0" here, although mark_up_to_date would have cleared it.
    status.phase = UpdatePhase::up_to_date;
    status.downloaded = 1024;
    status.total = 2048;
    status.error = update_failed();
    EXPECT_EQ(serialize_update_status(status),
              R"({"revision":7,"phase":"up_to_date","current_version":"1.3.5","version":"1.4.0",)"
              R"("notes":null,"downloaded":1024.0,"total":2048.0,"automatic_download":true,)"
              R"("error":{"code":"update_failed","message":"更新检查或签名校验失败，当前版本仍可)"
              R"(使用，请重试","message_en":"Update checking or signature verification failed. )"
              R"(Keep using this version and try again."}})");
}

TEST(UpdateState, EveryTransitionRaisesRevisionByOneAndEmitsItsCopy) {
    auto updates = fresh();
    RecordingEvents events;
    const UpdateRelease release = release_of("1.4.0", "Fixes");

    mark_checking(*updates, events);
    mark_available(*updates, events, release);
    mark_downloading(*updates, events);
    // A new DownloadProgress publishes its first report whatever the time, so this call yields
    // exactly one event.
    DownloadProgress(*updates, events, Clock::now()).report(10, 100);
    mark_ready(*updates, events, 100);
    // The phase is ready at this point, so the error is recorded without leaving it. That is why
    // the expected phases hold ready twice before installing.
    mark_update_error(*updates, events, update_failed());
    mark_installing(*updates, events);
    // A failed install goes back to ready, so the downloaded release can be installed again.
    mark_install_failed(*updates, events, update_failed());
    mark_automatic_download(*updates, events, false);
    mark_checking(*updates, events);
    mark_up_to_date(*updates, events);
    mark_ready_restored(*updates, events, release, 55);

    const auto statuses = events.statuses();
    ASSERT_EQ(statuses.size(), 12U);
    for (size_t i = 0; i < statuses.size(); ++i) {
        // The record starts at revision 0, so event 0 carries revision 1 and event 11 carries 12.
        // A skipped or doubled increment would shift every later entry.
        EXPECT_EQ(statuses[i].revision, i + 1);
    }
    // The last event must equal the stored record in full, which shows that the copy is taken
    // after the change.
    EXPECT_EQ(statuses.back(), update_status(*updates));
    using P = UpdatePhase;
    EXPECT_THAT(events.phases(),
                ::testing::ElementsAre(P::checking, P::available, P::downloading, P::downloading,
                                       P::ready, P::ready, P::installing, P::ready, P::ready,
                                       P::checking, P::up_to_date, P::ready));
}

TEST(UpdateState, FieldsEachTransitionChangesAndKeeps) {
    auto updates = fresh();
    RecordingEvents events;
    const UpdateRelease release = release_of("1.4.0", "Fixes");

    mark_available(*updates, events, release);
    auto s = update_status(*updates);
    EXPECT_EQ(s.version, "1.4.0");
    EXPECT_EQ(s.notes, "Fixes");
    EXPECT_EQ(s.downloaded, 0);
    EXPECT_EQ(s.total, std::nullopt);
    // The signature is not part of the published status; it is read from the pending release kept
    // beside it.
    EXPECT_EQ(updates->pending()->signature, "sig-1.4.0");

    // No total is known here, and the 40 bytes reported must survive the error that follows.
    DownloadProgress(*updates, events, Clock::now()).report(40, std::nullopt);
    mark_update_error(*updates, events, update_failed());
    s = update_status(*updates);
    EXPECT_EQ(s.phase, UpdatePhase::error);
    EXPECT_EQ(s.error, update_failed());
    EXPECT_EQ(s.version, "1.4.0");  // kept
    EXPECT_EQ(s.downloaded, 40);
    EXPECT_TRUE(updates->pending());

    mark_downloading(*updates, events);  // clears the error
    EXPECT_EQ(update_status(*updates).error, std::nullopt);
    // One size fills both figures: 77 becomes downloaded and total, replacing the earlier 40 and
    // unknown total.
    mark_ready(*updates, events, 77);
    mark_update_error(*updates, events, update_storage());  // "ready" stays "ready"
    s = update_status(*updates);
    EXPECT_EQ(s.phase, UpdatePhase::ready);
    EXPECT_EQ(s.error, update_storage());
    EXPECT_EQ(s.downloaded, 77);
    EXPECT_EQ(s.total, 77);
    mark_installing(*updates, events);  // keeps the error
    EXPECT_EQ(update_status(*updates).error, update_storage());
    mark_checking(*updates, events);  // clears it
    EXPECT_EQ(update_status(*updates).error, std::nullopt);

    // Clears what describes a release, including the pending one, but leaves the byte counts
    // alone.
    mark_up_to_date(*updates, events);
    s = update_status(*updates);
    EXPECT_EQ(s.version, std::nullopt);
    EXPECT_EQ(s.notes, std::nullopt);
    EXPECT_EQ(s.downloaded, 77);  // the last download's figures stay
    EXPECT_EQ(s.total, 77);
    EXPECT_FALSE(updates->pending());

    // Restoring starts from a record with no pending release, so it has to set the release, the
    // phase and the size by itself.
    mark_ready_restored(*updates, events, release_of("1.5.0", std::nullopt), 9);
    s = update_status(*updates);
    EXPECT_EQ(s.phase, UpdatePhase::ready);
    EXPECT_EQ(s.version, "1.5.0");
    EXPECT_EQ(s.notes, std::nullopt);
    EXPECT_EQ(s.total, 9);
    EXPECT_EQ(updates->pending()->version, "1.5.0");
}

TEST(UpdateState, ErrorInAnUnconfiguredBuildStaysUnconfigured) {
    auto updates = fresh(false);
    RecordingEvents events;
    // An unconfigured build keeps its phase and only gains the error, unlike the configured case
    // above, where the phase becomes error.
    mark_update_error(*updates, events, update_unconfigured());
    EXPECT_EQ(update_status(*updates).phase, UpdatePhase::unconfigured);
    EXPECT_EQ(update_status(*updates).error, update_unconfigured());
}

TEST(UpdateState, RevisionWrapsToZero) {
    UpdateState initial;
    // The revision is an unsigned 32-bit number, so 4294967295 plus one is 0. Readers therefore
    // can't assume that a later status has a larger revision.
    initial.status.revision = std::numeric_limits<uint32_t>::max();
    Updates updates("/x", true, UpdaterSettings{}, std::move(initial));
    RecordingEvents events;
    mark_checking(updates, events);
    EXPECT_EQ(update_status(updates).revision, 0U);
}

TEST(UpdateState, FailedEmissionIsPrintedAndTheChangeStands) {
    auto updates = fresh();
    RecordingEvents events;
    // The recorder now answers each emission with the text "the window is gone", which must appear
    // after the printed prefix.
    events.set_failing(true);
    ::testing::internal::CaptureStderr();
    mark_checking(*updates, events);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "更新状态通知失败: the window is gone\n");
    EXPECT_EQ(update_status(*updates).phase, UpdatePhase::checking);
    // The transition is not undone or repeated when its event fails: the revision has risen once.
    EXPECT_EQ(update_status(*updates).revision, 1U);
}

TEST(UpdateState, ProgressIsThrottledExceptAtTheTotal) {
    auto updates = fresh();
    RecordingEvents events;
    const auto start = Clock::now();
    // Times are passed in, so the test needs no sleeping. The reports place the interval between
    // 50 and 120 ms: 50 ms after the last published report is dropped, 120 ms is let through.
    DownloadProgress progress(*updates, events, start);
    progress.report(0, 300, start);                                     // first: always
    progress.report(50, 300, start + std::chrono::milliseconds(50));    // too soon
    progress.report(100, 300, start + std::chrono::milliseconds(120));  // published
    progress.report(300, 300, start + std::chrono::milliseconds(130));  // total: always
    // Being past the total is not the same as being at it: 310 of 300 gets no exemption, and only
    // 10 ms have passed since the last event.
    progress.report(310, 300, start + std::chrono::milliseconds(140));  // too soon
    progress.report(400, std::nullopt, start + std::chrono::milliseconds(300));
    progress.report(500, std::nullopt, start - std::chrono::seconds(5));  // clock went back
    const auto statuses = events.statuses();
    // Of seven reports, those at 0, 120, 130 and 300 ms are published. The one dated before the
    // start is dropped like one that comes too soon.
    ASSERT_EQ(statuses.size(), 4U);
    EXPECT_EQ(statuses[0].downloaded, 0);
    EXPECT_EQ(statuses[1].downloaded, 100);
    EXPECT_EQ(statuses[2].downloaded, 300);
    EXPECT_EQ(statuses[2].total, 300);
    EXPECT_EQ(statuses[3].downloaded, 400);
    EXPECT_EQ(statuses[3].total, std::nullopt);
}

TEST(UpdateGuard, OnePermitAtATime) {
    UpdateGuard guard;
    auto first = guard.try_acquire();
    ASSERT_TRUE(first);
    EXPECT_FALSE(guard.try_acquire());
    // Releases early while the permit object itself lives on until the end of the test.
    first->release();
    auto second = guard.try_acquire();
    EXPECT_TRUE(second);
    {
        auto moved = std::move(*second);
        // Moving hands the permit over without freeing it, so the guard stays taken while the new
        // owner lives.
        EXPECT_FALSE(guard.try_acquire());
    }
    // The end of the block destroyed the new owner and freed the guard, although the emptied
    // objects are still in scope.
    EXPECT_TRUE(guard.try_acquire());
}

}  // namespace
}  // namespace ferncrest::updates
