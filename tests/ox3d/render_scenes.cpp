/*
 * Builds small fixed scenes whose pictures can be worked out by hand, and finds the pixel a world
 * point lands in. The other scene builders start from plainScene, then add their objects and
 * replace its lights, and some its camera as well. Boxes and text go in as ready meshes through
 * meshObject, while the textured quad is written to disk as glTF and enters the scene by its path.
 */
#include "render_scenes.h"

#include "asset_files.h"
#include "gltf_files.h"
#include "ox3d/camera.h"
#include "ox3d/font_registry.h"
#include "ox3d/mesh.h"
#include "ox3d/text_mesh.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace ox3d::test {

namespace {

// The ready part of a mesh whose triangles were added one by one.
void finish(Mesh& m) {
    // The count comes from the indices present now, so this has to run after the last addTri;
    // later triangles would lie outside both the part and the bounds.
    m.parts = {{0, static_cast<int32_t>(m.indices.size()), 0}};
    m.bounds = {};
    for (const vec3& p : m.positions) grow(m.bounds, p);
}

// The camera distance away on +z looking at the origin, and one light
// shining from the camera's side without shadows.
void faceOn(Scene& s, float distance) {
    s.camera.position = {0, 0, distance};
    s.camera.rotation = {0, 0, 0};
    Light key;
    key.type = 0;
    key.yaw = 0;
    key.pitch = 0;
    key.intensity = 3;
    key.castShadow = false;
    s.lights = {key};
}

}  // namespace

std::shared_ptr<const Mesh> boxMesh(const vec3& lo, const vec3& hi) {
    auto m = std::make_shared<Mesh>();
    // Corners run counter-clockwise seen from outside: for the +z face, (b - a) x (c - a) points
    // along +z like n. This holds while lo is below hi on each axis; swapping one axis would turn
    // the winding against the normals.
    const auto quad = [&](vec3 a, vec3 b, vec3 c, vec3 d, vec3 n) {
        m->addTri(a, b, c, n, n, n, {0, 0}, {1, 0}, {1, 1});
        m->addTri(a, c, d, n, n, n, {0, 0}, {1, 1}, {0, 1});
    };
    const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1});
    quad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {0, 0, -1});
    quad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {1, 0, 0});
    quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {-1, 0, 0});
    quad({x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}, {0, 1, 0});
    quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0});
    finish(*m);
    return m;
}

SceneObject meshObject(std::shared_ptr<const Mesh> mesh, const Material& material) {
    SceneObject o;
    o.type = 3;
    o.name = "Mesh";
    o.mesh = std::move(mesh);
    MatSlotCfg slot;
    slot.mode = 3;
    slot.custom = material;
    o.slots = {slot};
    return o;
}

Material matte(const vec3& colour) {
    Material m;
    m.baseColor = colour;
    m.roughness = 1;
    m.metallic = 0;
    return m;
}

Scene plainScene() {
    Scene s;
    s.environment.enabled = false;
    s.render.toneMap = 0;
    s.render.encoding = 2;
    s.render.dither = false;
    s.render.supersample = 1;
    s.camera.orbit = false;
    s.camera.position = {2, 2.5f, 5};
    // From (2, 2.5, 5) the origin lies about 22 degrees to the side and 25 degrees down, so
    // position and rotation have to change together.
    s.camera.rotation = {-25, 20, 0};
    return s;
}

// These angles repeat sun.yaw and sun.pitch in cubeScene; changing one pair without the other
// makes the expected shading disagree with the picture.
vec3 cubeLightDirection() { return lightDirection(150, 45); }

Scene cubeScene() {
    Scene s = plainScene();
    s.objects.push_back(meshObject(boxMesh({-3, -0.1f, -3}, {3, 0, 3}), matte({0.5f, 0.5f, 0.5f})));
    s.objects.push_back(meshObject(boxMesh({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}), matte({0.8f, 0.1f, 0.1f})));
    Light sun;
    sun.name = "Sun";
    sun.type = 0;
    sun.yaw = 150;
    sun.pitch = 45;
    sun.intensity = 3;
    sun.shadowSoftness = 0;
    s.lights = {sun};
    return s;
}

Scene letterScene() {
    // The static initialiser runs on the first call only, and it has to come before buildTextMesh,
    // which asks for its font by name.
    static const bool fonts = [] {
        setFontFolders({});
        setBuiltInFontFolder("/usr/share/fonts/truetype/open-sans/");
        return true;
    }();
    (void)fonts;
    Scene s = plainScene();
    TextParams text;
    text.text = "O";
    text.font = "Open Sans Bold";
    text.size = 2;
    text.depth = 0.4f;
    text.bevelWidth = 0.06f;
    text.bevelDepth = 0.06f;
    SceneObject o = meshObject(buildTextMesh(text), matte({0.9f, 0.7f, 0.2f}));
    o.name = "Text";
    o.text = text;
    s.objects.push_back(o);
    // Called for its light, since the camera it sets is replaced below. Seen from (2.4, 1, 5.4),
    // atan(2.4 / 5.4) gives the yaw of 24 degrees towards the origin.
    faceOn(s, 6);
    // Seen from the right and a little above, so the bevel and the side show.
    s.camera.position = {2.4f, 1, 5.4f};
    s.camera.rotation = {-9, 24, 0};
    return s;
}

Scene texturedModelScene(const std::string& path) {
    std::vector<uint8_t> texels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool red = x >= 2;
            texels.insert(texels.end(), {255, static_cast<uint8_t>(red ? 0 : 255), static_cast<uint8_t>(red ? 0 : 255), 255});
        }
    const std::string png = pngBytes(4, 4, texels, 4);
    BinWriter w;
    const int pos = w.add(std::vector<float>{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
    const int nor = w.add(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    // Texture v runs downwards in glTF, so the quad's lower corners take v = 1 and its upper
    // corners v = 0.
    const int uv = w.add(std::vector<float>{0, 1, 1, 1, 1, 0, 0, 0});
    const int idx = w.add(std::vector<uint16_t>{0, 1, 2, 0, 2, 3});
    const int image = w.add(png.data(), png.size());
    // view is the number add returned. The component type has to match the vector behind it (5126
    // is float, 5123 unsigned short), and count is in elements: 12 floats make 4 of VEC3.
    const auto acc = [](int view, int type, const char* kind, int count) {
        return nlohmann::json{{"bufferView", view}, {"componentType", type}, {"type", kind}, {"count", count}};
    };
    nlohmann::json doc = {
        {"asset", {{"version", "2.0"}}},
        {"nodes", {{{"mesh", 0}}}},
        {"meshes",
         {{{"primitives",
            {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}}, {"indices", 3}, {"material", 0}}}}}}},
        {"accessors",
         {acc(pos, 5126, "VEC3", 4), acc(nor, 5126, "VEC3", 4), acc(uv, 5126, "VEC2", 4),
          acc(idx, 5123, "SCALAR", 6)}},
        {"materials",
         {{{"name", "Painted"},
           {"pbrMetallicRoughness",
            {{"baseColorTexture", {{"index", 0}}}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}}}}},
        {"textures", {{{"source", 0}}}},
        {"images", {{{"bufferView", image}, {"mimeType", "image/png"}}}},
    };
    // Read after the last add, so that the views and the length cover the image too.
    doc["bufferViews"] = w.views;
    doc["buffers"] = {{{"byteLength", w.bytes.size()}}};
    writeFile(path, glb(doc, w.bytes));

    Scene s = plainScene();
    SceneObject model;
    model.type = 1;
    model.name = "Model";
    model.modelPath = path;
    model.modelNormalize = 0;
    s.objects.push_back(model);
    faceOn(s, 4);
    return s;
}

std::pair<int, int> pixelOf(const Scene& scene, int width, int height, const vec3& p) {
    const CameraSetup cam = setupCamera(scene.camera, AABB{}, width, height, {0, 0, 0});
    const float* m = cam.viewProj.m;
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    // Dividing by w gives -1..1 across the picture: x / w = 0 at width 200 is column 100. floor
    // keeps a point just left of the picture at -1, where a plain cast would give 0. Nothing is
    // clamped, so points outside the view give pixels outside the picture, and p must not lie in
    // the camera's plane, where w is 0.
    return {static_cast<int>(std::floor((0.5f * x / w + 0.5f) * static_cast<float>(width))),
            static_cast<int>(std::floor((0.5f * y / w + 0.5f) * static_cast<float>(height)))};
}

}  // namespace ox3d::test
