#pragma once

#include <string>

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

}  // namespace app_testing
