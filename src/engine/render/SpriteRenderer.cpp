#include "engine/render/SpriteRenderer.h"

#include "engine/core/Engine.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {
std::uint64_t nextCreationIndex = 0;
}  // namespace

SpriteRenderer::SpriteRenderer() : creationIndex_(nextCreationIndex++) {}

// The renderer keeps the live ones only, so a frame never walks the scene to find them.
void SpriteRenderer::OnEnable() {
    if (Engine::Exists()) Engine::Current().GetRenderer().Add(*this);
}

void SpriteRenderer::OnDisable() {
    if (Engine::Exists()) Engine::Current().GetRenderer().Remove(*this);
}

}  // namespace engine
