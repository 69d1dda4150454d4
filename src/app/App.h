#pragma once

#include "app/CommandLine.h"

namespace app {

/// Runs the game with the given options and returns the process exit status.
class App {
public:
    static int Run(const Options& options);
    /// Ctrl+C (SIGINT), a polite kill (SIGTERM) and a closed terminal (SIGHUP) end the run
    /// through its normal exit, which saves the store; one that comes while the game is still
    /// starting ends the loop before its first frame. main calls this before anything else.
    static void CatchQuitSignals();
};

}  // namespace app
