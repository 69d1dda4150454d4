#include "engine/render/Renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/backend/Backend.h"
#include "engine/core/Color32.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "engine/render/SpriteDrawer.h"
#include "engine/render/SpriteRenderer.h"

namespace engine {

namespace {

Uint8 ToByte(float channel) {
    return static_cast<Uint8>(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The viewport in SDL's coordinates of the view (y down), cut to the view.
SDL_Rect ViewportPixels(const ViewportRect& rect) {
    const float width = static_cast<float>(Screen::Width());
    const float height = static_cast<float>(Screen::Height());
    auto cut = [](float value, float limit) {
        return static_cast<int>(std::lround(std::clamp(value, 0.0f, limit)));
    };
    int left = cut(rect.x * width, width);
    int right = cut((rect.x + rect.width) * width, width);
    int bottom = cut(rect.y * height, height);
    int top = cut((rect.y + rect.height) * height, height);
    return {left, Screen::Height() - top, std::max(0, right - left), std::max(0, top - bottom)};
}

struct View {
    SDL_Rect pixels;
    Vector3 worldOrigin;  // where world (0, 0) falls on the screen, y up
    float pixelsPerUnit;
};

bool DrawSprite(SpriteDrawer& drawer, const SpriteRenderer& renderer, const View& view) {
    const Sprite* sprite = renderer.sprite.get();
    if (sprite == nullptr || renderer.color.a <= 0.0f) return false;
    const Transform& transform = renderer.GetTransform();
    const Vector3 scale = transform.LossyScale();
    const float width = sprite->WorldSize().x * std::fabs(scale.x) * view.pixelsPerUnit;
    const float height = sprite->WorldSize().y * std::fabs(scale.y) * view.pixelsPerUnit;
    if (!(width > 0.0f && height > 0.0f)) return false;

    // A negative scale mirrors about the pivot, just as a flip does; both cancel out.
    const bool mirrorX = renderer.flipX != (scale.x < 0.0f);
    const bool mirrorY = renderer.flipY != (scale.y < 0.0f);
    Vector2 pivot = sprite->Pivot();
    if (mirrorX) pivot.x = 1.0f - pivot.x;
    if (mirrorY) pivot.y = 1.0f - pivot.y;

    const Vector3 position = transform.Position();
    const float x = view.worldOrigin.x + position.x * view.pixelsPerUnit;
    const float y = static_cast<float>(Screen::Height()) -
                    (view.worldOrigin.y + position.y * view.pixelsPerUnit);
    // Whatever the rotation, the picture stays within this distance of its pivot.
    const float reach = std::hypot(std::max(pivot.x, 1.0f - pivot.x) * width,
                                   std::max(pivot.y, 1.0f - pivot.y) * height);
    const SDL_Rect& clip = view.pixels;
    if (x + reach < static_cast<float>(clip.x) || x - reach > static_cast<float>(clip.x + clip.w) ||
        y + reach < static_cast<float>(clip.y) || y - reach > static_cast<float>(clip.y + clip.h))
        return false;

    const SDL_FPoint center{pivot.x * width, (1.0f - pivot.y) * height};
    SpriteDrawer::Placement placement{{x - center.x, y - center.y, width, height}};
    placement.center = center;
    // A round picture drawn round about its centre looks the same however it is turned or
    // mirrored, so it is drawn unturned.
    const bool unchangedByTurning =
        sprite->Round() && pivot.x == 0.5f && pivot.y == 0.5f && std::fabs(width - height) < 0.5f;
    if (!unchangedByTurning) {
        // SDL turns clockwise with y down; the world turns counter-clockwise with y up.
        const Vector3 right = transform.Rotation() * Vector3{1.0f, 0.0f, 0.0f};
        placement.degrees = -std::atan2(right.y, right.x) * 180.0 / std::numbers::pi;
        placement.mirrorX = mirrorX;
        placement.mirrorY = mirrorY;
    }
    const Color32 tint{ToByte(renderer.color.r), ToByte(renderer.color.g), ToByte(renderer.color.b),
                       ToByte(renderer.color.a)};
    // The creation index names the sprite renderer's turned picture, one per renderer.
    return drawer.Draw(*sprite, nullptr, placement, tint, renderer.CreationIndex() + 1);
}

}  // namespace

Renderer::Renderer(Backend& backend) : backend_(backend) {}
Renderer::~Renderer() = default;

void Renderer::Add(SpriteRenderer& sprite) {
    live_.emplace_back(&sprite);
}

void Renderer::Remove(SpriteRenderer& sprite) {
    // Order does not matter here: every frame sorts what it draws.
    auto found = std::find_if(live_.begin(), live_.end(), [&](const Ref<SpriteRenderer>& ref) {
        return ref.Id() == sprite.Id();
    });
    if (found == live_.end()) return;
    *found = live_.back();
    live_.pop_back();
}

void Renderer::OnRender() {
    if (!backend_.ShouldDraw()) return;
    SDL_Renderer* target = backend_.Renderer();
    if (target == nullptr) return;
    SpriteDrawer& drawer = SpriteDrawer::For(target);
    drawer.BeginFrame();

    SDL_BlendMode previousBlend = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(target, &previousBlend);
    SDL_SetRenderDrawBlendMode(target, SDL_BLENDMODE_NONE);

    const Camera* camera = Camera::Main();
    int logicalWidth = 0;
    int logicalHeight = 0;
    SDL_RenderGetLogicalSize(target, &logicalWidth, &logicalHeight);
    const bool letterboxed = logicalWidth != 0;
    const SDL_Rect whole{0, 0, Screen::Width(), Screen::Height()};
    const SDL_Rect viewport = camera ? ViewportPixels(camera->rect) : SDL_Rect{0, 0, 0, 0};
    const bool fullView = SDL_RectEquals(&viewport, &whole) == SDL_TRUE;

    // SDL_RenderClear paints the whole target, bars included; a fill stays inside the view.
    if (!fullView || letterboxed) {
        SDL_SetRenderDrawColor(target, 0, 0, 0, 255);
        SDL_RenderClear(target);
    }
    lastDrawCount_ = 0;
    if (camera == nullptr || viewport.w == 0 || viewport.h == 0) {
        SDL_SetRenderDrawBlendMode(target, previousBlend);
        return;
    }
    const Color& background = camera->backgroundColor;
    SDL_SetRenderDrawColor(target, ToByte(background.r), ToByte(background.g), ToByte(background.b),
                           255);
    if (fullView && !letterboxed)
        SDL_RenderClear(target);
    else
        SDL_RenderFillRect(target, &viewport);

    drawList_.clear();
    std::erase_if(live_, [](const Ref<SpriteRenderer>& ref) { return !ref; });
    for (const Ref<SpriteRenderer>& ref : live_) {
        SpriteRenderer* sprite = ref.Get();
        if (sprite->IsActiveAndEnabled()) drawList_.push_back(sprite);
    }
    // std::sort, not stable_sort: the creation index breaks ties, and stable_sort allocates.
    std::sort(
        drawList_.begin(), drawList_.end(), [](const SpriteRenderer* a, const SpriteRenderer* b) {
            return a->sortingOrder != b->sortingOrder ? a->sortingOrder < b->sortingOrder
                                                      : a->CreationIndex() < b->CreationIndex();
        });

    const View view{viewport, camera->WorldToScreenPoint(Vector3::Zero()), camera->PixelsPerUnit()};
    if (!fullView) SDL_RenderSetClipRect(target, &viewport);
    for (const SpriteRenderer* sprite : drawList_) {
        if (DrawSprite(drawer, *sprite, view)) ++lastDrawCount_;
    }
    if (!fullView) SDL_RenderSetClipRect(target, nullptr);
    SDL_SetRenderDrawBlendMode(target, previousBlend);
}

}  // namespace engine
