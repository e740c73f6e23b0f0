// URLs parsed per second: our WHATWG parser beside libcurl's URL API on the same list of
// real-world addresses. Run with --benchmark_counters_tabular=true to compare the items/s.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/url.h"

namespace {

// A mix of the addresses people save and open: search and shop links with long queries,
// articles, encoded paths, ports, IP literals, international names, ftp and file URLs.
const std::vector<std::string>& addresses() {
    static const std::vector<std::string> list = {
        "https://www.google.com/"
        "search?q=whatwg+url+standard&oq=whatwg+url&sourceid=chrome&ie=UTF-8",
        "https://en.wikipedia.org/wiki/Uniform_Resource_Identifier",
        "https://en.wikipedia.org/wiki/Z%C3%BCrich#History",
        "https://de.wikipedia.org/wiki/M%C3%BCnchen",
        "https://github.com/whatwg/url/blob/main/url.bs",
        "https://github.com/curl/curl/issues?q=is%3Aissue+is%3Aopen+label%3AURL",
        "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1234567890&index=3",
        "https://youtu.be/dQw4w9WgXcQ?t=42",
        "https://www.amazon.com/dp/B08N5WRWNW/ref=sr_1_3?keywords=usb+c+hub&qid=1700000000&sr=8-3",
        "https://www.amazon.de/-/en/gp/product/B07XJ8C8F5?pf_rd_r=ABCDEF&pf_rd_p=12345&th=1",
        "https://news.ycombinator.com/item?id=38473829",
        "https://www.nytimes.com/2024/03/15/technology/ai-chips-nvidia.html",
        "https://www.bbc.co.uk/news/world-europe-68574219",
        "https://stackoverflow.com/questions/1547899/which-characters-make-a-url-invalid",
        "https://developer.mozilla.org/en-US/docs/Web/API/URL/URL",
        "https://docs.python.org/3/library/urllib.parse.html#urllib.parse.urlsplit",
        "https://cdn.jsdelivr.net/npm/react@19.0.0/umd/react.production.min.js",
        "https://fonts.googleapis.com/css2?family=Inter:wght@400;600&display=swap",
        "https://maps.google.com/maps?q=48.8584,2.2945&z=17&hl=en",
        "https://www.openstreetmap.org/#map=16/52.5163/13.3777",
        "https://twitter.com/whatwg/status/1234567890123456789",
        "https://x.com/search?q=%23cplusplus&src=typed_query&f=live",
        "https://www.reddit.com/r/cpp/comments/abc123/parsing_urls_fast/",
        "https://medium.com/@someone/how-we-parse-urls-3f4e5a6b7c8d",
        "https://example.com",
        "https://example.com/",
        "http://example.org/index.html",
        "http://localhost:8080/api/v1/items?page=2&per_page=50",
        "http://127.0.0.1:3000/",
        "http://192.168.1.1/admin/login.cgi",
        "http://[::1]:8443/status",
        "http://[2001:db8:85a3::8a2e:370:7334]/index.html",
        "https://user@git.example.org/team/repo.git",
        "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=6731de76-14a6-"
        "49ae-97bc-6eba6914391e&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%2Fcallback"
        "&scope=openid%20offline_access&state=12345",
        "https://accounts.google.com/o/oauth2/v2/auth?scope=email%20profile&response_type=code"
        "&redirect_uri=https%3A%2F%2Fapp.example.com%2Fcb&client_id=1234.apps.googleusercontent."
        "com",
        "https://www.booking.com/hotel/fr/le-grand.html?aid=304142&checkin=2024-06-01&checkout="
        "2024-06-05&group_adults=2&no_rooms=1#availability",
        "https://shop.example.com/products/t-shirt?variant=40123456789012&utm_source=newsletter"
        "&utm_medium=email&utm_campaign=summer_sale",
        "https://www.ebay.com/itm/325678901234?hash=item4bd3f1a2b2:g:abcAAOSwxyz&amdata=enc%3AAQ",
        "https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQrStUvWxYz0123456/view?usp=sharing",
        "https://docs.google.com/document/d/1a2b3c4d5e6f7g8h9i0j/edit#heading=h.abc123",
        "https://zh.wikipedia.org/wiki/%E7%BB%9F%E4%B8%80%E8%B5%84%E6%BA%90%E5%AE%9A%E4%BD%8D%E7%AC"
        "%A6",
        "https://www.baidu.com/s?wd=%E7%BD%91%E5%9D%80&rsv_spt=1",
        "https://www.zhihu.com/question/20258432/answer/123456789",
        "https://ja.wikipedia.org/wiki/%E6%9D%B1%E4%BA%AC",
        "https://www.example.com/path/to/../other/./page.html",
        "https://www.example.com/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p.html",
        "https://www.example.com:443/secure",
        "http://www.example.com:80/plain",
        "https://api.example.com:8443/v2/users/42/orders?status=open&sort=-created",
        "https://s3.amazonaws.com/bucket-name/folder/sub%20folder/file%20name.pdf",
        "https://bucket.s3.eu-central-1.amazonaws.com/images/photo.jpg?X-Amz-Algorithm=AWS4-HMAC-"
        "SHA256&X-Amz-Credential=AKIAEXAMPLE%2F20240101%2Feu-central-1%2Fs3%2Faws4_request"
        "&X-Amz-Date=20240101T000000Z&X-Amz-Expires=3600&X-Amz-Signature=abcdef0123456789",
        "https://www.linkedin.com/in/some-person-123456/",
        "https://www.facebook.com/events/123456789012345/?ref=newsfeed",
        "https://www.instagram.com/p/Cx1y2z3A4B5/",
        "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC?si=abcdef",
        "https://arxiv.org/abs/2301.00001v2",
        "https://doi.org/10.1145/3460120.3484736",
        "https://www.rfc-editor.org/rfc/rfc3986.html#section-3.3",
        "https://datatracker.ietf.org/doc/html/rfc5893",
        "https://packages.debian.org/bookworm/libcurl4-openssl-dev",
        "https://registry.npmjs.org/react/-/react-19.0.0.tgz",
        "https://pypi.org/project/requests/2.31.0/#files",
        "https://crates.io/crates/url",
        "https://go.dev/doc/effective_go#names",
        "https://learn.microsoft.com/en-us/windows/win32/fileio/naming-a-file",
        "https://support.apple.com/en-us/HT201236",
        "https://www.w3.org/TR/html52/",
        "https://html.spec.whatwg.org/multipage/links.html#following-hyperlinks",
        "https://fetch.spec.whatwg.org/#concept-request-url",
        "https://www.example.co.jp/%E3%83%9A%E3%83%BC%E3%82%B8?q=%E6%A4%9C%E7%B4%A2",
        "https://xn--bcher-kva.example/buch",
        "https://m\xC3\xBCnchen.example/stadtplan",
        "https://\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95/",
        "https://www.example.com/search?q=a+b&q=c%20d&empty=&flag",
        "https://www.example.com/?",
        "https://www.example.com/#",
        "https://www.example.com/path;params?query#fragment",
        "https://www.example.com/~user/public_html/index.html",
        "https://www.example.com/wp-content/uploads/2023/11/image-1024x768.png",
        "https://images.example.com/photo.jpg?w=1200&h=630&fit=crop&auto=format,compress",
        "https://t.co/AbCdEf1234",
        "https://bit.ly/3xYzAbC",
        "https://www.paypal.com/cgi-bin/webscr?cmd=_s-xclick&hosted_button_id=ABCDEFG123",
        "https://mail.google.com/mail/u/0/#inbox/FMfcgzGwHfzabcdefghijkl",
        "https://calendar.google.com/calendar/r/eventedit?text=Meeting&dates=20240101T100000Z/"
        "20240101T110000Z",
        "https://zoom.us/j/1234567890?pwd=aBcDeFgHiJkLmNoPqRsTuVwXyZ",
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0?context=%7b%22Tid"
        "%22%3a%22abc%22%7d",
        "https://archive.org/web/20240101000000*/example.com",
        "https://web.archive.org/web/20230101000000/https://example.com/",
        "https://store.steampowered.com/app/570/Dota_2/",
        "https://www.imdb.com/title/tt0111161/?ref_=nv_sr_srsg_0",
        "https://www.etsy.com/listing/123456789/handmade-ceramic-mug?ga_order=most_relevant",
        "https://www.tripadvisor.com/Hotel_Review-g187147-d197528-Reviews-Hotel-Paris.html",
        "ftp://ftp.example.org/pub/linux/kernel/v6.x/linux-6.6.tar.xz",
        "ftp://anonymous:guest@ftp.example.com:2121/incoming/",
        "file:///home/user/Documents/report%202024.pdf",
        "file:///srv/share/Public/Desktop/notes.txt",
        "https://example.com/a%2Fb%2Fc/%7Euser/%E2%82%AC",
        "HTTPS://WWW.EXAMPLE.COM/UPPER/CASE?X=Y",
        "https://www.example.com/very/long/path/with/many/segments/that/goes/on/and/on/for/a/while"
        "/before/ending/in/a/file/name/document.html?and=a&query=string&with=several&params=1",
    };
    return list;
}

struct CurlUrlCloser {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

void BM_FerncrestParse(benchmark::State& state) {
    const auto& list = addresses();
    std::size_t failures = 0;
    for (auto _ : state) {
        for (const auto& address : list) {
            auto url = ferncrest::base::parse_url(address);
            failures += url ? 0 : 1;
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
    state.counters["failures"] =
        benchmark::Counter(static_cast<double>(failures), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FerncrestParse);

// Parsing and writing the serialised form back, the round trip saving a link does.
void BM_FerncrestParseAndHref(benchmark::State& state) {
    const auto& list = addresses();
    for (auto _ : state) {
        for (const auto& address : list) {
            auto url = ferncrest::base::parse_url(address);
            std::string href = url ? url->href() : std::string();
            benchmark::DoNotOptimize(href);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_FerncrestParseAndHref);

// libcurl's URL API with one handle reused for every address (its cheapest use), no default
// scheme, default flags (so no default scheme).
void BM_CurlUrlSet(benchmark::State& state) {
    const auto& list = addresses();
    const std::unique_ptr<CURLU, CurlUrlCloser> handle(curl_url());
    std::size_t failures = 0;
    for (auto _ : state) {
        for (const auto& address : list) {
            const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, address.c_str(), 0);
            failures += rc == CURLUE_OK ? 0 : 1;
            benchmark::DoNotOptimize(rc);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
    state.counters["failures"] =
        benchmark::Counter(static_cast<double>(failures), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CurlUrlSet);

// libcurl parsing and then writing the whole URL back.
void BM_CurlUrlSetAndGet(benchmark::State& state) {
    const auto& list = addresses();
    const std::unique_ptr<CURLU, CurlUrlCloser> handle(curl_url());
    for (auto _ : state) {
        for (const auto& address : list) {
            char* out = nullptr;
            if (curl_url_set(handle.get(), CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
                curl_url_get(handle.get(), CURLUPART_URL, &out, 0) == CURLUE_OK) {
                benchmark::DoNotOptimize(out);
                curl_free(out);
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_CurlUrlSetAndGet);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf("%zu addresses per iteration\n", addresses().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
