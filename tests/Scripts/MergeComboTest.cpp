/*
 * Checks the merge counter by feeding it merges directly, without balls, in a running play scene.
 * A run starts at count 0, which shows and scores nothing; each further merge raises the count,
 * and with it the label, colour, sound and bonus. Timing drives the rest: 0.8 s without a merge
 * ends the run, the label stays 1 s more, then fades for 0.5 s. A reset, a new game or a game over
 * cuts all this short.
 */
#include "Scripts/MergeCombo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/CanvasGroup.h"
#include "support/MergePlayFixture.h"

namespace {

using merge_testing::MergePlayFixture;
using merge_testing::PlaySettings;
using testing::ElementsAre;
using testing::IsEmpty;

// Expected label colours for counts 1, 2 and 3; they must match the colour list in the fixture's
// default settings, in this order.
const engine::Color kRed{1.0f, 0.0f, 0.0f, 1.0f};
const engine::Color kGreen{0.0f, 1.0f, 0.0f, 1.0f};
const engine::Color kBlue{0.0f, 0.0f, 1.0f, 1.0f};

// The counter in the play scene, fed merges directly; the game runs, so scores and sounds go
// to the real game and sound managers.
class Combos : public MergePlayFixture {
protected:
    void SetUp() override {
        LoadAndStart();
        // Empties the record of sounds made while starting, so the first check sees only what its
        // own merge played.
        TakeSounds();
    }

    /// One merge; returns the points it added.
    int Merge() {
        // The score accumulates over the game, so only the difference gives this merge's bonus.
        const int before = Game().CurrnetScore();
        Combo().SetCombo();
        return Game().CurrnetScore() - before;
    }
    float Alpha() { return ComboLabel().GetComponent<engine::CanvasGroup>()->alpha; }
    std::string Label(int n) { return "combo\n<size=40>x" + std::to_string(n) + "</size>"; }
};

TEST_F(Combos, ARunShowsEachCountInItsColourWithItsSoundAndBonus) {
    struct Row {
        int combo;
        const char* text;  // null: the label is untouched (still hidden)
        engine::Color color;
        std::vector<std::string> sounds;
        int bonus;
    };
    // The rows are one continuous run, so their order matters: the bonus is ten times the count,
    // and the third sound, like the third colour, repeats from count 4 on.
    const std::vector<Row> run{
        {0, nullptr, {}, {}, 0},
        {1, "combo\n<size=40>x1</size>", kRed, {"combo1"}, 10},
        {2, "combo\n<size=40>x2</size>", kGreen, {"combo2"}, 20},
        {3, "combo\n<size=40>x3</size>", kBlue, {"combo3"}, 30},
        {4, "combo\n<size=40>x4</size>", kBlue, {"combo3"}, 40},  // past the colours: the last
        {5, "combo\n<size=40>x5</size>", kBlue, {"combo3"}, 50},
    };
    for (const Row& row : run) {
        SCOPED_TRACE(row.combo);
        EXPECT_EQ(Merge(), row.bonus);
        EXPECT_EQ(Combo().CurrentCombo(), row.combo);
        EXPECT_EQ(TakeSounds(), row.sounds);
        if (row.text == nullptr) {
            EXPECT_FALSE(ComboLabel().ActiveSelf());
        } else {
            EXPECT_TRUE(ComboLabel().ActiveSelf());
            EXPECT_EQ(ComboText().text, row.text);
            EXPECT_EQ(ComboText().color, row.color);
            EXPECT_FLOAT_EQ(Alpha(), 1.0f);
            RunFrames(3);
            EXPECT_NE(ComboLabel().GetTransform().LocalScale(), engine::Vector3::One())
                << "the punch is under way";
        }
        // Long enough for the punch to finish, yet under the 0.8 s that would end the run before
        // the next row.
        RunSeconds(0.5);
        EXPECT_EQ(ComboLabel().GetTransform().LocalScale(), engine::Vector3::One())
            << "and springs back to rest";
    }
}

TEST_F(Combos, AMergeAfterTheRunEndedStartsANewOneAndTheOldLabelLingersThenFades) {
    Merge();
    Merge();
    Merge();
    ASSERT_EQ(ComboText().text, Label(2));
    RunSeconds(1.0);
    EXPECT_EQ(Combo().CurrentCombo(), -1) << "0.8 s without a merge ended the run";
    TakeSounds();

    EXPECT_EQ(Merge(), 0);
    EXPECT_EQ(Combo().CurrentCombo(), 0);
    EXPECT_THAT(TakeSounds(), IsEmpty());
    EXPECT_EQ(ComboText().text, Label(2)) << "the label keeps the old count";

    // Had the old timer kept running, the fade would have begun 0.8 s after this merge, since 1 s
    // of its 1.8 s was already spent.
    RunSeconds(1.75);
    EXPECT_TRUE(ComboLabel().ActiveSelf());
    EXPECT_FLOAT_EQ(Alpha(), 1.0f) << "the timer restarted: 0.8 + 1 s from this merge";
    RunSeconds(0.25);
    EXPECT_GT(Alpha(), 0.0f);
    EXPECT_LT(Alpha(), 1.0f) << "fading";
    // Now 2.4 s after the merge, just past the fade's end at 1.8 + 0.5 = 2.3 s.
    RunSeconds(0.4);
    EXPECT_FALSE(ComboLabel().ActiveSelf()) << "hidden when the 0.5 s fade ends";
}

TEST_F(Combos, ResetHidesTheLabelAtOnceWhetherShownOrFading) {
    // At 0.3 s the run is still alive; at 2.0 s it has ended and the label is part way through its
    // fade.
    for (double wait : {0.3, 2.0}) {
        SCOPED_TRACE(wait);
        Merge();
        Merge();
        RunSeconds(wait);
        ASSERT_TRUE(ComboLabel().ActiveSelf());
        Combo().Reset();
        EXPECT_FALSE(ComboLabel().ActiveSelf());
        EXPECT_EQ(Combo().CurrentCombo(), -1);
        RunSeconds(3.0);
        EXPECT_FALSE(ComboLabel().ActiveSelf());
        EXPECT_EQ(Combo().CurrentCombo(), -1) << "no timer left running";
    }
}

// A new label shown while the last one is fading (or after a reset that cut a fade short)
// must stay up for its own time, not vanish with the old fade.
TEST_F(Combos, ANewLabelIsNotHiddenByTheFadeOfTheLastOne) {
    for (bool resetFirst : {false, true}) {
        SCOPED_TRACE(resetFirst);
        Merge();
        Merge();
        RunSeconds(2.0);  // the fade began at 1.8 s
        ASSERT_LT(Alpha(), 1.0f);
        if (resetFirst) Combo().Reset();
        Merge();
        Merge();
        EXPECT_FLOAT_EQ(Alpha(), 1.0f);
        // The old fade would have ended 0.3 s into this wait, while the new label's own fade is
        // not due until 1.8 s.
        RunSeconds(1.0);
        EXPECT_TRUE(ComboLabel().ActiveSelf());
        EXPECT_FLOAT_EQ(Alpha(), 1.0f);
        // Returns the count to -1, so the second pass also needs two merges to show a label.
        Combo().Reset();
    }
}

TEST_F(Combos, ANewGameResetsTheCounter) {
    Merge();
    Merge();
    Game().Restart();
    EXPECT_FALSE(ComboLabel().ActiveSelf());
    EXPECT_EQ(Combo().CurrentCombo(), -1);
    // A run that survived the restart would reach count 2 here and add 20.
    EXPECT_EQ(Merge(), 0) << "the first merge of the new game starts a new run";
}

// Play is over: a label frozen with the game would hide the ball that ended it.
TEST_F(Combos, AGameOverHidesTheLabelAndEndsTheRun) {
    Merge();
    Merge();
    ASSERT_TRUE(ComboLabel().ActiveSelf());
    Game().GameOver();
    EXPECT_FALSE(ComboLabel().ActiveSelf());
    EXPECT_EQ(Combo().CurrentCombo(), -1);
}

// Not derived from Combos, whose SetUp would load the scene with the default colours before the
// test could clear them.
class CombosWithoutColours : public MergePlayFixture {};

TEST_F(CombosWithoutColours, TheLabelKeepsItsOwnColour) {
    PlaySettings settings;
    settings.comboColors.clear();
    LoadAndStart(settings);
    ComboText().color = kGreen;
    Combo().SetCombo();
    // The first merge only brings the count to 0; this second one writes the label, and so is the
    // one that could recolour it.
    Combo().SetCombo();
    EXPECT_EQ(ComboText().text, "combo\n<size=40>x1</size>");
    EXPECT_EQ(ComboText().color, kGreen);
}

}  // namespace
