/*
 * Runs fetch_web_metadata against the fixture's loopback resolver and page server. A test
 * registers page responses or scripts the resolver, calls outcome(), and compares the text that
 * describe() makes of the result; several then read the recorded requests or connection counts to
 * see what was really sent. The order goes from plain fetches over body limits and redirects to
 * deadlines, resolver replies and rebinding. The last two tests need no server: they check the
 * argument reader and the production settings.
 */
#include "titles/fetch_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "tests/titles/fetch_fixture.h"

namespace ferncrest::titles::testing {
namespace {

using std::chrono::milliseconds;
using Framing = ScriptedResponse::Framing;

// 256 * 1024 bytes. It is a literal of its own, so a changed default makes the size tests fail
// instead of moving along with it.
constexpr std::size_t kPageLimit = 262'144;

class FetchTest : public FetchFixture {};

TEST_F(FetchTest, FetchesTheTitleOfTheValidatedAddress) {
    // Registered by path alone: the request below arrives as "/a?x=1" and still gets this
    // response.
    page_.on("/a", ferncrest::testing::html("<title>\n Hello \t World </title>"));
    // The address is cleaned before use: blanks around it go, including the ideographic space
    // U+3000, scheme and host become lower case, and the fragment is dropped while the query
    // stays. In the title, runs of white space shrink to one space.
    EXPECT_EQ(outcome("  HTTPS://Page.Example:" + port() + "/a?x=1#frag\u3000"),
              "Hello World | https://page.example:" + port() + "/a?x=1");

    const auto pages = page_.requests();
    // ASSERT, because the lines below index the list.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].target, "/a?x=1");
    EXPECT_EQ(pages[0].header("Accept"), "text/html, application/xhtml+xml");
    EXPECT_EQ(pages[0].header("User-Agent"), "FernCrest/0.1 (+local-bookmark-title)");
    // nullopt means that the header was not sent at all, unlike an empty value.
    EXPECT_EQ(pages[0].header("Accept-Encoding"), std::nullopt);

    // Both questions, one after the other, as the resolver's JSON interface has them.
    const auto questions = resolver_.requests();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].target, "/dns-query?name=page.example&type=A");
    EXPECT_EQ(questions[1].target, "/dns-query?name=page.example&type=AAAA");
    EXPECT_EQ(questions[0].header("Accept"), "application/dns-json");
    EXPECT_EQ(questions[0].header("User-Agent"), std::nullopt);
}

TEST_F(FetchTest, APageWithoutTitleIsNoFailure) {
    page_.on("/", ferncrest::testing::html("<p>nothing to see</p>"));
    EXPECT_EQ(outcome(url("/")), "(none) | " + url("/"));
}

TEST_F(FetchTest, TitlesAreReadExactlyInUtf8AndLegacyEncodingsAreRefused) {
    page_.on("/utf8", ferncrest::testing::html(
                          "<title>\xe4\xb8\xad\xe6\x96\x87\xe6\xa0\x87\xe9\xa2\x98 \xc2\xb7 "
                          "caf\xc3\xa9</title>"));
    // Sent without a charset, so the refusal has to come from the bytes, which are not valid
    // UTF-8. The next page declares its charset instead.
    page_.on("/gbk", ferncrest::testing::html("<title>\xd6\xd0\xce\xc4</title>", "text/html"));
    page_.on("/big5", ferncrest::testing::html("<title>\xa4\xa4\xa4\xe5</title>",
                                               "text/html; charset=big5"));
    EXPECT_EQ(
        outcome(url("/utf8")),
        "\xe4\xb8\xad\xe6\x96\x87\xe6\xa0\x87\xe9\xa2\x98 \xc2\xb7 caf\xc3\xa9 | " + url("/utf8"));
    const std::string encoding =
        "error: This page encoding is not supported. Enter the title manually.";
    EXPECT_EQ(outcome(url("/gbk")), encoding);
    EXPECT_EQ(outcome(url("/big5")), encoding);
}

TEST_F(FetchTest, OnlyHtmlAnswersWithASuccessStatusAreRead) {
    const std::string not_html = "error: This URL is not an HTML page. Enter the title manually.";
    const std::string no_content =
        "error: The website returned no usable content. Enter the title manually.";
    // A 2xx status and an HTML type are both needed. The type is compared without regard to case,
    // outer blanks or parameters. 204 is a success without a body, hence no title even though the
    // response was given one. 300, 304 and 305 are not followed as redirects but end as pages
    // without usable content.
    const struct {
        int status;
        std::string content_type;
        std::string expected;
    } cases[] = {
        {200, "TEXT/HTML; charset=UTF-8", "T"}, {200, " text/html ;x=y", "T"},
        {200, "application/xhtml+xml", "T"},    {206, "text/html", "T"},
        {204, "text/html", "(none)"},           {200, "text/plain", not_html},
        {200, "application/xml", not_html},     {200, "", not_html},
        {200, "text/html\x80", not_html},       {200, "-", not_html},  // no Content-Type at all
        {300, "text/html", no_content},         {304, "text/html", no_content},
        {305, "text/html", no_content},         {404, "text/html", no_content},
        {500, "text/html", no_content},
    };
    for (const auto& c : cases) {
        ScriptedResponse answer = ferncrest::testing::html(
            "<title>T</title>", c.content_type == "-" ? "" : c.content_type);
        // Both "" and "-" pass an empty type to html(). The "" row then adds the header with an
        // empty value, and the "-" row stays without one.
        if (c.content_type.empty()) {
            answer.headers.emplace_back("Content-Type", "");
        }
        answer.status = c.status;
        // The path is registered again in each round, and the expectations rely on the latest
        // registration being the one served.
        page_.on("/", answer);
        const std::string got = outcome(url("/"));
        EXPECT_EQ(got.substr(0, got.find(" | ")), c.expected) << c.status << " " << c.content_type;
    }
}

TEST_F(FetchTest, BodiesAreLimitedAnnouncedOrReceived) {
    const std::string too_large = "error: The web page is too large. Enter the title manually.";
    // The title element takes 18 bytes, and filler brings the page to exactly `size`: 262,144
    // becomes 18 + 262,126. A size under 18 would wrap around in the unsigned subtraction.
    const auto page_of = [](std::size_t size) {
        return "<title>big</title>" + std::string(size - 18, 'x');
    };
    // The limit is inclusive: 262,144 bytes pass and one more fails. Chunked and close framing
    // announce no length, so there the bytes received have to be counted.
    const struct {
        std::size_t size;
        Framing framing;
        std::string expected;
    } cases[] = {
        {kPageLimit, Framing::content_length, "big"},
        {kPageLimit + 1, Framing::content_length, too_large},
        {kPageLimit, Framing::chunked, "big"},
        {kPageLimit + 1, Framing::chunked, too_large},
        {kPageLimit + 1, Framing::close, too_large},
    };
    for (const auto& c : cases) {
        ScriptedResponse answer = ferncrest::testing::html(page_of(c.size));
        answer.framing = c.framing;
        page_.on("/", answer);
        const std::string got = outcome(url("/"));
        EXPECT_EQ(got.substr(0, got.find(" | ")), c.expected) << c.size;
    }

    // An announced length past the limit fails at once, without waiting for the body.
    ScriptedResponse slow = ferncrest::testing::html(page_of(kPageLimit + 1));
    // At 1000 bytes a second the 262,145 bytes would need over four minutes. An answer within 900
    // ms, less than one pause, can only come from the announced length.
    slow.trickle_bytes = 1000;
    slow.trickle_pause = milliseconds(1000);
    page_.on("/slow", slow);
    const auto started = net::Clock::now();
    EXPECT_EQ(outcome(url("/slow")), too_large);
    EXPECT_LT(net::Clock::now() - started, milliseconds(900));
}

TEST_F(FetchTest, RedirectsAreFollowedByHandUpToThree) {
    // Relative, query-only and scheme-relative targets, resolved against the answering address.
    page_.on("/", ferncrest::testing::redirect(301, "/next"));
    // Serves two hops from one path. The first visit has no query and is sent to "?page=2", which
    // resolves to "/next?page=2"; the second visit is sent on to another host with the scheme left
    // out.
    page_.on("/next", [this](const RecordedRequest& request) {
        return request.target == "/next?page=2"
                   ? ferncrest::testing::redirect(307, "//www.page.example:" + port() + "/last#x")
                   : ferncrest::testing::redirect(302, "?page=2");
    });
    page_.on("/last", ferncrest::testing::html("<title>Arrived</title>"));
    // The final address is that of the last hop, without the "#x" of its Location.
    EXPECT_EQ(outcome(url("/")), "Arrived | " + url("/last", "www.page.example"));
    std::vector<std::string> targets;
    for (const auto& request : page_.requests()) {
        // The Host header is recorded too, since both host names lead to the same server and the
        // target alone would not show the change.
        targets.push_back(request.target + " @" + request.header("Host").value_or(""));
    }
    EXPECT_EQ(targets,
              (std::vector<std::string>{
                  "/ @page.example:" + port(), "/next @page.example:" + port(),
                  "/next?page=2 @page.example:" + port(), "/last @www.page.example:" + port()}));
    // Every hop looks its host up again.
    EXPECT_EQ(resolver_.questions(), 8u);
}

TEST_F(FetchTest, TheFourthRedirectIsTooMany) {
    const std::string too_many =
        "error: The website redirected too many times. Enter the title manually.";
    page_.on("/self", ferncrest::testing::redirect(308, "/self"));
    EXPECT_EQ(outcome(url("/self")), too_many);
    // The first request and three followed redirects make 4; the fourth redirect response ends the
    // fetch.
    EXPECT_EQ(page_.request_count(), 4u);

    // An empty Location resolves to the address that sent it, so this loops like "/self".
    page_.on("/empty", ferncrest::testing::redirect(302, ""));
    EXPECT_EQ(outcome(url("/empty")), too_many);

    // At the fourth response even a redirect without Location is too many.
    page_.on("/1", ferncrest::testing::redirect(302, "/2"));
    page_.on("/2", ferncrest::testing::redirect(302, "/3"));
    page_.on("/3", ferncrest::testing::redirect(302, "/4"));
    // No Location at all. As a first response this is an invalid redirect, as the next test shows,
    // but here it is the fourth and the count decides first.
    ScriptedResponse bare;
    bare.status = 302;
    page_.on("/4", bare);
    EXPECT_EQ(outcome(url("/1")), too_many);
}

TEST_F(FetchTest, RedirectTargetsAreCheckedLikeTheFirstAddress) {
    ScriptedServer tripwire("127.0.0.1", page_.port());
    resolver_.answer("internal.example", {"127.0.0.1"});
    const std::string invalid =
        "error: The website redirect URL is invalid. Enter the title manually.";
    const std::string credentials =
        "error: Only HTTP/HTTPS URLs without login credentials are supported.";
    ScriptedResponse bare;
    bare.status = 301;
    // Each row is the first response of a fetch, so the checks meet the target and not the
    // redirect limit. Another scheme and a login in the address share one message. The long target
    // has 21 + 8200 = 8221 characters. The refused hosts cover a name that resolves to loopback,
    // literal addresses and a local name.
    const struct {
        ScriptedResponse response;
        std::string expected;
    } cases[] = {
        {bare, invalid},
        {ferncrest::testing::redirect(302, "/caf\xc3\xa9"), invalid},
        {ferncrest::testing::redirect(302, "https://[::1"), invalid},
        {ferncrest::testing::redirect(302, "ftp://page.example/"), credentials},
        {ferncrest::testing::redirect(302, "https://user@page.example/"), credentials},
        {ferncrest::testing::redirect(302, "https://page.example/" + std::string(8200, 'a')),
         "error: The URL is too long to fetch. Enter the title manually."},
        {ferncrest::testing::redirect(302, "https://internal.example:" + port() + "/"),
         kOnlyPublic},
        {ferncrest::testing::redirect(302, "https://127.0.0.1:" + port() + "/"), kOnlyPublic},
        {ferncrest::testing::redirect(302, "http://10.0.0.1/"), kOnlyPublic},
        {ferncrest::testing::redirect(302, "https://printer.local/"), kOnlyPublic},
    };
    for (const auto& c : cases) {
        page_.on("/", c.response);
        EXPECT_EQ(outcome(url("/")), c.expected);
    }
    // The messages alone could also come after a connection; zero connections shows that the
    // refusal came before.
    EXPECT_EQ(tripwire.connections(), 0u);
}

TEST_F(FetchTest, EveryWaitEndsAtTheDeadline) {
    ScriptedResponse silent;
    silent.never_answer = true;
    ScriptedResponse trickle =
        ferncrest::testing::html("<title>slow</title>" + std::string(10'000, 'x'));
    // About 100 pieces with 50 ms between them take some five seconds. Each piece arrives quickly,
    // so a limit on single reads would not end this; a deadline for the whole fetch does.
    trickle.trickle_bytes = 100;
    trickle.trickle_pause = milliseconds(50);
    ScriptedResponse late = ferncrest::testing::html("<title>late</title>");
    late.head_delay = milliseconds(2000);
    // The page rows come first because a resolver script stays set once installed, and the later
    // rows would otherwise hide them.
    const struct {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"page never answers", [&] { page_.on("/", silent); }},
        {"page trickles", [&] { page_.on("/", trickle); }},
        {"page answers late", [&] { page_.on("/", late); }},
        {"resolver never answers",
         [&] {
             resolver_.script([silent](const std::string&, const std::string&) { return silent; });
         }},
        {"resolver trickles",
         [&] {
             resolver_.script([](const std::string&, const std::string&) {
                 // The JSON is complete after the first few pieces, and the blanks behind it keep
                 // the body coming for about five seconds. The fetch still waits for the end of
                 // the body, and so runs into the deadline.
                 ScriptedResponse answer =
                     dns_response(dns_json(1, {kStandInAddress}) + std::string(5000, ' '));
                 answer.trickle_bytes = 50;
                 answer.trickle_pause = milliseconds(50);
                 return answer;
             });
         }},
    };
    const milliseconds deadline(600);
    for (const auto& c : cases) {
        c.arrange();
        const auto started = net::Clock::now();
        EXPECT_EQ(outcome(url("/"), settings(deadline)), kTimedOut) << c.what;
        const auto took = net::Clock::now() - started;
        // The lower bound rules out a failure that comes at once and merely carries the timeout
        // message.
        EXPECT_GE(took, deadline - milliseconds(50)) << c.what;
        // 600 + 900 = 1500 ms leaves room for a slow machine, yet stays below the 2000 ms delay of
        // the late page and the five seconds of the trickles.
        EXPECT_LT(took, deadline + milliseconds(900)) << c.what;
    }
}

TEST_F(FetchTest, TheRealDeadlineIsFiveSeconds) {
    ScriptedResponse trickle =
        ferncrest::testing::html("<title>slow</title>" + std::string(100'000, 'x'));
    // At 10 bytes every 100 ms the page would take more than a quarter of an hour, so the deadline
    // is what ends the fetch.
    trickle.trickle_bytes = 10;
    trickle.trickle_pause = milliseconds(100);
    page_.on("/", trickle);
    FetchSettings real = settings();
    // Puts the default limits in place of the value that settings() wrote, so the timing below
    // measures the default itself.
    real.limits = FetchLimits{};
    const auto started = net::Clock::now();
    EXPECT_EQ(outcome(url("/"), real), kTimedOut);
    const auto took = net::Clock::now() - started;
    EXPECT_GE(took, milliseconds(4950));
    EXPECT_LT(took, milliseconds(6500));
}

TEST_F(FetchTest, ResolverAnswersAreCheckedBeforeTheyAreRead) {
    const std::string unavailable =
        "error: The website DNS service is unavailable. Enter the title manually.";
    const std::string format = "error: The website DNS response format is invalid.";
    const std::string too_large = "error: The website DNS response is too large.";
    const std::string answer = dns_json(1, {kStandInAddress});
    // Blanks after the JSON leave its meaning unchanged, so the size alone decides between "ok"
    // and too large. `size` must not be below the answer's own length.
    const auto padded = [&answer](std::size_t size) {
        return answer + std::string(size - answer.size(), ' ');
    };
    // Takes the response by value, so each row changes its own copy.
    const auto with = [](ScriptedResponse response, int status, std::size_t trickle) {
        response.status = status;
        response.trickle_bytes = trickle;
        return response;
    };
    page_.on("/", ferncrest::testing::html("<title>ok</title>"));
    // Unlike a page's, the resolver's content type is matched with its case:
    // "Application/DNS-JSON" is refused. A redirect from the resolver is not followed and counts
    // as unavailable. The size limit is inclusive, 16,384 bytes passing and 16,385 not, both sent
    // whole and in pieces of 1000.
    const struct {
        ScriptedResponse response;
        std::string expected;
    } cases[] = {
        {dns_response(answer), "ok"},
        {dns_response(answer, "application/json; charset=utf-8"), "ok"},
        {dns_response(answer, " application/dns-json ; x"), "ok"},
        {dns_response(answer, "Application/DNS-JSON"), format},
        {dns_response(answer, "text/plain"), format},
        {dns_response(answer, ""), format},
        {with(dns_response(answer), 503, 0), unavailable},
        {with(ferncrest::testing::redirect(301, "https://dns.example/"), 301, 0), unavailable},
        {dns_response(padded(16'384)), "ok"},
        {with(dns_response(padded(16'384)), 200, 1000), "ok"},
        {dns_response(padded(16'385)), too_large},
        {with(dns_response(padded(16'385)), 200, 1000), too_large},
        {dns_response(R"({"Status":3,"TC":false})"),
         "error: The website DNS lookup failed. Enter the title manually."},
        {dns_response(R"({"Status":0,"TC":false,"Answer":[{"type":1,"data":"8.8.8.8"},)"
                      R"({"type":1,"data":"10.0.0.1"}]})"),
         kOnlyPublic},
    };
    for (const auto& c : cases) {
        // The same response goes to the A and the AAAA question, so the "ok" rows also show that
        // an A record in reply to AAAA is accepted.
        resolver_.script(
            [response = c.response](const std::string&, const std::string&) { return response; });
        const std::string got = outcome(url("/"));
        EXPECT_EQ(got.substr(0, got.find(" | ")), c.expected);
    }
}

TEST_F(FetchTest, ARebindingResolverCannotLeadToLoopback) {
    // The resolver answers the test's public stand-in first and loopback afterwards; the page
    // redirects to its own host, whose second lookup must not reach the loopback service.
    ScriptedServer internal(authority_, "127.0.0.1", {"rebind.example"}, page_.port());
    internal.on("/", ferncrest::testing::html("<title>internal secret</title>"));
    // Shared ownership, because std::function copies its target and the copies must advance one
    // counter.
    auto asked = std::make_shared<std::atomic<int>>(0);
    resolver_.script([asked](const std::string&, const std::string& type) {
        // AAAA questions get an empty success and are not counted, so the counter equals the
        // number of lookups.
        if (type != "A") {
            return dns_response(dns_json(28, {}));
        }
        return dns_response(dns_json(1, {++*asked == 1 ? kStandInAddress : "127.0.0.1"}));
    });
    page_.on("/", ferncrest::testing::redirect(302, "/again"));
    EXPECT_EQ(outcome(url("/", "rebind.example")), kOnlyPublic);
    // One request is the first hop; the redirect to "/again" is stopped at its lookup.
    EXPECT_EQ(page_.request_count(), 1u);
    EXPECT_EQ(internal.connections(), 0u);
}

TEST_F(FetchTest, ANameWithATrailingDotIsLookedUpWithoutIt) {
    page_.on("/", ferncrest::testing::html("<title>dot</title>"));
    // The dot is removed for the DNS question only. The final address and the Host header keep the
    // host as it was written.
    EXPECT_EQ(outcome(url("/", "page.example.")), "dot | " + url("/", "page.example."));
    EXPECT_EQ(resolver_.requests().at(0).query_value("name"), "page.example");
    EXPECT_EQ(page_.requests().at(0).header("Host"), "page.example.:" + port());
}

TEST(FetchArguments, TheUrlMustBeAString) {
    EXPECT_EQ(*read_fetch_arguments(records::Json{{"url", "https://example.org/"}}),
              "https://example.org/");
    const auto missing = read_fetch_arguments(records::Json::object());
    ASSERT_FALSE(missing);
    // Searches for a part of the message, so the text around it may change.
    EXPECT_NE(missing.error().find("missing required key url"), std::string::npos);
    const auto number = read_fetch_arguments(records::Json{{"url", 5}});
    ASSERT_FALSE(number);
    EXPECT_NE(number.error().find("invalid args `url` for command `fetch_web_metadata`"),
              std::string::npos);
}

TEST(FetchSettings, ProductionFetchesThroughTheBuildsResolverWithinFiveSecondsAnd256KiB) {
    const FetchSettings production = production_fetch_settings();
    EXPECT_FALSE(production.resolver.host.empty());
    // The resolver is given by a literal address, so reaching it needs no DNS lookup of its own.
    EXPECT_TRUE(net::IpAddress::parse(production.resolver.address));
    EXPECT_FALSE(production.ca_file);
    // The plain check, without the fixture's exception for 127.0.0.2.
    EXPECT_EQ(production.screen, &is_public_address);
    EXPECT_EQ(production.limits.whole_fetch, milliseconds(5000));
    // These two limits are the numbers the size tests above use as literals, so a change here has
    // to be made there as well.
    EXPECT_EQ(production.limits.page_body, 262'144u);
    EXPECT_EQ(production.limits.resolver_body, 16'384u);
}

}  // namespace
}  // namespace ferncrest::titles::testing
