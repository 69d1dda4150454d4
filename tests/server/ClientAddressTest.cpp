/*
 * Checks how TrustedProxies picks the client's address out of forwarded headers. Add takes the
 * networks whose word is believed, Contains tells whether an address lies in one of them, and
 * ClientAddress joins the two: starting from the connection's peer, it walks the header entries
 * from the right past listed proxies to the first address that is not listed. When the peer is not
 * listed, or an entry met on the way does not parse, the peer is the answer. Addresses go in and
 * come out as text, so no server or socket is needed.
 */
#include "server/ClientAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TrustedProxyCidr, TakesOnlyWellFormedNetworks) {
    struct Case {
        const char* text;
        bool good;
    };
    const Case cases[] = {
        {"127.0.0.1/32", true},
        {"10.0.0.0/8", true},
        {"0.0.0.0/0", true},
        {"192.0.2.7", true},
        {"::1", true},
        {"::1/128", true},
        {"2001:db8::/32", true},
        {"::/0", true},
        {"::ffff:10.0.0.0/104", true},
        {"", false},
        {"/8", false},
        {"10.0.0.0/", false},
        {"10.0.0.0/33", false},
        {"2001:db8::/129", false},
        {"10.0.0.0/08", false},
        {"10.0.0.0/+8", false},
        {"10.0.0.0/-1", false},
        {"10.0.0.0/8 ", false},
        {" 10.0.0.0/8", false},
        {"10.0.0.1/8", false},
        {"2001:db8::1/32", false},
        {"10.0.0/8", false},
        {"010.0.0.0/8", false},
        {"256.0.0.0/8", false},
        {"fe80::1%eth0", false},
        {"10.0.0.0/8/8", false},
        {"localhost", false},
        {"10.0.0.0/1000", false},
        {"[::1]/128", false},
        {"10.0.0.0\n/8", false},
    };
    for (const Case& c : cases) {
        // A fresh list for each case, so that Empty() tells whether this one text was added; a
        // refused one must leave nothing behind.
        server::TrustedProxies proxies;
        EXPECT_EQ(proxies.Add(c.text), c.good) << '"' << c.text << '"';
        EXPECT_EQ(proxies.Empty(), !c.good) << c.text;
    }
}

TEST(TrustedProxyCidr, MatchesAddressesInsideThePrefixOnly) {
    server::TrustedProxies proxies;
    ASSERT_TRUE(proxies.Add("10.1.0.0/16"));
    ASSERT_TRUE(proxies.Add("2001:db8:5::/48"));
    ASSERT_TRUE(proxies.Add("192.0.2.9"));
    struct Case {
        const char* address;
        bool inside;
    };
    const Case cases[] = {
        {"10.1.0.0", true},      {"10.1.255.255", true},    {"10.2.0.0", false},
        {"10.0.255.255", false}, {"::ffff:10.1.2.3", true}, {"192.0.2.9", true},
        {"192.0.2.8", false},    {"2001:db8:5::1", true},   {"2001:DB8:5:ffff::", true},
        {"2001:db8:6::", false}, {"::a01:203", false},      {"", false},
        {"10.1.2.3:80", false},  {"not an address", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(proxies.Contains(c.address), c.inside) << c.address;
}

TEST(TrustedProxyClient, IsTheRightMostForwardedEntryNoTrustedProxySent) {
    server::TrustedProxies proxies;
    ASSERT_TRUE(proxies.Add("127.0.0.1/32"));
    ASSERT_TRUE(proxies.Add("10.0.0.0/8"));
    ASSERT_TRUE(proxies.Add("2001:db8:1::/48"));
    struct Case {
        const char* name;
        std::string peer;
        // One element for each header line, in the order received. These are views, so the text
        // they point to must outlive the table.
        std::vector<std::string_view> headers;
        std::string client;
    };
    // Declared before the table because a case holds a view of it. At 60 characters it is longer
    // than any IP address in text form.
    const std::string longEntry(60, '1');
    const std::vector<Case> cases = {
        {"no header", "127.0.0.1", {}, "127.0.0.1"},
        {"one hop", "127.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
        {"what the client wrote is passed over",
         "127.0.0.1",
         {"6.6.6.6, 203.0.113.5"},
         "203.0.113.5"},
        {"trusted hops are walked back",
         "127.0.0.1",
         {"198.51.100.2, 10.0.0.3, 10.9.9.9"},
         "198.51.100.2"},
        {"headers are joined in order",
         "127.0.0.1",
         {"6.6.6.6", "198.51.100.2", "10.0.0.3"},
         "198.51.100.2"},
        {"a later header holds the right-most entry",
         "127.0.0.1",
         {"198.51.100.2, 10.0.0.3", "203.0.113.9"},
         "203.0.113.9"},
        {"spaces and tabs", "127.0.0.1", {" 6.6.6.6 ,\t203.0.113.5\t"}, "203.0.113.5"},
        {"all trusted: the furthest back", "127.0.0.1", {"10.0.0.1, 10.0.0.2"}, "10.0.0.1"},
        {"untrusted peer: header ignored", "192.0.2.1", {"203.0.113.5"}, "192.0.2.1"},
        {"untrusted peer next to a trusted network", "11.0.0.1", {"203.0.113.5"}, "11.0.0.1"},
        {"IPv6 client", "127.0.0.1", {"2001:DB8:2::0:1"}, "2001:db8:2::1"},
        {"IPv6 proxy", "2001:db8:1::7", {"203.0.113.5, 2001:db8:1::8"}, "203.0.113.5"},
        {"mapped peer is the IPv4 proxy", "::ffff:127.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
        {"mapped entry spelled as IPv4", "127.0.0.1", {"::ffff:203.0.113.5"}, "203.0.113.5"},
        {"mapped untrusted peer", "::ffff:192.0.2.1", {"203.0.113.5"}, "192.0.2.1"},
        {"junk left of the client is never read",
         "127.0.0.1",
         {"unknown, <x>, 203.0.113.5"},
         "203.0.113.5"},
        {"malformed: a name", "127.0.0.1", {"example.com"}, "127.0.0.1"},
        {"malformed: a port", "127.0.0.1", {"203.0.113.5:4000"}, "127.0.0.1"},
        {"malformed: brackets", "127.0.0.1", {"[2001:db8:2::1]"}, "127.0.0.1"},
        {"malformed: empty", "127.0.0.1", {""}, "127.0.0.1"},
        {"malformed: blank", "127.0.0.1", {"  "}, "127.0.0.1"},
        {"malformed: trailing comma", "127.0.0.1", {"203.0.113.5,"}, "127.0.0.1"},
        {"malformed: empty last header", "127.0.0.1", {"203.0.113.5", ""}, "127.0.0.1"},
        {"malformed behind a trusted hop", "127.0.0.1", {"bogus, 10.0.0.2"}, "127.0.0.1"},
        {"malformed: a CIDR", "127.0.0.1", {"203.0.113.0/24"}, "127.0.0.1"},
        {"malformed: a long entry", "127.0.0.1", {longEntry}, "127.0.0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(proxies.ClientAddress(c.peer, c.headers), c.client) << c.name;
}

TEST(TrustedProxyClient, AChainLongerThanAnyRealOneIsNotBelieved) {
    server::TrustedProxies proxies;
    ASSERT_TRUE(proxies.Add("10.0.0.0/8"));
    std::string chain = "203.0.113.5";
    for (int hop = 0; hop < 40; ++hop)
        chain += ", 10.0.0." + std::to_string(hop + 1);
    EXPECT_EQ(proxies.ClientAddress("10.0.0.99", {chain}), "10.0.0.99");
    // A chain of real length still names its client.
    EXPECT_EQ(proxies.ClientAddress("10.0.0.99", {"203.0.113.5, 10.0.0.1, 10.0.0.2, 10.0.0.3"}),
              "203.0.113.5");
}

TEST(TrustedProxyClient, NoTrustedProxyLeavesThePeerAsItIs) {
    const server::TrustedProxies none;
    EXPECT_EQ(none.ClientAddress("127.0.0.1", {"203.0.113.5"}), "127.0.0.1");
    EXPECT_EQ(none.ClientAddress("192.0.2.1", {}), "192.0.2.1");
}

}  // namespace
