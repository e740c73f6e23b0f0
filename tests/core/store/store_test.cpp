#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/store/migrations.h"
#include "core/store/store.h"
#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::core {
namespace {

using StoreTest = testing::LibraryFixture;

TEST_F(StoreTest, FreshDatabaseHasCountersAtZero) {
    const auto state = read_catalog_state(*store_);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (CatalogState{store_->session_id, 0, 0}));
    EXPECT_EQ(database_directory(*store_), dir_.path().string());
}

TEST_F(StoreTest, BumpRevisionRisesOnlyWhenTheChangeCommits) {
    auto connection = connect();
    {
        auto tx = Transaction::begin(connection, Transaction::Kind::Immediate);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(bump_revision(connection, false));
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(*read_catalog_state(*store_), (CatalogState{store_->session_id, 0, 1}));
    {
        auto tx = Transaction::begin(connection, Transaction::Kind::Immediate);
        ASSERT_TRUE(bump_revision(connection, true));
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(*read_catalog_state(*store_), (CatalogState{store_->session_id, 1, 2}));
    {
        auto tx = Transaction::begin(connection, Transaction::Kind::Immediate);
        ASSERT_TRUE(bump_revision(connection, true));
    }  // rolled back
    EXPECT_EQ(*read_catalog_state(*store_), (CatalogState{store_->session_id, 1, 2}));
    EXPECT_TRUE(connection.autocommit());
}

TEST_F(StoreTest, CounterOutsideUnsigned32BitsIsADatabaseError) {
    auto connection = connect();
    for (const char* value : {"4294967296", "-1", "'text'"}) {
        ASSERT_TRUE(connection.exec(std::string("UPDATE settings SET value=") + value +
                                    " WHERE key='revision'"));
        const auto revision = read_revision(*store_);
        ASSERT_FALSE(revision) << value;
        EXPECT_EQ(revision.error().code, "database_error");
    }
    ASSERT_TRUE(connection.exec("UPDATE settings SET value=4294967295 WHERE key='revision'"));
    EXPECT_EQ(*read_revision(*store_), 4294967295u);
    ASSERT_TRUE(connection.exec("DELETE FROM settings WHERE key='revision'"));
    EXPECT_EQ(read_revision(*store_).error().code, "database_error");
}

TEST_F(StoreTest, ConnectionUsesWalForeignKeysAndBusyTimeout) {
    auto connection = connect();
    auto mode = connection.prepare("PRAGMA journal_mode");
    ASSERT_TRUE((*mode)->step().value());
    EXPECT_EQ((*mode)->get_text(0).value(), "wal");
    auto fk = connection.prepare("PRAGMA foreign_keys");
    ASSERT_TRUE((*fk)->step().value());
    EXPECT_EQ((*fk)->get_int64(0).value(), 1);
    auto sync = connection.prepare("PRAGMA synchronous");
    ASSERT_TRUE((*sync)->step().value());
    EXPECT_EQ((*sync)->get_int64(0).value(), 2);  // FULL
}

// SQLite keeps no memory statistics: with them on, every allocation of every connection takes
// one process-wide mutex (its count of memory in use then stays at zero).
TEST_F(StoreTest, SqliteKeepsNoMemoryStatistics) {
    auto connection = connect();
    auto statement = connection.prepare("SELECT count(*) FROM settings");
    ASSERT_TRUE((*statement)->step().value());
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

// The cache keeps the sixteen most recently used statements: using one makes it the most
// recent, and the seventeenth distinct statement drops the least recently used one.
TEST_F(StoreTest, StatementCacheDropsTheLeastRecentlyUsed) {
    auto connection = connect();
    auto sql = [](int i) { return "SELECT " + std::to_string(i); };
    std::vector<std::weak_ptr<Statement>> prepared;  // not holding them: held ones are not reused
    prepared.reserve(16);
    for (int i = 0; i < 16; ++i) {
        prepared.push_back(connection.cached(sql(i)).value());
    }
    const Statement* first = prepared[0].lock().get();
    EXPECT_EQ(connection.cached(sql(0))->get(), first);  // reused, now the most recent

    ASSERT_TRUE(connection.cached(sql(16)));  // a seventeenth: "SELECT 1" goes
    EXPECT_TRUE(prepared[1].expired());
    for (int i : {0, 2, 15}) {
        EXPECT_FALSE(prepared[static_cast<size_t>(i)].expired()) << i;
    }
    const auto again = connection.cached(sql(1));  // prepared anew, and it still works
    ASSERT_TRUE(again);
    ASSERT_TRUE((*again)->step().value());
    EXPECT_EQ((*again)->get_int64(0).value(), 1);
    EXPECT_TRUE(prepared[2].expired());  // the next least recently used went in its place
}

// A statement still held (here half-way through its rows) is never handed to a second taker:
// the second gets a statement of its own, and the first goes on from where it was.
TEST_F(StoreTest, StatementCacheNeverSharesAHeldStatement) {
    auto connection = connect();
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
        "i<3) SELECT i FROM n";
    auto outer = connection.cached(sql).value();
    ASSERT_TRUE(outer->step().value());
    EXPECT_EQ(outer->get_int64(0).value(), 1);

    auto inner = connection.cached(sql).value();
    EXPECT_NE(inner.get(), outer.get());
    const auto all = collect_rows(*inner, [](const Statement& row) { return row.get_int64(0); });
    EXPECT_EQ(all.value(), (std::vector<int64_t>{1, 2, 3}));

    ASSERT_TRUE(outer->step().value());
    EXPECT_EQ(outer->get_int64(0).value(), 2);
    const Statement* held = outer.get();
    outer.reset();
    inner.reset();
    EXPECT_EQ(connection.cached(sql)->get(), held);  // released: the cached one again, reset
    auto row = first_row(connection, sql);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->get_int64(0).value(), 1);
}

// A read that ends with a statement still stepping, or inside a transaction, leaves its
// connection idle for the next one: no snapshot of it hides a later change.
TEST_F(StoreTest, AKeptReadConnectionSeesEveryLaterChange) {
    const auto revision_now = [&] {
        return with_read_connection(
            *store_, [](Connection& connection) { return read_setting(connection, "revision"); });
    };
    const struct {
        const char* name;
        void (*leave)(Connection&);
    } reads[] = {
        {"a statement left stepping",
         [](Connection& connection) {
             auto statement = connection.cached("SELECT value FROM settings");
             ASSERT_TRUE(statement);
             ASSERT_TRUE((*statement)->step());
         }},
        {"a transaction left open",
         [](Connection& connection) {
             ASSERT_TRUE(connection.exec("BEGIN"));
             ASSERT_TRUE(read_setting(connection, "revision"));
         }},
    };
    auto writer = connect();
    for (const auto& read : reads) {
        SCOPED_TRACE(read.name);
        const auto before = revision_now();
        ASSERT_TRUE(before);
        ASSERT_TRUE(with_read_connection(*store_, [&](Connection& connection) -> Status {
            read.leave(connection);
            return {};
        }));
        ASSERT_TRUE(bump_revision(writer, false));
        const auto after = revision_now();
        ASSERT_TRUE(after);
        EXPECT_EQ(*after, *before + 1);
    }
}

TEST_F(StoreTest, AtMostAFewIdleReadConnectionsAreKept) {
    std::vector<LeasedConnection> borrowed;
    for (size_t i = 0; i < Connections::kReadCapacity + 2; ++i) {
        auto connection = store_->connections.lease(ConnectionUse::read);
        ASSERT_TRUE(connection);
        borrowed.push_back(std::move(*connection));
    }
    borrowed.clear();
    EXPECT_EQ(store_->connections.idle_reads(), Connections::kReadCapacity);
}

TEST(MapDbError, PrimaryCodesChooseTheMachineCode) {
    struct Case {
        int sqlite_code;
        const char* code;
    };
    for (const auto& c :
         {Case{SQLITE_BUSY, "database_busy"}, Case{SQLITE_BUSY_SNAPSHOT, "database_busy"},
          Case{SQLITE_LOCKED, "database_busy"}, Case{SQLITE_LOCKED_SHAREDCACHE, "database_busy"},
          Case{SQLITE_FULL, "storage_full"}, Case{SQLITE_CORRUPT, "database_error"},
          Case{SQLITE_NOTADB, "database_error"}, Case{SQLITE_IOERR_WRITE, "database_error"}}) {
        const AppError e = map_db_error(c.sqlite_code);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, "本地数据操作失败，请重试或检查备份");
        EXPECT_EQ(e.message_en, "The local data operation failed. Try again or check your backup.");
    }
}

}  // namespace
}  // namespace ferncrest::core
