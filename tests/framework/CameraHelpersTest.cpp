/*
 * Runs the camera helper components inside a headless engine and checks what they do to a Camera's
 * viewport rect and orthographic size. The fit component writes the rect, once at start and again
 * when called by hand. The zoom component takes the main camera when it starts and then moves that
 * camera's size a share of the way to a target each frame, so its tests feed wheel input, run a
 * frame and read the size. Both find the camera by its tag, and several tests pin down what
 * happens when there is none.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "engine/core/LogCapture.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "framework/Camera/VAutoFitCamera.h"
#include "framework/Camera/VCameraMove2D.h"
#include "framework/Camera/VCameraScrollZoom.h"
#include "support/EngineFixture.h"

using engine::Camera;
using engine::LogCapture;
using engine::LogLevel;
using engine::ViewportRect;
using VT::CAMERA::VAutoFitCamera;
using VT::CAMERA::VCameraMove2D;
using VT::CAMERA::VCameraScrollZoom;

namespace engine {
// gtest finds this by argument-dependent lookup and uses it to print a rect when a comparison
// fails.
static void PrintTo(const ViewportRect& r, std::ostream* os) {
    *os << "{x " << r.x << ", y " << r.y << ", w " << r.width << ", h " << r.height << "}";
}
}  // namespace engine

namespace {

constexpr float kTolerance = 1e-4f;

Camera& AddMainCamera(engine::Scene& scene, const char* name = "Main Camera") {
    engine::SceneObject& object = scene.CreateObject(name);
    // The tag is what makes this the main camera; a Camera without it is passed over, as the
    // untagged case below shows.
    object.SetTag("MainCamera");
    return object.AddComponent<Camera>();
}

void ExpectRectNear(const ViewportRect& actual, const ViewportRect& expected) {
    EXPECT_NEAR(actual.x, expected.x, kTolerance);
    EXPECT_NEAR(actual.y, expected.y, kTolerance);
    EXPECT_NEAR(actual.width, expected.width, kTolerance);
    EXPECT_NEAR(actual.height, expected.height, kTolerance);
}

// --- VAutoFitCamera ---------------------------------------------------------------------

struct FitCase {
    const char* what;
    int screenWidth;
    int screenHeight;
    ViewportRect expected;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.what;
}

// Starts from an odd viewport so that the axis without bars can be seen to keep its values.
constexpr ViewportRect kOddStart{0.1f, 0.2f, 0.7f, 0.6f};

// The TEST_F cases share this fixture but must not call GetParam(), which has a value just inside
// a TEST_P.
class AutoFit : public testing_support::EngineFixture,
                public testing::WithParamInterface<FitCase> {};

TEST_P(AutoFit, LetterboxesTheMainCameraToSixteenByNine) {
    const FitCase& c = GetParam();
    Camera& camera = AddMainCamera(GetScene());
    camera.rect = kOddStart;
    // Called directly with a made-up screen size and no frame run, so the engine's real screen has
    // no influence on the result.
    GetScene().CreateObject("Fit").AddComponent<VAutoFitCamera>().AutoFit(c.screenWidth,
                                                                          c.screenHeight);
    SCOPED_TRACE(c.what);
    ExpectRectNear(camera.rect, c.expected);
}

// The ratio r is the screen's aspect divided by 16:9. From 1 upwards the width becomes 1/r and x
// centres it; below 1 the height becomes r and y centres it. For 1024x768, r is 0.75, so y is (1 -
// 0.75) / 2 = 0.125. The other axis keeps its odd starting values, and a screen size that is zero
// or negative changes neither.
INSTANTIATE_TEST_SUITE_P(
    CameraHelpers, AutoFit,
    testing::Values(
        // r = 2 / (16/9) = 1.125: bars left and right.
        FitCase{"2:1", 2000, 1000, {(1.0f - 1.0f / 1.125f) * 0.5f, 0.2f, 1.0f / 1.125f, 0.6f}},
        FitCase{"16:9 fills the width", 1920, 1080, {0.0f, 0.2f, 1.0f, 0.6f}},
        // r = 0.75: bars at top and bottom.
        FitCase{"4:3", 1024, 768, {0.1f, 0.125f, 0.7f, 0.75f}},
        // r = 0.5625 / (16/9) = 0.31640625.
        FitCase{"9:16 portrait", 1080, 1920, {0.1f, 0.341796875f, 0.7f, 0.31640625f}},
        FitCase{"a screen without pixels is left alone", 0, 1080, kOddStart},
        FitCase{"nor one of negative height", 1920, -1, kOddStart}));

TEST_F(AutoFit, FitsOnceAtStartForTheEnginesScreenAndAgainOnlyByHand) {
    Camera& camera = AddMainCamera(GetScene());
    VAutoFitCamera& fit = GetScene().CreateObject("Fit").AddComponent<VAutoFitCamera>();
    EXPECT_EQ(camera.rect, ViewportRect{}) << "nothing happens before start";
    RunFrames(1);

    // The engine's screen is the 1080x1920 portrait view.
    const float r = (static_cast<float>(engine::Screen::Width()) /
                     static_cast<float>(engine::Screen::Height())) /
                    (16.0f / 9.0f);
    // r is 0.31640625 here, so y is 0.341796875. The horizontal values are those of a default
    // rect, which a portrait fit leaves as they were.
    ExpectRectNear(camera.rect, {0.0f, (1.0f - r) * 0.5f, 1.0f, r});

    // Putting the default back makes a repeated fit visible, since it would overwrite this.
    camera.rect = {};
    RunFrames(3);
    EXPECT_EQ(camera.rect, ViewportRect{}) << "the fit is not repeated every frame";

    fit.AutoFit();
    ExpectRectNear(camera.rect, {0.0f, (1.0f - r) * 0.5f, 1.0f, r});
}

TEST_F(AutoFit, WithoutAMainCameraLogsOneErrorAtStart) {
    LogCapture log;
    engine::SceneObject& plain = GetScene().CreateObject("Untagged Camera");
    Camera& untagged = plain.AddComponent<Camera>();
    GetScene().CreateObject("Fit").AddComponent<VAutoFitCamera>();
    // Several frames, so that an error logged on each of them would raise the count above one.
    RunFrames(5);
    EXPECT_EQ(log.Count(LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Can not find main camera."));
    EXPECT_EQ(untagged.rect, ViewportRect{}) << "only the main camera is fitted";
}

// --- VCameraScrollZoom ------------------------------------------------------------------

// A main camera and a zoom that has started and taken it.
class ScrollZoom : public testing_support::EngineFixture {
protected:
    ScrollZoom()
        : camera_(AddMainCamera(GetScene())),
          zoom_(GetScene().CreateObject("Zoom").AddComponent<VCameraScrollZoom>()) {
        // The zoom looks for its camera when it starts, so this frame has to come after both
        // objects exist and before a test changes anything.
        RunFrames(1);
    }

    /// One frame with `wheel` of wheel movement; returns the size after it.
    float Frame(float wheel = 0.0f) {
        // Fed ahead of the frame so that this frame reads it.
        if (wheel != 0.0f) engine::Input::FeedScroll(wheel);
        RunFrames(1);
        return camera_.orthographicSize;
    }

    // Both objects live in the scene, so these references are valid only until the object behind
    // them is destroyed.
    Camera& camera_;
    VCameraScrollZoom& zoom_;
};

TEST_F(ScrollZoom, WheelUpZoomsInOnceByShareOfSpeed) {
    camera_.orthographicSize = 50.0f;
    EXPECT_FLOAT_EQ(Frame(), 50.0f) << "no wheel, within the limits: nothing moves";
    // Target 50 - 1 x 10 = 40, a tenth of the way.
    EXPECT_NEAR(Frame(1.0f), 49.0f, kTolerance);
    // The target is not remembered either: a zoom still heading for 40 would reach 48.1 here.
    EXPECT_NEAR(Frame(), 49.0f, kTolerance) << "the notch is spent in its own frame";
    // The target is 49 + 10 = 59, and a tenth of that distance brings the size back to 50.
    EXPECT_NEAR(Frame(-1.0f), 50.0f, kTolerance) << "wheel down zooms out";

    zoom_.zoomSpeed = 4.0f;
    // The target is 50 - 0.5 x 4 = 48, and a tenth of the way there is 49.8.
    EXPECT_NEAR(Frame(0.5f), 49.8f, kTolerance) << "wheel x speed x share";
}

TEST_F(ScrollZoom, ASizeOutsideTheLimitsIsDrawnBackByTheShareEachFrame) {
    zoom_.smoothZoom = false;  // read by nothing: the smoothing stays
    camera_.orthographicSize = 150.0f;
    // The target is the limit of 100, so the size covers a tenth of the 50 between them; the next
    // frame covers a tenth of the remaining 45.
    EXPECT_NEAR(Frame(), 145.0f, kTolerance);
    EXPECT_NEAR(Frame(), 140.5f, kTolerance);

    camera_.orthographicSize = 0.5f;
    EXPECT_NEAR(Frame(), 0.55f, kTolerance);

    // The wheel cannot push the target past a limit.
    zoom_.zoomLerp = 1.0f;
    camera_.orthographicSize = 95.0f;
    EXPECT_FLOAT_EQ(Frame(-1.0f), 100.0f);
    camera_.orthographicSize = 3.0f;
    EXPECT_FLOAT_EQ(Frame(1.0f), 1.0f);
}

struct LerpCase {
    const char* what;
    float zoomLerp;
    float startSize;
    float wheel;
    float expected;
};

void PrintTo(const LerpCase& c, std::ostream* os) {
    *os << c.what;
}

// Inherits the started zoom and its camera, and adds one row of the table below for each test.
class ZoomLerp : public ScrollZoom, public testing::WithParamInterface<LerpCase> {};

TEST_P(ZoomLerp, IsUsedClampedToZeroToOne) {
    const LerpCase& c = GetParam();
    zoom_.zoomLerp = c.zoomLerp;
    camera_.orthographicSize = c.startSize;
    EXPECT_NEAR(Frame(c.wheel), c.expected, kTolerance) << c.what;
    // A frame without the wheel takes the current size as its target, so a size within the limits
    // has nowhere to go. The frozen 150 does have a target, but a share of zero never approaches
    // it.
    EXPECT_NEAR(Frame(), c.expected, kTolerance) << c.what << ", and it stays there";
}

// Without the clamp, a share of -0.5 would turn 50 into 55 on a wheel notch meant to zoom in, and
// a share of 2 would carry 150 past the limit to 50.
INSTANTIATE_TEST_SUITE_P(
    CameraHelpers, ZoomLerp,
    testing::Values(
        LerpCase{"1 jumps to the target", 1.0f, 50.0f, 1.0f, 40.0f},
        LerpCase{"2 acts as 1, not overshooting to 30", 2.0f, 50.0f, 1.0f, 40.0f},
        LerpCase{"2 jumps into the limits", 2.0f, 150.0f, 0.0f, 100.0f},
        LerpCase{"0 freezes", 0.0f, 50.0f, 1.0f, 50.0f},
        LerpCase{"negative freezes, not zooming the wrong way", -0.5f, 50.0f, 1.0f, 50.0f},
        LerpCase{"negative freezes outside the limits too", -0.5f, 150.0f, 0.0f, 150.0f}));

TEST_F(ScrollZoom, DisableStopsEveryChangeAndEnableResumes) {
    // Starts outside the limits so that both causes of movement, the wheel and the pull back to
    // 100, are there to be held off.
    camera_.orthographicSize = 150.0f;
    zoom_.DisableZoom();
    EXPECT_FALSE(zoom_.enableZoom);
    EXPECT_FLOAT_EQ(Frame(1.0f), 150.0f) << "neither the wheel";
    EXPECT_FLOAT_EQ(Frame(), 150.0f) << "nor the drawing back into the limits";

    zoom_.EnableZoom();
    EXPECT_TRUE(zoom_.enableZoom);
    EXPECT_NEAR(Frame(), 145.0f, kTolerance);
}

TEST_F(ScrollZoom, ClampValuesAreTakenInWhateverOrderAndTheMinimumWins) {
    zoom_.zoomLerp = 1.0f;
    zoom_.SetClampValue(2.0f, 8.0f);
    EXPECT_FLOAT_EQ(zoom_.minZoom, 2.0f);
    EXPECT_FLOAT_EQ(zoom_.maxZoom, 8.0f);
    camera_.orthographicSize = 20.0f;
    EXPECT_FLOAT_EQ(Frame(), 8.0f);

    // Reversed limits are stored as given, neither swapped nor rejected. The minimum is tested
    // first, so 15 goes to 20, while 30 passes that test and is then cut to 10.
    zoom_.SetClampValue(20.0f, 10.0f);
    EXPECT_FLOAT_EQ(zoom_.minZoom, 20.0f);
    EXPECT_FLOAT_EQ(zoom_.maxZoom, 10.0f);
    camera_.orthographicSize = 15.0f;
    EXPECT_FLOAT_EQ(Frame(), 20.0f) << "below the minimum goes to the minimum";
    camera_.orthographicSize = 30.0f;
    EXPECT_FLOAT_EQ(Frame(), 10.0f) << "else above the maximum goes to the maximum";
}

// Sets the camera's size in every per-frame hook, as a game script might.
class SizeSetter final : public engine::Component {
public:
    // Must be set before the first frame runs, as OnUpdate() uses it without a check.
    Camera* camera = nullptr;
    float size = 0.0f;

protected:
    void OnUpdate() override { camera->orthographicSize = size; }
};

TEST_F(ScrollZoom, RunsAfterEveryPerFrameHook) {
    // Added after the zoom, so its per-frame hook comes after any the zoom might have.
    SizeSetter& setter = GetScene().CreateObject("Setter").AddComponent<SizeSetter>();
    setter.camera = &camera_;
    setter.size = 150.0f;
    // The setter writes 150 on every frame, so a zoom that ran before it would have its step
    // overwritten and the size would read 150.
    EXPECT_NEAR(Frame(), 145.0f, kTolerance) << "the zoom saw the size this frame's script set";
}

TEST_F(ScrollZoom, KeepsTheCameraItTookAtStart) {
    camera_.GetSceneObject().SetTag("Untagged");
    Camera& later = AddMainCamera(GetScene(), "Later Camera");
    // Confirms that the main camera really has changed; otherwise the checks below would prove
    // nothing.
    ASSERT_EQ(Camera::Main(), &later);
    camera_.orthographicSize = 150.0f;
    later.orthographicSize = 150.0f;
    Frame();
    EXPECT_NEAR(camera_.orthographicSize, 145.0f, kTolerance);
    EXPECT_FLOAT_EQ(later.orthographicSize, 150.0f);
}

// The zoom starts in a scene without a main camera, or outlives the one it took: it must
// neither crash nor fill the log every frame, and it does not adopt a camera added later.
using ScrollZoomWithoutCamera = testing_support::EngineFixture;

TEST_F(ScrollZoomWithoutCamera, DoesNothingAndLogsNothing) {
    LogCapture log;
    VCameraScrollZoom& zoom = GetScene().CreateObject("Zoom").AddComponent<VCameraScrollZoom>();
    engine::Input::FeedScroll(1.0f);
    RunFrames(3);

    Camera& later = AddMainCamera(GetScene());
    // Outside the limits on purpose: a zoom that adopted this camera would pull it to 145 even
    // without the wheel.
    later.orthographicSize = 150.0f;
    engine::Input::FeedScroll(1.0f);
    RunFrames(3);
    EXPECT_FLOAT_EQ(later.orthographicSize, 150.0f);
    // The component does not switch itself off when it finds no camera.
    EXPECT_TRUE(zoom.enableZoom);
    EXPECT_TRUE(log.Lines().empty());
}

// Differs from the case above in that the zoom did hold a camera, so it has to notice that the
// camera is gone instead of using a stale one.
TEST_F(ScrollZoom, OutlivingItsCameraDoesNothingAndLogsNothing) {
    LogCapture log;
    GetScene().Destroy(camera_.GetSceneObject());
    RunFrames(1);
    Camera& later = AddMainCamera(GetScene(), "Later Camera");
    later.orthographicSize = 150.0f;
    // Not Frame(): it reads the destroyed camera.
    engine::Input::FeedScroll(1.0f);
    RunFrames(2);
    EXPECT_FLOAT_EQ(later.orthographicSize, 150.0f);
    EXPECT_TRUE(log.Lines().empty());
}

// --- VCameraMove2D ----------------------------------------------------------------------

TEST_F(ScrollZoom, CameraMove2DChangesNothing) {
    LogCapture log;
    // The fixture's zoom would react to the wheel fed below, so it is switched off to leave the
    // move component as the one thing under test.
    zoom_.SetEnabled(false);
    engine::SceneObject& object = camera_.GetSceneObject();
    object.GetTransform().SetPosition({1.0f, 2.0f, -10.0f});
    camera_.orthographicSize = 7.0f;
    object.AddComponent<VCameraMove2D>();
    // Never released, so the key stays held through all ten frames.
    engine::Input::FeedKey(engine::KeyCode::RightArrow, true);
    engine::Input::FeedScroll(1.0f);
    RunFrames(10);
    const engine::Vector3 position = object.GetTransform().Position();
    // Compared exactly, without a tolerance, because nothing should have written to these values
    // at all.
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(position.y, 2.0f);
    EXPECT_EQ(position.z, -10.0f);
    EXPECT_EQ(camera_.orthographicSize, 7.0f);
    EXPECT_EQ(camera_.rect, ViewportRect{});
    EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
