// Read-model costs on generated libraries (see readmodel_library.h): the overview; the first and
// the 100th page of every listing mode and kind, and of a workspace; a timeline page whose month
// calendar is brought up to date right after a favourite is toggled, under several filters, bases
// and a workspace, after a scan batch and after a grant; one whose month is counted in full after a
// change of another kind; and one whose calendar comes from the cache.
//
// The libraries are kept in $FERNCREST_BENCH_DIR (default /var/tmp/ferncrest-readmodel-bench)
// and opened as the application opens its library: `migrate` runs first.
//
//   bench_readmodel_bench [benchmark flags]   the timings
//   bench_readmodel_bench --plans [SUBSTRING] each matching case once, with the statements that
//                                             took 1 ms or more and their query plans
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/readmodel_library.h"
#include "bench/statement_profile.h"
#include "core/catalog/listings.h"
#include "core/catalog/month_calendar.h"
#include "core/catalog/mutations.h"
#include "core/catalog/timeline.h"
#include "core/library/session.h"
#include "core/locations/file_activity.h"
#include "core/store/migrations.h"
#include "core/store/store.h"
#include "platform/services.h"

namespace {

using namespace ferncrest;
using bench::check;
using bench::kDay;
using bench::kYearStart;
namespace fs = std::filesystem;

constexpr int kBenchMonth = 6;  // the month shown by the timeline cases

fs::path library_folder() {
    const char* folder = std::getenv("FERNCREST_BENCH_DIR");
    return folder != nullptr ? fs::path(folder) : fs::path("/var/tmp/ferncrest-readmodel-bench");
}

std::string library_path(size_t shape) {
    return bench::library_file(library_folder(), bench::kShapes[shape]);
}

// The library of `shape`, generated when missing and migrated once, as at the application's
// start.
core::Store& library(size_t shape) {
    static std::map<size_t, std::unique_ptr<core::Store>> stores;
    auto& store = stores[shape];
    if (!store) {
        fs::create_directories(library_folder());
        const std::string path = library_path(shape);
        if (!fs::exists(path))
            bench::generate_library(path, bench::kShapes[shape]);
        auto connection = core::open_connection(path);
        check(connection, "migrate");
        check(core::migrate(*connection), "migrate");
        const platform::Services& system = platform::system_services();
        store = std::make_unique<core::Store>(path, system.ids.new_uuid(), system);
    }
    return *store;
}

// One change of the library as the user makes it: a favourite toggled through a mutation.
void change_one_favourite(core::Store& store) {
    static bool favorite = false;
    favorite = !favorite;
    const core::MutationRequest request{store.platform().ids.new_uuid(),
                                        core::mutations::Favorite{"r00000010", favorite}};
    check(core::apply_mutation(store, request), "change");
}

// A grant of one file given or withdrawn, as a drag-and-drop that grants or a revocation does:
// a new permission version, noted as a change of that file.
void change_one_grant(core::Store& store) {
    static bool granted = false;
    granted = !granted;
    auto connection = core::open_connection(store.database_path);
    check(connection, "open");
    auto transaction = core::Transaction::begin(*connection, core::Transaction::Kind::Immediate);
    check(transaction, "begin");
    check(core::run_cached(*connection, "INSERT OR REPLACE INTO file_grants VALUES('r00000011',?)",
                           granted),
          "change");
    core::LibraryChange change;
    change.resources = {"r00000011"};
    change.authorization = true;
    check(core::commit_library_change(store, *connection, *transaction, change), "commit");
}

// A change the calendar cannot follow resource by resource: the revision raised directly, as a
// scan or a change of access does, so the month is counted again in full.
void change_outside(core::Store& store) {
    auto connection = core::open_connection(store.database_path);
    check(connection, "open");
    check(connection->exec("UPDATE settings SET value=value+1 WHERE key='revision'"), "change");
}

// A scan batch as the scan writer records it: 100 files of a library of `files` modified, each
// with its activity, noted as the files the batch wrote.
void change_like_a_scan(core::Store& store, int files) {
    static int batch = 0;
    ++batch;
    auto connection = core::open_connection(store.database_path);
    check(connection, "open");
    auto transaction = core::Transaction::begin(*connection, core::Transaction::Kind::Immediate);
    check(transaction, "begin");
    std::vector<std::string> written;
    for (int k = 0; written.size() < 100; ++k) {
        const int i = static_cast<int>((static_cast<int64_t>(batch) * 7919 + k * 104729) % files);
        if (i % 50 == 12)
            continue;  // a web link
        char id[16];
        std::snprintf(id, sizeof id, "r%08d", i);
        check(core::run_cached(*connection,
                               "UPDATE resources SET modified_at=modified_at+1,size=size+1 WHERE "
                               "id=?",
                               std::string(id)),
              "change");
        check(core::log_file_activity(*connection, "file_modified", id,
                                      "file" + std::to_string(i) + ".txt", 1.7e12 + batch,
                                      store.platform()),
              "activity");
        written.emplace_back(id);
    }
    core::LibraryChange change;
    change.resources = std::move(written);
    check(core::commit_library_change(store, *connection, *transaction, change), "commit");
}

core::TimelineRequest month_request(const std::string& filter, const std::string& basis,
                                    std::optional<std::string> workspace) {
    core::TimelineRequest request;
    request.month_from = kYearStart + kBenchMonth * 30 * kDay;
    request.month_to = request.month_from + 31 * kDay;
    for (int i = 0; i <= 31; ++i)
        request.day_boundaries.push_back(request.month_from + i * kDay);
    request.from = request.month_from;
    request.to = request.month_to;
    request.filter = filter;
    request.basis = basis;
    request.workspace_id = std::move(workspace);
    return request;
}

// One measured case: `setup` (untimed) then `run` on the library of `shape`; `run` returns
// false on a failure.
struct Case {
    std::string name;
    size_t shape;
    std::function<void(core::Store&)> setup;
    std::function<bool(core::Store&)> run;
};

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    const auto nothing = [](core::Store&) {};
    for (size_t shape = 0; shape < std::size(bench::kShapes); ++shape) {
        const std::string lib = bench::kShapes[shape].name;
        cases.push_back({"overview/" + lib, shape, nothing,
                         [](core::Store& store) { return bool(core::load_overview(store)); }});
        for (const char* mode : {"modified", "favorites", "recent"}) {
            for (const char* kind : {"all", "file", "web"}) {
                for (const uint32_t offset : {0U, 9900U}) {
                    const core::ResourceQuery query{std::nullopt, kind, mode, offset};
                    cases.push_back(
                        {"list/" + lib + "/" + mode + "/" + kind + (offset == 0 ? "/p1" : "/p100"),
                         shape, nothing, [query](core::Store& store) {
                             return bool(core::list_resources(store, query));
                         }});
                }
            }
            const core::ResourceQuery in_workspace{"w03", "all", mode, 0};
            cases.push_back({"list/" + lib + "/workspace/" + mode + "/p1", shape, nothing,
                             [in_workspace](core::Store& store) {
                                 return bool(core::list_resources(store, in_workspace));
                             }});
        }
        struct Calendar {
            const char* filter;
            const char* basis;
            std::optional<std::string> workspace;
        };
        for (const auto& c : {Calendar{"all", "file_modified", std::nullopt},
                              Calendar{"all", "observed", std::nullopt},
                              Calendar{"opened", "file_modified", std::nullopt},
                              Calendar{"system", "file_modified", std::nullopt},
                              Calendar{"modified", "observed", std::nullopt},
                              Calendar{"all", "file_modified", std::string("w03")}}) {
            const auto request = month_request(c.filter, c.basis, c.workspace);
            cases.push_back({"timeline/" + lib + "/" + c.filter + "/" + c.basis +
                                 (c.workspace ? "/workspace" : "") + "/counted",
                             shape,
                             [request](core::Store& store) {
                                 (void)core::timeline_page(store, request);  // the month cached
                                 change_one_favourite(store);
                             },
                             [request](core::Store& store) {
                                 return bool(core::timeline_page(store, request));
                             }});
        }
        const auto request = month_request("all", "file_modified", std::nullopt);
        const int files = static_cast<int>(bench::kShapes[shape].files);
        cases.push_back(
            {"timeline/" + lib + "/all/file_modified/rescanned", shape,
             [request, files](core::Store& store) {
                 (void)core::timeline_page(store, request);  // the month cached
                 change_like_a_scan(store, files);
             },
             [request](core::Store& store) { return bool(core::timeline_page(store, request)); }});
        cases.push_back(
            {"timeline/" + lib + "/all/file_modified/granted", shape,
             [request](core::Store& store) {
                 (void)core::timeline_page(store, request);  // the month cached
                 change_one_grant(store);
             },
             [request](core::Store& store) { return bool(core::timeline_page(store, request)); }});
        for (const char* basis : {"file_modified", "observed"}) {
            const auto counted = month_request("all", basis, std::nullopt);
            cases.push_back({"timeline/" + lib + "/all/" + basis + "/full", shape, change_outside,
                             [counted](core::Store& store) {
                                 return bool(core::timeline_page(store, counted));
                             }});
        }
        cases.push_back(
            {"timeline/" + lib + "/all/file_modified/cached", shape,
             [request](core::Store& store) { (void)core::timeline_page(store, request); },
             [request](core::Store& store) { return bool(core::timeline_page(store, request)); }});
    }
    return cases;
}

void register_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark(c.name.c_str(), [c](benchmark::State& state) {
            auto& store = library(c.shape);
            for (auto _ : state) {
                state.PauseTiming();
                c.setup(store);
                state.ResumeTiming();
                if (!c.run(store))
                    state.SkipWithError("operation failed");
            }
        })->Unit(benchmark::kMillisecond);
    }
}

// Each case whose name contains `filter`, once, with its slow statements and their plans.
void print_plans(const std::vector<Case>& cases, const std::string& filter) {
    for (const auto& c : cases) {
        if (c.name.find(filter) == std::string::npos)
            continue;
        auto& store = library(c.shape);
        c.setup(store);
        bench::StatementProfile::start();
        const auto started = std::chrono::steady_clock::now();
        const bool ok = c.run(store);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - started;
        bench::StatementProfile::stop();
        std::cout << c.name << ": " << took.count() << " ms" << (ok ? "" : " FAILED") << "\n";
        bench::StatementProfile::report(store.database_path, 1.0, std::cout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::StatementProfile::install();
    const auto cases = all_cases();
    if (argc >= 2 && std::strcmp(argv[1], "--plans") == 0) {
        print_plans(cases, argc >= 3 ? argv[2] : "");
        return 0;
    }
    register_cases(cases);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
