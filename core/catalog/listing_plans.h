// How the ids of one page of the library listing (no workspace) are read.
//
// The full plan is the listing's id statement: it evaluates the conditions on every candidate,
// sorts the survivors and skips `offset` of them. A walk reads the candidates already in the
// listing order through an index, evaluates the conditions row by row and stops once the page is
// complete, so a page costs what lies before its end instead of the whole library. A walk is
// slow only when most rows on its way fail the conditions (most files in inactive or excluded
// locations, a kind with few resources): the adaptive plan projects the walk's length from what
// it has read so far and turns to the full plan once the walk would cost more than it.
// Every plan returns exactly the rows of the id statement, in its order.
#pragma once

#include <string>
#include <vector>

#include "core/records/catalog.h"
#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

enum class ListingPlan {
    Adaptive,  // walk, and turn to the full plan when the walk would read too much
    Walk,      // walk to the end of the page, however much it reads
    Full,      // evaluate every candidate, sort, skip
};

// The ids of the library page that `query` (without a workspace) asks for: up to 101, the last
// one only telling that more follow.
Result<std::vector<std::string>> library_page_ids(Connection& connection,
                                                  const ResourceQuery& query, ListingPlan plan);

}  // namespace ferncrest::core
