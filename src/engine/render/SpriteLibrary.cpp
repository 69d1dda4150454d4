#include "engine/render/SpriteLibrary.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Color.h"

namespace engine {

namespace {

// Signed distances in pixels (negative inside), in image coordinates (y down).
float Circle(Vector2 p, Vector2 center, float radius) {
    return (p - center).Length() - radius;
}

float Capsule(Vector2 p, Vector2 a, Vector2 b, float radius) {
    Vector2 ab = b - a;
    Vector2 ap = p - a;
    float t = std::clamp((ap.x * ab.x + ap.y * ab.y) / (ab.x * ab.x + ab.y * ab.y), 0.0f, 1.0f);
    return (ap - ab * t).Length() - radius;
}

float RoundedBox(Vector2 p, Vector2 center, Vector2 half, float radius) {
    float qx = std::fabs(p.x - center.x) - (half.x - radius);
    float qy = std::fabs(p.y - center.y) - (half.y - radius);
    float outside = Vector2{std::max(qx, 0.0f), std::max(qy, 0.0f)}.Length();
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Coverage of a pixel by a shape whose edge is `distance` away: a ramp one pixel wide, or
// `blur` pixels wide (smoothed) for soft shapes.
float Coverage(float distance, float blur = 1.0f) {
    float t = std::clamp(0.5f - distance / blur, 0.0f, 1.0f);
    return blur > 1.0f ? t * t * (3.0f - 2.0f * t) : t;
}

// How a shape joins what is painted already.
enum class Blend {
    Over,    // in front
    Behind,  // behind: shows only where the canvas is not yet opaque
    Erase,   // cuts its shape out
};

// A float image with premultiplied alpha, painted shape by shape.
class Canvas {
public:
    Canvas(int width, int height)
        : width_(width), height_(height), rgba_(static_cast<std::size_t>(width) * height * 4) {}

    template <class Shape>
    void Paint(const Shape& distanceAt, Color color, float blur = 1.0f, Blend blend = Blend::Over) {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                Vector2 center{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
                float alpha = color.a * Coverage(distanceAt(center), blur);
                if (alpha <= 0.0f) continue;
                float* pixel = &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
                if (blend == Blend::Erase) {
                    for (int c = 0; c < 4; ++c)
                        pixel[c] *= 1.0f - alpha;
                    continue;
                }
                const float source[4] = {color.r * alpha, color.g * alpha, color.b * alpha, alpha};
                float sourceWeight = blend == Blend::Over ? 1.0f : 1.0f - pixel[3];
                float canvasWeight = blend == Blend::Over ? 1.0f - alpha : 1.0f;
                for (int c = 0; c < 4; ++c)
                    pixel[c] = source[c] * sourceWeight + pixel[c] * canvasWeight;
            }
        }
    }

    /// Straight-alpha ARGB8888; fully clear pixels take `clearColor`, so filtering at the
    /// edges blends toward the shape's own colour instead of toward black.
    std::shared_ptr<const Sprite> ToSprite(const std::string& name, float pixelsPerUnit,
                                           Vector2 pivot, SpriteBorder border = {},
                                           Color clearColor = Color::White(),
                                           bool round = false) const {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface == nullptr)
            throw std::runtime_error("sprite \"" + name + "\": " + SDL_GetError());
        auto byte = [](float v) {
            return static_cast<Uint32>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
        };
        for (int y = 0; y < height_; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                                  static_cast<std::ptrdiff_t>(y) * surface->pitch);
            for (int x = 0; x < width_; ++x) {
                const float* p = &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
                float a = p[3];
                Color c = a > 0.0f ? Color{p[0] / a, p[1] / a, p[2] / a, a} : clearColor;
                row[x] = byte(a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
            }
        }
        return Sprite::FromSurface(name, surface, pixelsPerUnit, pivot, border, round);
    }

private:
    int width_;
    int height_;
    std::vector<float> rgba_;
};

constexpr int kDiscPixels = 256;
// The edge (distance 0) sits a pixel inside the image, so the whole ramp fits; the sprite's
// units are set so that this edge is exactly one unit across.
constexpr float kDiscRadius = kDiscPixels / 2.0f - 1.0f;
constexpr float kDiscPixelsPerUnit = 2.0f * kDiscRadius;
constexpr Vector2 kDiscCenter{kDiscPixels / 2.0f, kDiscPixels / 2.0f};

}  // namespace

std::shared_ptr<const Sprite> SpriteLibrary::Disc() {
    static const std::shared_ptr<const Sprite> disc = [] {
        Canvas canvas(kDiscPixels, kDiscPixels);
        canvas.Paint([](Vector2 p) { return Circle(p, kDiscCenter, kDiscRadius); }, Color::White());
        return canvas.ToSprite("Disc", kDiscPixelsPerUnit, {0.5f, 0.5f}, {}, Color::White(), true);
    }();
    return disc;
}

std::shared_ptr<const Sprite> SpriteLibrary::Ring(float thickness) {
    static std::map<int, std::shared_ptr<const Sprite>> rings;
    // Thicknesses closer than a thousandth of a unit share a sprite.
    int key = static_cast<int>(std::lround(std::clamp(thickness, 0.001f, 0.5f) * 1000.0f));
    auto& ring = rings[key];
    if (!ring) {
        float band = static_cast<float>(key) / 1000.0f * kDiscPixelsPerUnit;
        float middle = kDiscRadius - band / 2.0f;
        Canvas canvas(kDiscPixels, kDiscPixels);
        canvas.Paint(
            [&](Vector2 p) { return std::fabs((p - kDiscCenter).Length() - middle) - band / 2.0f; },
            Color::White());
        ring = canvas.ToSprite("Ring " + std::to_string(key) + "/1000", kDiscPixelsPerUnit,
                               {0.5f, 0.5f}, {}, Color::White(), true);
    }
    return ring;
}

std::shared_ptr<const Sprite> SpriteLibrary::RoundedRect() {
    static const std::shared_ptr<const Sprite> rect = [] {
        constexpr int kSize = 72;
        constexpr float kCornerRadius = 28.0f;
        // The edge runs half a pixel inside the image; the corners' ramps end by here.
        constexpr int kBorder = 30;
        Canvas canvas(kSize, kSize);
        constexpr float kHalf = kSize / 2.0f - 0.5f;
        canvas.Paint(
            [](Vector2 p) {
                return RoundedBox(p, {kSize / 2.0f, kSize / 2.0f}, {kHalf, kHalf}, kCornerRadius);
            },
            Color::White());
        return canvas.ToSprite("RoundedRect", 100.0f, {0.5f, 0.5f},
                               {kBorder, kBorder, kBorder, kBorder});
    }();
    return rect;
}

std::shared_ptr<const Sprite> SpriteLibrary::WhiteSquare() {
    static const std::shared_ptr<const Sprite> square = [] {
        Canvas canvas(4, 4);
        canvas.Paint([](Vector2) { return -1.0f; }, Color::White());
        return canvas.ToSprite("WhiteSquare", 4.0f, {0.5f, 0.5f});
    }();
    return square;
}

std::shared_ptr<const Sprite> SpriteLibrary::Hand() {
    static const std::shared_ptr<const Sprite> hand = [] {
        constexpr int kSize = 256;
        constexpr float kOutline = 6.0f;
        const Color fill = Color::White();
        const Color ink{0.16f, 0.16f, 0.2f, 1.0f};
        Canvas canvas(kSize, kSize);
        // Each part gets its outline then its fill, so parts in front keep a visible edge.
        auto part = [&](auto distanceAt) {
            canvas.Paint([&](Vector2 p) { return distanceAt(p) - kOutline; }, ink);
            canvas.Paint(distanceAt, fill);
        };
        constexpr Vector2 kTip{112.0f, 14.0f};
        constexpr float kFinger = 21.0f;
        part([](Vector2 p) { return RoundedBox(p, {138, 228}, {40, 20}, 8); });   // cuff
        part([](Vector2 p) { return RoundedBox(p, {140, 168}, {56, 52}, 30); });  // palm
        // Curled fingers, knuckles showing along the top of the palm.
        part([](Vector2 p) { return Capsule(p, {150, 122}, {162, 150}, 19); });
        part([](Vector2 p) { return Capsule(p, {178, 130}, {186, 156}, 17); });
        part([](Vector2 p) { return Capsule(p, {202, 142}, {204, 164}, 14); });
        part([&](Vector2 p) {
            return Capsule(p, {kTip.x, kTip.y + kFinger}, {114, 150}, kFinger);
        });
        part([](Vector2 p) { return Capsule(p, {100, 190}, {62, 148}, 18); });  // thumb
        return canvas.ToSprite("Hand", static_cast<float>(kSize),
                               {kTip.x / kSize, 1.0f - kTip.y / kSize}, {}, ink);
    }();
    return hand;
}

std::shared_ptr<const Sprite> SpriteLibrary::Logo() {
    static const std::shared_ptr<const Sprite> logo = [] {
        constexpr int kWidth = 640;
        constexpr int kHeight = 400;
        constexpr float kRadius = 130.0f;
        constexpr Vector2 kLeft{245.0f, 185.0f};
        constexpr Vector2 kRight{395.0f, 185.0f};
        const Color warm{1.0f, 0.56f, 0.18f, 1.0f};
        const Color cool{0.22f, 0.74f, 0.86f, 1.0f};
        const Vector2 drop{0.0f, 22.0f};
        Canvas canvas(kWidth, kHeight);
        auto disc = [&](Vector2 center, Color color) {
            canvas.Paint([&](Vector2 p) { return Circle(p, center, kRadius); }, color);
            // A soft light on the upper left gives the disc some roundness.
            canvas.Paint(
                [&](Vector2 p) {
                    return Circle(p, center + Vector2{-42, -46}, 34);
                },
                {1.0f, 1.0f, 1.0f, 0.35f}, 28.0f);
        };
        disc(kLeft, warm);
        // A thin gap where the discs overlap keeps them apart.
        canvas.Paint([&](Vector2 p) { return Circle(p, kRight, kRadius + 7.0f); }, Color::White(),
                     1.0f, Blend::Erase);
        disc(kRight, cool);
        canvas.Paint(
            [&](Vector2 p) {
                return std::min(Circle(p, kLeft + drop, kRadius),
                                Circle(p, kRight + drop, kRadius));
            },
            {0.0f, 0.0f, 0.0f, 0.45f}, 36.0f, Blend::Behind);
        return canvas.ToSprite("Logo", 100.0f, {0.5f, 0.5f}, {}, Color::Black());
    }();
    return logo;
}

}  // namespace engine
