// Launches the way careless shells make them: the log piped into something that quits early,
// the standard streams closed, a run that ends before its first frame.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameProcess.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using app_testing::RunGame;
using app_testing::StatsFigure;

std::string FileText(const std::filesystem::path& file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// The headless game with `args`, its stdout to `out`; its stderr goes where `stderrFd` says
// (a descriptor to take as fd 2, or -1 to start with fd 2 closed). The exit status from
// waitpid.
int RunWithStderr(const testing_support::TempDir& dir, std::vector<std::string> args,
                  const std::filesystem::path& out, int stderrFd) {
    std::vector<std::string> env{"HOME=" + dir.Path().string(),
                                 "XDG_DATA_HOME=" + dir.Path().string() + "/xdg",
                                 "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=offscreen"};
    args.insert(args.begin(), DROP_ELEVEN_EXE);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    else
        posix_spawn_file_actions_addclose(&actions, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

// `drop-eleven ... 2>&1 | head -c 10`: the reader is gone before the game has said much.
TEST(LaunchEdges, ALogPipeClosedByItsReaderLosesNoBestScore) {
    testing_support::TempDir dir;
    const auto data = dir.Path() / "data";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);  // nobody reads
    const int status = RunWithStderr(dir,
                                     {"--headless", "--autoplay", "--seed", "5", "--games", "1",
                                      "--stats", "--data-dir", data.string()},
                                     dir.Path() / "out.txt", pipeFds[1]);
    close(pipeFds[1]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(status));
    const int best = StatsFigure(FileText(dir.Path() / "out.txt"), "best");
    ASSERT_GT(best, 0);
    EXPECT_NE(FileText(data / "preferences.store").find(std::to_string(best)), std::string::npos);
}

// Started with stderr closed, the lock file must not take its place: what is logged never
// lands in it, and a second copy still reads the first one's process id there.
TEST(LaunchEdges, WithStderrClosedNothingLoggedGoesIntoTheLockFile) {
    testing_support::TempDir dir;
    const auto data = dir.Path() / "data";
    // A damaged store makes the game say so at start-up.
    std::filesystem::create_directories(data);
    std::ofstream(data / "preferences.store") << "not a store\n";
    const int status =
        RunWithStderr(dir, {"--headless", "--frames", "30", "--data-dir", data.string()},
                      dir.Path() / "out.txt", -1);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string lock = FileText(data / "drop-eleven.lock");
    EXPECT_EQ(lock.find("warning"), std::string::npos) << lock;
    EXPECT_EQ(lock.find("info"), std::string::npos) << lock;
}

// A run that ends before its first frame still reports the best score the store holds.
TEST(LaunchEdges, StatsOfARunOfNoFramesGiveTheStoredBest) {
    testing_support::TempDir dir;
    const std::string data = " --data-dir '" + (dir.Path() / "data").string() + "'";
    const auto played = RunGame(dir, "--headless --autoplay --seed 5 --games 1 --stats" + data);
    ASSERT_EQ(played.status, 0) << played.err;
    const int best = StatsFigure(played.out, "best");
    ASSERT_GT(best, 0);
    const auto none = RunGame(dir, "--headless --frames 0 --stats" + data);
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(StatsFigure(none.out, "best"), best) << none.out;
}

// --record never writes over the game's own saves, through the data folder or a link to it,
// nor waits for ever on a FIFO nobody reads.
TEST(LaunchEdges, ARecordingIsRefusedAmongTheSavesAndOnAFifo) {
    testing_support::TempDir dir;
    const auto data = dir.Path() / "data";
    const std::string dataArg = " --data-dir '" + data.string() + "'";
    ASSERT_EQ(RunGame(dir, "--headless --autoplay --seed 5 --games 1" + dataArg).status, 0);
    const std::string store = FileText(data / "preferences.store");
    ASSERT_FALSE(store.empty());
    std::filesystem::create_directory_symlink(data, dir.Path() / "saves");
    ASSERT_EQ(mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
    struct Case {
        std::filesystem::path record;
        const char* says;  // empty: recorded
    };
    const Case cases[] = {
        {data / "preferences.store", "is in the data folder"},
        {data / "run.rec", "is in the data folder"},
        {dir.Path() / "saves" / "preferences.store", "is in the data folder"},
        {dir.Path() / "fifo", "is not a regular file"},
        {dir.Path() / "run.rec", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.string());
        const auto run = RunGame(
            dir, "--headless --frames 30 --record '" + c.record.string() + "'" + dataArg, "", 20);
        if (*c.says == '\0') {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(FileText(c.record).rfind("seed ", 0), 0u);
        } else {
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        }
        EXPECT_EQ(FileText(data / "preferences.store"), store) << "the saves were written over";
    }
}

// Under a process limit no thread can start: the saves' writer nor the online client's. The
// game plays on all the same, saves on its own thread and sends nothing. Root ignores the
// limit, so a root test runs the game as `nobody`.
TEST(LaunchEdges, AProcessThatCannotStartAThreadPlaysAndSaves) {
    testing_support::TempDir dir;
    const auto home = dir.Path() / "home";
    std::filesystem::create_directories(home);
    std::string asUser;
    // A copy any user may run: the build tree may be its owner's alone.
    const std::filesystem::path exe = app_testing::GameCopyForAnyUser(dir.Path() / "game");
    if (::geteuid() == 0) {
        ASSERT_EQ(std::system(("chown -R nobody '" + home.string() + "'").c_str()), 0);
        std::filesystem::permissions(
            dir.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
        asUser = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    }
    for (const std::string online : {"", " --network wifi --leaderboard-url http://127.0.0.1:9"}) {
        SCOPED_TRACE(online);
        const auto data = home / ("data" + std::to_string(online.size()));
        const auto out = dir.Path() / "out.txt";
        const auto err = dir.Path() / "err.txt";
        // exec: the shell's own fork would meet the limit first.
        const std::string command =
            asUser + "bash -c \"ulimit -u 1 && HOME='" + home.string() +
            "' SDL_AUDIODRIVER=dummy " +
            // The leak checker needs a thread of its own at exit.
            (testing_support::kAddressSanitizer ? "ASAN_OPTIONS=detect_leaks=0 " : "") + "exec '" +
            exe.string() + "' --headless --autoplay --seed 5 --games 1 --stats --data-dir '" +
            data.string() + "'" + online + "\" >'" + out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << FileText(err);
        const int best = StatsFigure(FileText(out), "best");
        ASSERT_GT(best, 0) << FileText(out);
        EXPECT_NE(FileText(data / "preferences.store").find(std::to_string(best)),
                  std::string::npos);
        if (!online.empty()) {
            EXPECT_NE(FileText(err).find("online leaderboard: cannot start sending"),
                      std::string::npos)
                << FileText(err);
        }
    }
}

}  // namespace
