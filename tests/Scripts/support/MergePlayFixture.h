#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/BallSO.h"
#include "Scripts/GameManager.h"
#include "Scripts/MergeCombo.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "framework/Object/VObjectPooler.h"
#include "framework/UI/VScreenTouchPad.h"
#include "scene/BallTemplate.h"
#include "support/EngineFixture.h"

namespace merge_testing {

/// The authored values a test may change before the scene loads.
struct PlaySettings {
    float mergeSpeed = 40.0f;
    float mergeDelay = 0.1f;
    float dragLerpSpeed = 1000.0f;  // times 1/60 s is past 1: the ball reaches the pointer at once
    std::vector<engine::Color> comboColors{
        {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
};

/// A small play scene: camera, a floor, the pad over the screen, the preview, the combo label,
/// the ball pool over the lead's ball template, the game manager and the ball manager. The
/// catalogue's entry of cost c has scale c / 2 (so a cost-4 ball has radius 1) and colours
/// with alpha 0.3, which the preview frame must not copy.
class MergePlayFixture : public testing_support::EngineFixture {
protected:
    static constexpr float kPixelsPerUnit = 60.0f;  // 1920 px over an orthographic size of 16
    static constexpr float kFloorTop = -9.5f;

    void Load(PlaySettings settings = {}) {
        auto catalogue = std::make_shared<BallSO>();
        for (int i = 0; i < 11; ++i) {
            const float shade = static_cast<float>(i) / 10.0f;
            catalogue->BallEntries.push_back(
                {i + 1, 0.5f * static_cast<float>(i + 1), {shade, 0.5f, 1.0f - shade, 0.3f}});
        }
        catalogue_ = catalogue;
        GetEngine().LoadScene([this, settings](engine::Scene& scene) { Build(scene, settings); });
    }

    /// Loads the scene and plays past the opening until the first held ball is there.
    void LoadAndStart(PlaySettings settings = {}) {
        Load(settings);
        ASSERT_TRUE(RunUntilHeld()) << "the first game gives a held ball";
    }

    /// Runs frames until a ball is held (at most `limit`); false if none came.
    bool RunUntilHeld(int limit = 240) {
        for (int i = 0; i < limit && !Manager().currnentBall; ++i)
            RunFrames(1);
        return static_cast<bool>(Manager().currnentBall);
    }

    BallManager& Manager() { return *manager_.Get(); }
    VScreenTouchPad& Pad() { return *pad_.Get(); }
    MergeCombo& Combo() { return *combo_.Get(); }
    engine::SceneObject& GuideLine() { return *guide_.Get(); }
    engine::SceneObject& ComboLabel() { return *label_.Get(); }
    engine::Text& ComboText() { return *label_->GetComponent<engine::Text>(); }
    GameManager& Game() { return GameManager::Instance(); }
    const BallEntry& EntryOfCost(int cost) {
        return catalogue_->BallEntries[static_cast<std::size_t>(cost - 1)];
    }

    /// The balls in play (active children of the pool), in child order.
    std::vector<BallPrefab*> ActiveBalls() {
        std::vector<BallPrefab*> found;
        for (engine::SceneObject* child : pool_->GetSceneObject().Children())
            if (child->ActiveSelf()) found.push_back(child->GetComponent<BallPrefab>());
        return found;
    }
    std::vector<int> ActiveCosts() {
        std::vector<int> costs;
        for (BallPrefab* ball : ActiveBalls())
            costs.push_back(ball->Cost());
        return costs;
    }

    /// A ball of `cost` put straight on the board, physics on, as a merge would make it.
    BallPrefab& Place(int cost, engine::Vector3 at) {
        BallPrefab* ball = Manager().SpawnMergedBall(cost - 1, at);
        EXPECT_NE(ball, nullptr);
        return *ball;
    }

    static bool Simulated(BallPrefab& ball) {
        return ball.GetSceneObject().GetComponent<engine::Rigidbody>()->IsSimulated();
    }

    /// The screen point over world x (at mid-height): the pointer the player would use.
    static engine::Vector2 ScreenAt(float worldX) {
        return {540.0f + worldX * kPixelsPerUnit, 960.0f};
    }
    void Press(float worldX) {
        engine::Input::FeedPointerButton(0, true, ScreenAt(worldX));
        RunFrames(1);
    }
    void MoveTo(float worldX) {
        engine::Input::FeedPointerMove(ScreenAt(worldX));
        RunFrames(1);
    }
    void Release(float worldX) {
        engine::Input::FeedPointerButton(0, false, ScreenAt(worldX));
        RunFrames(1);
    }

    /// The sound keys played since the last call, in order. The scene's sound manager has no
    /// clips, so each request leaves its "AudioClip <key> is not found" line in the log.
    std::vector<std::string> TakeSounds() {
        static const std::string head = "AudioClip ";
        static const std::string tail = " is not found";
        std::vector<std::string> keys;
        for (const engine::LogCapture::Line& line : log_.Lines()) {
            const std::string& text = line.text;
            if (text.rfind(head, 0) == 0 && text.size() > head.size() + tail.size())
                keys.push_back(text.substr(head.size(), text.size() - head.size() - tail.size()));
        }
        log_.Clear();
        return keys;
    }

    engine::LogCapture log_;
    std::shared_ptr<const BallSO> catalogue_;
    engine::Ref<BallManager> manager_;
    engine::Ref<VScreenTouchPad> pad_;
    engine::Ref<MergeCombo> combo_;
    engine::Ref<engine::SceneObject> guide_;
    engine::Ref<engine::SceneObject> label_;
    engine::Ref<VT::LIBRARY::VObjectPooler> pool_;
    engine::Ref<engine::Image> previewBall_;
    engine::Ref<engine::Image> previewFrame_;
    engine::Ref<engine::Text> previewCost_;

private:
    static engine::RectTransform& Stretched(engine::SceneObject& object) {
        auto& rect = object.AddComponent<engine::RectTransform>();
        rect.anchorMin = {0.0f, 0.0f};
        rect.anchorMax = {1.0f, 1.0f};
        return rect;
    }

    void Build(engine::Scene& scene, const PlaySettings& settings) {
        engine::SceneObject& camera = scene.CreateObject("Main Camera");
        camera.SetTag("MainCamera");
        camera.AddComponent<engine::Camera>().orthographicSize = 16.0f;
        camera.GetTransform().SetPosition({0.0f, 0.0f, 10.0f});

        engine::SceneObject& floor = scene.CreateObject("Floor");
        floor.SetTag("Floor");
        floor.GetTransform().SetPosition({0.0f, kFloorTop - 0.5f, 0.0f});
        floor.AddComponent<engine::Rigidbody>().bodyType = engine::BodyType::Static;
        floor.AddComponent<engine::BoxCollider>().size = {40.0f, 1.0f};

        scene.CreateObject("Game").AddComponent<GameManager>();

        engine::SceneObject& canvas = scene.CreateObject("Canvas");
        canvas.AddComponent<engine::Canvas>();
        engine::SceneObject& padObject = scene.CreateObject("TouchPad", &canvas);
        Stretched(padObject);
        padObject.AddComponent<engine::Image>().color = {1.0f, 1.0f, 1.0f, 0.0f};
        pad_ = &padObject.AddComponent<VScreenTouchPad>();

        engine::SceneObject& previewBall = scene.CreateObject("NextBall", &canvas);
        previewBall.AddComponent<engine::RectTransform>().sizeDelta = {80.0f, 80.0f};
        previewBall_ = &previewBall.AddComponent<engine::Image>();
        previewBall_->raycastTarget = false;
        engine::SceneObject& previewFrame = scene.CreateObject("NextBallFrame", &canvas);
        previewFrame.AddComponent<engine::RectTransform>().sizeDelta = {100.0f, 100.0f};
        previewFrame_ = &previewFrame.AddComponent<engine::Image>();
        previewFrame_->raycastTarget = false;
        engine::SceneObject& previewCost = scene.CreateObject("NextBallCost", &canvas);
        previewCost.AddComponent<engine::RectTransform>().sizeDelta = {80.0f, 80.0f};
        previewCost_ = &previewCost.AddComponent<engine::Text>();

        engine::SceneObject& label = scene.CreateObject("Combo", &canvas);
        label.AddComponent<engine::RectTransform>().sizeDelta = {300.0f, 160.0f};
        label.AddComponent<engine::CanvasGroup>();
        engine::Text& labelText = label.AddComponent<engine::Text>();
        label.SetActive(false);
        label_ = &label;

        engine::SceneObject& comboObject = scene.CreateObject("MergeCombo");
        combo_ = &comboObject.AddComponent<MergeCombo>();
        combo_->txtCombo = &labelText;
        combo_->comboColors = settings.comboColors;

        engine::SceneObject& poolObject = scene.CreateObject("Balls");
        pool_ = &poolObject.AddComponent<VT::LIBRARY::VObjectPooler>();
        pool_->poolObject = scene::BallTemplate::Make();

        engine::SceneObject& spawn = scene.CreateObject("SpawnPoint");
        spawn.GetTransform().SetPosition({0.0f, 10.0f, 0.0f});

        engine::SceneObject& guide = scene.CreateObject("GuideLine");
        guide.GetTransform().SetPosition({0.0f, 0.0f, 0.0f});
        guide.GetTransform().SetLocalScale({1.0f, 20.0f, 1.0f});
        guide.AddComponent<engine::SpriteRenderer>().sprite = engine::SpriteLibrary::Disc();
        guide_ = &guide;

        engine::SceneObject& managerObject = scene.CreateObject("BallManager");
        BallManager& manager = managerObject.AddComponent<BallManager>();
        manager.touchPad = pad_;
        manager.ballPooler = pool_;
        manager.ballSpawnPos = &spawn;
        manager.guideLine = &guide;
        manager.ballSO = catalogue_;
        manager.mergeSpeed = settings.mergeSpeed;
        manager.mergeDelay = settings.mergeDelay;
        manager.dragLerpSpeed = settings.dragLerpSpeed;
        manager.combo = combo_;
        manager.imgNextBall = previewBall_;
        manager.imgNextBallFrame = previewFrame_;
        manager.txtNextBallCost = previewCost_;
        manager_ = &manager;
    }
};

}  // namespace merge_testing
