// The ten displacement fields of the Displace effects: the parameters each
// mode reads and how they become the kernel's uniform, when a mode has
// nothing to do, the shared noise, and the displacement per subsample.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

#include "canvas/curve_table.h"
#include "effects/displace.h"
#include "effects/heatmap.h"
#include "effects/kernel_math.h"
#include "effects/lanes.h"
#include "effects/prelude.h"
#include "effects/simplex_corner.h"

namespace oxle::effects {
namespace {

constexpr float kTau = 6.2831853f;
constexpr double kDisplaceModesDegrees = 3.14159265358979323846 / 180;
constexpr double kMaxSeed = 65536;  // seeds are held here before they are rounded
constexpr double kDisplaceModesMaxOctaves = 10;
constexpr double kDisplaceModesMaxSamples = 100;
// The choice counts bound `sub` in readDisplaceMode. Turbulence's 12 are six kinds in two forms,
// which turbulence takes apart with % 6 and >= 6, so a new kind has to change both places.
constexpr std::int32_t kTurbulenceKinds = 12;
constexpr std::int32_t kWaveTypes = 9;
constexpr std::int32_t kWobbleTypes = 4;
constexpr float kAmountEpsilon = 1e-6f;

// A number parameter whose non-finite values read as the fallback.
struct Num {
    NumberParam param;
    double fallback;
    // The guard matters because std::clamp and std::max with the value as first argument hand a
    // NaN straight through; the limits in readDisplaceMode would not stop one.
    double operator()(const core::SceneEffect& e) const { return finiteOr(param(e), fallback); }
    constexpr ParamSpec spec() const { return param.spec(); }
};
// The fallback goes in twice, as the declared default and as the replacement for a non-finite
// value, so that the two cannot drift apart.
constexpr Num num(std::string_view effect, const char* id, double fallback) {
    return {NumberParam{effect, id, fallback}, fallback};
}

constexpr std::string_view kTurbulence = kDisplaceIds[kDisplaceTurbulence];
constexpr std::string_view kFisheye = kDisplaceIds[kDisplaceFisheye];
constexpr std::string_view kRipple = kDisplaceIds[kDisplaceRipple];
constexpr std::string_view kGlitch = kDisplaceIds[kDisplaceGlitch];
constexpr std::string_view kWave = kDisplaceIds[kDisplaceWave];
constexpr std::string_view kShatter = kDisplaceIds[kDisplaceShatter];
constexpr std::string_view kSmear = kDisplaceIds[kDisplaceSmear];
constexpr std::string_view kSwipe = kDisplaceIds[kDisplaceSwipe];
constexpr std::string_view kSqueeze = kDisplaceIds[kDisplaceSqueeze];
constexpr std::string_view kWobble = kDisplaceIds[kDisplaceWobble];

// Shared by every mode but Fisheye, Swipe and Squeeze; read by id, so any
// effect's declaration reads them.
constexpr ChoiceParam pinningOf(std::string_view effect) { return {effect, "displace.pinning", kPinAll}; }
constexpr ChoiceParam edgesOf(std::string_view effect) { return {effect, "displace.edges", kEdgeDuplicate}; }
constexpr ChoiceParam kPinning = pinningOf(kTurbulence);
constexpr ChoiceParam kEdges = edgesOf(kTurbulence);

constexpr ChoiceParam kTurbulenceKind{kTurbulence, "turbulence.displacement", 0};
constexpr Num kTurbulenceDirection = num(kTurbulence, "turbulence.direction", 0);
constexpr Num kTurbulenceAmount = num(kTurbulence, "turbulence.amount", 50);
constexpr Num kTurbulenceSize = num(kTurbulence, "turbulence.size", 10);
constexpr PointParam kTurbulenceOffset{kTurbulence, "turbulence.offset"};
constexpr Num kTurbulenceComplexity = num(kTurbulence, "turbulence.complexity", 1);
constexpr Num kTurbulenceEvolution = num(kTurbulence, "turbulence.evolution", 0);
constexpr Num kTurbulenceSpeed = num(kTurbulence, "turbulence.speed", 0);
constexpr Num kTurbulenceSeed = num(kTurbulence, "turbulence.seed", 0);

constexpr Num kFisheyeBend = num(kFisheye, "fisheye.bend", 50);

constexpr PointParam kRippleCenter{kRipple, "ripple.center"};
constexpr Num kRippleStrength = num(kRipple, "ripple.strength", 15);
constexpr Num kRippleWavelength = num(kRipple, "ripple.wavelength", 300);
constexpr Num kRipplePhase = num(kRipple, "ripple.phase", 0);
constexpr Num kRippleSpeed = num(kRipple, "ripple.speed", 1);
constexpr Num kRippleFalloff = num(kRipple, "ripple.falloff", 0);

constexpr Num kGlitchStrength = num(kGlitch, "glitchDisplace.strength", 50);
constexpr Num kGlitchBlockSize = num(kGlitch, "glitchDisplace.blockSize", 200);
constexpr Num kGlitchBlockVariation = num(kGlitch, "glitchDisplace.blockVariation", 0);
constexpr Num kGlitchDensity = num(kGlitch, "glitchDisplace.density", 0.4);
constexpr Num kGlitchJitter = num(kGlitch, "glitchDisplace.jitter", 5);
constexpr Num kGlitchJitterSize = num(kGlitch, "glitchDisplace.jitterSize", 3);
constexpr Num kGlitchPhase = num(kGlitch, "glitchDisplace.phase", 0);
constexpr Num kGlitchSpeed = num(kGlitch, "glitchDisplace.speed", 8);
constexpr Num kGlitchSeed = num(kGlitch, "glitchDisplace.seed", 0);

constexpr ChoiceParam kWaveType{kWave, "wave.type", 0};
constexpr Num kWaveHeight = num(kWave, "wave.height", 30);
constexpr Num kWaveWidth = num(kWave, "wave.width", 40);
constexpr Num kWaveDirection = num(kWave, "wave.direction", 90);
constexpr Num kWaveSpeed = num(kWave, "wave.speed", 1);
constexpr Num kWavePhase = num(kWave, "wave.phase", 0);

constexpr Num kShatterDistortion = num(kShatter, "shatter.distortion", 20);
constexpr Num kShatterZDistortion = num(kShatter, "shatter.zDistortion", 0);
constexpr Num kShatterShardSize = num(kShatter, "shatter.shardSize", 700);
constexpr Num kShatterSeed = num(kShatter, "shatter.seed", 0);

constexpr PointParam kSmearStart{kSmear, "smear.start"};
constexpr PointParam kSmearEnd{kSmear, "smear.end"};
constexpr Num kSmearStrength = num(kSmear, "smear.strength", 100);
constexpr Num kSmearThickness = num(kSmear, "smear.thickness", 150);
constexpr Num kSmearSoftness = num(kSmear, "smear.softness", 0.5);

constexpr ChoiceParam kSwipeDirection{kSwipe, "swipe.direction", 0};
constexpr Num kSwipeStrength = num(kSwipe, "swipe.strength", 50);

constexpr ChoiceParam kSqueezeDirection{kSqueeze, "squeeze.direction", 0};
constexpr Num kSqueezeStrength = num(kSqueeze, "squeeze.strength", 50);

constexpr ChoiceParam kWobbleType{kWobble, "wobble.type", 0};
constexpr ChoiceParam kWobbleDirection{kWobble, "wobble.direction", 0};
constexpr Num kWobbleStrength = num(kWobble, "wobble.strength", 50);
constexpr Num kWobblePhase = num(kWobble, "wobble.phase", 0);
constexpr Num kWobbleSpeed = num(kWobble, "wobble.speed", 1);

// Fisheye, Swipe and Squeeze: the spread of their spectral path.
struct Spectral {
    Num blur, chroma, samples;
};
// The three modes share the defaults: no blur, no chroma, 50 samples. The ids differ by mode, so
// they are passed in.
constexpr Spectral spectralOf(std::string_view effect, const char* blur, const char* chroma, const char* samples) {
    return {num(effect, blur, 0), num(effect, chroma, 0), num(effect, samples, 50)};
}
constexpr Spectral kFisheyeSpectral = spectralOf(kFisheye, "fisheye.blur", "fisheye.chroma", "fisheye.samples");
constexpr Spectral kSwipeSpectral = spectralOf(kSwipe, "swipe.blur", "swipe.chroma", "swipe.samples");
constexpr Spectral kSqueezeSpectral = spectralOf(kSqueeze, "squeeze.blur", "squeeze.chroma", "squeeze.samples");

constexpr auto kTurbulenceParams =
    paramTable(kTurbulenceKind, kTurbulenceDirection, kTurbulenceAmount, kTurbulenceSize, kTurbulenceOffset,
               kTurbulenceComplexity, kTurbulenceEvolution, kTurbulenceSpeed, kTurbulenceSeed, kPinning, kEdges);
// No pinning and no edges here, nor in the Swipe and Squeeze tables: the warps of these modes keep
// positions of the unit square inside it.
constexpr auto kFisheyeParams =
    paramTable(kFisheyeBend, kFisheyeSpectral.blur, kFisheyeSpectral.chroma, kFisheyeSpectral.samples);
constexpr auto kRippleParams = paramTable(kRippleCenter, kRippleStrength, kRippleWavelength, kRipplePhase, kRippleSpeed,
                                          kRippleFalloff, pinningOf(kRipple), edgesOf(kRipple));
constexpr auto kGlitchParams =
    paramTable(kGlitchStrength, kGlitchBlockSize, kGlitchBlockVariation, kGlitchDensity, kGlitchJitter,
               kGlitchJitterSize, kGlitchPhase, kGlitchSpeed, kGlitchSeed, pinningOf(kGlitch), edgesOf(kGlitch));
constexpr auto kWaveParams = paramTable(kWaveType, kWaveHeight, kWaveWidth, kWaveDirection, kWaveSpeed, kWavePhase,
                                        pinningOf(kWave), edgesOf(kWave));
constexpr auto kShatterParams = paramTable(kShatterDistortion, kShatterZDistortion, kShatterShardSize, kShatterSeed,
                                           pinningOf(kShatter), edgesOf(kShatter));
constexpr auto kSmearParams = paramTable(kSmearStart, kSmearEnd, kSmearStrength, kSmearThickness, kSmearSoftness,
                                         pinningOf(kSmear), edgesOf(kSmear));
constexpr auto kSwipeParams =
    paramTable(kSwipeDirection, kSwipeStrength, kSwipeSpectral.blur, kSwipeSpectral.chroma, kSwipeSpectral.samples);
constexpr auto kSqueezeParams = paramTable(kSqueezeDirection, kSqueezeStrength, kSqueezeSpectral.blur,
                                           kSqueezeSpectral.chroma, kSqueezeSpectral.samples);
constexpr auto kWobbleParams = paramTable(kWobbleType, kWobbleDirection, kWobbleStrength, kWobblePhase, kWobbleSpeed,
                                          pinningOf(kWobble), edgesOf(kWobble));

inline float length2(float x, float y) { return std::sqrt(x * x + y * y); }

// The seed base of a seed: rounded, after holding it while still a number.
float seedBase(double seed) {
    // A seed of 3.2 becomes floor(3.7) = 3 and then 3 x 57.31 + 11 = 182.93. The clamp bounds the
    // result to about 3.76 million, where a float still resolves quarters, so neighbouring seeds
    // stay distinct.
    return static_cast<float>(std::floor(std::clamp(seed, -kMaxSeed, kMaxSeed) + 0.5) * 57.31 + 11);
}
// A choice held to 0 .. count - 1.
std::int32_t choiceIn(std::int64_t v, std::int32_t count) {
    // The clamp runs on 64 bits before the narrowing, so a huge stored choice ends at the last
    // entry instead of wrapping to some other one.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, count - 1));
}
float f32(double v) { return static_cast<float>(v); }

void readSpectral(const core::SceneEffect& e, const Spectral& s, Displace::Params& p) {
    p.blur = f32(std::clamp(s.blur(e), 0.0, 1.0));
    p.chroma = f32(std::clamp(s.chroma(e), -1.0, 1.0));
    // Rounded to the nearest whole and held to 2 .. 100: 2.4 gives 2, 50 gives 50, 1000 gives 100.
    // The lower limit is applied before the cast, so negative counts end at 2 as well.
    const double samples = std::min(std::floor(s.samples(e) + 0.5), kDisplaceModesMaxSamples);
    p.cs = samples < 3 ? 2 : static_cast<std::int32_t>(samples);
}

// The phase of a mode: the phase parameter in turns plus speed x seconds.
float phase(double degrees, double speed, double seconds) { return f32(degrees / 360 + seconds * speed); }

// A fractional-octave sum: octave o weighs min(octf - o, 1) times an
// amplitude halving from 1, at a doubling frequency; `octave` gives an
// octave's value at its shifted position and seed.
template <class Value, class Octave>
Value octaveSum(float x, float y, float z, float seed, float octf, Octave&& octave) {
    // A zero value; the octave callback adds to it rather than returning something, so one loop
    // serves both the float noise and the two-part bubbles.
    Value sum{};
    float weights = 0, amplitude = 1, f = 1;
    // An octf of 1.25 runs octave 0 at weight 1 and octave 1 at 0.25 x 0.5 = 0.125. The limit of
    // 10 matches the clamp that readDisplaceMode puts on the complexity. displaceTurbulenceOffsets
    // repeats this loop's arithmetic over a batch, so a change here has to be made there too.
    for (int o = 0; o < 10 && octf - static_cast<float>(o) > 0; ++o) {
        const float of = static_cast<float>(o);
        const float w = std::min(octf - of, 1.0f) * amplitude;
        octave(sum, w, x * f + 19.19f * of, y * f + 7.77f * of, z * (1 + 0.35f * of), seed + 17 * of);
        weights += w;
        amplitude *= 0.5f;
        f *= 2;
    }
    // The floor is for an octf of 0 or less, where no weight was added: the zero sum then stays
    // zero instead of becoming not a number.
    const float k = 1 / std::max(weights, 0.0001f);
    if constexpr (std::is_same_v<Value, float>) {
        return sum * k;
    } else {
        return {sum.x * k, sum.y * k};
    }
}

// The one-at-a-time form of the field, and the reference for displaceTurbulenceOffsets: positions,
// seeds and the order of the multiplications must agree between the two for the same bits. It also
// serves the bubble kinds, which the batch refuses.
DisplaceOffset turbulence(const DisplaceField& f, float px, float py) {
    const Displace::Params& p = f.p;
    const float lx = (px - p.cx) / p.size, ly = (py - p.cy) / p.size;
    const std::int32_t kind = p.sub % 6;
    const bool smoother = p.sub >= 6;
    const bool ridged = !smoother;
    const auto fbm = [&](float x, float y, float seed) { return displaceFbm(x, y, p.z, seed, p.octf, ridged); };
    switch (kind) {
        // The second read sits elsewhere in the noise and has a seed 60 higher, so the vertical
        // move does not mirror the horizontal one.
        case 0: return {p.amt * fbm(lx + 311.7f, ly + 137.3f, p.sb), p.amt * fbm(lx + 61.3f, ly + 47.7f, p.sb + 60)};
        case 1:
        case 2: {
            constexpr float e = 0.35f;
            // Four noise sums a subsample, the dearest of the kinds. The differences span 2e = 0.7
            // units and are not divided by it. Kind 2 uses the same slope turned by 90 degrees,
            // which makes the picture flow around the noise's hills instead of up and down them.
            const float gx = fbm(lx + e, ly, p.sb) - fbm(lx - e, ly, p.sb);
            const float gy = fbm(lx, ly + e, p.sb) - fbm(lx, ly - e, p.sb);
            if (kind == 1) return {p.amt * gx, p.amt * gy};
            return {-p.amt * gy, p.amt * gx};
        }
        case 3:
        case 4: {
            // Bubbles sit on a grid 1.5 times as fine as the noise's, and their result is raised
            // by 1.4. Kind 4 asks for the swirling form.
            const DisplaceOffset b = displaceBubbleFbm(1.5f * lx, 1.5f * ly, p.z, p.sb, p.octf, smoother, kind == 4);
            return {1.4f * p.amt * b.x, 1.4f * p.amt * b.y};
        }
        default: {
            // A single noise value drives both axes, so the move stays on one line; its cosine and
            // sine were worked out once, in the DisplaceField.
            const float v = p.amt * fbm(lx + 311.7f, ly + 137.3f, p.sb);
            return {v * f.cosDirection, v * f.sinDirection};
        }
    }
}

DisplaceOffset ripple(const Displace::Params& p, float px, float py, float W1, float H1) {
    const float vx = px - p.cx, vy = py - p.cy;
    // At the exact centre vx and vy are 0, and the floor turns the division at the end into 0 /
    // 0.001 = 0.
    const float r = std::max(length2(vx, vy), 0.001f);
    const float k = kTau / p.size;
    const float R = std::max(0.5f * std::min(W1, H1), 1.0f);
    // The wave grows from nothing at the centre to full strength a quarter wavelength out, which
    // avoids a pinch where the directions meet. With a wavelength of 300, a falloff of 0 and phase
    // 0, r = 75 gives ramp 1 and sin(pi / 2) = 1, so the move is the full p.amt.
    const float ramp = smoothstep01(std::min(r / (0.25f * p.size), 1.0f));
    // Measured against half the shorter side: a falloff of 1 leaves about 37% of the strength at
    // that radius, 0 leaves it untouched, and a negative one makes the wave grow outwards.
    const float envelope = std::exp(-p.falloff * r / R);
    // The phase is subtracted, so a rising p.z carries the crests away from the centre.
    const float dr = p.amt * std::sin(k * r - kTau * p.z) * ramp * envelope;
    return {vx / r * dr, vy / r * dr};
}

DisplaceOffset glitch(const Displace::Params& p, float py) {
    // The pattern holds still within a whole step of the phase and is drawn anew at the next. At
    // the default speed of 8 that is eight patterns a second.
    const float g = std::floor(p.z), bh = p.size;
    float offset = 0;
    // The band grid itself slides by up to one band for each step, so the borders do not stay at
    // the same heights.
    const float shift = displaceHash(g, 41.7f, 0, p.sb) * bh;
    const float row = displaceBandRow(py + shift, bh, p.blockVar, 91.3f, g, p.sb);
    // The first hash decides whether the band moves at all: a density of 0.4 moves about four
    // bands in ten. A second, separate hash picks the distance, from -amt to amt.
    if (displaceHash(row, g, 3.1f, p.sb) < p.density) offset = (2 * displaceHash(row, g, 7.7f, p.sb) - 1) * p.amt;
    // A second layer of bands, 3.7 times as tall, moved less often (0.4 of the density) but up to
    // 1.5 times as far. Both layers together reach 2.5 x amt, the factor displaceModeReach counts
    // on.
    const float shift2 = displaceHash(g, 55.3f, 0, p.sb) * 3.7f * bh;
    const float row2 = displaceBandRow(py + shift2, 3.7f * bh, p.blockVar, 97.1f, g, p.sb);
    if (displaceHash(row2, g, 13.3f, p.sb) < 0.4f * p.density)
        offset += (2 * displaceHash(row2, g, 17.9f, p.sb) - 1) * 1.5f * p.amt;
    // Thin lines of jitterSize pixels move by up to fineJitter each, whatever the density. This is
    // why displaceSkips tests the jitter as well as the amount.
    offset += (2 * displaceHash(std::floor(py / p.jitterSize), g, 23.1f, p.sb) - 1) * p.fineJitter;
    return {offset, 0};
}

DisplaceOffset wave(const DisplaceField& f, float px, float py) {
    const Displace::Params& p = f.p;
    const float c = f.cosDirection, s = f.sinDirection;
    // The cycle is measured along (-s, c), at right angles to the push along (c, s), so the wave
    // is a transverse one. At direction 90 points move up and down while the phase changes with
    // px.
    const float w = displaceWaveValue(p.sub, (-px * s + py * c) / p.size + p.z);
    return {p.amt * w * c, p.amt * w * s};
}

DisplaceOffset shatter(const Displace::Params& p, float px, float py, float W1, float H1) {
    const float cx = 0.5f * W1, cy = 0.5f * H1;
    const float vx = px - cx, vy = py - cy;
    const float r = std::max(length2(vx, vy), 0.001f);
    const float R = std::max(0.5f * std::min(W1, H1), 1.0f), a = 0.25f * R;
    const float grow = (a + 0.5f * R) / p.size;
    // The cells are laid out in a space where the radius is grow x log(1 + r / a), so shards get
    // larger away from the centre. Along the radius, a cell measures a third of p.size at the
    // centre and exactly p.size at half of R: with a size of 700, about 233 pixels and 700 pixels.
    const float k = std::log(1 + r / a) * grow / r;
    const float qx = vx * k, qy = vy * k;
    const float fx = std::floor(qx), fy = std::floor(qy);
    float best = 0, sx = 0, sy = 0, ptx = 0, pty = 0;
    bool found = false;
    // The nearest of the nine cells' random points owns the pixel, which cuts the plane into
    // polygons with straight edges in the warped space. `found` takes the first candidate without
    // an invented starting distance, and the strict comparison keeps the earlier cell on a tie.
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const float gx = fx + static_cast<float>(i), gy = fy + static_cast<float>(j);
            const float ux = gx + displaceHash(gx, gy, 3.7f, p.sb), uy = gy + displaceHash(gx, gy, 9.1f, p.sb);
            const float d2 = (ux - qx) * (ux - qx) + (uy - qy) * (uy - qy);
            if (!found || d2 < best) {
                found = true;
                best = d2;
                sx = gx;
                sy = gy;
                ptx = ux;
                pty = uy;
            }
        }
    // From here on the hashes depend on the owning cell, not on the pixel, so the pixels of one
    // shard get the same shift, tilt and axis and the shard moves as one piece.
    const float ox = (2 * displaceHash(sx, sy, 7.7f, p.sb) - 1) * p.amt;
    const float oy = (2 * displaceHash(sx, sy, 13.3f, p.sb) - 1) * p.amt;
    const float tq = std::max(length2(ptx, pty), 0.0001f);
    // The inverse of the logarithm above: solving grow x log(1 + r / a) = tq for r brings the
    // cell's point back to pixels, where it serves as the shard's pivot. The floor on tq protects
    // the division for a point at the origin. Changing one mapping without the other moves the
    // pivots off their shards.
    const float rf = a * (std::exp(tq / grow) - 1);
    const float pivotX = cx + ptx / tq * rf, pivotY = cy + pty / tq * rf;
    const float tilt = (2 * displaceHash(sx, sy, 21.7f, p.sb) - 1) * p.zDist;
    const float theta = kTau * displaceHash(sx, sy, 27.1f, p.sb);
    const float nx = std::cos(theta), ny = std::sin(theta);
    // The tilt scales the shard along one random axis, in proportion to the distance from the
    // pivot. The pivot itself gets just the shift. With zDist at 0.6 a pixel 50 pixels along the
    // axis moves by up to 30 more.
    const float along = tilt * ((px - pivotX) * nx + (py - pivotY) * ny);
    return {ox + along * nx, oy + along * ny};
}

DisplaceOffset smear(const Displace::Params& p, float px, float py) {
    const float ex = p.endX - p.cx, ey = p.endY - p.cy;
    // Start and end at the same point give L = 1 and an axis of (0, 0), so the pull vanishes
    // instead of dividing by zero.
    const float L = std::max(length2(ex, ey), 1.0f);
    const float ax = ex / L, ay = ey / L;
    // Held to the segment, so the distance below is to the nearest point of the stroke and its
    // ends are round.
    const float along = std::clamp((px - p.cx) * ax + (py - p.cy) * ay, 0.0f, L);
    const float ds = length2(px - (p.cx + ax * along), py - (p.cy + ay * along));
    const float ee = ds / (0.5f * p.size);
    // The negated form also leaves the field at rest when the distance is not a number.
    if (!(ee < 1)) return {};
    const float sf = std::max(p.softness, 0.05f);
    // The pull fades over the outer `sf` of the half thickness. At softness 0.5 the fade starts at
    // half of it, and ee = 0.75 is midway through. The floor of 0.05 keeps a thin fade even at
    // softness 0 and keeps the divisor above zero.
    const float w = 1 - smoothstep01((ee - (1 - sf)) / sf);
    // The amount is a percentage and the pull grows with the square of the way along. At 100 and L
    // = 400, halfway gives 200 x 200 / 400 = 100 pixels and the end gives 400, which points right
    // back at the start.
    const float pull = p.amt * 0.01f * along * along / L;
    return {-pull * w * ax, -pull * w * ay};
}

DisplaceOffset wobble(const DisplaceField& f, float px, float py) {
    const Displace::Params& p = f.p;
    const float W1 = f.W1, H1 = f.H1;
    const float vx = px - 0.5f * W1, vy = py - 0.5f * H1;
    constexpr std::int32_t kShear = 1, kTwist = 2, kJello = 3;
    float sn = f.sinPhase, cs = f.cosPhase;
    if (p.sub == kJello) {
        // Jello runs the same motion later the farther a pixel is from the centre, by 2.5 radians
        // at half the shorter side. That makes the angle depend on the position, so the sine and
        // cosine prepared in the DisplaceField cannot be used.
        const float theta = kTau * p.z - 2.5f * length2(vx, vy) / std::max(0.5f * std::min(W1, H1), 1.0f);
        sn = std::sin(theta);
        cs = std::cos(theta);
    }
    // The axes run a quarter turn apart; the direction choice decides which of them gets the sine.
    // Twist uses wx for both parts, so that it stays a rotation.
    const float wx = p.dir == 0 ? sn : cs, wy = p.dir == 0 ? cs : sn;
    switch (p.sub) {
        case kShear: return {vy * p.amt * wx, vx * p.amt * wy};
        // A small-angle turn: the move is at right angles to the arm from the centre and has no
        // cosine term, so large amounts enlarge the picture a little as they turn it.
        case kTwist: return {-vy * p.amt * wx, vx * p.amt * wx};
        default: return {vx * p.amt * wx, vy * p.amt * wy};  // Stretch, and Jello with its lag
    }
}

}  // namespace

std::span<const ParamSpec> displaceParams(int mode) {
    // A mode outside the range is held to the first or last one, as readDisplaceMode does, so the
    // table and the values read from it belong to the same mode.
    switch (std::clamp(mode, 0, kDisplaceModeCount - 1)) {
        case kDisplaceTurbulence: return kTurbulenceParams;
        case kDisplaceFisheye: return kFisheyeParams;
        case kDisplaceRipple: return kRippleParams;
        case kDisplaceGlitch: return kGlitchParams;
        case kDisplaceWave: return kWaveParams;
        case kDisplaceShatter: return kShatterParams;
        case kDisplaceSmear: return kSmearParams;
        case kDisplaceSwipe: return kSwipeParams;
        case kDisplaceSqueeze: return kSqueezeParams;
        default: return kWobbleParams;
    }
}

std::int64_t displacePinning(const core::SceneEffect& effect) { return kPinning(effect); }
std::int64_t displaceEdges(const core::SceneEffect& effect) { return kEdges(effect); }

void DisplacePoints::read(const core::SceneEffect& effect, const char* id, double fx, float& outX, float& outY) const {
    // A point that is not set lands at the given fraction of the reference width and at half its
    // height; Smear uses 0.35 and 0.65 to get a horizontal stroke.
    const core::Vec2 fallback{refX + refW * fx, refY + refH * 0.5};
    const core::Vec2 pt = point(effect, id, fallback);
    // From the reference box to pixels of the box bw wide, then relative to ox. With refX 0, refW
    // 100, bw 201, bx 10 and ox 4, x = 50 gives 0.5 x 200 + 10 - 4 = 106. A reference box without
    // width divides by 1 instead of 0.
    outX = f32((pt.x - refX) / std::max(refW, 1.0) * (bw - 1) + bx - ox);
    // The fields count y upwards, so the row is subtracted from h - 1: with h and bh 101, refH 100
    // and no offsets, y = 25 from the top becomes 75.
    outY = f32((h - 1) - ((pt.y - refY) / std::max(refH, 1.0) * (bh - 1) + by - oy));
}

void readDisplaceMode(const core::SceneEffect& e, int mode, double s, const DisplacePoints& points,
                      Displace::Params& p) {
    const double t = e.layerTime;
    // Just the fields the mode uses are written below; the others keep what the caller put there.
    // Lengths in pixels are multiplied by `s`, while percentages, fractions, angles and phases are
    // not.
    p.mode = std::clamp(mode, 0, kDisplaceModeCount - 1);
    switch (p.mode) {
        case kDisplaceTurbulence:
            p.sub = choiceIn(kTurbulenceKind(e), kTurbulenceKinds);
            p.amt = f32(kTurbulenceAmount(e) * s);
            // A size of 10 means 100 pixels at scale 1. The lower limit is applied before the
            // scale, so it holds in the project's units, and it keeps turbulence's division by
            // p.size away from zero.
            p.size = f32(std::max(kTurbulenceSize(e) * 10, 2.0) * s);
            points.read(e, "turbulence.offset", 0.5, p.cx, p.cy);
            p.octf = f32(std::clamp(kTurbulenceComplexity(e), 1.0, kDisplaceModesMaxOctaves));
            p.z = phase(kTurbulenceEvolution(e), kTurbulenceSpeed(e), t);
            p.sb = seedBase(kTurbulenceSeed(e));
            p.direction = f32(kTurbulenceDirection(e) * kDisplaceModesDegrees);
            break;
        case kDisplaceFisheye: {
            const double b = std::clamp(kFisheyeBend(e), -100.0, 100.0);
            // The two directions have their own full strength: 50 gives 0.225, 100 gives 0.45 and
            // -100 gives -0.58. The clamp bounds what the fixed-point steps of displaceWarp have
            // to settle.
            p.bend = f32(b / 100 * (b < 0 ? 0.58 : 0.45));
            readSpectral(e, kFisheyeSpectral, p);
            break;
        }
        case kDisplaceRipple:
            p.amt = f32(kRippleStrength(e) * s);
            p.size = f32(std::max(kRippleWavelength(e), 5.0) * s);
            points.read(e, "ripple.center", 0.5, p.cx, p.cy);
            p.z = phase(kRipplePhase(e), kRippleSpeed(e), t);
            // Left unlimited, so ripple has to cope with negative values, for which its envelope
            // grows with the radius.
            p.falloff = f32(kRippleFalloff(e));
            break;
        case kDisplaceGlitch:
            p.amt = f32(kGlitchStrength(e) * s);
            p.size = f32(std::max(kGlitchBlockSize(e), 4.0) * s);
            p.blockVar = f32(std::clamp(kGlitchBlockVariation(e), 0.0, 1.0));
            p.density = f32(std::clamp(kGlitchDensity(e), 0.0, 1.0));
            // A negative jitter reads as none, and the line height has a lower limit because
            // glitch divides by it.
            p.fineJitter = f32(std::max(kGlitchJitter(e), 0.0) * s);
            p.jitterSize = f32(std::max(kGlitchJitterSize(e), 1.0) * s);
            p.z = phase(kGlitchPhase(e), kGlitchSpeed(e), t);
            p.sb = seedBase(kGlitchSeed(e));
            break;
        case kDisplaceWave:
            p.sub = choiceIn(kWaveType(e), kWaveTypes);
            p.amt = f32(kWaveHeight(e) * s);
            p.size = f32(std::max(kWaveWidth(e), 1.0) * s);
            p.direction = f32(kWaveDirection(e) * kDisplaceModesDegrees);
            p.z = phase(kWavePhase(e), kWaveSpeed(e), t);
            break;
        case kDisplaceShatter:
            p.amt = f32(kShatterDistortion(e) * s);
            p.zDist = f32(kShatterZDistortion(e) / 100 * 0.6);
            p.size = f32(std::max(kShatterShardSize(e), 10.0) * s);
            p.sb = seedBase(kShatterSeed(e));
            break;
        case kDisplaceSmear:
            points.read(e, "smear.start", 0.35, p.cx, p.cy);
            points.read(e, "smear.end", 0.65, p.endX, p.endY);
            // A percentage of the stroke's length. The length is already in scaled pixels, so
            // multiplying by `s` here would scale the pull twice.
            p.amt = f32(kSmearStrength(e));
            p.size = f32(std::max(kSmearThickness(e), 10.0) * s);
            p.softness = f32(std::clamp(kSmearSoftness(e), 0.0, 1.0));
            break;
        case kDisplaceSwipe:
            p.dir = choiceIn(kSwipeDirection(e), 4);
            // 50 gives a bend of 1. Negative strengths read as 0, so p.bend never takes the
            // negative branch of displaceWarp; that branch is for bends handed in separately.
            p.bend = f32(2 * std::max(kSwipeStrength(e), 0.0) / 100);
            readSpectral(e, kSwipeSpectral, p);
            break;
        case kDisplaceSqueeze:
            p.dir = kSqueezeDirection(e) == 1 ? 1 : 0;
            // 50 gives 1, and 140, the limit, gives 2.8. The curve a + bend x a x (1 - a)^2 has
            // its smallest slope, 1 - bend / 3, at a = 2/3. It stays rising up to a bend of 3, so
            // the limit keeps the picture from folding over itself.
            p.bend = f32(std::clamp(kSqueezeStrength(e), 0.0, 140.0) / 100 * 2);
            readSpectral(e, kSqueezeSpectral, p);
            break;
        default:
            p.sub = choiceIn(kWobbleType(e), kWobbleTypes);
            p.dir = kWobbleDirection(e) == 1 ? 1 : 0;
            // A fraction of the distance from the centre: 50 gives 0.15. wobble multiplies it by
            // pixels, so no scale is needed.
            p.amt = f32(kWobbleStrength(e) * 0.003);
            p.z = phase(kWobblePhase(e), kWobbleSpeed(e), t);
            break;
    }
}

// Works on the uniform, so readDisplaceMode has to fill it first. Modes with two sources of
// movement need both at zero. Blur and chroma are not asked about: without a bend, Fisheye, Swipe
// and Squeeze are skipped whatever the spread.
bool displaceSkips(const Displace::Params& p) {
    const auto zero = [](float v) { return std::abs(v) < kAmountEpsilon; };
    switch (p.mode) {
        case kDisplaceFisheye:
        case kDisplaceSqueeze: return zero(p.bend);
        // No absolute value here: a Swipe bend below zero counts as nothing to do as well.
        case kDisplaceSwipe: return p.bend < kAmountEpsilon;
        case kDisplaceGlitch: return zero(p.amt) && zero(p.fineJitter);
        case kDisplaceShatter: return zero(p.amt) && zero(p.zDist);
        default: return zero(p.amt);
    }
}

// How far a mode may move content, in the effect's own units: no render scale is applied. The
// factors mirror the fields above, so a stronger field needs a larger reach here.
double displaceModeReach(const core::SceneEffect& e, int mode) {
    switch (mode) {
        case kDisplaceTurbulence: return 2 * std::abs(kTurbulenceAmount(e));
        case kDisplaceRipple: return std::abs(kRippleStrength(e));
        // 1 x strength from the first layer of bands, 1.5 x from the tall ones, plus the fine
        // jitter.
        case kDisplaceGlitch: return 2.5 * std::abs(kGlitchStrength(e)) + std::abs(kGlitchJitter(e));
        case kDisplaceWave: return std::abs(kWaveHeight(e));
        case kDisplaceShatter:
            return std::abs(kShatterDistortion(e)) + kShatterZDistortion(e) / 100 * 0.6 * kShatterShardSize(e);
        case kDisplaceSmear: {
            const core::Vec2 a = kSmearStart(e, {}), b = kSmearEnd(e, {});
            // smear's pull peaks at the stroke's end, at strength / 100 of the length from start
            // to end.
            return std::abs(kSmearStrength(e)) * 0.01 * std::hypot(b.x - a.x, b.y - a.y);
        }
        case kDisplaceWobble: {
            // A field that reads at (1 - k) of the distance shows content at 1 / (1 - k) of it, so
            // the reach grows faster than k; the cap at 0.9 keeps the quotient finite. At strength
            // 50, k = 0.15, and an 800 x 600 box gives 1.1 x 500 x 0.1765, about 97.
            const double k = std::min(std::abs(kWobbleStrength(e)) * 0.003, 0.9);
            const core::Vec2 size = boundsSize(e);
            return 1.1 * 0.5 * std::hypot(size.x, size.y) * (1 / (1 - k) - 1);
        }
        default: return 0;  // Fisheye, Swipe and Squeeze stay inside the layer
    }
}

// Builds the whole field, four sines and cosines included, for a single position. Loops over many
// subsamples should keep one DisplaceField and call that.
DisplaceOffset displaceOffset(const Displace::Params& p, float px, float py) { return DisplaceField(p)(px, py); }

DisplaceField::DisplaceField(const Displace::Params& params)
    : p(params),
      W1(static_cast<float>(std::max(params.w - 1, 1))),
      H1(static_cast<float>(std::max(params.h - 1, 1))),
      cosDirection(std::cos(params.direction)),
      sinDirection(std::sin(params.direction)),
      sinPhase(std::sin(kTau * params.z)),
      cosPhase(std::cos(kTau * params.z)) {}

DisplaceOffset DisplaceField::operator()(float px, float py) const {
    switch (p.mode) {
        case kDisplaceTurbulence: return turbulence(*this, px, py);
        case kDisplaceFisheye:
        case kDisplaceSwipe:
        case kDisplaceSqueeze: {
            float u = 0, v = 0;
            // The warp works on 0 .. 1 across the frame, so the position is divided by the extents
            // and the result multiplied back; subtracting the position turns it into an offset
            // like the other modes'. It uses the uniform's own bend, without any spectral spread.
            displaceWarp(p, p.bend, px / W1, py / H1, u, v);
            return {u * W1 - px, v * H1 - py};
        }
        case kDisplaceRipple: return ripple(p, px, py, W1, H1);
        case kDisplaceGlitch: return glitch(p, py);
        case kDisplaceWave: return wave(*this, px, py);
        case kDisplaceShatter: return shatter(p, px, py, W1, H1);
        case kDisplaceSmear: return smear(p, px, py);
        case kDisplaceWobble: return wobble(*this, px, py);
        default: return {};
    }
}

void displaceWarp(const Displace::Params& p, float bend, float qu, float qv, float& u, float& v) {
    // The coordinate a mode does not touch keeps its input: Swipe and Squeeze change one axis, and
    // any other mode changes neither.
    u = qu;
    v = qv;
    if (p.mode == kDisplaceFisheye) {
        // The inverse of a bulge, by fixed-point steps.
        for (int step = 0; step < 8; ++step) {
            const float au = u * (1 - u), av = v * (1 - v);
            // du and dv are both formed from the old u and v before either is updated; mixing in
            // the new u would change the result and part from the vector forms. The factors vanish
            // at the frame's borders and centre, which therefore stay put.
            const float du = 9 * bend * au * (2 * u - 1) * av, dv = 9 * bend * av * (2 * v - 1) * au;
            // Each step goes 0.7 of the way to q - d. For qu = 0.25, qv = 0.5 and bend 0.45, du is
            // about -0.095, so u goes to 0.25 + 0.7 x 0.095 = 0.316 while v stays at 0.5. The read
            // moves towards the centre, which magnifies it.
            u = std::clamp(u + 0.7f * ((qu - du) - u), 0.0f, 1.0f);
            v = std::clamp(v + 0.7f * ((qv - dv) - v), 0.0f, 1.0f);
        }
    } else if (p.mode == kDisplaceSwipe) {
        constexpr std::int32_t kLeft = 1, kUp = 2, kDown = 3;
        const bool across = p.dir == kUp || p.dir == kDown;
        const bool reversed = p.dir == kLeft || p.dir == kDown;
        const float q = across ? qv : qu;
        // The curve is written for one direction; the others mirror the coordinate here and mirror
        // the result back at the end.
        const float a = reversed ? 1 - q : q;
        float b = a;
        if (bend > 0.0001f) {
            // The positive root of bend x b x b + b = a. With bend 1, a = 1 gives (sqrt(5) - 1) /
            // 2 = 0.618, and a = 0 stays 0. Bends near zero skip this and leave b = a, since the
            // formula would divide by almost nothing.
            b = (std::sqrt(std::max(1 + 4 * bend * a, 0.0f)) - 1) / (2 * bend);
        } else if (bend < -0.0001f) {
            // The opposite bend needs no root: this is the curve that the branch above inverts.
            // With bend -0.5, a = 0.5 gives 0.5 + 0.5 x 0.25 = 0.625.
            b = a + (-bend) * a * a;
        }
        const float warped = reversed ? 1 - b : b;
        (across ? v : u) = warped;
    } else if (p.mode == kDisplaceSqueeze) {
        const float q = p.dir == 1 ? qv : qu;
        // `a` is the distance from the middle, 0 at the centre and 1 at either edge. Both ends
        // stay fixed because a or m is 0 there. With bend 1, q = 0.75 gives a = 0.5, hh = 0.5 +
        // 0.5 x 0.25 = 0.625 and a result of 0.8125.
        const float c = 2 * q - 1, a = std::min(std::abs(c), 1.0f), m = 1 - a;
        const float hh = a + bend * a * m * m;
        (p.dir == 1 ? v : u) = 0.5f + 0.5f * (c < 0 ? -hh : hh);
    }
}

namespace {

// The fixed-point steps of displaceWarp, on the bends of `kBlock` vectors of
// lanes at once (so that the steps of neighbouring vectors overlap): the
// form for processors without AVX2.
template <class V, int kLanes, int kBlock>
[[gnu::always_inline]] inline void fisheyeWarpSteps(const float* bend, int n, float qu, float qv, float* u, float* v) {
    const V zero{}, one = zero + 1;
    for (int first = 0; first < n; first += kBlock * kLanes) {
        V b[kBlock], bu[kBlock], bv[kBlock];
        for (int h = 0; h < kBlock; ++h) {
            // The last bend fills the lanes past n, so nothing is read beyond the input. With n =
            // 5 and eight lanes in a block, lanes 5 to 7 repeat bend[4] and their results are
            // dropped by the copy below.
            for (int l = 0; l < kLanes; ++l) b[h][l] = bend[std::min(first + h * kLanes + l, n - 1)];
            bu[h] = zero + qu;
            bv[h] = zero + qv;
        }
        for (int step = 0; step < 8; ++step)
            for (int h = 0; h < kBlock; ++h) {
                const V au = bu[h] * (1 - bu[h]), av = bv[h] * (1 - bv[h]);
                // The products stand in displaceWarp's order, from the left; regrouping them would
                // change the last bits.
                const V du = 9 * b[h] * au * (2 * bu[h] - 1) * av, dv = 9 * b[h] * av * (2 * bv[h] - 1) * au;
                // Held to 0 .. 1; not a number becomes 0.
                const V nu = bu[h] + 0.7f * ((qu - du) - bu[h]), nv = bv[h] + 0.7f * ((qv - dv) - bv[h]);
                // The comparisons are false for a value that is not a number, so the zero is
                // chosen. Swapping the operands and the test would let it through.
                const V cu = nu > zero ? nu : zero, cv = nv > zero ? nv : zero;
                bu[h] = cu < one ? cu : one;
                bv[h] = cv < one ? cv : one;
            }
        for (int k = first; k < std::min(first + kBlock * kLanes, n); ++k) {
            u[k] = bu[(k - first) / kLanes][(k - first) % kLanes];
            v[k] = bv[(k - first) / kLanes][(k - first) % kLanes];
        }
    }
}

// The fixed-point steps of fisheyeWarpSteps in AVX2 registers: kBlock
// registers of eight bends from `first` on, at most four so that the steps
// of neighbouring registers overlap without leaving the registers. No fused
// multiply-add, so each lane keeps the single warp's bits. Every bend starts
// at (qu, qv), so the first step's factors of the position are worked out
// once for all of them; the clamps are the lane rules' max and min (not a
// number becomes 0).
template <int kBlock>
[[gnu::target("avx2")]] inline void fisheyeWarpBlockAvx2(const float* bend, int n, int first, float qu, float qv,
                                                         float* u, float* v) {
    constexpr int kLanes = 8;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1), two = _mm256_set1_ps(2),
                 pull = _mm256_set1_ps(0.7f);
    const __m256 QU = _mm256_set1_ps(qu), QV = _mm256_set1_ps(qv);
    __m256 b[kBlock], bu[kBlock], bv[kBlock];
    for (int h = 0; h < kBlock; ++h) {
        const int k = first + h * kLanes;
        if (k + kLanes <= n) {
            b[h] = _mm256_loadu_ps(bend + k);
        } else {
            alignas(32) float lanes[kLanes];
            // Reached in the last block when n is not a multiple of 8. The repeated bend costs
            // nothing extra and keeps odd values out of the unused lanes.
            for (int l = 0; l < kLanes; ++l) lanes[l] = bend[std::min(k + l, n - 1)];
            b[h] = _mm256_load_ps(lanes);
        }
    }
    {
        const __m256 nine = _mm256_set1_ps(9);
        const __m256 au = _mm256_set1_ps(qu * (1 - qu)), av = _mm256_set1_ps(qv * (1 - qv));
        const __m256 cu = _mm256_set1_ps(2 * qu - 1), cv = _mm256_set1_ps(2 * qv - 1);
        for (int h = 0; h < kBlock; ++h) {
            // From here on b holds 9 x bend, which the steps below rely on. In the single warp 9 x
            // bend is the first product too, so doing it once does not alter the rounding.
            b[h] = _mm256_mul_ps(nine, b[h]);
            const __m256 du = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(b[h], au), cu), av);
            const __m256 dv = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(b[h], av), cv), au);
            const __m256 nu = _mm256_add_ps(QU, _mm256_mul_ps(pull, _mm256_sub_ps(_mm256_sub_ps(QU, du), QU)));
            const __m256 nv = _mm256_add_ps(QV, _mm256_mul_ps(pull, _mm256_sub_ps(_mm256_sub_ps(QV, dv), QV)));
            // _mm256_max_ps returns its second operand when either one is not a number, so nu has
            // to come first and zero second.
            bu[h] = _mm256_min_ps(_mm256_max_ps(nu, zero), one);
            bv[h] = _mm256_min_ps(_mm256_max_ps(nv, zero), one);
        }
    }
    // Step 0 was done above, so seven remain for the eight of displaceWarp.
    for (int step = 1; step < 8; ++step)
        for (int h = 0; h < kBlock; ++h) {
            const __m256 au = _mm256_mul_ps(bu[h], _mm256_sub_ps(one, bu[h]));
            const __m256 av = _mm256_mul_ps(bv[h], _mm256_sub_ps(one, bv[h]));
            const __m256 cu = _mm256_sub_ps(_mm256_mul_ps(two, bu[h]), one);
            const __m256 cv = _mm256_sub_ps(_mm256_mul_ps(two, bv[h]), one);
            const __m256 du = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(b[h], au), cu), av);
            const __m256 dv = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(b[h], av), cv), au);
            const __m256 nu = _mm256_add_ps(bu[h], _mm256_mul_ps(pull, _mm256_sub_ps(_mm256_sub_ps(QU, du), bu[h])));
            const __m256 nv = _mm256_add_ps(bv[h], _mm256_mul_ps(pull, _mm256_sub_ps(_mm256_sub_ps(QV, dv), bv[h])));
            bu[h] = _mm256_min_ps(_mm256_max_ps(nu, zero), one);
            bv[h] = _mm256_min_ps(_mm256_max_ps(nv, zero), one);
        }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int h = 0; h < kBlock; ++h) {
        const int k = first + h * kLanes, m = n - k;
        if (m >= kLanes) {
            _mm256_storeu_ps(u + k, bu[h]);
            _mm256_storeu_ps(v + k, bv[h]);
        } else if (m > 0) {
            // For m = 3 the lanes 0, 1 and 2 are below m and get stored; the masked store leaves
            // the floats past u[n - 1] and v[n - 1] alone, so the outputs need room for n values
            // and no padding.
            const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(m), lane);
            _mm256_maskstore_ps(u + k, below, bu[h]);
            _mm256_maskstore_ps(v + k, below, bv[h]);
        }
    }
}

[[gnu::target("avx2")]] void fisheyeWarpsAvx2(const float* bend, int n, float qu, float qv, float* u, float* v) {
    int first = 0;
    // A remainder of 25 to 32 still fills or pads four registers, hence the limit of 24. With n =
    // 70 two blocks of four take 64 and one register takes the last 6. With n = 30 `first` passes
    // n and `left` is -2, so no branch below runs.
    for (; n - first > 24; first += 32) fisheyeWarpBlockAvx2<4>(bend, n, first, qu, qv, u, v);
    const int left = n - first;
    if (left > 16) {
        fisheyeWarpBlockAvx2<3>(bend, n, first, qu, qv, u, v);
    } else if (left > 8) {
        fisheyeWarpBlockAvx2<2>(bend, n, first, qu, qv, u, v);
    } else if (left > 0) {
        fisheyeWarpBlockAvx2<1>(bend, n, first, qu, qv, u, v);
    }
}

// The spectral sum's reads, eight samples at a time: positions, weights and
// clamped indices in AVX2 registers as DisplaceReader works them out, then
// two samples' bilinear reads to a register, the even sample in the low
// half and the odd one in the high half, so that the two sums run side by
// side with the plain loop's operations in its order (no fused
// multiply-add). Only for frames and textures whose indices fit 32 bits.
[[gnu::target("avx2")]] inline __m256 displaceClamp01Avx2(__m256 x) {
    // std::clamp's rule: below 0 is 0, above 1 is 1, anything else (not a
    // number too) stays.
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    // The ordered comparisons are false for a value that is not a number, so the blend keeps x,
    // just as std::clamp would return it. A min and max pair would replace it with a bound.
    const __m256 high = _mm256_blendv_ps(x, one, _mm256_cmp_ps(one, x, _CMP_LT_OQ));
    return _mm256_blendv_ps(high, zero, _mm256_cmp_ps(x, zero, _CMP_LT_OQ));
}

[[gnu::target("avx2")]] inline __m256 displaceHoldAvx2(__m256 x, float hi) {
    // x at or above -1: x up to hi; else (not a number too) -1.
    const __m256 h = _mm256_set1_ps(hi);
    // Here a value that is not a number has to leave as -1, so that the conversion to an index
    // gets something in range. The first blend would turn it into `hi`, and the second replaces
    // that with -1.
    const __m256 low = _mm256_blendv_ps(h, x, _mm256_cmp_ps(x, h, _CMP_LE_OQ));
    return _mm256_blendv_ps(_mm256_set1_ps(-1), low, _mm256_cmp_ps(x, _mm256_set1_ps(-1), _CMP_GE_OQ));
}

[[gnu::target("avx2")]] inline __m256i displaceIndexAvx2(__m256i i, __m256i last, __m256i offset, __m256i textureLast) {
    const __m256i zero = _mm256_setzero_si256();
    // Two holds in this order: first to the frame, so that a read past its edge repeats the edge,
    // then to the texture after the offset. With last 99, offset -10 and textureLast 49, index 5
    // becomes -5 and then 0, and index 80 becomes 70 and then 49. displaceIndicesFit bounds the
    // terms so that the addition cannot overflow.
    const __m256i inFrame = _mm256_min_epi32(_mm256_max_epi32(i, zero), last);
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(inFrame, offset), zero), textureLast);
}

// Where texel (col, row) starts, in floats from the texture's first, for
// eight lanes of indices at or above 0: row x pitch + 4 col, in 64 bits.
[[gnu::target("avx2")]] inline void displaceOffsetsAvx2(__m256i row, __m256i col, __m256i pitch, std::int64_t* out) {
    // _mm256_mul_epu32 multiplies the low 32 bits of each 64-bit lane, so the rows are widened
    // first. The row must not be negative and the pitch has to fit 32 bits, which
    // displaceIndexAvx2 and displaceIndicesFit see to.
    const __m256i rowLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(row)),
                  rowHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(row, 1));
    const __m256i colLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(col)),
                  colHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(col, 1));
    // An aligned store: `out` must be aligned to 32 bytes and hold eight offsets, lanes 0 to 3
    // first.
    _mm256_store_si256(reinterpret_cast<__m256i*>(out),
                       _mm256_add_epi64(_mm256_mul_epu32(rowLow, pitch), _mm256_slli_epi64(colLow, 2)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + 4),
                       _mm256_add_epi64(_mm256_mul_epu32(rowHigh, pitch), _mm256_slli_epi64(colHigh, 2)));
}

[[gnu::target("avx2")]] inline __m256 displaceTwoTexels(const float* even, const float* odd) {
    // The cast leaves the upper half undefined; the insert fills it. Each pointer must have four
    // readable floats, and no alignment is required.
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(even)), _mm_loadu_ps(odd), 1);
}

[[gnu::target("avx2")]] inline __m256 displaceTwoValues(const float* even, const float* odd) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(even)), _mm_broadcast_ss(odd), 1);
}

// Must run on a processor with AVX2 and after displaceIndicesFit has agreed. It works out eight
// samples' positions at once but adds them two by two, in the order of the plain loop in
// displaceSpectralSum, because a different grouping would round differently.
[[gnu::target("avx2")]] Lanes displaceSpectralSumAvx2(const TexelView& t, const Displace::Params& p, const float* u,
                                                      const float* v, const Lanes* weight, int n, Lanes total) {
    constexpr int kLanes = 8;
    const std::int32_t w1 = std::max(p.w - 1, 0), h1 = std::max(p.h - 1, 0);
    const float w = static_cast<float>(p.w), h = static_cast<float>(p.h);
    const __m256 w1f = _mm256_set1_ps(static_cast<float>(w1)), h1f = _mm256_set1_ps(static_cast<float>(h1));
    const __m256i W1 = _mm256_set1_epi32(w1), H1 = _mm256_set1_epi32(h1), OX = _mm256_set1_epi32(p.ox),
                  OY = _mm256_set1_epi32(p.oy), TW1 = _mm256_set1_epi32(static_cast<std::int32_t>(t.w - 1)),
                  TH1 = _mm256_set1_epi32(static_cast<std::int32_t>(t.h - 1)), one = _mm256_set1_epi32(1);
    const float* texels = reinterpret_cast<const float*>(t.base);
    const __m256i pitch = _mm256_set1_epi64x(static_cast<std::int64_t>(t.pitch / sizeof(float)));  // floats a row
    __m256 sums = _mm256_setzero_ps();  // the even samples' sum low, the odd ones' high
    __m128 last = _mm_setzero_ps();     // an odd count's last sample
    for (int first = 0; first < n; first += kLanes) {
        const int m = std::min(kLanes, n - first);
        alignas(32) float ax[kLanes], ay[kLanes];
        alignas(32) std::int64_t o00[kLanes], o01[kLanes], o10[kLanes], o11[kLanes];
        __m256 U, V;
        if (m == kLanes) {
            U = _mm256_loadu_ps(u + first);
            V = _mm256_loadu_ps(v + first);
        } else {
            // Unused lanes hold position 0. Their offsets are worked out along with the others but
            // never read from, since the loops below stop at m.
            alignas(32) float bu[kLanes] = {}, bv[kLanes] = {};
            std::memcpy(bu, u + first, sizeof(float) * static_cast<std::size_t>(m));
            std::memcpy(bv, v + first, sizeof(float) * static_cast<std::size_t>(m));
            U = _mm256_load_ps(bu);
            V = _mm256_load_ps(bv);
        }
        const __m256 su = displaceClamp01Avx2(U), sv = displaceClamp01Avx2(V);
        const __m256 ix = displaceHoldAvx2(_mm256_mul_ps(su, w1f), w);
        // v counts upwards and rows count downwards, so v = 1 is row 0 and v = 0 is the last row.
        const __m256 iy = displaceHoldAvx2(_mm256_sub_ps(h1f, _mm256_mul_ps(sv, h1f)), h);
        const __m256 fx = _mm256_floor_ps(ix), fy = _mm256_floor_ps(iy);
        _mm256_store_ps(ax, _mm256_sub_ps(ix, fx));
        _mm256_store_ps(ay, _mm256_sub_ps(iy, fy));
        const __m256i x = _mm256_cvttps_epi32(fx), y = _mm256_cvttps_epi32(fy);
        // At the right edge su = 1 gives x = w1, and x + 1 is held back to w1, so both columns are
        // the same texel and the blend cannot reach outside the frame.
        const __m256i c0 = displaceIndexAvx2(x, W1, OX, TW1),
                      c1 = displaceIndexAvx2(_mm256_add_epi32(x, one), W1, OX, TW1);
        const __m256i r0 = displaceIndexAvx2(y, H1, OY, TH1),
                      r1 = displaceIndexAvx2(_mm256_add_epi32(y, one), H1, OY, TH1);
        displaceOffsetsAvx2(r0, c0, pitch, o00);
        displaceOffsetsAvx2(r0, c1, pitch, o01);
        displaceOffsetsAvx2(r1, c0, pitch, o10);
        displaceOffsetsAvx2(r1, c1, pitch, o11);
        const auto at = [&](const std::int64_t* offset, int l) { return texels + offset[l]; };
        int l = 0;
        for (; l + 1 < m; l += 2) {
            const int o = l + 1;
            const __m256 tl = displaceTwoTexels(at(o00, l), at(o00, o)), tr = displaceTwoTexels(at(o01, l), at(o01, o)),
                         bl = displaceTwoTexels(at(o10, l), at(o10, o)), br = displaceTwoTexels(at(o11, l), at(o11, o));
            const __m256 fax = displaceTwoValues(ax + l, ax + o), fay = displaceTwoValues(ay + l, ay + o);
            const __m256 top = _mm256_add_ps(tl, _mm256_mul_ps(_mm256_sub_ps(tr, tl), fax));
            const __m256 bottom = _mm256_add_ps(bl, _mm256_mul_ps(_mm256_sub_ps(br, bl), fax));
            const __m256 read = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), fay));
            // Loads the weights of samples first + l and first + l + 1 together, which needs Lanes
            // to be four packed floats. `first` moves by 8, so the low half belongs to even sample
            // numbers in every block.
            const __m256 weights = _mm256_loadu_ps(reinterpret_cast<const float*>(weight + first + l));
            sums = _mm256_add_ps(sums, _mm256_mul_ps(read, weights));
        }
        // m is odd just in the last block of an odd n. The sample is kept aside and added to the
        // even sum after the loop, where the plain loop adds it as well.
        if (l < m) {
            const __m128 fax = _mm_broadcast_ss(ax + l), fay = _mm_broadcast_ss(ay + l);
            const __m128 tl = _mm_loadu_ps(at(o00, l)), tr = _mm_loadu_ps(at(o01, l));
            const __m128 bl = _mm_loadu_ps(at(o10, l)), br = _mm_loadu_ps(at(o11, l));
            const __m128 top = _mm_add_ps(tl, _mm_mul_ps(_mm_sub_ps(tr, tl), fax));
            const __m128 bottom = _mm_add_ps(bl, _mm_mul_ps(_mm_sub_ps(br, bl), fax));
            const __m128 read = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), fay));
            last = _mm_mul_ps(read, _mm_loadu_ps(reinterpret_cast<const float*>(weight + first + l)));
        }
    }
    __m128 even = _mm256_castps256_ps128(sums);
    if (n % 2 == 1) even = _mm_add_ps(even, last);
    // Even plus odd and then times `total`, the same closing order as the plain path.
    const __m128 both = _mm_add_ps(even, _mm256_extractf128_ps(sums, 1));
    Lanes out;
    const __m128 scaled = _mm_mul_ps(both, _mm_loadu_ps(reinterpret_cast<const float*>(&total)));
    std::memcpy(&out, &scaled, sizeof out);
    return out;
}

// Whether the frame's and the texture's indices fit the AVX2 reads' 32 bits.
bool displaceIndicesFit(const TexelView& t, const Displace::Params& p) {
    // An index below 2^30 plus an offset below 2^30 stays under 2^31, so the 32-bit additions
    // cannot overflow. The pitch has to be a whole number of floats, because rows are addressed in
    // floats, and small enough for the 32-bit multiply. A frame that fails goes down the plain
    // path instead.
    constexpr std::int64_t kLimit = std::int64_t{1} << 30;
    const auto within = [&](std::int64_t value) { return value > -kLimit && value < kLimit; };
    return within(p.ox) && within(p.oy) && within(p.w) && within(p.h) && within(t.w) && within(t.h) &&
           t.pitch % sizeof(float) == 0 && t.pitch / sizeof(float) < (std::uint64_t{1} << 31);
}

}  // namespace

void displaceFisheyeWarps(const float* bend, int n, float qu, float qv, float* u, float* v) {
    // Blocks of bends at a time in vector registers; the steps are those of
    // displaceWarp, lane by lane.
    if (canvas::hasAvx2()) {
        fisheyeWarpsAvx2(bend, n, qu, qv, u, v);
    } else {
        // Two vectors of four lanes overlap here, eight bends a block; the result does not depend
        // on how the bends are grouped.
        fisheyeWarpSteps<Lanes, 4, 2>(bend, n, qu, qv, u, v);
    }
}

Lanes displaceSpectralSum(const TexelView& t, const Displace::Params& p, const float* u, const float* v,
                          const Lanes* weight, int n, Lanes total) {
    // Checked before either path: both use size - 1 as the last valid index, which an empty frame
    // or texture would make negative.
    OXLE_CHECK(p.w >= 1 && p.h >= 1 && t.w >= 1 && t.h >= 1, "displace frame or texture empty");
    if (canvas::hasAvx2() && displaceIndicesFit(t, p)) return displaceSpectralSumAvx2(t, p, u, v, weight, n, total);
    // Two running sums rather than one, to match the two halves of the AVX2 register. A single sum
    // would add in another order and give other bits.
    Lanes even{}, odd{};
    const auto at = [&](int k) {
        return lanes(displaceRead(t, p, std::clamp(u[k], 0.0f, 1.0f), std::clamp(v[k], 0.0f, 1.0f))) * weight[k];
    };
    int k = 0;
    for (; k + 1 < n; k += 2) {
        even += at(k);
        odd += at(k + 1);
    }
    // The last sample of an odd count has an even number, so it belongs to the even sum. With n =
    // 0 neither sum is touched and the result is zero times `total`.
    if (k < n) even += at(k);
    return (even + odd) * total;
}

namespace {

// Heatmap's simplex noise (heatmapSimplex) at many points at once: on
// processors with AVX2 eight points to a register, lane by lane the same
// operations in the same order, so the same bits.

// The points to a register.
constexpr int kDisplaceSimplexLanes = 8;

[[gnu::target("avx2")]] void displaceSimplexAvx2(const float* x, const float* y, const float* z, const float* seed,
                                                 float* out, int count) {
    for (int first = 0; first < count; first += kDisplaceSimplexLanes) {
        const int m = std::min(kDisplaceSimplexLanes, count - first);
        // The zeros let a short last group be loaded as a whole register; `bo` needs none, since
        // the store fills it before the copy reads its first m values.
        alignas(32) float bx[kDisplaceSimplexLanes] = {}, by[kDisplaceSimplexLanes] = {},
                          bz[kDisplaceSimplexLanes] = {}, bs[kDisplaceSimplexLanes] = {}, bo[kDisplaceSimplexLanes];
        for (int l = 0; l < m; ++l) {
            bx[l] = x[first + l], by[l] = y[first + l], bz[l] = z[first + l], bs[l] = seed[first + l];
        }
        const __m256 X = _mm256_load_ps(bx), Y = _mm256_load_ps(by), Z = _mm256_load_ps(bz), S = _mm256_load_ps(bs);
        _mm256_store_ps(bo, simplexNoiseAvx2<9>(X, Y, Z, S));
        for (int l = 0; l < m; ++l) out[first + l] = bo[l];
    }
}

}  // namespace

void displaceSimplexMany(const float* x, const float* y, const float* z, const float* seed, float* out, int count) {
    OXLE_CHECK(count >= 0 && count <= kDisplaceBatch, "displace noise batch too large");
    if (canvas::hasAvx2()) {
        displaceSimplexAvx2(x, y, z, seed, out, count);
    } else {
        // One call a point; the vector path has to give these same values, so a change to
        // heatmapSimplex has to reach simplexNoiseAvx2 as well.
        for (int l = 0; l < count; ++l) out[l] = heatmapSimplex(x[l], y[l], z[l], seed[l]);
    }
}

// Gives what calling the field for each subsample would give, but gathers the noise points first
// so that they fill whole registers. On false `out` is untouched and the caller has to take the
// one-at-a-time route.
bool displaceTurbulenceOffsets(const DisplaceField& f, const float* px, const float* py, int count,
                               DisplaceOffset* out) {
    const Displace::Params& p = f.p;
    const std::int32_t kind = p.sub % 6;
    if (p.mode != kDisplaceTurbulence || kind == 3 || kind == 4) return false;
    // The fields each subsample needs: kind 0 two, kinds 1 and 2 four
    // (the gradient's differences), the directional kind one.
    const int per = kind == 0 ? 2 : (kind == 5 ? 1 : 4);
    // The limit is on noise points, not subsamples: the gradient kinds use four each, so they fit
    // a quarter as many subsamples as the directional kind.
    if (count < 0 || count * per > kDisplaceBatch) return false;
    const int m = count * per;
    const bool ridged = p.sub < 6;
    float bx[kDisplaceBatch], by[kDisplaceBatch], bs[kDisplaceBatch];
    for (int q = 0; q < count; ++q) {
        const float lx = (px[q] - p.cx) / p.size, ly = (py[q] - p.cy) / p.size;
        float* x = bx + q * per;
        float* y = by + q * per;
        float* s = bs + q * per;
        constexpr float e = 0.35f;
        switch (kind) {
            case 0:
                x[0] = lx + 311.7f, y[0] = ly + 137.3f, s[0] = p.sb;
                x[1] = lx + 61.3f, y[1] = ly + 47.7f, s[1] = p.sb + 60;
                break;
            case 5: x[0] = lx + 311.7f, y[0] = ly + 137.3f, s[0] = p.sb; break;
            default:
                // Pairs of opposite neighbours, right and left, then up and down. The closing loop
                // subtracts the second of each pair from the first.
                x[0] = lx + e, y[0] = ly, x[1] = lx - e, y[1] = ly;
                x[2] = lx, y[2] = ly + e, x[3] = lx, y[3] = ly - e;
                s[0] = s[1] = s[2] = s[3] = p.sb;
                break;
        }
    }
    // octaveSum's octaves, each over the whole batch.
    float sum[kDisplaceBatch] = {}, ox[kDisplaceBatch], oy[kDisplaceBatch], oz[kDisplaceBatch], os[kDisplaceBatch],
          v[kDisplaceBatch];
    float weights = 0, amplitude = 1, fq = 1;
    // The octave loop is on the outside here, so one weight and one frequency serve the whole
    // batch and displaceSimplexMany gets a full run of points each time. Per point, the sums still
    // grow in octaveSum's order.
    for (int o = 0; o < 10 && p.octf - static_cast<float>(o) > 0; ++o) {
        const float of = static_cast<float>(o);
        const float w = std::min(p.octf - of, 1.0f) * amplitude;
        const float zo = p.z * (1 + 0.35f * of);
        for (int l = 0; l < m; ++l) {
            ox[l] = bx[l] * fq + 19.19f * of;
            oy[l] = by[l] * fq + 7.77f * of;
            oz[l] = zo;
            os[l] = bs[l] + 17 * of;
        }
        displaceSimplexMany(ox, oy, oz, os, v, m);
        for (int l = 0; l < m; ++l) {
            float a = v[l];
            // Must stay the expression of displaceFbm, clamp included; the batch promises the same
            // bits.
            if (ridged) a = 1 - 2 * (std::sqrt(a * a + 0.0144f) - 0.12f) - 0.3f;
            sum[l] += w * std::clamp(a, -1.0f, 1.0f);
        }
        weights += w;
        amplitude *= 0.5f;
        fq *= 2;
    }
    const float k = 1 / std::max(weights, 0.0001f);
    for (int q = 0; q < count; ++q) {
        const float* b = sum + q * per;
        switch (kind) {
            case 0: out[q] = {p.amt * (b[0] * k), p.amt * (b[1] * k)}; break;
            case 5: {
                const float a = p.amt * (b[0] * k);
                out[q] = {a * f.cosDirection, a * f.sinDirection};
                break;
            }
            default: {
                // Scaled before subtracting, as turbulence does with its finished sums; taking the
                // factor out would alter the rounding.
                const float gx = b[0] * k - b[1] * k, gy = b[2] * k - b[3] * k;
                out[q] = kind == 1 ? DisplaceOffset{p.amt * gx, p.amt * gy} : DisplaceOffset{-p.amt * gy, p.amt * gx};
                break;
            }
        }
    }
    return true;
}

// The source of randomness for the bands, shards and bubbles: the same inputs give the same value,
// so a frame can be rendered again or in any order. Callers put a different constant in one slot
// to draw unrelated numbers for the same cell, such as 3.7 and 9.1 for a point's x and y.
float displaceHash(float x, float y, float z, float seed) {
    return fract(std::sin(12.9898f * x + 78.2330f * y + 37.7190f * z + seed) * 43758.5453f);
}

float displaceFbm(float x, float y, float z, float seed, float octf, bool ridged) {
    return octaveSum<float>(x, y, z, seed, octf, [ridged](float& sum, float w, float ox, float oy, float oz, float os) {
        float v = heatmapSimplex(ox, oy, oz, os);
        // A soft absolute value, without sharp notches.
        if (ridged) v = 1 - 2 * (std::sqrt(v * v + 0.0144f) - 0.12f) - 0.3f;
        // The ridged form runs from 0.7 where the noise is 0 down to about -1.07 where it is 1 or
        // -1, so the clamp cuts just its lowest end.
        sum += w * std::clamp(v, -1.0f, 1.0f);
    });
}

DisplaceOffset displaceBubbles(float x, float y, float z, float seed, bool soft, bool swirl) {
    const float fx = std::floor(x), fy = std::floor(y);
    DisplaceOffset sum;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const float gx = fx + static_cast<float>(i), gy = fy + static_cast<float>(j);
            const float h1 = displaceHash(gx, gy, 3.7f, seed), h2 = displaceHash(gx, gy, 9.1f, seed);
            const float h3 = displaceHash(gx, gy, 5.3f, seed);
            // Each bubble's centre circles the middle of its cell at a radius of 0.35, one round
            // for a unit of z. A whole number of turns brings the bubbles back to where they were,
            // at least within one octave.
            const float vx = x - (gx + 0.5f + 0.35f * std::sin(kTau * z + kTau * h1));
            const float vy = y - (gy + 0.5f + 0.35f * std::cos(kTau * z + kTau * h2));
            // Radii run from 0.75 to 1.2 cells, larger than the cell itself, so neighbouring
            // bubbles overlap; this is why the 3 x 3 cells around the point are summed.
            const float d = length2(vx, vy), r = 0.75f + 0.45f * h3;
            // Outside the rim nothing is added. A point almost on the centre is skipped because
            // `s` divides by d, and the profile is close to 0 there anyway.
            if (!(d < r) || d < 0.0001f) continue;
            const float u = d / r, a = 2 * displaceHash(gx, gy, 7.9f, seed) - 1;
            const float m = 1 - u * u;
            // The plain profile peaks at about 0.58 of the radius with a value near 0.58, the soft
            // one at about 0.45 with a value near 0.74. Both fall to 0 at the rim, so the bubble's
            // outline does not tear the picture.
            const float k = soft ? 2.6f * u * m * m : 1.5f * u * m;
            const float s = a * k / d;
            if (swirl) {
                // (-vy, vx) is the arm from the centre turned a quarter turn, so the point moves
                // around the centre instead of away from it.
                sum.x -= vy * s;
                sum.y += vx * s;
            } else {
                sum.x += vx * s;
                sum.y += vy * s;
            }
        }
    return sum;
}

DisplaceOffset displaceBubbleFbm(float x, float y, float z, float seed, float octf, bool soft, bool swirl) {
    return octaveSum<DisplaceOffset>(
        x, y, z, seed, octf, [soft, swirl](DisplaceOffset& sum, float w, float ox, float oy, float oz, float os) {
            const DisplaceOffset b = displaceBubbles(ox, oy, oz, os, soft, swirl);
            sum.x += w * b.x;
            sum.y += w * b.y;
        });
}

// Finds the band that y falls in when the borders between bands of height bh are moved at random.
// `lc`, `g` and `sb` go into the hash, so glitch's two layers and its time steps get borders of
// their own.
float displaceBandRow(float y, float bh, float var, float lc, float g, float sb) {
    const float k = std::floor(y / bh);
    // How far the border above band n moves: up to almost half a band.
    const auto jit = [&](float n) {
        const float t = 2 * displaceHash(n, lc, g, sb) - 1, a = std::abs(t);
        // Variation 0 leaves the borders even. At 1 the size of the move is bent upwards, a = 0.5
        // giving 0.75, so the border shifts by 0.5 x 0.75 x 0.98 = 0.3675 of a band. At most it is
        // 0.49, so neighbouring borders cannot cross.
        const float s = (t < 0 ? -1.0f : 1.0f) * (a + (a * (2 - a) - a) * var);
        return 0.5f * s * var * bh * 0.98f;
    };
    // As a border moves by less than half a band, y can belong to band k or to one of its two
    // neighbours and to no other. Both bands beside a border ask jit with the same number, so they
    // agree on where it is.
    if (y < k * bh + jit(k)) return k - 1;
    if (y >= (k + 1) * bh + jit(k + 1)) return k + 1;
    return k;
}

// `cyc` counts cycles and may be negative; the floor still gives a phase from 0 up. The shapes
// return -1 to 1. The two noise types also use the whole cycle number, which is why callers must
// not wrap it.
float displaceWaveValue(std::int32_t type, float cyc) {
    const float phi = cyc - std::floor(cyc);
    // Rounding can push 1 - c x c just below zero at the ends of an arc; the floor keeps the root
    // a number.
    const auto root = [](float v) { return std::sqrt(std::max(v, 0.0f)); };
    const auto noise = [](float n) { return fract(std::sin(12.9898f * n) * 43758.5453f); };
    switch (type) {
        case 1: return phi < 0.5f ? 1.0f : -1.0f;                    // Square
        // Starts at 0 like the sine: phase 0 gives 0, 0.25 gives 1, 0.5 gives 0 and 0.75 gives -1.
        case 2: return 1 - 4 * std::abs(fract(phi + 0.25f) - 0.5f);  // Triangle
        case 3: return 2 * phi - 1;                                  // Sawtooth
        case 4: {                                                    // Circle
            // c runs from -1 to 1 across each half cycle, so each half is an arc, up and then
            // down. Phase 0.125 gives c = -0.5 and a height of 0.866.
            const float c = 4 * (phi - (phi < 0.5f ? 0.25f : 0.75f));
            return phi < 0.5f ? root(1 - c * c) : -root(1 - c * c);
        }
        case 5: return 2 * root(1 - (2 * phi - 1) * (2 * phi - 1)) - 1;  // Semicircle
        case 6: {                                                        // Uncircle
            const float c = 4 * (phi - (phi < 0.5f ? 0.25f : 0.75f));
            // The arc turned inside out: 0 in the middle of each half cycle and 1 at its ends,
            // with the sign flipped in the second half, which makes sharp points at the joins.
            const float u = 1 - root(1 - c * c);
            return phi < 0.5f ? u : -u;
        }
        case 7: return 2 * noise(std::floor(cyc)) - 1;  // Noise
        case 8: {                                       // Smooth Noise
            // A cycle ends on the value the next one starts from, so the curve has no jumps;
            // smoothstep01 eases it between the two.
            const float a = noise(std::floor(cyc)), b = noise(std::floor(cyc) + 1);
            return 2 * (a + (b - a) * smoothstep01(phi)) - 1;
        }
        default: return std::sin(kTau * phi);  // Sine
    }
}

}  // namespace oxle::effects
