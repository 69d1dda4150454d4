// The shared physics scene (bench/scene.json, bench/spawns.json): circles dropped into a static
// U container, stepped at 60 Hz, the step timed over a window once the board has had time to
// settle. Each (N, sleeping) runs twice: through the engine's layer (Rigidbody, CircleCollider
// and BoxCollider components in a headless engine, PhysicsWorld::Step with hook delivery) and
// through raw Box2D, so that the layer's overhead reads as the ratio of the two. Counters:
// mean_us and median_us per step, max_speed (m/s, at the end), max_overlap (m, between two
// circles, at the end), awake_at_end, allocs_in_window (heap allocations while timed, layer
// only; must be 0) and, for the layer, overhead (its mean over raw Box2D's mean).

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

struct Spawn {
    float x = 0.0f;
    float r = 0.0f;
};

struct BenchScene {
    float innerWidth = 0.0f;
    float wallThickness = 0.0f;
    float gravity = 0.0f;
    float dt = 0.0f;
    int spawnEvery = 0;
    float spawnBelowTop = 0.0f;
    float friction = 0.0f;
    float restitution = 0.0f;
    float density = 0.0f;
    int windowLength = 0;
    std::map<int, float> heights;
    std::vector<Spawn> spawns;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "physics bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after `"key":` at or after `from`; the files' format is fixed, so this is enough.
double Number(const std::string& text, const std::string& key, const std::filesystem::path& file,
              std::size_t from = 0) {
    std::size_t at = text.find("\"" + key + "\"", from);
    std::size_t colon = at == std::string::npos ? at : text.find(':', at);
    if (colon == std::string::npos) {
        std::fprintf(stderr, "physics bench: %s has no \"%s\"\n", file.c_str(), key.c_str());
        std::exit(1);
    }
    return std::strtod(text.c_str() + colon + 1, nullptr);
}

const BenchScene& Scene() {
    static const BenchScene scene = [] {
        std::filesystem::path dir = DROP_ELEVEN_BENCH_DIR;
        std::filesystem::path sceneFile = dir / "scene.json";
        std::filesystem::path spawnFile = dir / "spawns.json";
        std::string text = ReadFile(sceneFile);
        BenchScene s;
        s.innerWidth = static_cast<float>(Number(text, "innerWidth", sceneFile));
        s.wallThickness = static_cast<float>(Number(text, "wallThickness", sceneFile));
        s.gravity = static_cast<float>(Number(text, "gravity", sceneFile));
        s.dt = static_cast<float>(Number(text, "dt", sceneFile));
        s.spawnEvery = static_cast<int>(Number(text, "spawnEvery", sceneFile));
        s.spawnBelowTop = static_cast<float>(Number(text, "spawnBelowTop", sceneFile));
        s.friction = static_cast<float>(Number(text, "friction", sceneFile));
        s.restitution = static_cast<float>(Number(text, "restitution", sceneFile));
        s.density = static_cast<float>(Number(text, "density", sceneFile));
        s.windowLength = static_cast<int>(Number(text, "windowLen", sceneFile));
        std::size_t heights = text.find("\"heights\"");
        for (int n : {100, 200, 400})
            s.heights[n] = static_cast<float>(Number(text, std::to_string(n), sceneFile, heights));
        std::string list = ReadFile(spawnFile);
        for (std::size_t at = list.find("\"x\""); at != std::string::npos;
             at = list.find("\"x\"", at + 1)) {
            s.spawns.push_back({static_cast<float>(Number(list, "x", spawnFile, at)),
                                static_cast<float>(Number(list, "r", spawnFile, at))});
        }
        return s;
    }();
    return scene;
}

struct Result {
    std::vector<double> stepMicros;
    double maxSpeed = 0.0;
    double maxOverlap = 0.0;
    int awake = 0;
    long allocations = 0;
};

struct Circle {
    float x, y, r;
};

double MaxOverlap(const std::vector<Circle>& circles) {
    double worst = 0.0;
    for (std::size_t i = 0; i < circles.size(); ++i) {
        for (std::size_t j = i + 1; j < circles.size(); ++j) {
            double dx = circles[i].x - circles[j].x;
            double dy = circles[i].y - circles[j].y;
            double overlap = circles[i].r + circles[j].r - std::sqrt(dx * dx + dy * dy);
            worst = std::max(worst, overlap);
        }
    }
    return worst;
}

// The protocol shared by both runs: spawn every few steps, time the window.
template <class SpawnFn, class StepFn>
void Drive(int n, float height, Result& result, SpawnFn&& spawn, StepFn&& step) {
    const BenchScene& scene = Scene();
    int windowStart = std::max(2000, 10 * n + 1000);
    int windowEnd = windowStart + scene.windowLength;
    result.stepMicros.reserve(static_cast<std::size_t>(scene.windowLength));
    int spawned = 0;
    for (int i = 0; i < windowEnd; ++i) {
        if (i % scene.spawnEvery == 0 && spawned < n) {
            const Spawn& s = scene.spawns[static_cast<std::size_t>(spawned++)];
            spawn(s.x, height - scene.spawnBelowTop, s.r);
        }
        if (i == windowStart) result.allocations = testing_support::AllocationCount();
        if (i < windowStart) {
            step();
            continue;
        }
        auto begin = std::chrono::steady_clock::now();
        step();
        auto end = std::chrono::steady_clock::now();
        result.stepMicros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    }
    result.allocations = testing_support::AllocationCount() - result.allocations;
}

Result RunLayer(int n, bool sleep) {
    const BenchScene& scene = Scene();
    float height = scene.heights.at(n);
    Result result;
    testing_support::TempDir dir;
    {
        engine::HeadlessBackend backend;
        engine::Engine engine(backend, {dir.Path()});
        engine::PhysicsWorld& physics = engine.Physics();
        physics.SetGravity({0.0f, scene.gravity});
        physics.SetAllowSleeping(sleep);
        engine::Scene& world = engine.GetScene();

        float half = 0.5f * scene.innerWidth;
        float t = scene.wallThickness;
        auto wall = [&](float x, float y, float w, float h) {
            engine::SceneObject& object = world.CreateObject("Wall");
            object.SetActive(false);
            object.GetTransform().SetPosition({x, y, 0.0f});
            auto& box = object.AddComponent<engine::BoxCollider>();
            box.size = {w, h};
            box.friction = scene.friction;
            box.bounciness = scene.restitution;
            object.SetActive(true);
        };
        wall(0.0f, -0.5f * t, scene.innerWidth + 2.0f * t, t);
        wall(-half - 0.5f * t, 0.5f * height, t, height);
        wall(half + 0.5f * t, 0.5f * height, t, height);

        std::vector<engine::Ref<engine::SceneObject>> balls;
        balls.reserve(static_cast<std::size_t>(n));
        auto spawn = [&](float x, float y, float r) {
            // Made inactive and switched on once set up, so the body starts with its final shape.
            engine::SceneObject& ball = world.CreateObject("Ball");
            ball.SetActive(false);
            ball.GetTransform().SetPosition({x, y, 0.0f});
            auto& body = ball.AddComponent<engine::Rigidbody>();
            body.useAutoMass = true;
            body.linearDrag = 0.0f;
            body.angularDrag = 0.0f;
            auto& circle = ball.AddComponent<engine::CircleCollider>();
            circle.radius = r;
            circle.friction = scene.friction;
            circle.bounciness = scene.restitution;
            circle.density = scene.density;
            ball.SetActive(true);
            balls.emplace_back(&ball);
        };
        Drive(n, height, result, spawn, [&] { physics.Step(scene.dt); });

        std::vector<Circle> circles;
        for (const auto& ball : balls) {
            auto* body = ball->GetComponent<engine::Rigidbody>();
            result.maxSpeed =
                std::max(result.maxSpeed, static_cast<double>(body->LinearVelocity().Length()));
            result.awake += body->IsAwake() ? 1 : 0;
            engine::Vector3 p = ball->GetTransform().Position();
            circles.push_back(
                {p.x, p.y, ball->GetComponent<engine::CircleCollider>()->WorldRadius()});
        }
        result.maxOverlap = MaxOverlap(circles);
    }
    return result;
}

Result RunRaw(int n, bool sleep) {
    const BenchScene& scene = Scene();
    float height = scene.heights.at(n);
    Result result;
    b2World world({0.0f, scene.gravity});
    world.SetAllowSleeping(sleep);
    float half = 0.5f * scene.innerWidth;
    float t = scene.wallThickness;
    // One static body per wall, as the layer makes them, so both runs do the same work.
    auto wall = [&](float x, float y, float w, float h) {
        b2BodyDef bodyDef;
        bodyDef.position.Set(x, y);
        b2Body* body = world.CreateBody(&bodyDef);
        b2PolygonShape box;
        box.SetAsBox(0.5f * w, 0.5f * h);
        b2FixtureDef def;
        def.shape = &box;
        def.friction = scene.friction;
        def.restitution = scene.restitution;
        body->CreateFixture(&def);
    };
    wall(0.0f, -0.5f * t, scene.innerWidth + 2.0f * t, t);
    wall(-half - 0.5f * t, 0.5f * height, t, height);
    wall(half + 0.5f * t, 0.5f * height, t, height);

    std::vector<std::pair<b2Body*, float>> balls;
    auto spawn = [&](float x, float y, float r) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(x, y);
        b2Body* body = world.CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = r;
        b2FixtureDef fixture;
        fixture.shape = &circle;
        fixture.friction = scene.friction;
        fixture.restitution = scene.restitution;
        fixture.density = scene.density;
        body->CreateFixture(&fixture);
        balls.emplace_back(body, r);
    };
    Drive(n, height, result, spawn, [&] {
        world.Step(scene.dt, engine::PhysicsWorld::kVelocityIterations,
                   engine::PhysicsWorld::kPositionIterations);
    });

    std::vector<Circle> circles;
    for (auto [body, r] : balls) {
        result.maxSpeed =
            std::max(result.maxSpeed, static_cast<double>(body->GetLinearVelocity().Length()));
        result.awake += body->IsAwake() ? 1 : 0;
        circles.push_back({body->GetPosition().x, body->GetPosition().y, r});
    }
    result.maxOverlap = MaxOverlap(circles);
    return result;
}

std::map<std::pair<int, bool>, double>& RawMeans() {
    static std::map<std::pair<int, bool>, double> means;
    return means;
}

void Report(benchmark::State& state, Result& result, int n) {
    std::vector<double>& micros = result.stepMicros;
    double total = 0.0;
    for (double m : micros)
        total += m;
    double mean = total / static_cast<double>(micros.size());
    std::sort(micros.begin(), micros.end());
    std::size_t mid = micros.size() / 2;
    double median = micros.size() % 2 ? micros[mid] : 0.5 * (micros[mid - 1] + micros[mid]);
    state.SetIterationTime(total * 1e-6);
    state.counters["bodies"] = n;
    state.counters["mean_us"] = mean;
    state.counters["median_us"] = median;
    state.counters["max_speed"] = result.maxSpeed;
    state.counters["max_overlap"] = result.maxOverlap;
    state.counters["awake_at_end"] = result.awake;
}

void BM_PhysicsRaw(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    bool sleep = state.range(1) != 0;
    for (auto _ : state) {
        Result result = RunRaw(n, sleep);
        Report(state, result, n);
        double total = 0.0;
        for (double m : result.stepMicros)
            total += m;
        RawMeans()[{n, sleep}] = total / static_cast<double>(result.stepMicros.size());
    }
}

void BM_PhysicsLayer(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    bool sleep = state.range(1) != 0;
    for (auto _ : state) {
        Result result = RunLayer(n, sleep);
        Report(state, result, n);
        state.counters["allocs_in_window"] = static_cast<double>(result.allocations);
        auto raw = RawMeans().find({n, sleep});
        if (raw != RawMeans().end() && raw->second > 0.0)
            state.counters["overhead"] = state.counters["mean_us"] / raw->second;
    }
}

void Configurations(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"n", "sleep"});
    for (int n : {100, 200, 400}) {
        for (int sleep : {0, 1})
            bench->Args({n, sleep});
    }
    bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// Raw first: each layer run reads the matching raw mean for its overhead counter.
BENCHMARK(BM_PhysicsRaw)->Apply(Configurations);
BENCHMARK(BM_PhysicsLayer)->Apply(Configurations);

}  // namespace
