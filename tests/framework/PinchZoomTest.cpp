/*
 * Drives a pinch-zoom component with simulated fingers and mouse and compares the size and
 * position of a UI rectangle with sums worked out by hand. A shared fixture builds a canvas with
 * one picture and runs a first frame, so that the default size and position are stored before a
 * gesture starts. Input is fed first and acts when a frame is run. Several reset tests stretch and
 * drag the picture by a known amount and then follow its glide home frame by frame.
 */
#include "framework/Tools/VPinchZoom2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "support/EngineFixture.h"

using engine::Input;
using engine::TouchPhase;
using engine::Vector2;
using VT::TOOL::VPinchZoom2D;

namespace {

constexpr Vector2 kStartPos{0.0f, 0.0f};
// Not square, so a change of aspect shows.
constexpr Vector2 kStartSize{200.0f, 100.0f};
constexpr int kFingerA = 1;
constexpr int kFingerB = 2;

// An image in the middle of the canvas, its pinch-zoom started.
class PinchZoom : public testing_support::EngineFixture {
protected:
    // Size and position are written before the frame at the end, because the zoom takes its
    // defaults from the rect when it starts. Passing false leaves out the Image, which the fingers
    // need but the reset does not.
    explicit PinchZoom(bool withImage = true) {
        engine::Scene& scene = GetScene();
        engine::SceneObject& canvas = scene.CreateObject("Canvas");
        canvas.AddComponent<engine::Canvas>();
        object_ = &scene.CreateObject("Picture", &canvas);
        rect_ = &object_->AddComponent<engine::RectTransform>();
        rect_->anchoredPosition = kStartPos;
        rect_->sizeDelta = kStartSize;
        if (withImage) object_->AddComponent<engine::Image>();
        zoom_ = &object_->AddComponent<VPinchZoom2D>();
        RunFrames(1);
    }

    // Puts two real fingers down; their first frame has no movement.
    void Down(Vector2 a, Vector2 b) { Fingers(TouchPhase::Began, a, b); }
    void Move(Vector2 a, Vector2 b) { Fingers(TouchPhase::Moved, a, b); }
    // Lifted where they are (the lifting frame still has two touches, standing still).
    void Lift() {
        // The first frame reports the lift itself; the extra one leaves no touches behind, so a
        // glide started afterwards is not stopped by two fingers.
        Fingers(TouchPhase::Ended, a_, b_);
        RunFrames(1);
    }
    // Both fingers are fed before the single frame is run, so that frame sees them move together
    // and not one after the other.
    void Fingers(TouchPhase phase, Vector2 a, Vector2 b) {
        Input::FeedFinger(kFingerA, phase, a);
        Input::FeedFinger(kFingerB, phase, b);
        a_ = a;
        b_ = b;
        RunFrames(1);
    }
    // Spreads the fingers by 300 px and drags them 300 px right, then lifts them.
    void ZoomAndDrag() {
        // The distance goes from 200 to 500, so 200 by 100 becomes 500 by 400. The midpoint goes
        // from x 500 to 800, which moves the picture 300 to the right.
        Down({400.0f, 900.0f}, {600.0f, 900.0f});
        Move({550.0f, 900.0f}, {1050.0f, 900.0f});
        Lift();
        ASSERT_EQ(Size(), (Vector2{500.0f, 400.0f}));
        ASSERT_EQ(Pos(), (Vector2{300.0f, 0.0f}));
    }

    Vector2 Pos() const { return rect_->AnchoredPosition(); }
    Vector2 Size() const { return rect_->sizeDelta; }

    engine::SceneObject* object_ = nullptr;
    engine::RectTransform* rect_ = nullptr;
    VPinchZoom2D* zoom_ = nullptr;
    Vector2 a_;
    Vector2 b_;
};

// Two fingers land at a0 and b0 and reach a1 and b1 in one move. The growth is the change in their
// distance, added to width and height alike; the move is the shift of their midpoint.
struct GestureCase {
    const char* what;
    Vector2 a0, b0, a1, b1;
    float growth;
    Vector2 move;
};

std::ostream& operator<<(std::ostream& out, const GestureCase& c) {
    return out << c.what;
}

class PinchGestures : public PinchZoom, public testing::WithParamInterface<GestureCase> {};

TEST_P(PinchGestures, GrowthGoesToBothSidesAndTheMidpointMovesTheImage) {
    const GestureCase& c = GetParam();
    const engine::Vector3 local = object_->GetTransform().LocalPosition();
    // Gives z a value other than zero, so that a zoom writing zero into it would fail the last
    // check.
    object_->GetTransform().SetLocalPosition({local.x, local.y, 3.0f});
    const engine::Vector3 world = object_->GetTransform().Position();
    Down(c.a0, c.b0);
    EXPECT_EQ(Size(), kStartSize) << "fingers landing do nothing";
    Move(c.a1, c.b1);
    EXPECT_NEAR(Size().x, kStartSize.x + c.growth, 1e-3f);
    EXPECT_NEAR(Size().y, kStartSize.y + c.growth, 1e-3f);
    EXPECT_NEAR(Pos().x, kStartPos.x + c.move.x, 1e-3f);
    EXPECT_NEAR(Pos().y, kStartPos.y + c.move.y, 1e-3f);
    const engine::Vector3 moved = object_->GetTransform().Position();
    EXPECT_NEAR(moved.x - world.x, c.move.x, 1e-3f);
    EXPECT_NEAR(moved.y - world.y, c.move.y, 1e-3f);
    EXPECT_EQ(moved.z, world.z) << "z is left alone";
}

// With one finger still, the distance goes from 300 to 400 and the midpoint from x 550 to 600:
// growth 100, move 50. In the last row the midpoint goes from (350, 700) to (370, 720), and 200 by
// 100 shrinks by 400 to -200 by -300, so negative sizes are expected results.
INSTANTIATE_TEST_SUITE_P(
    Gestures, PinchGestures,
    testing::Values(GestureCase{"apart by 50 px",
                                {400.0f, 900.0f},
                                {600.0f, 900.0f},
                                {375.0f, 900.0f},
                                {625.0f, 900.0f},
                                50.0f,
                                {0.0f, 0.0f}},
                    GestureCase{"together in parallel by (10, 0)",
                                {400.0f, 900.0f},
                                {600.0f, 900.0f},
                                {410.0f, 900.0f},
                                {610.0f, 900.0f},
                                0.0f,
                                {10.0f, 0.0f}},
                    GestureCase{"one finger still, the other away: zoom and half the move",
                                {400.0f, 900.0f},
                                {700.0f, 900.0f},
                                {400.0f, 900.0f},
                                {800.0f, 900.0f},
                                100.0f,
                                {50.0f, 0.0f}},
                    GestureCase{"turning about the midpoint at one distance",
                                {400.0f, 900.0f},
                                {600.0f, 900.0f},
                                {500.0f, 800.0f},
                                {500.0f, 1000.0f},
                                0.0f,
                                {0.0f, 0.0f}},
                    // 3-4-5 triangles: 500 px apart, then 100.
                    GestureCase{"pinched in past zero size: no lower limit",
                                {200.0f, 500.0f},
                                {500.0f, 900.0f},
                                {340.0f, 680.0f},
                                {400.0f, 760.0f},
                                -400.0f,
                                {20.0f, 20.0f}}));

TEST_F(PinchZoom, EveryTwoFingerFrameAddsItsOwnGrowth) {
    Down({500.0f, 900.0f}, {600.0f, 900.0f});
    // One finger moves 20 px further in each frame, which adds 20 to both sides and 10 to x, so
    // five frames give 100 and 50. Measuring from the landing distance each time would add up to
    // 300 instead.
    for (int i = 1; i <= 5; ++i)
        Move({500.0f, 900.0f}, {600.0f + 20.0f * static_cast<float>(i), 900.0f});
    EXPECT_EQ(Size(), (kStartSize + Vector2{100.0f, 100.0f}));
    EXPECT_EQ(Pos(), (Vector2{50.0f, 0.0f}));
}

TEST_F(PinchZoom, OneOrThreeFingersOrADisabledZoomDoNothing) {
    // The mouse is a finger too: one finger dragging is no pan.
    Input::FeedPointerButton(0, true, {500.0f, 900.0f});
    RunFrames(1);
    Input::FeedPointerMove({700.0f, 1000.0f});
    RunFrames(1);
    Input::FeedPointerButton(0, false, {700.0f, 1000.0f});
    RunFrames(2);
    EXPECT_EQ(Size(), kStartSize) << "one finger";
    EXPECT_EQ(Pos(), kStartPos) << "one finger";

    Input::FeedFinger(3, TouchPhase::Began, {100.0f, 100.0f});
    Down({400.0f, 900.0f}, {600.0f, 900.0f});
    ASSERT_EQ(Input::TouchCount(), 3);
    Move({300.0f, 950.0f}, {700.0f, 950.0f});
    EXPECT_EQ(Size(), kStartSize) << "three fingers";
    EXPECT_EQ(Pos(), kStartPos) << "three fingers";
    // Fed without running a frame, so that all three fingers lift in the same one and no frame
    // with just two touches comes in between.
    Input::FeedFinger(3, TouchPhase::Ended, {100.0f, 100.0f});
    Lift();

    zoom_->isEnabled = false;
    Down({400.0f, 900.0f}, {600.0f, 900.0f});
    Move({300.0f, 950.0f}, {700.0f, 950.0f});
    EXPECT_EQ(Size(), kStartSize) << "disabled";
    EXPECT_EQ(Pos(), kStartPos) << "disabled";
}

TEST_F(PinchZoom, TheGlideBackStopsOnceWithinATenthWithoutSnapping) {
    const engine::Vector3 worldAtStart = object_->GetTransform().Position();
    ZoomAndDrag();
    zoom_->ResetImage();  // the first step runs at once
    std::vector<Vector2> pos{Pos()};
    std::vector<Vector2> size{Size()};
    // At a share of 1/6 the way left after n steps is 300 * (5/6)^n, which first drops below 0.1
    // at n = 44 (about 0.098). The first step is already at index 0, so the glide settles at index
    // 43 of the 121 values.
    for (int frame = 0; frame < 120; ++frame) {
        RunFrames(1);
        pos.push_back(Pos());
        size.push_back(Size());
    }

    auto far = [](Vector2 value, Vector2 target) {
        return std::abs(value.x - target.x) > 0.1f || std::abs(value.y - target.y) > 0.1f;
    };
    // Finds the first value with both axes within 0.1 of the target, then demands that all later
    // ones equal it exactly. The bound of 30 tells the slow glide from a faster one: a share of
    // 1/2 would settle at index 11.
    auto check = [&far](const std::vector<Vector2>& seen, Vector2 target, const char* what) {
        std::size_t stop = 0;
        while (stop < seen.size() && far(seen[stop], target))
            ++stop;
        ASSERT_LT(stop, seen.size()) << what << " never settled";
        ASSERT_GT(stop, 30u) << what << " settled too soon for a 1/6 share";
        for (std::size_t i = stop + 1; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], seen[stop]) << what << ": moved after settling, frame " << i;
        EXPECT_NE(seen[stop], target) << what << " was snapped onto its default";
    };
    check(pos, kStartPos, "position");
    check(size, kStartSize, "size");

    const engine::Vector3 world = object_->GetTransform().Position();
    EXPECT_NEAR(world.x, worldAtStart.x, 0.1f) << "the reset undoes the world moves";
}

// At 60 frames a second the share is lerpSpeed / 60, held between 0 and 1: 10 gives 1/6, 30 gives
// 1/2, 1000 is cut to 1 and -5 is raised to 0.
struct ShareCase {
    float lerpSpeed;
    float share;  // of the remaining way covered by one 1/60 s frame
};

class GlideShares : public PinchZoom, public testing::WithParamInterface<ShareCase> {};

TEST_P(GlideShares, EachFrameCoversLerpSpeedTimesFrameTimeOfTheWayClampedToOne) {
    const ShareCase& c = GetParam();
    ZoomAndDrag();
    zoom_->lerpSpeed = c.lerpSpeed;
    const float keep = 1.0f - c.share;
    // Measured before the reset, because ResetImage takes the first step itself. For lerpSpeed 10
    // the 300 to go becomes 250, then about 208 and 174.
    Vector2 before = Size() - kStartSize;
    Vector2 posBefore = Pos() - kStartPos;
    zoom_->ResetImage();
    for (int step = 0; step < 3; ++step) {
        const Vector2 left = Size() - kStartSize;
        const Vector2 posLeft = Pos() - kStartPos;
        EXPECT_NEAR(left.x, before.x * keep, 1e-2f) << "size, step " << step;
        EXPECT_NEAR(left.y, before.y * keep, 1e-2f) << "size, step " << step;
        EXPECT_NEAR(posLeft.x, posBefore.x * keep, 1e-2f) << "position, step " << step;
        // Once within a tenth the glide is over and later frames no longer shrink what is left, so
        // the comparison would not apply.
        if (std::abs(left.x) <= 0.1f) break;
        before = left;
        posBefore = posLeft;
        RunFrames(1);
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, GlideShares,
                         testing::Values(ShareCase{10.0f, 1.0f / 6.0f}, ShareCase{30.0f, 0.5f},
                                         ShareCase{60.0f, 1.0f}, ShareCase{1000.0f, 1.0f},
                                         ShareCase{0.0f, 0.0f}, ShareCase{-5.0f, 0.0f}));

TEST_F(PinchZoom, AResetWithinATenthAlreadyChangesNothing) {
    // Exactly a tenth off still counts as home.
    const Vector2 nearPos = kStartPos + Vector2{0.1f, -0.1f};
    const Vector2 nearSize = kStartSize + Vector2{0.05f, -0.1f};
    // A single glide step would cut the 0.1 to about 0.083, so the exact comparisons at the end
    // catch even one.
    rect_->SetAnchoredPosition(nearPos);
    rect_->SetSizeDelta(nearSize);
    RunFrames(1);
    zoom_->ResetImage();
    RunFrames(10);
    EXPECT_EQ(Pos(), nearPos);
    EXPECT_EQ(Size(), nearSize);
}

TEST_F(PinchZoom, TwoFingersStopAGlideForGoodButADisabledZoomLetsItRun) {
    ZoomAndDrag();
    zoom_->ResetImage();
    // Leaves the picture midway, with about 174 of the 300 units still to go, so a glide that
    // resumed after the lift would be plain to see.
    RunFrames(2);
    Down({400.0f, 900.0f}, {600.0f, 900.0f});
    const Vector2 heldPos = Pos();
    const Vector2 heldSize = Size();
    RunFrames(3);
    Lift();
    RunFrames(10);
    EXPECT_EQ(Pos(), heldPos) << "the glide is abandoned, not paused";
    EXPECT_EQ(Size(), heldSize);

    zoom_->isEnabled = false;
    zoom_->ResetImage();
    Down({400.0f, 900.0f}, {600.0f, 900.0f});
    RunFrames(300);
    EXPECT_NEAR(Pos().x, kStartPos.x, 0.1f);
    EXPECT_NEAR(Size().x, kStartSize.x, 0.1f);
    EXPECT_NEAR(Size().y, kStartSize.y, 0.1f);
}

TEST_F(PinchZoom, AtTimeScaleZeroTheGlideWaitsThenGoesOn) {
    ZoomAndDrag();
    // The glide goes by scaled time: zero frame time gives a share of zero, so thirty frames leave
    // the values exactly as the drag left them.
    engine::Time::SetTimeScale(0.0f);
    RunFrames(1);  // a frame of zero time, so the first step already stands still
    zoom_->ResetImage();
    RunFrames(30);
    EXPECT_EQ(Size(), (Vector2{500.0f, 400.0f}));
    EXPECT_EQ(Pos(), (Vector2{300.0f, 0.0f}));

    engine::Time::SetTimeScale(1.0f);
    RunFrames(300);
    EXPECT_NEAR(Size().x, kStartSize.x, 0.1f);
    EXPECT_NEAR(Pos().x, kStartPos.x, 0.1f);
}

TEST_F(PinchZoom, TheDefaultsAreTheValuesAtStartNotAtCreation) {
    engine::SceneObject& late = GetScene().CreateObject("Late", object_->Parent());
    auto& rect = late.AddComponent<engine::RectTransform>();
    late.AddComponent<engine::Image>();
    auto& zoom = late.AddComponent<VPinchZoom2D>();
    zoom.ResetImage();  // before its first frame: nothing to go back to yet
    // Written after the component was added and after the early reset, yet these are the values
    // the later glide returns to, so the first frame is what fixes the defaults.
    rect.anchoredPosition = {40.0f, 40.0f};
    rect.sizeDelta = {80.0f, 80.0f};
    RunFrames(1);
    EXPECT_EQ(rect.AnchoredPosition(), (Vector2{40.0f, 40.0f}));

    rect.SetSizeDelta({300.0f, 300.0f});
    zoom.ResetImage();
    RunFrames(300);
    EXPECT_NEAR(rect.sizeDelta.x, 80.0f, 0.1f);
    EXPECT_NEAR(rect.AnchoredPosition().x, 40.0f, 0.1f);
}

// The desktop stand-in: Left Ctrl with the mouse gives the second finger.
TEST_F(PinchZoom, CtrlAndTheMouseZoomAndShiftDrags) {
    // Key and button go down in one frame with both fingers at the press point, so the distance
    // starts at 0. Moving 50 px puts them 100 apart about x 500, and both sides grow by 100.
    Input::FeedKey(engine::KeyCode::LeftControl, true);
    Input::FeedPointerButton(0, true, {500.0f, 900.0f});
    RunFrames(1);
    Input::FeedPointerMove({550.0f, 900.0f});  // the mirror goes to 450: 100 px apart
    RunFrames(1);
    EXPECT_EQ(Size(), (kStartSize + Vector2{100.0f, 100.0f}));
    EXPECT_EQ(Pos(), kStartPos) << "the midpoint stays put";

    // With Shift held both fingers move by the same (0, 60): the distance stays 100, so the size
    // holds, and the midpoint carries the picture along.
    Input::FeedKey(engine::KeyCode::LeftShift, true);
    Input::FeedPointerMove({550.0f, 960.0f});
    RunFrames(1);
    EXPECT_EQ(Size(), (kStartSize + Vector2{100.0f, 100.0f}));
    EXPECT_EQ(Pos(), (Vector2{0.0f, 60.0f}));
}

class PinchZoomWithoutImage : public PinchZoom {
protected:
    PinchZoomWithoutImage() : PinchZoom(false) {}
};

TEST_F(PinchZoomWithoutImage, FingersDoNothingButTheResetStillGlides) {
    Down({400.0f, 900.0f}, {600.0f, 900.0f});
    Move({300.0f, 950.0f}, {700.0f, 950.0f});
    EXPECT_EQ(Size(), kStartSize);
    EXPECT_EQ(Pos(), kStartPos);
    Lift();

    // The fingers cannot change the size here, so it is set by hand to give the reset some way to
    // go.
    rect_->SetSizeDelta({400.0f, 400.0f});
    zoom_->ResetImage();
    RunFrames(300);
    EXPECT_NEAR(Size().x, kStartSize.x, 0.1f);
    EXPECT_NEAR(Size().y, kStartSize.y, 0.1f);
}

}  // namespace
