#include "engine/audio/AudioSystem.h"

namespace engine {

AudioSystem::AudioSystem(bool silent) : silent_(silent) {}
AudioSystem::~AudioSystem() = default;

}  // namespace engine
