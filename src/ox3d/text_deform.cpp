/*
 * Bends mesh vertices with their normals, and computes when the parts of an animated text start.
 * transformVertices cuts a job into chunks, and transformVertexChunk takes each vertex through the
 * optional placement, then the deformer chain, then the world matrix. TextDeform::apply walks that
 * chain through next and picks one formula per record; noise and jelly find the new normal by
 * probing their own movement at nearby points, while the others turn or blend it directly.
 * followerOffsets fills one start delay per part, and animatorHash condenses the settings of one
 * animation side.
 */
#include "ox3d/text_deform.h"

#include "base/check.h"
#include "base/parallel.h"
#include "ox3d/mesh_cache.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace ox3d {

namespace {

constexpr float kDeformPi = std::numbers::pi_v<float>;

// Gradient noise on the integer lattice: each corner hashes to one of the
// twelve cube-edge gradients, blended with the quintic fade.
float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

float lerp(float a, float b, float t) { return a + t * (b - a); }

// The gradient depends on the lattice point alone, so neighbouring cells agree on their shared
// corners and the noise has no seams. Products are taken in unsigned arithmetic, where overflow
// wraps and negative cells are well defined.
float cornerDot(int32_t cx, int32_t cy, int32_t cz, float x, float y, float z) {
    constexpr uint32_t kPrimeX = 73856093u;
    constexpr uint32_t kPrimeY = 19349663u;
    constexpr uint32_t kPrimeZ = 83492791u;
    constexpr uint32_t kMix = 1540483477u;
    const uint32_t a = (kPrimeX * static_cast<uint32_t>(cx)) ^ (kPrimeY * static_cast<uint32_t>(cy)) ^
                       (kPrimeZ * static_cast<uint32_t>(cz));
    const uint32_t h = (a ^ (a >> 13)) * kMix;
    switch ((h ^ (h >> 15)) % 12) {
        case 0: return x + y;
        case 1: return -x + y;
        case 2: return x - y;
        case 3: return -x - y;
        case 4: return x + z;
        case 5: return -x + z;
        case 6: return x - z;
        case 7: return -x - z;
        case 8: return y + z;
        case 9: return -y + z;
        case 10: return y - z;
        default: return -y - z;
    }
}

// The lattice cell of a floored coordinate, wrapped to 32 bits like the
// hash; coordinates too large (or not numbers) to hold a fraction use cell 0.
int32_t latticeCell(float floored) {
    constexpr float kLargest = 1e18f;
    // Guards the cast below: turning a float beyond the 64-bit range, or one that is not a number,
    // into an integer is undefined.
    if (!(std::fabs(floored) < kLargest)) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(floored));
}

// Blends the eight corner values along x, then y, then z. At a lattice point all offsets and fades
// are 0 for the nearest corner, so the noise is exactly 0 there.
float gradientNoise(float x, float y, float z) {
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int32_t X = latticeCell(fx), Y = latticeCell(fy), Z = latticeCell(fz);
    const float dx = x - fx, dy = y - fy, dz = z - fz;
    const float u = fade(dx), v = fade(dy), w = fade(dz);
    float plane[2];
    for (int k = 0; k < 2; ++k) {
        const float oz = dz - static_cast<float>(k);
        const float c00 = lerp(cornerDot(X, Y, Z + k, dx, dy, oz), cornerDot(X + 1, Y, Z + k, dx - 1, dy, oz), u);
        const float c10 =
            lerp(cornerDot(X, Y + 1, Z + k, dx, dy - 1, oz), cornerDot(X + 1, Y + 1, Z + k, dx - 1, dy - 1, oz), u);
        plane[k] = lerp(c00, c10, v);
    }
    return lerp(plane[0], plane[1], w);
}

// What the cofactor matrix of J = [a | b | c] does to n: det(J) times the
// inverse transpose of J applied to n.
vec3 cofactorTimes(const vec3& a, const vec3& b, const vec3& c, const vec3& n) {
    // Stretching x by 2 gives the columns (2, 0, 0), (0, 1, 0), (0, 0, 1) and turns n = (1, 1, 0)
    // into (1, 2, 0), tilted away from the stretched axis. Nothing is divided, so a J with
    // determinant 0 brings no infinities.
    return cross(b, c) * n.x + cross(c, a) * n.y + cross(a, b) * n.z;
}

// n replaced by the unit version of v, unless v is too short (or too large
// to be measured) to say anything.
void setNormalUnlessDegenerate(vec3& n, const vec3& v) {
    constexpr float kMinCofactor = 1e-12f;
    const float len = length(v);
    if (len > kMinCofactor && std::isfinite(len)) n = v * (1 / len);
}

vec3 rotateAbout(const vec3& v, const vec3& unitAxis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + cross(unitAxis, v) * s + unitAxis * (dot(unitAxis, v) * (1 - c));
}

constexpr float kMinAngle = 1e-9f;

// The chain's zero cases leave the vertex as it is: they are the limits of
// the formulas, which would divide by zero there.
void bend(const TextDeform& d, vec3& p, vec3& n) {
    if (std::fabs(d.angle) < kMinAngle || !(d.length > 0)) return;
    // Lengths along x at depth cz are kept, since there r is length / angle. With length 4, angle
    // pi / 2 and a point 2 right of x0 at depth cz, theta is pi / 4 and r is 2.546; the point
    // lands 1.80 right of x0 and its z falls by 0.746.
    const float theta = d.angle * (p.x - d.x0) / d.length;
    const float r = p.z - d.cz + d.length / d.angle;
    const float s = std::sin(theta), c = std::cos(theta);
    const float halfSin = std::sin(theta / 2);
    p.x = d.x0 + r * s;
    // cz - length / angle + r cos(theta), written as z - 2 r sin^2(theta / 2)
    // so that it is exact at theta = 0 and keeps its digits for small angles
    // (large radii).
    p.z = p.z - 2 * r * halfSin * halfSin;
    n = {n.x * c + n.z * s, n.y, n.z * c - n.x * s};
}

void twist(const TextDeform& d, vec3& p, vec3& n) {
    if (!(d.length > 0)) return;
    const float theta = d.angle * (p.x - d.x0) / d.length;
    const float s = std::sin(theta), c = std::cos(theta);
    const float y = p.y - d.cy, z = p.z - d.cz;
    p.y = d.cy + y * c - z * s;
    p.z = d.cz + y * s + z * c;
    n = {n.x, n.y * c - n.z * s, n.y * s + n.z * c};
}

// The three components read the same noise at places far apart; with equal phases every vertex
// would move along one diagonal.
constexpr float kPhaseY = 31.7f;
constexpr float kPhaseZ = -57.3f;

vec3 noiseDisplacement(const TextDeform& d, const vec3& q) {
    return vec3{turbulence3(q, d.time, 0, d.persistence), turbulence3(q, d.time, kPhaseY, d.persistence),
                turbulence3(q, d.time, kPhaseZ, d.persistence)} *
           d.strength;
}

void noise(const TextDeform& d, vec3& p, vec3& n) {
    const float f = d.frequency;
    if (!(f > 0)) {
        // Without a frequency the noise is one value everywhere: a uniform
        // shift that leaves the surface's direction alone.
        p = p + noiseDisplacement(d, {});
        return;
    }
    constexpr float kStep = 0.02f;
    const float h = kStep / f;
    const vec3 base = noiseDisplacement(d, p * f);
    const auto column = [&](const vec3& axis) {
        // One column of the Jacobian of p + displacement: the axis itself plus the forward
        // difference. The lambda reads p by reference, so p may move only after all three columns
        // exist.
        return axis + (noiseDisplacement(d, (p + axis * h) * f) - base) * (1 / h);
    };
    const vec3 a = column({1, 0, 0}), b = column({0, 1, 0}), c = column({0, 0, 1});
    setNormalUnlessDegenerate(n, cofactorTimes(a, b, c, n));
    p = p + base;
}

void wrap(const TextDeform& d, int kind, vec3& p, vec3& n) {
    if (!(d.length > 0)) return;
    constexpr float kMinHeight = 1e-6f;
    // 2 pi times 1.006: the two ends of the full wrap overlap slightly, and
    // the overlapping end is pulled just inside the other.
    constexpr float kFullTurn = 6.3208847f;
    constexpr float kOverlapInset = 0.0004774648f;
    constexpr float kMinBlended = 1e-6f;
    // prepare sets 1 or -1; -1 mirrors the wrap in z, for both the direction and the depth.
    const float sigma = d.frequency;
    const float blend = d.strength;
    const float t = (p.y - d.cy) / std::max(d.height, kMinHeight);
    const float u = (p.x - d.x0) / d.length;
    float a, m, rho;
    if (kind == 3) {
        // Top and bottom of the box (t = 0.5 and -0.5) go to the poles, and the width becomes the
        // circumference, hence the radius length / (2 pi). |m| passes pi where |u| exceeds about
        // 0.497.
        a = kDeformPi * t;
        m = u * kFullTurn;
        rho = (p.z - d.cz) * sigma + d.length / (2 * kDeformPi);
        if (std::fabs(m) > kDeformPi) rho -= d.length * kOverlapInset;
    } else {
        // Here the width covers half a turn of radius length / pi, and height keeps its arc
        // length: with length 4 and height 1 the top edge rises to 0.5 / 1.273 = 0.393 rad. The
        // clamp stops tall boxes at the poles.
        a = std::clamp(t * d.height / (d.length / kDeformPi), -kDeformPi / 2, kDeformPi / 2);
        m = u * kDeformPi;
        rho = (p.z - d.cz) * sigma + d.length / kDeformPi;
    }
    const float cosA = std::cos(a);
    vec3 out{std::sin(m) * cosA, std::sin(a), std::cos(m) * cosA * sigma};
    const vec3 target = vec3{d.x0, d.cy, d.cz} + out * rho;
    // The target needs out as the outward direction, so the position is settled before out may be
    // reversed for the normal.
    p = p + (target - p) * blend;
    if (n.z * sigma < -0.5f) out = -out;  // a back face keeps facing away
    const vec3 blended = n + (out - n) * blend;
    const float len = length(blended);
    n = len > kMinBlended ? blended * (1 / len) : out;
}

void jelly(const TextDeform& d, vec3& p, vec3& n) {
    constexpr float kStepFactor = 0.001f;
    constexpr float kMinReach = 1e-6f;
    const float h = kStepFactor * std::max(d.length, kMinReach);
    const vec3 base = d.rubber(p);
    // rubber returns the whole moved point, not a displacement, so the difference alone is the
    // column and no axis is added as in noise.
    const auto column = [&](const vec3& axis) { return (d.rubber(p + axis * h) - base) * (1 / h); };
    const vec3 a = column({1, 0, 0}), b = column({0, 1, 0}), c = column({0, 0, 1});
    setNormalUnlessDegenerate(n, cofactorTimes(a, b, c, n));
    p = base;
}

uint64_t deformFloatBits(float v) { return std::bit_cast<uint32_t>(v); }
uint64_t deformIntBits(int64_t v) { return static_cast<uint64_t>(v); }

// Groups (words or lines) start one after another, each delayed by the
// parts of the groups started before it.
void groupOffsets(const std::vector<int32_t>& groups, float delay, bool shuffled, int64_t seed,
                  std::vector<float>& out) {
    // Needs non-negative group numbers and out already sized to groups. Groups {0, 0, 1} with
    // delay 0.1 start at 0 and 0.2, so the parts get 0, 0, 0.2. A number without parts adds no
    // delay.
    int32_t largest = -1;
    for (int32_t g : groups) largest = std::max(largest, g);
    const int count = largest + 1;
    std::vector<int> partsIn(static_cast<size_t>(count), 0);
    for (int32_t g : groups) ++partsIn[static_cast<size_t>(g)];
    std::vector<int> order;
    if (shuffled) {
        order = makePerm(count, seed + 2);
    } else {
        order.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    }
    std::vector<float> start(static_cast<size_t>(count), 0);
    float running = 0;
    for (int g : order) {
        start[static_cast<size_t>(g)] = running;
        running += delay * static_cast<float>(partsIn[static_cast<size_t>(g)]);
    }
    for (size_t i = 0; i < groups.size(); ++i) out[i] = start[static_cast<size_t>(groups[i])];
}

// groupOffsets indexes by these numbers, so a negative one, or a list of another length, has to be
// refused first.
bool groupsUsable(const std::vector<int32_t>& groups, size_t parts) {
    return groups.size() == parts && std::all_of(groups.begin(), groups.end(), [](int32_t g) { return g >= 0; });
}

// A unit normal, (0, 0, 1) when the matrix flattens it away.
vec3 unitNormal(const mat4& inverse, const vec3& n) { return normalizeOr(transformNormal(inverse, n), {0, 0, 1}); }

}  // namespace

void TextDeform::apply(vec3& position, vec3& normal) const {
    for (const TextDeform* d = this; d; d = d->next) {
        if (!d->enabled) continue;
        // Kinds above 5 act as 4 and negative ones as 1, matching how prepare fills their records.
        const int k = d->kind > 5 ? 4 : d->kind < 0 ? 1 : d->kind;
        switch (k) {
            case 0: bend(*d, position, normal); break;
            case 1: twist(*d, position, normal); break;
            case 2: noise(*d, position, normal); break;
            case 3:
            case 4: wrap(*d, k, position, normal); break;
            default: jelly(*d, position, normal); break;
        }
    }
}

vec3 TextDeform::rubber(const vec3& point) const {
    constexpr float kMinSpin = 1e-9f;
    constexpr float kMinDistance = 1e-6f;
    constexpr float kMinReach = 1e-6f;
    constexpr float kFalloffStart = 1.5f;
    constexpr float kMinT = 1e-6f;
    const vec3 c{x0, cy, cz};
    const float reach = std::max(length, kMinReach);
    const vec3 w = point - c;
    // Qualified because the member length hides the function of that name.
    const float dist = ox3d::length(w);
    const float t = dist / reach;
    vec3 q = w * squash;
    const float spinAngle = ox3d::length(spin);
    // The turn grows with distance from the centre and stops growing at 1.5 times the reach; the
    // centre itself stays put.
    if (spinAngle > kMinSpin) q = rotateAbout(q, spin * (1 / spinAngle), spinAngle * std::min(t, kFalloffStart));
    if (dist > kMinDistance) {
        const float rootT = std::sqrt(t);
        const float k = 0.75f * rootT / reach;
        // pushed comes to 1.75 t^1.5. Leaving squash and spin aside, at t = 1 a point straight
        // along lag loses 0.75 of it again through beta and moves by exactly lag, while one at
        // right angles moves by 1.75 lag.
        const float pushed = k * dist + t * rootT;
        const float beta = dot(lag, w) * k / dist;
        // Beyond 1.5 times the reach this factor cancels the growth of t^1.5, so the shift levels
        // off.
        const float falloff = std::min(1.0f, std::pow(kFalloffStart / std::max(t, kMinT), 1.5f));
        q = q + (lag * pushed - w * beta) * falloff;
    }
    return c + q;
}

float turbulence3(const vec3& p, float time, float phase, float persistence) {
    constexpr int kOctaves = 3;
    // Not exactly 2: at time 0 and phase 0 every octave would then be 0 at the same whole-number
    // points.
    constexpr float kLacunarity = 2.03f;
    constexpr float kMinAmplitude = 1e-4f;
    constexpr float kGain = 1.4f;
    // Each octave drifts its own way as time goes on.
    static const std::array<vec3, kOctaves> offsets = [] {
        return std::array<vec3, kOctaves>{vec3{0.31f, 0.17f, -0.23f}, vec3{-0.27f, 0.33f, 0.19f},
                                          vec3{0.21f, -0.29f, 0.37f}};
    }();
    float sum = 0, weights = 0, amplitude = 1, frequency = 1;
    for (int i = 0; i < kOctaves; ++i) {
        const float e = time * (1 + 0.6f * static_cast<float>(i));
        const vec3& o = offsets[static_cast<size_t>(i)];
        sum += amplitude * gradientNoise(p.x * frequency + phase + o.x * e, p.y * frequency + 0.7f * phase + o.y * e,
                                         p.z * frequency + 1.3f * phase + o.z * e);
        weights += amplitude;
        const float nextAmplitude = amplitude * persistence;
        if (!(nextAmplitude >= kMinAmplitude)) break;
        amplitude = nextAmplitude;
        frequency *= kLacunarity;
    }
    // Dividing by the summed weights, 1 + 0.6 + 0.36 = 1.96 at persistence 0.6, keeps the strength
    // from growing with the octaves.
    return kGain * sum / weights;
}

std::vector<int> makePerm(int n, int64_t seed) {
    constexpr double kGolden = 0.61803398875;
    constexpr double kScaleIn = 12.9898;
    constexpr double kScaleOut = 43758.5453;
    std::vector<int> perm(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) perm[static_cast<size_t>(i)] = i;
    // A Fisher-Yates shuffle from the end, fed by a sine formula instead of a random generator, so
    // the same n and seed repeat the same order.
    for (int k = n; k >= 2; --k) {
        const double v =
            std::sin((static_cast<double>(k - 1) * kGolden + static_cast<double>(seed)) * kScaleIn) * kScaleOut;
        const double r = v - std::floor(v);
        // r can round up to 1 as a float, which would give e = k; the limit keeps it inside the
        // part still to be shuffled.
        const int e = std::min(static_cast<int>(std::floor(static_cast<float>(r) * static_cast<float>(k))), k - 1);
        std::swap(perm[static_cast<size_t>(k - 1)], perm[static_cast<size_t>(e)]);
    }
    return perm;
}

void followerOffsets(const AnimSide& side, const Mesh& mesh, std::vector<float>& out) {
    const size_t parts = mesh.glyphPivots.size();
    // Every part starts at 0, which is what follower values without a case keep, and also case 3
    // when the groups cannot be used; cases 2 and 5 fall back to single parts instead.
    out.assign(parts, 0);
    const float delay = side.delay;
    const bool grouped = groupsUsable(mesh.glyphWords, parts) && groupsUsable(mesh.glyphLines, parts);
    const auto byPart = [&] {
        for (size_t i = 0; i < parts; ++i) out[i] = delay * static_cast<float>(i);
    };
    const auto byShuffledPart = [&] {
        const std::vector<int> perm = makePerm(static_cast<int>(parts), int64_t{side.seed} + 1);
        for (size_t i = 0; i < parts; ++i) out[i] = delay * static_cast<float>(perm[i]);
    };
    switch (side.follower) {
        case 1: byPart(); break;
        case 2:
            if (grouped) groupOffsets(mesh.glyphWords, delay, false, side.seed, out);
            else byPart();
            break;
        case 3:
            if (grouped) groupOffsets(mesh.glyphLines, delay, false, side.seed, out);
            break;
        case 4: byShuffledPart(); break;
        case 5:
            if (grouped) groupOffsets(mesh.glyphWords, delay, true, side.seed, out);
            else byShuffledPart();
            break;
        default: break;
    }
}

AnimatorHash animatorHash(const AnimSide& side) {
    constexpr int64_t kFollowerPrime = 7919;
    AnimatorHash hash;
    hash.timing = hashCombine(hash.timing, deformIntBits(side.follower * kFollowerPrime + side.seed));
    hash.timing = hashCombine(hash.timing, deformFloatBits(side.delay));
    hash.timing = hashCombine(hash.timing, deformFloatBits(side.start));
    for (const AnimTrack* track :
         {&side.opacity, &side.x, &side.y, &side.z, &side.rotX, &side.rotY, &side.rotZ, &side.scale}) {
        // The low bit is the switch and the curve sits above it: curve 3, enabled, gives 7. A
        // disabled track still hashes all its values.
        hash.params = hashCombine(hash.params, deformIntBits((track->enabled ? 1 : 0) + 2 * int64_t{track->curve}));
        for (float v : {track->duration, track->value, track->damping, track->frequency})
            hash.params = hashCombine(hash.params, deformFloatBits(v));
    }
    return hash;
}

int vertexChunkCount(const VertexJob& job) {
    if (!job.mesh) return 0;
    const size_t count = job.mesh->positions.size();
    return static_cast<int>((count + kVertexChunk - 1) / kVertexChunk);
}

void transformVertexChunk(const VertexJob& job, int chunk) noexcept {
    OXLE_CHECK(job.mesh && job.positions && job.normals, "vertex job without its mesh or output lists");
    const Mesh& mesh = *job.mesh;
    const size_t count = mesh.positions.size();
    // Chunks cover separate ranges, from base + begin up to base + end in the output, so they can
    // run at the same time without a lock.
    const size_t begin = static_cast<size_t>(chunk) * kVertexChunk;
    const size_t end = std::min(begin + kVertexChunk, count);
    const bool hasNormals = mesh.normals.size() == count;
    const bool hasUvs = mesh.uvs.size() == count;
    const bool hasParts = mesh.vertexGlyph.size() == count;
    const bool deform = job.chain && job.chain->enabled;
    // Inverses are taken once per chunk, not per vertex; normals need them to stay perpendicular
    // to the surface under uneven scaling.
    const mat4 worldInverse = job.world.inverse();
    const mat4 placementInverse = job.placement ? job.placement->inverse() : mat4{};
    for (size_t v = begin; v < end; ++v) {
        vec3 p = mesh.positions[v];
        vec3 n = hasNormals ? mesh.normals[v] : vec3{0, 0, 1};
        if (job.placement) {
            p = transformPoint(*job.placement, p);
            n = unitNormal(placementInverse, n);
        }
        // The chain's centre and lengths belong to the space between the placement and the world
        // matrix, so this order is fixed.
        if (deform) job.chain->apply(p, n);
        const size_t at = job.base + v;
        job.positions[at] = transformPoint(job.world, p);
        job.normals[at] = unitNormal(worldInverse, n);
        if (job.uvs) job.uvs[at] = hasUvs ? mesh.uvs[v] : vec2{};
        if (job.parts) job.parts[at] = hasParts ? mesh.vertexGlyph[v] : 0;
    }
}

void transformVertices(const VertexJob& job) {
    oxle::base::parallelFor({0, vertexChunkCount(job)}, 1, [&](oxle::base::IndexRange chunks) {
        for (auto k = chunks.begin; k < chunks.end; ++k) transformVertexChunk(job, static_cast<int>(k));
    });
}

}  // namespace ox3d
