/*
 * Turns the command line into an exit status. A parse error prints to stderr and gives 2, help and
 * version print to stdout and give 0, and otherwise the run decides.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/CommandLine.h"
#include "engine/platform/Browser.h"

namespace {
int Main(int argc, char** argv) {
    // Before anything that takes time: a kill during the start-up must still end normally.
    app::App::CatchQuitSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = app::CommandLine::Parse(args);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "drop-eleven: %s\n%s", error->c_str(),
                     app::CommandLine::Usage().c_str());
        return 2;
    }
    const app::Options& options = std::get<app::Options>(parsed);
    // Tested before the version, so help wins when both are set.
    if (options.help) {
        std::fputs(app::CommandLine::Usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("drop-eleven %s\n", DROP_ELEVEN_VERSION);
        return 0;
    }
    return app::App::Run(options);
}
}  // namespace

int main(int argc, char** argv) {
    // Main returns its status instead of exiting, so the early endings pass through Finish too.
    return engine::browser::Finish(Main(argc, argv));
}
