#pragma once

namespace engine {
class Scene;
class SceneObject;
}  // namespace engine

class GameManager;
class PlayerSettings;

namespace scene {

/// The main scene's popups and overlays: the pause and game-over popups on their own canvas
/// above the game's, the UI manager that holds them, the first-run guide, and the player's
/// settings (the pause popup's sound and aim-line toggles, pausing on focus loss or Escape).
class MainScreens {
public:
    /// Canvas order of the popups: above the game's canvas (0), below the ads' and the
    /// leaderboard's overlays.
    static constexpr int kSortingOrder = 10;

    static PlayerSettings& Build(engine::Scene& scene, engine::SceneObject& managers,
                                 GameManager& game);
};

}  // namespace scene
