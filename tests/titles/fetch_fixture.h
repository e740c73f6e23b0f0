// Loopback stand-ins for the page-title fetcher's tests: a DNS-over-HTTPS resolver on 127.0.0.1, a
// page server on 127.0.0.2 (the tests' stand-in for a public host, admitted by their address
// check), and fetch settings pointing at them with a test certificate authority.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "tests/support/run_async.h"
#include "tests/support/scripted_server.h"
#include "titles/fetch_pipeline.h"

namespace ferncrest::titles::testing {

using ferncrest::testing::RecordedRequest;
using ferncrest::testing::ScriptedResponse;
using ferncrest::testing::ScriptedServer;
using ferncrest::testing::TestAuthority;

inline constexpr const char* kStandInAddress = "127.0.0.2";

// Production screening, plus 127.0.0.2 as the one public host the tests may connect to.
inline bool admit_stand_in(const net::IpAddress& address) {
    // Matches this one address and not the loopback range; any other goes through the production
    // check. The parse result is dereferenced unchecked, so the constant has to stay a valid
    // address text.
    return address == *net::IpAddress::parse(kStandInAddress) || is_public_address(address);
}

// {"Status":0,"TC":false,"Answer":[...]} with one record of `type` per address.
inline std::string dns_json(int type, const std::vector<std::string>& addresses) {
    // An empty list gives "Answer":[], a successful lookup without records, which differs from the
    // Status 3 reply for an unknown name. The addresses are inserted as they are, so a test can
    // send any text that needs no JSON escaping.
    std::string records;
    for (const std::string& address : addresses) {
        records += (records.empty() ? "" : ",") + std::string(R"({"name":"x.","type":)") +
                   std::to_string(type) + R"(,"TTL":60,"data":")" + address + "\"}";
    }
    return R"({"Status":0,"TC":false,"Answer":[)" + records + "]}";
}

inline ScriptedResponse dns_response(std::string body,
                                     std::string content_type = "application/dns-json") {
    return ferncrest::testing::html(std::move(body), std::move(content_type));
}

// Answers DNS questions from a script if one is set, otherwise from the list filled by answer().
// The mutex guards both, since the server's handler reads them while a test may change them. The
// handler keeps `this`, so the object has to stay where it was built.
class FakeResolver {
  public:
    // The response to one question (name, "A" or "AAAA").
    using Script = std::function<ScriptedResponse(const std::string&, const std::string&)>;

    explicit FakeResolver(const TestAuthority& authority)
        : server_(authority, "127.0.0.1", {"dns.example"}) {
        server_.on("/dns-query", [this](const RecordedRequest& request) {
            const std::string name = request.query_value("name").value_or("");
            const std::string type = request.query_value("type").value_or("");
            std::lock_guard lock(mutex_);
            // The script runs with the mutex held, so it must not call answer() or script() on
            // this resolver: the mutex is not recursive and the call would block.
            if (script_) {
                return script_(name, type);
            }
            for (const auto& [known, addresses] : answers_) {
                if (known == name) {
                    std::vector<std::string> family;
                    for (const std::string& address : addresses) {
                        if ((address.find(':') == std::string::npos) == (type == "A")) {
                            family.push_back(address);
                        }
                    }
                    // A known name without addresses of the asked family gets an empty success, as
                    // page.example does for "AAAA".
                    return dns_response(dns_json(type == "A" ? 1 : 28, family));
                }
            }
            return dns_response(R"({"Status":3,"TC":false})");
        });
    }

    // Answers `name` with the addresses of the asked family.
    void answer(const std::string& name, std::vector<std::string> addresses) {
        std::lock_guard lock(mutex_);
        // The handler stops at the first entry with the name, so a second call for the same name
        // has no effect on the replies.
        answers_.emplace_back(name, std::move(addresses));
    }
    // Replaces the previous script and hides the list for every name. An empty function brings the
    // list back.
    void script(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }

    ResolverEndpoint endpoint() const { return {"dns.example", "127.0.0.1", server_.port()}; }
    // Counts requests, not lookups: the fetcher asks for A and AAAA, so one lookup adds two.
    std::size_t questions() const { return server_.request_count(); }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

  private:
    std::mutex mutex_;
    Script script_;
    std::vector<std::pair<std::string, std::vector<std::string>>> answers_;
    ScriptedServer server_;  // last: stops before what its answers read goes away
};

class FetchFixture : public ::testing::Test {
  protected:
    // Declared first because the resolver and the page server take it in their constructors, and
    // members are built in declaration order.
    TestAuthority authority_;
    FakeResolver resolver_{authority_};
    // rebind.example is served here but has no DNS answer by default; a test that uses it has to
    // script the resolver.
    ScriptedServer page_{
        authority_, kStandInAddress, {"page.example", "www.page.example", "rebind.example"}};

    FetchFixture() {
        resolver_.answer("page.example", {kStandInAddress});
        resolver_.answer("www.page.example", {kStandInAddress});
    }

    std::string port() const { return std::to_string(page_.port()); }
    std::string url(const std::string& path, const std::string& host = "page.example") const {
        return "https://" + host + ":" + port() + path;
    }

    // `whole` bounds the complete fetch, lookups and redirects included. The other limits keep
    // their defaults.
    FetchSettings settings(std::chrono::milliseconds whole = std::chrono::seconds(5)) const {
        FetchSettings s;
        s.resolver = resolver_.endpoint();
        s.ca_file = authority_.ca_file();
        s.screen = &admit_stand_in;
        s.limits.whole_fetch = whole;
        return s;
    }

    core::Result<core::WebMetadata> fetch(const std::string& address, FetchSettings s) {
        return ferncrest::testing::run_async(fetch_web_metadata(address, std::move(s)));
    }
    // "title | final_url", "(none) | final_url" or "error: <message_en>".
    std::string outcome(const std::string& address) { return describe(fetch(address, settings())); }
    std::string outcome(const std::string& address, FetchSettings s) {
        return describe(fetch(address, std::move(s)));
    }

    // Flattens a result for comparison with one string. A page without a title is a success and
    // shows as "(none)"; a failure must carry the one expected code and is then told apart by its
    // message.
    static std::string describe(const core::Result<core::WebMetadata>& result) {
        if (!result) {
            EXPECT_EQ(result.error().code, "web_metadata_unavailable");
            return "error: " + result.error().message_en;
        }
        return result->title.value_or("(none)") + " | " + result->final_url;
    }
};

inline const std::string kOnlyPublic =
    "error: Only public web page titles are fetched automatically. Enter other titles manually.";
inline const std::string kTimedOut = "error: Fetching the title timed out. Enter it manually.";

}  // namespace ferncrest::titles::testing
