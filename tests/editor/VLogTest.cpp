/*
 * Checks the exact text and level of the lines that VLog and its macros write. Most tests hand a
 * callable to OnlyLine, which captures what it logs and returns the one line for comparison. Some
 * pass the function and path explicitly or call the parsing helpers directly, while others let the
 * macros pick up their own call site. Those expectations contain this file's base name and the
 * names GameStart, GameOver and Calls, so renaming one of them changes the expected text.
 */
#include "framework/System/VLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"

namespace {

using engine::LogLevel;
using VT::SYSTEM::VLog;

// The single line `write` logs, which must be exactly one.
engine::LogCapture::Line OnlyLine(const std::function<void()>& write) {
    // The capture has to exist before `write` runs, and a fresh one per call keeps lines from
    // earlier cases out of the count.
    engine::LogCapture capture;
    write();
    EXPECT_EQ(capture.Lines().size(), 1u);
    // EXPECT_EQ records a failure but carries on, and the ASSERT forms cannot be used in a
    // function that returns a value. Without this return, front() on an empty vector would be
    // undefined; the placeholder text makes the caller's comparison fail readably instead.
    if (capture.Lines().empty()) return {LogLevel::Info, "<nothing logged>"};
    return capture.Lines().front();
}

// A stand-in for game code: the call site is a named member function of a class in this file.
class GameManager {
public:
    void GameStart() { VLOG_LOG("ready"); }
    void GameOver(int score) {
        // The macro expands inside a lambda, so the innermost function is the lambda's call
        // operator, yet the line is expected to carry the name GameOver.
        const auto report = [score] { VLOG_WARNING("score " + std::to_string(score)); };
        report();
    }
};

TEST(VLogTest, EachKindWritesItsLineAtItsLevel) {
    struct Case {
        const char* kind;
        std::function<void()> write;
        LogLevel level;
        std::string text;
    };
    const std::string path = "Scripts/GameManager.cpp";
    const engine::Color azure(0.0f, 0.5f, 1.0f);
    // The callables capture `path` and `azure` by reference, which works because both outlive this
    // table. The colour tag wraps the whole line, while the Test decoration wraps only the
    // message. In the azure row 0.5 * 255 = 127.5 becomes 128, or 80 in hex.
    const std::vector<Case> cases = {
        {"Log", [&] { VLog::Log("ready", "GameStart", path); }, LogLevel::Info,
         "[ GameManager ] GameStart ) ready"},
        {"Warning", [&] { VLog::Warning("ready", "GameStart", path); }, LogLevel::Warning,
         "[ GameManager ] GameStart ) ready"},
        {"Error", [&] { VLog::Error("ready", "GameStart", path); }, LogLevel::Error,
         "[ GameManager ] GameStart ) ready"},
        {"Test", [&] { VLog::Test("ready", "GameStart", path); }, LogLevel::Info,
         "[ GameManager ] GameStart ) test---------log [ ready ] test---------log"},
        {"Test, empty message", [&] { VLog::Test("", "GameStart", path); }, LogLevel::Info,
         "[ GameManager ] GameStart ) test---------log [  ] test---------log"},
        {"Color", [&] { VLog::Color("ready", azure, "GameStart", path); }, LogLevel::Info,
         "<color=#0080FF>[ GameManager ] GameStart ) ready</color>"},
        {"Log, nothing known about the caller",
         [] { VLog::Log("ready", engine::SourceLocation{}); }, LogLevel::Info, "[  ]  ) ready"},
    };
    for (const Case& c : cases) {
        const engine::LogCapture::Line line = OnlyLine(c.write);
        EXPECT_EQ(line.level, c.level) << c.kind;
        EXPECT_EQ(line.text, c.text) << c.kind;
    }
}

TEST(VLogTest, ColorTagIsUpperCaseRoundedClampedRgbWithoutAlpha) {
    // A channel is clamped to 0..1, scaled by 255 and rounded, so -0.5 gives 00 and 1.5 gives FF.
    // The 171, 205, 239 row checks that dividing by 255 and scaling back returns the same
    // integers, AB, CD and EF, which truncation could miss by one.
    const struct {
        engine::Color color;
        const char* hex;
    } cases[] = {
        {{1.0f, 0.0f, 0.0f}, "FF0000"},
        {{0.5f, 0.5f, 0.5f}, "808080"},      // 127.5 rounds up
        {{0.998f, 0.999f, 0.0f}, "FEFF00"},  // 254.49 down, 254.75 up
        {{171 / 255.0f, 205 / 255.0f, 239 / 255.0f}, "ABCDEF"},
        {{-0.5f, 1.5f, 0.0f}, "00FF00"},
        {{0.0f, 0.0f, 1.0f, 0.25f}, "0000FF"},
    };
    for (const auto& c : cases) {
        const std::string text = OnlyLine([&] { VLOG_COLOR("m", c.color, "F", "C.cpp"); }).text;
        EXPECT_EQ(text, std::string("<color=#") + c.hex + ">[ C ] F ) m</color>") << c.hex;
    }
}

TEST(VLogTest, ClassIsTheFileNameWithoutDirectoriesOrLastExtension) {
    // Both slash styles separate directories, and only a dot after the last separator counts. From
    // a/b.c.cpp just .cpp is dropped, leaving b.c. A path that ends in a slash has no file name
    // and gives an empty class.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"src/Scripts/GameManager.cpp", "GameManager"},
        {"GameManager.cpp", "GameManager"},
        {"a/b.c.cpp", "b.c"},
        {"/abs/dir.d/Makefile", "Makefile"},  // a dot in a directory is not an extension
        {"C:\\game\\Scripts\\Board.cpp", "Board"},
        {"Board.", "Board"},
        {"dir/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLog::ClassName(c.path), c.name) << c.path;
        EXPECT_EQ(OnlyLine([&] { VLog::Log("m", "F", c.path); }).text,
                  std::string("[ ") + c.name + " ] F ) m")
            << c.path;
    }
}

TEST(VLogTest, FunctionIsTheBareNameOfTheCaller) {
    // The harder rows rule out simple cuts: in std::function<void(int)> a parenthesis comes before
    // the parameter list, operator< and operator-> contain angle brackets that belong to no
    // template, and the [with ...] note follows the parameters. For a lambda the enclosing
    // function is wanted, so GameStart(int)::<lambda()> gives GameStart.
    const struct {
        const char* signature;
        const char* name;
    } cases[] = {
        {"void GameManager::GameStart()", "GameStart"},
        {"GameManager::GameStart(int)::<lambda()>", "GameStart"},
        {"int main()", "main"},
        {"void drop::Board::Merge(int, int) const", "Merge"},
        {"static void Board::Reset()", "Reset"},
        {"Board::Board()", "Board"},
        {"bool Board::operator<(const Board&) const", "operator<"},
        {"Cell* Board::Iterator::operator->() const", "operator->"},
        {"std::function<void(int)> Board::Listener() [with T = int]", "Listener"},
        {"void Grid<T>::Fill(T) [with T = std::pair<int, int>]", "Fill"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VLog::MemberName(c.signature), c.name) << c.signature;
}

TEST(VLogTest, MacrosTagTheLineWithTheRealCallSite) {
    GameManager game;
    EXPECT_EQ(OnlyLine([&] { game.GameStart(); }).text, "[ VLogTest ] GameStart ) ready");

    const engine::LogCapture::Line fromLambda = OnlyLine([&] { game.GameOver(11); });
    EXPECT_EQ(fromLambda.level, LogLevel::Warning);
    EXPECT_EQ(fromLambda.text, "[ VLogTest ] GameOver ) score 11");
}

// One kind of line written three ways: tagged by the call site, with an explicit function name,
// and with explicit function and file. Its lines read `before + tag + after`.
struct Kind {
    const char* name;
    LogLevel level;
    // Only Color has text here, because its opening tag comes ahead of the class and function tag.
    std::string before;
    std::string after;
    std::function<void()> atCallSite;
    std::function<void()> namedFunction;
    std::function<void()> namedFunctionAndFile;
};

// The lambdas are made here, so this function's name is their call site.
std::vector<Kind> Calls() {
    // The lambdas that use `red` copy it with [=], since they are called after this function has
    // returned and a reference would dangle.
    const engine::Color red(1, 0, 0);
    return {
        {"Log", LogLevel::Info, "", "m", [] { VLOG_LOG("m"); }, [] { VLOG_LOG("m", "Load"); },
         [] { VLOG_LOG("m", "Load", "Scripts/Save.cpp"); }},
        {"Warning", LogLevel::Warning, "", "m", [] { VLOG_WARNING("m"); },
         [] { VLOG_WARNING("m", "Load"); }, [] { VLOG_WARNING("m", "Load", "Scripts/Save.cpp"); }},
        {"Error", LogLevel::Error, "", "m", [] { VLOG_ERROR("m"); },
         [] { VLOG_ERROR("m", "Load"); }, [] { VLOG_ERROR("m", "Load", "Scripts/Save.cpp"); }},
        {"Test", LogLevel::Info, "", "test---------log [ m ] test---------log",
         [] { VLOG_TEST("m"); }, [] { VLOG_TEST("m", "Load"); },
         [] { VLOG_TEST("m", "Load", "Scripts/Save.cpp"); }},
        {"Color", LogLevel::Info, "<color=#FF0000>", "m</color>", [=] { VLOG_COLOR("m", red); },
         [=] { VLOG_COLOR("m", red, "Load"); },
         [=] { VLOG_COLOR("m", red, "Load", "Scripts/Save.cpp"); }},
    };
}

TEST(VLogTest, ExplicitNamesOverrideTheCallSite) {
    for (const Kind& kind : Calls()) {
        const auto expectTag = [&](const std::function<void()>& write, const std::string& tag) {
            const engine::LogCapture::Line line = OnlyLine(write);
            EXPECT_EQ(line.level, kind.level) << kind.name;
            EXPECT_EQ(line.text, kind.before + tag + kind.after) << kind.name;
        };
        expectTag(kind.atCallSite, "[ VLogTest ] Calls ) ");
        // Naming only the function still takes the class from the call site.
        expectTag(kind.namedFunction, "[ VLogTest ] Load ) ");
        expectTag(kind.namedFunctionAndFile, "[ Save ] Load ) ");
    }
    // An explicit empty name is taken as given, not replaced by the call site.
    EXPECT_EQ(OnlyLine([] { VLOG_TEST("t", "", ""); }).text,
              "[  ]  ) test---------log [ t ] test---------log");
}

TEST(VLogTest, MacrosEvaluateTheirArgumentsOnce) {
    // Each call of `message` adds one, so the five macros must give exactly 5; a macro that
    // expanded its argument twice would push the count higher.
    int evaluations = 0;
    const auto message = [&] {
        ++evaluations;
        return std::string("m");
    };
    engine::LogCapture capture;
    VLOG_LOG(message());
    VLOG_WARNING(message());
    VLOG_ERROR(message());
    VLOG_TEST(message());
    VLOG_COLOR(message(), engine::Color::White());
    EXPECT_EQ(evaluations, 5);
    EXPECT_EQ(capture.Lines().size(), 5u);
}

}  // namespace
