// --screenshot onto a path that names something other than a file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/GameProcess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

int LinesMentioning(const std::string& text, const std::string& fragment) {
    int found = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        found += line.find(fragment) != std::string::npos;
    return found;
}

// The refusal is final: no second try at exit, which would only say it again.
TEST(ScreenshotFile, AFolderAtThePathIsLeftAloneWithOneMessageAndStatusOne) {
    testing_support::TempDir dir;
    const fs::path shot = dir.Path() / "shot.png";
    fs::create_directory(shot);
    std::ofstream(shot / "inside.txt") << "kept";
    const app_testing::GameRun run = app_testing::RunGame(
        dir, "--headless --frames 3 --data-dir '" + (dir.Path() / "data").string() +
                 "' --screenshot '" + shot.string() + "'");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(LinesMentioning(run.err, shot.string()), 1) << run.err;
    EXPECT_TRUE(fs::is_directory(shot));
    std::ifstream kept(shot / "inside.txt");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "kept");
}

}  // namespace
