/*
 * Checks the text form of an input recording from both ends: which texts are refused and with what
 * message, what good text turns into, and whether recorded frames survive being read back. Load
 * and Parse return either a recording or an error message, and the tests look at which one they
 * got. Refused texts go through one parameterised test, accepted ones through tests that look at
 * the events in order. The last test drives the engine's clock, shared by the whole process, and
 * so resets it before and after.
 */
#include "app/InputRecording.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Time.h"
#include "support/TempDir.h"

namespace {

using app::InputRecording;

// The 95 ASCII characters from space to '~', with no tab or line break, so a message made only of
// these is a single line.
const std::string kPrintable = [] {
    std::string all;
    for (char c = 0x20; c < 0x7f; ++c)
        all += c;
    return all;
}();

// The stream is a temporary, so the file is flushed and closed at the end of that statement,
// before Load opens it. Binary mode keeps carriage returns and control bytes as they were given.
std::variant<InputRecording, std::string> LoadText(const testing_support::TempDir& dir,
                                                   const std::string& text) {
    const std::filesystem::path file = dir.Path() / "run.rec";
    std::ofstream(file, std::ios::binary) << text;
    return InputRecording::Load(file);
}

struct RefusedCase {
    const char* what;
    std::string text;
    const char* expected;  // part of the message
};

// GoogleTest prints a parameter through this operator, so a failure shows the short name and not,
// for the binary junk, 100,002 bytes.
std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
    return out << c.what;
}

class RefusedReplay : public testing::TestWithParam<RefusedCase> {};

// Every bad file gives one short, printable line that says where it went wrong.
TEST_P(RefusedReplay, GivesOneShortPrintableLine) {
    testing_support::TempDir dir;
    auto loaded = LoadText(dir, GetParam().text);
    const std::string* error = std::get_if<std::string>(&loaded);
    ASSERT_NE(error, nullptr) << "accepted";
    EXPECT_NE(error->find(GetParam().expected), std::string::npos) << *error;
    // Lines of 5000 and of 100,002 characters are among the cases, so a message that quoted its
    // line in full would break this bound.
    EXPECT_LT(error->size(), 300u) << error->substr(0, 300);
    EXPECT_EQ(error->find_first_not_of(kPrintable), std::string::npos) << error->substr(0, 300);
}

// Several cases sit one step past a limit: seed 4294967296 is 2^32, and 3600000001 microseconds is
// an hour and one. Line numbers in the messages start at 1 with the seed's line. Frame 0 stands
// for the time before the first frame: it takes settings but no pointer input or game, and a
// restart there must come before other events.
INSTANTIATE_TEST_SUITE_P(
    InputRecording, RefusedReplay,
    testing::Values(
        RefusedCase{"empty", "", "is empty: expected \"seed N\""},
        RefusedCase{"only blank lines", "\n  \r\n\t\n", "is empty: expected \"seed N\""},
        RefusedCase{"binary junk", std::string(100000, '\x01') + "\xff\x80", "line 1: expected"},
        RefusedCase{"a long bad line", "seed 1\n" + std::string(5000, '7'), "line 2: expected"},
        RefusedCase{"an unknown kind with control bytes", "seed 1\n1 j\x1bump 1 2\n",
                    "line 2: \"j?ump\" is not down"},
        RefusedCase{"a seed out of range", "seed 4294967296\n", "line 1: expected \"seed N\""},
        RefusedCase{"frames going back", "seed 1\n3 down 1 1\n2 up 1 1\n", "line 3: frames"},
        RefusedCase{"input before the first frame", "seed 1\n0 down 1 1\n", "line 2: frames"},
        RefusedCase{"a frame time that is no number", "seed 1\n2 time -5\n",
                    "line 2: expected \"FRAME time MICROSECONDS\""},
        RefusedCase{"a frame time over an hour", "seed 1\n2 time 3600000001\n",
                    "(at most an hour)"},
        RefusedCase{"a focus neither lost nor gained", "seed 1\n2 focus maybe\n",
                    "expected \"FRAME focus lost|gained\""},
        RefusedCase{"an unknown network", "seed 1\n2 network 5g\n",
                    "expected \"FRAME network none|wifi|carrier\""},
        RefusedCase{"ads told after the start", "seed 1\n5 ads closed-by-tap\n",
                    "expected \"0 ads closed-by-tap\""},
        RefusedCase{"a game seed out of range", "seed 1\n2 game 4294967296\n",
                    "expected \"FRAME game SEED\""},
        RefusedCase{"a game before the first frame", "seed 1\n0 game 5\n", "line 2: frames"},
        RefusedCase{"a reload at the start after other lines",
                    "seed 1\n0 network none\n0 restart\n", "line 3: frames"},
        RefusedCase{"input in the frame of a reload after it", "seed 1\n4 restart\n4 down 1 1\n",
                    "line 3: after \"FRAME restart\""},
        RefusedCase{"a reload with more words", "seed 1\n4 restart now\n",
                    "expected \"FRAME restart\""}),
    [](const testing::TestParamInfo<RefusedCase>& param) {
        // GoogleTest takes only letters, digits and underscores in these names, and they must
        // differ within the suite. Dropping the rest turns "a long bad line" into "alongbadline".
        std::string name;
        for (const char* c = param.param.what; *c != '\0'; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

// On Linux a directory can be opened like a file and fails only when read, which could pass for an
// empty file; the two message checks tell the cases apart.
TEST(InputRecording, ADirectoryIsRefusedAsUnreadableNotAsEmpty) {
    testing_support::TempDir dir;
    auto loaded = InputRecording::Load(dir.Path());
    const std::string* error = std::get_if<std::string>(&loaded);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->find("cannot read the replay file"), std::string::npos) << *error;
    EXPECT_EQ(error->find("empty"), std::string::npos) << *error;
}

TEST(InputRecording, LinesEndedWithCarriageReturnsAndBlankLinesRead) {
    testing_support::TempDir dir;
    auto loaded = LoadText(dir, "seed 9\r\n\r\n1 down 10 20\r\n   \r\n2 up 10.5 20\r\n");
    const InputRecording* recording = std::get_if<InputRecording>(&loaded);
    ASSERT_NE(recording, nullptr) << std::get<std::string>(loaded);
    EXPECT_EQ(recording->seed, 9u);
    ASSERT_EQ(recording->events.size(), 2u);
    EXPECT_EQ(recording->events[1].frame, 2u);
    EXPECT_EQ(recording->events[1].kind, engine::PointerRecord::Kind::Up);
    EXPECT_FLOAT_EQ(recording->events[1].x, 10.5f);
}

TEST(InputRecording, AWindowsFrameTimesFocusAndNetworkRead) {
    testing_support::TempDir dir;
    auto loaded = LoadText(
        dir,
        "seed 2\n0 ads closed-by-tap\n0 network none\n1 time 16000\n1 down 5 5\n3 focus lost\n"
        "4 focus gained\n4 network carrier\n9 time 3600000000\n");
    const InputRecording* recording = std::get_if<InputRecording>(&loaded);
    ASSERT_NE(recording, nullptr) << std::get<std::string>(loaded);
    using Source = InputRecording::Source;
    // Eight lines follow the seed but only seven events: the ads line sets a flag and leaves no
    // event, so events[0] is the network line.
    ASSERT_EQ(recording->events.size(), 7u);
    EXPECT_TRUE(recording->adsClosedByTap);
    EXPECT_EQ(recording->events[0].frame, 0u);
    EXPECT_EQ(recording->events[0].network, sdk::network::ReachabilityKind::NotReachable);
    EXPECT_EQ(recording->events[1].source, Source::FrameTime);
    EXPECT_EQ(recording->events[1].micros, 16000u);
    EXPECT_EQ(recording->events[2].source, Source::Pointer);
    EXPECT_FALSE(recording->events[3].focused);
    EXPECT_TRUE(recording->events[4].focused);
    EXPECT_EQ(recording->events[5].network, sdk::network::ReachabilityKind::CarrierData);
    // Exactly an hour is accepted; one microsecond more is among the refused cases.
    EXPECT_EQ(recording->events[6].micros, InputRecording::kMostFrameMicros);
}

// Covers both ends of the game seed's range, 0 and 2^32 - 1, and what may share a frame with a
// restart: a network change may follow it in frame 9, though pointer input after a restart is
// refused.
TEST(InputRecording, GamesAndReloadsRead) {
    auto parsed = InputRecording::Parse(
        "seed 3\n0 restart\n0 focus lost\n0 time 20000\n1 game 4294967295\n7 down 1 2\n"
        "9 restart\n9 network none\n10 game 0\n");
    const InputRecording* recording = std::get_if<InputRecording>(&parsed);
    ASSERT_NE(recording, nullptr) << std::get<std::string>(parsed);
    using Source = InputRecording::Source;
    ASSERT_EQ(recording->events.size(), 8u);
    EXPECT_EQ(recording->events[0].source, Source::Restart);
    EXPECT_EQ(recording->events[1].source, Source::Focus);
    EXPECT_EQ(recording->events[2].source, Source::FrameTime);
    EXPECT_EQ(recording->events[3].source, Source::Game);
    EXPECT_EQ(recording->events[3].gameSeed, 4294967295u);
    EXPECT_EQ(recording->events[5].source, Source::Restart);
    EXPECT_EQ(recording->events[5].frame, 9u);
    EXPECT_EQ(recording->events[7].gameSeed, 0u);
    EXPECT_TRUE(recording->HasGames());
    auto older = InputRecording::Parse("seed 3\n1 down 1 2\n");
    EXPECT_FALSE(std::get<InputRecording>(older).HasGames());
}

// The server tells replays apart by their canonical text: spellings of one run give one text,
// and any change to what is played gives another.
TEST(InputRecording, CanonicalTextIsOneForOneRun) {
    const std::string plain =
        "seed 12\n0 restart\n0 network none\n0 time 20000\n0 ads closed-by-tap\n1 game 77\n"
        "3 down 10.5 20\n3 key down space\n4 move 0 1919.25\n5 up 10.5 20\n6 focus lost\n"
        "8 controller removed\n9 key up 1073741904\n";
    // The spellings vary what carries no meaning: leading zeros and a plus sign, exponents, -0 for
    // 0, spaces and tabs, line endings, a key's name or its code (space is 32), and where the ads
    // line stands within frame 0.
    const std::vector<std::string> spellings = {
        plain,
        "seed 012\r\n\r\n0 restart\r\n0 network none\r\n0 ads closed-by-tap\r\n0 time 020000\r\n"
        "+1 game 0077\r\n  \r\n3 down 1.05e1 20.000\r\n3 key down 32\r\n4 move -0 1919.250\r\n"
        "005 up 10.50 2e1\r\n6 focus lost\r\n8 controller removed\r\n9 key up 1073741904",
        "seed 12\n0 ads closed-by-tap\n\n\n0 restart\n0 network none\n0 time 20000\n1 game 77\n"
        "3   down\t10.5 20\n3 key down space\n4 move 0.0 1919.25\n5 up 10.5 20.0\n6 focus lost\n"
        "8 controller removed\n9 key up 1073741904\n\n",
    };
    auto canonical = [](const std::string& text) {
        auto parsed = InputRecording::Parse(text);
        const InputRecording* recording = std::get_if<InputRecording>(&parsed);
        return recording != nullptr ? recording->CanonicalText() : std::get<std::string>(parsed);
    };
    const std::string expected = canonical(plain);
    for (const std::string& text : spellings)
        EXPECT_EQ(canonical(text), expected) << text;
    // It is itself a recording of the same run.
    EXPECT_EQ(canonical(expected), expected);

    struct Changed {
        const char* what;
        std::string from;
        std::string to;
    };
    // 10.5000019 is about two single-precision steps above 10.5, where a step is 2^-20 or some
    // 0.00000095, so the canonical text must not round a coordinate to a few digits.
    const std::vector<Changed> changes = {
        {"a drop moved a hair", "3 down 10.5 20", "3 down 10.5000019 20"},
        {"a drop a frame later", "3 down 10.5 20", "4 down 10.5 20"},
        {"a release called off by a second finger", "5 up 10.5 20", "5 cancel 10.5 20"},
        {"another seed", "seed 12", "seed 13"},
        {"another game seed", "1 game 77", "1 game 78"},
        {"no reload at the start", "0 restart\n", ""},
        {"ads that close themselves", "0 ads closed-by-tap\n", ""},
        {"another frame time", "0 time 20000", "0 time 20001"},
        {"a key pressed in another order", "3 down 10.5 20\n3 key down space",
         "3 key down space\n3 down 10.5 20"},
    };
    for (const Changed& change : changes) {
        std::string text = plain;
        const std::size_t at = text.find(change.from);
        ASSERT_NE(at, std::string::npos) << change.what;
        text.replace(at, change.from.size(), change.to);
        EXPECT_NE(canonical(text), expected) << change.what;
    }
}

// Play time runs to the frame of the last event. A frame lasts 1/60 s until a time line sets
// another length, which holds from that line's own frame on: with "30 time 0", frames 1 to 29
// count 29/60 s and frames 30 to 90 nothing. Neither a restart nor a new game sets the sum back.
TEST(InputRecording, PlaySecondsCountEachFrameAtItsTime) {
    struct Case {
        const char* text;
        double seconds;
    };
    const Case cases[] = {
        {"seed 1\n", 0.0},
        {"seed 1\n0 network none\n", 0.0},
        {"seed 1\n60 down 1 1\n", 1.0},
        {"seed 1\n0 time 10000\n100 down 1 1\n", 1.0},
        // Frame 11 on lasts 0.5 s: frames 1-10 at 1/60 s, 11-12 at 0.5 s.
        {"seed 1\n11 time 500000\n12 up 1 1\n", 10.0 / 60.0 + 1.0},
        {"seed 1\n0 restart\n30 game 4\n30 time 0\n90 restart\n", 29.0 / 60.0},
    };
    for (const Case& c : cases) {
        auto parsed = InputRecording::Parse(c.text);
        ASSERT_TRUE(std::holds_alternative<InputRecording>(parsed)) << c.text;
        EXPECT_NEAR(std::get<InputRecording>(parsed).PlaySeconds(), c.seconds, 1e-9) << c.text;
    }
}

TEST(InputRecording, ATextOverTheBoundIsRefusedUnread) {
    // Read line by line, a text of nothing but line breaks would be refused as empty; the word
    // "over" shows that the size was checked first.
    const std::string text(InputRecording::kMostBytes + 1, '\n');
    auto parsed = InputRecording::Parse(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_NE(std::get<std::string>(parsed).find("over"), std::string::npos);
}

// A window's frames last whole tenths of a millisecond: each, recorded and read back, is the
// very frame time the window gave, or a replay would run other frames than the run did.
TEST(InputRecording, EveryWindowFrameTimeFromATenthOfAMillisecondTo200MsReadsBackExactly) {
    engine::Time::Reset();
    app::InputRecorder recorder;
    recorder.StartInMemory(0, false, std::nullopt, false);
    std::vector<double> given;
    for (int tenths = 1; tenths <= 2000; ++tenths) {
        // Both 167 / 1e4 here and 16700 / 1e6 below divide exact numbers with the same true
        // quotient, 0.0167, so they round to the same double; that is why the comparison at the
        // end can be exact.
        given.push_back(static_cast<double>(tenths) / 1e4);
        engine::Time::BeginFrame(given.back());
        recorder.RecordFrame(static_cast<std::uint64_t>(tenths));
    }
    engine::Time::Reset();
    auto parsed = InputRecording::Parse(recorder.RecordedWithSeed(1));
    ASSERT_TRUE(std::holds_alternative<InputRecording>(parsed)) << std::get<std::string>(parsed);
    std::vector<double> read;
    for (const InputRecording::Event& event : std::get<InputRecording>(parsed).events)
        if (event.source == InputRecording::Source::FrameTime)
            read.push_back(static_cast<double>(event.micros) / 1e6);
    // No frame lasts as long as the one before it, so each of the 2000 needs a time line of its
    // own.
    ASSERT_EQ(read.size(), given.size());
    for (std::size_t i = 0; i < given.size(); ++i)
        ASSERT_EQ(read[i], given[i]) << "frame " << i + 1;
}

}  // namespace
