/*
 * Checks the conversion between a Value and its compact JSON text in both directions, together
 * with the error messages and the limits of the integer reads. Reading needs the expected type
 * from the caller, because text such as 2 could be a float or an enum. Writing is strict and
 * repeatable byte for byte, while reading accepts some looser shapes, such as extra array
 * elements. Numbers that JSON can't express are replaced on writing, so that the text still reads
 * back under the same type.
 */
#include "core/file/value_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace oxle::core {
namespace {

using nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Catches only std::runtime_error. The JSON library's own exceptions don't derive from it, so one
// that got through unwrapped would fail the test instead of giving a message.
std::string valueJsonErrorOf(std::string_view text, ValueType type) {
    try {
        valueFromJsonText(text, type);
    } catch (const std::runtime_error& e) { return e.what(); }
    // Matches none of the expected messages, so a read that wrongly succeeds shows up in the
    // comparison.
    return "(no error)";
}

TEST(ValueJsonText, CompactFormsByteForByte) {
    const struct {
        const char* label;
        Value value;
        // Used both ways: as the exact output for the value and as the input that must give the
        // value back. Floats keep a fraction, 1.0, where the enum 1 is written without one.
        const char* text;
    } cases[] = {
        {"float 1", 1.0, "1.0"},
        {"shortest double", 0.1, "0.1"},
        {"large double", 1e300, "1e+300"},
        {"vec2", Vec2{100, 50}, "[100.0,50.0]"},
        {"color", Color{1, 0.5, 0, 1}, "[1.0,0.5,0.0,1.0]"},
        {"bool", true, "true"},
        {"enum", std::int64_t{3}, "3"},
        {"enum 1", std::int64_t{1}, "1"},
        {"negative enum", std::int64_t{-7}, "-7"},
        {"string keeps UTF-8", std::string("Gr\xC3\xBC\xC3\x9F \"x\"\n"), "\"Gr\xC3\xBC\xC3\x9F \\\"x\\\"\\n\""},
        {"open path", Path{{PathVertex{}}, false}, "{\"closed\":false,\"v\":[[0.0,0.0,0.0,0.0,0.0,0.0]]}"},
        {"w written", Path{{PathVertex{1, 2, 3, 4, 5, 6, 0.5}}, true},
         "{\"closed\":true,\"v\":[[1.0,2.0,3.0,4.0,5.0,6.0,0.5]]}"},
        {"negative zero w left out", Path{{PathVertex{0, 0, 0, 0, 0, 0, -0.0}}, false},
         "{\"closed\":false,\"v\":[[0.0,0.0,0.0,0.0,0.0,0.0]]}"},
        {"empty path", Path{}, "{\"closed\":false,\"v\":[]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(valueToJsonText(c.value), c.text);
        // The variant's index is used as the type, so the order of the ValueType enumerators has
        // to match the order of the alternatives in Value.
        const auto type = static_cast<ValueType>(c.value.index());
        // The seventh vertex number -0.0 is left out of the text and comes back as 0.0; the two
        // compare equal, so that case passes too.
        EXPECT_EQ(valueFromJsonText(c.text, type), c.value);
    }
}

TEST(ValueJson, ReadsAcceptedShapes) {
    const struct {
        const char* label;
        const char* text;
        ValueType type;
        Value expected;
    } cases[] = {
        {"integer as float", "2", ValueType::Float, 2.0},
        {"extra vec2 elements ignored", "[1, 2, 3]", ValueType::Vec2, Vec2{1, 2}},
        {"extra colour elements ignored", "[1, 2, 3, 4, 5]", ValueType::Color, Color{1, 2, 3, 4}},
        {"enum truncated", "2.9", ValueType::Enum, std::int64_t{2}},
        {"negative enum truncated toward zero", "-2.9", ValueType::Enum, std::int64_t{-2}},
        {"huge enum saturates", "1e300", ValueType::Enum, std::numeric_limits<std::int64_t>::max()},
        {"path without closed is open", "{\"v\": [[1, 2, 3, 4, 5, 6]]}", ValueType::Path,
         Path{{PathVertex{1, 2, 3, 4, 5, 6, 0}}, false}},
        {"eighth vertex number ignored", "{\"closed\": true, \"v\": [[1, 2, 3, 4, 5, 6, 7, 8]]}", ValueType::Path,
         Path{{PathVertex{1, 2, 3, 4, 5, 6, 7}}, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Enums are cut toward zero, 2.9 to 2 and -2.9 to -2, and 1e300 stops at the largest
        // 64-bit value. Extra array elements are ignored here, whereas missing ones are errors in
        // the next test.
        EXPECT_EQ(valueFromJsonText(c.text, c.type), c.expected);
    }
}

TEST(ValueJson, MalformedInputsAndTheirMessages) {
    // Text after the value, even a comment, is a parse error. A type outside the known ones has
    // its own message without the "invalid value" prefix, as the text isn't to blame.
    const struct {
        const char* text;
        ValueType type;
        const char* message;  // the whole message, or its beginning when it ends in "..."
    } cases[] = {
        {"[1, 2]", ValueType::Color, "invalid value: [json.exception.out_of_range.401] array index 2 is out of range"},
        {"1", ValueType::Bool, "invalid value: [json.exception.type_error.302] type must be boolean, but is number"},
        {"\"1\"", ValueType::Float,
         "invalid value: [json.exception.type_error.302] type must be number, but is string"},
        {"true", ValueType::Enum, "invalid value: [json.exception.type_error.302] type must be number, but is boolean"},
        {"5", ValueType::String, "invalid value: [json.exception.type_error.302] type must be string, but is number"},
        {"null", ValueType::Float, "invalid value: [json.exception.type_error.302] type must be number, but is null"},
        {"{\"closed\": true}", ValueType::Path, "invalid value: [json.exception.out_of_range.403] key 'v' not found"},
        {"{\"v\": 3}", ValueType::Path,
         "invalid value: [json.exception.type_error.302] type must be array, but is number"},
        {"{\"v\": [[1, 2, 3, 4, 5]]}", ValueType::Path, "invalid value: [json.exception.out_of_range.401] ..."},
        {"5", ValueType::Vec2, "invalid value: [json.exception.type_error.304] cannot use at() with number"},
        {"tru", ValueType::Bool, "invalid value: [json.exception.parse_error.101] ..."},
        {"[1, 2] // note", ValueType::Vec2, "invalid value: [json.exception.parse_error.101] ..."},
        {"", ValueType::Float, "invalid value: [json.exception.parse_error.101] ..."},
        {"1", static_cast<ValueType>(9), "unknown value type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = valueJsonErrorOf(c.text, c.type);
        std::string expected = c.message;
        // The dots are a mark of this table and not part of the message: they are cut off and the
        // rest is compared as a prefix.
        if (expected.ends_with("...")) {
            expected.resize(expected.size() - 3);
            EXPECT_TRUE(message.starts_with(expected)) << message;
        } else {
            EXPECT_EQ(message, expected);
        }
    }
}

TEST(ValueJson, NonFiniteNumbersAreWrittenAsZero) {
    // JSON has no form for NaN or infinity. The library would write null, which a Float read
    // refuses, as the table above shows.
    EXPECT_EQ(valueToJsonText(kNaN), "0.0");
    EXPECT_EQ(valueToJsonText(Vec2{kInf, 2}), "[0.0,2.0]");
    // Each component is replaced by itself; the finite ones keep their values.
    EXPECT_EQ(valueToJsonText(Color{1, -kInf, kNaN, 1}), "[1.0,0.0,0.0,1.0]");
    // The last NaN becomes zero first and is then left out like any zero in that place, so six
    // numbers are written and not seven.
    EXPECT_EQ(valueToJsonText(Path{{PathVertex{kNaN, 1, 0, 0, 0, 0, kNaN}}, false}),
              "{\"closed\":false,\"v\":[[0.0,1.0,0.0,0.0,0.0,0.0]]}");
    // What was written reads back under its own type.
    EXPECT_EQ(valueFromJsonText(valueToJsonText(Color{kNaN, 0, 0, 1}), ValueType::Color), (Value{Color{0, 0, 0, 1}}));
}

TEST(ValueJson, TextThatIsNotUtf8CannotBeWritten) {
    // The byte FF never occurs in UTF-8. On this side the library's own exception reaches the
    // caller, while reads turn theirs into std::runtime_error.
    EXPECT_THROW(valueToJsonText(std::string("a\xFF")), json::type_error);
}

TEST(ValueJson, IntegerReadsSaturate) {
    // The 32-bit range ends at 2147483647, so 1e12 is held there rather than wrapped.
    EXPECT_EQ(jsonToInt32(json(1e12)), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(jsonToInt32(json(-1e12)), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(jsonToInt32(json(std::int64_t{-5'000'000'000})), std::numeric_limits<std::int32_t>::min());
    // The unsigned value is 2 to the power of 64 minus 1. Turned into a signed number before the
    // range check it would be -1 and miss the upper limit.
    EXPECT_EQ(jsonToInt32(json(std::uint64_t{18'446'744'073'709'551'615u})), std::numeric_limits<std::int32_t>::max());
    // A boolean counts as a number here, although valueFromJsonText refuses true for an enum.
    EXPECT_EQ(jsonToInt32(json(true)), 1);
    // Ids above the signed range are stored bit for bit.
    EXPECT_EQ(jsonToInt64(json(std::uint64_t{18'446'744'073'709'551'615u})), -1);
    // Digits inside a string aren't parsed as a number.
    EXPECT_THROW(jsonToInt64(json("3")), json::type_error);
}

}  // namespace
}  // namespace oxle::core
