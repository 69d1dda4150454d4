// A POST /v1/runs body: any bytes either give a run of one game whose every field is in range,
// whose replay parses on the run's seed and stays inside the size and frame limits, or a
// 400/413 with one printable line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "FuzzSupport.h"
#include "app/InputRecording.h"
#include "server/ReplayCodec.h"
#include "server/RunRequest.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = server::ParseRunRequest(fuzz::AsText(data, size));
    if (const auto* error = std::get_if<server::RequestError>(&parsed)) {
        Require(error->status == 400 || error->status == 413, "an unexpected status");
        fuzz::RequireShownSafely(error->message, 200);
        return 0;
    }
    const auto& run = std::get<server::RunRequest>(parsed);
    Require(!run.version.empty() && run.version.size() <= 64, "a version out of range");
    Require(run.score >= 0, "a negative score");
    Require(run.games == 1, "a run of more than one game");
    Require(run.replayText.size() <= server::kMostReplayBytes, "a replay over the size limit");
    const server::ReplayOutline outline = server::ScanReplay(run.replayText);
    Require(outline.error.empty(), "a replay taken that does not outline");
    Require(outline.lastFrame <= server::kMostReplayFrames, "a replay over the frame limit");
    const auto replay = app::InputRecording::Parse(run.replayText);
    Require(std::holds_alternative<app::InputRecording>(replay),
            "a replay taken that does not parse");
    Require(std::get<app::InputRecording>(replay).seed == run.seed, "a replay on another seed");
    Require(run.replayHash.size() == 64, "a replay without its hash");
    return 0;
}
