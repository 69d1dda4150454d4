#pragma once

#include <SDL.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/Color32.h"

namespace engine {

class Sprite;

/// Draws sprites and plain rectangles with one SDL renderer, both the world's and the UI's.
///
/// On a GPU renderer it hands SDL the whole sprite to scale and turn. SDL's software renderer
/// (headless runs, and windows without a GPU) is per-pixel, and its scaling and turning make a
/// temporary surface per draw, so there it keeps to its fast paths: an opaque white area is a
/// fill; a sprite is drawn from a copy already scaled to its pixel size (one per sprite, part and
/// size, made once the size has held for a few frames, shared by every object that draws it),
/// tinted by colour mod; a sprite that really turns is turned into a texture of its own drawer
/// slot, made again only when its turn, size or picture changes. Sizes that change every frame
/// (a grow or shrink tween) are scaled into a reused scratch texture. Steady frames allocate
/// nothing.
class SpriteDrawer {
public:
    /// The drawer of `renderer`, made on first use.
    static SpriteDrawer& For(SDL_Renderer* renderer);
    /// Frees the drawer of `renderer` and its textures; the renderer's owner calls it (through
    /// Sprite::ForgetRenderer) before destroying the renderer.
    static void Forget(SDL_Renderer* renderer);
    /// Draw everything straight through SDL (the whole sprite scaled and turned by SDL), as a
    /// reference to compare the fast paths with.
    static void SetDirect(bool direct);

    /// Where and how to draw, in the renderer's logical pixels (y down).
    struct Placement {
        SDL_FRect destination;
        /// Clockwise, about `center` (relative to the destination's top-left).
        double degrees = 0.0;
        SDL_FPoint center{0.0f, 0.0f};
        bool mirrorX = false;
        bool mirrorY = false;
    };

    /// Called once per drawn frame, before anything is drawn.
    void BeginFrame();
    /// Draws `part` of `sprite` (null: all of it), tinted and faded by `tint`. `turnKey` names
    /// the drawer slot that keeps its turned picture (a stable id of the drawing object; 0 when
    /// it never turns). False when nothing could be drawn.
    bool Draw(const Sprite& sprite, const SDL_Rect* part, const Placement& placement, Color32 tint,
              std::uint64_t turnKey = 0);
    /// A plain rectangle, blended when not opaque.
    void Fill(const SDL_FRect& rect, Color32 color);

    /// What the last frames cost, for tests and benchmarks.
    struct Counts {
        int scaledTextures = 0;  // scaled copies kept
        int turnedSlots = 0;     // turned pictures kept
        int turnsMade = 0;       // turned pictures made again, since the last BeginFrame
        int scratchDraws = 0;    // draws through the scratch texture, since the last BeginFrame
    };
    Counts GetCounts() const;

    ~SpriteDrawer();
    SpriteDrawer(const SpriteDrawer&) = delete;
    SpriteDrawer& operator=(const SpriteDrawer&) = delete;

private:
    explicit SpriteDrawer(SDL_Renderer* renderer);

    struct Key {
        std::uint64_t sprite;
        SDL_Rect part;
        int width;
        int height;
        Uint32 tint;  // baked into the pixels: an unmodulated blended blit is SDL's fast one
        bool operator==(const Key& other) const;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct Scaled {
        SDL_Texture* texture = nullptr;
        std::uint64_t lastFrame = 0;
    };
    // A size seen lately that has no scaled copy yet: it gets one once it has held for a few
    // frames in a row.
    struct Candidate {
        Key key{};
        std::uint64_t lastFrame = 0;
        int frames = 0;
    };
    struct Turned {
        std::uint64_t owner = 0;
        Key key{};
        int step = 0;  // the turn, in steps of kTurnStep
        bool mirrorX = false;
        bool mirrorY = false;
        SDL_Texture* texture = nullptr;
        int capacityWidth = 0;
        int capacityHeight = 0;
        SDL_Rect drawn{};  // the turned picture, relative to the unturned one's top-left pixel
        std::uint64_t lastFrame = 0;
    };

    bool DrawSoftware(const Sprite& sprite, const SDL_Rect& part, const Placement& placement,
                      Color32 tint, std::uint64_t turnKey);
    bool DrawDirect(const Sprite& sprite, const SDL_Rect* part, const Placement& placement,
                    Color32 tint);
    SDL_Texture* ScaledFor(const Sprite& sprite, const Key& key);
    // Scales `key.part` of the sprite into the scratch surface's top-left key.width x key.height,
    // tinted by key.tint.
    bool ScaleIntoScratch(const Sprite& sprite, const Key& key);
    bool DrawTurned(const Sprite& sprite, const Key& key, const SDL_Rect& pixels,
                    const Placement& placement, Color32 tint, std::uint64_t turnKey);
    // The scratch picture premultiplied, with a clear margin, into turnSource_.
    void PrepareTurnSource(int width, int height);
    bool DrawScratch(const Key& key, const SDL_Rect& pixels);
    void CopyAt(SDL_Texture* texture, const SDL_Rect& source, int x, int y);
    void EvictOverBudget();

    SDL_Renderer* renderer_;
    bool software_;
    std::uint64_t frame_ = 0;
    std::unordered_map<Key, Scaled, KeyHash> scaled_;
    std::vector<Candidate> candidates_;  // fixed size
    std::vector<Turned> turned_;
    std::vector<Uint32> turnSource_;  // premultiplied, with a clear margin
    std::unordered_map<std::uint64_t, std::size_t> turnedByOwner_;
    SDL_Surface* scratch_ = nullptr;
    SDL_Texture* scratchTexture_ = nullptr;
    int turnsMade_ = 0;
    int scratchDraws_ = 0;
};

}  // namespace engine
