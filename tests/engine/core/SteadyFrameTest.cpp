#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/Event.h"
#include "engine/core/NextFrame.h"
#include "engine/core/WaitForSeconds.h"
#include "support/EngineFixture.h"

// Counts every heap allocation of this test program, so a test can watch a window of frames.
namespace {
std::atomic<long> allocations{0};
}

// The replacements pair malloc with free, which g++ cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t bytes) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
// The nothrow forms too (std::stable_sort's buffer uses them): otherwise the sanitizer's own
// operator new pairs with the free above and reports a mismatch.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(bytes == 0 ? 1 : bytes);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
// Other test files of this program count allocations through this.
long TestAllocations() {
    return allocations.load();
}
#pragma GCC diagnostic pop

namespace {

// Busy in the ways steady play is: per-frame hooks, waits of both kinds, short tasks started
// every frame, an event raised, objects switched on and off as pools do.
class Busy : public engine::Component {
public:
    engine::Event onTick;
    int ticks = 0;
    void Tick() { ++ticks; }

protected:
    void OnStart() override {
        onTick.Subscribe(this, &Busy::Tick);
        StartTask(Waiting());
    }
    void OnUpdate() override {
        onTick.Raise();
        StartTask(OneFrame());
        if (engine::SceneObject* child = GetSceneObject().Child(0))
            child->SetActive(ticks % 2 == 0);
    }

private:
    engine::Task Waiting() {
        for (;;)
            co_await engine::WaitForSeconds(0.1);
    }
    engine::Task OneFrame() { co_await engine::NextFrame(); }
};

class SteadyFrame : public testing_support::EngineFixture {};

TEST_F(SteadyFrame, AllocatesNothingOnceWarm) {
    GetEngine().LoadScene([](engine::Scene& scene) {
        for (int i = 0; i < 50; ++i) {
            engine::SceneObject& object = scene.CreateObject("busy");
            object.AddComponent<Busy>();
            scene.CreateObject("child", &object);
        }
    });
    RunFrames(120);
    long before = allocations.load();
    RunFrames(600);
    EXPECT_EQ(allocations.load() - before, 0) << "heap allocations in 600 steady frames";
}

}  // namespace
