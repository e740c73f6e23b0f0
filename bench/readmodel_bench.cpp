// Read-model costs on generated libraries: the overview, the first and the 100th page of the
// "modified" listing, and a timeline page with its month calendar (counted, and from the
// cache). Two libraries: 10,000 and 1,000,000 file resources, each with 1,000,000 activities
// spread over one year. Each library is generated once with bulk SQL and kept beside this
// program (readmodel-bench-<files>-v<N>.sqlite3) for later runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "core/catalog/listings.h"
#include "core/catalog/timeline.h"
#include "core/store/migrations.h"
#include "core/store/store.h"
#include "platform/services.h"

namespace {

using namespace ferncrest;
namespace fs = std::filesystem;

constexpr int kGeneratorVersion = 1;
constexpr int64_t kActivities = 1000000;
constexpr double kDay = 86400000.0;
constexpr double kYearStart = 1.7e12;  // activities run for 365 days from here
constexpr int kBenchMonth = 6;         // the month shown by the timeline benchmark

std::string library_path(const fs::path& folder, int64_t files) {
    return (folder / ("readmodel-bench-" + std::to_string(files) + "-v" +
                      std::to_string(kGeneratorVersion) + ".sqlite3"))
        .string();
}

void check(const core::Status& status, const char* what) {
    if (!status) {
        std::cerr << what << " failed: " << status.error().code << "\n";
        std::exit(1);
    }
}

// One managed location at /lib with one exclusion; files in 1,000 folders, one in a hundred in
// a node_modules folder, one in 500 a favourite; 20 workspaces of 50 files. Activities: 70 %
// modifications, 20 % discoveries, 5 % opens (each with its origin and scope) and 5 % links.
std::string generation_sql(int64_t files) {
    const std::string n = std::to_string(files);
    const std::string a = std::to_string(kActivities);
    const std::string step = std::to_string(365.0 * kDay / static_cast<double>(kActivities));
    return R"sql(
INSERT INTO scan_roots(id,path,active,paused,scan_state) VALUES('root','/lib',1,0,'completed');
INSERT INTO root_locators(root_id,identity,bookmark,valid) VALUES('root','win:1:[1]:1',NULL,1);
INSERT INTO scan_exclusions(root_id,relative_path) VALUES('root','excluded');
WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i+1<)sql" +
           n + R"sql()
INSERT INTO resources(id,kind,name,location,identity,modified_at,size,favorite,created_at)
SELECT printf('r%08d',i),'file',printf('file%d.txt',i),
  printf('/lib/d%d/%s%s',i%1000,CASE WHEN i%100=7 THEN 'node_modules/' ELSE '' END,
         printf('file%d.txt',i)),
  printf('id-%d',i),1.6e12+((i*7919)%)sql" +
           n + R"sql()*1000.0,1000,i%500=3,0 FROM c;
INSERT INTO file_roots(root_id,resource_id,generation) SELECT 'root',id,0 FROM resources;
WITH RECURSIVE w(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM w WHERE i+1<20)
INSERT INTO workspaces(id,name,created_at,sort_order) SELECT printf('w%02d',i),printf('Workspace %d',i),i,0 FROM w;
WITH RECURSIVE l(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM l WHERE i+1<1000)
INSERT INTO workspace_resources(workspace_id,resource_id,added_at)
SELECT printf('w%02d',i%20),printf('r%08d',(i*37)%)sql" +
           n + R"sql(),0 FROM l WHERE true ON CONFLICT DO NOTHING;
WITH RECURSIVE c(j) AS (SELECT 0 UNION ALL SELECT j+1 FROM c WHERE j+1<)sql" +
           a + R"sql()
INSERT INTO activities(id,kind,name,resource_id,at,source,file_modified_at)
SELECT printf('a%08d',j),
  CASE WHEN j%20<14 THEN 'file_modified' WHEN j%20<18 THEN 'file_discovered'
       WHEN j%20=18 THEN 'opened' ELSE 'linked' END,
  '',printf('r%08d',(j*104729)%)sql" +
           n + R"sql(),)sql" + std::to_string(kYearStart) + "+j*" + step +
           R"sql(,
  CASE WHEN j%20<18 THEN 'filesystem' ELSE 'app' END,
  CASE WHEN j%20<14 THEN )sql" +
           std::to_string(kYearStart) + "+j*" + step + R"sql(-5000 END FROM c;
INSERT INTO activity_origins(activity_id,observed_resource_id,identity)
SELECT a.id,a.resource_id,r.identity FROM activities a JOIN resources r ON r.id=a.resource_id;
INSERT INTO activity_root_scopes(activity_id,root_id,root_identity,relative_path)
SELECT o.activity_id,'root','win:1:[1]:1',substr(r.location,6)
FROM activity_origins o JOIN resources r ON r.id=o.observed_resource_id;
UPDATE settings SET value=value+1;
)sql";
}

void generate(const std::string& path, int64_t files) {
    const std::string partial = path + ".partial";
    fs::remove(partial);
    fs::remove(partial + "-wal");
    fs::remove(partial + "-shm");
    std::cerr << "generating " << path << " ...\n";
    {
        auto connection = core::open_connection(partial);
        if (!connection) {
            std::cerr << "cannot create " << partial << "\n";
            std::exit(1);
        }
        check(core::migrate(*connection), "migrate");
        check(connection->exec("PRAGMA synchronous=OFF; BEGIN;"), "begin");
        check(connection->exec(generation_sql(files)), "generate");
        check(connection->exec("COMMIT; PRAGMA wal_checkpoint(TRUNCATE);"), "commit");
    }  // the application never runs ANALYZE, so neither does the generator
    fs::rename(partial, path);
    fs::remove(partial + "-wal");
    fs::remove(partial + "-shm");
}

std::unique_ptr<core::Store> new_store(const std::string& path) {
    const platform::Services& system = platform::system_services();
    return std::make_unique<core::Store>(path, system.ids.new_uuid(), system);
}

// The library of `files` resources, generated when missing.
core::Store& library(int64_t files) {
    static std::map<int64_t, std::unique_ptr<core::Store>> stores;
    auto& store = stores[files];
    if (!store) {
        const fs::path folder = fs::canonical("/proc/self/exe").parent_path();
        const std::string path = library_path(folder, files);
        if (!fs::exists(path))
            generate(path, files);
        store = new_store(path);
    }
    return *store;
}

core::TimelineRequest month_request() {
    core::TimelineRequest request;
    request.month_from = kYearStart + kBenchMonth * 30 * kDay;
    request.month_to = request.month_from + 31 * kDay;
    for (int i = 0; i <= 31; ++i)
        request.day_boundaries.push_back(request.month_from + i * kDay);
    request.from = request.month_from;
    request.to = request.month_to;
    request.filter = "all";
    request.basis = "file_modified";
    return request;
}

void BM_load_overview(benchmark::State& state) {
    auto& store = library(state.range(0));
    for (auto _ : state) {
        auto overview = core::load_overview(store);
        if (!overview)
            state.SkipWithError("load_overview failed");
        benchmark::DoNotOptimize(overview);
    }
}

void BM_list_resources_modified(benchmark::State& state) {
    auto& store = library(state.range(0));
    const core::ResourceQuery query{std::nullopt, "all", "modified",
                                    static_cast<uint32_t>(state.range(1))};
    size_t items = 0;
    for (auto _ : state) {
        auto page = core::list_resources(store, query);
        if (!page)
            state.SkipWithError("list_resources failed");
        else
            items = page->items.size();
        benchmark::DoNotOptimize(page);
    }
    // At 10,000 files the 100th page is past the end once noise files are left out.
    state.counters["items"] = static_cast<double>(items);
}

// A timeline page whose calendar is counted (a fresh Store has an empty calendar cache).
void BM_timeline_page_counted_calendar(benchmark::State& state) {
    const std::string path = library(state.range(0)).database_path;
    const auto request = month_request();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = new_store(path);
        state.ResumeTiming();
        auto page = core::timeline_page(*store, request);
        if (!page || page->events.size() != 100)
            state.SkipWithError("timeline_page failed");
        benchmark::DoNotOptimize(page);
    }
}

// A timeline page whose calendar comes from the cache.
void BM_timeline_page_cached_calendar(benchmark::State& state) {
    auto& store = library(state.range(0));
    const auto request = month_request();
    if (!core::timeline_page(store, request))
        state.SkipWithError("timeline_page failed");
    for (auto _ : state) {
        auto page = core::timeline_page(store, request);
        if (!page || page->events.size() != 100)
            state.SkipWithError("timeline_page failed");
        benchmark::DoNotOptimize(page);
    }
}

constexpr int64_t kSmall = 10000;
constexpr int64_t kLarge = 1000000;

BENCHMARK(BM_load_overview)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_list_resources_modified)
    ->Args({kSmall, 0})
    ->Args({kSmall, 9900})
    ->Args({kLarge, 0})
    ->Args({kLarge, 9900})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_timeline_page_counted_calendar)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_timeline_page_cached_calendar)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
