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

const std::string kPrintable = [] {
    std::string all;
    for (char c = 0x20; c < 0x7f; ++c)
        all += c;
    return all;
}();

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
    EXPECT_LT(error->size(), 300u) << error->substr(0, 300);
    EXPECT_EQ(error->find_first_not_of(kPrintable), std::string::npos) << error->substr(0, 300);
}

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
        RefusedCase{"frames going back", "seed 1\n3 down 1 1\n2 up 1 1\n", "line 3: frames"}),
    [](const testing::TestParamInfo<RefusedCase>& param) {
        std::string name;
        for (const char* c = param.param.what; *c != '\0'; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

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

}  // namespace
