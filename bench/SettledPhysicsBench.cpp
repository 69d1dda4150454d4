// A board that has come to rest, through the engine's physics layer and through raw Box2D.
// Balls of random sizes are dropped one every 10 steps into a U 17 m wide, as in play, through
// the layer (Rigidbody and CircleCollider components, BoxCollider walls, in a headless engine)
// until the layer has put the whole pile to sleep. Both worlds are then built afresh from the
// poses of that pile: the layer's (which steps until it has put the pile to sleep again) and a
// raw Box2D world with the same walls and bodies, made asleep. Built the same way, the two
// Box2D worlds hold their bodies and contacts in the same order and the same memory layout; a
// world that lived through the drops steps its sleeping pile about a quarter slower in Box2D
// alone, which is not the layer's cost. The two are stepped in turn (which goes first swaps
// every step) and the reported time is the layer's median step; layer_over_raw is the ratio
// of the two medians. `asleep:1` times the sleeping pile (every body of both worlds must be
// asleep before and after the window); `asleep:0` times the same pile with sleeping switched
// off in both worlds (every body must stay awake), the cost an active board would have.

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/Ref.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

#include "BenchCheck.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kHalfWidth = 8.5f;
constexpr float kWallHeight = 34.0f;
constexpr float kFriction = 0.3f;
constexpr float kBounciness = 0.1f;
constexpr int kWindow = 3000;

struct Wall {
    float x, y, w, h;
};
constexpr Wall kWalls[] = {{0.0f, -0.5f, 2.0f * kHalfWidth + 2.0f, 1.0f},
                           {-kHalfWidth - 0.5f, 0.5f * kWallHeight, 1.0f, kWallHeight},
                           {kHalfWidth + 0.5f, 0.5f * kWallHeight, 1.0f, kWallHeight}};

struct Pose {
    float x, y, angle, radius;
};

class LayerPile {
public:
    // Drops `balls` balls one every 10 steps, as in play.
    explicit LayerPile(int balls) : engine_(backend_, {dir_.Path()}), physics_(engine_.Physics()) {
        AddWalls();
        std::mt19937 random(1);
        auto unit = [&random] { return static_cast<float>(random() >> 8) / 16777216.0f; };
        for (int i = 0; i < balls; ++i) {
            const float radius = 0.4f + 0.6f * unit();
            const float x = -kHalfWidth + radius + (2.0f * (kHalfWidth - radius)) * unit();
            AddBall({x, 32.0f, 0.0f, radius});
            for (int step = 0; step < 10; ++step)
                Step();
        }
    }
    // The balls placed at once at `poses`, as the raw pile is built.
    explicit LayerPile(const std::vector<Pose>& poses)
        : engine_(backend_, {dir_.Path()}), physics_(engine_.Physics()) {
        AddWalls();
        for (const Pose& pose : poses)
            AddBall(pose);
    }

    void Step() { physics_.Step(kStep); }
    void SetAllowSleeping(bool allow) { physics_.SetAllowSleeping(allow); }

    int Awake() const {
        int awake = 0;
        for (const auto& ball : balls_)
            awake += ball->GetComponent<engine::Rigidbody>()->IsAwake() ? 1 : 0;
        return awake;
    }
    int Count() const { return static_cast<int>(balls_.size()); }

    std::vector<Pose> Poses() const {
        std::vector<Pose> poses;
        for (const auto& ball : balls_) {
            engine::Vector3 p = ball->GetTransform().Position();
            float degrees = ball->GetTransform().EulerAngles().z;
            poses.push_back({p.x, p.y, degrees * b2_pi / 180.0f,
                             ball->GetComponent<engine::CircleCollider>()->WorldRadius()});
        }
        return poses;
    }

private:
    void AddWalls() {
        for (const Wall& wall : kWalls) {
            engine::SceneObject& object = engine_.GetScene().CreateObject("Wall");
            object.GetTransform().SetPosition({wall.x, wall.y, 0.0f});
            auto& box = object.AddComponent<engine::BoxCollider>();
            box.size = {wall.w, wall.h};
            box.friction = kFriction;
        }
    }
    void AddBall(const Pose& pose) {
        engine::SceneObject& ball = engine_.GetScene().CreateObject("Ball");
        ball.SetActive(false);
        ball.GetTransform().SetPosition({pose.x, pose.y, 0.0f});
        ball.GetTransform().SetEulerAngles({0.0f, 0.0f, pose.angle * 180.0f / b2_pi});
        ball.AddComponent<engine::Rigidbody>();
        auto& circle = ball.AddComponent<engine::CircleCollider>();
        circle.radius = pose.radius;
        circle.friction = kFriction;
        circle.bounciness = kBounciness;
        ball.SetActive(true);
        balls_.emplace_back(&ball);
    }

    testing_support::TempDir dir_;
    engine::HeadlessBackend backend_;
    engine::Engine engine_;
    engine::PhysicsWorld& physics_;
    std::vector<engine::Ref<engine::SceneObject>> balls_;
};

class RawPile {
public:
    RawPile(const std::vector<Pose>& poses, bool asleep) : world_({0.0f, -9.81f}) {
        world_.SetAllowSleeping(asleep);
        for (const Wall& wall : kWalls) {
            b2BodyDef def;
            def.position.Set(wall.x, wall.y);
            b2Body* body = world_.CreateBody(&def);
            b2PolygonShape box;
            box.SetAsBox(0.5f * wall.w - b2_polygonRadius, 0.5f * wall.h - b2_polygonRadius);
            b2FixtureDef fixture;
            fixture.shape = &box;
            fixture.friction = kFriction;
            body->CreateFixture(&fixture);
        }
        for (const Pose& pose : poses) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(pose.x, pose.y);
            def.angle = pose.angle;
            def.awake = !asleep;
            b2Body* body = world_.CreateBody(&def);
            b2CircleShape circle;
            circle.m_radius = pose.radius;
            b2FixtureDef fixture;
            fixture.shape = &circle;
            fixture.friction = kFriction;
            fixture.restitution = kBounciness;
            fixture.density = 1.0f;
            body->CreateFixture(&fixture);
            // The layer's default mass, so both solve the same pile.
            b2MassData mass;
            body->GetMassData(&mass);
            mass.I *= 1.0f / mass.mass;
            mass.mass = 1.0f;
            body->SetMassData(&mass);
            body->SetAngularDamping(0.05f);
            if (asleep) body->SetAwake(false);
            bodies_.push_back(body);
        }
    }

    void Step() {
        world_.Step(kStep, engine::PhysicsWorld::kVelocityIterations,
                    engine::PhysicsWorld::kPositionIterations);
    }
    int Awake() const {
        return static_cast<int>(std::count_if(bodies_.begin(), bodies_.end(),
                                              [](const b2Body* body) { return body->IsAwake(); }));
    }

private:
    b2World world_;
    std::vector<b2Body*> bodies_;
};

double Median(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    return micros[micros.size() / 2];
}

template <class StepFn>
double TimedMicros(StepFn&& step) {
    auto begin = std::chrono::steady_clock::now();
    step();
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - begin).count();
}

bool AsClaimed(benchmark::State& state, const char* world, int awake, int n, bool asleep) {
    const std::string counts = std::to_string(awake) + " of " + std::to_string(n);
    return bench::Require(state, asleep ? awake == 0 : awake == n,
                          std::string(world) + " pile: " + counts + " bodies awake, claimed " +
                              (asleep ? "all asleep" : "all awake"));
}

void BM_SettledPileThroughTheLayerAndRaw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool asleep = state.range(1) != 0;
    std::vector<Pose> poses;
    {
        LayerPile dropped(n);
        // Up to a minute for the pile to come to rest and fall asleep.
        for (int step = 0; step < 3600 && dropped.Awake() > 0; ++step)
            dropped.Step();
        if (!AsClaimed(state, "layer (settling)", dropped.Awake(), n, true)) return;
        poses = dropped.Poses();
    }
    LayerPile layer(poses);
    for (int step = 0; step < 600 && layer.Awake() > 0; ++step)
        layer.Step();
    if (!AsClaimed(state, "layer (rebuilt)", layer.Awake(), n, true)) return;
    if (!asleep) layer.SetAllowSleeping(false);
    RawPile raw(layer.Poses(), asleep);
    if (!AsClaimed(state, "layer", layer.Awake(), n, asleep) ||
        !AsClaimed(state, "raw", raw.Awake(), n, asleep))
        return;

    std::vector<double> rawMicros;
    std::vector<double> layerMicros;
    rawMicros.reserve(kWindow);
    layerMicros.reserve(kWindow);
    long allocations = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWindow; ++i) {
            const bool rawFirst = i % 2 == 0;
            if (rawFirst) rawMicros.push_back(TimedMicros([&] { raw.Step(); }));
            const long before = testing_support::AllocationCount();
            layerMicros.push_back(TimedMicros([&] { layer.Step(); }));
            allocations += testing_support::AllocationCount() - before;
            if (!rawFirst) rawMicros.push_back(TimedMicros([&] { raw.Step(); }));
        }
        state.SetIterationTime(Median(layerMicros) * 1e-6);
    }
    if (!AsClaimed(state, "layer", layer.Awake(), n, asleep) ||
        !AsClaimed(state, "raw", raw.Awake(), n, asleep))
        return;
    state.counters["bodies"] = n;
    state.counters["raw_median_us"] = Median(rawMicros);
    state.counters["layer_median_us"] = Median(layerMicros);
    state.counters["layer_over_raw"] = Median(layerMicros) / Median(rawMicros);
    state.counters["allocs_in_window"] = static_cast<double>(allocations);
}

BENCHMARK(BM_SettledPileThroughTheLayerAndRaw)
    ->ArgNames({"n", "asleep"})
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({200, 1})
    ->Args({200, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
