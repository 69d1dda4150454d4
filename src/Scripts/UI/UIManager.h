#pragma once

#include "engine/core/Ref.h"
#include "framework/Manager/VMonoSingleton.h"
#include "framework/UI/VPopupBase.h"

class GameManager;

/// Holds the game's two popups and opens and closes them for the game state: both closed at
/// every start of a game, the game-over popup opened when the game-over sequence ends. Also
/// shakes the camera at a game over, and hosts the framework's shared task runner.
class UIManager : public VMonoSingleton<UIManager> {
public:
    /// The pause popup (a PauseMenu) and the game-over popup (a GameoverMenu).
    engine::Ref<VT::UI::VPopupBase> pauseMenu;
    engine::Ref<VT::UI::VPopupBase> gameOverMenu;

    /// Closes both popups at once: no animation, no OnHide.
    void Reset();
    void OpenPauseMenu();
    void ClosePauseMenu();
    void OpenGameOverMenu();
    void CloseGameOverMenu();
    /// Shakes the main camera for 0.5 s in real time (so it plays while the game is frozen);
    /// the camera ends where it started.
    void ShakeCamera();

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;

private:
    // The game manager subscribed to, so leaving never makes a fresh one mid-teardown.
    engine::Ref<GameManager> subscribedTo_;
};
