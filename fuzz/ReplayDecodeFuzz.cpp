// base64(zlib(replay text)) as a run brings it: any text decodes within the size limit or says
// why not, and whatever decodes outlines within the frame limit or says why not.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "server/ReplayCodec.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::AsText(data, size);
    // Both as sent (base64) and as raw zlib, so that the fuzzer reaches inflate without having
    // to learn base64 first.
    for (const server::DecodedReplay& decoded :
         {server::DecodeReplay(input), server::Inflate(input, server::kMostReplayBytes)}) {
        if (!decoded.error.empty()) {
            Require(decoded.text.empty(), "text kept beside an error");
            fuzz::RequireShownSafely(decoded.error, 200);
            continue;
        }
        Require(decoded.text.size() <= server::kMostReplayBytes, "over the size limit");
        const server::ReplayOutline outline = server::ScanReplay(decoded.text);
        if (!outline.error.empty())
            fuzz::RequireShownSafely(outline.error, 200);
        else
            Require(outline.lastFrame <= server::kMostReplayFrames, "over the frame limit");
    }
    // What the server encodes, it decodes to the same bytes.
    std::string back;
    Require(server::DecodeBase64(server::EncodeBase64(input), back) && back == input,
            "base64 does not round-trip");
    return 0;
}
