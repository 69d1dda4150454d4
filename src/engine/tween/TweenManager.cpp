#include "engine/tween/TweenManager.h"

namespace engine {

TweenManager::TweenManager() = default;
TweenManager::~TweenManager() = default;

void TweenManager::OnTweens() {}

}  // namespace engine
