/*
 * Creates UI elements under a parent and returns the component just added. Rect does the placing
 * for Fill and Label and takes the scene from the parent, so callers pass none. Panel adds an
 * image to an existing object instead of making one.
 */
#include "sdk/ads/AdWidgets.h"

#include <utility>

#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace sdk::ads {

engine::RectTransform& AdWidgets::Rect(engine::SceneObject& parent, const char* name,
                                       engine::Vector2 anchor, engine::Vector2 pivot,
                                       engine::Vector2 position, engine::Vector2 size) {
    engine::SceneObject& object = parent.GetScene().CreateObject(name, &parent);
    auto& rect = object.AddComponent<engine::RectTransform>();
    // One shared anchor point makes sizeDelta the element's full size, whatever the parent
    // measures.
    rect.anchorMin = rect.anchorMax = anchor;
    rect.pivot = pivot;
    rect.anchoredPosition = position;
    rect.sizeDelta = size;
    return rect;
}

engine::RectTransform& AdWidgets::Fill(engine::SceneObject& parent, const char* name) {
    // Starts as a zero-sized element at the centre. Only the anchors change afterwards, and the
    // zero size and offset then mean no margin on the parent's four edges.
    auto& rect = Rect(parent, name, {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {});
    rect.anchorMin = {0.0f, 0.0f};
    rect.anchorMax = {1.0f, 1.0f};
    return rect;
}

engine::Image& AdWidgets::Panel(engine::SceneObject& object, engine::Color color) {
    auto& image = object.AddComponent<engine::Image>();
    image.sprite = engine::SpriteLibrary::RoundedRect();
    image.type = engine::ImageType::Sliced;
    image.color = color;
    return image;
}

engine::Text& AdWidgets::Label(engine::SceneObject& parent, const char* name, std::string text,
                               int fontSize, engine::Color color, engine::Vector2 position,
                               engine::Vector2 size) {
    auto& label = Rect(parent, name, {0.5f, 0.5f}, {0.5f, 0.5f}, position, size)
                      .GetSceneObject()
                      .AddComponent<engine::Text>();
    label.text = std::move(text);
    label.fontSize = fontSize;
    label.color = color;
    return label;
}

}  // namespace sdk::ads
