// What both searches do around their statements: the frame (token tests, the shared store lock,
// a leased connection and one read transaction that always ends with "ROLLBACK"), and the
// listed items built from the hits.
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/library/holds.h"
#include "core/records/catalog.h"
#include "core/search/search_sql.h"
#include "core/search/search_token.h"
#include "core/store/store.h"

namespace ferncrest::core {

// Runs `search(connection)` for a search request: the token is tested before the store lock is
// taken (shared) and again before the connection is leased; the search runs inside one
// "BEGIN DEFERRED" transaction. Whatever the search gives, the transaction is rolled back, the
// connection given back and the lock released afterwards, and the search's result is returned
// unchanged (a failed rollback never replaces it).
template <class Search>
auto run_search_frame(Store& store, const SearchToken& token, Search&& search)
    -> decltype(search(std::declval<Connection&>())) {
    FC_TRY_VOID(check_search_cancelled(token));
    FC_TRY(const auto hold, hold_shared(store));
    FC_TRY_VOID(check_search_cancelled(token));
    FC_TRY(auto connection, store.connections.lease(ConnectionUse::read));
    FC_TRY(auto transaction, Transaction::begin(*connection, Transaction::Kind::Deferred));
    return std::forward<Search>(search)(*connection);
}

// The frame for a search whose input is made from the request alone: `prepare()` (a Result) runs
// after the first token test and before the store lock is taken, so that its work never holds
// the lock; then `search(connection, input)` runs in the frame. An input that cannot be made is
// the result without the lock being taken or a connection opened, unless the token was
// cancelled meanwhile (search_cancelled).
template <class Prepare, class Search>
auto run_prepared_search(Store& store, const SearchToken& token, Prepare&& prepare, Search&& search)
    -> decltype(search(std::declval<Connection&>(), *prepare())) {
    FC_TRY_VOID(check_search_cancelled(token));
    auto input = std::forward<Prepare>(prepare)();
    if (!input) {
        FC_TRY_VOID(check_search_cancelled(token));
        return fail(std::move(input).error());
    }
    return run_search_frame(store, token, [&](Connection& connection) {
        return std::forward<Search>(search)(connection, *input);
    });
}

// Runs `search()` inside the frame's transaction with the progress handler installed for
// `token`. The token is tested before the handler is installed and again when `search` has
// returned: a token cancelled by then replaces the result, an answer and an error alike, with
// search_cancelled. The handler is removed on every exit.
template <class Search>
auto run_watched_search(Connection& connection, const SearchToken& token, Search&& search)
    -> decltype(search()) {
    FC_TRY_VOID(check_search_cancelled(token));
    const SearchProgressGuard progress(connection, token);
    auto result = std::forward<Search>(search)();
    FC_TRY_VOID(check_search_cancelled(token));
    return result;
}

// One listed item per hit, in order, with its match field for `query`. The token is tested
// before each item; a workspace is listed by its current name, a resource as the listings show
// it (one that may no longer be listed fails the whole search with not_authorized).
Result<std::vector<ResourceItem>> build_search_items(Connection& connection,
                                                     const SearchToken& token,
                                                     std::span<const SearchHit> hits,
                                                     std::string_view query);

}  // namespace ferncrest::core
