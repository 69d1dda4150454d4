// The save files as the real game meets them: what cannot be read, what a cut-short save left,
// a folder that takes no save, and a second copy of the game on the same folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/GameProcess.h"
#include "app/SaveFolder.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app_testing::StatsFigure;
using testing_support::ReadBytes;

using app_testing::Inventory;
using app_testing::Joined;
using app_testing::RunOn;
using app_testing::Warnings;

// ---------------------------------------------------------------------------------------------
// Save files that cannot be read

struct InTheWayCase {
    const char* name;
    std::function<void(const fs::path& file)> place;
};

void PrintTo(const InTheWayCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class SaveFileInTheWay : public testing::TestWithParam<InTheWayCase> {};

// Not damaged, so never set aside or saved over; and a FIFO does not hold up the start.
TEST_P(SaveFileInTheWay, IsLeftAsItIsAndTheGamePlaysFromDefaultsWithOneWarningEach) {
    testing_support::TempDir dir;
    const fs::path data = dir.Path() / "data";
    fs::create_directory(data);
    for (const char* name : {"preferences.store", "leaderboard.scores"})
        GetParam().place(data / name);
    const std::string before = Inventory(data);

    const auto run = RunOn(dir, data, "--autoplay --games 2 --seed 5 --stats");
    ASSERT_EQ(run.status, 0) << run.err;
    // From defaults: the best is this run's, and the guide showed (so the first game started
    // later than on a second launch).
    EXPECT_EQ(StatsFigure(run.out, "best"), StatsFigure(run.out, "score")) << run.out;
    const auto warnings = Warnings(run.err);
    ASSERT_EQ(warnings.size(), 2u) << Joined(warnings);
    EXPECT_NE(warnings[0].find((data / "preferences.store").string()), std::string::npos);
    EXPECT_NE(warnings[1].find((data / "leaderboard.scores").string()), std::string::npos);
    fs::remove(data / "drop-eleven.lock");
    EXPECT_EQ(Inventory(data), before);
}

INSTANTIATE_TEST_SUITE_P(App, SaveFileInTheWay,
                         testing::Values(InTheWayCase{"Fifo",
                                                      [](const fs::path& file) {
                                                          ASSERT_EQ(::mkfifo(file.c_str(), 0600),
                                                                    0);
                                                      }},
                                         InTheWayCase{"Directory",
                                                      [](const fs::path& file) {
                                                          fs::create_directory(file);
                                                          std::ofstream(file / "kept")
                                                              << "the player's own";
                                                      }}),
                         [](const testing::TestParamInfo<InTheWayCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// What cut-short saves left

TEST(SaveFiles, StaleTemporariesOfOurOwnSavesGoAtStartAndNothingElse) {
    testing_support::TempDir dir;
    const fs::path data = dir.Path() / "data";
    fs::create_directory(data);
    const std::vector<std::string> ours = {"preferences.store.tmp-AbC123",
                                           "preferences.store.tmp-zzzzzz",
                                           "leaderboard.scores.tmp-x9Y8z7"};
    // Look-alikes: another file's, a short or a long suffix, a folder, a link.
    for (const char* name :
         {"notes.txt.tmp-ABCDEF", "preferences.store.tmp-ABC", "leaderboard.scores.tmp-ABCDEFG",
          "preferences.store.tmp-AB.CDE", "leaderboard.scores.tmp-"})
        std::ofstream(data / name) << "not ours";
    fs::create_directory(data / "preferences.store.tmp-Folder");
    std::ofstream(dir.Path() / "target") << "linked to";
    fs::create_symlink(dir.Path() / "target", data / "leaderboard.scores.tmp-Link01");
    const std::string lookAlikes = Inventory(data);
    for (const auto& name : ours)
        std::ofstream(data / name) << "half a save";

    const auto run = RunOn(dir, data, "--frames 5");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& name : ours)
        EXPECT_FALSE(fs::exists(data / name)) << name;
    for (const char* made : {"drop-eleven.lock", "preferences.store"})
        fs::remove(data / made);
    EXPECT_EQ(Inventory(data), lookAlikes);
    EXPECT_EQ(ReadBytes(dir.Path() / "target"), "linked to");
}

// ---------------------------------------------------------------------------------------------
// A folder that takes no save

/// Runs the game with `args` where no file can grow (RLIMIT_FSIZE 0, SIGXFSZ ignored), as on a
/// full disk, and unlike permissions this binds root too. Its output comes through pipes, which
/// the limit does not touch. Returns stderr; `status` gets the exit status.
std::string RunOnAFullDisk(const testing_support::TempDir& dir,
                           const std::vector<std::string>& args, int& status) {
    int errPipe[2];
    if (::pipe(errPipe) != 0) return "pipe failed";
    app_testing::GameCommand command(dir, args);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        ::dup2(errPipe[1], 2);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::close(errPipe[0]);
        command.Exec();
    }
    ::close(errPipe[1]);
    std::string err;
    char buffer[4096];
    for (ssize_t got; (got = ::read(errPipe[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<std::size_t>(got));
    ::close(errPipe[0]);
    ::waitpid(child, &status, 0);
    return err;
}

// Every new best saves the store and the leaderboard, and the exit saves again: on a full disk
// all of them fail for the one cause, and the player hears of it once.
TEST(SaveFiles, AFolderThatTakesNoSaveWarnsOnceInARun) {
    testing_support::TempDir dir;
    const fs::path data = dir.Path() / "data";
    int status = 0;
    const std::string err = RunOnAFullDisk(
        dir, {"--autoplay", "--games", "4", "--seed", "5", "--data-dir", data.string()}, status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
    const auto warnings = Warnings(err);
    ASSERT_EQ(warnings.size(), 1u) << Joined(warnings);
    EXPECT_NE(warnings[0].find("File too large"), std::string::npos) << warnings[0];
    // Several saves did fail: each new best tried the leaderboard.
    std::size_t posts = 0;
    for (std::size_t at = 0; (at = err.find("Score Posting Failed", at)) != std::string::npos; ++at)
        ++posts;
    EXPECT_GE(posts, 2u) << err;
}

// ---------------------------------------------------------------------------------------------
// Two copies on one folder

// The copy that starts second plays on without saving, so the one that exits last cannot write
// its older view over the other's best; it touches nothing in the folder, not even the first
// copy's save in flight.
TEST(SaveFiles, ASecondCopyOnTheSameFolderPlaysWithoutSavingAndSaysWhy) {
    testing_support::TempDir dir;
    const fs::path data = dir.Path() / "data";
    const fs::path lock = data / "drop-eleven.lock";
    // Idle: it stores that the guide was shown, then writes nothing more.
    app_testing::RunningGame first(dir, {"--data-dir", data.string()});
    ASSERT_GT(first.Pid(), 0);
    const std::string pid = std::to_string(first.Pid()) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ReadBytes(data / "preferences.store").find("i GuideShowed 1\n") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << first.Err();
        std::this_thread::sleep_for(5ms);
    }
    first.Signal(SIGSTOP);
    EXPECT_EQ(ReadBytes(lock), pid) << "the lock file names its holder";
    // What a save of the first copy, cut short by the stop, would leave.
    std::ofstream(data / "preferences.store.tmp-InFlig") << "half of the first copy's save";
    const std::string before = Inventory(data);

    // Its own first game ends with a best above the stored 0: a copy that saved would write both
    // files.
    const auto second = RunOn(dir, data, "--autoplay --games 1 --seed 5 --stats");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_GT(StatsFigure(second.out, "best"), 0) << second.out;
    const auto warnings = Warnings(second.err);
    ASSERT_EQ(warnings.size(), 1u) << Joined(warnings);
    EXPECT_NE(warnings[0].find("\"" + lock.string() + "\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("process " + std::to_string(first.Pid())), std::string::npos)
        << warnings[0];
    EXPECT_EQ(Inventory(data), before);

    first.Signal(SIGCONT);
    first.Signal(SIGTERM);
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Warnings(first.Err()).size(), 0u) << first.Err();

    // Its lock went with it: the next copy saves, and clears what the stop left.
    const auto third = RunOn(dir, data, "--autoplay --games 1 --seed 5");
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_TRUE(Warnings(third.err).empty()) << third.err;
    EXPECT_NE(ReadBytes(data / "preferences.store").find("i BestScore "), std::string::npos);
    EXPECT_FALSE(fs::exists(data / "preferences.store.tmp-InFlig"));
}

}  // namespace
