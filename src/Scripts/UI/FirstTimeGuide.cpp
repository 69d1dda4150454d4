#include "Scripts/UI/FirstTimeGuide.h"

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/input/Input.h"
#include "engine/tween/Ease.h"
#include "engine/tween/Sequence.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Image.h"
#include "engine/ui/KeyFocus.h"

namespace {
constexpr float kAppearSeconds = 1.0f;
constexpr float kAppearScale = 1.5f;
constexpr float kRestSeconds = 0.5f;
constexpr engine::KeyCode kDismissKeys[] = {engine::KeyCode::Return,    engine::KeyCode::Space,
                                            engine::KeyCode::UpArrow,   engine::KeyCode::DownArrow,
                                            engine::KeyCode::LeftArrow, engine::KeyCode::RightArrow,
                                            engine::KeyCode::W,         engine::KeyCode::A,
                                            engine::KeyCode::S,         engine::KeyCode::D};
}  // namespace

// The order matters to OnUpdate: consuming a key helps only if it happens before others read that
// key in the same frame.
int FirstTimeGuide::ExecutionOrder() const {
    return engine::KeyFocus::kExecutionOrder;
}

void FirstTimeGuide::OnEnable() {
    // The overlay shows in the frame that turns it on, before its start: the hand takes its
    // first look then, not a frame later at full size.
    if (!handMoving_) {
        handMoving_ = true;
        MoveGuideHand();
    }
    if (holdingKeys_) return;
    engine::Input::TakeKeys();
    holdingKeys_ = true;
}

void FirstTimeGuide::OnDisable() {
    if (!holdingKeys_) return;
    engine::Input::ReleaseKeys();
    holdingKeys_ = false;
}

void FirstTimeGuide::OnStart() {
    if (handMoving_) return;
    handMoving_ = true;
    MoveGuideHand();
}

void FirstTimeGuide::OnUpdate() {
    bool dismissed = false;
    // The loop does not stop at the first hit: of two keys pressed in the same frame, the second
    // would otherwise stay unconsumed and reach the game.
    for (engine::KeyCode key : kDismissKeys) {
        if (!engine::Input::GetKeyDown(key)) continue;
        engine::Input::ConsumeKey(key);
        dismissed = true;
    }
    if (dismissed) GetSceneObject().SetActive(false);
}

void FirstTimeGuide::OnPointerClick(const engine::PointerEvent&) {
    // The swing goes on over the hidden hand until its end; nothing else reads it.
    GetSceneObject().SetActive(false);
}

void FirstTimeGuide::MoveGuideHand() {
    engine::RectTransform* hand = guideHand.Get();
    // Without a hand the overlay still shows and can be dismissed, only without the animation.
    if (hand == nullptr) return;
    engine::Image* image = hand->GetSceneObject().GetComponent<engine::Image>();
    engine::TweenManager& tweens = engine::Engine::Current().Tweens();

    // The start values go on at once, so the hand is never drawn at its end state first.
    engine::Transform& transform = hand->GetTransform();
    transform.SetLocalScale(engine::Vector3::One() * kAppearScale);
    engine::Sequence sequence = tweens.Sequence();
    sequence.Append(engine::DOScale(transform, 1.0f, kAppearSeconds));
    // A hand without an Image still shrinks and swings; only the fade-in and the change of picture
    // are left out.
    if (image != nullptr) {
        engine::Color faded = image->color;
        faded.a = 0.0f;
        image->color = faded;
        // Joined, not appended, so the fade-in runs alongside the shrinking from 1.5 to 1 and both
        // end after 1 s.
        sequence.Join(tweens.FadeTo(
            *image, [](engine::Image& target) { return target.color; },
            [](engine::Image& target, engine::Color color) { target.color = color; }, 1.0f,
            kAppearSeconds));
    }
    sequence.AppendInterval(kRestSeconds);
    // Swapped while building: the hand shows the pressed picture from the first frame on.
    if (image != nullptr) image->sprite = clickedSprite;

    auto moveX = [&tweens, hand](float x) {
        return tweens
            .To(
                *hand, [](engine::RectTransform& rect) { return rect.anchoredPosition.x; },
                [](engine::RectTransform& rect, float value) { rect.anchoredPosition.x = value; },
                x, kSwingSeconds)
            .SetEase(engine::Ease::InOutQuad);
    };
    // Each pass adds a move to x = -100 and one to x = 100, 1 s each. The 100 passes last 200 s,
    // which with the 1 s appearance and the 0.5 s rest makes 201.5 s, after which the hand stands
    // still.
    for (int i = 0; i < kSwings; ++i) {
        sequence.Append(moveX(-kSwingReach));
        sequence.Append(moveX(kSwingReach));
    }
}
