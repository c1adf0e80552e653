/*
 * Builds small scenes in memory, gathers them into a frame and checks the vertices, material
 * entries, bounds and geometry key that come out. The later tests call the steps below gather
 * directly: adding a material or slot material, appending a mesh, measuring uvs and resolving a
 * texture name. Material entry 0 of a gathered frame is the default, and the entries of the
 * objects follow in scene order, which is why the tests can address them by number. The texture
 * and model caches are shared by the process, so tests take out what they put there. The switch
 * for material lines is an environment variable, set while the program's globals are initialised.
 */
#include "ox3d/frame_gather.h"

#include "asset_files.h"
#include "base/parallel.h"
#include "gltf_files.h"
#include "ox3d/gltf_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ox3d {
namespace {

using nlohmann::json;

// Material lines are switched on for the whole program before anything
// reads the switch.
const bool kMaterialLines = [] { return setenv("OX3D_DEBUG", "1", 1) == 0; }();

// A tolerance of 0 asks for equal values; the comparison of threaded and serial frames uses that.
void expectNear(const vec3& got, const vec3& want, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// A w x h grid of quads in the z = 0 plane, (0, 0) to (w, h), facing +z,
// drawn as surface 0 (front) for its left half and 2 (side) for the rest.
std::shared_ptr<const Mesh> grid(int w, int h) {
    auto mesh = std::make_shared<Mesh>();
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x) {
            mesh->positions.push_back({static_cast<float>(x), static_cast<float>(y), 0});
            mesh->normals.push_back({0, 0, 1});
            mesh->uvs.push_back(
                {static_cast<float>(x) / static_cast<float>(w), static_cast<float>(y) / static_cast<float>(h)});
        }
    // Vertices are stored row by row, w + 1 to a row, so quad (x, y) starts at y * (w + 1) + x.
    // Its two triangles run counter-clockwise seen from +z, in agreement with the normals.
    const auto at = [w](int x, int y) { return static_cast<uint32_t>(y * (w + 1) + x); };
    // The first pass covers columns 0 to w / 2 and the second the rest; with an odd w the extra
    // column goes to the second. A 2 x 1 grid gives the parts {0, 6, 0} and {6, 6, 2}: first
    // index, index count, surface.
    for (int half = 0; half < 2; ++half) {
        const auto first = static_cast<int32_t>(mesh->indices.size());
        for (int y = 0; y < h; ++y)
            for (int x = half * w / 2; x < (half + 1) * w / 2; ++x)
                mesh->indices.insert(mesh->indices.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y),
                                                           at(x + 1, y + 1), at(x, y + 1)});
        mesh->parts.push_back({first, static_cast<int32_t>(mesh->indices.size()) - first, half == 0 ? 0 : 2});
    }
    mesh->bounds = {{0, 0, 0}, {static_cast<float>(w), static_cast<float>(h), 0}};
    return mesh;
}

// Type 3 is an object that brings its own mesh. An id of -1 means that it has none, and the frame
// then identifies it by its index in the scene.
SceneObject meshObject(std::shared_ptr<const Mesh> mesh, int id = -1) {
    SceneObject o;
    o.type = 3;
    o.id = id;
    o.mesh = std::move(mesh);
    return o;
}

// The only slot of an object: its custom material as it is.
std::vector<MatSlotCfg> customSlot(const Material& m) {
    MatSlotCfg slot;
    slot.mode = 3;
    slot.custom = m;
    return {slot};
}

struct Gathered {
    Frame frame;
    RenderStats stats;
};

std::unique_ptr<Gathered> gathered(const Scene& scene, bool transparency = true) {
    auto g = std::make_unique<Gathered>();
    // Transparency is an input that gather reads from the frame it fills, so it has to be set
    // before the call.
    g->frame.transparency = transparency;
    gather(scene, g->frame, &g->stats);
    return g;
}

TEST(Gather, Cases) {
    auto matte = std::make_shared<Texture>();
    matte->levels.push_back({1, 1, {255, 255, 255, 255}});
    // The name is registered for the whole process, so that the matte can be found without a file.
    // It is erased at the end of the test.
    textureCacheRegister("test:matte", matte);
    Material glass;
    glass.alphaMode = 2;
    glass.opacity = 0.5f;
    Material fading;
    fading.fade = true;
    Material fadingMatte = fading;
    fadingMatte.matteTex = "test:matte";

    // The two helpers reduce a case to the object or material that matters. A 2 x 1 grid has one
    // quad on surface 0 and one on surface 2, and a one-slot list puts the tested material in
    // entry 1 of the frame.
    const auto withObject = [](SceneObject o) {
        Scene s;
        s.objects.push_back(std::move(o));
        return s;
    };
    const auto withMaterial = [&](const Material& m) {
        SceneObject o = meshObject(grid(2, 1));
        o.slots = customSlot(m);
        return withObject(o);
    };
    const struct {
        const char* label;
        Scene scene;
        bool transparency;
        std::function<void(const Frame&)> check;
    } cases[] = {
        {"an empty scene", Scene{}, true,
         [](const Frame& f) {
             ASSERT_EQ(f.materials.size(), 1u);
             EXPECT_EQ(f.materials[0].material.name, "Default");
             expectNear(f.materials[0].material.baseColor, {0.7f, 0.7f, 0.7f});
             EXPECT_TRUE(f.positions.empty());
             EXPECT_TRUE(f.indices.empty());
             EXPECT_TRUE(f.bounds.empty());
             EXPECT_EQ(f.geometryKey, 0u);
         }},
        {"an invisible object",
         [] {
             Scene s;
             SceneObject hidden = meshObject(grid(2, 1));
             hidden.visible = false;
             s.objects = {hidden, meshObject(grid(2, 1))};
             return s;
         }(),
         true,
         [](const Frame& f) {
             // One default entry and four for the visible object make 5; the hidden object adds
             // neither entries nor vertices. The visible one still reports index 1, its place in
             // the scene and not its place among the drawn objects.
             ASSERT_EQ(f.materials.size(), 5u);
             EXPECT_EQ(f.positions.size(), 6u);
             EXPECT_EQ(f.materials[1].objectIndex, 1);
             EXPECT_EQ(f.materials[1].objectId, 1);
         }},
        {"ids",
         [] {
             Scene s;
             s.objects = {meshObject(grid(2, 1), 5), meshObject(grid(2, 1), -1)};
             return s;
         }(),
         true,
         [](const Frame& f) {
             ASSERT_EQ(f.materials.size(), 9u);
             // An id is marked by adding 0x1000000, so id 5 becomes 0x1000005 and cannot be
             // mistaken for an index. The second object has no id and reports its index, 1. Its
             // entries start at 5, after the default and the four of the first object.
             EXPECT_EQ(f.materials[1].objectId, 0x1000005);
             EXPECT_EQ(f.materials[1].objectIndex, 0);
             EXPECT_EQ(f.materials[5].objectId, 1);
             EXPECT_EQ(f.materials[5].objectIndex, 1);
         }},
        {"transparency off", withMaterial(glass), false,
         [](const Frame& f) {
             // With transparency off, even glass at half opacity is drawn as a solid, single-sided
             // surface.
             for (const GMat& m : f.materials) EXPECT_FALSE(m.transparent);
             EXPECT_FALSE(f.materials[1].doubleSided);
         }},
        {"a fading material at opacity 1", withMaterial(fading), true,
         [](const Frame& f) { EXPECT_FALSE(f.materials[1].transparent); }},
        {"a fading material at opacity 1 with a matte", withMaterial(fadingMatte), true,
         [](const Frame& f) {
             // Fading alone does not make a material transparent while its opacity is 1, as the
             // case before shows, but a matte does, since it can cut holes. The surface stays
             // single-sided; it takes an opacity below 1, as in the next case, to make it
             // double-sided.
             EXPECT_TRUE(f.materials[1].transparent);
             EXPECT_FALSE(f.materials[1].doubleSided);
         }},
        {"glass at 0.5", withMaterial(glass), true,
         [](const Frame& f) {
             EXPECT_TRUE(f.materials[1].transparent);
             EXPECT_TRUE(f.materials[1].doubleSided);
         }},
        {"text and shape objects",
         [] {
             Scene s;
             SceneObject text = meshObject(grid(2, 1));
             // Types 0 and 2 add no entries, vertices or key here, even though they carry a mesh:
             // the type decides what is gathered, not the presence of a mesh.
             text.type = 0;
             SceneObject shape = meshObject(grid(2, 1));
             shape.type = 2;
             s.objects = {text, shape};
             return s;
         }(),
         true,
         [](const Frame& f) {
             EXPECT_EQ(f.materials.size(), 1u);
             EXPECT_TRUE(f.positions.empty());
             EXPECT_EQ(f.geometryKey, 0u);
         }},
        {"an object's opacity",
         [&] {
             SceneObject o = meshObject(grid(2, 1));
             // An opacity of 1.7 is limited to 1. The second object is hidden, so its opacity of
             // -0.5 must not pull the frame's value down.
             o.opacity = 1.7f;
             SceneObject faint = meshObject(grid(2, 1));
             faint.opacity = -0.5f;
             faint.visible = false;
             Scene s = withObject(o);
             s.objects.push_back(faint);
             return s;
         }(),
         true, [](const Frame& f) { EXPECT_EQ(f.objectOpacity, 1.0f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto g = gathered(c.scene, c.transparency);
        c.check(g->frame);
    }
    textureCacheErase("test:matte");
}

TEST(Gather, MeshObjectsArePlacedWithTheirSlotMaterials) {
    Scene scene;
    scene.world.position = {0, 0, -1};
    SceneObject o = meshObject(grid(64, 64));
    o.transform.position = {1, 2, 0};
    // The object's transform is applied first and the world's second: the corner (64, 64, 0) is
    // scaled to (128, 128, 0), moved to (129, 130, 0) and then to z = -1.
    o.transform.scale = {2, 2, 2};
    // Surface 2 takes slot 2; the front takes slot 0, here the object's own.
    Scene_ensureSlots(scene);
    // The slots of the scene serve objects without slots of their own. They have to be there
    // before one is indexed, hence the call to Scene_ensureSlots first.
    scene.matSlots[2].mode = 3;
    scene.matSlots[2].custom.name = "Sides";
    scene.objects = {o};

    const auto threads = gathered(scene);
    const Frame& f = threads->frame;
    ASSERT_EQ(f.positions.size(), 65u * 65u);
    ASSERT_EQ(f.materials.size(), 5u);
    EXPECT_EQ(f.materials[1].material.name, "Layer");  // slot 0 keeps the object's own
    EXPECT_EQ(f.materials[3].material.name, "Sides");
    expectNear(f.positions.back(), {129, 130, -1});
    expectNear(f.bounds.min, {1, 2, -1});
    expectNear(f.bounds.max, {129, 130, -1});
    expectNear(f.normals[7], {0, 0, 1});
    // Two triangles for each of the 64 * 64 quads. Surface s uses entry 1 + s, so the front
    // triangles that come first have 1 and the side triangles at the end have 3.
    ASSERT_EQ(f.triMaterials.size(), 64u * 64u * 2u);
    EXPECT_EQ(f.triMaterials.front(), 1u);
    EXPECT_EQ(f.triMaterials.back(), 3u);

    // The vertex blocks give the same frame on one thread.
    oxle::base::SerialScope one;
    const auto serial = gathered(scene);
    EXPECT_EQ(serial->frame.indices, f.indices);
    // Every 97th of the 4225 vertices is compared, which reaches all parts of the grid without
    // thousands of checks. The tolerance is 0 because a vertex is computed from its own input,
    // however the blocks are divided.
    for (size_t v = 0; v < f.positions.size(); v += 97) {
        expectNear(serial->frame.positions[v], f.positions[v], 0);
        EXPECT_EQ(serial->frame.uvs[v].x, f.uvs[v].x);
    }
}

TEST(Gather, MaterialLineNamesAMissingBaseTexture) {
    // If the variable could not be set, no line would be written, and the capture below would fail
    // for a reason that is hard to see.
    ASSERT_TRUE(kMaterialLines);
    Frame frame;
    Material m;
    m.name = "Poster";
    m.baseColorTex = "/nonexistent/poster.png";
    testing::internal::CaptureStderr();
    addMaterial(frame, m);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("[mat] Poster base='/nonexistent/poster.png' loaded=0\n"));
    // A base picture that is missing does not stop the material: the entry is added with no map,
    // and the line reports loaded=0.
    EXPECT_EQ(frame.materials[0].baseColorMap, nullptr);
}

TEST(Gather, SlotMaterials) {
    Frame frame;
    Material own;
    own.name = "Own";
    std::vector<MatSlotCfg> slots(3);
    // Mode 1 takes a picture chosen by texSource and mode 3 takes the custom material as it is.
    // The custom path and colour set on the first slot are there to be replaced.
    slots[0].mode = 1;
    slots[0].custom.baseColorTex = "/some/picture.png";
    slots[0].custom.baseColor = {0.2f, 0.3f, 0.4f};
    slots[0].texSource = 2;
    slots[0].texSize = 0.001f;
    slots[0].transparency = 0.25f;
    slots[1].mode = 1;
    slots[1].custom.baseColorTex = "/some/picture.png";
    slots[2].mode = 3;
    slots[2].custom.opacity = 0.5f;
    slots[2].custom.fade = true;
    slots[2].custom.screen = true;
    slots[2].transparency = 0.5f;
    const UvData uv{2, {0.1f, 0.2f}, {0.9f, 0.7f}};

    // The source picture becomes "clip:texture" on white, so the slot's colour does not tint it. A
    // size of 0.001 would need a uv scale of 1000, but the scale stops at 100. A transparency of
    // 0.25 leaves an opacity of 0.75 and switches the material to blending. The map is null
    // because no such texture is registered here.
    const GMat& clip = frame.materials[addSlotMaterial(frame, slots, 0, own, uv)];
    EXPECT_EQ(clip.material.baseColorTex, "clip:texture");
    EXPECT_TRUE(clip.material.layerTexture);
    expectNear(clip.material.baseColor, {1, 1, 1});
    EXPECT_FLOAT_EQ(clip.material.uvScale, 100);
    EXPECT_FLOAT_EQ(clip.material.opacity, 0.75f);
    EXPECT_EQ(clip.material.alphaMode, 2);
    EXPECT_TRUE(clip.material.fitUv);
    EXPECT_EQ(clip.baseColorMap, nullptr);
    EXPECT_FLOAT_EQ(clip.uvMin.y, 0.2f);

    // With mode 1 and no source chosen, the custom path is dropped rather than loaded, and nothing
    // is fitted to the uvs. The checks on an entry come before the next one is added, since
    // growing the list may move its elements.
    const GMat& plain = frame.materials[addSlotMaterial(frame, slots, 1, own, {})];
    EXPECT_EQ(plain.material.baseColorTex, "");
    EXPECT_FALSE(plain.material.fitUv);

    const GMat& screen = frame.materials[addSlotMaterial(frame, slots, 2, own, uv)];
    // The slot's transparency multiplies the material's own opacity: 0.5 * (1 - 0.5) = 0.25. Being
    // a screen turns fading off and turns fitting to the uvs on.
    EXPECT_FLOAT_EQ(screen.material.opacity, 0.25f);
    EXPECT_FALSE(screen.material.fade);
    EXPECT_TRUE(screen.material.fitUv);
    EXPECT_FLOAT_EQ(screen.uvAspect, 2);

    // A slot number below 0 or past the end falls back to the object's own material. That material
    // is not fitted, so it gets no uv measurements and its aspect stays 0.
    for (int s : {-1, 3}) EXPECT_EQ(frame.materials[addSlotMaterial(frame, slots, s, own, uv)].material.name, "Own");
    EXPECT_EQ(frame.materials.back().uvAspect, 0);
}

TEST(Gather, UvStatsMeasureTheStretchOfTheTexture) {
    // uvs 0..1 over a 64 x 32 half-grid (the front part): the picture is
    // stretched to twice as wide as high.
    const auto mesh = grid(128, 32);
    const auto stats = uvStats(*mesh, 0);
    ASSERT_TRUE(stats);
    // The front half uses u from 0 to 0.5 and the whole of v. One unit of u covers 128 units of
    // the grid and one of v covers 32, so this uv box measures 64 by 32 and its aspect is 2.
    EXPECT_NEAR(stats->min.x, 0, 1e-6);
    EXPECT_NEAR(stats->max.x, 0.5f, 1e-6);
    EXPECT_NEAR(stats->aspect, 2, 1e-4);
    EXPECT_FALSE(uvStats(*mesh, 1));  // no part of that material
    Mesh flat = *mesh;
    // With the uvs gathered in one point there is no stretch to measure, and the result is empty
    // instead of a division by zero.
    for (vec2& t : flat.uvs) t = {0.5f, 0.5f};
    EXPECT_FALSE(uvStats(flat, 0));
}

TEST(Gather, ResolveTexLooksInTheCacheThenTheFile) {
    test::TempDir dir;
    const std::string file = dir.file("picture.png");
    test::writeFile(file, test::pngBytes(1, 1, {10, 20, 30, 128}));
    auto registered = std::make_shared<Texture>();
    textureCacheRegister("model:/a.glb#0|s", registered);
    EXPECT_EQ(resolveTex("model:/a.glb#0|s", true), registered);
    // A name that belongs to a model but is not registered gives null, as do the clip's name and
    // an empty one. None of these counts as an error.
    EXPECT_EQ(resolveTex("model:/a.glb#1|s", true), nullptr);
    EXPECT_EQ(resolveTex("clip:texture", true), nullptr);
    EXPECT_EQ(resolveTex("", true), nullptr);
    const auto loaded = resolveTex(file, true);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->hasAlpha);
    textureCacheErase("model:/a.glb#0|s");

    // A blended material whose base picture has alpha is transparent even
    // when opaque; it stays single-sided.
    Frame frame;
    // addMaterial decides about transparency from this flag in the frame, so it is set first.
    frame.transparency = true;
    Material m;
    m.alphaMode = 2;
    m.baseColorTex = file;
    const GMat& g = frame.materials[addMaterial(frame, m)];
    EXPECT_TRUE(g.transparent);
    EXPECT_FALSE(g.doubleSided);
}

TEST(Gather, AppendMeshMapsPartsAndPlacesThroughTheDeformSpace) {
    // The three parts try the ways to a material: group 0 is found in the map {4, 5, 6}, group 7
    // is past its end and group -1 is below it. The last two take the fallback 9. With two, two
    // and one triangles this gives 4, 4, 9, 9, 9.
    Mesh mesh = *grid(2, 1);
    mesh.parts[1].group = 7;  // beyond the map: the fallback
    mesh.parts.push_back({0, 3, -1});
    TextDeform bend;
    bend.enabled = 1;
    bend.angle = 1;
    bend.length = 4;
    const mat4 space = mat4::TRS({0, 0, 0}, {0, 0, 0}, {2, 2, 2});
    // The scale differs between the axes, so normals cannot be turned with the matrix that moves
    // the points. They go through its inverse and are brought back to length 1.
    const mat4 model = mat4::TRS({0, 0, 5}, {0, 90, 0}, {1, 3, 1});
    Frame frame;
    frame.positions.resize(2);  // vertices of an earlier mesh
    frame.normals.resize(2);
    frame.uvs.resize(2);
    appendMesh(frame, mesh, model, {4, 5, 6}, 9, &bend, &space);
    ASSERT_EQ(frame.positions.size(), 2u + mesh.positions.size());
    EXPECT_EQ(frame.triMaterials, (std::vector<uint32_t>{4, 4, 9, 9, 9}));
    // Indices are shifted by the vertices already present: the mesh's vertex 0 is vertex 2 of the
    // frame.
    EXPECT_EQ(frame.indices[0], 2u);
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        // The expected point is computed in the order that must be kept: into the deform space,
        // through the bend, then through the model matrix. Bending before the scale by 2, or after
        // the model matrix, would give another curve.
        vec3 p = transformPoint(space, mesh.positions[v]), n{0, 0, 1};
        bend.apply(p, n);
        expectNear(frame.positions[2 + v], transformPoint(model, p));
        expectNear(frame.normals[2 + v], normalizeOr(transformNormal(model.inverse(), n), {}));
        EXPECT_NEAR(length(frame.normals[2 + v]), 1, 1e-5f);
        EXPECT_EQ(frame.uvs[2 + v].x, mesh.uvs[v].x);
    }
    EXPECT_GT(frame.bounds.min.z, 1);  // the earlier vertices at the origin do not count
    Frame empty;
    // A mesh without vertices leaves the frame as it was.
    appendMesh(empty, Mesh{}, model, {}, 0);
    EXPECT_TRUE(empty.positions.empty());
}

// A model of two quads: material 0 a 4 x 2 screen facing +z at z = 1,
// material 1 a 4 x 1 floor facing -y at y = -1.
std::string screenModel() {
    test::BinWriter w;
    const int posA = w.add(std::vector<float>{-2, -1, 1, 2, -1, 1, 2, 1, 1, -2, 1, 1});
    const int norA = w.add(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    const int posB = w.add(std::vector<float>{-2, -1, -0.5f, 2, -1, -0.5f, 2, -1, 0.5f, -2, -1, 0.5f});
    const int norB = w.add(std::vector<float>{0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0});
    const int idx = w.add(std::vector<uint16_t>{0, 1, 2, 0, 2, 3});
    // Here 5126 and 5123 are the glTF codes for 32-bit floats and unsigned 16-bit integers. The
    // accessors are listed in the order the views were added, and the primitives refer to them by
    // that order. Both quads share the index accessor 4, and neither has texture coordinates, so
    // uvs found in the frame come from the fitting.
    const auto acc = [](int view, int type, const char* kind, int count) {
        return json{{"bufferView", view}, {"componentType", type}, {"type", kind}, {"count", count}};
    };
    json doc = {
        {"asset", {{"version", "2.0"}}},
        {"nodes", {{{"mesh", 0}}}},
        {"meshes",
         {{{"primitives",
            {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"indices", 4}, {"material", 0}},
             {{"attributes", {{"POSITION", 2}, {"NORMAL", 3}}}, {"indices", 4}, {"material", 1}}}}}}},
        {"accessors",
         {acc(posA, 5126, "VEC3", 4), acc(norA, 5126, "VEC3", 4), acc(posB, 5126, "VEC3", 4),
          acc(norB, 5126, "VEC3", 4), acc(idx, 5123, "SCALAR", 6)}},
        {"materials", {{{"name", "Screen"}}, {{"name", "Floor"}}}},
        {"bufferViews", w.views},
        {"buffers", {{{"byteLength", w.bytes.size()}}}},
    };
    return test::glb(doc, w.bytes);
}

class GatherModels : public ::testing::Test {
protected:
    // Asking for models unused since a moment far in the future releases those that nothing holds
    // any more, so a later test does not meet this one's files in the cache.
    void TearDown() override { modelCacheReleaseUnusedSince(cacheClock() + 1e6); }
    test::TempDir dir;
};

TEST_F(GatherModels, ScreensAreFittedPerMaterialAndModel) {
    const std::string path = dir.file("screens.glb");
    test::writeFile(path, screenModel());
    Scene scene;
    Scene_ensureSlots(scene);
    // The model's material 0 takes slot 0, a custom material marked as a screen, and material 1
    // takes slot 1, which shows a picture. Both kinds have to be fitted to their surface.
    scene.matSlots[0].mode = 3;
    scene.matSlots[0].custom.screen = true;
    scene.matSlots[1].mode = 1;
    scene.matSlots[1].texSource = 1;
    SceneObject model;
    model.type = 1;
    model.modelPath = path;
    model.modelNormalize = 2;
    // The second object uses the same file at another place. The fit depends on the placement, so
    // it needs entries of its own: 1 and 2 belong to the first object, 3 and 4 to the second, and
    // with the default that makes 5.
    SceneObject moved = model;
    moved.transform.position = {3, 0, 0};
    scene.objects = {model, moved};

    const auto g = gathered(scene);
    const Frame& f = g->frame;
    ASSERT_EQ(g->stats.error, "");
    ASSERT_EQ(f.materials.size(), 5u);
    EXPECT_TRUE(f.pivotSet);
    expectNear(f.pivot, {0, 0, 0});
    // Normalised to a largest extent of 2 about the box centre (0, 0, 0.25).
    expectNear(f.bounds.min, {-1, -0.5f, -0.375f});
    expectNear(f.bounds.max, {4, 0.5f, 0.375f});

    // The model's box is 4 wide, so normalising halves it. The screen at z = 1 moves to (1 - 0.25)
    // / 2 = 0.375 and measures 2 x 1, hence half sizes 1 and 0.5. The floor, centred on z = 0,
    // moves to -0.125, with half sizes 1 and 0.25. The copies differ by 3 in x.
    const struct {
        uint32_t material;
        vec3 origin;
        vec2 halfSize;
    } screens[] = {
        {1, {0, 0, 0.375f}, {1, 0.5f}},
        {2, {0, -0.5f, -0.125f}, {1, 0.25f}},
        {3, {3, 0, 0.375f}, {1, 0.5f}},
        {4, {3, -0.5f, -0.125f}, {1, 0.25f}},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.material);
        const GMat& m = f.materials[s.material];
        EXPECT_FALSE(m.projected);
        expectNear(m.origin, s.origin);
        EXPECT_NEAR(m.halfSize.x, s.halfSize.x, 1e-5f);
        EXPECT_NEAR(m.halfSize.y, s.halfSize.y, 1e-5f);
        EXPECT_NEAR(m.uvAspect, s.halfSize.x / s.halfSize.y, 1e-4f);
        EXPECT_EQ(m.uvMin.x, -0.5f);
        EXPECT_EQ(m.uvMax.y, 0.5f);
        EXPECT_TRUE(m.material.fitUv);
        // Collects the distinct vertices of the triangles drawn with this entry. The two triangles
        // of a quad share two corners, so six indices leave four vertices.
        std::set<uint32_t> vertices;
        for (size_t t = 0; t < f.triMaterials.size(); ++t)
            if (f.triMaterials[t] == s.material)
                for (size_t k = 0; k < 3; ++k) vertices.insert(f.indices[3 * t + k]);
        ASSERT_EQ(vertices.size(), 4u);
        // Both axes span the screen: -0.5 to 0.5 across.
        vec2 lo{1, 1}, hi{-1, -1};
        // The limits start outside the expected range, so the first vertex replaces them.
        for (uint32_t v : vertices) {
            lo = {std::min(lo.x, f.uvs[v].x), std::min(lo.y, f.uvs[v].y)};
            hi = {std::max(hi.x, f.uvs[v].x), std::max(hi.y, f.uvs[v].y)};
        }
        for (float c : {lo.x, lo.y}) EXPECT_NEAR(c, -0.5f, 1e-5f);
        for (float c : {hi.x, hi.y}) EXPECT_NEAR(c, 0.5f, 1e-5f);
    }
    // The screen faces +z, so its horizontal axis is n x up.
    expectNear(f.materials[1].axisU, {-1, 0, 0});
    expectNear(f.materials[1].axisV, {0, 1, 0});
}

TEST_F(GatherModels, TheFirstModelErrorIsReportedWithItsPath) {
    Scene scene;
    SceneObject broken;
    broken.type = 1;
    broken.modelPath = dir.file("missing.glb");
    SceneObject other = broken;
    other.modelPath = dir.file("also missing.glb");
    // Two different files are missing and the first is used twice. Only the first failure is kept,
    // so neither the second file nor the repeat may replace the message.
    scene.objects = {broken, other, broken};
    const auto g = gathered(scene);
    // The expected text is put together from the loader's own message, so the test does not depend
    // on its wording. The check that follows makes sure there is a message at all.
    const std::string expected = loadModel(broken.modelPath)->error + ": " + broken.modelPath;
    ASSERT_NE(loadModel(broken.modelPath)->error, "");
    EXPECT_EQ(g->stats.error, expected);
    EXPECT_EQ(g->frame.materials.size(), 1u);
    EXPECT_TRUE(g->frame.positions.empty());
    EXPECT_NE(g->frame.geometryKey, 0u);  // models enter the key before they load
    Frame frame;
    gather(scene, frame, nullptr);  // no statistics to fill
}

TEST(GatherKey, FollowsTheDrawnGeometry) {
    Scene base;
    SceneObject mesh = meshObject(grid(4, 2));
    // The matrix is switched on so that a change to one of its elements counts. The model gets one
    // bend for the case that alters its twist, and its file need not exist, because the key does
    // not depend on loading it.
    mesh.useMatrix = true;
    SceneObject model;
    model.type = 1;
    model.modelPath = "/nonexistent/model.glb";
    model.bends.push_back({});
    base.objects = {mesh, model};
    const uint64_t key = gathered(base)->frame.geometryKey;
    // An unchanged copy must give the same key, or a caller comparing keys would see new geometry
    // in each frame. The copy shares the mesh, as the object holds it by shared pointer.
    EXPECT_EQ(gathered(Scene(base))->frame.geometryKey, key);

    const struct {
        const char* label;
        std::function<void(Scene&)> change;
    } cases[] = {
        {"moving the mesh", [](Scene& s) { s.objects[0].transform.position.x += 0.5f; }},
        {"moving the model", [](Scene& s) { s.objects[1].transform.position.y = 1; }},
        {"the mesh's bend", [](Scene& s) { s.objects[0].bend.amount = 30; }},
        {"a bend of the mesh", [](Scene& s) { s.objects[0].bends.push_back({}); }},
        {"the model's bend", [](Scene& s) { s.objects[1].bend.smooth = 0.5f; }},
        {"a bend's twist", [](Scene& s) { s.objects[1].bends[0].twist.z = 0.1f; }},
        {"a matrix element", [](Scene& s) { s.objects[0].matrix.m[13] = 0.25f; }},
        {"the normalisation", [](Scene& s) { s.objects[1].modelNormalize = 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A case starts from a fresh copy of the base, so one change at a time is compared with
        // the original key and the changes do not add up.
        Scene changed = base;
        c.change(changed);
        EXPECT_NE(gathered(changed)->frame.geometryKey, key);
    }
}

}  // namespace
}  // namespace ox3d
