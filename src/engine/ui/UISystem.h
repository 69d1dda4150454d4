#pragma once

#include <filesystem>

#include "engine/core/EngineModule.h"

namespace engine {

class Backend;

/// The UI canvas: routes the pointer to UI elements after the platform events are read, and
/// draws the canvas over the world.
class UISystem final : public EngineModule {
public:
    UISystem(Backend& backend, std::filesystem::path fontPath);
    ~UISystem() override;

    void OnInput() override;
    void OnRender() override;

private:
    Backend& backend_;
    std::filesystem::path fontPath_;
};

}  // namespace engine
