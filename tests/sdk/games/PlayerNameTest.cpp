#include "sdk/games/PlayerName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using sdk::games::NameKey;
using sdk::games::NameProblem;
using sdk::games::NormalizeName;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

std::string Repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

#ifndef __EMSCRIPTEN__

struct Refused {
    std::string name;
    const char* reason;
};

// Each a way a hostile name hides or impersonates, and the reason the player is given.
const std::vector<Refused>& HostileNames() {
    static const std::vector<Refused> names = {
        {"", "empty"},
        {"   ", "empty"},
        {"\u3000\u00a0\u2029", "empty"},  // White_Space of other kinds only
        {"\t\n", "empty"},
        {" Ada", "start or end"},
        {"Ada\u3000", "start or end"},
        {std::string(21, 'a'), "too long"},
        {std::string(20, 'x') + "\u00e9", "too long"},
        {std::string(300, ' ') + "Ada", "too long"},  // refused before anything reads it
        {"\xff", "UTF-8"},
        {"Ada \xc0\xaf", "UTF-8"},          // an overlong "/"
        {"Ada \xed\xa0\x80", "UTF-8"},      // a surrogate
        {"Ada \xf4\x90\x80\x80", "UTF-8"},  // past U+10FFFF
        {"Ada \xe6\x9d", "UTF-8"},          // cut short
        {"A\tda", "control character (U+0009)"},
        {"new\nline", "control character"},
        {std::string("nul\0x", 5), "control character (U+0000)"},
        {"del\x7f", "control character"},
        {"Ada\xc2\x85", "control character (U+0085)"},   // NEL is White_Space, yet a control
        {"Ada\u202eevil", "format character (U+202E)"},  // right-to-left override
        {"Ada\u2066x\u2069", "format character (U+2066)"},
        {"\u200e\u200fAda", "format character (U+200E)"},
        {"\u200b", "format character (U+200B)"},
        {"\u200b\u200b\u200b", "format character"},
        {"A\u200dda", "format character (U+200D)"},  // zero-width joiner
        {"\ufeffAda", "format character (U+FEFF)"},
        {"Ada\u00ad", "format character (U+00AD)"},                           // soft hyphen
        {"Ada\U000E0041\U000E0042\U000E007F", "format character (U+E0041)"},  // tags
        {"Ada\u2028Lovelace", "line or paragraph separator (U+2028)"},
        {"Ada\u2029Lovelace", "line or paragraph separator (U+2029)"},
        {"Ada\ufdd0", "non-character (U+FDD0)"},
        {"Ada\uffff", "non-character (U+FFFF)"},
        {"Ada\U0010FFFE", "non-character (U+10FFFE)"},
        {"Ada\ue000", "private-use character (U+E000)"},
        {"Ada\U000F0000", "private-use character (U+F0000)"},
        {"Ada\u0378", "unassigned code point (U+0378)"},
        {"Ada\U000E0080", "unassigned code point (U+E0080)"},
        {"\u3164", "invisible character (U+3164)"},  // the Hangul filler, a "letter"
        {"Ada\u115f", "invisible character (U+115F)"},
        {Repeated("\u0301", 20), "only marks"},
        {"\u0301\u0300 \u0308", "only marks"},
        {"Z\u0300\u0301\u0302\u0303\u0304algo", "more than 4 marks"},
        {"Ada\u0301\u0301", "same mark twice"},
        {"\u0410d\u0430", "mixes scripts"},           // Cyrillic A and a around a Latin d
        {"p\u0430ypal", "mixes scripts"},             // one Cyrillic a
        {"\u0391da", "mixes scripts"},                // Greek capital alpha
        {"G\u0585\u0585gle", "mixes scripts"},        // Armenian o
        {"Web \u0417\u043e\u0451", "mixes scripts"},  // Latin then Cyrillic words
        {"12\u0969", "mixes digits"},                 // a Devanagari three
    };
    return names;
}

TEST(PlayerName, RefusesHostileNamesSayingWhy) {
    for (const Refused& c : HostileNames()) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_THAT(NameProblem(c.name), HasSubstr(c.reason));
    }
}

// Names people have, in the scripts they write them in, with the spaces, digits and symbols
// they put in them.
const std::vector<std::string>& GoodNames() {
    static const std::vector<std::string> names = {
        "A",
        "Ada",
        "Zo\u00eb",
        "Zoe\u0308",  // typed decomposed: judged as its NFC form
        "Jos\u00e9",
        "\u0410\u0434\u0430",
        "\u674e\u96f7",
        "Web Zo\u00eb",
        "Ada Lovelace 2",
        "Player 42",
        "Twenty characters ok",
        Repeated("\u00e9", 20),
        "O'Brien-Smith Jr.",
        "\u00c9lodie \u6771\u4eac",         // Latin with Han, as Japanese writes
        "\u5c71\u7530 \u305f\u308d\u3046",  // Han and hiragana
        "\uae40\ubbfc\uc900",               // Hangul
        "Nguy\u1ec5n V\u0103n",             // Vietnamese, two marks in one letter
        "\u0395\u03bb\u03ad\u03bd\u03b7",   // Greek
        "\u0639\u0644\u064a",               // Arabic
        "\u05d3\u05d5\u05d3",               // Hebrew
        "\u0930\u0935\u093f",               // Devanagari
        "\u0e2a\u0e21\u0e0a\u0e32\u0e22",   // Thai
        "\u0f66\u0f92\u0fb2\u0f72\u0f56",   // Tibetan, three marks on one letter
        "\U0001F3B1 8",                     // emoji and a digit
        "\u2764\ufe0f Ada",                 // a variation selector picks the look
        "\u0661\u0662\u0663",               // Arabic-Indic digits, one system
    };
    return names;
}

TEST(PlayerName, TakesNamesInTheirOwnScripts) {
    for (const std::string& name : GoodNames()) {
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_THAT(NameProblem(name), IsEmpty());
        // What is kept is taken again unchanged.
        const std::string kept = NormalizeName(name);
        EXPECT_THAT(NameProblem(kept), IsEmpty());
        EXPECT_EQ(NormalizeName(kept), kept);
    }
}

TEST(PlayerName, NormalizesToNfcAndTrimsAllWhiteSpace) {
    EXPECT_EQ(NormalizeName("Zoe\u0308"), "Zo\u00eb");
    EXPECT_EQ(NormalizeName("\u1100\u1161\u11a8"), "\uac01");  // Hangul jamo make one syllable
    EXPECT_EQ(NormalizeName("  Ada \t\n"), "Ada");
    EXPECT_EQ(NormalizeName("\u3000\u00a0Jos\u00e9\u2029\u0085"), "Jos\u00e9");
    EXPECT_EQ(NormalizeName("Ada  Lovelace"), "Ada  Lovelace");  // inside, left as typed
    EXPECT_EQ(NormalizeName(" \u2003 "), "");
    // Compatibility forms are a different look, kept: NameKey is what joins them.
    EXPECT_EQ(NormalizeName("\uff21da"), "\uff21da");
}

TEST(PlayerName, KeysAreEqualExactlyForLookAlikes) {
    const std::vector<std::vector<std::string>> alike = {
        {"Ada", "ada", "ADA", "\u0410d\u0430", "\u0430\u0501\u0430", "\uff21\uff44\uff41"},
        {"Zo\u00eb", "Zoe\u0308", "zo\u00cb", "ZO\u00cb"},
        {"Ada Lovelace", "Ada  Lovelace", "ada\u00a0lovelace", "Ada\u3000Lovelace"},
        {"Il1", "lll", "IlI"},
        {"paypal", "p\u0430yp\u0430l", "PAYPAL"},
        {"Stra\u00dfe", "STRASSE", "strasse"},
        {"Player 2", "Player \uff12", "Player \u00b2"},
        {"\u674e\u96f7"},
    };
    for (const auto& group : alike) {
        for (const std::string& name : group) {
            SCOPED_TRACE(testing::PrintToString(name));
            EXPECT_EQ(NameKey(name), NameKey(group.front()));
            EXPECT_FALSE(NameKey(name).empty());
        }
    }
    // Names of different groups look different.
    for (std::size_t a = 0; a < alike.size(); ++a)
        for (std::size_t b = a + 1; b < alike.size(); ++b)
            EXPECT_NE(NameKey(alike[a].front()), NameKey(alike[b].front()))
                << alike[a].front() << " / " << alike[b].front();
    const std::vector<std::pair<std::string, std::string>> different = {
        {"Ada", "Adam"},
        {"Ada", "Ava"},
        {"Zo\u00eb", "Zoe"},
        {"Jos\u00e9", "Jose"},
        {"\u674e\u96f7", "\u674e"},
        {"Player 2", "Player 3"},
        {"Ada Lovelace", "AdaLovelace"},
    };
    for (const auto& [one, other] : different)
        EXPECT_NE(NameKey(one), NameKey(other)) << one << " / " << other;
}

// The server judges names on many threads at once: every one must get the answers one thread
// gets.
TEST(PlayerName, GivesTheSameAnswersOnManyThreads) {
    std::vector<std::string> names = GoodNames();
    for (const Refused& c : HostileNames())
        names.push_back(c.name);
    std::vector<std::string> problems;
    std::vector<std::string> keys;
    for (const std::string& name : names) {
        problems.push_back(NameProblem(name));
        keys.push_back(NameKey(NormalizeName(name)));
    }
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int& count : mismatches) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t i = 0; i < names.size(); ++i)
                    count += NameProblem(names[i]) != problems[i] ||
                             NameKey(NormalizeName(names[i])) != keys[i];
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const int count : mismatches)
        EXPECT_EQ(count, 0);
}

#else  // The browser build's simple rule, which leaves the rest to the server.

TEST(PlayerName, BrowserBuildKeepsTheSimpleRule) {
    EXPECT_THAT(NameProblem("Zo\u00eb"), IsEmpty());
    EXPECT_THAT(NameProblem(Repeated("\u00e9", 20)), IsEmpty());
    EXPECT_THAT(NameProblem(""), HasSubstr("empty"));
    EXPECT_THAT(NameProblem(std::string(21, 'a')), HasSubstr("too long"));
    EXPECT_THAT(NameProblem("A\tda"), HasSubstr("control"));
    EXPECT_THAT(NameProblem("\xff"), HasSubstr("UTF-8"));
    EXPECT_THAT(NameProblem(" Ada"), HasSubstr("start or end"));
    EXPECT_EQ(NormalizeName("\u3000 Ada\u00a0\n"), "Ada");
    EXPECT_EQ(NameKey("Ada"), NameKey("aDA"));
}

#endif

}  // namespace
