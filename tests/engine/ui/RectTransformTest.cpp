/*
 * Builds small canvas hierarchies in a headless engine and compares the rects a RectTransform
 * reports with values worked out by hand. The fixture supplies a canvas, a parent and a child; a
 * test then sets the child's fields and reads Rect(), in the parent's units, or ScreenRect(), with
 * the scales applied. Some checks come before a frame and some after it, because the frame's
 * layout pass also reconciles the anchored position with moves made directly on the Transform.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "engine/ui/RectTransform.h"
#include "engine/ui/UIFixture.h"

using engine::Rectangle;
using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

namespace engine {
// Declared in Rectangle's own namespace so that argument-dependent lookup finds it from inside
// gtest's AssertionResult, which does the streaming in Near().
inline std::ostream& operator<<(std::ostream& out, const Rectangle& r) {
    return out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}
}  // namespace engine

namespace {

::testing::AssertionResult Near(const Rectangle& actual, const Rectangle& expected) {
    // The tolerance is absolute and applies to each of the four numbers on its own, so a rect that
    // is off in one of them fails.
    auto off = [](float a, float b) { return std::fabs(a - b) > 1e-3f; };
    if (off(actual.x, expected.x) || off(actual.y, expected.y) ||
        off(actual.width, expected.width) || off(actual.height, expected.height))
        return ::testing::AssertionFailure() << actual << " is not " << expected;
    return ::testing::AssertionSuccess();
}

class RectLayout : public ui_testing::UIFixture {
protected:
    // A canvas holding a 400x300 parent whose bottom-left corner is at (100, 200).
    RectTransform& MakeParent(float scale = 1.0f) {
        SceneObject& canvas = MakeCanvas();
        RectTransform& parent = MakeRect(canvas, "parent", 100, 200, 400, 300);
        // MakeRect puts the pivot at the bottom-left corner, so scaling leaves that corner at
        // (100, 200) and only moves the far edges: at 0.5 the parent covers 200x150 on screen.
        parent.GetTransform().SetLocalScale({scale, scale, 1});
        return parent;
    }
    // Leaves the new component at its defaults; a test sets just the fields it depends on.
    RectTransform& MakeChild(RectTransform& parent) {
        SceneObject& object = GetScene().CreateObject("child", &parent.GetSceneObject());
        return object.AddComponent<RectTransform>();
    }
};

struct LayoutCase {
    const char* what;
    // Anchors are fractions of the parent and the pivot a fraction of the rect itself. The size is
    // the anchor span plus sizeDelta: anchors 0 to 1 across a width of 400 with a sizeDelta of -20
    // give 380.
    Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Vector2 scale;
    float parentScale;
    Rectangle rect;    // in the parent's units, before the child's scale
    Rectangle screen;  // through every scale
};

// In the corner case the anchor is at (400, 300), the offset puts the pivot at (390, 280), and a
// 50x40 rect hanging from its own top-right corner starts at (340, 240). In the mirrored case the
// pivot is on screen at (200, 300) and the rect extends left from it to 150, while the reported
// width stays positive.
TEST_F(RectLayout, AnchorsPivotSizeAndScalesPlaceTheRect) {
    const LayoutCase cases[] = {
        {"centred point anchor",
         {.5f, .5f},
         {.5f, .5f},
         {.5f, .5f},
         {0, 0},
         {100, 50},
         {1, 1},
         1,
         {150, 125, 100, 50},
         {250, 325, 100, 50}},
        {"top-right corner, pivot at the corner, inset",
         {1, 1},
         {1, 1},
         {1, 1},
         {-10, -20},
         {50, 40},
         {1, 1},
         1,
         {340, 240, 50, 40},
         {440, 440, 50, 40}},
        {"stretched over the parent, inset by a negative size",
         {0, 0},
         {1, 1},
         {.5f, .5f},
         {0, 0},
         {-20, -40},
         {1, 1},
         1,
         {10, 20, 380, 260},
         {110, 220, 380, 260}},
        {"stretched across the upper half, nudged right",
         {0, .5f},
         {1, 1},
         {.5f, .5f},
         {5, 0},
         {0, 0},
         {1, 1},
         1,
         {5, 150, 400, 150},
         {105, 350, 400, 150}},
        {"own scale grows about the pivot",
         {0, 0},
         {0, 0},
         {.5f, .5f},
         {50, 50},
         {20, 10},
         {2, 2},
         1,
         {40, 45, 20, 10},
         {130, 240, 40, 20}},
        {"parent scale shrinks the child with it",
         {.5f, .5f},
         {.5f, .5f},
         {.5f, .5f},
         {40, 0},
         {100, 50},
         {1, 1},
         .5f,
         {190, 125, 100, 50},
         {195, 262.5f, 50, 25}},
        {"negative scale mirrors about the pivot",
         {0, 0},
         {0, 0},
         {0, 0},
         {100, 100},
         {50, 20},
         {-1, 1},
         1,
         {100, 100, 50, 20},
         {150, 300, 50, 20}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case a newly loaded scene, so canvases from earlier rows play no part in it.
        GetEngine().LoadScene([](engine::Scene&) {});
        RectTransform& child = MakeChild(MakeParent(c.parentScale));
        child.anchorMin = c.anchorMin;
        child.anchorMax = c.anchorMax;
        child.pivot = c.pivot;
        child.anchoredPosition = c.anchoredPosition;
        child.sizeDelta = c.sizeDelta;
        child.GetTransform().SetLocalScale({c.scale.x, c.scale.y, 1});
        EXPECT_TRUE(Near(child.Rect(), c.rect));
        EXPECT_TRUE(Near(child.ScreenRect(), c.screen));
        RunFrames(1);  // the frame's layout pass must not move anything
        EXPECT_TRUE(Near(child.ScreenRect(), c.screen));
    }
}

TEST_F(RectLayout, CanvasIsTheWholeScreenWhateverItsTransformAndPlainObjectsPassThrough) {
    SceneObject& canvas = MakeCanvas();
    canvas.GetTransform().SetLocalScale({3, 3, 1});
    canvas.GetTransform().SetLocalPosition({50, 50, 0});
    SceneObject& group = GetScene().CreateObject("plain group", &canvas);
    RectTransform& full = MakeRect(group, "full", 0, 0, 0, 0);
    // With both sizes zero and the anchors at opposite corners, the rect is exactly its reference
    // area. The group has no RectTransform, so that area has to come from the canvas above it.
    full.anchorMax = {1, 1};
    EXPECT_TRUE(Near(full.ScreenRect(), {0, 0, 1080, 1920}));
}

TEST_F(RectLayout, TransformPositionIsThePivotOnScreenAndMovingTheTransformMovesTheRect) {
    RectTransform& child = MakeChild(MakeParent());
    child.sizeDelta = {100, 50};  // centred in the parent: pivot on screen at (300, 350)
    RunFrames(1);
    Vector3 pivot = child.GetTransform().Position();
    EXPECT_FLOAT_EQ(pivot.x, 300);
    EXPECT_FLOAT_EQ(pivot.y, 350);

    // Local (0, 0) is the parent's pivot, its bottom-left corner here.
    child.GetTransform().SetLocalPosition({0, 0, 0});
    EXPECT_TRUE(Near(child.Rect(), {-50, -25, 100, 50})) << "seen before any frame";
    RunFrames(1);
    // The anchor is the parent's centre, (200, 150) from its corner, so a pivot moved onto that
    // corner is (-200, -150) away from it.
    EXPECT_EQ(child.anchoredPosition, (Vector2{-200, -150})) << "folded in by the frame";
    EXPECT_TRUE(Near(child.ScreenRect(), {50, 175, 100, 50}));

    // An anchored position set after a Transform move wins over it.
    child.GetTransform().SetLocalPosition({7, 7, 0});
    child.SetAnchoredPosition({10, 0});
    RunFrames(1);
    EXPECT_EQ(child.anchoredPosition, (Vector2{10, 0}));
    // 100 for the parent, 200 to its centre and 10 of offset. Had the Transform move won, this
    // would be 107.
    EXPECT_FLOAT_EQ(child.GetTransform().Position().x, 310);
}

TEST_F(RectLayout, ACornerAnchoredChildFollowsItsParentsResizeAcrossFrames) {
    RectTransform& parent = MakeParent();
    RectTransform& child = MakeChild(parent);
    child.anchorMin = child.anchorMax = child.pivot = {1, 1};
    child.sizeDelta = {40, 40};
    RunFrames(2);
    parent.SetSizeDelta({600, 500});
    RunFrames(2);
    EXPECT_TRUE(Near(child.ScreenRect(), {660, 660, 40, 40}));
    // The resize shifts the child's Transform too, and that shift must not be read as a move by
    // hand: folding it in would leave (-200, -200) here.
    EXPECT_EQ(child.anchoredPosition, (Vector2{0, 0}));
}

}  // namespace
