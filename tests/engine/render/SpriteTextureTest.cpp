#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/render/Sprite.h"

using engine::Sprite;

namespace {

// A software renderer on a small surface of its own, forgotten by sprites before it goes.
class SoftwareTarget {
public:
    SoftwareTarget()
        : image_(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888)),
          renderer_(SDL_CreateSoftwareRenderer(image_)) {}
    ~SoftwareTarget() { Close(); }
    SoftwareTarget(const SoftwareTarget&) = delete;
    SoftwareTarget& operator=(const SoftwareTarget&) = delete;

    SDL_Renderer* Get() const { return renderer_; }
    void Close() {
        if (renderer_ == nullptr) return;
        Sprite::ForgetRenderer(renderer_);
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(image_);
        renderer_ = nullptr;
        image_ = nullptr;
    }

private:
    SDL_Surface* image_;
    SDL_Renderer* renderer_;
};

std::shared_ptr<const Sprite> SmallSprite() {
    return Sprite::FromSurface(
        "small", SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_ARGB8888));
}

// Tags a texture, so a later look-up can tell it from a new texture at a reused address.
SDL_Texture* Tagged(SDL_Texture* texture, int& tag) {
    if (texture != nullptr) SDL_SetTextureUserData(texture, &tag);
    return texture;
}

bool IsTagged(SDL_Texture* texture, int& tag) {
    return texture != nullptr && SDL_GetTextureUserData(texture) == &tag;
}

}  // namespace

// Two renderers drawing the same sprite in turn: each keeps the texture it got first.
TEST(SpriteTexture, EachLiveRendererKeepsItsOwnTexture) {
    SoftwareTarget first;
    SoftwareTarget second;
    auto sprite = SmallSprite();
    int firstTag = 0;
    int secondTag = 0;
    SDL_Texture* forFirst = Tagged(sprite->TextureFor(first.Get()), firstTag);
    ASSERT_NE(forFirst, nullptr);
    ASSERT_NE(Tagged(sprite->TextureFor(second.Get()), secondTag), nullptr);
    for (int turn = 0; turn < 2; ++turn) {
        EXPECT_TRUE(IsTagged(sprite->TextureFor(first.Get()), firstTag)) << "turn " << turn;
        EXPECT_TRUE(IsTagged(sprite->TextureFor(second.Get()), secondTag)) << "turn " << turn;
    }
    EXPECT_EQ(SDL_RenderCopy(first.Get(), forFirst, nullptr, nullptr), 0) << SDL_GetError();
}

// A renderer going takes only its own textures: the live one's stays in use.
TEST(SpriteTexture, ARendererGoingLeavesTheOthersTextures) {
    SoftwareTarget kept;
    auto sprite = SmallSprite();
    int tag = 0;
    SDL_Texture* texture = Tagged(sprite->TextureFor(kept.Get()), tag);
    ASSERT_NE(texture, nullptr);
    {
        SoftwareTarget gone;
        ASSERT_NE(sprite->TextureFor(gone.Get()), nullptr);
    }
    EXPECT_TRUE(IsTagged(sprite->TextureFor(kept.Get()), tag));
    EXPECT_EQ(SDL_RenderCopy(kept.Get(), texture, nullptr, nullptr), 0) << SDL_GetError();
}

// After its renderer went, a sprite uploads afresh to the next renderer, even one made at the
// same address, and is freed without touching the old texture (ASan would tell).
TEST(SpriteTexture, ANewRendererGetsANewTexture) {
    auto sprite = SmallSprite();
    {
        SoftwareTarget old;
        ASSERT_NE(sprite->TextureFor(old.Get()), nullptr);
    }
    SoftwareTarget fresh;
    SDL_Texture* texture = sprite->TextureFor(fresh.Get());
    ASSERT_NE(texture, nullptr);
    int tag = 0;
    Tagged(texture, tag);
    EXPECT_TRUE(IsTagged(sprite->TextureFor(fresh.Get()), tag));
    EXPECT_EQ(SDL_RenderCopy(fresh.Get(), texture, nullptr, nullptr), 0) << SDL_GetError();
    sprite.reset();
    fresh.Close();
}
