// The replay file: any bytes either give a recording a run can play back (frames from 0, the
// state while the scene loads, that never go back; every position inside the view) or one
// short, printable line saying what is wrong.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "FuzzSupport.h"
#include "app/InputRecording.h"
#include "engine/render/Screen.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ScratchDir::Clear();
    const fuzz::fs::path file = fuzz::ScratchDir::Path() / "run.replay";
    fuzz::WriteBytes(file, fuzz::AsText(data, size));

    const auto loaded = app::InputRecording::Load(file);
    if (const auto* error = std::get_if<std::string>(&loaded)) {
        fuzz::RequireShownSafely(*error, 400);
        return 0;
    }
    const auto& recording = std::get<app::InputRecording>(loaded);
    std::uint64_t lastFrame = 0;
    for (const auto& event : recording.events) {
        Require(event.frame >= lastFrame, "frames go back");
        lastFrame = event.frame;
        Require(std::isfinite(event.x) && std::isfinite(event.y), "a position is not finite");
        Require(event.x >= 0 && event.x <= static_cast<float>(engine::Screen::Width()) &&
                    event.y >= 0 && event.y <= static_cast<float>(engine::Screen::Height()),
                "a position is outside the view");
    }
    return 0;
}
