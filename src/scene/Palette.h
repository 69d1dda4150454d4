#pragma once

#include "engine/core/Color.h"

namespace scene {

/// The colours the authored scenes share: warm paper, brown ink, an orange accent.
struct Palette {
    static constexpr engine::Color kPaper{0.98f, 0.95f, 0.89f};
    static constexpr engine::Color kPanel{0.99f, 0.97f, 0.92f};
    static constexpr engine::Color kInk{0.30f, 0.24f, 0.20f};
    static constexpr engine::Color kAccent{0.96f, 0.55f, 0.26f};
    static constexpr engine::Color kCalm{0.42f, 0.66f, 0.58f};
    static constexpr engine::Color kMuted{0.66f, 0.58f, 0.52f};
};

}  // namespace scene
