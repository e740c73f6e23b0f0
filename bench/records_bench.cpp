// Reading a paged search request that carries a cursor, and writing a page of 100 resources.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/records/catalog.h"
#include "core/records/search.h"

namespace records = ferncrest::records;
using records::Json;

namespace {

// Times both directions of the records JSON layer on fixed data: a search page request is turned
// into a typed request, once from an already parsed value and once from its text, and a page of
// results is written back to text. Inputs are built before each timed loop, so the difference
// between the two reading cases is the cost of parsing. In these raw literals the backslashes
// reach the parser doubled, and it halves them: the path prefix becomes \\?\C:\Users\me\Documents.
const char* const kPageRequest =
    R"({"request":{"request_id":42,"query":"quarterly report","workspace_id":null,"kind":"all"},)"
    R"("offset":200,"sort":"relevance","cursor":{"version":4,)"
    R"("session":"5f0c1a52-2c43-4b8e-9a57-5c8f3c0b9d21","permission_version":3,"revision":118,)"
    R"("next_offset":200,"criteria":{"query":"quarterly report","workspace_id":null,"kind":"all",)"
    R"("sort":"relevance","modified_from":1672531200000.0,"modified_to":1704067199999.0,)"
    R"("path_prefix":"\\\\?\\C:\\Users\\me\\Documents"},"rank_position":{"rank":2,)"
    R"("name":"Quarterly report 2023 Q3.docx","id":"9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d"}},)"
    R"("modified_from":1672531200000.0,"modified_to":1704067199999.0,)"
    R"("path_prefix":"\\\\?\\C:\\Users\\me\\Documents"})";

void ReadSearchPageRequest(benchmark::State& state) {
    // Parsed once outside the loop, so an iteration covers only the walk over the finished value.
    const Json value = Json::parse(kPageRequest);
    for (auto _ : state) {
        auto request = records::read_search_page_request(value);
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(ReadSearchPageRequest);

void ParseAndReadSearchPageRequest(benchmark::State& state) {
    const std::string text = kPageRequest;
    for (auto _ : state) {
        const Json value = Json::parse(text);
        auto request = records::read_search_page_request(value);
        benchmark::DoNotOptimize(request);
    }
    // Throughput counts the request's JSON text, the same length in every iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(ParseAndReadSearchPageRequest);

ferncrest::core::ResourcePage hundred_items() {
    ferncrest::core::ResourcePage page;
    page.session = "5f0c1a52-2c43-4b8e-9a57-5c8f3c0b9d21";
    page.permission_version = 3;
    page.revision = 118;
    page.has_more = true;
    for (int i = 0; i < 100; ++i) {
        ferncrest::core::ResourceItem item;
        // Starting at 1000 keeps the suffix at four digits (1000 to 1099), so every id is distinct
        // and 36 characters long.
        item.id = "9b1deb4d-3b7d-4bad-9bdd-2b0d7b3d" + std::to_string(1000 + i);
        item.kind = i % 5 == 0 ? "web" : "file";
        item.name = "项目报告 " + std::to_string(i) + ".docx";
        // Backslashes and non-ASCII characters make the writer handle escaping as well as plain
        // text; the name must be set first.
        item.location = "\\\\?\\C:\\Users\\me\\Documents\\项目\\" + item.name;
        item.status = "available";
        item.modified_at = 1700000000000.0 + i * 1234.5;
        item.size = 10240.0 + i;
        item.favorite = i % 7 == 0;
        item.workspace_ids = {"2c5ea4c0-4067-11e9-8bad-9b1deb4d3b7d"};
        // Items 0, 3, up to 99 get an opening time, 34 in all; the others keep the field's
        // default.
        if (i % 3 == 0) {
            item.opened_at = 1700000100000.0 + i;
        }
        page.items.push_back(std::move(item));
    }
    return page;
}

void WriteResourcePage100(benchmark::State& state) {
    const auto page = hundred_items();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = records::serialize_resource_page(page);
        // The page never changes, so the last iteration's size stands for all of them in the
        // totals below.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(WriteResourcePage100);

}  // namespace

BENCHMARK_MAIN();
