/*
 * Tests a JavaScript realm from the C++ side: running source, calling functions, adding native
 * functions, and stopping scripts that run too long. Evaluate and call report through an Outcome
 * with a status, an error text and a stack, and hand the result over through an optional Value. A
 * time limit is given in seconds, and 0 sets none for that call, though limits from an enclosing
 * run or scope still hold. Promise jobs wait until runJobs is called. Natives may run scripts in
 * the same realm again, so several tests check how stops, errors and recursion pass through such
 * nested runs.
 */
#include "js/realm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace oxle::js {
namespace {

using std::chrono::steady_clock;

double seconds(steady_clock::time_point since) {
    return std::chrono::duration<double>(steady_clock::now() - since).count();
}

TEST(Realm, EvaluatesAndReturnsTheCompletionValue) {
    Realm realm;
    ASSERT_TRUE(realm.started());
    Value v;
    // The let declaration yields no value of its own, so the template string, as the last
    // expression, becomes the result.
    Outcome out = realm.evaluate("let a = [1, 2, 3].map(x => x * 2); `${a.join('-')}`", "t.js", 0, &v);
    ASSERT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(v.toText(), "2-4-6");
}

TEST(Realm, ErrorsBecomeTextAndStack) {
    Realm realm;
    Outcome out = realm.evaluate("\nfunction f() {\n  throw new TypeError('bad thing');\n}\nf();", "file.js");
    EXPECT_EQ(out.status, Status::Exception);
    EXPECT_EQ(out.error, "TypeError: bad thing");
    EXPECT_NE(out.stack.find("f@file.js:3:"), std::string::npos) << out.stack;

    out = realm.evaluate("throw 'plain text'", "s.js");
    EXPECT_EQ(out.error, "plain text");
    // A thrown string is not an Error object and carries no stack.
    EXPECT_EQ(out.stack, "");

    out = realm.evaluate("let x = 1;\nlet y = ;", "syntax.js");
    EXPECT_EQ(out.status, Status::Exception);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.error.rfind("SyntaxError: ", 0), 0u) << out.error;
    EXPECT_EQ(out.stack.rfind("@syntax.js:2:", 0), 0u) << out.stack;
}

TEST(Realm, RealmsOfOneThreadAreSeparate) {
    Realm a;
    Realm b;
    // Both changes would show in the other realm if the two shared a global object or the built-in
    // prototypes.
    ASSERT_TRUE(a.evaluate("var shared = 42; Array.prototype.extra = 1;", "a.js").ok());
    Value v;
    ASSERT_TRUE(b.evaluate("typeof shared + ' ' + typeof [].extra", "b.js", 0, &v).ok());
    EXPECT_EQ(v.toText(), "undefined undefined");
    // A value of one realm can be handed to another.
    Value fromA = a.global("shared");
    ASSERT_TRUE(b.evaluate("function twice(x) { return x * 2; }", "b.js").ok());
    Value r;
    ASSERT_TRUE(b.call("twice", std::vector<Value>{fromA}, 0, &r).ok());
    EXPECT_EQ(r.asNumber(), 84);
}

TEST(Realm, CallsGlobalsAndFunctionValuesWithThisUndefined) {
    Realm realm;
    // Strict mode matters: in sloppy mode an undefined this is replaced by the global object, and
    // typeof would say 'object'.
    ASSERT_TRUE(
        realm.evaluate("function who() { 'use strict'; return typeof this + ':' + arguments.length; }", "t.js").ok());
    Value r;
    ASSERT_TRUE(realm.call("who", std::vector<Value>{Value::number(1), realm.text("x")}, 0, &r).ok());
    EXPECT_EQ(r.toText(), "undefined:2");
    Value fn;
    // The parentheses make this an expression whose value is the function. A plain declaration
    // would leave no completion value.
    ASSERT_TRUE(realm.evaluate("(function (a, b) { return a + b; })", "f.js", 0, &fn).ok());
    ASSERT_TRUE(fn.isFunction());
    ASSERT_TRUE(realm.call(fn, std::vector<Value>{realm.text("a"), realm.text("b")}, 0, &r).ok());
    EXPECT_EQ(r.toText(), "ab");
    Outcome missing = realm.call("nothing", {}, 0, &r);
    EXPECT_EQ(missing.status, Status::Exception);
    EXPECT_EQ(missing.error, "TypeError: nothing is not a function");
}

TEST(Realm, EndlessLoopStopsAtItsDeadlineAsATimeout) {
    Realm realm;
    auto start = steady_clock::now();
    Outcome out = realm.evaluate("\nfunction spin() { for (;;) {} }\nspin();", "loop.js", 0.2);
    EXPECT_EQ(out.status, Status::Timeout);
    // The stack tells where it was stopped.
    EXPECT_EQ(out.stack.rfind("spin@loop.js:2:", 0), 0u) << out.stack;
    EXPECT_NE(out.stack.find("\n@loop.js:3:"), std::string::npos) << out.stack;
    // The lower bound shows that the loop ran for nearly its 0.2 seconds instead of being refused
    // at once. The upper bound is wide so that a slow machine doesn't fail the test.
    EXPECT_GE(seconds(start), 0.19);
    EXPECT_LT(seconds(start), 5.0);
    // The realm stays usable, with a fresh deadline.
    Value v;
    ASSERT_TRUE(realm.evaluate("1 + 1", "after.js", 0.2, &v).ok());
    EXPECT_EQ(v.asNumber(), 2);
    // A catch or finally block doesn't outlive the deadline either.
    out = realm.evaluate("var ran = false; try { for (;;) {} } catch (e) {} finally { ran = true; for (;;) {} }",
                         "c.js", 0.1);
    // The finally block has an endless loop of its own, so if the stop could be caught, or were
    // raised just once, this evaluation would never return.
    EXPECT_EQ(out.status, Status::Timeout);
}

TEST(Realm, ADeadlineCaughtThroughANativeStillEndsTheScript) {
    Realm realm;
    int innerTimeouts = 0;
    // The native runs a script with no deadline of its own and swallows its
    // stop, as a careless host function might.
    realm.addNative("inner", 0, [&](Call& call) {
        // With no limit of its own this loop can end only by the outer 0.2 seconds. The native
        // then returns normally, so the outer script sees no exception, and its for loop would go
        // on if the realm didn't stop it again.
        Outcome o = call.realm().evaluate("for (;;) {}", "inner.js");
        if (o.timedOut()) ++innerTimeouts;
    });
    auto start = steady_clock::now();
    Outcome out = realm.evaluate("for (;;) { try { inner(); } catch (e) {} }", "outer.js", 0.2);
    EXPECT_EQ(out.status, Status::Timeout);
    EXPECT_GE(innerTimeouts, 1);
    EXPECT_LT(seconds(start), 5.0);
}

TEST(Realm, NestedDeadlinesStopOnlyTheInnerRun) {
    Realm realm;
    Outcome inner;
    // The inner limit of 0.05 seconds runs out long before the outer 30. The native only stores
    // the outcome, so the outer script goes on to its string.
    realm.addNative("inner", 0, [&](Call& call) { inner = call.realm().evaluate("for (;;) {}", "inner.js", 0.05); });
    Value v;
    Outcome out = realm.evaluate("inner(); 'outer went on'", "outer.js", 30, &v);
    EXPECT_EQ(inner.status, Status::Timeout);
    ASSERT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(v.toText(), "outer went on");
}

TEST(Realm, ADeadlineScopeLimitsTheCallsMadeWithin) {
    Realm realm;
    Value loop;
    ASSERT_TRUE(realm.evaluate("(function () { for (;;) {} })", "loop.js", 0, &loop).ok());
    {
        // The deadline is a point in time, not an allowance per call: whatever the quick script
        // uses is taken from the loop after it.
        DeadlineScope scope(realm, steady_clock::now() + std::chrono::milliseconds(150));
        Value v;
        ASSERT_TRUE(realm.evaluate("2 + 2", "quick.js", 0, &v).ok());
        EXPECT_EQ(v.asNumber(), 4);
        auto start = steady_clock::now();
        // A call without a limit of its own runs in the scope's frame, and
        // its stop says where it was.
        const Outcome stopped = realm.call(loop, {});
        EXPECT_EQ(stopped.status, Status::Timeout);
        EXPECT_NE(stopped.stack.find("loop.js:1:"), std::string::npos) << stopped.stack;
        EXPECT_LT(seconds(start), 5.0);
        // Past the scope's deadline every further call stops at once, even one
        // with a longer limit of its own or none.
        EXPECT_EQ(realm.call(loop, {}, 30).status, Status::Timeout);
        const Outcome again = realm.call(loop, {});
        EXPECT_EQ(again.status, Status::Timeout);
        EXPECT_NE(again.stack.find("loop.js:1:"), std::string::npos) << again.stack;
    }
    // Outside the scope a call's own limit holds again.
    auto start = steady_clock::now();
    EXPECT_EQ(realm.call(loop, {}, 0.1).status, Status::Timeout);
    // Shows that the loop really ran for its 0.1 seconds, which it couldn't if the expired scope
    // still counted.
    EXPECT_GE(seconds(start), 0.09);
}

TEST(Realm, TwoThreadsEvaluateAtOnce) {
    // The realm is created, used and destroyed on the thread that runs this function, so the two
    // threads share no realm.
    auto work = [](double limit, Outcome* out, double* result) {
        Realm realm;
        Value v;
        *out = realm.evaluate("let s = 0; for (let i = 0; i < 300000; i++) s += i % 7; s", "sum.js", limit, &v);
        *result = v.asNumber();
        // Both threads also run into a deadline, so that one thread's timer would show up if it
        // disturbed the other. A loop that ends in any other way is recorded in the outcome and
        // checked after the join.
        Outcome loop = realm.evaluate("while (true) {}", "loop.js", 0.1);
        if (!loop.timedOut()) out->status = Status::Exception;
    };
    Outcome o1, o2;
    double r1 = 0, r2 = 0;
    std::thread t1(work, 30.0, &o1, &r1);
    std::thread t2(work, 30.0, &o2, &r2);
    t1.join();
    t2.join();
    EXPECT_TRUE(o1.ok()) << o1.error;
    EXPECT_TRUE(o2.ok()) << o2.error;
    // Seven steps add 0 + 1 + ... + 6 = 21. The 300000 steps hold 42857 such rounds and one more
    // step that adds 0, so both sums should be 899997.
    EXPECT_EQ(r1, r2);
    EXPECT_GT(r1, 0);
}

TEST(Realm, PromiseJobsRun) {
    Realm realm;
    ASSERT_TRUE(realm
                    .evaluate("var log = [];"
                              "Promise.resolve(1).then(v => log.push('then ' + v));"
                              "(async () => { await null; log.push('async'); })();"
                              "log.push('sync');",
                              "p.js")
                    .ok());
    // The evaluation has returned, yet neither the then callback nor the code after the await has
    // run: both are queued jobs.
    EXPECT_EQ(realm.global("log").toText(), "sync");
    realm.runJobs();
    // Jobs run in the order they were queued: the then callback was registered before the async
    // function reached its await.
    EXPECT_EQ(realm.global("log").toText(), "sync,then 1,async");
}

TEST(Realm, JobRunsHaveDeadlinesToo) {
    Realm realm;
    ASSERT_TRUE(realm
                    .evaluate("var after = false; Promise.resolve().then(() => { for (;;) {} });"
                              "Promise.resolve().then(() => { after = true; });",
                              "p.js")
                    .ok());
    auto start = steady_clock::now();
    // The first job never ends by itself, so this call returns only because of its limit. The
    // script after it shows that the realm is still usable.
    realm.runJobs(0.1);
    EXPECT_LT(seconds(start), 5.0);
    Value v;
    ASSERT_TRUE(realm.evaluate("1", "after.js", 0, &v).ok());
    EXPECT_EQ(v.asNumber(), 1);
}

TEST(Realm, DeepRecursionIsAScriptErrorNotACrash) {
    Realm realm;
    // The addition after the call keeps it from being a tail call, so every level needs a stack
    // frame of its own.
    Outcome out = realm.evaluate("function f(n) { return f(n + 1) + 1; } f(0);", "deep.js");
    EXPECT_EQ(out.status, Status::Exception);
    EXPECT_EQ(out.error, "InternalError: too much recursion");

    // Recursion that passes through a native on every level.
    realm.addNative("again", 1, [](Call& call) {
        Value r;
        Outcome o = call.realm().call("down", std::vector<Value>{call.arg(0)}, 0, &r);
        // A failed inner call comes back as an outcome, not as a C++ exception, so the native must
        // throw to pass it on. Without this the error would be lost at the first native level.
        // Each level may wrap the text again, which is why the test below searches for the words
        // and doesn't compare the whole message.
        if (!o.ok()) throw ScriptError(ErrorKind::InternalError, o.error);
        call.setResult(r);
    });
    out = realm.evaluate("function down(n) { return again(n + 1); } down(0);", "native.js");
    EXPECT_EQ(out.status, Status::Exception);
    EXPECT_NE(out.error.find("too much recursion"), std::string::npos) << out.error;

    // Also on a thread of its own.
    Outcome onThread;
    // The realm is made on the new thread, whose stack may differ in size from the main thread's.
    // The join ends the statement, so the outcome is complete when it is read.
    std::thread([&] {
        Realm r;
        onThread = r.evaluate("(function g() { return g() + 1; })()", "t.js");
    }).join();
    EXPECT_EQ(onThread.error, "InternalError: too much recursion");
}

TEST(Realm, NativeErrorsSurfaceAsJavaScriptErrors) {
    Realm realm;
    realm.addNative("cpp", 1, [](Call& call) {
        std::string what = call.text(0);
        if (what == "runtime") throw std::runtime_error("the C++ side failed");
        if (what == "type") throw ScriptError(ErrorKind::TypeError, "wrong type");
        if (what == "plain") throw ScriptError("plain error");
        // An int is not derived from std::exception and has no message to pass on, so a general
        // text has to stand in.
        if (what == "other") throw 7;
        call.setResult(what);
    });
    struct Case {
        const char* arg;
        const char* caught;
    } cases[] = {
        {"runtime", "InternalError|the C++ side failed"},
        {"type", "TypeError|wrong type"},
        {"plain", "Error|plain error"},
        {"other", "InternalError|an unknown C++ exception"},
        {"fine", "none|fine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        Value v;
        // The value of the try statement is the result. For "type" the call throws and the catch
        // block gives 'TypeError|wrong type'; for "fine" nothing is thrown and it is 'none|fine'.
        std::string src = std::string("try { 'none|' + cpp('") + c.arg + "'); } catch (e) { e.name + '|' + e.message }";
        ASSERT_TRUE(realm.evaluate(src, "n.js", 0, &v).ok());
        EXPECT_EQ(v.toText(), c.caught);
    }
    Outcome out = realm.evaluate("cpp('runtime')", "n.js");
    EXPECT_EQ(out.error, "InternalError: the C++ side failed");
}

TEST(Realm, NativesSeeTheRealArgumentCountAndDeclareTheirLength) {
    Realm realm;
    realm.addNative("count", 3,
                    [](Call& call) { call.setResult(call.count() * 10 + (call.arg(5).isUndefined() ? 1 : 0)); });
    Value v;
    ASSERT_TRUE(realm.evaluate("[count(), count(1), count(1, 2, 3, 4), count.length].join()", "c.js", 0, &v).ok());
    // The tens are the argument count and the final 1 says that argument 5 read as undefined,
    // though it was never passed: four arguments give 4 * 10 + 1 = 41. The last number is the
    // declared length, which the actual counts don't affect.
    EXPECT_EQ(v.toText(), "1,11,41,3");
}

TEST(Realm, ANumberConversionThatThrowsEndsTheNative) {
    Realm realm;
    bool after = false;
    realm.addNative("num", 1, [&](Call& call) {
        // The conversion runs the object's valueOf, which throws. Control must leave the native
        // here, so that it can't go on with a meaningless number, and the script must catch the
        // original RangeError.
        call.number(0);
        after = true;
    });
    Value v;
    ASSERT_TRUE(realm
                    .evaluate("try { num({ valueOf() { throw new RangeError('no'); } }) } catch (e) { String(e) }",
                              "n.js", 0, &v)
                    .ok());
    EXPECT_EQ(v.toText(), "RangeError: no");
    EXPECT_FALSE(after);
}

TEST(Realm, ANativeOfAClosedRealmRefusesToRun) {
    Value fn;
    {
        Realm realm;
        realm.addNative("f", 0, [](Call& call) { call.setResult(1.0); });
        // The value outlives the realm it came from, which is destroyed at the closing brace.
        // Calling it through another realm must give a script error and not run the C++ function.
        fn = realm.global("f");
    }
    Realm other;
    Outcome out = other.call(fn, {});
    EXPECT_EQ(out.status, Status::Exception);
    EXPECT_NE(out.error.find("closed"), std::string::npos) << out.error;
}

}  // namespace
}  // namespace oxle::js
