/*
 * Each frame with two touches rebuilds where the fingers were one frame earlier and applies the
 * difference to the rect, so no gesture state is carried over. The values noted at start are the
 * targets of two independent reset tasks, one for position and one for size. A pinch frame and a
 * new reset both stop the running tasks first, so an older glide does not pull against them.
 */
#include "framework/Tools/VPinchZoom2D.h"

#include <algorithm>
#include <cmath>

#include "engine/core/NextFrame.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace VT::TOOL {

namespace {
constexpr float kSettled = 0.1f;

bool Settled(engine::Vector2 value, engine::Vector2 target) {
    return std::abs(value.x - target.x) <= kSettled && std::abs(value.y - target.y) <= kSettled;
}

// Clamped so a long frame lands on the target instead of passing it: at speed 10, a 0.02 s frame
// covers 0.2 of the gap and a 0.25 s frame all of it.
float GlideShare(float lerpSpeed) {
    return std::clamp(lerpSpeed * engine::Time::DeltaTime(), 0.0f, 1.0f);
}
}  // namespace

void VPinchZoom2D::OnStart() {
    image = GetSceneObject().GetComponent<engine::Image>();
    rect = GetSceneObject().GetComponent<engine::RectTransform>();
    if (!rect) return;
    defaultPos = rect->AnchoredPosition();
    defaultSize = rect->sizeDelta;
}

void VPinchZoom2D::OnUpdate() {
    if (!isEnabled || engine::Input::TouchCount() != 2) return;
    StopAllTasks();
    if (!image || !rect) return;

    const engine::Touch first = engine::Input::GetTouch(0);
    const engine::Touch second = engine::Input::GetTouch(1);
    const engine::Vector2 p0 = first.position;
    const engine::Vector2 p1 = second.position;
    // Position minus delta is the previous point: fingers now at x 100 and 300 with deltas -10 and
    // +10 were 180 apart and are 200 apart, so growth is 20.
    const engine::Vector2 q0 = p0 - first.deltaPosition;
    const engine::Vector2 q1 = p1 - second.deltaPosition;

    const float growth = engine::Vector2::Distance(p0, p1) - engine::Vector2::Distance(q0, q1);
    rect->sizeDelta += engine::Vector2{growth, growth};

    const engine::Vector2 move = (p0 + p1) / 2.0f - (q0 + q1) / 2.0f;
    engine::Transform& transform = GetTransform();
    engine::Vector3 position = transform.Position();
    transform.SetPosition({position.x + move.x, position.y + move.y, position.z});
}

void VPinchZoom2D::ResetImage() {
    // A started component keeps the rect it found; an unstarted one has no defaults yet.
    if (!rect || !GetSceneObject().ActiveInHierarchy()) return;
    StopAllTasks();
    StartTask(ResetPositionCoroutine());
    StartTask(ResetSizeCoroutine());
}

engine::Task VPinchZoom2D::ResetPositionCoroutine() {
    // Tested again on each resume, so the task ends if the rect is gone after a wait.
    while (rect) {
        const engine::Vector2 current = rect->AnchoredPosition();
        if (Settled(current, defaultPos)) co_return;
        rect->SetAnchoredPosition(current + (defaultPos - current) * GlideShare(lerpSpeed));
        co_await engine::NextFrame{};
    }
}

engine::Task VPinchZoom2D::ResetSizeCoroutine() {
    while (rect) {
        const engine::Vector2 current = rect->sizeDelta;
        if (Settled(current, defaultSize)) co_return;
        rect->SetSizeDelta(current + (defaultSize - current) * GlideShare(lerpSpeed));
        co_await engine::NextFrame{};
    }
}

}  // namespace VT::TOOL
