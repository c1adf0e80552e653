// Text layer contents: any UTF-8 (or broken) text with any scramble, text
// animator and text effect settings evaluates into a text block whose states
// match its units, whose offsets stay inside the text, and whose scramble
// keeps every space, line break and non-ASCII byte. The first twelve bytes
// pick the settings (and how far a stand-in glyph layout misplaces its glyph
// indices); the rest is the text.
#include "fuzz_main.h"

#include "core/eval/layer_transform.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_layer.h"
#include "core/eval/text_hooks.h"
#include "core/model/text_animator.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace oxle::core;

// How far the stand-in layout shifts glyph indices, set per input.
std::int64_t gSkew = 0;

// Gives one box per byte, not per character, 7 units apart, and leaves every third index right
// while the two after it drift by gSkew and twice gSkew. With gSkew at -5 the first four bytes get
// the indices 0, -4, -8 and 3, so the evaluation meets negative and unordered ones.
std::vector<GlyphBox> skewedGlyphs(const TextStyle& style) {
    std::vector<GlyphBox> glyphs;
    double x = 0;
    for (std::size_t i = 0; i < style.text.size(); ++i) {
        GlyphBox g;
        g.index = static_cast<std::int64_t>(i) + gSkew * static_cast<std::int64_t>(i % 3);
        g.x = x;
        g.advance = 7;
        // Bytes with an even value count as blank: a space (32) has no ink, an "a" (97) has.
        g.inked = (static_cast<unsigned char>(style.text[i]) & 1) != 0;
        g.left = x + 1;
        g.right = x + 6;
        g.top = -9;
        g.bottom = 0;
        glyphs.push_back(g);
        x += 7;
    }
    return glyphs;
}

Property prop(const char* match, Value value) {
    Property p;
    p.match = match;
    p.value = std::move(value);
    return p;
}

EffectInstance effect(std::uint64_t id, const char* kind, std::vector<Property> params) {
    EffectInstance e;
    e.id = ObjectId{id};
    e.effect = kind;
    e.params = std::move(params);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxle;
    constexpr std::size_t kHeader = 12;
    // Every header byte, up to data[11], is read without a further test, so shorter inputs must
    // leave here.
    if (size < kHeader) return 0;
    const std::string text(fuzz::text(data + kHeader, size - kHeader));
    // Reads a byte as -128 to 127, so 200 becomes -56 and the settings also get negative values.
    auto signedAt = [data](std::size_t i) { return static_cast<double>(static_cast<std::int8_t>(data[i])); };

    // skewedGlyphs reads this global whenever it is called, so it is set before the layout is
    // installed.
    gSkew = static_cast<std::int8_t>(data[8]);
    setGlyphLayout((data[0] & 2) ? GlyphLayout(skewedGlyphs) : GlyphLayout());

    Layer layer;
    layer.id = ObjectId{1};
    layer.kind = LayerKind::Text;
    // The time evaluated below is at most 255/30 = 8.5 seconds, which stays before this out point.
    layer.out = Time{10 * kTicksPerSecond};
    layer.physics = (data[0] & 1) != 0;
    layer.threeD = (data[0] & 16) != 0;
    // The added 1.0 keeps the size between 1 and 256, never zero.
    layer.contents = {prop("text.source", Value{text}), prop("text.size", Value{1.0 + data[11]}),
                      prop("text.align", Value{std::int64_t{data[9] % 3}})};
    if (data[0] & 4) {
        oxta::Setup setup;
        setup.in.follower = data[6] % 8;
        for (std::size_t p = 0; p < oxta::kParamCount; ++p) {
            // Five bits of byte 6 are shared by all parameters, so parameters 0 and 5 switch
            // together. A byte of 5 turns on parameters 0 and 2 and also makes the follower 5.
            setup.in.params[p].on = ((data[6] >> (p % 5)) & 1) != 0;
            setup.in.params[p].value = signedAt(7);
        }
        setup.out = setup.in;
        layer.textAnimator = setup;
    }
    const std::uint8_t mask = data[5];
    std::uint64_t id = 10;
    // Appends an effect only when its bit is in the mask, and ids count up only for those added. A
    // mask of 5 gives the scramble id 10 and the random color id 11, clear of the layer ids 1 and
    // 2.
    auto add = [&](std::uint8_t bit, const char* kind, std::vector<Property> params) {
        if (mask & bit) layer.effects.push_back(effect(id++, kind, std::move(params)));
    };
    add(1, "oxle.textScramble",
        {prop("textScramble.progress", Value{static_cast<double>(data[1] % 101)}),
         prop("textScramble.characters", Value{static_cast<std::int64_t>(static_cast<std::int8_t>(data[2]))}),
         prop("textScramble.order", Value{std::int64_t{(data[0] >> 3) & 1}}),
         prop("textScramble.speed", Value{signedAt(3)}), prop("textScramble.seed", Value{signedAt(4)})});
    add(2, "oxle.textFlicker",
        {prop("textFlicker.amount", Value{signedAt(1)}), prop("textFlicker.speed", Value{signedAt(3)})});
    add(4, "oxle.textRandomColor",
        {prop("textColor.colors", Value{std::string("0 1 0 0 1;1 0 0 1 1")}),
         prop("textColor.mode", Value{std::int64_t{data[2] & 1}})});
    add(8, "oxle.textRandomLetter",
        {prop("randomLetter.rotation", Value{signedAt(7)}), prop("randomLetter.size", Value{signedAt(4)})});
    add(16, "oxle.textRandomWords",
        {prop("randomWords.rotation", Value{signedAt(7)}), prop("randomWords.translation", Value{signedAt(2)})});
    add(32, "oxle.textArc",
        {prop("textArc.bend", Value{signedAt(7) * 4}), prop("textArc.axis", Value{std::int64_t{data[2] & 1}})});
    add(64, "oxle.textWave",
        {prop("textWave.amplitude", Value{signedAt(7)}), prop("textWave.axis", Value{std::int64_t{data[2] % 5}}),
         prop("textWave.speed", Value{signedAt(3)})});
    // The 2 is the id of the shape layer made below; the two must stay equal for the text to find
    // its path.
    add(128, "oxle.textOnPath",
        {prop("textPath.layer", Value{std::int64_t{2}}), prop("textPath.offset", Value{signedAt(4)})});

    Layer path;
    path.id = ObjectId{2};
    path.kind = LayerKind::Shape;
    path.out = Time{10 * kTicksPerSecond};
    Path line;
    // When bytes 9 and 10 are both zero the two vertices coincide, which tests a path without
    // length.
    line.v = {PathVertex{0, 0, 0, 0, 0, 0, 0}, PathVertex{signedAt(9), signedAt(10), 0, 0, 0, 0, 0}};
    line.closed = (data[10] & 1) != 0;
    path.contents = {prop("shape.path", Value{line})};

    Project project;
    CompData comp;
    comp.layers = {layer, path};
    project.items.push_back(Item{ObjectId{100}, "Comp", ObjectId{}, comp});
    // The project holds copies of both layers, so evaluation has to use the stored ones, not the
    // locals above.
    const CompData& stored = *project.comp(ObjectId{100});
    // Multiplying before dividing keeps the fraction of a second: 45 gives one and a half seconds.
    const Time t{static_cast<std::int64_t>(data[10]) * kTicksPerSecond / 30};
    SceneLayer out;
    {
        const ExpressionScope scope(project);
        out = sceneLayer(project, stored, stored.layers[0], t, 0, sceneCamera(project, stored, t));
    }
    // The layout is shared state, so it is reset before the checks and does not stay installed
    // after this input.
    setGlyphLayout({});

    const SceneText& block = out.text;
    // Equal byte counts are what let the loop below compare the two texts index by index.
    fuzz::check(block.style.text.size() == text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Both bytes of a two-byte character must come back unchanged, while an "a" may turn into
        // some other ASCII byte but never into one of 0x80 or above.
        if (b >= 0x80 || b == ' ' || b == '\n') fuzz::check(block.style.text[i] == text[i]);
        else fuzz::check(static_cast<unsigned char>(block.style.text[i]) < 0x80);
    }
    if (block.units) {
        fuzz::check(block.chars.size() == block.units->chars.size());
        for (const oxta::UnitChar& c : block.units->chars) fuzz::check(c.offset < block.style.text.size());
    }
    return 0;
}
