#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Vector2.h"
#include "engine/render/SpriteBorder.h"

struct SDL_Surface;
struct SDL_Rect;
struct SDL_Texture;
struct SDL_Renderer;

namespace engine {

/// A picture: RGBA pixels kept in memory, uploaded to a texture of whichever renderer draws
/// it (once per renderer). Sprites are shared, immutable once made.
class Sprite {
public:
    /// Takes ownership of `pixels` (any format; kept as ARGB8888). `pixelsPerUnit` sets its
    /// size in the world; `pivot` (0..1 from the bottom-left) is the point placed at the
    /// object's position. `border` marks the edges that a 9-sliced draw keeps unstretched.
    /// `round` says the picture looks the same turned or mirrored about its centre (a plain
    /// disc or ring), so a renderer may skip turning it, which is costly in software.
    static std::shared_ptr<const Sprite> FromSurface(std::string name, SDL_Surface* pixels,
                                                     float pixelsPerUnit = 100.0f,
                                                     Vector2 pivot = {0.5f, 0.5f},
                                                     SpriteBorder border = {}, bool round = false);
    ~Sprite();
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    const std::string& Name() const { return name_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    float PixelsPerUnit() const { return pixelsPerUnit_; }
    Vector2 Pivot() const { return pivot_; }
    /// Pixels at each edge that stay unstretched when the sprite is drawn 9-sliced.
    SpriteBorder Border() const { return border_; }
    /// Looks the same turned or mirrored about its centre.
    bool Round() const { return round_; }
    /// Size in world units at scale 1.
    Vector2 WorldSize() const { return {width_ / pixelsPerUnit_, height_ / pixelsPerUnit_}; }
    SDL_Surface* Pixels() const { return pixels_; }
    /// Unique among all sprites ever made (an address can be reused, this cannot).
    std::uint64_t Serial() const { return serial_; }
    /// Every pixel of `part` (the whole picture, or the middle between its borders) is opaque
    /// white, so a tinted draw of it is a plain rectangle.
    bool IsOpaqueWhite(const SDL_Rect& part) const;
    /// The texture for `renderer`, made on first use. Blended, linear filtering.
    SDL_Texture* TextureFor(SDL_Renderer* renderer) const;

    /// Renderers call this just before they go, so no sprite uses or frees a texture of a dead
    /// renderer (a new renderer may reuse the old one's address). Textures of the other
    /// renderers stay.
    static void ForgetRenderer(SDL_Renderer* renderer);

private:
    Sprite(std::string name, SDL_Surface* pixels, float pixelsPerUnit, Vector2 pivot,
           SpriteBorder border, bool round);

    std::string name_;
    SDL_Surface* pixels_;
    int width_;
    int height_;
    float pixelsPerUnit_;
    Vector2 pivot_;
    SpriteBorder border_;
    bool round_;
    std::uint64_t serial_;
    bool opaqueWhite_;
    bool opaqueWhiteMiddle_;
    // One texture per renderer that drew the sprite, named by the renderer's life (see
    // Sprite.cpp): an entry of a renderer that has gone is never used, only overwritten.
    struct Upload {
        SDL_Renderer* renderer;
        std::uint64_t life;
        SDL_Texture* texture;
    };
    mutable std::vector<Upload> uploads_;
};

}  // namespace engine
