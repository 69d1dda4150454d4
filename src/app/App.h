#pragma once

#include "app/CommandLine.h"

namespace app {

/// Runs the game with the given options and returns the process exit status.
class App {
public:
    static int Run(const Options& options);
};

}  // namespace app
