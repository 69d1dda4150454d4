/*
 * Checks when VOpeningManager shows and hides its two objects and in which frame it runs the
 * completion. The fixture loads a scene with the manager and two hidden objects. The Visibility
 * components on those objects and the completions write to one shared journal, with the frame in
 * each entry. A test calls Show or Reset in frame 1, steps the engine on and compares the journal,
 * so a single comparison covers order, timing and repeats.
 */
#include "framework/UI/VOpeningManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "support/EngineFixture.h"

using engine::Scene;
using engine::SceneObject;
using engine::Time;
using testing::ElementsAre;
using testing::UnorderedElementsAre;
using VT::MANAGER::VOpeningManager;

namespace {

// Notes "<object>:<Show|Hide>@<frame>" whenever its object is shown or hidden.
class Visibility : public engine::Component {
public:
    explicit Visibility(std::vector<std::string>& journal) : journal_(journal) {}

protected:
    void OnEnable() override { Note("Show"); }
    void OnDisable() override { Note("Hide"); }

private:
    void Note(const char* what) {
        journal_.push_back(GetSceneObject().Name() + ":" + what + "@" +
                           std::to_string(Time::FrameCount()));
    }
    std::vector<std::string>& journal_;
};

class Opening : public testing_support::EngineFixture {
protected:
    Opening() {
        GetEngine().LoadScene([this](Scene& scene) {
            manager = &scene.CreateObject("Opening").AddComponent<VOpeningManager>();
            // Logo first in the scene, so the journal order is the manager's, not the scene's.
            manager->logo = &MakeHidden(scene, "Logo");
            manager->bg = &MakeHidden(scene, "Bg");
        });
        RunFrames(1);  // what follows starts in frame 1
    }
    // The journal must outlive the scene, whose teardown still writes to it.
    ~Opening() override { engine_.reset(); }

    SceneObject& MakeHidden(Scene& scene, const char* name) {
        SceneObject& object = scene.CreateObject(name);
        object.AddComponent<Visibility>(journal);
        // Done inside the scene's load callback, and it must leave no entry: the tests expect the
        // journal to begin with Bg:Show@1.
        object.SetActive(false);
        return object;
    }
    // The frame is read when the completion runs, not when it is made. Only the pointer to the
    // name is kept, so pass a literal. The inner brackets build a std::string first, since two
    // plain char pointers cannot be added.
    std::function<void()> Completion(const char* name) {
        return
            [this, name] { journal.push_back(name + ("@" + std::to_string(Time::FrameCount()))); };
    }
    // Steps one frame at a time until this frame is the current one; a frame already reached runs
    // nothing.
    void RunUntilFrame(std::uint64_t frame) {
        while (Time::FrameCount() < frame)
            RunFrames(1);
    }
    bool Shown() const { return manager->bg->ActiveSelf() && manager->logo->ActiveSelf(); }

    VOpeningManager* manager = nullptr;
    // As a member of the derived class it would be destroyed before the base's engine_, had the
    // destructor not reset that first.
    std::vector<std::string> journal;
};

// Shown in frame 1 at 1/60 s of scaled time; one second more ends in frame 61.
TEST_F(Opening, ShowsBgThenLogoForOneSecondThenHidesThemAndCompletesInTheSameFrame) {
    manager->Show(Completion("done"));
    EXPECT_THAT(journal, ElementsAre("Bg:Show@1", "Logo:Show@1"));
    RunUntilFrame(60);
    EXPECT_TRUE(Shown());
    RunFrames(1);
    EXPECT_THAT(journal,
                ElementsAre("Bg:Show@1", "Logo:Show@1", "Bg:Hide@61", "Logo:Hide@61", "done@61"));
    // Two more seconds, enough for another one-second wait to end and add entries.
    RunFrames(120);
    EXPECT_EQ(journal.size(), 5u) << "the completion runs once";
}

TEST_F(Opening, WithAnEmptyCompletionItOnlyShowsAndHides) {
    manager->Show({});
    RunUntilFrame(61);
    EXPECT_THAT(journal, ElementsAre("Bg:Show@1", "Logo:Show@1", "Bg:Hide@61", "Logo:Hide@61"));
}

TEST_F(Opening, AtTimeScaleZeroItStaysUntilTimeRunsAgain) {
    manager->Show(Completion("done"));
    // Set after Show, so a wait already under way has to follow the scale.
    Time::SetTimeScale(0.0f);
    RunUntilFrame(300);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(journal.size(), 2u);
    Time::SetTimeScale(1.0f);  // the remaining second runs in frames 301 to 360
    RunUntilFrame(359);
    EXPECT_TRUE(Shown());
    RunFrames(1);
    EXPECT_THAT(journal, ElementsAre("Bg:Show@1", "Logo:Show@1", "Bg:Hide@360", "Logo:Hide@360",
                                     "done@360"));
}

// Both waits run side by side: the one from frame 1 ends in frame 61 and hides the objects, the
// one from frame 31 ends in frame 91. The second call adds no Show or Hide entry, because the
// objects are still active in frame 31 and already hidden in frame 91.
TEST_F(Opening, ASecondShowMeanwhileCompletesOnItsOwnTimeWithTheObjectsHidden) {
    manager->Show(Completion("first"));
    RunUntilFrame(31);  // half a second later
    manager->Show(Completion("second"));
    RunUntilFrame(90);
    EXPECT_FALSE(manager->bg->ActiveSelf());
    EXPECT_FALSE(manager->logo->ActiveSelf());
    RunUntilFrame(200);
    EXPECT_THAT(journal, ElementsAre("Bg:Show@1", "Logo:Show@1", "Bg:Hide@61", "Logo:Hide@61",
                                     "first@61", "second@91"));
}

struct DropCase {
    const char* what;
    void (*interrupt)(SceneObject& managerObject);
};

class Interrupted : public Opening, public testing::WithParamInterface<DropCase> {};

TEST_P(Interrupted, DropsTheCompletion) {
    manager->Show(Completion("done"));
    RunUntilFrame(30);
    // Fetched before the interruption; manager is not used afterwards, since one case destroys its
    // object.
    SceneObject& managerObject = manager->GetSceneObject();
    GetParam().interrupt(managerObject);
    // Well past frame 61, in which the completion would have run.
    RunUntilFrame(200);
    EXPECT_THAT(journal, testing::Not(testing::Contains(testing::StartsWith("done"))))
        << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Opening, Interrupted,
                         testing::Values(DropCase{"deactivated, even if activated again",
                                                  [](SceneObject& object) {
                                                      object.SetActive(false);
                                                      object.SetActive(true);
                                                  }},
                                         DropCase{"destroyed", [](SceneObject& object) {
                                                      object.GetScene().Destroy(object);
                                                  }}));

TEST_F(Opening, ResetHidesBothAtOnce) {
    manager->bg->SetActive(true);
    manager->logo->SetActive(true);
    // Drops the two Show entries just made, so that only what Reset does is compared.
    journal.clear();
    manager->Reset();
    EXPECT_THAT(journal, UnorderedElementsAre("Bg:Hide@1", "Logo:Hide@1"));
    EXPECT_FALSE(manager->bg->ActiveSelf());
    EXPECT_FALSE(manager->logo->ActiveSelf());
}

}  // namespace
