#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Task.h"
#include "engine/core/Vector2.h"

namespace engine {
class Image;
class RectTransform;
}  // namespace engine

namespace VT::TOOL {

/// Lets the player zoom and move a UI image with two fingers, and glide it back to where and
/// how large it was at start. Goes on the image's own object (Image and RectTransform).
///
/// Every frame with exactly two touches on the screen (anywhere: the gesture is not hit-tested
/// against the image), the growth of the distance between the fingers, in pixels, is added to
/// both the width and the height of the size delta, so a non-square image changes its aspect
/// and a deep pinch drives the size below zero: there are no limits. The movement of the point
/// between the fingers is added, as screen pixels, to the rect's world position. One finger,
/// three or more, or none do nothing, and a two-finger frame abandons a glide under way.
///
/// ResetImage glides the anchored position and the size delta back to the values noted at
/// start, each frame covering `lerpSpeed` x scaled frame time (at most all) of the remaining
/// way, until both coordinates are within 0.1; the last values are not snapped. At time
/// scale 0 the glide waits. The glide runs whether or not `isEnabled` is on.
///
/// Without an Image on its object the gesture does nothing (the reset still works); without a
/// RectTransform the component does nothing at all. ResetImage before the first frame, or on
/// an inactive object, does nothing. On a desktop, hold Left Ctrl and drag with the mouse for
/// a simulated second finger (see Input::SetSecondFingerKey).
class VPinchZoom2D final : public engine::Component {
public:
    /// Two-finger handling is on.
    bool isEnabled = true;
    /// Share of the remaining way the glide back covers per second of scaled time.
    float lerpSpeed = 10.0f;

    /// Glides the image back to its start-up position and size, ending any glide under way.
    void ResetImage();

private:
    void OnStart() override;
    void OnUpdate() override;

    engine::Task ResetPositionCoroutine();
    engine::Task ResetSizeCoroutine();

    engine::Ref<engine::Image> image;
    engine::Ref<engine::RectTransform> rect;
    engine::Vector2 defaultPos;
    engine::Vector2 defaultSize;
};

}  // namespace VT::TOOL
