/*
 * Runs two tables of addresses through OnlineClient::UrlProblem, which gives an empty string for
 * an address it takes and a message for one it refuses. It is called on the class itself, so
 * neither test builds a client or opens a connection. The first table settles which hosts plain
 * http may reach, the second how host and port must be spelled. Refusals are matched by a piece of
 * the message, so the wording around that piece can change freely.
 */
#include <gtest/gtest.h>

#include <string>

#include "sdk/games/OnlineClient.h"

using sdk::games::OnlineClient;

namespace {

// Plain http sends the player's secret in the clear: it may only reach this machine, and any
// address that merely starts like a loopback one must not pass for one.
TEST(OnlineClientUrlTest, PlainHttpIsTakenOnlyToThisMachine) {
    struct Case {
        const char* url;
        bool taken;
    };
    const Case cases[] = {
        {"https://scores.example.org", true},
        {"https://scores.example.org:8443/api/", true},
        {"https://203.0.113.7", true},
        {"https://[2001:db8::1]:443", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.1", true},
        {"http://127.255.3.4/api", true},
        {"http://localhost:8080/", true},
        {"http://LocalHost", true},
        {"http://[::1]:8080", true},
        {"http://[::1]", true},
        {"http://[0:0:0:0:0:0:0:1]/", true},
        {"http://[::0001]", true},
        {"http://127.0.0.1?x", true},
        {"http://scores.example.org", false},
        {"http://128.0.0.1", false},
        {"http://126.255.255.255", false},
        {"http://10.0.0.1:8080", false},
        {"http://0.0.0.0", false},
        {"http://127.0.0.256", false},
        {"http://127.0.0", false},
        {"http://127.0.0.1.1", false},
        {"http://127.1", false},
        {"http://0x7f.0.0.1", false},
        {"http://0127.0.0.1", false},
        {"http://127.0.0.1.example.org", false},
        {"http://localhost.example.org", false},
        {"http://localhost.", false},
        {"http://127.0.0.1@scores.example.org", false},
        {"http://user@127.0.0.1", false},
        {"http://127.0.0.1:80@scores.example.org", false},
        {"http://127.0.0.1\\@scores.example.org", false},
        {"http://127.0.0.1:http", false},
        {"http://[::2]", false},
        {"http://[::]", false},
        {"http://[1::1]", false},
        {"http://[::ffff:127.0.0.1]", false},
        {"http://[::1%25lo]", false},
        {"http://[::1", false},
        {"http://[::1]x", false},
    };
    for (const Case& c : cases) {
        const std::string problem = OnlineClient::UrlProblem(c.url);
        if (c.taken) {
            EXPECT_EQ(problem, "") << c.url;
        } else {
            // An address taken by mistake fails here too, since nothing is found in an empty
            // string.
            EXPECT_NE(problem.find("use https://"), std::string::npos) << c.url << ": " << problem;
        }
    }
}

// The host and the port are read whole when the address is given, so that none that the HTTP
// library would throw on is ever kept.
TEST(OnlineClientUrlTest, AnAddressIsTakenOnlyWithAHostThatParsesAndAPortFrom1To65535) {
    struct Case {
        const char* url;
        const char* problem;  // what the refusal says, or empty when taken
    };
    // Ports are tried on both sides of each limit: 1 and 65535 pass, 0 and 65536 do not.
    // 2147483648 is one more than a 32-bit int holds, and must end in the same message. A colon
    // with no digits after it is refused, not read as the default port.
    const Case cases[] = {
        {"https://scores.example.org:1", ""},
        {"https://scores.example.org:65535/v/", ""},
        {"http://127.0.0.1:8040", ""},
        {"https://[2001:db8::1]:8443", ""},
        {"https://scores.example.org:0", "port must be a number from 1 to 65535"},
        {"https://scores.example.org:65536", "port must be a number from 1 to 65535"},
        {"https://scores.example.org:2147483648", "port must be a number from 1 to 65535"},
        {"https://scores.example.org:99999999999", "port must be a number from 1 to 65535"},
        {"https://scores.example.org:-1", "port must be a number from 1 to 65535"},
        {"https://scores.example.org:", "port must be a number from 1 to 65535"},
        {"http://127.0.0.1:0", "port must be a number from 1 to 65535"},
        {"http://[::1]:70000", "port must be a number from 1 to 65535"},
        {"https://[2001:db8::1", "IPv6 host has no ]"},
        {"https://[2001:db8::1]x", "after its IPv6 host"},
        {"https://[zz::1]", "IPv6 host does not parse"},
        {"https://[]", "IPv6 host does not parse"},
        {"https://2001:db8::1", "needs brackets"},
        {"https://user@scores.example.org", "host does not parse"},
        {"https://scores..example.org", "host does not parse"},
        {"https://-scores.example.org", "host does not parse"},
        {"https://scores.example.org\\x", "host does not parse"},
    };
    for (const Case& c : cases) {
        const std::string problem = OnlineClient::UrlProblem(c.url);
        // The empty case needs its own check: find("") succeeds at position 0 in every string, so
        // a refusal would pass unnoticed.
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "") << c.url;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.url << ": " << problem;
    }
}

}  // namespace
