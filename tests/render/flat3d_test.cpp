/*
 * Renders small compositions on the flat engine and reads single pixels to check how planes in
 * camera space are ordered, split, cut and blurred. A test builds a frame, puts layers into it
 * with planeLayer, renders it with a new Renderer and compares pixels at places worked out by hand
 * from screen = middle + zoom * x / z. Where the picture can't tell how a layer was handled, a
 * fake effect records its encode calls: their number shows the pieces, their scale the size drawn
 * at. The zoom must be final before planeLayer runs, because that projects the layer's matrix at
 * once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/eval/particles.h"
#include "render/flat3d_fixture.h"
#include "render/render_fixture.h"
#include "render/renderer.h"

namespace oxle::render {
namespace {

using namespace testing;
using gpu::Float4;

// The core colours go into layers, the Float4 values are compared with rendered pixels. Their
// channels are just 0 and 1, which stay the same in linear light, so both sets can share their
// numbers.
const core::Color kFlat3dRedColor{1, 0, 0, 1};
const core::Color kFlat3dGreenColor{0, 1, 0, 1};
const core::Color kFlat3dWhiteColor{1, 1, 1, 1};
const Float4 kFlat3dRed{1, 0, 0, 1};
const Float4 kFlat3dGreen{0, 1, 0, 1};
const Float4 kClear{0, 0, 0, 0};

// Adds one for a call whose effect id matches. The splitting tests read the result as the number
// of pieces a layer was drawn in.
std::size_t callsOf(const std::vector<EncodeCall>& calls, const std::string& id) {
    std::size_t n = 0;
    for (const EncodeCall& c : calls) n += c.effect.effect == id;
    return n;
}

// At depth 400 a layer 100 wide covers columns 37.5 to 62.5, at depth 200 columns 25 to 75, so
// pixel (50, 50) lies in both and shows the one drawn last. Different depths must win over the
// order in frame.layers; equal depths must leave that order as it is.
TEST(Flat3D, ParallelLayersDrawFarToNearAndCoplanarOnesInRunOrder) {
    struct Case {
        const char* name;
        double redZ, greenZ;
        bool redFirst;
        Float4 want;
    };
    // Within a pair only the run order is swapped: green must win both times at depths 400 and
    // 200, while the winner must change with the order when both lie at 200.
    const Case cases[] = {
        {"near layer last", 400, 200, true, kFlat3dGreen},
        {"near layer first", 400, 200, false, kFlat3dGreen},
        {"coplanar, green last", 200, 200, true, kFlat3dGreen},
        {"coplanar, red last", 200, 200, false, kFlat3dRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SceneFrame frame = flatFrame(100, 100);
        const core::SceneLayer red = planeLayer(frame, solid(0, 0, 100, 100, kFlat3dRedColor), {0, 0, c.redZ}, 0);
        const core::SceneLayer green = planeLayer(frame, solid(0, 0, 100, 100, kFlat3dGreenColor), {0, 0, c.greenZ}, 0);
        frame.layers = c.redFirst ? std::vector{red, green} : std::vector{green, red};
        Renderer r(context());
        expectPixel(r.render(frame, viewOf(100, 100)), 50, 50, c.want);
    }
}

// Both planes pass through the line x = 0, z = 300, so neither is wholly in front and one has to
// be cut there. The layer first in run order stays whole and the other is drawn in two pieces;
// swapping the order swaps the counts but not the picture.
TEST(Flat3D, CrossingLayersSplitTheOneNotAtTheRootWhereTheyOverlapOnScreen) {
    for (const bool redFirst : {true, false}) {
        SCOPED_TRACE(redFirst ? "red first" : "green first");
        core::SceneFrame frame = flatFrame(100, 100);
        // An X seen from above: red's left half lies behind green's.
        core::SceneLayer red = planeLayer(frame, solid(0, 0, 200, 100, kFlat3dRedColor), {0, 0, 300}, 30);
        core::SceneLayer green = planeLayer(frame, solid(0, 0, 200, 100, kFlat3dGreenColor), {0, 0, 300}, -30);
        // Two effect ids, so that the calls recorded in one shared list can be told apart by
        // layer.
        red.effects = {effectOf("count.red")};
        green.effects = {effectOf("count.green")};
        frame.layers = redFirst ? std::vector{red, green} : std::vector{green, red};
        Renderer r(context());
        std::vector<EncodeCall> calls;
        // The fakes write into the list while render runs, so they have to be added and pointed at
        // it before that call.
        addFake(r, "count.red")->calls = &calls;
        addFake(r, "count.green")->calls = &calls;
        const canvas::Image image = r.render(frame, viewOf(100, 100));
        // At column 30, x / z is -0.2. That ray meets red at about z = 339 and green at about z =
        // 269, so green is in front; column 70 is the mirror image.
        expectPixel(image, 30, 50, kFlat3dGreen, 1e-3f);
        expectPixel(image, 70, 50, kFlat3dRed, 1e-3f);
        EXPECT_EQ(callsOf(calls, redFirst ? "count.red" : "count.green"), 1u);
        EXPECT_EQ(callsOf(calls, redFirst ? "count.green" : "count.red"), 2u);
    }
}

// Crossing planes alone must not cause a cut. Where the layers share no screen area either order
// gives the right picture, and a cut would only encode an effect a second time.
TEST(Flat3D, CrossingLayersApartOnScreenStayWhole) {
    core::SceneFrame frame = flatFrame(100, 100);
    // The planes cross, but one layer lies above the picture's middle and
    // the other below it.
    core::SceneLayer red = planeLayer(frame, solid(0, 0, 200, 100, kFlat3dRedColor), {0, -150, 300}, 30);
    // At depth 300 a centre 150 up or down and a height of 100 give rows -17 to 17 for red and 83
    // to 117 for green, so rows 5 and 95 show one layer each.
    core::SceneLayer green = planeLayer(frame, solid(0, 0, 200, 100, kFlat3dGreenColor), {0, 150, 300}, -30);
    red.effects = {effectOf("count.red")};
    green.effects = {effectOf("count.green")};
    frame.layers = {red, green};
    Renderer r(context());
    std::vector<EncodeCall> calls;
    addFake(r, "count.red")->calls = &calls;
    addFake(r, "count.green")->calls = &calls;
    const canvas::Image image = r.render(frame, viewOf(100, 100));
    EXPECT_EQ(callsOf(calls, "count.red"), 1u);
    EXPECT_EQ(callsOf(calls, "count.green"), 1u);
    expectPixel(image, 50, 5, kFlat3dRed, 1e-3f);
    expectPixel(image, 50, 95, kFlat3dGreen, 1e-3f);
}

// A layer that reaches behind the camera can't be projected as a whole, because x / z changes sign
// at z = 0. The first part checks that such a layer keeps its visible side, the table below that
// nothing is left of layers with no visible part.
TEST(Flat3D, TheNearPlaneCutsLayersIntoCardsAndDropsWhatLiesBehindIt) {
    core::SceneFrame frame = flatFrame(100, 100);
    // Turned 60 degrees about y around a point 50 pixels ahead: its right
    // half reaches behind the camera.
    core::SceneLayer crossing = planeLayer(frame, solid(0, 0, 400, 100, kFlat3dWhiteColor), {0, 0, 50}, 60);
    // Along the layer z = 50 - 0.866 * u, so depth 0 is reached about 58 pixels right of the turn
    // centre, while the layer runs on to 200.
    crossing.effects = {effectOf("count")};
    frame.layers = {crossing};
    Renderer r(context());
    std::vector<EncodeCall> calls;
    addFake(r, "count")->calls = &calls;
    const canvas::Image image = r.render(frame, viewOf(100, 100));
    // The cut layer is still encoded just once. This has to be an ASSERT, since calls[0] is read
    // next and must exist.
    ASSERT_EQ(calls.size(), 1u);
    // A card at the largest scale, whatever the projection would ask for.
    EXPECT_NEAR(calls[0].scale, 4.0, 1e-9);
    // The layer point 100 left of the turn centre lands at (13.4, 50).
    expectPixel(image, 13, 50, {1, 1, 1, 1}, 1e-3f);

    struct Case {
        const char* name;
        double z, angle;
        double scaleY;
    };
    // Without the cut the first two would fill pixels: at z = 0.5 the layer is magnified 200
    // times, and z = -200 would project it mirrored onto columns 25 to 75. The other two have no
    // area on screen, one being seen along its plane, the other flattened to a line by scaleY 0.
    const Case gone[] = {
        {"wholly behind the near plane", 0.5, 0, 1},
        {"behind the camera", -200, 0, 1},
        {"edge-on", 200, 90, 1},
        {"degenerate", 200, 0, 0},
    };
    for (const Case& c : gone) {
        SCOPED_TRACE(c.name);
        core::SceneFrame f = flatFrame(100, 100);
        core::SceneLayer layer =
            planeLayer(f, solid(0, 0, 100, 100, kFlat3dWhiteColor), {0, 0, c.z}, c.angle, c.scaleY);
        layer.effects = {effectOf("count")};
        f.layers = {layer};
        Renderer q(context());
        std::vector<EncodeCall> seen;
        addFake(q, "count")->calls = &seen;
        const canvas::Image picture = q.render(f, viewOf(100, 100));
        for (const auto& [x, y] : {std::pair{50, 50}, {10, 50}, {90, 50}, {50, 10}, {50, 90}})
            expectPixel(picture, x, y, kClear, 1e-4f);
        // The cosine of 90 degrees comes out as a tiny number, not 0, so the edge-on layer is not
        // exactly degenerate. For it only the empty picture is required; the others must not even
        // encode their effect.
        if (c.angle == 0) { EXPECT_TRUE(seen.empty()); }
    }
}

// The recorded scale tells the two ways apart: a projected layer is drawn at its size on screen,
// 600 / 100 = 6, while a card stops at 4. The three cases use the same kind of fake, so only the
// effect id and the backdrop flag can make the difference.
TEST(Flat3D, LayerStylesThatDoNotReadTheBackdropMakeTheLayerACard) {
    struct Case {
        const char* name;
        const char* effect;
        bool backdrop;
        double scale;
    };
    // The layer is magnified 6 times on screen; cards stop at 4.
    const Case cases[] = {
        {"plain effect: projected", "count", false, 6},
        {"style without backdrop: card", "oxle.dropShadow", false, 4},
        {"style reading the backdrop: projected", "oxle.dropShadow", true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SceneFrame frame = flatFrame(100, 100);
        frame.camera.zoom = 600;
        core::SceneLayer layer = planeLayer(frame, solid(0, 0, 10, 10, kFlat3dWhiteColor), {0, 0, 100}, 0);
        layer.effects = {effectOf(c.effect)};
        frame.layers = {layer};
        Renderer r(context());
        std::vector<EncodeCall> calls;
        FakeEffect* fake = addFake(r, c.effect);
        fake->calls = &calls;
        fake->backdrop = c.backdrop;
        const canvas::Image image = r.render(frame, viewOf(100, 100));
        // Only the first call's scale is checked, so the number of calls is left open.
        ASSERT_FALSE(calls.empty());
        EXPECT_NEAR(calls[0].scale, c.scale, 1e-6);
        expectPixel(image, 50, 50, {1, 1, 1, 1}, 1e-3f);
    }
}

TEST(Flat3D, AParticleLayerIsOrderedButNeverSplit) {
    core::SceneLayer cloud = particleLayer({1, 1, 1, 1}, 1);
    cloud.opacity = 0.5;
    cloud.particles.edit().spaceWidth = cloud.particles.edit().spaceHeight = 200;
    // With no depth here and no turbulence from particleLayer, the particle lies in the layer's
    // own plane.
    cloud.particles.edit().spaceDepth = 0;
    const core::ParticlePoint p = core::particlePoint(cloud.particles, 0);
    // The particle lands 150 ahead of the camera. A small red layer off to
    // the right tilts its plane across the particle layer's along x = cross,
    // between the particle and the particle layer's far side: split there,
    // the particles would be drawn twice.
    const double cross = std::max(0.0, -p.x) + 20;
    // Since cross is at least 20, red stays off the tested pixel: at cross = 20 its left edge lies
    // at x = 2.7, z = 160, which is column 51.7.
    ASSERT_LT(cross, 150);
    const auto drawn = [&](bool crossing) {
        core::SceneFrame frame = flatFrame(100, 100);
        core::SceneLayer particles = cloud;
        // Moving the layer back by the particle's own offset puts the dot at (0, 0, 150), so pixel
        // (50, 50) shows it wherever it was generated.
        particles.world = translation(-p.x, -p.y, 150);
        particles.matrix = frame.camera.project(particles.world);
        frame.layers = {particles};
        // Red goes first in run order, the place whose layer stays whole when two cross, so the
        // particle layer would be the one to be cut.
        if (crossing)
            frame.layers.insert(frame.layers.begin(),
                                planeLayer(frame, solid(0, 0, 40, 40, kFlat3dRedColor), {cross, 0, 150}, 30));
        Renderer r(context());
        return r.render(frame, viewOf(100, 100)).base.at(50, 50);
    };
    const Float4 alone = drawn(false);
    // Makes sure that the dot covers the pixel at all, since two empty pictures would agree as
    // well.
    EXPECT_NEAR(alone.w, 0.5f, 1e-3f);
    effects::testing::expectNear(drawn(true), alone, 1e-4f);
}

// The layer covers columns 25 to 75 and the matte its left half, so the matte's edge falls at
// column 50, between the two pixels read. Mode 0 keeps the layer where the matte has alpha, mode 1
// where it has none.
TEST(Flat3D, TrackMattesCutTheLayerInItsOffscreen) {
    struct Case {
        const char* name;
        std::int32_t mode;
        Float4 left, right;
    };
    const Case cases[] = {
        {"alpha", 0, kFlat3dRed, kClear},
        {"alpha inverted", 1, kClear, kFlat3dRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SceneFrame frame = flatFrame(100, 100);
        core::SceneLayer layer = planeLayer(frame, solid(0, 0, 100, 100, kFlat3dRedColor), {0, 0, 200}, 0);
        layer.matte = std::make_shared<core::SceneLayer>(solid(0, 0, 50, 100, kFlat3dWhiteColor));
        layer.matteMode = c.mode;
        frame.layers = {layer};
        Renderer r(context());
        const canvas::Image image = r.render(frame, viewOf(100, 100));
        expectPixel(image, 30, 50, c.left, 1e-3f);
        expectPixel(image, 70, 50, c.right, 1e-3f);
    }
}

// At depth 100 with zoom 100 the layer keeps its own size and covers 10 to 90, so layer and screen
// positions differ just by an offset of 10.
TEST(Flat3D, BallScatterLayersDrawAsBalls) {
    core::SceneFrame frame = flatFrame(100, 100);
    core::SceneLayer layer = planeLayer(frame, solid(0, 0, 80, 80, kFlat3dRedColor), {0, 0, 100}, 0);
    layer.ballScatter = core::BallScatter{};
    layer.ballScatter->grid = 8;
    layer.ballScatter->size = 0.25;
    frame.layers = {layer};
    Renderer r(context());
    const canvas::Image image = r.render(frame, viewOf(100, 100));
    // One ball on every 8 x 8 cell, the first centred at (14, 14), with gaps
    // between them.
    expectPixel(image, 14, 14, kFlat3dRed, 0.02f);
    // 46 = 14 + 4 * 8 is the fifth ball along the diagonal, so a wrong spacing shows here. (18,
    // 18) is the corner where four cells meet, the place farthest from the balls around it.
    expectPixel(image, 46, 46, kFlat3dRed, 0.02f);
    expectPixel(image, 18, 18, kClear, 1e-3f);
}

TEST(Flat3D, ANestedRunNeverDrawsOverThePieceBeingBlurred) {
    // The outer layer is a nested composition whose own run blurs too; the
    // lens path (on the GPU rasterizer) and the plain one give the same
    // picture up to the difference of their blurs.
    const auto blurred = [](core::SceneFrame frame) {
        frame.camera.depthOfField = true;
        frame.camera.blurAmount = 1080;
        frame.camera.focusDistance = 100;
        frame.camera.dofRange = 0;
        return frame;
    };
    core::SceneFrame inner = blurred(flatFrame(100, 100));
    // Inside its composition green covers 50 to 70 across and 40 to 60 down. The outer layer
    // shifts that by -10 and halves it, so before blurring it is a 10 x 10 square around the
    // middle of the picture.
    inner.layers = {planeLayer(inner, solid(0, 0, 40, 40, kFlat3dGreenColor), {20, 0, 200}, 0)};
    core::SceneLayer nested = solid(0, 0, 100, 100, kFlat3dWhiteColor);
    nested.kind = core::SceneKind::precomp;
    nested.precomp = std::make_shared<core::SceneFrame>(inner);
    std::vector<float> pictures[2];
    for (const bool bokeh : {true, false}) {
        core::SceneFrame frame = blurred(flatFrame(100, 100));
        // Only the outer camera switches paths; the inner composition keeps its own setting in
        // both runs.
        frame.camera.bokeh = bokeh;
        frame.layers = {planeLayer(frame, nested, {-10, 0, 200}, 0)};
        Renderer r(context());
        const canvas::Image image = r.render(frame, viewOf(100, 100));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const Float4 p = image.base.at(x, y);
                // The flag serves as index: pictures[1] holds the bokeh run, pictures[0] the plain
                // one. Both are filled in the same pixel order, so equal indices can be compared
                // below.
                pictures[bokeh].insert(pictures[bokeh].end(), {p.x, p.y, p.z, p.w});
            }
    }
    float most = 0, worst = 0;
    for (std::size_t i = 0; i < pictures[0].size(); ++i) {
        most = std::max(most, pictures[0][i]);
        worst = std::max(worst, std::abs(pictures[0][i] - pictures[1][i]));
    }
    // Rules out two blank pictures, which would agree too. If only the bokeh one were blank, worst
    // would be as large as most and the next check would fail.
    EXPECT_GT(most, 0.1f);
    EXPECT_LT(worst, 0.1f);
}

// Camera settings, and which of three places around the band must show blur. A range of 0 blurs
// both sides of the focus, 1 only behind it, 2 only in front of it. Several bools stand side by
// side, so a row with two of them swapped still compiles.
struct DofCase {
    const char* name;
    double amount;
    bool on;
    bool spaceView;
    std::int32_t range;
    bool focusBlurred, nearBlurred, farBlurred;
};

// Alpha just outside the band's sharp outline can only come from blur. Depth falls towards the
// right, so the right pixel tests the near side and the left one the far side. The last three
// cases turn the blur off in three different ways.
TEST(Flat3D, DepthOfFieldBlursATiltedLayerAwayFromTheFocusLine) {
    const DofCase cases[] = {
        {"both sides", 100, true, false, 0, false, true, true},
        {"behind focus only", 100, true, false, 1, false, false, true},
        {"in front of focus only", 100, true, false, 2, false, true, false},
        {"amount 0", 0, true, false, 0, false, false, false},
        {"switched off", 100, false, false, 0, false, false, false},
        {"space view", 100, true, true, 0, false, false, false},
    };
    for (const DofCase& c : cases) {
        SCOPED_TRACE(c.name);
        core::SceneFrame frame = tiltedDofFrame(c.amount, c.on, c.range);
        frame.spaceView = c.spaceView;
        Renderer r(context());
        const canvas::Image image = r.render(frame, viewOf(200, 200));
        // Two pixels above the top edge, at the focus line and near both ends.
        const float focus = image.base.at(100, 83).w;
        // At column 137 the band is about 139 ahead, which puts its top edge at 100 - 3000 / 139 =
        // 78.4. At column 80 it is about 260 ahead with the edge near 88.5, and on the focus line
        // the edge is at 100 - 3000 / 200 = 85.
        const float near = image.base.at(137, 76).w;
        const float far = image.base.at(80, 86).w;
        EXPECT_EQ(focus > 0.05f, c.focusBlurred) << focus;
        EXPECT_EQ(near > 0.05f, c.nearBlurred) << near;
        EXPECT_EQ(far > 0.05f, c.farBlurred) << far;
        // A side meant to stay sharp has to be almost empty, not merely below the 0.05 that counts
        // as blurred.
        if (!c.nearBlurred) { EXPECT_LT(near, 0.01f); }
        if (!c.farBlurred) { EXPECT_LT(far, 0.01f); }
        // Inside, well away from the edges, the layer stays whole.
        EXPECT_NEAR(image.base.at(100, 100).w, 1.0f, 1e-3f);
    }
}

// A symmetric blur leaves about one half at a straight edge. The two settings are held to the same
// limits rather than compared with each other, and the tolerance leaves room for a pixel centre
// half a pixel inside the edge.
TEST(Flat3D, TheUniformBlurAndTheDepthBlurAgreeOnALayerFacingTheCamera) {
    // A layer facing the camera has one depth: one blur, whether the lens
    // path is asked for or not.
    for (const bool bokeh : {true, false}) {
        SCOPED_TRACE(bokeh ? "bokeh" : "gaussian");
        core::SceneFrame frame = flatFrame(100, 100);
        frame.camera.depthOfField = true;
        frame.camera.blurAmount = 1080;
        frame.camera.focusDistance = 100;
        frame.camera.dofRange = 0;
        frame.camera.bokeh = bokeh;
        frame.layers = {planeLayer(frame, solid(0, 0, 100, 100, kFlat3dWhiteColor), {0, 0, 200}, 0)};
        Renderer r(context());
        const canvas::Image image = r.render(frame, viewOf(100, 100));
        // Radius min(64 * 100 / 1080, 100 * 0.5) = 5.9: sigma 2.96 at the edge at x = 25.
        EXPECT_NEAR(image.base.at(25, 50).w, 0.5f, 0.1f);
        // Column 22 lies about one sigma outside the edge, where a Gaussian still gives about 0.2.
        // The middle is 25 pixels from the nearest edge, out of the blur's reach.
        EXPECT_GT(image.base.at(22, 50).w, 0.05f);
        EXPECT_NEAR(image.base.at(50, 50).w, 1.0f, 1e-3f);
    }
}

}  // namespace
}  // namespace oxle::render
