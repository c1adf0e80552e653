/*
 * Checks the C++ side of the script bridge by sending values into a Realm and reading them back.
 * Values are made natively, stored as globals or returned from natives, and the script's answer
 * lands in a Value through the last argument of evaluate. Each test builds its own Realm, so
 * globals from one test are not seen by another. An evaluation that fills a Value for later checks
 * is asserted, because the reads after it would otherwise look at an unset result. The last test
 * loads the embedded parser and calls it.
 */
#include "js/acorn.h"
#include "js/realm.h"
#include "js/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace oxle::js {
namespace {

TEST(Value, TextRoundTripsUtf8) {
    Realm realm;
    // The last sample passes its length of 10 because a plain literal would end at the NUL after
    // three characters, and the embedded NUL would go untested.
    const std::string samples[] = {"", "plain", "ü €", "emoji \xF0\x9F\x98\x80", std::string("nul\0inside", 10)};
    for (const std::string& s : samples) {
        Value v = realm.text(s);
        ASSERT_TRUE(v.isString());
        EXPECT_EQ(v.toText(), s);
    }
    ASSERT_TRUE(realm.setGlobal("s", realm.text("\xF0\x9F\x98\x80")));
    Value len;
    ASSERT_TRUE(realm.evaluate("s.length", "t.js", 0, &len).ok());
    EXPECT_EQ(len.asNumber(), 2);  // one astral character is two UTF-16 units
    // Invalid UTF-8 becomes replacement characters, and lone surrogates
    // come back as U+FFFD.
    EXPECT_EQ(realm
                  .text("a\xFF"
                        "b")
                  .toText(),
              "a\xEF\xBF\xBD"
              "b");
    Value lone;
    // The doubled backslash leaves the escape to the script parser, which builds a string with
    // half a surrogate pair. Such a string can't be passed in as valid UTF-8.
    ASSERT_TRUE(realm.evaluate("'x\\uD800y'", "t.js", 0, &lone).ok());
    EXPECT_EQ(lone.toText(), "x\xEF\xBF\xBDy");
}

TEST(Value, PrimitivesConvertLikeJavaScript) {
    Realm realm;
    // The list sits on both sides of the points where JavaScript changes notation: 1e21 and 1e-7
    // print with an exponent, 123456789012345680000 and 1e-6 as plain digits. Negative zero prints
    // as 0.
    const double numbers[] = {0,
                              -0.0,
                              1,
                              -1.5,
                              0.1,
                              1e21,
                              1e-7,
                              123456789012345680000.0,
                              1e-6,
                              5e-324,
                              1.7976931348623157e308,
                              255,
                              -1e-7,
                              3.14159,
                              100,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::nan("")};
    for (double d : numbers) {
        SCOPED_TRACE(d);
        ASSERT_TRUE(realm.setGlobal("n", Value::number(d)));
        Value expected;
        // The engine's own String(n) supplies the expected text, so the native conversion is
        // compared with it and no spelling is written down here.
        ASSERT_TRUE(realm.evaluate("String(n)", "t.js", 0, &expected).ok());
        EXPECT_EQ(Value::number(d).toText(), expected.toText());
    }
    EXPECT_EQ(Value::boolean(true).toText(), "true");
    EXPECT_EQ(Value::null().toText(), "null");
    EXPECT_EQ(Value().toText(), "undefined");
    // NaN is unequal to itself, so it needs isnan. Undefined converts to NaN while null converts
    // to 0.
    EXPECT_TRUE(std::isnan(Value().toNumber()));
    EXPECT_EQ(Value::null().toNumber(), 0);
    EXPECT_EQ(realm.text(" 42 ").toNumber(), 42);
}

TEST(Value, ArraysAndObjects) {
    Realm realm;
    const double xs[] = {1, 2, 3};
    Value a = realm.array(std::span<const double>(xs));
    EXPECT_TRUE(a.isArray());
    EXPECT_EQ(a.length(), 3u);
    EXPECT_EQ(a.element(1).asNumber(), 2);
    // Reading past the end gives undefined, as in script, and is no error.
    EXPECT_TRUE(a.element(9).isUndefined());

    Value o = realm.object();
    EXPECT_TRUE(o.isObject());
    EXPECT_FALSE(o.isArray());
    EXPECT_TRUE(o.set("name", realm.text("box")));
    EXPECT_TRUE(o.set("size", a));
    ASSERT_TRUE(realm.setGlobal("o", o));
    Value json;
    ASSERT_TRUE(realm.evaluate("JSON.stringify(o)", "t.js", 0, &json).ok());
    // JSON.stringify follows the order in which the properties were added, so name has to be set
    // before size.
    EXPECT_EQ(json.toText(), R"({"name":"box","size":[1,2,3]})");
    EXPECT_EQ(o.property("name").toText(), "box");
    EXPECT_TRUE(o.property("missing").isUndefined());
    // A value without a length reports 0, so a caller may ask without testing the type first.
    EXPECT_EQ(Value::number(3).length(), 0u);
}

// Arrays of numbers read in one pass: booleans count as 1 and 0, anything
// else (holes, texts, objects, a getter that throws, a non-array) fails.
TEST(Value, ReadsArraysOfNumbersInOnePass) {
    Realm realm;
    struct Case {
        const char* source;
        bool ok;
        std::vector<double> numbers;
    } cases[] = {
        {"[1, 2.5, -3]", true, {1, 2.5, -3}},
        {"[true, false, 7]", true, {1, 0, 7}},
        {"[]", true, {}},
        {"[NaN, Infinity]", true, {std::nan(""), std::numeric_limits<double>::infinity()}},
        {"[1, '2']", false, {}},
        {"[1, , 3]", false, {}},
        {"[[1]]", false, {}},
        {"({length: 1, 0: 1})", false, {}},
        {"Object.defineProperty([1, 2], 1, {get() { throw new Error('no'); }})", false, {}},
        {"new Float64Array([1, 2])", false, {}},
        {"new Proxy([4, 5], {})", false, {}},  // no array to the engine, though Array.isArray says so
        {"5", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Value v;
        ASSERT_TRUE(realm.evaluate(c.source, "t.js", 0, &v).ok());
        // The stale 99 shows that a successful read replaces the contents: for the empty array the
        // size has to drop from 1 to 0. After a failed read the contents are not checked, so
        // callers can't rely on them.
        std::vector<double> out = {99};
        ASSERT_EQ(v.numberElements(out), c.ok);
        if (!c.ok) continue;
        ASSERT_EQ(out.size(), c.numbers.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (std::isnan(c.numbers[i])) {
                EXPECT_TRUE(std::isnan(out[i]));
            } else {
                EXPECT_EQ(out[i], c.numbers[i]);
            }
        }
    }
    // Nothing is left pending: the realm goes on working.
    Value two;
    ASSERT_TRUE(realm.evaluate("1 + 1", "t.js", 0, &two).ok());
    EXPECT_EQ(two.asNumber(), 2);
}

// A result stored into a Value replaces what it held; copies made before
// keep the old value, in whichever realm.
TEST(Value, ResultsReplaceWhatTheValueHeld) {
    Realm realm, other;
    Value r;
    ASSERT_TRUE(realm.evaluate("[1]", "t.js", 0, &r).ok());
    // The copy is taken before r is overwritten, so it has to keep the first array alive on its
    // own.
    const Value copy = r;
    ASSERT_TRUE(realm.evaluate("[2]", "t.js", 0, &r).ok());
    EXPECT_EQ(copy.element(0).asNumber(), 1);
    EXPECT_EQ(r.element(0).asNumber(), 2);
    ASSERT_TRUE(realm.evaluate("'text'", "t.js", 0, &r).ok());
    EXPECT_EQ(r.toText(), "text");
    // The same Value now takes a result from a second realm. The script's result is its last
    // expression, [3], while mark becomes a global of that realm alone.
    ASSERT_TRUE(other.evaluate("globalThis.mark = 'other'; [3]", "t.js", 0, &r).ok());
    EXPECT_EQ(r.element(0).asNumber(), 3);
    ASSERT_TRUE(realm.setGlobal("fromOther", r));
    Value v;
    // The array is readable across realms, but the globals stay apart. typeof gives undefined for
    // an unknown name where a plain read of mark would throw.
    ASSERT_TRUE(realm.evaluate("fromOther[0] + ',' + typeof mark", "t.js", 0, &v).ok());
    EXPECT_EQ(v.toText(), "3,undefined");
    ASSERT_TRUE(realm.evaluate("5", "t.js", 0, &r).ok());
    EXPECT_EQ(r.asNumber(), 5);
    EXPECT_FALSE(realm.evaluate("throw 1", "t.js", 0, &r).ok());
    EXPECT_EQ(r.asNumber(), 5);  // untouched by a failure
}

// A native tells its own string apart from an equal one made elsewhere, and
// hands back arrays of numbers.
TEST(Value, NativesCompareArgumentsByIdentityAndReturnNumberArrays) {
    Realm realm;
    const Value mine = realm.text("12:40:0:transform.position");
    ASSERT_TRUE(realm.setGlobal("mine", mine));
    // The lambda holds mine by reference, so mine has to outlive every script call to isMine.
    realm.addNative("isMine", 1, [&](Call& call) { call.setResult(Value::boolean(call.argIs(0, mine))); });
    // The array p ends with the native, yet the script reads the result afterwards, so the numbers
    // have to be taken over during setResult.
    realm.addNative("point", 2, [](Call& call) {
        const double p[] = {call.number(0), call.number(1)};
        call.setResult(std::span<const double>(p));
    });
    Value v;
    // The second call builds equal text by joining two parts, so comparing contents would wrongly
    // answer true. The last two calls cover a missing argument and one that is no string.
    ASSERT_TRUE(realm
                    .evaluate("[isMine(mine), isMine('12:40:0:' + 'transform.position'), isMine(), isMine(1)]"
                              ".join()",
                              "t.js", 0, &v)
                    .ok());
    EXPECT_EQ(v.toText(), "true,false,false,false");
    // Joining an array prints -0 as 0, so Object.is is needed to show that the sign survived the
    // trip through the native.
    ASSERT_TRUE(
        realm.evaluate("var p = point(1.5, -0); Array.isArray(p) + ' ' + p + ' ' + Object.is(p[1], -0)", "t.js", 0, &v)
            .ok());
    EXPECT_EQ(v.toText(), "true 1.5,0 true");
    Realm other;
    const Value theirs = other.text("made in another realm");
    realm.addNative("isTheirs", 1, [&](Call& call) { call.setResult(Value::boolean(call.argIs(0, theirs))); });
    // Equal text is not enough here either: theirs belongs to another realm, and the literal is a
    // string of this one.
    ASSERT_TRUE(realm.evaluate("isTheirs('made in another realm')", "t.js", 0, &v).ok());
    EXPECT_FALSE(v.asBoolean());
}

TEST(Value, TellsErrorsAndFunctionsApart) {
    Realm realm;
    Value e, f, s;
    ASSERT_TRUE(realm.evaluate("new RangeError('r')", "t.js", 0, &e).ok());
    ASSERT_TRUE(realm.evaluate("(() => 1)", "t.js", 0, &f).ok());
    ASSERT_TRUE(realm.evaluate("Symbol('s')", "t.js", 0, &s).ok());
    EXPECT_TRUE(e.isError());
    EXPECT_FALSE(f.isError());
    EXPECT_TRUE(f.isFunction());
    EXPECT_FALSE(e.isFunction());
    // An error converts as its toString does, with the name, a colon and the message.
    EXPECT_EQ(e.toText(), "RangeError: r");
    EXPECT_EQ(s.toText(), "");  // a symbol can't be converted to text
}

TEST(Acorn, EmbeddedParserDefinesTheGlobal) {
    std::string_view source = acornSource();
    // The size floor catches an empty or badly truncated embedding before the parser is run.
    EXPECT_GT(source.size(), 100000u);
    Realm realm;
    // No result is asked for; the run matters for the global acorn it leaves in the realm, which
    // the next script uses.
    ASSERT_TRUE(realm.evaluate(source, "acorn.js").ok());
    Value v;
    ASSERT_TRUE(realm.evaluate("acorn.parse('let x = 1', {ecmaVersion: 'latest'}).body[0].type", "t.js", 0, &v).ok());
    EXPECT_EQ(v.toText(), "VariableDeclaration");
}

}  // namespace
}  // namespace oxle::js
