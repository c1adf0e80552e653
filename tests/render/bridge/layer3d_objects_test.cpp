/*
 * Checks how layers of different kinds become objects, slots, meshes and particle splats in the 3D
 * engine. Many tests render a small run through the engine and read back a text dump of the scene,
 * the run's key or the size of the mesh cache, while others call the detail functions directly.
 * The callbacks that supply cards, outlines and glyphs are fakes that also count card requests,
 * which tells a layer drawn as a flat picture from one turned into a mesh. The later tests cover
 * deformers, tubes and particles, with expected values worked out from the pixel to world scale of
 * 0.01 and the flipped y and z axes.
 */
#include "render/bridge/layer3d_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "canvas/canvas.h"
#include "effects/display_color.h"
#include "effects/effects_fixture.h"
#include "gpu/textures.h"
#include "ox3d/texture.h"
#include "render/bridge/engine3d.h"
#include "render/bridge/layer3d_fixture.h"
#include "render/bridge/scene_assembly.h"
#include "render/bridge/engine3d_test_access.h"
#include "support/scoped_env.h"

namespace oxle::render {

namespace {

namespace detail = engine3d_detail;
using testing::cameraFrame;
using testing::placedLayer;

gpu::Context& context() { return effects::testing::testContext(); }

// The process id in the name keeps test processes that run at the same time from sharing a file.
std::filesystem::path tempFile(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("oxle_objects_" + std::to_string(::getpid()) + "_" + name);
}

std::size_t count(const std::string& text, const std::string& what) { return testing::occurrences(text, what); }

canvas::Image solidPicture(int w, int h, canvas::Color4f colour) {
    return testing::solidPicture(context(), w, h, colour);
}

// Callbacks with a square card, a square outline and glyphs of two
// colours; counts the cards asked for.
struct Calls {
    int cards = 0;
    // Given to all three glyphs, so one value can hide the whole text.
    double glyphOpacity = 1;
    // When false, the card callback still counts the request but returns an empty card.
    bool withCards = true;
    // The card and glyph callbacks hold a pointer to this struct, so it must outlive the renders
    // that use them.
    Engine3D::Callbacks callbacks() {
        Engine3D::Callbacks c;
        c.card = [this](const core::SceneLayer&, double) {
            ++cards;
            return withCards ? Engine3D::Card{solidPicture(8, 8, {1, 1, 1, 1}), 0} : Engine3D::Card{};
        };
        c.outline = [](const core::SceneLayer&) { return testing::rectPath(0, 0, 20, 20); };
        c.glyphs = [this](const core::SceneLayer&) {
            std::vector<Engine3D::Glyph> out;
            // Three letters 10 pixels apart: two red and one blue. That gives two objects when
            // glyphs are grouped by colour and three when each character stands alone.
            for (int i = 0; i < 3; ++i) {
                Engine3D::Glyph g;
                g.outline = testing::letterPath(i == 1 ? 'T' : 'L', 8, 10);
                g.placement.m[3] = 10.0 * i;
                g.opacity = glyphOpacity;
                g.color = i == 2 ? core::Color{0, 0, 1, 1} : core::Color{1, 0, 0, 1};
                out.push_back(g);
            }
            return out;
        };
        return c;
    }
};

// What one render made: the dump of its scene (empty when nothing was
// drawn or the picture was reused).
struct Made {
    bool drawn = false;
    std::string dump;
    // The leading line break makes sure that only text at the start of a line counts.
    std::size_t objects() const { return count(dump, "\n// object type"); }
    std::size_t slots() const { return count(dump, "\n// slot mode"); }
    std::size_t triangles() const {
        std::size_t n = 0;
        // Adds up the number behind each " tris " mark. The mark is six characters long, and stoul
        // stops at the first character that is not a digit.
        for (auto at = dump.find(" tris "); at != std::string::npos; at = dump.find(" tris ", at + 1))
            n += std::stoul(dump.substr(at + 6));
        return n;
    }
};

// Renders the run once and returns the scene dump, which is written to the file named in the
// environment variable.
Made renderRun(Engine3D& engine, const std::vector<const core::SceneLayer*>& run, const core::SceneFrame& frame,
               const Engine3D::Callbacks& callbacks) {
    const std::filesystem::path dumpFile = tempFile("dump.txt");
    // A dump left by an earlier render would otherwise be read as this one's when nothing is
    // drawn.
    std::filesystem::remove(dumpFile);
    Engine3DTestAccess::finishBuilding(engine);
    const oxle::testing::ScopedEnv dump({{"OXLE_OX3D_DUMP", dumpFile.c_str()}});
    Made made;
    made.drawn = static_cast<bool>(engine.render(run, frame, 32, 24, false, callbacks, 32, 24));
    std::ifstream in(dumpFile, std::ios::binary);
    std::stringstream s;
    // If no dump was written the stream does not open and the text stays empty, so all the counts
    // are 0.
    s << in.rdbuf();
    made.dump = s.str();
    std::filesystem::remove(dumpFile);
    return made;
}

// Four corners with no curve handles, at different depths so that a tube along them is not flat.
// The last field of a point is its z, and the last corner does not repeat the first.
core::Path squarePath(bool closed) {
    core::Path p;
    for (const auto& [x, y, z] : {std::array{0.0, 0.0, 0.0}, std::array{20.0, 0.0, 5.0}, std::array{20.0, 20.0, 0.0},
                                  std::array{0.0, 20.0, -5.0}})
        p.v.push_back({x, y, 0, 0, 0, 0, z});
    p.closed = closed;
    return p;
}

TEST(LayerObjects, EdgeCases) {
    const core::SceneFrame frame = cameraFrame(64, 48);
    const std::string model = tempFile("forty.glb").string();
    testing::writeQuadModel(model, 40, 0.2, 0.5, 0.1);
    // The largest size_t marks a number that a case does not check.
    constexpr std::size_t kAny = ~std::size_t{0};
    struct Case {
        const char* name;
        std::function<std::vector<core::SceneLayer>()> layers;
        std::size_t objects, slots;
        int cards;
        std::size_t meshes = kAny;     // in the bridge's mesh cache afterwards
        std::size_t triangles = kAny;  // of all objects
    };
    const auto layer = [&](std::uint64_t id, core::SceneKind kind) {
        return placedLayer(id, kind, frame, 32, 24, 0, 20, 20);
    };
    // With repeated set, the path ends on a copy of its first point and is also marked closed, so
    // a careless join would add a segment of zero length.
    const auto closedTube = [&](bool repeated) {
        core::SceneLayer l = layer(10, core::SceneKind::polyline3d);
        l.tube.edit().path = squarePath(true);
        if (repeated) l.tube.edit().path.v.push_back(l.tube.edit().path.v.front());
        l.tube.edit().thickness = 4;
        return l;
    };
    // The widths differ, so no two of these boxes can share a mesh and the cache must take one
    // entry per layer.
    const auto primitives = [&](int n) {
        std::vector<core::SceneLayer> layers;
        for (int i = 0; i < n; ++i) {
            core::SceneLayer l = layer(100 + std::uint64_t(i), core::SceneKind::primitive);
            l.primitive.edit().shape = 0;
            l.primitive.edit().width = 1 + i;  // a mesh of its own each
            layers.push_back(l);
        }
        return layers;
    };
    // The triangle count of the same tube without the repeated point, taken as the reference for
    // the first case. It comes from a run of its own.
    std::size_t seamless = 0;
    {
        Engine3D engine(context());
        Calls run;
        const core::SceneLayer plain = closedTube(false);
        seamless = renderRun(engine, {&plain}, frame, run.callbacks()).triangles();
        ASSERT_GT(seamless, 0u);
    }
    // The fields are objects, slots, card requests, cached meshes and triangles. The cache holds
    // 257 meshes, and the next one empties it and goes in alone, which leaves 1. All 258 objects
    // are still drawn, so emptying the cache must not take away meshes already in use.
    const Case cases[] = {
        {"a closed tube whose last point repeats the first has no seam segment",
         [&] { return std::vector{closedTube(true)}; }, 1, 1, 0, 1, seamless},
        {"257 primitives fill the mesh cache", [&] { return primitives(257); }, 257, 257, 0, 257},
        {"the 258th primitive finds it emptied", [&] { return primitives(258); }, 258, 258, 0, 1},
        {"a tube of thickness 0 makes nothing",
         [&] {
             core::SceneLayer l = layer(1, core::SceneKind::polyline3d);
             l.tube.edit().path = squarePath(false);
             l.tube.edit().thickness = 0;
             return std::vector{l};
         },
         0, 0, 0},
        {"characters of opacity 0.001 or less make nothing",
         [&] {
             core::SceneLayer l = layer(2, core::SceneKind::text);
             l.extrudeDepth = 10;
             // Setting the units, even empty ones, is what makes the text go character by
             // character instead of by colour.
             l.text.edit().units = std::make_shared<core::oxta::TextUnits>();
             return std::vector{l};
         },
         0, 0, 0},
        {"visible characters make an object each",
         [&] {
             core::SceneLayer l = layer(3, core::SceneKind::text);
             l.extrudeDepth = 10;
             // A half transparent layer still shows its characters, as the limit of 0.001 is far
             // below that.
             l.opacity = 0.5;
             l.text.edit().units = std::make_shared<core::oxta::TextUnits>();
             return std::vector{l};
         },
         3, 3, 0},
        {"glyphs without character animation group by colour",
         [&] {
             // The same glyphs without units: the two red ones join into one object and the blue
             // one makes the second.
             core::SceneLayer l = layer(4, core::SceneKind::text);
             l.extrudeDepth = 10;
             return std::vector{l};
         },
         2, 2, 0},
        {"a model with 40 materials gets 32 slots",
         [&] {
             core::SceneLayer l = layer(5, core::SceneKind::model);
             l.modelFile = model;
             l.modelSize = 20;
             // With its own materials switched off, the model needs slots from the layer, and
             // these stop at 32 although the file has 40 materials.
             l.material.edit().original = false;
             return std::vector{l};
         },
         1, 32, 0},
        {"a model as made keeps its own materials",
         [&] {
             // The material is left at its defaults here, so the object carries no slots and the
             // model shows what its file holds.
             core::SceneLayer l = layer(6, core::SceneKind::model);
             l.modelFile = model;
             return std::vector{l};
         },
         1, 0, 0},
        {"a flat rectangle with a preset becomes a thin mesh",
         [&] {
             core::SceneLayer l = layer(7, core::SceneKind::rectangle);
             // The preset does not exist, but naming one is enough to turn the rectangle into a
             // mesh, so no card is requested.
             l.material.edit().preset = "no such preset.zip";
             return std::vector{l};
         },
         1, 1, 0},
        {"a flat rectangle without one stays a card", [&] { return std::vector{layer(8, core::SceneKind::rectangle)}; },
         1, 1, 1},
        {"an emitting rectangle with a preset stays a card",
         [&] {
             core::SceneLayer l = layer(9, core::SceneKind::rectangle);
             l.material.edit().preset = "no such preset.zip";
             // Emission makes the preset count for nothing, so the rectangle goes back to being a
             // card.
             l.material.edit().emission = true;
             return std::vector{l};
         },
         1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine per case starts with an empty mesh cache, so the mesh count belongs to this
        // case alone.
        Engine3D engine(context());
        Calls run;
        // The opacity is chosen by the first word of the case name, so renaming the case that
        // starts with "characters" would make its glyphs visible.
        run.glyphOpacity = std::string(c.name).starts_with("characters") ? 0.001 : 1;
        const std::vector<core::SceneLayer> layers = c.layers();
        std::vector<const core::SceneLayer*> pointers;
        // Addresses are taken after the vector is complete, since growing it could move the
        // layers.
        for (const auto& l : layers) pointers.push_back(&l);
        const Made made = renderRun(engine, pointers, frame, run.callbacks());
        EXPECT_EQ(made.drawn, c.objects > 0);
        EXPECT_EQ(made.objects(), c.objects);
        EXPECT_EQ(made.slots(), c.slots);
        EXPECT_EQ(run.cards, c.cards);
        if (c.meshes != kAny) { EXPECT_EQ(Engine3DTestAccess::meshes(engine), c.meshes); }
        if (c.triangles != kAny) { EXPECT_EQ(made.triangles(), c.triangles); }
    }
    std::filesystem::remove(model);
}

TEST(LayerObjects, TheThinSlabIsOneTenThousandthDeep) {
    core::SceneLayer flat;
    flat.material.edit().preset = "x";
    EXPECT_TRUE(detail::forcedSurface(flat));
    // A flat layer that needs a real surface gets a depth of 0.0001 with no bevel: enough to be a
    // mesh, too thin to be seen as a solid.
    const ox3d::TextParams thin = detail::extrusionParams(flat);
    EXPECT_FLOAT_EQ(thin.depth, 0.0001f);
    EXPECT_EQ(thin.bevelWidth, 0);
    EXPECT_EQ(thin.bevelDepth, 0);
    core::SceneLayer deep;
    deep.extrudeDepth = 30;
    deep.bevelWidth = 4;
    deep.bevelDepth = 2;
    deep.bevelSegments = 3;
    deep.material.edit().preset = "x";
    // A layer with a depth of its own is already a mesh and needs no forcing. Its sizes are scaled
    // by 0.01, so a depth of 30 becomes 0.3.
    EXPECT_FALSE(detail::forcedSurface(deep));
    const ox3d::TextParams p = detail::extrusionParams(deep);
    EXPECT_FLOAT_EQ(p.depth, 0.3f);
    EXPECT_FLOAT_EQ(p.bevelWidth, 0.04f);
    EXPECT_FLOAT_EQ(p.bevelDepth, 0.02f);
    EXPECT_EQ(p.bevelSegments, 3);
    EXPECT_EQ(p.text, "OXLE");
    core::SceneLayer picture;
    // Surface 2 takes its picture from another layer, so it does not count until that layer is
    // set.
    picture.material.edit().surface = 2;
    EXPECT_FALSE(detail::forcedSurface(picture));  // no layer to show
    picture.material.edit().textureLayer = std::make_shared<core::SceneLayer>();
    EXPECT_TRUE(detail::forcedSurface(picture));
}

TEST(LayerObjects, SvgPartsMakeAnObjectEachSteppingForward) {
    const core::SceneFrame frame = cameraFrame(64, 48);
    core::SceneLayer l = placedLayer(11, core::SceneKind::footage, frame, 32, 24, 0, 40, 20);
    l.extrudeDepth = 5;
    Calls run;
    Engine3D::Callbacks callbacks = run.callbacks();
    // The empty path in the middle must be skipped without an object, which leaves two from three
    // parts.
    callbacks.parts = [](const core::SceneLayer&) {
        return std::vector<Engine3D::Part>{{testing::rectPath(0, 0, 10, 20), {1, 0, 0, 1}},
                                           {canvas::Path{}, {0, 1, 0, 1}},
                                           {testing::rectPath(30, 10, 10, 10), {0, 0, 1, 0.5}}};
    };
    Engine3D engine(context());
    const Made made = renderRun(engine, {&l}, frame, callbacks);
    ASSERT_EQ(made.objects(), 2u);
    // The third part is blended and lies 0.2 layer pixels nearer.
    EXPECT_NE(made.dump.find("opacity 0.500 alpha 2"), std::string::npos);
    // The last matrix in the dump belongs to the last part. The mark is nine characters long, and
    // the sixteen numbers after it include the z offset at index 14.
    const auto at = made.dump.rfind("// matrix");
    std::istringstream m(made.dump.substr(at + 9));
    std::vector<double> values(16);
    for (double& v : values) m >> v;
    EXPECT_NEAR(values[14], 0.002, 1e-5);  // world units: -0.2 pixels along the layer's z point at the viewer
    EXPECT_EQ(run.cards, 0);
}

// Fills one deformer of each type with the same distinct values, so a field that ends up in the
// wrong place gives a number that does not match.
TEST(LayerObjects, DeformersFollowTheirTypesAndDirections) {
    core::SceneLayer layer;
    for (int type = 0; type <= 5; ++type) {
        core::SceneDeform d;
        d.kind = type;
        d.amount = 2;
        d.size = 3;
        d.phase = 0.5;
        d.origin = {10, 20, 30};
        d.axis = {1, 2, 3};
        d.radius = 0.7;
        d.extent = {40, 50};
        layer.deforms.push_back(d);
    }
    for (const bool pixels : {true, false}) {
        SCOPED_TRACE(pixels);
        // In pixel mode lengths and axes stay as they are. Otherwise lengths are scaled by 0.01
        // and y and z change sign.
        const float s = pixels ? 1 : 0.01f, g = pixels ? 1 : -1;
        std::string key;
        const auto bends = detail::deformers(layer, pixels, key);
        ASSERT_EQ(bends.size(), 6u);
        for (int type = 0; type < 5; ++type) {
            const auto& b = bends[std::size_t(type)];
            EXPECT_EQ(b.mode, type);
            // Type 0 has its amount negated in pixel mode, so that it bends the same way although
            // the axes are flipped between the modes.
            EXPECT_FLOAT_EQ(b.amount, type == 0 && pixels ? -2 : 2);
            // Types 3 and 4 ignore the size of 3 and carry a sign there instead: -1 in pixel mode
            // and 1 in world units.
            EXPECT_FLOAT_EQ(b.size, type <= 2 ? 3 : -g);
            EXPECT_FLOAT_EQ(b.time, 0.5f);
            EXPECT_FLOAT_EQ(b.stiffness, 0);
            EXPECT_FALSE(b.useRelCentre);
        }
        // Type 5 moves and twists: origin becomes the pull, axis the twist, radius the stiffness
        // and extent the centre, while the amount is fixed at 1. In world units the pull's z is 30
        // * 0.01 * -1 = -0.3.
        const auto& motion = bends[5];
        EXPECT_FLOAT_EQ(motion.amount, 1);
        EXPECT_FLOAT_EQ(motion.pull.x, 10 * s);
        EXPECT_FLOAT_EQ(motion.pull.z, 30 * s * g);
        EXPECT_FLOAT_EQ(motion.twist.y, 2 * g);
        EXPECT_FLOAT_EQ(motion.stiffness, 0.7f);
        EXPECT_FALSE(motion.useRelCentre);
        EXPECT_FLOAT_EQ(motion.centre.x, 40 * s);
        EXPECT_FLOAT_EQ(motion.centre.y, 50 * s * g);
    }
    // The relative centre for each direction code, before y and z are flipped. Row 0 is not
    // compared, as code 0 uses the centre from the extent, and codes above 7 share row 7.
    const float table[8][3] = {{0, 0, 0},  {0, 0, 0}, {0, 1, 0},  {0, -1, 0},
                               {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    std::string previous;
    for (int code = 0; code <= 8; ++code) {
        core::SceneLayer one;
        one.deforms.push_back(layer.deforms[5]);
        one.deforms[0].mode = code;
        std::string key;
        const auto b = detail::deformers(one, false, key)[0];
        // Codes 7 and 8 bend the same way but still get different keys, since the code itself is
        // written.
        EXPECT_NE(key, previous) << code;  // the direction code enters the key
        previous = key;
        if (code == 0) continue;
        const auto& r = table[std::min(code, 7)];
        EXPECT_TRUE(b.useRelCentre);
        EXPECT_FLOAT_EQ(b.relCentre.x, r[0]) << code;
        EXPECT_FLOAT_EQ(b.relCentre.y, -r[1]) << code;
        EXPECT_FLOAT_EQ(b.relCentre.z, -r[2]) << code;
        EXPECT_FLOAT_EQ(b.centre.x, 0);
    }

    // Through the bridge: a primitive's deformer changes the run's key.
    const core::SceneFrame frame = cameraFrame(64, 48);
    core::SceneLayer box = placedLayer(21, core::SceneKind::primitive, frame, 32, 24, 0, 10, 10);
    // One engine serves the three renders, so the keys differ through the layer's changes alone.
    Engine3D engine(context());
    Calls run;
    ASSERT_TRUE(engine.render({&box}, frame, 32, 24, true, run.callbacks(), 32, 24));
    const std::string plain = Engine3DTestAccess::lastKey(engine);
    box.deforms.push_back(layer.deforms[5]);
    ASSERT_TRUE(engine.render({&box}, frame, 32, 24, true, run.callbacks(), 32, 24));
    const std::string bent = Engine3DTestAccess::lastKey(engine);
    EXPECT_NE(bent, plain);
    // A changed value inside the deformer must reach the key too, or an animated bend would go on
    // showing the earlier picture.
    box.deforms[0].radius = 0.9;
    ASSERT_TRUE(engine.render({&box}, frame, 32, 24, true, run.callbacks(), 32, 24));
    EXPECT_NE(Engine3DTestAccess::lastKey(engine), bent);
}

// A closed loop that rises and falls, so carried frames come back twisted.
std::vector<ox3d::vec3> saddleLoop(int n) {
    std::vector<ox3d::vec3> points;
    for (int i = 0; i < n; ++i) {
        // The angle stops one step short of the full circle, so the last point does not repeat the
        // first.
        const float a = 6.2831853f * float(i) / float(n);
        points.push_back({100 * std::cos(a), 100 * std::sin(a), 60 * std::sin(2 * a) + 30 * std::cos(a)});
    }
    return points;
}

// The angle from one vector to the other around a unit axis, between -pi and pi. The sign is
// needed because the twist may go either way, which an arc cosine could not tell.
float signedAngle(const ox3d::vec3& from, const ox3d::vec3& to, const ox3d::vec3& axis) {
    return std::atan2(ox3d::dot(ox3d::cross(from, to), axis), ox3d::dot(from, to));
}

TEST(LayerTubes, FramesStayPerpendicularAndClosedOnesMeet) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        const auto points = saddleLoop(400);
        const detail::TubeFrames f = detail::tubeFrames(points, closed);
        ASSERT_EQ(f.normals.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            // A normal that leans along the tube or changes length would make the rings around the
            // line skewed or uneven.
            EXPECT_NEAR(ox3d::dot(f.normals[i], f.tangents[i]), 0, 1e-4) << i;
            EXPECT_NEAR(ox3d::length(f.normals[i]), 1, 1e-4) << i;
            EXPECT_NEAR(ox3d::length(f.tangents[i]), 1, 1e-4) << i;
        }
        if (!closed) continue;
        // The frame after the last point, carried on to the first, meets the
        // first frame turned by the same share of the twist every step takes.
        const auto turn = [&](std::size_t i) {
            const std::size_t j = (i + 1) % points.size();
            const ox3d::vec3 carried =
                ox3d::normalizeOr(f.normals[i] - f.tangents[j] * ox3d::dot(f.normals[i], f.tangents[j]), {0, 0, 1});
            return signedAngle(carried, f.normals[j], f.tangents[j]);
        };
        const float step = turn(0);
        EXPECT_NEAR(turn(points.size() - 1), step, 1e-4);
        // A stride of 37 samples steps all around the loop. Equal turns mean that the twist is
        // spread out and not gathered at the seam.
        for (std::size_t i = 1; i < points.size(); i += 37) EXPECT_NEAR(turn(i), step, 1e-4) << i;
    }
}

TEST(LayerTubes, SpinesAreCleanedAndClosedOnesHaveNoSeamSegment) {
    core::Spine spine;
    // The second point lies 0.004 from the first and the last one about 0.0036 from it, both close
    // enough to count as repeats.
    spine.points = {{0, 0, 0}, {0.004, 0, 0}, {50, 0, 0}, {50, 50, 0}, {0, 50, 0}, {0.003, 0.002, 0}};
    spine.along = {-1, 0.1, 0.25, 0.5, 0.75, 2};
    spine.closed = true;
    const detail::TubeLine line = detail::cleanSpine(spine);
    ASSERT_EQ(line.points.size(), 4u);  // the close second point and the repeated first are dropped
    // Positions along the line are clamped to 0 to 1 and then squeezed into 0.001 to 0.999, so -1
    // gives 0.001 and 0.25 gives 0.2505. The dropped second point takes its own value of 0.1 with
    // it.
    EXPECT_FLOAT_EQ(line.along[0], 0.001f);
    EXPECT_FLOAT_EQ(line.along[1], 0.25f * 0.998f + 0.001f);

    // Closed: a band per distinct point; open: one fewer, with caps.
    const auto tris = [](const core::Spine& s, int cap) { return detail::tubeMesh({s}, 5, cap)->indices.size() / 3; };
    // A band has 24 sides of two triangles, 48 in all. Four distinct points give four bands when
    // closed, the last one leading back to the start.
    EXPECT_EQ(tris(spine, 0), 4u * 48);
    core::Spine open = spine;
    open.closed = false;
    open.points.pop_back();
    open.along.pop_back();
    EXPECT_EQ(tris(open, 0), 3u * 48 + 2 * 24);         // flat discs
    EXPECT_EQ(tris(open, 2), 3u * 48 + 2 * (48 + 24));  // pushed out, then closed
    EXPECT_GT(tris(open, 1), tris(open, 0));            // half spheres
    // Marked closed on purpose: a line there and back would lie on top of itself, so it is built
    // as one band with two discs.
    core::Spine two;
    two.points = {{0, 0, 0}, {50, 0, 0}};
    two.along = {0, 1};
    two.closed = true;
    EXPECT_EQ(tris(two, 0), 48u + 2 * 24);  // two points close nothing: capped as open
    const auto mesh = detail::tubeMesh({spine}, 5, 0);
    ASSERT_EQ(mesh->parts.size(), 1u);
    // The path turns by a right angle at x = 50, so the ring there reaches 5 / sqrt(2), about
    // 3.54, past the corner.
    EXPECT_NEAR(mesh->bounds.max.x, 50 + 5 / std::sqrt(2.0), 1e-3);  // corner rings face along the diagonal
    EXPECT_NEAR(mesh->bounds.min.z, -5, 1e-3);

    core::SceneTube tube;
    tube.path = squarePath(true);
    const std::uint64_t h = detail::tubeHash(tube);
    // Cap style and the depth of a point both shape the mesh, so both must change the hash.
    tube.lineCap = 2;
    EXPECT_NE(detail::tubeHash(tube), h);
    tube.lineCap = 1;
    tube.path.v[2].z = 1;
    EXPECT_NE(detail::tubeHash(tube), h);
    tube.path.v[2].z = 0;
    // With the first values restored the hash returns, so it depends on the tube's content and not
    // on the object or its edits.
    EXPECT_EQ(detail::tubeHash(tube), h);
}

TEST(LayerTubes, IdenticalTubesShareOneMesh) {
    const core::SceneFrame frame = cameraFrame(64, 48);
    core::SceneLayer a = placedLayer(41, core::SceneKind::polyline3d, frame, 10, 24, 0, 20, 20);
    a.tube.edit().path = squarePath(false);
    a.tube.edit().thickness = 6;
    // The second tube differs in id, position and colours but not in shape, so both objects can
    // use one mesh while the gradient belongs to one of them.
    core::SceneLayer b = a;
    b.id = {42};
    b.world.m[3] = 40;
    b.material.edit().gradient = {{0, {1, 0, 0, 1}}, {1, {0, 1, 0, 1}}};
    Calls run;
    Engine3D engine(context());
    const Made made = renderRun(engine, {&a, &b}, frame, run.callbacks());
    EXPECT_EQ(made.objects(), 2u);
    EXPECT_EQ(Engine3DTestAccess::meshes(engine), 1u);
    const std::string& key = Engine3DTestAccess::lastKey(engine);
    EXPECT_EQ(count(key, "|tube:"), 2u);
    EXPECT_EQ(count(key, "oxle:tube:gradient:"), 1u);
}

TEST(LayerTubes, GradientTextureIsSampledAcrossAndCached) {
    // The second stop has an alpha of 0.2 to show that transparency does not reach the texture.
    const std::vector<core::GradientStop> stops{{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0.2}}};
    const std::string key = detail::gradientTexture(stops);
    char expected[64];
    std::snprintf(expected, sizeof expected, "oxle:tube:gradient:%016llx",
                  static_cast<unsigned long long>(detail::gradientHash(stops)));
    EXPECT_EQ(key, expected);
    const auto texture = ox3d::textureCacheGet(key);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->levels[0].width, 512);
    ASSERT_EQ(texture->levels[0].height, 2);
    // More than one level means that smaller versions are made too, so the gradient can be sampled
    // smoothly from afar.
    EXPECT_GT(texture->levels.size(), 1u);
    EXPECT_TRUE(texture->srgb);
    const auto& rgba = texture->levels[0].rgba;
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[2], 0);
    EXPECT_EQ(rgba[3], 255);  // opaque whatever the stops say
    // Pixel 511 is the last in the first row, and 512 + 511 the last in the second. Four bytes per
    // pixel plus 2 gives the blue channel, so both rows end in the last stop's colour.
    EXPECT_EQ(rgba[511 * 4 + 2], 255);
    EXPECT_EQ(rgba[(512 + 511) * 4 + 2], 255);
    EXPECT_EQ(detail::gradientTexture(stops), key);
    // The same pointer comes back, so asking again for equal stops did not build the texture a
    // second time.
    EXPECT_EQ(ox3d::textureCacheGet(key), texture);  // taken from the cache
}

// A particle layer whose particles all sit at its origin, `depth` pixels
// before the camera.
core::SceneLayer particleLayer(const core::SceneFrame& frame, double depth) {
    // The camera stands 800 pixels before the plane z = 0, so a z of depth - 800 puts the layer at
    // the wanted distance. No space, turbulence or size variation keeps the particles together and
    // equal.
    core::SceneLayer l = placedLayer(31, core::SceneKind::particles, frame, 32, 24, depth - 800, 0, 0);
    l.particles.edit().count = 4;
    l.particles.edit().spaceWidth = l.particles.edit().spaceHeight = l.particles.edit().spaceDepth = 0;
    l.particles.edit().turbulenceAmount = 0;
    l.particles.edit().sizeRandom = 0;
    l.particles.edit().size = 4;
    l.particles.edit().color = {1, 0.5, 0, 0.8};
    return l;
}

TEST(LayerParticles, SplatsFollowTheCameraAndTheirSettings) {
    const core::SceneFrame frame = cameraFrame(64, 48);
    std::vector<Engine3D::Splat> splats;
    detail::particleSplats(particleLayer(frame, 0.5), frame, 128, 96, 0.5f, 0.5f, nullptr, splats);
    EXPECT_TRUE(splats.empty());  // nearer than 1

    core::SceneLayer l = particleLayer(frame, 400);
    l.particles.edit().glowIntensity = 0.5;
    l.particles.edit().glowSize = 30;
    l.opacity = 0.5;
    // The output of 128 by 96 is twice the frame, so the centre (32, 24) lands at (64, 48). The
    // radius is 2 * 800 / 400 * 0.5 * 4 = 8, and the opacity 0.8 * 0.5 = 0.4.
    detail::particleSplats(l, frame, 128, 96, 0.5f, 0.5f, nullptr, splats);
    ASSERT_EQ(splats.size(), 4u);
    const Engine3D::Splat& s = splats[0];
    EXPECT_FLOAT_EQ(s.x, 64);
    EXPECT_FLOAT_EQ(s.y, 48);
    EXPECT_FLOAT_EQ(s.radiusX, float(2 * 800.0 / 400 * 0.5 * 4));
    // Depth is stored in world units: 400 pixels * 0.01.
    EXPECT_FLOAT_EQ(s.depth, 4);
    EXPECT_FLOAT_EQ(s.opacity, 0.4f);
    EXPECT_FLOAT_EQ(s.color[1], float(effects::decodeDisplay(0.5)));
    EXPECT_FLOAT_EQ(s.glowSize, 30);
    EXPECT_FLOAT_EQ(s.glowStrength, 1.5f);
    EXPECT_FALSE(s.texture);

    // A sprite: white, the layer's opacity, and the card's extents.
    splats.clear();
    float ex = 0, ey = 0;
    // A card of 40 by 10 keeps its shape: the height's half extent is 0.5 * 10 / 40 = 0.125, a
    // quarter of the width's.
    detail::spriteExtents(40, 10, ex, ey);
    EXPECT_FLOAT_EQ(ey, 0.125f);
    const auto sprite = std::make_shared<ox3d::Texture>();
    l.particles.edit().glowIntensity = 0;
    detail::particleSplats(l, frame, 128, 96, ex, ey, sprite, splats);
    ASSERT_EQ(splats.size(), 4u);
    // A sprite brings its own colours, so the particle colour is left out, including its alpha of
    // 0.8, and the opacity is the layer's 0.5 alone.
    EXPECT_FLOAT_EQ(splats[0].color[1], 1);
    EXPECT_FLOAT_EQ(splats[0].opacity, 0.5f);
    EXPECT_FLOAT_EQ(splats[0].radiusY, splats[0].radiusX / 4);
    EXPECT_EQ(splats[0].glowStrength, 0);
    EXPECT_EQ(splats[0].texture, sprite);

    // Depth fade over a space stretched along z: opacity falls from near to far.
    core::SceneLayer deep = particleLayer(frame, 600);
    deep.particles.edit().count = 64;
    // Around a depth of 600 the space reaches from 400 to 800 pixels.
    deep.particles.edit().spaceDepth = 400;
    deep.particles.edit().depthFade = 0.75;
    deep.particles.edit().color.a = 1;
    splats.clear();
    detail::particleSplats(deep, frame, 128, 96, 0.5f, 0.5f, nullptr, splats);
    ASSERT_EQ(splats.size(), 64u);
    for (const Engine3D::Splat& p : splats) {
        // Back to pixels for the fade: opacity is 1 at 400, 0.625 at 600 and 0.25 at 800.
        const double d = p.depth * 100.0;
        EXPECT_NEAR(p.opacity, 1 - 0.75 * (d - 400) / 400, 1e-4) << d;
    }
    // Particles this faint are left out altogether, so the list stays empty and not filled with
    // splats that cannot be seen.
    deep.particles.edit().color.a = 0.001;
    splats.clear();
    detail::particleSplats(deep, frame, 128, 96, 0.5f, 0.5f, nullptr, splats);
    EXPECT_TRUE(splats.empty());
}

TEST(LayerParticles, ASpriteWithoutACardGivesNoParticles) {
    const core::SceneFrame frame = cameraFrame(64, 48);
    core::SceneLayer l = particleLayer(frame, 400);
    l.particles.edit().layer =
        std::make_shared<core::SceneLayer>(placedLayer(32, core::SceneKind::solid, frame, 0, 0, 0, 10, 10));
    Calls run;
    run.withCards = false;
    Engine3D engine(context());
    // The card is asked for once, and without it there is nothing to draw. The particles do not
    // fall back to plain dots.
    EXPECT_FALSE(engine.render({&l}, frame, 32, 24, true, run.callbacks(), 32, 24));
    EXPECT_EQ(run.cards, 1);
    run.withCards = true;
    // The same engine succeeds once the card arrives, so the failed attempt must not be
    // remembered.
    EXPECT_TRUE(engine.render({&l}, frame, 32, 24, true, run.callbacks(), 32, 24));
}

}  // namespace
}  // namespace oxle::render
