// The shared physics scene (bench/scene.json, bench/spawns.json): circles dropped into a static
// U container, stepped at 60 Hz, the step timed over a window once the board has had time to
// settle. Each (N, sleeping) builds the scene twice, through raw Box2D and through the engine's
// layer (Rigidbody, CircleCollider and BoxCollider components in a headless engine,
// PhysicsWorld::Step with hook delivery), and steps the two in turn, swapping which goes first
// at every step: a busy machine's drift then falls on both alike, and the layer's overhead reads
// as the ratio of the two medians (layer_over_raw). The reported time is the layer's median
// step. Before and after timing, both worlds must hold all N bodies inside the container (and,
// without sleeping, all awake); otherwise the run stops with an error. Counters per world (raw_,
// layer_): median_us and mean_us per step, awake at the start and end of the window, max_speed
// (m/s) and max_overlap (m, between two circles) at the end, allocs_in_window (what the heap
// counter saw during the timed steps: Box2D's own use shows in both). With sleeping, the layer's
// own settling of trembling piles is part of its figure: compare the awake counts.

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

#include "BenchCheck.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

// One circle to drop: its horizontal position and radius. The height is not stored, because it
// depends on the container chosen for the run.
struct Spawn {
    float x = 0.0f;
    float r = 0.0f;
};

// The parsed scene file plus the spawn list. heights maps a body count to the container height
// used for it, so each count that is run needs an entry there.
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

// Ends the process with status 1 when the file cannot be opened: without its input no
// configuration can run.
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
    // The quotes are part of the search, so a short key such as x cannot match inside a longer
    // one. A missing key leaves npos in colon and ends the process. From the text "dt": 0.5,
    // strtod starts just past the colon, skips the blank and stops at the comma, giving 0.5.
    std::size_t at = text.find("\"" + key + "\"", from);
    std::size_t colon = at == std::string::npos ? at : text.find(':', at);
    if (colon == std::string::npos) {
        std::fprintf(stderr, "physics bench: %s has no \"%s\"\n", file.c_str(), key.c_str());
        std::exit(1);
    }
    return std::strtod(text.c_str() + colon + 1, nullptr);
}

// The files are read once, at the first call; later calls return the same constant object. Step
// calls this inside the timed section, which is cheap only because the worlds' constructors have
// already forced the load.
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
        // The heights are looked up from this position on, so the same number used as a key
        // earlier in the file is not taken. If "heights" is absent the position is npos, the
        // lookups find nothing and Number ends the process.
        std::size_t heights = text.find("\"heights\"");
        for (int n : {100, 200, 400})
            s.heights[n] = static_cast<float>(Number(text, std::to_string(n), sceneFile, heights));
        std::string list = ReadFile(spawnFile);
        // Each "x" key marks one spawn entry. The radius is searched for from that position
        // onward, so "r" has to come after "x" within an entry; otherwise the radius of the next
        // entry would be read.
        for (std::size_t at = list.find("\"x\""); at != std::string::npos;
             at = list.find("\"x\"", at + 1)) {
            s.spawns.push_back({static_cast<float>(Number(list, "x", spawnFile, at)),
                                static_cast<float>(Number(list, "r", spawnFile, at))});
        }
        return s;
    }();
    return scene;
}

struct Circle {
    float x, y, r;
};

// Deepest penetration over all pairs. Two circles of radius 0.5 with centres 0.9 apart overlap by
// 0.1; separated pairs give a negative value and leave the result at 0. The work is quadratic (400
// circles make 79,800 pairs), so it belongs outside the timed steps.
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

/// What a world holds at one moment.
struct Snapshot {
    int bodies = 0;
    int awake = 0;
    int outside = 0;  // centres out of the container: a body that went through a wall
    double maxSpeed = 0.0;
    double maxOverlap = 0.0;
};

// The common form into which both worlds copy their bodies, so that Summarise applies the same
// tests and arithmetic to each.
struct BodyState {
    float x, y, r, speed;
    bool awake;
};

// Works in container coordinates: x is 0 midway between the walls and y is 0 at the top of the
// floor.
Snapshot Summarise(const std::vector<BodyState>& bodies, float height) {
    const BenchScene& scene = Scene();
    const float half = 0.5f * scene.innerWidth;
    Snapshot snapshot;
    std::vector<Circle> circles;
    circles.reserve(bodies.size());
    for (const BodyState& body : bodies) {
        ++snapshot.bodies;
        snapshot.awake += body.awake ? 1 : 0;
        // Tests the centre only, so a circle pressed slightly into a wall still counts as inside.
        // The upper bound matters too, as the container has no lid.
        if (std::fabs(body.x) > half || body.y < 0.0f || body.y > height) ++snapshot.outside;
        snapshot.maxSpeed = std::max(snapshot.maxSpeed, static_cast<double>(body.speed));
        circles.push_back({body.x, body.y, body.r});
    }
    snapshot.maxOverlap = MaxOverlap(circles);
    return snapshot;
}

// The baseline: Box2D called directly, with the geometry, materials and spawn positions that
// LayerWorld uses. A change to one constructor or Spawn must be mirrored in the other, or the
// ratio of their times stops measuring the layer.
class RawWorld {
public:
    RawWorld(float height, bool sleep) : height_(height), world_({0.0f, Scene().gravity}) {
        const BenchScene& scene = Scene();
        world_.SetAllowSleeping(sleep);
        float half = 0.5f * scene.innerWidth;
        float t = scene.wallThickness;
        // One static body per wall, as the layer makes them, so both runs do the same work.
        auto wall = [&](float x, float y, float w, float h) {
            b2BodyDef bodyDef;
            bodyDef.position.Set(x, y);
            b2Body* body = world_.CreateBody(&bodyDef);
            b2PolygonShape box;
            // SetAsBox takes half extents, hence the halving of full width and height.
            box.SetAsBox(0.5f * w, 0.5f * h);
            b2FixtureDef def;
            def.shape = &box;
            def.friction = scene.friction;
            def.restitution = scene.restitution;
            body->CreateFixture(&def);
        };
        // The floor's centre lies half a thickness below zero, which puts its top at y = 0, and it
        // runs on under both walls. With an inner width of 10 and a thickness of 1 it spans x from
        // -6 to 6, and the left wall spans -6 to -5, so the corners have no gap.
        wall(0.0f, -0.5f * t, scene.innerWidth + 2.0f * t, t);
        wall(-half - 0.5f * t, 0.5f * height, t, height);
        wall(half + 0.5f * t, 0.5f * height, t, height);
    }

    void Spawn(float x, float y, float r) {
        const BenchScene& scene = Scene();
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(x, y);
        b2Body* body = world_.CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = r;
        b2FixtureDef fixture;
        fixture.shape = &circle;
        fixture.friction = scene.friction;
        fixture.restitution = scene.restitution;
        fixture.density = scene.density;
        // Box2D copies the shape into the fixture, so the local circle may go out of scope. It
        // also derives the body's mass from the density here.
        body->CreateFixture(&fixture);
        // The pointer is borrowed: world_ owns the body and nothing here destroys it before the
        // world goes. The radius is kept beside it for the overlap figure.
        balls_.emplace_back(body, r);
    }

    void Step() {
        // The iteration counts come from PhysicsWorld's own constants, so a change to them there
        // reaches this baseline as well.
        world_.Step(Scene().dt, engine::PhysicsWorld::kVelocityIterations,
                    engine::PhysicsWorld::kPositionIterations);
    }

    Snapshot Take() const {
        std::vector<BodyState> bodies;
        for (auto [body, r] : balls_) {
            bodies.push_back({body->GetPosition().x, body->GetPosition().y, r,
                              body->GetLinearVelocity().Length(), body->IsAwake()});
        }
        return Summarise(bodies, height_);
    }

private:
    float height_;
    b2World world_;
    std::vector<std::pair<b2Body*, float>> balls_;
};

// The same board built from engine components. Steps go straight to the physics world, without
// running whole engine frames, so the rest of a frame does not enter the figure.
class LayerWorld {
public:
    LayerWorld(float height, bool sleep)
        : height_(height), engine_(backend_, {dir_.Path()}), physics_(engine_.Physics()) {
        const BenchScene& scene = Scene();
        physics_.SetGravity({0.0f, scene.gravity});
        physics_.SetAllowSleeping(sleep);
        float half = 0.5f * scene.innerWidth;
        float t = scene.wallThickness;
        auto wall = [&](float x, float y, float w, float h) {
            engine::SceneObject& object = engine_.GetScene().CreateObject("Wall");
            // Off while the collider's size and material are set, as in Spawn, so that it is
            // switched on with its final values.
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
    }

    void Spawn(float x, float y, float r) {
        const BenchScene& scene = Scene();
        // Made inactive and switched on once set up, so the body starts with its final shape.
        engine::SceneObject& ball = engine_.GetScene().CreateObject("Ball");
        ball.SetActive(false);
        ball.GetTransform().SetPosition({x, y, 0.0f});
        auto& body = ball.AddComponent<engine::Rigidbody>();
        // Mass is left to the circle's density and both drags are zero, matching the raw body,
        // whose definition keeps Box2D's default damping of zero.
        body.useAutoMass = true;
        body.linearDrag = 0.0f;
        body.angularDrag = 0.0f;
        auto& circle = ball.AddComponent<engine::CircleCollider>();
        circle.radius = r;
        circle.friction = scene.friction;
        circle.bounciness = scene.restitution;
        circle.density = scene.density;
        ball.SetActive(true);
        balls_.emplace_back(&ball);
    }

    void Step() { physics_.Step(Scene().dt); }

    Snapshot Take() const {
        std::vector<BodyState> bodies;
        for (const auto& ball : balls_) {
            auto* body = ball->GetComponent<engine::Rigidbody>();
            engine::Vector3 p = ball->GetTransform().Position();
            // The radius is the one the collider reports in world space, not the spawn value, so
            // the overlap figure follows the shape the layer works with.
            bodies.push_back({p.x, p.y, ball->GetComponent<engine::CircleCollider>()->WorldRadius(),
                              body->LinearVelocity().Length(), body->IsAwake()});
        }
        return Summarise(bodies, height_);
    }

private:
    float height_;
    // Declaration order matters from here down: the engine is built from the directory and the
    // backend, and physics_ refers into the engine. Destruction runs in reverse, so the ball
    // references go first and the backend and directory outlast the engine.
    testing_support::TempDir dir_;
    engine::HeadlessBackend backend_;
    engine::Engine engine_;
    engine::PhysicsWorld& physics_;
    std::vector<engine::Ref<engine::SceneObject>> balls_;
};

struct Timings {
    double median = 0.0;
    double mean = 0.0;
};

// Sorts the caller's samples in place, so their order in time is lost afterwards. The vector must
// not be empty: the mean divides by its size and the median indexes into it.
Timings TimingsOf(std::vector<double>& micros) {
    Timings t;
    for (double m : micros)
        t.mean += m;
    t.mean /= static_cast<double>(micros.size());
    std::sort(micros.begin(), micros.end());
    std::size_t mid = micros.size() / 2;
    // An even count averages the two middle samples: 1, 2, 4, 10 gives a median of 3, while the
    // mean is 4.25. One slow step therefore moves the mean much more than the median.
    t.median = micros.size() % 2 ? micros[mid] : 0.5 * (micros[mid - 1] + micros[mid]);
    return t;
}

// Returns the elapsed time in microseconds on a monotonic clock, so adjusting the system time
// during a run cannot distort a sample.
template <class StepFn>
double TimedStep(StepFn&& step) {
    auto begin = std::chrono::steady_clock::now();
    step();
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - begin).count();
}

// The board each world must hold over the whole window.
bool BoardAsClaimed(benchmark::State& state, const char* world, const Snapshot& board, int n,
                    bool sleep) {
    const std::string name = world;
    // Counts are checked before positions, and the awake test applies only with sleeping off,
    // since resting bodies are expected to fall asleep otherwise.
    return bench::Require(state, board.bodies == n,
                          name + " world holds " + std::to_string(board.bodies) + " of " +
                              std::to_string(n) + " bodies") &&
           bench::Require(state, board.outside == 0,
                          name + " world: " + std::to_string(board.outside) +
                              " bodies out of the container") &&
           bench::Require(state, sleep || board.awake == n,
                          name + " world: " + std::to_string(board.awake) + " of " +
                              std::to_string(n) + " bodies awake without sleeping");
}

// The prefix keeps the two worlds' counters apart in one result row. Speed and overlap are taken
// from the end snapshot only; the awake count is given for both ends because with sleeping on it
// can change during the window.
void Counters(benchmark::State& state, const std::string& prefix, const Timings& timings,
              const Snapshot& start, const Snapshot& end) {
    state.counters[prefix + "median_us"] = timings.median;
    state.counters[prefix + "mean_us"] = timings.mean;
    state.counters[prefix + "awake_at_start"] = start.awake;
    state.counters[prefix + "awake_at_end"] = end.awake;
    state.counters[prefix + "max_speed"] = end.maxSpeed;
    state.counters[prefix + "max_overlap"] = end.maxOverlap;
}

// Fills both worlds in lockstep, checks them, times the window, then checks again before
// publishing any counter. The snapshots are taken outside the timed steps, so their cost is in no
// sample.
void BM_PhysicsRawAndLayerInTurn(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool sleep = state.range(1) != 0;
    const BenchScene& scene = Scene();
    const float height = scene.heights.at(n);
    RawWorld raw(height, sleep);
    LayerWorld layer(height, sleep);

    // Gives 2000 steps for 100 bodies, 3000 for 200 and 5000 for 400. All bodies must be in before
    // this ends: at one spawn every 10 steps, the last of 400 would enter at step 3990 and leave
    // about 1000 steps to settle. A much longer interval would fail the body count check.
    const int windowStart = std::max(2000, 10 * n + 1000);
    int spawned = 0;
    for (int i = 0; i < windowStart; ++i) {
        if (i % scene.spawnEvery == 0 && spawned < n) {
            // The spawn list must hold at least n entries, as the index is not checked. Both
            // worlds get the same entry before the same step, so they start from equal conditions.
            const Spawn& s = scene.spawns[static_cast<std::size_t>(spawned++)];
            raw.Spawn(s.x, height - scene.spawnBelowTop, s.r);
            layer.Spawn(s.x, height - scene.spawnBelowTop, s.r);
        }
        raw.Step();
        layer.Step();
    }
    const Snapshot rawStart = raw.Take();
    const Snapshot layerStart = layer.Take();
    if (!BoardAsClaimed(state, "raw", rawStart, n, sleep) ||
        !BoardAsClaimed(state, "layer", layerStart, n, sleep))
        return;

    const auto window = static_cast<std::size_t>(scene.windowLength);
    std::vector<double> rawMicros;
    std::vector<double> layerMicros;
    // Room for the whole window up front. The sample is stored between the two readings of the
    // allocation counter, so a vector growing there would be counted as an allocation of the step.
    rawMicros.reserve(window);
    layerMicros.reserve(window);
    long rawAllocations = 0;
    long layerAllocations = 0;
    // One step timed, its heap operations added to `allocations`.
    auto timed = [](auto&& step, std::vector<double>& micros, long& allocations) {
        const long before = testing_support::AllocationCount();
        micros.push_back(TimedStep(step));
        allocations += testing_support::AllocationCount() - before;
    };
    for (auto _ : state) {
        for (std::size_t i = 0; i < window; ++i) {
            // Even steps run raw then layer, odd steps layer then raw, so neither world always
            // runs on caches the other has just filled.
            const bool rawFirst = i % 2 == 0;
            if (rawFirst) timed([&] { raw.Step(); }, rawMicros, rawAllocations);
            timed([&] { layer.Step(); }, layerMicros, layerAllocations);
            if (!rawFirst) timed([&] { raw.Step(); }, rawMicros, rawAllocations);
        }
        // Manual time is given in seconds, hence the factor. What is reported is one median step,
        // not the length of the whole window. Sorting the samples here does no harm, since they
        // have all been taken.
        state.SetIterationTime(TimingsOf(layerMicros).median * 1e-6);
    }
    const Snapshot rawEnd = raw.Take();
    const Snapshot layerEnd = layer.Take();
    if (!BoardAsClaimed(state, "raw", rawEnd, n, sleep) ||
        !BoardAsClaimed(state, "layer", layerEnd, n, sleep))
        return;
    const Timings rawTimes = TimingsOf(rawMicros);
    const Timings layerTimes = TimingsOf(layerMicros);
    state.counters["bodies"] = n;
    // Medians of 110 and 100 microseconds would read as 1.1, a layer cost of ten percent over
    // plain Box2D.
    state.counters["layer_over_raw"] = layerTimes.median / rawTimes.median;
    state.counters["raw_allocs_in_window"] = static_cast<double>(rawAllocations);
    state.counters["layer_allocs_in_window"] = static_cast<double>(layerAllocations);
    Counters(state, "raw_", rawTimes, rawStart, rawEnd);
    Counters(state, "layer_", layerTimes, layerStart, layerEnd);
}

// Registers six runs, each body count with sleeping off and on. A new count also needs a height in
// the scene file, an entry in the list Scene reads, and enough spawns.
void Configurations(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"n", "sleep"});
    for (int n : {100, 200, 400}) {
        for (int sleep : {0, 1})
            bench->Args({n, sleep});
    }
    // One iteration is enough because it already steps through the whole window; it also keeps the
    // samples within the reserved space.
    bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PhysicsRawAndLayerInTurn)->Apply(Configurations);

}  // namespace
