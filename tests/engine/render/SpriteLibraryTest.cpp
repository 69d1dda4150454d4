/*
 * Checks the library's sprites by reading their pixels from memory, with no renderer. Shapes are
 * judged by measurement: covered area against the formula for a circle or a band, the number of
 * partly covered pixels for the softness of an edge, and alpha or colour at chosen points. Every
 * reading goes through PixelOf, so the tests do not depend on the order of the channels in a
 * pixel. Row 0 is the top of a picture.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <set>
#include <string>

#include "engine/render/SpriteLibrary.h"

using engine::Sprite;
using engine::SpriteLibrary;

namespace {

struct Rgba {
    int r, g, b, a;
};

// The pitch is in bytes, so a quarter of it is the step from row to row, which can be more than
// the width. With a pitch of 256, pixel (3, 2) is at index 2 * 64 + 3 = 131. Nothing checks the
// range: x and y must lie inside the picture.
Rgba PixelOf(const Sprite& sprite, int x, int y) {
    SDL_Surface* s = sprite.Pixels();
    Uint32 p = static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

int Alpha(const Sprite& sprite, int x, int y) {
    return PixelOf(sprite, x, y).a;
}

// Covered area in pixels: partial pixels count by their coverage.
double Area(const Sprite& sprite) {
    // A pixel of alpha 255 adds 1 and one of alpha 51 adds 0.2, so a smooth edge sums to nearly
    // the true area of the shape.
    double sum = 0;
    for (int y = 0; y < sprite.Height(); ++y)
        for (int x = 0; x < sprite.Width(); ++x)
            sum += Alpha(sprite, x, y) / 255.0;
    return sum;
}

int PartialPixels(const Sprite& sprite) {
    int count = 0;
    for (int y = 0; y < sprite.Height(); ++y)
        for (int x = 0; x < sprite.Width(); ++x)
            count += Alpha(sprite, x, y) > 0 && Alpha(sprite, x, y) < 255;
    return count;
}

struct LibraryCase {
    const char* name;
    // Lets GoogleTest print a case by its name instead of dumping its bytes.
    friend std::ostream& operator<<(std::ostream& out, const LibraryCase& c) {
        return out << c.name;
    }
    // The lambdas give every entry the same signature, though Ring can also be called with a
    // thickness.
    std::function<std::shared_ptr<const Sprite>()> make;
};

const LibraryCase kLibrary[] = {
    {"Disc", [] { return SpriteLibrary::Disc(); }},
    {"Ring", [] { return SpriteLibrary::Ring(); }},
    {"RoundedRect", [] { return SpriteLibrary::RoundedRect(); }},
    {"WhiteSquare", [] { return SpriteLibrary::WhiteSquare(); }},
    {"Hand", [] { return SpriteLibrary::Hand(); }},
    {"Logo", [] { return SpriteLibrary::Logo(); }},
};

class LibrarySprite : public testing::TestWithParam<LibraryCase> {};

TEST_P(LibrarySprite, IsMadeOnceAndShared) {
    std::shared_ptr<const Sprite> first = GetParam().make();
    ASSERT_NE(first, nullptr);
    // `first` is still held, so a newly made sprite could not have its address: equal pointers
    // mean one shared object.
    EXPECT_EQ(GetParam().make(), first);
    EXPECT_GT(first->Width(), 0);
    EXPECT_GT(Area(*first), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LibrarySprite, testing::ValuesIn(kLibrary),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SpriteLibrary, DiscIsOneUnitAcrossWithAnAntiAliasedEdge) {
    // The returned pointer is gone after this line, so the reference relies on the library keeping
    // the sprite.
    const Sprite& disc = *SpriteLibrary::Disc();
    float radius = disc.PixelsPerUnit() / 2.0f;  // one unit across
    // At 100 pixels per unit the radius is 50 and the area about 7854, which leaves a tolerance of
    // about 16 pixels.
    EXPECT_NEAR(Area(disc), std::numbers::pi * radius * radius, 0.002 * Area(disc));
    EXPECT_EQ(Alpha(disc, disc.Width() / 2, disc.Height() / 2), 255);
    EXPECT_EQ(Alpha(disc, 0, 0), 0);
    EXPECT_EQ(PixelOf(disc, disc.Width() / 2, disc.Height() / 2).g, 255) << "white, to be tinted";
    // A hard edge would have no partial pixels; a one-pixel ramp has about one per pixel of
    // circumference.
    double circumference = 2.0 * std::numbers::pi * radius;
    // For a radius of 50 the circumference is about 314, so between 189 and 502 partial pixels
    // pass.
    EXPECT_GT(PartialPixels(disc), 0.6 * circumference);
    EXPECT_LT(PartialPixels(disc), 1.6 * circumference);
    // Along a diagonal the alpha only falls, from full to none.
    int previous = 255;
    // Goes from the centre to the bottom right corner. One index serves both axes, so the picture
    // must be at least as high as it is wide.
    for (int i = disc.Width() / 2; i < disc.Width(); ++i) {
        int alpha = Alpha(disc, i, i);
        EXPECT_LE(alpha, previous) << "at " << i;
        previous = alpha;
    }
    EXPECT_EQ(previous, 0);
}

class RingThickness : public testing::TestWithParam<float> {};

// Thickness is a fraction of a unit, measured inward from the outer edge. At 100 pixels per unit,
// 0.25 gives radii of 50 and 25 and an area of about 5890.
TEST_P(RingThickness, BandHasTheAskedWidth) {
    float thickness = GetParam();
    const Sprite& ring = *SpriteLibrary::Ring(thickness);
    float units = ring.PixelsPerUnit();
    double outer = units / 2.0;
    double inner = outer - thickness * units;
    EXPECT_NEAR(Area(ring), std::numbers::pi * (outer * outer - inner * inner), 0.01 * Area(ring));
    int middle = ring.Width() / 2;
    EXPECT_EQ(Alpha(ring, middle, middle), 0) << "the hole";
    // Halfway between the two radii, to the right of the centre: with the middle at 52 and the
    // radii above, 52 + 50 - 12.5 is cut to column 89.
    int band = static_cast<int>(middle + outer - thickness * units / 2.0);
    EXPECT_EQ(Alpha(ring, band, middle), 255) << "the band's middle";
}

// Values must stay below 0.5, where the inner radius reaches zero and there is no hole left to
// test.
INSTANTIATE_TEST_SUITE_P(Thicknesses, RingThickness, testing::Values(0.02f, 0.08f, 0.25f));

TEST(SpriteLibrary, RingsOfDifferentThicknessAreDifferentSprites) {
    EXPECT_NE(SpriteLibrary::Ring(0.05f), SpriteLibrary::Ring(0.1f));
    // Both pointers live until the comparison is done, so equality means one sprite is shared per
    // thickness.
    EXPECT_EQ(SpriteLibrary::Ring(0.05f), SpriteLibrary::Ring(0.05f));
}

// A 9-sliced draw stretches the middle rows and columns: they must be copies of each other
// for the stretch to look the same as the picture.
TEST(SpriteLibrary, RoundedRectStretchesCleanlyBetweenItsBorders) {
    const Sprite& rect = *SpriteLibrary::RoundedRect();
    engine::SpriteBorder border = rect.Border();
    // Without these checks, borders that met or overlapped would leave the loops below with
    // nothing to compare, and they would pass.
    ASSERT_GT(border.left, 0);
    ASSERT_LT(border.left + border.right, rect.Width());
    ASSERT_LT(border.bottom + border.top, rect.Height());
    for (int y = 0; y < rect.Height(); ++y) {
        // The first column after the left border is the reference for the rest. With a width of 64
        // and borders of 16, columns 17 to 47 are compared with column 16.
        for (int x = border.left + 1; x < rect.Width() - border.right; ++x)
            ASSERT_EQ(Alpha(rect, x, y), Alpha(rect, border.left, y)) << x << ", " << y;
    }
    for (int x = 0; x < rect.Width(); ++x) {
        // Rows count from the top, so the top border, not the bottom one, gives the reference row.
        for (int y = border.top + 1; y < rect.Height() - border.bottom; ++y)
            ASSERT_EQ(Alpha(rect, x, y), Alpha(rect, x, border.top)) << x << ", " << y;
    }
    EXPECT_EQ(Alpha(rect, 0, 0), 0) << "a rounded corner";
    EXPECT_EQ(Alpha(rect, rect.Width() / 2, rect.Height() / 2), 255);
    // The corner's curve lies inside the border: partial pixels there, a straight edge after.
    int partialInCorner = 0;
    // Follows the diagonal of the top left corner, which crosses the curve.
    for (int i = 0; i < border.left; ++i)
        partialInCorner += Alpha(rect, i, i) > 0 && Alpha(rect, i, i) < 255;
    EXPECT_GT(partialInCorner, 0);
}

TEST(SpriteLibrary, HandPointsWithItsPivotAtTheFingertip) {
    const Sprite& hand = *SpriteLibrary::Hand();
    int tipX = static_cast<int>(hand.Pivot().x * static_cast<float>(hand.Width()));
    // The pivot's y runs upward and rows run downward, hence the flip: a pivot y of 0.75 in a
    // picture 100 high is row 25.
    int tipY = static_cast<int>((1.0f - hand.Pivot().y) * static_cast<float>(hand.Height()));
    // The offsets here and below are in the picture's own pixels, so they depend on the size at
    // which the hand is made.
    Rgba inFinger = PixelOf(hand, tipX, tipY + 12);
    EXPECT_EQ(inFinger.a, 255);
    EXPECT_GT(inFinger.r, 240) << "the finger is white";
    Rgba outline = PixelOf(hand, tipX, tipY - 3);
    EXPECT_EQ(outline.a, 255);
    EXPECT_LT(outline.r, 80) << "a dark outline around it";
    EXPECT_EQ(Alpha(hand, tipX, 0), 0) << "nothing above the outline";
    // Finger, palm and thumb: white shows across most of the picture's height.
    int whiteRows = 0;
    for (int y = 0; y < hand.Height(); ++y) {
        for (int x = 0; x < hand.Width(); ++x) {
            Rgba p = PixelOf(hand, x, y);
            // Only fully opaque pixels count, which leaves out the blended rim. One such pixel is
            // enough for its row.
            if (p.a == 255 && p.r > 240) {
                ++whiteRows;
                break;
            }
        }
    }
    EXPECT_GT(whiteRows, hand.Height() * 3 / 4);
}

TEST(SpriteLibrary, LogoHasTwoColouredDiscsAndASoftShadow) {
    const Sprite& logo = *SpriteLibrary::Logo();
    std::set<int> hues;  // warm or cool, by which channel leads
    int faint = 0;
    for (int y = 0; y < logo.Height(); ++y) {
        for (int x = 0; x < logo.Width(); ++x) {
            Rgba p = PixelOf(logo, x, y);
            // The gap of more than 100 leaves out white, greys and weak tints. A pixel of red 230
            // and blue 40 adds 0, the reverse adds 1, and the set needs both.
            if (p.a == 255 && std::abs(p.r - p.b) > 100) hues.insert(p.r > p.b ? 0 : 1);
            // Smooth edges have such alphas too, so only a large count speaks for a shadow.
            faint += p.a > 10 && p.a < 120;
        }
    }
    EXPECT_EQ(hues.size(), 2u);
    EXPECT_GT(faint, 2000) << "a soft shadow fades out over many pixels";
    EXPECT_EQ(Alpha(logo, 0, 0), 0);
}

}  // namespace
