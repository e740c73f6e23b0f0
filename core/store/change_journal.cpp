/*
 * Keeps a bounded list of changes behind a mutex, one for each revision, and hands readers a copy.
 */
#include "core/store/change_journal.h"

#include <algorithm>
#include <utility>

namespace ferncrest::core {
namespace {

void sort_unique(std::vector<std::string>& texts) {
    // std::unique drops only neighbouring duplicates, so sorting comes first: b, a, b becomes a,
    // b.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace

void ChangeJournal::note(LocalChange change) {
    sort_unique(change.resources);
    sort_unique(change.released);
    auto changes = changes_.lock();
    if (!changes)
        return;
    // A repeated revision replaces the earlier entry without merging the lists, and moves to the
    // back.
    std::erase_if(**changes,
                  [&](const LocalChange& noted) { return noted.revision == change.revision; });
    (*changes)->push_back(std::move(change));
    while ((*changes)->size() > kCapacity)
        (*changes)->pop_front();
}

std::deque<LocalChange> ChangeJournal::changes() {
    auto changes = changes_.lock();
    if (!changes)
        return {};
    return **changes;
}

}  // namespace ferncrest::core
