#include "engine/render/Sprite.h"

#include <SDL.h>

#include <stdexcept>

namespace engine {

namespace {
// Moves on whenever a renderer goes; a texture made in an older epoch is never used again.
std::uint64_t& Epoch() {
    static std::uint64_t epoch = 1;
    return epoch;
}
}  // namespace

std::shared_ptr<const Sprite> Sprite::FromSurface(std::string name, SDL_Surface* pixels,
                                                  float pixelsPerUnit, Vector2 pivot,
                                                  SpriteBorder border, bool round) {
    if (pixels == nullptr) throw std::invalid_argument("Sprite \"" + name + "\" has no pixels");
    if (pixels->format->format != SDL_PIXELFORMAT_ARGB8888) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(pixels, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(pixels);
        pixels = converted;
        if (pixels == nullptr)
            throw std::runtime_error("Sprite \"" + name + "\": " + SDL_GetError());
    }
    return std::shared_ptr<const Sprite>(
        new Sprite(std::move(name), pixels, pixelsPerUnit, pivot, border, round));
}

Sprite::Sprite(std::string name, SDL_Surface* pixels, float pixelsPerUnit, Vector2 pivot,
               SpriteBorder border, bool round)
    : name_(std::move(name)),
      pixels_(pixels),
      width_(pixels->w),
      height_(pixels->h),
      pixelsPerUnit_(pixelsPerUnit),
      pivot_(pivot),
      border_(border),
      round_(round) {}

Sprite::~Sprite() {
    if (texture_ != nullptr && textureEpoch_ == Epoch()) SDL_DestroyTexture(texture_);
    SDL_FreeSurface(pixels_);
}

SDL_Texture* Sprite::TextureFor(SDL_Renderer* renderer) const {
    if (texture_ != nullptr && textureRenderer_ == renderer && textureEpoch_ == Epoch())
        return texture_;
    if (texture_ != nullptr && textureEpoch_ == Epoch()) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTextureFromSurface(renderer, pixels_);
    if (texture_ != nullptr) {
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
    }
    textureRenderer_ = renderer;
    textureEpoch_ = Epoch();
    return texture_;
}

void Sprite::ForgetRenderer(SDL_Renderer* /*renderer*/) {
    ++Epoch();
}

}  // namespace engine
