#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

class GameManager;
class VToggle;

/// What a player expects around the rules: the stored sound settings applied at the first
/// game start (after the game's own unmute), the music started there and looping from then
/// on, the sound, music and aim-line toggles of the pause popup stored and applied, and a game
/// paused when the window loses the player's attention or Escape (the phone's back key) is pressed;
/// Escape on the open pause popup acts as its back button. Nothing resumes by itself.
class PlayerSettings final : public engine::Component {
public:
    /// The music catalogue's key of the track that plays from the first game on.
    static constexpr const char* kMusicKey = "calm";

    /// The pause popup's toggles; on means sound on, music on, and the aim line shown.
    engine::Ref<VToggle> soundToggle;
    engine::Ref<VToggle> musicToggle;
    engine::Ref<VToggle> guideLineToggle;
    /// What draws the aiming guide line (its object is switched by the ball manager).
    engine::Ref<engine::SpriteRenderer> guideLine;

protected:
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    void OnGameStart();
    void ApplyGuideLine();
    static void Label(VToggle& toggle, bool on, const char* what);

    engine::Ref<GameManager> game_;
    bool applied_ = false;
    bool wasFocused_ = true;
};
