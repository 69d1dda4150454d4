/*
 * Walks an object from cell to cell with one task per move. Each frame OnUpdate offers the held
 * direction to MoveTo, then chooses the speed and state, and with automatic movement offers the
 * last direction again. MoveTo starts MoveToCoroutine, which steps to the target, pauses, and
 * lowers isMoving_. That flag is the gate that keeps moves from overlapping, so it has to be
 * cleared whenever the task ends early.
 */
#include "framework/Movement2D/VGridMovement2D.h"

#include <cmath>

#include "engine/core/NextFrame.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WaitForSeconds.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "framework/Movement2D/VInputChecker.h"

namespace VT::CONTROLLER {

void VGridMovement2D::OnCreate() {
    // OnUpdate starts a move before it picks a speed, so the very first step needs this value.
    currentSpeed = walkSpeed;
    engine::SceneObject& object = GetSceneObject();
    rigid = object.GetComponent<engine::Rigidbody>();
    if (!rigid) {
        auto& body = object.AddComponent<engine::Rigidbody>();
        body.bodyType = engine::BodyType::Kinematic;
        rigid = body;
    }
    col = object.GetComponent<engine::CircleCollider>();
    input = object.GetComponent<VInputChecker>();
    if (!input) input = object.AddComponent<VInputChecker>();
}

void VGridMovement2D::OnEnable() {
    // Deactivation ends the move task without letting it clear the flag.
    if (isMoving_ && !GetSceneObject().GetScene().Tasks().IsRunning(moveTask_)) isMoving_ = false;
}

void VGridMovement2D::OnUpdate() {
    currentInputDir = ReadInputDir();
    // An empty move would claim the mover and shut out the automatic one.
    bool autoMoves = isAutoMove && currentInputDir == engine::Vector2{};
    if (!autoMoves) MoveTo(currentInputDir);

    const VInputChecker* checker = input.Get();
    if (checker != nullptr && checker->Run()) {
        isRun_ = true;
        currentSpeed = runSpeed;
        currentMoveState = MoveState::Run;
    } else if (checker != nullptr && checker->Crouch()) {
        isCrouch_ = true;
        currentSpeed = crouchSpeed;
        currentMoveState = MoveState::Crouch;
    } else {
        // currentMoveState is left alone here; the start of the next move sets it to Walk.
        isRun_ = false;
        isCrouch_ = false;
        currentSpeed = walkSpeed;
    }

    if (isAutoMove) MoveTo(currentMoveDir);
}

void VGridMovement2D::MoveTo(engine::Vector2 dir) {
    if (isMoving_) return;
    // Set only for an accepted move, so automatic movement repeats a direction that was really
    // taken.
    currentMoveDir = dir;
    moveTask_ = StartTask(MoveToCoroutine(dir));
}

engine::Task VGridMovement2D::MoveToCoroutine(engine::Vector2 dir) {
    // Half to even, the default rounding mode: 0.5 gives 0, 1.5 gives 2.
    dir = {std::nearbyint(dir.x), std::nearbyint(dir.y)};
    // Raised before the first suspension, so a second MoveTo in the same frame is refused.
    isMoving_ = true;
    currentMoveState = MoveState::Walk;
    // From (2, 3) with dir (1, 0) and a count of 2 the target is (4, 3). A zero dir makes the
    // target the current position, so the loop is skipped and only the pause runs.
    const engine::Vector2 target = SP() + dir * static_cast<float>(moveCellCount);

    for (float remaining = engine::Vector2::Distance(SP(), target); remaining > DISTANCE_OFFSET;
         remaining = engine::Vector2::Distance(SP(), target)) {
        engine::Vector2 position = SP();
        // Landing on the target avoids overshoot: at speed 0.4 a distance of 1 shrinks to 0.6,
        // then 0.2, then 0.
        if (remaining <= currentSpeed) {
            SP(target);
        } else {
            // currentSpeed is read anew at each step, so run or crouch takes effect in mid-move;
            // at speed 0 the move stays under way.
            SP(position + (target - position) * (currentSpeed / remaining));
        }
        co_await engine::NextFrame();
    }

    co_await engine::WaitForSeconds(moveCellDelay);
    isMoving_ = false;
}

engine::Vector2 VGridMovement2D::ReadInputDir() const {
    const VInputChecker* checker = input.Get();
    if (checker == nullptr) return {};
    if (checker->Up()) return {0.0f, 1.0f};
    if (checker->Down()) return {0.0f, -1.0f};
    if (checker->Left()) return {-1.0f, 0.0f};
    if (checker->Right()) return {1.0f, 0.0f};
    return {};
}

engine::Vector2 VGridMovement2D::SP() const {
    return GetTransform().Position().XY();
}

void VGridMovement2D::SP(engine::Vector2 position) {
    GetTransform().SetPosition(engine::Vector3(position));
}

}  // namespace VT::CONTROLLER
