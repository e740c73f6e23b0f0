/*
 * Runs the HTTP client against scripted TLS servers on loopback addresses and compares both what
 * the client hands back and what the server recorded. A networked test registers its answers on
 * the server first, then builds options and a request and passes them to a coroutine that creates
 * a client, awaits the head and collects the body piece by piece until the end or the first error.
 * The fixture owns the certificate authority and the main server, and its options pin the host
 * name to that server, so no name lookup is needed. Request and connection counts then show how
 * far a refused request got. The tests without the fixture check pin matching, option validation
 * and text encoding with no server at all.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/curl_transfer.h"
#include "tests/support/run_async.h"
#include "tests/support/scripted_server.h"

namespace ferncrest::net {
namespace {

using boost::asio::awaitable;
using std::chrono::milliseconds;
using testing::ScriptedResponse;
using testing::ScriptedServer;

// What one request gave: the head and the whole body, or the first error.
struct Fetched {
    // Stays 0 when no response head arrived, so a test that expects a status also learns that the
    // request got that far.
    long status = 0;
    std::vector<HttpField> headers;
    // Empty when the response does not announce its length, as with chunked or close-delimited
    // bodies.
    std::optional<std::uint64_t> length;
    // Keeps the pieces received before an error, so a timed-out body can be seen to be partial.
    std::string body;
    std::optional<HttpError> error;
    // Measured from before the client is created; it stays zero if creation itself fails, because
    // that path returns without calling done().
    milliseconds took{0};

    // Returns the first field with this name in the order received; nullopt means the field is
    // absent, which differs from a field with an empty value.
    std::optional<std::string> header(std::string_view name) const {
        for (const HttpField& field : headers) {
            if (field.name == name) {
                return field.value;
            }
        }
        return std::nullopt;
    }
};

// Options and request are taken by value so that they live in the coroutine frame; references
// could dangle once the coroutine suspends. The head limit covers the wait for the response, and
// the body limit is passed anew to each wait for a piece.
awaitable<Fetched> fetch(HttpClientOptions options, HttpRequest request, WaitLimit head_limit,
                         WaitLimit body_limit) {
    Fetched out;
    const auto started = Clock::now();
    const auto done = [&out, started] {
        out.took = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
    };
    auto client = HttpClient::create(std::move(options));
    if (!client) {
        out.error = client.error();
        co_return out;
    }
    auto sending = client->get(std::move(request), head_limit);
    auto response = co_await std::move(sending);
    if (!response) {
        out.error = response.error();
        done();
        co_return out;
    }
    out.status = response->status();
    out.headers = response->headers();
    out.length = response->content_length();
    while (true) {
        auto reading = response->next_piece(body_limit);
        auto piece = co_await std::move(reading);
        // A piece has two layers: a failed outer result is an error, while a good result holding
        // nothing is the normal end of the body. Testing them in the other order would dereference
        // a failed result.
        if (!piece) {
            out.error = piece.error();
            break;
        }
        if (!*piece) {
            break;
        }
        out.body += **piece;
    }
    done();
    co_return out;
}

class HttpClientTest : public ::testing::Test {
  protected:
    testing::TestAuthority authority_;
    // Declared after authority_ because members are initialised in declaration order and the
    // server is built from the authority.
    ScriptedServer page_{authority_, "127.0.0.2", {"page.example"}};

    std::string url(const std::string& path) const {
        return "https://page.example:" + std::to_string(page_.port()) + path;
    }
    // The pin and the CA file together let page.example work: the pin supplies the address of a
    // reserved name that has no DNS entry, and the CA file makes the test authority trusted. Tests
    // change one of these at a time to see a single check fail.
    HttpClientOptions pinned(std::string host = "page.example") const {
        HttpClientOptions options;
        options.pin =
            HostPin{std::move(host), {SocketAddress{*IpAddress::parse("127.0.0.2"), page_.port()}}};
        options.ca_file = authority_.ca_file();
        return options;
    }
    Fetched get(HttpClientOptions options, HttpRequest request, WaitLimit head_limit = {},
                WaitLimit body_limit = {}) {
        return testing::run_async(
            fetch(std::move(options), std::move(request), head_limit, body_limit));
    }
};

// Covers the request as the server sees it and the response as the caller sees it, including what
// the client must leave out.
TEST_F(HttpClientTest, GetsOverPinnedTlsWithTheFixedSettings) {
    ScriptedResponse answer = testing::html("<title>t</title>", "text/html");
    // The bytes are an é in UTF-8 followed by a lone 0x80, which is not valid UTF-8, so the value
    // only survives if header bytes are passed through undecoded.
    answer.headers.emplace_back("X-Raw", "caf\xc3\xa9 \x80");
    page_.on("/a", answer);
    HttpClientOptions options = pinned();
    options.user_agent = "FernCrest/test";

    const Fetched got = get(options, HttpRequest{url("/a#part"),
                                                 {{"Accept", "text/html"}},
                                                 {{"name", "a b&c=d/é"}, {"type", "AAAA"}}});

    ASSERT_FALSE(got.error) << got.error->detail;
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.header("Content-Type"), "text/html");
    EXPECT_EQ(got.header("X-Raw"), "caf\xc3\xa9 \x80");
    EXPECT_EQ(got.length, 16u);
    EXPECT_EQ(got.body, "<title>t</title>");
    const auto requests = page_.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The fragment "#part" is gone and the query sits directly after the path. In the value "a
    // b&c=d/é" the space becomes "+", while "&", "=", "/" and both bytes of "é" are
    // percent-encoded, so the value cannot be mistaken for further fields.
    EXPECT_EQ(requests[0].target, "/a?name=a+b%26c%3Dd%2F%C3%A9&type=AAAA");
    EXPECT_EQ(requests[0].header("Accept"), "text/html");
    EXPECT_EQ(requests[0].header("User-Agent"), "FernCrest/test");
    EXPECT_EQ(requests[0].header("Accept-Encoding"), std::nullopt);
    EXPECT_EQ(requests[0].header("Host"), "page.example:" + std::to_string(page_.port()));
    EXPECT_EQ(requests[0].alpn_offered, std::vector<std::string>{"http/1.1"});
}

TEST_F(HttpClientTest, SendsNoUserAgentOfItsOwnAndUndoesNoContentCoding) {
    // The body opens with the gzip magic bytes but is no gzip stream, so a client that tried to
    // decode it would fail or change it.
    ScriptedResponse answer = testing::html("\x1f\x8b not really gzip", "text/html");
    answer.headers.emplace_back("Content-Encoding", "gzip");
    page_.on("/", answer);
    const Fetched got = get(pinned(), HttpRequest{url("/"), {}, {}});
    ASSERT_FALSE(got.error) << got.error->detail;
    EXPECT_EQ(got.body, "\x1f\x8b not really gzip");
    EXPECT_EQ(page_.requests().at(0).header("User-Agent"), std::nullopt);
}

TEST_F(HttpClientTest, BodiesOfEveryFramingArriveWhole) {
    std::string body;
    // Counting numbers make the content depend on its position, so a lost, repeated or swapped
    // piece changes the comparison; a run of one character would hide a swap.
    for (int i = 0; body.size() < 100'000; ++i) {
        body += std::to_string(i) + ",";
    }
    using Framing = ScriptedResponse::Framing;
    for (const Framing framing : {Framing::content_length, Framing::chunked, Framing::close}) {
        ScriptedResponse answer = testing::html(body);
        answer.framing = framing;
        answer.trickle_bytes = 7000;
        // Each round registers "/" again, and the test relies on the newest answer replacing the
        // last one.
        page_.on("/", answer);
        const Fetched got = get(pinned(), HttpRequest{url("/"), {}, {}});
        ASSERT_FALSE(got.error) << got.error->detail;
        EXPECT_EQ(got.body, body);
        // Only the Content-Length framing tells the size in advance; the other two must leave the
        // length empty rather than report a guess.
        EXPECT_EQ(got.length.has_value(), framing == Framing::content_length);
    }
}

TEST_F(HttpClientTest, RangesOfABodyCanBeAskedFor) {
    // Ten bytes, indexes 0 to 9: "bytes=4-" yields 4 to 9, which is six bytes, and "bytes=10-"
    // starts just past the end and gets 416.
    ScriptedResponse package = testing::html("0123456789", "application/octet-stream");
    package.ranges = true;
    page_.on("/package", package);
    const auto ranged = [this](const char* range) {
        return get(
            pinned(),
            HttpRequest{url("/package"), {{"Range", range}, {"Accept-Encoding", "identity"}}, {}});
    };
    const Fetched rest = ranged("bytes=4-");
    ASSERT_FALSE(rest.error) << rest.error->detail;
    EXPECT_EQ(rest.status, 206);
    EXPECT_EQ(rest.header("Content-Range"), "bytes 4-9/10");
    EXPECT_EQ(rest.length, 6u);
    EXPECT_EQ(rest.body, "456789");
    // A 416 is still a complete response and not an HttpError, so its status and headers can be
    // read.
    const Fetched past = ranged("bytes=10-");
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(past.header("Content-Range"), "bytes */10");
    // The client adds no Accept-Encoding by itself, but one given by the caller must go out
    // unchanged.
    EXPECT_EQ(page_.requests().back().header("Accept-Encoding"), "identity");
}

TEST_F(HttpClientTest, RedirectsAreHandedBackNotFollowed) {
    page_.on("/", testing::redirect(302, "/next"));
    page_.on("/next", testing::html("<title>next</title>"));
    const Fetched got = get(pinned(), HttpRequest{url("/"), {}, {}});
    ASSERT_FALSE(got.error) << got.error->detail;
    EXPECT_EQ(got.status, 302);
    EXPECT_EQ(got.header("Location"), "/next");
    // A count of one shows that "/next" was never asked for, although the server would have
    // answered it.
    EXPECT_EQ(page_.request_count(), 1u);
}

// The dot is kept in both the pin and the URL, while the server was set up for the name without
// it; the request must still succeed.
TEST_F(HttpClientTest, ATrailingDotNameIsPinnedAsWritten) {
    page_.on("/", testing::html("dot"));
    const Fetched got =
        get(pinned("page.example."),
            HttpRequest{"https://page.example.:" + std::to_string(page_.port()) + "/", {}, {}});
    ASSERT_FALSE(got.error) << got.error->detail;
    EXPECT_EQ(got.body, "dot");
}

TEST_F(HttpClientTest, APinnedClientRequestsNoOtherHostPortOrScheme) {
    const std::string port = std::to_string(page_.port());
    // Picks a neighbouring port that is still valid: 65535 has no successor, so it wraps to 1.
    const std::string other_port = std::to_string(page_.port() == 65535 ? 1 : page_.port() + 1);
    // Each target departs from the pin in one way, and even the pinned address written as a
    // literal host is refused because the pin compares the name. The last entry is wrapped in
    // std::string because the braced list needs a single element type.
    for (const std::string& target :
         {"https://other.example:" + port + "/", "https://127.0.0.2:" + port + "/",
          "https://page.example:" + other_port + "/", "http://page.example:" + port + "/",
          "ftp://page.example:" + port + "/", "https://user@page.example:" + port + "/",
          std::string("not a url")}) {
        const Fetched got = get(pinned(), HttpRequest{target, {}, {}});
        ASSERT_TRUE(got.error) << target;
        EXPECT_EQ(got.error->kind, HttpErrorKind::request) << target;
    }
    // Zero connections, not merely zero requests, shows that the refusal came before any socket
    // reached the server.
    EXPECT_EQ(page_.connections(), 0u);
}

TEST_F(HttpClientTest, TheSocketCheckRefusesAnAddressOutsideThePin) {
    // A literal host is connected to as it stands; here it is not in the pinned list, so the
    // socket is refused before any connection is made.
    ScriptedServer tripwire("127.0.0.1", page_.port());
    // Pinning the literal itself makes the URL's host and port match, so the earlier host check
    // passes and only the address check is left to refuse. The tripwire shares page_'s port on
    // another address and would record a connection.
    HttpClientOptions options = pinned("127.0.0.1");
    const Fetched got =
        get(options, HttpRequest{"https://127.0.0.1:" + std::to_string(page_.port()) + "/", {}, {}},
            WaitLimit::at(Clock::now() + std::chrono::seconds(2)));
    ASSERT_TRUE(got.error);
    // Must be request and not timed_out: the two-second limit only keeps the test from waiting
    // long.
    EXPECT_EQ(got.error->kind, HttpErrorKind::request);
    EXPECT_EQ(tripwire.connections(), 0u);
    EXPECT_EQ(page_.connections(), 0u);
}

TEST(HttpClientPin, SocketsOpenOnlyToThePinnedAddresses) {
    const auto at = [](const char* ip, std::uint16_t port) {
        return SocketAddress{*IpAddress::parse(ip), port};
    };
    const std::optional<HostPin> pin =
        HostPin{"page.example", {at("198.51.100.7", 443), at("2001:db8::7", 443)}};
    EXPECT_TRUE(detail::pin_admits(pin, at("198.51.100.7", 443)));
    EXPECT_TRUE(detail::pin_admits(pin, at("2001:db8::7", 443)));
    EXPECT_FALSE(detail::pin_admits(pin, at("198.51.100.7", 80)));
    EXPECT_FALSE(detail::pin_admits(pin, at("127.0.0.1", 443)));
    EXPECT_FALSE(detail::pin_admits(pin, at("::ffff:198.51.100.7", 443)));
    EXPECT_FALSE(detail::pin_admits(pin, at("2001:db8::8", 443)));
    EXPECT_TRUE(detail::pin_admits(std::nullopt, at("127.0.0.1", 443)));
}

TEST_F(HttpClientTest, ProxySettingsOfTheEnvironmentAreIgnored) {
    ScriptedServer proxy("127.0.0.1");
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    // Upper-case HTTP_PROXY is not in the list; libcurl does not read that spelling.
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"};
    for (const char* name : names) {
        ::setenv(name, proxy_url.c_str(), 1);
    }
    page_.on("/", testing::html("direct"));
    const Fetched got = get(pinned(), HttpRequest{url("/"), {}, {}});
    // Cleared before the assertions, since a failing ASSERT returns at once and would leave the
    // variables set for later tests in this process.
    for (const char* name : names) {
        ::unsetenv(name);
    }
    ASSERT_FALSE(got.error) << got.error->detail;
    EXPECT_EQ(got.body, "direct");
    EXPECT_EQ(proxy.connections(), 0u);
}

TEST_F(HttpClientTest, CertificatesAreVerified) {
    page_.on("/", testing::html("secret"));
    HttpClientOptions untrusting = pinned();
    // Without the CA file the test authority is unknown, so the handshake must fail even though
    // host, port and address all match the pin.
    untrusting.ca_file.reset();
    const Fetched got = get(untrusting, HttpRequest{url("/"), {}, {}});
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->kind, HttpErrorKind::request);
    // A pin refusal has the same error kind, so the detail text is what shows that the certificate
    // was the cause.
    EXPECT_NE(got.error->detail.find("certificate"), std::string::npos) << got.error->detail;
    // Requests are counted here, not connections, because TLS verification happens after the TCP
    // connection is open.
    EXPECT_EQ(page_.request_count(), 0u);

    // A certificate for another name does not do either.
    ScriptedServer impostor(authority_, "127.0.0.2", {"x.example"});
    HttpClientOptions options = pinned();
    // The pin has to follow the impostor's port, otherwise the request would be refused before the
    // handshake. Its certificate comes from the trusted authority, which leaves the name as the
    // only mismatch.
    options.pin->addresses = {SocketAddress{*IpAddress::parse("127.0.0.2"), impostor.port()}};
    const Fetched wrong_name =
        get(options,
            HttpRequest{"https://page.example:" + std::to_string(impostor.port()) + "/", {}, {}});
    ASSERT_TRUE(wrong_name.error);
    EXPECT_NE(wrong_name.error->detail.find("certificate"), std::string::npos)
        << wrong_name.error->detail;
    EXPECT_EQ(impostor.request_count(), 0u);
}

TEST_F(HttpClientTest, AWaitEndsAtItsLimit) {
    ScriptedResponse silent;
    silent.never_answer = true;
    page_.on("/silent", silent);
    ScriptedResponse trickle = testing::html(std::string(1000, 'x'));
    trickle.trickle_bytes = 10;
    // At 10 bytes per 100 ms the 1000-byte body needs about ten seconds, far longer than the
    // limits below, so a quick end can only come from a limit.
    trickle.trickle_pause = milliseconds(100);
    page_.on("/trickle", trickle);

    const Fetched head = get(pinned(), HttpRequest{url("/silent"), {}, {}},
                             WaitLimit::at(Clock::now() + milliseconds(300)));
    ASSERT_TRUE(head.error);
    EXPECT_EQ(head.error->kind, HttpErrorKind::timed_out);
    EXPECT_EQ(head.error->detail, "deadline has elapsed");
    // The upper bounds leave a second beyond the limit for slow machines.
    EXPECT_LT(head.took, milliseconds(1300));

    // The limit applies to each wait separately: 30 ms is shorter than the 100 ms pause between
    // pieces, so one pause is enough to end the read.
    const Fetched piece =
        get(pinned(), HttpRequest{url("/trickle"), {}, {}}, {}, WaitLimit::each(milliseconds(30)));
    ASSERT_TRUE(piece.error);
    EXPECT_EQ(piece.error->kind, HttpErrorKind::timed_out);
    EXPECT_LT(piece.body.size(), 1000u);

    // The client's own deadline bounds every wait of every request.
    HttpClientOptions bounded = pinned();
    bounded.deadline = Clock::now() + milliseconds(400);
    const Fetched whole = get(bounded, HttpRequest{url("/trickle"), {}, {}});
    ASSERT_TRUE(whole.error);
    // The lower bound is under 400 ms because the deadline starts running before fetch() takes its
    // own start time.
    EXPECT_GE(whole.took, milliseconds(300));
    EXPECT_LT(whole.took, milliseconds(1400));
}

TEST_F(HttpClientTest, StoppingTheBodyEndsTheTransfer) {
    ScriptedResponse big = testing::html(std::string(200'000, 'y'));
    big.trickle_bytes = 1000;
    page_.on("/", big);
    auto reading = [](HttpClientOptions options, HttpRequest request) -> awaitable<std::string> {
        auto client = HttpClient::create(std::move(options));
        auto sending = client->get(std::move(request));
        auto response = co_await std::move(sending);
        std::string seen;
        // The callback asks to stop at its first piece; `seen` is captured by reference and lives
        // in the coroutine frame, which outlasts the awaited read.
        auto stopping = response->read_body([&seen](std::string_view piece) {
            seen += piece;
            return HttpResponse::BodyStep::stop;
        });
        auto stopped = co_await std::move(stopping);
        auto next = response->next_piece();
        auto after = co_await std::move(next);
        // A deliberate stop counts as success, giving "stopped", and the 1 says that some data was
        // seen. The last word tests the outer result only, so "ended" means next_piece() returned
        // an error after the stop, not an empty piece.
        co_return (stopped ? "stopped " : "failed ") + std::to_string(!seen.empty()) +
            (after ? " more" : " ended");
    };
    EXPECT_EQ(testing::run_async(reading(pinned(), HttpRequest{url("/"), {}, {}})),
              "stopped 1 ended");
}

TEST(HttpClientBuild, RefusesSettingsItCannotHonour) {
    const SocketAddress a{*IpAddress::parse("198.51.100.7"), 443};
    const SocketAddress b{*IpAddress::parse("198.51.100.8"), 8443};
    // One broken setting each, in order: no addresses, an empty host, addresses with different
    // ports (443 and 8443), a host containing colons, and a deadline already past. The colon text
    // would read as host, port and address in libcurl's CURLOPT_RESOLVE syntax.
    std::vector<HttpClientOptions> refused(5);
    refused[0].pin = HostPin{"page.example", {}};
    refused[1].pin = HostPin{"", {a}};
    refused[2].pin = HostPin{"page.example", {a, b}};
    refused[3].pin = HostPin{"page.example:443:127.0.0.1", {a}};
    refused[4].deadline = Clock::now() - milliseconds(1);
    for (HttpClientOptions& options : refused) {
        auto client = HttpClient::create(std::move(options));
        ASSERT_FALSE(client);
        // The kind is build, which tells bad settings apart from a request that was refused or
        // failed later.
        EXPECT_EQ(client.error().kind, HttpErrorKind::build);
    }
    HttpClientOptions fine;
    fine.pin = HostPin{"page.example", {a}};
    fine.deadline = Clock::now() + milliseconds(1000);
    fine.connect_timeout = milliseconds(500);
    EXPECT_TRUE(HttpClient::create(fine));
}

TEST(HttpClientText, QueriesAreFormEncodedAndDetailsPrintable) {
    std::string url = "https://h.example/p";
    append_form_query(url, {{"name", "a b"}, {"type", "*-._~!"}});
    // Form encoding leaves "*", "-", "." and "_" alone but escapes "~" and "!", unlike plain URI
    // encoding, where "~" is unreserved.
    EXPECT_EQ(url, "https://h.example/p?name=a+b&type=*-._%7E%21");
    std::string more = "https://h.example/p?x=1";
    append_form_query(more, {{"y", ""}});
    // A URL that already has a query is continued with "&", and an empty value still keeps its
    // "=".
    EXPECT_EQ(more, "https://h.example/p?x=1&y=");
    // Control and non-ASCII bytes become \xNN. The backslash is escaped too, as \x5c, so a literal
    // backslash in the input cannot be confused with an escape.
    EXPECT_EQ(detail::printable("ok \x01\x7f\xff\\"), "ok \\x01\\x7f\\xff\\x5c");
}

}  // namespace
}  // namespace ferncrest::net
