// The Displace effects: ten effects that share one engine and differ only in
// their mode (Turbulence, Fisheye, Ripple, Glitch, Wave, Shatter, Smear,
// Swipe, Squeeze, Wobble). Each runs one gather pass: every texel of the
// layer's frame reads the picture at a displaced position with 3 x 3
// supersampling, pinning that fades the displacement towards the frame's
// edges, and a choice of what lies beyond the frame (Canvas, Wrap,
// Duplicate, Mirror). Fisheye, Swipe and Squeeze may instead spread their
// bend over many samples for a chromatic fringe and a blur. The effect works
// in the frame's own pixel space with y up, on display-encoded premultiplied
// values; the engine and the displacement fields live in displace/.
//
// Thread rule: an instance belongs to its registry's renderer thread; the
// free functions are pure and safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/display_convert.h"
#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

// The modes, in the order of their ids.
enum DisplaceMode : std::int32_t {
    kDisplaceTurbulence = 0,
    kDisplaceFisheye,
    kDisplaceRipple,
    kDisplaceGlitch,
    kDisplaceWave,
    kDisplaceShatter,
    kDisplaceSmear,
    kDisplaceSwipe,
    kDisplaceSqueeze,
    kDisplaceWobble,
};
constexpr int kDisplaceModeCount = 10;

constexpr std::string_view kDisplaceIds[kDisplaceModeCount] = {
    "oxle.displaceTurbulence", "oxle.displaceFisheye", "oxle.displaceRipple", "oxle.displaceGlitch",
    "oxle.displaceWave",       "oxle.displaceShatter", "oxle.displaceSmear",  "oxle.displaceSwipe",
    "oxle.displaceSqueeze",    "oxle.displaceWobble"};

// `mode` is clamped to 0 .. 9.
std::unique_ptr<Effect> makeDisplace(gpu::Context& context, int mode);
// The parameters the mode reads.
std::span<const ParamSpec> displaceParams(int mode);

// Pinning ("displace.pinning") and edge modes ("displace.edges").
constexpr std::int32_t kPinNone = 0, kPinAll = 1, kPinAllLocked = 2, kPinResizeLayer = 3;
constexpr std::int32_t kEdgeCanvas = 0, kEdgeWrap = 1, kEdgeDuplicate = 2, kEdgeMirror = 3;

class Displace final : public Effect {
public:
    // The uniform of the "displace" kernel (128 bytes). Lengths and points are
    // in frame pixels with y up.
    struct Params {
        std::int32_t ox = 0, oy = 0, w = 1, h = 1;  // the frame in the texture, texels
        std::int32_t mode = 0;
        std::int32_t sub = 0;  // Turbulence: kind; Wave: wave type; Wobble: wobble type
        std::int32_t dir = 0;  // Swipe, Squeeze and Wobble direction
        std::int32_t pin = 0;
        std::int32_t edge = 0;
        std::int32_t cs = 0;  // chroma samples
        std::int32_t pad0 = 0, pad1 = 0;
        float amt = 0, size = 0, cx = 0, cy = 0, endX = 0, endY = 0;
        float z = 0;  // evolution or phase, plus speed x seconds
        float octf = 0;
        float sb = 11;        // seed base
        float direction = 0;  // radians
        float bend = 0, chroma = 0, blur = 0, falloff = 0, density = 0, blockVar = 0, fineJitter = 0, jitterSize = 0,
              zDist = 0, softness = 0;
    };

    Displace(gpu::Context& context, int mode);

    int padding(const core::SceneEffect& effect, double scale) const override;
    bool wantsContentRect() const override { return true; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The uniform of an encode over a W x H texture at `scale` texels per
    // layer pixel.
    static Params read(const core::SceneEffect& effect, int mode, double scale, int W, int H);
    // How far the mode moves picture beyond the layer, in layer pixels: more
    // than 0 only with Resize Layer pinning.
    static double reach(const core::SceneEffect& effect, int mode);

private:
    gpu::Context& ctx_;
    int mode_;
    TexturePool pool_;
    DisplayConvert convert_;
    gpu::ComputeKernel kernel_;
};

// --- The displacement fields (displace/) ---

// Converts a point in layer pixels into frame pixels with y up.
struct DisplacePoints {
    double refX = 0, refY = 0, refW = 1, refH = 1;  // the reference rectangle, layer pixels
    double bx = 0, by = 0, bw = 1, bh = 1;          // the box it maps onto, texels
    double ox = 0, oy = 0, h = 1;                   // the frame
    // The point, or the reference rectangle's (x + width fx, y + height / 2)
    // when the parameter is absent.
    void read(const core::SceneEffect& effect, const char* id, double fx, float& outX, float& outY) const;
};

// The raw "displace.pinning" and "displace.edges" choices.
std::int64_t displacePinning(const core::SceneEffect& effect);
std::int64_t displaceEdges(const core::SceneEffect& effect);
// Fills the mode's fields of `p` from its parameters; `p` holds the frame.
void readDisplaceMode(const core::SceneEffect& effect, int mode, double scale, const DisplacePoints& points,
                      Displace::Params& p);
// True when the mode's amounts are all zero: the effect copies its source.
bool displaceSkips(const Displace::Params& p);
// The mode's layer-pixel reach under Resize Layer, before the shared rules.
double displaceModeReach(const core::SceneEffect& effect, int mode);

struct DisplaceOffset {
    float x = 0, y = 0;
};
// The displacement of the subsample at (px, py), frame pixels with y up.
DisplaceOffset displaceOffset(const Displace::Params& p, float px, float py);
// displaceOffset with what stays the same over a dispatch (the frame's
// extent, the sines of the direction and of Wobble's phase) worked out
// once: the same values.
struct DisplaceField {
    explicit DisplaceField(const Displace::Params& params);
    DisplaceOffset operator()(float px, float py) const;

    const Displace::Params& p;
    float W1, H1;
    float cosDirection, sinDirection;  // of p.direction
    float sinPhase, cosPhase;          // of Wobble's phase, a full turn times p.z
};
// Fisheye, Swipe and Squeeze: the warp of the normalised position (qu, qv)
// under `bend`.
void displaceWarp(const Displace::Params& p, float bend, float qu, float qv, float& u, float& v);

// displaceWarp of Fisheye for each of n bends at once.
void displaceFisheyeWarps(const float* bend, int n, float qu, float qv, float* u, float* v);

// The spectral path's share of one subsample: the frame read (displaceRead)
// at each of the n warped positions (u[k], v[k]), each held to 0 .. 1, times
// weight[k]; the even and the odd samples summed apart, each in order, then
// added and multiplied by total. The same bits as that plain loop.
Lanes displaceSpectralSum(const TexelView& t, const Displace::Params& p, const float* u, const float* v,
                          const Lanes* weight, int n, Lanes total);

// The most points displaceSimplexMany takes at once.
inline constexpr int kDisplaceBatch = 40;
// heatmapSimplex at count points (up to kDisplaceBatch): the same bits.
void displaceSimplexMany(const float* x, const float* y, const float* z, const float* seed, float* out, int count);
// Turbulence's offsets at count subsamples at once, the same bits as the
// field's one at a time; false (nothing written) for the kinds it leaves to
// the field, Bubbles and Swirl, or more subsamples than a batch holds.
bool displaceTurbulenceOffsets(const DisplaceField& f, const float* px, const float* py, int count,
                               DisplaceOffset* out);

// The shared noise; the simplex noise is the Heatmap's (heatmapSimplex).
float displaceHash(float x, float y, float z, float seed);
float displaceFbm(float x, float y, float z, float seed, float octf, bool ridged);
DisplaceOffset displaceBubbles(float x, float y, float z, float seed, bool soft, bool swirl);
DisplaceOffset displaceBubbleFbm(float x, float y, float z, float seed, float octf, bool soft, bool swirl);
float displaceBandRow(float y, float bh, float var, float lc, float g, float sb);
// The Wave mode's value of wave type `type` at cycle position `cyc`.
float displaceWaveValue(std::int32_t type, float cyc);

// The bilinear read of the frame at normalised (su, sv), y up; indices are
// clamped into the frame and then into the texture.
gpu::Float4 displaceRead(const TexelView& t, const Displace::Params& p, float su, float sv);

}  // namespace oxle::effects
