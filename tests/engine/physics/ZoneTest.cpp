/*
 * Checks when trigger zones report enter, stay and exit, by running real physics steps and reading
 * the journal afterwards. Each test places a zone and one or two balls, advances the engine, then
 * compares the steps or texts recorded for the zone and for the ball. Where only later steps
 * matter, the journal is cleared first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/PhysicsFixture.h"

using engine::SceneObject;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace physics_test {
namespace {

class ZoneHooks : public PhysicsFixture {
protected:
    // The steps at which `self` heard `hook` about `other`.
    std::vector<std::uint64_t> Steps(const std::string& self, const std::string& hook,
                                     const std::string& other) const {
        std::vector<std::uint64_t> steps;
        for (const physics_test::Heard& heard : journal) {
            if (heard.self == self && heard.hook == hook && heard.other == other)
                steps.push_back(heard.step);
        }
        return steps;
    }
};

TEST_F(ZoneHooks, PassingThroughGivesEnterThenAStayEveryStepThenExitOnBothSides) {
    Zone("Zone", 0.0f, 5.0f, {4.0f, 2.0f});  // y from 4 to 6
    // Weightless at 6 m/s down, 0.1 m a step: inside while its centre is within 3.5..6.5,
    // which is 30 steps of travel.
    SceneObject& ball = Ball("Ball", 0.0f, 8.0f);
    BodyOf(ball).gravityScale = 0.0f;
    BodyOf(ball).SetLinearVelocity({0.0f, -6.0f});
    // Two seconds carry the ball 12 m, from y = 8 to -4, well past the point where it leaves the
    // zone.
    RunSeconds(2.0);

    for (auto [self, other] : {std::pair{"Zone", "Ball"}, std::pair{"Ball", "Zone"}}) {
        SCOPED_TRACE(self);
        std::vector<std::uint64_t> enter = Steps(self, "Enter", other);
        std::vector<std::uint64_t> exit = Steps(self, "Exit", other);
        // Both sizes are asserted, not just expected, because element 0 of each is read below.
        ASSERT_EQ(enter.size(), 1u);
        ASSERT_EQ(exit.size(), 1u);
        std::vector<std::uint64_t> expected;
        // The range includes the enter step and excludes the exit step: an enter at 15 and an exit
        // at 46 would need stays at 15 to 45.
        for (std::uint64_t step = enter[0]; step < exit[0]; ++step)
            expected.push_back(step);
        EXPECT_EQ(Steps(self, "Stay", other), expected)
            << "one stay in every step from the enter up to the exit";
        EXPECT_NEAR(static_cast<double>(exit[0] - enter[0]), 31.0, 1.0);
    }
    EXPECT_THAT(Hooks("Begin"), IsEmpty()) << "a zone never pushes nor touches";
}

TEST_F(ZoneHooks, SleepingBallInsideStillStaysEveryStep) {
    Floor();
    Zone("Zone", 0.0f, 1.0f, {4.0f, 2.0f});
    SceneObject& ball = Ball("Ball", 0.0f, 1.0f);
    RunSeconds(4.0);
    // Without a sleeping ball the counts below would prove nothing, so the test stops here if it
    // is still awake.
    ASSERT_FALSE(BodyOf(ball).IsAwake());
    // Drops the enter and the stays heard while the ball settled, leaving one stay per frame to
    // count.
    journal.clear();
    RunFrames(10);
    EXPECT_EQ(Steps("Zone", "Stay", "Ball").size(), 10u);
    EXPECT_EQ(Steps("Ball", "Stay", "Zone").size(), 10u);
    EXPECT_FALSE(BodyOf(ball).IsAwake()) << "being in a zone does not wake a body";
}

TEST_F(ZoneHooks, TwoVisitorsAreTrackedApartAndOneLeavingDoesNotEndTheOther) {
    Zone("Zone", 0.0f, 5.0f, {4.0f, 4.0f});
    SceneObject& stays = Ball("Stays", -1.0f, 5.0f);
    SceneObject& leaves = Ball("Leaves", 1.0f, 5.0f);
    BodyOf(stays).gravityScale = 0.0f;
    BodyOf(leaves).gravityScale = 0.0f;
    RunFrames(3);
    // The ball starts at x = 1 and is clear of the zone once its centre passes 2.5, about 9 frames
    // at 10 m/s, so 30 frames are plenty.
    BodyOf(leaves).SetLinearVelocity({10.0f, 0.0f});
    RunFrames(30);
    EXPECT_EQ(Steps("Zone", "Exit", "Leaves").size(), 1u);
    EXPECT_THAT(Steps("Zone", "Exit", "Stays"), IsEmpty());
    journal.clear();
    RunFrames(2);
    std::vector<std::string> heard;
    for (const physics_test::Heard& h : journal)
        heard.push_back(h.Text());
    // Two frames with two sides each give four entries. Their order is left open, and an entry
    // naming the departed ball would fail the match.
    EXPECT_THAT(heard, UnorderedElementsAre("Zone:Stay:Stays", "Stays:Stay:Zone", "Zone:Stay:Stays",
                                            "Stays:Stay:Zone"));
}

}  // namespace
}  // namespace physics_test
