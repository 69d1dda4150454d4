/*
 * Hands the opening screen a callback that starts the game, unless this manager is gone by then.
 */
#include "framework/Manager/VGameManager.h"

#include "framework/UI/VOpeningManager.h"

namespace VT::MANAGER {

void VGameManager::OnStart() {
    VOpeningManager::Instance().Show([self = engine::Ref<VGameManager>(this)] {
        if (VGameManager* manager = self.Get()) manager->StartGame();
    });
}

}  // namespace VT::MANAGER
