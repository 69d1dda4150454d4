#pragma once

#include <functional>
#include <string>
#include <utility>

namespace engine {

class Scene;
class SceneObject;

/// Something the scene can copy under a parent: a function that builds a fresh, independent
/// subtree with its authored values, so references inside a copy point inside that copy.
/// The scene copies it as one batch: no hook runs until the whole subtree exists.
class Template {
public:
    using Builder = std::function<SceneObject&(Scene& scene, SceneObject* parent)>;

    Template() = default;
    Template(std::string name, Builder builder)
        : name_(std::move(name)), builder_(std::move(builder)) {}

    const std::string& Name() const { return name_; }
    explicit operator bool() const { return static_cast<bool>(builder_); }
    /// Builds one copy; use Scene::Instantiate, which wraps this in a batch.
    SceneObject& Build(Scene& scene, SceneObject* parent) const { return builder_(scene, parent); }

private:
    std::string name_;
    Builder builder_;
};

}  // namespace engine
