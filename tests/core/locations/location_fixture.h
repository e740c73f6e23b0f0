// A library whose database lives in its own data folder, beside a folder tree the tests build
// on the real file system and hand over as managed locations. The walker can be wrapped so that a
// test acts in the middle of a scan's walk.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/locations/location_jobs.h"
#include "core/store/file_identity.h"
#include "core/store/migrations.h"
#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::testing {

// The system's walker, with a hook run before each item is handed out: `items` is how many items
// the walk has handed out so far.
class HookedWalker final : public platform::DirectoryWalker {
  public:
    using Hook = std::function<void(size_t items)>;

    void set_hook(Hook hook) { hook_ = std::move(hook); }

    std::unique_ptr<platform::DirectoryWalk> walk(
        const std::string& start, const platform::WalkOptions& options) const override {
        return std::make_unique<HookedWalk>(
            platform::system_directory_walker().walk(start, options), hook_);
    }

  private:
    class HookedWalk final : public platform::DirectoryWalk {
      public:
        HookedWalk(std::unique_ptr<platform::DirectoryWalk> inner, Hook hook)
            : inner_(std::move(inner)), hook_(std::move(hook)) {}
        const platform::WalkItem* next() override {
            if (hook_) {
                hook_(items_);
            }
            const platform::WalkItem* item = inner_->next();
            if (item != nullptr) {
                ++items_;
            }
            return item;
        }
        void skip_subtree() override { inner_->skip_subtree(); }

      private:
        std::unique_ptr<platform::DirectoryWalk> inner_;
        Hook hook_;
        size_t items_ = 0;
    };

    Hook hook_;
};

class LocationFixture : public LibraryFixture {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.path() / "data");
        std::filesystem::create_directories(dir_.path() / "tree");
        reopen();
    }

    // (Re)makes the store over `files` (the real file system by default, which `files` must
    // outlive otherwise) and the hooked walker; the database stays.
    void reopen(const platform::FileSystem& files = platform::system_file_system()) {
        db_.reset();
        store_.reset();
        fakes_ = std::make_unique<FakeServices>(files, walker_);
        store_ =
            std::make_unique<core::Store>((dir_.path() / "data" / "ferncrest.sqlite3").string(),
                                          fakes_->ids.new_uuid(), fakes_->services());
        auto connection = core::open_connection(store_->database_path);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(core::migrate(*connection));
        db_ = std::make_unique<core::Connection>(std::move(*connection));
    }

    // The canonical path of `relative` under the tree folder.
    std::string tree(const std::string& relative = "") const {
        const auto root = std::filesystem::canonical(dir_.path() / "tree");
        return relative.empty() ? root.string() : (root / relative).string();
    }
    // Makes the folder `relative` (and those above it) under the tree folder.
    std::string folder(const std::string& relative) const {
        std::filesystem::create_directories(tree(relative));
        return tree(relative);
    }
    // Writes a file under the tree folder, making the folders above it.
    std::string write_file(const std::string& relative, std::string_view content = "x") const {
        const std::filesystem::path path = tree(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    // Gives the file a modification time of its own (seconds since 1970).
    static void set_mtime(const std::string& path, int64_t seconds) {
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::from_sys(
                      std::chrono::sys_seconds(std::chrono::seconds(seconds))));
    }
    // The folder picked as a managed location.
    std::string managed(const std::string& relative) {
        auto id = core::add_location(*store_, relative.empty() ? tree() : folder(relative));
        EXPECT_TRUE(id) << (id ? "" : id.error().message_en);
        return id ? *id : std::string();
    }

    static std::string identity_of(const std::string& path) {
        return core::read_file_identity(platform::system_file_system(), path).value();
    }

    // Reads on the fixture's connection.
    int64_t count(const std::string& sql) { return query_int(db(), sql); }
    std::string text(const std::string& sql) { return query_text(db(), sql); }
    std::string location_field(const std::string& id, const std::string& column) {
        return text("SELECT " + column + " FROM scan_roots WHERE id='" + id + "'");
    }
    int64_t location_number(const std::string& id, const std::string& column) {
        return count("SELECT " + column + " FROM scan_roots WHERE id='" + id + "'");
    }
    std::string status_at(const std::string& location) {
        return text("SELECT status FROM resources WHERE location='" + location + "'");
    }
    std::string id_at(const std::string& location) {
        return text("SELECT id FROM resources WHERE location='" + location + "'");
    }
    core::CatalogState state() { return core::read_catalog_state(*store_).value(); }

    HookedWalker walker_;
};

// Takes the permission to list and enter a folder away for the life of the object.
class Unreadable {
  public:
    explicit Unreadable(std::string path) : path_(std::move(path)) { ::chmod(path_.c_str(), 0); }
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;
    ~Unreadable() { ::chmod(path_.c_str(), 0755); }

  private:
    std::string path_;
};

}  // namespace ferncrest::testing
