/*
 * Checks single tweens from start to end: time scale, easing, loops, delays, kills and the life of
 * handles. Most tests start a tween on a probe value or a transform, run a whole number of 1/60 s
 * frames and compare the value, the handle's state and the number of completions. End values are
 * compared exactly, values on the way with a tolerance. The later tests turn to what happens when
 * targets, handles or the engine go away, and to callbacks that kill tweens while the manager is
 * stepping them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Time.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenFixture.h"

using engine::Color;
using engine::Ease;
using engine::LoopType;
using engine::Time;
using engine::Tween;
using engine::Vector3;
using tween_testing::Probe;

namespace {

class Tweening : public tween_testing::TweenFixture {};

TEST_F(Tweening, RealTimeTweenFinishesAtTimeScaleZeroWhileScaledOneStandsStill) {
    Tween scaled = DOLocalMoveX(Target(), 10.0f, 0.5f);
    Tween real = DOLocalMoveX(other->GetTransform(), 10.0f, 0.5f).SetUpdate(true);
    Time::SetTimeScale(0.0f);

    RunFrames(29);
    EXPECT_TRUE(real.IsActive()) << "0.5 s of real time is 30 frames, not 29";
    EXPECT_LT(other->GetTransform().LocalPosition().x, 10.0f);
    RunFrames(1);
    EXPECT_FALSE(real.IsActive());
    EXPECT_EQ(other->GetTransform().LocalPosition().x, 10.0f);
    EXPECT_EQ(X(), 0.0f);
    EXPECT_TRUE(scaled.IsActive());

    Time::SetTimeScale(1.0f);
    // Takes the full 30 frames, so none of the time spent at scale zero was saved up for the
    // scaled tween.
    RunFrames(30);
    EXPECT_EQ(X(), 10.0f);
    EXPECT_FALSE(scaled.IsActive());
}

TEST_F(Tweening, KillLeavesTheValueOrCompletesToTheEnd) {
    for (bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "leave");
        probe->value = 0.0f;
        probe->completions = 0;
        Tween tween = ProbeTo(4.0f, 1.0f).OnComplete([p = probe] { p->Complete(); });
        RunFrames(20);
        // With the default OutQuad, 20 of 60 frames give 1 - (2/3)^2 = 5/9 of the way, about 2.22.
        const float midway = probe->value;
        ASSERT_GT(midway, 0.0f);
        ASSERT_LT(midway, 4.0f);

        Tweens().Kill(tween, complete);
        const float expected = complete ? 4.0f : midway;
        EXPECT_FALSE(tween.IsActive());
        EXPECT_EQ(probe->value, expected);
        EXPECT_EQ(probe->completions, complete ? 1 : 0);
        // Runs past the frame where the tween would have ended by itself, so a late step or a
        // second completion would show.
        RunFrames(60);
        EXPECT_EQ(probe->value, expected) << "a killed tween takes no further step";
        EXPECT_EQ(probe->completions, complete ? 1 : 0) << "the completion runs at most once";
    }
}

TEST_F(Tweening, KillTargetEndsOnlyThatTargetsTweens) {
    for (bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "leave");
        Target().SetLocalPosition({});
        Target().SetLocalScale(Vector3::One());
        // Each round leaves both objects moved, and the bystander must have a real distance to
        // cover again.
        other->GetTransform().SetLocalPosition({});
        int completions = 0;
        Tween move =
            DOLocalMoveX(Target(), 2.0f, 1.0f).OnComplete([&completions] { ++completions; });
        Tween scale = DOScale(Target(), 3.0f, 1.0f).OnComplete([&completions] { ++completions; });
        Tween bystander = DOLocalMoveX(other->GetTransform(), 2.0f, 1.0f);
        RunFrames(10);
        const Vector3 scaleBefore = Target().LocalScale();

        // The count covers the move and the scale; the tween on the other object is neither
        // counted nor ended.
        EXPECT_EQ(Tweens().KillTarget(Target(), complete), 2);
        EXPECT_FALSE(move.IsActive());
        EXPECT_FALSE(scale.IsActive());
        EXPECT_TRUE(bystander.IsActive());
        if (complete) {
            EXPECT_EQ(X(), 2.0f);
            EXPECT_EQ(Target().LocalScale(), (Vector3{3.0f, 3.0f, 3.0f}));
            EXPECT_EQ(completions, 2);
        } else {
            EXPECT_EQ(Target().LocalScale(), scaleBefore);
            EXPECT_EQ(completions, 0);
        }
        RunFrames(60);
        // The bystander has had 70 frames for its 60-frame move, so it must have arrived untouched
        // by the kill.
        EXPECT_EQ(other->GetTransform().LocalPosition().x, 2.0f);
        EXPECT_EQ(completions, complete ? 2 : 0);
    }
}

TEST_F(Tweening, EndlessYoyoGoesBackAndForthAndNeverCompletes) {
    int completions = 0;
    Tween tween = DOLocalMoveX(Target(), 1.0f, 0.5f)
                      .SetEase(Ease::Linear)
                      .SetLoops(-1, LoopType::Yoyo)
                      .OnComplete([&completions] { ++completions; });
    // 30 frames a loop: there and back, over and over.
    struct Point {
        int frame;
        float x;
    };
    // Odd loops, counted from 0, run backwards. Frame 99 is 9 frames into loop 3, so x = 1 - 9/30
    // = 0.7; frame 636 is 6 frames into loop 21, so x = 0.8. The points past 600 would show error
    // building up over many loops.
    const Point points[] = {{15, 0.5f},  {30, 1.0f},  {45, 0.5f},  {60, 0.0f},
                            {75, 0.5f},  {90, 1.0f},  {99, 0.7f},  {120, 0.0f},
                            {600, 0.0f}, {615, 0.5f}, {630, 1.0f}, {636, 0.8f}};
    int frame = 0;
    for (const Point& point : points) {
        // RunFrames takes a number of frames to add, while the table holds absolute frames.
        RunFrames(point.frame - frame);
        frame = point.frame;
        EXPECT_NEAR(X(), point.x, 1e-3f) << "frame " << frame;
    }
    EXPECT_TRUE(tween.IsActive());
    EXPECT_EQ(completions, 0);

    Tweens().Kill(tween, true);
    // At frame 636 the tween was on its way back to 0, yet completing it goes to the value it was
    // given.
    EXPECT_EQ(X(), 1.0f) << "killing with complete goes to the end value";
    EXPECT_EQ(completions, 1);
}

TEST_F(Tweening, FiniteLoopsPlayEachLoopThenCompleteOnceAtTheExactEnd) {
    struct Case {
        LoopType type;
        const char* name;
        // Incremental shifts each loop by the distance of one, 1 here, so the samples climb by 1.
        // A yoyo runs its second loop backwards and is almost home at 1/15.
        float nearEndOfLoop[3];  // frame 14 of each 15-frame loop
        float end;
    };
    const Case cases[] = {
        {LoopType::Restart, "restart", {14.0f / 15, 14.0f / 15, 14.0f / 15}, 1.0f},
        {LoopType::Yoyo, "yoyo", {14.0f / 15, 1.0f / 15, 14.0f / 15}, 1.0f},
        {LoopType::Incremental, "incremental", {14.0f / 15, 1 + 14.0f / 15, 2 + 14.0f / 15}, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe->value = 0.0f;
        probe->completions = 0;
        ProbeTo(1.0f, 0.25f).SetEase(Ease::Linear).SetLoops(3, c.type).OnComplete([p = probe] {
            p->Complete();
        });
        for (int loop = 0; loop < 3; ++loop) {
            // Samples frames 14, 29 and 44, each one short of a loop's end, which leaves a single
            // frame to the finish at 45.
            RunFrames(loop == 0 ? 14 : 15);
            EXPECT_NEAR(probe->value, c.nearEndOfLoop[loop], 1e-4f) << "loop " << loop;
            EXPECT_EQ(probe->completions, 0);
        }
        RunFrames(1);
        // An odd number of loops leaves the yoyo at the far end; with an even number it would
        // finish at its start.
        EXPECT_EQ(probe->value, c.end);
        EXPECT_EQ(probe->completions, 1);
        RunFrames(30);
        EXPECT_EQ(probe->completions, 1);
    }
}

TEST_F(Tweening, DefaultEaseAppliesWhenNoneIsSet) {
    struct Case {
        const char* name;
        // When false, `ease` is not used and the curve must come from the manager's default.
        bool setEase;
        Ease ease;
        Ease defaultEase;
        float atHalf;
    };
    const Case cases[] = {
        {"library default (OutQuad)", false, Ease::Linear, Ease::OutQuad, 0.75f},
        {"own ease wins", true, Ease::InQuad, Ease::OutQuad, 0.25f},
        {"changed default", false, Ease::Linear, Ease::Linear, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays in force on the manager, so each case sets its own. The last row leaves Linear,
        // which the check after the loop reads back.
        Tweens().SetDefaultEase(c.defaultEase);
        probe->value = 0.0f;
        Tween tween = ProbeTo(1.0f, 1.0f);
        if (c.setEase) tween.SetEase(c.ease);
        RunFrames(30);
        EXPECT_NEAR(probe->value, c.atHalf, 1e-4f);
        // Lets the tween finish, or it would go on writing to the probe during the next case.
        RunFrames(30);
    }
    EXPECT_EQ(Tweens().DefaultEase(), Ease::Linear);
}

TEST_F(Tweening, EndValueIsExactForEveryCurveAndValueType) {
    // Awkward numbers: start + (end - start) * 1 is not `end` for these in floats.
    const Vector3 start{0.1f, -7.3f, 1e-3f};
    const Vector3 end{0.7f, 1234.567f, -0.3f};
    const Color endColor{0.3f, 0.7f, 0.11f, 0.9f};
    // Walks the enum by number, which needs its values to run from 0 without gaps. The elastic and
    // back curves are included, so overshoot must not leak into the end value.
    for (int e = 0; e < engine::kEaseCount; ++e) {
        const auto ease = static_cast<Ease>(e);
        SCOPED_TRACE(e);
        Target().SetLocalPosition(start);
        Target().SetLocalScale(start);
        probe->value = 0.1f;
        probe->color = Color{0.9f, 0.1f, 0.5f, 0.2f};
        // 0.35 s is 21 frames. The four tweens cover a vector, a uniform scale, a float and a
        // colour.
        DOLocalMove(Target(), end, 0.35f).SetEase(ease);
        DOScale(Target(), end.y, 0.35f).SetEase(ease);
        ProbeTo(0.7f, 0.35f).SetEase(ease);
        Tweens()
            .To(
                *probe, [](Probe& p) { return p.color; }, [](Probe& p, Color c) { p.color = c; },
                endColor, 0.35f)
            .SetEase(ease);
        RunFrames(21);
        // Passes only if the last step writes the given end itself rather than a computed one.
        EXPECT_EQ(Target().LocalPosition(), end);
        EXPECT_EQ(Target().LocalScale(), (Vector3{end.y, end.y, end.y}));
        EXPECT_EQ(probe->value, 0.7f);
        EXPECT_EQ(probe->color, endColor);
        EXPECT_EQ(Tweens().ActiveCount(), 0u);
    }
}

TEST_F(Tweening, FromRelativeAndDelayDecideStartAndEnd) {
    struct Case {
        const char* name;
        bool from;
        bool relative;
        // "from" swaps the ends: it runs from 2 to the held 10, so the first step of 60 adds 8/60.
        // "from relative" starts at 10 + 2 = 12 and comes back to 10.
        float first;  // value after the first frame of movement
        float last;
    };
    // The probe holds 10 when the tween starts; the given value is 2; 60 linear frames.
    const Case cases[] = {
        {"to", false, false, 10.0f - 8.0f / 60, 2.0f},
        {"relative", false, true, 10.0f + 2.0f / 60, 12.0f},
        {"from", true, false, 2.0f + 8.0f / 60, 10.0f},
        {"from relative", true, true, 12.0f - 2.0f / 60, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe->value = 0.0f;
        Tween tween = ProbeTo(2.0f, 1.0f).SetEase(Ease::Linear).SetDelay(0.5f);
        if (c.from) tween.From();
        tween.SetRelative(c.relative);
        RunFrames(29);
        // Holds for the "from" cases too: the jump to their start value waits until the delay is
        // over.
        EXPECT_EQ(probe->value, 0.0f) << "nothing moves during the delay";
        // Whatever the value is when the delay ends (frame 30) is the start value.
        probe->value = 10.0f;
        // Frame 30 ends the delay and reads the start, and frame 31 makes the first movement.
        RunFrames(2);
        EXPECT_NEAR(probe->value, c.first, 1e-3f);
        RunFrames(58);
        EXPECT_TRUE(tween.IsActive());
        // Frame 90 in all: 30 of delay and 60 of movement.
        RunFrames(1);
        EXPECT_EQ(probe->value, c.last);
        EXPECT_FALSE(tween.IsActive());
    }
}

TEST_F(Tweening, FadeChangesOnlyTheAlpha) {
    probe->color = Color{1.0f, 1.0f, 1.0f, 1.0f};
    Tweens()
        .FadeTo(
            *probe, [](Probe& p) { return p.color; }, [](Probe& p, Color c) { p.color = c; }, 0.0f,
            0.5f)
        .SetEase(Ease::Linear);
    RunFrames(15);
    EXPECT_NEAR(probe->color.a, 0.5f, 1e-4f);
    probe->color.r = 0.25f;  // someone else tints it meanwhile
    RunFrames(15);
    // The setter writes a whole colour, so the new red survives only because each step reads the
    // colour afresh and replaces the alpha alone.
    EXPECT_EQ(probe->color, (Color{0.25f, 1.0f, 1.0f, 0.0f}));
}

TEST_F(Tweening, DestroyedTargetEndsItsTweensSilently) {
    int completions = 0;
    Tween probeTween = ProbeTo(1.0f, 1.0f).OnComplete([&completions] { ++completions; });
    // Still in its delay when the object goes, so a tween that has not begun to move is covered as
    // well.
    Tween moveTween = DOLocalMoveX(Target(), 1.0f, 1.0f).SetDelay(0.5f).OnComplete([&completions] {
        ++completions;
    });
    RunFrames(10);
    GetScene().Destroy(*object);
    EXPECT_TRUE(moveTween.IsActive()) << "destruction waits for the end of the frame";
    RunFrames(1);
    EXPECT_FALSE(probeTween.IsActive());
    EXPECT_FALSE(moveTween.IsActive());
    EXPECT_EQ(Tweens().ActiveCount(), 0u);
    // Completing or killing what is gone does nothing, and touches nothing.
    Tweens().Kill(moveTween, true);
    // No tween was ever aimed at this object, so there is nothing to count.
    EXPECT_EQ(Tweens().KillTarget(*other, true), 0);
    // Covers the longer tween's 0.5 s delay and 1 s of movement, so a completion that was still
    // pending would have run by now.
    RunFrames(90);
    EXPECT_EQ(completions, 0);
}

TEST_F(Tweening, EndedHandlesReadDeadEvenAfterTheirSlotIsReused) {
    Tween old = ProbeTo(1.0f, 0.1f);
    old.Kill();
    EXPECT_FALSE(old.IsActive());
    RunFrames(1);  // the slot goes back to the pool

    std::vector<Tween> fresh;
    // Several tweens, so that one of them is likely to take the slot just freed, whatever order
    // the pool hands slots out in.
    for (int i = 0; i < 8; ++i)
        fresh.push_back(DOLocalMoveX(other->GetTransform(), 5.0f, 1.0f));
    EXPECT_FALSE(old.IsActive());
    // Settings and kills through the old handle must not reach the slot's new tween.
    old.SetLoops(-1).SetDelay(100.0f);
    old.Kill();
    Tweens().Kill(old, true);
    for (Tween& tween : fresh)
        EXPECT_TRUE(tween.IsActive());
    // Had the loops or the delay set through the old handle reached one of these, it would still
    // be active after its 60 frames.
    RunFrames(60);
    EXPECT_EQ(other->GetTransform().LocalPosition().x, 5.0f);
    for (Tween& tween : fresh)
        EXPECT_FALSE(tween.IsActive());
    EXPECT_FALSE(Tween{}.IsActive()) << "a default handle names nothing";

    // A new engine starts a new pool; the old handles name nothing in it.
    Tween beforeRelaunch = fresh.front();
    Relaunch();
    // Points `object` into the new scene before Target() uses it. `probe` and `other` are not set
    // again, so they must not be used from here on.
    GetEngine().LoadScene([this](engine::Scene& scene) { object = &scene.CreateObject("again"); });
    Tween afterRelaunch = DOLocalMoveX(Target(), 1.0f, 1.0f);
    EXPECT_TRUE(afterRelaunch.IsActive());
    EXPECT_FALSE(beforeRelaunch.IsActive());
    EXPECT_FALSE(old.IsActive());
}

TEST_F(Tweening, KillingFromCallbacksAndDuringTheUpdateIsSafe) {
    // The first tween's completion runs mid-pass: it kills a tween later in the pass, tries to
    // complete itself again, completes everything else and starts a new tween.
    int completions = 0;
    Tween next;
    Tween first = ProbeTo(1.0f, 0.25f);
    // Must not complete: the 100 it would add could not be mistaken for the single completion
    // expected below.
    Tween victim =
        DOLocalMoveX(other->GetTransform(), 3.0f, 0.5f).OnComplete([&] { completions += 100; });
    Tween completed = Tweens()
                          .To(
                              *probe, [](Probe& p) { return p.color.g; },
                              [](Probe& p, float g) { p.color.g = g; }, 0.0f, 1.0f)
                          .OnComplete([&] { ++completions; });
    // Set after creation because the callback needs the handle of its own tween, which it keeps as
    // a copy. The rest is captured by reference, so `next` can be filled in from inside.
    first.OnComplete([&, first]() mutable {
        Tweens().KillTarget(other->GetTransform());
        Tweens().Kill(first, true);
        // Comes before `next` is created, or it would complete that one too. With the victim
        // killed and `first` already ending, only `completed` is left for it.
        Tweens().CompleteAll();
        next = DOLocalMoveX(Target(), 1.0f, 0.1f);
    });
    // The last frame before `first` completes at 15, so the victim's position can be noted just
    // ahead of the kill.
    RunFrames(14);
    const float victimBefore = other->GetTransform().LocalPosition().x;
    RunFrames(1);
    EXPECT_EQ(probe->value, 1.0f);
    EXPECT_FALSE(victim.IsActive());
    EXPECT_EQ(other->GetTransform().LocalPosition().x, victimBefore)
        << "the pass went on to move a tween killed earlier in it";
    EXPECT_FALSE(completed.IsActive());
    // Green starts at 1, the probe being white, and reaches its end long before the tween's 60
    // frames are over.
    EXPECT_EQ(probe->color.g, 0.0f);
    EXPECT_EQ(completions, 1) << "only the completed tween's completion ran, once";
    EXPECT_TRUE(next.IsActive());
    EXPECT_EQ(X(), 0.0f) << "a tween started in a completion first moves next frame";
    // 0.1 s is 6 frames, counted from the frame after the completion.
    RunFrames(6);
    EXPECT_EQ(X(), 1.0f);

    // KillAll from inside a setter, in the middle of the pass.
    Tween a = ProbeTo(5.0f, 1.0f);
    // Created between `a` and `c`, so its setter runs with one tween already stepped in this pass
    // and one still to come.
    Tween killer = Tweens().To(
        *probe, [](Probe& p) { return p.color.r; },
        [this](Probe& p, float r) {
            p.color.r = r;
            // Also kills the tween whose setter is running right now.
            Tweens().KillAll();
        },
        0.0f, 1.0f);
    Tween c = DOLocalMoveX(Target(), 9.0f, 1.0f);
    // The second frame would reveal a tween that missed the kill and was merely skipped in the
    // first pass.
    RunFrames(2);
    EXPECT_FALSE(a.IsActive());
    EXPECT_FALSE(killer.IsActive());
    EXPECT_FALSE(c.IsActive());
    EXPECT_EQ(X(), 1.0f) << "the tween after the killer never moved";
}

}  // namespace
