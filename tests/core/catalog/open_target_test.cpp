// Opening and revealing on real files under a managed location and beside it: what an open may
// be handed (the type check, the address checks, the identity check), what recording it refuses
// when something changed after it was prepared, how a failed record says the open happened, and
// how a moved or reconnected file is found again.
#include "core/catalog/open_target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "core/locations/ingest.h"
#include "core/locations/reconnect.h"
#include "core/locations/scanning.h"
#include "tests/core/fixtures/store_faults.h"
#include "tests/core/locations/location_fixture.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;

const AppError kUnsupportedType =
    AppError::make("unsupported_file_type", "此类型暂仅支持显示原始位置",
                   "For this file type, only showing its original location is supported.");
const AppError kUrlInvalid = AppError::make("invalid_input", "网址无效", "The URL is invalid.");
const AppError kSchemeInvalid =
    AppError::make("invalid_input", "网址协议无效", "The URL scheme is invalid.");
const AppError kIdentityChanged =
    AppError::make("identity_unconfirmed", "原件身份已变化，请重新指向确认",
                   "The original file identity has changed. Relink it to confirm.");
const AppError kOutsideScope = AppError::make(
    "not_authorized", "原件已移出授权范围", "The original has moved outside the authorized scope.");
const AppError kRecordChanged = AppError::make(
    "open_record_changed", "系统已接受打开请求，但资料或授权已变化，本次活动未记录",
    "The system accepted the open request, but the resource or its authorization changed. This "
    "activity was not recorded.");

class OpenTargetTest : public testing::LocationFixture {
  protected:
    void SetUp() override {
        LocationFixture::SetUp();
        location_ = managed("lib");
    }

    // A file under the managed location, written and recorded by a scan: its resource id.
    std::string known_file(const std::string& relative, const std::string& content = "x") {
        const std::string path = write_file(relative, content);
        EXPECT_TRUE(scan_location(*store_, location_));
        return id_at(path);
    }
    // A file outside every managed location, added under a grant: its resource id.
    std::string granted_file(const std::string& relative) {
        const std::string path = write_file(relative);
        auto added = core::add_file(*store_, path, std::nullopt, true, std::nullopt, nullptr);
        EXPECT_TRUE(added) << added.error().message_en;
        return added ? added->resource_id : "";
    }
    // A web link stored with the address `url` as it is: its resource id.
    std::string web_link(const std::string& id, const std::string& url) {
        sql("INSERT INTO resources(id,kind,name,location,created_at) VALUES(?,'web',?,?,0)", id, id,
            url);
        return id;
    }
    int64_t opened_count() { return count("SELECT count(*) FROM activities WHERE kind='opened'"); }
    // `error` as record_open reports it: its code kept, both messages saying the open happened.
    static AppError not_recorded(AppError error) {
        error.message = "系统已接受打开请求，但活动未能记录：" + error.message;
        error.message_en =
            "The system accepted the open request, but its activity could not be recorded: " +
            error.message_en;
        return error;
    }

    std::string location_;
};

// What prepare_open hands to the system, or why it refuses; a file of any type can be revealed
// (find_resource_file alone), a link resolves there too and the caller refuses it.
TEST_F(OpenTargetTest, PreparingAnOpenChecksTheAddressTheTypeAndTheIdentity) {
    struct Case {
        const char* name;
        std::function<std::string()> make;  // the resource id
        std::optional<std::string> target;  // what the system is handed; none: refused
        std::optional<AppError> refusal;    // of prepare_open
        bool reveals;                       // find_resource_file succeeds
    };
    const auto file_case = [&](const char* relative) {
        return [this, relative] { return known_file(std::string("lib/") + relative); };
    };
    const Case cases[] = {
        {"upper-case extension", file_case("Report.PDF"), tree("lib/Report.PDF"), {}, true},
        {"last extension only", file_case("archive.tar.gz"), {}, kUnsupportedType, true},
        {"no extension", file_case("README"), {}, kUnsupportedType, true},
        {"only a leading dot", file_case(".profile"), {}, kUnsupportedType, true},
        {"empty extension", file_case("ends with a dot."), {}, kUnsupportedType, true},
        {"granted file outside every location",
         [&] { return granted_file("beside/g.txt"); },
         tree("beside/g.txt"),
         {},
         true},
        {"no identity recorded",
         [&] {
             std::string id = granted_file("beside/unidentified.txt");
             sql("UPDATE resources SET identity=NULL WHERE id=?", id);
             return id;
         },
         {},
         kIdentityChanged,
         false},
        {"canonical path outside the location, no grant",
         [&] {
             const std::string outside = write_file("outside/x.txt");
             fs::create_symlink(outside, tree("lib/x.txt"));
             add_file("linked", "x.txt", tree("lib/x.txt"), identity_of(outside), 0, location_);
             return std::string("linked");
         },
         {},
         kOutsideScope,
         false},
        {"address with its scheme in capitals",
         [&] { return web_link("capitals", "HTTPS://Example.org/A%20Page"); },
         "HTTPS://Example.org/A%20Page",
         {},
         true},
        {"ftp address",
         [&] { return web_link("ftp", "ftp://example.org/file.txt"); },
         {},
         kSchemeInvalid,
         false},
        {"no address at all",
         [&] { return web_link("malformed", "not an address"); },
         {},
         kUrlInvalid,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = c.make();
        const auto before = state();
        const auto ticket = prepare_open(*store_, id);
        if (c.target) {
            ASSERT_TRUE(ticket) << ticket.error().message_en;
            EXPECT_EQ(ticket->target, *c.target);
            EXPECT_EQ(ticket->resource_id, id);
            EXPECT_EQ(ticket->kind, c.target->starts_with("/") ? "file" : "web");
            EXPECT_EQ(ticket->permission_version, before.permission_version);
        } else {
            ASSERT_FALSE(ticket);
            EXPECT_EQ(ticket.error(), *c.refusal) << ticket.error().message_en;
        }
        EXPECT_EQ(state(), before);  // preparing writes nothing

        const auto found = find_resource_file(*store_, id);
        EXPECT_EQ(found.has_value(), c.reveals) << (found ? "" : found.error().message_en);
    }
}

// record_open checks, under the exclusive lock, the ticket against the library and the file as
// they are now: anything relevant that changed since prepare_open records nothing.
TEST_F(OpenTargetTest, RecordingAnOpenRefusesWhatChangedSinceItWasPrepared) {
    struct Case {
        const char* name;
        std::function<void(OpenTicket& ticket, const std::string& path)> meanwhile;
        bool recorded;
    };
    const Case cases[] = {
        {"nothing", [](OpenTicket&, const std::string&) {}, true},
        {"a restore", [&](OpenTicket&, const std::string&) { store_->restore_count.fetch_add(1); },
         false},
        {"another session", [](OpenTicket& ticket, const std::string&) { ticket.session = "x"; },
         false},
        {"an authorisation change", [&](OpenTicket&, const std::string&) { bump(true); }, false},
        {"the location made inactive",
         [&](OpenTicket&, const std::string&) {
             sql("UPDATE scan_roots SET active=0 WHERE id=?", location_);
         },
         false},
        {"the recorded identity changed",
         [&](OpenTicket& ticket, const std::string&) {
             sql("UPDATE resources SET identity='win:other' WHERE id=?", ticket.resource_id);
         },
         false},
        {"the file replaced",
         [](OpenTicket&, const std::string& path) {
             std::ofstream(path + ".new") << "another";
             fs::rename(path + ".new", path);
         },
         false},
        {"the file moved",
         [](OpenTicket&, const std::string& path) { fs::rename(path, path + ".moved.txt"); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("UPDATE scan_roots SET active=1 WHERE id=?", location_);
        const std::string id = known_file(std::string("lib/") + c.name + ".txt");
        auto ticket = prepare_open(*store_, id);
        ASSERT_TRUE(ticket) << ticket.error().message_en;
        c.meanwhile(*ticket, tree(std::string("lib/") + c.name + ".txt"));
        const auto before = state();
        const int64_t opened = opened_count();

        const auto recorded = record_open(*store_, *ticket);
        if (c.recorded) {
            ASSERT_TRUE(recorded) << recorded.error().message_en;
            EXPECT_EQ(state().revision, before.revision + 1);
            EXPECT_EQ(count("SELECT count(*) FROM activities WHERE kind='opened' AND "
                            "resource_id='" +
                            id + "'"),
                      1);
        } else {
            ASSERT_FALSE(recorded);
            EXPECT_EQ(recorded.error(), kRecordChanged);
            EXPECT_EQ(state(), before);
            EXPECT_EQ(opened_count(), opened);
        }
    }
}

// Any other failure of record_open keeps its code, and both messages say that the system did
// open the resource while its activity was not recorded; nothing is written.
TEST_F(OpenTargetTest, AFailedRecordSaysTheOpenHappenedAndKeepsItsCode) {
    const std::string id = known_file("lib/opened.txt");
    struct Case {
        const char* name;
        int fault;  // of every write; 0: the library is busy instead
        AppError error;
    };
    const AppError data_failed = database_error();
    const Case cases[] = {
        {"full disk", SQLITE_FULL,
         AppError::make("storage_full", data_failed.message, data_failed.message_en)},
        {"write error", SQLITE_IOERR_WRITE, data_failed},
        {"busy library", 0,
         AppError::make("database_busy", data_failed.message, data_failed.message_en)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ticket = prepare_open(*store_, id);
        ASSERT_TRUE(ticket) << ticket.error().message_en;
        const auto before = state();
        Status recorded;
        if (c.fault != 0) {
            testing::StoreFaults faults(*store_);
            faults.arm({.nth = 1, .code = c.fault, .sticky = true});
            recorded = record_open(*store_, *ticket);
        } else {
            auto writer = Transaction::begin(db(), Transaction::Kind::Immediate);
            ASSERT_TRUE(writer);
            recorded = record_open(*store_, *ticket);
        }
        ASSERT_FALSE(recorded);
        EXPECT_EQ(recorded.error(), not_recorded(c.error));
        EXPECT_EQ(state(), before);
        EXPECT_EQ(opened_count(), 0);
    }
}

// A file that its first resolution misses is looked for again when a moved, replaced or
// reconnected file can explain it; other misses are answered as they are.
TEST_F(OpenTargetTest, AMovedOrReconnectedFileIsFoundAgain) {
    struct Case {
        const char* name;
        std::function<std::string()> make;  // the resource id, after the change
        std::optional<std::string> found;   // its target; none: not found
        std::string code;                   // of the failure
        std::function<void()> afterwards = [] {};
    };
    // A location of its own at tree/`relative` holding the file `name`, scanned: the file's id.
    const auto located_file = [&](const std::string& relative, const std::string& name) {
        const std::string path = write_file(relative + "/" + name);
        const std::string id = managed(relative);
        EXPECT_TRUE(scan_location(*store_, id));
        return id_at(path);
    };
    const Case cases[] = {
        {"the location moved and picked again",
         [&] {
             std::string id = located_file("moved/from", "sub/f.txt");
             fs::rename(tree("moved/from"), tree("moved/to"));
             managed("moved/to");
             return id;
         },
         tree("moved/to/sub/f.txt"), ""},
        {"the location's folder away and back",
         [&] {
             std::string id = located_file("back", "f.txt");
             fs::rename(tree("back"), tree("away"));
             EXPECT_FALSE(reconnect_locations(*store_));
             fs::rename(tree("away"), tree("back"));
             return id;
         },
         tree("back/f.txt"), ""},
        {"a file under no active location",
         [&] {
             std::string id = located_file("inactive", "f.txt");
             sql("UPDATE scan_roots SET active=0 WHERE path=?", tree("inactive"));
             fs::rename(tree("lib"), tree("lib away"));  // a reconnect would mark it
             return id;
         },
         {},
         "not_authorized",
         [&] {  // answered without reconnecting anything
             EXPECT_EQ(count("SELECT valid FROM root_locators WHERE root_id='" + location_ + "'"),
                       1);
             fs::rename(tree("lib away"), tree("lib"));
         }},
        {"the location's folder gone for good",
         [&] {
             std::string id = located_file("gone", "f.txt");
             fs::rename(tree("gone"), tree("elsewhere"));
             return id;
         },
         {},
         "root_unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = c.make();
        const auto found = find_resource_file(*store_, id);
        if (c.found) {
            ASSERT_TRUE(found) << found.error().message_en;
            EXPECT_EQ(*found, (OpenTarget{*c.found, false}));
            EXPECT_EQ(text("SELECT location FROM resources WHERE id='" + id + "'"), *c.found);
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().code, c.code);
        }
        c.afterwards();
    }
}

}  // namespace
}  // namespace ferncrest::core
