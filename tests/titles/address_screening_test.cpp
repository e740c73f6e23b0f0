/*
 * Exercises the address, DNS-answer and host-name screening directly on literal texts, with no
 * server involved. Addresses are tried at both sides of range borders, so a border moved either
 * way fails one of the two address tests. DNS bodies go through answer_of, which turns a parsed
 * list or an error into one string that a table row can name. Host names go through query_name,
 * which yields either the name to ask for or the refusal.
 */
#include <gtest/gtest.h>

#include "titles/parsing/dns_answer.h"
#include "titles/parsing/fetch_errors.h"
#include "titles/parsing/public_address.h"
#include "titles/parsing/query_name.h"

namespace ferncrest::titles {
namespace {

using net::IpAddress;
using net::SocketAddress;

// A text that does not parse fails the test here. Without that expectation, a mistyped address
// would return false and pass as a refused one.
bool is_public(const char* text) {
    const auto address = IpAddress::parse(text);
    EXPECT_TRUE(address) << text;
    return address && is_public_address(*address);
}

TEST(PublicAddress, RefusesEveryNonPublicRange) {
    for (const char* text :
         {// IPv4: this network, private, shared, loopback, link-local, private
          "0.0.0.0", "0.255.255.255", "10.0.0.0", "10.255.255.255", "100.64.0.0", "100.127.255.255",
          "127.0.0.1", "127.255.255.255", "169.254.0.0", "169.254.255.255", "172.16.0.0",
          "172.31.255.255",
          // all of 192.0.x.x (protocol assignments, documentation), 6to4 relay, private
          "192.0.0.0", "192.0.1.1", "192.0.2.1", "192.0.255.255", "192.88.99.0", "192.88.99.255",
          "192.168.0.0", "192.168.255.255",
          // benchmarking, documentation, multicast, reserved, broadcast
          "198.18.0.0", "198.19.255.255", "198.51.100.0", "198.51.100.255", "203.0.113.0",
          "203.0.113.255", "224.0.0.0", "239.255.255.255", "240.0.0.1", "255.255.255.255",
          // IPv6 outside 2000::/3: unspecified, loopback, mapped, compatible, NAT64,
          // link-local, unique-local, multicast
          "::", "::1", "::ffff:8.8.8.8", "::ffff:127.0.0.1", "::8.8.8.8", "64:ff9b::808:808",
          "fe80::1", "fc00::1", "fd12:3456::1", "ff02::1", "1fff:ffff::", "4000::",
          // inside 2000::/3 but refused: 6to4, protocol assignments (Teredo too),
          // documentation
          "2002::", "2002:ffff::1", "2001::", "2001:0:4136:e378::1",
          "2001:1ff:ffff::", "2001:db8::", "2001:db8:1::", "3fff::", "3fff:fff:ffff::"}) {
        EXPECT_FALSE(is_public(text)) << text;
    }
}

TEST(PublicAddress, AdmitsTheNeighboursOfEveryRange) {
    for (const char* text :
         {"1.0.0.0",      "9.255.255.255",   "11.0.0.0",        "100.63.255.255",
          "100.128.0.0",  "126.255.255.255", "128.0.0.0",       "169.253.255.255",
          "169.255.0.0",  "172.15.255.255",  "172.32.0.0",      "191.255.255.255",
          "192.1.0.1",    "192.88.98.255",   "192.88.100.0",    "192.167.255.255",
          "192.169.0.0",  "198.17.255.255",  "198.20.0.0",      "198.51.99.255",
          "198.51.101.0", "203.0.112.255",   "203.0.114.0",     "223.255.255.255",
          "8.8.8.8",      "2000::",          "2001:200::",      "2001:db7:ffff::",
          "2001:db9::",   "2003::",          "2606:4700::1111", "3fff:1000::",
          "3ffe:ffff::"}) {
        EXPECT_TRUE(is_public(text)) << text;
    }
}

// Joins the addresses with spaces, in the order the parser returned them. A successful answer
// without addresses gives "", which cannot be confused with a failure because those start with
// "error: ". The port comes from the caller, as the records carry none.
std::string answer_of(std::string_view body, std::uint16_t port = 443) {
    const auto parsed = parse_dns_answer(body, port);
    if (!parsed) {
        // The failures share one code, so the message is what tells the cases apart.
        EXPECT_EQ(parsed.error().code, kFetchErrorCode);
        return "error: " + parsed.error().message_en;
    }
    std::string out;
    for (const SocketAddress& address : *parsed) {
        out += (out.empty() ? "" : " ") + address.to_string();
    }
    return out;
}

// Repeats one record to reach a wanted count: records(2, "null") ends in "Answer":[null,null]}. A
// count of 0 gives an empty array.
std::string records(int count, const std::string& record) {
    std::string out = R"({"Status":0,"TC":false,"Answer":[)";
    for (int i = 0; i < count; ++i) {
        out += (i == 0 ? "" : ",") + record;
    }
    return out + "]}";
}

// These are compared whole, so a change of wording in the parser has to be made here too.
const std::string kLookupFailed = "error: The website DNS lookup failed. Enter the title manually.";
const std::string kInvalid = "error: The website DNS response is invalid.";
const std::string kTooMany = "error: The website DNS response contains too many addresses.";
const std::string kOnlyPublic =
    "error: Only public web page titles are fetched automatically. Enter other titles manually.";

TEST(DnsAnswer, ReadsAddressRecordsInOrder) {
    // An expected "" means success with no usable address, which is not a failure: a missing
    // Answer, an empty one and a lone alias all end there. A repeated address is kept twice, and
    // the question and record names play no part. A type has to be a JSON integer to count, so 1.0
    // and "1" are skipped along with their bad data.
    const struct {
        std::string body;
        std::string expected;
    } cases[] = {
        {R"({"Status":0,"TC":false})", ""},
        {R"({"Status":0,"TC":false,"Answer":[]})", ""},
        {R"({"Status":0,"TC":false,"RD":true,"Question":[{"name":"x"}],"Answer":[
            {"name":"a.example","type":1,"TTL":60,"data":"93.184.216.34"},
            {"type":28,"data":"2606:2800:220:1:248:1893:25c8:1946"},
            {"type":1,"data":"93.184.216.34"}]})",
         "93.184.216.34:443 [2606:2800:220:1:248:1893:25c8:1946]:443 93.184.216.34:443"},
        // aliases (a CNAME chain), other types, odd types and non-objects are skipped
        {R"({"Status":0,"TC":false,"Answer":[
            {"name":"www.example.org","type":5,"data":"cdn.example.net."},
            {"name":"cdn.example.net","type":5,"data":"edge.example.com."},
            {"name":"edge.example.com","type":1,"data":"8.8.4.4"},
            {"type":-1,"data":"x"},{"type":1.0,"data":"x"},{"type":"1","data":"x"},{"data":"x"},
            {"type":16,"data":"\"text\""},[1,2],7,null]})",
         "8.8.4.4:443"},
        {R"({"Status":0,"TC":false,"Answer":[{"type":5,"data":"a.example."}]})", ""},
        {records(64, R"({"type":1,"data":"8.8.8.8"})"),
         [] {
             // 64 records are the most an answer may hold; the next test refuses 65. Expecting all
             // 64 equal addresses also shows that duplicates are not merged.
             std::string all;
             for (int i = 0; i < 64; ++i) {
                 all += (i == 0 ? "" : " ") + std::string("8.8.8.8:443");
             }
             return all;
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer_of(c.body), c.expected) << c.body;
    }
    // A port other than the default 443 shows that the argument reaches the address.
    EXPECT_EQ(answer_of(R"({"Status":0,"TC":false,"Answer":[{"type":1,"data":"1.1.1.1"}]})", 8080),
              "1.1.1.1:8080");
}

TEST(DnsAnswer, RefusesFailedOddAndNonPublicAnswers) {
    const struct {
        std::string body;
        std::string expected;
    } cases[] = {
        {"", kLookupFailed},
        {"{", kLookupFailed},
        {R"({"Status":0,"TC":false} x)", kLookupFailed},
        {"[]", kLookupFailed},
        {R"({"Status":2,"TC":false})", kLookupFailed},
        {R"({"Status":3,"TC":false})", kLookupFailed},
        {R"({"Status":0})", kLookupFailed},
        {R"({"TC":false})", kLookupFailed},
        {R"({"Status":0.0,"TC":false})", kLookupFailed},
        {R"({"Status":"0","TC":false})", kLookupFailed},
        {R"({"Status":0,"TC":0})", kLookupFailed},
        {R"({"Status":0,"TC":true})", kLookupFailed},
        {R"({"Status":0,"TC":false,"Answer":{}})", kInvalid},
        {R"({"Status":0,"TC":false,"Answer":null})", kInvalid},
        {records(65, R"({"type":5,"data":"a."})"), kTooMany},
        {records(65, "null"), kTooMany},
        {R"({"Status":0,"TC":false,"Answer":[{"type":1,"data":16843009}]})", kInvalid},
        {R"({"Status":0,"TC":false,"Answer":[{"type":1}]})", kInvalid},
        {R"({"Status":0,"TC":false,"Answer":[{"type":1,"data":"example.org"}]})", kInvalid},
        {R"({"Status":0,"TC":false,"Answer":[{"type":1,"data":"1.2.3"}]})", kInvalid},
        {R"({"Status":0,"TC":false,"Answer":[{"type":1,"data":"01.2.3.4"}]})", kInvalid},
        {R"({"Status":0,"TC":false,"Answer":[{"type":28,"data":"fe80::1%eth0"}]})", kInvalid},
        {R"({"Status":0,"TC":false,"Answer":[{"type":1,"data":"8.8.8.8"},
            {"type":1,"data":"10.0.0.1"}]})",
         kOnlyPublic},
        {R"({"Status":0,"TC":false,"Answer":[{"type":1,"data":"127.0.0.1"}]})", kOnlyPublic},
        {R"({"Status":0,"TC":false,"Answer":[{"type":28,"data":"::ffff:8.8.8.8"}]})", kOnlyPublic},
        {R"({"Status":0,"TC":false,"Answer":[{"type":1,"data":"2606:4700::1111"}]})", kOnlyPublic},
        {R"({"Status":0,"TC":false,"Answer":[{"type":28,"data":"8.8.8.8"}]})", kOnlyPublic},
    };
    for (const auto& c : cases) {
        // The body is printed on failure because many rows expect the same message.
        EXPECT_EQ(answer_of(c.body), c.expected) << c.body;
    }
}

TEST(DnsQueryName, RefusesLocalNamesBeforeAnyRequest) {
    // Case and trailing dots do not matter, so "HOME.ARPA." is refused like "home.arpa". A name
    // with a single label, such as "intranet", is refused even though it is on no reserved list,
    // and so is a name that is empty once its dots are gone.
    for (const char* host : {"",
                             ".",
                             "...",
                             "intranet",
                             "intranet.",
                             "localhost",
                             "LOCALHOST",
                             "x.localhost",
                             "a.b.localhost.",
                             "local",
                             "printer.local",
                             "printer.local.",
                             "Printer.LOCAL",
                             "a.b.internal",
                             "internal",
                             "x.test",
                             "test",
                             "y.invalid",
                             "invalid",
                             "router.home.arpa",
                             "home.arpa",
                             "HOME.ARPA."}) {
        const auto name = query_name(host);
        // ASSERT, not EXPECT: the next line reads error(), which needs a failed result.
        ASSERT_FALSE(name) << host;
        EXPECT_EQ(name.error(), fetch_error(FetchFailure::only_public)) << host;
    }
}

TEST(DnsQueryName, AsksForEveryOtherNameInLowerCaseWithoutTrailingDots) {
    // A reserved word counts only as the last whole label or labels: "test.example" and
    // "home.arpa.example" carry it in front, and "files.notlocal" merely ends in the same letters.
    // All three are asked for.
    const struct {
        const char* host;
        const char* name;
    } cases[] = {
        {"Example.ORG", "example.org"},
        {"example.org..", "example.org"},
        {"test.example", "test.example"},
        {"local.example.com", "local.example.com"},
        {"home.arpa.example", "home.arpa.example"},
        {"files.notlocal", "files.notlocal"},
        {"xn--bcher-kva.example", "xn--bcher-kva.example"},
    };
    for (const auto& c : cases) {
        const auto name = query_name(c.host);
        // Stops before the dereference below, which needs a value.
        ASSERT_TRUE(name) << c.host;
        EXPECT_EQ(*name, c.name);
    }
}

}  // namespace
}  // namespace ferncrest::titles
