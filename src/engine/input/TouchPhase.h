/*
 * Labels where a finger's contact stands; a new Touch starts as Began.
 */
#pragma once

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

}  // namespace engine
