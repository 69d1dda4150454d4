/*
 * Draws small canvases through the fixture's backend and checks the pixels: blending, draw order,
 * image scaling, and the size and place of text. A test builds its scene, runs a frame, then
 * samples single points with `Pixel` or measures the lit area with `Ink`; both read the backend's
 * image, so a frame has to be drawn before either is called. The last test looks at no pixels and
 * instead counts how often a text is rendered while its properties change.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "engine/core/Color32.h"
#include "engine/render/Sprite.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIFixture.h"

using engine::CanvasGroup;
using engine::Color;
using engine::Color32;
using engine::Image;
using engine::ImageType;
using engine::Rectangle;
using engine::SceneObject;
using engine::Text;

namespace {

class CanvasDraw : public ui_testing::UIFixture {
protected:
    // Drawing is on before a test body starts, so the frames it runs reach the image that `Pixel`
    // reads.
    CanvasDraw() { backend_.SetDrawing(true); }

    /// The drawn pixel at a screen point (origin bottom-left, y up).
    Color32 Pixel(int x, int y) const {
        SDL_Surface* image = backend_.Image();
        // Surface rows run from the top down, so y is flipped: in an image 1920 high, y = 50 is
        // row 1869. The range is not checked; x and y must lie inside the image.
        int row = image->h - 1 - y;
        // `pitch` is a row's length in bytes and may include padding, so rows are pitch / 4 pixels
        // apart, which need not be the width. This relies on a format of 4 bytes per pixel.
        Uint32 value = static_cast<const Uint32*>(image->pixels)[row * (image->pitch / 4) + x];
        Color32 c;
        SDL_GetRGBA(value, image->format, &c.r, &c.g, &c.b, &c.a);
        return c;
    }

    /// The screen box (y up) of every pixel brighter than the black background inside `area`.
    Rectangle Ink(const Rectangle& area) const {
        // The minima start above and the maxima below the coordinates scanned, so the first bright
        // pixel sets all four.
        int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
        for (int y = static_cast<int>(area.y); y < static_cast<int>(area.y + area.height); ++y) {
            for (int x = static_cast<int>(area.x); x < static_cast<int>(area.x + area.width); ++x) {
                Color32 c = Pixel(x, y);
                // The three channels are summed: 32 + 32 + 32 = 96 still counts as ink, anything
                // dimmer does not.
                if (c.r + c.g + c.b < 96) continue;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        // Still -1 when no pixel was bright enough. The text tests assert a positive size first,
        // so blank output fails there and not in a later comparison.
        if (maxX < 0) return {};
        // Both ends are inclusive, hence the + 1: ink from x = 10 to x = 19 is 10 wide.
        return {static_cast<float>(minX), static_cast<float>(minY),
                static_cast<float>(maxX - minX + 1), static_cast<float>(maxY - minY + 1)};
    }

    Text& MakeText(SceneObject& parent, const std::string& content, float x, float y, float w,
                   float h) {
        Text& text = MakeRect(parent, "text", x, y, w, h).GetSceneObject().AddComponent<Text>();
        text.text = content;
        return text;
    }
};

// A sprite whose outer `border` pixels are red and whose middle is green.
std::shared_ptr<const engine::Sprite> FramedSprite(int w, int h, int border) {
    SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(pixels, nullptr, SDL_MapRGBA(pixels->format, 255, 0, 0, 255));
    // For 30x30 with a border of 10 this leaves a 10x10 green square. The border has to be less
    // than half of either side, or no green remains.
    SDL_Rect middle{border, border, w - 2 * border, h - 2 * border};
    SDL_FillRect(pixels, &middle, SDL_MapRGBA(pixels->format, 0, 255, 0, 255));
    // The slicing borders equal the painted frame, so the colour of a drawn pixel tells which
    // slice it came from.
    return engine::Sprite::FromSurface("framed", pixels, 100.0f, {0.5f, 0.5f},
                                       {border, border, border, border});
}

TEST_F(CanvasDraw, GroupAlphaMultipliesDownTheHierarchyWithTheColourAlpha) {
    SceneObject& canvas = MakeCanvas();
    MakeImage(canvas, "plain", 0, 0, 100, 100);
    Image& outer = MakeImage(canvas, "outer", 200, 0, 100, 100);
    // This group sits on the image's own object and fades that image as well as what is below it.
    outer.GetSceneObject().AddComponent<CanvasGroup>().alpha = 0.5f;
    SceneObject& middle = GetScene().CreateObject("middle", &outer.GetSceneObject());
    middle.AddComponent<CanvasGroup>().alpha = 0.5f;
    // Placed in the outer image's rect: "inner" right over it, "faint" 200 to its right.
    MakeImage(middle, "inner", 0, 0, 100, 100);
    Image& faint = MakeImage(middle, "faint", 200, 0, 100, 100);
    // Its left edge is at 200 + 200 = 400, clear of the outer image, so it is blended over plain
    // black.
    faint.color = Color::White().WithAlpha(0.5f);
    SceneObject& disabled = GetScene().CreateObject("disabled group", &canvas);
    disabled.AddComponent<CanvasGroup>().alpha = 0.0f;
    // With an alpha of 0 the image below would vanish if the disabled group still counted.
    disabled.GetComponent<CanvasGroup>()->SetEnabled(false);
    MakeImage(disabled, "unaffected", 600, 0, 100, 100);
    RunFrames(1);

    // The images are white on black, so the red channel alone shows the blended alpha. At x = 250
    // that is 0.5 * 0.75 + 0.25 = 0.625, times 255 about 159; at x = 450 it is 0.5 * 0.5 * 0.5 =
    // 0.125, about 32.
    struct {
        const char* what;
        int x;
        int level;
    } const cases[] = {
        {"no group", 50, 255},
        // 0.5 of the outer image, then 0.25 of the inner one over it: 0.5 + 0.5 * 0.25
        {"two nested groups over one", 250, 159},
        {"two groups and a colour alpha", 450, 32},
        {"a disabled group", 650, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(Pixel(c.x, 50).r, c.level, 2);
    }
}

TEST_F(CanvasDraw, LaterSiblingsAndHigherCanvasesAreDrawnOnTop) {
    // Created first but given the higher order, so creation order alone would put blue underneath
    // and fail the check at x = 250, where all three images overlap.
    SceneObject& top = MakeCanvas(1, "top");
    MakeImage(top, "blue", 200, 0, 100, 100).color = {0, 0, 1, 1};
    SceneObject& canvas = MakeCanvas(0);
    MakeImage(canvas, "red", 0, 0, 300, 100).color = {1, 0, 0, 1};
    MakeImage(canvas, "green", 100, 0, 200, 100).color = {0, 1, 0, 1};
    RunFrames(1);
    EXPECT_EQ(Pixel(50, 50), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(150, 50), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(250, 50), (Color32{0, 0, 255, 255}));
}

TEST_F(CanvasDraw, SlicedImagesKeepTheirCornersAndAspectFitsTheSprite) {
    // Simple stretches the 30-wide sprite tenfold, so its red edge covers x = 100 to 200 and
    // includes 150. With the aspect kept the sprite becomes 90x90, centred at x = 205 to 295: 150
    // falls on the background and 250 in the green middle.
    struct {
        const char* what;
        ImageType type;
        bool preserveAspect;
        int x, y;
        Color32 expected;
    } const cases[] = {
        // The box is 300x90 at (100, 100); the sprite is 30x30 with a 10-pixel red frame.
        {"sliced: the left edge stays 10 wide", ImageType::Sliced, false, 105, 145, {255, 0, 0}},
        {"sliced: the middle starts after it", ImageType::Sliced, false, 150, 145, {0, 255, 0}},
        {"sliced: the top edge stays 10 high", ImageType::Sliced, false, 250, 185, {255, 0, 0}},
        {"simple: the frame stretches with the box",
         ImageType::Simple,
         false,
         150,
         145,
         {255, 0, 0}},
        {"aspect: the square fits the height, centred",
         ImageType::Simple,
         true,
         150,
         145,
         {0, 0, 0}},
        {"aspect: its middle is the sprite's", ImageType::Simple, true, 250, 145, {0, 255, 0}},
    };
    auto sprite = FramedSprite(30, 30, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty scene replaces the previous case's box, which would otherwise still be drawn in
        // the same place. The sprite survives because `sprite` holds a reference to it.
        GetEngine().LoadScene([](engine::Scene&) {});
        Image& image = MakeImage(MakeCanvas(), "box", 100, 100, 300, 90);
        image.sprite = sprite;
        image.type = c.type;
        image.preserveAspect = c.preserveAspect;
        RunFrames(1);
        Color32 got = Pixel(c.x, c.y);
        EXPECT_NEAR(got.r, c.expected.r, 8);
        EXPECT_NEAR(got.g, c.expected.g, 8);
        EXPECT_NEAR(got.b, c.expected.b, 8);
    }
}

TEST_F(CanvasDraw, SizeMarkupDrawsTallerGlyphs) {
    SceneObject& canvas = MakeCanvas();
    MakeText(canvas, "Hg", 0, 1000, 500, 300);
    MakeText(canvas, "<size=80>Hg</size>", 500, 1000, 500, 300);
    RunFrames(1);
    // Each area covers just one of the two texts. Tags printed as plain characters could widen the
    // ink too; it is the height that shows the size was applied.
    Rectangle plain = Ink({0, 1000, 500, 300});
    Rectangle big = Ink({500, 1000, 500, 300});
    ASSERT_GT(plain.height, 10.0f) << "the plain text must show";
    EXPECT_GT(big.height, plain.height * 1.7f);
    EXPECT_GT(big.width, plain.width * 1.7f);
}

TEST_F(CanvasDraw, TextSitsInItsRectByItsAlignment) {
    using engine::HorizontalAlignment;
    using engine::VerticalAlignment;
    // Three cases use each horizontal and each vertical setting once; the axes are judged
    // separately below.
    struct {
        HorizontalAlignment h;
        VerticalAlignment v;
        const char* what;
    } const cases[] = {
        {HorizontalAlignment::Left, VerticalAlignment::Top, "left, top"},
        {HorizontalAlignment::Center, VerticalAlignment::Middle, "centre, middle"},
        {HorizontalAlignment::Right, VerticalAlignment::Bottom, "right, bottom"},
    };
    const Rectangle box{100, 500, 800, 400};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GetEngine().LoadScene([](engine::Scene&) {});
        Text& text = MakeText(MakeCanvas(), "Hello\nHello", box.x, box.y, box.width, box.height);
        text.horizontalAlignment = c.h;
        text.verticalAlignment = c.v;
        RunFrames(1);
        Rectangle ink = Ink(box);
        ASSERT_GT(ink.width, 0.0f);
        // Glyphs sit a few pixels inside the line box they are laid out in.
        float left = ink.x - box.x;
        // The four gaps run from the ink to the box's edges. Ink 120 wide and centred in the
        // 800-wide box leaves 340 on both sides. `Ink` scans only the box, so text spilling out of
        // it would not be measured.
        float right = box.Max().x - ink.Max().x;
        float below = ink.y - box.y;
        float above = box.Max().y - ink.Max().y;
        switch (c.h) {
            case HorizontalAlignment::Left:
                EXPECT_LT(left, 10);
                break;
            case HorizontalAlignment::Center:
                EXPECT_NEAR(left, right, 4);
                break;
            case HorizontalAlignment::Right:
                EXPECT_LT(right, 10);
                break;
        }
        switch (c.v) {
            case VerticalAlignment::Top:
                EXPECT_LT(above, 15);
                break;
            case VerticalAlignment::Middle:
                EXPECT_NEAR(above, below, 15);
                break;
            case VerticalAlignment::Bottom:
                EXPECT_LT(below, 15);
                break;
        }
    }
}

TEST_F(CanvasDraw, TextIsRenderedAgainOnlyWhenWhatItShowsChanges) {
    SceneObject& canvas = MakeCanvas();
    CanvasGroup& group = canvas.AddComponent<CanvasGroup>();
    Text& text = MakeText(canvas, "score 10", 100, 100, 400, 100);
    auto& rect = *text.GetSceneObject().GetComponent<engine::RectTransform>();

    // The constructor turned drawing on; with it off, running frames must not render the text.
    backend_.SetDrawing(false);
    RunFrames(3);
    EXPECT_EQ(text.RenderCount(), 0) << "nothing is drawn while nobody looks";
    backend_.SetDrawing(true);
    RunFrames(3);
    // Three drawn frames share one rendering, which is the baseline for the counts below.
    ASSERT_EQ(text.RenderCount(), 1);

    // The changes pile up on one text, so order matters. The alpha of 0.5 set by the fading case
    // is repeated in the recolouring one, which leaves only the hue to differ, and the final case
    // needs an alignment that is not already Left.
    struct {
        const char* what;
        std::function<void()> change;
        bool rendersAgain;
    } const cases[] = {
        {"the same words assigned again", [&] { text.SetText("score 10"); }, false},
        {"moved",
         [&] {
             rect.SetAnchoredPosition({300, 300});
         },
         false},
        {"resized",
         [&] {
             rect.SetSizeDelta({600, 200});
         },
         false},
        {"scaled",
         [&] {
             rect.GetTransform().SetLocalScale({1.5f, 1.5f, 1});
         },
         false},
        {"faded by its colour", [&] { text.color.a = 0.5f; }, false},
        {"faded by a group", [&] { group.alpha = 0.3f; }, false},
        {"new words", [&] { text.SetText("score 20"); }, true},
        {"bigger", [&] { text.fontSize = 60; }, true},
        {"recoloured",
         [&] {
             text.color = Color{1, 0, 0, 0.5f};
         },
         true},
        {"aligned otherwise", [&] { text.horizontalAlignment = engine::HorizontalAlignment::Left; },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int before = text.RenderCount();
        c.change();
        // Five frames tell one rendering after a change from one in each frame, which would count
        // 5.
        RunFrames(5);
        EXPECT_EQ(text.RenderCount() - before, c.rendersAgain ? 1 : 0);
    }
}

}  // namespace
