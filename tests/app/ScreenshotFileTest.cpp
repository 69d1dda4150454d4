// --screenshot onto a path that names something other than a file, a name as long as a file's
// may be, what a killed capture left beside it, and the file --record writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/GameProcess.h"
#include "engine/storage/SafeFile.h"
#include "support/ReadBytes.h"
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

bool IsPng(const fs::path& file) {
    return testing_support::ReadBytes(file).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

// The name a capture's temporary file beside `target` takes, its random part `fill`.
fs::path TemporaryOf(const fs::path& target, const std::string& fill) {
    std::string name = engine::SafeFile::TemporaryTemplate(target);
    name.replace(name.size() - 6, 6, fill);
    return name;
}

std::string ShotArgs(const testing_support::TempDir& dir, const fs::path& shot) {
    return "--headless --frames 3 --data-dir '" + (dir.Path() / "data").string() +
           "' --screenshot '" + shot.string() + "'";
}

// A capture killed between its write and its rename left its temporary file; the next run with
// that target clears it before it plays, and nothing that merely looks like one.
TEST(ScreenshotFile, WhatAKilledCaptureLeftBesideItsTargetGoesAtTheStart) {
    const std::string longName = std::string(251, 'l') + ".png";
    for (const std::string& name : {std::string("shot.png"), longName}) {
        SCOPED_TRACE(name.size());
        testing_support::TempDir dir;
        const fs::path shot = dir.Path() / name;
        const std::vector<fs::path> stale = {TemporaryOf(shot, "Ab12Cd"),
                                             TemporaryOf(shot, "zzzzzz")};
        // Another file whose name starts the same (a long one's temporary keeps only a prefix).
        const fs::path other = dir.Path() / (name.substr(0, name.size() - 3) + "jpg");
        std::vector<fs::path> kept = {
            TemporaryOf(shot, "Ab12C"),
            TemporaryOf(shot, "Ab12Cd7"),
            TemporaryOf(shot, "Ab-12C"),
            TemporaryOf(other, "Ab12Cd"),
        };
        // Past NAME_MAX beside the longest name: no such file can be there.
        std::erase_if(kept,
                      [](const fs::path& file) { return file.filename().string().size() > 255; });
        for (const fs::path& file : stale)
            std::ofstream(file) << "half a picture";
        for (const fs::path& file : kept)
            std::ofstream(file) << "not ours";
        const fs::path folder = TemporaryOf(shot, "Folder");
        fs::create_directory(folder);

        const app_testing::GameRun run = app_testing::RunGame(dir, ShotArgs(dir, shot));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(IsPng(shot));
        for (const fs::path& file : stale)
            EXPECT_FALSE(fs::exists(file)) << file.filename();
        for (const fs::path& file : kept)
            EXPECT_EQ(testing_support::ReadBytes(file), "not ours") << file.filename();
        EXPECT_TRUE(fs::is_directory(folder)) << "only files are removed";
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            const fs::path& found = entry.path();
            if (found.filename().string().find(".tmp-") == std::string::npos || found == folder ||
                std::find(kept.begin(), kept.end(), found) != kept.end())
                continue;
            ADD_FAILURE() << "left beside it: " << found.filename();
        }
    }
}

// Any name a file may have is a target: the temporary file beside it once added a suffix that
// took a long name past NAME_MAX, and the capture failed.
TEST(ScreenshotFile, EveryNameLengthUpToTheLongestIsWritten) {
    testing_support::TempDir dir;
    for (const std::size_t length : {200u, 245u, 250u, 254u, 255u}) {
        const fs::path shot = dir.Path() / (std::string(length - 4, 's') + ".png");
        const app_testing::GameRun run = app_testing::RunGame(dir, ShotArgs(dir, shot));
        EXPECT_EQ(run.status, 0) << length << ": " << run.err;
        EXPECT_TRUE(IsPng(shot)) << length;
        // Accented: the cut that makes room for the temporary's suffix never halves a character.
        std::string accented;
        while (accented.size() + 2 <= length - 4)
            accented += "\xc3\xa9";
        const fs::path wide =
            dir.Path() / (accented + std::string(length - 4 - accented.size(), 'e') + ".png");
        const app_testing::GameRun again = app_testing::RunGame(dir, ShotArgs(dir, wide));
        EXPECT_EQ(again.status, 0) << length << ": " << again.err;
        EXPECT_TRUE(IsPng(wide)) << length;
    }
}

// The picture is written over its target at exit, after the recording: the same file for both
// silently left the picture alone. Refused before anything is written, however the two name it.
TEST(ScreenshotFile, TheRecordingsOwnFileIsRefusedWithOneMessageAndStatusTwo) {
    struct Case {
        const char* what;
        // Makes what the case needs in `dir`; gives the --record and --screenshot paths.
        std::function<std::pair<fs::path, fs::path>(const fs::path& dir)> make;
        bool refused;
    };
    const Case cases[] = {
        {"one name, no file yet",
         [](const fs::path& d) {
             return std::pair{d / "f", d / "f"};
         },
         true},
        {"one name, a file there",
         [](const fs::path& d) {
             std::ofstream(d / "f") << "kept";
             return std::pair{d / "f", d / "f"};
         },
         true},
        {"two spellings of one name",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             return std::pair{d / "sub" / ".." / "f", d / "." / "f"};
         },
         true},
        {"a folder reached through a link",
         [](const fs::path& d) {
             fs::create_directory(d / "real");
             fs::create_directory_symlink(d / "real", d / "via");
             return std::pair{d / "via" / "f", d / "real" / "f"};
         },
         true},
        {"the recording through a link to the picture",
         [](const fs::path& d) {
             std::ofstream(d / "f") << "kept";
             fs::create_symlink("f", d / "link");
             return std::pair{d / "link", d / "f"};
         },
         true},
        {"the picture through a link to the recording",
         [](const fs::path& d) {
             std::ofstream(d / "f") << "kept";
             fs::create_symlink(d / "f", d / "link");
             return std::pair{d / "f", d / "link"};
         },
         true},
        {"a link to a picture not made yet",
         [](const fs::path& d) {
             fs::create_symlink("f", d / "link");
             return std::pair{d / "link", d / "f"};
         },
         true},
        {"a hard link",
         [](const fs::path& d) {
             std::ofstream(d / "f") << "kept";
             fs::create_hard_link(d / "f", d / "hard");
             return std::pair{d / "hard", d / "f"};
         },
         true},
        {"two files",
         [](const fs::path& d) {
             return std::pair{d / "run.rec", d / "f"};
         },
         false},
        {"two files, one a link to a third",
         [](const fs::path& d) {
             std::ofstream(d / "third") << "other";
             fs::create_symlink("third", d / "link");
             return std::pair{d / "link", d / "f"};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        const fs::path files = dir.Path() / "files";
        fs::create_directory(files);
        const auto [record, shot] = c.make(files);
        const std::string before = testing_support::ReadBytes(files / "f");
        const app_testing::GameRun run = app_testing::RunGame(
            dir, "--headless --frames 3 --data-dir '" + (dir.Path() / "data").string() +
                     "' --record '" + record.string() + "' --screenshot '" + shot.string() + "'");
        if (!c.refused) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(testing_support::ReadBytes(record).rfind("seed ", 0), 0u);
            EXPECT_TRUE(IsPng(shot));
            continue;
        }
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("are the same file"), std::string::npos) << run.err;
        EXPECT_EQ(testing_support::ReadBytes(files / "f"), before) << "written before the refusal";
        EXPECT_FALSE(fs::exists(dir.Path() / "data")) << "the game went on to start";
    }
}

}  // namespace
