/*
 * Tests how the default route's interface is picked from routing table text, passed as a string so
 * no file is involved. Each case appends its routes to one header and compares the name found, or
 * its absence.
 */
#include "sdk/network/RouteTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using sdk::network::RouteTable;

namespace {

constexpr const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT  \n";

// An `expected` of nullopt means that no usable default route is in the table.
struct RouteCase {
    const char* what;
    std::string routes;  // lines after the header
    std::optional<std::string> expected;
};

TEST(RouteTable, FindsTheInterfaceOfTheDefaultRouteThatIsUp) {
    // With metrics 600, 700 and 100 the last line wins, so the search cannot stop at the first
    // default. Among the broken lines, eth1's destination is not hexadecimal and eth2's has seven
    // digits instead of eight; eth3 is valid although its line has no line break.
    const RouteCase cases[] = {
        {"default route up",
         "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         "eth0"},
        {"default route down (no up flag)",
         "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
        {"only a local network route",
         "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", std::nullopt},
        {"empty table", "", std::nullopt},
        {"default route after other routes",
         "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "wlan0"},
        {"several defaults: the lowest metric wins",
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "wwan0\t00000000\t0100000A\t0003\t0\t0\t700\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "eth0"},
        {"several defaults, equal metric: the first",
         "wwan0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "wwan0"},
        {"a down default with a lower metric is passed over",
         "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "wlan0"},
        {"broken and short lines are skipped",
         "garbage\n\neth0\t00000000\n"
         "eth1\tZZZZZZZZ\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth2\t0000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth3\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0",
         "eth3"},
        {"padded with spaces, CRLF line ends",
         "eth0     00000000  010200C0  0003  0  0  0  00000000  0  0  0   \r\n", "eth0"},
    };
    for (const RouteCase& c : cases) {
        // A named string, because the result is a view and the text should outlive it.
        std::string text = std::string(kHeader) + c.routes;
        std::optional<std::string_view> found = RouteTable::DefaultInterface(text);
        // Fatal on a mismatch, so below a found value implies an expected one and both can be
        // dereferenced.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.what;
        if (found) {
            EXPECT_EQ(*found, *c.expected) << c.what;
        }
    }
}

// The header line must not be taken for a route, and text without even a header is accepted as an
// empty table.
TEST(RouteTable, HeaderAloneOrNothingHasNoDefaultRoute) {
    EXPECT_FALSE(RouteTable::DefaultInterface(kHeader));
    EXPECT_FALSE(RouteTable::DefaultInterface(""));
}

}  // namespace
