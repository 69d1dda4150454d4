/*
 * Builds the popup canvas with the first-run overlay, the pause popup and the game-over popup, and
 * wires their parts into the components that drive them. Build makes the canvas and the two
 * manager components first, because the three builders store raw pointers to what they create in
 * the UI manager, the player settings and the game manager. Both popups start from one frame
 * template, then fill its panel with texts, buttons or toggles at fixed offsets. No input is
 * handled here: once the pointers are set, control belongs to those components.
 */
#include "scene/MainScreens.h"

#include "Scripts/GameManager.h"
#include "Scripts/UI/FirstTimeGuide.h"
#include "Scripts/UI/GameoverMenu.h"
#include "Scripts/UI/PauseMenu.h"
#include "Scripts/UI/PlayerSettings.h"
#include "Scripts/UI/UIManager.h"
#include "engine/core/Scene.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Button/VButton.h"
#include "framework/Button/VToggle.h"
#include "scene/Palette.h"
#include "scene/PressFeedback.h"
#include "scene/UiKit.h"

namespace scene {

namespace {
using engine::Color;
using engine::SceneObject;
using engine::Vector2;

const Color kWhite = Color::White();

constexpr Vector2 kButtonSize{560.0f, 150.0f};
constexpr int kButtonFont = 56;

/// A popup's frame: its own object covering the screen, a dimming backdrop (alpha 0 until
/// shown) and a centred panel with its own canvas group, both inactive until shown.
template <class Popup>
Popup& PopupFrame(engine::Scene& scene, SceneObject& canvas, const char* name, Vector2 panelSize,
                  const char* title) {
    // Popup must be a component type with rectPopup and background members that accept a
    // RectTransform pointer and a CanvasGroup pointer; another type fails to compile at the
    // assignments below.
    engine::RectTransform& root = UiKit::Rect(scene, canvas, name, {0.5f, 0.5f}, {}, {});
    UiKit::Stretch(root);
    SceneObject& object = root.GetSceneObject();
    // Nothing under a closed popup is blocked; Show switches blocking on.
    object.AddComponent<engine::CanvasGroup>().blocksRaycasts = false;

    engine::RectTransform& backdrop = UiKit::Rect(scene, object, "Backdrop", {0.5f, 0.5f}, {}, {});
    UiKit::Stretch(backdrop);
    backdrop.GetSceneObject().AddComponent<engine::Image>().color = {0.10f, 0.07f, 0.05f, 0.6f};
    // The group's alpha hides the dimmer while the image keeps its own 0.6, so a fade only has to
    // move the group's value.
    auto& backdropGroup = backdrop.GetSceneObject().AddComponent<engine::CanvasGroup>();
    backdropGroup.alpha = 0.0f;

    engine::RectTransform& panel = UiKit::Rect(scene, object, "Panel", {0.5f, 0.5f}, {}, panelSize);
    // The panel and the backdrop are siblings with a group each, so fading one leaves the other's
    // alpha alone.
    panel.GetSceneObject().AddComponent<engine::CanvasGroup>();
    UiKit::Panel(panel.GetSceneObject(), Palette::kPanel).raycastTarget = true;
    engine::RectTransform& titleRect = UiKit::Rect(scene, panel.GetSceneObject(), "Title",
                                                   {0.5f, 1.0f}, {0.0f, -120.0f}, {700.0f, 120.0f});
    auto& titleText = titleRect.GetSceneObject().AddComponent<engine::Text>();
    titleText.text = title;
    titleText.fontSize = 88;
    titleText.bold = true;
    titleText.color = Palette::kInk;

    // The two pointers are set only after AddComponent returns, so whatever the popup runs while
    // being added still sees its defaults.
    auto& popup = object.AddComponent<Popup>();
    popup.rectPopup = &panel;
    popup.background = &backdropGroup;
    return popup;
}

engine::Text& Caption(engine::Scene& scene, SceneObject& panel, const char* name, const char* text,
                      float y) {
    // The rect is anchored to the middle of the panel's top edge, so y is negative and larger
    // drops sit lower.
    engine::RectTransform& rect =
        UiKit::Rect(scene, panel, name, {0.5f, 1.0f}, {0.0f, y}, {600.0f, 60.0f});
    auto& label = rect.GetSceneObject().AddComponent<engine::Text>();
    label.text = text;
    label.fontSize = 40;
    label.bold = true;
    label.color = Palette::kMuted;
    return label;
}

// The rect's height follows the font at 1.3 times its size: 120 gives 156 units, 48 gives 62.4.
// The starting text is replaced through the returned reference, as the new-best marker does.
engine::Text& Figure(engine::Scene& scene, SceneObject& panel, const char* name, float y,
                     int fontSize, Color color) {
    engine::RectTransform& rect =
        UiKit::Rect(scene, panel, name, {0.5f, 1.0f}, {0.0f, y}, {700.0f, fontSize * 1.3f});
    auto& label = rect.GetSceneObject().AddComponent<engine::Text>();
    label.text = "0";
    label.fontSize = fontSize;
    label.bold = true;
    label.color = color;
    return label;
}

VToggle& Toggle(engine::Scene& scene, SceneObject& panel, const char* name, Vector2 position) {
    engine::RectTransform& rect =
        UiKit::Rect(scene, panel, name, {0.5f, 1.0f}, position, {300.0f, 120.0f});
    SceneObject& object = rect.GetSceneObject();
    UiKit::Panel(object, Palette::kCalm);
    UiKit::Label(scene, object, "Label", "", 38, kWhite).bold = true;
    object.AddComponent<PressFeedback>();
    auto& toggle = object.AddComponent<VToggle>();
    // Both states share one sprite and one sound key, so neither the shape nor the click tells on
    // from off.
    toggle.spriteOn = toggle.spriteOff = engine::SpriteLibrary::RoundedRect();
    toggle.sfxKeyOn = toggle.sfxKeyOff = "click";
    return toggle;
}

// Buttons go to the menu and toggles to the player settings, though all share one panel, reached
// through the rectPopup the frame has just set. The buttons are 190 apart and 150 high, which
// leaves 40 between them; keep that step when adding one.
void BuildPauseMenu(engine::Scene& scene, SceneObject& canvas, UIManager& ui,
                    PlayerSettings& settings) {
    auto& menu = PopupFrame<PauseMenu>(scene, canvas, "Pause Menu", {760.0f, 1240.0f}, "PAUSED");
    SceneObject& panel = menu.rectPopup->GetSceneObject();
    menu.btnBack = &UiKit::Button(scene, panel, "Back Button", {0.5f, 1.0f}, {0.0f, -330.0f},
                                  kButtonSize, "RESUME", kButtonFont, Palette::kAccent, kWhite);
    menu.btnRestart = &UiKit::Button(scene, panel, "Restart Button", {0.5f, 1.0f}, {0.0f, -520.0f},
                                     kButtonSize, "RESTART", kButtonFont, Palette::kCalm, kWhite);
    menu.btnQuit = &UiKit::Button(scene, panel, "Quit Button", {0.5f, 1.0f}, {0.0f, -710.0f},
                                  kButtonSize, "QUIT", kButtonFont, Palette::kMuted, kWhite);
    // The switches under the buttons: the two sound ones side by side, the aim line below.
    settings.soundToggle = &Toggle(scene, panel, "Sound Toggle", {-160.0f, -920.0f});
    // Centres 320 apart with a width of 300 leave a gap of 20; the next row is 160 lower at a
    // height of 120, leaving 40.
    settings.musicToggle = &Toggle(scene, panel, "Music Toggle", {160.0f, -920.0f});
    settings.guideLineToggle = &Toggle(scene, panel, "Aim Line Toggle", {0.0f, -1080.0f});
    ui.pauseMenu = &menu;
}

// The texts hang from the panel's top edge and the restart button stands on its bottom edge, so
// changing the height of 1000 shifts the button against the texts.
void BuildGameoverMenu(engine::Scene& scene, SceneObject& canvas, UIManager& ui) {
    auto& menu =
        PopupFrame<GameoverMenu>(scene, canvas, "Gameover Menu", {760.0f, 1000.0f}, "GAME OVER");
    SceneObject& panel = menu.rectPopup->GetSceneObject();
    Caption(scene, panel, "Score Caption", "SCORE", -240.0f);
    menu.txtCurrnetScore = &Figure(scene, panel, "Score", -330.0f, 120, Palette::kInk);
    Caption(scene, panel, "Best Caption", "BEST", -520.0f);
    menu.txtBestScore = &Figure(scene, panel, "Best Score", -595.0f, 72, Palette::kAccent);

    // The new-best marker, under the score it crowns.
    engine::Text& marker = Figure(scene, panel, "New Score", -430.0f, 48, Palette::kAccent);
    marker.text = "NEW BEST!";
    // The whole object is switched off, and the menu gets the object, not the text, so that it can
    // switch the marker on.
    marker.GetSceneObject().SetActive(false);
    menu.newScore = &marker.GetSceneObject();

    menu.btnRestart =
        &UiKit::Button(scene, panel, "Restart Button", {0.5f, 0.0f}, {0.0f, 170.0f}, kButtonSize,
                       "PLAY AGAIN", kButtonFont, Palette::kAccent, kWhite);
    ui.gameOverMenu = &menu;
}

// The guide does without the popup frame: it is one tinted, stretched image with a hint and a hand
// on it, and it is handed to the game manager instead of the UI manager.
void BuildGuide(engine::Scene& scene, SceneObject& canvas, GameManager& game) {
    engine::RectTransform& root =
        UiKit::Rect(scene, canvas, "First Time Guide", {0.5f, 0.5f}, {}, {});
    UiKit::Stretch(root);
    SceneObject& overlay = root.GetSceneObject();
    // Takes the dismissing tap, and every other until then.
    overlay.AddComponent<engine::Image>().color = {0.10f, 0.07f, 0.05f, 0.45f};

    engine::RectTransform& hintRect =
        UiKit::Rect(scene, overlay, "Hint", {0.5f, 0.5f}, {0.0f, -160.0f}, {960.0f, 320.0f});
    auto& hint = hintRect.GetSceneObject().AddComponent<engine::Text>();
    // Only the first line uses the font size of 60; the tags set the next two lines to 40 and the
    // last to 44.
    hint.text =
        "Drag to aim, let go to drop.\n<size=40>Match two equal numbers to merge them,\n"
        "and keep the balls below the line.</size>\n<size=44>Tap to start</size>";
    hint.fontSize = 60;
    hint.bold = true;
    hint.color = kWhite;

    // Under the held ball, where the player's finger goes.
    engine::RectTransform& hand =
        UiKit::Rect(scene, overlay, "Guide Hand", {0.5f, 1.0f}, {0.0f, -470.0f}, {200.0f, 200.0f});
    auto& handImage = hand.GetSceneObject().AddComponent<engine::Image>();
    handImage.sprite = engine::SpriteLibrary::Hand();
    handImage.preserveAspect = true;
    // The hand takes no raycasts, so a tap on it falls through to the overlay's image.
    handImage.raycastTarget = false;

    auto& guide = overlay.AddComponent<FirstTimeGuide>();
    guide.guideHand = &hand;
    guide.clickedSprite = engine::SpriteLibrary::Hand();
    // Switched off last, once the guide has its pointers; it stays hidden until something
    // activates this object again.
    overlay.SetActive(false);
    game.guide = &guide;
}
}  // namespace

PlayerSettings& MainScreens::Build(engine::Scene& scene, SceneObject& managers, GameManager& game) {
    SceneObject& canvas = scene.CreateObject("Popup Canvas");
    canvas.AddComponent<engine::Canvas>().sortingOrder = kSortingOrder;

    auto& ui = scene.CreateObject("UIManager", &managers).AddComponent<UIManager>();
    auto& settings = scene.CreateObject("PlayerSettings", &managers).AddComponent<PlayerSettings>();
    BuildGuide(scene, canvas, game);
    BuildPauseMenu(scene, canvas, ui, settings);
    BuildGameoverMenu(scene, canvas, ui);
    return settings;
}

}  // namespace scene
