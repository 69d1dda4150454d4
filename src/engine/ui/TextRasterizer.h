#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Color32.h"
#include "engine/ui/RichText.h"
#include "engine/ui/TextAlignment.h"

struct SDL_Surface;

namespace engine {

class FontCache;

/// Lays out a marked-up text in lines and draws it into a picture with SDL_ttf. Keeps its
/// working lists between calls, so only the picture itself is new each time.
class TextRasterizer {
public:
    explicit TextRasterizer(FontCache& fonts) : fonts_(fonts) {}

    /// A new ARGB picture of `text` (the caller frees it), lines lined up by `alignment`;
    /// null when nothing would show.
    SDL_Surface* Rasterize(std::string_view text, int fontSize, Color32 color, bool bold,
                           HorizontalAlignment alignment);

private:
    struct Line {
        int width = 0;
        int ascent = 0;
        int height = 0;
    };

    FontCache& fonts_;
    std::vector<TextRun> runs_;
    std::vector<int> runWidths_;
    std::vector<Line> lines_;
    std::string scratch_;
};

}  // namespace engine
