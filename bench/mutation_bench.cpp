// Mutation benchmark on a generated library (bench_library.h; 1,000,000 files unless --files):
//   - rebuild_search_index in one write transaction, beside a bulk build of the same two
//     full-text tables by the sqlite3 command-line tool in the same run (trigram table alone, then
//     both), reading the texts our rebuild wrote;
//   - a `link` mutation of 1,000 resources into a new workspace, through apply_mutation.
// Usage: bench_mutation_bench [--files N] [--reps N] [--no-cli]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_library.h"
#include "core/catalog/mutations.h"
#include "core/library/search_index.h"

namespace ferncrest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int64_t files = 1000000;
    int reps = 3;
    bool cli = true;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances `i` past the value, so the loop doesn't take it for an option of its own.
        // Arguments that match no option are ignored.
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--files")
            options.files = std::stoll(value());
        else if (arg == "--reps")
            options.reps = std::stoi(value());
        else if (arg == "--no-cli")
            options.cli = false;
    }
    return options;
}

double seconds_since(Clock::time_point started) {
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Opens a connection of its own before the clock starts, so the time covers only the transaction
// from begin to commit. An immediate transaction takes SQLite's write lock at the start rather
// than at the first write.
double rebuild_once(core::Store& store) {
    auto connection = core::open_connection(store.database_path);
    bench::check(connection, "open");
    const auto started = Clock::now();
    auto transaction = core::Transaction::begin(*connection, core::Transaction::Kind::Immediate);
    bench::check(transaction, "begin");
    bench::check(core::rebuild_search_index(*connection), "rebuild_search_index");
    bench::check(transaction->commit(), "commit");
    return seconds_since(started);
}

// The sqlite3 tool builds the full-text tables in a new file from the texts in the library.
double cli_build(const std::string& library, const fs::path& folder, bool with_short) {
    const fs::path target = folder / "cli-build.sqlite3";
    const fs::path script = folder / "cli-build.sql";
    // A target left by an interrupted run would already hold the tables, and CREATE VIRTUAL TABLE
    // would then fail.
    fs::remove(target);
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the script before the shell reads it.
    std::ofstream(script) << "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;\n"
                          << "ATTACH '" << library << "' AS lib;\n"
                          << "BEGIN;\n"
                          << "CREATE VIRTUAL TABLE tri USING fts5(text, tokenize='trigram');\n"
                          << "INSERT INTO tri(rowid,text) SELECT rowid,text FROM lib.search_tri;\n"
                          << (with_short ? "CREATE VIRTUAL TABLE short USING fts5(tokens, "
                                           "detail=none);\nINSERT INTO short(rowid,tokens) "
                                           "SELECT rowid,tokens FROM lib.search_short;\n"
                                         : "")
                          << "COMMIT;\n";
    // The single quotes keep a folder name with spaces in one piece for the shell.
    const std::string command =
        "sqlite3 '" + target.string() + "' < '" + script.string() + "' > /dev/null";
    const auto started = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::cerr << "sqlite3 failed\n";
        std::exit(1);
    }
    // Taken before the clean-up, so deleting the files isn't counted, though starting the shell
    // and the tool is.
    const double took = seconds_since(started);
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(target.string() + suffix);
    fs::remove(script);
    return took;
}

// A new workspace per run, then 1,000 accessible files linked into it by one mutation.
double link_thousand(core::Store& store, int64_t files, int run) {
    // Creating the workspace stays outside the timed part. A fresh one for each run means that
    // links made by earlier runs can't turn the new ones into duplicates.
    auto created = core::apply_mutation(
        store, {store.platform().ids.new_uuid(),
                core::mutations::CreateWorkspace{"Bench " + std::to_string(run), std::nullopt}});
    bench::check(created, "create_workspace");
    std::vector<std::string> ids;
    for (int64_t i = 0; i < 1000; ++i) {
        char id[16];
        // The format matches the ids the library generator writes. With 1,000,000 files, run 1
        // goes from r00001001 in steps of 7 up to r00007994. A library of fewer than 1,000 files
        // makes the remainder repeat, so the list then holds duplicate ids.
        std::snprintf(id, sizeof id, "r%08lld",
                      static_cast<long long>((i * 7 + run * 1000 + 1) % files));
        ids.emplace_back(id);
    }
    const auto started = Clock::now();
    auto linked = core::apply_mutation(
        store, {store.platform().ids.new_uuid(), core::mutations::Link{*created->id, ids}});
    const double took = seconds_since(started);
    bench::check(linked, "link");
    // `linked` may be read here only because the check above ends the program on failure. A
    // different count is reported on standard error but the run still yields its time.
    if (linked->changed != ids.size()) {
        std::cerr << "linked " << linked->changed << " of " << ids.size() << "\n";
    }
    return took;
}

}  // namespace
}  // namespace ferncrest

// Prints one Markdown table: first the index rebuilds, each followed by the command-line builds it
// is compared with, then the link runs. Every row is flushed as its step ends, so progress shows
// during long runs.
int main(int argc, char** argv) {
    using namespace ferncrest;
    const Options options = parse(argc, argv);
    bench::LibraryShape shape;
    shape.label = "mutation-bench";
    shape.files = options.files;
    // The reference stays good for the whole program because the Store is owned by a static map.
    // The library is generated only if its file is missing, so the first run with a new file count
    // takes longer before the table starts.
    core::Store& store = bench::cached_library(shape);
    // The command-line builds put their script and database in the library's own folder, which
    // places both sides of the comparison in the same directory.
    const fs::path folder = fs::path(store.database_path).parent_path();

    std::cout << std::fixed << std::setprecision(2);
    std::cout << "| files | step | run | seconds |\n|---|---|---|---|\n";
    // The rebuild has to come first in each round, because the command-line builds read the search
    // tables that it has just committed.
    for (int run = 1; run <= options.reps; ++run) {
        std::cout << "| " << options.files << " | rebuild_search_index | " << run << " | "
                  << rebuild_once(store) << " |\n"
                  << std::flush;
        if (options.cli) {
            std::cout << "| " << options.files << " | sqlite3 CLI: trigram table | " << run << " | "
                      << cli_build(store.database_path, folder, false) << " |\n"
                      << "| " << options.files << " | sqlite3 CLI: both tables | " << run << " | "
                      << cli_build(store.database_path, folder, true) << " |\n"
                      << std::flush;
        }
    }
    // Link times are printed in milliseconds, so one decimal is enough: 0.01234 s appears as 12.3.
    std::cout << std::setprecision(1);
    for (int run = 1; run <= options.reps; ++run) {
        std::cout << "| " << options.files << " | link of 1,000 (ms) | " << run << " | "
                  << link_thousand(store, options.files, run) * 1000.0 << " |\n"
                  << std::flush;
    }
    return 0;
}
