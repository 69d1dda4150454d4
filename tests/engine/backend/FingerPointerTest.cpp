// Fingers as the window hands them to the game: one finger is the pointer; a second one calls
// its press off instead of letting the first finger's lift drop a ball.
#include "engine/backend/FingerPointer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/Input.h"

namespace {

using engine::FingerPointer;
using engine::Input;
using engine::PointerRecord;

enum class Step { Down, Move, Up };
struct Touch {
    Step step;
    int finger;
};

// The pointer's events of each frame, one frame per touch, as "down", "move", "up", "cancel".
std::vector<std::string> PointerFrames(const std::vector<Touch>& touches) {
    // Input is shared by the whole process, so it is cleared on entry and again on exit; otherwise
    // a button left held by one case would show up in the next.
    Input::Reset();
    FingerPointer fingers;
    std::vector<std::string> frames;
    for (const Touch& touch : touches) {
        // The position depends on the finger alone, finger 1 at x 110 and finger 2 at x 120, so a
        // Move here covers no distance and must still be reported.
        const engine::Vector2 at{100.0f + 10.0f * touch.finger, 500.0f};
        if (touch.step == Step::Down) fingers.Down(touch.finger, at);
        if (touch.step == Step::Move) fingers.Move(touch.finger, at);
        if (touch.step == Step::Up) fingers.Up(touch.finger, at);
        // Starting a frame after every touch makes that touch's events the current ones, which
        // gives exactly one entry per touch.
        Input::BeginFrame();
        // Events are joined without a separator, so two in one frame would read as "downcancel"
        // and match no expected entry.
        std::string frame;
        for (const PointerRecord& record : Input::PointerEventsThisFrame())
            frame += record.kind == PointerRecord::Kind::Down     ? "down"
                     : record.kind == PointerRecord::Kind::Up     ? "up"
                     : record.kind == PointerRecord::Kind::Cancel ? "cancel"
                                                                  : "move";
        frame += Input::GetMouseButton(0) ? "+held" : "";
        // A dash means that the frame had no pointer event and the button was up; a held button
        // without events would read "+held".
        frames.push_back(frame.empty() ? "-" : frame);
    }
    Input::Reset();
    return frames;
}

TEST(FingerPointer, ASecondFingerCallsThePressOffAndNothingPressesUntilAllAreUp) {
    struct Case {
        const char* what;
        std::vector<Touch> touches;
        // Needs one entry for each touch, quiet frames included, or the vectors differ in size.
        std::vector<std::string> frames;
    };
    // In the pinch, finger 1 gives "down+held" and finger 2 turns it into "cancel" with the button
    // up. The move and both lifts then give dashes, because the press is over and a new one has to
    // wait until no finger is left.
    const Case cases[] = {
        {"one finger: a press, a drag, a release",
         {{Step::Down, 1}, {Step::Move, 1}, {Step::Up, 1}},
         {"down+held", "move+held", "up"}},
        {"a pinch: the first lift releases nothing",
         {{Step::Down, 1}, {Step::Down, 2}, {Step::Move, 1}, {Step::Up, 1}, {Step::Up, 2}},
         {"down+held", "cancel", "-", "-", "-"}},
        {"the second finger lifted first: the first one's drag and lift do nothing",
         {{Step::Down, 1}, {Step::Down, 2}, {Step::Up, 2}, {Step::Move, 1}, {Step::Up, 1}},
         {"down+held", "cancel", "-", "-", "-"}},
        {"a finger down while another is still up there presses nothing",
         {{Step::Down, 1},
          {Step::Down, 2},
          {Step::Up, 1},
          {Step::Down, 3},
          {Step::Up, 2},
          {Step::Up, 3}},
         {"down+held", "cancel", "-", "-", "-", "-"}},
        {"once every finger is up, the next one presses again",
         {{Step::Down, 1},
          {Step::Down, 2},
          {Step::Up, 1},
          {Step::Up, 2},
          {Step::Down, 4},
          {Step::Up, 4}},
         {"down+held", "cancel", "-", "-", "down+held", "up"}},
        {"a third finger calls off nothing more",
         {{Step::Down, 1}, {Step::Down, 2}, {Step::Down, 3}},
         {"down+held", "cancel", "-"}},
        {"an up for a finger never down changes nothing",
         {{Step::Up, 7}, {Step::Down, 1}, {Step::Up, 1}},
         {"-", "down+held", "up"}},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.what);
        EXPECT_EQ(PointerFrames(tested.touches), tested.frames);
    }
}

TEST(FingerPointer, LettingGoOfEveryFingerCallsOffAPressUnderWay) {
    Input::Reset();
    FingerPointer fingers;
    fingers.Down(1, {100.0f, 500.0f});
    Input::BeginFrame();
    ASSERT_TRUE(Input::GetMouseButton(0));
    // Finger 1 is still down here, so its press has to end as a cancel, not as an up that would
    // count as a release. The event is seen once the next frame begins.
    fingers.Reset();
    Input::BeginFrame();
    EXPECT_FALSE(Input::GetMouseButton(0));
    ASSERT_EQ(Input::PointerEventsThisFrame().size(), 1u);
    EXPECT_EQ(Input::PointerEventsThisFrame()[0].kind, PointerRecord::Kind::Cancel);
    // Finger 1 never sent its up, so this press works only if Reset forgot that finger too.
    fingers.Down(2, {100.0f, 500.0f});
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetMouseButton(0)) << "a fresh finger presses again";
    Input::Reset();
}

}  // namespace
