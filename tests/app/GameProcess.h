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
/// -u NAME, takes from it), over those defaults and SDL_AUDIODRIVER=dummy.
GameRun RunGame(const testing_support::TempDir& dir, const std::string& args,
                const std::string& env = "");

}  // namespace app_testing
