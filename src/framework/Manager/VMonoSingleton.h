#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"

/// Base of a manager that exists once in the scene and is reached anywhere through
/// `T::Instance()`. The first copy to be created (or found by Instance) keeps the slot; any
/// later copy has its scene object destroyed at its OnCreate. Subclasses that override
/// OnCreate call this base's OnCreate first.
template <class T>
class VMonoSingleton : public engine::Component {
public:
    /// The registered component: found in the loaded scene, or made on a new object named
    /// after T when there is none. Never empty once it returns.
    static T& Instance() {
        if (T* registered = instance.Get()) return *registered;
        engine::Scene& scene = engine::Engine::Current().GetScene();
        instance = scene.FindFirst<T>();
        if (instance.Get() == nullptr) {
            engine::SceneObject& object = scene.CreateObject(SimpleName());
            // Adding it runs its OnCreate, which registers it.
            instance = &object.AddComponent<T>();
        }
        return *instance.Get();
    }

    /// Managers run their hooks ahead of ordinary components.
    int ExecutionOrder() const override { return -1000; }

protected:
    void OnCreate() override {
        T* registered = instance.Get();
        if (registered != nullptr && registered != static_cast<T*>(this)) {
            GetSceneObject().GetScene().Destroy(GetSceneObject());
            return;
        }
        instance = static_cast<T*>(this);
    }

private:
    /// The class name without its namespaces, e.g. "VPopupManager".
    static std::string SimpleName() {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> demangled(
            abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status), std::free);
        std::string name = status == 0 && demangled ? demangled.get() : typeid(T).name();
        std::size_t cut = name.rfind("::");
        return cut == std::string::npos ? name : name.substr(cut + 2);
    }

    static inline engine::Ref<T> instance;
};
