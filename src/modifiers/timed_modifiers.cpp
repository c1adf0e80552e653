/*
 * Each evaluator here reads its modifier through a local Settings, works out an Amount for the
 * evaluated time and leaves the actual change to offsetBy. They differ in what drives the amount:
 * seconds since the in point, frames since it, the share of the span, the property's own keys, or
 * a sound level. None of them keeps anything between calls, so frames can be evaluated in any
 * order; Bounce rebuilds its swing from the keys each time.
 */
#include "modifiers/timed_modifiers.h"

#include "core/model/keyframes.h"
#include "core/model/modifier_math.h"
#include "core/model/modifier_settings.h"
#include "modifiers/modifier_inputs.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <variant>

namespace oxle::modifiers {

namespace {

using core::Modifier;
using core::ModifierTime;
using core::Property;
using core::Value;

// A rate of change as an amount; nothing for a value that has none.
Amount rateOf(const std::optional<Value>& v) {
    if (!v) return {};
    if (const double* d = std::get_if<double>(&*v)) return {*d, 0};
    if (const core::Vec2* p = std::get_if<core::Vec2>(&*v)) return {p->x, p->y};
    return {};
}

// Seconds between two times, in double so that no difference overflows.
double secondsBetween(core::Time from, core::Time to) {
    // The ticks are converted before the subtraction; subtracting the integers first could
    // overflow for times far apart.
    return (static_cast<double>(to.ticks) - static_cast<double>(from.ticks)) /
           static_cast<double>(core::kTicksPerSecond);
}

// The setting of One Frame entry n with that name, or null.
const Property* entrySetting(const Modifier& modifier, std::int32_t n, std::string_view name) {
    std::int32_t number = 0;
    std::string rest;
    for (const Property& setting : modifier.settings) {
        // parse writes into the locals number and rest, so the caller's own n and name stay as
        // they were while it looks up the other settings of its entry.
        if (core::one_frame::parse(setting.match, number, rest) && number == n && rest == name) return &setting;
    }
    return nullptr;
}

}  // namespace

Value shake(const Modifier& modifier, const Property& property, Value value, const ModifierTime& context) {
    const Settings settings(modifier, property, context);
    const Amount amplitude = settings.amount("shake.amplitude");
    const double seconds = settings.flag("shake.consecutive", false)
                               ? heldSeconds(context, settings.number("shake.holdFrames", 2))
                               : context.seconds;
    // The position along the noise: 1.5 seconds at a frequency of 2 samples it at 3. With held
    // frames the seconds stay the same through the run, so the noise does too.
    const double x = seconds * settings.number("shake.frequency", 2);
    const std::size_t index = settings.index();
    const double first = core::shakeNoise(componentSeed(context.seed, index, 0), x);
    // A uniform value reuses the first noise, so equal amplitudes move both components by the same
    // amount and keep them equal.
    const double second = context.uniform ? first : core::shakeNoise(componentSeed(context.seed, index, 1), x);
    return offsetBy(std::move(value), {amplitude.x * first, amplitude.y * second});
}

Value bounce(const Modifier& modifier, const Property& property, Value value, const ModifierTime& context) {
    const std::vector<core::Keyframe>& keys = property.keys;
    // With fewer than two keys there is no key after the first to bounce from, so the value
    // returns before any setting is read.
    if (keys.size() < 2) return value;
    const Settings settings(modifier, property, context);
    const double amplitude = settings.number("bounce.amplitude", 100) / 100;
    const double omega = 2 * std::numbers::pi * settings.number("bounce.frequency", 2);
    const double damping = settings.number("bounce.damping", 4);
    const bool floor = settings.choice("bounce.style", 0) == 1;
    // Bounces fainter than this share of the speed they began with are over.
    constexpr double kFaded = 1e-4;
    // Each key but the first starts a bounce of the speed lost there; the
    // latest one first, each earlier one adding what is left of its own.
    auto key = std::upper_bound(keys.begin(), keys.end(), context.time,
                                [](core::Time t, const core::Keyframe& k) { return t < k.t; });
    Amount offset;
    // Stops before the first key, which starts no bounce; the second test covers a time before all
    // keys.
    while (key != keys.begin() + 1 && key != keys.begin()) {
        --key;
        const double since = secondsBetween(key->t, context.time);
        const double decay = std::exp(-damping * since);
        // Going back, the time since the key only grows, so with a damping above 0 the earlier
        // bounces are fainter still and the loop can end. A damping of 4 gets here after about 2.3
        // seconds; a damping of 0 never does. The negated test also stops on NaN.
        if (!(decay >= kFaded)) break;
        const Amount arriving = rateOf(property.velocityAt(key->t));
        // One tick past the key, to read the speed on its far side.
        const Amount leaving = rateOf(property.velocityAt(key->t + core::Time{1}));
        const Amount lost{arriving.x - leaving.x, arriving.y - leaving.y};
        // Dividing by omega makes the wave start with a slope of 1, so the bounce sets off at
        // exactly the lost speed. Losing 100 units a second at frequency 2 and damping 4 gives,
        // after 0.125 seconds, 100 * 0.0796 * 0.607, about 4.8 units. Near a frequency of 0 the
        // quotient tends to the plain elapsed time, which is used instead of dividing by 0.
        const double wave = omega > 1e-9 ? std::sin(omega * since) / omega : since;
        // The negative absolute value keeps a floor bounce on the side the motion came from.
        offset = offset + lost * (amplitude * (floor ? -std::abs(wave) : wave) * decay);
    }
    return offsetBy(std::move(value), offset);
}

Value motion(const Modifier& modifier, const Property& property, Value value, const ModifierTime& context) {
    const Settings settings(modifier, property, context);
    core::MotionParams params;
    // Limited while still 64 bits wide, so the narrowing cast cannot wrap a large choice into a
    // valid curve.
    params.curve = static_cast<std::int32_t>(std::clamp<std::int64_t>(settings.choice("motion.curve", 0), -1, 6));
    params.start = settings.number("motion.start", 0);
    params.end = settings.number("motion.endFrame", 100);
    params.duration = settings.number("motion.duration", 60);
    params.damping = settings.number("motion.damping", 6);
    params.frequency = settings.number("motion.frequency", 10);
    params.quickEaseIn = settings.flag("motion.quickEaseIn", true);
    const double share = core::motionShare(params, framesSinceIn(context));
    // The start applies in full whatever the share: start 10, scale 40 and share 0.25 give an
    // offset of 20.
    const Amount offset = settings.amount("motion.startValue") + settings.amount("motion.scaleValue") * share;
    return offsetBy(std::move(value), offset);
}

Value oneFrame(const Modifier& modifier, const Property& property, Value value, const ModifierTime& context) {
    const Settings settings(modifier, property, context);
    const std::int64_t frame = frameIndex(context);
    const std::int64_t count = frameCount(context);
    Amount offset;
    std::int32_t n = 0;
    std::string name;
    for (const Property& setting : modifier.settings) {
        // Each "frame" setting stands for one entry; the entry's other settings are looked up by
        // its number n.
        if (!core::one_frame::parse(setting.match, n, name) || name != "frame") continue;
        const Value number = settings.valueOf(setting);
        const double* at = std::get_if<double>(&number);
        if (!at || !std::isfinite(*at)) continue;
        const Property* from = entrySetting(modifier, n, "from");
        // An entry without a "from" setting reads as 0 and so is not counted from the end.
        const Value fromValue = from ? settings.valueOf(*from) : Value{std::int64_t{0}};
        const std::int64_t* fromEnd = std::get_if<std::int64_t>(&fromValue);
        // The limit of 9e18 lies just inside the 64-bit range, so the cast is defined for any
        // finite number.
        const auto wanted = static_cast<std::int64_t>(std::clamp(std::round(*at), -9e18, 9e18));
        if (core::one_frame::targetFrame(wanted, fromEnd && *fromEnd == 1, count) != frame) continue;
        // Entries that land on the same frame add up.
        if (const Property* amount = entrySetting(modifier, n, "value")) offset = offset + settings.amount(*amount);
    }
    return offsetBy(std::move(value), offset);
}

Value linear(const Modifier& modifier, const Property& property, Value value, const ModifierTime& context) {
    const Settings settings(modifier, property, context);
    return offsetBy(std::move(value), settings.amount("linear.rate") * context.seconds);
}

Value animCurves(const Modifier& modifier, const Property& property, Value value, const ModifierTime& context) {
    const Settings settings(modifier, property, context);
    // A span of 0 or less would make the division meaningless, so the curve then stays at its
    // beginning.
    double u = context.span > 0 ? std::clamp(context.seconds / context.span, 0.0, 1.0) : 0.0;
    // Folds the share about the middle: 0.25 and 0.75 both become 0.5, and 1 returns to 0.
    if (settings.flag("animCurves.mirror", false)) u = u < 0.5 ? 2 * u : 2 - 2 * u;
    const core::Vec2 in = settings.point("animCurves.handle1", {1.0 / 3.0, 1.0 / 3.0});
    const core::Vec2 out = settings.point("animCurves.handle2", {2.0 / 3.0, 2.0 / 3.0});
    const double share = core::easeAt({in.x, in.y}, {out.x, out.y}, u);
    const Amount offset = settings.amount("animCurves.start") + settings.amount("animCurves.scale") * share;
    return offsetBy(std::move(value), offset);
}

Value audioReactivity(const Modifier& modifier, const Property& property, Value value, const ModifierTime& context) {
    if (!context.project) return value;
    const core::AudioLevelProvider provider = core::audioLevelProvider();
    if (!provider) return value;
    const Settings settings(modifier, property, context);
    const double seconds = settings.flag("audio.consecutive", false)
                               ? heldSeconds(context, settings.number("audio.holdFrames", 2))
                               : context.seconds;
    // Time less seconds is the in point in composition time; adding the possibly held seconds
    // gives the moment to listen at. At time 12.5 with 2.5 seconds elapsed and 2.4 held, that is
    // 12.4.
    const double at = core::toSeconds(context.time) - context.seconds + seconds;
    const core::ObjectId layer{
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, settings.choice("audio.layer", 0)))};
    const auto band = static_cast<std::int32_t>(std::clamp<std::int64_t>(settings.choice("audio.band", 0), 0, 3));
    const double release = settings.number("audio.release", 30) / 100;
    const double smoothing = settings.number("audio.smoothing", 0) / 100;
    const double level = provider(*context.project, context.comp, layer, band, at, release, smoothing);
    if (!std::isfinite(level)) return value;
    // The level is limited to 0 to 1, so the offset never exceeds the "audio.max" amount.
    return offsetBy(std::move(value), settings.amount("audio.max") * std::clamp(level, 0.0, 1.0));
}

}  // namespace oxle::modifiers
