/*
 * Checks the starting values of the scene records, how an effect looks up a parameter by name, and
 * what a copied frame shares with its source. The first two tests build records with no arguments
 * and compare them with literals, so changing a default means changing its literal here too.
 */
#include "core/eval/scene.h"

#include <gtest/gtest.h>

#include <memory>

namespace oxle::core {
namespace {

TEST(SceneRecords, DefaultLayerDrawsNothingAndIsPlacedAtTheIdentity) {
    const SceneLayer layer;
    EXPECT_EQ(layer.kind, SceneKind::none);
    EXPECT_EQ(layer.opacity, 1);
    EXPECT_EQ(layer.matrix, Mat3{});
    EXPECT_EQ(layer.flatMatrix, Mat3{});
    EXPECT_EQ(layer.world, Mat4{});
    EXPECT_EQ(layer.material->color, (Color{1, 1, 1, 1}));
    EXPECT_EQ(layer.clipLast, -1);
    EXPECT_FALSE(layer.ballScatter.has_value());
    EXPECT_EQ(layer.rig, rig::SceneRig{});
    EXPECT_TRUE(layer.rig.pins.empty());
    EXPECT_EQ(layer.rig.triangles, 350);
    EXPECT_EQ(layer.text->style.font, "Arial");
    EXPECT_EQ(layer.text->style.size, 96);
}

TEST(SceneRecords, DefaultCameraIsNeutral) {
    const SceneCamera camera;
    EXPECT_EQ(camera.id, ObjectId{});
    EXPECT_EQ(camera.world, Mat4{});
    EXPECT_EQ(camera.view, Mat4{});
    EXPECT_EQ(camera.zoom, 1);
    EXPECT_EQ(camera.dofRange, 1);
    EXPECT_TRUE(camera.bokeh);
    EXPECT_EQ(camera.focusDistance, 1);
    EXPECT_EQ(camera.blurAmount, 20);
    const SceneFrame frame;
    EXPECT_EQ(frame.width, 0);
    EXPECT_EQ(frame.background, (Color{0, 0, 0, 1}));
    EXPECT_EQ(frame.renderer.supersample, 2);
    EXPECT_EQ(frame.renderer.toneMap, 1);
}

TEST(SceneRecords, EffectParamFindsTheFirstExactName) {
    SceneEffect effect;
    // The second entry extends the searched name and the third repeats it with another value, so a
    // result of 4.0 rules out both prefix matching and letting a later duplicate win.
    effect.params = {{"blur.radius", Value{4.0}}, {"blur.radiusX", Value{5.0}}, {"blur.radius", Value{6.0}}};
    const Value* v = effect.param("blur.radius");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::get<double>(*v), 4.0);
    // One letter short, or one letter in another case, is a miss, and a miss comes back as null.
    EXPECT_EQ(effect.param("blur.radiu"), nullptr);
    EXPECT_EQ(effect.param("Blur.radius"), nullptr);
    EXPECT_EQ(effect.renderLimits[0], -1);
}

TEST(SceneRecords, CopyingAFrameSharesNestedRecords) {
    auto nested = std::make_shared<SceneFrame>();
    nested->width = 64;
    auto matte = std::make_shared<SceneLayer>();
    SceneFrame frame;
    SceneLayer layer;
    layer.precomp = nested;
    layer.matte = matte;
    frame.layers.push_back(layer);
    const SceneFrame copy = frame;
    ASSERT_EQ(copy.layers.size(), 1u);
    // Equal pointers show that the copy is shallow: a change made to the nested frame through one
    // holder is seen by the others.
    EXPECT_EQ(copy.layers[0].precomp.get(), nested.get());
    EXPECT_EQ(copy.layers[0].matte.get(), matte.get());
    EXPECT_EQ(nested.use_count(), 4);  // ours, the layer's, the frame's and the copy's
}

}  // namespace
}  // namespace oxle::core
