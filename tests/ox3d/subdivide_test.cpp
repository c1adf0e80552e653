/*
 * Checks subdivideAlongX, which halves long edges so that a flat mesh can follow a bend, and
 * setupDeform, which turns an object's bend settings into linked TextDeform records and returns
 * the mesh to draw. With nothing to bend, setupDeform hands back the source mesh itself; otherwise
 * each bend subdivides the result of the one before. Subdivided meshes come from a bounded cache
 * shared by all threads, so many checks compare pointers instead of contents. The first record
 * points into the vector holding the others, which must therefore stay alive and unmoved while the
 * chain is applied.
 */
#include "ox3d/subdivide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace ox3d {
namespace {

void subdivideExpectNear(const vec3& got, const vec3& want, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Gives every vertex the normal (0, 0, 1), its own x and y as uv and glyph 0, and puts all
// triangles into one part.
std::shared_ptr<const Mesh> meshOf(std::vector<vec3> positions, std::vector<uint32_t> indices) {
    auto mesh = std::make_shared<Mesh>();
    mesh->normals.assign(positions.size(), {0, 0, 1});
    for (const vec3& p : positions) mesh->uvs.push_back({p.x, p.y});
    mesh->vertexGlyph.assign(positions.size(), 0);
    // The normals, uvs and glyph numbers above are sized from the parameter, so they have to be
    // filled before its points are moved away. From here on only the mesh's own lists are read.
    mesh->positions = std::move(positions);
    mesh->indices = std::move(indices);
    mesh->parts.push_back({0, static_cast<int32_t>(mesh->indices.size()), 0});
    for (const vec3& p : mesh->positions) {
        mesh->bounds.min = {std::min(mesh->bounds.min.x, p.x), std::min(mesh->bounds.min.y, p.y),
                            std::min(mesh->bounds.min.z, p.z)};
        mesh->bounds.max = {std::max(mesh->bounds.max.x, p.x), std::max(mesh->bounds.max.y, p.y),
                            std::max(mesh->bounds.max.z, p.z)};
    }
    return mesh;
}

// A slab 4 wide, 1 high and 0.5 deep seen from the front: one quad.
std::shared_ptr<const Mesh> slab() {
    // The two triangles share the diagonal between vertices 0 and 2, whose midpoint is (0, 0.5,
    // 0).
    return meshOf({{-2, 0, 0}, {2, 0, 0}, {2, 1, 0}, {-2, 1, 0}}, {0, 1, 2, 0, 2, 3});
}

// The modes used below are 0 bend, 1 twist, 2 noise, 3 full sphere, 4 front half and 5 motion.
SceneObject::TextBend bendOf(int mode, float amount) {
    SceneObject::TextBend t;
    t.mode = mode;
    t.amount = amount;
    return t;
}

// The cache outlives a single test. Clearing it on both sides keeps entry counts and pointer
// comparisons independent of the order in which tests run.
class Subdivide : public ::testing::Test {
protected:
    void SetUp() override { subdivisionCacheClear(); }
    void TearDown() override { subdivisionCacheClear(); }
};

TEST_F(Subdivide, SmallBendsAndEmptyBoxesAddNothing) {
    const auto mesh = slab();
    SceneObject o;
    // The sign does not matter: 0.01 either way is too little to create a record, while 0.02 below
    // is enough.
    o.bend = bendOf(0, 0.01f);
    o.bends.push_back(bendOf(1, -0.01f));
    TextDeform first;
    std::vector<TextDeform> rest;
    EXPECT_EQ(setupDeform(o, mesh->bounds, 1, mesh, first, rest), mesh);
    EXPECT_FALSE(first.enabled);
    EXPECT_TRUE(rest.empty());

    o.bend.amount = 0.02f;
    const auto bent = setupDeform(o, mesh->bounds, 1, mesh, first, rest);
    EXPECT_NE(bent, mesh);
    EXPECT_GT(bent->indices.size(), mesh->indices.size());
    EXPECT_TRUE(first.enabled);

    // Neither the object's bounds nor the mesh's box: no deformer, even the
    // motion deformer.
    const auto empty = std::make_shared<const Mesh>();
    o.bends = {bendOf(5, 0)};
    // A motion deformer works from its pull, even with an amount of 0. Together with the bend of
    // 0.02 still set in o, two deformers would be due here if there were a box to work in.
    o.bends[0].pull = {1, 0, 0};
    TextDeform none;
    EXPECT_EQ(setupDeform(o, empty->bounds, 1, empty, none, rest), empty);
    EXPECT_FALSE(none.enabled);
}

TEST_F(Subdivide, RecordsOfEachMode) {
    const auto mesh = slab();
    constexpr float kPi = std::numbers::pi_v<float>;
    // The angle is the amount in radians. For the wraps the strength is the amount in hundredths,
    // limited to 1: 50 gives 0.5 and 250 gives 1, though its angle stays at 250 degrees.
    const struct {
        const char* label;
        SceneObject::TextBend bend;
        float angle, strength, frequency, persistence, height;
    } cases[] = {
        {"bend", bendOf(0, 90), kPi / 2, 0, 1, 0.5f, 1},
        {"noise",
         [] {
             // The noise strength is the amount as a share of a full turn, 36 / 360 = 0.1, and its
             // frequency is 1 / size, here 1 / 0.5 = 2.
             auto t = bendOf(2, 36);
             t.size = 0.5f;
             t.smooth = 0.5f;
             t.time = 3;
             return t;
         }(),
         36 * kPi / 180, 0.1f, 2, 0.3f, 1},
        {"sphere", bendOf(3, 50), 50 * kPi / 180, 0.5f, 1, 0.5f, 1},
        {"inward front half",
         [] {
             // A negative size passes its sign on as a frequency of -1, which selects the inward
             // side.
             auto t = bendOf(4, 250);
             t.size = -1;
             return t;
         }(),
         250 * kPi / 180, 1, -1, 0.5f, 1},
        {"mode 9 as 4", bendOf(9, 20), 20 * kPi / 180, 0.2f, 1, 0.5f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SceneObject o;
        o.bend = c.bend;
        TextDeform d;
        std::vector<TextDeform> rest;
        setupDeform(o, mesh->bounds, 1, mesh, d, rest);
        ASSERT_TRUE(d.enabled);
        // The record keeps the mode as it was given, 9 included; treating it as 4 is left to the
        // code that applies the record.
        EXPECT_EQ(d.kind, c.bend.mode);
        EXPECT_EQ(d.next, nullptr);
        // The centre and extent are those of the slab: x from -2 to 2 gives centre 0 and length 4,
        // and y from 0 to 1 gives 0.5 and 1.
        EXPECT_NEAR(d.x0, 0, 1e-6f);
        EXPECT_NEAR(d.cy, 0.5f, 1e-6f);
        EXPECT_NEAR(d.length, 4, 1e-6f);
        EXPECT_NEAR(d.angle, c.angle, 1e-5f);
        EXPECT_NEAR(d.strength, c.strength, 1e-6f);
        EXPECT_NEAR(d.frequency, c.frequency, 1e-5f);
        EXPECT_NEAR(d.persistence, c.persistence, 1e-6f);
        EXPECT_NEAR(d.height, c.height, 1e-6f);
        EXPECT_EQ(d.time, c.bend.time);
    }

    // The motion deformer: centre relative to the box, settings saturating,
    // stiffness as a factor.
    SceneObject o;
    o.bend = bendOf(5, 0);
    o.bend.useRelCentre = true;
    // Counted in half sizes from the box centre (0, 0.5, 0): x is 0 + 1 x 2 = 2 and y is 0.5 - 1 x
    // 0.5 = 0.
    o.bend.relCentre = {1, -1, 0};
    o.bend.pull = {0, 0, 100};
    o.bend.stiffness = std::log(2.0f);
    TextDeform d;
    std::vector<TextDeform> rest;
    setupDeform(o, mesh->bounds, 1, mesh, d, rest);
    ASSERT_TRUE(d.enabled);
    subdivideExpectNear({d.x0, d.cy, d.cz}, {2, 0, 0});
    // The reach is the diagonal of the 4 x 1 box.
    EXPECT_NEAR(d.length, std::sqrt(17.0f), 1e-5f);
    // w is about 63, so the fourth-root curve is almost at its limit of 100 / (1.25 w) = 1.27. A
    // pull of 100 thus moves points by no more than the reach divided by 3.25.
    const float w = 2.6f * 100 / std::sqrt(17.0f);
    EXPECT_NEAR(d.lag.z, 100 * std::pow(1 + std::pow(1.25f * w, 4.0f), -0.25f), 1e-3f);
    EXPECT_LT(d.lag.z, 100 / (1.25f * w) + 1e-3f);
    // The factor is the exponential of the stiffness, so log 2 gives 2.
    EXPECT_NEAR(d.squash, 2, 1e-5f);
}

TEST_F(Subdivide, AlongXSplitsOnlyEdgesLongInX) {
    // Edges: (a, b) 1 along x, (b, c) 1 along x and 10 along y, (c, a) 10
    // along y only.
    const auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 10, 0}}, {0, 1, 2});
    // Two halvings bring the x extent of 1 down to 0.25, the first value within the step of 0.3.
    const auto split = subdivideAlongX(mesh, 0.3f, false);
    ASSERT_GT(split->positions.size(), 3u);
    EXPECT_EQ(split->normals.size(), split->positions.size());
    EXPECT_EQ(split->uvs.size(), split->positions.size());
    EXPECT_EQ(split->vertexGlyph.size(), split->positions.size());
    ASSERT_EQ(split->parts.size(), 1u);
    EXPECT_EQ(split->parts[0].first, 0);
    EXPECT_EQ(static_cast<size_t>(split->parts[0].count), split->indices.size());
    // New vertices follow the three original ones. The midpoint of the edge on x = 0 would itself
    // have x = 0, so this shows that the edge was never split.
    for (size_t v = 3; v < split->positions.size(); ++v) EXPECT_GT(split->positions[v].x, 0) << v;
    for (size_t i = 0; i < split->indices.size(); i += 3)
        for (size_t k = 0; k < 3; ++k) {
            const vec3 p = split->positions[split->indices[i + k]];
            const vec3 q = split->positions[split->indices[i + (k + 1) % 3]];
            EXPECT_LE(std::fabs(q.x - p.x), 0.3f);
        }
    // The same step in 3D also splits the long edge on x = 0.
    const auto threeD = subdivideAlongX(mesh, 0.3f, true);
    size_t onAxis = 0;
    for (const vec3& p : threeD->positions) onAxis += p.x == 0 ? 1 : 0;
    // Two of the original corners are on x = 0 already.
    EXPECT_GT(onAxis, 2u);
}

TEST_F(Subdivide, ShortEdgesGiveACopyAndMidpointsAreShared) {
    const auto mesh = slab();
    const auto copy = subdivideAlongX(mesh, 5, false);
    // Even with nothing to split the result is a mesh of its own, told apart by its id.
    EXPECT_NE(copy->id, mesh->id);
    EXPECT_EQ(copy->indices, mesh->indices);
    EXPECT_EQ(copy->positions.size(), mesh->positions.size());

    // One halving of the quad's two triangles: the shared diagonal gets one
    // midpoint.
    const auto once = subdivideAlongX(mesh, 3, false);
    // The bottom, the top and the diagonal each span 4 in x and are halved to 2, which is within
    // the step of 3. Without sharing, the diagonal would count twice and give 8 vertices.
    EXPECT_EQ(once->positions.size(), 4u + 3u);
    EXPECT_EQ(once->indices.size(), 3u * 6u);  // each triangle in three: two of its edges are long in x
    subdivideExpectNear(once->positions[4], {0, 0.5f, 0});
}

TEST_F(Subdivide, TwoBendsChainInOrder) {
    const auto mesh = slab();
    SceneObject o;
    o.bend = bendOf(0, 40);
    o.bends.push_back(bendOf(1, 60));
    TextDeform first;
    std::vector<TextDeform> rest;
    const auto drawn = setupDeform(o, mesh->bounds, 0.5f, mesh, first, rest);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(first.kind, 0);
    // The link points at the element inside rest, not at a copy.
    EXPECT_EQ(first.next, &rest[0]);
    EXPECT_EQ(rest[0].kind, 1);
    EXPECT_EQ(rest[0].next, nullptr);
    // The twist's subdivision starts from the bend's (the unit scale halves
    // both steps), and both come from the cache.
    const auto bent = subdivideAlongX(mesh, 0.5f * 4 / 128, false);
    // Asking again with the same source and step returns the same object, so equal pointers prove
    // which mesh and which step were used. The step is 0.5 x 4 / 128 = 0.015625.
    EXPECT_EQ(drawn, subdivideAlongX(bent, 0.5f * 4 / 128, false));

    vec3 p{1, 0.8f, 0.1f}, n{0, 0, 1};
    vec3 q = p, m = n;
    // Runs both records, as first is still linked to the twist.
    first.apply(p, n);
    TextDeform bend = first, twist = rest[0];
    // The copy carries the link along. Unless it is cut, the twist would be applied here and then
    // once more by the separate call.
    bend.next = nullptr;
    bend.apply(q, m);
    twist.apply(q, m);
    subdivideExpectNear(p, q);
    subdivideExpectNear(n, m);
}

TEST_F(Subdivide, CacheKeepsTheMostRecent24AndForgetsGoneSources) {
    const auto mesh = slab();
    std::vector<std::shared_ptr<const Mesh>> kept;
    // Holding every result keeps its address in use, so a rebuilt mesh can never look like the old
    // one by chance.
    for (int i = 1; i <= 24; ++i) kept.push_back(subdivideAlongX(mesh, static_cast<float>(i), true));
    EXPECT_EQ(subdivisionCacheSize(), 24u);
    EXPECT_EQ(subdivideAlongX(mesh, 1, true), kept[0]);   // now the most recent
    // A 25th key: it pushes out the least recently used entry, which is step 2, since step 1 was
    // asked for just before.
    EXPECT_NE(subdivideAlongX(mesh, 1, false), kept[0]);  // the flag is part of the key
    EXPECT_EQ(subdivisionCacheSize(), 24u);
    EXPECT_NE(subdivideAlongX(mesh, 2, true), kept[1]);  // step 2 was the least recent
    EXPECT_EQ(subdivideAlongX(mesh, 1, true), kept[0]);
    EXPECT_EQ(subdivideAlongX(mesh, 24, true), kept[23]);

    subdivisionCacheClear();
    auto source = std::make_shared<const Mesh>(*mesh);
    const auto result = subdivideAlongX(source, 0.5f, true);
    source.reset();
    // Equal contents do not make it the same source, so the stored result must not be returned for
    // it.
    const auto other = std::make_shared<const Mesh>(*mesh);
    EXPECT_NE(subdivideAlongX(other, 0.5f, true), result);
    // The entry of the source that is gone is not found any more but still counts towards the
    // size.
    EXPECT_EQ(subdivisionCacheSize(), 2u);
}

TEST_F(Subdivide, ThreadsShareTheCache) {
    // Both threads may subdivide the same mesh at once; every result is
    // whole and the cache keeps its bound.
    const auto mesh = slab();
    // 30 steps are more than the 24 entries kept, so results are pushed out while the other thread
    // may still be working with them. Each thread writes to its own list, which needs no lock.
    const auto work = [&](std::vector<size_t>& counts) {
        for (int i = 1; i <= 30; ++i)
            counts.push_back(subdivideAlongX(mesh, 4.0f / static_cast<float>(i), true)->indices.size());
    };
    std::vector<size_t> a, b;
    std::thread other(work, std::ref(b));
    work(a);
    // b may only be read once its thread has ended.
    other.join();
    EXPECT_EQ(a, b);
    EXPECT_LE(subdivisionCacheSize(), kSubdivisionCacheEntries);
}

}  // namespace
}  // namespace ox3d
