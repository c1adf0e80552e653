/*
 * Converts text-animator sides and colour grades to JSON and back. The write functions stream
 * members straight into a JsonWriter, and the functions that return a JSON value parse that same
 * text, so each form is defined in one place. The readers go the other way: they begin with a full
 * set of defaults, look members up by name and overwrite what they find, clamping some integers. A
 * grade is cleaned of non-finite numbers before a member is written or left out. Its mesh size has
 * to be read before its warp points, since the size decides how many points are accepted.
 */
#include "core/file/grade_json.h"

#include "core/file/value_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace oxle::core {

using nlohmann::json;

namespace {

// Upper bound of the follower when a side is read: a larger number in the file ends up as
// FollowNone.
constexpr std::int32_t kLastFollower = oxta::FollowNone;
// Bounds of the warp mesh in a file. They also bound the memory a file can ask for: the largest
// mesh is 12 by 6, or 72 points.
constexpr std::int32_t kMinWarpHues = 3;
constexpr std::int32_t kMaxWarpHues = 12;
constexpr std::int32_t kMinWarpRings = 1;
constexpr std::int32_t kMaxWarpRings = 6;

// A warp point that changes nothing. The same value decides whether a warp is written, replaces
// non-finite parts and fills a freshly sized mesh, so a warp that was left out reads back as it
// was.
const grade::WarpPoint kNeutralPoint{0, 1};

// Members go out in alphabetical order, as the JSON library's default object type keeps them, so
// this text and a dump of the parsed value list them alike. The other object writers here do the
// same; a new member belongs at its sorted place.
void writeParam(JsonWriter& out, const oxta::ParamSettings& p) {
    out.beginObject();
    out.key("color");
    writeColor(out, p.color);
    out.member("curve", p.curve);
    out.member("damping", writableNumber(p.damping));
    out.member("duration", writableNumber(p.duration));
    out.member("frequency", writableNumber(p.frequency));
    out.member("on", p.on);
    out.member("value", writableNumber(p.value));
    out.endObject();
}

// Members that are missing leave the parameter as it came in. A member of the wrong type throws
// with the earlier ones already stored, which does no harm in sideFromJson because it works on a
// copy.
void readParam(const json& j, oxta::ParamSettings& p) {
    expectObject(j);
    if (const auto it = j.find("on"); it != j.end()) p.on = it->get<bool>();
    if (const auto it = j.find("value"); it != j.end()) p.value = it->get<double>();
    if (const auto it = j.find("color"); it != j.end()) p.color = std::get<Color>(valueFromJson(*it, ValueType::Color));
    if (const auto it = j.find("curve"); it != j.end()) p.curve = std::max(jsonToInt32(*it), 1);
    if (const auto it = j.find("damping"); it != j.end()) p.damping = it->get<double>();
    if (const auto it = j.find("frequency"); it != j.end()) p.frequency = it->get<double>();
    if (const auto it = j.find("duration"); it != j.end()) p.duration = std::max(it->get<double>(), 1.0);
}

// True when every point is neutral (also for no points).
bool warpStill(const grade::Grade& g) {
    // The comparison is exact: one point with s at 0.999 is enough to have the whole warp written.
    return std::all_of(g.warp.begin(), g.warp.end(), [](const grade::WarpPoint& p) { return p == kNeutralPoint; });
}

// The grade as it can be written: every number that is not finite replaced by
// the neutral value of its field.
grade::Grade writable(const grade::Grade& g) {
    // A default-constructed grade supplies the fallbacks, so they follow any change to the
    // defaults of the model.
    const grade::Grade neutral;
    grade::Grade w = g;
    auto fix = [](double& v, double fallback) { v = writableNumber(v, fallback); };
    fix(w.exposure, neutral.exposure);
    fix(w.contrast, neutral.contrast);
    fix(w.pivot, neutral.pivot);
    fix(w.saturation, neutral.saturation);
    fix(w.hue, neutral.hue);
    fix(w.blackPoint, neutral.blackPoint);
    fix(w.whitePoint, neutral.whitePoint);
    fix(w.temperature, neutral.temperature);
    fix(w.tint, neutral.tint);
    for (grade::Wheel* wheel : {&w.lift, &w.gamma, &w.gain, &w.offset}) {
        fix(wheel->x, 0);
        fix(wheel->y, 0);
        fix(wheel->master, 0);
    }
    for (grade::WarpPoint& p : w.warp) {
        fix(p.h, kNeutralPoint.h);
        fix(p.s, kNeutralPoint.s);
    }
    return w;
}

}  // namespace

void writeSide(JsonWriter& out, const oxta::Side& side) {
    out.beginObject();
    out.member("delay", writableNumber(side.delay));
    out.member("delayPer", side.delayPer);
    out.member("follower", side.follower);
    out.key("params");
    out.beginArray();
    for (const oxta::ParamSettings& p : side.params) writeParam(out, p);
    out.endArray();
    out.member("spoken", side.spoken);
    out.endObject();
}

json sideToJson(const oxta::Side& side) {
    return json::parse(jsonText([&](JsonWriter& out) { writeSide(out, side); }, false));
}

oxta::Side sideFromJson(const json& j, const oxta::Side& defaults) {
    expectObject(j);
    // Work on a copy, so members missing from the file keep the caller's defaults and an exception
    // leaves nothing half changed.
    oxta::Side side = defaults;
    if (const auto it = j.find("follower"); it != j.end()) {
        side.follower = std::clamp(jsonToInt32(*it), std::int32_t{0}, kLastFollower);
    }
    if (const auto it = j.find("delay"); it != j.end()) side.delay = it->get<double>();
    if (const auto it = j.find("delayPer"); it != j.end()) side.delayPer = jsonToInt32(*it) != 0 ? 1 : 0;
    if (const auto it = j.find("spoken"); it != j.end()) side.spoken = it->get<bool>();
    if (const auto it = j.find("params"); it != j.end() && it->is_array()) {
        // Parameters are matched by position. With 3 elements in the file the first three are read
        // and the others keep their defaults; elements beyond the side's own count are ignored.
        const std::size_t n = std::min(it->size(), side.params.size());
        for (std::size_t i = 0; i < n; ++i) readParam((*it)[i], side.params[i]);
    }
    return side;
}

void writeWheel(JsonWriter& out, const grade::Wheel& wheel) {
    out.beginArray();
    out.value(writableNumber(wheel.x));
    out.value(writableNumber(wheel.y));
    out.value(writableNumber(wheel.master));
    out.endArray();
}

json wheelToJson(const grade::Wheel& wheel) {
    return json::parse(jsonText([&](JsonWriter& out) { writeWheel(out, wheel); }, false));
}

void readWheel(const json& gradeObject, std::string_view member, grade::Wheel& wheel) {
    const auto it = gradeObject.find(member);
    if (it == gradeObject.end() || !it->is_array() || it->size() != 3) return;
    // All three numbers are converted before the assignment, so a text among them throws and
    // leaves the wheel untouched.
    wheel = grade::Wheel{it->at(0).get<double>(), it->at(1).get<double>(), it->at(2).get<double>()};
}

void writeGrade(JsonWriter& out, const grade::Grade& original) {
    // Everything below tests and writes the cleaned copy. A hue that is NaN has become 0 here and
    // is therefore left out; tested uncleaned, it would differ from 0 and be written.
    const grade::Grade g = writable(original);
    const auto wheel = [&out](std::string_view name, const grade::Wheel& w) {
        out.key(name);
        writeWheel(out, w);
    };
    out.beginObject();
    // A member left out is read back as the default of grade::Grade, so the constants in these
    // tests must stay equal to those defaults.
    if (g.blackPoint != 0) out.member("blackPoint", g.blackPoint);
    out.member("contrast", g.contrast);
    out.member("exposure", g.exposure);
    wheel("gain", g.gain);
    wheel("gamma", g.gamma);
    if (g.hue != 0) out.member("hue", g.hue);
    out.member("input", g.input);
    wheel("lift", g.lift);
    wheel("offset", g.offset);
    out.member("pivot", g.pivot);
    out.member("saturation", g.saturation);
    if (g.temperature != 0) out.member("temperature", g.temperature);
    if (g.tint != 0) out.member("tint", g.tint);
    if (g.toneMapping != 0) out.member("toneMapping", g.toneMapping);
    if (!warpStill(g)) {
        out.key("warp");
        out.beginArray();
        for (const grade::WarpPoint& p : g.warp) {
            out.beginArray();
            out.value(p.h);
            out.value(p.s);
            out.endArray();
        }
        out.endArray();
    }
    // Written even when all points are neutral, since the mesh size would otherwise be lost; the
    // reader then fills that mesh with neutral points.
    if (!(g.warpMesh == grade::WarpMesh{})) {
        out.key("warpMesh");
        out.beginArray();
        out.value(g.warpMesh.hues);
        out.value(g.warpMesh.rings);
        out.endArray();
    }
    if (g.whitePoint != 1) out.member("whitePoint", g.whitePoint);
    out.endObject();
}

json gradeToJson(const grade::Grade& grade) {
    return json::parse(jsonText([&](JsonWriter& out) { writeGrade(out, grade); }, false));
}

grade::Grade gradeFromJson(const json& j) {
    expectObject(j);
    grade::Grade g;
    auto number = [&j](const char* member, double& field) {
        if (const auto it = j.find(member); it != j.end()) field = it->get<double>();
    };
    if (const auto it = j.find("input"); it != j.end()) g.input = it->get<std::string>();
    number("exposure", g.exposure);
    number("contrast", g.contrast);
    number("pivot", g.pivot);
    number("saturation", g.saturation);
    readWheel(j, "lift", g.lift);
    readWheel(j, "gamma", g.gamma);
    readWheel(j, "gain", g.gain);
    readWheel(j, "offset", g.offset);
    if (const auto it = j.find("toneMapping"); it != j.end()) g.toneMapping = jsonToInt32(*it);
    number("hue", g.hue);
    number("blackPoint", g.blackPoint);
    number("whitePoint", g.whitePoint);
    number("temperature", g.temperature);
    number("tint", g.tint);
    if (const auto it = j.find("warpMesh"); it != j.end() && it->is_array() && it->size() == 2) {
        g.warpMesh.hues = std::clamp(jsonToInt32(it->at(0)), kMinWarpHues, kMaxWarpHues);
        g.warpMesh.rings = std::clamp(jsonToInt32(it->at(1)), kMinWarpRings, kMaxWarpRings);
        // Resizes the points to the clamped mesh, which the check on "warp" below relies on. A
        // size of [20, 0] becomes 12 by 1, so 12 neutral points.
        g.warp.assign(static_cast<std::size_t>(g.warpMesh.hues * g.warpMesh.rings), kNeutralPoint);
    }
    // For a mesh of [4, 2] a list of 8 points is read, while one of 7 is ignored as a whole and
    // the points stay as they are. Without a usable "warpMesh" the count to match is that of the
    // default grade.
    if (const auto it = j.find("warp");
        it != j.end() && it->is_array() && !g.warp.empty() && it->size() == g.warp.size()) {
        for (std::size_t i = 0; i < g.warp.size(); ++i) {
            const json& point = (*it)[i];
            // A malformed point is skipped and keeps its value, so the points after it still land
            // at their own index.
            if (point.is_array() && point.size() == 2) {
                g.warp[i] = grade::WarpPoint{point.at(0).get<double>(), point.at(1).get<double>()};
            }
        }
    }
    return g;
}

}  // namespace oxle::core
