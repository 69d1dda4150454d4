#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UISystem.h"
#include "support/EngineFixture.h"

namespace ui_testing {

/// A headless engine with helpers to build canvases and boxes placed by screen rect, and to
/// move and press the pointer between frames as a player would.
class UIFixture : public testing_support::EngineFixture {
protected:
    engine::UISystem& UI() { return GetEngine().UI(); }

    engine::SceneObject& MakeCanvas(int sortingOrder = 0, const std::string& name = "canvas") {
        engine::SceneObject& object = GetScene().CreateObject(name);
        object.AddComponent<engine::Canvas>().sortingOrder = sortingOrder;
        return object;
    }

    /// A child whose rect sits at `x, y` (its bottom-left corner, in the parent's units)
    /// with size `w, h`.
    engine::RectTransform& MakeRect(engine::SceneObject& parent, const std::string& name, float x,
                                    float y, float w, float h) {
        engine::SceneObject& object = GetScene().CreateObject(name, &parent);
        auto& rect = object.AddComponent<engine::RectTransform>();
        rect.anchorMin = rect.anchorMax = rect.pivot = {0.0f, 0.0f};
        rect.anchoredPosition = {x, y};
        rect.sizeDelta = {w, h};
        return rect;
    }

    engine::Image& MakeImage(engine::SceneObject& parent, const std::string& name, float x, float y,
                             float w, float h) {
        return MakeRect(parent, name, x, y, w, h).GetSceneObject().AddComponent<engine::Image>();
    }

    void MovePointer(engine::Vector2 to) {
        engine::Input::FeedPointerMove(to);
        RunFrames(1);
    }
    void Press(engine::Vector2 at) {
        engine::Input::FeedPointerButton(0, true, at);
        RunFrames(1);
    }
    void Release(engine::Vector2 at) {
        engine::Input::FeedPointerButton(0, false, at);
        RunFrames(1);
    }
    void Tap(engine::Vector2 at) {
        Press(at);
        Release(at);
    }
};

}  // namespace ui_testing
