/*
 * Supplies fixed colours through constexpr functions, each building its Color32 from red, green,
 * blue and alpha in that order, with alpha at 255 throughout. It holds no state and needs no
 * setup, so the functions can be called at any time, compile time included.
 */
#pragma once

#include "engine/core/Color32.h"

namespace VT::SYSTEM {

/// The framework's named palette. Constant expressions, so they also work in static tables.
class VColor {
public:
    // No instance is needed, since each colour is a static function, called as VColor::Grey().
    VColor() = delete;

    /// (118, 116, 125, 255)
    static constexpr engine::Color32 Grey() { return {118, 116, 125, 255}; }
    /// (240, 240, 240, 255): an off-white, not engine::Color::White().
    static constexpr engine::Color32 White() { return {240, 240, 240, 255}; }
    /// (0, 0, 0, 255)
    static constexpr engine::Color32 Black() { return {0, 0, 0, 255}; }
    /// (255, 0, 0, 255)
    static constexpr engine::Color32 Red() { return {255, 0, 0, 255}; }
    /// (0, 255, 0, 255)
    static constexpr engine::Color32 Green() { return {0, 255, 0, 255}; }
    /// (0, 0, 255, 255)
    static constexpr engine::Color32 Blue() { return {0, 0, 255, 255}; }
    /// (255, 255, 0, 255)
    static constexpr engine::Color32 Yellow() { return {255, 255, 0, 255}; }
    /// (255, 128, 0, 255)
    static constexpr engine::Color32 Orange() { return {255, 128, 0, 255}; }
    /// (128, 0, 128, 255)
    static constexpr engine::Color32 Purple() { return {128, 0, 128, 255}; }
};

}  // namespace VT::SYSTEM
