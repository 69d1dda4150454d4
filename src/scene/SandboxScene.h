#pragma once

namespace engine {
class Scene;
}

namespace scene {

/// The engine at work: discs falling into a box, text with size markup, a button that punches
/// and clicks, and a panel shown and hidden with the animated show and hide.
class SandboxScene {
public:
    static void Build(engine::Scene& scene);
};

}  // namespace scene
