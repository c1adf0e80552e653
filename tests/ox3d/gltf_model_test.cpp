/*
 * Writes small glTF files into a temporary folder, loads them with loadModel and checks the mesh,
 * materials, textures and error text that come back. Most tests start from sampleModel, patch a
 * copy of its JSON and wrap it with glb, so a case differs from a working file only by its patch.
 * Loaded models stay in a cache keyed by path, which is why each variant gets a file name of its
 * own and the fixture empties the cache after each test. The last test needs no files and checks
 * the text decoders directly.
 */
#include "ox3d/gltf_model.h"

#include "asset_files.h"
#include "gltf_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>

namespace ox3d {
namespace {

using nlohmann::json;
using test::BinWriter;
using test::encodeBase64;
using test::glb;
using test::TempDir;

// Four opaque pixels, the first one red; the main test reads that red back from the decoded base
// colour texture.
const std::string kPng = test::pngBytes(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255});

// The scene of the main test: mesh 0 (a triangle with normals and one bad
// index triple, a quad without normals or material, a strip) used by nodes
// 0 and 1 (child of 2), and mesh 1 (an unindexed triangle) on node 3,
// which no scene lists.
struct Sample {
    json doc;
    std::string bin;
};

// Views are numbered in the order of the add calls, and the accessors below are listed in the same
// order, so accessor n reads view n for 0 to 6. The image bytes come last as view 7 and have no
// accessor. Data inserted in the middle shifts the literal indices used here and in the tests that
// patch this document.
Sample sampleModel() {
    BinWriter w;
    const float r = 0.70710678f;
    const int posA = w.add(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
    const int norA = w.add(std::vector<float>{r, r, 0, r, r, 0, r, r, 0});
    const int uvA = w.add(std::vector<float>{0, 0, 1, 0, 0, 1});
    // The second triple names vertex 5 of a primitive that has three, so the loader has to drop it
    // and keep the first.
    const int idxA = w.add(std::vector<uint16_t>{0, 1, 2, 0, 1, 5});
    const int posB = w.add(std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    const int idxB = w.add(std::vector<uint16_t>{0, 1, 2, 0, 2, 3});
    const int posC = w.add(std::vector<float>{0, 0, 0, 0, 0, -1, 0, 1, 0});
    const int png = w.add(kPng.data(), kPng.size());
    // The component type has to match the vector that was added: 5126 for the floats, 5123 for the
    // uint16_t indices.
    const auto acc = [](int view, int type, const char* kind, int count) {
        return json{{"bufferView", view}, {"componentType", type}, {"type", kind}, {"count", count}};
    };
    // A braced list becomes a JSON object only when each entry is a pair that starts with a
    // string; otherwise it becomes an array. The additional brace level around a single scene or
    // primitive is therefore what makes it a one-element array.
    json doc = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0, 2}}}}},
        {"nodes",
         {{{"mesh", 0}, {"translation", {10, 0, 0}}},
          {{"mesh", 0}, {"translation", {0, 5, 0}}, {"scale", {2, 1, 1}}},
          {{"children", {1}}, {"translation", {0, 0, 1}}},
          {{"mesh", 1}}}},
        {"meshes",
         {{{"primitives",
            {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}}, {"indices", 3}, {"material", 0}},
             {{"attributes", {{"POSITION", 4}}}, {"indices", 5}},
             {{"attributes", {{"POSITION", 0}}}, {"mode", 5}, {"material", 0}}}}},
          {{"primitives", {{{"attributes", {{"POSITION", 6}}}, {"material", 1}}}}}}},
        {"accessors",
         {acc(posA, 5126, "VEC3", 3), acc(norA, 5126, "VEC3", 3), acc(uvA, 5126, "VEC2", 3),
          acc(idxA, 5123, "SCALAR", 6), acc(posB, 5126, "VEC3", 4), acc(idxB, 5123, "SCALAR", 6),
          acc(posC, 5126, "VEC3", 3)}},
        {"materials",
         {{{"name", "Painted"},
           {"pbrMetallicRoughness",
            {{"baseColorFactor", {0.5, 0.6, 0.7, 0.8}},
             {"metallicFactor", 0.25},
             {"roughnessFactor", 0.75},
             {"baseColorTexture", {{"index", 0}}},
             {"metallicRoughnessTexture", {{"index", 1}}}}},
           {"normalTexture", {{"index", 2}, {"scale", 0.5}}},
           {"emissiveTexture", {{"index", 3}}},
           {"alphaMode", "MASK"},
           {"doubleSided", true}},
          {{"extensions",
            {{"KHR_materials_pbrSpecularGlossiness",
              {{"diffuseFactor", {0.2, 0.4, 0.6, 0.5}}, {"glossinessFactor", 0.25}}}}}}}},
        {"textures", {{{"source", 0}}, {{"source", 0}}, {{"source", 1}}, {{"source", 2}}}},
        {"images",
         {{{"bufferView", png}, {"mimeType", "image/png"}},
          {{"uri", "data:image/png;base64," + encodeBase64(kPng)}},
          {{"uri", "a%20b.png"}}}},
    };
    // Filled in last, since the views and the byte count are complete only after the final add.
    // The buffer gets no uri here, which in a .glb means the binary chunk; a .gltf needs one
    // added.
    doc["bufferViews"] = w.views;
    doc["buffers"] = {{{"byteLength", w.bytes.size()}}};
    return {doc, w.bytes};
}

class Gltf : public ::testing::Test {
protected:
    // Runs after the test body has let go of its models, and a time far ahead of the clock makes
    // them all count as unused. Without it, models left by one test would add to the release count
    // that another test checks.
    void TearDown() override { modelCacheReleaseUnusedSince(cacheClock() + 1e6); }
    TempDir dir;
};

// These checks don't stop the test, and a failure is reported at a line in this helper, so callers
// in loops rely on SCOPED_TRACE to tell which file was being checked.
void expectVec(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Loads the same document as .gltf with a separate .bin and as .glb, and expects identical
// results. Vertices follow the node walk: 0 to 6 are node 0's triangle and quad, 7 to 13 the same
// mesh under node 2, and 14 to 16 the triangle of unlisted node 3. The strip adds nothing.
TEST_F(Gltf, ReadsTextAndBinaryTwins) {
    Sample s = sampleModel();
    // The document names this image as a%20b.png, so it is found only if the uri is
    // percent-decoded and looked up beside the model.
    test::writeFile(dir.file("a b.png"), kPng);
    test::writeFile(dir.file("model.bin"), s.bin);
    // Built before the uri is set below, so that the .glb keeps using its own binary chunk instead
    // of model.bin.
    const std::string binary = glb(s.doc, s.bin);
    s.doc["buffers"][0]["uri"] = "model.bin";
    test::writeFile(dir.file("model.gltf"), s.doc.dump(1));
    test::writeFile(dir.file("model.glb"), binary);

    for (const char* name : {"model.gltf", "model.glb"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const auto model = loadModel(path);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->error, "");
        const Mesh& mesh = model->mesh;
        // Two instances of 3 + 4 vertices, and the unlisted node's 3.
        ASSERT_EQ(mesh.positions.size(), 17u);
        ASSERT_EQ(mesh.normals.size(), 17u);
        ASSERT_EQ(mesh.uvs.size(), 17u);
        // One part per material, merged over the instances: 3 indices twice for the triangle, 6
        // twice for the quad, and 3 for the unlisted triangle, 21 in all. Group -1 stands for the
        // quad, which names no material.
        ASSERT_EQ(mesh.parts.size(), 3u);
        EXPECT_EQ(mesh.parts[0].group, 0);
        EXPECT_EQ(mesh.parts[0].count, 6);  // the bad triple dropped in both instances
        EXPECT_EQ(mesh.parts[1].group, -1);
        EXPECT_EQ(mesh.parts[1].count, 12);
        EXPECT_EQ(mesh.parts[2].group, 1);
        EXPECT_EQ(mesh.parts[2].count, 3);
        EXPECT_EQ(mesh.indices.size(), 21u);
        for (uint32_t i : mesh.indices) EXPECT_LT(i, 17u);

        expectVec(mesh.positions[1], {11, 0, 0});
        expectVec(mesh.positions[8], {2, 5, 1});  // scaled, then moved by node and parent
        const float r = 0.70710678f;
        expectVec(mesh.normals[0], {r, r, 0});
        // The inverse transpose of the x scale of 2 turns the kept normal.
        expectVec(mesh.normals[7], {0.4472136f, 0.8944272f, 0});
        // The quad had no normals: smooth ones from its faces.
        expectVec(mesh.normals[3], {0, 0, 1});
        expectVec(mesh.normals[12], {0, 0, 1});
        // The unlisted node's triangle lies in the y-z plane.
        expectVec(mesh.normals[14], {1, 0, 0});
        // The third vertex was written with v = 1 and keeps it, so the loader must not flip the v
        // axis.
        EXPECT_FLOAT_EQ(mesh.uvs[2].y, 1);
        // Each limit comes from a different instance: x = 11 from node 0, y = 5 + 1 and z = 1 from
        // the instance under node 2, and z = -1 from the unlisted triangle.
        expectVec(mesh.bounds.min, {0, 0, -1});
        expectVec(mesh.bounds.max, {11, 6, 1});

        ASSERT_EQ(model->materials.size(), 2u);
        const Material& painted = model->materials[0];
        EXPECT_EQ(painted.name, "Painted");
        // The number after # is the image index, not the texture index: textures 0 and 1 both use
        // image 0. The suffix is s for colour images and l for data such as roughness or normals,
        // so one image can be held in both forms.
        EXPECT_EQ(painted.baseColorTex, "model:" + path + "#0|s");
        EXPECT_EQ(painted.metalRoughTex, "model:" + path + "#0|l");
        EXPECT_EQ(painted.normalTex, "model:" + path + "#1|l");
        EXPECT_EQ(painted.emissiveTex, "model:" + path + "#2|s");
        // The material gives an emissive texture but no factor; the loader is expected to use
        // white here, not glTF's default factor of black, which would hide the texture.
        expectVec(painted.emissive, {1, 1, 1});
        EXPECT_EQ(painted.emissiveStrength, 1);
        EXPECT_FLOAT_EQ(painted.opacity, 0.8f);
        EXPECT_FLOAT_EQ(painted.roughness, 0.75f);
        EXPECT_FLOAT_EQ(painted.normalScale, 0.5f);
        EXPECT_EQ(painted.alphaMode, 1);
        EXPECT_TRUE(painted.doubleSided);
        const Material& glossy = model->materials[1];
        EXPECT_EQ(glossy.name, "Material");
        expectVec(glossy.baseColor, {0.2f, 0.4f, 0.6f});
        // Glossiness is turned into roughness as 1 - 0.25 = 0.75, and this workflow has no
        // metalness, so metallic is 0.
        EXPECT_FLOAT_EQ(glossy.roughness, 0.75f);
        EXPECT_EQ(glossy.metallic, 0);

        // Four pairs of image and suffix: image 0 as s and as l, image 1 as l, image 2 as s.
        ASSERT_EQ(model->textures.size(), 4u);
        const auto base = textureCacheGet(painted.baseColorTex);
        const auto linear = textureCacheGet(painted.metalRoughTex);
        ASSERT_TRUE(base && linear);
        EXPECT_NE(base->id, linear->id);
        EXPECT_TRUE(base->srgb);
        EXPECT_EQ(base->levels[0].rgba[0], 255);
        EXPECT_TRUE(textureCacheGet(dir.file("a b.png") + "|s"));
        // A second load of the same path must give back the cached object itself, not an equal
        // copy.
        EXPECT_EQ(loadModel(path), model);
    }
    // Dropping the models drops their images with them.
    EXPECT_EQ(modelCacheReleaseUnusedSince(cacheClock() + 1), 2u);
    EXPECT_FALSE(textureCacheHas("model:" + dir.file("model.glb") + "#0|s"));
}

// Covers the failures that leave a model with an error text, and what such a model still holds: no
// materials when the buffers can't be read, but both materials when only triangle geometry is
// lacking.
TEST_F(Gltf, ErrorTexts) {
    const std::string missing = dir.file("missing.gltf");
    const auto m = loadModel(missing);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->error, "Could not parse glTF file");
    test::writeFile(missing, "{}");
    // The file exists by now, yet the same failed model comes back: failures are cached by path
    // like successes. Only the empty path gives a null pointer.
    EXPECT_EQ(loadModel(missing), m);
    EXPECT_FALSE(loadModel(""));

    Sample s = sampleModel();
    s.doc["buffers"][0]["uri"] = "nowhere.bin";
    test::writeFile(dir.file("nobuf.gltf"), s.doc.dump());
    EXPECT_EQ(loadModel(dir.file("nobuf.gltf"))->error, "Could not load glTF buffers");
    EXPECT_TRUE(loadModel(dir.file("nobuf.gltf"))->materials.empty());

    Sample strips = sampleModel();
    strips.doc["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"mode", 5}}}}}};
    strips.doc["nodes"] = {{{"mesh", 0}}};
    strips.doc["scenes"] = {{{"nodes", {0}}}};
    test::writeFile(dir.file("strips.glb"), glb(strips.doc, strips.bin));
    const auto stripModel = loadModel(dir.file("strips.glb"));
    EXPECT_EQ(stripModel->error, "glTF contains no triangle geometry");
    EXPECT_EQ(stripModel->materials.size(), 2u);
}

// Each case is a whole file image, written and loaded under its own name. Damage to the JSON, the
// container or the node tree has to fail as a parse error, while bad accessors or mesh indices
// only cost the primitive, which leaves a file without triangles.
TEST_F(Gltf, CorruptFilesGiveErrors) {
    const Sample s = sampleModel();
    const std::string good = glb(s.doc, s.bin);
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"cut.glb", good.substr(0, good.size() / 2), "Could not parse glTF file"});
    cases.push_back({"cut.gltf", s.doc.dump().substr(0, 200), "Could not parse glTF file"});
    cases.push_back({"magic.glb", "glTF\2\0\0\0\xff\xff\xff\xff", "Could not parse glTF file"});
    {
        // Node trees that a plain recursive walk could not handle: two nodes that are each other's
        // child, a node with two parents, a node that is its own child, and a child index past the
        // node list.
        json d = s.doc;
        d["nodes"] = {{{"mesh", 0}, {"children", {1}}}, {{"mesh", 0}, {"children", {0}}}};
        cases.push_back({"cycle.glb", glb(d, s.bin), "Could not parse glTF file"});
        d["nodes"] = {{{"mesh", 0}, {"children", {2}}}, {{"children", {2}}}, {{"mesh", 0}}};
        cases.push_back({"twoparents.glb", glb(d, s.bin), "Could not parse glTF file"});
        d["nodes"] = {{{"mesh", 0}, {"children", {0}}}};
        cases.push_back({"self.glb", glb(d, s.bin), "Could not parse glTF file"});
        d["nodes"] = {{{"mesh", 0}, {"children", {7}}}};
        cases.push_back({"child out of range.glb", glb(d, s.bin), "Could not parse glTF file"});
    }
    // Reduces a copy of the sample to one node and one indexed triangle primitive. With nothing
    // else to draw, losing that primitive shows up as the missing geometry error. The patch runs
    // last, so it can overwrite any of this.
    const auto onlyTriangle = [&](const std::function<void(json&)>& patch) {
        json d = s.doc;
        d["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 3}}}}}};
        d["nodes"] = {{{"mesh", 0}}};
        patch(d);
        return glb(d, s.bin);
    };
    // 40 positions of 12 bytes need 480 bytes, but the view holds 36.
    cases.push_back({"accessor past view.glb", onlyTriangle([](json& d) { d["accessors"][0]["count"] = 40; }),
                     "glTF contains no triangle geometry"});
    // At 12 bytes each this count comes to 51539607540 bytes, more than 32 bits hold, so a size
    // check in 32-bit arithmetic would compare a wrapped number.
    cases.push_back({"huge count.glb", onlyTriangle([](json& d) { d["accessors"][0]["count"] = 4294967295u; }),
                     "glTF contains no triangle geometry"});
    // Accessor 3 holds the indices. When they can't be read the primitive is dropped, not drawn as
    // if it had no indices.
    cases.push_back({"offset past view.glb", onlyTriangle([](json& d) { d["accessors"][3]["byteOffset"] = 1u << 30; }),
                     "glTF contains no triangle geometry"});
    // The accessor still needs only the first 36 bytes, which do exist, so either loading or
    // refusing the file is accepted.
    cases.push_back(
        {"view past buffer.glb", onlyTriangle([](json& d) { d["bufferViews"][0]["byteLength"] = 100000; }), ""});
    // Three elements 200 bytes apart end at 2 * 200 + 12 = 412, far past the 36 bytes of the view.
    cases.push_back({"stride.glb", onlyTriangle([](json& d) { d["bufferViews"][0]["byteStride"] = 200; }),
                     "glTF contains no triangle geometry"});
    cases.push_back({"sparse out of range.glb", onlyTriangle([](json& d) {
                         // Byte 10 of view 3 is the last index of the sample, 5, so the sparse
                         // entry asks to replace element 5 of an accessor with three elements.
                         d["accessors"][0]["sparse"] = {
                             {"count", 1},
                             {"indices", {{"bufferView", 3}, {"byteOffset", 10}, {"componentType", 5123}}},
                             {"values", {{"bufferView", 0}}}};
                     }),
                     "glTF contains no triangle geometry"});
    cases.push_back({"bad accessor index.glb",
                     onlyTriangle([](json& d) { d["meshes"][0]["primitives"][0]["indices"] = 99; }), "*"});
    cases.push_back({"bad mesh index.glb", onlyTriangle([](json& d) { d["nodes"][0]["mesh"] = 12; }),
                     "glTF contains no triangle geometry"});
    // The geometry is intact and only the images are broken: one has a character after the base64
    // padding, the other names a view that isn't there.
    cases.push_back({"bad image data.glb", onlyTriangle([](json& d) {
                         d["images"][1]["uri"] = "data:image/png;base64,iVBORw0KGgo=x";
                         d["images"][0]["bufferView"] = 77;
                     }),
                     ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir.file(c.name), c.bytes);
        const auto model = loadModel(dir.file(c.name));
        // A corrupt file still gives a model object, with the reason in its error text, so a null
        // pointer here is a failure.
        ASSERT_TRUE(model);
        // "*": any error text; "": loaded or refused, never a crash.
        if (std::string(c.error) == "*") {
            EXPECT_NE(model->error, "");
        } else if (*c.error) {
            EXPECT_EQ(model->error, c.error);
        }
    }
}

// Each case is loaded twice: beside a good triangle, where only the bad primitive may disappear,
// and alone, where nothing is left to draw. The bounds in the first load show that no bad position
// leaked into them.
TEST_F(Gltf, PrimitivesWithPositionsBeyondFloatsAreRefused) {
    // As BoxWithInfinites.glb: positions that are infinite or not a number,
    // or that a node's scale carries past the largest float.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* label;
        std::vector<float> positions;
        // Applied by the node, not stored in the positions: 1e30 * 1e10 = 1e40 is above the
        // largest float, about 3.4e38, though both the position and the scale fit in a float. The
        // check therefore has to look at transformed positions.
        double scale;
    } cases[] = {
        {"infinite", {0, 0, 0, inf, 0, 0, 0, 1, 0}, 1},
        {"not a number", {0, 0, 0, 1, nan, 0, 0, 1, 0}, 1},
        {"scaled past the largest float", {0, 0, 0, 1e30f, 0, 0, 0, 1, 0}, 1e10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BinWriter w;
        const int bad = w.add(c.positions);
        const int good = w.add(std::vector<float>{0, 0, 0, 2, 0, 0, 0, 3, 0});
        const auto acc = [](int view) {
            return json{{"bufferView", view}, {"componentType", 5126}, {"type", "VEC3"}, {"count", 3}};
        };
        // No scene is given, so both nodes are expected to load as unlisted ones.
        json doc = {{"asset", {{"version", "2.0"}}},
                    {"nodes", {{{"mesh", 0}, {"scale", {c.scale, c.scale, c.scale}}}, {{"mesh", 1}}}},
                    {"meshes",
                     {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}},
                      {{"primitives", {{{"attributes", {{"POSITION", 1}}}}}}}}},
                    {"accessors", {acc(bad), acc(good)}},
                    {"bufferViews", w.views},
                    {"buffers", {{{"byteLength", w.bytes.size()}}}}};
        const std::string both = dir.file(std::string(c.label) + ".glb");
        test::writeFile(both, glb(doc, w.bytes));
        const auto model = loadModel(both);
        ASSERT_EQ(model->error, "");
        ASSERT_EQ(model->mesh.positions.size(), 3u);
        expectVec(model->mesh.bounds.min, {0, 0, 0});
        expectVec(model->mesh.bounds.max, {2, 3, 0});

        // Mesh 1 stays in the document but no node uses it any more, so its good triangle must not
        // be picked up. A new file name is needed because loading the old path would return the
        // cached model.
        doc["nodes"] = {{{"mesh", 0}, {"scale", {c.scale, c.scale, c.scale}}}};
        const std::string alone = dir.file(std::string(c.label) + " alone.glb");
        test::writeFile(alone, glb(doc, w.bytes));
        EXPECT_EQ(loadModel(alone)->error, "glTF contains no triangle geometry");
    }
}

// An accessor without a buffer view starts as all zeros, and its sparse entries then overwrite
// single elements. Here element 2 becomes (0, 7, 0) and the others stay at the origin; the
// resulting triangle has no area but must still be kept.
TEST_F(Gltf, SparseAccessorsReplaceElements) {
    const Sample s = sampleModel();
    json d = s.doc;
    BinWriter w;
    // The writer goes on from the sample's bytes and views, so the new views become 8 and 9 and
    // the existing indices stay valid.
    w.bytes = s.bin;
    w.views = s.doc["bufferViews"];
    // One index byte is used, since the sparse count is 1; the other three only fill up to four
    // bytes.
    const int idx = w.add(std::vector<uint8_t>{2, 0, 0, 0});
    const int val = w.add(std::vector<float>{0, 7, 0});
    d["bufferViews"] = w.views;
    d["buffers"] = {{{"byteLength", w.bytes.size()}}};
    d["accessors"].push_back({{"componentType", 5126},
                              {"type", "VEC3"},
                              {"count", 3},
                              {"sparse",
                               {{"count", 1},
                                {"indices", {{"bufferView", idx}, {"componentType", 5121}}},
                                {"values", {{"bufferView", val}}}}}});
    // Accessor 7 is the one just appended after the sample's 0 to 6.
    d["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", 7}}}}}}}};
    d["nodes"] = {{{"mesh", 0}}};
    test::writeFile(dir.file("sparse.glb"), glb(d, w.bytes));
    const auto model = loadModel(dir.file("sparse.glb"));
    ASSERT_EQ(model->error, "");
    ASSERT_EQ(model->mesh.positions.size(), 3u);
    expectVec(model->mesh.positions[0], {0, 0, 0});
    expectVec(model->mesh.positions[2], {0, 7, 0});
}

TEST(GltfText, Base64AndPercentDecoding) {
    std::string out;
    EXPECT_TRUE(decodeBase64("aGk=", out));
    EXPECT_EQ(out, "hi");
    EXPECT_TRUE(decodeBase64("aGVsbG8h", out));
    EXPECT_EQ(out, "hello!");
    EXPECT_TRUE(decodeBase64("", out));
    EXPECT_EQ(out, "");
    // In turn: padding missing, a lone character, a character outside the alphabet, padding in the
    // middle, nothing but padding, and a line break in place of the padding.
    for (const char* bad : {"aGk", "a", "aG!=", "aGk=aGk=", "====", "aGk\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decodeBase64(bad, out));
    }
    EXPECT_EQ(percentDecode("a%20b.png"), "a b.png");
    // Only a percent sign with two hex digits is decoded; %zz and the cut-off %4 are kept as they
    // stand.
    EXPECT_EQ(percentDecode("%41%zz%4"), "A%zz%4");
    EXPECT_EQ(percentDecode("x%"), "x%");
    // Without an image there is nothing to register, so the key that comes back is empty.
    EXPECT_EQ(registerImage(nullptr, "/m.glb", true), "");
}

}  // namespace
}  // namespace ox3d
