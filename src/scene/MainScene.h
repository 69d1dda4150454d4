#pragma once

namespace engine {
class Scene;
}

namespace scene {

/// The game's one scene: builds the hierarchy and sets every authored value.
class MainScene {
public:
    static void Build(engine::Scene& scene);
};

}  // namespace scene
