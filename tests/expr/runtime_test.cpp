// The expression language as users write it, evaluated through the engine.
#include "expr_project.h"

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace oxle::expr::testing {
namespace {

using Runtime = ExprProject;

// One expression, the time in seconds it is evaluated at, and the exact text expected. Errors
// share the field with results, so a case that should fail is written like any other.
struct TextCase {
    const char* expression;
    double t;
    const char* text;  // the result as JavaScript writes it, or the error
};

void expectTexts(Runtime& f, std::initializer_list<TextCase> cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " at " + std::to_string(c.t));
        EXPECT_EQ(f.text(c.expression, c.t), c.text);
    }
}

struct NumberCase {
    const char* expression;
    double t;
    double value;
};

// match picks the property the expression runs on, which matters for value, key and velocity, as
// they read that property's own animation. Results are floating point, hence the small tolerance.
void expectNumbers(Runtime& f, std::initializer_list<NumberCase> cases, const char* match = "t.a") {
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " at " + std::to_string(c.t));
        EXPECT_NEAR(f.number(c.expression, c.t, match), c.value, 1e-9);
    }
}

// Arrays of different length follow two rules. Sums and differences fill the shorter one with
// zeros, and a plain number counts as a one-element array: sub(5, [1, 2]) is 5 - 1 and 0 - 2.
// Products and quotients cut to the shorter: [2, 4] * [3, 5, 7] is 2 * 3 and 4 * 5, and the 7 is
// dropped. There a plain number applies to each element, on either side of the operator.
TEST_F(Runtime, VectorArithmetic) {
    // normalize([0, 0]) stays 0,0 instead of dividing by a zero length. With two arguments length
    // is a distance: [1, 1] to [4, 5] is 3 and 4 along the axes, so 5. Array limits of clamp work
    // element by element, while a plain value uses their first element.
    expectTexts(*this, {
                           {"[1, 2] * 2", 0, "2,4"},
                           {"2 * [1, 2]", 0, "2,4"},
                           {"[1, 2] + [1]", 0, "2,2"},
                           {"[1] + 5", 0, "6"},
                           {"[1, 2, 3] - [1, 1]", 0, "0,1,3"},
                           {"[2, 4] * [3, 5, 7]", 0, "6,20"},
                           {"[2, 4] / 2", 0, "1,2"},
                           {"8 / [2, 4]", 0, "4,2"},
                           {"[8, 9] / [2, 3, 4]", 0, "4,3"},
                           {"-[1, -2]", 0, "-1,2"},
                           {"'a' + 1", 0, "a1"},
                           {"'a' + [1, 2]", 0, "a1,2"},
                           {"'5' - 2", 0, "3"},
                           {"add([1, 2], [3, 4])", 0, "4,6"},
                           {"sub(5, [1, 2])", 0, "4,-2"},
                           {"mul([1, 2], 3)", 0, "3,6"},
                           {"div([3, 6], 3)", 0, "1,2"},
                           {"dot([1, 2, 3], [4, 5])", 0, "14"},
                           {"cross([1, 0, 0], [0, 1, 0])", 0, "0,0,1"},
                           {"length([3, 4])", 0, "5"},
                           {"length(-3)", 0, "3"},
                           {"length([1, 1], [4, 5])", 0, "5"},
                           {"normalize([3, 4])", 0, "0.6,0.8"},
                           {"normalize([0, 0])", 0, "0,0"},
                           {"clamp(150, 0, 100)", 0, "100"},
                           {"clamp(-5, [0, 9], 100)", 0, "0"},
                           {"clamp([-5, 50, 500], 0, [100, 10, 200])", 0, "0,10,200"},
                           {"radiansToDegrees(degreesToRadians(90))", 0, "90"},
                           {"lookAt([0, 0, 0], [0, 0, 10])", 0, "0,0,0"},
                           {"lookAt([0, 0, 0], [10, 0, 0])", 0, "0,90,0"},
                           // Property objects stand for their values.
                           {"thisComp.layer('Base').position + [10, 0]", 0, "330,180"},
                           {"position * 2", 0, "200,100"},
                           {"-thisComp.layer('Base').rotation", 0, "-30"},
                       });
    // value + [10, 0] moves a position 10 to the right.
    EXPECT_EQ(point("value + [10, 0]"), (core::Vec2{13, 4}));
    // Result arrays become numbers, property objects their values.
    EXPECT_EQ(point("[thisComp.layer('Base').rotation, '5']"), (core::Vec2{30, 5}));
    EXPECT_EQ(point("[position[1], true]"), (core::Vec2{50, 1}));
    EXPECT_EQ(point("position"), (core::Vec2{100, 50}));
}

// The result is the value of the last statement that produced one, as with eval, so an if, loop,
// try or switch can end an expression: the for loop leaves i * 10 from its last pass, with i at 2.
// Function bodies keep the ordinary rule: { 5 } without return gives undefined, which a text
// property refuses.
TEST_F(Runtime, OperatorsAndResults) {
    // Vector operators apply wherever an operator can stand, also in template strings,
    // destructuring defaults and compound assignment to a member. Plain JavaScript would join [1]
    // + [2] to the string 12; here it is 3. Precedence must survive: 2 ** 3 % 5 is 8 % 5.
    expectTexts(*this, {
                           {"-2", 0, "-2"},
                           {"var a = 5; -a", 0, "-5"},
                           {"var x = 1; x += 1; x", 0, "2"},
                           {"var x = 1; x -= -1; x", 0, "2"},
                           {"var x = 6; x /= 2; x *= [1, 2]; x", 0, "3,6"},
                           {"var x = [1, 1];\nx += [2, 3]; x", 0, "3,4"},
                           {"var o = {v: [1]}; o.v += [2]; o.v", 0, "3"},
                           {"(1, [2, 3]) + [1, 1]", 0, "3,4"},
                           {"(([1, 2])) * (2)", 0, "2,4"},
                           {"`${[1] + [2]}`", 0, "3"},
                           {"var {a = [1] + [2]} = {}; a", 0, "3"},
                           {"[1, 2].map(v => v * [2])", 0, "2,4"},
                           {"2 ** 3 % 5", 0, "3"},
                           {"if (time > 1) { 100 } else { 0 }", 1.5, "100"},
                           {"if (time > 1) { 100 } else { 0 }", 0.5, "0"},
                           {"if (time > 1) 100; else 0;", 0.5, "0"},
                           {"for (var i = 0; i < 3; i++) { i * 10 }", 0, "20"},
                           {"try { throw 1 } catch (e) { 'caught' }", 0, "caught"},
                           {"switch (2) { case 2: 'two'; break; default: 'other' }", 0, "two"},
                           {"return 7; 8", 0, "7"},
                           {"'Hello'", 0, "Hello"},
                           {"'use strict'; 5", 0, "5"},
                           {"function f() { 5 } f()", 0, "Expression result must be text"},
                           {"var f = () => { 5 }; f()", 0, "Expression result must be text"},
                           {"class A { static { 5 } }", 0, "Expression result must be text"},
                           {"var nothing = 1", 0, "Expression result must be text"},
                       });
}

// Text between rewritten operands (comments, line breaks) stays in place.
TEST_F(Runtime, TheRewriteKeepsCommentsAndLines) {
    // A line starting with --> is a comment in script code, an old HTML form, so 1 and + 2 still
    // add up to 3 across it.
    struct Case {
        const char* expression;
        const char* kept;    // a text the rewritten source still holds
        const char* result;  // the result as text
    } cases[] = {
        {"[1, 2] /* twice */ * 2", "/* twice */", "2,4"},
        {"1 + // one more\n2", "// one more\n", "3"},
        {"1 +\n/* a */ 2 -\n/* b */ 1", "/* b */", "2"},
        {"var x = 1; x /* grow */ += /* by */ [2]; x", "/* by */", "3"},
        {"-/* minus */value", "/* minus */", "0"},
        {"(1 /* in */) * 3", "/* in */", "3"},
        {"1\n--> a note\n+ 2", "--> a note", "3"},
        {"5 /* tail */;", "/* tail */", "5"},
        {"[3] /* a + b */ / 3", "/* a + b */", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        std::string source = c.expression;
        // The expression travels inside a single-quoted script string, so quotes and backslashes
        // are escaped, and a line break becomes an escape sequence, since a raw one inside such a
        // string is a syntax error.
        std::string quoted;
        for (char ch : source) {
            if (ch == '\n') quoted += "\\n";
            else if (ch == '\'' || ch == '\\') quoted += std::string("\\") + ch;
            else quoted += ch;
        }
        const std::string rewritten = text("__rewrite('" + quoted + "')");
        EXPECT_NE(rewritten.find(c.kept), std::string::npos) << rewritten;
        // Equal counts of line breaks keep code on the line where the user wrote it, which the
        // line numbers in error messages depend on.
        EXPECT_EQ(std::count(rewritten.begin(), rewritten.end(), '\n'), std::count(source.begin(), source.end(), '\n'))
            << rewritten;
        EXPECT_EQ(text(c.expression), c.result);
    }
    // The lines of errors are the user's lines.
    EXPECT_EQ(text("[1] +\n// nothing here\n\n missing"), "ReferenceError: missing is not defined (line 4)");
    // A minus before a number literal stays a literal.
    EXPECT_EQ(text("__rewrite('-2 + -x')").find("$bm_neg(2"), std::string::npos);
    // x has to go through $bm_neg because it may hold an array or a property object, which a plain
    // minus can't negate element by element.
    EXPECT_NE(text("__rewrite('-2 + -x')").find("$bm_neg(x)"), std::string::npos);
    // A syntax error fails the compile.
    EXPECT_EQ(text("1 +").rfind("SyntaxError", 0), 0u) << text("1 +");
}

// A loop maps a time outside the keys back between them. With keys at 0 and 1 s, 'cycle' at 1.5 s
// reads 0.5 s, so 5. 'pingpong' runs every second pass backwards: 2.75 s lies in a forward pass
// again and reads 0.75 s, so 7.5. 'offset' adds the change over the range once per pass: 2.5 s
// gives 5 + 2 * 10 = 25. 'continue' goes on at the end speed, 10 per second, so 2 s gives 20.
TEST_F(Runtime, LoopModes) {
    // The second argument limits the repeated span. loopOut('cycle', 1) on three keys repeats only
    // 1 to 2 s, so 2.75 s reads 1.75 s, 2.5; a count beyond the spans there are, such as 5, uses
    // them all. loopIn('offset', 1) at -0.75 s reads 0.25 s, 2.5, less the 10 gained over the
    // span: -7.5. The Duration forms take seconds: 0.5 repeats 0.5 to 1 s, so 1.25 s reads 0.75 s.
    struct Case {
        const char* match;
        const char* expression;
        double t;
        double value;
    } cases[] = {
        // Keys 0 at 0 s and 10 at 1 s.
        {"t.num", "loopOut('cycle')", 1.5, 5},
        {"t.num", "loopOut()", 1.5, 5},
        {"t.num", "loopOut('CYCLE')", 2.25, 2.5},
        {"t.num", "loopOut('pingpong')", 1.5, 5},
        {"t.num", "loopOut('pingpong')", 2, 0},
        {"t.num", "loopOut('pingpong')", 2.75, 7.5},
        {"t.num", "loopOut('offset')", 1.5, 15},
        {"t.num", "loopOut('offset')", 2.5, 25},
        {"t.num", "loopOut('continue')", 2, 20},
        {"t.num", "loopOut('cycle')", 0.5, 5},  // inside the keys: the value
        {"t.num", "loopIn('cycle')", -0.25, 7.5},
        // Ping-pong mirrors the range on both sides, so it never jumps.
        {"t.num", "loopIn('pingpong')", -0.25, 2.5},
        {"t.num", "loopIn('pingpong')", -1.25, 7.5},
        {"t.num", "loopIn('pingpong')", -1, 10},
        {"t.num", "loopIn('pingpong')", -1e-9, 0},
        {"t.num", "loopIn('offset')", -0.25, -2.5},
        {"t.num", "loopIn('continue')", -1, -10},
        {"t.num", "loopIn('cycle')", 0.5, 5},
        {"t.num", "loopOutDuration('cycle', 0.5)", 1.25, 7.5},
        {"t.num", "loopInDuration('cycle', 0.5)", -0.25, 2.5},
        {"t.num", "thisProperty.loopOut('offset')", 1.5, 15},
        // Keys 0, 10, 0 at 0, 1, 2 s: the last key's span only.
        {"t.three", "loopOut('cycle', 1)", 2.5, 5},
        {"t.three", "loopOut('cycle', 1)", 2.75, 2.5},
        {"t.three", "loopOut('cycle', 5)", 2.5, 5},
        {"t.three", "loopOut('cycle')", 3, 10},
        {"t.three", "loopIn('cycle', 1)", -0.5, 5},
        {"t.three", "loopIn('offset', 1)", -0.75, -7.5},
        // Without two keys a loop gives the value.
        {"t.static", "loopOut('cycle')", 3, 4},
        {"t.static", "loopIn('offset')", -3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.match) + ": " + c.expression + " at " + std::to_string(c.t));
        // The tolerance has to exceed 1e-8, because ping-pong at -1e-9 s gives about that, not
        // exactly 0. A plain cycle there would give almost 10, so a jump still shows.
        EXPECT_NEAR(number(c.expression, c.t, c.match), c.value, 1e-6);
    }
    // Points loop too.
    EXPECT_EQ(point("loopOut('offset')", 1.5, "t.point"), (core::Vec2{15, 30}));
}

TEST_F(Runtime, TimeConversion) {
    // posterizeTime(4) holds time to steps of a quarter second, so 0.6 becomes 0.5; a rate that
    // isn't a number leaves time alone. value follows the held time too: at rate 2, 0.9 s reads
    // 0.5 s.
    expectTexts(*this, {
                           {"timeToTimecode(3725.5, 25)", 0, "01:02:05:12"},
                           {"timeToCurrentFormat(3725.5, 25)", 0, "01:02:05:12"},
                           {"timeToTimecode(-1, 25)", 0, "-00:00:01:00"},
                           {"timeToTimecode(-0.04, 25)", 0, "-00:00:00:01"},
                           {"timeToTimecode()", 2.04, "00:00:02:01"},
                           {"timeToTimecode(360000, 1)", 0, "100:00:00:00"},
                           {"timeToTimecode(59.999, 25, true)", 0, "00:01:00:00"},
                           {"timeToFrames()", 1.5, "37"},
                           {"timeToFrames(1.5, 25, true)", 0, "38"},
                           {"timeToFrames(0.12)", 0, "3"},
                           {"timeToFrames(1, 30)", 0, "30"},
                           {"framesToTime(50)", 0, "2"},
                           {"framesToTime(15, 30)", 0, "0.5"},
                           {"posterizeTime(4); time", 0.6, "0.5"},
                           {"posterizeTime('x'); time", 0.6, "0.6"},
                       });
    // Posterized values step with time.
    EXPECT_EQ(number("posterizeTime(2); value", 0.9, "t.num"), 5);
}

// With three arguments t runs from 0 to 1, so linear(0.25, 10, 20) is 12.5. A reversed range works
// as written: from 2 to 0, time 0.5 is three quarters of the way, so 75. An empty range is a step,
// not a division by zero: ease(time, 1, 1, 0, 10) is 0 before 1 and 10 at 1.
TEST_F(Runtime, Interpolation) {
    // The ease cases agree with 3u*u - 2u*u*u: at 0.25 that is 0.15625, times 32 is 5. Halfway
    // through, easeIn has covered 3/8 of the way and easeOut 5/8.
    expectNumbers(*this, {
                             {"linear(0.5, 0, 1, 0, 100)", 0, 50},
                             {"linear(2, 0, 1, 0, 100)", 0, 100},
                             {"linear(-1, 0, 1, 0, 100)", 0, 0},
                             {"linear(0.25, 10, 20)", 0, 12.5},
                             {"linear(time, 2, 0, 0, 100)", 0.5, 75},
                             {"ease(time, 1, 1, 0, 10)", 0.5, 0},
                             {"ease(time, 1, 1, 0, 10)", 1, 10},
                             {"ease(0.5, 0, 1, 0, 10)", 0, 5},
                             {"ease(0.25, 0, 1, 0, 32)", 0, 5},
                             {"easeIn(0.5, 0, 1, 0, 8)", 0, 3},
                             {"easeOut(0.5, 0, 1, 0, 8)", 0, 5},
                             {"linear(0.5, 0, 1, [0, 10], [10, 30])[1]", 0, 20},
                             {"linear(thisComp.layer('Base').rotation, 0, 60, 0, 1)", 0, 0.5},
                         });
}

// The same time must give the same number, so that a frame looks alike however often it is drawn.
// The loop asks twice at each of 40 frame times and requires exact equality.
TEST_F(Runtime, RandomNumbersRepeatPerFrame) {
    std::set<double> seen;
    for (int frame = 0; frame < 40; ++frame) {
        const double t = frame / 25.0;
        const double r = number("random(5, 10)", t);
        EXPECT_GE(r, 5);
        EXPECT_LT(r, 10);
        EXPECT_EQ(number("random(5, 10)", t), r);
        seen.insert(r);
        const double g = number("gaussRandom()", t);
        EXPECT_GE(g, 0);
        EXPECT_LE(g, 1);
        // With true as its second argument seedRandom takes time out of the seed, so the draw at t
        // equals the one at the helper's default time.
        EXPECT_EQ(number("seedRandom(1, true); random(5, 10)", t), number("seedRandom(1, true); random(5, 10)"));
        const double m = number("random(4)", t);
        EXPECT_GE(m, 0);
        EXPECT_LT(m, 4);
    }
    // More than 30 different values in 40 frames leaves room for a chance repeat, but fails if
    // time doesn't feed the seed.
    EXPECT_GT(seen.size(), 30u);
    EXPECT_NE(number("seedRandom(2, true); random()"), number("seedRandom(1, true); random()"));
    EXPECT_NE(number("random() - random()"), 0);
    // Array limits ask for one number per element, and the longer array sets the count. Noise is 0
    // at whole-number coordinates, so showing that it varies takes fractions such as 0.3 and 1.7.
    expectTexts(*this, {
                           {"random([1, 2]).length", 0, "2"},
                           {"random([0, 0], [0, 0, 0])", 0, "0,0,0"},
                           {"random(3, 3)", 0, "3"},
                           {"noise(2)", 0, "0"},
                           {"noise([1, 2, 3])", 0, "0"},
                       });
    const double n = number("noise([0.3, 1.7])");
    EXPECT_GE(n, -1);
    EXPECT_LE(n, 1);
    EXPECT_NE(n, 0);
}

// A wiggle must not depend on how often or where it is evaluated, so repeated results are compared
// exactly, without a tolerance.
TEST_F(Runtime, WiggleRepeats) {
    const std::string wiggle = "wiggle(2, 30)";
    const core::Vec2 a = point(wiggle, 1.3);
    EXPECT_EQ(point(wiggle, 1.3), a);
    EXPECT_NE(point(wiggle, 1.35), a);
    // One octave stays within the amount around the value (3, 4).
    for (int frame = 0; frame < 50; ++frame) {
        // The limit holds per axis, not for the distance moved: x and y may each be off by up to
        // 30.
        const core::Vec2 p = point(wiggle, frame * 0.04);
        EXPECT_LE(std::abs(p.x - 3), 30);
        EXPECT_LE(std::abs(p.y - 4), 30);
    }
    // Another engine on another thread draws the same shake.
    core::Vec2 elsewhere;
    std::thread([&] { elsewhere = point(wiggle, 1.3); }).join();
    EXPECT_EQ(elsewhere, a);
    // Another property of the same value shakes differently; an amount of
    // zero, or one per dimension, keeps dimensions still.
    EXPECT_NE(point("wiggle(2, 30)", 1.3, "t.point"), a);
    EXPECT_EQ(point("wiggle(2, 0)", 1.3), (core::Vec2{3, 4}));
    EXPECT_EQ(point("wiggle(2, [30, 0])", 1.3).y, 4);
    // A dimension without an amount of its own stays still, so [30] acts like [30, 0].
    EXPECT_EQ(point("wiggle(2, [30])", 1.3).y, 4);
    EXPECT_EQ(point("wiggle(2, [30, 0])", 1.3).x, a.x);
    // More octaves add detail on top; at time 0 the noise of every octave
    // falls on the lattice in x, but not in y for the second dimension.
    EXPECT_NE(point("wiggle(2, 30, 3, 0.5)", 1.3), a);
    const double w = number("wiggle(1, 10)", 0.7, "t.static");
    EXPECT_EQ(number("wiggle(1, 10)", 0.7, "t.static"), w);
    EXPECT_NE(w, 4);
    // A wiggle of the time stays on the animation's values.
    const double tw = number("temporalWiggle(1, 0.5)", 0.5, "t.num");
    EXPECT_EQ(number("temporalWiggle(1, 0.5)", 0.5, "t.num"), tw);
    // t.num runs from 0 to 10 and holds its end values outside its keys, so reading it at a
    // shifted time can't leave that range.
    EXPECT_GE(tw, 0);
    EXPECT_LE(tw, 10);
    // Smoothing a straight line keeps it.
    EXPECT_NEAR(number("smooth(0.2, 5)", 0.5, "t.num"), 5, 1e-9);
    // smooth averages samples spread evenly over a window centred on the time. A single sample is
    // the value itself; three over 2 s around 1 s read 0, 1 and 2 s, that is 0, 10 and the held
    // 10, so 20 / 3.
    EXPECT_NEAR(number("smooth(0.4, 1)", 0.5, "t.num"), 5, 1e-9);
    EXPECT_NEAR(number("smooth(2, 3)", 1, "t.num"), 20.0 / 3, 1e-9);
}

// Top, the first layer, evaluates the expressions; Base is second and its parent. Layers, effects,
// parameters and keys count from 1. Asking for a missing layer, comp, effect or parent raises an
// error instead of giving undefined, so an expression can check hasParent first. An element past
// the end, position[5], is undefined as in a plain array.
TEST_F(Runtime, PropertiesLayersAndComps) {
    // Top ends at 10 s, so it isn't active at 12 s. An effect can be asked for by name, by index
    // or by an id such as 'oxle.colorControl'.
    expectTexts(
        *this,
        {
            {"position[0]", 0, "100"},
            {"position.length", 0, "2"},
            {"typeof position[5]", 0, "undefined"},
            {"thisLayer.transform.position.value", 0, "100,50"},
            {"thisLayer.position.valueAtTime(3)", 0, "100,50"},
            {"transform.opacity + 0", 0, "100"},
            {"thisProperty.value", 0, ""},
            {"numKeys", 0, "0"},
            {"index + ':' + name + ':' + thisComp.layer(2).name", 0, "1:Top:Base"},
            {"thisComp.numLayers + ':' + thisComp.name + ':' + thisComp.width + 'x' + thisComp.height", 0,
             "2:Main:640x360"},
            {"thisComp.frameDuration + ':' + thisComp.pixelAspect + ':' + thisComp.displayStartTime", 0, "0.04:1:0"},
            {"thisComp.bgColor", 0, "0,0,0,1"},
            {"comp('Main').layer('Base').rotation.value", 0, "30"},
            {"var l = thisLayer; thisComp.layer(l) === l", 0, "true"},
            {"hasParent + ':' + parent.name + ':' + parent.hasParent", 0, "true:Base:false"},
            {"thisLayer.active + ':' + thisLayer.enabled", 0, "true:true"},
            {"thisLayer.active", 12, "false"},
            {"inPoint + ':' + outPoint + ':' + startTime", 0, "0:10:0"},
            {"text.sourceText + '!'", 0, "Hello!"},
            {"text.sourceText.value.length", 0, "5"},
            {"audioLevels.value", 0, "-12"},
            {"effect('Slider Control')('Slider') * 2", 0, "5"},
            {"effect(1)(1).value", 0, "2.5"},
            {"effect('Checkbox Control')('Checkbox') == 1", 0, "true"},
            {"effect('Point Control')('point') + [1, 1]", 0, "8,9"},
            {"effect('oxle.colorControl')('Color').value", 0, "1,0,0,1"},
            {"colorDepth", 0, "32"},
            {"toComp([0, 0]).length", 0, "2"},
            {"fromComp(toComp([5, 6])).map(Math.round)", 0, "5,6"},
            {"toWorld([1, 2, 3]).length", 0, "3"},
            {"typeof sourceRectAtTime().width", 0, "number"},
            {"var p = thisComp.layer('Base').position; p.numKeys + ':' + p.speed + ':' + p.velocity", 0, "0:0:0,0"},
            // Errors the runtime raises.
            {"thisComp.layer(99)", 0, "Error: Layer index 99 out of range (line 1)"},
            {"thisComp.layer('Nope')", 0, "Error: Layer named 'Nope' is missing (line 1)"},
            {"comp('Nope')", 0, "Error: Comp named 'Nope' is missing (line 1)"},
            {"thisComp.layer('Base').parent", 0, "Error: Layer has no parent (line 1)"},
            {"thisComp.layer('Base').text", 0, "Error: Layer is not a text layer (line 1)"},
            {"thisComp.layer('Base').scale", 0, "Error: Property 'scale' doesn't exist on this layer (line 1)"},
            {"thisComp.layer('Base').audioLevels.value", 0, "Error: Property doesn't exist (line 1)"},
            {"effect('Nope')", 0, "Error: Effect named 'Nope' is missing or does not exist (line 1)"},
            {"effect('Slider Control')('Nope')", 0, "Error: Effect parameter 'Nope' doesn't exist (line 1)"},
            {"thisLayer.content('x')", 0, "Error: content() is not supported yet (line 1)"},
            {"key(1)", 0, "Error: Invalid key index 1 (the property has 0 keyframes) (line 1)"},
        });
    // The second key has value 10, time 1 and index 2, which sum to 13. 0.5 s is equally far from
    // both keys, and nearestKey then takes the earlier one.
    expectNumbers(*this,
                  {
                      {"key(2).value + key(2).time + key(2).index", 0, 13},
                      {"nearestKey(0.6).index", 0, 2},
                      {"nearestKey(0.5).index", 0, 1},
                      {"numKeys", 0, 2},
                      {"valueAtTime(0.25)", 0, 2.5},
                      {"velocity", 0.5, 10},
                      {"speed", 0.5, 10},
                      {"velocityAtTime(0.5) + speedAtTime(0.5)", 0, 20},
                      {"thisProperty.numKeys", 0, 2},
                      {"thisProperty + 1", 0.5, 6},
                  },
                  "t.num");
    EXPECT_EQ(run("t.num", "key(3)").error, "Error: Invalid key index 3 (the property has 2 keyframes) (line 1)");
    EXPECT_EQ(run("t.num", "key(0)").error, "Error: Invalid key index 0 (the property has 2 keyframes) (line 1)");
    EXPECT_EQ(run("t.a", "nearestKey(1)").error, "Error: The property has no keyframes (line 1)");
    EXPECT_NEAR(point("thisProperty.velocity", 0.5, "t.point").y, 20, 1e-6);
}

// Within one evaluation and from one to the next, a layer asked for by name
// is the first from the top with that name as the names then stand.
TEST_F(Runtime, LayersByNameFollowRenamesBetweenEvaluations) {
    std::vector<core::Layer>& layers = std::get<core::CompData>(project.items[0].data).layers;
    const auto inOneEvaluation = [&](const std::vector<std::string>& expressions) {
        // The scope lives until the lambda returns, so its expressions count as one evaluation.
        // Layers are renamed only between calls, and whatever is remembered about names has to end
        // with the scope.
        const core::ExpressionScope scope(project);
        std::vector<std::string> out;
        for (const std::string& e : expressions) out.push_back(text(e));
        return out;
    };
    const std::string missing = "Error: Layer named 'Nope' is missing (line 1)";
    // Both lookups are repeated, the failing one too: a remembered miss has to give the same error
    // again, and must not hide the layer that takes the name Nope for the next evaluation.
    EXPECT_EQ(inOneEvaluation({"thisComp.layer('Base').rotation", "thisComp.layer('Base').rotation + 1",
                               "thisComp.layer('Nope')", "thisComp.layer('Nope')"}),
              (std::vector<std::string>{"30", "31", missing, missing}));
    layers[0].name = "Base";  // the top layer, rotation 0, takes the name too
    layers[1].name = "Nope";
    EXPECT_EQ(inOneEvaluation({"thisComp.layer('Base').rotation", "thisComp.layer('Nope').rotation"}),
              (std::vector<std::string>{"0", "30"}));
    layers[0].name = "Top";
    EXPECT_EQ(inOneEvaluation({"thisComp.layer('Base')", "thisComp.layer('Top').rotation"}),
              (std::vector<std::string>{"Error: Layer named 'Base' is missing (line 1)", "0"}));
    EXPECT_EQ(text("thisComp.layer('Nope').rotation"), "30") << "outside any evaluation";
}

// The links the core writes between properties read the linked value.
TEST_F(Runtime, CoreLinksReadTheirSource) {
    const core::PropertyRef baseRotation{kComp, kBase, {}, "transform.rotation"};
    const core::PropertyRef basePosition{kComp, kBase, {}, "transform.position"};
    const core::PropertyRef slider{kComp, kTop, kSlider, "slider"};
    struct Case {
        const char* target;
        core::PropertyRef source;
        // The element to read when the source has several and the target takes one: 1 on the
        // position (320, 180) gives 180. A point target takes the whole position, and a single
        // number fills both axes, so rotation 30 becomes (30, 30).
        std::int32_t component;
        core::Value value;
    } cases[] = {
        {"t.a", baseRotation, 0, 30.0},
        {"t.a", basePosition, 1, 180.0},
        {"t.pt", basePosition, 0, core::Vec2{320, 180}},
        {"t.pt", baseRotation, 0, core::Vec2{30, 30}},
        {"t.a", slider, 0, 2.5},
        {"t.words", core::PropertyRef{kComp, kTop, {}, "text.source"}, 0, std::string("Hello")},
    };
    for (const Case& c : cases) {
        std::string error;
        // The core only writes the expression text and the engine then runs it as if typed, so the
        // names and paths it writes must be ones the runtime resolves.
        const std::string link = core::expressionLink(project, ref(c.target), c.source, c.component, &error);
        SCOPED_TRACE(link);
        ASSERT_EQ(error, "");
        Result r = run(c.target, link);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.value, c.value);
    }
}

// Eight hex digits put alpha first: FF000080 is alpha FF, red 00, green 00 and blue 80, which is
// 128 / 255 = 0.50196. Six digits mean alpha 1. A leading # or 0X is dropped, and text that isn't
// hex gives opaque black, not an error.
TEST_F(Runtime, ColourConversion) {
    // Hue runs from 0 to 1, not in degrees, so blue is 2 / 3. Grey has no hue and reports 0. Alpha
    // passes through, or becomes 1 when only three numbers are given.
    expectTexts(*this, {
                           {"hexToRgb('FF000080')", 0, "0,0,0.5019607843137255,1"},
                           {"hexToRgb('ff8000')", 0, "1,0.5019607843137255,0,1"},
                           {"hexToRgb('#00FF00')", 0, "0,1,0,1"},
                           {"hexToRgb('0X0000ff')", 0, "0,0,1,1"},
                           {"hexToRgb('#80ffffff')", 0, "1,1,1,0.5019607843137255"},
                           {"hexToRgb('zz')", 0, "0,0,0,1"},
                           {"rgbToHsl([1, 0, 0])", 0, "0,1,0.5,1"},
                           {"rgbToHsl([0, 0, 1, 0.5])", 0, "0.6666666666666666,1,0.5,0.5"},
                           {"rgbToHsl([0.5, 0.5, 0.5, 1])", 0, "0,0,0.5,1"},
                           {"hslToRgb([0, 1, 0.5])", 0, "1,0,0,1"},
                           {"hslToRgb([1 / 3, 1, 0.25, 0.2])", 0, "0,0.5,0,0.2"},
                           {"hslToRgb([0, 0, 0.3, 1])", 0, "0.3,0.3,0.3,1"},
                       });
    // Round trips through the hue wheel.
    for (const char* c : {"[0.2, 0.4, 0.6, 1]", "[0.9, 0.1, 0.3, 1]", "[0.1, 0.8, 0.2, 0.5]"}) {
        SCOPED_TRACE(c);
        // The length of the difference covers all four numbers at once, alpha included, and would
        // be 0 for an exact round trip; the tolerance allows for floating-point rounding.
        const std::string e = std::string("var c = ") + c + "; length(sub(hslToRgb(rgbToHsl(c)), c))";
        EXPECT_NEAR(number(e), 0, 1e-12);
    }
}

}  // namespace
}  // namespace oxle::expr::testing
