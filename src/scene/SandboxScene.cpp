/*
 * Assembles a physics and UI test scene in one pass: gravity, camera and sound first, then a
 * walled box with a column of discs above it, then a canvas with a title, a panel and two buttons.
 * The discs in the opening column and those dropped later come from the same factory function, so
 * they share sizes, colours and physics settings. Behaviour after the build lies with the dropper
 * and button components, which receive what they need through their fields.
 */
#include "scene/SandboxScene.h"

#include <array>
#include <string>

#include "engine/audio/AudioClip.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Manager/VSoundManager.h"
#include "scene/MainCamera.h"
#include "scene/UiKit.h"
#include "scene/sandbox/SandboxButton.h"
#include "scene/sandbox/SandboxDropper.h"

namespace scene {

namespace {
using engine::Color;
using engine::SceneObject;
using engine::Vector2;

constexpr std::array<Color, 5> kDiscColours{{
    {0.95f, 0.42f, 0.36f},
    {0.98f, 0.76f, 0.27f},
    {0.38f, 0.78f, 0.52f},
    {0.33f, 0.62f, 0.93f},
    {0.69f, 0.49f, 0.89f},
}};

// The size is the wall's final size in world units, and the scale is that size divided by the
// sprite's own. The collider keeps the unscaled sprite size because the object's scale already
// stretches it; giving it the final size would apply the scale twice.
void AddWall(engine::Scene& scene, SceneObject& parent, const char* name, Vector2 centre,
             Vector2 size) {
    SceneObject& wall = scene.CreateObject(name, &parent);
    wall.GetTransform().SetLocalPosition({centre.x, centre.y, 0.0f});
    auto sprite = engine::SpriteLibrary::WhiteSquare();
    Vector2 spriteSize = sprite->WorldSize();
    wall.GetTransform().SetLocalScale({size.x / spriteSize.x, size.y / spriteSize.y, 1.0f});
    auto& renderer = wall.AddComponent<engine::SpriteRenderer>();
    renderer.sprite = sprite;
    renderer.color = {0.86f, 0.84f, 0.80f};
    auto& collider = wall.AddComponent<engine::BoxCollider>();
    collider.size = spriteSize;
    collider.friction = 0.3f;
}

// The index picks the look and must not be negative. Diameters cycle through 0.7, 0.95, 1.2 and
// 1.45 and colours through five entries, so a size and colour pair returns after 20 discs: index 6
// gives 1.2 and the second colour.
SceneObject& MakeDisc(engine::Scene& scene, SceneObject* parent, int index) {
    SceneObject& disc = scene.CreateObject("Disc", parent);
    float diameter = 0.7f + 0.25f * static_cast<float>(index % 4);
    auto sprite = engine::SpriteLibrary::Disc();
    float scale = diameter / sprite->WorldSize().x;
    disc.GetTransform().SetLocalScale({scale, scale, 1.0f});
    auto& renderer = disc.AddComponent<engine::SpriteRenderer>();
    renderer.sprite = sprite;
    renderer.color = kDiscColours[static_cast<std::size_t>(index) % kDiscColours.size()];
    renderer.sortingOrder = 1;
    auto& body = disc.AddComponent<engine::Rigidbody>();
    // Mass grows with the diameter, not the area, so the largest disc is only about twice as heavy
    // as the smallest.
    body.mass = diameter;
    auto& collider = disc.AddComponent<engine::CircleCollider>();
    // Half the unscaled sprite width: the object's scale brings it to half the diameter.
    collider.radius = sprite->WorldSize().x / 2.0f;
    collider.friction = 0.3f;
    collider.bounciness = 0.15f;
    return disc;
}

engine::Text& AddText(engine::Scene& scene, SceneObject& parent, std::string text, int fontSize) {
    return UiKit::Label(scene, parent, "Label", std::move(text), fontSize, Color::White());
}

}  // namespace

void SandboxScene::Build(engine::Scene& scene) {
    engine::Engine::Current().Physics().SetGravity({0.0f, -9.81f});

    MainCamera::Make(scene, 9.6f, {0.16f, 0.18f, 0.24f});

    SceneObject& sounds = scene.CreateObject("SoundManager");
    auto& soundManager = sounds.AddComponent<VT::MANAGER::VSoundManager>();
    soundManager.sfxs.push_back({"click", engine::AudioClip::Load("sounds/click")});

    // A box 9 m wide, open at the top, its floor at y = -6.
    SceneObject& box = scene.CreateObject("Box");
    // The floor's top face is at -6.25 + 0.25 = -6. The walls run from y = -6.25 to 1.25,
    // overlapping the floor's ends so no gap opens at the corners, and their inner faces are at x
    // = -4.25 and 4.25.
    AddWall(scene, box, "Floor", {0.0f, -6.25f}, {9.5f, 0.5f});
    AddWall(scene, box, "Left Wall", {-4.5f, -2.5f}, {0.5f, 7.5f});
    AddWall(scene, box, "Right Wall", {4.5f, -2.5f}, {0.5f, 7.5f});

    SceneObject& discs = scene.CreateObject("Discs");
    for (int i = 0; i < 24; ++i) {
        SceneObject& disc = MakeDisc(scene, &discs, i);
        // Since 5 and 12 share no factor, twelve discs in a row take twelve different columns:
        // slots 0, 5, 10, 3 give x = -3.2, -0.45, 2.3, -1.55. Neighbours are at least 2.75 apart
        // sideways, so they start clear of each other although the 1.1 rise is less than the
        // largest diameter.
        float x = -3.2f + 0.55f * static_cast<float>((i * 5) % 12);
        disc.GetTransform().SetLocalPosition({x, 1.0f + 1.1f * static_cast<float>(i), 0.0f});
    }
    auto& dropper = discs.AddComponent<SandboxDropper>();
    int dropped = 0;
    // The counter is captured by value and advanced inside the closure, which is why the lambda is
    // mutable. A reference would dangle, as Build has returned by the time the player taps.
    // Counting starts at 0, so dropped discs repeat the column's cycle from its first disc.
    dropper.disc = engine::Template(
        "Disc", [dropped](engine::Scene& s, SceneObject* parent) mutable -> SceneObject& {
            return MakeDisc(s, parent, dropped++);
        });

    SceneObject& canvasObject = scene.CreateObject("Canvas");
    canvasObject.AddComponent<engine::Canvas>();

    engine::RectTransform& title =
        UiKit::Rect(scene, canvasObject, "Title", {0.5f, 1.0f}, {0.0f, -190.0f}, {1000.0f, 260.0f});
    AddText(
        scene, title.GetSceneObject(),
        "<size=110>Drop Eleven</size>\n<size=44>engine sandbox: tap the box to drop a disc</size>",
        60);

    engine::RectTransform& panel =
        UiKit::Rect(scene, canvasObject, "Panel", {0.5f, 0.5f}, {0.0f, 420.0f}, {760.0f, 300.0f});
    UiKit::Panel(panel.GetSceneObject(), {1.0f, 1.0f, 1.0f, 0.92f});
    panel.GetSceneObject().AddComponent<engine::CanvasGroup>();
    engine::Text& panelText = AddText(scene, panel.GetSceneObject(),
                                      "<size=64>A panel</size>\nshown and hidden in real time", 40);
    panelText.color = {0.2f, 0.22f, 0.3f};

    struct ButtonLayout {
        const char* name;
        const char* label;
        float x;
        bool togglesPanel;
    };
    // The buttons sit 500 apart with a width of 420, which leaves 80 between them.
    for (ButtonLayout button : {ButtonLayout{"Punch Button", "Punch", -250.0f, false},
                                ButtonLayout{"Panel Button", "Panel", 250.0f, true}}) {
        engine::RectTransform& rect = UiKit::Rect(scene, canvasObject, button.name, {0.5f, 0.0f},
                                                  {button.x, 200.0f}, {420.0f, 150.0f});
        UiKit::Panel(rect.GetSceneObject(), {0.98f, 0.62f, 0.25f});
        AddText(scene, rect.GetSceneObject(), button.label, 60).bold = true;
        auto& behaviour = rect.GetSceneObject().AddComponent<SandboxButton>();
        // Only the second button gets the panel; the first keeps the field's default.
        if (button.togglesPanel) behaviour.panel = &panel;
    }
}

}  // namespace scene
