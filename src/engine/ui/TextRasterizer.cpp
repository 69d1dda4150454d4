/*
 * Turns marked-up text into one surface in two passes over the same runs. The first measures each
 * run and gathers its line's width, ascent and height, which together fix the picture's size. The
 * second draws each run at an x that starts from the line's alignment and moves right by the
 * measured widths. Runs, widths and lines are members refilled on each call, with runWidths_
 * matching runs_ index for index, so two calls on one rasterizer must not overlap.
 */
#include "engine/ui/TextRasterizer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>

#include "engine/ui/FontCache.h"

namespace engine {

namespace {
// Fades the picture of one run by its own colour's alpha (a <color=#RRGGBBAA> tag).
void ScaleAlpha(SDL_Surface* surface, std::uint8_t alpha) {
    if (SDL_LockSurface(surface) != 0) return;
    for (int y = 0; y < surface->h; ++y) {
        auto* row =
            reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            // Needs 32-bit pixels with alpha in the top byte. A glyph alpha of 200 under a run
            // alpha of 128 becomes 200 * 128 / 255 = 100.
            Uint32 a = (row[x] >> 24) * alpha / 255u;
            row[x] = (row[x] & 0x00ffffffu) | (a << 24);
        }
    }
    SDL_UnlockSurface(surface);
}
}  // namespace

SDL_Surface* TextRasterizer::Rasterize(std::string_view text, int fontSize, Color32 color,
                                       bool bold, HorizontalAlignment alignment) {
    RichText::Parse(text, fontSize, color, bold, runs_);
    runWidths_.assign(runs_.size(), 0);
    lines_.clear();

    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const TextRun& run = runs_[i];
        if (static_cast<int>(lines_.size()) <= run.line) lines_.resize(run.line + 1);
        Line& line = lines_[run.line];
        TTF_Font* font = fonts_.Get(run.size, run.bold);
        if (font == nullptr) continue;
        // Font metrics count before the empty-run check, so a blank line that carries an empty run
        // still takes up height.
        line.ascent = std::max(line.ascent, TTF_FontAscent(font));
        line.height = std::max(line.height, TTF_FontLineSkip(font));
        if (run.length == 0) continue;
        scratch_.assign(text.substr(run.offset, run.length));
        int width = 0;
        int height = 0;
        // On failure the width stays 0, and the drawing pass then skips the run without moving x.
        if (TTF_SizeUTF8(font, scratch_.c_str(), &width, &height) == 0) runWidths_[i] = width;
        line.width += runWidths_[i];
    }

    int width = 0;
    int height = 0;
    for (const Line& line : lines_) {
        width = std::max(width, line.width);
        height += line.height;
    }
    if (width <= 0 || height <= 0) return nullptr;

    SDL_Surface* picture =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (picture == nullptr) return nullptr;
    SDL_FillRect(picture, nullptr, 0);

    int top = 0;
    int x = 0;
    int currentLine = -1;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const TextRun& run = runs_[i];
        const Line& line = lines_[run.line];
        if (run.line != currentLine) {
            for (int skipped = currentLine + 1; skipped <= run.line; ++skipped) {
                if (skipped > 0) top += lines_[skipped - 1].height;
            }
            currentLine = run.line;
            // In a picture 100 wide, a line of 60 has 40 to spare and starts at 0, 20 or 40.
            int slack = width - line.width;
            x = alignment == HorizontalAlignment::Left     ? 0
                : alignment == HorizontalAlignment::Center ? slack / 2
                                                           : slack;
        }
        if (run.length == 0 || runWidths_[i] == 0) continue;
        TTF_Font* font = fonts_.Get(run.size, run.bold);
        scratch_.assign(text.substr(run.offset, run.length));
        SDL_Surface* glyphs = TTF_RenderUTF8_Blended(font, scratch_.c_str(),
                                                     {run.color.r, run.color.g, run.color.b, 255});
        if (glyphs != nullptr) {
            if (run.color.a < 255) ScaleAlpha(glyphs, run.color.a);
            // Copy rather than blend: runs do not overlap, and blending onto the transparent
            // picture would darken the glyph edges.
            SDL_SetSurfaceBlendMode(glyphs, SDL_BLENDMODE_NONE);
            // Puts mixed sizes on one baseline: with a line ascent of 30, a run of ascent 20
            // starts 10 pixels lower.
            SDL_Rect at{x, top + line.ascent - TTF_FontAscent(font), glyphs->w, glyphs->h};
            SDL_BlitSurface(glyphs, nullptr, picture, &at);
            SDL_FreeSurface(glyphs);
        }
        x += runWidths_[i];
    }
    return picture;
}

}  // namespace engine
