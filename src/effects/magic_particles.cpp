/*
 * Cuts a layer down to the texels covered by a set of pseudo-random shapes. encode has roll turn
 * the effect's parameters and current frame into a list of particle records plus a small uniform,
 * uploads both and dispatches runMask over the source in 16 by 16 groups. runMask first gathers
 * the particles near its group, then asks coverage for each texel, which measures the distance to
 * the shape in the particle's own rotated frame. All randomness is a pure function of seed,
 * particle index and frame, so frames can be rendered in any order; the particle list is only
 * reused storage.
 */
#include "effects/magic_particles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr NumberParam kCount{kMagicParticlesId, "mp.count", 15};
constexpr NumberParam kMagicParticlesSize{kMagicParticlesId, "mp.size", 50};
constexpr NumberParam kSizeVar{kMagicParticlesId, "mp.sizeVar", 50};
constexpr NumberParam kConsec{kMagicParticlesId, "mp.consec", 5};
constexpr NumberParam kMagicParticlesSeed{kMagicParticlesId, "mp.seed", 0};
constexpr ChoiceParam kMagicParticlesStyle{kMagicParticlesId, "mp.style", 0};
constexpr NumberParam kMagicParticlesThickness{kMagicParticlesId, "mp.thickness", 4};
constexpr FlagParam kCircles{kMagicParticlesId, "mp.circles", true};
constexpr FlagParam kSquares{kMagicParticlesId, "mp.squares", true};
constexpr FlagParam kTriangles{kMagicParticlesId, "mp.triangles", true};
constexpr NumberParam kMagicParticlesRotation{kMagicParticlesId, "mp.rotation", 0};
constexpr ChoiceParam kRegion{kMagicParticlesId, "mp.region", 0};
constexpr PointParam kRegionCenter{kMagicParticlesId, "mp.regionCenter"};  // layer pixels; layerRect's centre
constexpr NumberParam kRegionW{kMagicParticlesId, "mp.regionW", 50};
constexpr NumberParam kRegionH{kMagicParticlesId, "mp.regionH", 50};
constexpr auto kMagicParticlesParams = paramTable(
    kCount, kMagicParticlesSize, kSizeVar, kConsec, kMagicParticlesSeed, kMagicParticlesStyle, kMagicParticlesThickness,
    kCircles, kSquares, kTriangles, kMagicParticlesRotation, kRegion, kRegionCenter, kRegionW, kRegionH);

// The binding numbers here, the indices runMask reads and the order of the resources in encode's
// dispatch must agree. The group side of 16 likewise goes with groups16 there.
constexpr KernelSignature kMaskKernel{
    "magic-particles",
    {16, 16, 1},
    "struct Params { count: i32, halfThick: f32, pad0: f32, pad1: f32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params, "
    "3 particles: array<vec4f>"};

static_assert(sizeof(MagicParticles::Params) == 16);
// The kernel text declares the records as vec4f, so one particle spans exactly two of them.
static_assert(sizeof(MagicParticles::Particle) == 32);

constexpr double kMinTexelScale = 1e-6;
constexpr double kMagicParticlesMaxFrame = 9007199254740992.0;  // 2^53: frames stay whole and sums cannot overflow
constexpr double kMaxWord = 4294967295.0;         // seeds and lifetimes held to unsigned 32 bits
constexpr float kSqrt3 = 1.7320508f;
constexpr float kMagicParticlesTwoPi = 6.2831855f;

constexpr std::uint32_t kSeedMul = 0x9E3779B9u, kSeedAdd = 0x85EBCA6Bu;
constexpr std::uint32_t kCounterBase = 0x27D4EB2Fu, kCounterStep = 0xC2B2AE35u;
constexpr std::uint32_t kPhaseSalt0 = 0xBD96E554u, kPhaseSalt1 = 0x6C253722u;
constexpr std::uint32_t kEpochMul = 0x165667B1u, kEpochAdd = 0x9E3779B9u;
constexpr std::uint32_t kSaltAngle = 0xCE8A430Bu, kSaltRadius = 0x489E78A0u, kSaltKind = 0xDA61D7E1u;
constexpr std::uint32_t kSaltOutline = 0x604DA24Cu, kSaltSize = 0x54760D76u, kSaltRotation = 0xE6396CB7u;

// Floor division for a positive divisor, negative dividends included.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // C++ division truncates toward zero, which would merge the stretches on both sides of frame
    // 0. With b = 5, a = -1 gives q = 0 with a remainder and so -1, while a = -5 divides evenly
    // and stays -1.
    const std::int64_t q = a / b;
    return a % b != 0 && a < 0 ? q - 1 : q;
}

// The particle's hash for the epoch.
std::uint32_t epochHash(std::int64_t epoch, std::uint32_t u) {
    const auto bits = static_cast<std::uint64_t>(epoch);
    // Folds the upper half into the lower, so that epochs past 32 bits still affect the hash.
    auto t = static_cast<std::uint32_t>((bits >> 32) ^ bits);
    t = t * kEpochMul + kEpochAdd;
    t ^= t >> 16;
    // The particle's hash enters between the two scrambles. Each later step is reversible, so
    // within one epoch different u always give different results.
    t ^= u;
    t *= 0x7FEB352Du;
    t ^= t >> 15;
    t *= 0x846CA68Bu;
    return t ^ (t >> 16);
}

float signedDistance(const MagicParticles::Particle& p, float rx, float ry) {
    const float hs = p.halfSize;
    if (p.kind < 0.5f) return std::sqrt(rx * rx + ry * ry) - hs;
    // The larger axis distance, not the Euclidean one, so outlines keep square corners.
    if (p.kind < 1.5f) return std::max(std::abs(rx), std::abs(ry)) - hs;
    // Equilateral, point up: the texture's y points down.
    float px = std::abs(rx) - hs, py = -ry + hs / kSqrt3;
    // Points beyond this mirror line are reflected across it, so that the base alone can stand for
    // all three sides.
    if (px + kSqrt3 * py > 0) {
        const float qx = (px - kSqrt3 * py) / 2, qy = (-kSqrt3 * px - py) / 2;
        px = qx;
        py = qy;
    }
    // Leaves the offset from the nearest point of the base, which runs from -2 hs to 0 after the
    // shift above. The sign then comes from py, positive inside: at the centre with hs = 10, px
    // becomes 0 and py is 5.77, giving -5.77.
    px -= std::clamp(px, -2 * hs, 0.0f);
    const float len = std::sqrt(px * px + py * py);
    return py > 0 ? -len : len;
}

void runMask(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const MagicParticles::Params>(2);
    const auto* particles = wg.buffer<const MagicParticles::Particle>(3);
    // Holds the count to the capacity of the index list below.
    const int count = std::clamp(P.count, 0, MagicParticles::kMaxParticles);
    // The particles that can reach this workgroup's texels, one slack texel
    // beyond the per-texel test.
    const float x0 = static_cast<float>(wg.id.x * wg.size.x), y0 = static_cast<float>(wg.id.y * wg.size.y);
    const float x1 = x0 + static_cast<float>(wg.size.x), y1 = y0 + static_cast<float>(wg.size.y);
    std::array<std::uint16_t, MagicParticles::kMaxParticles> near{};
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const MagicParticles::Particle& p = particles[i];
        // Must never be tighter than the reach in coverage, or shapes would be cut off at group
        // borders.
        const float reach = p.halfSize * 1.6f + P.halfThick + 2.5f;
        if (p.x + reach >= x0 && p.x - reach <= x1 && p.y + reach >= y0 && p.y - reach <= y1)
            near[static_cast<std::size_t>(n++)] = static_cast<std::uint16_t>(i);
    }
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const float lx = static_cast<float>(x) + 0.5f, ly = static_cast<float>(y) + 0.5f;
        float mask = 0;
        // Coverage never exceeds 1, so the search can stop once a particle covers the texel fully.
        for (int j = 0; j < n && mask < 1; ++j)
            mask = std::max(
                mask, MagicParticles::coverage(particles[near[static_cast<std::size_t>(j)]], P.halfThick, lx, ly));
        return src.texels(y)[x] * mask;
    });
}

}  // namespace

// Leaves out the last xor-shift of particleMix; callers either finish it themselves or pass the
// result to particleUnit, which does.
std::uint32_t particleMixPart(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x;
}

std::uint32_t particleMix(std::uint32_t x) {
    x = particleMixPart(x);
    return x ^ (x >> 16);
}

// The two shifts equal the top 24 bits of x ^ (x >> 16), the step particleMixPart omits. Dividing
// by 2^24 is exact and stays below 1.
double particleUnit(std::uint32_t x) { return static_cast<double>((x >> 8) ^ (x >> 24)) / 16777216.0; }

// One salt per property draws separate values from a single hash, so adding or reordering draws
// leaves the others unchanged.
double particleDraw(std::uint32_t hash, std::uint32_t salt) { return particleUnit(particleMixPart(hash ^ salt)); }

std::unique_ptr<Effect> makeMagicParticles(gpu::Context& context) { return std::make_unique<MagicParticles>(context); }

std::span<const ParamSpec> magicParticlesParams() { return kMagicParticlesParams; }

MagicParticles::MagicParticles(gpu::Context& context) : ctx_(context), mask_(kernel(context, kMaskKernel, runMask)) {
    particles_.reserve(kMaxParticles);
}

float MagicParticles::coverage(const Particle& p, float halfThick, float lx, float ly) {
    const float dx = lx - p.x, dy = ly - p.y;
    const float reach = p.halfSize * 1.6f + halfThick + 1.5f;  // a turned square's half diagonal is 1.42 half sizes
    // Written as a negated test so that a NaN offset also yields no coverage.
    if (!(std::abs(dx) <= reach && std::abs(dy) <= reach)) return 0;
    // Turns the offset back by the particle's angle, so that signedDistance can treat the shape as
    // upright.
    const float rx = p.cosR * dx + p.sinR * dy, ry = p.cosR * dy - p.sinR * dx;
    float sd = signedDistance(p, rx, ry);
    // Keeps a band of halfThick on either side of the edge. With halfThick = 2, a point 5 texels
    // inside gets 3 and is empty, while one 1 texel inside gets -1 and is covered.
    if (p.outline >= 0.5f) sd = std::abs(sd) - halfThick;
    // A ramp one texel wide centred on the edge: distances -0.5, 0 and 0.5 give 1, 0.5 and 0.
    return std::clamp(0.5f - sd, 0.0f, 1.0f);
}

MagicParticles::Params MagicParticles::roll(const core::SceneEffect& effect, std::vector<Particle>& particles) {
    particles.clear();
    const double k = atLeast(texelScale(effect), kMinTexelScale);
    const double halfSize = atLeast(kMagicParticlesSize(effect), 0) * k * 0.5;
    const double line = atLeast(kMagicParticlesThickness(effect), 0.1) * k;
    const double rotMax = clamp01(kMagicParticlesRotation(effect) / 180) * std::numbers::pi;
    const double sizeVar = clamp01(kSizeVar(effect) / 100);
    const std::int64_t style = kMagicParticlesStyle(effect);

    // Packs the enabled kinds at the front, so one index below n picks among them evenly; with
    // squares off the list is 0, 2 and n is 2.
    std::array<float, 3> kinds{};
    std::uint32_t n = 0;
    if (kCircles(effect)) kinds[n++] = 0;
    if (kSquares(effect)) kinds[n++] = 1;
    if (kTriangles(effect)) kinds[n++] = 2;

    const std::array<double, 4> rect = layerRect(effect);
    const core::Vec2 c =
        layerToTexture(effect).map(kRegionCenter(effect, {rect[0] + rect[2] / 2, rect[1] + rect[3] / 2}));
    // Half extents from percentages of the layer: a width of 400 at 50 percent and k = 1 gives 100
    // on either side of the centre.
    const double hw = k * rect[2] * atLeast(kRegionW(effect) / 100, 0) * 0.5;
    const double hh = k * rect[3] * atLeast(kRegionH(effect) / 100, 0) * 0.5;
    const bool ellipse = kRegion(effect) == 1;

    // The small addition absorbs rounding in the product, so 6.9995 counts as frame 7 and not 6.
    const double frame = std::floor(effect.layerTime * effect.frameRate + 0.001);
    // Converting NaN or an out-of-range double to an integer is undefined, hence the test and
    // clamp before the cast.
    const auto f0 = static_cast<std::int64_t>(
        std::isnan(frame) ? 0.0 : std::clamp(frame, -kMagicParticlesMaxFrame, kMagicParticlesMaxFrame));
    // The lower bound of 1 keeps the divisions by period defined.
    const auto period = static_cast<std::int64_t>(wholeIn(kConsec(effect), 5, 1, kMaxWord));
    const auto seed = static_cast<std::uint32_t>(wholeIn(kMagicParticlesSeed(effect), 0, 0, kMaxWord));
    const auto count = static_cast<int>(wholeIn(kCount(effect), 15, 0, kMaxParticles));

    Params params;
    params.halfThick = static_cast<float>(line * 0.5);
    // With no kind enabled, n - 1 below would wrap around. The count stays 0 here, so the mask is
    // empty and the output is zero everywhere.
    if (n == 0 || count < 1) return params;

    const std::uint32_t seedHash = particleMix(seed * kSeedMul + kSeedAdd);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t counter = kCounterBase + static_cast<std::uint32_t>(i) * kCounterStep;
        // Depends on seed and index alone, so raising the count adds particles without disturbing
        // the earlier ones.
        const std::uint32_t u = particleMixPart(seedHash ^ counter);
        // The phase comes from u and not from the epoch, so it is fixed for the particle's whole
        // run. With a period of 5 and a phase of 3, frames -3 to 1 fall in epoch 0 and frames 2 to
        // 6 in epoch 1.
        const std::uint32_t v = particleMix(particleMix((u ^ (u >> 16)) ^ kPhaseSalt0) ^ kPhaseSalt1);
        // Rolled anew every `period` frames, offset by the particle's phase.
        const std::int64_t epoch =
            floorDiv(static_cast<std::int64_t>(v % static_cast<std::uint64_t>(period)) + f0, period);
        const std::uint32_t h = epochHash(epoch, u);

        Particle p;
        const double u0 = particleDraw(h, kSaltAngle), u1 = particleDraw(h, kSaltRadius);
        if (ellipse) {
            // The square root spreads points evenly by area: a draw of 0.25 gives r = 0.5, and the
            // inner half radius holds a quarter of the disc.
            const double r = std::sqrt(u1), theta = kMagicParticlesTwoPi * u0;
            p.x = static_cast<float>(c.x + hw * r * std::cos(theta));
            p.y = static_cast<float>(c.y + hh * r * std::sin(theta));
        } else {
            // Only centres are confined to the region; the shapes themselves may reach past its
            // border.
            p.x = static_cast<float>(c.x + hw * (2 * u1 - 1));
            p.y = static_cast<float>(c.y + hh * (2 * u0 - 1));
        }
        const auto j = std::min(static_cast<std::uint32_t>(particleDraw(h, kSaltKind) * n), n - 1);
        p.kind = kinds[j];
        // Any style other than 0 or 1 mixes the two, choosing by an even draw per particle.
        p.outline = style == 0 ? 0.0f : style == 1 ? 1.0f : particleDraw(h, kSaltOutline) >= 0.5 ? 1.0f : 0.0f;
        // A variation of 0.5 gives factors from 0.5 up to 1.5; at 1 they would reach 0, so the
        // floor holds them at 0.05.
        const double g = std::max((2 * particleDraw(h, kSaltSize) - 1) * sizeVar + 1, 0.05);
        p.halfSize = static_cast<float>(std::max(halfSize * g, 0.25));
        const double phi = (2 * particleDraw(h, kSaltRotation) - 1) * rotMax;
        p.cosR = static_cast<float>(std::cos(phi));
        p.sinR = static_cast<float>(std::sin(phi));
        particles.push_back(p);
    }
    params.count = count;
    return params;
}

void MagicParticles::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double,
                            const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    const Params params = roll(effect, particles_);
    // Stands in when the list is empty, so that the storage buffer never has zero size. The
    // uniform's count is 0 then, so the kernel does not visit it.
    static const Particle kNone{0, 0, 0, 0, 0, 0, 0, 0};
    const std::size_t bytes = std::max<std::size_t>(particles_.size(), 1) * sizeof(Particle);
    const gpu::Buffer records = storageBuffer(ctx_, particles_.empty() ? &kNone : particles_.data(), bytes);
    dispatch(ctx_, encoder, mask_, {source, destination, uniform(ctx_, params), Bind(records, bytes)},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
