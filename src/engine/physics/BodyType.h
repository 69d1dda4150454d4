#pragma once

namespace engine {

/// How a rigid body moves: under forces and contacts, only by its velocity, or never.
enum class BodyType { Dynamic, Kinematic, Static };

}  // namespace engine
