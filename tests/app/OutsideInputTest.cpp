// The game's readers of outside files and settings, attacked through the executable: whatever
// sits at a path or in the environment, the game says what is wrong in one line and stops, or
// plays; it never waits on a FIFO, fills memory or aborts.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/GameProcess.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using app_testing::GameRun;
using app_testing::LinesStartingWith;
using app_testing::RunGame;
using testing_support::ReadBytes;

// Long enough for a slow sanitizer build to start and stop, far shorter than a hang.
constexpr int kTimeoutSeconds = 30;

// RunGame takes its arguments as one string, so a path with spaces must be quoted to stay one
// argument. The path itself must not hold a single quote.
std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The hostile things a path can name, made inside `dir`: a FIFO nobody writes, a directory,
// a sparse file of a gigabyte (no room taken) and an endless device.
struct Hostile {
    const char* what;
    fs::path path;
    // What the message must say right after the path.
    const char* problem;
};

std::vector<Hostile> HostilePaths(const fs::path& dir) {
    const fs::path fifo = dir / "fifo";
    // EXPECT, because GoogleTest's ASSERT macros return without a value and can't be used in a
    // function that returns one.
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = dir / "large";
    // A valid first line, so that the refusal has to come from the size and not from the content.
    // The stream closes here, before the file is stretched.
    std::ofstream(large) << "seed 1\n";
    // 2^30 bytes is 16 times the 64 MiB limit. The added part reads as zeros.
    fs::resize_file(large, std::uintmax_t{1} << 30);
    fs::create_directory(dir / "folder");
    return {{"a FIFO", fifo, "it is a FIFO"},
            {"a directory", dir / "folder", "it is a directory"},
            {"a gigabyte", large, "it is larger than 64 MiB"},
            {"an endless device", "/dev/zero", "it is a character device"}};
}

TEST(OutsideInput, AReplayThatIsNotASmallRegularFileIsRefusedAtOnceInOneLine) {
    testing_support::TempDir dir;
    for (const Hostile& hostile : HostilePaths(dir.Path())) {
        SCOPED_TRACE(hostile.what);
        GameRun run = RunGame(dir,
                              "--headless --frames 10 --data-dir " + Quote(dir.Path() / "data") +
                                  " --replay " + Quote(hostile.path),
                              "", kTimeoutSeconds);
        // A game stuck on the FIFO or the device would be stopped at the time limit and give 124
        // or 137, so this check also catches a hang.
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind("drop-eleven: cannot read the replay file " +
                                    hostile.path.string() + ": " + hostile.problem,
                                0),
                  0u)
            << run.err;
        // The first line break must be the last character. With no output both sides would be npos
        // and equal, so it is the prefix check above that rules out silence.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
}

TEST(OutsideInput, ACatalogueTheGameCannotHoldStopsItWithOneMessageNamingTheFile) {
    testing_support::TempDir dir;
    const fs::path assets = dir.Path() / "assets";
    fs::create_directories(assets);
    // Only the catalogue differs from the shipped assets; the sounds are the real ones, so they
    // can't cause an error of their own.
    fs::create_directory_symlink(fs::path(DROP_ELEVEN_EXE).parent_path() / "assets" / "sounds",
                                 assets / "sounds");
    const fs::path catalogue = assets / "balls.catalogue";
    const std::string shipped =
        ReadBytes(fs::path(DROP_ELEVEN_EXE).parent_path() / "assets" / "balls.catalogue");
    // The last case edits this row. If it weren't found, npos + 1 would wrap to 0 and the edit
    // would hit the start of the file.
    ASSERT_NE(shipped.find("\n5   2.70  "), std::string::npos);
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas can't capture anything and get the shipped text
        // as an argument.
        void (*make)(const fs::path& file, const std::string& shipped);
        const char* problem;
    } cases[] = {
        {"a FIFO", [](const fs::path& file, const std::string&) { ::mkfifo(file.c_str(), 0600); },
         ": cannot be read (it is a FIFO)"},
        {"a link to an endless device",
         [](const fs::path& file, const std::string&) { fs::create_symlink("/dev/zero", file); },
         ": cannot be read (it is a character device)"},
        {"a ball wider than the container",
         [](const fs::path& file, const std::string& text) {
             std::string changed = text;
             changed.replace(changed.find("\n5   2.70  ") + 1, 9, "5 1e20 ");
             std::ofstream(file) << changed;
         },
         ", line 11: scale must be a number from 0.1 to 16.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs the name free: mkfifo and create_symlink fail on an existing one, and
        // writing through the link of the second case would go to the device. It removes the link,
        // not its target, and does nothing on the first pass.
        fs::remove(catalogue);
        c.make(catalogue, shipped);
        GameRun run = RunGame(
            dir, "--headless --autoplay --frames 600 --data-dir " + Quote(dir.Path() / "data"),
            "DROP_ELEVEN_ASSETS=" + Quote(assets), kTimeoutSeconds);
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<std::string> errors = LinesStartingWith(run.err, "drop-eleven:");
        // Counts only the game's own messages, so other text on stderr doesn't matter, but a
        // second complaint after the first fails.
        ASSERT_EQ(errors.size(), 1u) << run.err;
        EXPECT_EQ(
            errors[0].rfind("drop-eleven: ball catalogue " + catalogue.string() + c.problem, 0), 0u)
            << errors[0];
    }
}

TEST(OutsideInput, RecordingOntoTheReplayBeingPlayedIsRefusedAndLeavesItIntact) {
    testing_support::TempDir dir;
    const std::string data = " --data-dir " + Quote(dir.Path() / "data");
    const fs::path replay = dir.Path() / "run.replay";
    GameRun recorded = RunGame(
        dir, "--headless --autoplay --seed 4 --frames 300 --record " + Quote(replay) + data);
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const std::string before = ReadBytes(replay);
    // Without a pointer event the replay would hold little, and the comparisons below would prove
    // little.
    ASSERT_NE(before.find(" down "), std::string::npos) << "the autoplayer dropped a ball";
    fs::create_symlink(replay, dir.Path() / "symlink.replay");
    fs::create_hard_link(replay, dir.Path() / "hardlink.replay");
    // Has to exist for the path through "sub/.." to resolve.
    fs::create_directory(dir.Path() / "sub");
    // Comparing path texts would catch only the first row; the others need the files themselves
    // compared. The last row shows that recording during a replay is otherwise allowed.
    const struct {
        const char* what;
        std::string record;
        bool refused;
    } cases[] = {
        {"the same path", replay.string(), true},
        {"the same file by another path", (dir.Path() / "sub" / ".." / "run.replay").string(),
         true},
        {"a symbolic link to it", (dir.Path() / "symlink.replay").string(), true},
        {"a hard link to it", (dir.Path() / "hardlink.replay").string(), true},
        {"a new file", (dir.Path() / "new.replay").string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameRun run = RunGame(dir,
                              "--headless --frames 300 --replay " + Quote(replay) + " --record '" +
                                  c.record + "'" + data,
                              "", kTimeoutSeconds);
        // Checked before the status and in every case, since a game could refuse correctly after
        // it had already emptied the file.
        EXPECT_EQ(ReadBytes(replay), before) << "the replay file changed";
        if (c.refused) {
            EXPECT_EQ(run.status, 2) << run.err;
            // The whole of stderr must match, with the record path as it was given and not as it
            // resolves.
            EXPECT_EQ(run.err, "drop-eleven: --record " + c.record +
                                   " is the replay file being played (--replay " + replay.string() +
                                   "): recording would overwrite it; record to another file\n");
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            // Both runs last 300 frames, so the new recording must match byte for byte.
            EXPECT_EQ(ReadBytes(c.record), before) << "the replay recorded again is the same run";
        }
    }
}

TEST(OutsideInput, WithoutAUserDataFolderTheGameAsksForADataDirAndWritesNothing) {
    const struct {
        const char* what;
        // Passed on after -C, which sets the game's working directory, so that relative paths
        // would land in a folder the test can inspect.
        std::string env;
        std::string args;
        int status;
    } cases[] = {
        {"neither variable", "-u HOME -u XDG_DATA_HOME", "", 1},
        {"both relative", "HOME=home XDG_DATA_HOME=data", "", 1},
        {"neither, but a data dir given", "-u HOME -u XDG_DATA_HOME", " --data-dir data", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so nothing written by one can be found by the next.
        testing_support::TempDir dir;
        const fs::path cwd = dir.Path() / "cwd";
        fs::create_directory(cwd);
        GameRun run = RunGame(dir, "--headless --autoplay --frames 120" + c.args,
                              "-C " + Quote(cwd) + " " + c.env, kTimeoutSeconds);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_EQ(run.err,
                      "drop-eleven: no folder for the saves: neither HOME nor XDG_DATA_HOME is "
                      "set to an absolute path; name one with --data-dir DIR\n");
            // A relative HOME or XDG_DATA_HOME that was used after all would have left a folder
            // here.
            EXPECT_TRUE(fs::is_empty(cwd)) << "wrote into the working directory";
        } else {
            // A relative --data-dir is accepted, unlike the relative variables, and is taken from
            // the working directory.
            EXPECT_TRUE(fs::exists(cwd / "data" / "preferences.store")) << run.err;
        }
    }
}

TEST(OutsideInput, AFontPathThatIsNotAFileSaysWhatItIsWithoutWaiting) {
    testing_support::TempDir dir;
    const fs::path fifo = dir.Path() / "font.ttf";
    // With no writer, opening this for reading would block, so the game has to look at the kind of
    // file before it opens it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        fs::path font;
        const char* problem;
    } cases[] = {
        {"a directory", dir.Path(), "it is a directory, not a font file"},
        {"a FIFO", fifo, "it is a FIFO, not a font file"},
        {"an endless device", "/dev/zero", "it is a character device, not a font file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameRun run =
            RunGame(dir, "--headless --frames 30 --data-dir " + Quote(dir.Path() / "data"),
                    "DROP_ELEVEN_FONT=" + Quote(c.font), kTimeoutSeconds);
        // The font matters even in a headless run: a bad one ends the game with 1 instead of being
        // passed over.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(
            run.err.rfind("drop-eleven: UI font \"" + c.font.string() + "\": " + c.problem, 0), 0u)
            << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
}

}  // namespace
