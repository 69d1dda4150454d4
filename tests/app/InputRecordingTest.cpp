/*
 * Feeds replay texts to InputRecording::Load and checks both sides of the variant it returns: an
 * error string for bad input, or a recording with its seed and events for good input. Texts go
 * through LoadText, which writes them to a file first because the loader takes a path; one test
 * hands Load a directory instead. The refused texts form one parameterized table whose rows name a
 * part of the message they must give, while accepted texts are checked event by event.
 */
#include "app/InputRecording.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <variant>

#include "support/TempDir.h"

namespace {

using app::InputRecording;

// The 95 characters from space to tilde. Line breaks and tabs are outside the set, so a message of
// two lines fails the check that uses it.
const std::string kPrintable = [] {
    std::string all;
    for (char c = 0x20; c < 0x7f; ++c)
        all += c;
    return all;
}();

std::variant<InputRecording, std::string> LoadText(const testing_support::TempDir& dir,
                                                   const std::string& text) {
    const std::filesystem::path file = dir.Path() / "run.rec";
    // Binary mode keeps carriage returns and odd bytes as given. The unnamed stream closes at the
    // end of this statement, so the text is on disk before Load opens the file.
    std::ofstream(file, std::ios::binary) << text;
    return InputRecording::Load(file);
}

struct RefusedCase {
    const char* what;
    // Owned, because some rows build their text at run time and a plain pointer to it would
    // dangle.
    std::string text;
    const char* expected;  // part of the message
};

// GoogleTest prints a parameter through this operator; without it a failure would show the struct
// as raw bytes.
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
    // Catches a message that quotes the bad line whole, as the rows of 100000 and 5000 characters
    // would show. The failure text is cut to 300 for the same reason.
    EXPECT_LT(error->size(), 300u) << error->substr(0, 300);
    EXPECT_EQ(error->find_first_not_of(kPrintable), std::string::npos) << error->substr(0, 300);
}

// Several rows sit just past a limit: 4294967296 is 2^32, one more than 32 bits can hold, and
// 3600000001 is one microsecond over an hour. The control byte 0x1b inside "jump" has to come back
// as a question mark.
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
                    "expected \"0 ads closed-by-tap\""}),
    [](const testing::TestParamInfo<RefusedCase>& param) {
        // Test names can't hold spaces, so "a seed out of range" becomes "aseedoutofrange". Rows
        // must still differ once reduced to letters and digits, since GoogleTest refuses duplicate
        // names.
        std::string name;
        for (const char* c = param.param.what; *c != '\0'; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

// On Linux a directory can be opened but not read, so a loader that looked only at the bytes it
// got would call it empty. Hence one check for the right message and one against the wrong one.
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
    // The streamed std::get runs only when the assertion fails, which is when the variant does
    // hold the string; on success it would throw.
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
    // Nine lines give seven events: the seed and the ads line set fields of the recording instead.
    // The network line shows that frame 0 is allowed there, though a pointer event at frame 0 is
    // refused.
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
    // Exactly an hour, 3600000000 microseconds, is still accepted.
    EXPECT_EQ(recording->events[6].micros, InputRecording::kMostFrameMicros);
}

}  // namespace
