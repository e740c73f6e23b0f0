// The overview and the paged resource listings, each read under the shared store lock in one
// read transaction.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/library/visibility.h"
#include "core/records/catalog.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// Catalogue pages hold this many entries; one more row is fetched to learn whether more follow.
inline constexpr size_t kCatalogPageSize = 100;

// The id statement of a listing over `source` ("<tables> WHERE <condition>" naming the resource
// row `r`): ?2 kind, ?3 mode, ?4 offset; up to 101 ids, the last one only telling that more
// follow.
std::string listing_ids_sql(std::string_view source);

Result<CatalogOverview> load_overview(Store& store);
Result<ResourcePage> list_resources(Store& store, const ResourceQuery& query);

}  // namespace ferncrest::core
