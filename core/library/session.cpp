#include "core/library/session.h"

#include "core/library/search_index.h"

namespace ferncrest::core {
namespace {

// Raises the counters of `change`, commits and notes it.
Status raise_and_commit(Store& store, Connection& connection, Transaction& transaction,
                        const LibraryChange& change, std::vector<std::string> noted) {
    FC_TRY_VOID(bump_revision(connection, change.authorization));
    FC_TRY(const auto after, read_catalog_state(store, connection));
    FC_TRY_VOID(transaction.commit());
    if (change.reach == LibraryChange::Reach::listed) {
        store.change_journal.note(LocalChange{after.revision, std::move(noted), change.released});
    }
    return {};
}

}  // namespace

Result<ReadSession> ReadSession::open(Store& store, PoisonMapping poisoned) {
    FC_TRY(auto hold, hold_shared(store, poisoned));
    FC_TRY(auto lease, store.connections.lease(ConnectionUse::read));
    return ReadSession(std::move(hold), std::move(lease));
}

Result<ReadSession> ReadSession::snapshot(Store& store, PoisonMapping poisoned) {
    FC_TRY(auto session, open(store, poisoned));
    FC_TRY_VOID(session.connection().exec("BEGIN DEFERRED"));  // ended when the lease is settled
    return session;
}

WriteSession::WriteSession(Store& store, ExclusiveHold hold, LeasedConnection lease)
    : store_(&store),
      hold_(std::move(hold)),
      lease_(std::make_unique<LeasedConnection>(std::move(lease))),
      connection_(&**lease_) {}

Result<WriteSession> WriteSession::open(Store& store, PoisonMapping poisoned) {
    FC_TRY(auto hold, hold_exclusive(store, poisoned));
    FC_TRY(auto lease, store.connections.lease(ConnectionUse::write));
    return WriteSession(store, std::move(hold), std::move(lease));
}

Result<WriteSession> WriteSession::begin(Store& store, Transaction::Kind kind,
                                         PoisonMapping poisoned) {
    FC_TRY(auto session, open(store, poisoned));
    FC_TRY_VOID(session.start_transaction(kind));
    return session;
}

Status WriteSession::start_transaction(Transaction::Kind kind) {
    FC_TRY(auto transaction, Transaction::begin(connection(), kind));
    transaction_.emplace(std::move(transaction));
    return {};
}

Status WriteSession::rebuild_search_index() {
    return core::rebuild_search_index(connection());
}

Status WriteSession::commit(const LibraryChange& change) {
    return commit_library_change(store(), connection(), *transaction_, change);
}

Status WriteSession::commit_unchanged() {
    return transaction_->commit();
}

Status commit_library_change(Store& store, Connection& connection, Transaction& transaction,
                             const LibraryChange& change) {
    FC_TRY_VOID(refresh_search_documents(connection, change.resources, change.workspaces));
    return raise_and_commit(store, connection, transaction, change, change.resources);
}

Status commit_recorded_files(Store& store, Connection& connection, Transaction& transaction,
                             const std::vector<std::string>& recorded,
                             std::vector<std::string> changed) {
    FC_TRY(auto written, refresh_search_documents(connection, recorded, {}));
    changed.insert(changed.end(), written.begin(), written.end());
    if (changed.empty()) {
        return transaction.commit();
    }
    return raise_and_commit(store, connection, transaction, LibraryChange{}, std::move(changed));
}

Result<uint32_t> read_revision(Store& store) {
    return with_read_connection(
        store, [](Connection& connection) { return read_setting(connection, "revision"); });
}

Result<CatalogState> read_catalog_state(Store& store) {
    return with_read_snapshot(
        store, [&](Connection& connection) { return read_catalog_state(store, connection); });
}

}  // namespace ferncrest::core
