// JSON forms of property values: the seven value types as JSON values, the
// colour array, and the compact one-value texts the scripting API exchanges.
// Also the number helpers every project-file codec shares: how a double is
// made safe to write and how a JSON number is read as an integer.
// Pure functions; safe on any thread.
#pragma once

#include "core/file/json_writer.h"
#include "core/model/value.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace oxle::core {

// The value's JSON form: a number, [x, y], [r, g, b, a], a boolean, an
// integer, a string or {"closed": ..., "v": [[x, y, inX, inY, outX, outY(, w)] ...]}.
// A number that is not finite is written as 0.0, so a saved file stays readable.
nlohmann::json valueToJson(const Value& value);
void writeValue(JsonWriter& out, const Value& value);

// A value of exactly that type read from its JSON form. Shape errors throw
// the JSON library's exceptions; a type outside the seven throws
// std::runtime_error "unknown value type".
Value valueFromJson(const nlohmann::json& json, ValueType type);

// [r, g, b, a], non-finite channels written as 0.0.
nlohmann::json colorToJson(Color color);
void writeColor(JsonWriter& out, Color color);

// The value's JSON form as compact text (UTF-8 kept as it is). A text value
// that is not valid UTF-8 throws the JSON library's type error.
std::string valueToJsonText(const Value& value);

// Parses strict JSON (no comments) and reads a value of the type from it.
// Every JSON library error becomes std::runtime_error "invalid value: " and
// the library's message; "unknown value type" passes through unchanged.
Value valueFromJsonText(std::string_view text, ValueType type);

// The number a writer stores for v: v itself when finite, else the fallback.
// JSON has no NaN or infinity, and the library would write null, which no
// reader accepts where a number belongs.
double writableNumber(double v, double fallback = 0.0);

// A JSON number (or boolean, as 0 or 1) as an integer: integers as they are
// (unsigned ones beyond the signed range wrap, as ids are stored), reals
// truncated toward zero and saturated at the ends of the range. Anything
// else throws the JSON library's type error.
std::int64_t jsonToInt64(const nlohmann::json& json);
std::int32_t jsonToInt32(const nlohmann::json& json);

// The text of a JSON string, without a copy; anything else throws the JSON
// library's type error, as reading it as std::string would.
const std::string& jsonStringRef(const nlohmann::json& json);

// The text of an object's member, or the fallback when it has none: what
// object.value(key, std::string(fallback)) gives, errors included, without
// a copy. The view lives as long as the member and the fallback.
std::string_view stringMemberOr(const nlohmann::json& object, const char* key, std::string_view fallback);

// Throw the JSON library's type error, in its own words ("type must be
// object, but is array"), unless the value is an object or an array.
void expectObject(const nlohmann::json& json);
void expectArray(const nlohmann::json& json);

}  // namespace oxle::core
