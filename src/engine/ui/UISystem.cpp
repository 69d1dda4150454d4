#include "engine/ui/UISystem.h"

#include "engine/backend/Backend.h"

namespace engine {

UISystem::UISystem(Backend& backend, std::filesystem::path fontPath)
    : backend_(backend), fontPath_(std::move(fontPath)) {}
UISystem::~UISystem() = default;

void UISystem::OnInput() {}

void UISystem::OnRender() {}

}  // namespace engine
