#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace app_testing {

struct GameRun {
    int status;
    std::string out;
    std::string err;
};

/// Runs the built game with `args`, its HOME and XDG_DATA_HOME inside `dir` (never the real
/// home), and collects its exit status and output. `env` adds to the environment (or, with
/// -u NAME, takes from it), over those defaults and SDL_AUDIODRIVER=dummy. With
/// `timeoutSeconds`, a game still running then is stopped (SIGTERM, then SIGKILL 2 s later)
/// and the status is 124, or 137 when it had to be killed.
GameRun RunGame(const testing_support::TempDir& dir, const std::string& args,
                const std::string& env = "", int timeoutSeconds = 0);

/// The built game copied with its assets into `folder` (made, and open to every user to read
/// and run), for a test that plays as another user: the build tree may lie where only its owner
/// can reach. The copy's executable.
std::filesystem::path GameCopyForAnyUser(const std::filesystem::path& folder);

/// A figure of the --stats line; -1 when absent or not a number (null).
int StatsFigure(const std::string& json, const std::string& name);

/// The lines of `text` that start with `prefix`, in order.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);

/// The headless game's command line and environment (HOME and XDG_DATA_HOME inside `dir`, SDL's
/// dummy audio and offscreen video, nothing inherited), all made before a fork so that the
/// child has nothing left to do but Exec.
class GameCommand {
public:
    /// `exe` is the game to run: the built one, or a copy of it (GameCopyForAnyUser).
    GameCommand(const testing_support::TempDir& dir, const std::vector<std::string>& args,
                const std::string& exe = DROP_ELEVEN_EXE);
    GameCommand(const GameCommand&) = delete;
    GameCommand& operator=(const GameCommand&) = delete;

    /// In the forked child: becomes the game, or ends with status 127.
    [[noreturn]] void Exec();

private:
    std::vector<std::string> argv_;
    std::vector<std::string> env_;
    std::vector<char*> rawArgs_;
    std::vector<char*> rawEnv_;
};

/// The headless game as a child process of the test, so that it can be signalled mid-run. Its
/// output goes to `dir`/background-out.txt and background-err.txt, clear of RunGame's files.
/// A game still running when this goes is killed.
class RunningGame {
public:
    RunningGame(const testing_support::TempDir& dir, const std::vector<std::string>& args);
    ~RunningGame();
    RunningGame(const RunningGame&) = delete;
    RunningGame& operator=(const RunningGame&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    /// Whether it is still running; reaps it once it has ended.
    bool Running();
    void Signal(int number);
    /// waitpid's status once it has ended.
    int Wait();
    std::string Output() const;
    std::string Err() const;

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

}  // namespace app_testing
