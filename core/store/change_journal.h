// The newest committed changes of the library that reached only a few resources, each under the
// revision it raised the library to. A read model that keeps something counted at an older
// revision (the timeline's month cache) can bring it forward by counting again only what those
// changes reached, when every revision in between is among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/owned_lock.h"

namespace ferncrest::core {

// A committed change that raised the revision to `revision` and can have changed which
// activities are shown only among those of `resources` (sorted, unique), those about an earlier
// file that one of them holds now or that held one of `released` (identities files gave up), and
// those about no resource.
struct LocalChange {
    uint32_t revision = 0;
    std::vector<std::string> resources;
    std::vector<std::string> released;
    bool operator==(const LocalChange&) const = default;
};

class ChangeJournal {
  public:
    // The newest changes kept, oldest first.
    static constexpr size_t kCapacity = 64;

    // Keeps `change` (its lists sorted and made unique) in place of any change noted under the
    // same revision. A poisoned journal keeps nothing: every month is then counted in full.
    void note(LocalChange change);

    // The changes kept, oldest first; none from a poisoned journal.
    std::deque<LocalChange> changes();

  private:
    // Taken alone: nothing else is locked while it is held.
    base::OwnedMutex<std::deque<LocalChange>> changes_;
};

}  // namespace ferncrest::core
