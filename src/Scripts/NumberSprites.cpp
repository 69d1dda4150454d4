/*
 * Draws numbers with SDL_ttf and keeps the sprites in a table indexed by the number. Get answers
 * from the table or calls Render, which checks the font file, draws an outlined and a plain copy
 * of the text and merges them into one surface. The first failure for a number of 0 or more sets a
 * flag shared by later calls: numbers already drawn are still served, the others give null.
 * Prepare fills the table ahead of play.
 */
#include "Scripts/NumberSprites.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <string>
#include <vector>

#include "Scripts/GameConfig.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/MessageText.h"
#include "engine/storage/FileRead.h"
#include "engine/ui/FontCache.h"
#include "engine/ui/UISystem.h"

namespace {

constexpr int kFontSize = 96;
constexpr int kOutline = 6;

// Slot n holds the sprite of number n; null means not drawn yet.
struct Cache {
    std::vector<std::shared_ptr<const engine::Sprite>> sprites;
    bool failed = false;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// The default path lets numbers be drawn when no engine exists.
std::filesystem::path FontPath() {
    if (engine::Engine::Exists()) return engine::Engine::Current().UI().FontPath();
    return engine::FontCache::DefaultPath();
}

// White digits over the same digits drawn with a dark outline, readable on light and dark
// balls alike.
std::shared_ptr<const engine::Sprite> Render(int number) {
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        engine::Log::Error(std::string("NumberSprites: TTF_Init failed: ") + TTF_GetError());
        return nullptr;
    }
    const std::string path = FontPath().string();
    // Outside an engine the font comes straight from DROP_ELEVEN_FONT, unchecked: a FIFO there
    // would block TTF_OpenFont.
    if (const engine::FileRead file = engine::FileRead::Check(path, engine::FontCache::kMostBytes);
        !file.Ok()) {
        engine::Log::Error("NumberSprites: cannot draw numbers with the font " +
                           engine::MessageText::Printable(path) + ": " + file.Problem());
        return nullptr;
    }
    // Two handles on the same file, because the outline is a setting of the font and not of a
    // single draw call.
    TTF_Font* font = TTF_OpenFont(path.c_str(), kFontSize);
    TTF_Font* outlined = TTF_OpenFont(path.c_str(), kFontSize);
    std::shared_ptr<const engine::Sprite> sprite;
    if (font != nullptr && outlined != nullptr) {
        TTF_SetFontStyle(font, TTF_STYLE_BOLD);
        TTF_SetFontStyle(outlined, TTF_STYLE_BOLD);
        TTF_SetFontOutline(outlined, kOutline);
        const std::string text = std::to_string(number);
        SDL_Surface* back = TTF_RenderUTF8_Blended(outlined, text.c_str(), {20, 20, 28, 255});
        SDL_Surface* front = TTF_RenderUTF8_Blended(font, text.c_str(), {255, 255, 255, 255});
        if (back != nullptr && front != nullptr) {
            // The outline adds 6 pixels on each side, so the plain digits move 6 right and 6 down
            // to sit inside it.
            SDL_Rect at{kOutline, kOutline, front->w, front->h};
            SDL_SetSurfaceBlendMode(front, SDL_BLENDMODE_BLEND);
            SDL_BlitSurface(front, nullptr, back, &at);
            // Scaled so the digits themselves (not the line's ascent and descent) are
            // kWorldHeight tall, and centred on the ball.
            int minY = 0, maxY = 0;
            // The digit 0 stands in for all digits; without usable metrics the font's ascent
            // serves as the height.
            if (TTF_GlyphMetrics(font, '0', nullptr, nullptr, &minY, &maxY, nullptr) != 0 ||
                maxY <= minY) {
                minY = 0;
                maxY = TTF_FontAscent(font);
            }
            const float digitPixels = static_cast<float>(maxY - minY);
            // Glyph metrics count up from the baseline, picture rows down from the top. With
            // ascent 90, minY 0 and maxY 70, the baseline is at row 96 and the centre at 96 - 35 =
            // 61; in a picture 120 high the pivot is 1 - 61/120, about 0.49. The scale is then 70
            // / 0.4 = 175 pixels per unit.
            const float centreFromTop =
                static_cast<float>(kOutline + TTF_FontAscent(font)) - 0.5f * (maxY + minY);
            const engine::Vector2 pivot{0.5f, 1.0f - centreFromTop / static_cast<float>(back->h)};
            sprite = engine::Sprite::FromSurface("number " + text, back,
                                                 digitPixels / NumberSprites::kWorldHeight, pivot);
            back = nullptr;  // the sprite owns it now
        }
        if (back != nullptr) SDL_FreeSurface(back);
        if (front != nullptr) SDL_FreeSurface(front);
    }
    if (sprite == nullptr)
        engine::Log::Error("NumberSprites: cannot draw numbers with the font " +
                           engine::MessageText::Printable(path) + ": " + TTF_GetError());
    if (font != nullptr) TTF_CloseFont(font);
    if (outlined != nullptr) TTF_CloseFont(outlined);
    return sprite;
}

}  // namespace

std::shared_ptr<const engine::Sprite> NumberSprites::Get(int number) {
    Cache& cache = TheCache();
    // A negative number has no slot: it is drawn anew at each call, and its failure does not set
    // the flag.
    if (number < 0) return cache.failed ? nullptr : Render(number);
    const auto index = static_cast<std::size_t>(number);
    if (index < cache.sprites.size() && cache.sprites[index] != nullptr)
        return cache.sprites[index];
    // A font that failed once is not tried again on every ball.
    if (cache.failed) return nullptr;
    std::shared_ptr<const engine::Sprite> sprite = Render(number);
    if (sprite == nullptr) {
        cache.failed = true;
        return nullptr;
    }
    // Grown only after a success. Asking for 8 first leaves slots 0 to 7 null until they are
    // drawn.
    if (index >= cache.sprites.size()) cache.sprites.resize(index + 1);
    cache.sprites[index] = sprite;
    return sprite;
}

void NumberSprites::Prepare() {
    // If the font fails at 1, the remaining calls return at once, so the error is logged a single
    // time.
    for (int number = 1; number <= GameConfig::MaxBallLevel; ++number)
        Get(number);
}
