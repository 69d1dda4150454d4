/*
 * Adds the canvas to the engine's UI system, if an engine exists.
 */
#include "engine/ui/Canvas.h"

#include "engine/core/Engine.h"
#include "engine/ui/UISystem.h"

namespace engine {

void Canvas::OnCreate() {
    if (Engine::Exists()) Engine::Current().UI().AddCanvas(*this);
}

}  // namespace engine
