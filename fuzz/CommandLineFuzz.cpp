// The command line: arguments are the input split at NUL bytes, as the kernel hands them over.
// Parse must give options that keep their ranges, or one short, printable line naming what is
// wrong.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FuzzSupport.h"
#include "app/CommandLine.h"
#include "app/InputRecording.h"
#include "scene/SceneCatalog.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string_view rest = fuzz::AsText(data, size);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }

    const auto parsed = app::CommandLine::Parse(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        // Whatever the arguments held, the error quotes them short and printable.
        fuzz::RequireShownSafely(*error, 300);
        return 0;
    }
    const auto& options = std::get<app::Options>(parsed);
    // Only look at the paths (stat, links), never open them.
    if (!options.record.empty() && !options.replay.empty()) {
        const std::string problem =
            app::InputRecorder::OverwriteProblem(options.record, options.replay);
        if (!problem.empty()) fuzz::RequireShownSafely(problem, 600);
    }
    if (!options.record.empty() && !options.screenshot.empty()) {
        const std::string problem =
            app::InputRecorder::ScreenshotProblem(options.record, options.screenshot);
        if (!problem.empty()) fuzz::RequireShownSafely(problem, 600);
        Require(options.record != options.screenshot || !problem.empty(),
                "one file for the recording and the picture got through");
    }
    Require(scene::SceneCatalog::Find(options.scene) != nullptr, "an unknown scene got through");
    const bool windowChosen = options.windowWidth != 0 || options.windowHeight != 0;
    if (windowChosen) {
        Require(options.windowWidth >= 100 && options.windowWidth <= 16384 &&
                    options.windowHeight >= 100 && options.windowHeight <= 16384,
                "a window size outside 100 to 16384 got through");
    }
    return 0;
}
