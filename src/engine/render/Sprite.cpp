#include "engine/render/Sprite.h"

#include <SDL.h>

#include <stdexcept>
#include <vector>

#include "engine/render/SpriteDrawer.h"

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

bool AllOpaqueWhite(const SDL_Surface* pixels, const SDL_Rect& area) {
    if (area.w <= 0 || area.h <= 0) return false;
    for (int y = area.y; y < area.y + area.h; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(pixels->pixels) +
                                            static_cast<std::ptrdiff_t>(y) * pixels->pitch);
        for (int x = area.x; x < area.x + area.w; ++x)
            if (row[x] != 0xFFFFFFFFu) return false;
    }
    return true;
}

SDL_Rect MiddleOf(int width, int height, SpriteBorder border) {
    return {border.left, border.top, width - border.left - border.right,
            height - border.top - border.bottom};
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
      round_(round) {
    static std::uint64_t nextSerial = 1;
    serial_ = nextSerial++;
    opaqueWhite_ = AllOpaqueWhite(pixels, {0, 0, width_, height_});
    opaqueWhiteMiddle_ = AllOpaqueWhite(pixels, MiddleOf(width_, height_, border));
}

bool Sprite::IsOpaqueWhite(const SDL_Rect& part) const {
    const SDL_Rect whole{0, 0, width_, height_};
    if (SDL_RectEquals(&part, &whole)) return opaqueWhite_;
    const SDL_Rect middle = MiddleOf(width_, height_, border_);
    return SDL_RectEquals(&part, &middle) && opaqueWhiteMiddle_;
}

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
    SpriteDrawer::Forget(renderer);
    std::erase_if(Lives(), [&](const RendererLife& entry) { return entry.renderer == renderer; });
}

}  // namespace engine
