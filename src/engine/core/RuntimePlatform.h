/*
 * Tells runtime platforms apart, with Other as the catch-all value.
 */
#pragma once

namespace engine {

enum class RuntimePlatform { LinuxPlayer, WindowsPlayer, OSXPlayer, Android, IPhonePlayer, Other };

}  // namespace engine
