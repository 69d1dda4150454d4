#pragma once

#include "engine/ui/RectFrame.h"
#include "engine/ui/TextRasterizer.h"

struct SDL_Renderer;

namespace engine {

class FontCache;
class Image;
class Text;

/// Draws UI elements with SDL in the 1080x1920 logical pixels (y down there, so screen
/// rects are flipped once here).
class CanvasPainter {
public:
    explicit CanvasPainter(FontCache& fonts) : rasterizer_(fonts) {}

    /// `alpha` is the product of the canvas groups above the element.
    void DrawImage(SDL_Renderer* renderer, const Image& image, const RectFrame& frame, float alpha);
    /// Makes the text's picture again first when it changed.
    void DrawText(SDL_Renderer* renderer, Text& text, const RectFrame& frame, float alpha);
    /// Makes the text's picture again when it changed, without drawing it.
    void Prepare(SDL_Renderer* renderer, Text& text);
    /// Where DrawText puts the text's picture last made in `frame` (screen pixels, y up):
    /// aligned in the rect, scaled down evenly when wider than the rect less its margins.
    static Rectangle Placement(const Text& text, const RectFrame& frame);

private:
    TextRasterizer rasterizer_;
};

}  // namespace engine
