/*
 * Draws tinted sprites and plain rectangles through one SDL renderer, with cheaper paths for the
 * software renderer. Draw sorts the requests: plain white areas become fills, other renderers get
 * the whole job handed to SDL, and DrawSoftware picks between a kept scaled copy, a turned picture
 * kept per turn key, and a one-off trip through the scratch surface. DrawDirect is also the
 * fallback when scaling or turning fails. Scaled and turned pictures are both built in the shared
 * scratch surface, so its contents last only until the next ScaleIntoScratch. BeginFrame has to
 * run once a frame, because ageing, eviction and the frames-in-a-row count all compare against
 * frame_.
 */
#include "engine/render/SpriteDrawer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "engine/render/Sprite.h"

namespace engine {

namespace {

// A size is worth a scaled copy once it has been drawn in this many frames in a row.
constexpr int kFramesToKeep = 3;
// How many not yet kept sizes can be counted at once. When more than this are drawn each frame
// they push one another out, and their counts start again.
constexpr std::size_t kCandidates = 64;
// Scaled copies beyond these are let go, the least lately drawn first.
constexpr std::size_t kMostScaled = 384;
constexpr std::size_t kMostScaledPixels = 6u << 20;  // 24 MB
// A turned picture is made again when the turn moves by half a step: at 1/20 of a degree the
// picture moves by under a fiftieth of a pixel at the rim of the largest ball.
constexpr double kTurnStep = 0.05;
// A turned slot not drawn for this many frames can go to another object.
constexpr std::uint64_t kTurnedIdleFrames = 120;
// With this many slots and none of them idle, a new turning object is drawn by DrawDirect instead.
constexpr std::size_t kMostTurned = 512;
// Larger pictures are left to SDL: a scratch texture that size would cost more than it saves.
constexpr int kMostScratchSide = 2048;

// Shared by all drawers in the process and read at the start of each Draw, so a change takes
// effect from the next sprite.
bool direct = false;

// The drawer sits behind a pointer so that the reference For returns stays valid when the vector
// grows and moves its entries.
struct Entry {
    SDL_Renderer* renderer;
    std::unique_ptr<SpriteDrawer> drawer;
};

// Never destroyed: drawers of renderers still open at exit go with the process.
std::vector<Entry>& Drawers() {
    static auto* drawers = new std::vector<Entry>();
    return *drawers;
}

// The cast drops the fraction toward zero, so 10.9 gives 10 and -0.5 gives 0.
int Truncated(float value) {
    return static_cast<int>(value);
}

// A logical coordinate that SDL truncates (after its scale) to exactly `pixel`.
float LogicalOf(int pixel, float scale) {
    // Aiming at the middle of the pixel, half a unit further from zero, keeps float error in the
    // divide and SDL's later multiply from slipping to a neighbour. Pixel 7 at scale 1.5 gives 7.5
    // / 1.5 = 5.0, which SDL scales to 7.5 and truncates to 7; pixel -3 aims at -3.5 and truncates
    // to -3.
    return (static_cast<float>(pixel) + (pixel < 0 ? -0.5f : 0.5f)) / scale;
}

// For values of zero or more and a positive step: 100 with step 64 gives 163 / 64 * 64 = 128, and
// 128 stays 128.
int RoundUp(int value, int step) {
    return (value + step - 1) / step * step;
}

}  // namespace

// Tint counts as part of the identity because it is baked into the pixels: one sprite in two
// colours needs two copies. KeyHash has to draw on no field that is left out here, or equal keys
// could land in different buckets.
bool SpriteDrawer::Key::operator==(const Key& other) const {
    return sprite == other.sprite && SDL_RectEquals(&part, &other.part) && width == other.width &&
           height == other.height && tint == other.tint;
}

std::size_t SpriteDrawer::KeyHash::operator()(const Key& key) const {
    std::uint64_t h = key.sprite * 0x9E3779B97F4A7C15ull;
    // Each value is narrowed to 32 unsigned bits first, so a negative one does not sign-extend
    // over the upper half of the hash.
    for (int value : {key.part.x, key.part.y, key.part.w, key.part.h, key.width, key.height,
                      static_cast<int>(key.tint)})
        h = (h ^ static_cast<std::uint32_t>(value)) * 0x100000001B3ull;
    // Folds the high bits, where the multiplications leave their best mixing, back into the low
    // ones.
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// A linear search, as there is one entry per renderer. The reference stays good until Forget is
// called for that renderer.
SpriteDrawer& SpriteDrawer::For(SDL_Renderer* renderer) {
    for (Entry& entry : Drawers())
        if (entry.renderer == renderer) return *entry.drawer;
    // The constructor is private, so std::make_unique could not call it; this member function can.
    Drawers().push_back({renderer, std::unique_ptr<SpriteDrawer>(new SpriteDrawer(renderer))});
    return *Drawers().back().drawer;
}

// Erasing the entry runs the drawer's destructor, which destroys SDL textures, so the renderer
// must still exist. References obtained from For dangle afterwards.
void SpriteDrawer::Forget(SDL_Renderer* renderer) {
    std::erase_if(Drawers(), [&](const Entry& entry) { return entry.renderer == renderer; });
}

void SpriteDrawer::SetDirect(bool value) {
    direct = value;
}

SpriteDrawer::SpriteDrawer(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_RendererInfo info{};
    // If the query fails the renderer is treated as not software, and sprites go through
    // DrawDirect.
    software_ = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    scaled_.reserve(kMostScaled * 2);
    // Filled up front because ScaledFor starts from candidates_[0] without checking for an empty
    // list. Unused entries have frames 0 and lastFrame 0, so they are the first to be overwritten.
    candidates_.resize(kCandidates);
    // Slots are capped at this number, so adding one does not move the others.
    turned_.reserve(kMostTurned);
    turnedByOwner_.reserve(kMostTurned * 2);
}

SpriteDrawer::~SpriteDrawer() {
    for (auto& [key, scaled] : scaled_)
        SDL_DestroyTexture(scaled.texture);
    // A slot can exist without a texture, when creating one failed or the draw gave up earlier.
    // Entries in scaled_ are added only once their texture exists, so they need no test.
    for (Turned& turned : turned_)
        if (turned.texture != nullptr) SDL_DestroyTexture(turned.texture);
    if (scratchTexture_ != nullptr) SDL_DestroyTexture(scratchTexture_);
    if (scratch_ != nullptr) SDL_FreeSurface(scratch_);
}

void SpriteDrawer::BeginFrame() {
    // Without this step a size would never be seen in consecutive frames, so no scaled copy would
    // be made, and idle turned slots would not be handed on.
    ++frame_;
    turnsMade_ = 0;
    scratchDraws_ = 0;
}

SpriteDrawer::Counts SpriteDrawer::GetCounts() const {
    // turned_ does not shrink, so its count includes idle slots and ones that hold no picture yet.
    return {static_cast<int>(scaled_.size()), static_cast<int>(turned_.size()), turnsMade_,
            scratchDraws_};
}

// Leaves its blend mode and colour set on the renderer. An opaque colour turns blending off, since
// the result is the same and the fill is cheaper.
void SpriteDrawer::Fill(const SDL_FRect& rect, Color32 color) {
    if (color.a == 0) return;
    SDL_SetRenderDrawBlendMode(renderer_,
                               color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
    SDL_RenderFillRectF(renderer_, &rect);
}

bool SpriteDrawer::Draw(const Sprite& sprite, const SDL_Rect* part, const Placement& placement,
                        Color32 tint, std::uint64_t turnKey) {
    if (tint.a == 0) return false;
    if (direct) return DrawDirect(sprite, part, placement, tint);
    const SDL_Rect whole{0, 0, sprite.Width(), sprite.Height()};
    const SDL_Rect& source = part != nullptr ? *part : whole;
    // Brings the angle into -180 to 180: 350 becomes -10 and 720 becomes 0.
    const double turn = std::remainder(placement.degrees, 360.0);
    // Half a step is the same limit at which DrawTurned would round to step 0, so a turn of 0.02
    // degrees counts as upright.
    const bool turned = std::fabs(turn) > kTurnStep / 2;
    // A plain white area tinted is a plain rectangle (a half turn of it too).
    if (sprite.IsOpaqueWhite(source) &&
        (!turned || std::fabs(std::fabs(turn) - 180.0) <= kTurnStep / 2)) {
        SDL_FRect rect = placement.destination;
        if (turned) {
            // A half turn about the centre sends the far edge to the near side. With x 10, width 8
            // and centre 2, the span 10 to 18 turns about 12 into 6 to 14, and 10 + 4 - 8 = 6.
            rect.x += 2.0f * placement.center.x - rect.w;
            rect.y += 2.0f * placement.center.y - rect.h;
        }
        // Mirroring can be ignored here, since a plain rectangle looks the same flipped.
        Fill(rect, tint);
        return true;
    }
    if (!software_) return DrawDirect(sprite, part, placement, tint);
    // DrawSoftware reads a zero key as "not turned", so a nearly upright sprite uses the shared
    // scaled copies and takes no slot.
    return DrawSoftware(sprite, source, placement, tint, turned ? turnKey : 0);
}

bool SpriteDrawer::DrawDirect(const Sprite& sprite, const SDL_Rect* part,
                              const Placement& placement, Color32 tint) {
    SDL_Texture* texture = sprite.TextureFor(renderer_);
    if (texture == nullptr) return false;
    // Modulation stays on the texture between draws, so both colour and alpha are set each time,
    // even for a white tint.
    SDL_SetTextureColorMod(texture, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(texture, tint.a);
    const int flip =
        (placement.mirrorX ? SDL_FLIP_HORIZONTAL : 0) | (placement.mirrorY ? SDL_FLIP_VERTICAL : 0);
    // The plain copy is used only for an angle of exactly zero with no flip, because SDL's Ex call
    // is the costlier one in software.
    if (placement.degrees == 0.0 && flip == 0)
        return SDL_RenderCopyF(renderer_, texture, part, &placement.destination) == 0;
    return SDL_RenderCopyExF(renderer_, texture, part, &placement.destination, placement.degrees,
                             &placement.center, static_cast<SDL_RendererFlip>(flip)) == 0;
}

bool SpriteDrawer::DrawSoftware(const Sprite& sprite, const SDL_Rect& part,
                                const Placement& placement, Color32 tint, std::uint64_t turnKey) {
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    SDL_RenderGetScale(renderer_, &scaleX, &scaleY);
    const SDL_FRect& d = placement.destination;
    // The output pixels SDL would cover, as it truncates them.
    const SDL_Rect pixels{Truncated(d.x * scaleX), Truncated(d.y * scaleY), Truncated(d.w * scaleX),
                          Truncated(d.h * scaleY)};
    // A side under one output pixel, such as 0.9 at scale 1, truncates to 0 and nothing is drawn.
    // Later code relies on both sides being at least 1.
    if (pixels.w <= 0 || pixels.h <= 0) return false;
    if (pixels.w > kMostScratchSide || pixels.h > kMostScratchSide)
        return DrawDirect(sprite, &part, placement, tint);
    // The size is in output pixels and the position is left out, so objects that differ only in
    // place share one copy. The tint is packed in the ARGB order of the scratch pixels: alpha 255,
    // red 255, green 128, blue 0 gives 0xFFFF8000.
    const Key key{sprite.Serial(), part, pixels.w, pixels.h,
                  Uint32{tint.a} << 24 | Uint32{tint.r} << 16 | Uint32{tint.g} << 8 | tint.b};
    // Tested before mirroring, because Turn applies the mirror flags itself while it samples.
    if (turnKey != 0) return DrawTurned(sprite, key, pixels, placement, tint, turnKey);
    // Mirrored pictures are rare (nothing round needs it); SDL's flip of a scaled copy is cheap.
    if (placement.mirrorX || placement.mirrorY) {
        SDL_Texture* texture = ScaledFor(sprite, key);
        // Until the size has held long enough there is no copy to flip, so SDL draws these frames
        // from the full sprite.
        if (texture == nullptr) return DrawDirect(sprite, &part, placement, tint);
        const SDL_FRect at{LogicalOf(pixels.x, scaleX), LogicalOf(pixels.y, scaleY),
                           LogicalOf(pixels.w, scaleX), LogicalOf(pixels.h, scaleY)};
        const int flip = (placement.mirrorX ? SDL_FLIP_HORIZONTAL : 0) |
                         (placement.mirrorY ? SDL_FLIP_VERTICAL : 0);
        return SDL_RenderCopyExF(renderer_, texture, nullptr, &at, 0.0, nullptr,
                                 static_cast<SDL_RendererFlip>(flip)) == 0;
    }
    // A null result covers both a size that has not held long enough and a failed copy; either way
    // the picture is scaled afresh for this draw.
    if (SDL_Texture* texture = ScaledFor(sprite, key)) {
        CopyAt(texture, {0, 0, pixels.w, pixels.h}, pixels.x, pixels.y);
        return true;
    }
    if (!ScaleIntoScratch(sprite, key)) return DrawDirect(sprite, &part, placement, tint);
    return DrawScratch(key, pixels);
}

// An unscaled, unmodulated blended copy: SDL's fastest blit, and no temporary surface.
void SpriteDrawer::CopyAt(SDL_Texture* texture, const SDL_Rect& source, int x, int y) {
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    SDL_RenderGetScale(renderer_, &scaleX, &scaleY);
    // The destination takes its size from the source rectangle, so once SDL has applied the scale
    // both sides match in pixels and no stretch happens.
    const SDL_FRect at{LogicalOf(x, scaleX), LogicalOf(y, scaleY), LogicalOf(source.w, scaleX),
                       LogicalOf(source.h, scaleY)};
    SDL_RenderCopyF(renderer_, texture, &source, &at);
}

// Returns the kept copy, or null until the size has been drawn in kFramesToKeep frames in a row.
// Drawn in frames 10, 11 and 12, a size counts 1, 2, 3 and gets its copy in frame 12; a skipped
// frame sets the count back to 1.
SDL_Texture* SpriteDrawer::ScaledFor(const Sprite& sprite, const Key& key) {
    if (auto found = scaled_.find(key); found != scaled_.end()) {
        found->second.lastFrame = frame_;
        return found->second.texture;
    }
    // Not kept yet: count the frames in a row this size is drawn.
    Candidate* slot = nullptr;
    Candidate* oldest = &candidates_[0];
    for (Candidate& candidate : candidates_) {
        // A slot whose count was reset to 0 still holds its old key, so the count is tested first
        // to treat it as free.
        if (candidate.frames > 0 && candidate.key == key) {
            slot = &candidate;
            break;
        }
        if (candidate.lastFrame < oldest->lastFrame) oldest = &candidate;
    }
    if (slot == nullptr) {
        *oldest = {key, frame_, 1};
        return nullptr;
    }
    // Several objects drawing the same size in one frame count as one frame, not several.
    if (slot->lastFrame != frame_) {
        slot->frames = slot->lastFrame + 1 == frame_ ? slot->frames + 1 : 1;
        slot->lastFrame = frame_;
    }
    if (slot->frames < kFramesToKeep) return nullptr;
    // Frees the slot whether or not the copy below succeeds. After a failure, or a later eviction,
    // the size has to earn its copy again from the start.
    slot->frames = 0;

    if (!ScaleIntoScratch(sprite, key)) return nullptr;
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STATIC, key.width, key.height);
    if (texture == nullptr) return nullptr;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // The texture is exactly the picture's size while the scratch surface may be wider, so the
    // surface's own pitch is passed to step between rows.
    SDL_UpdateTexture(texture, nullptr, scratch_->pixels, scratch_->pitch);
    // Done before the insert so the new texture cannot be picked for removal.
    EvictOverBudget();
    scaled_.emplace(key, Scaled{texture, frame_});
    return texture;
}

void SpriteDrawer::EvictOverBudget() {
    auto pixelsKept = [&] {
        std::size_t total = 0;
        for (const auto& [key, scaled] : scaled_)
            total += static_cast<std::size_t>(key.width) * static_cast<std::size_t>(key.height);
        return total;
    };
    // With 384 copies kept, one goes and the new one brings the count back to 384. The count is
    // tested first, which skips the sum over all entries when it already decides.
    while (!scaled_.empty() &&
           (scaled_.size() >= kMostScaled || pixelsKept() > kMostScaledPixels)) {
        auto oldest = scaled_.begin();
        for (auto it = scaled_.begin(); it != scaled_.end(); ++it)
            if (it->second.lastFrame < oldest->second.lastFrame) oldest = it;
        // What this frame draws stays: its commands may still be queued.
        if (oldest->second.lastFrame == frame_) return;
        // The map holds a bare pointer, so erasing the entry alone would leak the texture.
        SDL_DestroyTexture(oldest->second.texture);
        scaled_.erase(oldest);
    }
}

bool SpriteDrawer::ScaleIntoScratch(const Sprite& sprite, const Key& key) {
    // The surface grows but does not shrink, and each side keeps its largest value so alternating
    // shapes settle quickly. A 100 x 30 picture makes it 128 x 64; a later 40 x 90 one makes it
    // 128 x 128.
    if (scratch_ == nullptr || scratch_->w < key.width || scratch_->h < key.height) {
        const int width = std::max(RoundUp(key.width, 64), scratch_ ? scratch_->w : 0);
        const int height = std::max(RoundUp(key.height, 64), scratch_ ? scratch_->h : 0);
        SDL_Surface* grown =
            SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (grown == nullptr) return false;
        // The old surface is freed only after the new one exists, so a failed allocation leaves a
        // usable scratch behind.
        if (scratch_ != nullptr) SDL_FreeSurface(scratch_);
        scratch_ = grown;
    }
    SDL_Rect from = key.part;
    SDL_Rect to{0, 0, key.width, key.height};
    // The same linear stretch SDL's own scaled copy makes, so the picture is the one SDL drew.
    if (SDL_SoftStretchLinear(sprite.Pixels(), &from, scratch_, &to) != 0) return false;
    // Opaque white multiplies each channel by 255 / 255, so the loop would change nothing.
    if (key.tint == 0xFFFFFFFFu) return true;
    // The tint as SDL's modulation applies it: each channel times the tint's, over 255.
    const Uint32 tint[4] = {key.tint & 0xFF, (key.tint >> 8) & 0xFF, (key.tint >> 16) & 0xFF,
                            key.tint >> 24};
    for (int y = 0; y < key.height; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(scratch_->pixels) +
                                              static_cast<std::ptrdiff_t>(y) * scratch_->pitch);
        for (int x = 0; x < key.width; ++x) {
            const Uint32 pixel = row[x];
            Uint32 tinted = 0;
            // Alpha is scaled along with the colours and the picture stays in straight alpha. A
            // channel of 200 under a tint of 128 becomes 25600 / 255 = 100, rounded down.
            for (int channel = 0; channel < 4; ++channel)
                tinted |= (((pixel >> (8 * channel)) & 0xFF) * tint[channel] / 255)
                          << (8 * channel);
            row[x] = tinted;
        }
    }
    return true;
}

// Expects ScaleIntoScratch to have just succeeded with the same key, as it uploads whatever the
// scratch surface holds.
bool SpriteDrawer::DrawScratch(const Key& key, const SDL_Rect& pixels) {
    int width = 0;
    int height = 0;
    if (scratchTexture_ != nullptr)
        SDL_QueryTexture(scratchTexture_, nullptr, nullptr, &width, &height);
    if (scratchTexture_ == nullptr || width < key.width || height < key.height) {
        if (scratchTexture_ != nullptr) SDL_DestroyTexture(scratchTexture_);
        // Sized from the surface, not the key, so the texture grows in the same coarse steps and
        // is not remade for each new size of a tween.
        scratchTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, scratch_->w, scratch_->h);
        if (scratchTexture_ == nullptr) return false;
        SDL_SetTextureBlendMode(scratchTexture_, SDL_BLENDMODE_BLEND);
    }
    // SDL runs the queued draws that use the scratch texture before it is written again.
    const SDL_Rect area{0, 0, key.width, key.height};
    // Only the picture's own area is uploaded; the rest of the texture may hold leftovers that
    // CopyAt does not read.
    SDL_UpdateTexture(scratchTexture_, &area, scratch_->pixels, scratch_->pitch);
    CopyAt(scratchTexture_, area, pixels.x, pixels.y);
    ++scratchDraws_;
    return true;
}

namespace {

// Turns a premultiplied picture `width` x `height`, stored with a clear one-pixel margin (row
// pitch width + 2), by `degrees` clockwise about `center`, into `into` (`area` relative to the
// unturned picture's top-left), straight alpha again. Bilinear, in 16.16 fixed point; the
// margin lets every sample read its four neighbours without a bounds check.
void Turn(const Uint32* padded, int width, int height, double degrees, SDL_FPoint center,
          bool mirrorX, bool mirrorY, const SDL_Rect& area, Uint32* into, int intoPitch) {
    // Turns the division by alpha into a multiply and a shift. For alpha 128 the entry is 16711680
    // / 128 = 130560, and a premultiplied 64 becomes (64 * 130560 + 32768) >> 16 = 128. Entry 0
    // stays 0 and is not used, as clear pixels leave earlier.
    static const auto reciprocal = [] {
        std::array<Uint32, 256> table{};
        for (int a = 1; a < 256; ++a)
            table[a] = static_cast<Uint32>((255u << 16) / static_cast<unsigned>(a));
        return table;
    }();
    const int pitch = width + 2;
    const double radians = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // Source position (in the margin's frame, pixel centres at integers) of a turned pixel:
    // a linear function of its column and row.
    const double sx = mirrorX ? -1.0 : 1.0;
    const double sy = mirrorY ? -1.0 : 1.0;
    // Runs the turn backwards, from output pixel to source, so each output pixel gets a value and
    // no holes appear. Mirroring comes last because it acts on the unturned picture. At zero
    // degrees, pixel 0 has its centre at 0.5 and maps to 1.0, the first column after the margin.
    auto sourceOf = [&](double x, double y) {
        const double px = x + 0.5 - center.x;
        const double py = y + 0.5 - center.y;
        double u = center.x + px * c + py * s;
        double v = center.y - px * s + py * c;
        if (mirrorX) u = width - u;
        if (mirrorY) v = height - v;
        return std::pair{u + 0.5, v + 0.5};  // -0.5 to the pixel centre, +1 for the margin
    };
    constexpr double kOne = 65536.0;
    // One column to the right moves the source by a fixed amount, so the inner loop only adds.
    // Each row restarts from sourceOf, so rounding builds up along one row only: at most half a
    // 65536th per column, or 1/64 of a pixel over 2048 columns.
    const auto duColumn = static_cast<std::int64_t>(std::llround(c * sx * kOne));
    const auto dvColumn = static_cast<std::int64_t>(std::llround(-s * sy * kOne));
    // Keeps the left neighbour at column `width` or less, so the right one is at most the margin's
    // last column. For width 10 the padded row has 12 columns, and the furthest read is column 11.
    const std::int64_t limitU = static_cast<std::int64_t>(width + 1) << 16;
    const std::int64_t limitV = static_cast<std::int64_t>(height + 1) << 16;
    for (int row = 0; row < area.h; ++row) {
        Uint32* out = into + static_cast<std::ptrdiff_t>(row) * intoPitch;
        const auto [u0, v0] = sourceOf(area.x, area.y + row);
        auto u = static_cast<std::int64_t>(std::llround(u0 * kOne));
        auto v = static_cast<std::int64_t>(std::llround(v0 * kOne));
        for (int column = 0; column < area.w; ++column, u += duColumn, v += dvColumn) {
            if (u < 0 || v < 0 || u >= limitU || v >= limitV) {
                out[column] = 0;
                continue;
            }
            const auto x = static_cast<int>(u >> 16);
            const auto y = static_cast<int>(v >> 16);
            // The top eight bits of the fraction become the weight. The four products below then
            // add up to 256 * 256 = 65536, which is why low and high shift by 16.
            const auto fx = static_cast<Uint32>((u >> 8) & 0xFF);
            const auto fy = static_cast<Uint32>((v >> 8) & 0xFF);
            const Uint32* p = padded + static_cast<std::ptrdiff_t>(y) * pitch + x;
            const Uint32 w00 = (256 - fx) * (256 - fy);
            const Uint32 w10 = fx * (256 - fy);
            const Uint32 w01 = (256 - fx) * fy;
            const Uint32 w11 = fx * fy;
            // Two channels a multiply, 32 bits apart: blue and red, then green and alpha.
            auto lanes = [](Uint32 pixel, int shift) {
                return std::uint64_t{(pixel >> shift) & 0xFF} |
                       std::uint64_t{(pixel >> (shift + 16)) & 0xFF} << 32;
            };
            auto mix = [&](int shift) {
                // A lane's weighted sum is at most 255 * 65536, which fits in 32 bits, so the low
                // lane cannot carry into the high one.
                return lanes(p[0], shift) * w00 + lanes(p[1], shift) * w10 +
                       lanes(p[pitch], shift) * w01 + lanes(p[pitch + 1], shift) * w11;
            };
            auto low = [](std::uint64_t sum) {
                return static_cast<Uint32>(((sum & 0xFFFFFFFFu) + 32768) >> 16);
            };
            auto high = [](std::uint64_t sum) {
                return static_cast<Uint32>(((sum >> 32) + 32768) >> 16);
            };
            const std::uint64_t br = mix(0);
            const std::uint64_t ga = mix(8);
            const Uint32 a = high(ga);
            if (a == 0) {
                out[column] = 0;
                continue;
            }
            const Uint32 r = high(br);
            const Uint32 g = low(ga);
            const Uint32 b = low(br);
            const Uint32 clampedA = std::min<Uint32>(a, 255);
            auto straight = [&](Uint32 channel) {
                // A premultiplied channel is not above its alpha, so the product stays within
                // about 255 * 65536 and fits in 32 bits.
                return std::min<Uint32>((channel * reciprocal[clampedA] + 32768) >> 16, 255);
            };
            out[column] = clampedA << 24 | straight(r) << 16 | straight(g) << 8 | straight(b);
        }
    }
}

}  // namespace

void SpriteDrawer::PrepareTurnSource(int width, int height) {
    const auto pitch = static_cast<std::size_t>(width) + 2;
    const std::size_t size = pitch * (static_cast<std::size_t>(height) + 2);
    // The buffer keeps its largest size. Rows are packed for the current width, so only the first
    // `size` values matter.
    if (turnSource_.size() < size) turnSource_.resize(size);
    // The margin is cleared each time, because the buffer still holds the last picture, perhaps
    // laid out with another row length.
    std::fill_n(turnSource_.begin(), pitch, 0u);
    std::fill_n(turnSource_.begin() + static_cast<std::ptrdiff_t>(pitch * (height + 1)), pitch, 0u);
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(scratch_->pixels) +
                                            static_cast<std::ptrdiff_t>(y) * scratch_->pitch);
        Uint32* to = turnSource_.data() + pitch * (static_cast<std::size_t>(y) + 1);
        to[0] = 0;
        to[width + 1] = 0;
        for (int x = 0; x < width; ++x) {
            const Uint32 pixel = row[x];
            const Uint32 a = pixel >> 24;
            // Weighting colour by alpha keeps the hidden colour of clear pixels from bleeding in
            // when Turn blends neighbours. Adding 127 rounds to nearest: 101 at alpha 128 gives
            // (12928 + 127) / 255 = 51.
            auto times = [&](int shift) { return (((pixel >> shift) & 0xFF) * a + 127) / 255; };
            to[x + 1] = a << 24 | times(16) << 16 | times(8) << 8 | times(0);
        }
    }
}

bool SpriteDrawer::DrawTurned(const Sprite& sprite, const Key& key, const SDL_Rect& pixels,
                              const Placement& placement, Color32 tint, std::uint64_t turnKey) {
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    SDL_RenderGetScale(renderer_, &scaleX, &scaleY);
    // Angles that round to the same step share a picture: 0.07 degrees is 1.4 steps, so step 1,
    // and 350 degrees is step -200.
    const int step =
        static_cast<int>(std::lround(std::remainder(placement.degrees, 360.0) / kTurnStep));

    Turned* slot = nullptr;
    if (auto found = turnedByOwner_.find(turnKey); found != turnedByOwner_.end())
        slot = &turned_[found->second];
    if (slot == nullptr) {
        // A slot left idle by an object that has gone quiet, else a new one.
        std::size_t index = turned_.size();
        for (std::size_t i = 0; i < turned_.size(); ++i) {
            // A slot last drawn in frame 100 can first be taken in frame 221.
            if (turned_[i].lastFrame + kTurnedIdleFrames < frame_) {
                index = i;
                break;
            }
        }
        if (index == turned_.size()) {
            if (turned_.size() >= kMostTurned)
                return DrawDirect(sprite, &key.part, placement, tint);
            turned_.emplace_back();
        } else {
            // The old owner's entry must go, or that object would find this slot again and both
            // would fight over it.
            turnedByOwner_.erase(turned_[index].owner);
        }
        slot = &turned_[index];
        slot->owner = turnKey;
        // A real key has a width of at least 1, so this empty one cannot match and the picture
        // below is always made. The slot's texture and capacity are kept for reuse.
        slot->key = {};  // nothing drawn in it yet
        turnedByOwner_[turnKey] = index;
    }
    // Set before the fallbacks below, so an object that ends up in DrawDirect still holds its
    // slot.
    slot->lastFrame = frame_;

    // The screen position is not compared, so an object that moves without turning reuses its
    // picture.
    if (!(slot->key == key) || slot->step != step || slot->mirrorX != placement.mirrorX ||
        slot->mirrorY != placement.mirrorY) {
        // Taken from the rounded step rather than the placement, so the stored step describes
        // exactly the picture made.
        const double degrees = step * kTurnStep;
        const SDL_FPoint center{placement.center.x * scaleX, placement.center.y * scaleY};
        // The turned corners' bounds, relative to the unturned picture's top-left pixel.
        const double radians = degrees * std::numbers::pi / 180.0;
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
        for (auto [x, y] :
             {std::pair{0.0, 0.0}, std::pair{static_cast<double>(key.width), 0.0},
              std::pair{0.0, static_cast<double>(key.height)},
              std::pair{static_cast<double>(key.width), static_cast<double>(key.height)}}) {
            const double dx = x - center.x;
            const double dy = y - center.y;
            // The forward turn, the opposite of the one in Turn. A 100 x 50 picture turned 90
            // degrees about its middle spans roughly x 25 to 75 and y -25 to 75, so its corner can
            // lie at a negative offset.
            const double tx = center.x + dx * c - dy * s;
            const double ty = center.y + dx * s + dy * c;
            left = std::min(left, tx);
            right = std::max(right, tx);
            top = std::min(top, ty);
            bottom = std::max(bottom, ty);
        }
        // Rounded outward so that partly covered edge pixels are not cut off.
        const SDL_Rect area{static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
                            static_cast<int>(std::ceil(right) - std::floor(left)),
                            static_cast<int>(std::ceil(bottom) - std::floor(top))};
        if (area.w <= 0 || area.h <= 0 || area.w > kMostScratchSide || area.h > kMostScratchSide)
            return DrawDirect(sprite, &key.part, placement, tint);
        if (slot->texture == nullptr || slot->capacityWidth < area.w ||
            slot->capacityHeight < area.h) {
            // Room for any turn of this size, so a turning picture does not outgrow it.
            const int side =
                RoundUp(static_cast<int>(std::ceil(std::hypot(key.width, key.height))) + 2, 16);
            // The diagonal bounds any turn: 100 x 50 gives 112 + 2, rounded up to 128. Taking the
            // old capacity into account keeps a slot from shrinking on one side while it grows on
            // the other.
            const int width = std::max({side, RoundUp(area.w, 16), slot->capacityWidth});
            const int height = std::max({side, RoundUp(area.h, 16), slot->capacityHeight});
            if (slot->texture != nullptr) SDL_DestroyTexture(slot->texture);
            slot->texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_STREAMING, width, height);
            slot->capacityWidth = width;
            slot->capacityHeight = height;
            // The old picture went with the old texture, so the key is cleared in case a later
            // step fails; otherwise the next draw could take the empty texture for a finished one.
            slot->key = {};
            if (slot->texture == nullptr) {
                slot->capacityWidth = slot->capacityHeight = 0;
                return DrawDirect(sprite, &key.part, placement, tint);
            }
            SDL_SetTextureBlendMode(slot->texture, SDL_BLENDMODE_BLEND);
        }
        // Done before the lock, so a failure here does not leave the texture locked.
        if (!ScaleIntoScratch(sprite, key)) return DrawDirect(sprite, &key.part, placement, tint);
        void* locked = nullptr;
        int pitch = 0;
        const SDL_Rect lockArea{0, 0, area.w, area.h};
        // Locked memory need not hold the earlier picture. That is fine because Turn writes each
        // pixel of the area, including the clear ones.
        if (SDL_LockTexture(slot->texture, &lockArea, &locked, &pitch) != 0)
            return DrawDirect(sprite, &key.part, placement, tint);
        // Reads the scratch surface, so it has to follow ScaleIntoScratch with nothing else drawn
        // in between.
        PrepareTurnSource(key.width, key.height);
        Turn(turnSource_.data(), key.width, key.height, degrees, center, placement.mirrorX,
             placement.mirrorY, area, static_cast<Uint32*>(locked), pitch / 4);
        SDL_UnlockTexture(slot->texture);
        // Recorded only once the picture is complete, so the early returns above do not mark a
        // failed turn as done.
        slot->key = key;
        slot->step = step;
        slot->mirrorX = placement.mirrorX;
        slot->mirrorY = placement.mirrorY;
        slot->drawn = area;
        ++turnsMade_;
    }
    // The stored offset places the turned bounds around the unturned corner: with pixels.x at 200
    // and drawn.x at -25, the copy starts at 175.
    CopyAt(slot->texture, {0, 0, slot->drawn.w, slot->drawn.h}, pixels.x + slot->drawn.x,
           pixels.y + slot->drawn.y);
    return true;
}

}  // namespace engine
