#pragma once

#include <string>
#include <string_view>

namespace engine {
class Scene;
}

namespace scene {

/// The scenes the game can start with, by the name `--scene` takes.
class SceneCatalog {
public:
    using Builder = void (*)(engine::Scene&);

    /// The builder of that scene, or nullptr.
    static Builder Find(std::string_view name);
    /// The names, comma-separated, for messages.
    static std::string Names();
};

}  // namespace scene
