/*
 * Tests the keys under which finished meshes are cached and the cache's own behaviour. The key
 * tests change one parameter at a time and check whether the hash follows, because a field left
 * out would return a stale mesh and a needless one would cause rebuilds. The cache tests count
 * builds and compare pointers to tell a hit from a miss. The caches are shared by the whole
 * process, so each of these tests uses a different one: outline, text or shape.
 */
#include "ox3d/mesh_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ox3d {
namespace {

// Makes a new object on each call, so comparing pointers shows whether a mesh came from the cache.
MeshPtr emptyMesh() { return std::make_shared<const Mesh>(); }

TEST(MeshCache, StringHashAndCombine) {
    EXPECT_EQ(stringHash(""), 0x14650FB0739D0383ull);
    // Each byte is XORed in first and the result is then multiplied, as in FNV-1a.
    EXPECT_EQ(stringHash("a"), (0x14650FB0739D0383ull ^ 'a') * 0x100000001B3ull);
    // Hashing stops at the first zero byte, even when the view is longer.
    EXPECT_EQ(stringHash(std::string_view("ab\0cd", 5)), stringHash("ab"));
    const uint64_t h = 12345;
    // The shifts make the result depend on the order of the arguments. For h = 12345 they add
    // 790080 and 3086, and the sum wraps at 64 bits.
    EXPECT_EQ(hashCombine(h, 7), h ^ (7 + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)));
}

TEST(MeshCache, FloatBytesHashIsTheStringHashOfLittleEndianBytes) {
    EXPECT_EQ(floatBytesHash({}), kHashBasis);
    // 1.1f is 0x3F8CCCCD: no zero byte, so the string hash sees all four.
    const float values[] = {1.1f, 1.1f};
    EXPECT_EQ(floatBytesHash(std::span(values, 1)), stringHash("\xCD\xCC\x8C\x3F"));
    EXPECT_EQ(floatBytesHash(values), stringHash("\xCD\xCC\x8C\x3F\xCD\xCC\x8C\x3F"));
    // The second argument continues an earlier hash, so hashing in pieces equals hashing the
    // whole.
    EXPECT_EQ(floatBytesHash(std::span(values + 1, 1), floatBytesHash(std::span(values, 1))), floatBytesHash(values));
    // Zero bytes count, unlike in the string hash.
    const float zero[] = {0.0f};
    // The four zero bytes change the hash, whereas the string hash would stop at once and return
    // its start value.
    EXPECT_NE(floatBytesHash(zero), kHashBasis);
}

TEST(MeshCache, TextKeyFollowsTheGeometryFields) {
    const TextParams base;
    TextParams single = base;
    single.singleMaterial = !base.singleMaterial;
    // Material choices do not alter the geometry, so texts differing only in them share one mesh.
    single.materials = {3, 2, 1, 0};
    EXPECT_EQ(textParamsHash(single), textParamsHash(base));

    // The same two numbers swapped between two fields: a hash that merely summed its fields would
    // collide here.
    TextParams a = base, b = base;
    a.bevelSegments = 2;
    a.bevelProfile = 3;
    b.bevelSegments = 3;
    b.bevelProfile = 2;
    EXPECT_NE(textParamsHash(a), textParamsHash(b));

    TextParams text = base;
    text.text = "OXLE!";
    TextParams neg = base;
    neg.depth = -0.0f;
    TextParams zero = base;
    zero.depth = 0.0f;
    EXPECT_NE(textParamsHash(text), textParamsHash(base));
    EXPECT_NE(textParamsHash(neg), textParamsHash(zero));  // raw float bits
}

TEST(MeshCache, SvgShapeKeysByPathAndModificationTime) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ox3d_mesh_cache_test";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "shape.svg";
    // Removes a file left by an earlier run, so that the first key really is that of a missing
    // file.
    std::filesystem::remove(file);
    ShapeParams s;
    s.type = 6;
    s.svgPath = file.string();
    const TextParams t;
    const uint64_t missing = shapeParamsHash(s, t);
    EXPECT_EQ(missing, shapeParamsHash(s, t));

    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is hashed.
    std::ofstream(file) << "<svg/>";
    const uint64_t present = shapeParamsHash(s, t);
    EXPECT_NE(present, missing);
    // The time is moved explicitly because a quick rewrite could keep the same time stamp.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_NE(shapeParamsHash(s, t), present);

    // Other shape types ignore the path; the extrusion fields count.
    ShapeParams box;
    ShapeParams boxWithPath = box;
    boxWithPath.svgPath = s.svgPath;
    EXPECT_EQ(shapeParamsHash(box, t), shapeParamsHash(boxWithPath, t));
    TextParams deeper = t;
    deeper.depth += 1;
    EXPECT_NE(shapeParamsHash(box, deeper), shapeParamsHash(box, t));
    TextParams other = t;
    other.text = "else";
    EXPECT_EQ(shapeParamsHash(box, other), shapeParamsHash(box, t));
    std::filesystem::remove_all(dir);
}

TEST(MeshCache, OutlineKeys) {
    const TextParams p;
    // Key 0 stands for no key and stays 0, which makes cachedMesh bypass the cache as tested
    // below.
    EXPECT_EQ(outlineMeshKey(0, p, nullptr), 0u);
    EXPECT_EQ(glyphSetMeshKey(0, p), 0u);
    AABB box;
    box.min = {0, 0, 0};
    box.max = {1, 1, 0};
    EXPECT_NE(outlineMeshKey(5, p, &box), outlineMeshKey(5, p, nullptr));
    // The same number 5 gives different keys, so the two kinds of mesh cannot be mistaken for each
    // other.
    EXPECT_NE(outlineMeshKey(5, p, nullptr), glyphSetMeshKey(5, p));
    TextParams q = p;
    q.bevelSegments += 1;
    EXPECT_NE(glyphSetMeshKey(5, q), glyphSetMeshKey(5, p));
}

TEST(MeshCache, KeyZeroBypassesTheOutlineCache) {
    outlineMeshCacheClear();
    int builds = 0;
    auto build = [&] {
        ++builds;
        return emptyMesh();
    };
    const MeshPtr a = cachedMesh(MeshCache::Outline, 0, build);
    const MeshPtr b = cachedMesh(MeshCache::Outline, 0, build);
    EXPECT_EQ(builds, 2);
    // Both meshes are still held, so different addresses prove two separate builds.
    EXPECT_NE(a, b);
    EXPECT_EQ(meshCacheSize(MeshCache::Outline), 0u);

    const MeshPtr c = cachedMesh(MeshCache::Outline, 9, build);
    EXPECT_EQ(cachedMesh(MeshCache::Outline, 9, build), c);
    EXPECT_EQ(builds, 3);
    outlineMeshCacheClear();
    EXPECT_EQ(meshCacheSize(MeshCache::Outline), 0u);
    EXPECT_TRUE(c);  // handed-out meshes outlive the cache entry
}

TEST(MeshCache, FiftiethTextEmptiesTheCache) {
    const uint64_t firstKey = 1000;
    MeshPtr first;
    // Fills the cache to 49 entries, which requires it to be empty at the start. The next
    // insertion clears it and then stores its own mesh, leaving a size of 1.
    for (uint64_t k = firstKey; k < firstKey + 49; ++k) {
        const MeshPtr m = cachedMesh(MeshCache::Text, k, emptyMesh);
        // This extra owner keeps the first mesh alive past the clearing.
        if (k == firstKey) first = m;
    }
    ASSERT_EQ(meshCacheSize(MeshCache::Text), 49u);
    cachedMesh(MeshCache::Text, firstKey + 49, emptyMesh);
    EXPECT_EQ(meshCacheSize(MeshCache::Text), 1u);
    EXPECT_TRUE(meshCacheContains(MeshCache::Text, firstKey + 49));
    EXPECT_FALSE(meshCacheContains(MeshCache::Text, firstKey));
    EXPECT_TRUE(first->positions.empty());
}

TEST(MeshCache, TwoThreadsMissingOneKeyBothGetAMesh) {
    std::atomic<int> builds{0};
    std::atomic<int> waiting{0};
    // Each build waits for the other thread to enter its own, so the test can finish only if the
    // cache runs builds without holding a lock that blocks the second thread.
    auto build = [&] {
        ++builds;
        // Both threads are inside the build before either stores its mesh.
        ++waiting;
        while (waiting.load() < 2) std::this_thread::yield();
        return emptyMesh();
    };
    MeshPtr a, b;
    std::thread t1([&] { a = cachedMesh(MeshCache::Shape, 77, build); });
    std::thread t2([&] { b = cachedMesh(MeshCache::Shape, 77, build); });
    t1.join();
    t2.join();
    EXPECT_EQ(builds.load(), 2);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_TRUE(meshCacheContains(MeshCache::Shape, 77));
    // A miss here would build a third mesh equal to neither a nor b, so the comparison also proves
    // a hit.
    const MeshPtr stored = cachedMesh(MeshCache::Shape, 77, emptyMesh);
    EXPECT_TRUE(stored == a || stored == b);
}

}  // namespace
}  // namespace ox3d
