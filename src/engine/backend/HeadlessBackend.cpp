/*
 * Sets up and frees an SDL software renderer that draws into a surface in memory, so no window is
 * opened.
 */
#include "engine/backend/HeadlessBackend.h"

#include <SDL.h>

#include <stdexcept>
#include <string>

#include "engine/backend/SdlWindowBackend.h"
#include "engine/render/Sprite.h"

namespace engine {

HeadlessBackend::HeadlessBackend(double frameSeconds) : frameSeconds_(frameSeconds) {
    image_ = SDL_CreateRGBSurfaceWithFormat(0, SdlWindowBackend::kReferenceWidth,
                                            SdlWindowBackend::kReferenceHeight, 32,
                                            SDL_PIXELFORMAT_ARGB8888);
    // Skipped when the surface is null, so the single check below catches either failure.
    if (image_ != nullptr) renderer_ = SDL_CreateSoftwareRenderer(image_);
    if (renderer_ == nullptr)
        throw std::runtime_error(std::string("cannot make the offscreen image: ") + SDL_GetError());
}

HeadlessBackend::~HeadlessBackend() {
    Sprite::ForgetRenderer(renderer_);
    // The renderer draws into the surface, so it goes first.
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(image_);
}

}  // namespace engine
