#include "core/eval/property_eval.h"

#include "core/model/modifier_settings.h"
#include "core/eval/modifier_defaults.h"
#include "support/project_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

using testing::property;

Time sec(double s) { return fromSeconds(s); }

// What the last run of the "c5eval.capture" modifier saw.
thread_local ModifierTime tSeen;

// Expressions in these tests are numbers in text ("42") or "point" for a
// value of the wrong type; anything else fails.
void installHooks() {
    // Every fixture constructor calls this function, but a function-local static is initialised
    // once, so the hooks are registered a single time and stay for the rest of the process.
    static const bool installed = [] {
        // Both words are tested before the conversion because std::stod throws on text that does
        // not begin with a number. The empty optional stands for a failed evaluation, the Vec2 for
        // a successful one of a type that a number property can't use.
        setExpressionEvaluator([](const Project&, const PropertyRef&, const Property& p, Time) -> std::optional<Value> {
            if (p.expression == "point") return Value{Vec2{1, 1}};
            if (p.expression == "fail") return std::nullopt;
            return Value{std::stod(p.expression)};
        });
        // Hands the value back untouched, so whatever differs in a result comes from the
        // evaluation around the modifier.
        setExternalModifier("c5eval.capture", [](const Modifier&, const Property&, Value v, const ModifierTime& c) {
            tSeen = c;
            return v;
        });
        // The offset of 1000 lies far outside the values used here, so a run that should not
        // happen would show in the result. Values other than numbers pass through unchanged.
        setExternalModifier("c5eval.plus", [](const Modifier&, const Property&, Value v, const ModifierTime&) {
            if (auto* x = std::get_if<double>(&v)) *x += 1000;
            return v;
        });
        return true;
    }();
    (void)installed;
}

// The modifier carries no settings, which is enough for hooks that read none, and it counts as
// enabled unless a test switches it off.
Modifier mod(const char* type) {
    Modifier m;
    m.type = type;
    return m;
}

// The numbers are distinct so that each can be recognised in a modifier's context: width 1000
// against height 500, a composition of 8 seconds against a layer that lasts 4, from 2 to 6.
struct EvalFixture : ::testing::Test {
    Project project;
    static constexpr ObjectId kComp{1};
    static constexpr ObjectId kLayer{2};
    static constexpr ObjectId kOther{3};
    static constexpr ObjectId kBlur{10};
    static constexpr ObjectId kBlur2{11};

    EvalFixture() {
        installHooks();
        CompData comp;
        comp.width = 1000;
        comp.height = 500;
        comp.frameRate = {25, 1};
        comp.duration = sec(8);
        comp.renderer = {property("renderer.engine", std::int64_t{0})};

        Layer layer;
        layer.id = kLayer;
        layer.name = "Title \"A\"";
        layer.kind = LayerKind::Solid;
        layer.in = sec(2);
        layer.out = sec(6);
        layer.transform = {property("transform.opacity", 50.0), property("transform.position", Vec2{}),
                           property("transform.positionZ", 0.0)};
        EffectInstance blur;
        blur.id = kBlur;
        blur.effect = "c5.blur";
        blur.name = "Blur";
        blur.params = {property("blur.amount", 5.0), property("blur.other", 1.0)};
        // Both parameters show the same name and differ only in their match name. Since the effect
        // is then copied whole, names can tell apart neither the two effects nor their parameters,
        // and a link has to fall back on positions.
        blur.params[0].name = "Amount";
        blur.params[1].name = "Amount";
        EffectInstance blur2 = blur;
        blur2.id = kBlur2;
        layer.effects = {blur, blur2};

        Layer other;
        other.id = kOther;
        other.name = "Other";
        other.transform = {property("transform.opacity", 100.0), property("transform.position", Vec2{}),
                           property("transform.scale", Vec2{100, 100})};
        other.contents = {property("shape.color", Color{}), property("shape.path", Path{})};
        comp.layers = {layer, other};
        // The item holds its own copy of the composition, so later changes must go through the
        // accessors below, not through the locals of this constructor.
        project.items.push_back({kComp, "comp", {}, comp});
    }

    // Looks the layer up again on each call and dereferences without a check, so the ids must
    // still be in the project. The reference is good only while the layer list is not reallocated.
    Layer& layer() { return *project.layer(kComp, kLayer); }
    Property& opacity() { return *layer().transformProperty("transform.opacity"); }
    PropertyRef opacityRef() const { return {kComp, kLayer, {}, "transform.opacity"}; }
};

TEST_F(EvalFixture, ExpressionReplacesTheKeyedValueOnlyWhenActiveAndOfTheSameType) {
    Property& p = opacity();
    p.expression = "42";
    EXPECT_EQ(propertyValue(project, opacityRef(), p, Time{}), Value{42.0});
    p.expressionEnabled = false;
    EXPECT_EQ(propertyValue(project, opacityRef(), p, Time{}), Value{50.0});
    p.expressionEnabled = true;
    p.expression = "point";
    // The evaluator succeeds here but yields a Vec2 for a number property, so the keyed 50 stands.
    EXPECT_EQ(propertyValue(project, opacityRef(), p, Time{}), Value{50.0});
    p.expression = "fail";
    // This overload takes no property and resolves the reference itself. A failed expression again
    // leaves 50, while a reference that resolves to nothing gives the number 0.
    EXPECT_EQ(propertyValue(project, opacityRef(), Time{}), Value{50.0});
    EXPECT_EQ(propertyValue(project, {kComp, kLayer, {}, "transform.missing"}, Time{}), Value{0.0});
}

TEST_F(EvalFixture, ClampingHappensOnlyWithAnEnabledModifier) {
    Property& p = opacity();
    p.min = 0.0;
    p.max = 100.0;
    p.keys = {{sec(0), -50.0}, {sec(1), 150.0}};
    // With no modifier the key's 150 comes through although max is 100.
    EXPECT_EQ(propertyValue(project, opacityRef(), p, sec(1)), Value{150.0});
    Modifier disabled = mod("c5eval.plus");
    disabled.enabled = false;
    p.modifiers = {disabled};
    EXPECT_EQ(propertyValue(project, opacityRef(), p, sec(0)), Value{-50.0});
    // Capture returns its input, so the change from -50 to 0 and from 150 to 100 can only be the
    // clamping to min and max.
    p.modifiers = {mod("c5eval.capture")};
    EXPECT_EQ(propertyValue(project, opacityRef(), p, sec(0)), Value{0.0});
    EXPECT_EQ(propertyValue(project, opacityRef(), p, sec(1)), Value{100.0});
}

TEST_F(EvalFixture, ModifierContext) {
    Property& p = opacity();
    p.modifiers = {mod("c5eval.capture")};
    (void)propertyValue(project, opacityRef(), p, sec(3));
    // The time passed on stays composition time, while seconds count from the layer's in point: 3
    // - 2 = 1. The span is the layer's length, 6 - 2 = 4.
    EXPECT_EQ(tSeen.time, sec(3));
    EXPECT_DOUBLE_EQ(tSeen.seconds, 1.0);
    EXPECT_DOUBLE_EQ(tSeen.span, 4.0);
    EXPECT_DOUBLE_EQ(tSeen.fps, 25.0);
    EXPECT_EQ(tSeen.pointScale, (Vec2{1, 1}));
    EXPECT_FALSE(tSeen.uniform);
    EXPECT_EQ(tSeen.project, &project);
    EXPECT_EQ(tSeen.comp, kComp);
    EXPECT_EQ(tSeen.layer, kLayer);

    Property& position = *layer().transformProperty("transform.position");
    position.modifiers = {mod("c5eval.capture")};
    (void)propertyValue(project, {kComp, kLayer, {}, "transform.position"}, sec(0));
    // For a position the scale is the composition's width and its negated height, where opacity
    // got (1, 1).
    EXPECT_EQ(tSeen.pointScale, (Vec2{1000, -500}));

    // A renderer setting: no layer, the composition's duration.
    Property engine = property("renderer.engine", 0.0);
    // This property is a local that belongs to no project. The modifiers are taken from it, while
    // the reference passed beside it decides which composition and layer supply the context.
    engine.modifiers = {mod("c5eval.capture")};
    (void)withModifiers(project, {kComp, {}, {}, "renderer.engine"}, engine, sec(3), 0.0);
    EXPECT_DOUBLE_EQ(tSeen.seconds, 3.0);
    EXPECT_DOUBLE_EQ(tSeen.span, 8.0);

    // No composition: the defaults.
    (void)withModifiers(project, {ObjectId{99}, kLayer, {}, "x"}, engine, sec(3), 0.0);
    EXPECT_DOUBLE_EQ(tSeen.fps, 30.0);
    EXPECT_DOUBLE_EQ(tSeen.span, 0.0);

    Property scale = property("transform.scale", Vec2{100, 100});
    scale.modifiers = {mod("c5eval.capture")};
    (void)withModifiers(project, {kComp, kOther, {}, "transform.scale"}, scale, Time{}, scale.value);
    EXPECT_TRUE(tSeen.uniform);
}

TEST_F(EvalFixture, SeedDependsOnLayerEffectAndNameButNotComposition) {
    Property p = property("x", 0.0);
    p.modifiers = {mod("c5eval.capture")};
    // The property, time and value stay the same for every call, so a difference between two seeds
    // comes from the reference alone. The seed is read back from what the capture modifier stored
    // on this thread.
    auto seedOf = [&](PropertyRef ref) {
        (void)withModifiers(project, ref, p, Time{}, 0.0);
        return tSeen.seed;
    };
    const std::uint64_t base = seedOf({kComp, kLayer, kBlur, "blur.amount"});
    // Composition 77 does not exist, yet the seed is unchanged: it is built from the ids and name
    // in the reference and needs no lookup to succeed.
    EXPECT_EQ(seedOf({ObjectId{77}, kLayer, kBlur, "blur.amount"}), base);
    EXPECT_NE(seedOf({kComp, kOther, kBlur, "blur.amount"}), base);
    EXPECT_NE(seedOf({kComp, kLayer, kBlur2, "blur.amount"}), base);
    EXPECT_NE(seedOf({kComp, kLayer, kBlur, "blur.other"}), base);

    // FNV-1a over the two ids, then the name with the second prime.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // 2 and 10 are the values of kLayer and kBlur. Each id goes in as eight bytes, lowest first,
    // whatever the byte order of the machine. For id 2 the first byte is 2 and the other seven are
    // 0, which leave the xor without effect but still multiply.
    for (std::uint64_t id : {std::uint64_t{2}, std::uint64_t{10}}) {
        for (int i = 0; i < 8; ++i) {
            h ^= (id >> (8 * i)) & 0xff;
            h *= 0x100000001b3ull;
        }
    }
    // The unsigned type keeps a byte above 127 from being sign-extended into the upper bits of the
    // hash.
    for (unsigned char c : std::string("blur.amount")) {
        h ^= c;
        h *= 0x1efac7090aef4a21ull;
    }
    // Compares the full 64 bits, so a change to the order of the ids, their width or either prime
    // fails here even if the seeds still differ from one another.
    EXPECT_EQ(base, h);
}

TEST_F(EvalFixture, ScopedValueNeedsAScopeAndTheProjectsOwnObject) {
    opacity().expression = "7";
    // The expression is set and enabled, but without a current project it is not evaluated and the
    // keyed 50 is returned.
    EXPECT_EQ(scopedValue(opacity(), Time{}), Value{50.0});
    {
        ExpressionScope scope(project);
        EXPECT_EQ(scopedValue(opacity(), Time{}), Value{7.0});
        // The copy has the same expression and match name but another address, so it is not
        // recognised as part of the current project and gives its keyed value.
        const Property copy = opacity();
        EXPECT_EQ(scopedValue(copy, Time{}), Value{50.0});
    }
    EXPECT_EQ(scopedValue(opacity(), Time{}), Value{50.0});
}

TEST_F(EvalFixture, NestedScopesOnTwoThreads) {
    opacity().expression = "1";
    // Copied while the expression is "1", then changed to "2". The two projects share all their
    // ids, so only the address of a property tells which one it belongs to.
    Project second = project;
    std::get<CompData>(second.items[0].data).layers[0].transform[0].expression = "2";
    const Property& inFirst = opacity();
    const Property& inSecond = *second.layer(kComp, kLayer)->transformProperty("transform.opacity");

    // The inner scope must hide the outer project, and its end must bring the outer one back.
    // Outcomes are gathered in a bool per thread and asserted on the main thread. After the first
    // mismatch the && skips the remaining evaluations, so the flag can't turn true again.
    auto run = [&](const Project& outer, const Project& inner, const Property& outerProp, const Property& innerProp,
                   double outerValue, double innerValue, bool& ok) {
        ok = true;
        for (int i = 0; i < 200; ++i) {
            ExpressionScope a(outer);
            ok = ok && scopedValue(outerProp, Time{}) == Value{outerValue};
            {
                ExpressionScope b(inner);
                ok = ok && scopedValue(innerProp, Time{}) == Value{innerValue};
                // The outer project's property is not in the inner project.
                ok = ok && scopedValue(outerProp, Time{}) == Value{50.0};
            }
            ok = ok && scopedValue(outerProp, Time{}) == Value{outerValue};
        }
        ok = ok && scopedValue(outerProp, Time{}) == Value{50.0};
    };
    bool ok1 = false;
    bool ok2 = false;
    // The threads nest the projects in opposite order. Were the current project shared between
    // threads, one would see the other's scope and get 50 or the wrong number. Both only read the
    // projects.
    std::thread t1([&] { run(project, second, inFirst, inSecond, 1.0, 2.0, ok1); });
    std::thread t2([&] { run(second, project, inSecond, inFirst, 2.0, 1.0, ok2); });
    // The threads write the flags and use locals of this test by reference, so both must have
    // ended before the flags are read or the test returns.
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST_F(EvalFixture, FindPropertyRefByIdentity) {
    const CompData& comp = *project.comp(kComp);
    EXPECT_EQ(findPropertyRef(project, comp.renderer[0]), (PropertyRef{kComp, {}, {}, "renderer.engine"}));
    // Both effects have a parameter with this match name, so the expected kBlur2 shows that the
    // address decides.
    EXPECT_EQ(findPropertyRef(project, layer().effects[1].params[0]),
              (PropertyRef{kComp, kLayer, kBlur2, "blur.amount"}));
    EXPECT_EQ(findPropertyRef(project, *project.layer(kComp, kOther)->contentsProperty("shape.color")),
              (PropertyRef{kComp, kOther, {}, "shape.color"}));
    EXPECT_FALSE(findPropertyRef(project, Property(opacity())));
}

// A project of two compositions of many layers, each with transform,
// contents, material and effect properties, and the address of every one.
struct Addressed {
    Project project;
    std::vector<std::pair<const Property*, PropertyRef>> all;
};

// Ids are laid out from each composition's own: layers from +1, effects from +500, the next
// composition at +1000. With firstId 100 that gives composition 100, layers from 101 and effects
// from 600. Ids stay distinct up to 499 layers per composition.
Addressed manyLayers(std::uint64_t firstId, std::size_t layersEach) {
    Addressed a;
    for (std::uint64_t c = 0; c < 2; ++c) {
        const ObjectId compId{firstId + c * 1000};
        CompData comp;
        comp.renderer = {property("renderer.engine", std::int64_t{0})};
        for (std::size_t i = 0; i < layersEach; ++i) {
            Layer layer;
            layer.id = ObjectId{compId.value + 1 + i};
            layer.transform = {property("transform.opacity", 50.0), property("transform.rotation", 0.0)};
            layer.contents = {property("shape.size", Vec2{10, 10})};
            layer.material = {property("material.metal", 0.0)};
            EffectInstance effect;
            effect.id = ObjectId{compId.value + 500 + i};
            effect.params = {property("blur.amount", 5.0)};
            layer.effects = {effect};
            comp.layers.push_back(layer);
        }
        a.project.items.push_back({compId, "comp", {}, comp});
    }
    // Addresses are taken only once the project is complete, because the push_back calls above
    // copy layers and compositions and may move them again as the lists grow.
    for (const Item& item : a.project.items) {
        const auto& comp = std::get<CompData>(item.data);
        for (const Property& p : comp.renderer) a.all.push_back({&p, {item.id, {}, {}, p.match}});
        for (const Layer& layer : comp.layers) {
            for (const auto* list : {&layer.transform, &layer.contents, &layer.material}) {
                for (const Property& p : *list) a.all.push_back({&p, {item.id, layer.id, {}, p.match}});
            }
            for (const EffectInstance& e : layer.effects) {
                for (const Property& p : e.params) a.all.push_back({&p, {item.id, layer.id, e.id, p.match}});
            }
        }
    }
    return a;
}

// The search starts beside where the latest ones found their properties;
// whatever order the properties are asked for in, and whatever became of
// the project or of other projects meanwhile, each is found where it is.
TEST(FindPropertyRef, FindsEveryPropertyInAnyOrderOfAsking) {
    Addressed a = manyLayers(100, 9);
    Addressed b = manyLayers(10'000, 3);
    auto foundInOrder = [](const Addressed& x, const std::vector<std::size_t>& order) {
        for (const std::size_t i : order) {
            // An empty result compares unequal to any reference, so a property that is not found
            // counts as a failure too.
            if (findPropertyRef(x.project, *x.all[i].first) != x.all[i].second) return false;
        }
        return true;
    };
    std::vector<std::size_t> order(a.all.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    EXPECT_TRUE(foundInOrder(a, order));
    std::reverse(order.begin(), order.end());
    EXPECT_TRUE(foundInOrder(a, order));
    std::vector<std::size_t> jumps;  // far apart in turn: 0, 37, 74, ... modulo the count
    // Nine layers of five properties plus one renderer setting make 46 per composition, 92 in all.
    // 37 shares no factor with 92, so the steps 0, 37, 74, 19 and so on reach each index exactly
    // once. A different number of properties could break that.
    for (std::size_t i = 0; i < a.all.size(); ++i) jumps.push_back(i * 37 % a.all.size());
    EXPECT_TRUE(foundInOrder(a, jumps));

    // Two projects asked of in turn.
    for (std::size_t i = 0; i < b.all.size(); ++i) {
        // The first project is walked from its end and the second from its start. The index can't
        // go below zero because the first has 92 entries and the second 32.
        EXPECT_EQ(findPropertyRef(a.project, *a.all[a.all.size() - 1 - i].first), a.all[a.all.size() - 1 - i].second);
        EXPECT_EQ(findPropertyRef(b.project, *b.all[i].first), b.all[i].second);
    }

    // The last find was in the second composition's last layer; now the
    // project has fewer layers and items than the positions kept.
    auto& second = std::get<CompData>(a.project.items[1].data);
    ASSERT_EQ(findPropertyRef(a.project, second.layers.back().effects[0].params[0])->layer, second.layers.back().id);
    // Taken before the lists shrink, since the resize calls destroy the original.
    const Property copy = second.layers.back().transform[0];
    second.layers.resize(2);
    // Ends the life of the composition that the reference above names, so neither it nor the
    // collected pointers into that composition may be used from here on.
    a.project.items.resize(1);
    EXPECT_FALSE(findPropertyRef(a.project, copy));
    // The fifth layer of the remaining composition, id 105, which the shrinking did not touch. It
    // must still be found after a lookup that failed.
    const Layer& kept = std::get<CompData>(a.project.items[0].data).layers[4];
    EXPECT_EQ(findPropertyRef(a.project, kept.transform[1]),
              (PropertyRef{ObjectId{100}, kept.id, {}, "transform.rotation"}));
    // A copy of the property just found is not in the project.
    EXPECT_FALSE(findPropertyRef(a.project, Property(kept.transform[1])));
    Project empty;
    EXPECT_FALSE(findPropertyRef(empty, kept.transform[1]));
}

TEST_F(EvalFixture, ZFromModifiers) {
    setExternalModifier("c5eval.zshake", [](const Modifier& m, const Property&, Value v, const ModifierTime&) {
        // The setting is dereferenced without a check, so this hook may only run on a modifier
        // that has a numeric "shake.amplitude".
        if (auto* x = std::get_if<double>(&v)) *x += std::get<double>(m.setting("shake.amplitude")->value);
        return v;
    });
    Property& position = *layer().transformProperty("transform.position");
    const Property& z = *layer().transformProperty("transform.positionZ");
    // Built as a shake to receive that type's default settings, amplitude among them, then renamed
    // so that the hook registered above handles it.
    Modifier m = makeModifier("shake", position);
    m.type = "c5eval.zshake";
    position.modifiers = {m};
    EXPECT_EQ(zFromModifiers(layer(), z, Time{}), 0.0);  // no current project
    ExpressionScope scope(project);
    // The modifier sits on position, but its share is reported when asking about positionZ: 20 in
    // a composition 1000 wide. Asking with position itself gives 0.
    EXPECT_DOUBLE_EQ(zFromModifiers(layer(), z, Time{}), 0.02 * 1000);
    EXPECT_EQ(zFromModifiers(layer(), position, Time{}), 0.0);
    position.modifiers[0].enabled = false;
    EXPECT_EQ(zFromModifiers(layer(), z, Time{}), 0.0);
}

TEST_F(EvalFixture, ExpressionLinks) {
    const PropertyRef opacityHere = opacityRef();
    const PropertyRef positionHere{kComp, kLayer, {}, "transform.position"};
    const PropertyRef otherOpacity{kComp, kOther, {}, "transform.opacity"};
    const PropertyRef otherPosition{kComp, kOther, {}, "transform.position"};
    const PropertyRef blurAmount{kComp, kLayer, kBlur2, "blur.amount"};
    // Gives the first blur a real modifier, so that "blur.amount#0/shake.amplitude" names an
    // existing setting and is refused for being unreadable, not for being absent.
    layer().effects[0].params[0].modifiers = {makeModifier("shake", layer().effects[0].params[0])};
    // Provides a second path property, so the case that links two paths fails although both types
    // are equal.
    layer().effects[1].params.push_back(property("blur.shape", Path{}));
    layer().effects[1].params.back().name = "Shape";
    std::string error;

    // Each case asks for the text that lets target read source. A source on the target's own layer
    // is named directly, one on another layer through thisComp.layer. The two blurs and their two
    // parameters share names, so the second blur's first parameter becomes effect(2)(1), counted
    // from 1.
    struct Case {
        const char* label;
        PropertyRef target;
        PropertyRef source;
        // Chooses the coordinate when a number reads a point: 1 gives [1], while 5, which a point
        // does not have, falls back to [0].
        std::int32_t component;
        // Empty for a refusal, in which case the message below says why. An accepted link leaves
        // the message empty.
        const char* expected;
        const char* error;
    } cases[] = {
        {"same layer, same type",
         opacityHere,
         {kComp, kLayer, {}, "transform.opacity"},
         0,
         "",
         "A control can't take its own value"},
        {"number from y of a point", opacityHere, positionHere, 1, "transform.position[1]", ""},
        {"number from x of a point", opacityHere, positionHere, 5, "transform.position[0]", ""},
        {"point from a number", positionHere, opacityHere, 0, "const v = transform.opacity;\n[v, v]", ""},
        {"other layer", opacityHere, otherOpacity, 0, "thisComp.layer(\"Other\").transform.opacity", ""},
        {"quoted layer name", otherOpacity, opacityHere, 0, "thisComp.layer(\"Title \\\"A\\\"\").transform.opacity",
         ""},
        {"effects of one name count by position",
         {kComp, kOther, {}, "transform.opacity"},
         blurAmount,
         0,
         "thisComp.layer(\"Title \\\"A\\\"\").effect(2)(1)",
         ""},
        {"colour from a number",
         {kComp, kOther, {}, "shape.color"},
         otherOpacity,
         0,
         "",
         "These values don't go together"},
        {"paths never link",
         {kComp, kOther, {}, "shape.path"},
         {kComp, kLayer, kBlur2, "blur.shape"},
         0,
         "",
         "These values don't go together"},
        {"unreadable property",
         opacityHere,
         {kComp, kOther, {}, "shape.color"},
         0,
         "",
         "Expressions can't read this property yet"},
        {"missing source",
         opacityHere,
         {kComp, ObjectId{42}, {}, "transform.opacity"},
         0,
         "",
         "Nothing to link to there"},
        {"modifier setting of an effect",
         opacityHere,
         {kComp, kLayer, kBlur, "blur.amount#0/shake.amplitude"},
         0,
         "",
         "Expressions can't read this control"},
        {"other composition",
         {ObjectId{99}, kLayer, {}, "transform.opacity"},
         otherOpacity,
         0,
         "",
         "Nothing to link to there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Accepted links expect an empty message, so text left by the case before must not remain.
        error.clear();
        EXPECT_EQ(expressionLink(project, c.target, c.source, c.component, &error), c.expected);
        EXPECT_EQ(error, c.error);
    }
    // Without an error string the refusal is only the empty result.
    EXPECT_EQ(expressionLink(project, opacityHere, opacityHere, 0), "");
}

TEST_F(EvalFixture, ExpressionLinkEscapesAnyName) {
    project.layer(kComp, kOther)->name = std::string(
        "a\\b\nc\rd\xE2\x80\xA8"
        "e\xE2\x80\xA9");
    EXPECT_EQ(expressionLink(project, opacityRef(), {kComp, kOther, {}, "transform.opacity"}, 0),
              "thisComp.layer(\"a\\\\b\\nc\\rd\\u2028e\\u2029\").transform.opacity");
    // Two layers of one name are counted from the top, starting at 1.
    project.layer(kComp, kOther)->name = layer().name;
    // The name now fits both layers and no longer singles one out, so the link uses the position:
    // this layer is second in the list.
    EXPECT_EQ(expressionLink(project, opacityRef(), {kComp, kOther, {}, "transform.opacity"}, 0),
              "thisComp.layer(2).transform.opacity");
}

}  // namespace
}  // namespace oxle::core
