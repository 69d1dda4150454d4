#include "engine/render/Sprite.h"

#include <SDL.h>

#include <stdexcept>
#include <vector>

namespace engine {

namespace {
// Each renderer that draws a sprite gets a life number, dropped when it goes: a texture made
// under an earlier life (the renderer gone, perhaps a new one at its address) is never used or
// freed again, since the renderer freed it itself.
struct RendererLife {
    SDL_Renderer* renderer;
    std::uint64_t life;
};

// Never destroyed: sprites held by statics go at exit, after any static made after them.
std::vector<RendererLife>& Lives() {
    static auto* lives = new std::vector<RendererLife>();
    return *lives;
}

// The life of a live renderer, or 0 when it has drawn no sprite yet.
std::uint64_t LifeOf(SDL_Renderer* renderer) {
    for (const RendererLife& entry : Lives())
        if (entry.renderer == renderer) return entry.life;
    return 0;
}

std::uint64_t EnsureLife(SDL_Renderer* renderer) {
    static std::uint64_t nextLife = 1;
    if (std::uint64_t life = LifeOf(renderer)) return life;
    Lives().push_back({renderer, nextLife});
    return nextLife++;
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
    for (const Upload& upload : uploads_) {
        if (upload.texture != nullptr && LifeOf(upload.renderer) == upload.life)
            SDL_DestroyTexture(upload.texture);
    }
    SDL_FreeSurface(pixels_);
}

SDL_Texture* Sprite::TextureFor(SDL_Renderer* renderer) const {
    const std::uint64_t life = EnsureLife(renderer);
    Upload* slot = nullptr;
    for (Upload& upload : uploads_) {
        if (upload.renderer == renderer && upload.life == life) return upload.texture;
        // The texture of a renderer that has gone went with it; its entry can be reused.
        if (slot == nullptr && LifeOf(upload.renderer) != upload.life) slot = &upload;
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, pixels_);
    if (texture != nullptr) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    }
    if (slot != nullptr)
        *slot = {renderer, life, texture};
    else
        uploads_.push_back({renderer, life, texture});
    return texture;
}

void Sprite::ForgetRenderer(SDL_Renderer* renderer) {
    std::erase_if(Lives(), [&](const RendererLife& entry) { return entry.renderer == renderer; });
}

}  // namespace engine
