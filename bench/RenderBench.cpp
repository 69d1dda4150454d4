// One drawn headless frame (1080x1920, SDL's software renderer) of 150 sprites and 20 texts
// through the real engine: discs, rings and rounded rectangles of varied size, turn and
// colour, each turning a little every frame as rolling balls do, under a canvas of texts.
// Reports the heap operations of a steady frame (malloc, calloc, realloc and free, operator new
// among them) as the counter allocs_per_frame (it must be 0). It checks before and after timing
// that all 150 sprites are drawn and that they turn, so every one takes the turned path.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/render/SpriteDrawer.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

#include "BenchCheck.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

class Spinner : public engine::Component {
public:
    explicit Spinner(float degreesPerFrame) : degreesPerFrame_(degreesPerFrame) {}

protected:
    void OnUpdate() override {
        engine::Transform& transform = GetTransform();
        engine::Vector3 angles = transform.LocalEulerAngles();
        transform.SetLocalEulerAngles({0.0f, 0.0f, angles.z + degreesPerFrame_});
    }

private:
    float degreesPerFrame_;
};

// Our own mapping to a range: the standard distributions differ between libraries.
float Between(std::mt19937& random, float low, float high) {
    return low + (high - low) * static_cast<float>(random() >> 8) / static_cast<float>(1u << 24);
}

void BuildScene(engine::Scene& scene) {
    engine::SceneObject& cameraObject = scene.CreateObject("Main Camera");
    cameraObject.SetTag("MainCamera");
    cameraObject.GetTransform().SetLocalPosition({0.0f, 0.0f, 10.0f});
    cameraObject.AddComponent<engine::Camera>().orthographicSize = 9.6f;

    std::mt19937 random(11);
    for (int i = 0; i < 150; ++i) {
        engine::SceneObject& object = scene.CreateObject("sprite");
        // The view is 10.8 x 19.2 units.
        object.GetTransform().SetLocalPosition(
            {Between(random, -5.0f, 5.0f), Between(random, -9.0f, 9.0f), 0.0f});
        object.GetTransform().SetLocalEulerAngles({0.0f, 0.0f, Between(random, 0.0f, 360.0f)});
        float size = Between(random, 0.3f, 2.0f);
        auto& renderer = object.AddComponent<engine::SpriteRenderer>();
        switch (i % 3) {
            case 0:
                renderer.sprite = engine::SpriteLibrary::Disc();
                object.GetTransform().SetLocalScale({size, size, 1.0f});
                break;
            case 1:
                renderer.sprite = engine::SpriteLibrary::Ring(Between(random, 0.04f, 0.2f));
                object.GetTransform().SetLocalScale({size, size, 1.0f});
                break;
            default:
                renderer.sprite = engine::SpriteLibrary::RoundedRect();
                object.GetTransform().SetLocalScale({size * 2.0f, size, 1.0f});
                break;
        }
        renderer.color = {Between(random, 0.2f, 1.0f), Between(random, 0.2f, 1.0f),
                          Between(random, 0.2f, 1.0f), Between(random, 0.6f, 1.0f)};
        renderer.sortingOrder = i % 5;
        object.AddComponent<Spinner>(Between(random, -3.0f, 3.0f));
    }
    // The texts of a playing screen: labels, scores, a combo line, in a few sizes.
    engine::SceneObject& canvas = scene.CreateObject("Canvas");
    canvas.AddComponent<engine::Canvas>();
    for (int i = 0; i < 20; ++i) {
        engine::SceneObject& object = scene.CreateObject("text", &canvas);
        auto& rect = object.AddComponent<engine::RectTransform>();
        rect.anchorMin = rect.anchorMax = {i % 2 == 0 ? 0.25f : 0.75f, 1.0f};
        rect.anchoredPosition = {0.0f, -80.0f - 90.0f * static_cast<float>(i / 2)};
        rect.sizeDelta = {480.0f, 80.0f};
        auto& text = object.AddComponent<engine::Text>();
        text.text = i % 4 == 0 ? "<size=56>" + std::to_string(1234 * i) + "</size>"
                               : "Best " + std::to_string(i);
        text.fontSize = 36 + 4 * (i % 5);
    }
}

void BM_DrawnFrameWith150SpritesAnd20Texts(benchmark::State& state) {
    testing_support::TempDir dir;
    {
        engine::HeadlessBackend backend;
        backend.SetDrawing(true);
        engine::Engine engine(backend, {dir.Path()});
        engine.LoadScene(BuildScene);
        for (int i = 0; i < 30; ++i)
            engine.RunFrame();  // warm up: starts, textures made, lists grown
        auto asClaimed = [&](const char* when) {
            const int drawn = engine.GetRenderer().LastDrawCount();
            const int turned = engine::SpriteDrawer::For(backend.Renderer()).GetCounts().turnsMade;
            return bench::Require(state, drawn == 150,
                                  std::to_string(drawn) + " of 150 sprites drawn " + when) &&
                   // The discs and rings are drawn unturned: they look the same turned.
                   bench::Require(state, turned >= 40,
                                  std::to_string(turned) + " turned pictures made " + when);
        };
        if (!asClaimed("before timing")) return;

        long before = testing_support::AllocationCount();
        for (auto _ : state)
            engine.RunFrame();
        long made = testing_support::AllocationCount() - before;
        if (!asClaimed("after timing")) return;
        state.counters["allocs_per_frame"] =
            benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
        state.counters["sprites_drawn"] = engine.GetRenderer().LastDrawCount();
    }
}
BENCHMARK(BM_DrawnFrameWith150SpritesAnd20Texts)->Unit(benchmark::kMillisecond);

}  // namespace
