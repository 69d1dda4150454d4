// Draws the game's desktop icon from its own logo sprite, at build time.
//
//   icongen [--maskable RRGGBB] OUTPUT_DIR SIZE...
//
// Writes OUTPUT_DIR/<SIZE>x<SIZE>/drop-eleven.png for each SIZE (made if missing): the logo
// cropped to what it paints, centred on a square transparent canvas. With --maskable it writes
// drop-eleven-maskable.png instead: the square filled with the colour, the logo small enough
// to stay whole inside the circle of 40 % of the side that a launcher's mask always keeps. The
// sprite code is deterministic and so is the resampling, so every build writes the same bytes.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/render/PngWriter.h"
#include "engine/render/SpriteLibrary.h"

namespace {

// The share of the icon's side the logo spans, leaving the margin icon themes expect.
constexpr double kFill = 0.92;
// A maskable icon's safe circle has a radius of 40 % of its side; the logo's corners stay a
// little inside it.
constexpr double kSafeRadius = 0.40 * 0.95;
// At this side the RGBA buffer of one icon takes 1024 * 1024 * 4 bytes, 4 MiB.
constexpr int kMaxSize = 1024;

// Premultiplied RGBA in 0..1, so averaging pixels does not darken soft edges.
struct Rgba {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
};

// A copy of a surface's pixels, stored row after row without padding, so the surface is not read
// again after construction. At does no bounds check; callers keep x and y inside the picture.
class Picture {
public:
    explicit Picture(const SDL_Surface& surface) : width_(surface.w), height_(surface.h) {
        pixels_.resize(static_cast<std::size_t>(width_) * height_);
        for (int y = 0; y < height_; ++y) {
            // The pitch is in bytes and may exceed width * 4, so rows are stepped on a byte
            // pointer before the cast.
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                static_cast<const std::uint8_t*>(surface.pixels) +
                static_cast<std::ptrdiff_t>(y) * surface.pitch);
            for (int x = 0; x < width_; ++x) {
                // Sprites keep ARGB8888 with straight alpha.
                const std::uint32_t argb = row[x];
                // The shift binds tighter than the mask. For 0x80FF0000, a is 128 / 255, about
                // 0.502, and the stored red is 1.0 * 0.502.
                const double a = (argb >> 24 & 0xff) / 255.0;
                pixels_[Index(x, y)] = {(argb >> 16 & 0xff) / 255.0 * a,
                                        (argb >> 8 & 0xff) / 255.0 * a, (argb & 0xff) / 255.0 * a,
                                        a};
            }
        }
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    const Rgba& At(int x, int y) const { return pixels_[Index(x, y)]; }

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
    }

    int width_;
    int height_;
    std::vector<Rgba> pixels_;
};

// A square in source pixel coordinates. It may be fractional, start below zero or reach past the
// picture.
struct Box {
    double left;
    double top;
    double side;
};

// The square around what the picture paints (any alpha), with the margin added.
Box Frame(const Picture& picture, bool maskable) {
    int left = picture.Width(), top = picture.Height(), right = -1, bottom = -1;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            if (picture.At(x, y).a <= 0.0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {0.0, 0.0, static_cast<double>(std::max(picture.Width(), 1))};
    const double width = right + 1 - left;
    const double height = bottom + 1 - top;
    // Maskable: the painted rectangle's half diagonal is the safe radius.
    const double side = maskable ? std::hypot(width, height) / (2.0 * kSafeRadius)
                                 : std::max(width, height) / kFill;
    return {left + width / 2.0 - side / 2.0, top + height / 2.0 - side / 2.0, side};
}

// Area-weighted average of the source over each output pixel; outside the picture is clear, or
// the opaque background when there is one.
std::vector<std::uint8_t> Resample(const Picture& picture, const Box& frame, int size,
                                   const std::optional<Rgba>& background) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    const double step = frame.side / size;
    for (int oy = 0; oy < size; ++oy) {
        const double y0 = frame.top + oy * step;
        const double y1 = y0 + step;
        for (int ox = 0; ox < size; ++ox) {
            const double x0 = frame.left + ox * step;
            const double x1 = x0 + step;
            Rgba sum;
            const int firstY = std::max(0, static_cast<int>(std::floor(y0)));
            const int lastY = std::min(picture.Height() - 1, static_cast<int>(std::ceil(y1)) - 1);
            const int firstX = std::max(0, static_cast<int>(std::floor(x0)));
            const int lastX = std::min(picture.Width() - 1, static_cast<int>(std::ceil(x1)) - 1);
            for (int sy = firstY; sy <= lastY; ++sy) {
                const double dy = std::min(y1, sy + 1.0) - std::max(y0, static_cast<double>(sy));
                for (int sx = firstX; sx <= lastX; ++sx) {
                    const double dx =
                        std::min(x1, sx + 1.0) - std::max(x0, static_cast<double>(sx));
                    const double weight = dx * dy;
                    const Rgba& p = picture.At(sx, sy);
                    sum.r += p.r * weight;
                    sum.g += p.g * weight;
                    sum.b += p.b * weight;
                    sum.a += p.a * weight;
                }
            }
            const double area = step * step;
            const double a = sum.a / area;
            auto byte = [](double v) {
                return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
            };
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(oy) * size + ox) * 4];
            if (background) {
                // The logo over the opaque colour (premultiplied: the colour shows through by
                // what the logo leaves).
                out[0] = byte(sum.r / area + background->r * (1.0 - a));
                out[1] = byte(sum.g / area + background->g * (1.0 - a));
                out[2] = byte(sum.b / area + background->b * (1.0 - a));
                out[3] = 255;
                continue;
            }
            out[0] = a > 0.0 ? byte(sum.r / sum.a) : 0;
            out[1] = a > 0.0 ? byte(sum.g / sum.a) : 0;
            out[2] = a > 0.0 ? byte(sum.b / sum.a) : 0;
            out[3] = byte(a);
        }
    }
    return rgba;
}

// The whole text must be a number: "64px" stops at the p and fails, and so does "". A value too
// large for long saturates and then fails the upper bound. size is written only on success.
bool ParseSize(const char* text, int& size) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > kMaxSize) return false;
    size = static_cast<int>(value);
    return true;
}

// "RRGGBB" as an opaque colour.
bool ParseColour(const char* text, Rgba& colour) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (std::string_view(text).size() != 6 || end != text + 6) return false;
    colour = {(value >> 16 & 0xff) / 255.0, (value >> 8 & 0xff) / 255.0, (value & 0xff) / 255.0,
              1.0};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::optional<Rgba> background;
    if (argc > 2 && std::string_view(argv[1]) == "--maskable") {
        Rgba colour;
        if (!ParseColour(argv[2], colour)) {
            std::fprintf(stderr, "icongen: \"%s\" is not a colour RRGGBB\n", argv[2]);
            return 2;
        }
        background = colour;
        first = 3;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: icongen [--maskable RRGGBB] OUTPUT_DIR SIZE...\n");
        return 2;
    }
    std::vector<int> sizes;
    for (int i = first + 1; i < argc; ++i) {
        int size = 0;
        if (!ParseSize(argv[i], size)) {
            std::fprintf(stderr, "icongen: \"%s\" is not a size from 1 to %d\n", argv[i], kMaxSize);
            return 2;
        }
        sizes.push_back(size);
    }

    const auto logo = engine::SpriteLibrary::Logo();
    const Picture picture(*logo->Pixels());
    const Box frame = Frame(picture, background.has_value());
    const std::filesystem::path root = argv[first];
    const char* file = background ? "drop-eleven-maskable.png" : "drop-eleven.png";
    for (int size : sizes) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        std::error_code error;
        std::filesystem::create_directories(root / name, error);
        if (error) {
            std::fprintf(stderr, "icongen: cannot make %s: %s\n", (root / name).c_str(),
                         error.message().c_str());
            return 1;
        }
        const std::vector<std::uint8_t> rgba = Resample(picture, frame, size, background);
        if (!engine::PngWriter::Write(root / name / file, size, size, rgba.data(), size * 4, true))
            return 1;
    }
    return 0;
}
