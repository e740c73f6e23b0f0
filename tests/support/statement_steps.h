// Counts, per statement text, the runs and the virtual-machine steps of the statements run while a
// StatementSteps lives, on every connection opened from the first StatementSteps on (a trace put
// on each new connection). A step count does not depend on the machine's speed: it shows a
// statement that walks far more rows than it touches.
//
//   StatementSteps steps;
//   scan(id);
//   const auto heaviest = steps.heaviest();  // the most steps in one run, and its statement
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace ferncrest::testing {

class StatementSteps {
  public:
    struct Heaviest {
        std::string sql;
        int64_t steps = 0;
    };

    StatementSteps() {
        static std::once_flag installed;
        std::call_once(installed, [] {
            sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementSteps::attach));
        });
        std::lock_guard lock(mutex());
        heaviest_run() = {};
        recording().store(true);
    }
    ~StatementSteps() { recording().store(false); }
    StatementSteps(const StatementSteps&) = delete;
    StatementSteps& operator=(const StatementSteps&) = delete;

    // The run with the most steps since this object was made.
    Heaviest heaviest() const {
        std::lock_guard lock(mutex());
        return heaviest_run();
    }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::atomic<bool>& recording() {
        static std::atomic<bool> on{false};
        return on;
    }
    static Heaviest& heaviest_run() {
        static Heaviest run;
        return run;
    }
    static int on_trace(unsigned type, void*, void* statement, void*) {
        if (type != SQLITE_TRACE_PROFILE || !recording().load())
            return 0;
        auto* stmt = static_cast<sqlite3_stmt*>(statement);
        // Reset after reading: each run of a cached statement is counted on its own.
        const int64_t steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
        std::lock_guard lock(mutex());
        if (steps > heaviest_run().steps)
            heaviest_run() = {sqlite3_sql(stmt), steps};
        return 0;
    }
    static int attach(sqlite3* db, const char**, const void*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &StatementSteps::on_trace, nullptr);
        return SQLITE_OK;
    }
};

}  // namespace ferncrest::testing
