/*
 * Plays the game through the input system, one step per call of BeforeFrame, which must come
 * before the frame it feeds. A pending tap release goes first, then the first-run guide, then the
 * game-over button, and only then the ball in hand. A drop goes from Waiting through Aiming to
 * Released: press, drag to the x that ChooseTarget picked, let go. TapWhenReady spreads each tap
 * over two calls, with tapping_ holding the state between them.
 */
#include "app/AutoPlayer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Scripts/BallEntry.h"
#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameConfig.h"
#include "Scripts/GameManager.h"
#include "Scripts/UI/FirstTimeGuide.h"
#include "Scripts/UI/GameoverMenu.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/ui/RectTransform.h"
#include "framework/Button/VButton.h"
#include "framework/Object/VObjectPooler.h"
#include "framework/UI/VScreenTouchPad.h"
#include "sdk/ads/FullScreenAd.h"

namespace app {

namespace {
// Where the player's finger rests: well inside the touch pad, below the container's top.
constexpr float kPointerScreenY = 900.0f;
constexpr double kReadSeconds = 1.0;
constexpr int kColumns = 16;

float ScreenX(float worldX) {
    engine::Camera* camera = engine::Camera::Main();
    return camera ? camera->WorldToScreenPoint({worldX, 0.0f, 0.0f}).x : 540.0f;
}

// Applies only the ball's own x scale, so it expects a uniformly scaled ball.
float RadiusOf(const BallPrefab& ball) {
    return ball.GetTransform().LocalScale().x * ball.Radios();
}
}  // namespace

float AutoPlayer::Jitter(float spread) {
    // Our own mapping from the generator: the standard distributions differ between libraries.
    float unit = static_cast<float>(random_() >> 8) / static_cast<float>(1u << 24);
    // Maps unit from 0..1 to -spread..spread: 0.75 with a spread of 0.4 gives (1.5 - 1) * 0.4 =
    // 0.2.
    return (unit * 2.0f - 1.0f) * spread;
}

// Returns the world x to drop at: over the highest ball of equal cost, else over the lowest
// column. The jitter is added before the clamp, so the result stays within the limit.
float AutoPlayer::ChooseTarget(int cost, float radius) {
    BallManager* manager = BallManager::Instance();
    VT::LIBRARY::VObjectPooler* pool = manager ? manager->ballPooler.Get() : nullptr;
    // Leaves room for the radius, so the ball's edge, not its centre, stops at DragLimitPos.
    const float limit = GameConfig::DragLimitPos - radius;
    if (pool == nullptr) return 0.0f;

    // The highest resting ball of the same number, and the top of the pile in each column.
    const BallPrefab* match = nullptr;
    std::array<float, kColumns> top;
    // A column no ball reaches keeps this value and so counts as lower than any pile.
    top.fill(-1e9f);
    for (engine::SceneObject* child : pool->GetSceneObject().Children()) {
        if (!child->ActiveInHierarchy()) continue;
        const BallPrefab* ball = child->GetComponent<BallPrefab>();
        if (ball == nullptr || !ball->IsCanDead() || ball->IsMerging()) continue;
        engine::Vector3 at = child->GetTransform().Position();
        float r = RadiusOf(*ball);
        if (ball->Cost() == cost && (match == nullptr || at.y > match->GetTransform().Position().y))
            match = ball;
        for (int column = 0; column < kColumns; ++column) {
            // The centre of the column: with 16 columns, column 0 lies at -15/16 of DragLimitPos
            // and column 15 at +15/16.
            float x = -GameConfig::DragLimitPos + (static_cast<float>(column) + 0.5f) * 2.0f *
                                                      GameConfig::DragLimitPos / kColumns;
            // The sum of both radii finds each column where the dropped ball would overlap this
            // one sideways, not just the column under its centre.
            if (std::fabs(x - at.x) < r + radius)
                top[static_cast<std::size_t>(column)] =
                    std::max(top[static_cast<std::size_t>(column)], at.y + r);
        }
    }
    if (match != nullptr) {
        return std::clamp(match->GetTransform().Position().x + Jitter(0.15f), -limit, limit);
    }
    int lowest = 0;
    for (int column = 1; column < kColumns; ++column) {
        // Strictly lower, so a tie goes to the leftmost column; an empty container gives column 0.
        if (top[static_cast<std::size_t>(column)] < top[static_cast<std::size_t>(lowest)])
            lowest = column;
    }
    float x = -GameConfig::DragLimitPos +
              (static_cast<float>(lowest) + 0.5f) * 2.0f * GameConfig::DragLimitPos / kColumns;
    return std::clamp(x + Jitter(0.4f), -limit, limit);
}

// Returns true on the calls that feed a press or a release. While a press is pending the target is
// ignored, so the release lands where the press did.
bool AutoPlayer::TapWhenReady(engine::SceneObject* target) {
    if (tapping_) {
        // The release of last frame's press: a click on what it went down on.
        engine::Input::FeedPointerButton(0, false, tapAt_);
        tapping_ = false;
        return true;
    }
    if (target == nullptr || !target->ActiveInHierarchy() ||
        sdk::ads::FullScreenAd::OpenOverlay() != nullptr) {
        // A hidden target or an open ad restarts the reading time; a negative value means no wait
        // is running.
        readySince_ = -1.0;
        return false;
    }
    // A person reads the popup first; it has finished springing in by then.
    const double now = engine::Time::UnscaledTime();
    if (readySince_ < 0.0) readySince_ = now;
    if (now - readySince_ < kReadSeconds) return false;
    const auto* rect = target->GetComponent<engine::RectTransform>();
    if (rect == nullptr) return false;
    readySince_ = -1.0;
    tapAt_ = rect->ScreenRect().Center();
    engine::Input::FeedPointerButton(0, true, tapAt_);
    tapping_ = true;
    return true;
}

void AutoPlayer::BeforeFrame() {
    GameManager& game = GameManager::Instance();
    if (tapping_) {
        TapWhenReady(nullptr);
        return;
    }
    if (FirstTimeGuide* guide = game.guide.Get();
        guide != nullptr && guide->GetSceneObject().ActiveInHierarchy()) {
        // The first-run guide takes the first tap.
        TapWhenReady(&guide->GetSceneObject());
        return;
    }
    if (game.IsGameOver()) {
        if (phase_ == Phase::Aiming) {
            // Lets go of a drag the game over cut short, so the tap on the button starts with the
            // pointer up.
            engine::Input::FeedPointerButton(0, false, engine::Input::MousePosition());
            phase_ = Phase::Waiting;
        }
        // Restarts the way a player does: the game-over popup's button, once it is up.
        auto* menu = engine::Engine::Current().GetScene().FindFirst<GameoverMenu>();
        VT::BUTTON::VButton* restart = menu ? menu->btnRestart.Get() : nullptr;
        TapWhenReady(restart ? &restart->GetSceneObject() : nullptr);
        return;
    }
    readySince_ = -1.0;

    BallManager* manager = BallManager::Instance();
    if (manager == nullptr) return;
    BallPrefab* held = manager->currnentBall.Get();
    VScreenTouchPad* pad = manager->touchPad.Get();
    switch (phase_) {
        case Phase::Waiting:
        case Phase::Released:
            if (held == nullptr || pad == nullptr || !pad->enable) {
                phase_ = Phase::Waiting;
                return;
            }
            // Still the ball just let go of, unless the release was somehow not taken.
            if (phase_ == Phase::Released && ++releasedFrames_ < 30) return;
            targetX_ = ChooseTarget(held->Cost(), RadiusOf(*held));
            aimingFrames_ = 0;
            // Presses at the ball's present x; the drag to the target starts on the next frame.
            engine::Input::FeedPointerButton(
                0, true, {ScreenX(held->GetTransform().Position().x), kPointerScreenY});
            phase_ = Phase::Aiming;
            return;
        case Phase::Aiming: {
            if (held == nullptr) {
                phase_ = Phase::Waiting;
                return;
            }
            ++aimingFrames_;
            engine::Vector2 at{ScreenX(targetX_), kPointerScreenY};
            engine::Input::FeedPointerMove(at);
            bool there = std::fabs(held->GetTransform().Position().x - targetX_) < 0.05f;
            // Lets go within 0.05 of the target, or on the 46th aiming frame if the ball never
            // gets there, so a drag cannot hang.
            if (there || aimingFrames_ > 45) {
                engine::Input::FeedPointerButton(0, false, at);
                phase_ = Phase::Released;
                releasedFrames_ = 0;
            }
            return;
        }
    }
}

}  // namespace app
