/*
 * Runs expression texts through evaluate() and checks the value that comes back, the error text,
 * the recorded error of the property and the number of compiled texts. A test gets a new project
 * from EngineFixture; run() writes a text into a property's expression and evaluates that
 * property, and number() does the same on t.a and unpacks a double. The text stays on the property
 * afterwards, so a later __get of that property runs it again. Compiled texts and the time limit
 * belong to a thread, which is why the tests that fill the cache or change the limit start threads
 * of their own.
 */
#include "expr/engine.h"

#include "core/eval/property_eval.h"
#include "expr/random.h"
#include "expr/ref_key.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>

namespace oxle::expr {
namespace {

using core::Color;
using core::ObjectId;
using core::Property;
using core::PropertyRef;
using core::Value;
using core::Vec2;

// The ids also stand as plain digits inside the expression texts, as in __layer(1, 2.7) or
// '1:2:10:blur.radius', so changing one here means changing those texts too.
constexpr ObjectId kComp{1};
constexpr ObjectId kTop{2};
constexpr ObjectId kSecond{3};

core::Time sec(double s) { return core::fromSeconds(s); }

// The name starts out equal to the match. The fixture renames blur.radius afterwards, so that
// finding a parameter by name and by match can be told apart.
Property prop(const char* match, Value v) {
    Property p;
    p.match = match;
    p.name = match;
    p.value = std::move(v);
    return p;
}

// The result is pasted between single quotes into script text, so a match holding a quote or a
// backslash would change the script around it.
std::string key(const char* match) { return refKey(PropertyRef{kComp, kTop, {}, match}); }

// A composition at 25 fps with two layers; the top one carries a property
// of every value type in its contents.
struct EngineFixture : ::testing::Test {
    // Held by value and built anew for each test, so a test may edit keys, values and expressions
    // in place without putting them back for the next one.
    core::Project project;

    EngineFixture() {
        core::CompData comp;
        comp.frameRate = {25, 1};
        core::Layer top;
        top.id = kTop;
        top.name = "Top";
        top.out = sec(10);
        Property num = prop("t.num", 0.0);
        // The value climbs 20 in 2 seconds, so it is 20 at 2 s with a velocity of 10. Many
        // expected numbers below rest on these two keys.
        num.keys = {core::Keyframe{sec(1), 10.0}, core::Keyframe{sec(3), 30.0}};
        // The list copies num, so its keys have to be set before this point.
        top.contents = {num,
                        prop("t.point", Vec2{}),
                        prop("t.color", Color{}),
                        prop("t.bool", false),
                        prop("text.align", std::int64_t{2}),
                        prop("t.text", std::string()),
                        prop("t.path", core::Path{}),
                        prop("t.a", 0.0),
                        prop("t.b", 0.0)};
        core::EffectInstance blur;
        blur.id = ObjectId{10};
        blur.effect = "oxle.gaussianBlur";
        blur.name = "Soft";
        Property radius = prop("blur.radius", 5.0);
        radius.name = "Radius";
        // Quality comes first and radius second, so parameter index 2 means blur.radius.
        blur.params = {prop("blur.quality", 1.0), radius};
        top.effects = {blur};
        core::Layer second;
        second.id = kSecond;
        // A layer whose name is a digit: the text '1' must find this layer by name (id 3), while
        // the number 1 must find the first layer (id 2).
        second.name = "1";
        // The order gives the layer index that scripts use: Top is 1 and this second layer is 2.
        comp.layers = {top, second};
        project.items.push_back(core::Item{kComp, "Main", {}, comp});
    }

    // The error record is process-wide: a failure a test leaves there would
    // reach the next test of the same process. Clearing the expressions and
    // evaluating once records a success for every property.
    void TearDown() override {
        // A property whose expression a test sets has to be in this list. Each match must also
        // still resolve here, so a test that renames one has to restore it first.
        for (const char* match :
             {"t.num", "t.point", "t.color", "t.bool", "text.align", "t.text", "t.path", "t.a", "t.b"}) {
            property(match).expression.clear();
            evaluate(project, ref(match), sec(0));
        }
    }

    // The match must name a property of the top layer, because the result of resolve is
    // dereferenced without a check. The reference points into the project, so edits through it are
    // what the next evaluate() sees.
    Property& property(const char* match) { return *core::resolve(project, PropertyRef{kComp, kTop, {}, match}); }
    PropertyRef ref(const char* match) const { return PropertyRef{kComp, kTop, {}, match}; }

    // Leaves the expression in place. Tests use this to set up a property once and then read it
    // from another, and must overwrite it when the old text would get in the way.
    Result run(const char* match, const std::string& expression, double t = 0) {
        property(match).expression = expression;
        return evaluate(project, ref(match), sec(t));
    }
    // A failure is reported at once, with the expression as the message, and gives NaN, which
    // equals nothing, so an equality check in the caller fails as well. Two calls inside one
    // EXPECT may run in either order; that does no harm, since each sets its own text before it
    // evaluates.
    double number(const std::string& expression, double t = 0) {
        Result r = run("t.a", expression, t);
        EXPECT_EQ(r.error, "") << expression;
        return r.value ? std::get<double>(*r.value) : std::nan("");
    }
};

TEST_F(EngineFixture, ValueGivesTheKeyedValueAndRecordsNoError) {
    // 2 s is halfway between the keys 10 and 30, hence 20.
    Result r = run("t.num", "value", 2);
    ASSERT_TRUE(r.value);
    EXPECT_EQ(std::get<double>(*r.value), 20.0);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(lastError(ref("t.num")), "");
    EXPECT_EQ(number("time * 100", 1.5), 150);
}

// An empty text and a reference to no property give the same answer: no value and an empty error.
// A caller therefore can't take an empty error as proof that there is a value.
TEST_F(EngineFixture, NothingToEvaluateIsNeitherValueNorError) {
    Result r = run("t.num", "");
    EXPECT_FALSE(r.value);
    EXPECT_EQ(r.error, "");
    r = evaluate(project, PropertyRef{kComp, kTop, {}, "missing"}, sec(0));
    EXPECT_FALSE(r.value);
    EXPECT_EQ(r.error, "");
}

// Results of every kind of property, converted without going through text.
TEST_F(EngineFixture, ResultsConvertToThePropertysType) {
    const std::string must = "Expression result must be ";
    // An empty value means that the run must fail with the given error. Menus count from 1 in
    // scripts and from 0 in the model, so 2.5 rounds to 3 and is stored as 2, while 7 and 1e300
    // are held at the last entry, 2. A point drops components past the second, and a colour of
    // three components gets alpha 1. In [1, 'x'] the text ends the count, which gives dimension 1.
    struct Case {
        const char* match;
        const char* expression;
        std::optional<Value> value;
        std::string error;
    } cases[] = {
        {"t.a", "5", Value{5.0}, ""},
        {"t.a", "[7]", Value{7.0}, ""},
        {"t.a", "true", Value{1.0}, ""},
        {"t.a", "'5'", {}, must + "a number (of dimension 1)"},
        {"t.a", "[1, 2]", {}, must + "a number (of dimension 1)"},
        {"t.a", "NaN", {}, must + "a number (of dimension 1)"},
        {"t.a", "1 / 0", {}, must + "a number (of dimension 1)"},
        {"t.point", "5", {}, must + "of dimension 2, not 1"},
        {"t.point", "[4]", {}, must + "of dimension 2, not 1"},
        {"t.point", "[]", {}, must + "of dimension 2, not 0"},
        {"t.point", "[1, 'x']", {}, must + "of dimension 2, not 1"},
        {"t.point", "[1, 2, 3]", Value{Vec2{1, 2}}, ""},
        {"t.point", "[true, false]", Value{Vec2{1, 0}}, ""},
        {"t.color", "[1, 0, 0]", Value{Color{1, 0, 0, 1}}, ""},
        {"t.color", "[0.1, 0.2, 0.3, 0.4, 9]", Value{Color{0.1, 0.2, 0.3, 0.4}}, ""},
        {"t.color", "[1, 0]", {}, must + "a colour of dimension 4"},
        {"t.color", "[1, 0, Infinity]", {}, must + "a colour of dimension 4"},
        {"text.align", "0", Value{std::int64_t{0}}, ""},
        {"text.align", "1", Value{std::int64_t{0}}, ""},
        {"text.align", "2.5", Value{std::int64_t{2}}, ""},
        {"text.align", "3", Value{std::int64_t{2}}, ""},
        {"text.align", "7", Value{std::int64_t{2}}, ""},
        {"text.align", "-1e300", Value{std::int64_t{0}}, ""},
        {"text.align", "1e300", Value{std::int64_t{2}}, ""},
        {"text.align", "'2'", {}, must + "a menu index"},
        {"text.align", "Infinity", {}, must + "a menu index"},
        {"t.bool", "true", Value{true}, ""},
        {"t.bool", "0.5", Value{true}, ""},
        {"t.bool", "0", Value{false}, ""},
        {"t.bool", "[1]", {}, must + "a number (0 or 1)"},
        {"t.text", "12", Value{std::string("12")}, ""},
        {"t.text", "[1, 2]", Value{std::string("1,2")}, ""},
        {"t.text", "'caf\\u00e9'", Value{std::string("caf\xc3\xa9")}, ""},
        {"t.text", "undefined", {}, must + "text"},
    };
    // The record is compared for every row, so a success after a failure on the same property must
    // also clear it: t.point fails on [1, 'x'] and must have an empty record after [1, 2, 3].
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.match) + " = " + c.expression);
        Result r = run(c.match, c.expression);
        // Value is a variant, so the stored type has to match too: an integer 5 would not equal
        // Value{5.0}.
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(lastError(ref(c.match)), c.error);
    }
}

// The opposite direction: a script on t.a reads model values of other types through __get. The
// arithmetic in the scripts turns what they receive into one number that t.a can hold.
TEST_F(EngineFixture, ModelValuesReachScriptsInExpressionForm) {
    EXPECT_EQ(number("__get('" + key("text.align") + "', 0)"), 3);  // menus count from 1
    property("t.bool").value = true;
    EXPECT_EQ(number("__get('" + key("t.bool") + "', 0)"), 1);
    property("t.point").value = Vec2{3, 4};
    // 3 * 10 + 4 = 34; swapped components would give 43.
    EXPECT_EQ(number("var p = __get('" + key("t.point") + "', 0); p[0] * 10 + p[1]"), 34);
    property("t.color").value = Color{0.5, 0, 0, 0.25};
    EXPECT_EQ(number("__get('" + key("t.color") + "', 0)[3]"), 0.25);
    property("t.text").value = std::string("abc");
    EXPECT_EQ(number("__get('" + key("t.text") + "', 0).length"), 3);
    // A path arrives as null. The comparison is made in the script because null itself is no valid
    // result for the number property t.a.
    EXPECT_EQ(number("__get('" + key("t.path") + "', 0) === null ? 1 : 0"), 1);
}

TEST_F(EngineFixture, PathsAreRefusedBeforeCompiling) {
    run("t.a", "1");
    const std::size_t compiled = compiledExpressionCount();
    // The text is not valid script, so an attempt to compile it would give a syntax error instead
    // of this refusal. The count alone would not show the difference, since a text that fails to
    // compile adds nothing to it either.
    Result r = run("t.path", "a path expression never compiled");
    EXPECT_FALSE(r.value);
    EXPECT_EQ(r.error, "Expressions on paths aren't supported yet");
    EXPECT_EQ(compiledExpressionCount(), compiled);
}

TEST_F(EngineFixture, ErrorsNameTheLineOfTheExpression) {
    Result r = run("t.a", "var a = 1;\nvar b = 2;\nthrow new Error('boom');");
    EXPECT_EQ(r.error, "Error: boom (line 3)");
    EXPECT_EQ(lastError(ref("t.a")), "Error: boom (line 3)");
    // Blank lines count: the unknown name stands on the third line of the text, although the
    // statement begins on the first.
    r = run("t.a", "1 +\n\n nothingHere");
    EXPECT_EQ(r.error, "ReferenceError: nothingHere is not defined (line 3)");
    // A thrown text has no stack: no line.
    EXPECT_EQ(run("t.a", "throw 'plain'").error, "plain");
    // Natives throw ordinary errors that an expression can catch.
    EXPECT_EQ(run("t.a", "__keyTime('" + key("t.num") + "', 0)").error, "Error: Invalid key index (line 1)");
    // The caught message lacks the "Error: " in front that an uncaught error shows. The script
    // ends in r, so 4 means the message matched and 5 that another error came.
    EXPECT_EQ(number("var r = 0; try { __get('9:9:9:x', 0) } catch (e) { r = e.message === \"Property doesn't exist\" "
                     "? 4 : 5 } r"),
              4);
    // A success clears the record.
    run("t.a", "1");
    EXPECT_EQ(lastError(ref("t.a")), "");
}

TEST_F(EngineFixture, BrokenExpressionsFailAndCompileAgainLater) {
    const std::size_t before = compiledExpressionCount();
    Result r = run("t.a", "1 +");
    EXPECT_FALSE(r.value);
    // The wording of a syntax error is not compared, just that there is one. The unchanged count
    // shows that a broken text takes no place in the cache.
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(compiledExpressionCount(), before);
}

TEST_F(EngineFixture, ACycleOfExpressionsIsReported) {
    // Together with the next line this closes the circle: t.a reads t.b, which reads t.a again
    // while t.a is still running.
    property("t.b").expression = "__get('" + key("t.a") + "', time)";
    Result r = run("t.a", "__get('" + key("t.b") + "', time) + 1");
    EXPECT_FALSE(r.value);
    // A search rather than an equality, because each level of nesting wraps the message of the
    // level below in its own prefix and line.
    EXPECT_NE(r.error.find("The expression refers to itself (a cycle of expressions)"), std::string::npos) << r.error;
    // Reading itself is no cycle: it gives the keyed value.
    EXPECT_EQ(number("__get('" + key("t.a") + "', 0) + 1"), 1);
    // A chain reads through.
    property("t.b").expression = "time * 2";
    // The nested run takes the time given to __get and not that of the outer run: 3 * 2 + 1 = 7,
    // although the outer time is 0.
    EXPECT_EQ(number("__get('" + key("t.b") + "', 3) + 1", 0), 7);
    property("t.b").expression = "throw new Error('inner')";
    EXPECT_EQ(run("t.a", "__get('" + key("t.b") + "', 0)").error, "Error: Error: inner (line 1) (line 1)");
    // Nested runs leave the referenced property's record alone.
    EXPECT_EQ(lastError(ref("t.b")), "");
}

TEST_F(EngineFixture, VelocityOfAnExpressionFollowsItsValues) {
    // t.b has no keys and a constant value of 0, so a velocity of 10 can come only from the
    // expression.
    property("t.b").expression = "time * 10";
    EXPECT_NEAR(number("__vel('" + key("t.b") + "', 1)"), 10, 1e-6);
    // Keys only: 10 per second between the two keys.
    EXPECT_NEAR(number("__vel('" + key("t.num") + "', 2)"), 10, 1e-6);
    EXPECT_EQ(run("t.a", "__vel('1:2:0:none', 0)").error, "Error: Property doesn't exist (line 1)");
}

TEST_F(EngineFixture, SeededRandomRepeatsPerFrame) {
    const std::string timeless = "__seedRandom(3, true); __random()";
    const std::string perFrame = "__seedRandom(3, false); __random()";
    // At 25 fps these times are the frames 0, 25 and 63. With true as the second argument the
    // frame must not matter.
    const double a = number(timeless, 0.0), b = number(timeless, 1.0), c = number(timeless, 2.52);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // Neighbouring frames, 25 and 26, so a seed that ignored the frame would show up here.
    const double f1 = number(perFrame, 1.0), f2 = number(perFrame, 1.04);
    EXPECT_NE(f1, f2);
    EXPECT_EQ(number(perFrame, 1.0), f1);
    // Without seeding the frame number seeds the generator; draws advance it.
    EXPECT_EQ(number("__random()", 0.4), number("__random()", 0.4));
    EXPECT_NE(number("__random()", 0.4), number("__random()", 0.44));
    // Both draws happen in one run; the difference would be 0 if the generator did not advance
    // between them.
    EXPECT_NE(number("__random() - __random()", 0.4), 0);
    // Another property draws other numbers on the same frame.
    property("t.b").expression = "__random()";
    Result other = evaluate(project, ref("t.b"), sec(0.4));
    EXPECT_NE(std::get<double>(*other.value), number("__random()", 0.4));
    // __seed() depends on the property and not on the frame, so 0 s and 3 s agree.
    EXPECT_EQ(number("__seed()"), number("__seed()", 3));
}

// The generator and noise seed a frame starts with come from the property's
// key text and the frame number alone.
TEST_F(EngineFixture, RandomNumbersFollowTheKeyAndFrame) {
    const Seeds seeds = frameSeeds(keyHash(key("t.a")), 10);  // 0.4 s at 25 fps
    std::uint64_t state = seeds.rng;
    // nextRandom advances state through its reference, so the order of these lines matters: this
    // is the first draw, and the call two lines below gives the second, which the script with two
    // draws must return.
    const double first = nextRandom(state);
    EXPECT_EQ(number("__random()", 0.4), first);
    EXPECT_EQ(number("__random(); __random()", 0.4), nextRandom(state));
    EXPECT_EQ(number("__seed()", 0.4), seeds.seed);
    EXPECT_EQ(number("__seedRandom(0, false); __seed()", 0.4), reseeded(keyHash(key("t.a")), 0, false, 10).seed);
}

// A property reads itself anew on every evaluation: after its keys change,
// between evaluations of other properties and from inside nested ones.
TEST_F(EngineFixture, OwnValueFollowsEveryChange) {
    // A reference into the project, so changes to its keys reach the next evaluation without
    // setting the expression again.
    Property& num = property("t.num");
    EXPECT_EQ(std::get<double>(*run("t.num", "value", 2).value), 20.0);
    // The second key goes from 30 to 50, which puts the value at 2 s at (10 + 50) / 2 = 30. A
    // value kept from the run before would still be 20.
    num.keys[1].v = 50.0;
    EXPECT_EQ(std::get<double>(*run("t.num", "thisProperty.value", 2).value), 30.0);
    property("t.point").keys = {core::Keyframe{sec(0), Vec2{1, 2}}};
    // Evaluating another property in between checks that t.num's own value isn't mixed up with
    // this one. The sum is taken per component, (1 + 10, 2 + 0), where plain JavaScript would join
    // the arrays as text.
    Result p = run("t.point", "value + [10, 0]");
    EXPECT_EQ(std::get<Vec2>(*p.value), (Vec2{11, 2}));
    // The keys now rise by 40 in 2 seconds, hence 20.
    EXPECT_EQ(std::get<double>(*run("t.num", "velocity", 2).value), 20.0);
    // t.a reads t.num, whose expression reads its own value: each level sees
    // its own property.
    property("t.num").expression = "value + 1";
    // t.num gives 30 + 1 and the trailing value is that of t.a, 0, so the sum is 31. If the nested
    // run left its own property behind, value would add 30 more.
    EXPECT_EQ(number("__get('" + key("t.num") + "', 2) + value"), 31);
    EXPECT_EQ(std::get<double>(*run("t.num", "value", 2).value), 30.0);
    // A key text that doesn't read back as itself (bytes that aren't UTF-8)
    // names no property, as before.
    num.match = "t.\xFF";
    // num still carries the expression "value" from the run above, so there is something to
    // evaluate and the failure comes from the script reading its own property.
    Result odd = evaluate(project, PropertyRef{kComp, kTop, {}, "t.\xFF"}, sec(2));
    EXPECT_FALSE(odd.value);
    EXPECT_EQ(odd.error, "Error: Property doesn't exist (line 1)");
    // TearDown looks t.num up by this match, so it has to be back before the test ends.
    num.match = "t.num";
}

// NaN and infinity reaching integer indexes saturate.
TEST_F(EngineFixture, IndexesFromAnyNumber) {
    // Fractions are cut off: key index 1.9 means key 1, at 1 s, and layer index 2.7 means layer 2,
    // with id 3. Lookups that find nothing answer 0 or an empty text instead of failing. Names
    // must match in full, so 'Gaussian' finds no effect. The layer and comp counts combine to 2 *
    // 100 + 2 = 202.
    struct Case {
        std::string expression;
        double value;
    } cases[] = {
        {"__keyTime('" + key("t.num") + "', 1.9)", 1},
        {"__keyTime('" + key("t.num") + "', 2)", 3},
        {"__numKeys('" + key("t.num") + "')", 2},
        {"__numKeys('nothing')", 0},
        {"__layer(1, 1)", 2},
        {"__layer(1, 2.7)", 3},
        {"__layer(1, '1')", 3},
        {"__layer(1, 0)", 0},
        {"__layer(1, Infinity)", 0},
        {"__layer(1, -Infinity)", 0},
        {"__layer(1, NaN)", 0},
        {"__layer(1e300, 1)", 0},
        {"__layer(NaN, 1)", 0},
        {"__layer(-1, 1)", 0},
        {"__layer(1, 'Top')", 2},
        {"__comp('Main')", 1},
        {"__comp('nope')", 0},
        {"__comp()", 1},
        {"__effect(1, 2, Infinity)", 0},
        {"__effect(1, 2, 1)", 10},
        {"__effect(1, 2, 'Soft')", 10},
        {"__effect(1, 2, 'oxle.gaussianBlur')", 10},
        {"__effect(1, 2, 'Gaussian')", 0},
        {"__effectParam(1, 2, 10, 'Radius') === 'blur.radius' ? 1 : 0", 1},
        {"__effectParam(1, 2, 10, 'blur.quality') === 'blur.quality' ? 1 : 0", 1},
        {"__effectParam(1, 2, 10, 2) === 'blur.radius' ? 1 : 0", 1},
        {"__effectParam(1, 2, 10, 3) === '' ? 1 : 0", 1},
        {"__get('1:2:10:blur.radius', 0)", 5},
        {"__effectParam(1, 2, NaN, 1) === '' ? 1 : 0", 1},
        {"__seedRandom(NaN, false); __random() < 1 ? 1 : 0", 1},
        {"__seedRandom(Infinity, 0); __random() < 1 ? 1 : 0", 1},
        {"__posterize(NaN); __time()", 0.52},
        {"__posterize(-4); __time()", 0.52},
        {"__posterize(2); __time()", 0.5},
        {"__noise(Infinity, NaN, 0)", 0},
        {"__noise(1, 2, 3)", 0},
        {"__has('" + key("t.num") + "') && !__has('1:2:') ? 1 : 0", 1},
        {"__ref() === '" + key("t.a") + "' && __compId() === 1 && __layerId() === 2 ? 1 : 0", 1},
        {"__compInfo(1).numLayers * 100 + __layerInfo(1, 3).index", 202},
        {"__compInfo(1).frameDuration", 0.04},
        {"__layerInfo(1, 2).enabled === true && __layerInfo(1, 2).outPoint === 10 ? 1 : 0", 1},
        {"__toComp(1, 2, [3, 4], 0, false)[1]", 4},
        {"__toComp(1, 2, [3, 4, 5], 0, true).length", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // The time of 0.52 s shows what __posterize does: at 2 steps per second it falls back to
        // 0.5, while NaN and a negative rate leave the time alone.
        EXPECT_NEAR(number(c.expression, 0.52), c.value, 1e-12);
    }
    // Reads that need an existing target throw, unlike the lookups above. Key indexes count from
    // 1, so 0 and NaN, which becomes 0, are both out of range. A malformed key text such as '1:2'
    // acts like a property without keys here, so the complaint is about the index.
    struct Refusal {
        std::string expression;
        std::string error;
    } refusals[] = {
        {"__keyTime('" + key("t.num") + "', 0)", "Error: Invalid key index (line 1)"},
        {"__keyTime('" + key("t.num") + "', NaN)", "Error: Invalid key index (line 1)"},
        {"__keyValue('" + key("t.num") + "', Infinity)", "Error: Invalid key index (line 1)"},
        {"__keyTime('1:2', 1)", "Error: Invalid key index (line 1)"},
        {"__layerInfo(1, 99)", "Error: Layer doesn't exist (line 1)"},
        {"__sourceRect(1, NaN, 0)", "Error: Layer doesn't exist (line 1)"},
        {"__compInfo(2)", "Error: Comp doesn't exist (line 1)"},
        {"__toComp(1, 2, [10], 0, false)", "Error: toComp / fromComp need a point [x, y] (line 1)"},
        {"__toComp(1, 2, [10, NaN], 0, false)", "Error: toComp / fromComp need a point [x, y] (line 1)"},
        {"__get('no ref', 0)", "Error: Property doesn't exist (line 1)"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(run("t.a", c.expression, 0.52).error, c.error);
    }
}

// Plain arithmetic is worked out without the script, to the same bits; a
// comment after the text sends the same arithmetic through the script.
TEST_F(EngineFixture, PlainArithmeticGivesTheScriptsResult) {
    // Signs, spaces, a closing semicolon and number forms such as .5 and 5. all belong to plain
    // arithmetic. In the last text the line break ends nothing: JavaScript goes on with "- value",
    // so the result is 1 minus the value.
    const char* plain[] = {"time * 100",
                           "value",
                           " -time ",
                           "+value;",
                           "value * 2 + time / 3 - 1",
                           "(time + 1) * (value - 2) / 7",
                           "time % 0.3",
                           "-value % 7",
                           "1e3 * time - 2.5E-1",
                           ".5 * time + 5.",
                           "2 - -time",
                           "- - value",
                           "0.1 + 0.2 * time",
                           "1\n- value\n"};
    for (const char* text : plain) {
        // The times fall before the first key, between the keys and after the last one.
        for (double t : {0.0, 0.52, 1.5, 2.25, 7.0}) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(t));
            // Taken anew in each round, because the script run further down adds an entry of its
            // own. An unchanged count after the first run is the proof that no script was compiled
            // for it.
            const std::size_t compiled = compiledExpressionCount();
            Result fast = run("t.num", text, t);
            EXPECT_EQ(compiledExpressionCount(), compiled);
            Result script = run("t.num", std::string(text) + "\n// through the script", t);
            ASSERT_TRUE(fast.value && script.value) << fast.error << script.error;
            // Compares bits because == would miss a difference in the sign of zero: at time 0,
            // -time is -0, which equals 0.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(*fast.value)),
                      std::bit_cast<std::uint64_t>(std::get<double>(*script.value)));
        }
    }
}

// Texts that only look like arithmetic, results a number cannot hold, and
// properties that are not numbers all go through the script.
TEST_F(EngineFixture, MoreThanPlainArithmeticGoesThroughTheScript) {
    // Each text is close to arithmetic but means something else in JavaScript: 2--time is a syntax
    // error, time(1) calls a number, also across a line break, and 1e400 overflows to Infinity.
    struct Case {
        const char* match;
        const char* text;
    } cases[] = {{"t.num", "010 + time"}, {"t.num", "2--time"},   {"t.num", "time(1)"},      {"t.num", "1e400 * time"},
                 {"t.num", "value / 0"},  {"t.num", "time ** 2"}, {"t.num", "time\n(1)"},    {"t.num", "1_0 * time"},
                 {"t.num", "timeX"},      {"t.point", "value"},   {"t.point", "time * 100"}, {"t.bool", "time"},
                 {"t.num", "3in"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result direct = run(c.match, c.text, 1);
        Result script = run(c.match, std::string(c.text) + "\n// through the script", 1);
        // Error texts can be compared as they are, since the added comment comes after the
        // expression and shifts no line number.
        EXPECT_EQ(direct.error, script.error);
        EXPECT_EQ(direct.value, script.value);
    }
    // At 1 s the value is 10, and 10 / 0 is Infinity, which a number property refuses.
    EXPECT_EQ(run("t.num", "value / 0", 1).error, "Expression result must be a number (of dimension 1)");
}

TEST_F(EngineFixture, CacheEmptiesPastItsLimit) {
    // A thread of its own, so the cache starts empty.
    std::thread([&] {
        // Calls, so that each text is compiled (plain arithmetic never is).
        const auto call = [](int i) { return "Math.abs(" + std::to_string(i) + ")"; };
        // 2001 different texts all stay in the cache. An ASSERT that fails leaves only the lambda,
        // so the join below still takes place.
        for (int i = 0; i < 2001; ++i) ASSERT_EQ(number(call(i)), i);
        EXPECT_EQ(compiledExpressionCount(), 2001u);
        EXPECT_EQ(number(call(1)), 1);  // a hit adds nothing
        EXPECT_EQ(compiledExpressionCount(), 2001u);
        // A new text that finds more than 2000 entries empties the cache before it is added, which
        // leaves a count of 1.
        EXPECT_EQ(number(call(-1)), 1);
        EXPECT_EQ(compiledExpressionCount(), 1u);
        EXPECT_EQ(number("Math.abs(time * 2)", 2), 4);
        EXPECT_EQ(compiledExpressionCount(), 2u);
        // A nested evaluation that empties the cache frees no running
        // function: the outer one, found in the cache, goes on to its value.
        const std::string outer = "Math.abs(__get('" + key("t.b") + "', 0)) + 1";
        // t.b has no expression yet, so this gives 0 + 1 and puts the outer text into the cache
        // before the cache is filled up.
        ASSERT_EQ(number(outer), 1);
        // Starts at 2 and adds one new text per round until the next new text would empty the
        // cache.
        for (int i = 2; compiledExpressionCount() < 2001; ++i) ASSERT_EQ(number(call(i)), i);
        property("t.b").expression = "Math.abs(-7) // compiled while the cache is full";
        // The outer text is a hit and runs first; the new text of t.b is then compiled inside it
        // and empties the cache. The result is still 7 + 1 = 8, and the count of 1 below is the
        // nested text alone.
        EXPECT_EQ(number(outer), 8);
        EXPECT_EQ(compiledExpressionCount(), 1u);
        EXPECT_EQ(number(outer), 8);
    }).join();
}

TEST_F(EngineFixture, AnEndlessLoopTimesOutAndTheNextRunIsFresh) {
    std::thread([&] {
        // The limit belongs to the calling thread, so the short one ends with this thread and the
        // other tests keep theirs.
        setThreadTimeLimit(0.2);
        Result r = run("t.a", "while (true) {}");
        EXPECT_FALSE(r.value);
        EXPECT_EQ(r.error, "The expression took too long (endless loop?)");
        EXPECT_EQ(lastError(ref("t.a")), r.error);
        // The interrupt can't be caught.
        EXPECT_EQ(run("t.a", "try { while (true) {} } catch (e) {} 5").error,
                  "The expression took too long (endless loop?)");
        // A nested loop stops the outermost evaluation too.
        property("t.b").expression = "for (;;) {}";
        // If the script could catch the interrupt, it would go on to the closing 5 and return a
        // value without an error.
        EXPECT_EQ(run("t.a", "try { __get('" + key("t.b") + "', 0) } catch (e) {} 5").error,
                  "The expression took too long (endless loop?)");
        // The next run starts clean: no interrupt left pending and a deadline
        // of its own (a generous one, so a loaded machine's slow start-up of
        // the run is not taken for another endless loop).
        setThreadTimeLimit(5);
        EXPECT_EQ(number("time + 1", 1), 2);
    }).join();
}

TEST_F(EngineFixture, TheDefaultLimitIsTwoSeconds) {
    std::thread([&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run("t.a", "for (;;) {}").error, "The expression took too long (endless loop?)");
        // The bound sits a little under 2 s to allow for timer differences. There is no upper
        // bound, so a slow machine does not fail the test.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    }).join();
}

TEST_F(EngineFixture, InstalledIntoTheCore) {
    install();
    Property& p = property("t.num");
    p.expression = "value * 2";
    // value inside the expression is the keyed 20 and not the result of the expression, so it is
    // doubled once.
    EXPECT_EQ(std::get<double>(core::propertyValue(project, ref("t.num"), sec(2))), 40.0);
    // A failing expression keeps the keyed value.
    p.expression = "throw 1";
    EXPECT_EQ(std::get<double>(core::propertyValue(project, ref("t.num"), sec(2))), 20.0);
    EXPECT_EQ(lastError(ref("t.num")), "1");
    // The evaluator is set in the core and not in the fixture, so it would stay there after this
    // test if it were not taken out.
    core::setExpressionEvaluator(nullptr);
}

// Every thread has its own engine; the error record is shared.
TEST_F(EngineFixture, ThreadsEvaluateAtOnce) {
    // Both texts are set before the threads start. From then on the threads just read the project,
    // which is why they call evaluate() and not run(), which writes to it.
    property("t.a").expression = "time * 100 + value";
    property("t.b").expression = "throw new Error('t' + time)";
    auto work = [&](double offset) {
        for (int i = 0; i < 300; ++i) {
            const double t = offset + i * 0.01;
            Result a = evaluate(project, ref("t.a"), sec(t));
            ASSERT_TRUE(a.value);
            EXPECT_NEAR(std::get<double>(*a.value), t * 100, 1e-6);
            Result b = evaluate(project, ref("t.b"), sec(t));
            EXPECT_FALSE(b.value);
            // Checks only that an error is there: the text contains the time, and the other thread
            // may have recorded its own failure of t.b in between.
            EXPECT_FALSE(lastError(ref("t.b")).empty());
        }
    };
    std::thread first(work, 0.0), second(work, 5.0);
    first.join();
    second.join();
}

}  // namespace
}  // namespace oxle::expr
