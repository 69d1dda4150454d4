#pragma once

#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Task.h"
#include "engine/core/TaskHandle.h"
#include "engine/core/Vector2.h"

namespace engine {
class CircleCollider;
class Rigidbody;
}  // namespace engine

namespace VT::CONTROLLER {

class VInputChecker;

/// Moves its object in whole cells along the four axes, reading its VInputChecker every frame:
/// up wins over down, down over left, left over right. A move covers `moveCellCount` world
/// units in steps of the current speed, one step per frame and not scaled by frame time (so
/// the pace in units per second follows the frame rate); the last step lands exactly on the
/// target, and every step puts the object's z back to 0. After each move IsMoving stays true
/// for `moveCellDelay` seconds of scaled time. With nothing held it still runs empty moves, so
/// a held key is picked up at the next free frame of that rhythm.
///
/// Run wins over crouch and sets the speed from the next frame on (a move takes its first step
/// at the speed chosen the frame before). IsRun and IsCrouch are only cleared together, in a
/// frame with neither held: going from run straight to crouch leaves both true.
///
/// With `isAutoMove` the mover keeps going in the last accepted direction while no direction
/// is held; a held direction still takes over, and MoveTo({0, 0}) stops it.
///
/// Its object needs a VInputChecker and a Rigidbody; the mover adds whichever is missing when
/// it is created (the body as Kinematic, so physics never pulls against the steps). Outside a
/// scene load, add an authored checker before the mover or it gets a default one. A move cut
/// short by deactivating the object is dropped: once active again the mover takes new moves.
class VGridMovement2D : public engine::Component {
public:
    enum class MoveState : std::int32_t { Stay = 0, Walk = 1, Run = 2, Crouch = 3 };

    /// World units per frame while walking. Scene-authored.
    float walkSpeed = 0.0f;
    /// World units per frame while the run action is held. Scene-authored.
    float runSpeed = 0.0f;
    /// World units per frame while crouch (and not run) is held. Scene-authored.
    float crouchSpeed = 0.0f;
    /// Keep moving in the last direction with no direction held. Scene-authored.
    bool isAutoMove = false;
    /// Seconds of scaled time after each move before the next may start. Scene-authored.
    float moveCellDelay = 0.0f;
    /// World units one move covers (a cell is one unit). Scene-authored.
    std::int32_t moveCellCount = 0;

    /// Asks for one move toward `dir`, each component rounded half to even; ignored while a
    /// move or its pause is under way. The first step is taken before this returns.
    void MoveTo(engine::Vector2 dir);

    /// A move, or the pause after it, is under way.
    bool IsMoving() const { return isMoving_; }
    bool IsRun() const { return isRun_; }
    bool IsCrouch() const { return isCrouch_; }

protected:
    /// A move ends once this close to its target; it is not snapped there.
    static constexpr float DISTANCE_OFFSET = 0.05f;

    float currentSpeed = 0.0f;
    engine::Vector2 currentInputDir;
    engine::Vector2 currentMoveDir;
    MoveState currentMoveState = MoveState::Stay;
    engine::Ref<engine::Rigidbody> rigid;
    /// May be empty: the mover never touches it.
    engine::Ref<engine::CircleCollider> col;
    engine::Ref<VInputChecker> input;

private:
    void OnCreate() override;
    void OnEnable() override;
    void OnUpdate() override;

    engine::Task MoveToCoroutine(engine::Vector2 dir);
    engine::Vector2 ReadInputDir() const;

    engine::Vector2 SP() const;
    /// Places the object at (x, y, 0).
    void SP(engine::Vector2 position);

    bool isMoving_ = false;
    bool isRun_ = false;
    bool isCrouch_ = false;
    engine::TaskHandle moveTask_;
};

}  // namespace VT::CONTROLLER
