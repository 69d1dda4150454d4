/*
 * Checks that VChildUtils destroys, activates and deactivates the direct children of an object.
 * The tests build small trees in which each child has an inactive grandchild, call one helper and
 * look at what is left. Destruction is checked only after a frame has run.
 */
#include <gtest/gtest.h>

#include "engine/core/Ref.h"
#include "framework/Utils/VChildUtils.h"
#include "support/EngineFixture.h"

using VT::UTILS::VChildUtils;

namespace {

class VChildUtilsTest : public testing_support::EngineFixture {
protected:
    engine::SceneObject& ParentWithChildren(int count) {
        engine::SceneObject& parent = GetScene().CreateObject("parent");
        for (int i = 0; i < count; ++i) {
            engine::SceneObject& child = GetScene().CreateObject("child", &parent);
            // Inactive from the start, so an activation that went deeper than the children would
            // show.
            GetScene().CreateObject("grandchild", &child).SetActive(false);
        }
        return parent;
    }
};

TEST_F(VChildUtilsTest, DestroyTakesOnlyTheChildrenThatExistedAtTheCall) {
    engine::SceneObject& parent = ParentWithChildren(3);
    VChildUtils::DestroyAllChild(parent.GetTransform());
    // Added after the call but before the frame, so a sweep that looked up the children only later
    // would take it too.
    engine::Ref<engine::SceneObject> late = &GetScene().CreateObject("late", &parent);
    RunFrames(1);
    // An assertion, because Child(0) below needs a child to exist.
    ASSERT_EQ(parent.ChildCount(), 1u);
    EXPECT_EQ(parent.Child(0), late.Get());
    // Three children with a grandchild each, the parent and late make 8 objects; only the parent
    // and late remain.
    EXPECT_EQ(GetScene().ObjectCount(), 2u) << "grandchildren went with their parents";
}

TEST_F(VChildUtilsTest, ArrayFormsVisitEveryParent) {
    engine::SceneObject& a = ParentWithChildren(2);
    engine::SceneObject& b = ParentWithChildren(1);
    engine::SceneObject* parents[] = {&a, &b};
    VChildUtils::DestroyAllChild(parents);
    RunFrames(1);
    EXPECT_EQ(a.ChildCount() + b.ChildCount(), 0u);
}

TEST_F(VChildUtilsTest, ActivationChangesDirectChildrenOnly) {
    engine::SceneObject& parent = ParentWithChildren(2);
    VChildUtils::DeactiveAllChild(parent.GetTransform());
    for (engine::SceneObject* child : parent.Children())
        EXPECT_FALSE(child->ActiveSelf());
    VChildUtils::ActiveAllChild(parent.GetTransform());
    for (engine::SceneObject* child : parent.Children()) {
        EXPECT_TRUE(child->ActiveSelf());
        EXPECT_FALSE(child->Child(0)->ActiveSelf()) << "a grandchild keeps its own flag";
    }
    // With no children the call has nothing to change and must leave the object's own flag alone.
    engine::SceneObject& lonely = GetScene().CreateObject("lonely");
    VChildUtils::DeactiveAllChild(lonely.GetTransform());
    EXPECT_TRUE(lonely.ActiveSelf());
}

}  // namespace
