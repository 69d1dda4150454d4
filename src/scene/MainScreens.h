#pragma once

namespace engine {
class Scene;
class SceneObject;
}  // namespace engine

class GameManager;

namespace scene {

/// The main scene's popups and overlays: the pause and game-over popups on their own canvas
/// above the game's, the UI manager that holds them, and the first-run guide.
class MainScreens {
public:
    /// Canvas order of the popups: above the game's canvas (0), below the ads' and the
    /// leaderboard's overlays.
    static constexpr int kSortingOrder = 10;

    static void Build(engine::Scene& scene, engine::SceneObject& managers, GameManager& game);
};

}  // namespace scene
