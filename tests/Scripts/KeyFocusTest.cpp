// Every screen worked without a pointer: the arrows move a focus between the buttons of the
// pause and game-over popups, the leaderboard and the test ad, Return or Space presses the
// focused one as a tap would, and nothing the keys do there reaches the game below. Through
// the authored main scene, real physics and the real input path.

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "Backend/VAdmobManager.h"
#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameManager.h"
#include "Scripts/UI/UIManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/KeyFocus.h"
#include "engine/ui/RectTransform.h"
#include "framework/Button/VButton.h"
#include "framework/Button/VToggle.h"
#include "framework/UI/VPopupBase.h"
#include "scene/MainScene.h"
#include "sdk/ads/FullScreenAd.h"
#include "sdk/ads/MobileAds.h"
#include "sdk/games/GamesPlatform.h"
#include "sdk/games/LeaderboardScreen.h"
#include "sdk/network/Reachability.h"
#include "support/EngineFixture.h"
#include "support/VirtualController.h"

using engine::Input;
using engine::KeyCode;
using engine::SceneObject;
using engine::Time;
using sdk::ads::FullScreenAd;
using sdk::games::LeaderboardScreen;

namespace {

// Launch runs this many frames and then asserts that a ball is held, so a value too short for the
// opening fails there and not in some later check.
constexpr int kLaunchFrames = 92;
// Taken from the popup's own constant, so the waits below follow if the animation's length is
// changed.
constexpr double kPopupSeconds = VT::UI::VPopupBase::ANIM_DURATION;

// Stands for the game's own key reader (aiming, dropping): it counts the presses it would act
// on, the ones no screen over the game has answered.
class GameKeys final : public engine::Component {
public:
    // Grows by one for each counted key that goes down in a frame. The tests expect it to stay 0
    // while a screen is up.
    int seen = 0;

protected:
    void OnUpdate() override {
        // A screen that holds the keys hides them from this reader, just as it should from the
        // real one. Without this return each press on a popup would be counted.
        if (Input::KeysTaken()) return;
        // Escape is not in the list, so the Escape presses that Open makes never show up in
        // `seen`.
        for (KeyCode key : {KeyCode::Return, KeyCode::Space, KeyCode::UpArrow, KeyCode::DownArrow,
                            KeyCode::LeftArrow, KeyCode::RightArrow, KeyCode::A, KeyCode::D})
            seen += Input::GetKeyDown(key);
    }
};

// At namespace scope because CountStart is a plain function with no fixture to reach. Launch
// zeroes it, and tests compare it with a value read later instead of relying on 0.
int gameStarts = 0;
void CountStart() {
    ++gameStarts;
}

enum class Screen { Pause, Gameover, Leaderboard, Ad };

// Tests call Launch, then Open, then feed input. Ads, games services, preferences, reachability
// and time scale are reached through statics that outlive one test, which is why the constructor
// and destructor both put state back.
class KeyFocusFlow : public testing_support::EngineFixture {
protected:
    // The guide is marked as shown so that it does not hold the keys at launch. GuideKeys turns
    // this off again before its own Launch.
    KeyFocusFlow() {
        sdk::ads::MobileAds::Reset();
        sdk::games::GamesPlatform::Instance().Reset();
        UserPrefs::GuideShowed(true);
    }
    // A case may end paused with the time scale at 0, with a quit requested or with an ad open.
    // Each of these would leak into the next test if it were not undone here.
    ~KeyFocusFlow() override {
        sdk::ads::MobileAds::Reset();
        sdk::games::GamesPlatform::Instance().Reset();
        sdk::network::Reachability::ClearForced();
        engine::Application::Reset();
        Time::SetTimeScale(1.0f);
    }

    // The scene must be loaded before the probe is created, as the probe lives in it. The counter
    // is zeroed and subscribed before the frames run, so a start raised during the opening counts
    // too. A failed ASSERT leaves this function but not the test that called it.
    void Launch() {
        // Forced before the scene loads, so its startup already sees a network whatever the
        // machine has. The destructor clears it.
        sdk::network::Reachability::Force(sdk::network::ReachabilityKind::LocalArea);
        GetEngine().LoadScene(scene::MainScene::Build);
        probe_ = &GetScene().CreateObject("Game Keys").AddComponent<GameKeys>();
        gameStarts = 0;
        GameManager::Instance().onGameStart.Subscribe(&CountStart);
        RunFrames(kLaunchFrames);
        ASSERT_NE(BallManager::Instance()->currnentBall.Get(), nullptr);
    }

    // Opens `screen` as a key player would reach it (Escape for the pause popup); the rest
    // open by themselves or by their button.
    void Open(Screen screen) {
        auto& ads = VT::MANAGER::VAdmobManager::Instance();
        switch (screen) {
            case Screen::Pause:
                Press(KeyCode::Escape);
                RunSeconds(kPopupSeconds);
                break;
            case Screen::Gameover:
                Press(KeyCode::Escape);  // a key player: the ring shows from the start
                Press(KeyCode::Escape);
                // Must come before GameOver, or an ad could cover the popup that this case wants
                // on top. The Ad case sets the opposite for the same reason.
                ads.SetShowAd(false);
                GameManager::Instance().GameOver();
                // Two seconds for the popup to come, its whole animation, and a tenth of a second
                // to spare. The assert below reports a wait that is too short.
                RunSeconds(2.0 + kPopupSeconds + 0.1);
                ASSERT_TRUE(Shown(*UIManager::Instance().gameOverMenu.Get()));
                break;
            case Screen::Leaderboard:
                Press(KeyCode::Escape);  // a key player: the ring shows from the start
                Press(KeyCode::Escape);
                GameManager::Instance().ShowLeaderboard();
                RunFrames(2);
                ASSERT_NE(LeaderboardScreen::Current(), nullptr);
                break;
            case Screen::Ad:
                ads.SetShowAd(true);
                Press(KeyCode::Escape);
                Press(KeyCode::Escape);
                GameManager::Instance().GameOver();
                // Long enough for the ad but not necessarily for the popup beneath it, so
                // AdOverPopup goes on waiting for that one itself.
                RunSeconds(2.1);
                ASSERT_NE(FullScreenAd::OpenOverlay(), nullptr);
                break;
        }
        RunFrames(1);
    }

    // The two popups are reached through UIManager whether or not they are showing. The
    // leaderboard and the ad have a root object only while open, so for them null means closed.
    static engine::KeyFocus* FocusOf(Screen screen) {
        switch (screen) {
            case Screen::Pause:
                return UIManager::Instance().pauseMenu->Focus();
            case Screen::Gameover:
                return UIManager::Instance().gameOverMenu->Focus();
            case Screen::Leaderboard:
                if (SceneObject* root = LeaderboardScreen::Current())
                    return root->GetComponent<engine::KeyFocus>();
                return nullptr;
            case Screen::Ad:
                if (SceneObject* root = FullScreenAd::OpenOverlay())
                    return root->GetComponent<engine::KeyFocus>();
                return nullptr;
        }
        return nullptr;
    }
    // A missing focus and an empty one both become "(none)", which matches no expected name, so a
    // comparison fails with readable text instead of a null dereference.
    static std::string Focused(Screen screen) {
        engine::KeyFocus* focus = FocusOf(screen);
        SceneObject* focused = focus != nullptr ? focus->Focused() : nullptr;
        return focused != nullptr ? focused->Name() : "(none)";
    }

    // One frame with the key down and one after the release. Buttons click on release, so a click
    // has already been delivered when this returns; animations still need a RunSeconds.
    void Press(KeyCode key) {
        Input::FeedKey(key, true);
        RunFrames(1);
        Input::FeedKey(key, false);
        RunFrames(1);
    }
    // Down and up at the same point, a frame apart, so it is a tap and not a drag.
    void TapAt(engine::Vector2 at) {
        Input::FeedPointerButton(0, true, at);
        RunFrames(1);
        Input::FeedPointerButton(0, false, at);
        RunFrames(1);
    }

    // Asks the popup's inner rect object, not the object that carries the popup component.
    static bool Shown(VT::UI::VPopupBase& popup) {
        return popup.rectPopup->GetSceneObject().ActiveSelf();
    }
    static bool PauseShown() { return Shown(*UIManager::Instance().pauseMenu.Get()); }

    // Null until Launch, and not owned here: it points at a component in the loaded scene.
    GameKeys* probe_ = nullptr;
};

// ---- where the focus starts ----

struct StartCase {
    // Also the suffix of the test's name through the lambda below, so it must be unique in the
    // suite and use only letters, digits and underscores.
    const char* what;
    Screen screen;
    const char* focused;
};
// gtest finds this by argument lookup, so it must stay in the same namespace as the type. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const StartCase& tested, std::ostream* out) {
    *out << tested.what;
}
class FocusStart : public KeyFocusFlow, public testing::WithParamInterface<StartCase> {};

TEST_P(FocusStart, OnTheButtonAPlayerMostLikelyWantsWithTheRingShownToAKeyPlayer) {
    const StartCase& tested = GetParam();
    Launch();
    Open(tested.screen);
    EXPECT_EQ(Focused(tested.screen), tested.focused);
    // Comes after the name check, which already copes with null and reports "(none)"; this one
    // stops the test before the dereference below.
    ASSERT_NE(FocusOf(tested.screen), nullptr);
    EXPECT_TRUE(FocusOf(tested.screen)->RingShown());
    EXPECT_TRUE(Input::KeysTaken()) << "the screen holds the keys while it is up";
}

INSTANTIATE_TEST_SUITE_P(
    KeyFocusFlow, FocusStart,
    testing::Values(StartCase{"Pause", Screen::Pause, "Back Button"},
                    StartCase{"Gameover", Screen::Gameover, "Restart Button"},
                    StartCase{"Leaderboard", Screen::Leaderboard, "Close Button"},
                    StartCase{"Ad", Screen::Ad, "Close"}),
    [](const testing::TestParamInfo<StartCase>& tested) { return std::string(tested.param.what); });

// ---- moving and pressing ----

enum class Outcome { Resumed, Restarted, Quit, Switched, Closed };

struct PressCase {
    const char* what;
    Screen screen;
    // May be empty, which tests the button that has the focus when the screen opens.
    std::vector<KeyCode> keys;  // each pressed and let go, in order
    const char* focused;        // where that leaves the focus
    KeyCode press;
    Outcome outcome;
};
void PrintTo(const PressCase& tested, std::ostream* out) {
    *out << tested.what;
}
class FocusPress : public KeyFocusFlow, public testing::WithParamInterface<PressCase> {};

// Each check compares one observed effect with whether that effect is the expected outcome. A case
// therefore fails when its own outcome is missing and also when another one happens beside it.
TEST_P(FocusPress, TheArrowsMoveTheFocusAndTheKeyPressesTheFocusedButtonOnly) {
    const PressCase& tested = GetParam();
    Launch();
    Open(tested.screen);
    // Read after Open, so that starts from launching or opening the screen are left out of the
    // difference.
    const int startsBefore = gameStarts;
    for (KeyCode key : tested.keys)
        Press(key);
    // Stops before a wrong button is pressed, and guarantees that the focus dereferenced on the
    // next line exists.
    ASSERT_EQ(Focused(tested.screen), tested.focused);
    // Null when the focused object is a plain button. The state before the press is kept because a
    // switch is judged by its change, not by being on or off.
    const VToggle* toggle = FocusOf(tested.screen)->Focused()->GetComponent<VToggle>();
    const bool wasOn = toggle != nullptr && toggle->IsOn();
    Press(tested.press);
    RunSeconds(kPopupSeconds + 0.1);

    const int starts = gameStarts - startsBefore;
    // Only the leaderboard and the ad can count as closed. The popups give false here and are
    // judged by the pause state and the start count.
    const bool closed = tested.screen == Screen::Leaderboard
                            ? LeaderboardScreen::Current() == nullptr
                        : tested.screen == Screen::Ad ? FullScreenAd::OpenOverlay() == nullptr
                                                      : false;
    // Restarting from the pause popup must not pass for resuming, so a resume also needs zero
    // starts. In PauseDownRestarts `starts` is 1, the right side is false, and that matches an
    // outcome other than Resumed.
    EXPECT_EQ(tested.outcome == Outcome::Resumed, tested.screen == Screen::Pause && !PauseShown() &&
                                                      Time::TimeScale() == 1.0f && starts == 0);
    EXPECT_EQ(starts, tested.outcome == Outcome::Restarted ? 1 : 0);
    EXPECT_EQ(engine::Application::IsQuitRequested(), tested.outcome == Outcome::Quit);
    EXPECT_EQ(toggle != nullptr && toggle->IsOn() != wasOn, tested.outcome == Outcome::Switched);
    EXPECT_EQ(closed, tested.outcome == Outcome::Closed);
    // A press that closes its screen clicks on the release, when GetKeyDown is no longer true, so
    // even the key that hands control back adds nothing.
    EXPECT_EQ(probe_->seen, 0) << "no key worked on a screen reached the game below";
}

using K = KeyCode;
// The pause cases walk a column of Back, Restart and Quit with the switches below.
// PauseBackUpTheColumn goes down three times to Sound, right to the next switch, up to Quit and up
// again to Restart.
INSTANTIATE_TEST_SUITE_P(
    KeyFocusFlow, FocusPress,
    testing::Values(
        PressCase{
            "PauseReturnResumes", Screen::Pause, {}, "Back Button", K::Return, Outcome::Resumed},
        PressCase{"PauseDownRestarts",
                  Screen::Pause,
                  {K::DownArrow},
                  "Restart Button",
                  K::Space,
                  Outcome::Restarted},
        PressCase{"PauseDownDownQuits",
                  Screen::Pause,
                  {K::DownArrow, K::DownArrow},
                  "Quit Button",
                  K::Return,
                  Outcome::Quit},
        // Straight below QUIT lies the row of switches; a tie goes to the first, SOUND.
        PressCase{"PauseDownToSound",
                  Screen::Pause,
                  {K::DownArrow, K::DownArrow, K::DownArrow},
                  "Sound Toggle",
                  K::Return,
                  Outcome::Switched},
        PressCase{"PauseAcrossTheRowAndBack",
                  Screen::Pause,
                  {K::DownArrow, K::DownArrow, K::DownArrow, K::RightArrow, K::LeftArrow},
                  "Sound Toggle",
                  K::Space,
                  Outcome::Switched},
        PressCase{"PauseBackUpTheColumn",
                  Screen::Pause,
                  {K::DownArrow, K::DownArrow, K::DownArrow, K::RightArrow, K::UpArrow, K::UpArrow},
                  "Restart Button",
                  K::Return,
                  Outcome::Restarted},
        // Nothing above or beside RESUME: the focus stays.
        PressCase{"PauseEdgesStay",
                  Screen::Pause,
                  {K::UpArrow, K::LeftArrow, K::RightArrow},
                  "Back Button",
                  K::Return,
                  Outcome::Resumed},
        PressCase{"GameoverPlaysAgain",
                  Screen::Gameover,
                  {K::UpArrow, K::DownArrow},
                  "Restart Button",
                  K::Return,
                  Outcome::Restarted},
        PressCase{"LeaderboardCloses",
                  Screen::Leaderboard,
                  {K::DownArrow},
                  "Close Button",
                  K::Return,
                  Outcome::Closed},
        PressCase{"AdCloses", Screen::Ad, {K::LeftArrow}, "Close", K::Space, Outcome::Closed}),
    [](const testing::TestParamInfo<PressCase>& tested) { return std::string(tested.param.what); });

// The neighbour is recognised by its place, with the same centre height and a larger x, and by
// being a toggle. Its name is not fixed here, so another switch may take that place.
TEST_F(KeyFocusFlow, RightGoesAcrossTheRowOfSwitchesToTheNextOne) {
    Launch();
    Open(Screen::Pause);
    // Back to Restart, Restart to Quit, Quit to Sound. Escape already showed the ring, so the
    // first press moves the focus.
    for (int i = 0; i < 3; ++i)
        Press(KeyCode::DownArrow);
    engine::KeyFocus& focus = *UIManager::Instance().pauseMenu->Focus();
    // Refers to the object itself and not to the focus, so it still means Sound after the focus
    // has moved on.
    SceneObject& sound = *focus.Focused();
    ASSERT_EQ(sound.Name(), "Sound Toggle");
    Press(KeyCode::RightArrow);
    SceneObject& next = *focus.Focused();
    ASSERT_NE(&next, &sound);
    const engine::Rectangle from = sound.GetComponent<engine::RectTransform>()->ScreenRect();
    const engine::Rectangle to = next.GetComponent<engine::RectTransform>()->ScreenRect();
    EXPECT_FLOAT_EQ(to.Center().y, from.Center().y) << next.Name() << " is in the same row";
    EXPECT_GT(to.Center().x, from.Center().x);
    EXPECT_NE(next.GetComponent<VToggle>(), nullptr);
}

// ---- a press is the tap's own ----

TEST_F(KeyFocusFlow, AKeyPressSinksTheButtonWhileHeldAndClicksItOnRelease) {
    Launch();
    Open(Screen::Pause);
    SceneObject& resume = *UIManager::Instance().pauseMenu->Focus()->Focused();
    const float rest = resume.GetTransform().LocalScale().x;

    // Fed directly because Press would let go after one frame, and the held state is what has to
    // be seen here.
    Input::FeedKey(KeyCode::Return, true);
    RunSeconds(0.2);
    // The time scale is 0 while paused, as checked below, so the button's sinking must not depend
    // on scaled time.
    EXPECT_LT(resume.GetTransform().LocalScale().x, rest) << "held: sunk, as under a finger";
    EXPECT_TRUE(PauseShown()) << "nothing clicks before the release";
    EXPECT_EQ(Time::TimeScale(), 0.0f);

    Input::FeedKey(KeyCode::Return, false);
    RunSeconds(0.2);
    EXPECT_FLOAT_EQ(resume.GetTransform().LocalScale().x, rest);
    EXPECT_EQ(Time::TimeScale(), 1.0f) << "RESUME clicked";
    EXPECT_FALSE(Input::KeysTaken()) << "the game has its keys back";
    EXPECT_EQ(probe_->seen, 0);
}

TEST_F(KeyFocusFlow, TheRingStaysHiddenForAPointerPlayerUntilAKeyIsUsed) {
    Launch();
    // Opened with the pointer and not through Open, whose Escape would make this a key player and
    // show the ring at once.
    SceneObject& pause = GameManager::Instance().btnPause->GetSceneObject();
    TapAt(pause.GetComponent<engine::RectTransform>()->ScreenRect().Center());
    RunSeconds(kPopupSeconds);
    ASSERT_TRUE(PauseShown());
    engine::KeyFocus& focus = *UIManager::Instance().pauseMenu->Focus();
    EXPECT_FALSE(focus.RingShown());

    // With the ring hidden, the first arrow only reveals it and the second one moves. After Open,
    // where the ring is already up, the first arrow moves.
    Press(KeyCode::DownArrow);
    EXPECT_TRUE(focus.RingShown());
    EXPECT_EQ(focus.Focused()->Name(), "Back Button") << "the first arrow shows where it is";
    Press(KeyCode::DownArrow);
    EXPECT_EQ(focus.Focused()->Name(), "Restart Button");

    // The popup staying up also shows that a tap on the backdrop does not dismiss it.
    TapAt({60.0f, 1800.0f});  // the pointer again, on the backdrop
    EXPECT_FALSE(focus.RingShown());
    EXPECT_TRUE(PauseShown());
}

// ---- one screen over another ----

// The game-over popup opens under the full-screen ad, which stays until it is closed: only the
// ad's focus, the topmost, answers until then, by the keys or a controller's buttons. Its X
// closes it and does nothing else; the back key counts as the X.
struct OverCase {
    const char* what;
    KeyCode key;  // None: the controller's `button`
    // The keyboard cases hold SDL's invalid button, which is never sent because Use returns before
    // it reaches the controller.
    SDL_GameControllerButton button;
};
void PrintTo(const OverCase& tested, std::ostream* out) {
    *out << tested.what;
}
class AdOverPopup : public KeyFocusFlow, public testing::WithParamInterface<OverCase> {
protected:
    // Runs before the test body, so the controller is connected by the time Launch loads the
    // scene. It is given a way to run a frame so that it can step the engine itself.
    void SetUp() override {
        if (GetParam().key == KeyCode::None) pad_.Open([this] { RunFrames(1); });
    }
    // The key, or the controller's button for it in the controller's cases.
    void Use(KeyCode key, SDL_GameControllerButton button) {
        // The case's key picks the device, not the argument. In the Escape case Use(DownArrow,
        // ...) still presses Down on the keyboard.
        if (GetParam().key != KeyCode::None) return Press(key);
        pad_.Tap(button);
    }
    // As a member of the derived class it is destroyed before the base fixture's destructor runs.
    main_scene_testing::VirtualController pad_;
};

TEST_P(AdOverPopup, OnlyTheAdAnswersUntilItsXClosesItThenThePopupDoes) {
    const OverCase& tested = GetParam();
    Launch();
    Open(Screen::Ad);
    engine::KeyFocus& popup = *UIManager::Instance().gameOverMenu->Focus();
    // The popup opens some time after the ad, so this polls and stops as soon as its focus is
    // active. The limit turns a popup that never opens into a failed assert instead of an endless
    // loop.
    for (int i = 0; i < 240 && !popup.IsActiveAndEnabled(); ++i)
        RunFrames(1);
    ASSERT_TRUE(popup.IsActiveAndEnabled()) << "the game-over popup opens under the ad";
    ASSERT_NE(FullScreenAd::OpenOverlay(), nullptr) << "the ad is still up";
    // Belongs to the ad's overlay, so it must not be used once the ad has been closed below.
    engine::KeyFocus& ad = *FocusOf(Screen::Ad);
    EXPECT_TRUE(ad.OnTop());
    EXPECT_FALSE(popup.OnTop());

    Use(KeyCode::DownArrow, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_TRUE(ad.RingShown()) << "the key shows the focus on the ad's X";
    EXPECT_FALSE(popup.RingShown()) << "nothing shows under the ad";
    const int startsBefore = gameStarts;
    // In the controller cases Return only fills the argument: for ControllerB the key is None, so
    // Use ignores it and taps B.
    Use(tested.key == KeyCode::None ? KeyCode::Return : tested.key, tested.button);
    RunFrames(2);
    EXPECT_EQ(FullScreenAd::OpenOverlay(), nullptr) << "the ad is closed";
    EXPECT_EQ(gameStarts, startsBefore) << "and nothing else happened";
    // The game still being over, with its popup up, shows that the key which closed the ad was not
    // also taken by the popup as a press.
    EXPECT_TRUE(GameManager::Instance().IsGameOver());
    EXPECT_TRUE(Shown(*UIManager::Instance().gameOverMenu.Get()));
    EXPECT_TRUE(popup.OnTop());
    EXPECT_EQ(Focused(Screen::Gameover), "Restart Button");
    EXPECT_TRUE(popup.RingShown()) << "the key player sees where the focus went";

    // Return or the controller's A whatever closed the ad, so the Space, Escape and B cases also
    // check that the popup answers the ordinary confirm.
    Use(KeyCode::Return, SDL_CONTROLLER_BUTTON_A);
    RunSeconds(kPopupSeconds + 0.1);
    // Measured from before the ad was closed, so a start caused by the closing press would make
    // this two.
    EXPECT_EQ(gameStarts, startsBefore + 1) << "PLAY AGAIN, once the ad is gone";
    EXPECT_EQ(probe_->seen, 0);
}

INSTANTIATE_TEST_SUITE_P(
    KeyFocusFlow, AdOverPopup,
    testing::Values(OverCase{"Return", KeyCode::Return, SDL_CONTROLLER_BUTTON_INVALID},
                    OverCase{"Space", KeyCode::Space, SDL_CONTROLLER_BUTTON_INVALID},
                    OverCase{"Escape", KeyCode::Escape, SDL_CONTROLLER_BUTTON_INVALID},
                    OverCase{"ControllerA", KeyCode::None, SDL_CONTROLLER_BUTTON_A},
                    OverCase{"ControllerB", KeyCode::None, SDL_CONTROLLER_BUTTON_B}),
    [](const testing::TestParamInfo<OverCase>& tested) { return std::string(tested.param.what); });

// ---- the first-run guide ----

struct GuideCase {
    const char* what;
    KeyCode key;
    // False means the guide must still be active after the press, not merely that nothing is
    // expected of it.
    bool dismisses;
};
void PrintTo(const GuideCase& tested, std::ostream* out) {
    *out << tested.what;
}
class GuideKeys : public KeyFocusFlow, public testing::WithParamInterface<GuideCase> {};

TEST_P(GuideKeys, AKeyAPlayerReachesForFirstDismissesTheGuideAndDoesNothingElse) {
    const GuideCase& tested = GetParam();
    // Undoes the constructor's setting, and must come before Launch so that the scene loads as on
    // a first run.
    UserPrefs::GuideShowed(false);
    Launch();
    SceneObject& guide = Find("First Time Guide");
    ASSERT_TRUE(guide.ActiveSelf());
    // Kept to compare by address: if the dismissing key also dropped the ball, the manager would
    // no longer hold this one.
    BallPrefab* held = BallManager::Instance()->currnentBall.Get();

    Press(tested.key);
    EXPECT_EQ(!guide.ActiveSelf(), tested.dismisses);
    EXPECT_EQ(BallManager::Instance()->currnentBall.Get(), held) << "the ball is still held";
    EXPECT_EQ(probe_->seen, 0) << "the dismissing key stops at the guide";
    // After Return the guide is gone and no pause is up, so false is expected and the game has its
    // keys. After Escape `dismisses` is false, so the keys must still be taken.
    EXPECT_EQ(Input::KeysTaken(), !tested.dismisses || PauseShown());
}

INSTANTIATE_TEST_SUITE_P(
    KeyFocusFlow, GuideKeys,
    testing::Values(GuideCase{"Return", KeyCode::Return, true},
                    GuideCase{"Space", KeyCode::Space, true},
                    GuideCase{"Down", KeyCode::DownArrow, true},
                    GuideCase{"Left", KeyCode::LeftArrow, true}, GuideCase{"D", KeyCode::D, true},
                    // Escape keeps its meaning: it pauses, the guide stays for later.
                    GuideCase{"EscapePauses", KeyCode::Escape, false}),
    [](const testing::TestParamInfo<GuideCase>& tested) { return std::string(tested.param.what); });

}  // namespace
