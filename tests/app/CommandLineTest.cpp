/*
 * Exercises the command-line parser, which answers with either filled Options or a single error
 * string. The good cases check that values land in their fields unchanged; the bad ones check that
 * the message points at what was wrong, stays on one line and quotes only short, printable text.
 * Tables of argument lists drive the larger tests.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/CommandLine.h"

using app::CommandLine;
using app::Options;

namespace {

TEST(CommandLine, ReadsEveryOption) {
    auto parsed = CommandLine::Parse({"--headless", "--frames", "60", "--games", "200", "--seed",
                                      "4294967295", "--data-dir", "/tmp/x", "--window", "540x960",
                                      "--fullscreen", "--scene", "main", "--screenshot", "a.png",
                                      "--no-ads"});
    // The message is built only when the check fails, and then the variant does hold the string;
    // on success std::get for it would throw.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
    const Options& options = std::get<Options>(parsed);
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.frames, 60u);
    EXPECT_EQ(options.games, 200);
    EXPECT_EQ(options.seed, 4294967295u);
    EXPECT_EQ(options.dataDir, "/tmp/x");
    EXPECT_EQ(options.windowWidth, 540);
    EXPECT_EQ(options.windowHeight, 960);
    EXPECT_TRUE(options.fullscreen);
    EXPECT_EQ(options.scene, "main");
    EXPECT_EQ(options.screenshot, "a.png");
    EXPECT_TRUE(options.noAds);
}

TEST(CommandLine, RejectsBadOptionsAndValuesWithAMessageNamingThem) {
    struct Case {
        std::vector<std::string> args;
        // Text the error must contain: the option when it is unknown or lacks a value, the value
        // itself when it is bad, or the rule it broke.
        std::string mentions;
    };
    // 4294967296 is one over the largest 32-bit unsigned value, which the test above accepts as a
    // seed, and 2147483648 is one over a 32-bit int. "12x" and "3 " start with a good number, so
    // the whole text must be consumed. The 0 is looked for with its quotes, since a bare 0 could
    // match another number in the message.
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--frames"}, "--frames"},
        {{"--frames", "-1"}, "-1"},
        {{"--frames", "12x"}, "12x"},
        {{"--seed", "4294967296"}, "4294967296"},
        {{"--games"}, "--games"},
        {{"--games", "0"}, "\"0\""},
        {{"--games", "-2"}, "-2"},
        {{"--games", "2147483648"}, "2147483648"},
        {{"--games", "3 "}, "3 "},
        {{"--data-dir"}, "--data-dir"},
        {{"--window", "540"}, "540"},
        {{"--window", "50x50"}, "50x50"},
        {{"headless"}, "headless"},
        {{"--scene", "nowhere"}, "nowhere"},
        {{"--screenshot"}, "--screenshot"},
        {{"--network"}, "--network"},
        {{"--network", "ethernet"}, "ethernet"},
        {{"--network", "WIFI"}, "WIFI"},
        {{"--leaderboard-url"}, "--leaderboard-url"},
        {{"--leaderboard-url", "ftp://scores.example.org"}, "ftp://scores.example.org"},
        {{"--leaderboard-url", "scores.example.org"}, "http:// or https://"},
        {{"--leaderboard-url", "http://"}, "no host"},
        {{"--leaderboard-url", "https://:443/"}, "no host"},
        {{"--leaderboard-url", "http://a b"}, "space"},
        {{"--player-name"}, "--player-name"},
        {{"--player-name", ""}, "1 to 20"},
        {{"--player-name", std::string(21, 'a')}, "1 to 20"},
        {{"--player-name", " Ada"}, "space"},
        {{"--player-name", "Ada "}, "space"},
        {{"--player-name", "A\tda"}, "control"},
        {{"--player-name", "A\xc2\x85"}, "control"},  // U+0085
        {{"--player-name", "\xff"}, "UTF-8"},
        {{"--player-name", "\xc0\xa0"}, "UTF-8"},      // an overlong space
        {{"--player-name", "\xed\xa0\x80"}, "UTF-8"},  // a surrogate
    };
    for (const Case& c : cases) {
        auto parsed = CommandLine::Parse(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.args[0];
        const std::string& error = std::get<std::string>(parsed);
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

// A value can hold anything the shell passes: it is quoted short, on one line, with nothing a
// terminal would act on.
TEST(CommandLine, QuotesABadValueShortAndPrintable) {
    struct Case {
        std::vector<std::string> args;
        std::string quoted;
    };
    // Each byte outside printable ASCII becomes one question mark, so the two bad bytes in the
    // network name give two. The 5000-character name is cut to 60 characters and three dots. The
    // network literal is in two pieces because a hex escape runs on through hex digits and would
    // swallow the f.
    const Case cases[] = {
        {{"--frames", "1\n2"}, "not \"1?2\""},
        {{"--seed", "\x1b[2J\x1b]0;title\x07"}, "not \"?[2J?]0;title?\""},
        {{"--games", "\r3"}, "not \"?3\""},
        {{"--window", "540x960\x7f"}, "not \"540x960?\""},
        {{"--scene", std::string(5000, 'x')}, "not \"" + std::string(60, 'x') + "...\""},
        {{"--network", std::string("wi\xff\xfe") + "fi"}, "not \"wi??fi\""},
        {{"--\x1b[31mred"}, "unknown option \"--?[31mred\""},
    };
    for (const Case& c : cases) {
        auto parsed = CommandLine::Parse(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.quoted;
        const std::string& error = std::get<std::string>(parsed);
        EXPECT_NE(error.find(c.quoted), std::string::npos) << error;
        // A cut value takes 65 characters with its dots and quotes, which leaves at most 134 for
        // the words around it.
        EXPECT_LT(error.size(), 200u) << error.substr(0, 200);
        // Where char is signed, bytes from 0x80 up are negative and fail the lower bound; where it
        // is unsigned they fail the upper one.
        for (char ch : error)
            ASSERT_TRUE(ch >= 0x20 && ch < 0x7f) << "printable: " << error.substr(0, 200);
    }
}

TEST(CommandLine, UsageListsEveryOption) {
    const std::string usage = CommandLine::Usage();
    for (const char* option : {"--help", "--version", "--headless", "--frames N", "--games N",
                               "--seed N", "--data-dir DIR", "--scene NAME", "--screenshot FILE",
                               "--autoplay", "--stats", "--record FILE", "--replay FILE",
                               "--window WxH", "--fullscreen", "--network KIND", "--no-ads"}) {
        // The newline, two spaces and trailing space tie the match to the start of an option's own
        // line, so a mention inside another option's description does not count.
        EXPECT_NE(usage.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
}

TEST(CommandLine, ReadsTheNetworkToReport) {
    using sdk::network::ReachabilityKind;
    struct Case {
        std::vector<std::string> args;
        std::optional<ReachabilityKind> expected;
    };
    // The first row shows that no option leaves the field empty, the last that a repeated option
    // takes its later value.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--network", "wifi"}, ReachabilityKind::LocalArea},
        {{"--network", "carrier"}, ReachabilityKind::CarrierData},
        {{"--network", "none"}, ReachabilityKind::NotReachable},
        {{"--network", "none", "--network", "wifi"}, ReachabilityKind::LocalArea},
    };
    for (const Case& c : cases) {
        auto parsed = CommandLine::Parse(c.args);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<Options>(parsed).network, c.expected) << c.args.size();
    }
}

TEST(CommandLine, TakesLeaderboardAddressesAndPlayerNamesTheServerTakes) {
    for (const char* url : {"http://127.0.0.1:8080", "http://localhost/board/",
                            "https://scores.example.org", "off"}) {
        auto parsed = CommandLine::Parse({"--leaderboard-url", url});
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<Options>(parsed).leaderboardUrl, url);
    }
    // Twenty code points, whatever their bytes.
    std::string accents;
    // Each accented letter is two bytes, so the name is 40 bytes long; a limit counted in bytes
    // would refuse it.
    for (int i = 0; i < 20; ++i)
        accents += "\xc3\xa9";
    // A space is fine inside a name, though the rejection test refuses one at either end. The last
    // name is three code points in six bytes.
    for (const std::string& name :
         {std::string("Ada"), std::string("A"), std::string("Ada L."), std::string(20, 'z'),
          accents, std::string("\xf0\x9f\x8e\xb1 8")}) {
        auto parsed = CommandLine::Parse({"--player-name", name});
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<Options>(parsed).playerName, name);
    }
}

}  // namespace
