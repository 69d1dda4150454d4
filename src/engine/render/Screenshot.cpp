#include "engine/render/Screenshot.h"

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/MessageText.h"
#include "engine/render/PngWriter.h"

namespace engine {

bool Screenshot::SavePng(SDL_Renderer* renderer, const std::filesystem::path& path) {
    auto fail = [&](const std::string& why) {
        Log::Error("screenshot " +
                   MessageText::Quoted(path.string(), MessageText::kMostShownOfPath) + ": " + why);
        return false;
    };
    if (renderer == nullptr) return fail("no renderer to read from");
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0 || width <= 0 || height <= 0)
        return fail(std::string("cannot size the frame: ") + SDL_GetError());

    // With a logical size SDL reads only the letterboxed view, placed where it is on the output
    // when asked for the whole output; what it leaves alone are the bars, black on screen.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    const SDL_Rect whole{0, 0, width, height};
    if (SDL_RenderReadPixels(renderer, &whole, SDL_PIXELFORMAT_RGBA32, pixels.data(), width * 4) !=
        0)
        return fail(std::string("cannot read the frame: ") + SDL_GetError());
    return PngWriter::Write(path, width, height, pixels.data(), width * 4, false);
}

}  // namespace engine
