#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "render/compositing.h"
#include "render/render_fixture.h"
#include "render/renderer.h"
#include "render/text/font_fixture.h"
#include "render/text_source.h"
#include "support/temp_folder.h"

namespace oxle::render {
namespace {

using namespace testing;
using gpu::Float4;

// These colours are opaque with channels of 0 or 1, where sRGB and linear light agree, so expected
// pixels need no conversion and alpha reads directly as coverage.
const core::Color kLayerCardRedColor{1, 0, 0, 1};
const core::Color kLayerCardGreenColor{0, 1, 0, 1};
const core::Color kBlueColor{0, 0, 1, 1};
const core::Color kLayerCardWhiteColor{1, 1, 1, 1};
const core::Color kBlackColor{0, 0, 0, 1};

// Hands the callbacks of every run to the probe while they are valid.
class ProbeEngine : public Engine3D {
public:
    using Engine3D::Engine3D;
    canvas::Image render(const std::vector<const core::SceneLayer*>& run, const core::SceneFrame&, int renderWidth,
                         int renderHeight, bool, const Callbacks& callbacks, int, int) override {
        // The callbacks are valid only during this call, so the probe has to use them here. The
        // empty picture returned means that the run itself draws nothing.
        if (probe) probe(run, callbacks, renderWidth, renderHeight);
        return {};
    }
    std::function<void(const std::vector<const core::SceneLayer*>&, const Callbacks&, int, int)> probe;
};

// The renderer takes ownership of the engine. The raw pointer is good only as long as the renderer
// keeps that engine.
ProbeEngine* probeEngine(Renderer& r) {
    auto engine = std::make_unique<ProbeEngine>(context());
    ProbeEngine* probe = engine.get();
    r.setEngine3DForTests(std::move(engine));
    return probe;
}

// Works on its own copy, so the caller's layer stays flat.
core::SceneLayer layerCardThreeD(core::SceneLayer layer) {
    layer.threeD = true;
    return layer;
}

// The card pixel that covers the layer point.
Float4 cardAt(const Engine3D::Card& card, double scale, const core::SceneLayer& layer, double x, double y) {
    // The card's first pixel lies one margin before the layer's origin, and the margin is in layer
    // units, so it is added before scaling. With origin -20, margin 8 and scale 2, the point x =
    // -20 falls on pixel 16.
    const int u = int(std::floor((x - layer.origin.x + card.margin) * scale));
    const int v = int(std::floor((y - layer.origin.y + card.margin) * scale));
    return card.picture.base.at(u, v);
}

// The margin is the padding in pixels rounded up to a step and divided by the scale. Padding 17
// becomes 32 pixels: at scale 1 the card is 30 + 2 * 32 = 94 wide; at scale 2 the margin is 16
// units and the card 60 + 64 = 124 wide. Extra room comes on top, 32 + 5 = 37, but only where
// there is a margin already. A card of 6000 pixels is brought down to 4000, which makes the scale
// 4/3 and the height 13.3, rounded up to 14.
TEST(LayerCard, MarginsFollowOverhangAndPaddingInPowerOfTwoSteps) {
    struct Case {
        const char* name;
        double w, h, scale;
        int padding;
        double extra;
        double margin;
        int width, height;
    };
    const Case cases[] = {
        {"nothing around", 30, 20, 1, 0, 0, 0, 30, 20},
        {"scaled, rounded up", 30, 21, 0.5, 0, 0, 0, 15, 11},
        {"tiny stays one pixel", 3, 2, 0.01, 0, 0, 0, 1, 1},
        {"padding 17", 30, 20, 1, 17, 0, 32, 94, 84},
        {"padding 200", 30, 20, 1, 200, 0, 224, 478, 468},
        {"padding at scale 2", 30, 20, 2, 17, 0, 16, 124, 104},
        {"extra room", 30, 20, 1, 17, 5, 37, 104, 94},
        {"extra room needs a margin", 30, 20, 1, 0, 5, 0, 30, 20},
        {"too wide for the cap", 3000, 10, 2, 0, 0, 0, 4000, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer r(context());
        addFake(r, "test.pad")->pad = [&c](double) { return c.padding; };
        core::SceneLayer layer = solid(0, 0, c.w, c.h, kLayerCardRedColor);
        // An origin away from zero moves the layer's content but must change neither the margin
        // nor the size of the card.
        layer.origin = {-7, 4};
        layer.effects.push_back(effectOf("test.pad"));
        // An effect that the renderer does not know must add no padding.
        layer.effects.push_back(effectOf("test.unknown"));
        // This setting is static and so shared by all renderers. It is put back before the first
        // ASSERT, which could leave the test early and carry the extra room into later tests.
        Renderer::setExtraRoomForTests(c.extra);
        const Engine3D::Card card = r.renderCard(layer, c.scale, false);
        Renderer::setExtraRoomForTests(0);
        ASSERT_TRUE(card.picture);
        EXPECT_NEAR(card.margin, c.margin, 1e-9);
        EXPECT_EQ(card.picture.width(), c.width);
        EXPECT_EQ(card.picture.height(), c.height);
    }
}

TEST(LayerCard, AnOversizedLayerIsRescaledUntilItsMarginsFit) {
    Renderer r(context());
    // 64 pixels of padding at any scale: at scale 2 the card would be
    // 2 * 2000 + 2 * 64 pixels wide, so the scale falls until it fits.
    addFake(r, "test.pad")->pad = [](double) { return 64; };
    core::SceneLayer layer = solid(0, 0, 2000, 10, kLayerCardRedColor);
    layer.effects.push_back(effectOf("test.pad"));
    const Engine3D::Card card = r.renderCard(layer, 2, false);
    ASSERT_TRUE(card.picture);
    // One round lowers the scale to fit the first round's 4128 pixels into
    // 4000; the next keeps its 64 pixels of margin at that scale.
    const double scale = 2 * 4000.0 / 4128;
    // The padding is fixed in pixels while the margin is in layer units, so a lower scale makes
    // the margin larger: 64 / 1.938 is about 33.02, against 32 at scale 2.
    EXPECT_NEAR(card.margin, 64 / scale, 1e-9);
    EXPECT_EQ(card.picture.width(), int(std::ceil(2000 * scale + 128)));
    EXPECT_EQ(card.picture.height(), int(std::ceil(10 * scale + 128)));
    EXPECT_TRUE(card.picture.base.at(card.picture.width() / 2, card.picture.height() / 2).w > 0.99f);
}

TEST(LayerCard, CardPixelsCoverTheLayerPointsAtTheCornersOfAStrokedShape) {
    Renderer r(context());
    core::SceneLayer layer = solid(0, 0, 40, 20, {});
    layer.kind = core::SceneKind::rectangle;
    layer.origin = {-20, -10};
    layer.shape.edit().fillColor = kLayerCardRedColor;
    layer.shape.edit().stroke = true;
    layer.shape.edit().strokeWidth = 8;
    layer.shape.edit().strokeColor = kLayerCardGreenColor;
    // Where the layer sits, how it fades and blends do not reach its card.
    layer.matrix.m = {0, -2, 300, 2, 0, 100, 0, 0, 1};
    layer.opacity = 0.25;
    layer.blendMode = 3;
    const double scale = 2;
    const Engine3D::Card card = r.renderCard(layer, scale, true);
    ASSERT_TRUE(card.picture);
    EXPECT_EQ(card.margin, 8);  // 4 units of stroke at scale 2: 8 pixels, one step of 16
    // 40 units of layer and 8 of margin on each side make 56 units, which is 112 pixels at scale
    // 2.
    EXPECT_EQ(card.picture.width(), int((40 + 2 * card.margin) * scale));
    expectPixel(card.picture, 0, 0, {0, 0, 0, 0});
    const Float4 green{0, 1, 0, 1}, none{0, 0, 0, 0};
    for (const auto& [cx, cy] : {std::pair{-20.0, -10.0}, {20.0, -10.0}, {20.0, 10.0}, {-20.0, 10.0}}) {
        SCOPED_TRACE(::testing::Message() << "corner " << cx << ", " << cy);
        // The signs point outwards from the rectangle's centre, so one set of offsets serves all
        // four corners.
        const double sx = cx < 0 ? -1 : 1, sy = cy < 0 ? -1 : 1;
        // Inside and outside the corner along the diagonal: the stroke's
        // band, the fill within it, nothing beyond the mitred corner.
        effects::testing::expectNear(cardAt(card, scale, layer, cx - 3.2 * sx, cy - 3.2 * sy), green, 1e-4f);
        // This point is 3.2 units out on both axes, about 4.53 from the corner. A round join of
        // radius 4 would miss it, so green here shows that the corner is mitred.
        effects::testing::expectNear(cardAt(card, scale, layer, cx + 3.2 * sx, cy + 3.2 * sy), green, 1e-4f);
        // The stroke reaches 4 units to either side of the edge: 4.6 inwards is past it and shows
        // the fill, and 5.2 outwards is past it but still within the margin of 8.
        effects::testing::expectNear(cardAt(card, scale, layer, cx - 4.6 * sx, cy - 4.6 * sy), {1, 0, 0, 1}, 1e-4f);
        effects::testing::expectNear(cardAt(card, scale, layer, cx + 5.2 * sx, cy + 5.2 * sy), none, 1e-4f);
    }
}

TEST(LayerCard, TheTrackMatteCutsTheCardWhereTheCompositionPlacesIt) {
    // The layer sits at x 10..30 of the composition; the matte covers x 0..20.
    core::SceneLayer layer = solid(10, 0, 20, 10, kLayerCardRedColor);
    // Modes 0 and 1 go by the matte's alpha, 2 and 3 by its luma, and the odd modes invert. Black
    // has luma 0, so mode 2 removes the whole layer and mode 3 keeps all of it, also where the
    // matte does not reach.
    struct Case {
        std::int32_t mode;
        core::Color matteColor;
        float left, right;  // alpha in the layer's left and right halves
    };
    const Case cases[] = {
        {0, kLayerCardWhiteColor, 1, 0}, {1, kLayerCardWhiteColor, 0, 1}, {2, kLayerCardWhiteColor, 1, 0},
        {2, kBlackColor, 0, 0},          {3, kBlackColor, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        Renderer r(context());
        core::SceneLayer matted = layer;
        matted.matte = std::make_shared<core::SceneLayer>(solid(0, 0, 20, 10, c.matteColor));
        matted.matteMode = c.mode;
        const Engine3D::Card card = r.renderCard(matted, 1, true);
        ASSERT_TRUE(card.picture);
        // The card starts at the layer's left edge, x = 10 of the composition. Pixel 4 is
        // therefore x = 14, under the matte, and pixel 15 is x = 25, beside it.
        EXPECT_NEAR(card.picture.base.at(4, 5).w, c.left, 1e-4);
        EXPECT_NEAR(card.picture.base.at(15, 5).w, c.right, 1e-4);
        // Without the matte the whole layer shows.
        const Engine3D::Card bare = r.renderCard(matted, 1, false);
        EXPECT_NEAR(bare.picture.base.at(15, 5).w, 1, 1e-4);
    }
}

TEST(LayerCard, NoPictureForANonsenseScale) {
    Renderer r(context());
    // Zero, a negative number, NaN and infinity must each give an empty card with margin 0.
    for (const double scale : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const Engine3D::Card card = r.renderCard(solid(0, 0, 10, 10, kLayerCardRedColor), scale, false);
        EXPECT_FALSE(card.picture);
        EXPECT_EQ(card.margin, 0);
    }
}

// Renders the frame and hands the probe the callbacks of each run.
void probe(const core::SceneFrame& frame, const View& view,
           std::function<void(const std::vector<const core::SceneLayer*>&, const Engine3D::Callbacks&, int, int)> fn,
           Renderer* renderer = nullptr) {
    // This renderer is used when the caller passes none, so such a call starts with empty caches.
    Renderer own(context());
    Renderer& r = renderer ? *renderer : own;
    // The engine has to be in place before render(). The lambda runs inside that call, so it may
    // capture the caller's locals by reference; if the frame holds no 3D run, it does not run at
    // all.
    probeEngine(r)->probe = std::move(fn);
    r.render(frame, view);
}

TEST(LayerCard, TheCardCallbackAppliesTheMatteOfFlatLayersOnly) {
    core::SceneLayer layer = layerCardThreeD(solid(10, 0, 20, 10, kLayerCardRedColor));
    layer.matte = std::make_shared<core::SceneLayer>(solid(0, 0, 20, 10, kLayerCardWhiteColor));
    for (const bool flat : {true, false}) {
        SCOPED_TRACE(flat ? "flat" : "3D");
        // The frame always holds the 3D layer, because without it there would be no run and no
        // callbacks. Only the copy handed to the card callback switches between flat and 3D.
        core::SceneLayer asked = layer;
        asked.threeD = !flat;
        int cards = 0;
        probe(frameOf(40, 10, {layer}), viewOf(40, 10),
              [&](const std::vector<const core::SceneLayer*>&, const Engine3D::Callbacks& c, int, int) {
                  ASSERT_TRUE(c.card);
                  const Engine3D::Card card = c.card(asked, 1);
                  ASSERT_TRUE(card.picture);
                  // Pixel 15 is x = 25 of the composition, beside the matte: cut away on a flat
                  // layer's card, while a 3D layer's card comes whole.
                  EXPECT_NEAR(card.picture.base.at(15, 5).w, flat ? 0 : 1, 1e-4);
                  // A failed ASSERT leaves only the lambda, so the count is raised last and proves
                  // that the checks above were reached and passed.
                  ++cards;
              });
        EXPECT_EQ(cards, 1);
    }
}

TEST(LayerCard, MattePicturesCoverTheCompositionAtTheAskedSize) {
    core::SceneLayer layer = layerCardThreeD(solid(0, 0, 20, 10, kLayerCardRedColor));
    struct Case {
        std::int32_t mode;
        core::Color color;
        float underMatte, besideMatte;
    };
    const Case cases[] = {
        {0, kLayerCardWhiteColor, 1, 0},
        {1, kLayerCardWhiteColor, 0, 1},
        {2, {0.5, 0.5, 0.5, 1}, canvas::srgbDecode(0.5f), 0},  // the luma of mid-grey in linear light
        {3, kLayerCardWhiteColor, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        core::SceneLayer matted = layer;
        // The matte covers the composition's left half.
        matted.matte = std::make_shared<core::SceneLayer>(solid(0, 0, 10, 10, c.color));
        matted.matteMode = c.mode;
        probe(frameOf(20, 10, {matted}), viewOf(20, 10),
              [&](const std::vector<const core::SceneLayer*>& run, const Engine3D::Callbacks& cb, int, int) {
                  ASSERT_TRUE(cb.matte);
                  // The composition is 20 x 10 and the picture is asked for at twice that size, so
                  // pixel 10 is x = 5, under the matte, and pixel 30 is x = 15, beside it.
                  const canvas::Image picture = cb.matte(*run[0], 40, 20);
                  ASSERT_TRUE(picture);
                  EXPECT_EQ(picture.width(), 40);
                  EXPECT_EQ(picture.height(), 20);
                  // Mid-grey has a luma of only about 0.214, so the tolerance shrinks with it,
                  // from 0.02 to about 0.004.
                  const float lumaScale = c.mode == 2 ? c.underMatte : 1.0f;
                  EXPECT_NEAR(picture.base.at(10, 10).w, c.underMatte, 0.02 * lumaScale);
                  EXPECT_NEAR(picture.base.at(30, 10).w, c.besideMatte, 1e-4);
                  // A layer without a matte and a width of zero both give an empty picture.
                  EXPECT_FALSE(cb.matte(layer, 40, 20));  // no matte
                  EXPECT_FALSE(cb.matte(*run[0], 0, 20));
              });
    }
}

class LayerCardText : public ::testing::Test {
protected:
    // Runs once, before the first test of this fixture, so the font folder is set before these
    // tests shape any text.
    static void SetUpTestSuite() { FontLibrary::setFontsFolder(test::kOpenSansFolder); }
};

constexpr int kTextW = 220, kTextH = 80;

// The baseline lies 55 units down: 5 from the origin and 50 from the ascent. The outline test
// below relies on that sum.
core::SceneLayer layerCardTextLayer(const std::string& text) {
    core::SceneLayer layer = solid(0, 0, kTextW - 20, kTextH - 10, {});
    layer.kind = core::SceneKind::text;
    layer.origin = {10, 5};
    layer.text.edit().style = test::openSans(text, 50);
    layer.text.edit().color = kLayerCardWhiteColor;
    layer.text.edit().ascent = 50;
    return layer;
}

// One letter state for every byte of the text, each its own letter.
void animateLetters(core::SceneLayer& layer, const core::oxta::CharState& state) {
    // Counting bytes fits ASCII text only, since a letter of several bytes would be split into
    // several units. The states are sized from the units, so the two lists stay equally long.
    auto units = std::make_shared<core::oxta::TextUnits>();
    for (std::size_t i = 0; i < layer.text->style.text.size(); ++i) units->chars.push_back({i, false, 0, 0});
    layer.text.edit().units = units;
    layer.text.edit().chars.assign(units->chars.size(), state);
}

// Makes the layer 3D, so that it forms a run, and copies the glyphs out while the callbacks are
// valid. If the callback is absent the list stays empty, which the callers' size checks catch.
std::vector<Engine3D::Glyph> glyphsOf(const core::SceneLayer& layer) {
    std::vector<Engine3D::Glyph> glyphs;
    probe(frameOf(kTextW, kTextH, {layerCardThreeD(layer)}), viewOf(kTextW, kTextH),
          [&](const std::vector<const core::SceneLayer*>& run, const Engine3D::Callbacks& c, int, int) {
              ASSERT_TRUE(c.glyphs);
              glyphs = c.glyphs(*run[0]);
          });
    return glyphs;
}

// Drops the third row and the third column, those of z, from the 4 x 4 matrix. What remains maps
// the points of the plane z = 0 as the full matrix does in x and y.
canvas::Matrix planeOf(const core::Mat4& a) {
    const auto& m = a.m;
    return {{m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]}};
}

TEST_F(LayerCardText, RestingGlyphsCoverThePixelsOfTheFlatText) {
    core::SceneLayer layer = layerCardTextLayer("Ab 3D");
    core::StyleRun run;
    // The range takes in the start and leaves out the end, so 1 to 2 colours the letter b alone.
    run.begin = 1;
    run.end = 2;
    run.charStyle.color = kLayerCardRedColor;
    layer.text.edit().style.charStyles.push_back(run);
    const std::vector<Engine3D::Glyph> glyphs = glyphsOf(layer);
    ASSERT_EQ(glyphs.size(), 4u);  // the space has no outline
    canvas::Bitmap filled(kTextW, kTextH);
    {
        canvas::Canvas canvas(canvas::pixmapOf(filled));
        for (const Engine3D::Glyph& g : glyphs) {
            EXPECT_EQ(g.opacity, 1);
            const auto& m = g.placement.m;
            EXPECT_EQ(m[0], 1);  // no turn, no scale
            EXPECT_EQ(m[5], 1);
            EXPECT_EQ(m[10], 1);
            EXPECT_EQ(m[1], 0);
            canvas::Paint paint;
            paint.color = colorOf(g.color);
            // Each placement is complete in itself. Without the save and restore around it, the
            // matrices would pile up from glyph to glyph.
            canvas.save();
            canvas.concat(planeOf(g.placement));
            canvas.drawPath(g.outline, paint);
            canvas.restore();
        }
    }
    EXPECT_EQ(glyphs[0].color, kLayerCardWhiteColor);
    EXPECT_EQ(glyphs[1].color, kLayerCardRedColor);
    Renderer r(context());
    core::SceneLayer flat = layer;
    // Only alpha is compared below, so the coloured run is not needed in the flat picture.
    flat.text.edit().style.charStyles.clear();
    const canvas::Image drawn = r.render(frameOf(kTextW, kTextH, {flat}), viewOf(kTextW, kTextH));
    double difference = 0, ink = 0;
    for (int y = 0; y < kTextH; ++y) {
        for (int x = 0; x < kTextW; ++x) {
            const float a = filled.view().at(x, y).w, b = drawn.base.at(x, y).w;
            difference += std::abs(a - b);
            ink += b;
        }
    }
    // Ink is the sum of alpha, about the number of covered pixels. Requiring 500 rules out two
    // nearly blank pictures agreeing; at that amount the differences may add up to 5 pixels at
    // most.
    EXPECT_GT(ink, 500);
    EXPECT_LT(difference, 0.01 * ink);
}

TEST_F(LayerCardText, AnimatedStatesMoveTurnAndScaleTheGlyphsAboutTheirPivots) {
    core::SceneLayer layer = layerCardTextLayer("HI");
    // The untouched glyphs are the reference: the expected positions below are worked out from
    // them and the pivots.
    const std::vector<Engine3D::Glyph> resting = glyphsOf(layer);
    ASSERT_EQ(resting.size(), 2u);
    core::oxta::CharState state;
    state.x = 5;
    state.y = -3;
    state.z = 7;
    state.size = 2;
    state.rotZ = 90;
    state.opacity = 0.5;
    state.color = kBlueColor;
    animateLetters(layer, state);
    const std::vector<Engine3D::Glyph> moved = glyphsOf(layer);
    ASSERT_EQ(moved.size(), 2u);
    const std::shared_ptr<const FontLibrary::Shaped> shaped = FontLibrary::get().shape(layer.text->style);
    const std::vector<GlyphPlace> places = glyphPlaces(layer, *shaped);
    ASSERT_EQ(places.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The state's opacity and colour take the place of the text's own.
        EXPECT_EQ(moved[i].opacity, 0.5);
        EXPECT_EQ(moved[i].color, kBlueColor);
        const canvas::Point pivot = places[i].anchor;
        // The glyph's own origin: where the resting glyph puts it.
        const core::Vec3 place = resting[i].placement.map({0, 0, 0});
        // For a glyph origin 4 right of and 10 below its pivot, the turn gives (-10, 4), the size
        // (-20, 8) and the move (-15, 5). The move comes last, so it is neither turned nor
        // doubled.
        const core::Vec3 got = moved[i].placement.map({0, 0, 0});
        // A quarter turn takes (dx, dy) to (-dy, dx); then twice as far.
        EXPECT_NEAR(got.x, pivot.x + 5 - 2 * (place.y - pivot.y), 1e-9);
        EXPECT_NEAR(got.y, pivot.y - 3 + 2 * (place.x - pivot.x), 1e-9);
        EXPECT_NEAR(got.z, 7, 1e-9);
        // A vector takes no translation, so this shows the turn and the size alone: one unit along
        // x becomes two units along y.
        const core::Vec3 step = moved[i].placement.mapVector({1, 0, 0});
        EXPECT_NEAR(step.x, 0, 1e-9);
        EXPECT_NEAR(step.y, 2, 1e-9);
    }
    // A turn about x tips the glyph's y axis into depth.
    state = {};
    state.rotX = 90;
    animateLetters(layer, state);
    const core::Vec3 down = glyphsOf(layer)[0].placement.mapVector({0, 1, 0});
    EXPECT_NEAR(down.y, 0, 1e-9);
    // The absolute value leaves open which way the glyph tips.
    EXPECT_NEAR(std::abs(down.z), 1, 1e-9);
}

TEST_F(LayerCardText, TextOutlinesAreTheGlyphsWhereTheyAreDrawn) {
    core::SceneLayer layer = layerCardTextLayer("Oxle");
    const std::shared_ptr<const FontLibrary::Shaped> shaped = FontLibrary::get().shape(layer.text->style);
    ASSERT_TRUE(shaped);
    const canvas::Rect want = outlinePath(shaped->outline).bounds();
    // The shaped outline starts at the baseline, so in the layer it moves by the origin of 10
    // across and by origin plus ascent, 5 + 50, down.
    const canvas::Rect got = Renderer::layerOutline(layer).bounds();
    EXPECT_NEAR(got.left, want.left + 10, 1e-6);
    EXPECT_NEAR(got.top, want.top + 55, 1e-6);
    // Letters faded out leave the outline.
    core::oxta::CharState gone;
    // The letters are still shaped and placed; opacity 0 alone takes them out.
    gone.opacity = 0;
    animateLetters(layer, gone);
    EXPECT_TRUE(Renderer::layerOutline(layer).isEmpty());
}

TEST(LayerCard, OutlinesOfATrimmedStrokedShapeWithTwoCopies) {
    core::SceneLayer layer = solid(0, 0, 40, 20, {});
    layer.kind = core::SceneKind::rectangle;
    layer.shape.edit().fill = false;
    layer.shape.edit().stroke = true;
    layer.shape.edit().strokeWidth = 4;
    layer.shape.edit().trimEnd = 0.5;  // the top and right edges
    const canvas::Path once = Renderer::layerOutlineOnce(layer);
    // The outline is 120 long, so half of it is the top edge of 40 and the right edge of 20. The
    // stroke adds 2 units above and to the right, but its ends stop flush at left 0 and bottom 20.
    const canvas::Rect b = once.bounds();
    EXPECT_NEAR(b.left, 0, 1e-3);
    EXPECT_NEAR(b.top, -2, 1e-3);
    EXPECT_NEAR(b.right, 42, 1e-3);
    EXPECT_NEAR(b.bottom, 20, 1e-3);
    // Without copies, the full outline is the same as a single one.
    EXPECT_EQ(Renderer::layerOutline(layer).bounds(), b);

    core::SceneLayer shifted = layer;
    shifted.shape.edit().trimEnd = 1;  // the copy's own layer: the whole outline
    core::SceneCopy first, second;
    second.place.m = {1, 0, 100, 0, 1, 0, 0, 0, 1};
    // A copy with a source is outlined from that layer; the first copy has none and uses the layer
    // itself, still trimmed.
    second.source = std::make_shared<core::SceneLayer>(shifted);
    layer.copies = {first, second};
    const canvas::Path both = Renderer::layerOutline(layer);
    EXPECT_EQ(both.contourCount(), once.contourCount() + Renderer::layerOutlineOnce(shifted).contourCount());
    const canvas::Rect bb = both.bounds();
    EXPECT_NEAR(bb.left, 0, 1e-3);
    // The second copy sits 100 further right, so its stroke ends at 100 + 42. Being untrimmed, it
    // also strokes the bottom edge, down to 20 + 2.
    EXPECT_NEAR(bb.right, 142, 1e-3);
    EXPECT_NEAR(bb.bottom, 22, 1e-3);

    // Filled: the trimmed outline itself joins the stroke's area.
    layer.copies.clear();
    layer.shape.edit().fill = true;
    EXPECT_EQ(Renderer::layerOutlineOnce(layer).contourCount(), once.contourCount() + 1);
    layer.shape.edit().stroke = false;
    EXPECT_EQ(Renderer::layerOutlineOnce(layer).contourCount(), 1);
    // The kind decides: a solid gives no outline, even though its shape data is still there.
    layer.kind = core::SceneKind::solid;
    EXPECT_TRUE(Renderer::layerOutlineOnce(layer).isEmpty());
}

std::string svgFile(const std::string& name) {
    const std::string path = (oxle::testing::processTempFolder("oxle-layer-card-") / name).string();
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before anything reads the path. The shapes cover x 0 to 40 and 55 to 95.
    std::ofstream(path, std::ios::binary) << "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
                                             "<rect x='0' y='0' width='40' height='50' fill='#ff0000'/>"
                                             "<circle cx='75' cy='25' r='20' fill='#2050c0'/></svg>";
    return path;
}

// Left alone, the file yields one part for each of its two items, in their own colours. With
// recolor set, both join in a single part that takes the fill or the stroke colour of the layer's
// shape. A video, a missing file and a layer of another kind yield none.
TEST(LayerCard, PartsOfAnSvgFileAndOfAnSvgDrawnAsAShape) {
    core::SceneLayer layer = solid(0, 0, 100, 50, {});
    layer.kind = core::SceneKind::footage;
    layer.path = svgFile("two.svg");
    struct Case {
        const char* name;
        std::function<void(core::SceneLayer&)> change;
        std::size_t parts;
        core::Color color;
    };
    const Case cases[] = {
        {"its own parts", [](core::SceneLayer&) {}, 2, kLayerCardRedColor},
        {"as a filled shape",
         [](core::SceneLayer& l) {
             l.recolor = true;
             l.shape.edit().fillColor = kLayerCardGreenColor;
         },
         1, kLayerCardGreenColor},
        {"as a stroked shape",
         [](core::SceneLayer& l) {
             l.recolor = true;
             l.shape.edit().fill = false;
             l.shape.edit().stroke = true;
             l.shape.edit().strokeWidth = 6;
             l.shape.edit().strokeColor = kBlueColor;
         },
         1, kBlueColor},
        {"a video", [](core::SceneLayer& l) { l.video = true; }, 0, {}},
        {"a missing file", [](core::SceneLayer& l) { l.path += ".gone.svg"; }, 0, {}},
        {"not a footage", [](core::SceneLayer& l) { l.kind = core::SceneKind::solid; }, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SceneLayer changed = layer;
        c.change(changed);
        std::vector<Engine3D::Part> parts;
        probe(frameOf(100, 50, {layerCardThreeD(changed)}), viewOf(100, 50),
              [&](const std::vector<const core::SceneLayer*>& run, const Engine3D::Callbacks& cb, int, int) {
                  ASSERT_TRUE(cb.parts);
                  parts = cb.parts(*run[0]);
              });
        ASSERT_EQ(parts.size(), c.parts);
        // The cases without parts end here, because the checks below read the first part.
        if (parts.empty()) continue;
        EXPECT_EQ(parts[0].color, c.color);
        const canvas::Rect b = parts[0].path.bounds();
        if (c.parts == 2) {
            EXPECT_NEAR(b.right, 40, 1e-3);
            // The file's own code, as model colours hold it: the 3D engine decodes it once.
            const core::Color code = parts[1].color;
            // The values are plain code / 255, so 0x20 stays about 0.125 and is not turned into
            // linear light.
            EXPECT_NEAR(code.r, 0x20 / 255.0, 1e-6);
            EXPECT_NEAR(code.g, 0x50 / 255.0, 1e-6);
            EXPECT_NEAR(code.b, 0xc0 / 255.0, 1e-6);
            EXPECT_NEAR(parts[1].path.bounds().left, 55, 0.5);
        } else {
            // The union of both items; a stroke reaches 3 units further.
            const double reach = changed.shape->stroke ? 3 : 0;
            EXPECT_NEAR(b.left, -reach, 0.05);
            EXPECT_NEAR(b.right, 95 + reach, 0.05);
        }
    }
}

TEST(LayerCard, ARunAtTheBottomLayerIsNotOfferedThePictureBeneath) {
    int runs = 0;
    // Layers are listed from the bottom up, so the run comes first and the blue solid lies above
    // it, not beneath.
    probe(frameOf(20, 10, {layerCardThreeD(solid(0, 0, 5, 5, kLayerCardRedColor)), solid(0, 0, 20, 10, kBlueColor)}),
          viewOf(20, 10), [&](const std::vector<const core::SceneLayer*>&, const Engine3D::Callbacks& c, int, int) {
              EXPECT_TRUE(c.card && c.matte && c.outline && c.glyphs && c.parts);
              // Both callbacks are left unset rather than returning something empty, so an engine
              // has to test them before calling.
              EXPECT_FALSE(c.backdropKey);
              EXPECT_FALSE(c.backdrop);
              ++runs;
          });
    EXPECT_EQ(runs, 1);
}

TEST(LayerCard, TheKeyOfThePictureBeneathFollowsTheLayersBelowAndTheView) {
    const core::SceneFrame base =
        frameOf(20, 10,
                {solid(0, 0, 20, 10, kBlueColor), solid(2, 2, 4, 4, kLayerCardGreenColor),
                 layerCardThreeD(solid(0, 0, 5, 5, kLayerCardRedColor)), solid(10, 0, 4, 4, kLayerCardGreenColor)});
    // Each key comes from a fresh renderer, so equal keys show that the value depends on the frame
    // and the view and not on earlier renders.
    auto keyOf = [](const core::SceneFrame& frame, const View& view) {
        std::uint64_t key = 0;
        int runs = 0;
        probe(frame, view, [&](const std::vector<const core::SceneLayer*>&, const Engine3D::Callbacks& c, int, int) {
            ASSERT_TRUE(c.backdropKey);
            key = c.backdropKey();
            ++runs;
        });
        EXPECT_EQ(runs, 1);
        return key;
    };
    const View view = viewOf(20, 10);
    const std::uint64_t key = keyOf(base, view);
    EXPECT_EQ(keyOf(base, view), key);
    struct Case {
        const char* name;
        std::function<void(core::SceneFrame&, View&)> change;
        bool changes;
    };
    const Case cases[] = {
        {"a layer below", [](core::SceneFrame& f, View&) { f.layers[1].solidColor = kLayerCardRedColor; }, true},
        {"the bottom layer", [](core::SceneFrame& f, View&) { f.layers[0].opacity = 0.5; }, true},
        {"the view", [](core::SceneFrame&, View& v) { v.transform[4] = 0.5; }, true},
        {"the render size", [](core::SceneFrame&, View& v) { v.resolution = 2; }, true},
        {"the run's own layer", [](core::SceneFrame& f, View&) { f.layers[2].solidColor = kLayerCardGreenColor; },
         false},
        {"a layer above", [](core::SceneFrame& f, View&) { f.layers[3].solidColor = kLayerCardRedColor; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SceneFrame frame = base;
        View changed = view;
        c.change(frame, changed);
        // This checks both directions: a change beneath the run or in the view must alter the key,
        // and one in the run or above it must not.
        EXPECT_EQ(keyOf(frame, changed) != key, c.changes);
    }
}

TEST(LayerCard, ThePictureBeneathIsTheTargetUpsideDownAtTheRenderSize) {
    // Red over the top half of the composition, blue over the bottom half,
    // green in the left quarter of the top; drawn at half size and moved.
    core::SceneFrame frame =
        frameOf(40, 20,
                {solid(0, 0, 40, 10, kLayerCardRedColor), solid(0, 10, 40, 10, kBlueColor),
                 solid(0, 0, 10, 10, kLayerCardGreenColor), layerCardThreeD(solid(0, 0, 5, 5, kLayerCardRedColor))});
    View view = viewOf(30, 20);
    view.transform = {0.5, 0, 0, 0.5, 4, 3};
    view.resolution = 0.5;
    gpu::Texture picture;
    int width = 0, height = 0;
    probe(frame, view, [&](const std::vector<const core::SceneLayer*>&, const Engine3D::Callbacks& c, int rw, int rh) {
        ASSERT_TRUE(c.backdrop);
        picture = c.backdrop();
        width = rw;
        height = rh;
    });
    // The picture is read after the probe's own renderer is gone, so the handle has to keep the
    // texture alive by itself.
    ASSERT_TRUE(picture);
    // The render size is the composition's 40 x 20 at resolution 0.5, not the view's 30 x 20.
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 10);
    // The texture is wider than the render size, 32 against 20, while its height is the same.
    EXPECT_EQ(int(picture.width()), 32);
    EXPECT_EQ(int(picture.height()), 10);
    const canvas::ImageView v = canvas::viewOf(picture);
    // Row 0 is the composition's bottom (blue), the last row its top.
    effects::testing::expectNear(v.at(16, 1), {0, 0, 1, 1}, 1e-4f);
    effects::testing::expectNear(v.at(16, 8), {1, 0, 0, 1}, 1e-4f);
    // A quarter of 32 is 8, so pixel 2 lies in the green part and pixel 12 beside it in the red.
    // The view's shift by 4 and 3 does not show in the picture.
    effects::testing::expectNear(v.at(2, 8), {0, 1, 0, 1}, 1e-4f);
    effects::testing::expectNear(v.at(12, 8), {1, 0, 0, 1}, 1e-4f);
    // Pixel 30 lies beyond the render width of 20 and must still be blue, so the content fills the
    // whole width of the texture.
    effects::testing::expectNear(v.at(30, 1), {0, 0, 1, 1}, 1e-4f);
}

}  // namespace
}  // namespace oxle::render
