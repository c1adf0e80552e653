/*
 * Checks how composition layers become a 3D scene and how the engine renders and reuses it. The
 * settings, card and dump tests call the engine3d_detail functions directly and compare plain
 * values. The render tests build a small frame and layer, pass counting callbacks to
 * Engine3D::render, and then look at the returned picture, the engine's last key, the texture
 * cache and the timing file. That cache and the timing file are shared by the whole process, so
 * tests select entries by layer id and compare counts before and after a call.
 */
#include "render/bridge/scene_assembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "effects/effects_fixture.h"
#include "gpu/textures.h"
#include "ox3d/camera.h"
#include "ox3d/scene_json.h"
#include "ox3d/texture.h"
#include "render/bridge/engine3d.h"
#include "render/bridge/layer3d_fixture.h"
#include "support/scoped_env.h"

namespace oxle::render {

// Reaches the engine's last key and mesh cache for the tests. It stands outside the unnamed
// namespace because a type in there would be a different one from the
// oxle::render::Engine3DTestAccess that other files can name.
struct Engine3DTestAccess {
    static const std::string& lastKey(const Engine3D& e) { return e.lastKey_; }
    static std::size_t meshes(const Engine3D& e) { return e.meshes_.size(); }
    // A miss stores a new empty mesh, so comparing the returned pointers tells a hit from a miss.
    static std::shared_ptr<const ox3d::Mesh> mesh(Engine3D& e, const std::string& key) {
        return e.sharedMesh(key, [] { return std::make_shared<ox3d::Mesh>(); });
    }
};

namespace {

namespace detail = engine3d_detail;

gpu::Context& context() { return effects::testing::testContext(); }

// The process id keeps test processes that run at the same time from sharing a file.
std::filesystem::path tempFile(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("oxle_assembly_" + std::to_string(::getpid()) + "_" + name);
}

// The timing file is read once a process: set before any frame renders.
const std::filesystem::path kTimingFile = tempFile("timing.txt");
// Initialised before main and after kTimingFile, since variables of one source file are
// initialised in order. The lambda exists only to run setenv at that moment.
const bool kTimingSet = [] {
    ::setenv("OXLE_3D_TIMING", kTimingFile.c_str(), 1);
    return true;
}();

// A file that does not exist reads as an empty string, so counting lines before the first one is
// written gives 0.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t count(const std::string& text, const std::string& what) { return testing::occurrences(text, what); }

canvas::Image solidPicture(int w, int h, canvas::Color4f colour) {
    return testing::solidPicture(context(), w, h, colour);
}

core::SceneFrame frameOf(int w, int h) { return testing::cameraFrame(w, h); }

// A flat 3D solid of w x h layer pixels centred in the frame.
core::SceneLayer solidLayer(std::uint64_t id, const core::SceneFrame& frame, double w, double h) {
    core::SceneLayer l;
    l.id = {id};
    l.kind = core::SceneKind::solid;
    l.threeD = true;
    l.size = {w, h};
    // Elements 3 and 7 hold the x and y shift. A 60 x 40 layer in a 200 x 100 frame starts at (70,
    // 30). The projection below reads world, so it comes last.
    l.world.m[3] = frame.width / 2.0 - w / 2;
    l.world.m[7] = frame.height / 2.0 - h / 2;
    l.matrix = frame.camera.project(l.world);
    return l;
}

// Counts how often the engine asks for a card or a matte, which shows what it reused. The
// callbacks hold a pointer to this object, so it must outlive them; picture is read at the time of
// the call. Mattes are opaque black at the size asked for.
struct Counting {
    int cards = 0, mattes = 0;
    canvas::Image picture = solidPicture(8, 8, {1, 0, 0, 1});
    Engine3D::Callbacks callbacks() {
        Engine3D::Callbacks c;
        c.card = [this](const core::SceneLayer&, double) {
            ++cards;
            return Engine3D::Card{picture, 0};
        };
        c.matte = [this](const core::SceneLayer&, int w, int h) {
            ++mattes;
            return solidPicture(w, h, {0, 0, 0, 1});
        };
        return c;
    }
};

TEST(SceneAssemblySettings, FrameSettingsFollowTheTable) {
    const core::SceneFrame plain = frameOf(200, 100);
    ox3d::Scene s;
    detail::fillFrameSettings(s, plain, detail::pixelToWorld(200, 100), false, true);
    EXPECT_FLOAT_EQ(s.render.exposure, 1);
    EXPECT_EQ(s.render.toneMap, 0);
    EXPECT_FALSE(s.environment.enabled);
    EXPECT_TRUE(s.camera.useMatrix);
    EXPECT_FALSE(s.camera.orbit);

    // A layer with an emitting edge material counts as a light source even when the frame has no
    // lights.
    core::SceneLayer glowing;
    glowing.hasEdgeMaterial = true;
    glowing.edgeMaterial.edit().emission = true;
    EXPECT_TRUE(detail::hasLightSources(plain, {&glowing}));
    EXPECT_FALSE(detail::hasLightSources(plain, {}));

    core::SceneFrame draft = plain;
    draft.renderer.spare = true;
    draft.renderer.supersample = 8;
    draft.renderer.engine = 1;
    draft.renderer.exposure = 2;
    draft.camera.depthOfField = true;
    draft.lights.push_back({});
    // With spare set and the last argument true, the costly settings are cut: supersampling falls
    // from 8 to 2, the engine from 1 to 0, and depth of field and shadows are off. Exposure is
    // kept.
    detail::fillFrameSettings(s, draft, detail::pixelToWorld(200, 100), true, true);
    EXPECT_EQ(s.render.supersample, 2);
    EXPECT_EQ(s.render.engine, 0);
    EXPECT_FALSE(s.camera.dof);
    ASSERT_EQ(s.lights.size(), 1u);
    EXPECT_FALSE(s.lights[0].castShadow);
    EXPECT_FLOAT_EQ(s.render.exposure, 2);

    draft.renderer.spare = false;
    // The same scene is filled again, so its lights must be replaced. An appended light would
    // leave the earlier one, without a shadow, at index 0.
    detail::fillFrameSettings(s, draft, detail::pixelToWorld(200, 100), true, false);
    EXPECT_EQ(s.render.supersample, 8);
    EXPECT_EQ(s.render.engine, 1);
    EXPECT_TRUE(s.camera.dof);
    EXPECT_TRUE(s.lights[0].castShadow);
    EXPECT_TRUE(s.render.ptFinal);

    // Zoom 0 counts as 1.
    core::SceneFrame zero = plain;
    zero.camera.zoom = 0;
    detail::fillFrameSettings(s, zero, detail::pixelToWorld(200, 100), false, true);
    // Half the frame height, 50, over a zoom of 1 gives a field of view of about 177.7 degrees.
    EXPECT_NEAR(s.camera.fov, 2 * std::atan(50.0) * 180 / M_PI, 1e-3);
}

// Follows one spot light and the camera through the change from composition pixels, with y down,
// to world units, with y up. Here 100 pixels make one unit.
TEST(SceneAssemblySettings, CameraAndLightsEnterTheWorld) {
    core::SceneFrame f = frameOf(200, 100);
    core::SceneLight l;
    l.type = 1;
    l.position = {100, 50, -300};
    // The three channels cover three cases: 0.5 is decoded from sRGB to about 0.214, 2 is clamped
    // to 1, and -1 to 0.
    l.color = {0.5, 2, -1, 1};
    l.intensity = 2;
    l.range = 500;
    f.lights.push_back(l);
    ox3d::Scene s;
    const core::Mat4 toWorld = detail::pixelToWorld(200, 100);
    detail::fillFrameSettings(s, f, toWorld, true, true);
    // The camera sits 8 units before the centre, looking down -z with y up.
    const ox3d::mat4 expected = ox3d::mat4::TRS({0, 0, 8}, {0, 0, 0}, {1, 1, 1});
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(s.camera.matrix.m[i], expected.m[i], 1e-6) << i;
    ASSERT_EQ(s.lights.size(), 1u);
    const ox3d::Light& light = s.lights[0];
    EXPECT_EQ(light.type, 2);
    EXPECT_EQ(light.name, "Light");
    // For this spot light an intensity of 2 arrives as 6, and the range of 500 pixels as 5 units.
    EXPECT_FLOAT_EQ(light.intensity, 6);
    EXPECT_FLOAT_EQ(light.range, 5);
    EXPECT_NEAR(light.position.x, 0, 1e-6);
    EXPECT_NEAR(light.position.y, 0, 1e-6);
    // The light is at the frame's centre and 300 pixels before it: x and y become 0, and z changes
    // sign, from -300 to 3.
    EXPECT_NEAR(light.position.z, 3, 1e-6);
    EXPECT_NEAR(light.color.x, 0.21404, 1e-4);
    EXPECT_FLOAT_EQ(light.color.y, 1);
    EXPECT_FLOAT_EQ(light.color.z, 0);
    EXPECT_EQ(light.emitter, -1);
}

// The twelve numbers are three rows that take a world point to u, v and a divisor q. After the
// division u and v are fractions of the frame, so a point at x = 150 of 200 gives 0.75. The test
// compares this with projecting the layer's points directly.
TEST(SceneAssemblySettings, MatteTransformFollowsTheCamera) {
    core::SceneFrame f = frameOf(200, 100);
    core::SceneLayer layer = solidLayer(1, f, 60, 40);
    const double a = 0.4;
    // The turn and the shift of 30 in depth give the points different distances from the camera,
    // so a result without the division by q would not match.
    const core::Mat4 turn{{std::cos(a), 0, std::sin(a), 0, 0, 1, 0, 0, -std::sin(a), 0, std::cos(a), 30, 0, 0, 0, 1}};
    layer.world = layer.world * turn;
    const core::Mat3 screen = f.camera.project(layer.world);
    const std::array<float, 12> m = detail::matteTransform(f.camera, 200, 100);
    const core::Mat4 toWorld = detail::pixelToWorld(200, 100);
    for (const core::Vec2 p : {core::Vec2{0, 0}, core::Vec2{60, 0}, core::Vec2{30, 40}}) {
        const core::Vec3 w = toWorld.map(layer.world.map({p.x, p.y, 0}));
        const double u = m[0] * w.x + m[1] * w.y + m[2] * w.z + m[3];
        const double v = m[4] * w.x + m[5] * w.y + m[6] * w.z + m[7];
        const double q = m[8] * w.x + m[9] * w.y + m[10] * w.z + m[11];
        const core::Vec2 expected = screen.map(p);
        EXPECT_NEAR(u / q, expected.x / 200, 1e-4);
        EXPECT_NEAR(v / q, expected.y / 100, 1e-4);
    }
}

TEST(SceneAssemblySettings, OnlyTheFirstEnvironmentLightCounts) {
    struct Case {
        std::vector<std::string> images;
        int preset;
        std::string name, path;
    };
    // A bare file name selects preset 2 and goes into the name. An absolute path, with a leading
    // slash or a drive letter, selects preset 3 and goes into the path, while the name keeps its
    // default. In the last two cases a second light names Other.exr, which must be ignored even
    // when the first light's image is empty.
    for (const Case& c :
         {Case{{"Sky.exr"}, 2, "Sky.exr", ""}, Case{{"/hdr/sky.exr"}, 3, "Studio 2.exr", "/hdr/sky.exr"},
          Case{{"C:\\sky.hdr", "Other.exr"}, 3, "Studio 2.exr", "C:\\sky.hdr"},
          Case{{"", "Other.exr"}, 2, "Studio 2.exr", ""}}) {
        SCOPED_TRACE(c.images.front());
        core::SceneFrame f = frameOf(100, 100);
        for (const std::string& image : c.images) {
            core::SceneLight l;
            l.type = 3;
            l.hdri = image;
            l.intensity = 0.5;
            f.lights.push_back(l);
        }
        ox3d::Scene s;
        detail::fillFrameSettings(s, f, detail::pixelToWorld(100, 100), true, true);
        EXPECT_TRUE(s.environment.enabled);
        EXPECT_EQ(s.environment.preset, c.preset);
        EXPECT_EQ(s.environment.hdrName, c.name);
        EXPECT_EQ(s.environment.hdrPath, c.path);
        // Environment lights fill the environment settings and do not appear among the scene's
        // lights.
        EXPECT_TRUE(s.lights.empty());
    }
}

TEST(SceneAssemblySettings, LightTypesAndAnglesRoundTrip) {
    // The two numberings differ for spot and point, which change places, so both conversions have
    // to agree. Type 3, the environment light, has no counterpart and gives -1.
    for (int core = 0; core < 3; ++core) EXPECT_EQ(detail::coreLightType(detail::engineLightType(core)), core);
    EXPECT_EQ(detail::engineLightType(1), 2);  // spot
    EXPECT_EQ(detail::engineLightType(2), 1);  // point
    EXPECT_EQ(detail::engineLightType(3), -1);
    // Directions are compared after a round trip and not as angles, since for the vertical (0, 1,
    // 0) any yaw gives the same direction. For (1, 2, 3) the length is about 3.742 and the result
    // about (-0.267, 0.535, 0.802).
    for (const core::Vec3 d :
         {core::Vec3{0, 0, 1}, core::Vec3{1, 2, 3}, core::Vec3{-0.5, 0.2, -1}, core::Vec3{0, 1, 0}}) {
        float yaw = 0, pitch = 0;
        detail::lightAngles(d, yaw, pitch);
        // Towards the light in world axes: the composition's direction with x turned.
        const ox3d::vec3 back = ox3d::lightDirection(yaw, pitch);
        const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        EXPECT_NEAR(back.x, -d.x / n, 1e-5);
        EXPECT_NEAR(back.y, d.y / n, 1e-5);
        EXPECT_NEAR(back.z, d.z / n, 1e-5);
    }
    // Both start at 1, so outputs left untouched would fail the checks. A yaw of 180 and one of
    // -180 are the same direction, hence the absolute value.
    float yaw = 1, pitch = 1;
    detail::lightAngles({0, 0, 0}, yaw, pitch);  // counts as (0, 0, -1)
    EXPECT_NEAR(std::abs(yaw), 180, 1e-4);
    EXPECT_NEAR(pitch, 0, 1e-6);
}

// Scales go up to the next power of the square root of two: 1.1 becomes 1.414 and 1.5 becomes 2,
// while 1.0 is such a power already and stays.
TEST(SceneAssemblyCards, ScalesRoundUpToHalfPowersOfTwo) {
    EXPECT_DOUBLE_EQ(detail::halfPowerScale(1.1), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(detail::halfPowerScale(1.3), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(detail::halfPowerScale(1.0), 1.0);
    EXPECT_DOUBLE_EQ(detail::halfPowerScale(1.5), 2.0);
    core::SceneLayer edgeOn;
    edgeOn.size = {100, 100};
    // With no finite projected size to measure, the scale falls to 1/16.
    edgeOn.matrix.m = {1, 0, 0, 0, 1, 0, 0, 0, 0};  // every denominator 0
    EXPECT_DOUBLE_EQ(detail::flatCardScale(edgeOn, 1), 1.0 / 16);
    core::SceneLayer flat;
    flat.size = {100, 100};
    EXPECT_NEAR(detail::flatCardScale(flat, 1.2), std::sqrt(2.0), 1e-9);
    flat.size = {8000, 10};
    // A scale of 3 would round up to 4 and make the picture 32000 pixels wide. The longer side is
    // limited to 4096 pixels, so the scale becomes 0.512, which is not a half power.
    EXPECT_DOUBLE_EQ(detail::flatCardScale(flat, 3), 4096.0 / 8000);
}

// The conversion works in place and returns whether a pixel is not fully opaque. For alpha 128, a
// value of 64 gives 64 * 255 / 128 = 127.5, rounded to 128, and 128 gives 255. A pixel with alpha
// 0 stays 0.
TEST(SceneAssemblyCards, UnpremultiplyRoundsAndTellsAlpha) {
    std::vector<std::uint8_t> opaque{10, 20, 30, 255, 0, 0, 0, 255};
    EXPECT_FALSE(detail::unpremultiply(opaque));
    std::vector<std::uint8_t> half{64, 128, 0, 128, 0, 0, 0, 0};
    EXPECT_TRUE(detail::unpremultiply(half));
    EXPECT_EQ(half, (std::vector<std::uint8_t>{128, 255, 0, 128, 0, 0, 0, 0}));
}

// Deforms the same layer in layer pixels (true) and in world units (false). The y axis points
// opposite ways in the two, so a bend of 30 is -30 in pixels and the sphere's size changes sign
// too.
TEST(SceneAssemblyCards, DeformersKeepOrFlipTheLayerAxes) {
    core::SceneLayer layer;
    core::SceneDeform bend;
    bend.kind = 0;
    bend.amount = 30;
    bend.size = 2;
    core::SceneDeform sphere;
    sphere.kind = 3;
    core::SceneDeform motion;
    motion.kind = 5;
    motion.origin = {10, 20, 30};
    motion.axis = {1, 2, 3};
    motion.mode = 2;
    layer.deforms = {bend, sphere, motion};
    std::string pixelsKey, worldKey;
    const auto px = detail::deformers(layer, true, pixelsKey);
    const auto world = detail::deformers(layer, false, worldKey);
    ASSERT_EQ(px.size(), 3u);
    EXPECT_FLOAT_EQ(px[0].amount, -30);
    EXPECT_FLOAT_EQ(world[0].amount, 30);
    EXPECT_FLOAT_EQ(px[0].size, 2);
    EXPECT_FLOAT_EQ(px[1].size, -1);
    EXPECT_FLOAT_EQ(world[1].size, 1);
    EXPECT_FLOAT_EQ(world[2].amount, 1);
    // Kind 5 carries a whole motion: the origin's y of 20 becomes a pull of -0.2, and the axis's z
    // of 3 a twist of -3.
    EXPECT_FLOAT_EQ(world[2].pull.y, -0.2f);
    EXPECT_FLOAT_EQ(world[2].twist.z, -3);
    EXPECT_TRUE(world[2].useRelCentre);
    EXPECT_FLOAT_EQ(world[2].relCentre.y, -1);
    EXPECT_FLOAT_EQ(px[2].relCentre.y, 1);
    EXPECT_EQ(pixelsKey, worldKey);  // the key holds the values unscaled
    // The key begins with the bend's kind, amount and size as the layer gives them, 30 and not
    // -30. rfind with position 0 tests for a prefix.
    EXPECT_EQ(pixelsKey.rfind("0|30|2|0|0.2|", 0), 0u);
}

TEST(SceneAssemblyCards, TheMeshCacheEmptiesAt257) {
    Engine3D engine(context());
    const auto first = Engine3DTestAccess::mesh(engine, "0");
    EXPECT_EQ(Engine3DTestAccess::mesh(engine, "0"), first);
    // Keys 1 to 256 join key 0, which makes 257 entries; the cache is not emptied while it fills
    // up to that count.
    for (int i = 1; i < 257; ++i) Engine3DTestAccess::mesh(engine, std::to_string(i));
    EXPECT_EQ(Engine3DTestAccess::meshes(engine), 257u);
    // The lookup empties the full cache even though key 0 is in it. The test still holds the first
    // mesh, so the new one cannot get the same address and the comparison is reliable.
    EXPECT_NE(Engine3DTestAccess::mesh(engine, "0"), first);  // emptied before this lookup
    EXPECT_EQ(Engine3DTestAccess::meshes(engine), 1u);
}

// The dump is the scene's JSON followed by comment lines, compared here character by character.
// The object has no mesh, so it reports 0 triangles and no bounds.
TEST(SceneAssemblyDump, CommentLinesAreExact) {
    ox3d::Scene s;
    ox3d::SceneObject o;
    o.type = 3;
    o.useMatrix = true;
    ox3d::MatSlotCfg slot;
    slot.mode = 3;
    slot.custom.doubleSided = true;
    o.slots.push_back(slot);
    s.objects.push_back(o);
    s.camera.fov = 40;
    const std::string dump = detail::sceneDump(s);
    const std::string json = ox3d::sceneToJson(s, true);
    ASSERT_EQ(dump.substr(0, json.size()), json);
    const std::string identity =
        " 1.00000 0.00000 0.00000 0.00000 0.00000 1.00000 0.00000 0.00000 0.00000 0.00000 "
        "1.00000 0.00000 0.00000 0.00000 0.00000 1.00000";
    EXPECT_EQ(dump.substr(json.size()),
              "\n// object type 3 useMatrix 1 tris 0\n// matrix" + identity +
                  "\n// slot mode 3 base 0.800 0.800 0.800 rough 0.450 metal 0.000 spec 0.500 opacity 1.000 alpha 0 "
                  "twoSided 1 emis 0.000 tr 0.000\n// camToWorld" +
                  identity + " fov 40.0000\n");
}

// One layer is rendered again and again to show what ends up in the key, when the last picture is
// returned without drawing, and which calls leave the stored key alone.
TEST(SceneAssemblyRender, KeysAndReuse) {
    Engine3D engine(context());
    Counting counting;
    const Engine3D::Callbacks callbacks = counting.callbacks();
    const core::SceneFrame frame = frameOf(64, 48);
    core::SceneLayer layer = solidLayer(7, frame, 32, 24);
    core::SceneLayer nothing = layer;
    nothing.kind = core::SceneKind::null;
    const std::vector<const core::SceneLayer*> run{&layer};

    // A null layer draws nothing: the result is empty and no card is asked for.
    EXPECT_FALSE(engine.render({&nothing}, frame, 64, 48, true, callbacks, 64, 48));
    EXPECT_EQ(counting.cards, 0);
    const canvas::Image first = engine.render(run, frame, 64, 48, true, callbacks, 32, 24);
    ASSERT_TRUE(first);
    const std::string key = Engine3DTestAccess::lastKey(engine);
    // The key starts with the frame size, the output size and a letter for the fifth argument, p
    // for true and f for false.
    EXPECT_EQ(key.rfind("64x48>32x24p|", 0), 0u);
    const std::string suffix = Engine3D::nativeRaster() ? "|native" : "|cpu";
    EXPECT_EQ(key.substr(key.size() - suffix.size()), suffix);

    // Invalid sizes and empty runs keep the last picture.
    EXPECT_FALSE(engine.render(run, frame, 0, 48, true, callbacks, 64, 48));
    EXPECT_FALSE(engine.render({}, frame, 64, 48, true, callbacks, 64, 48));
    EXPECT_FALSE(engine.render(run, core::SceneFrame{}, 64, 48, true, callbacks, 64, 48));
    EXPECT_EQ(Engine3DTestAccess::lastKey(engine), key);

    const std::filesystem::path dumpFile = tempFile("dump.txt");
    // A dump left by an earlier run would defeat the check that a reused picture writes none.
    std::filesystem::remove(dumpFile);
    const std::string before = readFile(kTimingFile);
    const oxle::testing::ScopedEnv dump({{"OXLE_OX3D_DUMP", dumpFile.c_str()}});
    const canvas::Image again = engine.render(run, frame, 64, 48, true, callbacks, 32, 24);
    // The same input gives the very same texture. The timing file gains one line about reuse and
    // no new total, since nothing was rendered.
    EXPECT_TRUE(again.texture == first.texture);
    const std::string after = readFile(kTimingFile);
    EXPECT_EQ(count(after, "3d same picture as before"), count(before, "3d same picture as before") + 1);
    EXPECT_EQ(count(after, "3d total"), count(before, "3d total"));

    EXPECT_FALSE(std::filesystem::exists(dumpFile));  // a reused picture is not dumped
    // Only the fifth argument changes, which is enough for a new key, a new picture and a dump.
    const canvas::Image final = engine.render(run, frame, 64, 48, false, callbacks, 32, 24);
    ASSERT_TRUE(final);
    const std::string dumped = readFile(dumpFile);
    // A flat card is a mesh of two triangles.
    EXPECT_NE(dumped.find("\n// object type 3 useMatrix 1 tris 2 bounds"), std::string::npos);
    std::filesystem::remove(dumpFile);
    EXPECT_FALSE(final.texture == first.texture);
    EXPECT_EQ(Engine3DTestAccess::lastKey(engine).rfind("64x48>32x24f|", 0), 0u);
    EXPECT_EQ(count(readFile(kTimingFile), "3d total"), count(after, "3d total") + 1);
    // Two pictures were rendered, but the card was asked for once: its texture is kept apart from
    // the finished picture.
    EXPECT_EQ(counting.cards, 1);  // the card itself was reused
    EXPECT_EQ(Engine3DTestAccess::meshes(engine), 1u);
}

// A layer that has a mesh of its own asks for no card. Extruded text without a parts callback, and
// footage whose parts callback returns an empty list, fall back to a flat card, one request each.
TEST(SceneAssemblyRender, DeepLayersWithoutTheirCallbackBecomeCards) {
    Engine3D engine(context());
    Counting counting;
    Engine3D::Callbacks callbacks = counting.callbacks();
    const core::SceneFrame frame = frameOf(64, 48);
    core::SceneLayer primitive = solidLayer(0x81, frame, 32, 24);
    primitive.kind = core::SceneKind::primitive;
    EXPECT_TRUE(engine.render({&primitive}, frame, 64, 48, true, callbacks, 64, 48));  // a mesh of its own
    EXPECT_EQ(counting.cards, 0);
    core::SceneLayer text = solidLayer(0x82, frame, 32, 24);
    text.kind = core::SceneKind::text;
    text.extrudeDepth = 10;
    EXPECT_TRUE(engine.render({&text}, frame, 64, 48, true, callbacks, 64, 48));
    EXPECT_EQ(counting.cards, 1);
    core::SceneLayer footage = text;
    footage.kind = core::SceneKind::footage;
    callbacks.parts = [](const core::SceneLayer&) { return std::vector<Engine3D::Part>{}; };  // not an SVG
    EXPECT_TRUE(engine.render({&footage}, frame, 64, 48, true, callbacks, 64, 48));
    EXPECT_EQ(counting.cards, 2);
}

// The rasterizer switch is decided once a process: the CPU key in a child.
TEST(SceneAssemblyRender, TheKeyEndsInTheRoute) {
    // In this style the test program is started afresh for the child, so the switch has not been
    // read there when setenv runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves with 3 if the picture was drawn and the key ends in the CPU route, else
    // with 4. A code other than 0 and 1 is not mistaken for an ordinary exit.
    EXPECT_EXIT(
        {
            ::setenv("OXLE_NATIVE_RASTER", "0", 1);
            Engine3D engine(context());
            Counting counting;
            const core::SceneFrame frame = frameOf(64, 48);
            const core::SceneLayer layer = solidLayer(7, frame, 32, 24);
            const bool drawn =
                static_cast<bool>(engine.render({&layer}, frame, 64, 48, true, counting.callbacks(), 64, 48));
            const std::string& key = Engine3DTestAccess::lastKey(engine);
            std::exit(drawn && key.ends_with("|cpu") && key.find("|gpu") == std::string::npos ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(SceneAssemblyRender, GpuCardsKeepASmallCopy) {
    Engine3D engine(context());
    // Without a GPU rasterizer there is no GPU copy to look at.
    if (!Engine3D::nativeRaster() || engine.native() == nullptr) GTEST_SKIP() << "no GPU rasterizer here";
    Counting counting;
    counting.picture = solidPicture(1024, 256, {0, 0, 1, 0.5f});
    const core::SceneFrame frame = frameOf(64, 48);
    const core::SceneLayer layer = solidLayer(0x71, frame, 32, 24);
    ASSERT_TRUE(engine.render({&layer}, frame, 64, 48, true, counting.callbacks(), 64, 48));
    const std::string& key = Engine3DTestAccess::lastKey(engine);
    // The id 0x71 is 113 in decimal, as the key writes it. The texture's own name runs from here
    // to the next bar.
    const auto at = key.find("oxle:card:113:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(key.ends_with("|native"));
    const auto texture = ox3d::textureCacheGet(key.substr(at, key.find('|', at) - at));
    ASSERT_TRUE(texture);
    // The GPU holds the card at its full 1024 x 256, while the first level in main memory is half
    // that in each direction, 512 x 128.
    EXPECT_EQ(texture->gpuWidth, 1024);
    EXPECT_EQ(texture->gpuHeight, 256);
    EXPECT_GT(texture->gpuLayer, 0);
    EXPECT_EQ(texture->levels[0].width, 512);
    EXPECT_EQ(texture->levels[0].height, 128);
    EXPECT_TRUE(texture->hasAlpha);
}

TEST(SceneAssemblyRender, RedrawsReplaceTheirTextureAndMatteCardsStandAlone) {
    Engine3D engine(context());
    Counting counting;
    const Engine3D::Callbacks callbacks = counting.callbacks();
    const core::SceneFrame frame = frameOf(64, 48);
    core::SceneLayer layer = solidLayer(0x51, frame, 32, 24);
    auto matte = std::make_shared<core::SceneLayer>(solidLayer(0x52, frame, 20, 20));
    layer.matte = matte;
    layer.matteMode = 1;

    // Counts this layer's card textures (0x51 is 81) in the cache that all engines share. The lock
    // is held during the walk and released on return, before the next render.
    const auto cardEntries = [] {
        std::lock_guard lock(ox3d::g_texMutex);
        std::size_t own = 0;
        for (const auto& [key, entry] : ox3d::g_texCache)
            if (key.rfind("oxle:card:81:", 0) == 0) ++own;
        return own;
    };
    for (int i = 0; i < 10; ++i) {
        layer.solidColor = {0.1 * i, 0, 0, 1};  // a new picture each time
        ASSERT_TRUE(engine.render({&layer}, frame, 64, 48, true, callbacks, 64, 48));
    }
    EXPECT_EQ(counting.cards, 10);
    // Ten changes of the layer's colour ask for ten cards but only one matte, and just one card
    // texture is left: each new one replaces the last.
    EXPECT_EQ(counting.mattes, 1);
    EXPECT_EQ(cardEntries(), 1u);

    // Now only the matte changes. It is asked for again, while the card, stored without its matte,
    // is reused.
    auto moved = std::make_shared<core::SceneLayer>(*matte);
    moved->solidColor = {0, 1, 0, 1};
    layer.matte = moved;
    ASSERT_TRUE(engine.render({&layer}, frame, 64, 48, true, callbacks, 64, 48));
    EXPECT_EQ(counting.cards, 10);
    EXPECT_EQ(counting.mattes, 2);
}

// A flat 3D layer is a card, and the 3D effects bend, wrap and displace it
// as they do extruded layers: its coverage moves away from the flat one's.
TEST(SceneAssemblyRender, ThreeDEffectsBendFlatCards) {
    Engine3D engine(context());
    Counting counting;
    const Engine3D::Callbacks callbacks = counting.callbacks();
    const core::SceneFrame frame = frameOf(64, 48);
    const core::SceneLayer flat = solidLayer(0x71, frame, 32, 24);
    // Collects the alpha of each pixel, row by row. A failed render gives an empty list, which the
    // size checks catch.
    const auto coverage = [&](const core::SceneLayer& layer) {
        const canvas::Image image = engine.render({&layer}, frame, 64, 48, true, callbacks, 64, 48);
        std::vector<float> alpha;
        for (int y = 0; image && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) alpha.push_back(image.base.at(x, y).w);
        return alpha;
    };
    const std::vector<float> still = coverage(flat);
    ASSERT_EQ(still.size(), 64u * 48u);
    struct Case {
        const char* label;
        std::int32_t kind;
        double amount, size;
    };
    // The five kinds each get an amount large enough to change the outline visibly. Noise also
    // gets a smaller size, 0.3.
    for (const Case& c : {Case{"sphere", 3, 100, 1}, Case{"front of a sphere", 4, 100, 1}, Case{"bend", 0, 120, 1},
                          Case{"twist", 1, 120, 1}, Case{"noise", 2, 300, 0.3}}) {
        SCOPED_TRACE(c.label);
        core::SceneLayer bent = flat;
        core::SceneDeform d;
        d.kind = c.kind;
        d.amount = c.amount;
        d.size = c.size;
        bent.deforms = {d};
        const std::vector<float> moved = coverage(bent);
        ASSERT_EQ(moved.size(), still.size());
        int changed = 0;
        // A pixel counts as changed when its alpha moves by more than 0.5, so slight differences
        // at the edges do not add up. The flat card covers about 32 x 24 = 768 pixels, of which
        // more than 20 must change.
        for (std::size_t i = 0; i < still.size(); ++i) changed += std::abs(moved[i] - still[i]) > 0.5f;
        EXPECT_GT(changed, 20);
    }
    // The comparison is exact: a deformed mesh must not be left behind under the flat card's key.
    EXPECT_EQ(coverage(flat), still) << "without the effect the card is flat again";
}

TEST(SceneAssemblyRender, OpaqueCardsHaveNoAlphaAndBallsWithoutPictureAreSkipped) {
    Engine3D engine(context());
    Counting counting;
    Engine3D::Callbacks callbacks = counting.callbacks();
    const core::SceneFrame frame = frameOf(64, 48);
    core::SceneLayer layer = solidLayer(0x61, frame, 32, 24);
    ASSERT_TRUE(engine.render({&layer}, frame, 64, 48, true, callbacks, 64, 48));
    const std::string key = Engine3DTestAccess::lastKey(engine);
    const auto at = key.find("oxle:card:97:");
    ASSERT_NE(at, std::string::npos);
    const auto texture = ox3d::textureCacheGet(key.substr(at, key.find('|', at) - at));
    ASSERT_TRUE(texture);
    // The card is solid red with alpha 1, so its texture is marked as having no alpha. The id 0x61
    // is 97 in the key.
    EXPECT_FALSE(texture->hasAlpha);

    core::SceneLayer empty = solidLayer(0x62, frame, 32, 24);
    empty.ballScatter = core::BallScatter{};
    core::SceneLayer drawn = empty;
    drawn.id = {0x63};
    const canvas::Image white = solidPicture(32, 24, {1, 1, 1, 1});
    int asked = 0;
    // Gives a white picture to layer 0x63 and an empty card to 0x62, which is the case of a ball
    // layer without a picture.
    callbacks.card = [&](const core::SceneLayer& l, double) {
        ++asked;
        return l.id.value == 0x63 ? Engine3D::Card{white, 0} : Engine3D::Card{};
    };
    const auto coverage = [](const canvas::Image& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += image.base.at(x, y).w;
        return sum;
    };
    const canvas::Image none = engine.render({&empty}, frame, 64, 48, true, callbacks, 64, 48);
    ASSERT_TRUE(none);  // the empty scene, with no ball drawn over it
    EXPECT_EQ(coverage(none), 0);
    // The layer without a picture is left out and does not stop the other from being drawn.
    const canvas::Image some = engine.render({&empty, &drawn}, frame, 64, 48, true, callbacks, 64, 48);
    ASSERT_TRUE(some);
    EXPECT_GT(coverage(some), 20);
    // One request in the first render and two in the second: an empty card is not remembered, so
    // layer 0x62 is asked for again.
    EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace oxle::render
