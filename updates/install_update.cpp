/*
 * Installs a staged package: checks under the update guard that an update is ready, stores the
 * resume data, then verifies and installs as one job on the blocking executor. The permit lives in
 * the coroutine's frame, so it is held across the wait for the job. The resume file is written
 * before the installer runs; it stays after a success, and its removal is attempted after a
 * failure.
 */
#include "updates/install_update.h"

#include <array>
#include <string_view>

#include "updates/cache_files.h"
#include "updates/cache_io.h"
#include "updates/package_files.h"
#include "updates/package_verification.h"
#include "updates/resume_file.h"
#include "updates/update_failures.h"

namespace ferncrest::updates {
namespace {

constexpr std::array<std::string_view, 6> kResumeViews = {
    "home", "activity", "settings", "favorites", "workspace", "workspaces",
};

bool is_resume_view(std::string_view view) {
    for (const auto known : kResumeViews) {
        if (view == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

Expected<void, std::string> install_update_job(const std::string& pubkey,
                                               const UpdateRelease& release,
                                               const std::string& package, Installer& installer) {
    // Verification is repeated on the very bytes handed to the installer, since the file in the
    // cache may have changed after staging.
    if (auto verified = verify_package(pubkey, release, package); !verified) {
        return verified;
    }
    return installer.install(package);
}

boost::asio::awaitable<core::Status> install_update(Updates& updates, StatusEvents& events,
                                                    base::BlockingExecutor& blocking,
                                                    std::shared_ptr<Installer> installer,
                                                    core::UpdateResume resume) {
    auto permit = updates.guard().try_acquire();
    if (!permit) {
        co_return core::fail(update_busy());
    }
    UpdateState state = updates.state();
    if (state.status.phase != UpdatePhase::ready) {
        co_return core::fail(update_failed_error("update not ready"));
    }
    if (!state.pending) {
        co_return core::fail(update_failed_error("update missing"));
    }
    UpdateRelease release = std::move(*state.pending);
    auto package = read_package(package_path(updates.cache_dir(), release));
    if (!package) {
        co_return core::fail(std::move(package).error());
    }
    // The last check comes before the first write, so a refused call leaves no new resume file and
    // no changed phase.
    if (!is_resume_view(resume.view)) {
        co_return core::fail(update_failed_error("invalid resume view"));
    }
    const auto resume_path = updates.cache_dir() / kResumeFileName;
    if (auto stored = write_update_resume(resume_path, resume); !stored) {
        co_return core::fail(std::move(stored).error());
    }
    mark_installing(updates, events);

    // The job owns its data: the key is copied and the rest moved in, so it borrows nothing from
    // this frame or the shared settings.
    auto job = [pubkey = updates.settings().pubkey, release = std::move(release),
                package = std::move(*package), installer = std::move(installer)]() {
        return install_update_job(pubkey, release, package, *installer);
    };
    auto outcome = co_await blocking.run(std::move(job));
    // The outer result tells whether the job completed, the inner one whether verification and
    // installation succeeded.
    if (outcome && *outcome) {
        co_return core::Status();
    }
    const std::string detail =
        outcome ? outcome->error() : std::string("the installation job did not complete");
    // A failed removal is only printed, so the caller still gets the error of the installation
    // itself.
    if (auto error = remove_file(resume_path)) {
        print_update_line(kResumeCleanupLinePrefix, error.message());
    }
    core::AppError failure = update_failed_error(detail);
    mark_install_failed(updates, events, failure);
    co_return core::fail(std::move(failure));
}

}  // namespace ferncrest::updates
