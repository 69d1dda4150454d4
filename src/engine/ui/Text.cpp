/*
 * Decides when a text's picture must be made again and owns the texture that holds it. NeedsRender
 * compares the present fields with the copies StoreRender took at the last render.
 */
#include "engine/ui/Text.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
std::uint8_t Channel(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}
}  // namespace

Text::~Text() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
}

Color32 Text::Rgb() const {
    // Alpha is fixed at 255 so that a fade leaves this value, which NeedsRender compares,
    // unchanged.
    return {Channel(color.r), Channel(color.g), Channel(color.b), 255};
}

bool Text::NeedsRender(SDL_Renderer* renderer) const {
    // The count, not the texture, tells whether a render has happened, because an empty text may
    // store null.
    return renderCount_ == 0 || renderer != renderer_ || renderedText_ != text ||
           renderedSize_ != fontSize || !(renderedColor_ == Rgb()) ||
           renderedAlignment_ != horizontalAlignment || renderedBold_ != bold;
}

void Text::StoreRender(SDL_Renderer* renderer, SDL_Texture* texture, int width, int height) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = texture;
    renderer_ = renderer;
    width_ = width;
    height_ = height;
    ++renderCount_;
    renderedText_ = text;
    renderedSize_ = fontSize;
    renderedColor_ = Rgb();
    renderedAlignment_ = horizontalAlignment;
    renderedBold_ = bold;
}

}  // namespace engine
