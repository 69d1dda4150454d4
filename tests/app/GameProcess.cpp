/*
 * Runs the game as a child process for tests, with its home and data paths inside the test's
 * temporary folder. RunGame goes through the shell, blocks until the game ends and returns its
 * status and both outputs. RunningGame forks and returns at once, so that a test can signal the
 * game midway and wait for it later. GameCommand prepares the arguments and environment before a
 * fork, which leaves the child little to do but exec.
 */
#include "app/GameProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>

#include "support/ReadBytes.h"

namespace app_testing {

// Both args and env go into the shell line unquoted, so the caller quotes what needs it. A
// timeoutSeconds of 0 sets no limit; otherwise the game gets a TERM at the limit and a KILL two
// seconds later.
GameRun RunGame(const testing_support::TempDir& dir, const std::string& args,
                const std::string& env, int timeoutSeconds) {
    std::string out = (dir.Path() / "out.txt").string();
    std::string err = (dir.Path() / "err.txt").string();
    // The second env applies the caller's changes over these defaults.
    std::string command =
        "env HOME='" + dir.Path().string() + "' XDG_DATA_HOME='" + dir.Path().string() +
        "/xdg' SDL_AUDIODRIVER=dummy env " + env + " " +
        (timeoutSeconds > 0 ? "timeout -k 2 " + std::to_string(timeoutSeconds) + " "
                            : std::string()) +
        "'" + DROP_ELEVEN_EXE + "' " + args + " >'" + out + "' 2>'" + err + "'";
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing_support::ReadBytes(out),
            testing_support::ReadBytes(err)};
}

int StatsFigure(const std::string& json, const std::string& name) {
    // Here a space follows the colon, and the number ends at the first non-digit: "best": 12,
    // gives 12. A missing name and an unreadable number both give -1.
    const std::string key = "\"" + name + "\": ";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) return -1;
    int value = -1;
    const char* begin = json.data() + at + key.size();
    if (std::from_chars(begin, json.data() + json.size(), value).ec != std::errc()) return -1;
    return value;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can match only at the start of the line.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

std::filesystem::path GameCopyForAnyUser(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path built(DROP_ELEVEN_EXE);
    fs::create_directories(folder);
    // Found beside the executable, as an installed game's are.
    fs::copy(built.parent_path() / "assets", folder / "assets",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path exe = folder / built.filename();
    fs::copy_file(built, exe, fs::copy_options::overwrite_existing);
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    // The iterator below does not yield the folder itself, so it is opened here. Folders need the
    // execute right to be entered, as the game needs it to run.
    fs::permissions(folder, open);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        fs::permissions(entry.path(), entry.is_directory() || entry.path() == exe
                                          ? open
                                          : fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::others_read);
    return exe;
}

GameCommand::GameCommand(const testing_support::TempDir& dir, const std::vector<std::string>& args,
                         const std::string& exe)
    : argv_{exe, "--headless"},
      env_{"HOME=" + dir.Path().string(), "XDG_DATA_HOME=" + (dir.Path() / "xdg").string(),
           "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=offscreen"} {
    argv_.insert(argv_.end(), args.begin(), args.end());
    // Raw pointers are taken only after the last insertion: growing argv_ or env_ later could
    // leave them dangling.
    for (auto& arg : argv_)
        rawArgs_.push_back(arg.data());
    for (auto& var : env_)
        rawEnv_.push_back(var.data());
    rawArgs_.push_back(nullptr);
    rawEnv_.push_back(nullptr);
}

// Does not return. The environment is env_ alone, with nothing inherited, and a failed exec leaves
// by _exit so that the forked copy runs none of the test program's exit handlers.
void GameCommand::Exec() {
    ::execve(rawArgs_[0], rawArgs_.data(), rawEnv_.data());
    ::_exit(127);
}

RunningGame::RunningGame(const testing_support::TempDir& dir, const std::vector<std::string>& args)
    : out_(dir.Path() / "background-out.txt"), err_(dir.Path() / "background-err.txt") {
    GameCommand command(dir, args);
    pid_ = ::fork();
    if (pid_ == 0) {
        if (std::freopen(out_.c_str(), "w", stdout) == nullptr ||
            std::freopen(err_.c_str(), "w", stderr) == nullptr)
            ::_exit(126);
        command.Exec();
    }
}

RunningGame::~RunningGame() {
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool RunningGame::Running() {
    if (reaped_) return false;
    // WNOHANG gives 0 while the game runs; when it has ended, this call reaps it and keeps the
    // status for Wait().
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

void RunningGame::Signal(int number) {
    ::kill(pid_, number);
}

// Returns the raw wait status, to be read with WIFEXITED and its like: on Linux an exit code of 1
// comes back as 256. A game already reaped gives the kept status.
int RunningGame::Wait() {
    if (!reaped_ && ::waitpid(pid_, &status_, 0) == pid_) reaped_ = true;
    return status_;
}

// May be called while the game runs, and then shows only what it has flushed so far.
std::string RunningGame::Output() const {
    return testing_support::ReadBytes(out_);
}

std::string RunningGame::Err() const {
    return testing_support::ReadBytes(err_);
}

}  // namespace app_testing
