/*
 * Builds the whole game scene in code and connects its parts; play itself is left to the
 * components it adds. Gravity and the camera come first, then the managers, the world and the
 * canvas. The order matters because the GameManager and the BallManager are created early and
 * receive their references as the world and the UI objects appear. World positions are in metres
 * and UI positions in pixels, and the next-ball preview needs both, joined by the scale of 60
 * pixels a metre.
 */
#include "scene/MainScene.h"

#include <array>
#include <memory>
#include <string>

#include "Backend/VAdmobManager.h"
#include "Backend/VGPGSManager.h"
#include "Scripts/BallManager.h"
#include "Scripts/BallSO.h"
#include "Scripts/Deadline.h"
#include "Scripts/DeadlineWarning.h"
#include "Scripts/GameConfig.h"
#include "Scripts/GameManager.h"
#include "Scripts/Managers/VInternetManager.h"
#include "Scripts/MergeCombo.h"
#include "Scripts/NextBallTrigger.h"
#include "Scripts/NumberSprites.h"
#include "Scripts/UI/BackGround.h"
#include "Scripts/UI/PlayerSettings.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Button/VButton.h"
#include "framework/Manager/VSoundManager.h"
#include "framework/Object/VObjectPooler.h"
#include "framework/UI/VOpeningManager.h"
#include "framework/UI/VScreenTouchPad.h"
#include "scene/BallTemplate.h"
#include "scene/MainCamera.h"
#include "scene/MainScreens.h"
#include "scene/Palette.h"
#include "scene/UiKit.h"

namespace scene {

namespace {
using engine::Color;
using engine::SceneObject;
using engine::Vector2;

// The world, in metres: the camera shows 18 x 32 around the origin (60 screen pixels a metre).
constexpr float kCameraSize = 16.0f;
// Taken from the drag limit, so the walls, the floor, the inside panel, the deadline and its zone
// all follow that one constant.
constexpr float kInnerHalfWidth = GameConfig::DragLimitPos;  // the walls' inner faces
constexpr float kFloorTop = -12.0f;
// The container is 9 - (-12) = 21 m deep. Under the gravity set in MainScene::Build, a fall over
// that depth takes about sqrt(2 x 21 / 35) = 1.1 s.
constexpr float kWallTop = 9.0f;
constexpr float kWallThickness = 0.6f;
// Lies 1.4 m below the wall tops, so a ball that reaches the line is still held between the walls.
constexpr float kDeadlineY = 7.6f;
// Lies 2 m above the wall tops and inside the 16 m that the camera shows above the origin.
constexpr float kSpawnY = 11.0f;
// Follows from the 1920-pixel height over 2 x 16 m. It has to change together with kCameraSize, or
// the next-ball zone drifts away from the picture it belongs to.
constexpr float kPixelsPerMetre = 60.0f;
// The preview's centre, in pixels from the top centre of the 1080x1920 view.
constexpr float kPreviewX = 100.0f;
// In world units the preview's centre is x = 100 / 60 = 1.67 and y = 16 - 120 / 60 = 14.
constexpr float kPreviewTop = 120.0f;

const Color kContainer{0.55f, 0.42f, 0.33f};

// Draws a sprite at `size` metres by scaling the object, whatever the sprite's own size. The scale
// also applies to colliders on the object and to its children, so those have to be measured in the
// sprite's units. A null `parent` puts the object at the top of the scene.
SceneObject& WorldSprite(engine::Scene& scene, SceneObject* parent, const char* name,
                         std::shared_ptr<const engine::Sprite> sprite, Vector2 centre, Vector2 size,
                         Color color, int order) {
    SceneObject& object = scene.CreateObject(name, parent);
    object.GetTransform().SetLocalPosition({centre.x, centre.y, 0.0f});
    // Has to be read before `sprite` is moved into the renderer.
    Vector2 spriteSize = sprite->WorldSize();
    object.GetTransform().SetLocalScale({size.x / spriteSize.x, size.y / spriteSize.y, 1.0f});
    auto& renderer = object.AddComponent<engine::SpriteRenderer>();
    renderer.sprite = std::move(sprite);
    renderer.color = color;
    renderer.sortingOrder = order;
    return object;
}

void Wall(engine::Scene& scene, SceneObject& container, const char* name, Vector2 centre,
          Vector2 size) {
    SceneObject& wall = WorldSprite(scene, &container, name, engine::SpriteLibrary::WhiteSquare(),
                                    centre, size, kContainer, 0);
    auto& collider = wall.AddComponent<engine::BoxCollider>();
    // The sprite's own size, not `size`: the object's scale already stretches the collider to the
    // wall's dimensions, and using `size` would apply it twice.
    collider.size = engine::SpriteLibrary::WhiteSquare()->WorldSize();
    collider.friction = 0.35f;
}

// Unlike a wall, a zone keeps a scale of 1, so its collider takes `size` directly in metres. As a
// trigger it notices balls without pushing them.
engine::BoxCollider& Zone(engine::Scene& scene, SceneObject& parent, const char* name,
                          Vector2 centre, Vector2 size) {
    SceneObject& zone = scene.CreateObject(name, &parent);
    zone.GetTransform().SetLocalPosition({centre.x, centre.y, 0.0f});
    auto& collider = zone.AddComponent<engine::BoxCollider>();
    collider.size = size;
    collider.isTrigger = true;
    return collider;
}

// Anchored to the top right corner, so `x` is negative. At -100 the button covers 40 to 160 pixels
// from the right edge; the next one, at -240, covers 180 to 300, which leaves a gap of 20.
VT::BUTTON::VButton& RoundButton(engine::Scene& scene, SceneObject& canvas, const char* name,
                                 float x, const char* glyph) {
    return UiKit::Button(scene, canvas, name, {1.0f, 1.0f}, {x, -110.0f}, {120.0f, 120.0f}, glyph,
                         56, Palette::kAccent, Color::White());
}

// Creates everything that lives in metres and fills the BallManager's spawn point, guide line and
// pool. The background measures 32 x 41.6 m against a view of 18 x 32, which leaves 7 m to spare
// at each side and 4.8 m above and below. The name `World` matters, since MainScene::Build looks
// the object up by it later.
engine::SceneObject& BuildWorld(engine::Scene& scene, BallManager& balls) {
    SceneObject& world = scene.CreateObject("World");

    // The table the container stands on, wider than the view so a camera shake shows no edge.
    WorldSprite(scene, &world, "Background", engine::SpriteLibrary::WhiteSquare(), {},
                {2 * kCameraSize, 2.6f * kCameraSize}, Palette::kPaper, -10)
        .AddComponent<BackGround>();

    SceneObject& container = scene.CreateObject("Container", &world);
    // The walls reach down past the floor's top by its thickness: 9 + 12 + 0.6 = 21.6 m high,
    // centred on y = -1.8, so from -12.6 to 9.
    const float wallHeight = kWallTop - kFloorTop + kWallThickness;
    const float wallCentreY = (kWallTop + kFloorTop - kWallThickness) / 2.0f;
    Wall(scene, container, "Left Wall", {-kInnerHalfWidth - kWallThickness / 2, wallCentreY},
         {kWallThickness, wallHeight});
    Wall(scene, container, "Right Wall", {kInnerHalfWidth + kWallThickness / 2, wallCentreY},
         {kWallThickness, wallHeight});
    // Runs to the outer faces of both walls, which closes the lower corners.
    Wall(scene, container, "Floor", {0.0f, kFloorTop - kWallThickness / 2},
         {2 * (kInnerHalfWidth + kWallThickness), kWallThickness});
    // Wall returns nothing, so the floor is fetched by the name it was given just above; the two
    // strings have to match.
    container.FindChild("Floor")->SetTag("Floor");
    // The inside of the container, a shade darker than the table it stands on.
    WorldSprite(scene, &container, "Inside", engine::SpriteLibrary::WhiteSquare(),
                {0.0f, (kWallTop + kFloorTop) / 2}, {2 * kInnerHalfWidth, kWallTop - kFloorTop},
                {0.93f, 0.88f, 0.80f}, -1);

    // The deadline: a zone from the line up past the spawn point, and the line drawn across.
    auto& deadline = Zone(scene, world, "Deadline", {0.0f, (kDeadlineY + kSpawnY + 2.0f) / 2},
                          {2 * kInnerHalfWidth, kSpawnY + 2.0f - kDeadlineY});
    // The zone is 5.4 m high around y = 10.3, so it runs from 7.6 to 13 and includes the spawn
    // point at 11. The tag is the constant that BallTemplate puts on every ball.
    deadline.GetSceneObject().AddComponent<Deadline>()._ballTag = GameConfig::BallTag;
    // Order 1 draws the line over the container and under the ball layers, which start at 2.
    SceneObject& line = WorldSprite(scene, &world, "Deadline Line",
                                    engine::SpriteLibrary::WhiteSquare(), {0.0f, kDeadlineY},
                                    {2 * kInnerHalfWidth, 0.08f}, {0.90f, 0.30f, 0.25f, 0.55f}, 1);
    SceneObject& spawn = scene.CreateObject("Ball Spawn", &world);
    spawn.GetTransform().SetLocalPosition({0.0f, kSpawnY, 0.0f});
    balls.ballSpawnPos = &spawn;

    // The guide line: its own x-scale is set to 2.5 x the ball's scale, and its sprite is
    // 0.4 m wide at scale 1, so the line is exactly as wide as the ball.
    SceneObject& guide = scene.CreateObject("Guide Line", &world);
    // Centred on y = -0.5 with a beam of 23 m, it runs from the spawn point at 11 to the floor at
    // -12. The beam is a child, so scaling the guide multiplies the beam's 0.4 m: for a ball of
    // scale 2 the guide gets 5, and 5 x 0.4 is the ball's width of 2 m.
    guide.GetTransform().SetLocalPosition({0.0f, (kSpawnY + kFloorTop) / 2, 0.0f});
    WorldSprite(scene, &guide, "Beam", engine::SpriteLibrary::WhiteSquare(), {},
                {0.4f, kSpawnY - kFloorTop}, {1.0f, 1.0f, 1.0f, 0.35f}, 1);
    // Starts hidden. A search for its renderer therefore has to include inactive objects, as the
    // one at the end of MainScene::Build does.
    guide.SetActive(false);
    balls.guideLine = &guide;

    SceneObject& pool = scene.CreateObject("Ball Pool", &world);
    auto& pooler = pool.AddComponent<VT::LIBRARY::VObjectPooler>();
    // The pool receives the recipe for a ball, not a ball in the scene, so no spare one has to be
    // hidden.
    pooler.poolObject = BallTemplate::Make();
    balls.ballPooler = &pooler;

    // The line warns while a landed ball rests within one small ball's diameter below it.
    auto& warning = scene.CreateObject("Deadline Warning", &world).AddComponent<DeadlineWarning>();
    warning.line = line.GetComponent<engine::SpriteRenderer>();
    warning.ballPool = &pooler;
    return world;
}
}  // namespace

// Gravity is set on the engine's physics, not on `scene`, so an engine has to be current when this
// is called.
void MainScene::Build(engine::Scene& scene) {
    // Brisk: a ball falls the container's height in about a second.
    engine::Engine::Current().Physics().SetGravity({0.0f, -35.0f});

    MainCamera::Make(scene, kCameraSize, Palette::kPaper);

    // Managers.
    SceneObject& managers = scene.CreateObject("Managers");
    auto& game = scene.CreateObject("GameManager", &managers).AddComponent<GameManager>();
    auto& sounds =
        scene.CreateObject("SoundManager", &managers).AddComponent<VT::MANAGER::VSoundManager>();
    // Each key is also the file name: "merge" loads "sounds/merge". Renaming a sound means
    // changing both the file and the code that plays it.
    for (const char* key :
         {"merge", "maxMerge", "combo1", "combo2", "combo3", "gameover", "click", "land"})
        sounds.sfxs.push_back({key, engine::AudioClip::Load(std::string("sounds/") + key)});
    // Uses the PlayerSettings constant in place of a literal, so that both name the music by the
    // same key.
    sounds.bgms.push_back({PlayerSettings::kMusicKey, engine::AudioClip::Load("sounds/music")});
    auto& opening = scene.CreateObject("OpeningManager", &managers)
                        .AddComponent<VT::MANAGER::VOpeningManager>();
    // The network's public test units; the game's own identifiers come with the publisher
    // account and stay out of the repository.
    auto& ads =
        scene.CreateObject("AdmobManager", &managers).AddComponent<VT::MANAGER::VAdmobManager>();
    ads.SetTestMode(true);
    scene.CreateObject("InternetManager", &managers).AddComponent<VInternetManager>();
    scene.CreateObject("GPGSManager", &managers).AddComponent<VT::MANAGER::VGPGSManager>();
    auto& balls = scene.CreateObject("BallManager", &managers).AddComponent<BallManager>();
    balls.ballSO = BallSO::Load(BallSO::DefaultPath());
    balls.mergeSpeed = 30.0f;
    balls.mergeDelay = 0.12f;
    balls.dragLerpSpeed = 24.0f;
    NumberSprites::Prepare();

    // Needs `balls`, and has to come before the lookup of `World` and the use of the guide line
    // further down.
    BuildWorld(scene, balls);

    SceneObject& canvas = scene.CreateObject("Canvas");
    canvas.AddComponent<engine::Canvas>();

    // The touch pad covers everything below the score band; the buttons lie over it.
    engine::RectTransform& padRect = UiKit::Rect(scene, canvas, "Touch Pad", {0.5f, 0.5f}, {}, {});
    UiKit::Stretch(padRect);
    // With stretched anchors this is a difference from the parent's size: the pad is 300 pixels
    // shorter than the canvas.
    padRect.sizeDelta = {0.0f, -300.0f};
    // Moving down by half of the 300 puts the whole gap at the top; without it, 150 pixels would
    // be missing at each end.
    padRect.anchoredPosition = {0.0f, -150.0f};
    // Fully transparent, so the pad gives touches a surface without covering the game.
    padRect.GetSceneObject().AddComponent<engine::Image>().color = Color::Clear();
    balls.touchPad = &padRect.GetSceneObject().AddComponent<VScreenTouchPad>();

    // Score and best score, top left.
    engine::RectTransform& scoreRect =
        UiKit::Rect(scene, canvas, "Score", {0.0f, 1.0f}, {250.0f, -100.0f}, {420.0f, 130.0f});
    auto& score = scoreRect.GetSceneObject().AddComponent<engine::Text>();
    score.text = "0";
    score.fontSize = 110;
    score.bold = true;
    score.color = Palette::kInk;
    score.horizontalAlignment = engine::HorizontalAlignment::Left;
    game.txtCurrnetScore = &score;
    // The left edges line up: 250 - 210 = 40 for the score and 100 - 60 = 40 for this caption. The
    // best score starts at 375 - 210 = 165, just past the caption's end at 160.
    engine::RectTransform& bestCaption = UiKit::Rect(scene, canvas, "Best Caption", {0.0f, 1.0f},
                                                     {100.0f, -195.0f}, {120.0f, 60.0f});
    auto& caption = bestCaption.GetSceneObject().AddComponent<engine::Text>();
    caption.text = "BEST";
    caption.fontSize = 36;
    caption.bold = true;
    caption.color = Palette::kAccent;
    caption.horizontalAlignment = engine::HorizontalAlignment::Left;
    engine::RectTransform& bestRect =
        UiKit::Rect(scene, canvas, "Best Score", {0.0f, 1.0f}, {375.0f, -195.0f}, {420.0f, 60.0f});
    auto& best = bestRect.GetSceneObject().AddComponent<engine::Text>();
    best.text = "0";
    best.fontSize = 44;
    best.color = {Palette::kInk.r, Palette::kInk.g, Palette::kInk.b, 0.7f};
    best.horizontalAlignment = engine::HorizontalAlignment::Left;
    game.txtBestScore = &best;

    game.btnPause = &RoundButton(scene, canvas, "Pause Button", -100.0f, "II");
    game.btnRank = &RoundButton(scene, canvas, "Rank Button", -240.0f, "\u2605");

    // The next-ball preview, in the score band between the score and the buttons: above the
    // row where the held ball is aimed, so no aim puts the held ball under it.
    engine::RectTransform& previewRect = UiKit::Rect(scene, canvas, "Next Ball", {0.5f, 1.0f},
                                                     {kPreviewX, -kPreviewTop}, {150.0f, 150.0f});
    SceneObject& preview = previewRect.GetSceneObject();
    auto& previewGroup = preview.AddComponent<engine::CanvasGroup>();
    // The group covers the frame, ball, number and caption together, so none of them stops a
    // touch. The same group goes to the NextBallTrigger below.
    previewGroup.blocksRaycasts = false;
    auto& frame = preview.AddComponent<engine::Image>();
    frame.sprite = engine::SpriteLibrary::Ring(0.08f);
    frame.color = Palette::kInk;
    frame.raycastTarget = false;
    balls.imgNextBallFrame = &frame;
    // At 106 pixels inside the 150-pixel frame, the ball leaves a margin of 22 on each side.
    engine::RectTransform& nextBallRect =
        UiKit::Rect(scene, preview, "Ball", {0.5f, 0.5f}, {}, {106.0f, 106.0f});
    auto& nextBall = nextBallRect.GetSceneObject().AddComponent<engine::Image>();
    nextBall.sprite = engine::SpriteLibrary::Disc();
    nextBall.raycastTarget = false;
    balls.imgNextBall = &nextBall;
    balls.txtNextBallCost =
        &UiKit::Label(scene, nextBallRect.GetSceneObject(), "Cost", "1", 56, Color::White());
    balls.txtNextBallCost->bold = true;
    // Moves the caption to the left of the frame: the frame's edge is at -75, so the caption's
    // centre lies 50 pixels beyond it.
    UiKit::Label(scene, preview, "Caption", "NEXT", 30, Palette::kInk)
        .GetSceneObject()
        .GetComponent<engine::RectTransform>()
        ->anchoredPosition = {-125.0f, 0.0f};
    // 150 px at 60 px a metre is 2.5 m; the zone sits where the preview is drawn.
    auto& nextZone = Zone(
        scene, *scene.Find("World"), "Next Ball Zone",
        {kPreviewX / kPixelsPerMetre, kCameraSize - kPreviewTop / kPixelsPerMetre}, {2.5f, 2.5f});
    // The zone spans y from 12.75 to 15.25, above the spawn height of 11. It hangs under the
    // world, not the canvas, because it has to meet the balls' colliders.
    nextZone.GetSceneObject().AddComponent<NextBallTrigger>().canvasGroup = &previewGroup;

    // The combo label, in the container well below the deadline, so it never hides the balls
    // a player watches there.
    engine::RectTransform& comboRect =
        UiKit::Rect(scene, canvas, "Combo", {0.5f, 0.5f}, {0.0f, 200.0f}, {600.0f, 140.0f});
    // The label lies over the touch pad, so it has to let touches through or it would interrupt
    // aiming while it shows.
    comboRect.GetSceneObject().AddComponent<engine::CanvasGroup>().blocksRaycasts = false;
    auto& comboText = comboRect.GetSceneObject().AddComponent<engine::Text>();
    comboText.fontSize = 96;
    comboText.bold = true;
    comboRect.GetSceneObject().SetActive(false);
    // The component sits under the managers, not on the label, so it stays active while the label
    // is switched off.
    auto& combo = scene.CreateObject("MergeCombo", &managers).AddComponent<MergeCombo>();
    combo.txtCombo = &comboText;
    combo.comboColors = {{0.98f, 0.70f, 0.20f},
                         {0.97f, 0.50f, 0.18f},
                         {0.92f, 0.30f, 0.30f},
                         {0.80f, 0.25f, 0.62f},
                         {0.50f, 0.30f, 0.85f}};
    balls.combo = &combo;

    // The opening: a full background with the logo and the name, over everything.
    engine::RectTransform& bgRect =
        UiKit::Rect(scene, canvas, "Opening Background", {0.5f, 0.5f}, {}, {});
    UiKit::Stretch(bgRect);
    bgRect.GetSceneObject().AddComponent<engine::Image>().color = Palette::kPaper;
    engine::RectTransform& logoRect =
        UiKit::Rect(scene, canvas, "Opening Logo", {0.5f, 0.5f}, {0.0f, 120.0f}, {520.0f, 520.0f});
    auto& logo = logoRect.GetSceneObject().AddComponent<engine::Image>();
    logo.sprite = engine::SpriteLibrary::Logo();
    logo.preserveAspect = true;
    engine::Text& name =
        UiKit::Label(scene, logoRect.GetSceneObject(), "Name", "Drop Eleven", 96, Palette::kInk);
    name.bold = true;
    // The logo reaches 260 pixels below its centre, so the name stands 40 pixels under it. As a
    // child of the logo it is shown and hidden with it.
    name.GetSceneObject().GetComponent<engine::RectTransform>()->anchoredPosition = {0.0f, -300.0f};
    // Comes after the GameManager and the canvas have been set up; the settings it returns still
    // need the guide line's renderer.
    PlayerSettings& settings = MainScreens::Build(scene, managers, game);
    // `true` includes inactive objects, which is needed because BuildWorld left the guide line
    // switched off.
    if (engine::SceneObject* line = balls.guideLine.Get())
        settings.guideLine = line->GetComponentInChildren<engine::SpriteRenderer>(true);

    opening.bg = &bgRect.GetSceneObject();
    opening.logo = &logoRect.GetSceneObject();
    // Background and logo are siblings, so each has to be switched off by itself. The
    // OpeningManager already holds both references and can reach them while they are inactive.
    bgRect.GetSceneObject().SetActive(false);
    logoRect.GetSceneObject().SetActive(false);
}

}  // namespace scene
