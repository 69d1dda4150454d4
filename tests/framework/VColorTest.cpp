/*
 * Compares each VColor palette colour with its expected red, green, blue and alpha values, so a
 * changed shade fails under its name.
 */
#include "framework/System/VColor.h"

#include <gtest/gtest.h>

namespace {

using engine::Color32;
using VT::SYSTEM::VColor;

TEST(VColorTest, PaletteHasItsChannelValues) {
    // All are opaque. White is 240 in each colour channel, not 255.
    const struct {
        const char* name;
        Color32 actual;
        Color32 expected;
    } cases[] = {
        {"Grey", VColor::Grey(), {118, 116, 125, 255}},
        {"White", VColor::White(), {240, 240, 240, 255}},
        {"Black", VColor::Black(), {0, 0, 0, 255}},
        {"Red", VColor::Red(), {255, 0, 0, 255}},
        {"Green", VColor::Green(), {0, 255, 0, 255}},
        {"Blue", VColor::Blue(), {0, 0, 255, 255}},
        {"Yellow", VColor::Yellow(), {255, 255, 0, 255}},
        {"Orange", VColor::Orange(), {255, 128, 0, 255}},
        {"Purple", VColor::Purple(), {128, 0, 128, 255}},
    };
    for (const auto& c : cases) {
        // Separate, non-fatal checks, so one wrong channel does not hide the others.
        EXPECT_EQ(c.actual.r, c.expected.r) << c.name;
        EXPECT_EQ(c.actual.g, c.expected.g) << c.name;
        EXPECT_EQ(c.actual.b, c.expected.b) << c.name;
        EXPECT_EQ(c.actual.a, c.expected.a) << c.name;
    }
}

}  // namespace
