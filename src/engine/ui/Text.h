#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/core/Color.h"
#include "engine/core/Color32.h"
#include "engine/core/Component.h"
#include "engine/ui/TextAlignment.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace engine {

/// Text in the UI font, placed in its object's RectTransform by the alignment. Lines do not
/// wrap: a text wider than its rect (less `margin` at each end) is drawn scaled down evenly to
/// fit, so a label never runs past its button; in a rect of no width it runs as it is. Markup
/// in `text`:
///   `\n` starts a new line;
///   `<size=N>...</size>` draws the inside at N pixels (nesting allowed);
///   `<color=#RRGGBB>` or `<color=#RRGGBBAA>...</color>` colours the inside;
///   `<b>...</b>` draws it bold.
/// Anything else, a tag that does not parse or a stray closing tag included, is shown as
/// written. The picture is made again only when the text, size, colour (not its alpha),
/// alignment or bold flag changes; moving, scaling or fading the text reuses it.
class Text final : public Component {
public:
    using PartClass = Text;
    static constexpr EnginePart kPart = EnginePart::Text;
    Text() : Component(kPart) {}
    ~Text() override;

    std::string text;
    /// Pixels of the em square, outside any size tag.
    int fontSize = 40;
    /// Alpha fades the picture without making it again.
    Color color = Color::White();
    HorizontalAlignment horizontalAlignment = HorizontalAlignment::Center;
    VerticalAlignment verticalAlignment = VerticalAlignment::Middle;
    bool bold = false;
    /// Takes the pointer over its whole rect.
    bool raycastTarget = false;
    /// Canvas pixels kept clear at the rect's left and right ends when the text must shrink.
    float margin = 0.0f;

    /// Setters for tweens and callbacks; the next drawn frame shows the new value.
    void SetText(std::string value) { text = std::move(value); }
    void SetColor(Color value) { color = value; }

    /// How many times the picture has been made (for tests and statistics).
    int RenderCount() const { return renderCount_; }
    /// The size in canvas pixels of the picture last made (0 before the first draw).
    int RenderedWidth() const { return width_; }
    int RenderedHeight() const { return height_; }

private:
    friend class CanvasPainter;

    Color32 Rgb() const;
    bool NeedsRender(SDL_Renderer* renderer) const;
    /// Keeps `texture` (may be null for an empty text) and remembers what it shows.
    void StoreRender(SDL_Renderer* renderer, SDL_Texture* texture, int width, int height);
    SDL_Texture* Texture() const { return texture_; }

    SDL_Texture* texture_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int renderCount_ = 0;
    std::string renderedText_;
    int renderedSize_ = 0;
    Color32 renderedColor_;
    HorizontalAlignment renderedAlignment_ = HorizontalAlignment::Center;
    bool renderedBold_ = false;
};

}  // namespace engine
