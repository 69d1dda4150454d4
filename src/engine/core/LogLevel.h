#pragma once

namespace engine {

enum class LogLevel { Info, Warning, Error };

}  // namespace engine
