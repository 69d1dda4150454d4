/*
 * Turns UI images and texts into draw calls. An image becomes a plain fill, a nine-slice or one
 * stretched sprite, all sent through SpriteDrawer. A text is first rasterized into a texture kept
 * on the Text itself, then placed in its rect and copied to the renderer. Rects keep y up through
 * all layout steps and are flipped by ToSdl just before drawing.
 */
#include "engine/ui/CanvasPainter.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/backend/SdlWindowBackend.h"
#include "engine/core/Color32.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteDrawer.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

constexpr float kScreenHeight = static_cast<float>(SdlWindowBackend::kReferenceHeight);

// Clamping first keeps an overbright 1.2 from wrapping round in the byte; 0.25 gives 63.75,
// rounded to 64.
Uint8 Byte(float value) {
    return static_cast<Uint8>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Screen rect (y up) to SDL's logical pixels (y down).
SDL_FRect ToSdl(const Rectangle& rect) {
    // SDL wants the top edge, while rect.y is the bottom one: on a 1920 high screen, y 100 with
    // height 50 becomes 1770.
    return {rect.x, kScreenHeight - (rect.y + rect.height), rect.width, rect.height};
}

// Draws up to nine cells whose neighbours share their cut lines. Source cuts use raw border
// pixels, target cuts the scaled ones.
void DrawSliced(SpriteDrawer& drawer, const Sprite& sprite, const RectFrame& frame,
                const SDL_FRect& dst, Color32 tint) {
    SpriteBorder border = sprite.Border();
    float sx = std::fabs(frame.scale.x);
    float sy = std::fabs(frame.scale.y);
    float left = static_cast<float>(border.left) * sx;
    float right = static_cast<float>(border.right) * sx;
    float bottom = static_cast<float>(border.bottom) * sy;
    float top = static_cast<float>(border.top) * sy;
    // Corners that do not fit shrink together, keeping their proportions along each axis.
    if (left + right > dst.w && left + right > 0.0f) {
        // Borders 40 and 80 in a width of 60 give fit 0.5, so 20 and 40; the middle column is left
        // with no width and is skipped below.
        float fit = dst.w / (left + right);
        left *= fit;
        right *= fit;
    }
    // Fitted apart from the width, so a corner may be squeezed along one axis only.
    if (top + bottom > dst.h && top + bottom > 0.0f) {
        float fit = dst.h / (top + bottom);
        top *= fit;
        bottom *= fit;
    }
    int w = sprite.Width();
    int h = sprite.Height();
    // Columns and rows of the source (y down: the top border comes first) and the target.
    const int srcX[4] = {0, border.left, w - border.right, w};
    const int srcY[4] = {0, border.top, h - border.bottom, h};
    const float dstX[4] = {dst.x, dst.x + left, dst.x + dst.w - right, dst.x + dst.w};
    const float dstY[4] = {dst.y, dst.y + top, dst.y + dst.h - bottom, dst.y + dst.h};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            SDL_Rect src{srcX[column], srcY[row], srcX[column + 1] - srcX[column],
                         srcY[row + 1] - srcY[row]};
            SDL_FRect to{dstX[column], dstY[row], dstX[column + 1] - dstX[column],
                         dstY[row + 1] - dstY[row]};
            // A zero border gives an empty cell, and borders that overlap in the sprite a negative
            // one: width 32 with 20 on both sides leaves -8.
            if (src.w <= 0 || src.h <= 0 || to.w <= 0.0f || to.h <= 0.0f) continue;
            drawer.Draw(sprite, &src, {to}, tint);
        }
    }
}

}  // namespace

void CanvasPainter::DrawImage(SDL_Renderer* renderer, const Image& image, const RectFrame& frame,
                              float alpha) {
    Uint8 a = Byte(image.color.a * alpha);
    if (a == 0) return;
    Rectangle rect = frame.Screen();
    if (rect.width <= 0.0f || rect.height <= 0.0f) return;
    SDL_FRect dst = ToSdl(rect);
    Uint8 r = Byte(image.color.r);
    Uint8 g = Byte(image.color.g);
    Uint8 b = Byte(image.color.b);

    if (!image.sprite) {
        SpriteDrawer::For(renderer).Fill(dst, {r, g, b, a});
        return;
    }
    const Sprite& sprite = *image.sprite;
    SpriteDrawer& drawer = SpriteDrawer::For(renderer);
    const Color32 tint{r, g, b, a};

    // Leaves before the aspect fit and the mirroring, so neither affects a sliced image.
    if (image.type == ImageType::Sliced) {
        DrawSliced(drawer, sprite, frame, dst, tint);
        return;
    }
    if (image.preserveAspect && sprite.Width() > 0 && sprite.Height() > 0) {
        // A 200x100 sprite in a 300x300 rect has aspect 2: w is 300, h is 150, and it moves 75
        // down to sit centred.
        float aspect = static_cast<float>(sprite.Width()) / static_cast<float>(sprite.Height());
        float w = std::min(dst.w, dst.h * aspect);
        float h = w / aspect;
        dst = {dst.x + (dst.w - w) * 0.5f, dst.y + (dst.h - h) * 0.5f, w, h};
    }
    SpriteDrawer::Placement placement{dst};
    placement.mirrorX = frame.scale.x < 0.0f;
    placement.mirrorY = frame.scale.y < 0.0f;
    drawer.Draw(sprite, nullptr, placement, tint);
}

void CanvasPainter::Prepare(SDL_Renderer* renderer, Text& text) {
    if (!text.NeedsRender(renderer)) return;
    // Alpha is not passed here; DrawText applies it at each draw.
    SDL_Surface* picture = rasterizer_.Rasterize(text.text, text.fontSize, text.Rgb(), text.bold,
                                                 text.horizontalAlignment);
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    if (picture != nullptr) {
        texture = SDL_CreateTextureFromSurface(renderer, picture);
        width = picture->w;
        height = picture->h;
        // The texture holds its own copy of the pixels, so the surface goes whether or not the
        // texture was made.
        SDL_FreeSurface(picture);
        if (texture != nullptr) {
            // Without blending, SDL would ignore the alpha set in DrawText.
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
        }
    }
    // Reached on failure too, with a null texture, which DrawText skips.
    text.StoreRender(renderer, texture, width, height);
}

Rectangle CanvasPainter::Placement(const Text& text, const RectFrame& frame) {
    Rectangle rect = frame.Screen();
    float w = static_cast<float>(text.RenderedWidth()) * std::fabs(frame.scale.x);
    float h = static_cast<float>(text.RenderedHeight()) * std::fabs(frame.scale.y);
    // Within the margins, or the whole rect when they leave no room.
    const float margin = std::max(text.margin, 0.0f) * std::fabs(frame.scale.x);
    // A rect 300 wide with margin 20 at scale 1 leaves 260, so a 520x80 picture becomes 260x40
    // with inset 20. A picture that fits keeps inset 0, and so may touch the rect's edge.
    const float room = rect.width > 2.0f * margin ? rect.width - 2.0f * margin : rect.width;
    float inset = 0.0f;
    if (room > 0.0f && w > room) {
        h *= room / w;
        w = room;
        inset = (rect.width - room) * 0.5f;
    }
    const float x = text.horizontalAlignment == HorizontalAlignment::Left ? rect.x + inset
                    : text.horizontalAlignment == HorizontalAlignment::Center
                        ? rect.x + (rect.width - w) * 0.5f
                        : rect.x + rect.width - inset - w;
    // Height is never fitted: a picture 140 high in a rect of 100, set to Middle, spills 20 past
    // both edges.
    const float y = text.verticalAlignment == VerticalAlignment::Bottom ? rect.y
                    : text.verticalAlignment == VerticalAlignment::Middle
                        ? rect.y + (rect.height - h) * 0.5f
                        : rect.y + rect.height - h;
    return {x, y, w, h};
}

void CanvasPainter::DrawText(SDL_Renderer* renderer, Text& text, const RectFrame& frame,
                             float alpha) {
    // Must come first: it may replace the texture read next and the sizes Placement uses.
    Prepare(renderer, text);
    SDL_Texture* texture = text.Texture();
    if (texture == nullptr) return;
    Uint8 a = Byte(text.color.a * alpha);
    if (a == 0) return;
    SDL_SetTextureAlphaMod(texture, a);
    SDL_FRect dst = ToSdl(Placement(text, frame));
    SDL_RenderCopyF(renderer, texture, nullptr, &dst);
}

}  // namespace engine
