// The Glow effect: a halo around the bright parts of a layer, screened on or
// laid behind it, with an optional soft black shadow underneath and a dither
// against banding. It works on display-encoded premultiplied values: the
// emission above a soft luminance threshold is blurred several times with
// growing radii and the blurs are screened together. In Speed Mode the large
// blurs run on a pyramid of half-size copies of the emission.
//
// Thread rule: an instance belongs to its registry's renderer thread; one
// encode keeps its state in the object, so two encodes on one instance must
// never overlap (a check stops the program when they do).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "effects/display_convert.h"
#include "effects/effect_params.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kGlowId = "oxle.glow";

std::unique_ptr<Effect> makeGlow(gpu::Context& context);
std::span<const ParamSpec> glowParams();

// The dither noise of the deband pass: a triangular distribution in -amp ..
// amp that depends only on the texel, the channel and nothing else.
float tpdfCh(std::uint32_t x, std::uint32_t y, std::uint32_t c, float amp);

// The kernel of one half-size reduction (0 the larger level, 1 the output):
// each output texel is the mean of the texels of its 2 x 2 block that exist
// in the larger level.
void halfSizeLevel(const gpu::Workgroup& wg);
// The same over the workgroups [first, last) of a dispatch, row by row.
void halfSizeLevelRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last);

class Glow final : public Effect {
public:
    // The uniform every pass of one encode shares (96 bytes).
    struct Params {
        std::int32_t W = 0, H = 0;
        std::int32_t glowType = 0;  // 0 Quadratic, 1 Octave
        std::int32_t samples = 1;
        std::int32_t colorEnable = 0;
        std::int32_t glowBehind = 0;
        std::int32_t threshSrc = 0;  // 0 off, 1 luminance
        std::int32_t maskOn = 0;
        std::int32_t shadowOn = 0;
        std::int32_t deband = 0;
        std::int32_t debandMode = 0;
        std::int32_t linearOut = 0;  // the last pass writes linear work texels
        float gain = 1;
        float gamInv = 1;
        float threshold = 0;
        float soft = 1;
        float colR = 1, colG = 0, colB = 0;
        float rMax = 0;
        float shadowStr = 0;
        float debandAmp = 0;
        std::int32_t originX = 0, originY = 0;  // the textures' place in the padded picture
    };
    // The uniform of one pass (32 bytes): a blur's radius, reach, direction
    // (0 down columns, 1 along rows, 2 and 3 along rows into or out of a
    // transposed texture) and, in `mode`, the tiles one workgroup takes; or
    // a combine's mode, the size factor D of its incoming texture and weights.
    struct Pass {
        float R = 0;
        std::int32_t sr = 0;
        std::int32_t horizontal = 0;
        std::int32_t mode = 0;
        float w[4] = {0, 0, 0, 0};
    };
    // Two same-sized textures in ping-pong; `current` holds the sum. The
    // textures are taken from their pool slots when first written: until
    // then the sum is zero, read from a one-texel texture.
    struct Acc {
        int slot[2] = {0, 0};
        int width = 0, height = 0;
        gpu::Texture tex[2];
        int current = 0;
        bool started = false;
    };
    // The parameters `encode` starts from, sizes in texels.
    struct Settings {
        bool glow = true;
        bool speedMode = true;
        bool shadow = false;
        bool deband = false;
        std::int32_t algorithm = 0;  // 0 Quadratic, 1 Octave
        std::int32_t samples = 8;
        float gain = 1;
        float gamma = 1;
        float gamInv = 1;
        float size = 8;
        float shadowSoftness = 400;
    };
    // Level 0 is the full-size texture; level k is its k-th half-size
    // reduction.
    static constexpr int kMaxLevels = 13;
    struct Levels {
        int count = 1;
        std::array<std::int32_t, kMaxLevels> width{};
        std::array<std::int32_t, kMaxLevels> height{};
    };

    explicit Glow(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    // On a window, the radii, the pyramid's levels and the dither follow the
    // whole padded picture, so the window's texels are the whole one's.
    std::optional<WindowReach> windowReach(const core::SceneEffect& effect, double scale, int fullWidth,
                                           int fullHeight) const override;
    void encodeWindow(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                      const WorkWindow& window, const gpu::Texture& source, const gpu::Texture& destination,
                      const InputMap& inputs) override;
    // Drops the retained pyramid, whatever the time.
    void releaseUnusedSince(double time) override;

    static Settings read(const core::SceneEffect& effect, double scale);
    static Pass passUniform(std::int32_t sr, std::int32_t horizontal, std::int32_t mode, float R,
                            std::array<float, 4> w);
    // The radius of blur k (1 .. samples) before it is clamped.
    static float blurRadius(const Settings& s, int k);
    // How far the blur of radius R reaches: the integer part of (min(limit,
    // R x M) + 0.5).
    static std::int32_t reach(float R, float M, float limit);
    // The reach of the glow's blurs as a multiple of their radius.
    static float reachFactor(float gamma);
    // The sizes of the pyramid over a w x h texture.
    static Levels levelSizes(int w, int h);
    // The sizes of the pyramid over a w x h window of a picture fullWidth x
    // fullHeight: as many levels as the whole picture's, each half the last.
    static Levels windowLevelSizes(int w, int h, int fullWidth, int fullHeight);
    static float diagonalOf(int w, int h);
    // The level a blur of radius X (full-size texels) runs on with that many
    // reduced levels: 0 is full size.
    static int levelFor(float X, int reducedLevels);
    // The weights of taps -sr .. sr of a blur and, after them, their sum in
    // tap order: 2 sr + 2 values, as the blur kernel would work them out.
    static void tapWeights(float R, std::int32_t sr, std::vector<float>& out);

    // The retained level list (size and count); for tests.
    int levelCount() const { return static_cast<int>(levels_.size()); }
    std::array<int, 2> levelSize(int k) const { return {levelW_[k], levelH_[k]}; }

private:
    // Replaces the level list by the texture and its reductions; the number
    // of reduced levels made.
    int buildMips(const gpu::Texture& level0, int width, int height);
    // The blurred source, in `output` or the source itself when the blur does
    // nothing. With `screenInto`, the blur is screened onto that sum instead
    // (its next texture, as combine would write it) and the sum is returned;
    // the temporary slot must then be neither of the sum's textures in use.
    gpu::Texture blur(const gpu::Texture& source, int temporarySlot, int outputSlot, int width, int height,
                      std::int32_t sr, float R, Acc* screenInto = nullptr);
    // The blur of full-size radius X on pyramid level j, reaching X x M at
    // most the level's diagonal, through the two slots given.
    gpu::Texture blurOnLevel(int j, float X, float M, int temporarySlot, int outputSlot, Acc* screenInto = nullptr);
    // The full-size blurs of radii R and reaches sr, in order, each screened
    // onto the sum as blur() would; two or more run through the two further
    // full-size slots, each blur's first pass beside the previous one's
    // second.
    void screenBlurs(const gpu::Texture& source, std::span<const float> R, std::span<const std::int32_t> sr, Acc& acc,
                     int width, int height);
    // The texture the sum's next pass writes, which then holds the sum.
    gpu::Texture nextSum(Acc& acc);
    void combine(Acc& acc, const gpu::Texture& incoming, std::int32_t mode, std::int32_t D);
    // An accumulator on two slots, not yet written.
    static Acc makeAcc(int firstSlot, int secondSlot, int width, int height);
    // The accumulated sum: the zero texture until the first combine.
    const gpu::Texture& sumOf(const Acc& acc) const;
    // A slot of the accumulator that holds no sum.
    static int spareSlot(const Acc& acc);
    // With `lastLevel`, the first level's sum is left there instead of being
    // screened into the glow's sum.
    void emission(const Settings& s, const gpu::Texture& display, const gpu::Texture& mask,
                  const gpu::Texture& extracted, Acc& glowAcc, int W, int H, gpu::Texture* lastLevel);
    void shadow(const Settings& s, const gpu::Texture& display, const gpu::Texture& extracted, Acc& shadowAcc, int W,
                int H);
    void run(const gpu::ComputeKernel& kernel, std::initializer_list<Bind> binds, const gpu::Texture& over);
    const Bind& weightsOf(float R, std::int32_t sr);

    gpu::Context& ctx_;
    TexturePool pool_;
    DisplayConvert convert_;
    gpu::ComputeKernel extract_;
    gpu::ComputeKernel blur_;
    gpu::ComputeKernel blurScreen_;
    gpu::ComputeKernel blurPair_;
    gpu::ComputeKernel combine_;
    gpu::ComputeKernel down_;
    gpu::ComputeKernel comp_;
    gpu::ComputeKernel compUp_;
    gpu::ComputeKernel deband_;
    Bind params_;
    // The blur passes' workgroup counters (two words, zero between
    // dispatches).
    Bind groups_;
    gpu::CommandEncoder* encoder_ = nullptr;
    std::atomic<bool> encoding_{false};
    float rMax_ = 0;
    gpu::Texture zero_;  // one transparent texel, the sum of an unwritten accumulator
    std::vector<gpu::Texture> levels_;
    std::vector<std::int32_t> levelW_;
    std::vector<std::int32_t> levelH_;
    // The diagonals of the whole padded picture's levels, which cap the
    // levels' blurs.
    std::vector<float> levelDiagonal_;
    WorkWindow window_;
    // Tap weights by (R, sr), one buffer per blur of an encode, kept while
    // the next encode asks for the same ones.
    struct Weights {
        float R = -1;
        std::int32_t sr = -1;
        Bind bind;
    };
    std::vector<Weights> weights_;
    std::size_t weightsUsed_ = 0;
    std::vector<float> weightScratch_;
};

}  // namespace oxle::effects
