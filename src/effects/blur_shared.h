// What the blur effects share: their kinds and one maker for all of them,
// the options of a blur instance, the reach limit and amount rule of every
// blur, and the slots of an instance's texture pool.
//
// Thread rule: constants and pure functions; the effects say their own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "effects/effect.h"

namespace oxle::effects {

enum class BlurKind : std::int32_t { Gaussian = 0, FastBox = 1, Directional = 2, Spin = 3 };

// How one blur instance works; the defaults are what the program renders
// with. Tests and benchmarks turn the shortcuts off to compare with the
// plain passes.
struct BlurOptions {
    // Wide Gaussians worked out at every step-th texel and filled in.
    bool gaussianStepped = true;
    // Long line blurs without a map in two passes.
    bool lineSplit = true;
};

// The owned effect of one kind.
std::unique_ptr<Effect> makeBlur(gpu::Context& context, BlurKind kind, BlurOptions options = {});

constexpr double kNegligibleSigma = 0.05;
// Blurs reach at most this many texels (the largest texture side); larger
// amounts, infinities included, count as this.
constexpr double kMaxBlurTexels = 16384;

// An amount param: at least 0, and 0 when it is not a number.
inline double blurAmount(double v) { return v > 0 ? std::min(v, kMaxBlurTexels) : 0.0; }

// Slots of a blur instance's texture pool.
constexpr int kSlotBox = 0;
constexpr int kSlotLevel = 2;  // the four Blur Map levels, 2 .. 5
constexpr int kSlotTurned = 6;
constexpr int kSlotPieces = 7;
constexpr int kSlotSteppedTurned = 8;
constexpr int kSlotSteppedSamples = 9;
constexpr int kSlotSeparateX = 30;

// Records the copy of the whole source into the destination.
inline void copyWhole(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination) {
    encoder.copyTextureToTexture({source}, {destination}, {source.width(), source.height()});
}

}  // namespace oxle::effects
