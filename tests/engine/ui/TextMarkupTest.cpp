/*
 * Checks two parts of the UI's text support: the parser that turns markup into styled runs, and
 * the choice and opening of the font file. Parser cases go through Describe(), which flattens each
 * run into a short string so that a whole parse can be compared as a list. Font cases change an
 * environment variable of the process, so each one has to leave it unset for whatever runs next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/backend/HeadlessBackend.h"
#include "engine/ui/FontCache.h"
#include "engine/ui/RichText.h"
#include "engine/ui/UISystem.h"
#include "support/TempDir.h"

using engine::Color32;
using engine::RichText;
using engine::TextRun;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// "line:text@size", with " bold" and " #rrggbbaa" when the run differs from the base style.
std::vector<std::string> Describe(const std::string& text) {
    const Color32 base{255, 255, 255, 255};
    std::vector<TextRun> runs;
    // The base style is size 40, white and not bold; Describe() prints a colour or weight just
    // where a run departs from it.
    RichText::Parse(text, 40, base, false, runs);
    std::vector<std::string> out;
    for (const TextRun& run : runs) {
        // A run holds a position in the source text and no text of its own, so slicing the source
        // also proves that the offsets skip the tags.
        std::string line = std::to_string(run.line) + ":" + text.substr(run.offset, run.length) +
                           "@" + std::to_string(run.size);
        if (run.bold) line += " bold";
        if (!(run.color == base)) {
            // Room for the ten characters of " #rrggbbaa" and the terminating null.
            char hex[16];
            std::snprintf(hex, sizeof hex, " #%02x%02x%02x%02x", run.color.r, run.color.g,
                          run.color.b, run.color.a);
            line += hex;
        }
        out.push_back(line);
    }
    return out;
}

// Tags nest: closing the inner size 20 goes back to 80, not to the base 40. An empty line still
// yields one run of zero length with the size in force there. A colour without alpha digits is
// opaque, and a tag left open lasts to the end of the text.
TEST(RichText, SplitsTextIntoStyledRunsPerLine) {
    struct {
        const char* text;
        std::vector<std::string> runs;
    } const cases[] = {
        {"plain", {"0:plain@40"}},
        {"", {"0:@40"}},
        {"combo\n<size=60>x3</size>", {"0:combo@40", "1:x3@60"}},
        {"a<size=80>b<size=20>c</size>d</size>e",
         {"0:a@40", "0:b@80", "0:c@20", "0:d@80", "0:e@40"}},
        {"a\n\nb", {"0:a@40", "1:@40", "2:b@40"}},
        {"<size=70>\n</size>", {"0:@70", "1:@40"}},
        {"<color=#ff000080>r</color>w", {"0:r@40 #ff000080", "0:w@40"}},
        {"<color=#00FF00>g", {"0:g@40 #00ff00ff"}},
        {"<b>B</b>n", {"0:B@40 bold", "0:n@40"}},
        // Anything that is not a tag we know is shown as written.
        {"<size=abc>x", {"0:<size=abc>x@40"}},
        {"<size=0>x", {"0:<size=0>x@40"}},
        {"x</size>y", {"0:x</size>y@40"}},
        {"<color=red>x", {"0:<color=red>x@40"}},
        {"<i>i</i>", {"0:<i>i</i>@40"}},
        {"1 < 2", {"0:1 < 2@40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT(Describe(c.text), ElementsAreArray(c.runs));
    }
}

TEST(UIFont, AMissingOrBrokenFontIsAnErrorNamingTheFileAndThePackage) {
    testing_support::TempDir dir;
    std::filesystem::path broken = dir.Path() / "Broken.ttf";
    std::ofstream(broken) << "not a font";
    std::filesystem::path fromEnvironment = dir.Path() / "FromEnvironment.ttf";

    struct {
        const char* what;
        std::filesystem::path asked;
        const char* environment;
        std::filesystem::path named;
    } const cases[] = {
        {"missing file", dir.Path() / "Missing.ttf", nullptr, dir.Path() / "Missing.ttf"},
        {"not a font", broken, nullptr, broken},
        {"missing file named by DROP_ELEVEN_FONT", {}, fromEnvironment.c_str(), fromEnvironment},
    };
    engine::HeadlessBackend backend;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable is consulted when no path is asked for, which is why the third case passes
        // an empty one.
        if (c.environment) setenv("DROP_ELEVEN_FONT", c.environment, 1);
        try {
            engine::UISystem ui(backend, c.asked);
            ADD_FAILURE() << "no error for " << c.asked;
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.named.string()));
            EXPECT_THAT(error.what(), HasSubstr("fonts-dejavu-core"));
        }
        // Placed after the catch block so that it also runs when the constructor throws, which is
        // the expected outcome.
        unsetenv("DROP_ELEVEN_FONT");
    }
}

// Needs the DejaVu fonts installed at the path below. The variable is cleared first because it
// would take the place of the default.
TEST(UIFont, DefaultsToDejaVuSansAndOpensEachSizeOnce) {
    unsetenv("DROP_ELEVEN_FONT");
    engine::FontCache fonts({});
    EXPECT_EQ(fonts.Path(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_NE(fonts.Get(30, false), nullptr);
    // Comparing pointers shows that the second request got the font already open. Weight is part
    // of the lookup as well as size.
    EXPECT_EQ(fonts.Get(30, false), fonts.Get(30, false));
    EXPECT_NE(fonts.Get(30, true), fonts.Get(30, false)) << "bold is a face of its own";
}

}  // namespace
