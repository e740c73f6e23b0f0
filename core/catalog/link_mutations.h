// The mutations that change what workspaces reference, which resources are favourites, and the
// web links (bookmarks) of the library. Each runs inside the frame of apply_mutation; none changes
// an authorisation.
#pragma once

#include "core/catalog/mutations.h"

namespace ferncrest::core {

// changed: the new links.
Result<MutationOutcome> handle_link(const MutationContext& context,
                                    const mutations::Link& mutation);
// changed: the references removed; a reference to a resource that is no longer accessible can be
// removed too.
Result<MutationOutcome> handle_unlink(const MutationContext& context,
                                      const mutations::Unlink& mutation);
// Moves references from the source workspace to the target; changed: the references moved (0
// when source and target are the same).
Result<MutationOutcome> handle_transfer(const MutationContext& context,
                                        const mutations::Transfer& mutation);
Result<MutationOutcome> handle_favorite(const MutationContext& context,
                                        const mutations::Favorite& mutation);
// Creates a web link (no id) or updates one; the address must be an http or https URL without
// login credentials, and is stored in its WHATWG serialisation. The link's id is in the outcome.
Result<MutationOutcome> handle_save_web(const MutationContext& context,
                                        const mutations::SaveWeb& mutation);
// The link goes with its references and its whole activity history.
Result<MutationOutcome> handle_delete_web(const MutationContext& context,
                                          const mutations::DeleteWeb& mutation);

}  // namespace ferncrest::core
