/*
 * Turns an object's deformer settings into a linked chain of records and refines the mesh finely
 * enough for that chain. setupDeform hands each setting to prepare, which measures it against the
 * layout box, derives a step length and swaps the mesh for its refinement, so each setting builds
 * on the mesh the previous one left. subdivideAlongX looks in the cache first and otherwise has
 * subdivide run passes of Splitter, which halves long edges. The cache list, ordered by last use,
 * is touched only under its mutex.
 */
#include "ox3d/subdivide.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <list>
#include <mutex>
#include <numbers>
#include <optional>
#include <unordered_map>

namespace ox3d {

namespace {

std::mutex g_subdivisionMutex;
// Least recently used first.
std::list<SubdivisionEntry> g_subdivisions;

constexpr int kMaxPasses = 10;
// Tested after a pass, not before: 96,000,000 bytes are 8 million triangles, and since a pass at
// most quadruples the count, a result can end near 32 million.
constexpr size_t kMaxIndexBytes = 96'000'000;

// What one subdivision pass works on: the mesh growing vertex by vertex, and
// which of its optional lists hold one entry per vertex (only those grow).
struct Splitter {
    Mesh& mesh;
    bool threeD;
    float step;
    bool normals, uvs, glyphs;
    std::unordered_map<uint64_t, uint32_t> midpoints;

    // Gives the same answer for (a, b) and (b, a), so two triangles sharing an edge agree on
    // splitting it and no crack opens. The comparison is strict: an edge of exactly step stays
    // whole, as does one whose length is not a number.
    bool longer(uint32_t a, uint32_t b) const {
        const vec3& p = mesh.positions[a];
        const vec3& q = mesh.positions[b];
        const float len = threeD ? length(q - p) : std::fabs(q.x - p.x);
        return step < len;
    }

    // The vertex halfway along edge (a, b), made once per edge.
    uint32_t midpoint(uint32_t a, uint32_t b) {
        // Ordering the indices makes (7, 3) and (3, 7) one key. The stored index is the size of
        // positions before the new vertex is added, so the push_back calls must come after it, one
        // for each list in use.
        const uint32_t lo = std::min(a, b), hi = std::max(a, b);
        const uint64_t key = (uint64_t{hi} << 32) | lo;
        const auto [it, added] = midpoints.try_emplace(key, static_cast<uint32_t>(mesh.positions.size()));
        if (!added) return it->second;
        const vec3 pa = mesh.positions[a], pb = mesh.positions[b];
        mesh.positions.push_back((pa + pb) * 0.5f);
        if (normals) {
            constexpr float kMinSum = 1e-8f;
            const vec3 sum = mesh.normals[a] + mesh.normals[b];
            const float len = length(sum);
            // Opposite normals cancel out; the lower index then decides, so the result does not
            // depend on the direction in which the edge is walked.
            mesh.normals.push_back(len > kMinSum ? sum * (1 / len) : mesh.normals[lo]);
        }
        if (uvs) {
            const vec2 ua = mesh.uvs[a], ub = mesh.uvs[b];
            mesh.uvs.push_back({(ua.x + ub.x) * 0.5f, (ua.y + ub.y) * 0.5f});
        }
        if (glyphs) mesh.vertexGlyph.push_back(mesh.vertexGlyph[lo]);
        return it->second;
    }

    // Appends the triangles that replace (a, b, c); true when it split.
    bool splitTriangle(uint32_t a, uint32_t b, uint32_t c, std::vector<uint32_t>& out) {
        const auto emit = [&out](uint32_t x, uint32_t y, uint32_t z) { out.insert(out.end(), {x, y, z}); };
        const bool ab = longer(a, b), bc = longer(b, c), ca = longer(c, a);
        const int count = int{ab} + int{bc} + int{ca};
        if (count == 0) {
            emit(a, b, c);
            return false;
        }
        if (count == 3) {
            const uint32_t mab = midpoint(a, b), mbc = midpoint(b, c), mca = midpoint(c, a);
            emit(a, mab, mca);
            emit(mab, b, mbc);
            emit(mca, mbc, c);
            emit(mab, mbc, mca);
            return true;
        }
        // Turn the triangle (keeping its order) so that the edge that is
        // alone in its state, split for one, whole for two, comes first.
        const bool lone = count == 1;
        // With only bc long this yields (b, c, a) and the halves (b, m, a) and (m, c, a). With two
        // long edges p-q is the whole one; the corner at r is cut off, and a diagonal splits the
        // remaining quad in two.
        const auto [p, q, r] = ab == lone   ? std::array{a, b, c}
                               : bc == lone ? std::array{b, c, a}
                                            : std::array{c, a, b};
        if (lone) {
            const uint32_t m = midpoint(p, q);
            emit(p, m, r);
            emit(m, q, r);
        } else {
            const uint32_t mqr = midpoint(q, r), mrp = midpoint(r, p);
            emit(p, q, mqr);
            emit(p, mqr, mrp);
            emit(mrp, mqr, r);
        }
        return true;
    }
};

Mesh subdivide(const Mesh& source, float step, bool threeD) {
    Mesh mesh = source;
    const size_t count = mesh.positions.size();
    // The flags are settled once: a list that does not match the vertex count here is never
    // extended, while the others grow in step with positions.
    Splitter splitter{
        mesh, threeD, step, mesh.normals.size() == count, mesh.uvs.size() == count, mesh.vertexGlyph.size() == count,
        {}};
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        splitter.midpoints.clear();
        std::vector<uint32_t> out;
        out.reserve(mesh.indices.size() * 2);
        bool split = false;
        // The index list is rebuilt from the parts alone, so an index that no part covers is
        // dropped. Negative ranges count as 0 and the end is held inside the list; an incomplete
        // last triangle is left out.
        for (MeshPart& part : mesh.parts) {
            const size_t first = static_cast<size_t>(std::max(part.first, 0));
            const size_t end = std::min(mesh.indices.size(), first + static_cast<size_t>(std::max(part.count, 0)));
            const auto newFirst = static_cast<int32_t>(out.size());
            for (size_t i = first; i + 3 <= end; i += 3) {
                const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
                const size_t vertices = mesh.positions.size();
                if (a >= vertices || b >= vertices || c >= vertices) {
                    out.insert(out.end(), {a, b, c});  // a broken triangle is kept as it is, never measured
                    continue;
                }
                // The call stands left of ||, since on the right it would be skipped once split is
                // true and the triangle would be lost.
                split = splitter.splitTriangle(a, b, c, out) || split;
            }
            part.first = newFirst;
            part.count = static_cast<int32_t>(out.size()) - newFirst;
        }
        mesh.indices = std::move(out);
        if (!split || mesh.indices.size() * sizeof(uint32_t) > kMaxIndexBytes) break;
    }
    return mesh;
}

// The extents of a box and its centre.
struct BoxShape {
    float w, h, dz;
    vec3 centre;
};

BoxShape shapeOf(const AABB& b) {
    return {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z, (b.min + b.max) * 0.5f};
}

float largestCornerDistance(const AABB& b, const vec3& from) {
    float largest = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const vec3 p{corner & 1 ? b.max.x : b.min.x, corner & 2 ? b.max.y : b.min.y, corner & 4 ? b.max.z : b.min.z};
        largest = std::max(largest, length(p - from));
    }
    return largest;
}

// One deformer setting made ready against layout box b; mesh is replaced by
// its subdivision when the setting acts.
std::optional<TextDeform> prepare(const SceneObject::TextBend& t, const AABB& b, float unitScale,
                                  std::shared_ptr<const Mesh>& mesh) {
    constexpr int kMotion = 5;
    if (b.empty()) return std::nullopt;
    const BoxShape box = shapeOf(b);
    TextDeform d;
    d.enabled = 1;
    d.kind = t.mode;
    if (t.mode == kMotion) {
        constexpr float kMinReach = 1e-6f;
        constexpr float kMinWeight = 1e-9f;
        const vec3 half = (b.max - b.min) * 0.5f;
        // A relative centre counts in half extents: x = 0.5 on a box 4 wide lies 1 to the right of
        // the middle.
        const vec3 centre =
            t.useRelCentre ? box.centre + vec3{t.relCentre.x * half.x, t.relCentre.y * half.y, t.relCentre.z * half.z}
                           : t.centre;
        const float reach = largestCornerDistance(b, centre);
        if (!(reach > kMinReach)) return std::nullopt;
        vec3 pull = t.pull, twist = t.twist;
        // Large settings saturate rather than tear the mesh apart.
        const float weight = 1.5f * length(twist) + 2.6f * length(pull) / reach;
        if (weight > kMinWeight) {
            // The effective weight, weight * limit, follows small settings closely and levels off
            // at 0.8: 0.08 stays about 0.08, 0.8 becomes 0.67, and 8 becomes 0.8. Both vectors
            // shrink by the same factor, which keeps their directions and their ratio.
            const float limit = std::pow(1 + std::pow(1.25f * weight, 4.0f), -0.25f);
            pull = pull * limit;
            twist = twist * limit;
        }
        d.x0 = centre.x;
        d.cy = centre.y;
        d.cz = centre.z;
        d.length = reach;
        d.lag = pull;
        d.spin = twist;
        d.squash = std::exp(t.stiffness);
        mesh = subdivideAlongX(mesh, unitScale * std::max({box.w, box.h, box.dz}) / 48, true);
        return d;
    }

    constexpr float kMinAmount = 0.01f;
    constexpr float kMinWidth = 1e-5f;
    constexpr float kMinHeight = 1e-4f;
    if (!(std::fabs(t.amount) > kMinAmount) || !(box.w > kMinWidth)) return std::nullopt;
    const float height = std::max(box.h, kMinHeight);
    d.x0 = box.centre.x;
    d.cy = box.centre.y;
    d.cz = box.centre.z;
    d.angle = t.amount * std::numbers::pi_v<float> / 180;
    d.length = box.w;
    if (t.mode == 2) {
        constexpr float kMinSize = 0.02f;
        const float wavelength = std::max(t.size, kMinSize) * height;
        d.time = t.time;
        // A smooth of 1 gives persistence 0, with which turbulence3 stops after its first octave.
        d.persistence = 0.6f - 0.6f * std::clamp(t.smooth, 0.0f, 1.0f);
        d.strength = t.amount / 360 * height;
        d.frequency = 1 / wavelength;
        mesh = subdivideAlongX(mesh, unitScale * std::max(wavelength / 6, height * 0.025f), true);
    } else if (t.mode <= 1) {
        // Bend and twist take their angle from x alone, so edges are measured along x only; an
        // edge as wide as the box takes about seven halvings to reach 1 / 128 of it.
        mesh = subdivideAlongX(mesh, unitScale * box.w / 128, false);
    } else {
        d.height = height;
        d.strength = std::clamp(t.amount * 0.01f, 0.0f, 1.0f);
        d.frequency = t.size >= 0 ? 1.0f : -1.0f;
        mesh = subdivideAlongX(mesh, unitScale * std::max(box.w, height) / 96, true);
    }
    return d;
}

}  // namespace

std::shared_ptr<const Mesh> setupDeform(const SceneObject& object, const AABB& box, float unitScale,
                                        std::shared_ptr<const Mesh> mesh, TextDeform& first,
                                        std::vector<TextDeform>& rest) {
    const AABB& layout = object.bounds.empty() ? box : object.bounds;
    std::vector<TextDeform> records;
    if (auto d = prepare(object.bend, layout, unitScale, mesh)) records.push_back(*d);
    for (const SceneObject::TextBend& t : object.bends)
        if (auto d = prepare(t, layout, unitScale, mesh)) records.push_back(*d);
    if (records.empty()) return mesh;
    rest.assign(records.begin() + 1, records.end());
    // The links point into the storage of rest, so they are set only after it has its final size;
    // a later reallocation would leave them dangling.
    for (size_t i = 0; i < rest.size(); ++i) rest[i].next = i + 1 < rest.size() ? &rest[i + 1] : nullptr;
    first = records.front();
    first.next = rest.empty() ? nullptr : rest.data();
    return mesh;
}

std::shared_ptr<const Mesh> subdivideAlongX(const std::shared_ptr<const Mesh>& mesh, float step, bool threeD) {
    if (!mesh) return nullptr;
    // A step that is not positive would halve every edge ten times over and
    // give nothing a bend needs.
    if (!(step > 0)) return mesh;
    {
        const std::lock_guard lock(g_subdivisionMutex);
        for (auto it = g_subdivisions.begin(); it != g_subdivisions.end(); ++it) {
            if (it->step != step || it->threeD != threeD) continue;
            // A source that is gone locks to null, which cannot equal the non-null mesh, even if a
            // new mesh reuses the old address.
            const std::shared_ptr<const Mesh> source = it->source.lock();
            if (source.get() != mesh.get()) continue;
            g_subdivisions.splice(g_subdivisions.end(), g_subdivisions, it);
            return g_subdivisions.back().result;
        }
    }
    auto result = std::make_shared<const Mesh>(subdivide(*mesh, step, threeD));
    const std::lock_guard lock(g_subdivisionMutex);
    g_subdivisions.push_back({mesh, step, threeD, result});
    // Each insertion adds one entry, so dropping the least recently used one is enough to hold the
    // limit. Two threads that missed together each add an entry for the same key, and look-ups
    // then take the first.
    if (g_subdivisions.size() > kSubdivisionCacheEntries) g_subdivisions.pop_front();
    return result;
}

// Entries whose source is gone count as well; they leave only through eviction or clearing.
size_t subdivisionCacheSize() {
    const std::lock_guard lock(g_subdivisionMutex);
    return g_subdivisions.size();
}

void subdivisionCacheClear() {
    const std::lock_guard lock(g_subdivisionMutex);
    g_subdivisions.clear();
}

}  // namespace ox3d
