/*
 * Drives the two popups from the game manager's events and from direct calls, and shakes the
 * camera. OnCreate sets up the task host and closes both popups; OnStart then subscribes, and
 * OnDestroy undoes it on the same manager. Each popup call goes through Apply.
 */
#include "Scripts/UI/UIManager.h"

#include "Scripts/GameManager.h"
#include "engine/render/Camera.h"
#include "engine/tween/TransformTweens.h"
#include "framework/System/VCoroutine.h"

namespace {
constexpr float kShakeSeconds = 0.5f;
constexpr float kShakeStrength = 0.5f;
constexpr int kShakeVibrato = 10;
constexpr float kShakeRandomness = 90.0f;

// Calls one popup method through a member pointer; an unset or vanished popup turns the call into
// a no-op.
void Apply(const engine::Ref<VT::UI::VPopupBase>& popup, void (VT::UI::VPopupBase::*operation)()) {
    if (VT::UI::VPopupBase* target = popup.Get()) (target->*operation)();
}
}  // namespace

void UIManager::OnCreate() {
    VMonoSingleton<UIManager>::OnCreate();
    // A second copy is on its way out: it must not become the task host.
    if (GetSceneObject().IsDestroyPending()) return;
    VT::LIBRARY::VCoroutine::Initialize(*this);
    Reset();
}

void UIManager::OnStart() {
    GameManager& game = GameManager::Instance();
    // Reset doubles as the start handler, so both popups close whichever one the restart came
    // from.
    game.onGameStart.Subscribe(this, &UIManager::Reset);
    game.onGameOver.Subscribe(this, &UIManager::OpenGameOverMenu);
    subscribedTo_ = &game;
}

void UIManager::OnDestroy() {
    if (GameManager* game = subscribedTo_.Get()) {
        game->onGameStart.Unsubscribe(this, &UIManager::Reset);
        game->onGameOver.Unsubscribe(this, &UIManager::OpenGameOverMenu);
    }
}

void UIManager::Reset() {
    Apply(pauseMenu, &VT::UI::VPopupBase::Reset);
    Apply(gameOverMenu, &VT::UI::VPopupBase::Reset);
}

void UIManager::OpenPauseMenu() {
    Apply(pauseMenu, &VT::UI::VPopupBase::Show);
}

void UIManager::ClosePauseMenu() {
    Apply(pauseMenu, &VT::UI::VPopupBase::Hide);
}

void UIManager::OpenGameOverMenu() {
    Apply(gameOverMenu, &VT::UI::VPopupBase::Show);
}

void UIManager::CloseGameOverMenu() {
    Apply(gameOverMenu, &VT::UI::VPopupBase::Hide);
}

void UIManager::ShakeCamera() {
    engine::Camera* camera = engine::Camera::Main();
    // With no main camera the shake is simply dropped.
    if (camera == nullptr) return;
    engine::DOShakePosition(camera->GetTransform(), kShakeSeconds, kShakeStrength, kShakeVibrato,
                            kShakeRandomness, false, false, engine::ShakeRandomnessMode::Full)
        .SetUpdate(true);
}
