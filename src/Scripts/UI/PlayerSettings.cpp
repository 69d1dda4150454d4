/*
 * Ties the stored sound, music and aim-line choices to their toggles, and pauses or resumes the
 * game on focus loss and Escape. OnStart sets each toggle from its preference and adds a handler
 * that stores a new choice before putting it into effect. The first game start then pushes the
 * stored sound values to the sound manager and sets applied_, which also lets OnUpdate begin
 * pausing.
 */
#include "Scripts/UI/PlayerSettings.h"

#include <string>

#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Application.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "framework/Button/VToggle.h"
#include "framework/Manager/VSoundManager.h"

namespace {
const engine::Color kOn{0.42f, 0.66f, 0.58f};
const engine::Color kOff{0.66f, 0.58f, 0.52f};
constexpr float kLabelMargin = 22.0f;
}  // namespace

void PlayerSettings::OnStart() {
    GameManager& game = GameManager::Instance();
    game.onGameStart.Subscribe(this, &PlayerSettings::OnGameStart);
    game_ = &game;

    if (VToggle* toggle = soundToggle.Get()) {
        // The preference stores "muted" while the toggle shows "on", so the value is negated both
        // ways: a stored true starts the toggle off, and switching it on stores false.
        toggle->Initialize(!UserPrefs::MuteSfx());
        Label(*toggle, toggle->IsOn(), "SOUND");
        // Added after Initialize, so setting the initial position cannot run this handler. The
        // choice is stored and applied even when the reference no longer yields this component;
        // only the relabelling needs it.
        toggle->onSwitch += [self = engine::Ref<PlayerSettings>(this)](bool on) {
            UserPrefs::MuteSfx(!on);
            VT::MANAGER::VSoundManager::Instance().MuteSfx(!on);
            if (PlayerSettings* settings = self.Get())
                if (VToggle* shown = settings->soundToggle.Get()) Label(*shown, on, "SOUND");
        };
    }
    if (VToggle* toggle = musicToggle.Get()) {
        toggle->Initialize(!UserPrefs::MuteBgm());
        Label(*toggle, toggle->IsOn(), "MUSIC");
        toggle->onSwitch += [self = engine::Ref<PlayerSettings>(this)](bool on) {
            UserPrefs::MuteBgm(!on);
            VT::MANAGER::VSoundManager::Instance().MuteBgm(!on);
            if (PlayerSettings* settings = self.Get())
                if (VToggle* shown = settings->musicToggle.Get()) Label(*shown, on, "MUSIC");
        };
    }
    if (VToggle* toggle = guideLineToggle.Get()) {
        toggle->Initialize(UserPrefs::EnableGuideLine());
        Label(*toggle, toggle->IsOn(), "AIM LINE");
        toggle->onSwitch += [self = engine::Ref<PlayerSettings>(this)](bool on) {
            UserPrefs::EnableGuideLine(on);
            PlayerSettings* settings = self.Get();
            if (settings == nullptr) return;
            // Reads the preference back from the store, so the write above has to come first.
            settings->ApplyGuideLine();
            if (VToggle* shown = settings->guideLineToggle.Get()) Label(*shown, on, "AIM LINE");
        };
    }
    ApplyGuideLine();
}

// Uses the manager kept by OnStart instead of asking for the instance again, and does nothing if
// that one is gone.
void PlayerSettings::OnDestroy() {
    if (GameManager* game = game_.Get())
        game->onGameStart.Unsubscribe(this, &PlayerSettings::OnGameStart);
}

void PlayerSettings::OnGameStart() {
    // Once, at the first start: the game's first start has just unmuted the effects, and the
    // player's stored choice goes over that.
    if (applied_) return;
    applied_ = true;
    auto& sounds = VT::MANAGER::VSoundManager::Instance();
    sounds.SetSfxVolume(UserPrefs::SfxVolume());
    sounds.SetBgmVolume(UserPrefs::BgmVolume());
    sounds.MuteSfx(UserPrefs::MuteSfx());
    sounds.MuteBgm(UserPrefs::MuteBgm());
    // Started even when muted, so switching the music on later picks it up mid-loop.
    sounds.PlayBgmOnDict(kMusicKey);
}

void PlayerSettings::ApplyGuideLine() {
    if (engine::SpriteRenderer* line = guideLine.Get())
        line->SetEnabled(UserPrefs::EnableGuideLine());
}

void PlayerSettings::OnUpdate() {
    GameManager* game = game_.Get();
    if (game == nullptr) return;
    const bool focused = engine::Application::IsFocused();
    const bool lostFocus = wasFocused_ && !focused;
    // Updated ahead of the returns below, so a focus loss counts in one frame only: one that comes
    // during a game over is used up there and does not pause the next game.
    wasFocused_ = focused;
    const bool back = engine::Input::GetKeyDown(engine::KeyCode::Escape);
    if (!lostFocus && !back) return;
    // Only a game under way pauses; a game over, or the opening before the first game, stays.
    if (game->IsGameOver() || !applied_) return;
    // A time scale of exactly 0 is what counts as paused here. While running, either trigger
    // pauses; while paused, Escape resumes unless focus was lost in the same frame.
    const bool paused = engine::Time::TimeScale() == 0.0f;
    if (!paused) {
        game->PauseGame();
    } else if (back && !lostFocus) {
        game->ResumeGame();
    }
}

void PlayerSettings::Label(VToggle& toggle, bool on, const char* what) {
    engine::SceneObject& object = toggle.GetSceneObject();
    // The colour and the text are set independently, so a toggle without a "Label" child still
    // changes colour.
    if (auto* image = object.GetComponent<engine::Image>()) image->color = on ? kOn : kOff;
    if (engine::SceneObject* label = object.FindChild("Label"))
        if (auto* text = label->GetComponent<engine::Text>()) {
            text->SetText(std::string(what) + (on ? ": ON" : ": OFF"));
            // A label that must shrink to fit keeps clear of the rounded ends.
            text->margin = kLabelMargin;
        }
}
