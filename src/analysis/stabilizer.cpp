/*
 * Turns a stored track and its lock settings into a matrix and offset that pin the tracked point.
 * stabilizeParams first has readSettings collect the settings and take the track text out of the
 * parameter list, then samples the track at the current and at the reference frame and passes both
 * to stabilizeMatrix. The results are appended to the same list even when no sample was found; the
 * active flag is then false and the matrix is a default one.
 */
#include "analysis/stabilizer.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace oxle::core::track {
namespace {

constexpr double kMinScale = 1e-6;

// Tracker settings with their defaults; an entry of another value type reads
// as missing, and the first entry of each id counts.
struct Settings {
    std::string data;
    bool stabilize = true;
    std::int64_t mode = 0;  // 0 position, 1 position, rotation and scale
    bool lockRotation = true;
    bool lockScale = true;
    Vec2 lockPoint;
    double smoothing = 0;
};

template <typename T>
void take(const Value& value, bool& seen, T& field) {
    // The id counts as seen before its type is checked, so a first entry of the wrong type also
    // shuts out a later one of the right type, and the field keeps its default.
    if (seen) return;
    seen = true;
    if (const T* v = std::get_if<T>(&value)) field = *v;
}

// Reads the settings in one pass, taking the track text out of the list.
Settings readSettings(SceneEffect& effect) {
    Settings s;
    bool seen[7] = {};
    auto& params = effect.params;
    for (auto it = params.begin(); it != params.end();) {
        const std::string& id = it->first;
        if (id == "tracker.data") {
            if (!seen[0]) {
                seen[0] = true;
                if (auto* text = std::get_if<std::string>(&it->second)) s.data = std::move(*text);
            }
            // id refers into the erased entry and must not be read after this. erase returns the
            // following entry, hence no increment.
            it = params.erase(it);
            continue;
        }
        if (id == "tracker.stabilize") take(it->second, seen[1], s.stabilize);
        else if (id == "tracker.mode") take(it->second, seen[2], s.mode);
        else if (id == "tracker.lockRotation") take(it->second, seen[3], s.lockRotation);
        else if (id == "tracker.lockScale") take(it->second, seen[4], s.lockScale);
        else if (id == "tracker.lockPoint") take(it->second, seen[5], s.lockPoint);
        else if (id == "tracker.smoothing") take(it->second, seen[6], s.smoothing);
        ++it;
    }
    return s;
}

}  // namespace

Affine2 stabilizeMatrix(const Sample& current, const Sample& reference, Vec2 lockPoint, bool lockRotation,
                        bool lockScale) {
    double s = 1;
    // A region that grew from 1 to 2 gives 0.5. A current scale near zero leaves the factor at 1
    // instead of dividing by it.
    if (lockScale && current.scale > kMinScale) s = reference.scale / current.scale;
    double theta = 0;
    if (lockRotation) theta = (reference.rotation - current.rotation) * std::numbers::pi / 180.0;
    Affine2 m;
    m.a = s * std::cos(theta);
    m.b = s * std::sin(theta);
    m.c = -s * std::sin(theta);
    m.d = s * std::cos(theta);
    // The offset comes last because it depends on the finished matrix. With factor 0.5, no turn,
    // position (100, 40) and lock point (10, 10) it is (-40, -10), so the position lands on (50 -
    // 40, 20 - 10), the lock point.
    const Vec2 moved = m.map({-current.position.x, -current.position.y});
    m.tx = lockPoint.x + moved.x;
    m.ty = lockPoint.y + moved.y;
    return m;
}

void stabilizeParams(SceneEffect& effect, std::int64_t frame, double fraction) {
    const Settings s = readSettings(effect);
    Affine2 m;
    bool active = false;
    if (frame >= 0 && s.stabilize) {
        if (const std::optional<Sample> current = sampleNear(s.data, frame, fraction, s.smoothing)) {
            const std::int64_t r = refFrameOf(s.data);
            // Smoothing the reference like the current sample makes the locks cancel out at the
            // reference frame itself.
            const std::optional<Sample> found =
                s.smoothing > 0 ? sampleNear(s.data, r, 0, s.smoothing) : sampleAt(s.data, r);
            Sample reference;  // rotation 0, scale 1 without a usable reference
            if (found) {
                reference.rotation = found->rotation;
                reference.scale = found->scale;
            }
            // In mode 0 the lock flags are ignored and the point is held by moving alone.
            const bool locks = s.mode == 1;
            m = stabilizeMatrix(*current, reference, s.lockPoint, locks && s.lockRotation, locks && s.lockScale);
            active = true;
        }
    }
    effect.params.emplace_back("tracker.@matrix", Color{m.a, m.b, m.c, m.d});
    effect.params.emplace_back("tracker.@offset", Vec2{m.tx, m.ty});
    effect.params.emplace_back("tracker.@active", active);
}

}  // namespace oxle::core::track
