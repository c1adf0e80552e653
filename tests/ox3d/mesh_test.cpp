/*
 * Tests how triangles added to a Builder become a finished Mesh, and how meshes are numbered. The
 * Builder collects vertices in writing order and index lists per group; finishMesh joins the lists
 * into one index array with a part per used group and leaves the Builder empty for reuse. The id
 * tests cover copies, assignment and parallel building, since an id must stand for one particular
 * content.
 */
#include "ox3d/mesh.h"

#include "ox3d/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace ox3d {
namespace {

// Adds three new vertices at height z with normals along +z. They take the glyph number the
// builder holds at that moment.
void addTriangle(Builder& b, int group, float z) {
    b.tri(group, {0, 0, z}, {1, 0, z}, {0, 1, z}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0}, {1, 0}, {0, 1});
}

TEST(Mesh, UntouchedBuilderFinishesEmpty) {
    Builder b;
    const auto mesh = finishMesh(b);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->positions.empty());
    EXPECT_TRUE(mesh->indices.empty());
    EXPECT_TRUE(mesh->parts.empty());
    EXPECT_TRUE(mesh->bounds.empty());
    // Empty bounds are inverted, with min above max, so the first point added replaces both.
    EXPECT_EQ(mesh->bounds.min.x, 1e30f);
    EXPECT_EQ(mesh->bounds.max.z, -1e30f);
}

TEST(Mesh, PartsFollowGroupOrderWithTheirRanges) {
    Builder b;
    b.glyphNumber = 7;
    addTriangle(b, 2, 0);
    addTriangle(b, 2, 1);
    b.glyphNumber = 8;
    addTriangle(b, 0, -3);
    const auto mesh = finishMesh(b);

    // Groups 1 and 3 received nothing and get no part. Group 0 comes first although it was written
    // last, so its part starts at index 0 and group 2 follows at 3 with two triangles.
    ASSERT_EQ(mesh->parts.size(), 2u);
    EXPECT_EQ(mesh->parts[0].group, 0);
    EXPECT_EQ(mesh->parts[0].first, 0);
    EXPECT_EQ(mesh->parts[0].count, 3);
    EXPECT_EQ(mesh->parts[1].group, 2);
    EXPECT_EQ(mesh->parts[1].first, 3);
    EXPECT_EQ(mesh->parts[1].count, 6);
    // The front cap's triangle was written last: its vertices are 6, 7, 8.
    EXPECT_EQ(mesh->indices, (std::vector<uint32_t>{6, 7, 8, 0, 1, 2, 3, 4, 5}));
    // Only the indices are regrouped; vertices and their glyph numbers keep the writing order.
    EXPECT_EQ(mesh->vertexGlyph, (std::vector<int32_t>{7, 7, 7, 7, 7, 7, 8, 8, 8}));
    EXPECT_EQ(mesh->bounds.min.z, -3);
    EXPECT_EQ(mesh->bounds.max.z, 1);
    EXPECT_EQ(mesh->bounds.max.x, 1);
    EXPECT_EQ(mesh->bounds.min.y, 0);

    // The builder is left empty, so reusing it starts a new mesh cleanly.
    EXPECT_TRUE(b.mesh.positions.empty());
    for (const auto& list : b.groups) EXPECT_TRUE(list.empty());
    addTriangle(b, 1, 0);
    const auto again = finishMesh(b);
    ASSERT_EQ(again->parts.size(), 1u);
    // Indices start at 0 again, which shows that no vertex of the first mesh was left behind.
    EXPECT_EQ(again->indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_NE(again->id, mesh->id);
}

TEST(Mesh, BuilderRejectsUnknownGroup) {
    Builder b;
    EXPECT_THROW(addTriangle(b, 4, 0), std::out_of_range);
    EXPECT_THROW(addTriangle(b, -1, 0), std::out_of_range);
    // The group is checked before anything is appended, so a rejected triangle leaves no stray
    // vertices. Valid groups here run from 0 to 3.
    EXPECT_TRUE(b.mesh.positions.empty());
}

TEST(Mesh, AddTriAppendsFreshVerticesOnly) {
    Mesh m;
    m.addTri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0}, {1, 0}, {0, 1});
    m.addTri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0}, {1, 0}, {0, 1});
    // Two identical triangles give six vertices, as equal corners are not merged. Parts, glyph
    // numbers and bounds stay unset on this direct path.
    EXPECT_EQ(m.positions.size(), 6u);
    EXPECT_EQ(m.normals.size(), 6u);
    EXPECT_EQ(m.uvs.size(), 6u);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(m.parts.empty());
    EXPECT_TRUE(m.vertexGlyph.empty());
    EXPECT_TRUE(m.bounds.empty());
}

TEST(Mesh, CopiesKeepGeometryAndTakeNewIds) {
    Builder b;
    addTriangle(b, 3, 2);
    const auto mesh = finishMesh(b);

    Mesh copy = *mesh;
    EXPECT_NE(copy.id, mesh->id);
    EXPECT_EQ(copy.indices, mesh->indices);
    EXPECT_EQ(copy.positions.size(), mesh->positions.size());
    EXPECT_EQ(copy.positions[1].x, mesh->positions[1].x);
    ASSERT_EQ(copy.parts.size(), 1u);
    EXPECT_EQ(copy.parts[0].group, 3);
    EXPECT_EQ(copy.bounds.max.z, mesh->bounds.max.z);

    // Assignment changes the content, so the id changes too.
    Mesh other;
    const uint64_t before = other.id;
    other = copy;
    // The target neither keeps its old id nor takes over that of the source.
    EXPECT_NE(other.id, before);
    EXPECT_NE(other.id, copy.id);
    EXPECT_EQ(other.indices, copy.indices);
}

TEST(Mesh, SerialNumbersRiseByOne) {
    const uint64_t a = Serial::next();
    const uint64_t b = Serial::next();
    EXPECT_GE(a, 1u);
    // The exact step of one holds only while no other thread draws a number between the two calls.
    EXPECT_EQ(b, a + 1);
}

TEST(Mesh, IdsStayUniqueAcrossThreads) {
    constexpr int kMeshes = 2000;
    std::vector<uint64_t> ids(kMeshes);
    parallelFor(
        kMeshes,
        [&](int i) {
            Builder b;
            addTriangle(b, i % 4, 0);
            // Each call writes its own preallocated slot, so the threads need no lock, and the ids
            // are compared after the loop.
            ids[static_cast<size_t>(i)] = finishMesh(b)->id;
        },
        8);
    EXPECT_EQ(std::set<uint64_t>(ids.begin(), ids.end()).size(), ids.size());
    // Id 0 is never given out, in line with serial numbers starting at 1.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
}

TEST(Mesh, PartsParallelFlagSwitches) {
    EXPECT_TRUE(g_partsParallel.load());
    setMeshPartsParallel(false);
    EXPECT_FALSE(g_partsParallel.load());
    // The flag is global, so it is switched back on for the tests that follow.
    setMeshPartsParallel(true);
    EXPECT_TRUE(g_partsParallel.load());
}

}  // namespace
}  // namespace ox3d
