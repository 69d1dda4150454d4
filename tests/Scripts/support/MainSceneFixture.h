#pragma once

#include <gtest/gtest.h>

#include "Scripts/UserPrefs.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/RectTransform.h"
#include "scene/MainScene.h"
#include "sdk/network/Reachability.h"
#include "support/EngineFixture.h"

namespace main_scene_testing {

/// The authored main scene as a returning player launches it (the first-run guide stays
/// hidden), offline so that no ad covers the popups, worked through the real pointer path onto
/// the elements' own rects and through the keys.
class MainSceneFixture : public testing_support::EngineFixture {
protected:
    MainSceneFixture() {
        sdk::network::Reachability::Force(sdk::network::ReachabilityKind::NotReachable);
    }
    ~MainSceneFixture() override {
        sdk::network::Reachability::ClearForced();
        engine::Time::SetTimeScale(1.0f);
    }

    void Launch() {
        UserPrefs::GuideShowed(true);
        GetEngine().LoadScene(scene::MainScene::Build);
        RunSeconds(1.2);  // through the opening into the first game
    }

    engine::Vector2 CentreOf(const char* name) {
        return Find(name).GetComponent<engine::RectTransform>()->ScreenRect().Center();
    }

    void Down(const char* name, int frames = 1) {
        engine::Input::FeedPointerButton(0, true, CentreOf(name));
        RunFrames(frames);
    }
    void Up(const char* name, int frames = 1) {
        engine::Input::FeedPointerButton(0, false, CentreOf(name));
        RunFrames(frames);
    }
    // A click lands in the second of its two frames.
    void Tap(const char* name) {
        Down(name);
        Up(name);
    }
    void PressKey(engine::KeyCode key) {
        engine::Input::FeedKey(key, true);
        RunFrames(1);
        engine::Input::FeedKey(key, false);
        RunFrames(1);
    }
};

}  // namespace main_scene_testing
