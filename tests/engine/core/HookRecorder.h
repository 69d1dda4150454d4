/*
 * Lets tests check the order of lifecycle hooks across several objects: recorders that share one
 * test-owned vector append to it as the engine calls them.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"

namespace testing_support {

/// Writes "<object>:<Hook>" into a shared journal for every hook it receives.
class HookRecorder : public engine::Component {
public:
    explicit HookRecorder(std::vector<std::string>& journal, int order = 0)
        : journal_(journal), order_(order) {}

    // Lower values go first: a recorder with -1000 gets its hooks before one with the default 0.
    int ExecutionOrder() const override { return order_; }

protected:
    void OnCreate() override { Note("Create"); }
    void OnEnable() override { Note("Enable"); }
    void OnStart() override { Note("Start"); }
    void OnUpdate() override { Note("Update"); }
    void OnLateUpdate() override { Note("Late"); }
    void OnDisable() override { Note("Disable"); }
    void OnDestroy() override { Note("Destroy"); }

private:
    void Note(const char* hook) { journal_.push_back(GetSceneObject().Name() + ":" + hook); }

    // Still written to during teardown, so it must outlive the scene.
    std::vector<std::string>& journal_;
    int order_;
};

}  // namespace testing_support
