// A library with one managed location on real files in a temporary folder, for the document
// continuity tests: documents written on disk and recorded as resources, tracking turned on,
// editor-style saves, a DocumentMarkers wrapper that lets a test act between two readings, and
// whole-library snapshots to show that a failed operation changed nothing.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/continuity/anchor_binding.h"
#include "core/continuity/tracking_policy.h"
#include "core/library/search_index.h"
#include "core/store/file_identity.h"
#include "tests/core/fixtures/library_fixture.h"
#include "tests/support/hooked_file_system.h"

namespace ferncrest::testing {

inline constexpr const char* kObjectIdAttribute = "user.ferncrest.object_id";

// Wraps the markers of the system and runs a test's action right before a chosen reading of a
// path, to change the file between two readings of an operation; a path can also be given a
// scripted answer, for what the file system here cannot be made to give.
class HookedMarkers final : public platform::DocumentMarkers {
  public:
    explicit HookedMarkers(const platform::DocumentMarkers& inner) : inner_(inner) {}

    // Runs `action` before the `nth` reading of `path` from now on (1 = the next one).
    void before_reading(const std::string& path, int nth, std::function<void()> action) {
        const std::lock_guard lock(mutex_);
        hooks_[path] = Hook{nth, std::move(action)};
    }
    // Answers every later reading of `path` with `answer` instead of reading the file.
    void script(const std::string& path, const platform::FsResult<platform::FileMarker>& answer) {
        const std::lock_guard lock(mutex_);
        scripted_.insert_or_assign(path, answer);
    }
    // Reads `path` from the file again.
    void unscript(const std::string& path) {
        const std::lock_guard lock(mutex_);
        scripted_.erase(path);
    }
    // How many times `path` has been read since the last before_reading for it (or the start).
    int readings(const std::string& path) const {
        const std::lock_guard lock(mutex_);
        const auto it = hooks_.find(path);
        return it == hooks_.end() ? 0 : it->second.seen;
    }

    platform::FsResult<platform::FileMarker> read(const std::string& path,
                                                  platform::ObjectIdMode mode) const override {
        std::function<void()> action;
        {
            const std::lock_guard lock(mutex_);
            if (const auto it = scripted_.find(path); it != scripted_.end()) {
                return it->second;
            }
            Hook& hook = hooks_[path];
            if (++hook.seen == hook.nth) {
                action = hook.action;
            }
        }
        if (action) {
            action();
        }
        return inner_.read(path, mode);
    }

  private:
    struct Hook {
        int nth = 0;
        std::function<void()> action;
        int seen = 0;
    };
    const platform::DocumentMarkers& inner_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Hook> hooks_;
    std::map<std::string, platform::FsResult<platform::FileMarker>> scripted_;
};

// Whether the file system of `folder` stores user extended attributes.
inline bool stores_user_attributes(const std::filesystem::path& folder) {
    const auto probe = folder / ".attribute-probe";
    std::ofstream(probe).put('x');
    const bool stored = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    std::filesystem::remove(probe);
    return stored;
}

// Writes `content` to `path`, replacing what was there.
inline void write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}
// The identity text and modification time of the file at `path`.
inline std::string identity_of(const std::string& path) {
    return core::read_file_identity(platform::system_file_system(), path).value();
}
inline double modified_of(const std::string& path) {
    return core::modified_ms(
        platform::system_file_system().metadata(path, platform::LinkMode::follow).value());
}

// Copies the object id attribute of `from` to `to`.
inline void copy_attribute(const std::string& from, const std::string& to) {
    std::array<char, 64> value{};
    const ssize_t size = ::getxattr(from.c_str(), kObjectIdAttribute, value.data(), 64);
    ASSERT_GT(size, 0) << from;
    ASSERT_EQ(
        ::setxattr(to.c_str(), kObjectIdAttribute, value.data(), static_cast<size_t>(size), 0), 0);
}

// An editor's save: new content written to a temporary file beside `path`, which is renamed
// over it; the object id is carried over when `keep_attribute` is set.
inline void save_replacing(const std::string& path, const std::string& content,
                           bool keep_attribute) {
    const std::string temporary = path + ".tmp";
    write(temporary, content);
    if (keep_attribute) {
        copy_attribute(path, temporary);
    }
    std::filesystem::rename(temporary, path);
}
// Sets the file's modification time to `seconds` past the epoch.
inline void touch(const std::string& path, int64_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ContinuityFixture : public LibraryFixture {
  protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        if (needs_user_attributes() && !stores_user_attributes(dir_.path())) {
            GTEST_SKIP() << "the file system of " << dir_.path()
                         << " stores no user extended attributes, which document tracking needs; "
                            "set TMPDIR to a folder on one that does (ext4, xfs, btrfs, tmpfs)";
        }
        store_.reset();
        fakes_ =
            std::make_unique<FakeServices>(files_, platform::system_directory_walker(), markers_);
        store_ = std::make_unique<core::Store>(dir_.file("ferncrest.sqlite3"), "session",
                                               fakes_->services());
        std::filesystem::create_directories(dir_.path() / "docs");
        root_ = std::filesystem::canonical(dir_.path() / "docs").string();
        add_root("root", root_);
        add_locator("root", identity_of(root_), true);
        add_indexed_workspace("ws", "Plans");
    }
    void TearDown() override {
        store_.reset();
        fakes_.reset();
    }

    // Whether the tests need a file system that stores user extended attributes.
    virtual bool needs_user_attributes() const { return true; }

    core::Store& store() { return *store_; }

    // The path of `name` inside the managed location.
    std::string doc(const std::string& name) const { return root_ + "/" + name; }

    void add_indexed_workspace(const std::string& id, const std::string& name) {
        add_workspace(id, name);
        EXPECT_TRUE(core::index_entity(db(), id, "workspace", name, "", std::nullopt));
    }

    // Writes `name` in the location and records it as resource `id` of the location, kept in the
    // workspace "ws" (and a favourite when asked), with its search document.
    std::string add_document(const std::string& id, const std::string& name,
                             bool favorite = false) {
        const std::string path = doc(name);
        write(path, "first version of " + name);
        add_file(id, name, path, identity_of(path), modified_of(path), "root");
        link("ws", id);
        set_favorite(id, favorite);
        EXPECT_TRUE(core::index_entity(db(), id, "file", name, path, modified_of(path)));
        return path;
    }
    void enable_tracking() { ASSERT_TRUE(core::set_tracking_policy(store(), "root", true)); }
    void bind(const std::string& id) {
        const auto bound = core::bind_document_anchor(store(), id);
        ASSERT_TRUE(bound) << bound.error().code;
    }
    // A tracked, bound document `id` at `name`.
    std::string bound_document(const std::string& id, const std::string& name) {
        enable_tracking();
        const std::string path = add_document(id, name);
        bind(id);
        return path;
    }

    // Every row of every table but the full-text tables' internals, as text: equal snapshots
    // mean the operation between them changed nothing.
    std::string snapshot() {
        std::string out;
        auto tables = db().prepare(
            "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'search_tri%' "
            "AND name NOT LIKE 'search_short%' AND name NOT LIKE 'search_names%' AND name NOT LIKE "
            "'sqlite_%' ORDER BY name");
        EXPECT_TRUE(tables);
        EXPECT_TRUE(core::for_each_row(**tables, [&](const core::Statement& row) -> core::Status {
            const std::string table = row.get_text(0).value();
            out += table + ":\n" + table_rows(table);
            return {};
        }));
        return out;
    }

    // The search documents with their full-text rows, by entity id (rowids left out).
    std::map<std::string, std::string> search_documents() {
        std::map<std::string, std::string> documents;
        auto statement = db().prepare(
            "SELECT d.entity_id,d.kind||'|'||d.name||'|'||d.location||'|'||"
            "ifnull(d.modified_at,'-')||'|'||ifnull(t.text,'-')||'|'||ifnull(s.tokens,'-')||'|'||"
            "ifnull(n.name,'-') FROM search_documents d LEFT JOIN search_tri t ON t.rowid=d.rowid "
            "LEFT JOIN search_short s ON s.rowid=d.rowid LEFT JOIN search_names n ON "
            "n.rowid=d.rowid");
        EXPECT_TRUE(statement);
        EXPECT_TRUE(
            core::for_each_row(**statement, [&](const core::Statement& row) -> core::Status {
                documents[row.get_text(0).value()] = row.get_text(1).value();
                return {};
            }));
        return documents;
    }
    // Whether the search documents are exactly those a rebuild writes; the library is left as
    // it was.
    void expect_search_equals_rebuild() {
        const auto kept = search_documents();
        auto tx = core::Transaction::begin(db(), core::Transaction::Kind::Immediate);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(core::rebuild_search_index(db()));
        EXPECT_EQ(kept, search_documents());
    }

    int64_t count(const std::string& sql) { return query_int(db(), sql); }
    int64_t setting(const std::string& key) {
        return count("SELECT value FROM settings WHERE key='" + key + "'");
    }
    std::string text(const std::string& sql) { return query_text(db(), sql); }

    HookedFileSystem files_;
    HookedMarkers markers_{platform::system_document_markers()};
    std::string root_;

  private:
    std::string table_rows(const std::string& table) {
        std::string out;
        auto rows = db().prepare("SELECT * FROM \"" + table + "\" ORDER BY 1,2");
        if (!rows)
            rows = db().prepare("SELECT * FROM \"" + table + "\" ORDER BY 1");
        EXPECT_TRUE(rows) << table;
        sqlite3_stmt* raw = (*rows)->raw();
        while (sqlite3_step(raw) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(raw); ++column) {
                const auto* value = sqlite3_column_text(raw, column);
                out += value != nullptr
                           ? std::string(reinterpret_cast<const char*>(value),
                                         static_cast<size_t>(sqlite3_column_bytes(raw, column)))
                           : std::string("NULL");
                out += '|';
            }
            out += '\n';
        }
        return out;
    }
};

}  // namespace ferncrest::testing
