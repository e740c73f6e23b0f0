#include "titles/page_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "tests/titles/fetch_fixture.h"
#include "titles/doh_lookup.h"

namespace ferncrest::titles::testing {
namespace {

using std::chrono::milliseconds;

class PageClientTest : public FetchFixture {
  protected:
    // The addresses the client for `address` is pinned to, or the error.
    std::string pinned(const std::string& address, FetchSettings s) {
        const auto url = base::parse_url(address);
        EXPECT_TRUE(url) << address;
        auto preparing = [](base::Url u, net::Clock::time_point deadline,
                            FetchSettings fs) -> boost::asio::awaitable<std::string> {
            auto preparing_client = pinned_page_client(u, deadline, fs);
            auto client = co_await std::move(preparing_client);
            if (!client) {
                co_return "error: " + client.error().message_en;
            }
            std::string out = client->pin.host + " ->";
            for (const net::SocketAddress& a : client->pin.addresses) {
                out += " " + a.to_string();
            }
            co_return out;
        };
        const auto deadline = net::Clock::now() + s.limits.whole_fetch;
        return ferncrest::testing::run_async(preparing(*url, deadline, std::move(s)));
    }
    std::string pinned(const std::string& address) { return pinned(address, settings()); }

    void answer_with(std::vector<std::string> v4, std::vector<std::string> v6) {
        resolver_.script([v4, v6](const std::string&, const std::string& type) {
            return type == "A" ? dns_response(dns_json(1, v4)) : dns_response(dns_json(28, v6));
        });
    }
};

std::vector<std::string> public_v4(int count) {
    std::vector<std::string> addresses;
    for (int i = 1; i <= count; ++i) {
        addresses.push_back("8.8." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    }
    return addresses;
}

// A server on `address` at `port`, once the port is free there: another test's server may hold it
// for a moment.
std::unique_ptr<ScriptedServer> listen_when_free(const std::string& address, std::uint16_t port) {
    for (int attempt = 0;; ++attempt) {
        try {
            return std::make_unique<ScriptedServer>(address, port);
        } catch (const std::runtime_error&) {
            if (attempt == 50) {
                throw;
            }
            std::this_thread::sleep_for(milliseconds(100));
        }
    }
}

TEST_F(PageClientTest, EveryAddressAndNameThatIsNotPublicIsRefusedBeforeAnyRequest) {
    // The production check, on its own; the page server and a tripwire on 127.0.0.1 listen on
    // the port the refused addresses name.
    const auto tripwire = listen_when_free("127.0.0.1", page_.port());
    FetchSettings production_screen = settings();
    production_screen.screen = &is_public_address;
    const std::string p = ":" + port();
    for (const std::string host : {"127.0.0.1",
                                   "127.0.0.2",
                                   "127.1",
                                   "2130706433",
                                   "0x7f000001",
                                   "127.0.0.1.",
                                   "0.0.0.0",
                                   "10.1.2.3",
                                   "100.64.0.1",
                                   "169.254.1.1",
                                   "172.16.0.1",
                                   "192.0.0.1",
                                   "192.0.2.1",
                                   "192.88.99.1",
                                   "192.168.1.1",
                                   "198.18.0.1",
                                   "198.51.100.1",
                                   "203.0.113.1",
                                   "224.0.0.1",
                                   "240.0.0.1",
                                   "255.255.255.255",
                                   "[::]",
                                   "[::1]",
                                   "[::ffff:8.8.8.8]",
                                   "[::ffff:127.0.0.1]",
                                   "[::8.8.8.8]",
                                   "[64:ff9b::808:808]",
                                   "[fe80::1]",
                                   "[fc00::1]",
                                   "[ff02::1]",
                                   "[2001:db8::1]",
                                   "[2002:c000:201::1]",
                                   "[2001::1]",
                                   "[3fff::1]",
                                   "localhost",
                                   "LocalHost.",
                                   "x.localhost",
                                   "printer.local",
                                   "printer.local.",
                                   "a.b.internal",
                                   "x.test",
                                   "y.invalid",
                                   "router.home.arpa",
                                   "home.arpa",
                                   "intranet"}) {
        for (const std::string scheme : {"https://", "http://"}) {
            EXPECT_EQ(outcome(scheme + host + p + "/", production_screen), kOnlyPublic)
                << scheme << host;
        }
    }
    EXPECT_EQ(resolver_.questions(), 0u);
    EXPECT_EQ(tripwire->connections(), 0u);
    EXPECT_EQ(page_.connections(), 0u);
}

TEST_F(PageClientTest, ALiteralPublicAddressIsPinnedWithoutLookup) {
    EXPECT_EQ(pinned("https://8.8.8.8/"), "8.8.8.8 -> 8.8.8.8:443");
    EXPECT_EQ(pinned("http://[2606:4700::1111]:8080/"),
              "2606:4700::1111 -> [2606:4700::1111]:8080");
    EXPECT_EQ(resolver_.questions(), 0u);
}

TEST_F(PageClientTest, NamesArePinnedToTheirScreenedAddressesIpv4First) {
    answer_with({"8.8.8.8", "8.8.4.4", "8.8.8.8"}, {"2001:4860:4860::8888", "8.8.8.8"});
    EXPECT_EQ(pinned("http://Dual.Example.:8080/"), kOnlyPublic);  // an A address in AAAA
    answer_with({"8.8.8.8", "8.8.4.4", "8.8.8.8"}, {"2001:4860:4860::8888"});
    EXPECT_EQ(pinned("http://Dual.Example.:8080/"),
              "dual.example. -> 8.8.8.8:8080 8.8.4.4:8080 [2001:4860:4860::8888]:8080");
    EXPECT_EQ(pinned("https://dual.example/"),
              "dual.example -> 8.8.8.8:443 8.8.4.4:443 [2001:4860:4860::8888]:443");
    EXPECT_EQ(pinned("http://dual.example/"),
              "dual.example -> 8.8.8.8:80 8.8.4.4:80 [2001:4860:4860::8888]:80");
}

TEST_F(PageClientTest, ANameNeedsOneToThirtyTwoAddresses) {
    answer_with(public_v4(32), {});
    EXPECT_EQ(pinned("https://many.example/").substr(0, 30), "many.example -> 8.8.0.1:443 8.");
    answer_with(public_v4(16), {"2001:4860::1", "2001:4860::2", "2001:4860::3", "2001:4860::4",
                                "2001:4860::5", "2001:4860::6", "2001:4860::7", "2001:4860::8",
                                "2001:4860::9", "2001:4860::a", "2001:4860::b", "2001:4860::c",
                                "2001:4860::d", "2001:4860::e", "2001:4860::f", "2001:4860::10"});
    EXPECT_NE(pinned("https://many.example/").find("[2001:4860::10]:443"), std::string::npos);
    answer_with(public_v4(33), {});
    EXPECT_EQ(pinned("https://many.example/"), kOnlyPublic);
    answer_with(public_v4(20),
                {"2001:4860::1", "2001:4860::2", "2001:4860::3", "2001:4860::4", "2001:4860::5",
                 "2001:4860::6", "2001:4860::7", "2001:4860::8", "2001:4860::9", "2001:4860::a",
                 "2001:4860::b", "2001:4860::c", "2001:4860::d"});
    EXPECT_EQ(pinned("https://many.example/"), kOnlyPublic);
    answer_with({}, {});
    EXPECT_EQ(pinned("https://empty.example/"), kOnlyPublic);

    // Alias records alone give no address; with an address record that one counts.
    resolver_.script([](const std::string&, const std::string& type) {
        return dns_response(std::string(R"({"Status":0,"TC":false,"Answer":[)") +
                            R"({"type":5,"data":"cdn.example.net."},)" +
                            R"({"type":5,"data":"edge.example.com."})" +
                            (type == "A" ? R"(,{"type":1,"data":"8.8.4.4"}]})" : "]}"));
    });
    EXPECT_EQ(pinned("https://alias.example/"), "alias.example -> 8.8.4.4:443");
    resolver_.script([](const std::string&, const std::string&) {
        return dns_response(R"({"Status":0,"TC":false,"Answer":[{"type":5,"data":"x."}]})");
    });
    EXPECT_EQ(pinned("https://alias.example/"), kOnlyPublic);
}

TEST_F(PageClientTest, NoClientIsBuiltOnceTheDeadlineHasPassed) {
    ScriptedResponse slow = dns_response(dns_json(1, {"8.8.8.8"}));
    slow.head_delay = milliseconds(150);
    resolver_.script([slow](const std::string&, const std::string& type) {
        return type == "A" ? dns_response(dns_json(1, {"8.8.8.8"})) : slow;
    });
    EXPECT_EQ(pinned("https://8.8.8.8/", settings(milliseconds(0))), kTimedOut);
    // An answer that arrives after the deadline ends the lookup with the time-out.
    EXPECT_EQ(pinned("https://slow.example/", settings(milliseconds(100))), kTimedOut);
}

}  // namespace
}  // namespace ferncrest::titles::testing
