/*
 * Checks how the stored locator of a location is compared with the folder on disk, and what
 * follows from the result. A locator holds the folder's identity and a valid flag;
 * revalidate_locators compares the identity with the disk and stores a changed flag, together with
 * a higher generation and higher catalog counters. Listing reads the stored flag alone, while the
 * usability and coverage checks may also ask the disk. Snapshots of locators carry the generation
 * and counters, so that a later step can tell whether anything moved in between. Tests that need
 * real identities use temporary folders; those that count or interrupt disk access use a fake file
 * system.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/library/root_locator.h"
#include "core/store/file_identity.h"
#include "tests/core/fixtures/library_fixture.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/fake_services.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using ferncrest::testing::query_int;
using ferncrest::testing::query_text;
using ferncrest::testing::run_sql;

// The identity text of a real file or folder.
std::string identity_of(const std::string& path) {
    // The path must exist and have an identity, because the result is unwrapped without a check.
    return read_file_identity(platform::system_file_system(), path).value();
}

bool matches(const std::string& path, std::string_view identity) {
    return root_matches_identity(path, identity, platform::system_file_system());
}

class RootLocatorTest : public testing::LibraryFixture {
  protected:
    // A real folder under the test folder, by its canonical path.
    std::string make_folder(const std::string& name) {
        fs::create_directories(dir_.path() / name);
        // The canonical path matters: a path that runs through a link does not match its identity,
        // so a test folder reached through a link would make matching checks fail.
        return fs::canonical(dir_.path() / name).string();
    }
    // A location whose locator holds the folder's current identity.
    void add_tracked_location(const std::string& id, const std::string& path, bool paused = false) {
        add_root(id, path, true, paused);
        // The identity is read from the disk at this moment, so the folder has to exist before the
        // location is added.
        add_locator(id, identity_of(path), true);
    }
    int64_t valid_of(const std::string& id) {
        return query_int(db(), "SELECT valid FROM root_locators WHERE root_id='" + id + "'");
    }
    int64_t generation_of(const std::string& id) {
        return query_int(db(), "SELECT generation FROM scan_roots WHERE id='" + id + "'");
    }
    std::string scan_state_of(const std::string& id) {
        return query_text(db(), "SELECT scan_state FROM scan_roots WHERE id='" + id + "'");
    }
    CatalogState state() { return read_catalog_state(*store_).value(); }
    CatalogState state(uint32_t permission_version, uint32_t revision) {
        // Takes the session id from the open store, so a comparison with state() comes down to the
        // two counters.
        return {store_->session_id, permission_version, revision};
    }
};

TEST_F(RootLocatorTest, ListsEveryLocationByPathWithStatusAndExclusions) {
    // The locations are added out of path order, and the exclusions below out of name order, so
    // the expected order cannot come from the order of insertion.
    add_root("r1", "/srv/b");
    add_locator("r1", "win:1:[]:1", true);
    add_root("r2", "/srv/a");  // legacy
    add_root("r3", "/srv/c", false, true);
    add_locator("r3", "win:1:[]:2", false);
    add_exclusion("r1", "zeta");
    add_exclusion("r1", "alpha/beta");
    sql("UPDATE scan_roots SET scan_state='completed',scanned=7,failures=2 WHERE id='r1'");

    auto c = connect();
    const auto listed = list_locations(c);
    ASSERT_TRUE(listed);
    // The status follows from the locator row: none gives "legacy", a valid one "available", an
    // invalid one "unavailable". The disk plays no part, since r1 counts as available with a
    // made-up identity.
    const std::vector<ManagedLocation> expected = {
        {"legacy", "r2", "/srv/a", true, false, "idle", 0, 0, {}},
        {"available", "r1", "/srv/b", true, false, "completed", 7, 2, {"alpha/beta", "zeta"}},
        {"unavailable", "r3", "/srv/c", false, true, "idle", 0, 0, {}},
    };
    EXPECT_EQ(*listed, expected);
    EXPECT_EQ(load_locations(*store_).value(), expected);
}

TEST_F(RootLocatorTest, ListingFailsOnValuesOfTheWrongType) {
    add_root("r1", "/srv/a");
    auto c = connect();
    // This is 2^32. Cut down to 32 bits it would read as 0, so the listing has to fail instead of
    // showing a wrong count.
    run_sql(c, "UPDATE scan_roots SET scanned=4294967296");
    EXPECT_EQ(list_locations(c).error().code, "database_error");
    // The count is made valid again, so that the text in the paused column is the one remaining
    // cause of failure.
    run_sql(c, "UPDATE scan_roots SET scanned=1, paused='no'");
    EXPECT_EQ(list_locations(c).error().code, "database_error");
}

TEST_F(RootLocatorTest, SnapshotCarriesCountersAndTurnsStaleOnAnyChange) {
    add_root("b", "/srv/b");
    add_locator("b", "id-b", true);
    add_root("a", "/srv/a");
    add_locator("a", "id-a", false);
    add_root("legacy", "/srv/l");
    add_root("off", "/srv/off", false);
    add_locator("off", "id-off", true);
    sql("UPDATE settings SET value=5 WHERE key='revision'");
    sql("UPDATE settings SET value=3 WHERE key='permission_version'");
    auto c = connect();
    const auto snapshot = load_root_locators(c).value();
    // Four locations exist, but "legacy" has no locator and "off" is inactive, so two remain.
    ASSERT_EQ(snapshot.size(), 2u);
    // The last three numbers are the generation 0, the permission version 3 and the revision 5 set
    // above.
    EXPECT_EQ(snapshot[0], (RootLocator{"a", "/srv/a", "id-a", std::nullopt, false, 0, 3, 5}));
    EXPECT_EQ(snapshot[1], (RootLocator{"b", "/srv/b", "id-b", std::nullopt, true, 0, 3, 5}));
    for (const auto& locator : snapshot) {
        // The invalid locator "a" passes as well: the question is whether the row still equals the
        // snapshot, not whether the folder can be used.
        EXPECT_TRUE(locator_unchanged(c, locator).value()) << locator.root_id;
    }

    // Each change below makes the snapshot of "b" stale; the next one restores the row first.
    struct Change {
        const char* apply;
        const char* undo;
    };
    for (const auto& change :
         {Change{"UPDATE scan_roots SET generation=1 WHERE id='b'",
                 "UPDATE scan_roots SET generation=0 WHERE id='b'"},
          Change{"UPDATE scan_roots SET path='/srv/b2' WHERE id='b'",
                 "UPDATE scan_roots SET path='/srv/b' WHERE id='b'"},
          Change{"UPDATE scan_roots SET active=0 WHERE id='b'",
                 "UPDATE scan_roots SET active=1 WHERE id='b'"},
          Change{"UPDATE root_locators SET identity='other' WHERE root_id='b'",
                 "UPDATE root_locators SET identity='id-b' WHERE root_id='b'"},
          Change{"UPDATE root_locators SET valid=0 WHERE root_id='b'",
                 "UPDATE root_locators SET valid=1 WHERE root_id='b'"},
          Change{"UPDATE root_locators SET bookmark=x'00' WHERE root_id='b'",
                 "UPDATE root_locators SET bookmark=NULL WHERE root_id='b'"}}) {
        run_sql(c, change.apply);
        EXPECT_FALSE(locator_unchanged(c, snapshot[1]).value()) << change.apply;
        // A change to one location must not make the snapshot of another one stale.
        EXPECT_TRUE(locator_unchanged(c, snapshot[0]).value()) << change.apply;
        run_sql(c, change.undo);
        // The comparison is by value, so putting the old value back makes the snapshot current
        // again.
        EXPECT_TRUE(locator_unchanged(c, snapshot[1]).value()) << change.undo;
    }
    // An authorisation change anywhere makes every snapshot stale.
    {
        auto tx = Transaction::begin(c, Transaction::Kind::Immediate);
        ASSERT_TRUE(bump_revision(c, true));
        ASSERT_TRUE(tx->commit());
    }
    // Both rows hold their snapshot values again at this point, so the raised counters alone make
    // the snapshots stale.
    EXPECT_FALSE(locator_unchanged(c, snapshot[0]).value());
    EXPECT_FALSE(locator_unchanged(c, snapshot[1]).value());
}

TEST_F(RootLocatorTest, LocatorStateChecksLiveOnlyWhenStoredValid) {
    ferncrest::testing::FakeFileSystem fake;
    platform::FileIdentityParts parts;
    parts.volume = 7;
    parts.creation_ticks = 99;
    // Four folders share the same parts, so the cases differ in the stored rows and not on the
    // disk. No folder is added for "gone" or "legacy".
    fake.add_folder("/srv/ok", parts);
    fake.add_folder("/srv/back", parts);
    fake.add_folder("/srv/changed", parts);
    fake.add_folder("/srv/off", parts);
    const std::string identity = format_file_identity(parts);

    add_root("ok", "/srv/ok");
    add_locator("ok", identity, true);
    add_root("changed", "/srv/changed");  // another identity was stored
    add_locator("changed", "win:1:[]:1", true);
    add_root("gone", "/srv/gone");
    add_locator("gone", identity, true);
    add_root("back", "/srv/back");  // stored 0 though the folder matches again
    add_locator("back", identity, false);
    add_root("legacy", "/srv/legacy");
    add_root("off", "/srv/off", false);
    add_locator("off", identity, true);

    const testing::FakeServices fake_platform(fake);
    auto c = connect();
    struct Case {
        const char* id;
        bool usable;
        bool touches_disk;
    };
    for (const auto& c2 :
         {Case{"ok", true, true}, Case{"changed", false, true}, Case{"gone", false, true},
          Case{"back", false, false}, Case{"legacy", true, false}, Case{"off", false, false},
          Case{"nonexistent", false, false}}) {
        // The number of calls to the fake file system before and after shows whether the check
        // asked the disk. For example, "back" has a stored 0 and is refused without a question,
        // though its folder would match.
        const int before = fake.calls();
        EXPECT_EQ(root_locator_state(c, c2.id, fake_platform.services()).value(), c2.usable)
            << c2.id;
        EXPECT_EQ(fake.calls() > before, c2.touches_disk) << c2.id;
    }
}

TEST_F(RootLocatorTest, CoverageComparesWholeComponentsAndExclusions) {
    add_root("data", "/srv/Data");  // legacy: usable without disk access
    add_exclusion("data", "build");
    add_root("off", "/srv/Off", false);
    auto c = connect();
    const auto locations = list_locations(c).value();
    // The indexes rely on the listing being sorted by path: /srv/Data comes before /srv/Off. The
    // references point into `locations`, which has to outlive them.
    const ManagedLocation& data = locations[0];
    const ManagedLocation& off = locations[1];

    struct Case {
        const char* path;
        bool covered;
    };
    // "/srv/Data2" begins with the text "/srv/Data" but is another component, so a plain prefix
    // test would be wrong. In the same way the exclusion "build" covers build/x.txt but not
    // builds/x.txt. Letter case counts too.
    for (const auto& c2 :
         {Case{"/srv/Data/a.txt", true}, Case{"/srv/Data", true}, Case{"/srv/Data2/a.txt", false},
          Case{"/srv/data/a.txt", false}, Case{"/srv/Data/build", false},
          Case{"/srv/Data/build/x.txt", false}, Case{"/srv/Data/builds/x.txt", true},
          Case{"/srv/Off/x", false}, Case{"/elsewhere", false}}) {
        const bool by_data = location_covers(c, data, c2.path, platform()).value();
        const bool by_off = location_covers(c, off, c2.path, platform()).value();
        EXPECT_EQ(by_data || by_off, c2.covered) << c2.path;
        // The search over all locations must agree with asking each location in turn.
        EXPECT_EQ(covering_location(c, c2.path, platform()).value(), c2.covered) << c2.path;
    }
}

TEST_F(RootLocatorTest, CoveringLocationMovesPastUnusableLocations) {
    ferncrest::testing::FakeFileSystem fake;
    const testing::FakeServices fake_platform(fake);
    add_root("outer", "/srv");
    add_locator("outer", "win:stale", true);  // its folder is gone: not usable
    add_root("inner", "/srv/inner");          // legacy, usable
    auto c = connect();
    // The path lies under both locations. The outer one fails its disk check, and the search must
    // go on to the inner one instead of stopping at the first location that contains the path.
    EXPECT_TRUE(covering_location(c, "/srv/inner/a", fake_platform.services()).value());
    // Here the outer location is the only one that contains the path, so nothing usable is left.
    EXPECT_FALSE(covering_location(c, "/srv/other/a", fake_platform.services()).value());
}

TEST_F(RootLocatorTest, RootMatchesIdentityFollowsTheFolderItself) {
    const std::string folder = make_folder("Data");
    const std::string identity = identity_of(folder);

    EXPECT_TRUE(matches(folder, identity));
    EXPECT_TRUE(matches(folder + "/", identity));
    EXPECT_TRUE(matches(folder + "//", identity));
    EXPECT_FALSE(matches(folder, identity + "0"));
    EXPECT_FALSE(matches(folder + "/../Data", identity));  // not the same components

    // A path that now runs through a link to the same folder.
    fs::create_directory_symlink(folder, dir_.path() / "Alias");
    // The link leads to the same folder with the same identity, yet the path is refused because it
    // is not the folder's own path.
    EXPECT_FALSE(matches(dir_.file("Alias"), identity));

    // A file is not a location folder.
    const std::string file = dir_.file("plain");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its identity is read.
    std::ofstream(file) << "x";
    // Path and identity belong together here, so the refusal comes from the entry not being a
    // folder.
    EXPECT_FALSE(matches(fs::canonical(file).string(), identity_of(file)));

    // Renamed away: nothing at the path any more.
    fs::rename(folder, dir_.path() / "Moved");
    EXPECT_FALSE(matches(folder, identity));

    // Replaced by a link to the same contents.
    fs::create_directory_symlink(dir_.path() / "Moved", folder);
    EXPECT_FALSE(matches(folder, identity));
    // This removes the link and not the folder it points to. Without it the next step would find a
    // folder behind the link and create nothing.
    fs::remove(folder);

    // Deleted and made again under the same name: a new identity.
    fs::create_directory(folder);
    EXPECT_FALSE(matches(folder, identity));
}

TEST_F(RootLocatorTest, RootMatchesIdentityIsFalseWithoutBirthTimes) {
    ferncrest::testing::FakeFileSystem fake;
    ferncrest::testing::FakeFileSystem::Entry entry;
    entry.metadata.is_directory = true;
    // The folder exists, but asking for its identity fails. An unreadable identity has to count as
    // no match.
    entry.identity =
        Unexpected<platform::FsError>{platform::FsError{platform::FsErrorKind::not_supported, 0}};
    fake.add("/srv/a", entry);
    EXPECT_FALSE(root_matches_identity("/srv/a",
                                       "win:0:[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                                       "0, 0, 0]:0",
                                       fake));
}

TEST_F(RootLocatorTest, RevalidateStoresFlipsAndRaisesCountersOncePerCall) {
    const std::string a = make_folder("a");
    const std::string b = make_folder("b");
    const std::string c = make_folder("c");
    add_tracked_location("ra", a);
    add_tracked_location("rb", b, /*paused=*/true);
    add_tracked_location("rc", c);
    // This folder does not exist, but the location has no locator to compare, so revalidation must
    // leave it alone.
    add_root("legacy", dir_.file("no-such-folder"));

    // Nothing changed: no write at all.
    auto watcher = connect();
    // SQLite changes data_version on a connection when another connection commits. Both readings
    // must therefore come from this same watcher, which writes nothing itself.
    const int64_t data_version = query_int(watcher, "PRAGMA data_version");
    ASSERT_TRUE(revalidate_locators(*store_));
    EXPECT_EQ(query_int(watcher, "PRAGMA data_version"), data_version);
    EXPECT_EQ(state(), state(0, 0));

    // Two folders go away in one call: each counter rises by one, each generation by one.
    fs::rename(a, dir_.path() / "a-moved");
    fs::rename(b, dir_.path() / "b-moved");
    ASSERT_TRUE(revalidate_locators(*store_));
    EXPECT_EQ(state(), state(1, 1));
    EXPECT_EQ(valid_of("ra"), 0);
    EXPECT_EQ(valid_of("rb"), 0);
    EXPECT_EQ(valid_of("rc"), 1);
    EXPECT_EQ(generation_of("ra"), 1);
    EXPECT_EQ(generation_of("rb"), 1);
    EXPECT_EQ(generation_of("rc"), 0);
    EXPECT_EQ(scan_state_of("ra"), "partial_failure");
    // A paused location stays paused when its folder goes away; the active "ra" turns to
    // "partial_failure" instead.
    EXPECT_EQ(scan_state_of("rb"), "paused");
    EXPECT_EQ(scan_state_of("rc"), "idle");
    EXPECT_EQ(scan_state_of("legacy"), "idle");

    // A second call finds nothing new.
    ASSERT_TRUE(revalidate_locators(*store_));
    EXPECT_EQ(state(), state(1, 1));

    // The folder comes back: valid again, and the location still counts as changed.
    fs::rename(dir_.path() / "a-moved", a);
    // A rename keeps the folder's identity, so the stored one matches again.
    ASSERT_TRUE(revalidate_locators(*store_));
    EXPECT_EQ(state(), state(2, 2));
    EXPECT_EQ(valid_of("ra"), 1);
    // The generation rose once when the folder went away and once when it came back. It counts
    // flips in both directions, so work begun before either one can be recognised as outdated.
    EXPECT_EQ(generation_of("ra"), 2);
    EXPECT_EQ(scan_state_of("ra"), "partial_failure");
}

TEST_F(RootLocatorTest, RevalidateFailureKeepsNoFlipOfThatCall) {
    const std::string a = make_folder("a");
    const std::string b = make_folder("b");
    add_tracked_location("ra", a);
    add_tracked_location("rb", b);
    // The trigger makes the update of "rb" fail. In SQLite, ABORT undoes just the failing
    // statement and keeps earlier ones of the transaction, so the call itself has to roll back a
    // flip already written for "ra".
    sql("CREATE TRIGGER refuse_rb BEFORE UPDATE ON scan_roots WHEN NEW.id='rb' "
        "BEGIN SELECT RAISE(ABORT,'refused'); END");
    fs::remove(a);
    fs::remove(b);
    const auto result = revalidate_locators(*store_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "database_error");
    // The folder of "ra" is gone as well, but its flip is dropped with the failed one; flag,
    // generation and counters stay as they were.
    EXPECT_EQ(valid_of("ra"), 1);
    EXPECT_EQ(generation_of("ra"), 0);
    EXPECT_EQ(state(), state(0, 0));
}

// Another connection (another process) commits between the check's read and its write: the
// flip is still stored, by a write transaction of its own, and nothing of the other write is
// lost.
TEST_F(RootLocatorTest, RevalidateWritesInAWriteTransactionOfItsOwn) {
    ferncrest::testing::FakeFileSystem fake;  // knows no folder: the location's folder is gone
    // Reopens the store on the fake file system, so that the hook below runs while the check is
    // asking about the disk.
    open_store(fake);
    add_root("ra", "/srv/a");
    add_locator("ra", "win:1:[]:1", true);
    auto other = connect();
    bool written = false;
    fake.on_question([&] {
        if (!written) {
            // Set before the write, so that further questions to the fake do not commit a second
            // time.
            written = true;
            // This commit needs SQLite's write lock, so it can succeed only if the check does not
            // hold that lock while it looks at the disk.
            run_sql(other, "UPDATE settings SET value=value+1 WHERE key='revision'");
        }
    });
    ASSERT_TRUE(revalidate_locators(*store_));
    EXPECT_TRUE(written);
    EXPECT_EQ(valid_of("ra"), 0);
    EXPECT_EQ(generation_of("ra"), 1);
    // The revision is 2: one from the other connection and one from the flip. A lost write would
    // leave 1. The permission version was raised by the flip alone.
    EXPECT_EQ(state(), state(1, 2));
}

TEST(AvailabilityError, OnlyTheThreeExactCodes) {
    struct Case {
        const char* code;
        bool availability;
    };
    // "root_unavailable_x" and "resource_unavailable" resemble a listed code at the start or the
    // end, so comparing just a part of the code would fail here.
    for (const auto& c : {Case{"root_unavailable", true}, Case{"bookmark_create_failed", true},
                          Case{"bookmark_resolve_failed", true}, Case{"permission_changed", false},
                          Case{"not_authorized", false}, Case{"root_unavailable_x", false},
                          Case{"resource_unavailable", false}, Case{"", false}}) {
        EXPECT_EQ(is_availability_error(AppError::make(c.code, "", "")), c.availability) << c.code;
    }
}

}  // namespace
}  // namespace ferncrest::core
