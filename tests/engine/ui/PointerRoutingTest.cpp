/*
 * Feeds pointer input to canvases and checks which element is hit and which hooks run, in what
 * order. Buttons made by `MakeButton` write their hooks into one shared journal; a test presses,
 * moves and releases through the fixture or `engine::Input`, then compares what `Take` returns and
 * empties. A frame is run after the scene is built and before the first pointer input. `HitName`
 * asks the UI directly what lies under a point, which separates being hit from being told about
 * it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/PointerRecorder.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIFixture.h"

using engine::CanvasGroup;
using engine::EventTrigger;
using engine::EventTriggerType;
using engine::Image;
using engine::PointerEvent;
using engine::SceneObject;
using engine::Vector2;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using ui_testing::PointerRecorder;

namespace {

// Adds recording buttons and a hit query to the UI fixture. The journal belongs to the fixture and
// not to the scene, so it can still be read after a hook has unloaded the scene.
class PointerRouting : public ui_testing::UIFixture {
protected:
    // A box that takes the pointer and notes its hooks.
    Image& MakeButton(SceneObject& parent, const std::string& name, float x, float y, float w,
                      float h) {
        Image& image = MakeImage(parent, name, x, y, w, h);
        // The recorder keeps a reference to the journal, so the hooks of different buttons land in
        // one list in the order they arrive.
        image.GetSceneObject().AddComponent<PointerRecorder>(journal);
        return image;
    }
    std::string HitName(Vector2 at) {
        SceneObject* hit = UI().Raycast(at);
        // No hit becomes an empty string, so the tables can expect "" for a miss without handling
        // a null pointer.
        return hit ? hit->Name() : "";
    }
    // Hands over the entries and leaves the journal empty, so the next expectation sees only newer
    // hooks.
    std::vector<std::string> Take() { return std::exchange(journal, {}); }

    std::vector<std::string> journal;
};

TEST_F(PointerRouting, TheTopMostRaycastTargetIsHit) {
    // Created first but sorted higher: everything on it is over the other canvas.
    SceneObject& high = MakeCanvas(5, "high");
    MakeImage(high, "High", 900, 900, 100, 100);

    SceneObject& canvas = MakeCanvas(0);
    Image& a = MakeImage(canvas, "A", 0, 0, 200, 200);
    MakeImage(a.GetSceneObject(), "A.child", 10, 10, 30, 30);
    MakeImage(canvas, "B", 100, 100, 200, 200);
    MakeImage(canvas, "Low", 900, 900, 100, 100);
    // This and the next three cover the whole canvas and come after A and B. If one of them took
    // the pointer, it would win at nearly every point in the table.
    MakeImage(canvas, "Veil", 0, 0, 1080, 1920).raycastTarget = false;
    MakeRect(canvas, "Label", 0, 0, 1080, 1920).GetSceneObject().AddComponent<engine::Text>();
    MakeImage(canvas, "Off", 0, 0, 1080, 1920).SetEnabled(false);
    MakeImage(canvas, "Hidden", 0, 0, 1080, 1920).GetSceneObject().SetActive(false);
    // A later canvas of the same order is over an earlier one.
    SceneObject& tie = MakeCanvas(0, "tie");
    MakeImage(tie, "Tie", 0, 1800, 50, 50);
    // Created after "Tie" but on the earlier canvas: the order of the canvases decides, not that
    // of the images.
    MakeImage(canvas, "UnderTie", 0, 1800, 50, 50);
    RunFrames(1);

    const std::pair<Vector2, const char*> cases[] = {
        {{150, 150}, "B"},      // the later sibling of two overlapping ones
        {{50, 50}, "A"},        // only A there
        {{20, 20}, "A.child"},  // a child over its parent
        {{250, 250}, "B"},      //
        {{950, 950}, "High"},   // the higher canvas, though created first
        {{10, 1810}, "Tie"},    // the later of two canvases of one order
        {{700, 1000}, ""},      // only the veil, a disabled image, an inactive one: nothing
        {{200, 200}, "B"},      // edges count
    };
    for (const auto& [at, expected] : cases) {
        SCOPED_TRACE(testing::Message() << "at " << at.x << ", " << at.y);
        EXPECT_EQ(HitName(at), expected);
    }
    // `IsPointerOverUI` is read after a frame has handled the fed move. The first point has only
    // elements that let the pointer through, the second lies on B.
    engine::Input::FeedPointerMove({700, 1000});
    RunFrames(1);
    EXPECT_FALSE(UI().IsPointerOverUI());
    engine::Input::FeedPointerMove({150, 150});
    RunFrames(1);
    EXPECT_TRUE(UI().IsPointerOverUI());
}

// One gesture and the hooks it should cause. The path needs at least one point, since both its
// front and its back are read; a single point means press and release in place.
struct PressCase {
    const char* what;
    std::vector<Vector2>
        path;  // press at the first point, move through the rest, release at the last
    std::vector<std::string> expected;
};

TEST_F(PointerRouting, UpGoesToThePressedElementAndClickOnlyWhenReleasedOverIt) {
    SceneObject& canvas = MakeCanvas();
    MakeButton(canvas, "A", 0, 0, 100, 100);
    MakeButton(canvas, "B", 200, 0, 100, 100);
    RunFrames(1);

    const PressCase cases[] = {
        {"released where pressed", {{50, 50}}, {"A:Down", "A:Up", "A:Click"}},
        {"released over another element", {{50, 50}, {250, 50}}, {"A:Down", "A:Up"}},
        {"released over nothing", {{50, 50}, {500, 500}}, {"A:Down", "A:Up"}},
        {"slid off and back", {{50, 50}, {500, 500}, {60, 60}}, {"A:Down", "A:Up", "A:Click"}},
        {"pressed over nothing, released over an element", {{500, 500}, {50, 50}}, {}},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.what);
        Press(c.path.front());
        // The press has used point 0. The last point is moved to and then released at, so {50,
        // 50}, {500, 500}, {60, 60} presses at 50, moves to 500 and 60, and releases at 60.
        for (std::size_t i = 1; i < c.path.size(); ++i)
            MovePointer(c.path[i]);
        Release(c.path.back());
        EXPECT_THAT(Take(), ElementsAreArray(c.expected));
        RunFrames(30);  // no double click across cases
    }
}

TEST_F(PointerRouting, SeveralPressesAndReleasesInOneFrameAreRoutedInTheirOrder) {
    SceneObject& canvas = MakeCanvas();
    MakeButton(canvas, "A", 0, 0, 100, 100);
    MakeButton(canvas, "B", 200, 0, 100, 100);
    RunFrames(1);

    // One change of the button, down or up, and where it happened.
    struct Edge {
        bool down;
        Vector2 at;
    };
    const Vector2 a{50, 50};
    const Vector2 b{250, 50};
    struct {
        const char* what;
        bool heldBefore;  // A pressed in an earlier frame
        std::vector<Edge> frame;
        std::vector<std::string> expected;  // in that frame (and a release after, if held)
    } const cases[] = {
        {"A released, B tapped",
         true,
         {{false, a}, {true, b}, {false, b}},
         {"A:Up", "A:Click", "B:Down", "B:Up", "B:Click"}},
        {"A released, B pressed",
         true,
         {{false, a}, {true, b}},
         {"A:Up", "A:Click", "B:Down", "B:Up", "B:Click"}},
        {"A tapped, B pressed",
         false,
         {{true, a}, {false, a}, {true, b}},
         {"A:Down", "A:Up", "A:Click", "B:Down", "B:Up", "B:Click"}},
        {"A tapped", false, {{true, a}, {false, a}}, {"A:Down", "A:Up", "A:Click"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.heldBefore) {
            Press(a);
            // Takes the first "A:Down" out of the journal, so `expected` starts with what the
            // tested frame causes.
            ASSERT_THAT(Take(), ElementsAre("A:Down"));
        }
        // The edges are all queued before the single frame below, so that frame has to replay them
        // in order. Looking only at the button's final state would lose a tap that began and ended
        // within it.
        for (const Edge& edge : c.frame)
            engine::Input::FeedPointerButton(0, edge.down, edge.at);
        RunFrames(1);
        // A case ending in a press leaves the button held. Releasing it adds the last Up and
        // Click, as in "A tapped, B pressed", where the frame stops at "B:Down", and lets the next
        // case start with the button up.
        if (engine::Input::GetMouseButton(0)) Release(c.frame.back().at);
        EXPECT_THAT(Take(), ElementsAreArray(c.expected));
        RunFrames(30);  // no double click across cases
    }
}

TEST_F(PointerRouting, ThePressBubblesFromAPassiveElementToTheNearestHandler) {
    SceneObject& canvas = MakeCanvas();
    Image& button = MakeButton(canvas, "Button", 100, 100, 300, 100);
    // Placed inside the button, it covers 110 to 160 on both axes, so the tap at 130, 130 hits the
    // icon. The icon has no recorder, and the hooks go to its parent.
    Image& icon = MakeImage(button.GetSceneObject(), "Icon", 10, 10, 50, 50);
    MakeImage(canvas, "Panel", 600, 600, 100, 100);  // no handler anywhere up to the canvas
    RunFrames(1);

    Tap({130, 130});
    EXPECT_THAT(Take(), ElementsAre("Button:Down", "Button:Up", "Button:Click"));
    auto& recorder = *button.GetSceneObject().GetComponent<PointerRecorder>();
    // The event tells the two apart: `pointerPress` is the element that handles the press,
    // `pointerCurrent` the one actually under the pointer.
    EXPECT_EQ(recorder.last.pointerPress.Get(), &button.GetSceneObject());
    EXPECT_EQ(recorder.last.pointerCurrent.Get(), &icon.GetSceneObject());
    EXPECT_EQ(recorder.last.pressPosition, (Vector2{130, 130}));

    // With no handler on the way up, the press is dropped without a hook, though the panel is
    // still what the raycast finds.
    Tap({650, 650});
    EXPECT_THAT(Take(), IsEmpty());
    EXPECT_EQ(HitName({650, 650}), "Panel") << "it still takes the pointer";
}

TEST_F(PointerRouting, CanvasGroupsDecideWhetherTheirSubtreeTakesThePointer) {
    SceneObject& canvas = MakeCanvas();
    MakeButton(canvas, "Below", 0, 0, 500, 500);
    Image& overlay = MakeButton(canvas, "Overlay", 0, 0, 1080, 1920);
    CanvasGroup& group = overlay.GetSceneObject().AddComponent<CanvasGroup>();
    CanvasGroup& inner = MakeButton(overlay.GetSceneObject(), "Inner", 0, 0, 100, 100)
                             .GetSceneObject()
                             .AddComponent<CanvasGroup>();
    RunFrames(1);

    // The point 50, 50 lies in all three buttons, so the name that comes back shows how far the
    // pointer was let through. An outer group that does not block also lets it through "Inner",
    // whose own group still does.
    struct {
        const char* what;
        bool blocks, interactable, innerBlocks;
        const char* hit;
        std::vector<std::string> expected;
    } const cases[] = {
        {"blocking: the top-most takes it",
         true,
         true,
         true,
         "Inner",
         {"Inner:Down", "Inner:Up", "Inner:Click"}},
        {"inner group lets it through to its parent",
         true,
         true,
         false,
         "Overlay",
         {"Overlay:Down", "Overlay:Up", "Overlay:Click"}},
        {"outer group not blocking: through to what is below",
         false,
         true,
         true,
         "Below",
         {"Below:Down", "Below:Up", "Below:Click"}},
        {"not interactable: taken, but nobody is told", true, false, true, "Inner", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets all three flags, so nothing carries over from the one before.
        group.blocksRaycasts = c.blocks;
        group.interactable = c.interactable;
        inner.blocksRaycasts = c.innerBlocks;
        // Asked before another frame runs, so the raycast has to honour the flags as they stand
        // now.
        EXPECT_EQ(HitName({50, 50}), c.hit);
        Tap({50, 50});
        EXPECT_THAT(Take(), ElementsAreArray(c.expected));
        RunFrames(30);
    }
}

TEST_F(PointerRouting, AHookMayHideItsElementOrUnloadTheScene) {
    SceneObject& canvas = MakeCanvas();
    MakeButton(canvas, "Below", 0, 0, 500, 500);
    Image& close = MakeButton(canvas, "Close", 0, 0, 100, 100);
    auto& recorder = *close.GetSceneObject().GetComponent<PointerRecorder>();
    // The recorder notes a hook before it runs `onHook`, so "Close:Click" is in the journal
    // although the element is hidden during that very click. The second tap then reaches "Below".
    recorder.onHook = [&](const char* hook) {
        if (std::string(hook) == "Click") close.GetSceneObject().SetActive(false);
    };
    RunFrames(1);
    Tap({50, 50});
    Tap({50, 50});
    EXPECT_THAT(Take(), ElementsAre("Close:Down", "Close:Up", "Close:Click", "Below:Down",
                                    "Below:Up", "Below:Click"));

    // The scene goes away while the press is being delivered. The release that follows has no
    // pressed element left to tell, so neither Up nor Click is expected.
    GetScene().Find("Below")->GetComponent<PointerRecorder>()->onHook = [&](const char* hook) {
        if (std::string(hook) == "Down") GetEngine().LoadScene([](engine::Scene&) {});
    };
    Press({50, 50});
    Release({50, 50});
    EXPECT_THAT(Take(), ElementsAre("Below:Down"));
}

// `recorder.last` holds the Click once a tap is over, so its count is the one read here. Two taps
// in a row count 1 and 2; after a pause of 30 frames the count starts at 1 again.
TEST_F(PointerRouting, QuickSecondClickOnTheSameElementCountsAsADoubleClick) {
    SceneObject& canvas = MakeCanvas();
    Image& a = MakeButton(canvas, "A", 0, 0, 100, 100);
    auto& recorder = *a.GetSceneObject().GetComponent<PointerRecorder>();
    RunFrames(1);
    Tap({50, 50});
    EXPECT_EQ(recorder.last.clickCount, 1);
    Tap({50, 50});  // two frames later
    EXPECT_EQ(recorder.last.clickCount, 2);
    RunFrames(30);
    Tap({50, 50});
    EXPECT_EQ(recorder.last.clickCount, 1);
}

TEST_F(PointerRouting, EventTriggerAnswersEveryPointerEventOfItsObject) {
    SceneObject& canvas = MakeCanvas();
    Image& pad = MakeImage(canvas, "Pad", 50, 50, 500, 500);
    auto& trigger = pad.GetSceneObject().AddComponent<EventTrigger>();
    std::vector<std::string> seen;
    const std::pair<EventTriggerType, const char*> kinds[] = {
        {EventTriggerType::PointerEnter, "Enter"}, {EventTriggerType::PointerExit, "Exit"},
        {EventTriggerType::PointerDown, "Down"},   {EventTriggerType::PointerUp, "Up"},
        {EventTriggerType::PointerClick, "Click"}, {EventTriggerType::BeginDrag, "BeginDrag"},
        {EventTriggerType::Drag, "Drag"},          {EventTriggerType::EndDrag, "EndDrag"},
    };
    for (const auto& [type, name] : kinds) {
        // The name is copied into the entry, while `seen` is shared by reference. Each record
        // carries the event's x cut to a whole number, such as "Drag@130", which ties it to the
        // move that caused it.
        trigger.AddEntry(type, [&seen, label = std::string(name)](const PointerEvent& event) {
            seen.push_back(label + "@" + std::to_string(static_cast<int>(event.position.x)));
        });
    }
    RunFrames(1);

    // Moving 5 from the press starts nothing; at 30 BeginDrag and the first Drag arrive together.
    // The release gives Up, Click and EndDrag in that order: a drag does not cancel the click
    // while the pointer is still over the pad. Exit waits for the move to 900, outside the pad's
    // 50 to 550.
    MovePointer({100, 100});
    Press({100, 100});
    MovePointer({105, 100});  // within the drag threshold
    MovePointer({130, 100});
    MovePointer({130, 100});  // held still: no drag event
    MovePointer({160, 100});
    Release({160, 100});
    MovePointer({900, 900});
    EXPECT_THAT(seen, ElementsAre("Enter@100", "Down@100", "BeginDrag@130", "Drag@130", "Drag@160",
                                  "Up@160", "Click@160", "EndDrag@160", "Exit@900"));

    // An entry added while the trigger runs answers from the next event on.
    seen.clear();
    // Removes the eight recording entries, or the tap would add their lines to `seen` as well.
    trigger.ClearEntries();
    // This entry extends the trigger's entries while they are being run. The new one listens for
    // the same event type but must stay silent for the press that added it, so one tap leaves only
    // "first".
    trigger.AddEntry(EventTriggerType::PointerDown, [&](const PointerEvent&) {
        seen.push_back("first");
        trigger.AddEntry(EventTriggerType::PointerDown,
                         [&](const PointerEvent&) { seen.push_back("added"); });
    });
    Tap({100, 100});
    EXPECT_THAT(seen, ElementsAre("first"));
}

}  // namespace
