/*
 * Checks that catalogue text becomes eleven entries in order of cost, and that anything else is
 * refused with one short message. ValidLines writes a correct catalogue and Replace breaks one
 * spot in it. Parse is given the text itself, while Load reads a file and puts its path into the
 * message. LoadError turns the exception into text, so refusals can be compared as strings. The
 * cases go from faults in the whole file, through faults on one line, to paths that are not small
 * regular files at all.
 */
#include "Scripts/BallSO.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "Scripts/BallEntry.h"
#include "Scripts/GameConfig.h"
#include "support/TempDir.h"

using testing::HasSubstr;

namespace {

// Eleven valid entries; the cases below break one thing each.
std::string ValidLines(int count = GameConfig::MaxBallLevel) {
    // Cost n stands on line n, which is why the broken cases name the line by the cost they
    // change. std::to_string writes six decimals, so the first line is \"1 0.500000 #10A0F0\", and
    // the texts given to Replace have to match that form.
    std::string text;
    for (int cost = 1; cost <= count; ++cost)
        text += std::to_string(cost) + " " + std::to_string(0.5 * cost) + " #10A0F0\n";
    return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // Changes the first match only. If `from` does not occur, find gives npos and replace throws
    // std::out_of_range, so a case can never run on an unbroken catalogue by accident.
    text.replace(text.find(from), from.size(), to);
    return text;
}

class BallCatalogue : public testing::Test {
protected:
    std::filesystem::path Write(const std::string& text) {
        std::filesystem::path path = dir_.Path() / "balls.catalogue";
        // Binary mode keeps line endings as given. The unnamed stream closes at the end of the
        // statement, so the text is on disk before Load opens the file.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The message Load throws, or "" when it loads.
    std::string LoadError(const std::filesystem::path& path) {
        // Only std::runtime_error counts as a refusal; an exception outside that family escapes
        // and fails the test.
        try {
            BallSO::Load(path);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    testing_support::TempDir dir_;
};

TEST(BallEntryDefaults, AnEntryWithoutAuthoredValuesIsWhiteOfScaleAndCostZero) {
    BallEntry entry;
    // Cost 0 and scale 0 both lie outside what a catalogue may hold, so an entry left at its
    // defaults cannot be mistaken for a loaded one.
    EXPECT_EQ(entry.cost, 0);
    EXPECT_EQ(entry.scale, 0.0f);
    EXPECT_EQ(entry.color, engine::Color(1, 1, 1, 1));
}

TEST_F(BallCatalogue, TheShippedCatalogueKeepsTheRulesAndGrowsBallByBall) {
    std::shared_ptr<const BallSO> catalogue = BallSO::Load(BallSO::DefaultPath());
    ASSERT_EQ(catalogue->BallEntries.size(), static_cast<std::size_t>(GameConfig::MaxBallLevel));
    // Equal colours collapse into one element, so the set is as large as the catalogue only if all
    // colours differ. Alpha is left out because it is checked to be 1 for each entry.
    std::set<std::tuple<float, float, float>> colours;
    for (std::size_t i = 0; i < catalogue->BallEntries.size(); ++i) {
        const BallEntry& entry = catalogue->BallEntries[i];
        EXPECT_EQ(entry.cost, static_cast<int>(i) + 1);
        if (i > 0) {
            // Growth is a rule for the shipped data, not for the reader: the inline catalogue in
            // the next test loads with scale 1.5 for both cost 2 and cost 3.
            EXPECT_GT(entry.scale, catalogue->BallEntries[i - 1].scale) << "cost " << entry.cost;
        }
        EXPECT_EQ(entry.color.a, 1.0f);
        colours.emplace(entry.color.r, entry.color.g, entry.color.b);
    }
    EXPECT_EQ(colours.size(), catalogue->BallEntries.size()) << "every cost has its own colour";
    // The two largest balls that play side by side still fit in the container together.
    EXPECT_LT(catalogue->BallEntries[8].scale + catalogue->BallEntries[9].scale,
              2.0f * GameConfig::DragLimitPos);
}

TEST_F(BallCatalogue, ReadsCommentsBlankLinesCrLfAndBothColourForms) {
    std::string text = "# header comment\n\n   \r\n" + ValidLines();
    // The `#` opens a colour as well as a comment, so this line has both: #FF8000 must be read as
    // the third field and the note after it dropped, along with the tab, the extra spaces and the
    // carriage return.
    text =
        Replace(text, "1 0.500000 #10A0F0\n", "  1\t0.75  #FF8000   # orange, trailing note\r\n");
    text = Replace(text, "2 1.000000 #10A0F0\n", "2 1.5 #00ff0080\n");
    std::shared_ptr<const BallSO> catalogue = BallSO::Parse(text, "inline");
    ASSERT_EQ(catalogue->BallEntries.size(), 11u);
    const BallEntry& first = catalogue->BallEntries[0];
    EXPECT_EQ(first.cost, 1);
    EXPECT_FLOAT_EQ(first.scale, 0.75f);
    // Two hex digits make one channel out of 255: 80 is 128, so green is 128/255. Six digits leave
    // alpha at 1, while the eight-digit form on the next entry sets alpha from its last pair.
    EXPECT_EQ(first.color, engine::Color(1.0f, 128.0f / 255.0f, 0.0f, 1.0f));
    EXPECT_EQ(catalogue->BallEntries[1].color, engine::Color(0.0f, 1.0f, 0.0f, 128.0f / 255.0f));
    EXPECT_EQ(catalogue->BallEntries[10].cost, 11);
}

// One broken catalogue and the parts its message must contain. `rule` may be just a piece of the
// message, so several cases check only the value that was found.
struct BrokenCase {
    const char* what;
    std::string text;
    const char* where;  // the line named, or "" for the whole file
    const char* rule;
};

// Names the case in failure messages instead of its bytes.
void PrintTo(const BrokenCase& test, std::ostream* out) {
    *out << test.what;
}

class BrokenCatalogue : public BallCatalogue, public testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenCatalogue, IsRefusedWithOneMessageNamingFileLineAndRule) {
    const BrokenCase& broken = GetParam();
    std::filesystem::path path = Write(broken.text);
    std::string message = LoadError(path);
    ASSERT_FALSE(message.empty()) << "loaded";
    EXPECT_THAT(message, HasSubstr("ball catalogue " + path.string()));
    if (*broken.where != '\0') {
        EXPECT_THAT(message, HasSubstr(path.string() + ", " + broken.where + ": "));
    } else {
        // A fault of the whole file, such as too few entries, shows only at the end of the text
        // and belongs to no line.
        EXPECT_THAT(message, testing::Not(HasSubstr("line")));
    }
    EXPECT_THAT(message, HasSubstr(broken.rule));
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    // One case has a field of more than 5000 bytes, so quoted input has to be cut short.
    EXPECT_LT(message.size(), 500u) << "short";
    // The quoted field may hold control bytes. The escape byte 0x1b, for example, has to appear as
    // a question mark so that printing the message cannot affect a terminal.
    for (char c : message)
        ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "printable: " << message;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BrokenCatalogue,
    testing::Values(
        BrokenCase{"TenEntries", ValidLines(10), "", "holds 10 entries; it needs exactly 11"},
        BrokenCase{"Empty", "# nothing but a comment\n", "", "holds 0 entries"},
        BrokenCase{"TwelveEntries", ValidLines(12), "line 12",
                   "the entry at position 11 is one too many"},
        BrokenCase{
            "SwappedCosts",
            Replace(ValidLines(), "2 1.000000 #10A0F0\n3 1.500000 #10A0F0\n",
                    "3 1.500000 #10A0F0\n2 1.000000 #10A0F0\n"),
            "line 2",
            "the entry at position 1 must have cost 2 (costs run 1 to 11 in order), found 3"},
        BrokenCase{"CostMissingFromTheMiddle", Replace(ValidLines(), "5 2.500000 #10A0F0\n", ""),
                   "line 5", "must have cost 5 (costs run 1 to 11 in order), found 6"},
        BrokenCase{"CostNotWhole", Replace(ValidLines(), "4 2.000000", "4.0 2.0"), "line 4",
                   "cost must be a whole number, found \"4.0\""},
        BrokenCase{"ScaleZero", Replace(ValidLines(), "3 1.500000", "3 0"), "line 3",
                   "scale must be a number from 0.1 to 16.4 (the ball's diameter: at most the "
                   "container's inner width, at least what the physics handles well), found "
                   "\"0\""},
        BrokenCase{"ScaleBeyondAnyContainer", Replace(ValidLines(), "3 1.500000", "3 1e20"),
                   "line 3", "found \"1e20\""},
        BrokenCase{"ScaleJustWiderThanTheContainer", Replace(ValidLines(), "3 1.500000", "3 16.41"),
                   "line 3", "found \"16.41\""},
        BrokenCase{"ScaleTooSmallForThePhysics", Replace(ValidLines(), "3 1.500000", "3 0.09"),
                   "line 3", "found \"0.09\""},
        BrokenCase{"ScaleInfinite", Replace(ValidLines(), "3 1.500000", "3 inf"), "line 3",
                   "found \"inf\""},
        BrokenCase{"ScaleNegative", Replace(ValidLines(), "3 1.500000", "3 -1"), "line 3",
                   "found \"-1\""},
        BrokenCase{"ScaleNotANumber", Replace(ValidLines(), "3 1.500000", "3 nan"), "line 3",
                   "found \"nan\""},
        BrokenCase{"ScaleWithUnit", Replace(ValidLines(), "3 1.500000", "3 1.5m"), "line 3",
                   "found \"1.5m\""},
        BrokenCase{"ColourNotHex", Replace(ValidLines(), "7 3.500000 #10A0F0", "7 3.5 #10G0F0"),
                   "line 7", "colour must be written #RRGGBB (or #RRGGBBAA), found \"#10G0F0\""},
        BrokenCase{"ColourByName", Replace(ValidLines(), "7 3.500000 #10A0F0", "7 3.5 red"),
                   "line 7", "found \"red\""},
        BrokenCase{
            "ColourOfEscapesAndFiveThousandBytes",
            Replace(ValidLines(), "7 3.500000 #10A0F0", "7 3.5 \x1b[31m" + std::string(5000, 'x')),
            "line 7", "found \"?[31mxxx"},
        BrokenCase{"ColourTooShort", Replace(ValidLines(), "7 3.500000 #10A0F0", "7 3.5 #FFF"),
                   "line 7", "found \"#FFF\""},
        BrokenCase{"FieldMissing", Replace(ValidLines(), "8 4.000000 #10A0F0", "8 #10A0F0"),
                   "line 8", "an entry is written `cost scale #RRGGBB`, found 2 fields"},
        BrokenCase{"FieldTooMany", Replace(ValidLines(), "8 4.000000 #10A0F0", "8 4 #10A0F0 big"),
                   "line 8", "found 4 fields"}),
    [](const testing::TestParamInfo<BrokenCase>& test) { return std::string(test.param.what); });

TEST_F(BallCatalogue, ScalesFromTheSmallestThePhysicsTakesToTheContainersWidthLoad) {
    // Both limits belong to the valid range. The upper one is twice DragLimitPos, 2 x 8.2 = 16.4,
    // the container's inner width.
    std::string text = Replace(ValidLines(), "1 0.500000", "1 0.1");
    text = Replace(text, "11 5.500000", "11 16.4");
    std::shared_ptr<const BallSO> catalogue = BallSO::Parse(text, "inline");
    EXPECT_FLOAT_EQ(catalogue->BallEntries[0].scale, 0.1f);
    EXPECT_FLOAT_EQ(catalogue->BallEntries[10].scale, 2.0f * GameConfig::DragLimitPos);
}

// Whatever sits at the catalogue's path is refused at once, unread, with one message naming it.
TEST_F(BallCatalogue, WhatIsNotASmallRegularFileIsRefusedByNameWithoutWaiting) {
    ::alarm(30);  // a read that waits on the FIFO ends the run rather than hang it
#ifndef __EMSCRIPTEN__
    // Under node mkfifo makes a regular file.
    const std::filesystem::path fifo = dir_.Path() / "fifo.catalogue";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so
    // the refusal has to come without such an open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif
    const std::filesystem::path large = Write(ValidLines());
    // Growing the file appends zero bytes up to 1 GiB, on most file systems without using the
    // space. The entries at its start stay valid, so size is the one reason left to refuse it.
    std::filesystem::resize_file(large, std::uintmax_t{1} << 30);
    const struct {
        const char* what;
        std::filesystem::path path;
        const char* problem;
    } cases[] = {
        {"missing", dir_.Path() / "no-such.catalogue", "No such file or directory"},
        {"a directory", dir_.Path(), "it is a directory"},
#ifndef __EMSCRIPTEN__
        {"a FIFO", fifo, "it is a FIFO"},
#endif
        {"an endless device", "/dev/zero", "it is a character device"},
        {"a gigabyte", large, "it is larger than 64 KiB"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to any failure inside the loop, where the line number alone would
        // not tell which path failed.
        SCOPED_TRACE(c.what);
        // The whole message is compared here, not a part of it, so nothing else may be added, such
        // as a line number.
        EXPECT_EQ(LoadError(c.path),
                  "ball catalogue " + c.path.string() + ": cannot be read (" + c.problem + ")");
    }
    ::alarm(0);
}

}  // namespace
