#include "core/eval/stop_motion.h"

#include "core/eval/scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <variant>

namespace oxle::core {

std::string temporalInputName(double offset) {
    // The same text printf's "%+.6f" writes, without depending on the locale.
    char digits[400];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, offset, std::chars_format::fixed, 6);
    std::string name = "@time:";
    if (!std::signbit(offset)) name += '+';
    if (ec == std::errc()) name.append(digits, end);
    return name;
}

namespace stop_motion {

double heldOffset(const SceneEffect& effect) {
    constexpr double kDefaultHold = 2;
    constexpr double kMaxHold = 240;
    constexpr double kDefaultFps = 30;
    // Keeps a time that lies on a frame boundary in that frame.
    constexpr double kFrameNudge = 1e-6;

    double hold = kDefaultHold;
    if (const Value* v = effect.param("stopMotion.hold")) {
        if (const auto* d = std::get_if<double>(v)) hold = *d;
        else if (const auto* i = std::get_if<std::int64_t>(v)) hold = static_cast<double>(*i);
    }
    if (std::isnan(hold)) hold = kDefaultHold;
    const double k = std::clamp(std::round(hold), 1.0, kMaxHold);

    const double fps = effect.frameRate > 0 ? effect.frameRate : kDefaultFps;
    const double n = std::floor(effect.layerTime * fps + kFrameNudge);
    if (!std::isfinite(n)) return 0;

    // A remainder in 0 .. k - 1, also for frames before the layer's start.
    double r = std::fmod(n, k);
    if (r < 0) r += k;
    if (r == 0) return 0;
    return -r / fps;
}

}  // namespace stop_motion

namespace datamosh {

namespace {

Planner& storedPlanner() {
    static Planner stored;
    return stored;
}

}  // namespace

void setPlanner(Planner planner) { storedPlanner() = std::move(planner); }

const Planner& planner() { return storedPlanner(); }

std::string settingAt(double offset, std::string_view setting) {
    std::string name = temporalInputName(offset);
    name += '/';
    name += setting;
    return name;
}

}  // namespace datamosh

}  // namespace oxle::core
