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

constexpr std::int32_t kLastFollower = oxta::FollowNone;
constexpr std::int32_t kMinWarpHues = 3;
constexpr std::int32_t kMaxWarpHues = 12;
constexpr std::int32_t kMinWarpRings = 1;
constexpr std::int32_t kMaxWarpRings = 6;

const grade::WarpPoint kNeutralPoint{0, 1};

json paramToJson(const oxta::ParamSettings& p) {
    return json{{"on", p.on},
                {"value", writableNumber(p.value)},
                {"color", colorToJson(p.color)},
                {"curve", p.curve},
                {"damping", writableNumber(p.damping)},
                {"frequency", writableNumber(p.frequency)},
                {"duration", writableNumber(p.duration)}};
}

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
    return std::all_of(g.warp.begin(), g.warp.end(), [](const grade::WarpPoint& p) { return p == kNeutralPoint; });
}

// The grade as it can be written: every number that is not finite replaced by
// the neutral value of its field.
grade::Grade writable(const grade::Grade& g) {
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

json sideToJson(const oxta::Side& side) {
    json params = json::array();
    for (const oxta::ParamSettings& p : side.params) params.push_back(paramToJson(p));
    return json{{"follower", side.follower},
                {"delay", writableNumber(side.delay)},
                {"delayPer", side.delayPer},
                {"spoken", side.spoken},
                {"params", std::move(params)}};
}

oxta::Side sideFromJson(const json& j, const oxta::Side& defaults) {
    expectObject(j);
    oxta::Side side = defaults;
    if (const auto it = j.find("follower"); it != j.end()) {
        side.follower = std::clamp(jsonToInt32(*it), std::int32_t{0}, kLastFollower);
    }
    if (const auto it = j.find("delay"); it != j.end()) side.delay = it->get<double>();
    if (const auto it = j.find("delayPer"); it != j.end()) side.delayPer = jsonToInt32(*it) != 0 ? 1 : 0;
    if (const auto it = j.find("spoken"); it != j.end()) side.spoken = it->get<bool>();
    if (const auto it = j.find("params"); it != j.end() && it->is_array()) {
        const std::size_t n = std::min(it->size(), side.params.size());
        for (std::size_t i = 0; i < n; ++i) readParam((*it)[i], side.params[i]);
    }
    return side;
}

json wheelToJson(const grade::Wheel& wheel) {
    return json{writableNumber(wheel.x), writableNumber(wheel.y), writableNumber(wheel.master)};
}

void readWheel(const json& gradeObject, std::string_view member, grade::Wheel& wheel) {
    const auto it = gradeObject.find(member);
    if (it == gradeObject.end() || !it->is_array() || it->size() != 3) return;
    wheel = grade::Wheel{it->at(0).get<double>(), it->at(1).get<double>(), it->at(2).get<double>()};
}

json gradeToJson(const grade::Grade& original) {
    const grade::Grade g = writable(original);
    json j{{"input", g.input},
           {"exposure", g.exposure},
           {"contrast", g.contrast},
           {"pivot", g.pivot},
           {"saturation", g.saturation},
           {"lift", wheelToJson(g.lift)},
           {"gamma", wheelToJson(g.gamma)},
           {"gain", wheelToJson(g.gain)},
           {"offset", wheelToJson(g.offset)}};
    if (g.toneMapping != 0) j["toneMapping"] = g.toneMapping;
    if (g.hue != 0) j["hue"] = g.hue;
    if (g.blackPoint != 0) j["blackPoint"] = g.blackPoint;
    if (g.whitePoint != 1) j["whitePoint"] = g.whitePoint;
    if (g.temperature != 0) j["temperature"] = g.temperature;
    if (g.tint != 0) j["tint"] = g.tint;
    if (!(g.warpMesh == grade::WarpMesh{})) j["warpMesh"] = json{g.warpMesh.hues, g.warpMesh.rings};
    if (!warpStill(g)) {
        json warp = json::array();
        for (const grade::WarpPoint& p : g.warp) warp.push_back(json{p.h, p.s});
        j["warp"] = std::move(warp);
    }
    return j;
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
        g.warp.assign(static_cast<std::size_t>(g.warpMesh.hues * g.warpMesh.rings), kNeutralPoint);
    }
    if (const auto it = j.find("warp"); it != j.end() && it->is_array() && !g.warp.empty() &&
                                        it->size() == g.warp.size()) {
        for (std::size_t i = 0; i < g.warp.size(); ++i) {
            const json& point = (*it)[i];
            if (point.is_array() && point.size() == 2) {
                g.warp[i] = grade::WarpPoint{point.at(0).get<double>(), point.at(1).get<double>()};
            }
        }
    }
    return g;
}

}  // namespace oxle::core
