#pragma once

namespace engine {

/// Where the lines of a text sit across its rect; also how lines of unequal width line up.
enum class HorizontalAlignment { Left, Center, Right };
/// Where the block of lines of a text sits up and down its rect.
enum class VerticalAlignment { Top, Middle, Bottom };

}  // namespace engine
