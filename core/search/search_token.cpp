/*
 * Stops a search from outside through a flag shared by the copies of its token. The search sees
 * the flag between steps through check_search_cancelled, and inside a running statement through
 * the progress handler that a SearchProgressGuard installs.
 */
#include "core/search/search_token.h"

namespace ferncrest::core {

SearchToken new_search_token() {
    return SearchToken();
}

void cancel_search_token(const SearchToken& token) {
    token.cells()->cancelled.exchange(true, std::memory_order_acq_rel);
}

Status check_search_cancelled(const SearchToken& token) {
    if (token.cells()->cancelled.load(std::memory_order_acquire)) {
        return fail(search_cancelled_error());
    }
    return {};
}

SearchTokenCounters search_token_counters(const SearchToken& token) {
    // The two loads are separate, so the pair may mix moments while a search runs.
    const auto& cells = *token.cells();
    return {cells.progress_ticks.load(std::memory_order_relaxed),
            cells.interrupts.load(std::memory_order_relaxed)};
}

AppError search_cancelled_error() {
    return AppError::make("search_cancelled", "搜索已取消", "Search cancelled.");
}

int search_progress_handler(void* context) {
    auto& cells = *static_cast<SearchToken::Cells*>(context);
    cells.progress_ticks.fetch_add(1, std::memory_order_relaxed);
    if (!cells.cancelled.load(std::memory_order_acquire)) {
        return 0;
    }
    cells.interrupts.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

SearchProgressGuard::SearchProgressGuard(Connection& connection, const SearchToken& token)
    : db_(connection.raw()), cells_(token.cells()) {
    // SQLite keeps one progress handler per connection: this replaces an earlier one, and the
    // destructor clears it without restoring that one.
    sqlite3_progress_handler(db_, kSearchProgressPeriod, search_progress_handler, cells_.get());
}

SearchProgressGuard::~SearchProgressGuard() {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

}  // namespace ferncrest::core
