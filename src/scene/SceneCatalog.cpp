/*
 * Maps scene names to their build functions in one fixed table, which both the lookup and the name
 * list walk in order.
 */
#include "scene/SceneCatalog.h"

#include <array>
#include <utility>

#include "scene/ExtrasScene.h"
#include "scene/MainScene.h"
#include "scene/SandboxScene.h"

namespace scene {

namespace {
// Raise the count with each new entry: too small a count fails to compile, too large a one adds an
// empty name with a null builder.
constexpr std::array<std::pair<std::string_view, SceneCatalog::Builder>, 3> kScenes{{
    {"main", &MainScene::Build},
    {"sandbox", &SandboxScene::Build},
    {"extras", &ExtrasScene::Build},
}};
}  // namespace

SceneCatalog::Builder SceneCatalog::Find(std::string_view name) {
    for (const auto& [sceneName, builder] : kScenes) {
        if (sceneName == name) return builder;
    }
    return nullptr;
}

std::string SceneCatalog::Names() {
    std::string names;
    for (const auto& entry : kScenes) {
        if (!names.empty()) names += ", ";
        names += entry.first;
    }
    return names;
}

}  // namespace scene
