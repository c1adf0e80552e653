/*
 * Draws text layers into small pictures and checks the ink: where it lies, how much there is and
 * what colour it has. Pictures hold premultiplied linear colour, so for pure white or red ink a
 * colour channel sums to the same as alpha, and dividing by alpha gives back the ink's colour.
 * Layers come from textLayer(), and animate() adds one letter state per character; most tests then
 * render through a Renderer, while those on placement call glyphPlaces, animatedGlyphs or
 * drawRestMap directly.
 */
#include "render/text_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu/textures.h"
#include "render/compositing.h"
#include "render/render_fixture.h"
#include "render/renderer.h"
#include "render/text/font_fixture.h"

namespace oxle::render {
namespace {

using namespace testing;

constexpr int kW = 200, kH = 80;

class TextSource : public ::testing::Test {
protected:
    // Runs once, ahead of the first test, so the folder is set before a test here asks
    // FontLibrary::get() for a shape.
    static void SetUpTestSuite() { FontLibrary::setFontsFolder(test::kOpenSansFolder); }
};

core::SceneLayer textLayer(const std::string& text, double size = 50) {
    core::SceneLayer layer = solid(0, 0, kW, kH, {});
    layer.kind = core::SceneKind::text;
    layer.origin = {10, 5};
    layer.text.edit().style = test::openSans(text, size);
    layer.text.edit().color = {1, 1, 1, 1};
    // Set to the size itself, not to the font's ascent. At size 50 the baseline is therefore at y
    // 5 + 50 = 55, which the anchor test relies on when it subtracts 50.
    layer.text.edit().ascent = size;
    return layer;
}

// One state per letter, words split at spaces.
void animate(core::SceneLayer& layer, const core::oxta::CharState& state) {
    auto units = std::make_shared<core::oxta::TextUnits>();
    std::int32_t word = 0;
    bool inWord = false;
    const std::string& text = layer.text->style.text;
    // Counts bytes as letters, so the text has to be ASCII for the states to match the characters.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool space = text[i] == ' ';
        // A new word starts at a letter that follows a space: "ab cd" gives 0, 0, -1, 1, 1. With a
        // leading space the first word would be number 1, as only a letter at index 0 starts from
        // 0.
        if (!space && !inWord && i > 0) ++word;
        if (!space && !inWord && i == 0) word = 0;
        inWord = !space;
        units->chars.push_back({i, space, space ? -1 : word, 0});
    }
    layer.text.edit().units = units;
    // There must be exactly one state per character, spaces included; with a different count
    // nothing is placed or drawn.
    layer.text.edit().chars.assign(units->chars.size(), state);
}

core::oxta::CharState rest() {
    core::oxta::CharState s;
    s.color = {1, 1, 1, 1};
    return s;
}

struct Sums {
    // The sums tell how much ink there is, maxA how dense its densest pixel is. Only maxA shows
    // letters that build up where they overlap.
    double r = 0, g = 0, b = 0, a = 0;
    float maxA = 0;
};

// Covers the columns from x0 up to but not including x1, over the full height kH.
Sums sumsOver(const canvas::Image& image, int x0, int x1) {
    Sums s;
    for (int y = 0; y < kH; ++y) {
        for (int x = x0; x < x1; ++x) {
            const gpu::Float4 p = image.base.at(x, y);
            s.r += p.x;
            s.g += p.y;
            s.b += p.z;
            s.a += p.w;
            s.maxA = std::max(s.maxA, p.w);
        }
    }
    return s;
}

canvas::Image renderText(Renderer& r, const core::SceneLayer& layer) {
    return r.render(frameOf(kW, kH, {layer}), viewOf(kW, kH));
}

TEST_F(TextSource, CharacterStyleColoursGroupTheGlyphs) {
    Renderer r(context());
    core::SceneLayer layer = textLayer("ab cd");
    const std::shared_ptr<const FontLibrary::Shaped> shaped = FontLibrary::get().shape(layer.text->style);
    ASSERT_TRUE(shaped && !shaped->outline.empty());
    // Glyph positions are relative to the layer's origin. The cut is at the start of the space,
    // where no ink crosses it.
    const int split = int(layer.origin.x + shaped->glyphs[2].x);  // the space
    core::CharStyle red;
    red.color = core::Color{1, 0, 0, 1};
    layer.text.edit().style.charStyles = {{3, 4, red}, {4, 5, red}};  // two runs of one red
    const canvas::Image image = renderText(r, layer);
    const Sums white = sumsOver(image, 0, split), coloured = sumsOver(image, split, kW);
    EXPECT_GT(white.a, 50);
    // White ink has green equal to alpha, red ink has none, so the green sums show whether a
    // colour reached letters on the wrong side.
    EXPECT_NEAR(white.g, white.a, 1e-3);
    EXPECT_GT(coloured.a, 50);
    EXPECT_NEAR(coloured.r, coloured.a, 1e-3);
    EXPECT_EQ(coloured.g, 0);
}

TEST_F(TextSource, TintedCopiesRecolourTheText) {
    for (const std::int32_t blend : {0, 1}) {
        SCOPED_TRACE(blend);
        Renderer r(context());
        core::SceneLayer layer = textLayer("ab");
        layer.text.edit().color = {1, 0.5, 1, 1};
        core::SceneCopy copy;
        copy.tinted = true;
        copy.tint = {0.5, 1, 0, 1};
        copy.blend = blend;
        layer.copies = {copy};
        const Sums s = sumsOver(renderText(r, layer), 0, kW);
        ASSERT_GT(s.a, 50);
        // The tint is an sRGB code, as the text colour is: both are decoded.
        const double half = canvas::srgbDecode(0.5f);
        // Blend 0 puts the tint in place of the text colour and blend 1 multiplies the two. With
        // text (1, 0.5, 1) and tint (0.5, 1, 0), red is half and blue 0 either way; only green
        // tells them apart, 1 when replaced and half when multiplied.
        EXPECT_NEAR(s.r, half * s.a, 1e-2);
        EXPECT_NEAR(s.g, (blend == 1 ? half : 1) * s.a, 1e-2);
        EXPECT_NEAR(s.b, 0, 1e-6);
    }
}

// The text's colour, a character style's and an animated letter's are sRGB
// codes; the ink is each decoded to linear light.
TEST_F(TextSource, InkOfEachColourSourceIsItsCodeDecoded) {
    // Three different channels, so that swapped channels would fail as well.
    const core::Color code{0.5, 0.25, 0.75, 1};
    const struct {
        const char* name;
        std::function<void(core::SceneLayer&)> colour;
    } cases[] = {
        {"text colour", [&](core::SceneLayer& l) { l.text.edit().color = code; }},
        {"character style",
         [&](core::SceneLayer& l) {
             core::CharStyle own;
             own.color = code;
             l.text.edit().style.charStyles = {{0, 2, own}};
         }},
        {"animated letters",
         [&](core::SceneLayer& l) {
             core::oxta::CharState s = rest();
             s.color = code;
             animate(l, s);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer r(context());
        core::SceneLayer layer = textLayer("ab");
        c.colour(layer);
        const Sums s = sumsOver(renderText(r, layer), 0, kW);
        ASSERT_GT(s.a, 50);
        // Dividing by alpha takes out coverage, so soft letter edges do not disturb the colour.
        EXPECT_NEAR(s.r / s.a, canvas::srgbDecode(0.5f), 1e-3);
        EXPECT_NEAR(s.g / s.a, canvas::srgbDecode(0.25f), 1e-3);
        EXPECT_NEAR(s.b / s.a, canvas::srgbDecode(0.75f), 1e-3);
    }
}

TEST_F(TextSource, AnimatedLettersDoNotShowThroughEachOther) {
    struct Case {
        const char* name;
        double layerOpacity;
        double letterOpacity;
        float wantMax;
    };
    const Case cases[] = {
        {"layer at 50 %", 0.5, 1, 0.5f},
        {"letters at 50 %", 1, 0.5, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer r(context());
        core::SceneLayer layer = textLayer("WW", 60);
        layer.opacity = c.layerOpacity;
        core::oxta::CharState s = rest();
        s.opacity = c.letterOpacity;
        // Were each letter at 50 % blended over the other, the overlap would reach 1 - 0.5 * 0.5 =
        // 0.75. The wanted maximum of 0.5 means the overlap counts only once.
        s.size = 1.6;  // the two letters overlap
        animate(layer, s);
        const Sums sums = sumsOver(renderText(r, layer), 0, kW);
        EXPECT_GT(sums.a, 100);
        EXPECT_NEAR(sums.maxA, c.wantMax, 2e-3f);
    }
}

// The rest map draws each letter where the animation puts it, coloured by
// where it rests, and leaves out letters shrunk to nothing.
TEST_F(TextSource, TheRestMapFollowsTheAnimatedLetters) {
    // Returns the number of pixels inside the letters, their mean x and their mean red.
    const auto restMap = [](const core::SceneLayer& layer) {
        gpu::Texture target = gpu::createWorkTexture(context(), kW, kH, "rest");
        canvas::Canvas canvas(canvas::pixmapOf(target));
        drawRestMap(canvas, layer);
        // Coverage-weighted centre across x, and the mean red (the rest
        // position across the content rectangle) where the letters are.
        double weight = 0, x = 0, red = 0;
        for (int py = 0; py < kH; ++py)
            for (int px = 0; px < kW; ++px) {
                const gpu::Float4 c = target.load(px, py);
                // Only fully covered pixels count: at a soft edge the red is scaled down by
                // coverage and would pull the mean off.
                if (!(c.w > 0.99f)) continue;
                weight += 1;
                x += px;
                red += c.x;
            }
        return std::array<double, 3>{weight, weight > 0 ? x / weight : 0, weight > 0 ? red / weight : 0};
    };
    core::SceneLayer layer = textLayer("ab");
    animate(layer, rest());
    const std::array<double, 3> atRest = restMap(layer);
    ASSERT_GT(atRest[0], 50);
    core::oxta::CharState moved = rest();
    moved.x = 60;
    animate(layer, moved);
    const std::array<double, 3> shifted = restMap(layer);
    EXPECT_NEAR(shifted[0], atRest[0], atRest[0] * 0.02) << "the same letters";
    EXPECT_NEAR(shifted[1], atRest[1] + 60, 1) << "where the animation moved them";
    EXPECT_NEAR(shifted[2], atRest[2], 1e-3) << "coloured by where they rest";
    core::oxta::CharState gone = rest();
    gone.size = 0;
    animate(layer, gone);
    EXPECT_EQ(restMap(layer)[0], 0) << "letters scaled to nothing are left out";
}

TEST_F(TextSource, AnimatedLettersScaleTurnAndBlurAboutTheirAnchors) {
    core::SceneLayer layer = textLayer("ab cd");
    const std::shared_ptr<const FontLibrary::Shaped> shaped = FontLibrary::get().shape(layer.text->style);
    core::oxta::CharState s = rest();
    s.size = 2;
    s.x = 7;
    animate(layer, s);
    const std::vector<AnimatedGlyph> glyphs = animatedGlyphs(layer, *shaped);
    ASSERT_EQ(glyphs.size(), shaped->glyphs.size());
    const std::vector<GlyphPlace> places = glyphPlaces(layer, *shaped);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        // The anchor, in the glyph's own space, lands on itself plus the offset.
        const Glyph& g = shaped->glyphs[i];
        const canvas::Point a = places[i].anchor;
        // Glyph space starts at the glyph's own pen position on the baseline, so the layer's
        // origin, the ascent of 50 and the glyph's position are taken off the anchor first.
        // Scaling about the anchor leaves it in place, and only the offset of 7 remains.
        const core::Vec3 p = glyphs[i].matrix.map({a.x - layer.origin.x - g.x, a.y - layer.origin.y - 50 - g.y, 0});
        EXPECT_NEAR(p.x, a.x + 7, 1e-3);
        EXPECT_NEAR(p.y, a.y, 1e-3);
        EXPECT_NEAR(glyphs[i].matrix.m[0], 2, 1e-9);
    }

    // Word basis: the letters of a word share its centre; the space keeps its own.
    layer.text.edit().animatorSide = 1;
    // Only the anchors differ from the letter basis; the shaped text is the same.
    const std::vector<GlyphPlace> words = glyphPlaces(layer, *shaped);
    EXPECT_EQ(words[0].anchor.x, words[1].anchor.x);
    EXPECT_EQ(words[3].anchor.x, words[4].anchor.x);
    EXPECT_NE(words[0].anchor.x, words[3].anchor.x);
    EXPECT_NEAR(words[2].anchor.x, layer.origin.x + shaped->glyphs[2].x + shaped->glyphs[2].advance / 2, 1e-4);

    // One state more than letters: nothing to place.
    layer.text.edit().chars.push_back(s);
    // Six states for five characters: the whole layer is refused, not just the surplus state.
    EXPECT_TRUE(glyphPlaces(layer, *shaped).empty());

    // Turned about Y with a viewing distance below 1: the distance is 1.
    layer.text.edit().chars.pop_back();
    // A turn about Y gives the letters depth, without which the viewing distance would not show in
    // the matrix.
    for (core::oxta::CharState& c : layer.text.edit().chars) c.rotY = 30;
    layer.text.edit().cameraZoom = 0.5;
    const core::Mat4 low = animatedGlyphs(layer, *shaped)[0].matrix;
    layer.text.edit().cameraZoom = 1;
    EXPECT_EQ(animatedGlyphs(layer, *shaped)[0].matrix, low);
    layer.text.edit().cameraZoom = 2;
    // Proves that the distance does matter above 1; otherwise the equality before it would hold
    // for no reason.
    EXPECT_NE(animatedGlyphs(layer, *shaped)[0].matrix, low);
}

TEST_F(TextSource, SizeZeroBlurAndStateCountDecideWhatIsDrawn) {
    Renderer r(context());
    core::SceneLayer layer = textLayer("ab");
    animate(layer, rest());
    const Sums sharp = sumsOver(renderText(r, layer), 0, kW);
    ASSERT_GT(sharp.a, 50);
    struct Case {
        const char* name;
        double size, blur;
        bool extraState;
        bool wantSame, wantEmpty;
    };
    // After the name come size, blur, the extra state, and whether the picture must match the
    // sharp one or be empty. A row with neither flag is expected to be spread out.
    const Case cases[] = {
        {"size 0", 0, 0, false, false, true},
        {"blur 0.01 is sharp", 1, 0.01, false, true, false},
        {"blur 6 spreads", 1, 6, false, false, false},
        {"a state more than letters", 1, 0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a copy, so sizes, blurs and extra states do not carry over to the
        // next.
        core::SceneLayer l = layer;
        for (core::oxta::CharState& s : l.text.edit().chars) {
            s.size = c.size;
            s.blur = c.blur;
        }
        if (c.extraState) l.text.edit().chars.push_back(rest());
        const Sums got = sumsOver(renderText(r, l), 0, kW);
        if (c.wantEmpty) { EXPECT_EQ(got.a, 0); }
        if (c.wantSame) {
            // Exact equality: so small a blur must take the same path as none, not a blur that is
            // merely hard to see.
            EXPECT_EQ(got.a, sharp.a);
            EXPECT_EQ(got.maxA, sharp.maxA);
        }
        if (!c.wantEmpty && !c.wantSame) {
            EXPECT_NEAR(got.a, sharp.a, sharp.a * 0.05);  // the ink is kept, spread out
            EXPECT_LT(got.maxA, 0.9f);
        }
    }
}

}  // namespace
}  // namespace oxle::render
