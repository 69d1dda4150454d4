// Every button's label, as drawn, lies inside its button: on each screen of the authored main
// scene, for both states of every switch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Scripts/GameManager.h"
#include "Scripts/UI/UIManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/ui/CanvasPainter.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Button/VButton.h"
#include "framework/Button/VToggle.h"
#include "framework/UI/VPopupBase.h"
#include "scene/MainScene.h"
#include "sdk/network/Reachability.h"
#include "support/EngineFixture.h"

using engine::SceneObject;

namespace {

// Walks depth first, adding a button before anything nested in it. An inactive object ends its
// branch, so nothing under a hidden popup is collected. An object with both components is added
// once, and `into` is appended to, not cleared.
void Buttons(SceneObject& object, std::vector<SceneObject*>& into) {
    if (!object.ActiveInHierarchy()) return;
    if (object.GetComponent<VT::BUTTON::VButton>() != nullptr ||
        object.GetComponent<VToggle>() != nullptr)
        into.push_back(&object);
    for (SceneObject* child : object.Children())
        Buttons(*child, into);
}

class ButtonTextFit : public testing_support::EngineFixture {
protected:
    ButtonTextFit() {
        sdk::network::Reachability::Force(sdk::network::ReachabilityKind::NotReachable);
        // Set before the scene loads, so the run counts as a returning player's and the first-time
        // guide does not come up over the play screen.
        UserPrefs::GuideShowed(true);
        backend_.SetDrawing(true);
        GetEngine().LoadScene(scene::MainScene::Build);
        // Past the opening's one second, so the first game is under way.
        RunSeconds(1.6);
    }
    ~ButtonTextFit() override {
        sdk::network::Reachability::ClearForced();
        // Pausing stops the time scale, which is static and would carry over into the next test.
        engine::Time::SetTimeScale(1.0f);
    }

    // Checks every button on screen now; returns how many were checked.
    int ExpectLabelsInside(const char* screen) {
        RunSeconds(0.6);  // past the popups' and switches' animations
        std::vector<SceneObject*> buttons;
        for (SceneObject* root : GetScene().Roots())
            Buttons(*root, buttons);
        // Counts labels, not buttons: two active texts in one button add 2, a button without text
        // adds 0. Callers compare it with a minimum so that an empty walk cannot pass.
        int checked = 0;
        for (SceneObject* button : buttons) {
            const engine::Rectangle area =
                button->GetComponent<engine::RectTransform>()->ScreenRect();
            // Direct children only; text nested deeper is not measured.
            for (SceneObject* child : button->Children()) {
                const auto* text = child->GetComponent<engine::Text>();
                if (text == nullptr || !child->ActiveInHierarchy()) continue;
                const engine::Rectangle rect =
                    child->GetComponent<engine::RectTransform>()->ScreenRect();
                engine::RectFrame frame;
                frame.origin = rect.Min();
                frame.size = rect.Size();
                // The text is placed within its own rect but compared with the button's, since
                // drawn text can be larger than the rect that holds it.
                const engine::Rectangle drawn = engine::CanvasPainter::Placement(*text, frame);
                EXPECT_GT(text->RenderedWidth(), 0) << screen << ": " << text->text;
                EXPECT_GE(drawn.x, area.x) << screen << ": " << text->text;
                // Touching the edge passes: in a button at x 100, 200 wide, a label drawn from 110
                // may be 190 wide, not 191.
                EXPECT_LE(drawn.x + drawn.width, area.x + area.width)
                    << screen << ": \"" << text->text << "\" is " << drawn.width
                    << " px wide in a button of " << area.width;
                EXPECT_GE(drawn.y, area.y) << screen << ": " << text->text;
                EXPECT_LE(drawn.y + drawn.height, area.y + area.height)
                    << screen << ": " << text->text;
                ++checked;
            }
        }
        return checked;
    }
};

TEST_F(ButtonTextFit, EveryLabelLiesInsideItsButtonOnEveryScreenInBothSwitchStates) {
    EXPECT_GE(ExpectLabelsInside("play"), 2);
    GameManager::Instance().PauseGame();
    EXPECT_GE(ExpectLabelsInside("pause"), 6);
    std::vector<SceneObject*> buttons;
    // Needs the popup open, as an inactive root yields no buttons.
    Buttons(UIManager::Instance().pauseMenu->rectPopup->GetSceneObject(), buttons);
    // Flips each switch from its current state, so the two pause checks cover both states whatever
    // the stored settings were.
    for (SceneObject* button : buttons)
        if (auto* toggle = button->GetComponent<VToggle>()) toggle->Toggle(!toggle->IsOn());
    EXPECT_GE(ExpectLabelsInside("pause, every switch the other way"), 6);
    GameManager::Instance().ResumeGame();
    RunSeconds(0.5);
    GameManager::Instance().GameOver();
    RunSeconds(4.0);
    EXPECT_GE(ExpectLabelsInside("game over"), 3);
}

}  // namespace
