/*
 * Drives a hero through engine frames on a headless backend and checks where key and button input
 * takes it. Keys and pointer presses go into the static Input, VInputChecker turns them into held
 * actions, and VGridMovement2D reads those to pick a direction, step towards a target cell and
 * then pause. GridScene builds the scene in Load and keeps pointers into it, so a test that wants
 * other settings loads again first. Expected positions are counted in frames, and a new move is
 * taken up only while the mover is free, which is why several tests call RunUntilIdle before
 * feeding input.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/physics/BodyType.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "framework/Button/VButton.h"
#include "framework/Movement2D/VGridMovement2D.h"
#include "framework/Movement2D/VInputChecker.h"
#include "support/EngineFixture.h"

using engine::Input;
using engine::KeyCode;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using VT::BUTTON::VButton;
using VT::CONTROLLER::VGridMovement2D;
using VT::CONTROLLER::VInputChecker;
using MoveState = VGridMovement2D::MoveState;

namespace {

// Opens the mover's working state to the tests.
class ProbeMover final : public VGridMovement2D {
public:
    using VGridMovement2D::col;
    using VGridMovement2D::currentInputDir;
    using VGridMovement2D::currentMoveDir;
    using VGridMovement2D::currentMoveState;
    using VGridMovement2D::currentSpeed;
    using VGridMovement2D::input;
    using VGridMovement2D::rigid;
};

// Speeds that are exact in binary, so positions along a move compare exactly.
struct Settings {
    // Distance covered per frame, not per second. At 0.25 a one-cell move takes four steps: 0.25,
    // 0.5, 0.75, 1.
    float walk = 0.25f;
    float run = 0.5f;
    float crouch = 0.125f;
    // Seconds of scaled time for which the mover stays claimed after a move. At 60 frames a
    // second, 0.1 s is 6 frames.
    float delay = 0.1f;
    // Multiplies the rounded direction: 3 cells turn a direction of (0, 2) into a move of (0, 6).
    int cells = 1;
    bool autoMove = false;
    Vector3 start{};
};

// Member pointers let one loop reach the predicate, the key list and the button of an action on
// whichever checker it is given.
struct Action {
    const char* name;
    bool (VInputChecker::*held)() const;
    std::vector<KeyCode> VInputChecker::*keys;
    engine::Ref<VButton> VInputChecker::*button;
};

// The order matters: the default key lists in the first checker test are paired with these rows by
// index, so a row added or moved here needs the same change there.
const Action kActions[] = {
    {"Up", &VInputChecker::Up, &VInputChecker::upKeys, &VInputChecker::upButton},
    {"Down", &VInputChecker::Down, &VInputChecker::downKeys, &VInputChecker::downButton},
    {"Left", &VInputChecker::Left, &VInputChecker::leftKeys, &VInputChecker::leftButton},
    {"Right", &VInputChecker::Right, &VInputChecker::rightKeys, &VInputChecker::rightButton},
    {"Run", &VInputChecker::Run, &VInputChecker::runKeys, &VInputChecker::runButton},
    {"Crouch", &VInputChecker::Crouch, &VInputChecker::crouchKeys, &VInputChecker::crouchButton},
    {"Pickup", &VInputChecker::Pickup, &VInputChecker::pickupKeys, &VInputChecker::pickupButton},
    {"Throw", &VInputChecker::Throw, &VInputChecker::throwKeys, &VInputChecker::throwButton},
};

// The names of the actions the checker reports held, in table order.
std::vector<std::string> Held(const VInputChecker& checker) {
    // Collecting all held names, not just the expected one, means a comparison with a one-element
    // list also fails when some other action is held by mistake.
    std::vector<std::string> held;
    for (const Action& action : kActions) {
        if ((checker.*action.held)()) held.emplace_back(action.name);
    }
    return held;
}

// A canvas for on-screen buttons and a hero carrying an authored checker and the mover.
class GridScene : public testing_support::EngineFixture {
protected:
    // A fresh fixture is built for each test, so a test that never calls Load starts with the
    // default settings and an idle mover at the origin.
    GridScene() { Load(); }

    // Callers name just the settings they change. Designated initializers must follow the order in
    // which Settings declares its fields.
    void Load(const Settings& settings = {}) {
        // The callback only assembles the scene. OnCreate runs after it returns, so the speeds and
        // counts assigned after AddComponent are already in place when the mover is created.
        GetEngine().LoadScene([&](engine::Scene& scene) {
            canvas_ = &scene.CreateObject("Canvas");
            canvas_->AddComponent<engine::Canvas>();
            hero_ = &scene.CreateObject("Hero");
            hero_->GetTransform().SetPosition(settings.start);
            // The mover adds a checker of its own when the object has none. Authoring one here
            // gives the tests a pointer to the checker it reads.
            checker_ = &hero_->AddComponent<VInputChecker>();
            mover_ = &hero_->AddComponent<ProbeMover>();
            mover_->walkSpeed = settings.walk;
            mover_->runSpeed = settings.run;
            mover_->crouchSpeed = settings.crouch;
            mover_->moveCellDelay = settings.delay;
            mover_->moveCellCount = settings.cells;
            mover_->isAutoMove = settings.autoMove;
        });
    }

    VButton& MakeButton(Vector2 centre) {
        SceneObject& object = GetScene().CreateObject("Button", canvas_);
        auto& rect = object.AddComponent<engine::RectTransform>();
        // With both anchors in one corner, anchoredPosition does not depend on the canvas size, so
        // the same coordinates can be fed as the pointer position.
        rect.anchorMin = rect.anchorMax = {0.0f, 0.0f};
        rect.anchoredPosition = centre;
        rect.sizeDelta = {200.0f, 200.0f};
        return object.AddComponent<VButton>();
    }

    // A fed key stays down across frames until Let feeds the release. The checker and the mover
    // react to it in the next RunFrames.
    static void Hold(std::initializer_list<KeyCode> keys) {
        for (KeyCode key : keys)
            Input::FeedKey(key, true);
    }
    static void Let(std::initializer_list<KeyCode> keys) {
        for (KeyCode key : keys)
            Input::FeedKey(key, false);
    }

    Vector3 Position() const { return hero_->GetTransform().Position(); }

    // Runs frames until the mover is free (at most `limit`); false when it never was.
    bool RunUntilIdle(int limit = 600) {
        // Checked after each single frame because, with nothing held, the mover is free for just
        // one frame between two empty moves. Running several frames at a time could step over that
        // gap.
        for (int i = 0; i < limit && mover_->IsMoving(); ++i)
            RunFrames(1);
        return !mover_->IsMoving();
    }

    // The hero's x after each of `frames` frames.
    std::vector<float> TrackX(int frames) {
        // Index 0 is the position after the first frame run here, not the position before it.
        std::vector<float> xs;
        for (int i = 0; i < frames; ++i) {
            RunFrames(1);
            xs.push_back(Position().x);
        }
        return xs;
    }

    // Not owned: the objects belong to the loaded scene, and each Load points these at the new
    // ones.
    SceneObject* canvas_ = nullptr;
    SceneObject* hero_ = nullptr;
    VInputChecker* checker_ = nullptr;
    ProbeMover* mover_ = nullptr;
};

// ---- VInputChecker ----

TEST_F(GridScene, EachDefaultKeyHoldsItsOwnActionForAsLongAsItIsDown) {
    // Entry i belongs to kActions[i].
    const std::vector<std::vector<KeyCode>> defaults = {
        {KeyCode::UpArrow, KeyCode::W},
        {KeyCode::DownArrow, KeyCode::S},
        {KeyCode::LeftArrow, KeyCode::A},
        {KeyCode::RightArrow, KeyCode::D},
        {KeyCode::LeftShift, KeyCode::RightShift},
        {KeyCode::LeftControl, KeyCode::RightControl},
        {KeyCode::E},
        {KeyCode::Q},
    };
    for (std::size_t i = 0; i < std::size(kActions); ++i) {
        const Action& action = kActions[i];
        SCOPED_TRACE(action.name);
        EXPECT_EQ(checker_->*action.keys, defaults[i]);
        for (KeyCode key : defaults[i]) {
            SCOPED_TRACE(static_cast<int>(key));
            Hold({key});
            RunFrames(1);
            EXPECT_EQ(Held(*checker_), std::vector<std::string>{action.name});
            RunFrames(3);
            EXPECT_EQ(Held(*checker_), std::vector<std::string>{action.name})
                << "held is the key's state, not its press";
            Let({key});
            RunFrames(1);
            EXPECT_TRUE(Held(*checker_).empty());
        }
    }
}

TEST_F(GridScene, AuthoredKeyListsReplaceTheDefaults) {
    // Space takes over Up, and the empty list leaves Throw with no key at all. W and Q stay down
    // while Space is added, so the final check also shows that they contribute nothing.
    checker_->upKeys = {KeyCode::Space};
    checker_->throwKeys = {};
    Hold({KeyCode::W, KeyCode::Q});
    RunFrames(1);
    EXPECT_TRUE(Held(*checker_).empty()) << "W and Q are no longer bound";

    Hold({KeyCode::Space});
    RunFrames(1);
    EXPECT_EQ(Held(*checker_), std::vector<std::string>{"Up"});
}

TEST_F(GridScene, AHeldOnScreenButtonCountsAsItsActionUntilReleased) {
    // Lays the buttons out in rows of four. Index 5 goes to (400, 600). Being 200 wide and high,
    // they stay 50 apart across and 100 apart down, so a press hits one button.
    for (std::size_t i = 0; i < std::size(kActions); ++i)
        checker_->*kActions[i].button =
            MakeButton({150.0f + 250.0f * (i % 4), 300.0f + 300.0f * (i / 4)});
    RunFrames(1);

    for (const Action& action : kActions) {
        SCOPED_TRACE(action.name);
        VButton& button = *(checker_->*action.button);
        Vector2 centre =
            button.GetSceneObject().GetComponent<engine::RectTransform>()->anchoredPosition;
        Input::FeedPointerButton(0, true, centre);
        RunFrames(1);
        ASSERT_TRUE(button.IsPressed());
        RunFrames(2);
        EXPECT_EQ(Held(*checker_), std::vector<std::string>{action.name});
        Input::FeedPointerButton(0, false, centre);
        RunFrames(1);
        EXPECT_TRUE(Held(*checker_).empty());
    }
}

TEST_F(GridScene, AMissingOrDestroyedButtonIsNeverHeld) {
    // The fixture's checker has no buttons at all: nothing is held and nothing breaks.
    RunFrames(5);
    EXPECT_TRUE(Held(*checker_).empty());
    EXPECT_EQ(Position(), Vector3{});

    VButton& up = MakeButton({300.0f, 300.0f});
    checker_->upButton = up;
    RunFrames(1);
    // The idle frames above have the mover running empty moves. It has to be free when the press
    // arrives, or the press frame would not start the move that the last check counts on.
    ASSERT_TRUE(RunUntilIdle());
    Input::FeedPointerButton(0, true, {300.0f, 300.0f});
    RunFrames(1);
    ASSERT_TRUE(checker_->Up());
    // Destruction is carried out at the end of a frame, so one frame has to run before the
    // reference reads empty.
    GetScene().Destroy(up.GetSceneObject());
    RunFrames(1);
    EXPECT_FALSE(checker_->Up()) << "the reference reads empty once the button is gone";
    // A started move no longer needs its input. The press frame reached y = 0.25 and the frame
    // after the destruction 0.5; two of these five complete the cell and the rest fall in the
    // pause.
    RunFrames(5);
    EXPECT_EQ(Position(), (Vector3{0.0f, 1.0f, 0.0f})) << "one move, taken while it was held";
}

// ---- VGridMovement2D: what it needs ----

TEST_F(GridScene, TheMoverBringsACheckerAndAKinematicBodyWhenTheyAreMissing) {
    // In a running scene AddComponent creates the component at once, so the parts it brings and
    // the references it stores can be checked without running a frame.
    SceneObject& bare = GetScene().CreateObject("Bare");
    auto& bareMover = bare.AddComponent<ProbeMover>();
    EXPECT_EQ(bare.GetComponents<VInputChecker>().size(), 1u);
    ASSERT_EQ(bare.GetComponents<engine::Rigidbody>().size(), 1u);
    EXPECT_EQ(bare.GetComponent<engine::Rigidbody>()->bodyType, engine::BodyType::Kinematic);
    EXPECT_EQ(bareMover.input.Get(), bare.GetComponent<VInputChecker>());
    EXPECT_FALSE(bareMover.col) << "the collider is optional";

    // The parts go on before the mover, which must pick them up instead of adding second ones. The
    // body stays Dynamic, unlike the Kinematic one the mover makes for itself, so overwriting it
    // would show.
    SceneObject& authored = GetScene().CreateObject("Authored");
    auto& body = authored.AddComponent<engine::Rigidbody>();
    body.gravityScale = 0.0f;
    auto& circle = authored.AddComponent<engine::CircleCollider>();
    auto& checker = authored.AddComponent<VInputChecker>();
    auto& authoredMover = authored.AddComponent<ProbeMover>();
    EXPECT_EQ(authored.GetComponents<VInputChecker>().size(), 1u);
    EXPECT_EQ(authored.GetComponents<engine::Rigidbody>().size(), 1u);
    EXPECT_EQ(body.bodyType, engine::BodyType::Dynamic) << "an authored body is left alone";
    EXPECT_EQ(authoredMover.rigid.Get(), &body);
    EXPECT_EQ(authoredMover.col.Get(), &circle);
    EXPECT_EQ(authoredMover.input.Get(), &checker);
}

// ---- VGridMovement2D: direction ----

struct DirectionCase {
    const char* what;
    std::vector<KeyCode> keys;
    Vector2 dir;
};

TEST_F(GridScene, HeldKeysPickOneAxisDirectionUpDownLeftRightInThatOrder) {
    // Opposite keys do not cancel out: left with right gives (-1, 0), not zero. The pairs mix
    // arrow and letter keys, so both bindings take part.
    const DirectionCase cases[] = {
        {"up beats left", {KeyCode::UpArrow, KeyCode::LeftArrow}, {0, 1}},
        {"up beats down", {KeyCode::W, KeyCode::S}, {0, 1}},
        {"down beats left", {KeyCode::S, KeyCode::A}, {0, -1}},
        {"down beats right", {KeyCode::DownArrow, KeyCode::D}, {0, -1}},
        {"left beats right", {KeyCode::A, KeyCode::RightArrow}, {-1, 0}},
        {"right alone", {KeyCode::D}, {1, 0}},
        {"all four: up", {KeyCode::D, KeyCode::A, KeyCode::S, KeyCode::W}, {0, 1}},
    };
    for (const DirectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene puts the hero back at the origin with a free mover, so the first frame
        // already acts on the keys.
        Load();
        for (KeyCode key : c.keys)
            Input::FeedKey(key, true);
        RunFrames(1);
        EXPECT_EQ(mover_->currentInputDir, c.dir);
        EXPECT_EQ(mover_->currentMoveDir, c.dir);
        // The first frame moved 0.25. Three of these finish the cell and the last two fall in the
        // pause, so no second cell is begun although the keys are still down.
        RunFrames(5);
        EXPECT_EQ(Position(), Vector3(c.dir)) << "one whole cell, never a diagonal";
        for (KeyCode key : c.keys)
            Input::FeedKey(key, false);
    }
}

TEST_F(GridScene, AnOnScreenButtonMovesTheHeroAndAKeyStillWinsByPriority) {
    checker_->leftButton = MakeButton({300.0f, 300.0f});
    RunFrames(1);
    ASSERT_TRUE(RunUntilIdle());
    Input::FeedPointerButton(0, true, {300.0f, 300.0f});
    RunFrames(4);
    EXPECT_EQ(Position(), (Vector3{-1.0f, 0.0f, 0.0f}));

    // This stops in the one free frame, before the held left button can start another move, so x
    // is still -1 when the up key joins in.
    ASSERT_TRUE(RunUntilIdle());
    Hold({KeyCode::UpArrow});
    RunFrames(4);
    EXPECT_EQ(Position(), (Vector3{-1.0f, 1.0f, 0.0f})) << "up, with the left button still held";
}

// ---- VGridMovement2D: steps ----

TEST_F(GridScene, StepsArePerFrameWhateverTheFrameTime) {
    // A step scaled by frame time would crawl at high rates and leap at low ones.
    const struct {
        double frameSeconds;
        float timeScale;
    } cases[] = {{1.0 / 60.0, 1.0f}, {1.0 / 20.0, 1.0f}, {1.0 / 144.0, 1.0f}, {1.0 / 60.0, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.frameSeconds << " s frames at time scale " << c.timeScale);
        // Frames last from about 7 ms to 50 ms across the cases, yet the four steps must come out
        // the same. The fifth position repeats 1.0 because the pause has begun.
        backend_.SetFrameSeconds(c.frameSeconds);
        Load();
        engine::Time::SetTimeScale(c.timeScale);
        Hold({KeyCode::RightArrow});
        EXPECT_EQ(TrackX(5), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f}))
            << "the first step comes in the frame the key is first seen";
        Let({KeyCode::RightArrow});
        // The time scale is static, not part of the scene, so it is put back before the next case.
        engine::Time::SetTimeScale(1.0f);
    }
}

TEST_F(GridScene, TheLastStepLandsExactlyOnTheTargetWhenLongerThanWhatIsLeft) {
    // At 0.375 two steps leave 0.25, and the third is cut to that. At 5 the first step is cut to
    // the full two cells. At 1 the distance divides evenly, and no extra step may follow.
    const struct {
        float speed;
        int cells;
        std::vector<float> xs;
    } cases[] = {
        {0.375f, 1, {0.375f, 0.75f, 1.0f, 1.0f}},
        {5.0f, 2, {2.0f, 2.0f}},
        {1.0f, 3, {1.0f, 2.0f, 3.0f, 3.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", cells " << c.cells);
        Load({.walk = c.speed, .cells = c.cells});
        Hold({KeyCode::D});
        EXPECT_EQ(TrackX(static_cast<int>(c.xs.size())), c.xs);
        Let({KeyCode::D});
    }
}

TEST_F(GridScene, AMoveThatStopsWithinTheToleranceIsNotSnappedAndTheNextStartsFromThere) {
    Load({.walk = 0.32f});
    Hold({KeyCode::D});
    RunFrames(1);
    // Released after one frame so that a single move is taken: three steps of 0.32 reach 0.96.
    // Snapping to the cell would give 1.0 here and 2.0 after the second move.
    Let({KeyCode::D});
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_NEAR(Position().x, 0.96f, 1e-5f) << "0.04 short of the cell: close enough";

    Hold({KeyCode::D});
    RunFrames(1);
    Let({KeyCode::D});
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_NEAR(Position().x, 1.92f, 1e-5f) << "aimed at 1.96, stopped 0.04 short again";
}

TEST_F(GridScene, TheFirstStepPutsDepthBackToZero) {
    // A move works in x and y. The depth of 5 is dropped in the same step that adds 0.25 to y.
    Load({.start = {2.0f, 3.0f, 5.0f}});
    Hold({KeyCode::UpArrow});
    RunFrames(1);
    EXPECT_EQ(Position(), (Vector3{2.0f, 3.25f, 0.0f}));
}

TEST_F(GridScene, NothingHeldRunsEmptyMovesThatHoldTheMoverForThePause) {
    // Each empty move waits 0.1 s (6 frames) from the frame it starts; the frame after the
    // pause ends is the one free frame before the next empty move claims the mover.
    Load({.start = {4.0f, -2.0f, 0.0f}});
    // Stay is the state before the first frame. An empty move sets Walk even though the hero goes
    // nowhere, as the last check shows.
    EXPECT_EQ(mover_->currentMoveState, MoveState::Stay);
    std::string moving;
    // 21 frames make three full rounds of seven: six claimed and one free.
    for (int frame = 0; frame < 21; ++frame) {
        RunFrames(1);
        moving += mover_->IsMoving() ? 'M' : '.';
    }
    EXPECT_EQ(moving, "MMMMMM.MMMMMM.MMMMMM.");
    EXPECT_EQ(Position(), (Vector3{4.0f, -2.0f, 0.0f}));
    EXPECT_EQ(mover_->currentMoveState, MoveState::Walk);
}

TEST_F(GridScene, ThePauseAfterAMoveRunsOnScaledTime) {
    // Frames from one move's single step to the next: the pause, plus one frame to notice the
    // arrival and one for the per-frame hook to take the next move. A wait of 0 still yields.
    const struct {
        float delay;
        float timeScale;
        int gap;
    } cases[] = {{0.1f, 1.0f, 8}, {0.1f, 0.5f, 14}, {0.1f, 2.0f, 5}, {0.0f, 1.0f, 3}};
    // The pause of 0.1 s takes 6 frames at scale 1, 12 at 0.5 and 3 at 2. The two extra frames
    // make the gaps 8, 14 and 5. A wait of 0 costs one frame, so its gap is 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << " s at time scale " << c.timeScale);
        Load({.walk = 1.0f, .delay = c.delay});
        engine::Time::SetTimeScale(c.timeScale);
        Hold({KeyCode::D});
        // A walk speed of 1 makes each move a single step, so xs[0] is the first move, xs[gap - 1]
        // the last frame before the second, and xs[gap] the second.
        std::vector<float> xs = TrackX(c.gap + 1);
        EXPECT_EQ(xs.front(), 1.0f);
        EXPECT_EQ(xs[static_cast<std::size_t>(c.gap) - 1], 1.0f) << "still pausing";
        EXPECT_EQ(xs.back(), 2.0f) << "the next move";
        Let({KeyCode::D});
        engine::Time::SetTimeScale(1.0f);
    }
}

TEST_F(GridScene, AFrozenGameNeverEndsThePause) {
    Load({.walk = 1.0f});
    engine::Time::SetTimeScale(0.0f);
    Hold({KeyCode::D});
    // 120 frames would be 2 s at normal scale, far beyond the 0.1 s pause, but at scale 0 none of
    // it counts towards the wait.
    RunFrames(120);
    EXPECT_EQ(Position().x, 1.0f) << "the step is per frame, the pause is scaled time";
    EXPECT_TRUE(mover_->IsMoving());
    engine::Time::SetTimeScale(1.0f);
}

// ---- VGridMovement2D: run and crouch ----

TEST_F(GridScene, RunAndCrouchFlagsSpeedAndStateFollowTheirRules) {
    // A long pause: only the first frame starts a move, so the state shows only the hook.
    Load({.delay = 10.0f});
    EXPECT_EQ(mover_->currentSpeed, 0.25f) << "walking speed from creation";
    EXPECT_EQ(mover_->currentMoveState, MoveState::Stay);

    // The rows are consecutive frames of one mover, so their order matters. A flag outlives its
    // key while the other key is held, and both clear in a frame with neither. Speed follows the
    // key held now: in the fourth row isRun is still true, yet the speed is the crouching 0.125.
    const struct {
        bool run, crouch;
        bool isRun, isCrouch;
        float speed;
        MoveState state;
    } frames[] = {
        {false, false, false, false, 0.25f, MoveState::Walk},
        {true, false, true, false, 0.5f, MoveState::Run},
        {true, true, true, false, 0.5f, MoveState::Run},       // run wins
        {false, true, true, true, 0.125f, MoveState::Crouch},  // run is not cleared by crouch
        {false, true, true, true, 0.125f, MoveState::Crouch},
        {false, false, false, false, 0.25f, MoveState::Crouch},  // the state stays
        {false, true, false, true, 0.125f, MoveState::Crouch},
        {true, false, true, true, 0.5f, MoveState::Run},  // nor crouch by run
        {false, false, false, false, 0.25f, MoveState::Run},
    };
    int frame = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << "frame " << ++frame);
        Input::FeedKey(KeyCode::LeftShift, f.run);
        Input::FeedKey(KeyCode::RightControl, f.crouch);
        RunFrames(1);
        EXPECT_EQ(mover_->IsRun(), f.isRun);
        EXPECT_EQ(mover_->IsCrouch(), f.isCrouch);
        EXPECT_EQ(mover_->currentSpeed, f.speed);
        EXPECT_EQ(mover_->currentMoveState, f.state);
    }
}

TEST_F(GridScene, AMoveStartsAtLastFramesSpeedThenFollowsEachFramesSpeed) {
    Load({.cells = 2});
    // Shift is down from the start, yet the first step is the walking 0.25 left from the frame
    // before. Two running steps of 0.5 then reach 1.25, and after the release the remaining 0.75
    // takes three walking steps.
    Hold({KeyCode::RightShift, KeyCode::RightArrow});
    std::vector<float> xs = TrackX(3);
    Let({KeyCode::RightShift});
    for (float x : TrackX(3))
        xs.push_back(x);
    EXPECT_EQ(xs, (std::vector<float>{0.25f, 0.75f, 1.25f, 1.5f, 1.75f, 2.0f}));
    EXPECT_EQ(mover_->currentMoveState, MoveState::Run) << "walking again leaves the state";
}

// ---- VGridMovement2D: MoveTo and automatic moves ----

TEST_F(GridScene, MoveToRoundsHalvesToEvenAndScalesByTheCellCount) {
    // Rounding comes before scaling: (0.5, 1.5) becomes (0, 2) and then (0, 6) for three cells,
    // where scaling first would give (1.5, 4.5) and round to (2, 4). A count of 0 still claims the
    // mover but covers no distance.
    const struct {
        Vector2 dir;
        int cells;
        Vector2 moved;
    } cases[] = {
        {{0.5f, 1.5f}, 1, {0.0f, 2.0f}},  {{0.5f, 1.5f}, 3, {0.0f, 6.0f}},
        {{-0.5f, 2.5f}, 1, {0.0f, 2.0f}}, {{-1.5f, -0.4f}, 1, {-2.0f, 0.0f}},
        {{1.0f, 1.0f}, 2, {2.0f, 2.0f}},  {{1.0f, 0.0f}, 0, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.dir.x << ", " << c.dir.y << ") x " << c.cells);
        // A speed of 100 is cut to the whole distance, so the target can be checked straight after
        // MoveTo, before a frame has run.
        Load({.walk = 100.0f, .cells = c.cells, .start = {1.0f, 1.0f, 0.0f}});
        mover_->MoveTo(c.dir);
        EXPECT_TRUE(mover_->IsMoving());
        EXPECT_EQ(mover_->currentMoveDir, c.dir) << "kept as asked";
        EXPECT_EQ(Position(), Vector3(Vector2{1.0f, 1.0f} + c.moved))
            << "the first step is at once";

        mover_->MoveTo({-1.0f, 0.0f});
        EXPECT_EQ(mover_->currentMoveDir, c.dir) << "refused while moving";
        RunFrames(10);
        EXPECT_EQ(Position(), Vector3(Vector2{1.0f, 1.0f} + c.moved));
    }
}

TEST_F(GridScene, AutoMoveKeepsGoingTheLastWayUntilAnotherIsHeldOrItIsStopped) {
    for (bool autoMove : {false, true}) {
        SCOPED_TRACE(autoMove ? "auto" : "manual");
        Load({.walk = 1.0f, .delay = 0.0f, .autoMove = autoMove});
        RunFrames(10);
        EXPECT_EQ(Position(), Vector3{}) << "no direction yet";

        ASSERT_TRUE(RunUntilIdle());
        Hold({KeyCode::D});
        RunFrames(1);
        Let({KeyCode::D});
        // The key's own frame moved to x = 1. With auto move on, 15 frames at 3 a move add five
        // cells, which gives 6; without it the hero stays at 1.
        RunFrames(15);  // five more moves' worth at 3 frames a move
        EXPECT_EQ(Position().x, autoMove ? 6.0f : 1.0f);
        if (!autoMove) continue;

        ASSERT_TRUE(RunUntilIdle());
        Hold({KeyCode::W});
        RunFrames(1);
        Let({KeyCode::W});
        // The key's frame gave y = 1. The next step falls in the third of these frames and the one
        // after would need a sixth, so y ends at 2.
        RunFrames(5);
        EXPECT_EQ(Position(), (Vector3{6.0f, 2.0f, 0.0f})) << "up takes over";

        ASSERT_TRUE(RunUntilIdle());
        // The mover must be idle here because MoveTo is refused during a move. The zero direction
        // replaces the remembered one, which leaves auto move nothing to repeat.
        mover_->MoveTo({0.0f, 0.0f});
        Vector3 stopped = Position();
        RunFrames(30);
        EXPECT_EQ(Position(), stopped);
    }
}

// ---- VGridMovement2D: lifecycle ----

TEST_F(GridScene, AMoveCutShortByDeactivationDoesNotLockTheMover) {
    Hold({KeyCode::D});
    RunFrames(2);
    Let({KeyCode::D});
    ASSERT_EQ(Position().x, 0.5f);
    // This interrupts the move at its halfway point. The claim on the mover has to end with it, or
    // no later input could start a move.
    hero_->SetActive(false);
    RunFrames(3);
    hero_->SetActive(true);
    EXPECT_FALSE(mover_->IsMoving());

    Hold({KeyCode::W});
    RunFrames(1);
    EXPECT_EQ(Position(), (Vector3{0.5f, 0.25f, 0.0f})) << "a new move from where it stopped";
}

}  // namespace
