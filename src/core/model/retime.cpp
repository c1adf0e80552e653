/*
 * Maps composition time to source time for one layer, and back. The settings are read afresh from
 * the layer's first enabled retime effect on each call, so nothing is cached between calls. A
 * retimable layer stretches its source span over the stretch from in to out, optionally through an
 * easing curve, while other layers run at normal pace from their start. The frame lookup and the
 * inverse search both go through sourceSecondsAt, so a change to that mapping carries over to
 * them, but rateAt repeats its slope separately and must be kept in step.
 */
#include "core/model/retime.h"

#include "core/model/keyframes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace oxle::core {

namespace {

constexpr std::string_view kRetimeEffect = "oxle.retime";

// a + b, held at the ends of Time's range instead of overflowing.
Time plusSaturated(Time a, Time b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a.ticks, b.ticks, &sum)) return Time{sum};
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    return Time{b.ticks > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min()};
}

// std::max would hand a NaN first argument straight back, so NaN is replaced by the bound first.
double atLeast(double v, double bound) { return std::isnan(v) ? bound : std::max(v, bound); }

// The source span a retimed layer plays, in seconds.
struct Span {
    double from = 0;
    double to = 0;
};

Span spanOf(const Layer& layer, const RetimeSettings& r) {
    const double sIn = toSeconds(layer.sourceIn);
    const double sOut = toSeconds(layer.sourceOut);
    // Both ends move back a hair so that reversed play starts inside the last frame. With a source
    // out of 2 s at 30 fps, 1.99999 s gives frame 59, where 2 s would give 60.
    if (r.reverse) return {sOut - 0.00001, sIn - 0.00001};
    return {sIn, sOut};
}

double lengthOf(const Layer& layer) { return toSeconds(layer.out) - toSeconds(layer.in); }

// The share of the layer's span at t, clamped to 0..1; 0 for an empty span.
double shareAt(const Layer& layer, Time t) {
    const double length = lengthOf(layer);
    if (!(length > 0)) return 0;
    return std::clamp((toSeconds(t) - toSeconds(layer.in)) / length, 0.0, 1.0);
}

// The speed curve's slope at t, at least 0; 1 without a curve or span.
double curveSlope(const Layer& layer, const RetimeSettings& r, Time t) {
    if (!r.curve || !(lengthOf(layer) > 0)) return 1;
    // A stretch where the curve falls counts as standing still, which leaves the sign of rateAt to
    // the direction of the span.
    return std::max(easeSlopeAt(r.curveA, r.curveB, shareAt(layer, t)), 0.0);
}

Time nonRetimedLength(const Project& project, const Layer& layer) {
    if (layer.kind == LayerKind::Comp) {
        const CompData* comp = project.comp(layer.source);
        return comp ? comp->duration : Time{-1};
    }
    if (const FootageData* footage = layerFootage(project, layer); footage && (footage->video || footage->audioOnly))
        return footage->duration;
    return Time{-1};
}

}  // namespace

const EffectInstance* Layer::retimeEffect() const {
    for (const EffectInstance& effect : effects) {
        // The first enabled match wins. A disabled effect is passed over, so its parameters read
        // as missing and retimeOf falls back to defaults.
        if (effect.enabled && effect.effect == kRetimeEffect) return &effect;
    }
    return nullptr;
}

const Property* Layer::timeProperty(std::string_view id) const {
    const EffectInstance* retime = retimeEffect();
    return retime ? retime->param(id) : nullptr;
}

RetimeSettings retimeOf(const Layer& layer) {
    RetimeSettings r;
    r.curveA = layer.retimeCurve[0];
    r.curveB = layer.retimeCurve[1];
    // The pointer refers into the layer's own property, and is null when the property is missing
    // or holds another type.
    auto number = [&layer](std::string_view id) -> const double* {
        const Property* p = layer.timeProperty(id);
        return p ? std::get_if<double>(&p->value) : nullptr;
    };
    auto flag = [&layer](std::string_view id) {
        const Property* p = layer.timeProperty(id);
        const bool* b = p ? std::get_if<bool>(&p->value) : nullptr;
        return b && *b;
    };
    // The lower bound keeps the division in clipLength away from zero.
    if (const double* speed = number("time.speed")) r.speed = atLeast(*speed, 1);
    if (const Property* curve = layer.timeProperty("time.curve")) {
        const auto* index = std::get_if<std::int64_t>(&curve->value);
        r.curve = index && *index == 1;
    }
    r.reverse = flag("time.reverse");
    r.freeze = flag("time.freeze");
    if (const double* frame = number("time.freezeFrame")) r.freezeFrame = atLeast(*frame, 0);
    return r;
}

bool isRetimeProperty(std::string_view id) { return id.size() >= 5 && id.starts_with("time."); }

bool isRetimable(const Project& project, const Layer& layer) {
    const FootageData* footage = layerFootage(project, layer);
    if (!footage) return false;
    // Sound without an enabled retime effect keeps the plain offset from layer.start; video takes
    // the span mapping even with default settings.
    return footage->video || (footage->audioOnly && layer.retimeEffect());
}

bool canRetime(const Project& project, const Layer& layer) {
    const FootageData* footage = layerFootage(project, layer);
    return footage && (footage->video || footage->audioOnly);
}

Time sourceDuration(const Project& project, const Layer& layer) { return nonRetimedLength(project, layer); }

double sourceFps(const Project& project, const Layer& layer) {
    const FootageData* footage = layerFootage(project, layer);
    if (!footage || !footage->video) return 0;
    return framesPerSecond(footage->rate);
}

Time clipLength(const Project& project, const Layer& layer) {
    if (!isRetimable(project, layer)) return nonRetimedLength(project, layer);
    const RetimeSettings r = retimeOf(layer);
    if (r.freeze) return layer.out - layer.in;
    const double source = toSeconds(layer.sourceOut) - toSeconds(layer.sourceIn);
    // At 200 percent a 10 s source span gives 10 / 2 = 5 s. The speed matters here but not in
    // sourceSecondsAt, which fits the span to whatever length the layer has.
    return fromSeconds(source / (r.speed / 100));
}

double sourceSecondsAt(const Project& project, const Layer& layer, Time t) {
    if (!isRetimable(project, layer)) return toSeconds(t) - toSeconds(layer.start);
    const RetimeSettings r = retimeOf(layer);
    const FootageData* footage = layerFootage(project, layer);
    // The footage pointer cannot be null here, because isRetimable has already found the footage.
    if (r.freeze && footage->video) {
        // A rate that is not valid shows the first frame rather than a time of NaN.
        const double fps = framesPerSecond(footage->rate);
        return fps > 0 ? r.freezeFrame / fps : 0;
    }
    const Span span = spanOf(layer, r);
    double u = shareAt(layer, t);
    if (r.curve && lengthOf(layer) > 0) u = std::clamp(easeAt(r.curveA, r.curveB, u), 0.0, 1.0);
    // With source 2 to 10 s on a layer from 0 to 4 s and no curve, t = 1 s gives u = 0.25 and
    // source second 4.
    return span.from + (span.to - span.from) * u;
}

double rateAt(const Project& project, const Layer& layer, Time t) {
    if (!isRetimable(project, layer)) return 1;
    const RetimeSettings r = retimeOf(layer);
    const double length = lengthOf(layer);
    if (r.freeze || !(length > 0)) return 0;
    const Span span = spanOf(layer, r);
    // This is the slope of sourceSecondsAt: 8 source seconds over a 4 s layer give 2, or -2 when
    // reversed, times the curve's slope.
    return (span.to - span.from) * curveSlope(layer, r, t) / length;
}

double speedAt(const Project& project, const Layer& layer, Time t) {
    if (!isRetimable(project, layer)) return 100;
    const RetimeSettings r = retimeOf(layer);
    if (r.freeze) return 0;
    // Unlike rateAt, the result starts from the speed setting instead of the layer's length, and
    // stays positive in reverse.
    return r.speed * curveSlope(layer, r, t);
}

std::optional<Time> compTimeOfSource(const Project& project, const Layer& layer, double s) {
    if (!isRetimable(project, layer)) {
        const Time t = plusSaturated(fromSeconds(s), layer.start);
        if (layer.in <= t && t < layer.out) return t;
        return std::nullopt;
    }
    // A frozen layer has no one-to-one way back from source to composition time.
    if (retimeOf(layer).freeze) return std::nullopt;
    const double a = sourceSecondsAt(project, layer, layer.in);
    const double b = sourceSecondsAt(project, layer, layer.out - fromSeconds(0.000001));
    // The small margin lets a source time at either end through despite rounding.
    if (s < std::min(a, b) - 0.000001 || s > std::max(a, b) + 0.000001) return std::nullopt;
    const bool falling = b < a;
    double lo = toSeconds(layer.in);
    double hi = toSeconds(layer.out);
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        const double v = sourceSecondsAt(project, layer, fromSeconds(mid));
        // Bisection that needs the mapping to run one way. For a span falling from 10 to 2 over 0
        // to 4 s, seeking 4: the middle, 2 s, shows about 6, so the answer lies later and lo moves
        // up.
        if ((v < s) != falling) lo = mid;
        else hi = mid;
    }
    return fromSeconds((lo + hi) / 2);
}

ShownFrame shownFrame(const Project& project, const Layer& layer, Time t) {
    const FootageData* footage = project.footage(layer.source);
    if (!footage || footage->audioOnly || layer.streams == StreamsSound) return {};
    const double fps = footage->rate.den > 0 ? static_cast<double>(footage->rate.num) / footage->rate.den : 0.0;
    const double f = sourceSecondsAt(project, layer, t) * fps;
    const std::int64_t last = footage->frameCount() - 1;
    // The nudge keeps a product such as 59.9999999 from dropping to frame 59.
    const double whole = std::trunc(f + 1e-6);
    ShownFrame shown;
    // The negated test also sends NaN to frame 0, and the cap at 9e18 comes before the cast
    // because converting a double beyond the integer's range is undefined.
    shown.frame = !(whole >= 0) ? 0 : std::min(static_cast<std::int64_t>(std::min(whole, 9e18)), last);
    if (shown.frame < last) {
        // The nudge above can put the frame slightly ahead of f, so the difference is clamped at
        // 0. For f = 12.25 the result is frame 12 with blend 0.25.
        const double blend = std::clamp(f - static_cast<double>(shown.frame), 0.0, 1.0);
        shown.blend = blend < 0.001 ? 0 : blend;
    }
    return shown;
}

}  // namespace oxle::core
