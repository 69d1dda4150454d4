// What the log writes to standard error, natively and in a page, where each line is routed to
// the browser console's level by its prefix.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/Log.h"
#include "support/TempDir.h"

namespace {

// Standard error while `write` runs, through a file.
template <class Write>
std::string StandardError(Write write) {
    testing_support::TempDir dir;
    const std::filesystem::path file = dir.Path() / "err.txt";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    FILE* into = std::fopen(file.c_str(), "w");
    if (saved < 0 || into == nullptr) return "(could not capture)";
    ::dup2(::fileno(into), STDERR_FILENO);
    write();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(into);
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

TEST(LogOutput, EveryLineStartsWithItsLevelALineBreakIncluded) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "standard error cannot be sent to a file under node";
#endif
    const engine::Log::Sink none = engine::Log::SetSink({});
    const std::string said = StandardError([] {
        engine::Log::Write(engine::LogLevel::Info, "a fact");
        engine::Log::Write(engine::LogLevel::Warning, "a doubt");
        engine::Log::Write(engine::LogLevel::Error, "a fault");
        engine::Log::Write(engine::LogLevel::Warning, "two\nlines");
        engine::Log::Write(engine::LogLevel::Info, "");
    });
    engine::Log::SetSink(none);
    EXPECT_EQ(said,
              "info: a fact\n"
              "warning: a doubt\n"
              "error: a fault\n"
              "warning: two\n"
              "warning: lines\n"
              "info: \n");
}

}  // namespace
