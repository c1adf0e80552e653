/*
 * Feeds short JavaScript sources to a Context and checks the Result and the text that come back.
 * Tests declare globals with eval and then reach them with call, often through answer(), which
 * folds the returned text and the error into one string. The second argument of eval is the name
 * that error lines are looked up by, and line breaks placed at the start of a source shift the
 * line number a test expects. The last argument of eval and call is the time limit in seconds, so
 * it must stay generous wherever a stop isn't the point.
 */
#include "script/run/context.h"

#include "run_fixture.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace oxle::script::test {
namespace {

using Clock = std::chrono::steady_clock;

class ContextTest : public RunTest {
protected:
    // The text a global function gives back, or the error it failed with.
    std::string answer(Context& context, const std::string& function, const std::vector<std::string>& args = {}) {
        std::string out;
        // The prefix added below keeps a failed call from passing for an answer when its error
        // happens to equal the expected text.
        const Result r = context.call(function, args, &out, 5);
        return r.ok ? out : "failed: " + r.error;
    }
};

TEST_F(ContextTest, StartsWithTheBridgeAndKeepsGlobalsBetweenEvaluations) {
    Context context(api);
    ASSERT_TRUE(context.started.ok) << context.started.error;
    // A var and a function declared by eval become globals of the context, which is why a later
    // call finds next and next still finds n: 41 + 1 = 42.
    ASSERT_TRUE(context.eval("var n = 41; function next() { return n + 1; }", "a.js", 5).ok);
    EXPECT_EQ(answer(context, "next"), "42");
}

TEST_F(ContextTest, AFailedPreludeIsTheStartResult) {
    Context context(api, "\nthrow new Error('no model');");
    EXPECT_FALSE(context.started.ok);
    EXPECT_EQ(context.started.error, "the script API failed to start: Error: no model (line 2)");
    EXPECT_EQ(context.started.line, 2);
}

TEST_F(ContextTest, EndlessEvaluationStopsAtTheLimitAndTheContextStaysUsable) {
    Context context(api);
    const auto begin = Clock::now();
    const Result r = context.eval("var after = false;\nfunction spin() { while (true) {} }\nspin();", "loop.js", 0.5);
    // There is a lower bound but no upper one, since a busy machine may stop the script later than
    // asked.
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(500));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the script ran longer than 0 s and was stopped (line 2)");
    EXPECT_EQ(r.line, 2);
    // Neither catch nor finally runs for a stop.
    const Result caught = context.eval(
        "try { while (true) {} } catch (e) { after = 'caught'; } finally { after = 'finally'; }", "b.js", 0.1);
    EXPECT_FALSE(caught.ok);
    // Each handler would leave its own word in after, so "false" proves that neither one ran and
    // that the global outlived both stops.
    ASSERT_TRUE(context.eval("function read() { return String(after); }", "c.js", 5).ok);
    EXPECT_EQ(answer(context, "read"), "false");
}

TEST_F(ContextTest, EndlessCallStopsWithTheTextWithoutALine) {
    Context context(api);
    ASSERT_TRUE(context.eval("\nfunction spin() { for (;;) {} }\nfunction fine() { return 'yes'; }", "p.js", 5).ok);
    // A null out pointer is allowed when the returned text isn't wanted. The limit of 1.2 shows up
    // as 1 in the error.
    const Result r = context.call("spin", {}, nullptr, 1.2);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the script ran longer than 1 s and was stopped");
    EXPECT_EQ(r.line, 2);  // found, but not written after a call
    EXPECT_EQ(answer(context, "fine"), "yes");
}

TEST(ContextTimeoutText, WritesTheLimitInWholeSeconds) {
    // The fraction is dropped, not rounded, so 2.9 gives 2. Negative limits and NaN need a case of
    // their own because they have no sensible count of seconds; converting NaN to an integer is
    // undefined in C++.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{10, "10"}, {2.9, "2"}, {0.5, "0"}, {60, "60"}, {-3, "0"}, {std::nan(""), "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(detail::timeoutText(c.seconds),
                  std::string("the script ran longer than ") + c.text + " s and was stopped");
    }
}

TEST_F(ContextTest, AThrownStringIsTheErrorAndAnErrorCarriesItsLine) {
    Context context(api);
    const Result text = context.eval("\n\nthrow 'boom';", "s.js", 5);
    EXPECT_FALSE(text.ok);
    EXPECT_EQ(text.error, "boom");
    EXPECT_EQ(text.line, 0);
    const Result error = context.eval("var a = 1;\nvar b = 2;\nthrow new TypeError('bad ' + (a + b));", "s.js", 5);
    EXPECT_EQ(error.error, "TypeError: bad 3 (line 3)");
    EXPECT_EQ(error.line, 3);
    const Result syntax = context.eval("var ok = 1;\nvar = ;", "t.js", 5);
    EXPECT_FALSE(syntax.ok);
    EXPECT_EQ(syntax.line, 2);
    // The rest of the message is the engine's own wording, so just the prefix is compared.
    EXPECT_TRUE(syntax.error.starts_with("SyntaxError: ")) << syntax.error;
}

TEST(ContextErrorLine, TakesTheFirstPositiveNumberAfterTheName) {
    const struct {
        const char* stack;
        std::int32_t line;
    } cases[] = {
        {"f@a.js:7:3\n@a.js:9:1\n", 7},
        {"f@a.js:0:3\n@a.js:9:1\n", 9},  // a zero is skipped
        {"f@a.js:x\n@a.js:4:1\n", 4},    // so is a missing number
        {"f@b.js:5:1\n", 0},             // another file
        {"f@a.js:99999999999999999999:1", std::numeric_limits<std::int32_t>::max()},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stack);
        EXPECT_EQ(detail::errorLine(c.stack, "a.js"), c.line);
    }
}

TEST_F(ContextTest, CallingAnUndefinedGlobalRunsNothing) {
    Context context(api);
    ASSERT_TRUE(context
                    .eval("var x = 1; var ran = false; Promise.resolve().then(() => { ran = true; });\n"
                          "function check() { return String(ran); }",
                          "j.js", 5)
                    .ok);
    // One name was never declared and the other holds the number 1; both get the same refusal, so
    // a caller can't tell a missing global from one that isn't a function.
    for (const char* name : {"nothing", "x"}) {
        const Result r = context.call(name, {}, nullptr, 5);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, std::string(name) + " isn't defined");
    }
    // Neither eval nor the refused calls ran the pending job; a call runs it after itself.
    EXPECT_EQ(answer(context, "check"), "false");
    // The first call turned ran into text before the job ran, hence its "false"; the job then set
    // ran, which this second call sees.
    EXPECT_EQ(answer(context, "check"), "true");
}

TEST_F(ContextTest, CallPassesTextsAndGivesTheReturnValueAsText) {
    Context context(api);
    ASSERT_TRUE(context
                    .eval("function f(a, b) { return typeof a + a + b; }\nfunction none() {}\n"
                          "function obj() { return {}; }\nfunction num() { return 0.5; }",
                          "f.js", 5)
                    .ok);
    // Had the arguments arrived as numbers, typeof would give "number12". A missing return value,
    // checked next, is an empty text and not "undefined".
    EXPECT_EQ(answer(context, "f", {"1", "2"}), "string12");
    EXPECT_EQ(answer(context, "none"), "");
    EXPECT_EQ(answer(context, "obj"), "[object Object]");
    EXPECT_EQ(answer(context, "num"), "0.5");
}

TEST_F(ContextTest, CallErrorsLookForTheLastScriptsName) {
    Context context(api, "function fromPrelude() {\n  throw new Error('p');\n}");
    ASSERT_TRUE(context.started.ok);
    // Before any script the name looked for is "(no script)".
    Result r = context.call("fromPrelude", {}, nullptr, 5);
    EXPECT_EQ(r.error, "Error: p");
    EXPECT_EQ(r.line, 0);
    ASSERT_TRUE(context.eval("\n\nfunction panel() {\n  throw new RangeError('q');\n}", "panel.js", 5).ok);
    r = context.call("panel", {}, nullptr, 5);
    EXPECT_EQ(r.error, "RangeError: q (line 4)");
    EXPECT_EQ(r.line, 4);
}

TEST_F(ContextTest, TheBridgeReachesTheApi) {
    Context context(api);
    // JSON.stringify in send puts quotes around a text, so an empty answer can be told from null
    // or undefined.
    ASSERT_TRUE(context
                    .eval("function send(c, a) { return JSON.stringify(__oxle_call(c, a)); }\n"
                          "function short() { try { __oxle_call('app.info'); } catch (e) { return e.name + ': ' + "
                          "e.message; } }\n"
                          "function refused() { try { __oxle_call('nope', '{}'); } catch (e) { return e.name + ': ' + "
                          "e.message; } }",
                          "b.js", 5)
                    .ok);
    // A null answer is the empty text.
    EXPECT_EQ(answer(context, "send", {"undo.begin", "{}"}), "\"\"");
    // The command went through to the fixture's document, which now has one undo group open; the
    // undo.end below closes it.
    EXPECT_EQ(document.depth, 1);
    EXPECT_EQ(answer(context, "send", {"undo.end", ""}), "\"\"");
    // One argument instead of two fails in the bridge itself with a TypeError, while a command the
    // API refuses becomes an InternalError.
    EXPECT_EQ(answer(context, "short"), "TypeError: __oxle_call(command, args)");
    EXPECT_EQ(answer(context, "refused"), "InternalError: unknown command nope");
    // Uncaught, a refusal is the run's error.
    const Result r = context.eval(setOpacity(50) + "__oxle_call('prop.set', '[1]');", "e.js", 5);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "InternalError: the arguments of prop.set must be an object (line 2)");
}

TEST_F(ContextTest, NativesTakeTextsAndTheirFailuresAreInternalErrors) {
    Context context(api);
    context.addNative("join", [](const std::vector<std::string>& args) {
        std::string out;
        for (const std::string& a : args) out += a + "|";
        return out;
    });
    // The return type is spelled out because the body just throws; without it the lambda would
    // return void and not fit a native that gives a text.
    context.addNative("refuse",
                      [](const std::vector<std::string>&) -> std::string { throw std::runtime_error("not here"); });
    ASSERT_TRUE(context
                    .eval("function a() { return join(1, undefined, 'x', null); }\n"
                          "function b() { try { refuse(); } catch (e) { return e.name + ': ' + e.message; } }",
                          "n.js", 5)
                    .ok);
    // Each argument is turned into text the way JavaScript's String does it, so undefined and null
    // arrive as words and aren't dropped.
    EXPECT_EQ(answer(context, "a"), "1|undefined|x|null|");
    EXPECT_EQ(answer(context, "b"), "InternalError: not here");
}

TEST_F(ContextTest, DeepRecursionIsAScriptError) {
    Context context(api);
    // The addition after the inner call keeps every frame in use, so the depth grows until the
    // engine refuses to go on.
    const Result r = context.eval("function down(n) { return down(n + 1) + 1; }\ndown(0);", "r.js", 10);
    EXPECT_FALSE(r.ok);
    // A stop by the time limit has another text, so this also shows that the recursion ended
    // before the 10 seconds did.
    EXPECT_NE(r.error.find("too much recursion"), std::string::npos) << r.error;
    EXPECT_TRUE(context.eval("1 + 1", "after.js", 5).ok);
}

TEST_F(ContextTest, ContextsMadeInsideARunShareNothing) {
    Context outer(api);
    // The inner context lives and dies within one native call, while the outer script is still
    // running. The text is held in out, which doesn't depend on the inner context.
    outer.addNative("inner", [this](const std::vector<std::string>& args) {
        Context inner(api);
        std::string out;
        const Result r = inner.eval(args.at(0), "inner.js", 0.3);
        if (!r.ok) return "failed: " + r.error;
        inner.call("probe", {}, &out, 5);
        return out;
    });
    ASSERT_TRUE(
        outer
            .eval("var secret = 1;\n"
                  "function run() { return inner('function probe() { return typeof secret + typeof inner; }'); }",
                  "o.js", 5)
            .ok);
    // The outer context has both names, a var and a native. In the inner one typeof gives
    // "undefined" for each instead of throwing, and the two words are joined.
    EXPECT_EQ(answer(outer, "run"), "undefinedundefined");
    // An inner endless loop stops under the inner limit; the outer run goes on.
    ASSERT_TRUE(outer.eval("function stuck() { return inner('while (true) {}'); }", "p.js", 5).ok);
    // The inner limit of 0.3 is written as 0, and the outer call, with 5 seconds of its own, still
    // returns normally.
    EXPECT_EQ(answer(outer, "stuck"), "failed: the script ran longer than 0 s and was stopped (line 1)");
}

}  // namespace
}  // namespace oxle::script::test
