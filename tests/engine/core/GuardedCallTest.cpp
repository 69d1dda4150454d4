// Game code that throws where the engine calls it: one error line names the object, its type and
// the hook, the next component or handler in the same pass still runs, and so does the next frame.

#include "engine/core/GuardedCall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/LogCapture.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/tween/TransformTweens.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/UIFixture.h"

using engine::LogCapture;
using engine::LogLevel;
using engine::SceneObject;

namespace {

/// Notes "<label>:<hook>" for every hook it gets, and throws from the one named `throwsIn`.
class Scripted : public engine::Component {
public:
    // A component built without `throwsIn` only records, which is how the witnesses and the ticker
    // are made. The journal is kept by reference and must outlive the component.
    Scripted(std::vector<std::string>& journal, std::string label, std::string throwsIn = {})
        : journal_(journal), label_(std::move(label)), throwsIn_(std::move(throwsIn)) {}

    /// An event handler.
    void Handle() { Hit("Handle"); }

protected:
    void OnCreate() override { Hit("OnCreate"); }
    void OnEnable() override { Hit("OnEnable"); }
    void OnStart() override { Hit("OnStart"); }
    void OnUpdate() override { Hit("OnUpdate"); }
    void OnLateUpdate() override { Hit("OnLateUpdate"); }
    void OnDisable() override { Hit("OnDisable"); }
    void OnDestroy() override { Hit("OnDestroy"); }
    void OnContactBegin(engine::Collider&) override { Hit("OnContactBegin"); }
    void OnZoneEnter(engine::Collider&) override { Hit("OnZoneEnter"); }
    void OnZoneStay(engine::Collider&) override { Hit("OnZoneStay"); }
    void OnZoneExit(engine::Collider&) override { Hit("OnZoneExit"); }
    void OnPointerDown(const engine::PointerEvent&) override { Hit("OnPointerDown"); }

private:
    // Records before it throws, so the failing call is in the journal too: label "Thrower" and
    // hook "OnStart" leave "Thrower:OnStart", then the exception. RunUntilThrown depends on this
    // order to notice that the throw has happened.
    void Hit(const char* hook) {
        journal_.push_back(label_ + ":" + hook);
        if (throwsIn_ == hook) throw std::runtime_error("boom");
    }

    std::vector<std::string>& journal_;
    std::string label_;
    std::string throwsIn_;
};

// Declared ahead because Case holds a function that takes the fixture, while the fixture in turn
// needs the complete Case as its parameter type.
class FailingGameCode;

struct Case {
    const char* what;
    // Lets GoogleTest print a parameter by its name instead of as raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.what; }
    const char* line;     // the one error line
    const char* witness;  // what the code after the failing one notes in the same pass
    std::function<void(FailingGameCode&)> provoke;  // builds the thrower and runs until it threw
};

class FailingGameCode : public ui_testing::UIFixture, public testing::WithParamInterface<Case> {
public:
    // The journal outlives the scene, whose teardown still writes to it.
    ~FailingGameCode() override { engine_.reset(); }

    // For the cases' set-ups.
    using UIFixture::GetScene;
    using UIFixture::MakeCanvas;
    using UIFixture::MakeImage;
    using UIFixture::Press;
    using UIFixture::RunFrames;
    using UIFixture::Tap;

    /// "Thrower": a component that throws from `hook`, then a witness on the same object.
    SceneObject& Thrower(const std::string& hook, SceneObject* parent = nullptr) {
        // The thrower is added before the witness on purpose: the witness proves something only if
        // its turn comes after the exception. The other way round it would be heard even if the
        // throw had cut the pass short.
        SceneObject& object = GetScene().CreateObject("Thrower", parent);
        object.AddComponent<Scripted>(journal, "Thrower", hook);
        object.AddComponent<Scripted>(journal, "Witness");
        return object;
    }
    /// Runs frames until the thrower has been called in `hook` (at most `limit` frames).
    void RunUntilThrown(const std::string& hook, int limit = 240) {
        // Stops after the first frame that reached the hook. A hook such as OnZoneStay can come
        // again in later frames, and each further throw would add an error line where the test
        // allows exactly one. The limit keeps a hook that is never called from looping for ever.
        for (int i = 0; i < limit && !Heard("Thrower:" + hook); ++i)
            RunFrames(1);
        ASSERT_TRUE(Heard("Thrower:" + hook)) << "never called";
    }
    bool Heard(const std::string& entry) const {
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }

    std::vector<std::string> journal;
};

// Callers pass y = 1.5, so with radius 0.25 the lowest point starts at 1.25, clear of the box
// around y = 0. The touch therefore happens while frames are running and not during the set-up.
SceneObject& FallingBall(FailingGameCode& test, const char* name, float y) {
    SceneObject& ball = test.GetScene().CreateObject(name);
    ball.GetTransform().SetPosition({0.0f, y, 0.0f});
    ball.AddComponent<engine::Rigidbody>();
    ball.AddComponent<engine::CircleCollider>().radius = 0.25f;
    return ball;
}

// The flag selects the family of hooks a case waits for: a trigger box reports zone hooks, a solid
// one reports contacts. The box is 4 wide, so a ball dropped at x = 0 cannot miss it.
void AddBox(SceneObject& object, bool trigger) {
    auto& box = object.AddComponent<engine::BoxCollider>();
    box.size = {4.0f, 1.0f};
    box.isTrigger = trigger;
}

// A zone at y = 0 and a ball falling through it from above.
void ZoneCase(FailingGameCode& test, const char* hook) {
    // One set-up serves enter, stay and exit, because the thrower fails only in the hook it was
    // given and merely records the others. For exit the ball has to fall right through, so the
    // number of frames is left open.
    AddBox(test.Thrower(hook), true);
    FallingBall(test, "Ball", 1.5f);
    test.RunUntilThrown(hook);
}

void ActivationCase(FailingGameCode& test, const char* hook) {
    // In a running scene a new component gets OnCreate and OnEnable as soon as it is added, which
    // would be before the witness exists. The batch holds the hooks back until both components are
    // in place, so that they go through activation in one pass.
    test.GetScene().BeginBatch();
    test.Thrower(hook);
    test.GetScene().EndBatch();
}

// Each row holds a test name, the exact log line, the journal entry that proves the pass went on,
// and the steps that provoke the throw. The first field becomes part of the GoogleTest name, so it
// must be unique and free of spaces and punctuation. The line is built as object name, component
// type, hook and exception text; the tween row has no type in it.
const Case kCases[] = {
    {"OnCreate", R"("Thrower" (Scripted) OnCreate threw: boom)", "Witness:OnCreate",
     [](FailingGameCode& t) { ActivationCase(t, "OnCreate"); }},
    {"OnEnable", R"("Thrower" (Scripted) OnEnable threw: boom)", "Witness:OnEnable",
     [](FailingGameCode& t) { ActivationCase(t, "OnEnable"); }},
    {"OnStart", R"("Thrower" (Scripted) OnStart threw: boom)", "Witness:OnStart",
     [](FailingGameCode& t) {
         t.Thrower("OnStart");
         // OnStart does not run on creation but in the next frame, so the case needs one.
         t.RunFrames(1);
     }},
    {"OnUpdate", R"("Thrower" (Scripted) OnUpdate threw: boom)", "Witness:OnUpdate",
     [](FailingGameCode& t) {
         t.Thrower("OnUpdate");
         t.RunFrames(1);
     }},
    {"OnLateUpdate", R"("Thrower" (Scripted) OnLateUpdate threw: boom)", "Witness:OnLateUpdate",
     [](FailingGameCode& t) {
         t.Thrower("OnLateUpdate");
         t.RunFrames(1);
     }},
    {"OnDisable", R"("Thrower" (Scripted) OnDisable threw: boom)", "Witness:OnDisable",
     [](FailingGameCode& t) { t.Thrower("OnDisable").SetActive(false); }},
    {"OnDestroy", R"("Thrower" (Scripted) OnDestroy threw: boom)", "Witness:OnDestroy",
     [](FailingGameCode& t) {
         t.GetScene().Destroy(t.Thrower("OnDestroy"));
         // Destroy only marks the object; OnDestroy comes when the frame carries the removal out.
         t.RunFrames(1);
     }},
    {"EventHandler", R"("Thrower" (Scripted) event handler threw: boom)", "Witness:Handle",
     [](FailingGameCode& t) {
         SceneObject& first = t.Thrower("Handle");
         SceneObject& second = t.GetScene().CreateObject("Second");
         engine::Event event;
         event.Subscribe(first.GetComponent<Scripted>(), &Scripted::Handle);
         // The witness sits on a second object and subscribes after the thrower, so it is next in
         // line when the event is raised. The witness that Thrower() added to the first object is
         // not subscribed, so "Witness:Handle" can come only from this one.
         event.Subscribe(&second.AddComponent<Scripted>(t.journal, "Witness"), &Scripted::Handle);
         event.Raise();
     }},
    {"ContactBegin", R"("Thrower" (Scripted) OnContactBegin threw: boom)", "Witness:OnContactBegin",
     [](FailingGameCode& t) {
         AddBox(t.Thrower("OnContactBegin"), false);
         FallingBall(t, "Ball", 1.5f);
         t.RunUntilThrown("OnContactBegin");
     }},
    {"ZoneEnter", R"("Thrower" (Scripted) OnZoneEnter threw: boom)", "Witness:OnZoneEnter",
     [](FailingGameCode& t) { ZoneCase(t, "OnZoneEnter"); }},
    {"ZoneStay", R"("Thrower" (Scripted) OnZoneStay threw: boom)", "Witness:OnZoneStay",
     [](FailingGameCode& t) { ZoneCase(t, "OnZoneStay"); }},
    {"ZoneExit", R"("Thrower" (Scripted) OnZoneExit threw: boom)", "Witness:OnZoneExit",
     [](FailingGameCode& t) { ZoneCase(t, "OnZoneExit"); }},
    {"PointerDown", R"("Thrower" (Scripted) OnPointerDown threw: boom)", "Witness:OnPointerDown",
     [](FailingGameCode& t) {
         SceneObject& canvas = t.MakeCanvas();
         // Built by hand instead of with Thrower(), because a pointer hook needs an image on a
         // canvas for the press to hit. The image must still be called "Thrower", since the
         // expected line quotes the object's name.
         SceneObject& box = t.MakeImage(canvas, "Thrower", 100, 100, 100, 100).GetSceneObject();
         box.AddComponent<Scripted>(t.journal, "Thrower", "OnPointerDown");
         box.AddComponent<Scripted>(t.journal, "Witness");
         t.Press({150, 150});
     }},
    // A button's listener, as the UI's own click entry.
    {"ClickListener", R"("Thrower" (EventTrigger) OnPointerClick threw: boom)",
     "Witness:OnPointerClick",
     [](FailingGameCode& t) {
         SceneObject& canvas = t.MakeCanvas();
         SceneObject& box = t.MakeImage(canvas, "Thrower", 100, 100, 100, 100).GetSceneObject();
         auto& trigger = box.AddComponent<engine::EventTrigger>();
         trigger.AddEntry(engine::EventTriggerType::PointerClick,
                          [](const engine::PointerEvent&) { throw std::runtime_error("boom"); });
         // A second trigger component, not a second entry in the first one, so the witness shows
         // that the click still reaches the next component on the object.
         box.AddComponent<engine::EventTrigger>().AddEntry(
             engine::EventTriggerType::PointerClick,
             [&t](const engine::PointerEvent&) { t.journal.push_back("Witness:OnPointerClick"); });
         t.Tap({150, 150});
     }},
    {"TweenCompletion", R"("Thrower" OnComplete threw: boom)", "Witness:OnComplete",
     [](FailingGameCode& t) {
         SceneObject& object = t.GetScene().CreateObject("Thrower");
         engine::DOScale(object.GetTransform(), 2.0f, 0.1f).OnComplete([] {
             throw std::runtime_error("boom");
         });
         std::vector<std::string>* journal = &t.journal;
         // Same target and same length as the tween before it, so both complete in the same update
         // and this callback follows the one that throws. The ten frames below have to cover the
         // 0.1 seconds.
         engine::DOScale(object.GetTransform(), 2.0f, 0.1f).OnComplete([journal] {
             journal->push_back("Witness:OnComplete");
         });
         t.RunFrames(10);
     }},
};

TEST_P(FailingGameCode, IsLoggedOnceAndTheFrameGoesOn) {
    const Case& c = GetParam();
    // A bystander that never throws. It is in the scene before the failure, so its hooks can show
    // afterwards that the frame loop still works.
    GetScene().CreateObject("Ticker").AddComponent<Scripted>(journal, "Ticker");
    {
        // The capture covers only the provoking steps. A thrower for a per-frame hook such as
        // OnUpdate is still in the scene and may throw again in the frame run below, and that line
        // must not be counted here.
        LogCapture log;
        c.provoke(*this);
        ASSERT_EQ(log.Count(LogLevel::Error), 1u);
        // With one error already established, this rules out extra lines at other levels; it also
        // means that Lines()[0] exists for the message.
        ASSERT_EQ(log.Lines().size(), 1u) << log.Lines()[0].text;
        EXPECT_EQ(log.Lines()[0].text, c.line);
    }
    EXPECT_TRUE(Heard(c.witness)) << "the code after the failing one did not run";

    // The ticker may already have noted late updates while the failure was being provoked.
    // Clearing the journal makes sure that the entry found below belongs to the new frame.
    journal.clear();
    RunFrames(1);
    EXPECT_THAT(journal, testing::Contains("Ticker:OnLateUpdate")) << "the next frame";
}

INSTANTIATE_TEST_SUITE_P(Engine, FailingGameCode, testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.what); });

TEST(GuardedCall, NamesWhatIsNotAStdExceptionAndCodeWithoutAnObject) {
    LogCapture log;
    // An int does not match a handler for std::exception and has no what() text, so the fixed
    // wording is expected instead. The default id refers to no object, which gives "(no object)"
    // where a quoted name and type would stand.
    engine::GuardedCall::Run(engine::ObjectId{}, "sequence callback", [] { throw 42; });
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, LogLevel::Error);
    EXPECT_EQ(log.Lines()[0].text,
              "(no object) sequence callback threw: something that is not a std::exception");
}

}  // namespace
