// Search costs on a generated library of 1,000,000 file resources with mixed Chinese and English
// names (bench_library.h, with the search index built by rebuild_search_index in the generating
// transaction): the quick search for common and rare queries of 1, 2, 3 and 6 characters, the
// first and the 100th page in each sort, beside a plain full-text SELECT with LIMIT and beside
// plocate (run as a process) on a tree of empty files with the same paths.
//
//   bench_search_bench [--files N] [--reps N] [--tree DIR] [--no-plocate] [--query TEXT]...
//                      [--profile]
//
// --tree is where the file tree for plocate is made (default /var/tmp/fc0, kept with its
// database for later runs); --query measures only the given texts; --profile prints every
// statement slower than 1 ms with its parameters to standard error. Prints one table per
// measurement: wall-clock p50 and p99 and the median CPU time, in milliseconds, over --reps runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_library.h"
#include "core/library/search_index.h"
#include "core/library/search_text.h"
#include "core/search/page_search.h"
#include "core/search/quick_search.h"
#include "core/search/search_match.h"

extern char** environ;

namespace {

using namespace ferncrest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Forty words, half Chinese, half English; names join two of them with a separator, the row
// number and an extension. One name in 10,007 holds "鑫源科技有限公司", one in 9,973 "zephyr".
constexpr const char* kWordsSql = R"sql(
CREATE TEMP TABLE bench_words(n INTEGER PRIMARY KEY, w TEXT NOT NULL);
INSERT INTO bench_words(w) VALUES
 ('报告'),('数据'),('项目'),('会议'),('计划'),('总结'),('草稿'),('合同'),('年度'),('季度'),
 ('预算'),('采购'),('设计'),('方案'),('测试'),('需求'),('周报'),('月报'),('发票'),('客户'),
 ('report'),('data'),('plan'),('final'),('draft'),('notes'),('budget'),('design'),('invoice'),
 ('meeting'),('summary'),('review'),('contract'),('project'),('spec'),('test'),('roadmap'),
 ('minutes'),('proposal'),('backup');
)sql";

constexpr const char* kNameSql =
    "(SELECT w FROM bench_words WHERE n=1+(i*7919)%40)||"
    "CASE i%4 WHEN 0 THEN '' WHEN 1 THEN ' ' WHEN 2 THEN '-' ELSE '_' END||"
    "CASE WHEN i%10007=5 THEN '鑫源科技有限公司' WHEN i%9973=3 THEN 'zephyr' "
    "ELSE (SELECT w FROM bench_words WHERE n=1+(i*104729/7)%40) END||"
    "printf('_%d',i)||CASE (i/7)%5 WHEN 0 THEN '.docx' WHEN 1 THEN '.xlsx' WHEN 2 THEN '.pdf' "
    "WHEN 3 THEN '.txt' ELSE '.md' END";

struct Query {
    std::string label;
    std::string text;
};

// Quick-search queries: common and rare, by length, two near the full-text limit, and two that no
// name holds as written.
const std::vector<Query> kQueries = {
    {"1 common", "报"},       {"1 common", "e"},          {"1 rare", "鑫"},
    {"1 rare", "Z"},          {"2 common", "报告"},       {"2 common", "re"},
    {"2 rare", "鑫源"},       {"2 rare", "ze"},           {"3 common", "rep"},
    {"3 common", "季度报"},   {"3 rare", "zep"},          {"3 rare", "有限公"},
    {"6 common", "report"},   {"6 common", "会议-预算_"}, {"6 rare", "zephyr"},
    {"6 rare", "123456"},     {"4, 1,111 hits", "_777"},  {"4, 1,428 hits", "44.t"},
    {"location only", "lib"}, {"case only", "Report"},
};

struct Options {
    int64_t files = 1000000;
    int reps = 100;
    std::string tree = "/var/tmp/fc0";
    bool plocate = true;
    std::vector<std::string> queries;  // --query: only these, in both tables
    bool profile = false;              // --profile: statements slower than 1 ms to stderr
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--files")
            options.files = std::stoll(value());
        else if (arg == "--reps")
            options.reps = std::stoi(value());
        else if (arg == "--tree")
            options.tree = value();
        else if (arg == "--no-plocate")
            options.plocate = false;
        else if (arg == "--query")
            options.queries.push_back(value());
        else if (arg == "--profile")
            options.profile = true;
    }
    return options;
}

// Every statement slower than 1 ms, with its parameters filled in, on standard error.
int print_slow_statement(unsigned type, void*, void* statement, void* elapsed) {
    const auto ns = *static_cast<const int64_t*>(elapsed);
    if (type == SQLITE_TRACE_PROFILE && ns > 1000000) {
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        std::cerr << std::fixed << std::setprecision(1) << static_cast<double>(ns) / 1e6
                  << " ms: " << (sql != nullptr ? sql : "") << "\n";
        sqlite3_free(sql);
    }
    return 0;
}

int profile_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, print_slow_statement, nullptr);
    return SQLITE_OK;
}

core::Store& search_library(int64_t files) {
    bench::LibraryShape shape;
    shape.label = "search-bench";
    shape.files = files;
    shape.name_sql = kNameSql;
    shape.setup_sql = kWordsSql;
    shape.finish = [](core::Connection& connection) {
        const auto started = Clock::now();
        bench::check(core::rebuild_search_index(connection), "rebuild_search_index");
        const std::chrono::duration<double> took = Clock::now() - started;
        std::cerr << "rebuild_search_index: " << took.count() << " s\n";
    };
    core::Store& store = bench::cached_library(shape);
    // Opened as the application opens its library: migrate first (a library made by an older
    // build gains the current derived data here, timed).
    const auto started = Clock::now();
    auto connection = core::open_connection(store.database_path);
    bench::check(connection, "open");
    bench::check(core::migrate(*connection), "migrate");
    const std::chrono::duration<double> took = Clock::now() - started;
    std::cerr << "migrate: " << took.count() << " s\n";
    return store;
}

// Wall-clock p50 and p99, and the median CPU time, in milliseconds. On a shared machine the CPU
// time is the steadier figure.
struct Timing {
    double p50 = 0;
    double p99 = 0;
    double cpu_p50 = 0;
};

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(q * static_cast<double>(values.size()));
    return values[std::min(values.size() - 1, at)];
}

// Runs `run` `reps` times after two warm-up runs. `run` gives the CPU time spent outside this
// thread (by a child process), in milliseconds.
template <class Run>
Timing measure(int reps, Run&& run) {
    run();
    run();
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < reps; ++i) {
        const auto started = Clock::now();
        const double cpu_started = thread_cpu_ms();
        const double elsewhere = run();
        cpu.push_back(thread_cpu_ms() - cpu_started + elsewhere);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    return {percentile(wall, 0.5), percentile(wall, 0.99), percentile(cpu, 0.5)};
}

std::string ms(double value) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(value < 10 ? 2 : 1) << value;
    return out.str();
}

// ---- Plocate -------------------------------------------------------------------------------

// Runs `args` with its standard output read to the end into `output`; gives the CPU time the
// child used, in milliseconds.
double run_process(const std::vector<std::string>& args, std::string& output) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    output.clear();
    char buffer[65536];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    if (spawned != 0)
        return 0;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    auto ms_of = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
}

// Whether `program` is an executable file in a folder of PATH.
bool has_program(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// A tree of empty files at the library's locations below `root`, and its plocate database.
std::string plocate_database(core::Store& store, const std::string& root) {
    const std::string db = root + ".plocate.db";
    const std::string done = root + ".complete";
    if (fs::exists(done) && fs::exists(db))
        return db;
    std::cerr << "making the file tree " << root << " ...\n";
    fs::remove_all(root);
    bench::write_file_tree(store.database_path, root);
    std::cerr << "updatedb ...\n";
    std::string ignored;
    run_process({"updatedb", "-U", root, "-o", db, "-l", "no", "--prunepaths", "", "--prunefs", "",
                 "--prunenames", ""},
                ignored);
    std::ofstream(done) << "ok\n";
    return db;
}

// ---- Plain full-text SELECT ----------------------------------------------------------------

Timing plain_fts(core::Store& store, const std::string& query, int reps, int64_t& rows) {
    auto connection = core::open_connection(store.database_path).value();
    const auto match = core::fts_match_expression(query);
    const std::string table(match.table);
    const std::string sql = "SELECT rowid FROM " + table + " WHERE " + table + " MATCH ?1 LIMIT 31";
    return measure(reps, [&] {
        auto statement = connection.prepare(sql).value();
        bench::check(statement->bind(1, match.match_text), "bind");
        rows = 0;
        while (statement->step().value())
            ++rows;
        return 0.0;
    });
}

// The queries named by --query, or `defaults`.
std::vector<Query> chosen(const Options& options, const std::vector<Query>& defaults) {
    if (options.queries.empty())
        return defaults;
    std::vector<Query> queries;
    for (const auto& text : options.queries)
        queries.push_back({"chosen", text});
    return queries;
}

// ---- Tables --------------------------------------------------------------------------------

void quick_search_table(core::Store& store, const Options& options, const std::string& db) {
    std::cout << "\nQuick search (run_quick_search, kind \"all\"), " << options.files
              << " files, ms over " << options.reps << " runs\n";
    std::cout << "| query | text | FTS hits (capped) | plan | items | quick p50 | p99 | cpu p50 | "
                 "plain FTS LIMIT 31 p50 | p99 | plocate -l 30 p50 | p99 | cpu p50 | "
                 "plocate -c p50 | p99 | cpu p50 | plocate count |\n"
              << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    auto connection = core::open_connection(store.database_path).value();
    for (const auto& q : chosen(options, kQueries)) {
        const auto match = core::fts_match_expression(q.text);
        const uint32_t hits =
            core::count_fts_matches(connection, match.table, match.match_text).value();
        size_t items = 0;
        const auto quick = measure(options.reps, [&] {
            auto answer = core::run_quick_search(store, {1, q.text, std::nullopt, "all"},
                                                 core::new_search_token());
            bench::check(answer, "search");
            items = answer->page.items.size();
            return 0.0;
        });
        int64_t rows = 0;
        const auto plain = plain_fts(store, q.text, options.reps, rows);
        std::cout << "| " << q.label << " | " << q.text << " | " << hits << " | "
                  << (core::uses_full_text_plan(core::SearchPlan::automatic, hits) ? "full text"
                                                                                   : "walk")
                  << " | " << items << " | " << ms(quick.p50) << " | " << ms(quick.p99) << " | "
                  << ms(quick.cpu_p50) << " | " << ms(plain.p50) << " | " << ms(plain.p99) << " | ";
        if (!db.empty()) {
            std::string output;
            const auto limited = measure(options.reps, [&] {
                return run_process({"plocate", "-d", db, "-l", "30", "--", q.text}, output);
            });
            const auto counted = measure(options.reps, [&] {
                return run_process({"plocate", "-d", db, "-c", "--", q.text}, output);
            });
            output.erase(std::remove(output.begin(), output.end(), '\n'), output.end());
            std::cout << ms(limited.p50) << " | " << ms(limited.p99) << " | " << ms(limited.cpu_p50)
                      << " | " << ms(counted.p50) << " | " << ms(counted.p99) << " | "
                      << ms(counted.cpu_p50) << " | " << output << " |\n";
        } else {
            std::cout << "- | - | - | - | - | - | - |\n";
        }
        std::cout.flush();
    }
}

void page_table(core::Store& store, const Options& options) {
    const std::vector<Query> page_queries = {{"walk", "report"},
                                             {"walk", "报"},
                                             {"full text", "zephyr"},
                                             {"full text", "季度报"},
                                             {"full text, 1,428 hits", "44.t"},
                                             {"walk, location only", "lib"}};
    const int reps = std::max(10, options.reps / 2);
    std::cout << "\nPaged search (run_search_page, kind \"all\"), ms over " << reps << " runs\n";
    std::cout << "| query | text | sort | page | items | p50 | p99 | cpu p50 |\n"
              << "|---|---|---|---|---|---|---|---|\n";
    for (const auto& q : chosen(options, page_queries)) {
        for (const std::string sort : {"relevance", "name", "modified"}) {
            // The requests of page 1 and of page 100 (or of the last page when there are fewer).
            core::SearchPageRequest request;
            request.request = {1, q.text, std::nullopt, "all"};
            request.sort = sort;
            std::vector<std::pair<int, core::SearchPageRequest>> measured = {{1, request}};
            int last_page = 1;
            for (; last_page < 100; ++last_page) {
                auto answer = core::run_search_page(store, request, core::new_search_token());
                bench::check(answer, "page");
                if (!answer->next_cursor)
                    break;
                request.cursor = answer->next_cursor;
                request.offset = answer->next_cursor->next_offset;
            }
            if (last_page > 1)
                measured.emplace_back(last_page, request);
            for (const auto& [page, page_request] : measured) {
                size_t items = 0;
                const auto timing = measure(reps, [&, &r = page_request] {
                    auto answer = core::run_search_page(store, r, core::new_search_token());
                    bench::check(answer, "page");
                    items = answer->page.items.size();
                    return 0.0;
                });
                std::cout << "| " << q.label << " | " << q.text << " | " << sort << " | " << page
                          << " | " << items << " | " << ms(timing.p50) << " | " << ms(timing.p99)
                          << " | " << ms(timing.cpu_p50) << " |\n";
                std::cout.flush();
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (options.profile) {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(profile_connection));
    }
    core::Store& store = search_library(options.files);
    std::string db;
    if (options.plocate && has_program("plocate") && has_program("updatedb"))
        db = plocate_database(store, options.tree);
    else if (options.plocate)
        std::cerr << "plocate or updatedb not found: measured without plocate\n";
    quick_search_table(store, options, db);
    page_table(store, options);
    return 0;
}
