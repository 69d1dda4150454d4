#include "app/GameProcess.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace app_testing {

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
    auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

}  // namespace app_testing
