/*
 * Builds ready-made bodies in the test scene and records the physics hooks they receive. The
 * builders hand each object a listener that holds a reference to the fixture's one journal, so
 * entries from all objects land there in the order heard. Tests then read the journal as text,
 * either filtered by hook or drained whole.
 */
#include "engine/physics/PhysicsFixture.h"

#include "engine/core/Engine.h"

namespace physics_test {

void Listener::Note(const char* hook, engine::Collider& other) {
    // The step number is stored with the names, so a test can tell in which physics step a hook
    // arrived and not only in what order.
    journal_.push_back({GetSceneObject().Name(), hook, other.GetSceneObject().Name(),
                        engine::Engine::Current().Physics().StepCount()});
}

engine::SceneObject& PhysicsFixture::Floor(float width, const char* name) {
    // A box 1 high centred at y = -0.5 spans -1 to 0, which puts its top at zero.
    engine::SceneObject& floor = Wall(name, 0.0f, -0.5f, {width, 1.0f});
    floor.SetTag("Floor");
    return floor;
}

engine::SceneObject& PhysicsFixture::Wall(const char* name, float x, float y,
                                          engine::Vector2 size) {
    engine::SceneObject& wall = GetScene().CreateObject(name);
    wall.GetTransform().SetPosition({x, y, 0.0f});
    wall.AddComponent<engine::BoxCollider>().size = size;
    wall.AddComponent<Listener>(journal);
    return wall;
}

engine::SceneObject& PhysicsFixture::Ball(const char* name, float x, float y, float radius) {
    engine::SceneObject& ball = GetScene().CreateObject(name);
    ball.SetTag("Ball");
    ball.GetTransform().SetPosition({x, y, 0.0f});
    ball.AddComponent<engine::Rigidbody>();
    ball.AddComponent<engine::CircleCollider>().radius = radius;
    ball.AddComponent<Listener>(journal);
    return ball;
}

engine::SceneObject& PhysicsFixture::Zone(const char* name, float x, float y,
                                          engine::Vector2 size) {
    // A zone is a wall whose collider is then switched to a trigger, so it gets its listener from
    // Wall().
    engine::SceneObject& zone = Wall(name, x, y, size);
    zone.GetComponent<engine::BoxCollider>()->isTrigger = true;
    return zone;
}

std::vector<std::string> PhysicsFixture::Hooks(const std::string& hook) const {
    std::vector<std::string> found;
    for (const physics_test::Heard& entry : journal) {
        if (entry.hook == hook) found.push_back(entry.Text());
    }
    return found;
}

std::vector<std::string> PhysicsFixture::Take() {
    std::vector<std::string> all;
    for (const physics_test::Heard& entry : journal)
        all.push_back(entry.Text());
    // Emptying the journal means the next call returns only what was heard since this one.
    journal.clear();
    return all;
}

}  // namespace physics_test
