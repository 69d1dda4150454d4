/*
 * Assembles a try-out scene in code: camera, click sound, grid and character first, then a canvas
 * with the pinch image, the pad and the hints. Later steps connect what earlier ones made, so the
 * character has to exist before its buttons, and the mover, camera and label before the status
 * component. While the scene runs, ExtrasStatus reads the mover and the camera and writes what it
 * finds into the label.
 */
#include "scene/ExtrasScene.h"

#include <memory>
#include <string>

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Button/VButton.h"
#include "framework/Camera/VAutoFitCamera.h"
#include "framework/Camera/VCameraMove2D.h"
#include "framework/Camera/VCameraScrollZoom.h"
#include "framework/Manager/VSoundManager.h"
#include "framework/Movement2D/VGridMovement2D.h"
#include "framework/Movement2D/VInputChecker.h"
#include "framework/Tools/VPinchZoom2D.h"
#include "scene/MainCamera.h"
#include "scene/Palette.h"
#include "scene/UiKit.h"

namespace scene {

namespace {
using engine::Color;
using engine::SceneObject;
using engine::Vector2;

const Color kLine{0.80f, 0.72f, 0.62f};

// The grid: cells one unit wide centred on whole coordinates.
constexpr int kHalfColumns = 8;
// Gives 2 x 8 + 1 = 17 columns and 2 x 4 + 1 = 9 rows. At the starting camera size of 5 a 16:9
// view is about 17.8 x 10 units, so the whole grid fits.
constexpr int kHalfRows = 4;
constexpr float kLineWidth = 0.05f;

/// Tells what the character is doing and how far the camera is zoomed.
class ExtrasStatus final : public engine::Component {
public:
    // The three references are set by ExtrasScene::Build after the component is added, and are
    // looked up again at each update.
    engine::Ref<VT::CONTROLLER::VGridMovement2D> mover;
    engine::Ref<engine::Camera> camera;
    engine::Ref<engine::Text> label;

protected:
    void OnLateUpdate() override {
        auto* walker = mover.Get();
        auto* text = label.Get();
        auto* view = camera.Get();
        // With one of the three missing, the label keeps its last text.
        if (walker == nullptr || text == nullptr || view == nullptr) return;
        // Running is tested first, so it wins if the mover reports both running and crouching.
        const char* pace = walker->IsRun()      ? "running"
                           : walker->IsCrouch() ? "crouching"
                                                : "walking";
        const engine::Vector3 at = walker->GetTransform().Position();
        // The size in tenths, rounded by adding a half: 2.37 gives 23.7 + 0.5, cut to 24 and shown
        // as 2.4. Adding a half rounds correctly only for positive sizes, which the zoom limits of
        // 2 to 8 ensure.
        const int zoom = static_cast<int>(view->orthographicSize * 10.0f + 0.5f);
        // Rebuilt only when it changes: the text re-renders on change.
        std::string status = std::string(pace) + "   cell " +
                             std::to_string(static_cast<int>(at.x)) + ", " +
                             std::to_string(static_cast<int>(at.y)) + "   zoom " +
                             std::to_string(zoom / 10) + "." + std::to_string(zoom % 10);
        if (status != text->text) text->SetText(std::move(status));
    }
};

void Line(engine::Scene& scene, SceneObject& parent, Vector2 centre, Vector2 size) {
    SceneObject& line = scene.CreateObject("Line", &parent);
    line.GetTransform().SetLocalPosition({centre.x, centre.y, 0.0f});
    auto sprite = engine::SpriteLibrary::WhiteSquare();
    // Read before `sprite` is moved into the renderer, after which the pointer is empty.
    const Vector2 spriteSize = sprite->WorldSize();
    // Dividing by the sprite's own size makes `size` the drawn size in world units: a sprite 0.5
    // wide needs a scale of 34 to span 17.
    line.GetTransform().SetLocalScale({size.x / spriteSize.x, size.y / spriteSize.y, 1.0f});
    auto& renderer = line.AddComponent<engine::SpriteRenderer>();
    renderer.sprite = std::move(sprite);
    renderer.color = kLine;
    // Negative, so the lines stay behind sprites with order 0 or higher.
    renderer.sortingOrder = -1;
}

void BuildGrid(engine::Scene& scene) {
    SceneObject& grid = scene.CreateObject("Grid");
    const float width = 2.0f * kHalfColumns + 1.0f;
    const float height = 2.0f * kHalfRows + 1.0f;
    // Lines run along the cell borders, so there is one more than there are cells: 18 for 17
    // columns, from x = -8.5 to 8.5.
    for (int column = -kHalfColumns; column <= kHalfColumns + 1; ++column)
        Line(scene, grid, {static_cast<float>(column) - 0.5f, 0.0f}, {kLineWidth, height});
    // Likewise 10 lines for 9 rows, from y = -4.5 to 4.5.
    for (int row = -kHalfRows; row <= kHalfRows + 1; ++row)
        Line(scene, grid, {0.0f, static_cast<float>(row) - 0.5f}, {width, kLineWidth});
}

VT::CONTROLLER::VGridMovement2D& BuildCharacter(engine::Scene& scene) {
    SceneObject& hero = scene.CreateObject("Character");
    auto sprite = engine::SpriteLibrary::Disc();
    const Vector2 spriteSize = sprite->WorldSize();
    // Makes the disc 0.8 units wide, which leaves 0.1 free on each side of a one-unit cell.
    hero.GetTransform().SetLocalScale({0.8f / spriteSize.x, 0.8f / spriteSize.y, 1.0f});
    auto& renderer = hero.AddComponent<engine::SpriteRenderer>();
    renderer.sprite = std::move(sprite);
    renderer.color = Palette::kAccent;
    auto& body = hero.AddComponent<engine::Rigidbody>();
    // Kinematic, so gravity and collisions do not push the character off its cells; its position
    // is left to the mover.
    body.bodyType = engine::BodyType::Kinematic;
    hero.AddComponent<engine::CircleCollider>();
    // Has to sit on the same object as the mover: ExtrasScene::Build finds it through the mover
    // when it attaches the buttons.
    hero.AddComponent<VT::CONTROLLER::VInputChecker>();
    auto& mover = hero.AddComponent<VT::CONTROLLER::VGridMovement2D>();
    // Per frame, as the mover counts: a cell in about 12 frames walking, 5 running, 30 crouched.
    mover.walkSpeed = 0.085f;
    // A cell is one unit, so 1 / 0.2 is 5 frames; in the same way 1 / 0.034 is 29.4, rounded up to
    // 30. A change of cell size or frame rate changes the time a step takes.
    mover.runSpeed = 0.2f;
    mover.crouchSpeed = 0.034f;
    mover.moveCellDelay = 0.06f;
    mover.moveCellCount = 1;
    return mover;
}

// Anchored to the bottom centre: x counts from the middle of the canvas and y upwards from its
// lower edge.
VT::BUTTON::VButton& PadButton(engine::Scene& scene, SceneObject& canvas, const char* name,
                               Vector2 position, const char* label, Color color,
                               Vector2 size = {150.0f, 150.0f}) {
    return UiKit::Button(scene, canvas, name, {0.5f, 0.0f}, position, size, label, 48, color,
                         Color::White());
}

// The box is 1000 x 70 whatever the text, so a longer or larger text needs a different size here.
// The returned component lets the caller style it further.
engine::Text& Hint(engine::Scene& scene, SceneObject& canvas, const char* name, Vector2 anchor,
                   Vector2 position, std::string text, int size) {
    engine::RectTransform& rect =
        UiKit::Rect(scene, canvas, name, anchor, position, {1000.0f, 70.0f});
    auto& label = rect.GetSceneObject().AddComponent<engine::Text>();
    label.text = std::move(text);
    label.fontSize = size;
    label.color = Palette::kPaper;
    return label;
}
}  // namespace

void ExtrasScene::Build(engine::Scene& scene) {
    engine::Camera& camera = MainCamera::Make(scene, 5.0f, Palette::kPaper);
    SceneObject& cameraObject = camera.GetSceneObject();
    cameraObject.AddComponent<VT::CAMERA::VAutoFitCamera>();
    cameraObject.AddComponent<VT::CAMERA::VCameraMove2D>();
    auto& zoom = cameraObject.AddComponent<VT::CAMERA::VCameraScrollZoom>();
    zoom.zoomSpeed = 0.5f;
    zoom.zoomLerp = 0.15f;
    // The limits enclose the starting size of 5; the visible height ranges from 4 to 16 units.
    zoom.SetClampValue(2.0f, 8.0f);

    auto& sounds = scene.CreateObject("SoundManager").AddComponent<VT::MANAGER::VSoundManager>();
    sounds.sfxs.push_back({"click", engine::AudioClip::Load("sounds/click")});

    BuildGrid(scene);
    auto& mover = BuildCharacter(scene);

    SceneObject& canvas = scene.CreateObject("Canvas");
    canvas.AddComponent<engine::Canvas>();
    Hint(scene, canvas, "Title", {0.5f, 1.0f}, {0.0f, -70.0f}, "Framework extras", 64).bold = true;

    // The pinch image, in the top band.
    engine::RectTransform& picture = UiKit::Rect(scene, canvas, "Pinch Image", {0.5f, 1.0f},
                                                 {-120.0f, -360.0f}, {340.0f, 340.0f});
    auto& image = picture.GetSceneObject().AddComponent<engine::Image>();
    image.sprite = engine::SpriteLibrary::Logo();
    // The picture takes no touches itself, so it does not block UI that lies under it.
    image.raycastTarget = false;
    image.preserveAspect = true;
    auto& pinch = picture.GetSceneObject().AddComponent<VT::TOOL::VPinchZoom2D>();
    auto& reset = UiKit::Button(scene, canvas, "Reset Button", {0.5f, 1.0f}, {300.0f, -360.0f},
                                {260.0f, 120.0f}, "RESET", 48, Palette::kMuted, Color::White());
    reset.onClick.AddListener(&pinch, &VT::TOOL::VPinchZoom2D::ResetImage);
    Hint(scene, canvas, "Pinch Hint", {0.5f, 1.0f}, {0.0f, -590.0f},
         "Pinch with two fingers, or drag with Ctrl held (Ctrl+Shift moves)", 36);

    // The direction pad and the pace buttons, in the bottom band.
    auto& input = *mover.GetSceneObject().GetComponent<VT::CONTROLLER::VInputChecker>();
    // The four buttons form a cross around (-250, 310), each 170 pixels from that centre. To move
    // the pad, shift all four positions by the same amount.
    input.upButton =
        &PadButton(scene, canvas, "Up Button", {-250.0f, 480.0f}, "\u25B2", Palette::kAccent);
    input.leftButton =
        &PadButton(scene, canvas, "Left Button", {-420.0f, 310.0f}, "\u25C0", Palette::kAccent);
    input.rightButton =
        &PadButton(scene, canvas, "Right Button", {-80.0f, 310.0f}, "\u25B6", Palette::kAccent);
    input.downButton =
        &PadButton(scene, canvas, "Down Button", {-250.0f, 140.0f}, "\u25BC", Palette::kAccent);
    // The pace buttons span x from 130 to 430, clear of the pad, whose right edge is at -80 + 75 =
    // -5.
    input.runButton = &PadButton(scene, canvas, "Run Button", {280.0f, 400.0f}, "RUN",
                                 Palette::kCalm, {300.0f, 130.0f});
    input.crouchButton = &PadButton(scene, canvas, "Crouch Button", {280.0f, 230.0f}, "CROUCH",
                                    Palette::kMuted, {300.0f, 130.0f});
    Hint(scene, canvas, "Keys Hint", {0.5f, 0.0f}, {0.0f, 40.0f},
         "Arrows/WASD move \u00B7 Shift runs \u00B7 Ctrl crouches \u00B7 wheel zooms", 30);

    engine::Text& status = Hint(scene, canvas, "Status", {0.5f, 0.0f}, {0.0f, 600.0f}, "", 40);
    // Kept on an object of its own, outside the canvas. Until the three references below are set,
    // its update returns early.
    auto& hud = scene.CreateObject("Status").AddComponent<ExtrasStatus>();
    hud.mover = &mover;
    hud.camera = &camera;
    hud.label = &status;
}

}  // namespace scene
