#pragma once

#include "framework/Manager/VMonoSingleton.h"

namespace VT::MANAGER {

/// An empty manager, a place for a game's UI-wide state.
class VUIManager : public VMonoSingleton<VUIManager> {};

}  // namespace VT::MANAGER
