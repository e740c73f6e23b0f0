/*
 * Opens the read, write and scan-batch sessions and carries their changes to a commit. The
 * factories take the hold on the store first, then wrap the connection, then begin any
 * transaction; the members are destroyed the other way round, so the lock goes last. Library
 * changes and scan batches bring their search documents in line by different routes, then meet in
 * one helper that raises the counters, commits and notes the change.
 */
#include "core/library/session.h"

#include "core/library/search_index.h"

namespace ferncrest::core {
namespace {

// Every statement a scan runs again for each batch stays prepared.
constexpr size_t kScanStatementCacheSize = 64;

// Raises the counters of `change`, commits and notes it.
Status raise_and_commit(Store& store, Connection& connection, Transaction& transaction,
                        const LibraryChange& change, std::vector<std::string> noted) {
    // The state is read after the bump and before the commit, on the same connection, so
    // `after.revision` is the number this change itself received.
    FC_TRY_VOID(bump_revision(connection, change.authorization));
    FC_TRY(const auto after, read_catalog_state(store, connection));
    FC_TRY_VOID(transaction.commit());
    // Reached only once the commit has succeeded, so the journal never holds a revision that was
    // rolled back. A change that reaches everything leaves no note, as no list of resources could
    // describe it.
    if (change.reach == LibraryChange::Reach::listed) {
        store.change_journal.note(LocalChange{after.revision, std::move(noted), change.released});
    }
    return {};
}

}  // namespace

// The lease sits on the heap so that moving the session moves only a pointer. `connection_` is
// computed from `lease_`, which must therefore stay declared before it.
SessionConnection::SessionConnection(LeasedConnection lease)
    : lease_(std::make_unique<LeasedConnection>(std::move(lease))), connection_(&**lease_) {}

// A moved-from session has neither lease nor connection; the null test keeps it off the connection
// its successor now uses.
SessionConnection::~SessionConnection() {
    if (connection_ != nullptr && !lease_) {
        connection_->settle();  // lent: given back settled; a lease settles when it ends
    }
}

Result<ReadSession> ReadSession::open(Store& store, PoisonMapping poisoned) {
    FC_TRY(auto hold, hold_shared(store, poisoned));
    FC_TRY(auto lease, store.connections.lease(ConnectionUse::read));
    return ReadSession(std::move(hold), SessionConnection(std::move(lease)));
}

// `lent` is not owned: it must outlive the session, whose destructor settles it.
Result<ReadSession> ReadSession::open_on(Store& store, Connection& lent, PoisonMapping poisoned) {
    FC_TRY(auto hold, hold_shared(store, poisoned));
    return ReadSession(std::move(hold), SessionConnection(lent));
}

Result<ReadSession> ReadSession::snapshot(Store& store, PoisonMapping poisoned) {
    FC_TRY(auto session, open(store, poisoned));
    FC_TRY_VOID(session.connection().exec("BEGIN DEFERRED"));  // ended when the lease is settled
    return session;
}

Result<WriteSession> WriteSession::open(Store& store, PoisonMapping poisoned) {
    FC_TRY(auto hold, hold_exclusive(store, poisoned));
    FC_TRY(auto lease, store.connections.lease(ConnectionUse::write));
    return WriteSession(store, std::move(hold), SessionConnection(std::move(lease)));
}

Result<WriteSession> WriteSession::open_on(Store& store, Connection& lent, PoisonMapping poisoned) {
    FC_TRY(auto hold, hold_exclusive(store, poisoned));
    return WriteSession(store, std::move(hold), SessionConnection(lent));
}

Result<WriteSession> WriteSession::begin(Store& store, Transaction::Kind kind,
                                         PoisonMapping poisoned) {
    FC_TRY(auto session, open(store, poisoned));
    FC_TRY_VOID(session.start_transaction(kind));
    return session;
}

// `commit` and `commit_unchanged` dereference `transaction_` untested, so a session from `open` or
// `open_on` must pass through here successfully before either.
Status WriteSession::start_transaction(Transaction::Kind kind) {
    FC_TRY(auto transaction, Transaction::begin(connection(), kind));
    transaction_.emplace(std::move(transaction));
    return {};
}

Status WriteSession::rebuild_search_index() {
    // Qualified, because the member of the same name hides the free function.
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
    // Runs inside the transaction, so rows and search documents become visible together or not at
    // all.
    FC_TRY_VOID(refresh_search_documents(connection, change.resources, change.workspaces));
    return raise_and_commit(store, connection, transaction, change, change.resources);
}

Result<ScanBatchSession> ScanBatchSession::begin(Store& store, Connection& scan_connection) {
    FC_TRY(auto hold, hold_scan_writer(store));
    ScanBatchSession session(store, std::move(hold), SessionConnection(scan_connection));
    // Immediate takes the write lock at once, so a batch cannot read first and then be refused
    // when it starts to write.
    FC_TRY(auto transaction,
           Transaction::begin(session.connection(), Transaction::Kind::Immediate));
    session.transaction_.emplace(std::move(transaction));
    return session;
}

Status ScanBatchSession::commit_recorded_files(const std::vector<DocumentValues>& recorded,
                                               std::vector<std::string> changed) {
    Connection& connection = *connection_;
    FC_TRY(auto written, index_entities(connection, recorded));
    // Ids are appended without removing duplicates: `changed` {a} and `written` {a, b} are noted
    // as a, a, b.
    changed.insert(changed.end(), written.begin(), written.end());
    if (changed.empty()) {
        return transaction_->commit();
    }
    return raise_and_commit(*store_, connection, *transaction_, LibraryChange{},
                            std::move(changed));
}

Result<LeasedConnection> lease_scan_connection(Store& store) {
    FC_TRY(auto lease, store.connections.lease(ConnectionUse::own));
    // 64 MiB of page cache; a checkpoint once the log holds 10,000 pages.
    FC_TRY_VOID(lease->exec("PRAGMA cache_size=-65536; PRAGMA wal_autocheckpoint=10000;"));
    lease->set_statement_cache_capacity(kScanStatementCacheSize);
    return lease;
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
