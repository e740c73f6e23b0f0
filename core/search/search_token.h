// Cancellation of a running search: the token shared by the command that started a search, its
// job, the search itself and the SQLite progress handler that stops a running statement.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// The cancellation token of one search request. Copies share the same cells: a cancelled flag
// that is set once and never cleared, and the progress-tick and interrupt counters of the
// progress handler. A token serves one request and is never reset.
class SearchToken {
  public:
    struct Cells {
        std::atomic<bool> cancelled{false};
        std::atomic<uint64_t> progress_ticks{0};
        std::atomic<uint64_t> interrupts{0};
    };

    SearchToken() : cells_(std::make_shared<Cells>()) {}

    const std::shared_ptr<Cells>& cells() const { return cells_; }

  private:
    std::shared_ptr<Cells> cells_;
};

struct SearchTokenCounters {
    uint64_t progress_ticks = 0;
    uint64_t interrupts = 0;
    bool operator==(const SearchTokenCounters&) const = default;
};

// SQLite virtual-machine steps between two calls of the progress handler.
inline constexpr int kSearchProgressPeriod = 1000;

// A fresh token: not cancelled, both counters 0.
SearchToken new_search_token();
// Sets the cancelled flag (one atomic exchange); safe from any thread, idempotent.
void cancel_search_token(const SearchToken& token);
// search_cancelled when the token is cancelled.
Status check_search_cancelled(const SearchToken& token);
// The progress-tick and interrupt counters, each read atomically.
SearchTokenCounters search_token_counters(const SearchToken& token);
// search_cancelled "搜索已取消" / "Search cancelled.".
AppError search_cancelled_error();

// The progress handler: counts a tick and, once the token is cancelled, counts an interrupt and
// asks SQLite to stop the running statement (which then fails with SQLITE_INTERRUPT).
// `context` is a SearchToken::Cells.
int search_progress_handler(void* context);

// Keeps search_progress_handler installed on a connection (every kSearchProgressPeriod steps)
// for as long as it lives; the handler holds its own reference to the token's cells meanwhile.
class SearchProgressGuard {
  public:
    SearchProgressGuard(Connection& connection, const SearchToken& token);
    SearchProgressGuard(const SearchProgressGuard&) = delete;
    SearchProgressGuard& operator=(const SearchProgressGuard&) = delete;
    ~SearchProgressGuard();

  private:
    sqlite3* db_;
    std::shared_ptr<SearchToken::Cells> cells_;
};

}  // namespace ferncrest::core
