/*
 * Checks how the flat engine draws particles, mostly with a single dot at a known place. gathered
 * makes a layer whose particles sit at its origin; drawn places, projects and renders it as the
 * frame's only layer. With zoom 100 a dot of size s at depth z is 100 * s / z pixels wide. Where
 * chance decides a particle's place or colour, the test asks core::particlePoint for the same
 * particle and derives the expected value from that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/eval/particles.h"
#include "core/model/gradient.h"
#include "render/flat3d_fixture.h"
#include "render/render_fixture.h"
#include "render/renderer.h"

namespace oxle::render {
namespace {

using namespace testing;
using gpu::Float4;

const core::Color kFlatParticlesWhiteColor{1, 1, 1, 1};

// Particles gathered at the layer origin, which lies `z` ahead of the camera
// in a 100 x 100 composition.
core::SceneLayer gathered(int count, double size) {
    // particleLayer already turns off turbulence and size variation. With the space shrunk to
    // nothing as well, place and size are exact.
    core::SceneLayer layer = particleLayer(kFlatParticlesWhiteColor, count);
    layer.particles.edit().spaceWidth = layer.particles.edit().spaceHeight = layer.particles.edit().spaceDepth = 0;
    layer.particles.edit().size = size;
    return layer;
}

// Projects with the frame's camera, so camera settings must be made before the call. Layers
// already in the frame are replaced.
canvas::Image drawn(core::SceneFrame& frame, core::SceneLayer layer, const core::Mat4& world) {
    layer.world = world;
    layer.matrix = frame.camera.project(world);
    frame.layers = {layer};
    Renderer renderer(context());
    return renderer.render(frame, viewOf(frame.width, frame.height));
}

// For tests where the dot's place on screen is not known beforehand. An empty picture gives 0.
float largestAlpha(const canvas::Image& image) {
    float most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) most = std::max(most, image.base.at(x, y).w);
    return most;
}

// At depth 1 the dot is 1200 pixels wide and covers the whole picture, so the alpha drops straight
// from 1 to 0 across the limit. Depth 1 itself still counts as visible.
TEST(FlatParticles, AParticleAtDepthOneIsDrawnAndOneJustNearerIsNot) {
    for (const double z : {1.0, 0.999}) {
        SCOPED_TRACE(z);
        core::SceneFrame frame = flatFrame(100, 100);
        const canvas::Image image = drawn(frame, gathered(1, 12), translation(0, 0, z));
        EXPECT_NEAR(image.base.at(50, 50).w, z >= 1 ? 1.0f : 0.0f, 1e-4f);
    }
}

TEST(FlatParticles, DepthFadeRunsFromTheNearFaceToTheFarFace) {
    // With turbulence the particle leaves the thin space box: on its near
    // side it keeps all its alpha, on its far side it fades away.
    core::SceneLayer layer = gathered(1, 60);
    layer.particles.edit().spaceDepth = 0.01;
    layer.particles.edit().turbulenceAmount = 60;
    layer.particles.edit().depthFade = 1;
    const core::ParticlePoint p = core::particlePoint(layer.particles, 0);
    // The box reaches only 0.005 to either side of the origin, so beyond 0.1 the particle is
    // clearly outside it and has a definite side.
    ASSERT_GT(std::abs(p.z), 0.1);
    // Smaller z is nearer: a particle with p.z = 3 needs flip -1 to land at depth 297, on the near
    // side. p.z is the same in both runs, so the fade has to follow depth as the camera sees it.
    const double nearSide = p.z < 0 ? 1 : -1;
    for (const double flip : {nearSide, -nearSide}) {
        SCOPED_TRACE(flip == nearSide ? "near side" : "far side");
        core::SceneFrame frame = flatFrame(100, 100);
        const core::Mat4 mirror{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, flip, 0, 0, 0, 0, 1}};
        const canvas::Image image = drawn(frame, layer, translation(0, 0, 300) * mirror);
        EXPECT_NEAR(largestAlpha(image), flip == nearSide ? 1.0f : 0.0f, 1e-3f);
    }

    // Inside the box the alpha falls linearly with depth.
    layer = gathered(1, 60);
    layer.particles.edit().spaceDepth = 100;
    layer.particles.edit().depthFade = 0.5;
    const core::ParticlePoint q = core::particlePoint(layer.particles, 0);
    core::SceneFrame frame = flatFrame(100, 100);
    const canvas::Image image = drawn(frame, layer, translation(0, 0, 300));
    // With depthFade 0.5 a particle on the near face, z = -50, has alpha 1, one in the middle 0.75
    // and one on the far face 0.5.
    EXPECT_NEAR(largestAlpha(image), 1 - 0.5 * (q.z + 50) / 100, 1e-3);
}

TEST(FlatParticles, SoftEdgeFadesTheOuterPartOfTheRadius) {
    struct Case {
        double soft;
        float centre, halfway;
    };
    // A dot of radius 20; the second pixel lies at 0.525 of the radius.
    const Case cases[] = {
        {0, 1, 1},
        {0.5, 1, 0.969f},
        {1, 0.984f, 0.466f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soft);
        core::SceneLayer layer = gathered(1, 40);
        layer.particles.edit().softEdge = c.soft;
        core::SceneFrame frame = flatFrame(100, 100);
        const canvas::Image image = drawn(frame, layer, translation(0, 0, 100));
        EXPECT_NEAR(image.base.at(50, 50).w, c.centre, 0.01f);
        EXPECT_NEAR(image.base.at(60, 50).w, c.halfway, 0.01f);
        // This pixel lies 25 out, past the radius of 20, and stays empty in all three cases:
        // softness fades the dot inwards and does not widen it.
        EXPECT_NEAR(image.base.at(50, 75).w, 0.0f, 1e-4f);
    }
}

// The particle size of 40 becomes the sprite's width, and the height follows from its 40 x 20
// shape. Counting pixels above half alpha along the middle row and column measures both, with one
// pixel of play for the edges.
TEST(FlatParticles, ASpriteTwiceAsWideAsTallGivesHalfHeightParticles) {
    core::SceneLayer layer = gathered(1, 40);
    layer.particles.edit().layer = std::make_shared<core::SceneLayer>(solid(0, 0, 40, 20, kFlatParticlesWhiteColor));
    core::SceneFrame frame = flatFrame(100, 100);
    const canvas::Image image = drawn(frame, layer, translation(0, 0, 100));
    int across = 0, down = 0;
    for (int i = 0; i < 100; ++i) {
        across += image.base.at(i, 50).w > 0.5f;
        down += image.base.at(50, i).w > 0.5f;
    }
    EXPECT_NEAR(across, 40, 1);
    EXPECT_NEAR(down, 20, 1);
}

// Both dots have the same place and size, so only the one drawn last can be seen, and that must be
// the second.
TEST(FlatParticles, ParticlesOfEqualDepthKeepTheirOrder) {
    core::SceneLayer layer = gathered(2, 40);
    layer.particles.edit().gradient = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
    const double first = core::particlePoint(layer.particles, 0).random;
    const double second = core::particlePoint(layer.particles, 1).random;
    // The random value is the particle's position in the gradient. If the two were almost equal,
    // the colour could not show which dot is on top.
    ASSERT_GT(std::abs(first - second), 0.1);
    core::SceneFrame frame = flatFrame(100, 100);
    const canvas::Image image = drawn(frame, layer, translation(0, 0, 100));
    const core::Color top = core::sampleGradient(layer.particles->gradient, second, core::GradientSpace(0));
    // Rendered pixels hold linear light, so the sampled colour is converted before it is compared.
    expectPixel(image, 50, 50, linearOf(top), 1e-3f);
}

TEST(FlatParticles, TheFocusRangeKeepsOneSideSharp) {
    struct Case {
        const char* name;
        std::int32_t range;
        bool blurred;
    };
    // The particle lies behind the focus.
    const Case cases[] = {
        {"both sides", 0, true},
        {"behind focus only", 1, true},
        {"in front of focus only", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SceneFrame frame = flatFrame(100, 100);
        frame.camera.depthOfField = true;
        frame.camera.blurAmount = 1080;
        frame.camera.focusDistance = 200;
        frame.camera.dofRange = c.range;
        const canvas::Image image = drawn(frame, gathered(1, 40), translation(0, 0, 300));
        // Radius 6.7; blur radius 5.9 (sigma 3) where it blurs.
        const float outside = image.base.at(58, 50).w;
        if (c.blurred) {
            EXPECT_GT(outside, 0.05f);
        } else {
            // Exactly zero: the pixel's centre is 1.8 pixels outside the sharp dot, so nothing may
            // be drawn there without blur.
            EXPECT_EQ(outside, 0.0f);
        }
    }
}

}  // namespace
}  // namespace oxle::render
