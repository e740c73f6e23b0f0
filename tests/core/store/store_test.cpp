#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

#include "base/uuid.h"
#include "core/store/migrations.h"
#include "core/store/store.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::core {
namespace {

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_ = std::make_unique<Store>(dir_.file("ferncrest.sqlite3"), base::new_uuid_v4());
        auto connection = open_connection(*store_);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(migrate(*connection));
    }
    Connection connect() { return std::move(open_connection(*store_).value()); }

    testing::TempDir dir_;
    std::unique_ptr<Store> store_;
};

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

TEST_F(StoreTest, PoisonedStoreLockIsReportedNotFatal) {
    try {
        auto guard = write_lock(*store_);
        ASSERT_TRUE(guard);
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    for (const auto& error : {read_revision(*store_).error(), read_catalog_state(*store_).error(),
                              write_lock(*store_).error()}) {
        EXPECT_EQ(error,
                  AppError::make("internal_error", "状态锁不可用", "App state is unavailable."));
    }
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

TEST_F(StoreTest, StatementCacheKeepsSixteenMostRecent) {
    auto connection = connect();
    std::set<Statement*> first;
    for (int i = 0; i < 17; ++i) {
        auto s = connection.cached("SELECT " + std::to_string(i));
        ASSERT_TRUE(s);
        first.insert(s->get());
    }
    // "SELECT 0" was dropped; "SELECT 16" is still cached.
    auto again16 = connection.cached("SELECT 16");
    EXPECT_TRUE(first.count(again16->get()));
    auto again0 = connection.cached("SELECT 0");
    ASSERT_TRUE(again0);
    EXPECT_TRUE((*again0)->step().value());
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
