#pragma once

#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/input/KeyCode.h"
#include "engine/ui/PointerEvent.h"

namespace engine {

/// Lets the keys (and a controller, which arrives as keys) work a screen of buttons: the
/// arrows move a focus between `targets` in the direction pressed, Return or Space presses
/// the focused one exactly as a tap would (pointer-down when the key goes down, pointer-up and
/// click when it comes up, to every component of the target), so its sound and press feedback
/// are the tap's own. Escape presses `cancel` the same way when there is one, and is left to
/// whoever gives it its meaning otherwise.
///
/// Only the focus of the topmost screen answers keys: of the live ones, the one whose canvas
/// has the highest sortingOrder (ties: the one enabled last). One under another screen (a
/// popup under a full-screen ad) takes no key, shows no ring and presses nothing until the
/// screen over it goes.
///
/// While enabled and active it holds the keys (Input::TakeKeys) and it runs before the game's
/// components, ending every key it answers for the rest of the frame (Input::ConsumeKey), so
/// a key that works a popup never also acts on the game under it. Enabling it puts the focus
/// on `first`. A rounded ring is drawn behind the focused target (a sibling just before it,
/// placed as the target is), only while the player uses keys (Input::UsingKeys): the first
/// arrow after a pointer press only shows where the focus is.
class KeyFocus final : public Component {
public:
    /// Before every game component, so what it answers is gone when they read the keys.
    static constexpr int kExecutionOrder = -1000;

    /// What the focus moves between. Inactive or destroyed ones are skipped; ties in a move
    /// go to the earlier one.
    std::vector<Ref<SceneObject>> targets;
    /// Where the focus starts each time this is enabled (the first live target when empty).
    Ref<SceneObject> first;
    /// What Escape (a controller's B, the phone's back key) presses, when set: the screen's way
    /// out.
    Ref<SceneObject> cancel;
    Color ringColor{0.30f, 0.24f, 0.20f, 1.0f};
    /// How far the ring reaches past the target on every side, in canvas pixels.
    float ringMargin = 14.0f;

    /// The focused target, or nullptr.
    SceneObject* Focused() const;
    /// Moves the focus to `target` (one of `targets`), ending a key press under way.
    void Focus(SceneObject* target);
    /// The ring is on screen.
    bool RingShown() const;
    /// This is the focus of the topmost screen, the one that answers keys.
    bool OnTop() const;

    ~KeyFocus() override;

protected:
    int ExecutionOrder() const override { return kExecutionOrder; }
    void OnEnable() override;
    void OnDisable() override;
    void OnUpdate() override;

private:
    static bool Live(const SceneObject* object);
    /// The sortingOrder of the canvas this is drawn on.
    int Layer() const;
    SceneObject* FirstLive() const;
    SceneObject* Neighbour(SceneObject& from, Vector2 direction) const;
    void Press(SceneObject& target);
    void Release(bool click);
    void Deliver(const Ref<SceneObject>& target, int hook);
    void PlaceRing();
    void HideRing();

    Ref<SceneObject> focused_;
    Ref<SceneObject> pressed_;
    KeyCode pressKey_ = KeyCode::None;
    Ref<SceneObject> ring_;
    PointerEvent event_;
    bool holding_ = false;
    bool shown_ = false;
    // When it was last enabled, to tell which of two screens on one layer came last.
    unsigned long long enabledAt_ = 0;
};

}  // namespace engine
