// One frame of a busy UI canvas through the real engine, drawn headless: 30 sliced panels
// under fading canvas groups, each with a plain box and a text with size markup, and the
// pointer held and dragged over an event trigger every frame. Reports the heap allocations
// of a steady frame as the counter allocs_per_frame (it must be 0). It checks that the frames
// are drawn and that every timed frame delivers its drag event.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/input/Input.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UISystem.h"

#include "BenchCheck.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

std::shared_ptr<const engine::Sprite> PanelSprite() {
    SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(pixels, nullptr, SDL_MapRGBA(pixels->format, 255, 255, 255, 255));
    return engine::Sprite::FromSurface("panel", pixels, 100.0f, {0.5f, 0.5f}, {8, 8, 8, 8});
}

engine::RectTransform& Place(engine::Scene& scene, engine::SceneObject& parent, float x, float y,
                             float w, float h) {
    auto& rect = scene.CreateObject("element", &parent).AddComponent<engine::RectTransform>();
    rect.anchorMin = rect.anchorMax = rect.pivot = {0.0f, 0.0f};
    rect.anchoredPosition = {x, y};
    rect.sizeDelta = {w, h};
    return rect;
}

void BuildCanvas(engine::Scene& scene, long& drags) {
    auto sprite = PanelSprite();
    engine::SceneObject& canvas = scene.CreateObject("canvas");
    canvas.AddComponent<engine::Canvas>();
    for (int i = 0; i < 30; ++i) {
        float x = static_cast<float>((i % 5) * 210);
        float y = static_cast<float>((i / 5) * 300);
        engine::RectTransform& panel = Place(scene, canvas, x, y, 200, 280);
        engine::SceneObject& object = panel.GetSceneObject();
        object.AddComponent<engine::CanvasGroup>().alpha = 0.5f + 0.015f * static_cast<float>(i);
        auto& image = object.AddComponent<engine::Image>();
        image.sprite = sprite;
        image.type = engine::ImageType::Sliced;
        image.color = {0.2f, 0.4f, 0.8f, 1.0f};
        Place(scene, object, 10, 10, 180, 60).GetSceneObject().AddComponent<engine::Image>();
        auto& text =
            Place(scene, object, 0, 100, 200, 150).GetSceneObject().AddComponent<engine::Text>();
        text.text = "combo\n<size=30>x" + std::to_string(i) + "</size>";
    }
    engine::RectTransform& pad = Place(scene, canvas, 0, 0, 1080, 1920);
    auto& padImage = pad.GetSceneObject().AddComponent<engine::Image>();
    padImage.color = engine::Color::Clear();
    pad.GetSceneObject().AddComponent<engine::EventTrigger>().AddEntry(
        engine::EventTriggerType::Drag, [&drags](const engine::PointerEvent&) { ++drags; });
}

void BM_UICanvasFrameDrawnWithAHeldDrag(benchmark::State& state) {
    testing_support::TempDir dir;
    long drags = 0;
    {
        engine::HeadlessBackend backend;
        backend.SetDrawing(true);
        engine::Engine engine(backend, {dir.Path()});
        engine.LoadScene([&](engine::Scene& scene) { BuildCanvas(scene, drags); });
        engine::Input::FeedPointerButton(0, true, {100.0f, 100.0f});
        float x = 100.0f;
        for (int i = 0; i < 120; ++i) {  // warm up: every text drawn, the drag begun
            x = x > 900.0f ? 100.0f : x + 3.0f;
            engine::Input::FeedPointerMove({x, 500.0f});
            engine.RunFrame();
        }

        // Drawn, and the drag under way: one drag event a frame from here on.
        if (!bench::Require(state, backend.ShouldDraw(), "the frames are not drawn") ||
            !bench::Require(state, drags > 0, "the held pointer never began a drag"))
            return;

        const long dragsBefore = drags;
        long before = testing_support::AllocationCount();
        for (auto _ : state) {
            x = x > 900.0f ? 100.0f : x + 3.0f;
            engine::Input::FeedPointerMove({x, 500.0f});
            engine.RunFrame();
        }
        long made = testing_support::AllocationCount() - before;
        if (!bench::Require(state, drags - dragsBefore == static_cast<long>(state.iterations()),
                            std::to_string(drags - dragsBefore) + " drag events in " +
                                std::to_string(state.iterations()) + " timed frames"))
            return;
        state.counters["allocs_per_frame"] =
            benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
        state.counters["drags_per_frame"] =
            static_cast<double>(drags - dragsBefore) / static_cast<double>(state.iterations());
    }
}
BENCHMARK(BM_UICanvasFrameDrawnWithAHeldDrag)->Unit(benchmark::kMicrosecond);

// The same canvas without drawing: one frame of layout and pointer routing alone. `moving:1`
// drags the held pointer 3 px a frame (the hover is looked for again every frame); `moving:0`
// holds it still, as a finger resting on the pad does. Checks before timing that nothing is
// drawn and the drag is under way, and after that the pointer is still held over the pad and
// each timed frame delivered a drag event if the pointer moved, none if it stood still.
void BM_UICanvasLayoutAndPointerRouting(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    testing_support::TempDir dir;
    long drags = 0;
    {
        engine::HeadlessBackend backend;
        engine::Engine engine(backend, {dir.Path()});
        engine.LoadScene([&](engine::Scene& scene) { BuildCanvas(scene, drags); });
        engine::Input::FeedPointerButton(0, true, {100.0f, 100.0f});
        float x = 100.0f;
        for (int i = 0; i < 120; ++i) {  // warm up: the drag begun
            x = x > 900.0f ? 100.0f : x + 3.0f;
            engine::Input::FeedPointerMove({x, 500.0f});
            engine.RunFrame();
        }
        auto overThePad = [&engine] {
            engine::SceneObject* hit = engine.UI().Raycast(engine::Input::MousePosition());
            return hit != nullptr && hit->GetComponent<engine::EventTrigger>() != nullptr;
        };
        if (!bench::Require(state, !backend.ShouldDraw(), "the frames are drawn") ||
            !bench::Require(state, drags > 0, "the held pointer never began a drag") ||
            !bench::Require(state, overThePad(), "the pointer is not over the pad"))
            return;

        const long dragsBefore = drags;
        long before = testing_support::AllocationCount();
        for (auto _ : state) {
            if (moving) {
                x = x > 900.0f ? 100.0f : x + 3.0f;
                engine::Input::FeedPointerMove({x, 500.0f});
            }
            engine.RunFrame();
        }
        long made = testing_support::AllocationCount() - before;
        // A moving held pointer drags at every frame, a still one at none.
        const long expected = moving ? static_cast<long>(state.iterations()) : 0;
        if (!bench::Require(state, drags - dragsBefore == expected,
                            std::to_string(drags - dragsBefore) + " drag events in " +
                                std::to_string(state.iterations()) + " timed frames") ||
            !bench::Require(state, engine::Input::GetMouseButton(0), "the pointer was let go") ||
            !bench::Require(state, overThePad(), "the pointer left the pad"))
            return;
        state.counters["allocs_per_frame"] =
            benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
    }
}
BENCHMARK(BM_UICanvasLayoutAndPointerRouting)
    ->ArgName("moving")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
