/*
 * Draws small scenes through the whole engine and probes single pixels of the result, to pin down
 * what the sprite renderer puts where. Most tests follow one path: make a camera, make sprites,
 * run a frame, then compare a screen or world point with an expected colour. Tables of cases cover
 * drawing order, hiding, tinting and placement. With the fixture's default camera the view is 10
 * units high on 1920 pixels, so one unit is 192 pixels and the view is 5.625 units wide. The last
 * test swaps the fixture's display for a letterboxed one and compares its screenshot with what was
 * presented.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/backend/Backend.h"
#include "engine/core/Engine.h"
#include "engine/render/PngDecode.h"
#include "engine/render/RenderFixture.h"
#include "engine/render/Renderer.h"
#include "engine/render/Screenshot.h"
#include "engine/render/SpriteLibrary.h"
#include "support/TempDir.h"

using engine::Camera;
using engine::Color;
using engine::Color32;
using engine::SceneObject;
using engine::SpriteLibrary;
using engine::SpriteRenderer;
using engine::Vector2;
using engine::Vector3;
using render_testing::Near;

namespace {

// Blue is used by neither the red and green sprites nor the black of an uncleared view, so a probe
// can tell background, sprite and nothing drawn apart.
constexpr Color kBackground{0.0f, 0.0f, 1.0f};
constexpr Color32 kBackground32{0, 0, 255};
constexpr Color32 kRed{255, 0, 0};
constexpr Color32 kGreen{0, 255, 0};
constexpr Color32 kBlack{0, 0, 0};

class RenderFrame : public render_testing::RenderFixture {};

TEST_F(RenderFrame, RedDiscAtTheCameraCentre) {
    // Off the world's origin, so the camera's position has to be honoured.
    MakeCamera(kBackground, {3, -2, 10});
    MakeSprite(SpriteLibrary::Disc(), {3, -2, 0}, {1, 0, 0});
    RunFrames(1);
    EXPECT_TRUE(Near(ScreenPixel(540, 960), kRed));
    EXPECT_TRUE(Near(ScreenPixel(0, 0), kBackground32));
    EXPECT_TRUE(Near(ScreenPixel(1079, 1919), kBackground32));
    // The disc is one unit (192 pixels) across.
    EXPECT_TRUE(Near(ScreenPixel(540 + 90, 960), kRed));
    // The radius is 96 pixels, so 90 is inside and 102 outside, with six pixels to spare on either
    // side for a softened edge.
    EXPECT_TRUE(Near(ScreenPixel(540 + 102, 960), kBackground32));
    EXPECT_EQ(GetEngine().GetRenderer().LastDrawCount(), 1);
}

TEST_F(RenderFrame, NothingIsDrawnWhileTheBackendSkipsDrawing) {
    MakeCamera(kBackground);
    // This frame leaves a blue picture behind. The square is added only afterwards, so if the
    // skipped frame drew anything the centre would turn red.
    RunFrames(1);
    MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, {1, 0, 0});
    backend_.SetDrawing(false);
    RunFrames(1);
    EXPECT_TRUE(Near(ScreenPixel(540, 960), kBackground32));
}

// The square lies at the world's origin and would be drawn by any camera looking there, so a black
// centre shows that nothing was rendered without one.
TEST_F(RenderFrame, WithoutACameraTheViewIsBlack) {
    MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, {1, 0, 0});
    RunFrames(1);
    EXPECT_TRUE(Near(ScreenPixel(540, 960), kBlack));
}

struct OrderCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& out, const OrderCase& c) { return out << c.name; }
    int firstOrder;   // the red square, made first
    int secondOrder;  // the green square, made second
    // Both squares cover the centre completely, so the colour found there names the one drawn
    // last.
    Color32 onTop;
};

// Equal orders leave the later-made green square on top. The negative pair catches a comparison by
// magnitude: -5 is higher than -10, so red wins although it was made first and 10 is the larger
// number.
const OrderCase kOrders[] = {
    {"EqualOrdersDrawInCreationOrder", 0, 0, kGreen},
    {"HigherOrderCoversLower", 1, 0, kRed},
    {"LaterAndHigher", 0, 1, kGreen},
    {"NegativeOrders", -5, -10, kRed},
    {"ManyBeatsFew", 1000, 999, kRed},
};

// The parameter comes in through WithParamInterface because RenderFrame is already a GoogleTest
// fixture; TestWithParam would add a second Test base.
class SpriteDrawOrder : public RenderFrame, public testing::WithParamInterface<OrderCase> {};

TEST_P(SpriteDrawOrder, HigherSortingOrderCoversLower) {
    MakeCamera(kBackground);
    MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, {1, 0, 0}, GetParam().firstOrder);
    MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, {0, 1, 0}, GetParam().secondOrder);
    RunFrames(1);
    EXPECT_TRUE(Near(ScreenPixel(540, 960), GetParam().onTop));
}

INSTANTIATE_TEST_SUITE_P(Cases, SpriteDrawOrder, testing::ValuesIn(kOrders),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(RenderFrame, ChangingTheOrderBetweenFramesRedraws) {
    MakeCamera(kBackground);
    SpriteRenderer& red = MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, {1, 0, 0}, 1);
    MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, {0, 1, 0}, 0);
    RunFrames(1);
    ASSERT_TRUE(Near(ScreenPixel(540, 960), kRed));
    // sortingOrder is a plain field, so nothing announces the change. A renderer that kept the
    // order sorted for the first frame would still show red.
    red.sortingOrder = -1;
    RunFrames(1);
    EXPECT_TRUE(Near(ScreenPixel(540, 960), kGreen));
}

// Switching a renderer off and on must not move it in the drawing order.
TEST_F(RenderFrame, EqualOrdersKeepCreationOrderThroughReEnabling) {
    MakeCamera(kBackground);
    SpriteRenderer& red = MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, {1, 0, 0});
    MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, {0, 1, 0});
    // The component and its object are switched separately, as each could lose the place in the
    // order. If either put red back at the end of the list, it would cover green, which was made
    // second and has the same order.
    red.SetEnabled(false);
    red.SetEnabled(true);
    red.GetSceneObject().SetActive(false);
    red.GetSceneObject().SetActive(true);
    RunFrames(1);
    EXPECT_TRUE(Near(ScreenPixel(540, 960), kGreen));
}

struct HideCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& out, const HideCase& c) { return out << c.name; }
    // Takes the scene as well, because the destroying cases go through it.
    std::function<void(SpriteRenderer&, engine::Scene&)> hide;
    // Undoes it (empty when it cannot be undone).
    std::function<void(SpriteRenderer&)> show;
};

// The ways a sprite can stop showing: its own switch, its object's, its parent's, destruction of
// either, no picture, and zero alpha. The two destroyed cases have an empty show function, which
// makes the test end after the hidden frame.
const HideCase kHides[] = {
    {"DisabledRenderer", [](SpriteRenderer& s, engine::Scene&) { s.SetEnabled(false); },
     [](SpriteRenderer& s) { s.SetEnabled(true); }},
    {"InactiveObject",
     [](SpriteRenderer& s, engine::Scene&) { s.GetSceneObject().SetActive(false); },
     [](SpriteRenderer& s) { s.GetSceneObject().SetActive(true); }},
    {"InactiveParent",
     [](SpriteRenderer& s, engine::Scene&) { s.GetSceneObject().Parent()->SetActive(false); },
     [](SpriteRenderer& s) { s.GetSceneObject().Parent()->SetActive(true); }},
    {"DestroyedRenderer", [](SpriteRenderer& s, engine::Scene& scene) { scene.Destroy(s); }, {}},
    {"DestroyedParent",
     [](SpriteRenderer& s, engine::Scene& scene) { scene.Destroy(*s.GetSceneObject().Parent()); },
     {}},
    {"NoSprite", [](SpriteRenderer& s, engine::Scene&) { s.sprite.reset(); },
     [](SpriteRenderer& s) { s.sprite = SpriteLibrary::WhiteSquare(); }},
    {"FullyTransparent", [](SpriteRenderer& s, engine::Scene&) { s.color.a = 0; },
     [](SpriteRenderer& s) { s.color.a = 1; }},
};

class SpriteHidden : public RenderFrame, public testing::WithParamInterface<HideCase> {};

// Green lies under red at the same spot, so hiding red has to uncover green rather than just
// change the colour. The draw count of 1 goes further: the hidden sprite must not be submitted at
// all, which a fully transparent one could be without any pixel showing it.
TEST_P(SpriteHidden, DrawsNothingUntilShownAgain) {
    MakeCamera(kBackground);
    MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, {0, 1, 0}, 0);
    // The parent stays at the origin with no turn or scale, so it does not move the red square.
    SceneObject& parent = GetScene().CreateObject("parent");
    SpriteRenderer& red =
        MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, {1, 0, 0}, 1, &parent);
    RunFrames(1);
    ASSERT_TRUE(Near(ScreenPixel(540, 960), kRed));

    GetParam().hide(red, GetScene());
    RunFrames(1);
    EXPECT_TRUE(Near(ScreenPixel(540, 960), kGreen)) << "the hidden red square still shows";
    EXPECT_EQ(GetEngine().GetRenderer().LastDrawCount(), 1);
    // After a destroying case red must not be touched again, and the empty function keeps the test
    // from doing so.
    if (GetParam().show) {
        GetParam().show(red);
        RunFrames(1);
        EXPECT_TRUE(Near(ScreenPixel(540, 960), kRed)) << "shown again, it should draw again";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpriteHidden, testing::ValuesIn(kHides),
                         [](const auto& test) { return std::string(test.param.name); });

struct TintCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& out, const TintCase& c) { return out << c.name; }
    Color color;
    Color32 expected;  // over the blue background
};

const TintCase kTints[] = {
    {"OpaqueTint", {0.5f, 1.0f, 0.25f, 1.0f}, {128, 255, 64}},
    {"HalfAlphaBlendsWithWhatIsBelow", {1.0f, 0.0f, 0.0f, 0.5f}, {128, 0, 127}},
    {"FaintWhite", {1.0f, 1.0f, 1.0f, 0.25f}, {64, 64, 255}},
};

class SpriteTint : public RenderFrame, public testing::WithParamInterface<TintCase> {};

TEST_P(SpriteTint, MultipliesTheSpriteAndBlendsByAlpha) {
    MakeCamera(kBackground);
    MakeSprite(SpriteLibrary::WhiteSquare(), {0, 0, 0}, GetParam().color);
    RunFrames(1);
    // One step more than the default tolerance, since the colour conversion and the blend can each
    // round.
    EXPECT_TRUE(Near(ScreenPixel(540, 960), GetParam().expected, 3));
}

INSTANTIATE_TEST_SUITE_P(Cases, SpriteTint, testing::ValuesIn(kTints),
                         [](const auto& test) { return std::string(test.param.name); });

// A 2x1-unit picture, red on its left half and green on its right, so a probe tells where it
// landed and which way round it is.
std::shared_ptr<const engine::Sprite> Split(Vector2 pivot) {
    // Four by two pixels at two pixels per unit make the 2x1 units.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 4, 2, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < 2; ++y) {
        // The pitch counts bytes, so the row is found on a byte pointer before it is cast to
        // pixels.
        auto* row =
            reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < 4; ++x)
            row[x] = x < 2 ? 0xFFFF0000u : 0xFF00FF00u;
    }
    return engine::Sprite::FromSurface("split", surface, 2.0f, pivot);
}

// A world point and the colour expected there once the frame is drawn.
struct Probe {
    Vector3 world;
    Color32 expected;
};

struct PlacementCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& out, const PlacementCase& c) {
        return out << c.name;
    }
    // A fraction of the picture counted from its bottom-left corner. The object's position is
    // where this point lands, and turns, scales and flips go about it.
    Vector2 pivot;
    Vector3 position;
    float degrees;
    Vector3 scale;
    bool flipX;
    bool flipY;
    bool underTurnedParent;  // under a parent at (2, 1), turned 90 degrees, scale 2
    std::vector<Probe> probes;
};

// Probes sit in the middle of each half and just past the edges. With its centre at (1, 1) the
// picture covers x 0 to 2 and y 0.5 to 1.5, so y 1.7 misses it. Turned 90 degrees about its left
// edge it stands on the pivot, red from y 0 to 1 and green from 1 to 2. Scaled by 2 and 3 it spans
// 4x3 units, and 2.3 and 1.7 fall outside. Mirrored about the left edge it covers x -2 to 0 with
// red still next to the pivot.
const PlacementCase kPlacements[] = {
    {"CentrePivot",
     {0.5f, 0.5f},
     {1, 1, 0},
     0,
     {1, 1, 1},
     false,
     false,
     false,
     {{{0.5f, 1, 0}, kRed}, {{1.5f, 1, 0}, kGreen}, {{1, 1.7f, 0}, kBackground32}}},
    {"BottomLeftPivot",
     {0, 0},
     {0, 0, 0},
     0,
     {1, 1, 1},
     false,
     false,
     false,
     {{{0.5f, 0.5f, 0}, kRed}, {{1.5f, 0.5f, 0}, kGreen}, {{-0.5f, 0.5f, 0}, kBackground32}}},
    {"TurnsCounterClockwiseAboutThePivot",
     {0, 0.5f},
     {0, 0, 0},
     90,
     {1, 1, 1},
     false,
     false,
     false,
     {{{0, 0.5f, 0}, kRed},
      {{0, 1.5f, 0}, kGreen},
      {{0, -0.5f, 0}, kBackground32},
      {{1, 0, 0}, kBackground32}}},
    {"Scaled",
     {0.5f, 0.5f},
     {0, 0, 0},
     0,
     {2, 3, 1},
     false,
     false,
     false,
     {{{-1.5f, 1.2f, 0}, kRed},
      {{1.5f, -1.2f, 0}, kGreen},
      {{2.3f, 0, 0}, kBackground32},
      {{0, 1.7f, 0}, kBackground32}}},
    {"NegativeScaleMirrorsAboutThePivot",
     {0, 0.5f},
     {0, 0, 0},
     0,
     {-1, 1, 1},
     false,
     false,
     false,
     {{{-1.5f, 0, 0}, kGreen}, {{-0.5f, 0, 0}, kRed}, {{0.5f, 0, 0}, kBackground32}}},
    {"FlipXMirrorsAboutThePivot",
     {0, 0.5f},
     {0, 0, 0},
     0,
     {1, 1, 1},
     true,
     false,
     false,
     {{{-1.5f, 0, 0}, kGreen}, {{-0.5f, 0, 0}, kRed}, {{0.5f, 0, 0}, kBackground32}}},
    {"FlipXUndoesANegativeScale",
     {0, 0.5f},
     {0, 0, 0},
     0,
     {-1, 1, 1},
     true,
     false,
     false,
     {{{0.5f, 0, 0}, kRed}, {{1.5f, 0, 0}, kGreen}, {{-0.5f, 0, 0}, kBackground32}}},
    {"FlipYMirrorsAboutThePivot",
     {0.5f, 0},
     {0, 0, 0},
     0,
     {1, 1, 1},
     false,
     true,
     false,
     {{{-0.5f, -0.5f, 0}, kRed}, {{0.5f, -0.5f, 0}, kGreen}, {{0, 0.5f, 0}, kBackground32}}},
    // 4x2 units standing up at (2, 1): its left (red) half now points down.
    {"ParentsPositionTurnAndScale",
     {0.5f, 0.5f},
     {0, 0, 0},
     0,
     {1, 1, 1},
     false,
     false,
     true,
     {{{2, 0, 0}, kRed},
      {{2, 2, 0}, kGreen},
      {{3.5f, 1, 0}, kBackground32},
      {{2, 3.5f, 0}, kBackground32}}},
};

class SpritePlacement : public RenderFrame, public testing::WithParamInterface<PlacementCase> {};

TEST_P(SpritePlacement, DrawsAtTheObjectsWorldTransform) {
    const PlacementCase& c = GetParam();
    // The camera is off the origin in both axes, so a renderer that ignored its position would
    // miss the probes.
    MakeCamera(kBackground, {0.5f, 0.25f, 10});
    SceneObject* parent = nullptr;
    if (c.underTurnedParent) {
        parent = &GetScene().CreateObject("parent");
        // Position, turn and scale all have to reach the child. The centre of the red half is 0.5
        // to the left in the child, becomes 1 after scaling, points down after the turn, and so
        // lands at (2, 0).
        parent->GetTransform().SetLocalPosition({2, 1, 0});
        parent->GetTransform().SetLocalEulerAngles({0, 0, 90});
        parent->GetTransform().SetLocalScale({2, 2, 2});
    }
    SpriteRenderer& sprite = MakeSprite(Split(c.pivot), c.position, Color::White(), 0, parent);
    // These go on the sprite's own object, so under a parent they combine with the parent's
    // transform instead of replacing it.
    sprite.GetTransform().SetLocalEulerAngles({0, 0, c.degrees});
    sprite.GetTransform().SetLocalScale(c.scale);
    sprite.flipX = c.flipX;
    sprite.flipY = c.flipY;
    RunFrames(1);
    for (const Probe& probe : c.probes) {
        // The wider tolerance leaves room for filtering, because one pixel of the picture is
        // stretched over 96 pixels of the screen at scale 1.
        EXPECT_TRUE(Near(WorldPixel(probe.world), probe.expected, 8))
            << "at world (" << probe.world.x << ", " << probe.world.y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpritePlacement, testing::ValuesIn(kPlacements),
                         [](const auto& test) { return std::string(test.param.name); });

// Round pictures skip the turn only where it cannot show.
TEST_F(RenderFrame, RoundSpritesStillTurnWhereItShows) {
    MakeCamera(kBackground);
    // Stretched into an ellipse three units wide, then stood up.
    SpriteRenderer& ellipse = MakeSprite(SpriteLibrary::Disc(), {-1, 0, 0}, {1, 0, 0});
    // Unturned, the ellipse would cover x -2.5 to 0.5 and only half a unit up and down. Stood up
    // it reaches y 1.5, so (-1, 1.2) is red and (-2.2, 0) is background; skipping the turn would
    // swap the two.
    ellipse.GetTransform().SetLocalScale({3, 1, 1});
    ellipse.GetTransform().SetLocalEulerAngles({0, 0, 90});
    // A round picture hung from its left edge swings about that point.
    auto hung = engine::Sprite::FromSurface(
        "hung disc", SDL_DuplicateSurface(SpriteLibrary::Disc()->Pixels()),
        SpriteLibrary::Disc()->PixelsPerUnit(), {0, 0.5f}, {}, true);
    // Unturned, this disc would be centred on (2, 0). A quarter turn about its left edge moves the
    // centre to (1.5, 0.5), which leaves (2, 0) about 0.71 from it, beyond the radius of 0.5.
    MakeSprite(hung, {1.5f, 0, 0}, {0, 1, 0}).GetTransform().SetLocalEulerAngles({0, 0, 90});
    RunFrames(1);
    EXPECT_TRUE(Near(WorldPixel({-1, 1.2f, 0}), kRed));
    EXPECT_TRUE(Near(WorldPixel({-2.2f, 0, 0}), kBackground32));
    EXPECT_TRUE(Near(WorldPixel({1.5f, 0.5f, 0}), kGreen));
    EXPECT_TRUE(Near(WorldPixel({2.0f, 0, 0}), kBackground32));
}

TEST_F(RenderFrame, ViewportRectClearsAndClipsToItsPart) {
    // The middle of the upper half: 540x960 pixels from (270, 960).
    Camera& camera = MakeCamera(kBackground, {0, 0, 10}, 2.0f);
    // The rect is a share of the view. A camera size of 2 puts 4 units on the viewport's 960
    // pixels, so one unit is 240 pixels here instead of 192.
    camera.rect = {0.25f, 0.5f, 0.5f, 0.5f};
    // Wider than the viewport (720 pixels across): whatever shows beside it leaked.
    MakeSprite(SpriteLibrary::Disc(), {0, 0, 0}, {1, 0, 0}).GetTransform().SetLocalScale({3, 3, 1});
    // Straddles the viewport's lower edge (world y -2), 240 pixels square.
    MakeSprite(SpriteLibrary::WhiteSquare(), {0, -2, 0}, {0, 1, 0});
    RunFrames(1);
    EXPECT_TRUE(Near(ScreenPixel(540, 1440), kRed)) << "the viewport's centre";
    EXPECT_TRUE(Near(ScreenPixel(275, 1915), kBackground32)) << "the viewport's corner";
    // The disc spans x 180 to 900 and the viewport 270 to 810, so 265 and 815 lie within the disc
    // but five pixels outside the part allowed to show it.
    EXPECT_TRUE(Near(ScreenPixel(265, 1440), kBlack)) << "left of the viewport";
    EXPECT_TRUE(Near(ScreenPixel(815, 1440), kBlack)) << "right of the viewport";
    // The square spans y 840 to 1080 around the viewport's edge at 960, so 1000 is in its visible
    // part and 920 in the part cut off.
    EXPECT_TRUE(Near(ScreenPixel(540, 1000), kGreen)) << "the square's part inside";
    EXPECT_TRUE(Near(ScreenPixel(540, 920), kBlack)) << "the square's part below";
    EXPECT_TRUE(Near(ScreenPixel(1000, 100), kBlack));
    EXPECT_EQ(GetEngine().GetRenderer().LastDrawCount(), 2);
}

TEST_F(RenderFrame, SpritesWhollyOutsideTheViewAreSkipped) {
    MakeCamera(kBackground);
    // Just outside the left edge (2.8125 units from the centre), even when turned.
    SpriteRenderer& turned = MakeSprite(SpriteLibrary::WhiteSquare(), {-3.6f, 0, 0}, {1, 0, 0});
    // The turned square reaches half its diagonal, about 0.707, to either side. Its rightmost tip
    // is at -2.893, still left of the edge at -2.8125.
    turned.GetTransform().SetLocalEulerAngles({0, 0, 45});
    // Its pivot is well outside, but turned about it, its far end reaches 0.2 units in.
    SpriteRenderer& reaching = MakeSprite(Split({1, 0.5f}), {-4.6f, 1, 0}, Color::White());
    // Half a turn about the right end swings the picture over to x -4.6 to -2.6. A test on the
    // pivot alone would drop it, yet its red end is in view.
    reaching.GetTransform().SetLocalEulerAngles({0, 0, 180});
    RunFrames(1);
    EXPECT_EQ(GetEngine().GetRenderer().LastDrawCount(), 1);
    EXPECT_TRUE(Near(WorldPixel({-2.7f, 1, 0}), kRed, 8));
}

// The display of the window backend, without a window: a 600x800 software target that
// letterboxes the 1080x1920 view just as the window does (SDL_RenderSetLogicalSize), keeps
// what it presented, and clears to black after presenting as the window does. (A real offscreen
// window works too, but SDL's video teardown leaves allocations of its GL loader that LeakSanitizer
// reports.)
class LetterboxedBackend final : public engine::Backend {
public:
    // image_ has to stay declared ahead of renderer_: members are built in that order, and the
    // renderer draws into the surface.
    LetterboxedBackend(int width, int height)
        : image_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888)),
          renderer_(SDL_CreateSoftwareRenderer(image_)) {
        // The scale is the smaller of 600/1080 and 800/1920, about 0.417, so the height decides
        // and the view takes 450x800 of the window.
        SDL_RenderSetLogicalSize(renderer_, engine::Screen::Width(), engine::Screen::Height());
    }
    // Taken down in dependency order: sprites let go of the renderer while it still exists, then
    // the renderer goes, then the surface it draws into.
    ~LetterboxedBackend() override {
        engine::Sprite::ForgetRenderer(renderer_);
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(image_);
    }
    // A fixed step, so the frames do not depend on how fast the machine runs.
    double NextFrameSeconds() override { return 1.0 / 60.0; }
    void PollEvents() override {}
    // SDL_RenderPresent carries out the drawing still queued, so the copy has to come after it and
    // before the clear. From then on the surface no longer holds the frame, which is why Pixel
    // reads shown_. The copy keeps whole rows including any padding, and Pixel steps by the same
    // pitch.
    void Present() override {
        SDL_RenderPresent(renderer_);
        const auto* pixels = static_cast<const Uint32*>(image_->pixels);
        shown_.assign(pixels, pixels + image_->h * (image_->pitch / 4));
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    bool CloseRequested() const override { return false; }
    bool IsHeadless() const override { return true; }
    SDL_Renderer* Renderer() override { return renderer_; }
    /// A pixel of the last presented frame, as 0xRRGGBBAA.
    std::uint32_t Pixel(int x, int y) const {
        // at() throws if nothing has been presented yet, because shown_ is still empty then.
        Uint32 pixel = shown_.at(static_cast<std::size_t>(y * (image_->pitch / 4) + x));
        // The shift pushes out the alpha on top and makes room for a fixed 255 below: opaque blue
        // 0xFF0000FF becomes 0x0000FFFF.
        return (pixel << 8) | 0xFF;
    }

private:
    std::vector<Uint32> shown_;
    SDL_Surface* image_;
    SDL_Renderer* renderer_;
};

// Saves the frame once everything before it has drawn, before the backend presents.
class SaveFrame final : public engine::EngineModule {
public:
    SaveFrame(engine::Backend& backend, std::filesystem::path path)
        : backend_(backend), path_(std::move(path)) {}
    // Runs in each frame and overwrites both the file and the flag, so after two frames they
    // describe the second one.
    void OnRender() override { saved = engine::Screenshot::SavePng(backend_.Renderer(), path_); }
    const std::filesystem::path& Path() const { return path_; }
    bool saved = false;

private:
    engine::Backend& backend_;
    std::filesystem::path path_;
};

// Screen points, and so what the camera maps, do not depend on the window: the view is
// scaled into it whole and the bars beside it stay black.
TEST(RenderLetterboxed, ViewKeepsItsScreenPointsAndTheBarsStayBlack) {
    // Declaration order matters: locals are destroyed in reverse, so the engine goes before the
    // backend it uses, and the folder goes last.
    testing_support::TempDir dir;
    // Wider than the view's shape: bars of 75 pixels left and right of a 450x800 view.
    LetterboxedBackend backend(600, 800);
    engine::Engine engine(backend, {dir.Path()});
    engine::SceneObject& cameraObject = engine.GetScene().CreateObject("camera");
    cameraObject.SetTag("MainCamera");
    Camera& camera = cameraObject.AddComponent<Camera>();
    camera.backgroundColor = kBackground;
    // A disc on the screen point a quarter of the way in from the left, a quarter down.
    SceneObject& disc = engine.GetScene().CreateObject("disc");
    // Screen y counts from the bottom, so 1440 of 1920 is a quarter of the way down. Placing the
    // disc through the camera's own mapping means the probe below checks that drawing agrees with
    // that mapping.
    disc.GetTransform().SetLocalPosition(camera.ScreenToWorldPoint({270, 1440, 0}));
    auto& renderer = disc.AddComponent<SpriteRenderer>();
    renderer.sprite = SpriteLibrary::Disc();
    renderer.color = {1, 0, 0};

    SaveFrame save(backend, dir.Path() / "window.png");
    engine.AddModule(save);
    engine.RunFrame();
    engine.RunFrame();  // the second over what the first presented
    // The module was declared after the engine and is destroyed first, so it is taken out before
    // that.
    engine.RemoveModule(save);
    ASSERT_TRUE(save.saved);

    constexpr float kScale = 800.0f / 1920.0f;
    // Half of what the 450-pixel view leaves of the 600-pixel window.
    constexpr float kBar = 75.0f;
    // Turns a view point (y up) into a window pixel (y down). The point (270, 1440) gives 75 +
    // 112.5, cut to column 187, and row 800 - 600 = 200.
    auto at = [&](float screenX, float screenY) {
        return backend.Pixel(static_cast<int>(kBar + screenX * kScale),
                             static_cast<int>(800.0f - screenY * kScale));
    };
    EXPECT_EQ(backend.Pixel(30, 5), 0x000000FFu) << "left bar";
    EXPECT_EQ(backend.Pixel(570, 400), 0x000000FFu) << "right bar";
    EXPECT_EQ(at(540, 960), 0x0000FFFFu) << "the view's centre shows the background";
    EXPECT_EQ(at(5, 1915), 0x0000FFFFu) << "so does its top-left corner";
    EXPECT_EQ(at(270, 1440), 0xFF0000FFu) << "the disc sits on its screen point";
    // The disc's radius is 96 view pixels, so a point 130 to the right is clear of it.
    EXPECT_EQ(at(270 + 130, 1440), 0x0000FFFFu) << "and is one unit (192 view pixels) across";

    // The screenshot is the window as it shows: every pixel the same.
    render_testing::DecodedPng png = render_testing::DecodePngFile(save.Path());
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.width, 600u);
    ASSERT_EQ(png.height, 800u);
    // Both sides are packed alike and count rows from the top, so no flip is needed here. The
    // count includes the bars, which must be in the screenshot as well.
    int mismatches = 0;
    for (std::uint32_t y = 0; y < 800; ++y) {
        for (std::uint32_t x = 0; x < 600; ++x)
            mismatches +=
                png.Pixel(x, y) != backend.Pixel(static_cast<int>(x), static_cast<int>(y));
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
