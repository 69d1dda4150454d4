#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/RenderFixture.h"
#include "engine/render/SpriteDrawer.h"
#include "engine/render/SpriteLibrary.h"

namespace {

using engine::Color;
using engine::SpriteLibrary;

struct DrawCase {
    const char* name;
    // A function rather than a sprite, so filling the table at static initialisation makes no
    // sprites.
    std::shared_ptr<const engine::Sprite> (*sprite)();
    float degrees;
    engine::Vector3 scale;
    Color color;
    bool flipX;
};

const DrawCase kDraws[] = {
    {"TurnedHand", &SpriteLibrary::Hand, 37.3f, {3.1f, 3.1f, 1}, Color::White(), false},
    {"TurnedTintedPanel",
     &SpriteLibrary::RoundedRect,
     -121.0f,
     {4.3f, 2.2f, 1},
     {0.2f, 0.7f, 0.4f, 1.0f},
     false},
    {"MirroredLogo", &SpriteLibrary::Logo, 0.0f, {0.77f, 0.77f, 1}, Color::White(), true},
    {"TranslucentDisc",
     &SpriteLibrary::Disc,
     0.0f,
     {1.37f, 1.37f, 1},
     {1, 0.3f, 0.1f, 0.45f},
     false},
    {"TurnedSquare",
     &SpriteLibrary::WhiteSquare,
     180.0f,
     {2.5f, 1.5f, 1},
     {0.3f, 0.3f, 0.9f, 0.7f},
     false},
};

class SpriteDrawing : public render_testing::RenderFixture,
                      public testing::WithParamInterface<DrawCase> {
protected:
    // Runs even after a failed ASSERT, so a broken case cannot leave direct mode on for the next
    // one.
    ~SpriteDrawing() override { engine::SpriteDrawer::SetDirect(false); }

    // Copies whole rows, with any padding at their ends. The pitch is in bytes and a pixel takes
    // four: a pitch of 3200 and 600 rows give 800 * 600 values.
    std::vector<Uint32> Pixels() const {
        SDL_Surface* image = backend_.Image();
        const auto* pixels = static_cast<const Uint32*>(image->pixels);
        return {pixels, pixels + static_cast<std::size_t>(image->pitch / 4) * image->h};
    }

    /// Drawn from kept copies (a frame after the size has settled) and drawn by SDL from the
    /// whole sprite, the picture is the same but for a few edge pixels.
    void ExpectTheSameAsSdlDraws();
};

// Off by more than 8 in a channel.
int Differing(const std::vector<Uint32>& a, const std::vector<Uint32>& b) {
    // Both pictures must have the same size, since `a` alone sets the range. The top byte is not
    // compared.
    int count = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                         static_cast<int>((b[i] >> shift) & 0xFF)) > 8) {
                // One channel is enough: a pixel counts once, however many channels differ.
                ++count;
                break;
            }
    return count;
}

void SpriteDrawing::ExpectTheSameAsSdlDraws() {
    RunFrames(5);
    const std::vector<Uint32> fast = Pixels();
    engine::SpriteDrawer::SetDirect(true);
    RunFrames(1);
    const std::vector<Uint32> direct = Pixels();
    const auto drawn = std::count_if(fast.begin(), fast.end(),
                                     [&](Uint32 pixel) { return pixel != fast.front(); });
    ASSERT_GT(drawn, 5000) << "hardly anything was drawn";
    // Some of the rim's pixels: turned edges are sampled a little differently.
    EXPECT_LE(Differing(fast, direct), drawn / 50);
}

TEST_P(SpriteDrawing, MatchesSdlsOwnDrawing) {
    const DrawCase& draw = GetParam();
    MakeCamera({0.9f, 0.85f, 0.8f});
    engine::SpriteRenderer& sprite = MakeSprite(draw.sprite(), {0.4f, -0.3f, 0}, draw.color);
    sprite.GetTransform().SetLocalEulerAngles({0, 0, draw.degrees});
    sprite.GetTransform().SetLocalScale(draw.scale);
    sprite.flipX = draw.flipX;
    ExpectTheSameAsSdlDraws();
}

// Two turned copies of one sprite alike in all but their tints: each kept copy is its own
// tint's, drawn as SDL draws each.
TEST_F(SpriteDrawing, TwoTintsOfOneTurnedSpriteKeepACopyEach) {
    MakeCamera({0.9f, 0.85f, 0.8f});
    for (const auto& [x, color] : {std::pair{-0.9f, Color{0.9f, 0.2f, 0.1f, 1.0f}},
                                   std::pair{0.9f, Color{0.1f, 0.3f, 0.9f, 1.0f}}}) {
        engine::SpriteRenderer& sprite =
            MakeSprite(SpriteLibrary::RoundedRect(), {x, 0.0f, 0}, color);
        sprite.GetTransform().SetLocalEulerAngles({0, 0, 33.0f});
        sprite.GetTransform().SetLocalScale({2.0f, 1.2f, 1});
    }
    ExpectTheSameAsSdlDraws();
}

// The case names become parts of test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SpriteDrawing, testing::ValuesIn(kDraws),
                         [](const testing::TestParamInfo<DrawCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
