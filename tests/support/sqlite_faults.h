// A SQLite VFS for tests that makes the n-th write, truncate or sync fail, to show what a failing
// disk (full, or an I/O error) does to an operation, and that nothing is lost.
//
//   SqliteFaults faults;                 // the default VFS of the process from here on
//   faults.arm({.nth = 3, .code = SQLITE_FULL});
//   auto saved = save_note(store, write); // its third write fails: storage_full
//   faults.disarm();
//
// Every connection opened while a SqliteFaults lives goes through it (it wraps the VFS that was
// the default before), so such connections must be closed before it ends. One at a time. Syncs
// are counted (and fail when planned) but not passed on unless asked: no test survives a power
// cut, and a run over every write stays fast.
// fail_at_each_write below runs an operation failing at every write in turn.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace ferncrest::testing {

// The file operations a plan counts; a bit mask.
enum FaultOperation : unsigned {
    kFaultWrites = 1U << 0,
    kFaultTruncates = 1U << 1,
    kFaultSyncs = 1U << 2,
    kFaultAll = kFaultWrites | kFaultTruncates | kFaultSyncs,
};

// Which operation fails, and how.
struct FaultPlan {
    int nth = 0;             // the n-th counted operation fails (1 = the first); 0 = none fails
    int code = SQLITE_FULL;  // the result it fails with: SQLITE_FULL, SQLITE_IOERR_WRITE, ...
    bool sticky = false;     // every counted operation after it fails too (a disk that stays full)
    unsigned operations = kFaultAll;  // what counts
    std::string file_part = {};       // only files whose name contains this count; empty: all
};

class SqliteFaults {
  public:
    enum class Syncs { skipped, passed_on };

    explicit SqliteFaults(Syncs syncs = Syncs::skipped)
        : real_(sqlite3_vfs_find(nullptr)), pass_syncs_(syncs == Syncs::passed_on) {
        vfs_.iVersion = 2;
        vfs_.szOsFile = static_cast<int>(kHeaderSize) + real_->szOsFile;
        vfs_.mxPathname = real_->mxPathname;
        vfs_.zName = "ferncrest-faults";
        vfs_.pAppData = this;
        vfs_.xOpen = &open;
        vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int sync) {
            return real(v)->xDelete(real(v), name, sync);
        };
        vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
            return real(v)->xAccess(real(v), name, flags, out);
        };
        vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
            return real(v)->xFullPathname(real(v), name, size, out);
        };
        vfs_.xDlOpen = [](sqlite3_vfs* v, const char* name) {
            return real(v)->xDlOpen(real(v), name);
        };
        vfs_.xDlError = [](sqlite3_vfs* v, int size, char* out) {
            real(v)->xDlError(real(v), size, out);
        };
        vfs_.xDlSym = [](sqlite3_vfs* v, void* handle, const char* symbol) {
            return real(v)->xDlSym(real(v), handle, symbol);
        };
        vfs_.xDlClose = [](sqlite3_vfs* v, void* handle) { real(v)->xDlClose(real(v), handle); };
        vfs_.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
            return real(v)->xRandomness(real(v), size, out);
        };
        vfs_.xSleep = [](sqlite3_vfs* v, int micros) { return real(v)->xSleep(real(v), micros); };
        vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) {
            return real(v)->xCurrentTime(real(v), out);
        };
        vfs_.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
            return real(v)->xGetLastError(real(v), size, out);
        };
        vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
            return real(v)->xCurrentTimeInt64(real(v), out);
        };
        sqlite3_vfs_register(&vfs_, 1);
    }
    SqliteFaults(const SqliteFaults&) = delete;
    SqliteFaults& operator=(const SqliteFaults&) = delete;
    ~SqliteFaults() { sqlite3_vfs_unregister(&vfs_); }

    // Starts counting from zero under `plan`.
    void arm(FaultPlan plan) {
        const std::lock_guard lock(mutex_);
        plan_ = std::move(plan);
        counted_ = 0;
        fired_ = false;
    }
    // Counts and fails nothing from here on.
    void disarm() { arm(FaultPlan{}); }
    // Whether the planned failure happened since arm.
    bool fired() const {
        const std::lock_guard lock(mutex_);
        return fired_;
    }
    // The operations counted since arm.
    int counted() const {
        const std::lock_guard lock(mutex_);
        return counted_;
    }

  private:
    // Our part of an open file; the wrapped VFS's own file follows it.
    struct File {
        sqlite3_file base;
        SqliteFaults* owner;
        const char* name;  // valid until the file is closed; null for a temporary file
    };
    static constexpr size_t kHeaderSize = (sizeof(File) + 15) & ~size_t{15};

    static sqlite3_vfs* real(sqlite3_vfs* vfs) {
        return static_cast<SqliteFaults*>(vfs->pAppData)->real_;
    }
    static File* ours(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
    static sqlite3_file* inner(sqlite3_file* file) {
        return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderSize);
    }

    // The result an operation of kind `operation` on `file` must give instead of running, or
    // SQLITE_OK to run it.
    int fault_for(const File& file, unsigned operation) {
        const std::lock_guard lock(mutex_);
        if (plan_.nth == 0 || (plan_.operations & operation) == 0)
            return SQLITE_OK;
        if (!plan_.file_part.empty() &&
            (file.name == nullptr ||
             std::string_view(file.name).find(plan_.file_part) == std::string_view::npos)) {
            return SQLITE_OK;
        }
        ++counted_;
        if (counted_ == plan_.nth || (plan_.sticky && counted_ > plan_.nth)) {
            fired_ = true;
            return plan_.code;
        }
        return SQLITE_OK;
    }
    static int fault(sqlite3_file* file, unsigned operation) {
        return ours(file)->owner->fault_for(*ours(file), operation);
    }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                    int* out_flags) {
        auto* self = static_cast<SqliteFaults*>(vfs->pAppData);
        auto* wrapper = new (file) File{{nullptr}, self, name};
        const int rc = self->real_->xOpen(self->real_, name, inner(file), flags, out_flags);
        wrapper->base.pMethods = inner(file)->pMethods != nullptr ? &kMethods : nullptr;
        return rc;
    }

    static const sqlite3_io_methods* methods(sqlite3_file* file) { return inner(file)->pMethods; }

    static int sync_file(sqlite3_file* file, int flags) {
        const int rc = fault(file, kFaultSyncs);
        if (rc != SQLITE_OK || !ours(file)->owner->pass_syncs_)
            return rc;
        return methods(file)->xSync(inner(file), flags);
    }

    static constexpr sqlite3_io_methods kMethods = {
        3,
        [](sqlite3_file* f) { return methods(f)->xClose(inner(f)); },
        [](sqlite3_file* f, void* out, int size, sqlite3_int64 at) {
            return methods(f)->xRead(inner(f), out, size, at);
        },
        [](sqlite3_file* f, const void* data, int size, sqlite3_int64 at) {
            const int rc = fault(f, kFaultWrites);
            return rc != SQLITE_OK ? rc : methods(f)->xWrite(inner(f), data, size, at);
        },
        [](sqlite3_file* f, sqlite3_int64 size) {
            const int rc = fault(f, kFaultTruncates);
            return rc != SQLITE_OK ? rc : methods(f)->xTruncate(inner(f), size);
        },
        [](sqlite3_file* f, int flags) { return sync_file(f, flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return methods(f)->xFileSize(inner(f), size); },
        [](sqlite3_file* f, int level) { return methods(f)->xLock(inner(f), level); },
        [](sqlite3_file* f, int level) { return methods(f)->xUnlock(inner(f), level); },
        [](sqlite3_file* f, int* out) { return methods(f)->xCheckReservedLock(inner(f), out); },
        [](sqlite3_file* f, int op, void* arg) {
            return methods(f)->xFileControl(inner(f), op, arg);
        },
        [](sqlite3_file* f) { return methods(f)->xSectorSize(inner(f)); },
        [](sqlite3_file* f) { return methods(f)->xDeviceCharacteristics(inner(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return methods(f)->iVersion < 2
                       ? SQLITE_IOERR
                       : methods(f)->xShmMap(inner(f), page, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
            return methods(f)->iVersion < 2 ? SQLITE_IOERR
                                            : methods(f)->xShmLock(inner(f), offset, n, flags);
        },
        [](sqlite3_file* f) {
            if (methods(f)->iVersion >= 2)
                methods(f)->xShmBarrier(inner(f));
        },
        [](sqlite3_file* f, int remove) {
            return methods(f)->iVersion < 2 ? SQLITE_OK : methods(f)->xShmUnmap(inner(f), remove);
        },
        [](sqlite3_file*, sqlite3_int64, int, void** out) {
            *out = nullptr;  // no memory mapping through the shim: reads go through xRead
            return SQLITE_OK;
        },
        [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; },
    };

    sqlite3_vfs* real_;
    bool pass_syncs_;
    sqlite3_vfs vfs_{};
    mutable std::mutex mutex_;
    FaultPlan plan_;
    int counted_ = 0;
    bool fired_ = false;
};

// One run of fail_at_each_write: the planned failure point, and whether the operation reached it.
struct FaultRun {
    int nth = 0;
    bool fired = false;
};

// For nth = 1, 2, …: `setup()` with nothing armed, then `operation()` with the nth counted
// operation of `plan` failing, then `check(run, outcome)` with nothing armed, where `outcome` is
// what `operation` returned. Stops after the first run that did not reach its failure (the
// operation got through all its writes); returns how many runs met a failure. More than `limit`
// failing runs fail the test.
template <class Setup, class Operation, class Check>
int fail_at_each_write(SqliteFaults& faults, FaultPlan plan, Setup&& setup, Operation&& operation,
                       Check&& check, int limit = 2000) {
    for (int nth = 1; nth <= limit + 1; ++nth) {
        setup();
        plan.nth = nth;
        faults.arm(plan);
        auto outcome = operation();
        const FaultRun run{nth, faults.fired()};
        faults.disarm();
        check(run, outcome);
        if (!run.fired)
            return nth - 1;
    }
    ADD_FAILURE() << "the operation still met its failure after " << limit << " runs";
    return limit;
}

}  // namespace ferncrest::testing
