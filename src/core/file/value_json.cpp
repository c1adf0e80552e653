/*
 * Converts property values to JSON and back. Writing follows one path: writeValue streams into a
 * JsonWriter, valueToJsonText collects that as text, and valueToJson parses the text into a tree,
 * so both forms share one treatment of numbers. Reading goes through valueFromJson, which needs
 * the type from its caller because the JSON carries no type tag. No state is kept between calls.
 */
#include "core/file/value_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace oxle::core {

using nlohmann::json;

namespace {

void number(JsonWriter& out, double v) { out.value(writableNumber(v)); }

// NaN gives 0. Otherwise -2.7 gives -2, and 1e12 read as a 32-bit integer gives 2147483647.
template <typename Int>
Int truncatedReal(double v) {
    // Checked before the cast, which is undefined for values out of range.
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    // The largest 64-bit integer has no exact double and rounds up to 2^63. The test must
    // therefore be >=, or a v of exactly 2^63 would reach the cast.
    if (v >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// A vertex is six numbers, with a seventh only for a z that is finite and not zero, so a flat path
// keeps the short form.
void writePath(JsonWriter& out, const Path& path) {
    out.beginObject();
    out.member("closed", path.closed);
    out.key("v");
    out.beginArray();
    for (const PathVertex& p : path.v) {
        out.beginArray();
        for (double v : {p.x, p.y, p.inX, p.inY, p.outX, p.outY}) number(out, v);
        // A negative zero compares equal to 0 and is left out as well.
        if (writableNumber(p.z) != 0) number(out, p.z);
        out.endArray();
    }
    out.endArray();
    out.endObject();
}

// A missing "closed" reads as false, but a missing "v" throws.
Path pathFromJson(const json& j) {
    Path path;
    path.closed = j.value("closed", false);
    const json& vertices = j.at("v");
    // Iterating would not fail by itself on another kind: null would pass as an empty path, and an
    // object would yield its member values.
    expectArray(vertices);
    for (const json& vertex : vertices) {
        PathVertex p;
        p.x = vertex.at(0).get<double>();
        p.y = vertex.at(1).get<double>();
        p.inX = vertex.at(2).get<double>();
        p.inY = vertex.at(3).get<double>();
        p.outX = vertex.at(4).get<double>();
        p.outY = vertex.at(5).get<double>();
        // A vertex with fewer than six numbers has already thrown above; entries after the seventh
        // are ignored.
        if (vertex.size() > 6) p.z = vertex.at(6).get<double>();
        path.v.push_back(p);
    }
    return path;
}

}  // namespace

double writableNumber(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

std::int64_t jsonToInt64(const json& j) {
    // The library's own read of a 64-bit integer rejects booleans, so they are handled first.
    if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
    if (j.is_number_float()) return truncatedReal<std::int64_t>(j.get<double>());
    return j.get<std::int64_t>();
}

std::int32_t jsonToInt32(const json& j) {
    if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
    if (j.is_number_float()) return truncatedReal<std::int32_t>(j.get<double>());
    // Unsigned values saturate here. Passing them through the signed read below would wrap 2^63 to
    // a negative number and clamp it to the wrong end.
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                   ? std::numeric_limits<std::int32_t>::max()
                   : static_cast<std::int32_t>(u);
    }
    const std::int64_t v = j.get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

void expectObject(const json& j) {
    if (!j.is_object())
        throw json::type_error::create(302, std::string("type must be object, but is ") + j.type_name(), &j);
}

void expectArray(const json& j) {
    if (!j.is_array())
        throw json::type_error::create(302, std::string("type must be array, but is ") + j.type_name(), &j);
}

void writeColor(JsonWriter& out, Color c) {
    out.beginArray();
    for (double v : {c.r, c.g, c.b, c.a}) number(out, v);
    out.endArray();
}

json colorToJson(Color c) {
    return json::parse(jsonText([&](JsonWriter& out) { writeColor(out, c); }, false));
}

// The case numbers are positions of the alternatives in Value, so reordering those means changing
// this switch too.
void writeValue(JsonWriter& out, const Value& value) {
    switch (value.index()) {
        case 0: number(out, std::get<double>(value)); break;
        case 1: {
            const Vec2& v = std::get<Vec2>(value);
            out.beginArray();
            number(out, v.x);
            number(out, v.y);
            out.endArray();
            break;
        }
        case 2: writeColor(out, std::get<Color>(value)); break;
        case 3: out.value(std::get<bool>(value)); break;
        case 4: out.value(std::get<std::int64_t>(value)); break;
        case 5: out.value(std::get<std::string>(value)); break;
        default: writePath(out, std::get<Path>(value)); break;
    }
}

json valueToJson(const Value& value) { return json::parse(valueToJsonText(value)); }

// Arrays that are too short throw, while extra elements are ignored: [1, 2, 3] read as a Vec2
// gives (1, 2).
Value valueFromJson(const json& j, ValueType type) {
    switch (type) {
        case ValueType::Float: return j.get<double>();
        case ValueType::Vec2: return Vec2{j.at(0).get<double>(), j.at(1).get<double>()};
        case ValueType::Color:
            return Color{j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>(), j.at(3).get<double>()};
        case ValueType::Bool: return j.get<bool>();
        case ValueType::Enum:
            // A menu index or an id is a number; the integer helper would take a boolean.
            if (j.is_boolean()) {
                throw json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(), &j);
            }
            return jsonToInt64(j);
        case ValueType::String: return j.get<std::string>();
        case ValueType::Path: return pathFromJson(j);
    }
    throw std::runtime_error("unknown value type");
}

std::string valueToJsonText(const Value& value) {
    return jsonText([&](JsonWriter& out) { writeValue(out, value); }, false);
}

const std::string& jsonStringRef(const json& j) {
    // get_ref alone would report the mismatch as a different error, 303 instead of 302.
    if (!j.is_string()) (void)j.get<std::string>();  // throws the library's type error
    return j.get_ref<const std::string&>();
}

std::string_view stringMemberOr(const json& object, const char* key, std::string_view fallback) {
    // Without this check, find on a non-object would return end and the fallback would hide the
    // error.
    if (!object.is_object()) (void)object.value(key, std::string());  // throws the library's type error
    const auto it = object.find(key);
    // Only an absent member gives the fallback; one that is present but null or a number throws.
    return it == object.end() ? fallback : std::string_view(jsonStringRef(*it));
}

Value valueFromJsonText(std::string_view text, ValueType type) {
    try {
        // The arguments after the text mean no callback, exceptions on, and comments rejected.
        return valueFromJson(json::parse(text, nullptr, true, false), type);
    } catch (const json::exception& e) { throw std::runtime_error(std::string("invalid value: ") + e.what()); }
}

}  // namespace oxle::core
