#pragma once

namespace engine {
class Scene;
}

namespace scene {

/// A scene to try the framework extras: a character moved cell by cell on a drawn grid (keys
/// or on-screen buttons; Shift runs, Ctrl crouches), the camera fitted to 16:9 and zoomed with
/// the wheel, and an image pinched with two fingers (Ctrl + drag with the mouse) that glides
/// back on its reset button.
class ExtrasScene {
public:
    static void Build(engine::Scene& scene);
};

}  // namespace scene
