// Timing of every SQL statement that any connection of this program runs, and the query plans
// of the slow ones: an auto-extension puts a profile trace on each new connection, so the core's
// own connections are observed without any change to the core.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace ferncrest::bench {

struct StatementTime {
    double total_ms = 0;
    int runs = 0;
};

class StatementProfile {
  public:
    // Starts observing every connection opened from now on.
    static void install() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&attach)); }

    static void start() {
        times().clear();
        recording() = true;
    }
    static void stop() { recording() = false; }

    // The statements that took at least `threshold_ms` in all, slowest first, each with its
    // query plan as the database at `path` gives it.
    static void report(const std::string& path, double threshold_ms, std::ostream& out) {
        std::vector<std::pair<std::string, StatementTime>> slow;
        for (const auto& [sql, time] : times()) {
            if (time.total_ms >= threshold_ms)
                slow.emplace_back(sql, time);
        }
        std::sort(slow.begin(), slow.end(), [](const auto& l, const auto& r) {
            return l.second.total_ms > r.second.total_ms;
        });
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return;
        }
        for (const auto& [sql, time] : slow) {
            out << "  " << time.total_ms << " ms in " << time.runs
                << " run(s): " << sql.substr(0, 160) << (sql.size() > 160 ? " …" : "") << "\n";
            print_plan(db, sql, out);
        }
        sqlite3_close(db);
    }

  private:
    static std::map<std::string, StatementTime>& times() {
        static std::map<std::string, StatementTime> map;
        return map;
    }
    static bool& recording() {
        static bool on = false;
        return on;
    }

    static int on_trace(unsigned type, void*, void* statement, void* nanoseconds) {
        if (type == SQLITE_TRACE_PROFILE && recording()) {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            auto& time = times()[sql ? sql : ""];
            time.total_ms += static_cast<double>(*static_cast<sqlite3_int64*>(nanoseconds)) / 1e6;
            ++time.runs;
        }
        return 0;
    }

    static int attach(sqlite3* db, const char**, const void*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &on_trace, nullptr);
        return SQLITE_OK;
    }

    // EXPLAIN QUERY PLAN of `sql` with its parameters unbound (the planner does not look at
    // bound values in this build), as an indented tree.
    static void print_plan(sqlite3* db, const std::string& sql, std::ostream& out) {
        sqlite3_stmt* plan = nullptr;
        const std::string text = "EXPLAIN QUERY PLAN " + sql;
        if (sqlite3_prepare_v2(db, text.c_str(), -1, &plan, nullptr) != SQLITE_OK) {
            out << "    (no plan: " << sqlite3_errmsg(db) << ")\n";
            return;
        }
        std::map<int, int> depth;
        while (sqlite3_step(plan) == SQLITE_ROW) {
            const int id = sqlite3_column_int(plan, 0);
            const int parent = sqlite3_column_int(plan, 1);
            depth[id] = depth.count(parent) != 0 ? depth[parent] + 1 : 0;
            out << "    " << std::string(static_cast<size_t>(depth[id]) * 2, ' ')
                << reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)) << "\n";
        }
        sqlite3_finalize(plan);
    }
};

}  // namespace ferncrest::bench
