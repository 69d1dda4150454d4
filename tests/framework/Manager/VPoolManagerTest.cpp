/*
 * Runs a pool manager inside a real engine scene and checks how it fills, lends and takes back
 * copies under string keys. A test makes its containers first, then passes pool records to
 * MakeManager, and from there works only through Get and Return. The results are read from the
 * containers: child order tells which copy was handed out, and child count tells whether a new one
 * had to be made. Bad set-ups, such as a repeated or unknown key, are checked through the log and
 * the exceptions they cause.
 */
#include "framework/Manager/VPoolManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/core/Scene.h"
#include "support/EngineFixture.h"

using engine::Quaternion;
using engine::SceneObject;
using engine::Vector3;
using VT::MANAGER::VPoolManager;

namespace {

// Has no behaviour: it gives Get<Coin> a component to find on each copy.
class Coin : public engine::Component {};

// The factory keeps its own copy of the name, because it runs after this function has returned. It
// must create the object under the given parent, since the tests find copies through their
// container.
engine::Template Named(std::string name) {
    return engine::Template(name,
                            [name](engine::Scene& scene, SceneObject* parent) -> SceneObject& {
                                SceneObject& copy = scene.CreateObject(name, parent);
                                copy.AddComponent<Coin>();
                                return copy;
                            });
}

class PoolManager : public testing_support::EngineFixture {
protected:
    // Existing children are made active and named Existing0, Existing1 and so on, so they can be
    // told from pool copies by name as well as by state.
    SceneObject& Container(const std::string& name, int existingChildren = 0) {
        SceneObject& container = GetScene().CreateObject(name);
        for (int i = 0; i < existingChildren; ++i)
            GetScene().CreateObject("Existing" + std::to_string(i), &container);
        return container;
    }

    // Copies are named after the key, so key "coin" gives objects called "coin copy".
    VPoolManager::PoolObject Pool(std::string key, int size, SceneObject& container,
                                  bool clearOnStart = true) {
        VPoolManager::PoolObject pool;
        pool.Key = key;
        pool.poolSize = size;
        pool.clearOnStart = clearOnStart;
        pool.poolObject = Named(key + " copy");
        pool.Container = container;
        return pool;
    }

    // The manager is created with its pools authored, as a scene load would.
    VPoolManager& MakeManager(std::vector<VPoolManager::PoolObject> pools) {
        // The pools have to be assigned before EndBatch: callers expect the copies to exist as
        // soon as this returns, and a manager set up with an empty list would make none.
        GetScene().BeginBatch();
        VPoolManager& manager = GetScene().CreateObject("Pools").AddComponent<VPoolManager>();
        manager.pools = std::move(pools);
        GetScene().EndBatch();
        return manager;
    }
};

TEST_F(PoolManager, MakesEachPoolsCopiesInactiveAndHandsThemOutPlacedInQueueOrder) {
    SceneObject& coins = Container("Coins");
    SceneObject& gems = Container("Gems");
    VPoolManager& manager = MakeManager({Pool("coin", 2, coins), Pool("gem", 1, gems)});
    EXPECT_EQ(VPoolManager::Instance(), &manager);
    // The counts are asserted, not just expected, because the lines below index into the children.
    ASSERT_EQ(coins.ChildCount(), 2u);
    ASSERT_EQ(gems.ChildCount(), 1u);
    EXPECT_FALSE(coins.Child(0)->ActiveSelf());
    EXPECT_FALSE(coins.Child(1)->ActiveSelf());
    EXPECT_EQ(gems.Child(0)->Name(), "gem copy");

    const Quaternion turned = Quaternion::Euler(0.0f, 0.0f, 90.0f);
    Coin* first = manager.Get<Coin>("coin", {1.0f, 2.0f, 0.0f}, turned);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(&first->GetSceneObject(), coins.Child(0));
    EXPECT_TRUE(first->GetSceneObject().ActiveSelf());
    EXPECT_EQ(first->GetTransform().Position(), (Vector3{1.0f, 2.0f, 0.0f}));
    // The angle has been through a quaternion and back, so it is compared with a tolerance instead
    // of exactly.
    EXPECT_NEAR(first->GetTransform().EulerAngles().z, 90.0f, 1e-3f);
    EXPECT_EQ(&manager.Get<Coin>("coin", {}, Quaternion::Identity())->GetSceneObject(),
              coins.Child(1));

    // Empty: one more copy under its own container; then a returned one comes back first.
    Coin* third = manager.Get<Coin>("coin", {}, Quaternion::Identity());
    EXPECT_EQ(coins.ChildCount(), 3u);
    EXPECT_EQ(third->GetSceneObject().Parent(), &coins);
    // All three copies are out here, so the queue holds only the returned one. The count staying
    // at 3 shows that the next Get reused it and made no fourth.
    manager.Return("coin", *coins.Child(0));
    EXPECT_FALSE(coins.Child(0)->ActiveSelf());
    EXPECT_EQ(&manager.Get<Coin>("coin", {}, Quaternion::Identity())->GetSceneObject(),
              coins.Child(0));
    EXPECT_EQ(coins.ChildCount(), 3u);
    EXPECT_EQ(gems.ChildCount(), 1u) << "the pools stay apart";
}

TEST_F(PoolManager, APoolOfSizeZeroMakesItsFirstCopyOnTheFirstGet) {
    SceneObject& coins = Container("Coins");
    // Size 0 still registers the key, so Get makes a copy where an unregistered key would throw.
    VPoolManager& manager = MakeManager({Pool("coin", 0, coins)});
    EXPECT_EQ(coins.ChildCount(), 0u);
    Coin* coin = manager.Get<Coin>("coin", {}, Quaternion::Identity());
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coins.ChildCount(), 1u);
    EXPECT_TRUE(coin->GetSceneObject().ActiveSelf());
}

TEST_F(PoolManager, ClearOnStartDecidesWhetherTheContainersChildrenStay) {
    SceneObject& cleared = Container("Cleared", 2);
    SceneObject& kept = Container("Kept", 2);
    VPoolManager& manager = MakeManager({Pool("a", 1, cleared, true), Pool("b", 1, kept, false)});
    RunFrames(1);  // destruction happens at the end of the frame
    // The cleared container goes from two children to one, the new copy. The kept one has 2 + 1 =
    // 3, with its copy last.
    ASSERT_EQ(cleared.ChildCount(), 1u);
    EXPECT_EQ(cleared.Child(0)->Name(), "a copy");
    ASSERT_EQ(kept.ChildCount(), 3u);
    EXPECT_EQ(kept.Child(0)->Name(), "Existing0");
    EXPECT_TRUE(kept.Child(0)->ActiveSelf()) << "kept children are not part of the pool";
    // The kept children are never handed out: only copies are.
    EXPECT_EQ(manager.Get<Coin>("b", {}, Quaternion::Identity())->GetSceneObject().Name(),
              "b copy");
    // The single prepared copy is already out, so this Get makes another and the count goes from 3
    // to 4, although two Existing children are there.
    EXPECT_EQ(manager.Get<Coin>("b", {}, Quaternion::Identity())->GetSceneObject().Name(),
              "b copy");
    EXPECT_EQ(kept.ChildCount(), 4u);
}

TEST_F(PoolManager, AKeyWithNoPoolThrowsAndNothingIsHandedOutOrTakenBack) {
    SceneObject& coins = Container("Coins");
    VPoolManager& manager = MakeManager({Pool("coin", 1, coins)});
    SceneObject& stranger = GetScene().CreateObject("Stranger");
    // Other case and a trailing blank are enough to miss the pool: keys must match exactly.
    for (const char* key : {"Coin", "coin ", ""}) {
        SCOPED_TRACE(std::string("key \"") + key + "\"");
        try {
            manager.Get<Coin>(key, {}, Quaternion::Identity());
            // Without this line a call that returned normally would pass unnoticed, since the
            // checks sit in the catch block. It does not end the test, so the remaining keys are
            // still tried.
            ADD_FAILURE() << "Get did not throw";
        } catch (const std::out_of_range& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("PoolDictionary doesn't contain key: ") + key);
        }
        try {
            manager.Return(key, stranger);
            ADD_FAILURE() << "Return did not throw";
        } catch (const std::out_of_range& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("PoolDictionary doesn't contain key: ") + key);
        }
    }
    EXPECT_TRUE(stranger.ActiveSelf()) << "a failed Return leaves the object alone";
    EXPECT_FALSE(coins.Child(0)->ActiveSelf()) << "a failed Get hands nothing out";
    EXPECT_EQ(coins.ChildCount(), 1u);
}

TEST_F(PoolManager, ASecondPoolUnderTheSameKeyStopsTheSetUpThere) {
    SceneObject& first = Container("First");
    SceneObject& twin = Container("Twin");
    SceneObject& after = Container("After");
    // Capture has to begin before MakeManager, because the duplicate is reported while the pools
    // are being set up.
    engine::LogCapture log;
    VPoolManager& manager =
        MakeManager({Pool("coin", 1, first), Pool("coin", 1, twin), Pool("gem", 1, after)});
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "coin"));
    EXPECT_EQ(after.ChildCount(), 0u) << "entries after the duplicate get no pool";
    EXPECT_THROW(manager.Get<Coin>("gem", {}, Quaternion::Identity()), std::out_of_range);
    // The first pool under the key works as it was made.
    EXPECT_EQ(&manager.Get<Coin>("coin", {}, Quaternion::Identity())->GetSceneObject(),
              first.Child(0));
}

TEST_F(PoolManager, TheManagerCreatedLastIsTheInstance) {
    SceneObject& coins = Container("Coins");
    VPoolManager& older = MakeManager({Pool("coin", 0, coins)});
    VPoolManager& newer = MakeManager({});
    EXPECT_NE(&older, &newer);
    EXPECT_EQ(VPoolManager::Instance(), &newer);
    GetScene().Destroy(newer.GetSceneObject());
    RunFrames(1);
    // The older manager is still in the scene, yet Instance does not fall back to it.
    EXPECT_EQ(VPoolManager::Instance(), nullptr) << "a destroyed manager reads as none";
}

}  // namespace
