/*
 * Proves that steady tween work takes nothing from the heap once its storage has grown. A
 * component starts and kills a mix of tweens on each update, noting the allocation count first; a
 * module that runs after the tween stage adds the difference to a shared total. The test lets this
 * run for a while, clears the total and then expects it to stay at zero.
 */
#include <gtest/gtest.h>

#include "engine/core/EngineModule.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenFixture.h"
#include "support/AllocationCounter.h"

using engine::Ease;
using engine::LoopType;
using engine::Tween;
using tween_testing::Probe;

namespace {

// Counts allocations over a window of each frame that holds the tweens' work and none of the
// other modules: from the start of the per-frame hooks to just after the tween stage.
struct Window {
    // Written by Spawner at the start of its update and read by AfterTweens in the same frame, so
    // the update has to come first.
    long opened = 0;
    long total = 0;
};

class Spawner : public engine::Component {
public:
    Spawner(Window& window, engine::SceneObject& target) : window_(&window), target_(&target) {}
    int completions = 0;
    void Complete() { ++completions; }

protected:
    // Every frame: plain tweens that finish, some that are killed with and without completion,
    // shakes, punches, a sequence with every kind of part, and endless loops cut short.
    void OnUpdate() override {
        // Must stay the first statement, or allocations made by starting tweens would escape the
        // count.
        window_->opened = testing_support::AllocationCount();
        engine::TweenManager& tweens = engine::Engine::Current().Tweens();
        engine::Transform& t = target_->GetTransform();
        ++frame_;
        auto* probe = target_->GetComponent<Probe>();
        Tween a = tweens
                      .To(
                          *probe, [](Probe& p) { return p.value; },
                          [](Probe& p, float v) { p.value = v; }, 1.0f, 0.2f)
                      .SetEase(Ease::OutBounce)
                      .OnComplete([this] { Complete(); });
        DOScale(t, 1.5f, 0.1f).SetLoops(2, LoopType::Yoyo);
        DOShakePosition(t, 0.15f, 0.2f);
        DOPunchScale(t, {0.2f, 0.2f, 0.0f}, 0.15f).SetDelay(0.05f);
        Tween endless = DOLocalMoveX(t, 1.0f, 0.05f).SetLoops(-1, LoopType::Yoyo);
        engine::Sequence s = tweens.Sequence();
        s.Append(DOLocalMoveX(t, 0.5f, 0.05f))
            .Join(tweens.FadeTo(
                *probe, [](Probe& p) { return p.color; },
                [](Probe& p, engine::Color c) { p.color = c; }, 0.0f, 0.05f))
            .AppendInterval(0.02f)
            .AppendCallback([this] { Complete(); })
            .Insert(0.01f, DOScale(t, 1.1f, 0.02f))
            .SetLoops(2)
            .OnComplete([this] { Complete(); });
        // Ends the tween in the frame it was made. Frames 3 and 9 drop it, frames 6 and 12
        // complete it.
        if (frame_ % 3 == 0) a.Kill(frame_ % 2 == 0);
        if (frame_ % 5 == 0) tweens.KillTarget(t, frame_ % 2 == 0);
        // Ends the previous frame's endless loop, so that these do not pile up. On the first frame
        // the handle is still empty, and after a KillTarget it may be dead; both make this a
        // no-op.
        last_.Kill(true);
        last_ = endless;
    }

private:
    Window* window_;
    engine::SceneObject* target_;
    Tween last_;
    int frame_ = 0;
};

class AfterTweens : public engine::EngineModule {
public:
    explicit AfterTweens(Window& window) : window_(&window) {}
    void OnTweens() override {
        window_->total += testing_support::AllocationCount() - window_->opened;
    }

private:
    Window* window_;
};

class TweenAllocations : public tween_testing::TweenFixture {
protected:
    TweenAllocations() : after_(window_) { GetEngine().AddModule(after_); }
    // The engine belongs to the base fixture and outlives `after_`, so the module has to be taken
    // out before the member is destroyed.
    ~TweenAllocations() override { GetEngine().RemoveModule(after_); }

    Window window_;
    AfterTweens after_;
};

TEST_F(TweenAllocations, StartingFinishingAndKillingTweensAllocatesNothingOnceWarm) {
    Spawner& spawner = object->AddComponent<Spawner>(window_, *other);
    // Spawner reads this Probe without a null check, so it must be there before the first frame
    // runs.
    other->AddComponent<Probe>();
    RunFrames(60);
    ASSERT_GT(spawner.completions, 60) << "the tweens do finish";
    ASSERT_GT(Tweens().ActiveCount(), 10u);
    const int completionsBefore = spawner.completions;
    // Forgets the warm-up, in which growing pools may allocate.
    window_.total = 0;
    RunFrames(600);
    EXPECT_EQ(window_.total, 0) << "heap allocations in the tween work of 600 steady frames";
    // More than one completion a frame shows that the measured window held finished tweens and not
    // just idle ones.
    EXPECT_GT(spawner.completions, completionsBefore + 600);
}

}  // namespace
