#pragma once

#include <vector>

#include "engine/core/EngineModule.h"
#include "engine/core/Ref.h"

namespace engine {

class Backend;
class SpriteRenderer;

/// Draws the world through the main camera: clears the camera's viewport to its background
/// colour (the rest of the target, letterbox bars included, to black), then draws every
/// enabled sprite renderer on an active object by sorting order, clipped to the viewport.
/// Nothing is drawn when the backend says nobody will see the frame. Steady frames allocate
/// nothing.
class Renderer final : public EngineModule {
public:
    explicit Renderer(Backend& backend);
    ~Renderer() override;

    void OnRender() override;

    /// Sprites drawn by the last frame that drew (those wholly outside the view are skipped).
    int LastDrawCount() const { return lastDrawCount_; }

private:
    friend class SpriteRenderer;
    /// Sprite renderers join while they are active and enabled.
    void Add(SpriteRenderer& sprite);
    void Remove(SpriteRenderer& sprite);

    Backend& backend_;
    std::vector<Ref<SpriteRenderer>> live_;
    // Refilled every frame; kept to reuse its storage.
    std::vector<SpriteRenderer*> drawList_;
    int lastDrawCount_ = 0;
};

}  // namespace engine
