/*
 * Fetches the pending release's package into the cache, continuing a partial file, then verifies
 * and stages it. The release and its mirrors give the list of addresses; each attempt takes its
 * offset from the size of the file on disk, asks for the rest, and appends or replaces according
 * to the answer. The file itself thus carries what has been fetched from one attempt to the next,
 * and on to a later download. Staging begins once an attempt has succeeded: the whole file is read
 * back and verified before its record is written and the update is marked ready.
 */
#include "updates/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "base/url.h"
#include "net/http_client.h"
#include "updates/async_sleep.h"
#include "updates/cache_files.h"
#include "updates/cache_io.h"
#include "updates/http_status_text.h"
#include "updates/package_files.h"
#include "updates/package_verification.h"
#include "updates/update_failures.h"

namespace ferncrest::updates {
namespace {

using boost::asio::awaitable;

constexpr int kAttempts = 3;

// Where one attempt starts: the size of the package file, 0 when it (or its folder) is missing.
core::Result<uint64_t> starting_offset(const std::filesystem::path& path) {
    auto size = file_length(path);
    if (!size) {
        // A path component that is not a folder counts as a missing file too; opening the package
        // file for writing then reports the failure.
        if (is_not_found(size.error()) || size.error() == std::errc::not_a_directory) {
            return uint64_t{0};
        }
        return core::fail(update_storage());
    }
    return *size;
}

// One request for the package, written into the package file.
class Attempt {
  public:
    Attempt(const Updates& updates, net::HttpClient& client, const std::filesystem::path& path,
            DownloadProgress& progress)
        : timings_(updates.settings().timings), client_(client), path_(path), progress_(progress) {}

    awaitable<core::Status> run(const std::string& url) {
        // The size is read afresh for each attempt, so bytes written before an earlier attempt
        // broke off can be built upon.
        FC_CO_TRY(const uint64_t offset, starting_offset(path_));
        // Removing the oversized file lets the next attempt start from 0, where keeping it would
        // fail that one as well.
        if (offset > kPackageSizeLimit) {
            (void)remove_file(path_);  // failing or not, the attempt fails with update_storage
            co_return core::fail(update_storage());
        }
        net::HttpRequest request;
        request.url = url;
        // Offsets and lengths must count the package's own bytes. With a compressed body, the size
        // of the file would be no use as the start of a range.
        request.headers.push_back({"Accept-Encoding", "identity"});
        if (offset > 0) {
            // The range has no end: with 1,000 bytes on disk, "bytes=1000-" skips bytes 0 to 999
            // and asks for all the rest.
            request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
        }
        auto sending = client_.get(std::move(request), net::WaitLimit{{}, timings_.response_head});
        auto response = co_await std::move(sending);
        if (!response) {
            co_return core::fail(update_failed_error(response.error().detail));
        }
        FC_CO_TRY(const bool resume, read_status(*response, offset));
        const uint64_t start = resume ? offset : 0;
        std::optional<uint64_t> total;
        if (auto length = response->content_length()) {
            // Content-Length counts this response's body only, so 1,000 bytes on disk and a length
            // of 500 make a total of 1,500. Comparing with the room left under the limit comes
            // before the sum, which therefore cannot overflow.
            if (*length > kPackageSizeLimit - std::min(start, kPackageSizeLimit)) {
                co_return core::fail(update_storage());
            }
            total = start + *length;
        }
        auto receiving = receive_body(*response, start, total, resume);
        co_return co_await std::move(receiving);
    }

  private:
    // Whether the response continues the file (true) or replaces it (false); a failure for any
    // answer that is neither.
    core::Result<bool> read_status(const net::HttpResponse& response, uint64_t offset) {
        const long status = response.status();
        if (status == 200) {
            return false;
        }
        // A 206 is taken only when a range was asked for, and it must begin exactly at the end of
        // the file, or the appended bytes would leave a gap or an overlap. For offset 1,000,
        // "bytes 1000-1499/1500" passes; the dash in the expected text keeps "bytes 10000-" from
        // matching.
        if (status == 206 && offset > 0) {
            const auto range = response.header("Content-Range");
            const std::string expected = "bytes " + std::to_string(offset) + "-";
            if (!range || !net::is_header_text(*range) || !range->starts_with(expected)) {
                return core::fail(update_failed_error("invalid Content-Range"));
            }
            return true;
        }
        // The server has nothing to send from this offset, for instance because the file is
        // already as long as the package. With the file gone, the next attempt sends no Range and
        // fetches the whole.
        if (status == 416) {
            if (remove_file(path_)) {
                return core::fail(update_storage());
            }
            return core::fail(update_failed_error("range rejected; restarting download"));
        }
        return core::fail(update_failed_error(status_text(status)));
    }

    awaitable<core::Status> receive_body(net::HttpResponse& response, uint64_t downloaded,
                                         std::optional<uint64_t> total, bool resume) {
        // The old bytes are truncated only here, once a 200 has arrived, so a request that fails
        // earlier leaves the partial file as it was.
        UniqueFd file(::open(path_.c_str(),
                             O_WRONLY | O_CREAT | O_CLOEXEC | (resume ? O_APPEND : O_TRUNC), 0644));
        if (!file) {
            co_return core::fail(update_storage());
        }
        progress_.report(downloaded, total);
        while (true) {
            auto reading = response.next_piece(net::WaitLimit{{}, timings_.body_chunk});
            auto piece = co_await std::move(reading);
            // Pieces already written stay in the file after a failed read; the next attempt
            // resumes behind them.
            if (!piece) {
                co_return core::fail(update_failed_error(piece.error().detail));
            }
            if (!*piece) {
                break;
            }
            const std::string& bytes = **piece;
            // Checked for each piece as well, since the response may announce no length. The count
            // never passes the limit, so the subtraction cannot wrap.
            if (bytes.size() > kPackageSizeLimit - downloaded) {
                co_return core::fail(update_storage());
            }
            downloaded += bytes.size();
            if (write_all(file.get(), bytes)) {
                co_return core::fail(update_storage());
            }
            progress_.report(downloaded, total);
        }
        // A body that stops early is noticed here only if a length was announced; otherwise its
        // end is taken as the end of the package.
        if (total && downloaded != *total) {
            co_return core::fail(update_failed_error("incomplete body"));
        }
        // The flush and the close are both checked because a write error may show only there.
        if (::fsync(file.get()) != 0 || file.close()) {
            co_return core::fail(update_storage());
        }
        co_return core::Status();
    }

    // These are references only: the client, the path and the progress live in download_update's
    // frame, which outlasts the attempts.
    const UpdateTimings& timings_;
    net::HttpClient& client_;
    const std::filesystem::path& path_;
    DownloadProgress& progress_;
};

// Removes the packages of other releases; a failed removal is reported and the rest go on.
core::Status remove_stale_packages(const std::filesystem::path& cache_dir,
                                   const std::filesystem::path& current) {
    auto names = list_folder(cache_dir);
    // A folder that cannot be listed fails the staging, unlike a single file that cannot be
    // removed.
    if (!names) {
        return core::fail(update_storage());
    }
    for (const std::string& name : *names) {
        const auto path = cache_dir / name;
        if (path == current || !is_package_file_name(name)) {
            continue;
        }
        if (auto error = remove_file(path)) {
            print_update_line(kStaleCleanupLinePrefix, error.message());
        }
    }
    return {};
}

// Verifies the downloaded package and stages it.
core::Status stage_package(Updates& updates, StatusEvents& events, const UpdateRelease& release,
                           const std::filesystem::path& path) {
    // The package is read back from disk because a resumed file also holds bytes that this run did
    // not receive.
    FC_TRY(const std::string package, read_package(path));
    if (auto verified = verify_package(updates.settings().pubkey, release, package); !verified) {
        // A refused package must go, or the next download would resume from the same bad bytes.
        if (remove_file(path)) {
            return core::fail(update_storage());
        }
        return core::fail(update_failed_error(verified.error()));
    }
    // The order matters: the ready file is written only for a verified package, and older packages
    // go only after that write has succeeded. The replace handler puts U+FFFD in place of invalid
    // UTF-8, where the default handler would throw.
    FC_TRY_VOID(write_json_atomic(
        updates.cache_dir() / kReadyFileName,
        release.raw.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    FC_TRY_VOID(remove_stale_packages(updates.cache_dir(), path));
    mark_ready(updates, events, package.size());
    return {};
}

}  // namespace

Expected<std::vector<std::string>, std::string> download_candidates(const UpdateRelease& release) {
    std::vector<std::string> candidates{release.download_url};
    const auto mirrors = release.raw.is_object() ? release.raw.find("mirrors") : release.raw.end();
    if (mirrors == release.raw.end() || !mirrors->is_array()) {
        return candidates;
    }
    for (const auto& mirror : *mirrors) {
        // One bad element fails the whole list, so download_update then tries no address at all,
        // not even the release's own.
        if (!mirror.is_string()) {
            return unexpected(std::string("invalid mirror"));
        }
        auto url = base::parse_url(mirror.get_ref<const std::string&>());
        if (!url) {
            return unexpected(std::string("invalid mirror"));
        }
        if (url->scheme() != "https") {
            return unexpected(std::string("HTTPS mirror required"));
        }
        candidates.push_back(url->href());
    }
    return candidates;
}

namespace {

// Up to three attempts; the error of the last one when all failed.
awaitable<core::Status> run_attempts(Attempt& attempt, const std::vector<std::string>& candidates,
                                     std::chrono::milliseconds pause_unit) {
    core::Status outcome;
    for (int n = 0; n < kAttempts; ++n) {
        if (n > 0) {
            auto pause = sleep_for(pause_unit * n);
            co_await std::move(pause);
        }
        // With two candidates the attempts use the first, the second and the second again; a
        // fourth candidate is never reached. The list must not be empty, or size() - 1 would wrap;
        // download_candidates ensures this by putting the release's address in first.
        const std::string& url = candidates[std::min<size_t>(n, candidates.size() - 1)];
        auto running = attempt.run(url);
        outcome = co_await std::move(running);
        if (outcome) {
            break;
        }
    }
    co_return outcome;
}

}  // namespace

awaitable<core::Status> download_update(Updates& updates, StatusEvents& events) {
    // Held by value, so the release stays the same across the suspensions below.
    const std::optional<UpdateRelease> release = updates.pending();
    if (!release) {
        co_return core::fail(update_failed_error("no candidate"));
    }
    const auto path = package_path(updates.cache_dir(), *release);
    mark_downloading(updates, events);

    const UpdaterSettings& settings = updates.settings();
    net::HttpClientOptions options;
    options.schemes = net::Schemes::https;
    options.connect_timeout = settings.timings.connect;
    options.user_agent = updater_user_agent(updates.current_version());
    options.ca_file = settings.extra_ca_file;
    auto client = net::HttpClient::create(std::move(options));
    if (!client) {
        co_return core::fail(update_failed_error(client.error().detail));
    }
    auto candidates = download_candidates(*release);
    if (!candidates) {
        co_return core::fail(update_failed_error(candidates.error()));
    }

    DownloadProgress progress(updates, events, DownloadProgress::Clock::now());
    Attempt attempt(updates, *client, path, progress);
    auto attempts = run_attempts(attempt, *candidates, settings.timings.retry_pause_unit);
    // A failure of all attempts ends the download here. Staging lies outside the attempts, so a
    // package that fails verification is not fetched again in this run.
    FC_CO_TRY_VOID(co_await std::move(attempts));
    co_return stage_package(updates, events, *release, path);
}

}  // namespace ferncrest::updates
