// Search sessions and their two lanes: which request of a lane is the current one, cancelling
// the one it replaces, refusing one that comes after a newer one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/language.h"
#include "core/search/search_token.h"
#include "core/store/errors.h"

namespace ferncrest::app {

struct SearchLaneEntry {
    uint32_t request_id = 0;  // the latest request the lane admitted or cancelled
    core::SearchToken token;
};

struct SearchSessions {
    std::optional<std::string> session;  // none until the first begin_search_session
    std::array<std::optional<SearchLaneEntry>, 2> lanes;  // indexed by core::SearchLane

    std::optional<SearchLaneEntry>& lane(core::SearchLane which) {
        return lanes[static_cast<size_t>(which)];
    }
};

// Cancels both lanes' requests, empties the lanes and makes `session` the current session.
void begin_search_session(SearchSessions& sessions, std::string session);

// Admits `request_id` on `lane` of `session`: cancels the lane's previous request and returns a
// copy of the new request's token. search_cancelled when the session is not the current one or
// the id is not above the lane's latest.
core::Result<core::SearchToken> claim_search_lane(SearchSessions& sessions,
                                                  std::string_view session, core::SearchLane lane,
                                                  uint32_t request_id);

// Cancels `request_id` on `lane`, also before it arrived: false when the lane already serves a
// newer request. search_cancelled when the session is not the current one.
core::Result<bool> cancel_search(SearchSessions& sessions, std::string_view session,
                                 core::SearchLane lane, uint32_t request_id);

}  // namespace ferncrest::app
