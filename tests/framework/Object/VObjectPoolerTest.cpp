#include "framework/Object/VObjectPooler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/core/Template.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

using engine::SceneObject;
using testing::ElementsAre;
using VT::LIBRARY::VObjectPooler;

namespace {

class Marker : public engine::Component {};

// A pooler whose scene object has `authored` children (named A, B, C, ...) at its creation;
// its template makes objects named "Copy" that carry a Marker.
class ObjectPooler : public testing_support::EngineFixture {
protected:
    VObjectPooler& MakePooler(int authored) {
        engine::Scene& scene = GetScene();
        scene.BeginBatch();
        root_ = &scene.CreateObject("Pool");
        for (int i = 0; i < authored; ++i)
            scene.CreateObject(std::string(1, static_cast<char>('A' + i)), root_);
        VObjectPooler& pooler = root_->AddComponent<VObjectPooler>();
        pooler.poolObject =
            engine::Template("Copy", [](engine::Scene& s, SceneObject* parent) -> SceneObject& {
                SceneObject& copy = s.CreateObject("Copy", parent);
                copy.AddComponent<Marker>();
                return copy;
            });
        scene.EndBatch();
        return pooler;
    }

    // Takes `count` objects and gives their names, checking each comes out active.
    std::vector<std::string> Take(VObjectPooler& pooler, int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            SceneObject& object = pooler.Get();
            EXPECT_TRUE(object.ActiveSelf()) << object.Name();
            names.push_back(object.Name());
        }
        return names;
    }

    std::vector<bool> ChildrenActive() const {
        std::vector<bool> active;
        for (SceneObject* child : root_->Children())
            active.push_back(child->ActiveSelf());
        return active;
    }

    SceneObject* root_ = nullptr;
};

TEST_F(ObjectPooler, AuthoredChildrenStartFreeAndGoOutInChildOrderBeforeAnyCopy) {
    VObjectPooler& pooler = MakePooler(3);
    EXPECT_THAT(ChildrenActive(), ElementsAre(false, false, false));
    EXPECT_EQ(pooler.FreeCount(), 3u);

    EXPECT_THAT(Take(pooler, 3), ElementsAre("A", "B", "C"));
    EXPECT_EQ(root_->ChildCount(), 3u) << "no copy while authored children were free";
    // Empty now: each Get makes exactly one copy, under the pooler, handed out active.
    EXPECT_THAT(Take(pooler, 2), ElementsAre("Copy", "Copy"));
    ASSERT_EQ(root_->ChildCount(), 5u);
    EXPECT_EQ(root_->Child(4)->Parent(), root_);
    EXPECT_NE(root_->Child(3), root_->Child(4));
    EXPECT_THAT(ChildrenActive(), ElementsAre(true, true, true, true, true));
    EXPECT_EQ(pooler.FreeCount(), 0u);
}

TEST_F(ObjectPooler, ReturnedObjectsComeBackFirstInFirstOut) {
    VObjectPooler& pooler = MakePooler(0);
    SceneObject& first = pooler.Get();
    SceneObject& second = pooler.Get();
    pooler.Return(second);
    EXPECT_FALSE(second.ActiveSelf());
    // Returned into an empty queue: the very next one handed out.
    EXPECT_EQ(&pooler.Get(), &second);
    pooler.Return(first);
    pooler.Return(second);
    EXPECT_EQ(&pooler.Get(), &first);
    EXPECT_EQ(&pooler.Get(), &second);
    EXPECT_EQ(root_->ChildCount(), 2u) << "reuse made no copies";
}

TEST_F(ObjectPooler, ClearFreesEveryChildInChildOrderWhateverWasInUseOrReturned) {
    VObjectPooler& pooler = MakePooler(3);
    SceneObject& a = pooler.Get();
    pooler.Get();
    SceneObject& c = pooler.Get();
    pooler.Get();  // a copy, the fourth child
    pooler.Return(c);
    pooler.Return(a);  // the queue now holds C, A

    pooler.Clear();
    EXPECT_THAT(ChildrenActive(), ElementsAre(false, false, false, false));
    EXPECT_EQ(pooler.FreeCount(), 4u) << "the old queue's entries were dropped, not kept twice";
    EXPECT_THAT(Take(pooler, 5), ElementsAre("A", "B", "C", "Copy", "Copy"));
    EXPECT_EQ(root_->ChildCount(), 5u);
}

TEST_F(ObjectPooler, GetOfAComponentGivesTheHandedOutObjectsOrNull) {
    VObjectPooler& pooler = MakePooler(1);
    // The authored child has no Marker; the copy made next has one.
    EXPECT_EQ(pooler.Get<Marker>(), nullptr);
    EXPECT_TRUE(root_->Child(0)->ActiveSelf()) << "handed out all the same";
    Marker* marker = pooler.Get<Marker>();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetSceneObject().Parent(), root_);
    EXPECT_TRUE(marker->GetSceneObject().ActiveSelf());
}

TEST_F(ObjectPooler, AFreeObjectDestroyedMeanwhileIsNeverHandedOut) {
    VObjectPooler& pooler = MakePooler(2);
    GetScene().Destroy(*root_->Child(0));
    RunFrames(1);
    EXPECT_EQ(pooler.Get().Name(), "B");
    EXPECT_EQ(pooler.Get().Name(), "Copy");
}

TEST_F(ObjectPooler, SteadyReuseAllocatesNothing) {
    VObjectPooler& pooler = MakePooler(0);
    std::vector<SceneObject*> inUse(40);
    // Play takes and returns objects between frames; a few rounds warm every list involved.
    auto round = [&] {
        for (SceneObject*& object : inUse)
            object = &pooler.Get();
        RunFrames(1);
        for (SceneObject* object : inUse)
            pooler.Return(*object);
        RunFrames(1);
    };
    for (int i = 0; i < 3; ++i)
        round();
    const long before = testing_support::AllocationCount();
    for (int i = 0; i < 100; ++i)
        round();
    EXPECT_EQ(testing_support::AllocationCount() - before, 0);
    EXPECT_EQ(root_->ChildCount(), 40u);
}

}  // namespace
