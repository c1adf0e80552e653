/*
 * Checks the proximity, track and polyline modifiers, which take their result from another layer,
 * where that link gets difficult: depth, parents, layers that point at each other and targets that
 * can't be used. A test builds its own scene, adds the layers, attaches the modifier and then
 * writes its settings at index 0, so the modifier has to be there first. The results are read back
 * through scene evaluation, not from the evaluators directly. Expected numbers follow from the
 * scene's fixed set-up: solids start at (960, 540) and the tracked footage moves, turns and grows
 * by a known amount a frame.
 */
#include "modifiers/layer_modifiers.h"

#include "core/eval/layer_transform.h"
#include "modifiers/modifier_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace oxle::modifiers {
namespace {

using core::ObjectId;
using core::Vec2;
using testing::key;
using testing::ModifierScene;

// Settings that name a layer hold a plain 64-bit integer, so ids are converted before they are
// stored.
std::int64_t idOf(ObjectId id) { return static_cast<std::int64_t>(id.value); }

TEST(Proximity, PushAwayMovesTheLayerOutOfTheRadius) {
    ModifierScene scene;
    const ObjectId target = scene.solid("Target");
    const ObjectId layer = scene.solid();
    scene.set(layer, "transform.position", Vec2{1060, 500});
    scene.modify(layer, "transform.position", "proximity");
    scene.set(layer, "transform.position", 0, "proximity.target", idOf(target));
    scene.set(layer, "transform.position", 0, "proximity.mode", std::int64_t{1});
    // With no falloff the push is not softened, so the layer lands right on the radius.
    scene.set(layer, "transform.position", 0, "proximity.falloff", 0.0);
    // 480 px (a quarter of the width) from the target, on the line through both.
    const Vec2 p = scene.point(layer, "transform.position", 1);
    EXPECT_NEAR(std::hypot(p.x - 960, p.y - 540), 480, 1e-6);
    // The layer starts (100, -40) from the target, about 108 px away. An unchanged ratio of -0.4
    // shows that it moved along that line.
    EXPECT_NEAR((p.y - 540) / (p.x - 960), -40.0 / 100, 1e-9);
    // Outside the radius it stays.
    scene.set(layer, "transform.position", Vec2{1600, 540});
    // 640 px from the target is beyond the 480 px radius, so the value must come back exactly,
    // without a tolerance.
    EXPECT_EQ(scene.point(layer, "transform.position", 1), (Vec2{1600, 540}));
}

TEST(Proximity, PushAwayMovesA3DLayerInDepth) {
    ModifierScene scene;
    const ObjectId target = scene.solid("Target");
    const ObjectId layer = scene.solid();
    for (const ObjectId l : {target, layer}) ASSERT_TRUE(scene.doc.setLayerThreeD(scene.comp, l, true, core::Time{}));
    // Both layers share the same x and y, so depth is the only direction to push in: x and y stay
    // and z goes from -100 to -480.
    scene.set(layer, "transform.positionZ", -100.0);
    scene.modify(layer, "transform.position", "proximity");
    scene.set(layer, "transform.position", 0, "proximity.target", idOf(target));
    scene.set(layer, "transform.position", 0, "proximity.mode", std::int64_t{1});
    scene.set(layer, "transform.position", 0, "proximity.falloff", 0.0);
    EXPECT_EQ(scene.point(layer, "transform.position", 1), (Vec2{960, 540}));
    EXPECT_NEAR(scene.depth(layer, 1), -480, 1e-6);
}

TEST(Proximity, NoTargetLeavesTheValue) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.rotation", "proximity");
    scene.set(layer, "transform.rotation", 0, "proximity.amount", 30.0);
    // No layer, the layer itself, an id that no layer here has and a negative one. The layer is at
    // distance 0 from itself, so taking it as a target would show up as a rotation.
    for (const std::int64_t target : {std::int64_t{0}, idOf(layer), std::int64_t{999}, std::int64_t{-4}}) {
        scene.set(layer, "transform.rotation", 0, "proximity.target", target);
        EXPECT_EQ(scene.number(layer, "transform.rotation", 1), 0) << target;
    }
}

TEST(Proximity, LayersPushingEachOtherAwaySettle) {
    ModifierScene scene;
    const ObjectId a = scene.solid("A");
    const ObjectId b = scene.solid("B");
    scene.set(a, "transform.position", Vec2{900, 540});
    scene.set(b, "transform.position", Vec2{1000, 540});
    // A's position depends on B's and B's on A's, so evaluation has to break the circle. Falloff
    // keeps its default, which is why only the directions are checked below and not the distances.
    for (const auto& [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
        scene.modify(self, "transform.position", "proximity");
        scene.set(self, "transform.position", 0, "proximity.target", idOf(other));
        scene.set(self, "transform.position", 0, "proximity.mode", std::int64_t{1});
    }
    const Vec2 first = scene.point(a, "transform.position", 1);
    EXPECT_TRUE(std::isfinite(first.x) && std::isfinite(first.y));
    EXPECT_LT(first.x, 900) << "pushed away from B";
    // Compared exactly: a second reading must not build on what the first one left behind.
    EXPECT_EQ(scene.point(a, "transform.position", 1), first);
    EXPECT_GT(scene.point(b, "transform.position", 1).x, 1000);
}

TEST(Track, TurnsAndScalesWhenTheTrackerTracksThem) {
    ModifierScene scene;
    const ObjectId tracked = scene.trackedFootage();
    const ObjectId layer = scene.solid();
    for (const char* match : {"transform.rotation", "transform.scale"}) {
        scene.modify(layer, match, "track");
        scene.set(layer, match, 0, "track.layer", idOf(tracked));
    }
    // 2 s is 60 frames: half a degree a frame makes 30 degrees, and 1 % a frame makes a factor of
    // 1.6, which takes the scale from 100 to 160.
    EXPECT_NEAR(scene.number(layer, "transform.rotation", 2), 30, 1e-3);
    const Vec2 s = scene.point(layer, "transform.scale", 2);
    EXPECT_NEAR(s.x, 160, 1e-3);
    EXPECT_NEAR(s.y, 160, 1e-3);
    // Tracking position alone drives no rotation.
    const core::PropertyRef mode{scene.comp, tracked,
                                 core::trackerOf(*scene.doc.project.layer(scene.comp, tracked))->id, "tracker.mode"};
    // The tracked footage is set up with mode 1. The samples still hold their angles after the
    // switch to 0, so it is the mode that must stop them from turning the layer.
    ASSERT_TRUE(scene.doc.setValue(mode, std::int64_t{0}, {}));
    EXPECT_EQ(scene.number(layer, "transform.rotation", 2), 0);
}

TEST(Track, MovesAChildInItsParentsSpace) {
    ModifierScene scene;
    const ObjectId tracked = scene.trackedFootage();
    const ObjectId parent = scene.solid("Parent");
    scene.set(parent, "transform.scale", Vec2{200, 200});
    const ObjectId layer = scene.solid();
    ASSERT_TRUE(scene.doc.setLayerParent(scene.comp, layer, parent, core::Time{}));
    // Read after parenting and before the modifier is added, so whatever parenting does to the
    // position drops out of the difference.
    const Vec2 start = scene.point(layer, "transform.position", 1);
    scene.modify(layer, "transform.position", "track");
    scene.set(layer, "transform.position", 0, "track.layer", idOf(tracked));
    const Vec2 moved = scene.point(layer, "transform.position", 1);
    // At 1 s the track has moved (60, 30) px; the parent's 200 % scale halves that in the child's
    // own coordinates.
    EXPECT_NEAR(moved.x - start.x, 30, 1e-3) << "60 px in the composition, 30 in the parent";
    EXPECT_NEAR(moved.y - start.y, 15, 1e-3);
}

struct PolylineScene : ModifierScene {
    // The base class is constructed first, so the composition already exists when this solid is
    // added to it.
    ObjectId layer = solid();

    // Puts position and rotation on the same path at the same progress in percent. Settings go to
    // index 0, so call it once a scene, before other modifiers are added to those properties.
    ObjectId follow(core::Path path, double progress) {
        const ObjectId line = doc.addPathLayer(comp, "Line", std::move(path), 0);
        for (const char* match : {"transform.position", "transform.rotation"}) {
            modify(layer, match, "polyline");
            set(layer, match, 0, "polyline.layer", idOf(line));
            set(layer, match, 0, "polyline.progress", progress);
        }
        return line;
    }
};

TEST(Polyline, TravelsAlongThePathAndTurnsWithIt) {
    PolylineScene scene;
    core::Path down;
    down.v = {core::PathVertex{500, 100}, core::PathVertex{500, 900}};
    scene.follow(down, 25);
    const Vec2 p = scene.point(scene.layer, "transform.position", 1);
    EXPECT_NEAR(p.x, 500, 1e-9);
    // A quarter of the 800 px line is 200 px, so y is 300. The y axis points down, which makes
    // this heading 90 degrees.
    EXPECT_NEAR(p.y, 300, 1e-9);
    EXPECT_NEAR(scene.number(scene.layer, "transform.rotation", 1), 90, 1e-6);
}

TEST(Polyline, AClosedPathWrapsRound) {
    PolylineScene scene;
    core::Path square;
    square.closed = true;
    square.v = {core::PathVertex{100, 100}, core::PathVertex{500, 100}, core::PathVertex{500, 500},
                core::PathVertex{100, 500}};
    // 125 % wraps to 25 % of the 1600 px outline, or 400 px, exactly the second corner. If the
    // closing edge were left out of the length, the point would fall short of it.
    scene.follow(square, 125);
    const Vec2 p = scene.point(scene.layer, "transform.position", 1);
    EXPECT_NEAR(p.x, 500, 1e-9);
    EXPECT_NEAR(p.y, 100, 1e-9);
}

TEST(Polyline, AChildLandsOnThePathInTheComposition) {
    PolylineScene scene;
    const ObjectId parent = scene.solid("Parent");
    scene.set(parent, "transform.position", Vec2{300, 200});
    scene.set(parent, "transform.rotation", 30.0);
    ASSERT_TRUE(scene.doc.setLayerParent(scene.comp, scene.layer, parent, core::Time{}));
    core::Path across;
    across.v = {core::PathVertex{200, 700}, core::PathVertex{1200, 700}};
    scene.follow(across, 50);
    const Vec2 p = scene.point(scene.layer, "transform.position", 1);
    // The position is in the parent's space, so it is mapped through the parent's transform at the
    // same time before it is compared with the path's midpoint, (700, 700).
    const core::Vec3 inComp =
        core::layerWorld(scene.doc.project, scene.comp, parent, core::fromSeconds(1)).map({p.x, p.y, 0});
    EXPECT_NEAR(inComp.x, 700, 1e-6);
    EXPECT_NEAR(inComp.y, 700, 1e-6);
}

TEST(Polyline, ALayerWithoutAPathLeavesTheValue) {
    PolylineScene scene;
    const ObjectId other = scene.solid("Other");
    scene.modify(scene.layer, "transform.position", "polyline");
    // No layer, the layer itself and a solid, none of which offers a path to follow, so the solid
    // stays at its centred position.
    for (const std::int64_t target : {std::int64_t{0}, idOf(scene.layer), idOf(other)}) {
        scene.set(scene.layer, "transform.position", 0, "polyline.layer", target);
        EXPECT_EQ(scene.point(scene.layer, "transform.position", 1), (Vec2{960, 540})) << target;
    }
}

}  // namespace
}  // namespace oxle::modifiers
