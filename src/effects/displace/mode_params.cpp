// The parameters each Displace mode reads and how they become the kernel's
// uniform, when a mode has nothing to do, and how far a mode reaches beyond
// the layer.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/displace.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

constexpr double kDisplaceModesDegrees = 3.14159265358979323846 / 180;
constexpr double kMaxSeed = 65536;  // seeds are held here before they are rounded
constexpr double kDisplaceModesMaxOctaves = 10;
constexpr double kDisplaceModesMaxSamples = 100;
// These counts bound p.sub and must match the cases that read it: displaceWaveValue handles 0 to 8
// and wobble 0 to 3.
constexpr std::int32_t kTurbulenceKinds = 12;
constexpr std::int32_t kWaveTypes = 9;
constexpr std::int32_t kWobbleTypes = 4;
// Amounts below this count as zero in displaceSkips.
constexpr float kAmountEpsilon = 1e-6f;

// A number parameter whose non-finite values read as the fallback.
struct Num {
    NumberParam param;
    // Also handed to param by num(), so an unusable stored value and the parameter's own default
    // agree.
    double fallback;
    // Later clamps and casts rely on this: std::clamp passes NaN through, and casting NaN to an
    // integer is undefined.
    double operator()(const core::SceneEffect& e) const { return finiteOr(param(e), fallback); }
    constexpr ParamSpec spec() const { return param.spec(); }
};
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
// Counted in tens: readDisplaceMode multiplies it by 10, so the default 10 means a size of 100.
constexpr Num kTurbulenceSize = num(kTurbulence, "turbulence.size", 10);
constexpr PointParam kTurbulenceOffset{kTurbulence, "turbulence.offset"};
constexpr Num kTurbulenceComplexity = num(kTurbulence, "turbulence.complexity", 1);
constexpr Num kTurbulenceEvolution = num(kTurbulence, "turbulence.evolution", 0);
constexpr Num kTurbulenceSpeed = num(kTurbulence, "turbulence.speed", 0);
constexpr Num kTurbulenceSeed = num(kTurbulence, "turbulence.seed", 0);

// A percentage whose sign matters; it is held to -100 to 100 and the two signs scale differently.
constexpr Num kFisheyeBend = num(kFisheye, "fisheye.bend", 50);

constexpr PointParam kRippleCenter{kRipple, "ripple.center"};
constexpr Num kRippleStrength = num(kRipple, "ripple.strength", 15);
constexpr Num kRippleWavelength = num(kRipple, "ripple.wavelength", 300);
constexpr Num kRipplePhase = num(kRipple, "ripple.phase", 0);
// Turns per second, added to the phase given in degrees.
constexpr Num kRippleSpeed = num(kRipple, "ripple.speed", 1);
constexpr Num kRippleFalloff = num(kRipple, "ripple.falloff", 0);

constexpr Num kGlitchStrength = num(kGlitch, "glitchDisplace.strength", 50);
constexpr Num kGlitchBlockSize = num(kGlitch, "glitchDisplace.blockSize", 200);
constexpr Num kGlitchBlockVariation = num(kGlitch, "glitchDisplace.blockVariation", 0);
constexpr Num kGlitchDensity = num(kGlitch, "glitchDisplace.density", 0.4);
constexpr Num kGlitchJitter = num(kGlitch, "glitchDisplace.jitter", 5);
constexpr Num kGlitchJitterSize = num(kGlitch, "glitchDisplace.jitterSize", 3);
constexpr Num kGlitchPhase = num(kGlitch, "glitchDisplace.phase", 0);
// Patterns per second, since glitch() redraws whenever the phase passes a whole number; the
// default 8 holds a pattern for an eighth of a second.
constexpr Num kGlitchSpeed = num(kGlitch, "glitchDisplace.speed", 8);
constexpr Num kGlitchSeed = num(kGlitch, "glitchDisplace.seed", 0);

constexpr ChoiceParam kWaveType{kWave, "wave.type", 0};
constexpr Num kWaveHeight = num(kWave, "wave.height", 30);
constexpr Num kWaveWidth = num(kWave, "wave.width", 40);
constexpr Num kWaveDirection = num(kWave, "wave.direction", 90);
constexpr Num kWaveSpeed = num(kWave, "wave.speed", 1);
constexpr Num kWavePhase = num(kWave, "wave.phase", 0);

constexpr Num kShatterDistortion = num(kShatter, "shatter.distortion", 20);
// A percentage of the steepest tilt, 0.6, so 50 allows slopes up to 0.3 either way.
constexpr Num kShatterZDistortion = num(kShatter, "shatter.zDistortion", 0);
constexpr Num kShatterShardSize = num(kShatter, "shatter.shardSize", 700);
constexpr Num kShatterSeed = num(kShatter, "shatter.seed", 0);

constexpr PointParam kSmearStart{kSmear, "smear.start"};
constexpr PointParam kSmearEnd{kSmear, "smear.end"};
// A percentage of the smear's own length rather than a distance.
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
    // Held as a group so that readSpectral can serve the three modes with one body.
    Num blur, chroma, samples;
};
// The ids are passed whole because each mode has its own. Blur and chroma default to 0.
constexpr Spectral spectralOf(std::string_view effect, const char* blur, const char* chroma, const char* samples) {
    return {num(effect, blur, 0), num(effect, chroma, 0), num(effect, samples, 50)};
}
constexpr Spectral kFisheyeSpectral = spectralOf(kFisheye, "fisheye.blur", "fisheye.chroma", "fisheye.samples");
constexpr Spectral kSwipeSpectral = spectralOf(kSwipe, "swipe.blur", "swipe.chroma", "swipe.samples");
constexpr Spectral kSqueezeSpectral = spectralOf(kSqueeze, "squeeze.blur", "squeeze.chroma", "squeeze.samples");

// The parameter lists that displaceParams hands out. A parameter that readDisplaceMode reads for a
// mode belongs in that mode's table too. Pinning and edges are built again for each effect because
// a ParamSpec comes from a parameter bound to one effect id; the three spectral modes leave them
// out.
constexpr auto kTurbulenceParams =
    paramTable(kTurbulenceKind, kTurbulenceDirection, kTurbulenceAmount, kTurbulenceSize, kTurbulenceOffset,
               kTurbulenceComplexity, kTurbulenceEvolution, kTurbulenceSpeed, kTurbulenceSeed, kPinning, kEdges);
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

// The seed base of a seed: rounded, after holding it while still a number.
float seedBase(double seed) {
    // Rounding first makes nearby fractions share a pattern: 0.8 and 1.2 both become 1 and give
    // 68.31, while 0 gives 11. The step of 57.31 moves the hash's sine well away from its
    // neighbour's.
    return static_cast<float>(std::floor(std::clamp(seed, -kMaxSeed, kMaxSeed) + 0.5) * 57.31 + 11);
}
// A choice held to 0 .. count - 1.
std::int32_t choiceIn(std::int64_t v, std::int32_t count) {
    // Clamps while still 64 bits wide, since narrowing first could wrap a huge value round to a
    // valid choice.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, count - 1));
}
float f32(double v) { return static_cast<float>(v); }

// Fills the three spectral fields, which the other modes leave untouched.
void readSpectral(const core::SceneEffect& e, const Spectral& s, Displace::Params& p) {
    p.blur = f32(std::clamp(s.blur(e), 0.0, 1.0));
    p.chroma = f32(std::clamp(s.chroma(e), -1.0, 1.0));
    const double samples = std::min(std::floor(s.samples(e) + 0.5), kDisplaceModesMaxSamples);
    // At least 2 samples: 2.6 rounds to 3 and stays 3, 2.4 and negative values give 2, and 250 is
    // capped at 100. The cap and this test come before the cast, so the value fits the integer.
    p.cs = samples < 3 ? 2 : static_cast<std::int32_t>(samples);
}

// The phase of a mode: the phase parameter in turns plus speed x seconds.
float phase(double degrees, double speed, double seconds) { return f32(degrees / 360 + seconds * speed); }

}  // namespace

// An out-of-range mode is clamped to the nearest one, as in readDisplaceMode, so both pick the
// same mode. Wobble is reached through the default. The spans view constant tables at namespace
// scope and stay valid for the whole run.
std::span<const ParamSpec> displaceParams(int mode) {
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
    // Used when the point isn't set: the fraction fx across the reference box, at half its height.
    const core::Vec2 fallback{refX + refW * fx, refY + refH * 0.5};
    const core::Vec2 pt = point(effect, id, fallback);
    // Turns the point into a fraction of the reference box and then into pixels, where bw - 1 is
    // the step from first to last. With refX = 0, refW = 1000, bw = 201, bx = 10 and ox = 0, x =
    // 500 gives 110. The floor of 1 keeps an empty box from dividing by zero.
    outX = f32((pt.x - refX) / std::max(refW, 1.0) * (bw - 1) + bx - ox);
    // The same mapping with y turned over, since the points' y runs opposite to the kernel's rows:
    // with h = 221, by = 10 and oy = 0, a point at refY lands on 210.
    outY = f32((h - 1) - ((pt.y - refY) / std::max(refH, 1.0) * (bh - 1) + by - oy));
}

// Reads one mode's parameters into p, turning lengths into pixels with s. Just the fields that
// mode uses are written, so p should start from its defaults, and p.w and p.h, which DisplaceField
// needs, are left to the caller.
void readDisplaceMode(const core::SceneEffect& e, int mode, double s, const DisplacePoints& points,
                      Displace::Params& p) {
    const double t = e.layerTime;
    p.mode = std::clamp(mode, 0, kDisplaceModeCount - 1);
    switch (p.mode) {
        case kDisplaceTurbulence:
            p.sub = choiceIn(kTurbulenceKind(e), kTurbulenceKinds);
            p.amt = f32(kTurbulenceAmount(e) * s);
            // The lower limit applies before the scale, so a preview and a full-size render hold
            // the same value. The sizes below do likewise; they also keep the fields' divisions by
            // p.size from meeting zero, given a positive s.
            p.size = f32(std::max(kTurbulenceSize(e) * 10, 2.0) * s);
            points.read(e, "turbulence.offset", 0.5, p.cx, p.cy);
            // Stays fractional, so complexity can be animated without steps.
            p.octf = f32(std::clamp(kTurbulenceComplexity(e), 1.0, kDisplaceModesMaxOctaves));
            p.z = phase(kTurbulenceEvolution(e), kTurbulenceSpeed(e), t);
            p.sb = seedBase(kTurbulenceSeed(e));
            p.direction = f32(kTurbulenceDirection(e) * kDisplaceModesDegrees);
            break;
        case kDisplaceFisheye: {
            const double b = std::clamp(kFisheyeBend(e), -100.0, 100.0);
            // Bends of 50 and -50 become 0.225 and -0.29.
            p.bend = f32(b / 100 * (b < 0 ? 0.58 : 0.45));
            readSpectral(e, kFisheyeSpectral, p);
            break;
        }
        case kDisplaceRipple:
            p.amt = f32(kRippleStrength(e) * s);
            p.size = f32(std::max(kRippleWavelength(e), 5.0) * s);
            points.read(e, "ripple.center", 0.5, p.cx, p.cy);
            p.z = phase(kRipplePhase(e), kRippleSpeed(e), t);
            p.falloff = f32(kRippleFalloff(e));
            break;
        case kDisplaceGlitch:
            p.amt = f32(kGlitchStrength(e) * s);
            p.size = f32(std::max(kGlitchBlockSize(e), 4.0) * s);
            p.blockVar = f32(std::clamp(kGlitchBlockVariation(e), 0.0, 1.0));
            p.density = f32(std::clamp(kGlitchDensity(e), 0.0, 1.0));
            // A negative jitter counts as none, while the strength above may be negative: its
            // draws go both ways.
            p.fineJitter = f32(std::max(kGlitchJitter(e), 0.0) * s);
            // A divisor in glitch(), hence the floor of 1.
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
            // A slope, not a length, so it isn't scaled by s: the offset it gives grows with the
            // pixel distance from the shard's pivot.
            p.zDist = f32(kShatterZDistortion(e) / 100 * 0.6);
            p.size = f32(std::max(kShatterShardSize(e), 10.0) * s);
            p.sb = seedBase(kShatterSeed(e));
            break;
        case kDisplaceSmear:
            points.read(e, "smear.start", 0.35, p.cx, p.cy);
            points.read(e, "smear.end", 0.65, p.endX, p.endY);
            // Not scaled by s either: smear() multiplies this percentage by a length measured
            // between two points already in pixels.
            p.amt = f32(kSmearStrength(e));
            p.size = f32(std::max(kSmearThickness(e), 10.0) * s);
            p.softness = f32(std::clamp(kSmearSoftness(e), 0.0, 1.0));
            break;
        case kDisplaceSwipe:
            p.dir = choiceIn(kSwipeDirection(e), 4);
            // Negative strengths become 0 and there is no upper limit: 50 gives 1 and 100 gives 2.
            p.bend = f32(2 * std::max(kSwipeStrength(e), 0.0) / 100);
            readSpectral(e, kSwipeSpectral, p);
            break;
        case kDisplaceSqueeze:
            // Any choice other than 1 reads as 0; Wobble does the same below.
            p.dir = kSqueezeDirection(e) == 1 ? 1 : 0;
            // Strength may run past 100, up to 140, which gives 2.8.
            p.bend = f32(std::clamp(kSqueezeStrength(e), 0.0, 140.0) / 100 * 2);
            readSpectral(e, kSqueezeSpectral, p);
            break;
        default:
            p.sub = choiceIn(kWobbleType(e), kWobbleTypes);
            p.dir = kWobbleDirection(e) == 1 ? 1 : 0;
            // A share of the distance from the middle, so no scale: strength 50 gives 0.15, or at
            // most 15 pixels for a Stretch at 100 pixels along an axis.
            p.amt = f32(kWobbleStrength(e) * 0.003);
            p.z = phase(kWobblePhase(e), kWobbleSpeed(e), t);
            break;
    }
}

// Whether the mode would leave the picture as it is. It tests converted values, so
// readDisplaceMode has to run first. A flat bend skips the spectral modes even when blur or chroma
// is set.
bool displaceSkips(const Displace::Params& p) {
    const auto zero = [](float v) { return std::abs(v) < kAmountEpsilon; };
    switch (p.mode) {
        case kDisplaceFisheye:
        case kDisplaceSqueeze: return zero(p.bend);
        // Needs no absolute value, because readDisplaceMode never stores a negative Swipe bend.
        case kDisplaceSwipe: return p.bend < kAmountEpsilon;
        // Both must vanish, as glitch() adds the fine jitter even where no band is hit.
        case kDisplaceGlitch: return zero(p.amt) && zero(p.fineJitter);
        case kDisplaceShatter: return zero(p.amt) && zero(p.zDist);
        default: return zero(p.amt);
    }
}

// Works from the raw parameters without the scale s, so lengths are in the parameters' own units.
// The mode isn't clamped here; an unknown one reaches 0.
double displaceModeReach(const core::SceneEffect& e, int mode) {
    switch (mode) {
        case kDisplaceTurbulence: return 2 * std::abs(kTurbulenceAmount(e));
        case kDisplaceRipple: return std::abs(kRippleStrength(e));
        // The two band layers can add up, 1 + 1.5 times the strength, plus the jitter: 50 and 5
        // give 130.
        case kDisplaceGlitch: return 2.5 * std::abs(kGlitchStrength(e)) + std::abs(kGlitchJitter(e));
        // The wave shapes stay within -1 to 1, so the height itself is the bound.
        case kDisplaceWave: return std::abs(kWaveHeight(e));
        case kDisplaceShatter:
            return std::abs(kShatterDistortion(e)) + kShatterZDistortion(e) / 100 * 0.6 * kShatterShardSize(e);
        case kDisplaceSmear: {
            const core::Vec2 a = kSmearStart(e, {}), b = kSmearEnd(e, {});
            return std::abs(kSmearStrength(e)) * 0.01 * std::hypot(b.x - a.x, b.y - a.y);
        }
        case kDisplaceWobble: {
            // The cap keeps 1 - k well above zero in the division below; at 0.9 the factor is 9.
            const double k = std::min(std::abs(kWobbleStrength(e)) * 0.003, 0.9);
            const core::Vec2 size = boundsSize(e);
            // Sampling at v * (1 - k) shows the content at v / (1 - k), so the growth is 1 / (1 -
            // k) - 1 of the half diagonal, plus a tenth as margin. For strength 50 and a diagonal
            // of 1000, k is 0.15 and the reach about 97.
            return 1.1 * 0.5 * std::hypot(size.x, size.y) * (1 / (1 - k) - 1);
        }
        default: return 0;  // Fisheye, Swipe and Squeeze stay inside the layer
    }
}

}  // namespace oxle::effects
