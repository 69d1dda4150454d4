/*
 * Builds small UI scenes around buttons, toggles, a two-sided selector, a switch and an event
 * trigger, drives them with fed pointer input or direct calls, and checks what they report, show
 * and play. UIScene is the base: it loads a canvas and a sound manager, places elements at fixed
 * points and runs a frame for each pointer step. Button, Toggle and OnOff each add one wired
 * widget and a record of its callbacks, and tables of cases feed the parameterised tests. Pointer
 * effects show once the frame after the feed has run, so feeding, running and checking must keep
 * that order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Engine.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerEvent.h"
#include "engine/ui/RectTransform.h"
#include "framework/Button/VButton.h"
#include "framework/Button/VOnOffButton.h"
#include "framework/Button/VSwitch.h"
#include "framework/Button/VToggle.h"
#include "framework/Event/VAction.h"
#include "framework/Event/VEventTrigger.h"
#include "framework/Manager/VSoundManager.h"
#include "support/EngineFixture.h"

using engine::Color;
using engine::EventTriggerType;
using engine::Image;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using VT::BUTTON::VButton;
using VT::BUTTON::VSwitch;
using VT::EVENT::VEventTrigger;
using VT::MANAGER::VSoundManager;

namespace {

// With the default size of 200 by 200, an element centred here spans 200 to 400 on both axes and
// one at kSecond spans 700 to 900 in x. They never overlap, and kNowhere lies clear of both, so a
// tap at one point cannot reach the element at another.
constexpr Vector2 kWidget{300.0f, 300.0f};
constexpr Vector2 kSecond{800.0f, 300.0f};
constexpr Vector2 kNowhere{540.0f, 1500.0f};

// A canvas and a sound manager that knows "click" and "merge", with helpers to place UI
// elements by their centre and to work the pointer as a player would, a frame per step.
class UIScene : public testing_support::EngineFixture {
protected:
    // Every test starts on a plain scene. A fixture that needs its widgets in place during
    // creation calls Load again from its own constructor, which replaces this scene and resets
    // canvas_.
    UIScene() { Load(); }

    // Loads a fresh scene; `author` adds what must be in place before anything is created.
    void Load(const std::function<void(engine::Scene&)>& author = {}) {
        GetEngine().LoadScene([&](engine::Scene& scene) {
            canvas_ = &scene.CreateObject("Canvas");
            canvas_->AddComponent<engine::Canvas>();
            auto& sound = scene.CreateObject("Sound").AddComponent<VSoundManager>();
            for (const char* key : {"click", "merge"})
                sound.sfxs.push_back({key, engine::AudioClip::Load(std::string("sounds/") + key)});
            // Runs last, so the canvas and the sound manager exist and canvas_ already points into
            // the new scene when `author` parents objects to it. The test is needed because
            // calling an empty std::function throws.
            if (author) author(scene);
        });
        RunFrames(1);
    }

    // A null parent means the canvas. Both anchors sit on the parent's (0, 0) corner, so `centre`
    // is measured from that corner and `size` is the whole size; with stretched anchors it would
    // be added to the parent's size.
    SceneObject& MakeElement(const char* name, Vector2 centre, SceneObject* parent = nullptr,
                             Vector2 size = {200.0f, 200.0f}) {
        SceneObject& object = GetScene().CreateObject(name, parent ? parent : canvas_);
        auto& rect = object.AddComponent<engine::RectTransform>();
        rect.anchorMin = rect.anchorMax = {0.0f, 0.0f};
        rect.anchoredPosition = centre;
        rect.sizeDelta = size;
        return object;
    }
    Image& MakeImage(const char* name, Vector2 centre, SceneObject* parent = nullptr) {
        return MakeElement(name, centre, parent).AddComponent<Image>();
    }

    void Move(Vector2 to) {
        engine::Input::FeedPointerMove(to);
        RunFrames(1);
    }
    void Press(Vector2 at) {
        engine::Input::FeedPointerButton(0, true, at);
        RunFrames(1);
    }
    void Release(Vector2 at) {
        engine::Input::FeedPointerButton(0, false, at);
        RunFrames(1);
    }
    // Press and release land in separate frames, so a tap moves time on by two frames. Tests that
    // watch an animation or a countdown have to allow for them.
    void Tap(Vector2 at) {
        Press(at);
        Release(at);
    }

    // The clips the effect players are sounding now, from player 0 up.
    std::vector<std::string> Sounding() const {
        std::vector<std::string> clips;
        for (SceneObject* player : VSoundManager::Instance().GetSceneObject().Children()) {
            auto* source = player->GetComponent<engine::AudioSource>();
            // The name is tested first, so `source`, which is null on a child without an
            // AudioSource, is followed only for the effect players.
            if (player->Name().starts_with("Sfx") && source->IsPlaying())
                clips.push_back(source->clip->Name());
        }
        return clips;
    }

    SceneObject* canvas_ = nullptr;
};

// ---- required parts ----

struct RequiredCase {
    const char* widget;
    // Puts the required part on by hand, as a scene author would, before the widget is added;
    // `count` then tells how many of that part the object ended up with.
    std::function<void(SceneObject&)> addRequired;
    std::function<void(SceneObject&)> addWidget;
    std::function<std::size_t(const SceneObject&)> count;
};

std::size_t Images(const SceneObject& o) {
    return o.GetComponents<Image>().size();
}
std::size_t Triggers(const SceneObject& o) {
    return o.GetComponents<engine::EventTrigger>().size();
}
void AddImage(SceneObject& o) {
    o.AddComponent<Image>();
}

// Each widget is tried twice: on a bare object, where adding it must bring the part along, and on
// one that has the part already. Both expect 1, so a widget that adds its part blindly passes the
// first half and shows 2 in the second.
TEST_F(UIScene, EachWidgetBringsItsRequiredPartOnceAndUsesAnAuthoredOne) {
    const RequiredCase cases[] = {
        {"VButton", AddImage, [](SceneObject& o) { o.AddComponent<VButton>(); }, Images},
        {"VToggle", AddImage, [](SceneObject& o) { o.AddComponent<VToggle>(); }, Images},
        {"VSwitch", AddImage, [](SceneObject& o) { o.AddComponent<VSwitch>(); }, Images},
        {"VEventTrigger", [](SceneObject& o) { o.AddComponent<engine::EventTrigger>(); },
         [](SceneObject& o) { o.AddComponent<VEventTrigger>(); }, Triggers},
    };
    for (const RequiredCase& c : cases) {
        SCOPED_TRACE(c.widget);
        SceneObject& bare = MakeElement("Bare", kWidget);
        c.addWidget(bare);
        EXPECT_EQ(c.count(bare), 1u) << "added with the widget";

        SceneObject& authored = MakeElement("Authored", kWidget);
        c.addRequired(authored);
        c.addWidget(authored);
        EXPECT_EQ(c.count(authored), 1u) << "the authored one serves";
    }
}

// ---- VButton ----

enum class Step { Down, Up, UpElsewhere, Exit, Off, On };

// One row of the press table. The steps are played in order, then the clicks seen by the fixture's
// listener, the clips sounding and IsPressed() are compared. The default sfxId is a key the sound
// manager knows, so a row names one only when it wants silence.
struct ButtonCase {
    const char* what;
    std::vector<Step> steps;
    int clicks;
    bool sounded;
    bool pressedAfter;
    const char* sfxId = "click";
};

// Lets GoogleTest print the description when a case fails; without it the struct would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const ButtonCase& c) {
    return out << c.what;
}

class Button : public UIScene, public testing::WithParamInterface<ButtonCase> {
protected:
    Button() {
        // The counting listener goes on before any test adds its own, so `clicks` is kept in every
        // test of this fixture, including those that register more listeners.
        button = &MakeElement("Button", kWidget).AddComponent<VButton>();
        button->onClick.AddListener([this] { ++clicks; });
        RunFrames(1);
    }
    void Play(Step step) {
        switch (step) {
            case Step::Down:
                Press(kWidget);
                break;
            case Step::Up:
                Release(kWidget);
                break;
            case Step::UpElsewhere:
                // The pointer leaves in one frame and the button comes up in the next, so an exit
                // and a release both happen away from the widget. The Exit step below tries the
                // exit on its own.
                Move(kNowhere);
                Release(kNowhere);
                break;
            case Step::Exit:
                // Calls the handler directly, with no frame and no pointer movement, so the fed
                // pointer is still down over the button when the exit is handled.
                button->OnPointerExit(engine::PointerEvent{});
                break;
            case Step::Off:
                // Only sets the flag; it takes effect on whatever step comes next, which lets a
                // row switch the button off between a press and its release.
                button->Interactable = false;
                break;
            case Step::On:
                button->Interactable = true;
                break;
        }
    }

    VButton* button = nullptr;
    int clicks = 0;
};

TEST_P(Button, ClicksSoundsAndPressesOnlyWhenInteractable) {
    const ButtonCase& c = GetParam();
    button->sfxId = c.sfxId;
    for (Step step : c.steps)
        Play(step);
    EXPECT_EQ(clicks, c.clicks);
    if (c.sounded) {
        EXPECT_THAT(Sounding(), ElementsAre("sounds/click"));
    } else {
        EXPECT_THAT(Sounding(), IsEmpty());
    }
    EXPECT_EQ(button->IsPressed(), c.pressedAfter);
}

using S = Step;
// The last three rows show that a release refused while the button is off is lost, not kept for
// later. Down, Off, Up leaves the press on; adding On changes nothing; only a further Down, Up is
// accepted, and that pair gives the single click and ends the press.
INSTANTIATE_TEST_SUITE_P(
    Presses, Button,
    testing::Values(
        ButtonCase{"a tap", {S::Down, S::Up}, 1, true, false},
        ButtonCase{"held down", {S::Down}, 0, false, true},
        ButtonCase{"released off the button: no click, but the press ends",
                   {S::Down, S::UpElsewhere},
                   0,
                   false,
                   false},
        ButtonCase{"the exit operation ends a press", {S::Down, S::Exit}, 0, false, false},
        ButtonCase{"an empty key is silent", {S::Down, S::Up}, 1, false, false, ""},
        ButtonCase{"not interactable: a tap neither clicks nor sounds",
                   {S::Off, S::Down, S::Up},
                   0,
                   false,
                   false},
        ButtonCase{"not interactable: a press is not taken", {S::Off, S::Down}, 0, false, false},
        ButtonCase{"switched off while held: release and exit are ignored",
                   {S::Down, S::Off, S::Up, S::Exit},
                   0,
                   false,
                   true},
        ButtonCase{"switching back on alone does not end the press",
                   {S::Down, S::Off, S::Up, S::On},
                   0,
                   false,
                   true},
        ButtonCase{"back on, the next accepted release ends it",
                   {S::Down, S::Off, S::Up, S::On, S::Down, S::Up},
                   1,
                   true,
                   false}),
    [](const testing::TestParamInfo<ButtonCase>& param) {
        // Test names may hold only letters, digits and underscores, so the index is used; the
        // descriptions contain spaces and punctuation.
        return "Case" + std::to_string(param.index);
    });

// A plain TEST_F on a parameterised fixture: it runs once and must not call GetParam(), which has
// no value here. Each note stores how many clips sound at that moment, so the zeros prove that the
// sound starts after the last listener has returned.
TEST_F(Button, ListenersRunInOrderBeforeTheSound) {
    button->sfxId = "click";
    std::vector<std::string> calls;
    auto note = [&](const char* who) {
        // The inner parentheses build a std::string first, since two character pointers cannot be
        // added. With nothing sounding, "first" becomes "first 0".
        calls.push_back(who + (" " + std::to_string(Sounding().size())));
    };
    button->onClick.AddPersistentListener([&] { note("scene"); });
    button->onClick.AddListener([&] { note("first"); });
    button->onClick.AddListener([&] { note("second"); });
    Tap(kWidget);
    EXPECT_THAT(calls, ElementsAre("scene 0", "first 0", "second 0"));
    EXPECT_THAT(Sounding(), ElementsAre("sounds/click"));
}

TEST_F(Button, AKeyMissingFromTheCatalogueIsTheSoundManagersToReport) {
    button->sfxId = "boom";
    engine::LogCapture log;
    Tap(kWidget);
    // A bad key must not cost the click. Exactly one error also rules out the button logging one
    // of its own beside the sound manager's.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "AudioClip boom is not found"));
}

// ---- VToggle ----

enum class Act { Initialize, Toggle, Click };

// startOn is set silently before the act, and `reports` lists the onSwitch values the act alone
// must produce, in order. `punched` tells whether the icon's scale may move at all afterwards.
struct ToggleCase {
    const char* what;
    bool startOn;
    Act act;
    bool arg;  // Initialize and Toggle
    bool expectOn;
    std::vector<bool> reports;
    bool punched;
    std::vector<std::string> sounds;
    bool animate = true;
    const char* keyOn = "click";
};

std::ostream& operator<<(std::ostream& out, const ToggleCase& c) {
    return out << c.what;
}

class Toggle : public UIScene {
protected:
    Toggle() {
        on = engine::SpriteLibrary::Disc();
        off = engine::SpriteLibrary::Ring();
        image = &MakeImage("Toggle", kWidget);
        // Neither of the two state sprites, so a change of state that forgets to set the sprite
        // cannot pass by luck.
        image->sprite = engine::SpriteLibrary::WhiteSquare();
        toggle = &image->GetSceneObject().AddComponent<VToggle>();
        toggle->spriteOn = on;
        toggle->spriteOff = off;
        toggle->sfxKeyOn = "click";
        // Differs from the on key, so the clip that sounds tells which state's key was used.
        toggle->sfxKeyOff = "merge";
        toggle->onSwitch = [this](bool value) { reports.push_back(value); };
        RunFrames(1);
    }
    // The largest distance of the icon's scale from 1 over the next `frames` frames.
    float Swing(int frames) {
        float swing = 0.0f;
        for (int i = 0; i < frames; ++i) {
            // Samples before it advances, so the first reading is the scale at the moment of the
            // call and the state after the last frame is left out. Only x is read, which is enough
            // to see a uniform punch.
            swing = std::max(swing, std::abs(Scale().x - 1.0f));
            RunFrames(1);
        }
        return swing;
    }
    Vector3 Scale() const { return image->GetTransform().LocalScale(); }

    std::shared_ptr<const engine::Sprite> on;
    std::shared_ptr<const engine::Sprite> off;
    Image* image = nullptr;
    VToggle* toggle = nullptr;
    std::vector<bool> reports;
};

// Keeps the parameter out of Toggle itself, so the plain tests on that fixture stay free of it.
class ToggleCases : public Toggle, public testing::WithParamInterface<ToggleCase> {};

// With the game frozen, so the punch must run in real time to show.
TEST_P(ToggleCases, SetsSpriteReportsPunchesAndSoundsAsAsked) {
    const ToggleCase& c = GetParam();
    toggle->useToggleAnimation = c.animate;
    toggle->sfxKeyOn = c.keyOn;
    toggle->Initialize(c.startOn);
    // Setting the start state must stay silent; a report here would also be counted against the
    // act below, so the test stops.
    ASSERT_THAT(reports, IsEmpty());
    engine::Time::SetTimeScale(0.0f);

    switch (c.act) {
        case Act::Initialize:
            toggle->Initialize(c.arg);
            break;
        case Act::Toggle:
            toggle->Toggle(c.arg);
            break;
        case Act::Click:
            Tap(kWidget);
            break;
    }
    EXPECT_EQ(toggle->IsOn(), c.expectOn);
    EXPECT_EQ(image->sprite, c.expectOn ? on : off);
    EXPECT_THAT(reports, ElementsAreArray(c.reports));
    EXPECT_THAT(Sounding(), ElementsAreArray(c.sounds));

    // A punch lasts 0.2 s, which is 12 frames at 60 a second, and one more makes 13. The frames
    // carry the punch to its end, so the scale check at the bottom of the test sees the icon at
    // rest.
    const float swing = Swing(static_cast<int>(VToggle::PUNCH_DURATION * 60.0f) + 1);
    if (c.punched) {
        EXPECT_GT(swing, 0.05f);
    } else {
        // Compared exactly: where no punch is due, even a tiny change of scale is a failure.
        EXPECT_EQ(swing, 0.0f);
    }
    EXPECT_EQ(Scale(), Vector3::One()) << "a punch ends where it started, within 0.2 s";
}

// After the description, a row gives the start state, the act, its argument, the final state, the
// reports, the punch and the sounds, then optionally the animation flag and the on key. In Click
// rows the argument is a filler: a click from off ends on although it says false.
INSTANTIATE_TEST_SUITE_P(
    Toggles, ToggleCases,
    testing::Values(
        ToggleCase{"Initialize shows a state and says nothing",
                   false,
                   Act::Initialize,
                   true,
                   true,
                   {},
                   false,
                   {}},
        ToggleCase{"Initialize from on", true, Act::Initialize, false, false, {}, false, {}},
        ToggleCase{"Toggle reports and punches but is silent",
                   false,
                   Act::Toggle,
                   true,
                   true,
                   {true},
                   true,
                   {}},
        ToggleCase{"Toggle to the present state still reports",
                   true,
                   Act::Toggle,
                   true,
                   true,
                   {true},
                   true,
                   {}},
        ToggleCase{"a click from off plays the on key",
                   false,
                   Act::Click,
                   false,
                   true,
                   {true},
                   true,
                   {"sounds/click"}},
        ToggleCase{"a click from on plays the off key",
                   true,
                   Act::Click,
                   false,
                   false,
                   {false},
                   true,
                   {"sounds/merge"}},
        ToggleCase{
            "an empty key is silent", false, Act::Click, false, true, {true}, true, {}, true, ""},
        ToggleCase{"no animation: a click does not scale",
                   false,
                   Act::Click,
                   false,
                   true,
                   {true},
                   false,
                   {"sounds/click"},
                   false},
        ToggleCase{"no animation: Toggle does not scale",
                   false,
                   Act::Toggle,
                   true,
                   true,
                   {true},
                   false,
                   {},
                   false}),
    [](const testing::TestParamInfo<ToggleCase>& param) {
        return "Case" + std::to_string(param.index);
    });

// Two calls in the same frame must leave two tweens, not one that replaced the other. Both are
// still active a frame later, and a full punch duration after that both have ended by themselves.
TEST_F(Toggle, ASecondPunchDoesNotStopTheFirst) {
    toggle->Toggle(true);
    toggle->Toggle(false);
    EXPECT_EQ(GetEngine().Tweens().ActiveCount(), 2u);
    RunFrames(1);
    EXPECT_EQ(GetEngine().Tweens().ActiveCount(), 2u) << "both swing";
    RunSeconds(VToggle::PUNCH_DURATION);
    EXPECT_EQ(GetEngine().Tweens().ActiveCount(), 0u);
    EXPECT_THAT(reports, ElementsAre(true, false));
}

// Another animation of the icon's scale in flight around a punch: a press sinking it to 92 %
// for 0.08 s and a release bringing it back, as buttons do, or the last punch still swinging.
enum class Beat { Sink, Release, Punch };

struct PunchBeat {
    // Counted from the previous beat, or from the end of the setup for the first one. Zero puts
    // two beats in the same frame, as when a release and the click's punch come together.
    int framesBefore;
    Beat beat;
};

struct PunchCase {
    const char* what;
    float authored;
    std::vector<PunchBeat> beats;
};

std::ostream& operator<<(std::ostream& out, const PunchCase& c) {
    return out << c.what;
}

class PunchTiming : public UIScene, public testing::WithParamInterface<PunchCase> {};

// Plays the beats on one icon, lets everything run out and compares the final scale exactly. A
// punch that took the scale at its own start as its resting place could leave the icon at a
// half-sunk size, which is what the overlapping rows look for.
TEST_P(PunchTiming, EveryPunchSettlesAtTheAuthoredScale) {
    const PunchCase& c = GetParam();
    const Vector3 authored{c.authored, c.authored, c.authored};
    Image& image = MakeImage("Toggle", kWidget);
    engine::Transform& transform = image.GetTransform();
    // Set before the toggle is added and before the first frame, so the widget finds the authored
    // size at whichever point it reads the scale.
    transform.SetLocalScale(authored);
    auto& toggle = image.GetSceneObject().AddComponent<VToggle>();
    RunFrames(1);
    for (const PunchBeat& beat : c.beats) {
        RunFrames(beat.framesBefore);
        switch (beat.beat) {
            case Beat::Sink:
                // At 60 frames a second 0.08 s is just under 5 frames, so a punch 10 frames later
                // meets a finished sink and one 2 frames later catches it on the way. An authored
                // 1.5 sinks to 1.38.
                engine::DOScale(transform, authored * 0.92f, 0.08f).SetUpdate(true);
                break;
            case Beat::Release:
                engine::DOScale(transform, authored, 0.08f).SetUpdate(true);
                break;
            case Beat::Punch:
                toggle.Toggle(!toggle.IsOn());
                break;
        }
    }
    // Twice the punch duration outlasts both a punch and a release begun at the last beat. The
    // count below must be zero, or the scale would be compared while something still moves it.
    RunSeconds(2 * VToggle::PUNCH_DURATION);
    ASSERT_EQ(GetEngine().Tweens().ActiveCount(), 0u);
    EXPECT_EQ(transform.LocalScale(), authored);
}

INSTANTIATE_TEST_SUITE_P(
    Toggles, PunchTiming,
    testing::Values(PunchCase{"punched while held sunk, released during the punch",
                              1.0f,
                              {{0, Beat::Sink}, {10, Beat::Punch}, {2, Beat::Release}}},
                    PunchCase{"released and punched in one frame, as a click does",
                              1.0f,
                              {{0, Beat::Sink}, {10, Beat::Release}, {0, Beat::Punch}}},
                    PunchCase{"punched halfway down the sink",
                              1.0f,
                              {{0, Beat::Sink}, {2, Beat::Punch}, {1, Beat::Release}}},
                    PunchCase{"a second punch in the middle of the first",
                              1.0f,
                              {{0, Beat::Punch}, {3, Beat::Punch}}},
                    PunchCase{
                        "pressed again during the punch",
                        1.0f,
                        {{0, Beat::Punch}, {2, Beat::Sink}, {3, Beat::Release}, {0, Beat::Punch}}},
                    PunchCase{"an authored size other than 1, tapped fast",
                              1.5f,
                              {{0, Beat::Sink},
                               {1, Beat::Release},
                               {0, Beat::Punch},
                               {2, Beat::Sink},
                               {1, Beat::Release},
                               {0, Beat::Punch}}}),
    [](const testing::TestParamInfo<PunchCase>& param) {
        return "Case" + std::to_string(param.index);
    });

TEST_F(Toggle, OnSwitchCombinesInOrderAndAssigningReplaces) {
    std::string calls;
    // Plain assignment also drops the recorder the fixture installed, so `reports` stays empty in
    // this test and `calls` tells the whole story.
    toggle->onSwitch = [&](bool v) { calls += v ? "a+" : "a-"; };
    toggle->onSwitch += [&](bool v) { calls += v ? "b+" : "b-"; };
    Tap(kWidget);
    EXPECT_EQ(calls, "a+b+");

    toggle->onSwitch = [&](bool v) { calls += v ? "c+" : "c-"; };
    // The tap has already switched it on, so this asks for the present state again; it still
    // reports, and only to the callback that replaced the other two.
    toggle->Toggle(true);
    EXPECT_EQ(calls, "a+b+c+");

    toggle->onSwitch = nullptr;
    toggle->Toggle(false);
    EXPECT_FALSE(toggle->IsOn()) << "works without a listener";
    EXPECT_EQ(calls, "a+b+c+");
}

// The two callbacks change the action while it is running: the first appends to it and the second
// empties it. The call under way must still visit exactly the two entries it began with, and the
// next call must find nothing.
TEST(VActionChain, ACallWalksTheChainAsItWasWhenItBegan) {
    VAction<int> action;
    std::vector<std::string> calls;
    action += [&](int n) {
        calls.push_back("first " + std::to_string(n));
        // Joins the chain in the middle of a call, so the running call must not reach it: no "late
        // 1" is ever recorded.
        action += [&](int m) { calls.push_back("late " + std::to_string(m)); };
    };
    action += std::function<void(int)>{};  // empty: ignored
    action += [&](int n) {
        calls.push_back("second " + std::to_string(n));
        action = nullptr;
    };
    // The empty function was not stored, and the late callback does not exist until the first
    // call.
    EXPECT_EQ(action.Count(), 2u);
    action(1);
    EXPECT_THAT(calls, ElementsAre("first 1", "second 1"));
    EXPECT_FALSE(action) << "the second callback emptied it";
    action(2);
    EXPECT_EQ(calls.size(), 2u);
}

// ---- VOnOffButton ----

const Color kAuthored = Color::White();
// Differs from both the authored white and kColorOff, so each image's colour tells which of the
// three it was given.
const Color kColorOn{0.2f, 0.8f, 0.3f, 1.0f};
const Color kColorOff{0.5f, 0.5f, 0.5f, 1.0f};

// The selector above its two images, so its creation runs before theirs.
class OnOff : public UIScene {
protected:
    OnOff() {
        // The base constructor has already loaded a plain scene; this second load replaces it,
        // because the selector and its images have to be wired while the scene is being built,
        // before their creation runs.
        Load([this](engine::Scene& scene) { Build(scene); });
    }
    void Build(engine::Scene& scene) {
        SceneObject& root = scene.CreateObject("Selector", canvas_);
        selector = &root.AddComponent<VOnOffButton>();
        selector->colorOn = kColorOn;
        selector->colorOff = kColorOff;
        // MakeSide creates through GetScene(), so this relies on GetScene() answering with the new
        // scene while it is still being built.
        selector->imgOn = &MakeSide(root, "On", kWidget);
        selector->imgOff = &MakeSide(root, "Off", kSecond);
        selector->onSwitch = [this](bool value) { reports.push_back(value); };
    }
    Image& MakeSide(SceneObject& parent, const char* name, Vector2 centre) {
        Image& image = MakeImage(name, centre, &parent);
        image.color = kAuthored;
        image.GetSceneObject().AddComponent<VEventTrigger>();
        return image;
    }
    // {imgOn's colour, imgOff's colour}
    std::pair<Color, Color> Colors() const {
        return {selector->imgOn->color, selector->imgOff->color};
    }

    VOnOffButton* selector = nullptr;
    std::vector<bool> reports;
};

TEST_F(OnOff, ColoursStayAuthoredUntilInitializeWhichReportsNothing) {
    EXPECT_EQ(Colors(), std::make_pair(kAuthored, kAuthored));
    EXPECT_FALSE(selector->IsOn());

    // colorOn marks the selected side, not the image called On. With off selected, imgOn takes
    // colorOff and imgOff takes colorOn; Initialize(true) swaps them.
    selector->Initialize(false);
    EXPECT_EQ(Colors(), std::make_pair(kColorOff, kColorOn)) << "the off side is selected";
    selector->Initialize(true);
    EXPECT_TRUE(selector->IsOn());
    EXPECT_EQ(Colors(), std::make_pair(kColorOn, kColorOff));
    EXPECT_THAT(reports, IsEmpty());
}

TEST_F(OnOff, AClickOnEitherSideSelectsItAndReportsEvenWhenAlreadySelected) {
    const struct {
        const char* what;
        bool start;
        Vector2 at;
        bool expectOn;
    } cases[] = {
        {"off, the on side", false, kWidget, true},
        {"on, the on side again", true, kWidget, true},
        {"on, the off side", true, kSecond, false},
        {"off, the off side again", false, kSecond, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Initialize sets the state without reporting, which lets the four cases share one
        // selector; clearing `reports` then leaves only what this tap causes.
        selector->Initialize(c.start);
        reports.clear();
        Tap(c.at);
        EXPECT_EQ(selector->IsOn(), c.expectOn);
        EXPECT_THAT(reports, ElementsAre(c.expectOn));
        EXPECT_EQ(Colors(), c.expectOn ? std::make_pair(kColorOn, kColorOff)
                                       : std::make_pair(kColorOff, kColorOn));
        EXPECT_THAT(Sounding(), IsEmpty());
        RunFrames(30);  // no double click across cases
    }
    // `reports` still holds the single entry of the last case, so a size of 1 means this tap added
    // nothing.
    Tap(kNowhere);
    EXPECT_EQ(reports.size(), 1u) << "only the images answer";
}

// ---- VEventTrigger ----

TEST_F(UIScene, EventEntriesRunByKindInListOrderUntilCleared) {
    SceneObject& target = MakeElement("Target", kWidget);
    target.AddComponent<Image>();
    auto& engineTrigger = target.AddComponent<engine::EventTrigger>();
    auto& trigger = target.AddComponent<VEventTrigger>();
    std::vector<std::string> calls;
    engineTrigger.AddEntry(EventTriggerType::PointerClick,
                           [&](const engine::PointerEvent&) { calls.push_back("scene"); });
    trigger.AddEvent(EventTriggerType::PointerClick, [&] { calls.push_back("a"); });
    trigger.AddEvent(EventTriggerType::PointerClick, [&] { calls.push_back("b"); });
    trigger.AddEvent(EventTriggerType::PointerDown, [&] { calls.push_back("down"); });
    trigger.AddEvent(EventTriggerType::PointerEnter, [&] { calls.push_back("enter"); });
    trigger.AddEvent(EventTriggerType::PointerExit, [&] { calls.push_back("exit"); });
    // One entry added directly and five added through the wrapper: both write to the same list on
    // the engine's trigger, so a direct entry also keeps its place among the wrapper's.
    EXPECT_EQ(engineTrigger.EntryCount(), 6u);

    Move(kWidget);
    Tap(kWidget);
    Move(kNowhere);
    // Moving on raises enter, the press down, the release the three click entries in the order
    // they were added, and moving off exit. The same moves are repeated after the clearing, so
    // silence there cannot come from missing input.
    EXPECT_THAT(calls, ElementsAre("enter", "down", "scene", "a", "b", "exit"));

    trigger.ClearEvent();
    EXPECT_EQ(engineTrigger.EntryCount(), 0u) << "the scene's entries go too";
    calls.clear();
    Move(kWidget);
    Tap(kWidget);
    Move(kNowhere);
    EXPECT_THAT(calls, IsEmpty());
}

// ---- VSwitch ----

TEST_F(UIScene, ASwitchTakesTheClickAndChangesNothing) {
    // Created first at the same spot, so the switch made later lies over it. Its listener would
    // count the tap if the switch let the pointer through.
    auto& below = MakeElement("Below", kWidget).AddComponent<VButton>();
    int belowClicks = 0;
    below.onClick.AddListener([&] { ++belowClicks; });

    Image& face = MakeImage("Switch", kWidget);
    auto& toggleSwitch = face.GetSceneObject().AddComponent<VSwitch>();
    Image& handle = MakeImage("Handle", kWidget, &face.GetSceneObject());
    const Color handleColor{0.9f, 0.1f, 0.1f, 1.0f};
    handle.color = handleColor;
    toggleSwitch.handle = &handle;
    // Neither colour matches the handle's or the face's, so applying one of them on the click
    // would show in the checks below.
    toggleSwitch.onColor = kColorOn;
    toggleSwitch.offColor = kColorOff;
    RunFrames(1);

    Tap(kWidget);
    EXPECT_EQ(handle.color, handleColor);
    EXPECT_EQ(handle.sprite, nullptr);
    EXPECT_EQ(face.color, Color::White());
    EXPECT_EQ(belowClicks, 0) << "the switch takes the pointer";
    EXPECT_THAT(Sounding(), IsEmpty());
}

}  // namespace
