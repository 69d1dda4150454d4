#include "engine/render/Renderer.h"

#include <SDL.h>

#include "engine/backend/Backend.h"
#include "engine/render/Camera.h"

namespace engine {

Renderer::Renderer(Backend& backend) : backend_(backend) {}
Renderer::~Renderer() = default;

void Renderer::OnRender() {
    if (!backend_.ShouldDraw()) return;
    SDL_Renderer* renderer = backend_.Renderer();
    Color background = Camera::Main() ? Camera::Main()->backgroundColor : Color::Black();
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(background.r * 255.0f),
                           static_cast<Uint8>(background.g * 255.0f),
                           static_cast<Uint8>(background.b * 255.0f), 255);
    SDL_RenderClear(renderer);
}

}  // namespace engine
