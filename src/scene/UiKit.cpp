/*
 * Builds UI elements as scene objects under a given parent and returns a component the caller can
 * go on adjusting. Rect creates the object that Label and Button start from: Label stretches it
 * over the parent, while Button paints it with Panel and hangs a Label inside. Panel creates no
 * object; it adds an image to the one it is given.
 */
#include "scene/UiKit.h"

#include "engine/core/Scene.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Button/VButton.h"
#include "scene/PressFeedback.h"

namespace scene {

engine::RectTransform& UiKit::Rect(engine::Scene& scene, engine::SceneObject& parent,
                                   const char* name, engine::Vector2 anchor,
                                   engine::Vector2 position, engine::Vector2 size) {
    engine::SceneObject& object = scene.CreateObject(name, &parent);
    auto& rect = object.AddComponent<engine::RectTransform>();
    // With both anchors on one point the parent's size has no share in the result, so sizeDelta is
    // the element's own size.
    rect.anchorMin = rect.anchorMax = anchor;
    rect.anchoredPosition = position;
    rect.sizeDelta = size;
    return rect;
}

void UiKit::Stretch(engine::RectTransform& rect) {
    rect.anchorMin = {0.0f, 0.0f};
    rect.anchorMax = {1.0f, 1.0f};
    // The anchors now span the parent and sizeDelta is added to that span, so zero leaves no
    // margin and drops any size set before.
    rect.sizeDelta = {0.0f, 0.0f};
    rect.anchoredPosition = {0.0f, 0.0f};
}

engine::Text& UiKit::Label(engine::Scene& scene, engine::SceneObject& parent, const char* name,
                           std::string text, int fontSize, engine::Color color) {
    // The centre anchor is only a start value: Stretch overwrites it along with the size and
    // position.
    engine::RectTransform& rect = Rect(scene, parent, name, {0.5f, 0.5f}, {}, {});
    Stretch(rect);
    auto& label = rect.GetSceneObject().AddComponent<engine::Text>();
    label.text = std::move(text);
    label.fontSize = fontSize;
    label.color = color;
    return label;
}

engine::Image& UiKit::Panel(engine::SceneObject& object, engine::Color color) {
    auto& image = object.AddComponent<engine::Image>();
    image.sprite = engine::SpriteLibrary::RoundedRect();
    // Slicing keeps the shape of the rounded corners when the rect is stretched.
    image.type = engine::ImageType::Sliced;
    image.color = color;
    return image;
}

VT::BUTTON::VButton& UiKit::Button(engine::Scene& scene, engine::SceneObject& parent,
                                   const char* name, engine::Vector2 anchor,
                                   engine::Vector2 position, engine::Vector2 size,
                                   std::string label, int fontSize, engine::Color color,
                                   engine::Color ink) {
    engine::RectTransform& rect = Rect(scene, parent, name, anchor, position, size);
    engine::SceneObject& object = rect.GetSceneObject();
    Panel(object, color);
    Label(scene, object, "Label", std::move(label), fontSize, ink).bold = true;
    object.AddComponent<PressFeedback>();
    auto& button = object.AddComponent<VT::BUTTON::VButton>();
    button.sfxId = "click";
    return button;
}

}  // namespace scene
