/*
 * Keeps the latest request of each search lane for one current session. A newer request id cancels
 * the older token, and calls from another session are refused. The functions do no locking
 * themselves; Runtime keeps the sessions inside an OwnedMutex.
 */
#include "app/search_sessions.h"

namespace ferncrest::app {
namespace {

bool is_current(const SearchSessions& sessions, std::string_view session) {
    return sessions.session && *sessions.session == session;
}

void cancel_entry(std::optional<SearchLaneEntry>& entry) {
    if (entry) {
        core::cancel_search_token(entry->token);
        entry.reset();
    }
}

}  // namespace

void begin_search_session(SearchSessions& sessions, std::string session) {
    for (auto& entry : sessions.lanes) {
        cancel_entry(entry);
    }
    sessions.session = std::move(session);
}

core::Result<core::SearchToken> claim_search_lane(SearchSessions& sessions,
                                                  std::string_view session, core::SearchLane lane,
                                                  uint32_t request_id) {
    if (!is_current(sessions, session)) {
        return core::fail(core::search_cancelled_error());
    }
    auto& entry = sessions.lane(lane);
    // An equal id is refused too, which stops a request from being claimed again after its
    // cancellation.
    if (entry && request_id <= entry->request_id) {
        return core::fail(core::search_cancelled_error());
    }
    cancel_entry(entry);
    entry = SearchLaneEntry{request_id, core::new_search_token()};
    return entry->token;
}

core::Result<bool> cancel_search(SearchSessions& sessions, std::string_view session,
                                 core::SearchLane lane, uint32_t request_id) {
    if (!is_current(sessions, session)) {
        return core::fail(core::search_cancelled_error());
    }
    auto& entry = sessions.lane(lane);
    if (entry) {
        if (request_id < entry->request_id) {
            return false;
        }
        if (request_id == entry->request_id) {
            // The entry stays in the lane with its cancelled token, so its id still blocks claims
            // up to that number.
            core::cancel_search_token(entry->token);
            return true;
        }
        cancel_entry(entry);
    }
    // The cancellation arrived before its request, so an already cancelled entry is left in the
    // lane. After cancelling 6 while the lane held 4, a late claim of 6 is refused and 7 is
    // accepted.
    core::SearchToken cancelled = core::new_search_token();
    core::cancel_search_token(cancelled);
    entry = SearchLaneEntry{request_id, std::move(cancelled)};
    return true;
}

}  // namespace ferncrest::app
