/*
 * Describes how to build one ball: a root with the disc, rigid body, collider and BallPrefab, and
 * three child layers for number, flash and ring. The callback creates the parts and then points
 * the BallPrefab at its own layers. It captures nothing, so it can run after Make has returned.
 */
#include "scene/BallTemplate.h"

#include "Scripts/BallPrefab.h"
#include "Scripts/GameConfig.h"
#include "engine/core/Scene.h"
#include "engine/physics/CircleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/SpriteLibrary.h"
#include "engine/render/SpriteRenderer.h"

namespace scene {

namespace {
// Draw orders of a ball's layers; balls sit above the container (0) and the guide line (1).
constexpr int kRingOrder = 2;
// Above the ring, so the ring shows only where it reaches past the disc.
constexpr int kBodyOrder = 3;
constexpr int kNumberOrder = 4;
// Above the number too, so a flash covers the whole ball.
constexpr int kFlashOrder = 5;

// Each layer is a child of the ball and therefore follows its position and scale. `sprite` may be
// null for a layer that gets its picture later.
engine::SpriteRenderer& AddLayer(engine::Scene& scene, engine::SceneObject& ball, const char* name,
                                 std::shared_ptr<const engine::Sprite> sprite, int order) {
    engine::SceneObject& layer = scene.CreateObject(name, &ball);
    auto& renderer = layer.AddComponent<engine::SpriteRenderer>();
    renderer.sprite = std::move(sprite);
    renderer.sortingOrder = order;
    return renderer;
}
}  // namespace

engine::Template BallTemplate::Make() {
    return engine::Template(
        "Ball", [](engine::Scene& scene, engine::SceneObject* parent) -> engine::SceneObject& {
            engine::SceneObject& ball = scene.CreateObject("Ball", parent);
            // MainScene hands the same constant to the Deadline component; the two have to stay
            // equal.
            ball.SetTag(GameConfig::BallTag);

            auto& body = ball.AddComponent<engine::SpriteRenderer>();
            body.sprite = engine::SpriteLibrary::Disc();  // one world unit across at scale 1
            body.sortingOrder = kBodyOrder;

            auto& rigid = ball.AddComponent<engine::Rigidbody>();
            rigid.mass = 1.0f;
            rigid.useAutoMass = true;  // bigger balls weigh more: stacks settle under the big ones
            rigid.angularDrag = 0.6f;
            rigid.linearDrag = 0.05f;

            auto& collider = ball.AddComponent<engine::CircleCollider>();
            // Half of the disc's one-unit width, so the collider matches the drawn edge at any
            // uniform scale.
            collider.radius = 0.5f;
            collider.friction = 0.35f;
            collider.bounciness = 0.08f;

            auto& prefab = ball.AddComponent<BallPrefab>();
            prefab.colorChangeDuration = 0.08f;
            prefab.warningColor = {0.93f, 0.16f, 0.18f, 1.0f};

            // Has no sprite yet, because the number is known only once SetBall runs.
            engine::SpriteRenderer& number = AddLayer(scene, ball, "Cost", nullptr, kNumberOrder);
            prefab.txtCost = &number;
            engine::SpriteRenderer& flash =
                AddLayer(scene, ball, "Flash", engine::SpriteLibrary::Disc(), kFlashOrder);
            flash.color = {1.0f, 1.0f, 1.0f, 0.0f};
            // Flash and ring start switched off, so a fresh ball shows only its disc and number.
            flash.GetSceneObject().SetActive(false);
            prefab.imgFlash = &flash;
            engine::SpriteRenderer& ring =
                AddLayer(scene, ball, "Ring", engine::SpriteLibrary::Ring(0.1f), kRingOrder);
            ring.GetSceneObject().SetActive(false);
            prefab.mergeAnimationRing = &ring;
            return ball;
        });
}

}  // namespace scene
