#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "support/EngineFixture.h"

namespace physics_test {

/// One physics hook as a component saw it: "<object>:<Hook>:<other object>@<step>".
struct Heard {
    std::string self;
    std::string hook;
    std::string other;
    std::uint64_t step = 0;

    std::string Text() const { return self + ":" + hook + ":" + other; }
};

/// Writes every physics hook its object receives into a shared journal, and runs an optional
/// reaction right after (to change things from inside a delivery).
class Listener : public engine::Component {
public:
    using Reaction = std::function<void(Listener& self, engine::Collider& other)>;

    Listener(std::vector<Heard>& journal, Reaction onBegin = {})
        : journal_(journal), onBegin_(std::move(onBegin)) {}

protected:
    void OnContactBegin(engine::Collider& other) override {
        Note("Begin", other);
        if (onBegin_) onBegin_(*this, other);
    }
    void OnZoneEnter(engine::Collider& other) override { Note("Enter", other); }
    void OnZoneStay(engine::Collider& other) override { Note("Stay", other); }
    void OnZoneExit(engine::Collider& other) override { Note("Exit", other); }

private:
    void Note(const char* hook, engine::Collider& other);

    std::vector<Heard>& journal_;
    Reaction onBegin_;
};

inline engine::Rigidbody& BodyOf(engine::SceneObject& object) {
    return *object.GetComponent<engine::Rigidbody>();
}
inline engine::Collider& ColliderOf(engine::SceneObject& object) {
    return *object.GetComponent<engine::Collider>();
}

/// Names a parameterised case after its `what` field.
struct WhatName {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& tested) const {
        return tested.param.what;
    }
};

/// A headless engine with builders for the usual bodies, and a journal of physics hooks.
class PhysicsFixture : public testing_support::EngineFixture {
protected:
    // The journal must outlive the scene, whose teardown may still reach listeners.
    ~PhysicsFixture() override { engine_.reset(); }

    engine::PhysicsWorld& Physics() { return GetEngine().Physics(); }

    /// A static box whose top face is at y = 0, `width` wide.
    engine::SceneObject& Floor(float width = 20.0f, const char* name = "Floor");
    /// A static box of `size` centred at (x, y).
    engine::SceneObject& Wall(const char* name, float x, float y, engine::Vector2 size);
    /// A dynamic ball with a listener.
    engine::SceneObject& Ball(const char* name, float x, float y, float radius = 0.5f);
    /// A static trigger box with a listener.
    engine::SceneObject& Zone(const char* name, float x, float y, engine::Vector2 size);

    /// Journal entries of one hook kind, as text, in the order heard.
    std::vector<std::string> Hooks(const std::string& hook) const;
    std::vector<std::string> Take();

    std::vector<physics_test::Heard> journal;
};

}  // namespace physics_test
