/*
 * Gathers the popups once, at creation, into the ordered list that the typed calls search.
 */
#include "framework/UI/VPopupManager.h"

#include "engine/core/SceneObject.h"

namespace VT::UI {

namespace {
void Collect(const engine::SceneObject& object, std::vector<engine::Ref<VPopupBase>>& into) {
    // Ends the descent here, so children below an inactive object are not visited either.
    if (!object.ActiveInHierarchy()) return;
    for (VPopupBase* popup : object.GetComponents<VPopupBase>())
        into.emplace_back(popup);
    for (const engine::SceneObject* child : object.Children())
        Collect(*child, into);
}
}  // namespace

void VPopupManager::OnCreate() {
    VMonoSingleton::OnCreate();
    _popups.clear();
    Collect(GetSceneObject(), _popups);
}

}  // namespace VT::UI
