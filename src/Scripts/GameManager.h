#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "Scripts/UI/FirstTimeGuide.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Task.h"
#include "engine/core/TaskHandle.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Button/VButton.h"
#include "framework/Manager/VMonoSingleton.h"

namespace VT::MANAGER {
class VGPGSManager;
}

/// Runs the game from launch to quit: the opening, the first game, the score and best score,
/// pause and resume, the leaderboard, game over and restart. The only component that sets the
/// global time scale: 1 while a game runs, 0 while it is paused, over, or under the leaderboard
/// screen.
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
    /// The pause popup's restart is waiting for the interstitial sequence.
    bool IsRestartPending() const { return restartPending_; }
    /// Points scored since the last start of a game.
    int CurrnetScore() const { return currnetScore_; }

    /// Where each game's seed comes from: asked at every start of a game, which reseeds
    /// engine::Random with its answer. With none (empty), Random goes on as it is.
    using SeedSource = std::function<std::uint32_t()>;
    static void SetSeedSource(SeedSource source) { seedSource_ = std::move(source); }
    /// What PLAY AGAIN does instead of starting the next game in this scene (the app loads the
    /// scene again, a manager in restart mode starting it). With none, Restart starts it here.
    using RestartHook = std::function<void()>;
    static void SetRestartHook(RestartHook hook) { restartHook_ = std::move(hook); }
    /// Restart mode: a manager starting while it is on skips the opening and starts a game in
    /// its first frame's update.
    static void SetRestartMode(bool on) { restartMode_ = on; }

    /// Starts a game: the seed source asked, time scale 1, score 0, both texts written,
    /// onGameStart raised. Leaves IsGameOver as it is.
    void GameStart();
    /// Hands the next game to the restart hook when there is one (once: a second call waits
    /// with the first); else clears IsGameOver, then starts a game.
    void Restart();
    /// Starts a new game once the ads manager's interstitial sequence (no delay) has ended;
    /// until then the game stays frozen under the pause popup, and resuming or asking again
    /// does nothing: the restart is committed once asked for.
    void RestartAfterFrontAd();
    /// Freezes time and opens the pause popup. Does nothing once the game is over or while
    /// already paused.
    void PauseGame();
    /// Releases time and closes the pause popup. Does nothing unless paused, once the game is
    /// over, or while a restart is pending.
    void ResumeGame();
    /// Opens the leaderboard screen over a frozen game; once the player closes it, play goes
    /// on as it was (paused, over, or running). A game-over sequence waits meanwhile.
    void ShowLeaderboard();
    /// Ends the game: flag, frozen time, no more balls, the "gameover" sound, the camera shake,
    /// and onGameOver once 2 s of real time and the ads manager's interstitial sequence have
    /// passed; time under the leaderboard screen does not count.
    void GameOver();
    /// Asks the engine to close the application after this frame.
    void QuitGame();
    /// Adds `score` to the current score, writes it and punches the score text.
    void AddScore(int score);

protected:
    void OnCreate() override;
    void OnStart() override;
    /// A game controller unplugged in the middle of a game pauses it.
    void OnUpdate() override;

private:
    engine::Task StartRoutine();
    engine::Task GameOverDelay();
    void GameFirstStart();
    void OnGameOver();
    /// 1 while a game runs, 0 while paused, over or under the leaderboard.
    void ApplyTimeScale();
    void EndGameOverSequence();
    void OnLeaderboardClosed();

    engine::Ref<engine::RectTransform> _currentScoreRect;
    /// The leaderboard manager of on-create, which the rank button opens.
    engine::Ref<VT::MANAGER::VGPGSManager> _leaderboard;
    bool isGameOver_ = false;
    bool isPaused_ = false;
    bool leaderboardOpen_ = false;
    bool restartPending_ = false;
    /// The game-over sequence: its first 2 s are ours, so the leaderboard can hold them.
    engine::TaskHandle gameOverDelay_;
    /// The sequence ended under the leaderboard: onGameOver follows its closing.
    bool gameOverDue_ = false;
    int currnetScore_ = 0;
    /// Counts the starts of a game, so a game-over sequence can tell it has been overtaken.
    std::uint64_t gameNumber_ = 0;
    /// The onGameOver handlers as they were at the last game over, for its completion.
    engine::Event gameOverHandlers_;
    /// The restart hook was called; this scene's game is done with.
    bool restartHanded_ = false;
    /// Restart mode: the first game starts at the first update.
    bool startInUpdate_ = false;

    static inline SeedSource seedSource_;
    static inline RestartHook restartHook_;
    static inline bool restartMode_ = false;
};
