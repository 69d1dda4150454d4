#pragma once

#include <cstdint>

#include "Scripts/UI/FirstTimeGuide.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Task.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Button/VButton.h"
#include "framework/Manager/VMonoSingleton.h"

/// Runs the game from launch to quit: the opening, the first game, the score and best score,
/// pause and resume, game over and restart. The only component that sets the global time
/// scale: 1 while a game runs, 0 while paused or over.
class GameManager : public VMonoSingleton<GameManager> {
public:
    /// Shows the current score.
    engine::Ref<engine::Text> txtCurrnetScore;
    /// Shows the stored best score, refreshed at each start of a game.
    engine::Ref<engine::Text> txtBestScore;
    /// The pause and leaderboard buttons.
    engine::Ref<VT::BUTTON::VButton> btnPause;
    engine::Ref<VT::BUTTON::VButton> btnRank;
    /// The first-run guide overlay, inactive in the scene; activated on the first run only.
    engine::Ref<FirstTimeGuide> guide;
    /// Target frame rate, frames per second.
    int fps = 60;

    /// Raised at every start of a game.
    engine::Event onGameStart;
    /// Raised when the game-over sequence ends; this manager's own best-score step runs first.
    engine::Event onGameOver;

    /// True from the end of a game until the next restart.
    bool IsGameOver() const { return isGameOver_; }
    /// Points scored since the last start of a game.
    int CurrnetScore() const { return currnetScore_; }

    /// Starts a game: time scale 1, score 0, both texts written, onGameStart raised. Leaves
    /// IsGameOver as it is.
    void GameStart();
    /// Clears IsGameOver, then starts a game.
    void Restart();
    /// Freezes time and opens the pause popup.
    void PauseGame();
    /// Releases time and closes the pause popup.
    void ResumeGame();
    /// Ends the game: flag, frozen time, no more balls, the "gameover" sound, the camera shake,
    /// and onGameOver once the ads manager's interstitial sequence (2 s and more) has ended.
    void GameOver();
    /// Asks the engine to close the application after this frame.
    void QuitGame();
    /// Adds `score` to the current score, writes it and punches the score text.
    void AddScore(int score);

protected:
    void OnCreate() override;
    void OnStart() override;

private:
    engine::Task StartRoutine();
    void GameFirstStart();
    void OnGameOver();

    engine::Ref<engine::RectTransform> _currentScoreRect;
    bool isGameOver_ = false;
    int currnetScore_ = 0;
    /// Counts the starts of a game, so a game-over sequence can tell it has been overtaken.
    std::uint64_t gameNumber_ = 0;
    /// The onGameOver handlers as they were at the last game over, for its completion.
    engine::Event gameOverHandlers_;
};
