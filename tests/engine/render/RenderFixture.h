#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "engine/core/Color32.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "engine/render/SpriteRenderer.h"
#include "support/EngineFixture.h"

namespace engine {
inline std::ostream& operator<<(std::ostream& out, const Color32& c) {
    return out << "rgba(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a}
               << ")";
}
}  // namespace engine

namespace render_testing {

/// Channels within `tolerance` of each other (filtering and rounding move a value by a step).
inline ::testing::AssertionResult Near(engine::Color32 actual, engine::Color32 expected,
                                       int tolerance = 2) {
    auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b))
        return ::testing::AssertionFailure() << actual << " is not " << expected;
    return ::testing::AssertionSuccess();
}

/// A headless engine that draws every frame, with helpers to build a small world and read the
/// drawn image back.
class RenderFixture : public testing_support::EngineFixture {
protected:
    RenderFixture() { backend_.SetDrawing(true); }

    engine::Camera& MakeCamera(engine::Color background, engine::Vector3 position = {0, 0, 10},
                               float size = 5.0f) {
        engine::SceneObject& object = GetScene().CreateObject("camera");
        object.SetTag("MainCamera");
        object.GetTransform().SetLocalPosition(position);
        auto& camera = object.AddComponent<engine::Camera>();
        camera.backgroundColor = background;
        camera.orthographicSize = size;
        return camera;
    }

    engine::SpriteRenderer& MakeSprite(std::shared_ptr<const engine::Sprite> sprite,
                                       engine::Vector3 position, engine::Color color, int order = 0,
                                       engine::SceneObject* parent = nullptr) {
        engine::SceneObject& object = GetScene().CreateObject("sprite", parent);
        object.GetTransform().SetLocalPosition(position);
        auto& renderer = object.AddComponent<engine::SpriteRenderer>();
        renderer.sprite = std::move(sprite);
        renderer.color = color;
        renderer.sortingOrder = order;
        return renderer;
    }

    /// The drawn pixel at a screen point (pixels, origin bottom-left, y up).
    engine::Color32 ScreenPixel(float x, float y) const {
        SDL_Surface* image = backend_.Image();
        int column = std::clamp(static_cast<int>(std::floor(x)), 0, image->w - 1);
        int row = std::clamp(image->h - 1 - static_cast<int>(std::floor(y)), 0, image->h - 1);
        Uint32 pixel = static_cast<const Uint32*>(
            image->pixels)[static_cast<std::size_t>(row) * (image->pitch / 4) + column];
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_GetRGBA(pixel, image->format, &r, &g, &b, &a);
        return {r, g, b, a};
    }

    /// The drawn pixel under a world point, through the main camera.
    engine::Color32 WorldPixel(engine::Vector3 world) const {
        engine::Vector3 screen = engine::Camera::Main()->WorldToScreenPoint(world);
        return ScreenPixel(screen.x, screen.y);
    }
};

}  // namespace render_testing
