/*
 * Plays sequences frame by frame and checks where their parts, callbacks and loops land. Tests
 * build a sequence from tweens, intervals and callbacks, advance the engine by whole frames of
 * 1/60 s, then compare positions and a journal of callbacks with the expected frames. The fixture
 * owns that journal, which the callbacks made by Note write to. Parts have to be added before the
 * first frame runs, because a playing sequence takes no more parts and a playing tween cannot be
 * added.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/core/Time.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenFixture.h"

using engine::Ease;
using engine::LoopType;
using engine::Sequence;
using engine::Time;
using engine::Tween;
using engine::Vector3;
using testing::ElementsAre;

namespace {

class Sequences : public tween_testing::TweenFixture {
protected:
    // Journal entries name the frame they happened in, counted from `firstFrame`.
    struct Entry {
        const char* name;
        std::uint64_t frame;
        bool operator==(const Entry&) const = default;
        // gtest finds this by argument lookup and prints a mismatch as "move@30" instead of raw
        // bytes.
        friend void PrintTo(const Entry& e, std::ostream* os) { *os << e.name << "@" << e.frame; }
    };
    /// A completion that writes `name` and the frame to the journal.
    auto Note(const char* name) {
        // Captures the fixture, so the frame is read when the callback fires and not when it is
        // made. The name is kept as a pointer, so pass a string literal.
        return [this, name] { journal.push_back({name, Time::FrameCount() - firstFrame}); };
    }
    /// Frames in the journal count from the next one, as 1.
    void StartJournal() {
        journal.clear();
        // The count still names the last frame run, so an entry from the next frame gets 1. Tests
        // that skip this call rely on the initial 0 and on no frame having run.
        firstFrame = Time::FrameCount();
    }
    // Linear, so that a position follows from the frame count alone: 7 frames into a 0.25 s move
    // is 7/15 of the way. Hand the result to a sequence before the next frame, or it starts
    // playing by itself.
    Tween MoveX(float x, float seconds) {
        return DOLocalMoveX(Target(), x, seconds).SetEase(Ease::Linear);
    }

    std::vector<Entry> journal;
    std::uint64_t firstFrame = 0;
};

TEST_F(Sequences, AppendJoinIntervalAndCallbacksFireAtTheirFrames) {
    Sequence sequence = Tweens().Sequence();
    sequence.AppendCallback(Note("begin"))
        .Append(MoveX(1.0f, 0.5f).OnComplete(Note("move")))
        .Join(DOScale(Target(), 2.0f, 0.25f).OnComplete(Note("joined")))
        .AppendInterval(0.25f)
        .AppendCallback(Note("after interval"))
        // Created now, at x = 0, but reads its start when it starts: at x = 1.
        .Append(MoveX(2.0f, 0.25f).OnComplete(Note("second move")))
        .Insert(0.1f,
                DOLocalMove(other->GetTransform(), {0, 5, 0}, 0.1f).OnComplete(Note("inserted")))
        .OnComplete(Note("sequence"));

    RunFrames(1);
    // One frame is 1/60 s of a 0.5 s move, hence 1/30.
    EXPECT_NEAR(X(), 1.0f / 30, 1e-5f);
    RunFrames(43);  // frame 44: in the interval
    EXPECT_EQ(X(), 1.0f);
    RunFrames(9);  // frame 53: the second move half way, from where the first ended
    // Eight of the 15 frames from 1 to 2. Had the start been read at creation, from x = 0, this
    // would be 16/15 instead of 23/15.
    EXPECT_NEAR(X(), 1.0f + 8.0f / 15, 1e-4f);
    RunFrames(7);
    EXPECT_EQ(X(), 2.0f);
    EXPECT_EQ(Target().LocalScale(), (Vector3{2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(other->GetTransform().LocalPosition(), (Vector3{0, 5, 0}));
    EXPECT_FALSE(sequence.IsActive());
    // Seconds times 60 give the frames: the insert at 0.1 s lasting 0.1 s ends at 12, the joined
    // scale at 15, the interval from 0.5 to 0.75 s at 45. The last part completes before the
    // sequence does, in the same frame.
    EXPECT_EQ(journal, (std::vector<Entry>{{"begin", 1},
                                           {"inserted", 12},
                                           {"joined", 15},
                                           {"move", 30},
                                           {"after interval", 45},
                                           {"second move", 60},
                                           {"sequence", 60}}));
    RunFrames(30);
    EXPECT_EQ(journal.size(), 7u) << "nothing runs twice";
}

TEST_F(Sequences, LoopsReplayThePartsAndCompleteOnce) {
    struct Case {
        LoopType type;
        const char* name;
        float end;
    };
    const Case cases[] = {
        {LoopType::Restart, "restart", 1.0f},
        {LoopType::Yoyo, "yoyo", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartJournal();
        // The restart case leaves x at 1. Without this reset the yoyo case would move from 1 to 1
        // and show nothing.
        Target().SetLocalPosition({});
        // One loop: 0.25 s to x = 1, a callback, then 0.25 s still.
        Sequence sequence = Tweens().Sequence();
        sequence.Append(MoveX(1.0f, 0.25f))
            .AppendCallback(Note("tick"))
            .AppendInterval(0.25f)
            .SetLoops(2, c.type)
            .OnComplete(Note("done"));
        RunFrames(29);
        EXPECT_EQ(X(), 1.0f);
        RunFrames(8);  // frame 37: 7 frames into the second loop's move (or its way back)
        // A yoyo plays the whole timeline backwards, so its second loop begins with the 15 still
        // frames and x stays at 1.
        EXPECT_NEAR(X(), c.type == LoopType::Restart ? 7.0f / 15 : 1.0f, 1e-4f);
        RunFrames(15);  // frame 52: the yoyo's way back is in the second half
        // 22 frames into the second loop, the yoyo stands at frame 30 - 22 = 8 of the timeline, so
        // x is 8/15. The restart finished its move 7 frames ago.
        EXPECT_NEAR(X(), c.type == LoopType::Restart ? 1.0f : 8.0f / 15, 1e-4f);
        RunFrames(8);
        EXPECT_EQ(X(), c.end);
        EXPECT_FALSE(sequence.IsActive());
        RunFrames(30);
        // Callbacks run on the way forward only.
        if (c.type == LoopType::Restart)
            EXPECT_EQ(journal, (std::vector<Entry>{{"tick", 15}, {"tick", 45}, {"done", 60}}));
        else
            EXPECT_EQ(journal, (std::vector<Entry>{{"tick", 15}, {"done", 60}}));
    }
}

TEST_F(Sequences, EndlessRestartRewindsEveryPartBeforeReplaying) {
    // The second part scales; a restart must put the scale back too, not only what the first
    // part replays.
    Sequence sequence = Tweens().Sequence();
    sequence.Append(MoveX(1.0f, 0.25f))
        .Append(DOScale(Target(), 3.0f, 0.25f).SetEase(Ease::Linear))
        .SetLoops(-1);
    for (int loop = 0; loop < 4; ++loop) {
        SCOPED_TRACE(loop);
        RunFrames(15);
        EXPECT_NEAR(X(), 1.0f, 1e-4f);
        EXPECT_NEAR(Target().LocalScale().x, 1.0f, 1e-4f);
        RunFrames(14);
        // Scale runs from 1 to 3, and 14 of its 15 frames have passed: about 2.867.
        EXPECT_NEAR(Target().LocalScale().x, 1.0f + 2.0f * 14 / 15, 1e-4f);
        RunFrames(1);  // the loop ends and the next begins in the same frame
        EXPECT_NEAR(X(), 0.0f, 1e-4f);
        EXPECT_EQ(Target().LocalScale().x, 1.0f);
    }
    EXPECT_TRUE(sequence.IsActive());
    sequence.Kill(true);
    // Completing an endless sequence goes to the end of its timeline, though it has just been
    // rewound to the start.
    EXPECT_EQ(X(), 1.0f);
    EXPECT_EQ(Target().LocalScale().x, 3.0f);
}

TEST_F(Sequences, RealTimeSequencePlaysAtTimeScaleZero) {
    Sequence sequence = Tweens().Sequence();
    // SetUpdate(true) on the sequence is enough to run its parts on real time; the move itself is
    // not marked.
    sequence.Append(MoveX(1.0f, 0.25f)).AppendCallback(Note("end")).SetUpdate(true);
    Time::SetTimeScale(0.0f);
    RunFrames(15);
    EXPECT_EQ(X(), 1.0f);
    EXPECT_EQ(journal, (std::vector<Entry>{{"end", 15}}));
    EXPECT_FALSE(sequence.IsActive());
}

TEST_F(Sequences, KillEndsEveryPartAndKillWithCompleteRunsTheRest) {
    for (bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "leave");
        StartJournal();
        Target().SetLocalPosition({});
        Tween first = MoveX(1.0f, 0.5f).OnComplete(Note("first"));
        Tween second = MoveX(2.0f, 0.5f).OnComplete(Note("second"));
        Sequence sequence = Tweens().Sequence();
        sequence.Append(first)
            .AppendCallback(Note("between"))
            .Append(second)
            .SetTarget(*object)
            .OnComplete(Note("sequence"));
        RunFrames(10);
        // A third of the way through the first move, so both parts and the callback between them
        // still have something left to do.
        const float where = X();
        EXPECT_TRUE(first.IsActive()) << "a part lives while its sequence does";

        // Counts the sequence alone, not its two parts. It is found through the SetTarget above.
        EXPECT_EQ(Tweens().KillTarget(*object, complete), 1);
        EXPECT_FALSE(first.IsActive());
        EXPECT_FALSE(second.IsActive());
        if (complete) {
            EXPECT_EQ(X(), 2.0f);
            // Completion runs what is left in timeline order within the current frame, so the four
            // entries share frame 10.
            EXPECT_EQ(journal,
                      (std::vector<Entry>{
                          {"first", 10}, {"between", 10}, {"second", 10}, {"sequence", 10}}));
        } else {
            EXPECT_EQ(X(), where);
            EXPECT_TRUE(journal.empty());
        }
        // As long as the whole sequence, so a part that survived the kill would move x or write to
        // the journal.
        RunFrames(60);
        EXPECT_EQ(X(), complete ? 2.0f : where);
        EXPECT_EQ(journal.size(), complete ? 4u : 0u);
    }
}

TEST_F(Sequences, DestroyedPartTargetIsSkippedWhileTheRestPlays) {
    Sequence sequence = Tweens().Sequence();
    sequence.Append(DOLocalMoveX(other->GetTransform(), 1.0f, 0.25f))
        .Join(MoveX(1.0f, 0.25f))
        .Append(DOLocalMoveX(other->GetTransform(), 2.0f, 0.25f))
        .Join(MoveX(2.0f, 0.25f))
        .OnComplete(Note("sequence"));
    RunFrames(5);
    // Hits one part in mid-flight and another that has not started yet; neither may stop the moves
    // on the living object.
    GetScene().Destroy(*other);
    RunFrames(25);
    EXPECT_EQ(X(), 2.0f);
    EXPECT_EQ(journal, (std::vector<Entry>{{"sequence", 30}}));
}

TEST_F(Sequences, NestedSequencePlaysAtItsPlace) {
    Sequence inner = Tweens().Sequence();
    // Lasts 12 frames: 6 of interval, the callback, then 6 of movement.
    inner.AppendInterval(0.1f).AppendCallback(Note("inner")).Append(MoveX(1.0f, 0.1f));
    Sequence outer = Tweens().Sequence();
    outer.AppendInterval(0.25f).Append(inner).AppendCallback(Note("outer"));
    RunFrames(40);
    EXPECT_EQ(X(), 1.0f);
    // The inner sequence starts after 15 frames, so its callback falls on 15 + 6 = 21 and its end
    // on 15 + 12 = 27.
    EXPECT_EQ(journal, (std::vector<Entry>{{"inner", 21}, {"outer", 27}}));
}

TEST_F(Sequences, RefusesChangesOnceRunningOrAddingWhatCannotBeAdded) {
    engine::LogCapture log;
    Tween running = DOLocalMoveX(other->GetTransform(), 5.0f, 1.0f);
    Sequence sequence = Tweens().Sequence();
    sequence.Append(MoveX(1.0f, 0.25f));
    // Tries to nest a sequence in itself directly, then below through `outer`, which already holds
    // it. Such a loop would have no finite length.
    sequence.Append(sequence);
    Sequence outer = Tweens().Sequence();
    outer.Append(sequence);
    sequence.Append(outer);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "cannot contain itself"));
    // One frame is enough to make both `sequence` and `running` count as playing, which the next
    // two refusals depend on.
    RunFrames(1);
    sequence.Append(MoveX(9.0f, 0.25f));
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "once it plays"));
    Sequence third = Tweens().Sequence();
    third.Append(running);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "already playing"));
    EXPECT_TRUE(running.IsActive()) << "a refused tween carries on on its own";
}

}  // namespace
