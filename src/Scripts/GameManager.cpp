#include "Scripts/GameManager.h"

#include <cstdint>
#include <string>

#include "Backend/VAdmobManager.h"
#include "Backend/VGPGSManager.h"
#include "Scripts/BallManager.h"
#include "Scripts/UI/UIManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Application.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/WaitForSeconds.h"
#include "engine/core/WaitUntil.h"
#include "engine/input/Input.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenManager.h"
#include "framework/Manager/VSoundManager.h"
#include "framework/UI/VOpeningManager.h"

namespace {
constexpr double kBannerWaitSeconds = 10.0;
constexpr float kFrontAdDelaySeconds = 2.0f;
// As real-time waits have it: whole multiples of the frame time must not miss their frame.
constexpr double kDelayTolerance = 1e-6;

constexpr engine::Vector3 kScorePunch{0.2f, 0.2f, 0.2f};
constexpr float kScorePunchSeconds = 0.3f;
constexpr int kScorePunchVibrato = 10;
constexpr float kScorePunchElasticity = 1.0f;

void SetText(const engine::Ref<engine::Text>& text, int value) {
    if (engine::Text* target = text.Get()) target->SetText(std::to_string(value));
}
}  // namespace

void GameManager::OnCreate() {
    VMonoSingleton<GameManager>::OnCreate();
    // A second copy is already on its way out: wiring it would leave buttons and the event
    // pointing at a manager that is gone next frame.
    if (GetSceneObject().IsDestroyPending()) return;

    engine::Application::SetTargetFrameRate(fps);
    // The engine's tweens need no set-up: they are always recycled, a tween whose target is
    // destroyed ends silently, and they log nothing.

    if (engine::Text* text = txtCurrnetScore.Get())
        _currentScoreRect = text->GetSceneObject().GetComponent<engine::RectTransform>();

    if (VT::BUTTON::VButton* pause = btnPause.Get()) {
        pause->onClick.AddListener(this, &GameManager::PauseGame);
    }
    if (VT::BUTTON::VButton* rank = btnRank.Get()) {
        // Bound to the leaderboard manager of this moment, as the scene wires it.
        _leaderboard = &VT::MANAGER::VGPGSManager::Instance();
        rank->onClick.AddListener(this, &GameManager::ShowLeaderboard);
    }

    onGameOver.Subscribe(this, &GameManager::OnGameOver);
}

void GameManager::OnStart() {
    StartTask(StartRoutine());
}

engine::Task GameManager::StartRoutine() {
    // In restart mode the game starts with this frame's updates, once every component of the
    // new scene has started and listens.
    if (restartMode_) {
        startInUpdate_ = true;
    } else {
        VT::MANAGER::VOpeningManager::Instance().Show([self = engine::Ref<GameManager>(this)] {
            if (GameManager* manager = self.Get()) manager->GameFirstStart();
        });
    }
    // Scaled time: pausing stops the wait, so the banner follows 10 s of actual play.
    co_await engine::WaitForSeconds(kBannerWaitSeconds);
    VT::MANAGER::VAdmobManager::Instance().ShowBannerAd();
}

void GameManager::GameFirstStart() {
    VT::MANAGER::VSoundManager::Instance().MuteSfx(false);
    if (!UserPrefs::GuideShowed()) {
        if (FirstTimeGuide* overlay = guide.Get()) overlay->GetSceneObject().SetActive(true);
        UserPrefs::GuideShowed(true);
    }
    GameStart();
}

void GameManager::GameStart() {
    ++gameNumber_;
    // Before anything of the new game draws from it.
    if (seedSource_) engine::Random::InitState(seedSource_());
    // Whatever the last game left waiting is dropped with it: its popups close below.
    isPaused_ = false;
    restartPending_ = false;
    gameOverDue_ = false;
    StopTask(gameOverDelay_);
    gameOverDelay_ = {};
    ApplyTimeScale();
    currnetScore_ = 0;
    SetText(txtBestScore, UserPrefs::BestScore());
    SetText(txtCurrnetScore, currnetScore_);
    if (engine::RectTransform* rect = _currentScoreRect.Get()) {
        // A punch frozen by the last game over would otherwise go on over the new game.
        engine::Engine::Current().Tweens().KillTarget(rect->GetTransform());
        rect->GetTransform().SetLocalScale(engine::Vector3::One());
    }
    onGameStart.Raise();
}

void GameManager::Restart() {
    if (restartHook_) {
        if (restartHanded_) return;
        restartHanded_ = true;
        restartHook_();
        return;
    }
    isGameOver_ = false;
    GameStart();
}

void GameManager::RestartAfterFrontAd() {
    // One restart per press: a second press or a resume meanwhile would start a second
    // sequence, or give back a game that is about to be wiped.
    if (restartPending_ || isGameOver_) return;
    restartPending_ = true;
    auto closed = [self = engine::Ref<GameManager>(this), game = gameNumber_] {
        GameManager* manager = self.Get();
        if (manager == nullptr || manager->gameNumber_ != game || !manager->restartPending_) return;
        manager->Restart();
    };
    VT::MANAGER::VAdmobManager::Instance().ShowFrontAd(0.0f, std::move(closed));
}

void GameManager::OnUpdate() {
    if (startInUpdate_) {
        startInUpdate_ = false;
        GameFirstStart();
    }
    // Before the first game there is nothing to pause.
    if (gameNumber_ > 0 && engine::Input::ControllerRemovedThisFrame()) PauseGame();
}

// Every pause and resume, from the button, the popup, Escape or focus loss, comes through
// here, so a finished game or a committed restart is guarded once for all of them.
void GameManager::PauseGame() {
    if (isGameOver_ || isPaused_) return;
    isPaused_ = true;
    ApplyTimeScale();
    UIManager::Instance().OpenPauseMenu();
}

void GameManager::ResumeGame() {
    if (isGameOver_ || restartPending_ || !isPaused_) return;
    isPaused_ = false;
    ApplyTimeScale();
    UIManager::Instance().ClosePauseMenu();
}

void GameManager::ShowLeaderboard() {
    VT::MANAGER::VGPGSManager* leaderboard = _leaderboard.Get();
    if (leaderboard == nullptr || leaderboardOpen_) return;
    leaderboardOpen_ = true;
    ApplyTimeScale();
    leaderboard->ShowLeaderboard([self = engine::Ref<GameManager>(this)] {
        if (GameManager* manager = self.Get()) manager->OnLeaderboardClosed();
    });
}

void GameManager::OnLeaderboardClosed() {
    leaderboardOpen_ = false;
    ApplyTimeScale();
    if (gameOverDue_) {
        gameOverDue_ = false;
        gameOverHandlers_.Raise();
    }
}

void GameManager::ApplyTimeScale() {
    const bool running = !isPaused_ && !isGameOver_ && !leaderboardOpen_;
    engine::Time::SetTimeScale(running ? 1.0f : 0.0f);
}

void GameManager::GameOver() {
    // Once per game: a second call would start a second sequence and raise onGameOver twice.
    if (isGameOver_) return;
    isGameOver_ = true;
    ApplyTimeScale();
    if (BallManager* balls = BallManager::Instance()) balls->StopSpawn();
    VT::MANAGER::VSoundManager::Instance().PlaySfxOnDict("gameover");
    UIManager::Instance().ShakeCamera();

    // The handlers as they are now; they wait in a member, so the completion stays small
    // enough not to allocate.
    gameOverHandlers_ = onGameOver;
    gameOverDelay_ = StartTask(GameOverDelay());
}

engine::Task GameManager::GameOverDelay() {
    // Real time, counted only while the leaderboard is shut, so nothing opens unseen under it.
    double left = kFrontAdDelaySeconds;
    for (;;) {
        if (leaderboardOpen_) co_await engine::WaitUntil([this] { return !leaderboardOpen_; });
        const double from = engine::Time::UnscaledTime();
        co_await engine::WaitUntil([this, until = from + left] {
            return leaderboardOpen_ || engine::Time::UnscaledTime() + kDelayTolerance >= until;
        });
        if (!leaderboardOpen_) break;
        left -= engine::Time::UnscaledTime() - from;
    }
    gameOverDelay_ = {};
    // Dropped when a new game has started meanwhile, so a stale game over never freezes it.
    auto closed = [self = engine::Ref<GameManager>(this), game = gameNumber_] {
        GameManager* manager = self.Get();
        if (manager == nullptr || manager->gameNumber_ != game) return;
        manager->EndGameOverSequence();
    };
    VT::MANAGER::VAdmobManager::Instance().ShowFrontAd(0.0f, std::move(closed));
}

void GameManager::EndGameOverSequence() {
    // Under the leaderboard the game over waits, so its popup never opens unseen beneath it.
    if (leaderboardOpen_) {
        gameOverDue_ = true;
        return;
    }
    gameOverHandlers_.Raise();
}

void GameManager::QuitGame() {
    engine::Application::Quit();
}

void GameManager::AddScore(int score) {
    // Wraps like a 32-bit signed addition instead of overflowing into undefined behaviour.
    currnetScore_ = static_cast<int>(static_cast<std::uint32_t>(currnetScore_) +
                                     static_cast<std::uint32_t>(score));
    SetText(txtCurrnetScore, currnetScore_);
    engine::RectTransform* rect = _currentScoreRect.Get();
    if (rect == nullptr) return;
    engine::Transform& transform = rect->GetTransform();
    engine::Engine::Current().Tweens().KillTarget(transform);
    transform.SetLocalScale(engine::Vector3::One());
    engine::DOPunchScale(transform, kScorePunch, kScorePunchSeconds, kScorePunchVibrato,
                         kScorePunchElasticity);
}

void GameManager::OnGameOver() {
    ApplyTimeScale();
    if (UserPrefs::BestScore() < currnetScore_) {
        UserPrefs::BestScore(currnetScore_);
        VT::MANAGER::VGPGSManager::Instance().AddLeaderboardScore(currnetScore_);
    }
}
