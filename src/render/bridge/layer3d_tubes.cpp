// Tubes of 3D polylines: the spine of the path cleaned of close points,
// frames carried along it without turning (a closed tube spreads its twist
// evenly), rings of 24 segments with round, square or flat caps, and the
// gradient texture tubes and primitives are coloured with.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "core/model/gradient.h"
#include "ox3d/mesh_cache.h"
#include "ox3d/texture.h"
#include "render/bridge/layer3d_geometry.h"
#include "render/bridge/layer3d_objects.h"
#include "render/bridge/scene_assembly.h"

namespace oxle::render {

namespace {

constexpr int kRingSegments = 24;
constexpr int kRoundCapRings = 8;
constexpr float kTubePi = 3.14159265358979f;
constexpr double kClosePoints = 0.01;
constexpr float kKeptNormal = 1e-6f;
constexpr float kSteepTangent = 0.9f;
constexpr int kGradientWidth = 512;
constexpr int kRoundCap = 1, kSquareCap = 2;

using ox3d::vec2;
using ox3d::vec3;

vec3 unit(const vec3& v) { return ox3d::normalizeOr(v, {0, 0, 1}); }

// v turned by angle about the unit axis a (perpendicular to v).
vec3 turned(const vec3& v, const vec3& a, float angle) {
    // Rodrigues' rotation without its term along a, which is zero because v is perpendicular to a;
    // for any other v the result would be wrong.
    return v * std::cos(angle) + ox3d::cross(a, v) * std::sin(angle);
}

// Points and normals run in parallel. band joins entry k of one ring to entry k of the next, so
// both must come from matching normals and binormals.
struct Ring {
    std::vector<vec3> points, normals;
};

Ring ringAt(const vec3& centre, const vec3& normal, const vec3& binormal, float radius) {
    Ring ring;
    // The bound is inclusive: point 24 lies on point 0 again, so band and disc can read k + 1
    // without wrapping and the texture coordinate ends at 1 instead of jumping back to 0. Point 6
    // has the angle 2 pi * 6 / 24, a quarter turn, and lies along binormal.
    for (int j = 0; j <= kRingSegments; ++j) {
        const float a = 2 * kTubePi * float(j) / kRingSegments;
        const vec3 n = normal * std::cos(a) + binormal * std::sin(a);
        ring.normals.push_back(n);
        ring.points.push_back(centre + n * radius);
    }
    return ring;
}

// The band of quads between two rings of equal length; texture coordinates
// (place along the tube, place round it), caps taking 0.5 round it.
void band(ox3d::Mesh& mesh, const Ring& a, const Ring& b, float alongA, float alongB, bool cap) {
    for (int j = 0; j < kRingSegments; ++j) {
        const float r0 = cap ? 0.5f : float(j) / kRingSegments, r1 = cap ? 0.5f : float(j + 1) / kRingSegments;
        const auto k = std::size_t(j);
        orientedTri(mesh, a.points[k], b.points[k], b.points[k + 1], a.normals[k], b.normals[k], b.normals[k + 1],
                    {alongA, r0}, {alongB, r0}, {alongB, r1});
        orientedTri(mesh, a.points[k], b.points[k + 1], a.points[k + 1], a.normals[k], b.normals[k + 1],
                    a.normals[k + 1], {alongA, r0}, {alongB, r1}, {alongA, r1});
    }
}

// A flat disc closing a ring, facing along out.
void disc(ox3d::Mesh& mesh, const vec3& centre, const Ring& ring, const vec3& out, float v) {
    for (int j = 0; j < kRingSegments; ++j) {
        const auto k = std::size_t(j);
        orientedTri(mesh, centre, ring.points[k], ring.points[k + 1], out, out, out, {v, 0.5f}, {v, 0.5f}, {v, 0.5f});
    }
}

// The cap of an open end at p, out pointing away from the tube.
void cap(ox3d::Mesh& mesh, int style, const vec3& p, const vec3& out, const vec3& normal, const vec3& binormal,
         float radius, float v) {
    const Ring edge = ringAt(p, normal, binormal, radius);
    if (style == kRoundCap) {
        Ring previous = edge;
        // The cap is a half sphere in eight bands. At k = 4 phi is pi / 4: the ring sits 0.707 of
        // the radius out and has 0.707 of the radius itself; at k = 8 it has shrunk to the pole,
        // so no disc is needed.
        for (int k = 1; k <= kRoundCapRings; ++k) {
            const float phi = float(k) * kTubePi / (2 * kRoundCapRings);  // a quarter turn in all
            Ring next = ringAt(p + out * (radius * std::sin(phi)), normal, binormal, radius * std::cos(phi));
            // ringAt gives normals square to the tube; tilting them towards out by phi makes them
            // those of the sphere.
            for (std::size_t j = 0; j < next.normals.size(); ++j)
                next.normals[j] = unit(next.normals[j] * std::cos(phi) + out * std::sin(phi));
            band(mesh, previous, next, v, v, true);
            previous = std::move(next);
        }
        return;
    }
    if (style == kSquareCap) {
        const vec3 end = p + out * radius;
        const Ring pushed = ringAt(end, normal, binormal, radius);
        band(mesh, edge, pushed, v, v, true);
        disc(mesh, end, pushed, out, v);
        return;
    }
    disc(mesh, p, edge, out, v);
}

// Frames give a ring at each point, bands join the rings, and an open line gets a cap at both
// ends. There must be as many along values as points, which cleanSpine sees to.
void addLine(ox3d::Mesh& mesh, const engine3d_detail::TubeLine& line, float radius, int capStyle) {
    const std::size_t n = line.points.size();
    if (n < 2) return;
    // Two points enclose nothing: such a line is capped like an open one
    // rather than drawn twice over with its ends left open.
    const bool closed = line.closed && n >= 3;
    const engine3d_detail::TubeFrames frames = engine3d_detail::tubeFrames(line.points, closed);
    std::vector<Ring> rings;
    rings.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const vec3 binormal = ox3d::cross(frames.tangents[i], frames.normals[i]);
        rings.push_back(ringAt(line.points[i], frames.normals[i], binormal, radius));
    }
    // Five points make five bands when closed, the last from point 4 back to point 0, and four
    // when open.
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t next = (i + 1) % n;
        band(mesh, rings[i], rings[next], line.along[i], line.along[next], false);
    }
    if (closed) return;
    const auto binormalAt = [&](std::size_t i) { return ox3d::cross(frames.tangents[i], frames.normals[i]); };
    cap(mesh, capStyle, line.points[0], -frames.tangents[0], frames.normals[0], binormalAt(0), radius, line.along[0]);
    cap(mesh, capStyle, line.points[n - 1], frames.tangents[n - 1], frames.normals[n - 1], binormalAt(n - 1), radius,
        line.along[n - 1]);
}

}  // namespace

namespace engine3d_detail {

// FNV-1a over the bytes of each value. Bit patterns count, not numbers, so 0.0 and -0.0 hash
// differently; the incoming hash is the starting state.
std::uint64_t doubleBytesHash(const std::vector<double>& values, std::uint64_t hash) {
    constexpr std::uint64_t kPrime = 0x100000001b3ULL;
    for (double v : values) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int shift = 0; shift < 64; shift += 8) hash = (hash ^ ((bits >> shift) & 0xFFu)) * kPrime;
    }
    return hash;
}

// Takes in what the mesh built in addTube depends on: a new property that shapes it has to join
// this list, or tubes that differ in it would share a key. Six fixed values come first and seven
// per vertex follow, so two paths cannot run into each other.
std::uint64_t tubeHash(const core::SceneTube& tube) {
    std::vector<double> values{
        tube.thickness,      tube.trimStart, tube.trimEnd, tube.trimOffset, tube.path.closed ? 1.0 : 0.0,
        double(tube.lineCap)};
    for (const core::PathVertex& v : tube.path.v)
        values.insert(values.end(), {v.x, v.y, v.inX, v.inY, v.outX, v.outY, v.z});
    return doubleBytesHash(values, ox3d::kHashBasis);
}

std::uint64_t gradientHash(const std::vector<core::GradientStop>& stops) {
    // Alpha counts here although the texture is opaque, so stops that differ in alpha alone get
    // separate keys.
    std::vector<double> values;
    for (const core::GradientStop& s : stops)
        values.insert(values.end(), {s.pos, s.color.r, s.color.g, s.color.b, s.color.a});
    return doubleBytesHash(values, ox3d::kHashBasis);
}

std::string gradientTexture(const std::vector<core::GradientStop>& stops) {
    char key[64];
    std::snprintf(key, sizeof key, "oxle:tube:gradient:%016llx", static_cast<unsigned long long>(gradientHash(stops)));
    if (ox3d::textureCacheHas(key)) return key;
    auto texture = std::make_shared<ox3d::Texture>();
    texture->id = ox3d::Serial::next();
    texture->srgb = true;
    ox3d::TexLevel level;
    level.width = kGradientWidth;
    level.height = 2;
    level.rgba.resize(std::size_t{kGradientWidth} * 2 * 4);
    // Clamping comes first because a value beyond 1 would not fit in the byte; 0.5 becomes 127.5
    // and rounds to 128.
    const auto code = [](double c) { return std::uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    for (int i = 0; i < kGradientWidth; ++i) {
        const core::Color c = core::sampleGradient(stops, (i + 0.5) / kGradientWidth, core::GradientSpace::Rgb);
        for (int row = 0; row < 2; ++row) {
            std::uint8_t* p = level.rgba.data() + (std::size_t(row) * kGradientWidth + std::size_t(i)) * 4;
            p[0] = code(c.r);
            p[1] = code(c.g);
            p[2] = code(c.b);
            p[3] = 255;
        }
    }
    texture->levels.push_back(std::move(level));
    texture->buildMips();
    ox3d::textureCacheRegister(key, std::move(texture));
    return key;
}

TubeLine cleanSpine(const core::Spine& spine) {
    TubeLine line;
    line.closed = spine.closed;
    for (std::size_t i = 0; i < spine.points.size(); ++i) {
        const core::Vec3& p = spine.points[i];
        const vec3 q{float(p.x), float(p.y), float(p.z)};
        // Measured from the last kept point, not the previous input: with steps of 0.004 the
        // points at 0.004 and 0.008 go and the one at 0.012 stays, so many small steps still add
        // up.
        if (!line.points.empty() && ox3d::length(q - line.points.back()) < kClosePoints) continue;
        const double v = i < spine.along.size() ? spine.along[i] : 0;
        line.points.push_back(q);
        // Maps 0..1 to 0.001..0.999. In the 512 texels of the gradient 0.001 is 0.512 texel, just
        // past the centre of the first, so the ends of a tube do not blend with a texel across the
        // picture's edge.
        line.along.push_back(float(std::clamp(v, 0.0, 1.0) * 0.998 + 0.001));
    }
    // A closed spine may repeat its first point at the end; left in, the closing band would have
    // almost no length.
    if (line.closed && line.points.size() >= 3 &&
        ox3d::length(line.points.back() - line.points.front()) < kClosePoints) {
        line.points.pop_back();
        line.along.pop_back();
    }
    return line;
}

TubeFrames tubeFrames(const std::vector<vec3>& points, bool closed) {
    TubeFrames f;
    const std::size_t n = points.size();
    if (n < 2) return f;
    for (std::size_t i = 0; i < n; ++i) {
        // Each tangent spans both neighbours. At the ends a closed line wraps round, while an open
        // one uses the point itself and so gets a one-sided difference.
        const std::size_t before = i == 0 ? (closed ? n - 1 : 0) : i - 1;
        const std::size_t after = i + 1 == n ? (closed ? 0 : n - 1) : i + 1;
        f.tangents.push_back(unit(points[after] - points[before]));
    }
    const vec3& t0 = f.tangents[0];
    // Projecting z against a tangent along z would leave nothing, so x starts the normal there.
    const vec3 axis = std::abs(t0.z) >= kSteepTangent ? vec3{1, 0, 0} : vec3{0, 0, 1};
    const auto perpendicular = [](const vec3& v, const vec3& t) { return v - t * ox3d::dot(v, t); };
    f.normals.push_back(unit(perpendicular(axis, t0)));
    for (std::size_t i = 1; i < n; ++i) {
        // Taking out the part along the new tangent tilts the normal with the path but adds no
        // roll of its own.
        const vec3 carried = perpendicular(f.normals.back(), f.tangents[i]);
        f.normals.push_back(ox3d::length(carried) < kKeptNormal ? f.normals.back() : unit(carried));
    }
    if (!closed) return f;
    // The normal carried once more round to the first point, against the first.
    vec3 back = perpendicular(f.normals.back(), t0);
    if (ox3d::length(back) < kKeptNormal) return f;
    back = unit(back);
    // The signed angle about t0 from the carried normal to the first, between -pi and pi, so the
    // shorter way round is taken.
    const float twist = std::atan2(ox3d::dot(ox3d::cross(back, f.normals[0]), t0), ox3d::dot(back, f.normals[0]));
    // Point i gets i / n of the twist: with four points and 0.8 radians the normals turn by 0.2,
    // 0.4 and 0.6, and the closing band takes the last 0.2. Point 0 stays, being the one the twist
    // is measured against.
    for (std::size_t i = 1; i < n; ++i)
        f.normals[i] = unit(turned(f.normals[i], f.tangents[i], twist * float(i) / float(n)));
    return f;
}

std::shared_ptr<const ox3d::Mesh> tubeMesh(const std::vector<core::Spine>& spines, float radius, int capStyle) {
    auto mesh = std::make_shared<ox3d::Mesh>();
    for (const core::Spine& spine : spines) addLine(*mesh, cleanSpine(spine), radius, capStyle);
    // One part covers the whole index list, so it is added after the last line, when the count is
    // final.
    mesh->parts.push_back({0, static_cast<int32_t>(mesh->indices.size()), 0});
    for (const vec3& p : mesh->positions) ox3d::grow(mesh->bounds, p);
    return mesh;
}

}  // namespace engine3d_detail

void Engine3D::addTube(engine3d_detail::Assembly& run, const core::SceneLayer& layer) {
    const core::SceneTube& tube = layer.tube;
    const auto radius = static_cast<float>(tube.thickness * 0.5);
    // Written as a negation so that a thickness that is not a number is turned away together with
    // zero and negative ones.
    if (!(radius > 0)) return;
    const std::uint64_t hash = engine3d_detail::tubeHash(tube);
    char key[32];
    std::snprintf(key, sizeof key, "tube:%016llx", static_cast<unsigned long long>(hash));
    const auto timer = engine3d_detail::Clock::now();
    // The key comes from the shape alone, so layers with equal tubes ask for the same mesh
    // whatever their position or colour.
    const auto mesh = sharedMesh(key, [&] {
        return engine3d_detail::tubeMesh(core::pathSpine(tube.path, tube.trimStart, tube.trimEnd, tube.trimOffset),
                                         radius, tube.lineCap);
    });
    engine3d_detail::gScene.mesh += engine3d_detail::msSince(timer);
    // A path that leaves no triangles adds neither an object nor its key to the run.
    if (!mesh || mesh->indices.empty()) return;
    run.key += key;
    run.key += '|';
    addShapeObject(run, layer, mesh);
}

}  // namespace oxle::render
