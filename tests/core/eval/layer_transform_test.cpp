/*
 * Checks the matrices that place a layer in its composition, from its own transform up through its
 * parents, and the cameras that project the result. Layers are described as small specs, turned
 * into a project and evaluated, and the outcome is compared with numbers worked out by hand.
 * Matrices are stored row by row and act on column vectors, so elements 3, 7 and 11 of a 4 by 4
 * matrix hold the translation. The shutter offset and the evaluation counter outlive a single
 * call, so the tests that use them set them just before the step they check.
 */
#include "core/eval/layer_transform.h"

#include "core/eval/property_eval.h"
#include "core/eval/scene_eval.h"
#include "core/eval/scene_readers.h"
#include "core/model/modifiers.h"
#include "support/project_builders.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

using testing::kComp;
using testing::kSecond;
using testing::projectWith;
using testing::property;

// Designated initialisers must name members in declaration order, so reordering these breaks the
// specs below. A parent of 0 means none, and properties missing from the transform take their
// defaults.
struct LayerSpec {
    std::uint64_t id = 0;
    LayerKind kind = LayerKind::Solid;
    std::uint64_t parent = 0;
    bool threeD = false;
    std::vector<Property> transform{};
};

Layer makeLayer(const LayerSpec& spec) {
    Layer layer;
    layer.id = ObjectId{spec.id};
    layer.kind = spec.kind;
    layer.parent = ObjectId{spec.parent};
    layer.threeD = spec.threeD;
    layer.in = Time{0};
    layer.out = Time{10 * kSecond};
    layer.transform = spec.transform;
    return layer;
}

// Takes the top three rows; the bottom row stays 0, 0, 0, 1 from the default identity matrix, as
// in a placement without perspective.
Mat4 rows(std::array<double, 12> top) {
    Mat4 m;
    for (std::size_t i = 0; i < 12; ++i) m.m[i] = top[i];
    return m;
}

void expectNear(const Mat4& got, const Mat4& want, double tolerance = 1e-9) {
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], tolerance) << "element " << i;
}

void expectNear(const Mat3& got, const Mat3& want, double tolerance = 1e-9) {
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], tolerance) << "element " << i;
}

struct WorldCase {
    const char* label;
    std::vector<LayerSpec> layers;  // the first one is the layer whose world is checked
    Mat4 expected;
};

TEST(LayerTransform, WorldMatricesMatchHandComputedOnes) {
    const double c30 = std::sqrt(3.0) / 2;
    // How the numbers arise: translation is position minus the scaled and turned anchor, 300 - (15
    // * c30 - 8) being about 295.01. A child at (10, 0) under a parent turned by 90 degrees moves
    // to (0, 10), then to (100, 60). Below a 200 percent grandparent, 10 + 5 becomes 30. For
    // cameras and lights the third column is the viewing direction. A light's columns keep length
    // 1 even under a scaled parent, although its position is scaled: 100 + 2 * 10 = 120.
    const std::vector<WorldCase> cases = {
        {"missing properties give the identity", {{.id = 2}}, Mat4{}},
        {"2D anchor, position, scale and rotation",
         {{.id = 2,
           .transform = {property("transform.anchorPoint", Vec2{10, 20}),
                         property("transform.position", Vec2{300, 200}), property("transform.scale", Vec2{150, 80}),
                         property("transform.rotation", 30.0)}}},
         rows({1.5 * c30, -0.4, 0, 300 - (15 * c30 - 8),    //
               0.75, 0.8 * c30, 0, 200 - (7.5 + 16 * c30),  //
               0, 0, 1, 0})},
        {"a 2D layer ignores z and the x and y turns",
         {{.id = 2,
           .transform = {property("transform.positionZ", 50.0), property("transform.rotationX", 90.0),
                         property("transform.scale", Vec2{150, 80})}}},
         rows({1.5, 0, 0, 0, 0, 0.8, 0, 0, 0, 0, 1, 0})},
        {"a 3D layer scales z by the root of the x and y scales",
         {{.id = 2,
           .threeD = true,
           .transform = {property("transform.positionZ", 50.0), property("transform.scale", Vec2{150, 80})}}},
         rows({1.5, 0, 0, 0, 0, 0.8, 0, 0, 0, 0, std::sqrt(1.2), 50})},
        {"x turn of a 3D layer",
         {{.id = 2, .threeD = true, .transform = {property("transform.rotationX", 90.0)}}},
         rows({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0})},
        {"y turn of a 3D layer",
         {{.id = 2, .threeD = true, .transform = {property("transform.rotationY", 90.0)}}},
         rows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0})},
        {"x turn is applied after the y turn",
         {{.id = 2,
           .threeD = true,
           .transform = {property("transform.rotationX", 90.0), property("transform.rotationY", 90.0)}}},
         rows({0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0})},
        {"a turned parent carries its child",
         {{.id = 2, .parent = 3, .transform = {property("transform.position", Vec2{10, 0})}},
          {.id = 3,
           .transform = {property("transform.position", Vec2{100, 50}), property("transform.rotation", 90.0)}}},
         rows({0, -1, 0, 100, 1, 0, 0, 60, 0, 0, 1, 0})},
        {"scales multiply down a chain of parents",
         {{.id = 2, .parent = 3, .transform = {property("transform.position", Vec2{5, 0})}},
          {.id = 3, .parent = 4, .transform = {property("transform.position", Vec2{10, 0})}},
          {.id = 4, .transform = {property("transform.scale", Vec2{200, 200})}}},
         rows({2, 0, 0, 30, 0, 2, 0, 0, 0, 0, 1, 0})},
        {"a missing parent is ignored",
         {{.id = 2, .parent = 99, .transform = {property("transform.position", Vec2{5, 6})}}},
         rows({1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 0})},
        {"a camera aimed along +x",
         {{.id = 2, .kind = LayerKind::Camera, .transform = {property("transform.pointOfInterest", Vec2{100, 0})}}},
         rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0})},
        {"a camera looking straight down the y axis takes x as its right axis",
         {{.id = 2, .kind = LayerKind::Camera, .transform = {property("transform.pointOfInterest", Vec2{0, 100})}}},
         rows({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0})},
        {"a camera on its point of interest looks along +z",
         {{.id = 2,
           .kind = LayerKind::Camera,
           .transform = {property("transform.position", Vec2{7, 8}),
                         property("transform.pointOfInterest", Vec2{7, 8})}}},
         rows({1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 0})},
        {"a light ignores scale and anchor but is rolled by its rotation",
         {{.id = 2,
           .kind = LayerKind::Light,
           .transform = {property("transform.position", Vec2{10, 20}), property("transform.positionZ", -30.0),
                         property("transform.pointOfInterest", Vec2{10, 20}),
                         property("transform.pointOfInterestZ", 70.0), property("transform.scale", Vec2{300, 300}),
                         property("transform.anchorPoint", Vec2{5, 5}), property("transform.rotation", 90.0)}}},
         rows({0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, -30})},
        {"a light follows a scaled parent's position with a unit orientation",
         {{.id = 2,
           .kind = LayerKind::Light,
           .parent = 3,
           .transform = {property("transform.position", Vec2{10, 0}),
                         property("transform.pointOfInterest", Vec2{10, 0}),
                         property("transform.pointOfInterestZ", 100.0)}},
          {.id = 3,
           .transform = {property("transform.position", Vec2{100, 0}), property("transform.scale", Vec2{200, 200})}}},
         rows({1, 0, 0, 120, 0, 1, 0, 0, 0, 0, 1, 0})},
    };
    for (const WorldCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Layer> layers;
        for (const LayerSpec& spec : c.layers) layers.push_back(makeLayer(spec));
        const Project project = projectWith(layers);
        expectNear(layerWorld(project, kComp, ObjectId{c.layers.front().id}, Time{}), c.expected);
    }
}

TEST(LayerTransform, AnchorLandsOnThePosition) {
    const Layer layer = makeLayer(
        {.id = 2,
         .transform = {property("transform.anchorPoint", Vec2{10, 20}), property("transform.position", Vec2{300, 200}),
                       property("transform.scale", Vec2{150, 80}), property("transform.rotation", 30.0)}});
    const Vec3 p = layerLocalMatrix(layer, Time{}).map(Vec3{10, 20, 0});
    EXPECT_NEAR(p.x, 300, 1e-9);
    EXPECT_NEAR(p.y, 200, 1e-9);
    // The same placement as an Affine2.
    const Affine2 a = layerMatrix(Vec2{10, 20}, Vec2{300, 200}, Vec2{150, 80}, 30);
    EXPECT_NEAR(a.map(Vec2{10, 20}).x, 300, 1e-9);
    EXPECT_NEAR(a.map(Vec2{10, 20}).y, 200, 1e-9);
    // Scaled and turned, the anchor (10, 20) is about (4.99, 21.36); taken from (300, 200) that
    // leaves this translation.
    EXPECT_NEAR(a.tx, 295.00961894323342, 1e-9);
    EXPECT_NEAR(a.ty, 178.64359353944898, 1e-9);
}

TEST(LayerTransform, FlatPlacementIgnoresDepth) {
    const Project project = projectWith({makeLayer(
        {.id = 2,
         .threeD = true,
         .transform = {property("transform.positionZ", 500.0), property("transform.rotationX", 45.0),
                       property("transform.position", Vec2{40, 30}), property("transform.scale", Vec2{50, 50})}})});
    Mat3 expected;
    expected.m = {0.5, 0, 40, 0, 0.5, 30, 0, 0, 1};
    expectNear(layerFlatPlace(project, kComp, ObjectId{2}, Time{}), expected);
    EXPECT_EQ(layerFlatPlace(project, kComp, ObjectId{9}, Time{}), Mat3{});
    EXPECT_EQ(layerFlatPlace(project, ObjectId{7}, ObjectId{2}, Time{}), Mat3{});
    EXPECT_EQ(layerWorld(project, ObjectId{7}, ObjectId{2}, Time{}), Mat4{});
}

TEST(LayerTransform, ParentCyclesEnd) {
    // Each layer adds 1 to x, so the resulting x counts the layers visited: 66 is the layer itself
    // plus 65 ancestors. Without a limit the two layers would lead to each other forever.
    const std::vector<Property> step = {property("transform.position", Vec2{1, 0})};
    const Project project = projectWith(
        {makeLayer({.id = 2, .parent = 3, .transform = step}), makeLayer({.id = 3, .parent = 2, .transform = step})});
    // The walk stops after the layer and 65 ancestors.
    const Mat4 w = layerWorld(project, kComp, ObjectId{2}, Time{});
    EXPECT_NEAR(w.m[3], 66, 1e-9);
    EXPECT_FALSE(isInParentChain(project, kComp, ObjectId{5}, ObjectId{2}));
    EXPECT_TRUE(isInParentChain(project, kComp, ObjectId{3}, ObjectId{2}));
}

// How often, on this thread, the counted position was worked out.
thread_local int tCountedAsked = 0;

TEST(LayerTransform, ChildrenWorkOutTheirParentOncePerEvaluationAndFollowItsEdits) {
    // A static local is initialised once per process, so repeating the test does not register the
    // modifier again.
    static const bool registered = [] {
        setExternalModifier("layertest.count", [](const Modifier&, const Property&, Value v, const ModifierTime&) {
            ++tCountedAsked;
            return v;
        });
        return true;
    }();
    ASSERT_TRUE(registered);
    Property counted = property("transform.position", Vec2{100, 50});
    counted.modifiers = {Modifier{"layertest.count", true, {}}};
    // The counted layer goes in first because the edits further down reach it as layers[0].
    std::vector<Layer> layers{makeLayer({.id = 2, .transform = {counted}})};
    for (std::uint64_t id = 3; id <= 12; ++id) {
        layers.push_back(makeLayer(
            {.id = id, .parent = 2, .transform = {property("transform.position", Vec2{static_cast<double>(id), 0})}}));
    }
    Project project = projectWith(layers);
    // The parent only shifts its children, so child 7 under a parent at 100 is expected at 107. A
    // failed ASSERT leaves this lambda, not the test.
    const auto expectChildrenAt = [&](const SceneFrame& frame, Vec2 parent) {
        ASSERT_EQ(frame.layers.size(), 11U);
        for (const SceneLayer& layer : frame.layers) {
            if (layer.id == ObjectId{2}) continue;
            SCOPED_TRACE(layer.id.value);
            const Vec2 at = layer.matrix.map({0, 0});
            EXPECT_NEAR(at.x, parent.x + static_cast<double>(layer.id.value), 1e-9);
            EXPECT_NEAR(at.y, parent.y, 1e-9);
        }
    };

    tCountedAsked = 0;
    expectChildrenAt(evaluate(project, kComp, Time{}), {100, 50});
    // Working the parent out anew for each child would take 11 calls: one for itself and ten for
    // the children.
    EXPECT_LE(tCountedAsked, 2) << "the parent itself, then once for all ten children";

    // Edited where it lies, between evaluations: the next one sees the edit.
    std::get<CompData>(project.items[0].data).layers[0].transform[0].value = Vec2{300, 70};
    // The edit went straight into the stored property, with no call announcing it, so a parent
    // matrix kept from the previous evaluation must not be used again.
    expectChildrenAt(evaluate(project, kComp, Time{}), {300, 70});
    EXPECT_NEAR(layerWorld(project, kComp, ObjectId{7}, Time{}).m[3], 307, 1e-9);
    // This time no full evaluation comes between the edit and the query: -10 + 7 = -3, where a
    // stale parent would give 307.
    std::get<CompData>(project.items[0].data).layers[0].transform[0].value = Vec2{-10, 5};
    EXPECT_NEAR(layerWorld(project, kComp, ObjectId{7}, Time{}).m[3], -3, 1e-9);

    // Another project at work in between, then this one again.
    const Project other = projectWith({makeLayer({.id = 2, .transform = {property("transform.position", Vec2{1, 1})}}),
                                       makeLayer({.id = 7, .parent = 2})});
    // Both projects use the same composition and layer ids, so a result remembered by id alone
    // would leak from one to the other. Layer 7 has no offset here and sits at its parent's x of
    // 1.
    EXPECT_NEAR(layerWorld(other, kComp, ObjectId{7}, Time{}).m[3], 1, 1e-9);
    expectChildrenAt(evaluate(project, kComp, Time{}), {-10, 5});
}

TEST(LayerTransform, ParentChainTest) {
    std::vector<Layer> layers;
    // Layer n hangs below layer n + 1, up to 101, so the number of steps is the ancestor's id
    // minus the layer's id.
    for (std::uint64_t id = 2; id <= 100; ++id) layers.push_back(makeLayer({.id = id, .parent = id + 1}));
    layers.push_back(makeLayer({.id = 101}));
    const Project project = projectWith(layers);
    struct Case {
        const char* label;
        ObjectId comp;
        std::uint64_t ancestor;
        std::uint64_t layer;
        bool expected;
    };
    // A layer counts as part of its own chain, but id 0 does not. The limit is inclusive: 69 - 5 =
    // 64 steps are followed, 70 - 5 = 65 are not. Ancestor 200 does not exist, so that walk runs
    // out at 101.
    const Case cases[] = {
        {"itself", kComp, 5, 5, true},
        {"direct parent", kComp, 6, 5, true},
        {"64 steps up", kComp, 69, 5, true},
        {"65 steps up is too far", kComp, 70, 5, false},
        {"a child is no ancestor", kComp, 5, 6, false},
        {"layer 0", kComp, 0, 0, false},
        {"missing composition", ObjectId{42}, 6, 5, false},
        {"missing layer", kComp, 6, 500, false},
        {"top of the chain", kComp, 200, 101, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(isInParentChain(project, c.comp, ObjectId{c.ancestor}, ObjectId{c.layer}), c.expected);
    }
}

TEST(LayerTransform, PureRotationDropsScaleAndShear) {
    Mat4 m = rows({0, -3, 0, 5, 2, 0, 0, 6, 0, 0, 4, 7});
    // The columns (0, 2, 0), (-3, 0, 0) and (0, 0, 4) shrink to length 1, and the translation 5,
    // 6, 7 is dropped.
    expectNear(pureRotation(m), rows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
    // A zero column becomes (0, 0, 1); a sheared second column is made orthogonal.
    m = rows({2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    // The first column (2, 0, 0) becomes (1, 0, 0); taking its share out of the second, (1, 1, 0),
    // leaves (0, 1, 0).
    expectNear(pureRotation(m), rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
}

TEST(SceneCamera, DefaultCameraShowsTheCompositionPlaneUnchanged) {
    const Project project = projectWith({});
    const CompData& comp = *project.comp(kComp);
    EXPECT_NEAR(defaultCameraZoom(comp), 2666.67, 0.01);
    const SceneCamera camera = sceneCamera(project, comp, Time{});
    EXPECT_EQ(camera.id, ObjectId{});
    EXPECT_EQ(camera.center, (Vec2{960, 540}));
    // The camera stands one zoom in front of the plane z = 0, so the scale there is zoom / zoom =
    // 1 and flat layers keep their pixels.
    EXPECT_NEAR(camera.position.z, -defaultCameraZoom(comp), 1e-9);
    EXPECT_TRUE(camera.bokeh);
    expectNear(camera.project(Mat4{}), Mat3{});
    expectNear(projectLayer(comp, Mat4{}), Mat3{});

    // A plane one zoom further away shows at half size around the centre.
    const Mat4 far = rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, defaultCameraZoom(comp)});
    const Vec2 p = camera.project(far).map(Vec2{0, 0});
    EXPECT_NEAR(p.x, 480, 1e-9);
    EXPECT_NEAR(p.y, 270, 1e-9);
    const Mat4 turned = rows({0.8, 0, 0.6, 10, 0, 1, 0, 20, -0.6, 0, 0.8, 300});
    expectNear(projectLayer(comp, turned), camera.project(turned));
}

TEST(SceneCamera, TheTopmostActiveVisibleCameraIsUsed) {
    auto camera = [](std::uint64_t id, double x) {
        Layer l = makeLayer(
            {.id = id,
             .kind = LayerKind::Camera,
             .transform = {property("transform.position", Vec2{x, 0}), property("transform.positionZ", -100.0),
                           property("transform.pointOfInterest", Vec2{x, 0})}});
        return l;
    };
    Layer later = camera(2, 1);
    later.in = Time{5 * kSecond};
    Layer hidden = camera(3, 2);
    hidden.visible = false;
    Layer active = camera(4, 3);
    // Values out of range are pulled in: zoom 0.5 is raised to 1, range 7 lowered to 2 and amount
    // -4 raised to 0. Type 0 turns bokeh off.
    active.contents = {property("camera.zoom", 0.5), property("camera.dof.enable", true),
                       property("camera.dof.range", std::int64_t{7}), property("camera.dof.type", std::int64_t{0}),
                       property("camera.dof.amount", -4.0)};
    Layer below = camera(5, 4);
    Layer solid = makeLayer({.id = 6});
    // The first layer in the list is the topmost. At one second camera 2 has not begun and camera
    // 3 is invisible, which leaves camera 4 ahead of camera 5.
    const Project project = projectWith({solid, later, hidden, active, below});
    const CompData& comp = *project.comp(kComp);

    const SceneCamera now = sceneCamera(project, comp, Time{kSecond});
    EXPECT_EQ(now.id, ObjectId{4});
    EXPECT_EQ(now.position, (Vec3{3, 0, -100}));
    EXPECT_EQ(now.zoom, 1);
    EXPECT_TRUE(now.depthOfField);
    EXPECT_EQ(now.dofRange, 2);
    EXPECT_FALSE(now.bokeh);
    EXPECT_EQ(now.focusDistance, 1);  // defaults to the zoom
    EXPECT_EQ(now.blurAmount, 0);
    expectNear(now.view * now.world, Mat4{});

    // From five seconds on camera 2 is active too and, lying higher, takes over.
    EXPECT_EQ(sceneCamera(project, comp, Time{6 * kSecond}).id, ObjectId{2});
}

TEST(SceneCamera, MotionBlurSamplesBelongToTheirFrame) {
    Layer cam =
        makeLayer({.id = 2, .kind = LayerKind::Camera, .transform = {property("transform.pointOfInterestZ", 10.0)}});
    cam.out = Time{kSecond};
    Property moving = property("transform.position", Vec2{0, 0});
    // x runs from 0 to kSecond in kSecond ticks, so the camera's x reads as the tick at which it
    // was evaluated.
    moving.keys = {Keyframe{Time{0}, Vec2{0, 0}}, Keyframe{Time{kSecond}, Vec2{kSecond, 0}}};
    cam.transform.push_back(moving);
    const Project project = projectWith({cam});
    const CompData& comp = *project.comp(kComp);

    // A sample just after the out point of a frame inside the span.
    const Time previous = tShutterOffset;
    // The sample at kSecond + 50 is 100 ticks past its frame at kSecond - 50. That frame lies
    // before the out point, so the camera still counts, but its position is read at tick kSecond -
    // 1.
    tShutterOffset = Time{100};
    const SceneCamera sampled = sceneCamera(project, comp, Time{kSecond + 50});
    // The offset outlives this test, and the last check needs it gone: without it the same time
    // lies past the out point and the default camera is returned.
    tShutterOffset = previous;
    EXPECT_EQ(sampled.id, ObjectId{2});
    EXPECT_NEAR(sampled.position.x, kSecond - 1, 1e-3);  // evaluated at its last tick
    EXPECT_EQ(sceneCamera(project, comp, Time{kSecond + 50}).id, ObjectId{});
}

TEST(SceneCamera, OrbitCameraLooksAtItsTarget) {
    const CompData comp;
    const Vec3 target{960, 540, 0};
    const SceneCamera front = orbitCamera(comp, target, 0, 0, 1000);
    EXPECT_EQ(front.id, ObjectId{});
    expectNear(front.world, rows({1, 0, 0, 960, 0, 1, 0, 540, 0, 0, 1, -1000}));
    EXPECT_EQ(front.zoom, defaultCameraZoom(comp));

    // A quarter turn moves the camera from 1000 in front of the target to 1000 beside it, 960 +
    // 1000 = 1960, and the target stays in the middle of the view at depth 1000.
    const SceneCamera side = orbitCamera(comp, target, 90, 0, 1000);
    const Vec3 seen = side.view.map(target);
    EXPECT_NEAR(seen.x, 0, 1e-9);
    EXPECT_NEAR(seen.y, 0, 1e-9);
    EXPECT_NEAR(seen.z, 1000, 1e-9);
    EXPECT_NEAR(side.position.x, 1960, 1e-9);

    const SceneCamera above = orbitCamera(comp, target, 0, 90, 0.25);  // the distance is at least 1
    EXPECT_NEAR(above.position.y, 539, 1e-9);
    EXPECT_NEAR(above.view.map(target).z, 1, 1e-9);
}

TEST(LayerTransform, LettersOf3DTextAreProjectedThroughTheKeptCamera) {
    const Project project = projectWith({});
    const CompData& comp = *project.comp(kComp);
    SceneLayer text;
    // Without a kept camera there is nothing to project through, and the call returns no matrix
    // instead of a flat placement.
    EXPECT_FALSE(letterToComp(text, Vec2{1, 2}, oxta::CharState{}).has_value());

    text.text.edit().camera = std::make_shared<SceneCamera>(sceneCamera(project, comp, Time{}));
    const auto placed = letterToComp(text, Vec2{100, 50}, oxta::CharState{});
    ASSERT_TRUE(placed.has_value());
    const Vec2 origin = placed->map(Vec2{0, 0});
    EXPECT_NEAR(origin.x, 100, 1e-9);
    EXPECT_NEAR(origin.y, 50, 1e-9);

    oxta::CharState moved;
    moved.x = -10;
    moved.z = defaultCameraZoom(comp);  // twice as far from the camera: half way to the centre
    const Vec2 far = letterToComp(text, Vec2{10, 0}, moved)->map(Vec2{0, 0});
    EXPECT_NEAR(far.x, 480, 1e-9);
    EXPECT_NEAR(far.y, 270, 1e-9);

    oxta::CharState behind;
    // This leaves the letter half a unit in front of the camera: still a positive depth, yet too
    // near to be projected.
    behind.z = -defaultCameraZoom(comp) + 0.5;
    EXPECT_FALSE(letterToComp(text, Vec2{0, 0}, behind).has_value());
}

EffectInstance joint(const char* effect, std::vector<Property> params) {
    EffectInstance e;
    e.id = ObjectId{50};
    e.effect = effect;
    e.params = std::move(params);
    return e;
}

TEST(LayerTransform, JointEnds) {
    Project project = projectWith({makeLayer({.id = 2, .transform = {property("transform.position", Vec2{100, 100})}}),
                                   makeLayer({.id = 3,
                                              .transform = {property("transform.position", Vec2{400, 300}),
                                                            property("transform.anchorPoint", Vec2{5, 5})}})});
    CompData& comp = *project.comp(kComp);
    comp.frameRate = FrameRate{30, 1};
    // A reference into the layer list: adding a layer to the composition after this line could
    // leave it dangling.
    const Layer& layer = comp.layers[0];
    using Ends = std::optional<std::pair<Vec2, Vec2>>;

    // With 0 as the joined layer, the line ends at the free target point. The start is the joint's
    // point (10, 0) in layer space; the layer sits at (100, 100), which gives (110, 100).
    const EffectInstance toTarget = joint("oxle.physicsSpring", {property("joint.spring.point", Vec2{10, 0}),
                                                                 property("joint.spring.to", std::int64_t{0}),
                                                                 property("joint.spring.target", Vec2{500, 500})});
    EXPECT_EQ(jointEnds(comp, layer, toTarget, Time{}), (Ends{{Vec2{110, 100}, Vec2{500, 500}}}));

    // Joined to a layer, the line ends on that layer's anchor: (5, 5) maps to its position (400,
    // 300), whereas its origin would give (395, 295).
    const EffectInstance toLayer = joint("oxle.physicsRope", {property("joint.rope.to", std::int64_t{3})});
    EXPECT_EQ(jointEnds(comp, layer, toLayer, Time{}), (Ends{{Vec2{100, 100}, Vec2{400, 300}}}));

    struct Refused {
        const char* label;
        EffectInstance effect;
    };
    // A joined layer of 0 is accepted for the spring above but not for a pin. The blur carries a
    // valid rope parameter, which shows that the effect's name decides and not its parameters.
    const Refused refused[] = {
        {"joined to a missing layer", joint("oxle.physicsRope", {property("joint.rope.to", std::int64_t{77})})},
        {"a pin joined to nothing", joint("oxle.physicsPin", {property("joint.pin.to", std::int64_t{0})})},
        {"not a joint", joint("oxle.gaussianBlur", {property("joint.rope.to", std::int64_t{3})})},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.label);
        EXPECT_FALSE(jointEnds(comp, layer, r.effect, Time{}).has_value());
    }
    EffectInstance off = toLayer;
    off.enabled = false;
    EXPECT_FALSE(jointEnds(comp, layer, off, Time{}).has_value());

    // Broken from frame 10 on.
    EffectInstance breaking = toTarget;
    breaking.params.push_back(property("joint.spring.break", true));
    breaking.params.push_back(property("joint.spring.breakFrame", 10.0));
    EXPECT_TRUE(jointEnds(comp, layer, breaking, frameTime(9, comp.frameRate)).has_value());
    EXPECT_FALSE(jointEnds(comp, layer, breaking, frameTime(10, comp.frameRate)).has_value());
    // Index 3 is the break switch, pushed after the three spring parameters. With it off, the
    // frame number left behind has no effect.
    breaking.params[3].value = false;
    EXPECT_TRUE(jointEnds(comp, layer, breaking, frameTime(10, comp.frameRate)).has_value());
}

TEST(LayerTransform, JointLinePath) {
    // A line half a unit long has no room for a coil and stays straight even though one is asked
    // for.
    EXPECT_EQ(jointLinePath({0, 0}, {0.5, 0}, true).v.size(), 2u);
    const Path straight = jointLinePath({1, 2}, {30, 40}, false);
    ASSERT_EQ(straight.v.size(), 2u);
    EXPECT_FALSE(straight.closed);
    EXPECT_EQ(straight.v[1], (PathVertex{30, 40, 0, 0, 0, 0, 0}));

    const Path coil = jointLinePath({0, 0}, {100, 0}, true);
    // Two straight ends of 12 leave 76 for the coil, cut into 96 steps: 97 vertices plus the start
    // and the end make 99.
    ASSERT_EQ(coil.v.size(), 99u);
    EXPECT_NEAR(coil.v[1].x, 12, 1e-9);
    EXPECT_NEAR(coil.v[1].y, 0, 1e-9);
    // Three steps in, x is 12 + 76 * 3 / 96 = 14.375. Three steps make a quarter turn, so a full
    // turn takes 12 and the coil has 8 turns.
    EXPECT_NEAR(coil.v[4].x, 12 + 76.0 * 3 / 96, 1e-9);
    EXPECT_NEAR(coil.v[4].y, 10, 1e-9);  // a quarter turn: full amplitude to the left of the line
    EXPECT_NEAR(coil.v[97].x, 88, 1e-9);
    EXPECT_EQ(coil.v[98], (PathVertex{100, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace oxle::core
