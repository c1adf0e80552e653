// Text layers with every letter effect at once (random letter and words,
// random colour, flicker, arc, wave, text on path, scramble) and a text
// animator, for texts of 1,000 to 100,000 characters, to show that the work
// grows linearly with the text. Reported beside the ratio to the work no
// text layer with letter effects can skip, on the same text in the same run:
// evaluating the layer without animator and effects, laying its glyphs out
// and splitting it into units. A monospaced stand-in lays the glyphs out.

#include "core/eval/layer_transform.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_layer.h"
#include "core/eval/text_hooks.h"
#include "core/model/text_animator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace oxle::core;

constexpr ObjectId kComp{1};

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

// Stands in for real glyph layout: one glyph per byte of the text, which matches one per character
// because makeProject writes ASCII only. Every glyph advances 10 and its ink is inset by 1 on both
// sides, so the third one (i = 2) starts at x = 20 and spans 21 to 29.
std::vector<GlyphBox> monoGlyphs(const TextStyle& style) {
    std::vector<GlyphBox> glyphs;
    glyphs.reserve(style.text.size());
    double x = 0;
    for (std::size_t i = 0; i < style.text.size(); ++i) {
        GlyphBox g;
        g.index = static_cast<std::int64_t>(i);
        g.x = x;
        g.advance = 10;
        // A space still takes its advance but is marked as having no ink.
        g.inked = style.text[i] != ' ';
        g.left = x + 1;
        g.right = x + 9;
        g.top = -8;
        glyphs.push_back(g);
        x += 10;
    }
    return glyphs;
}

// The text layer and the path layer are built either way; `effects` adds only the animator and the
// effect list, so the plain and the busy project differ in nothing else.
Project makeProject(std::size_t characters, bool effects) {
    std::string text;
    // Five letters, then a space: "abcde ghijk mnopq ...". The number of words therefore grows
    // with the text as well; 1,000 characters give 167 words.
    for (std::size_t i = 0; i < characters; ++i) text += i % 6 == 5 ? ' ' : static_cast<char>('a' + i % 26);
    Layer layer;
    layer.id = ObjectId{1};
    layer.kind = LayerKind::Text;
    layer.out = Time{20 * kTicksPerSecond};
    layer.contents = {prop("text.source", text)};
    if (effects) {
        oxta::Setup setup;
        setup.in.follower = oxta::FollowWord;
        setup.in.params[oxta::ParamRotZ].on = true;
        setup.in.params[oxta::ParamRotZ].value = 20;
        layer.textAnimator = setup;
        // The ids of the effects run from 2 to 9, between those of the two layers. The last effect
        // names its path layer by id 10, which has to stay equal to path.id below.
        layer.effects = {
            effect(2, "oxle.textScramble", {prop("textScramble.progress", 50.0), prop("textScramble.speed", 10.0)}),
            effect(3, "oxle.textRandomLetter", {prop("randomLetter.rotation", 20.0), prop("randomLetter.size", 30.0)}),
            effect(4, "oxle.textRandomWords", {prop("randomWords.rotation", 20.0)}),
            effect(5, "oxle.textRandomColor", {prop("textColor.colors", std::string("0 1 0 0 1;1 0 0 1 1"))}),
            effect(6, "oxle.textFlicker", {prop("textFlicker.amount", 50.0)}),
            effect(7, "oxle.textArc", {prop("textArc.bend", 180.0)}),
            effect(8, "oxle.textWave", {prop("textWave.amplitude", 10.0), prop("textWave.speed", 1.0)}),
            effect(9, "oxle.textOnPath", {prop("textPath.layer", std::int64_t{10})}),
        };
    }
    Layer path;
    path.id = ObjectId{10};
    path.kind = LayerKind::Shape;
    path.out = layer.out;
    Path circle;
    circle.closed = true;
    // Three vertices whatever the text length, so the path adds no work of its own that grows with
    // the text.
    circle.v = {PathVertex{0, 0, 0, 0, 0, 0, 0}, PathVertex{500, 0, 0, 0, 0, 0, 0},
                PathVertex{500, 500, 0, 0, 0, 0, 0}};
    path.contents = {prop("shape.path", circle)};
    CompData comp;
    // The text layer has to come first: evaluateOnce and BM_TextEffects both take layers[0].
    comp.layers = {layer, path};
    Project project;
    project.items.push_back(Item{kComp, "Comp", ObjectId{}, comp});
    return project;
}

// Times itself and returns seconds. Opening the scope and working out the camera are counted;
// destroying the result is not, since the clock is read before the locals go.
double evaluateOnce(const Project& project, Time t) {
    const auto start = std::chrono::steady_clock::now();
    const ExpressionScope scope(project);
    const CompData& comp = *project.comp(kComp);
    const SceneLayer out = sceneLayer(project, comp, comp.layers[0], t, 0, sceneCamera(project, comp, t));
    benchmark::DoNotOptimize(out.text->chars.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TextEffects(benchmark::State& state) {
    // Set before anything is evaluated or laid out, and again on each call, because the end of
    // this function clears it.
    setGlyphLayout(monoGlyphs);
    const auto characters = static_cast<std::size_t>(state.range(0));
    const Project plain = makeProject(characters, false);
    const Project busy = makeProject(characters, true);
    const Time t{kTicksPerSecond / 2};

    constexpr int kReferencePasses = 5;
    const TextStyle style = textStyleAt(plain.comp(kComp)->layers[0], t);
    double reference = 0;
    for (int pass = 0; pass < kReferencePasses; ++pass) {
        // One reference pass is the sum of two separately timed parts: the plain evaluation, then
        // layout and unit splitting.
        reference += evaluateOnce(plain, t);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(layoutGlyphs(style).data());
        benchmark::DoNotOptimize(oxta::textUnits(style.text).chars.data());
        reference += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    reference /= kReferencePasses;

    double total = 0;
    for (auto _ : state) total += evaluateOnce(busy, t);
    // Inverted rate, so seconds per character: 5 ms for 10,000 characters reads 5e-7. Linear
    // growth keeps it about level across the three sizes.
    state.counters["s_per_char"] = benchmark::Counter(
        static_cast<double>(characters), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Mean busy evaluation over mean reference pass, both from steady_clock: 12 ms against 4 ms
    // reads 3.
    state.counters["vs_layout_and_units"] = total / static_cast<double>(state.iterations()) / reference;
    setGlyphLayout({});
}
BENCHMARK(BM_TextEffects)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
