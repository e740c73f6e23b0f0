// How the overview's latest activities are read.
//
// The walk reads the activities newest first through the time index, tests each one and stops at
// the hundredth shown; it is quick while shown activities are common among the newest. When they
// are rare (a location unavailable, most files excluded), the walk would read the whole table:
// the candidate plan instead starts from what can make an activity shown at all (no resource, a
// web link, a file of an open location or under an active grant, a location scope of an open
// location, an earlier identity that such a file holds now), orders only those by time and tests
// them newest first until the list is full. The adaptive plan walks first and turns to the
// candidate plan once the share of shown activities so far promises no full list soon. Every plan
// returns exactly the rows of the overview's activity statement, in its order.
#pragma once

#include <vector>

#include "core/catalog/listing_plans.h"
#include "core/records/catalog.h"
#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// The latest shown activities (at most 100, newest first, ties by ascending id). `plan`:
// Adaptive walks and turns to the candidate plan, Walk walks to the end if it must, Full runs
// the candidate plan alone.
Result<std::vector<ActivityRecord>> overview_activities(Connection& connection, ListingPlan plan);

}  // namespace ferncrest::core
