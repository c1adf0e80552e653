/*
 * Works out how a numeric property follows a pointer drag and applies the result. dragSpec picks a
 * spec from the exponential flag, the table of typical ranges or the general rules, in that order;
 * place then evens out positions and offsets, and refine slows down built-in parameters with a
 * fine step of their own. Where a speed is derived from a range, it is set so that 400 pixels
 * cross that range, before rounding to a tidy step. dragValue turns a start value and a distance
 * into a new value, and typicalSweep gives the distance between a spec's low and high. The low and
 * high of a spec describe a usual range and do not limit the dragged value.
 */
#include "core/eval/drag_specs.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/model/layer_kinds.h"
#include "core/eval/materials.h"
#include "core/model/modifier_settings.h"
#include "core/eval/modifier_defaults.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace oxle::core {

namespace {

enum : std::int32_t { kLinear = 0, kLogarithmic = 1, kExponential = 2 };

// One row of typical ranges. Modes: 0 derive from the range, 1 derive but
// never logarithmic, 2 logarithmic, 3 linear at 0.5, 4 linear at `step`.
struct Typical {
    double low = 0;
    double high = 0;
    std::int32_t mode = 0;
    double step = 0;
};

struct TypicalGroup {
    std::initializer_list<std::string_view> ids;
    Typical row;
};

// Built once on first use and shared by later calls. The keys are views of string literals, which
// live as long as the program, so they outlast the local array of groups.
const std::map<std::string_view, Typical, std::less<>>& typicalTable() {
    static const std::map<std::string_view, Typical, std::less<>> table = [] {
        const TypicalGroup groups[] = {
            {{"transform.rotation", "transform.rotationX", "transform.rotationY", "physics.spin", "light.envRotation"},
             {-180, 180, 4, 0.5}},
            {{"transform.opacity", "trim.start", "trim.end", "textTimer.progress", "textFontMorph.progress"},
             {0, 100, 4, 0.25}},
            {{"transform.scale", "time.speed"}, {0, 200, 4, 0.5}},
            {{"transform.positionZ"}, {-2000, 2000, 0, 0}},
            {{"time.freezeFrame", "physics.startFrame", "motion.start", "motion.endFrame"}, {0, 100, 4, 0.2}},
            {{"physics.friction", "physics.bounciness", "light.coneSoftness", "light.shadowStrength",
              "renderer.denoise", "material.roughness", "material.metallic", "material.emission.shadowStrength"},
             {0, 1, 4, 0.0025}},
            {{"physics.density", "light.intensity", "light.shadowSoftness", "material.emissionStrength",
              "material.emission.shadowSoftness", "particles.glowIntensity", "textTimer.speed"},
             {0, 10, 2, 0}},
            {{"physics.gravityScale"}, {-2, 2, 4, 0.01}},
            {{"physics.airResistance", "physics.world.timeScale"}, {0, 2, 4, 0.005}},
            {{"physics.world.gravity", "shape.strokeWidth"}, {0, 50, 2, 0}},
            {{"physics.world.direction", "physics.world.windDirection"}, {0, 180, 4, 0.5}},
            {{"physics.velocity"}, {0, 2000, 2, 0}},
            {{"physics.world.gusts"}, {0, 100, 0, 0}},
            {{"light.coneAngle"}, {0, 90, 4, 0.2}},
            {{"light.size", "bounce.damping", "motion.damping", "motion.frequency"}, {0, 20, 4, 0.05}},
            {{"light.range"}, {0, 10000, 2, 0}},
            {{"camera.zoom", "camera.dof.focus"}, {100, 10000, 2, 0}},
            {{"renderer.samples"}, {1, 64, 4, 0.2}},
            {{"renderer.bounces"}, {0, 16, 4, 0.05}},
            {{"renderer.exposure"}, {-5, 5, 0, 0}},
            {{"geometry.bevelSegments"}, {1, 16, 4, 0.05}},
            {{"geometry.segments"}, {3, 40, 4, 0.1}},
            {{"text.tracking"}, {-200, 1000, 0, 0}},
            {{"text.size", "particles.size"}, {0, 400, 2, 0}},
            {{"particles.count"}, {0, 5000, 2, 0}},
            {{"particles.turbulence.speed"}, {0, 5, 2, 0}},
            {{"particles.seed"}, {0, 80, 4, 0.2}},
            {{"shake.holdFrames", "audio.holdFrames"}, {1, 30, 4, 0.2}},
            {{"motion.duration"}, {1, 100, 4, 0.2}},
            {{"bounce.frequency"}, {0, 6, 4, 0.01}},
            {{"linear.rate"}, {-20, 20, 4, 0.05}},
            {{"amount"}, {-200, 200, 0, 0}},
            {{"randomLetter.translation", "randomLetter.translationX", "randomLetter.translationY",
              "randomLetter.translationZ", "randomWords.translation", "randomWords.translationX",
              "randomWords.translationY", "randomWords.translationZ", "ballScatter.displace"},
             {-1000, 1000, 2, 0}},
            {{"textTimer.start", "textTimer.end", "textTimer.value", "textTimer.stopAt", "textTimer.countStart",
              "textTimer.countEnd", "textTimer.countValue", "textTimer.countStopAt", "textTimer.countSpeed"},
             {0, 100, 2, 0}},
            {{"ballScatter.scatter"}, {0, 1000, 2, 0}},
        };
        std::map<std::string_view, Typical, std::less<>> rows;
        for (const TypicalGroup& group : groups) {
            // emplace keeps the existing entry, so an id listed in two groups would take the
            // earlier row.
            for (std::string_view id : group.ids) rows.emplace(id, group.row);
        }
        return rows;
    }();
    return table;
}

std::optional<Typical> lookup(std::string_view id) {
    const auto& table = typicalTable();
    const auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Parameters of the program's own effects, whose drag steps were chosen for
// their sliders rather than for free scrubbing.
bool builtIn(std::string_view id) {
    // Filled on the first call from the effects whose id starts with "oxle."; the ids are copied,
    // so the set does not depend on the descriptions afterwards.
    static const std::set<std::string, std::less<>> ids = [] {
        std::set<std::string, std::less<>> set;
        for (const EffectDesc& effect : builtinEffects()) {
            if (!effect.id.starts_with("oxle.")) continue;
            for (const EffectParamDesc& param : effect.params) set.insert(param.id);
        }
        return set;
    }();
    return ids.contains(id);
}

double sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// A logarithm that works on both sides of zero: almost linear while v is small against scale,
// logarithmic far beyond it, and 0 at 0. The scale must be above 0. dragValue holds the inverse,
// so the two must change together.
double mapped(double v, double scale) { return sign(v) * std::log1p(std::abs(v) / scale); }

DragSpec linear(double step, bool whole, double low, double high) {
    return DragSpec{kLinear, step, 1, 0, whole, low, high};
}

DragSpec proportional(double low, double high, bool whole) {
    DragSpec spec;
    spec.kind = kLogarithmic;
    spec.whole = whole;
    spec.low = low;
    spec.high = high;
    // The lower bound keeps the scale above 0 when the range is empty, since mapped divides by it.
    // For 0 to 300 the scale is 10, the mapped length is ln 31 = 3.434 and the rate is about
    // 0.0086 per pixel.
    spec.scale = std::max((high - low) / 30, whole ? 1.0 : 0.000001);
    spec.rate = (mapped(high, spec.scale) - mapped(low, spec.scale)) / 400;
    // One pixel changes a value v by about (|v| + scale) * rate, so this is the speed at |v| =
    // scale. In the example 0.17 rounds up to 0.25.
    spec.step = niceStep(2 * spec.scale * spec.rate);
    return spec;
}

DragSpec angleSpec() { return linear(0.5, false, -180, 180); }

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Positions and offsets move evenly: a logarithmic drag of one becomes linear.
DragSpec place(const Property& property, DragSpec spec) {
    // The label is matched with its capital letter. A range of -500 to 500 gives 1000 / 400 = 2.5,
    // which rounds up to a step of 5.
    if (spec.kind == kLogarithmic && !spec.whole &&
        (contains(property.name, "Position") || contains(property.name, "Offset"))) {
        return linear(niceStep((spec.high - spec.low) / 400), false, spec.low, spec.high);
    }
    return spec;
}

double numberOrZero(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return 0;
}

// The drag spec from the typical-range table.
DragSpec fromTable(const Property& p, const Typical& row, bool whole) {
    const bool hasMin = p.min.has_value();
    const bool hasMax = p.max.has_value();
    // The property's own limits can narrow the typical range but not widen it: a row of 0 to 400
    // with a maximum of 50 becomes 0 to 50.
    const double lo = hasMin ? std::max(*p.min, row.low) : row.low;
    const double hi = hasMax ? std::min(*p.max, row.high) : row.high;
    switch (row.mode) {
        case 2: return proportional(lo, hi, whole);
        case 3: return linear(0.5, whole, lo, hi);
        case 4: return linear(row.step, whole, lo, hi);
        default: break;
    }
    const double d = (hi - lo) / 400;
    // At least 0.1 per pixel, so a whole number changes after ten pixels at the latest.
    if (whole) return linear(std::max(niceStep(d), 0.1), true, lo, hi);
    constexpr double kUnbounded = 1e300;
    // A missing limit counts as enormous, so a property open at either end passes the test below.
    // With a row of -5 to 5, limits of -10 to 10 give a reach of 20, less than 5 * 10, and the
    // drag stays linear with a step of 0.025.
    const double reach = (hasMax ? *p.max : kUnbounded) - (hasMin ? *p.min : -kUnbounded);
    if (row.mode == 0 && reach >= 5 * (hi - lo)) return proportional(lo, hi, false);
    return linear(niceStep(d), false, lo, hi);
}

// The drag spec of a property the table does not know, from its label, limits
// and effect parameter.
DragSpec general(const Property& p, std::string_view id, const EffectParamDesc* desc, bool whole, double u) {
    const bool hasMin = p.min.has_value();
    const bool hasMax = p.max.has_value();
    // An absent limit reads as 0 here, so hasMin and hasMax must be asked before these values are
    // used.
    const double min = p.min.value_or(0);
    const double max = p.max.value_or(0);
    const std::string_view label = p.name;

    if (desc && desc->angle) return angleSpec();
    if (whole && (contains(label, "Seed") || contains(id, "seed"))) {
        // Five pixels a seed, so 80 seeds take 400 pixels.
        return hasMin ? linear(0.2, true, min, min + 80) : linear(0.2, true, 0, 80);
    }
    // Open-ended settings, or those spanning at least 3600, turn like an angle; a tighter range
    // falls through to the later rules.
    if (!whole && !(hasMin && hasMax && max - min < 3600) &&
        (contains(label, "Evolution") || contains(label, "Phase"))) {
        return angleSpec();
    }
    const double s = desc ? numberOrZero(desc->defaultValue) : 0;
    if (!whole && u <= 0 && (contains(label, "Angle") || contains(label, "Rotation") || contains(label, "Bend"))) {
        const double lo = hasMin ? std::max(min, -180.0) : -180;
        const double hi = hasMax ? std::min(max, 180.0) : 180;
        // Limits of 0 and 360 give 0 to 180, while a range of 0 to 45 is too narrow for half a
        // degree a pixel and falls through.
        if (hi - lo >= 90) return linear(0.5, false, lo, hi);
    }

    bool log = false;
    const double fixedStep = u > 0 ? u : 1;
    double lo = 0;
    double hi = 0;
    // Sizes the range from the default value. A default of 30 gives niceUp(120) = 200, hence -200
    // to 200 without a minimum, 0 to 200 with a minimum of 0 and -50 to 200 with one of -50.
    const auto defaultRule = [&] {
        const double j = niceUp(4 * std::abs(s));
        hi = j;
        lo = !hasMin ? -j : (min >= 0 ? min : std::max(min, -j));
        log = true;
    };
    if (hasMin && hasMax && max > min) {
        // The limits are far wider than the default suggests: 0 to 1000 with a default of 10 is
        // scrubbed as 0 to 50.
        if (desc && s > 0 && max > 0 && (max - min) / s > 4) {
            hi = std::min(niceUp(4 * s), max);
            lo = min >= 0 ? min : std::max(min, -hi);
            // Without a default to go by, wide limits shrink to about a tenth: 0 to 10000 becomes
            // 0 to 1000, and -500 to 1000 becomes -100 to 100.
            log = true;
        } else if ((!desc || s == 0) && max > 0 && max - min > 200) {
            if (min >= 0) {
                lo = min;
                hi = std::min(min + niceUp((max - min) / 10), max);
            } else {
                const double w = niceUp(std::max(max, -min) / 10);
                lo = std::max(min, -w);
                hi = std::min(w, max);
            }
            log = true;
        } else {
            // Limits that are narrow enough are used as they stand, with an even drag.
            lo = min;
            hi = max;
        }
    } else if (hasMin) {
        if (desc && s != 0) {
            defaultRule();
        } else if (min >= 0 && u <= 0) {
            // A minimum alone says nothing about the size of usual values, so a logarithmic range
            // of 500 above it serves both small and large ones.
            lo = min;
            hi = min + 500;
            log = true;
        } else {
            return linear(fixedStep, whole, min, min + 400);
        }
    } else if (desc && s != 0) {
        defaultRule();
    } else {
        return linear(fixedStep, whole, -200, 200);
    }

    // The parameter's own step outranks the logarithmic choice made above.
    if (u > 0) return linear(u, whole, lo, hi);
    const double d = (hi - lo) / 400;
    // A whole range of 0 to 100 moves 0.25 a pixel, four pixels a unit; beyond 200 values the drag
    // turns proportional.
    if (whole) return hi - lo <= 200 ? linear(std::max(niceStep(d), 0.1), true, lo, hi) : proportional(lo, hi, true);
    return log ? proportional(lo, hi, false) : linear(niceStep(d), false, lo, hi);
}

// Built-in parameters whose drag step is much finer than the derived one
// scrub over a window of 400 drag steps instead.
DragSpec refine(const Property& p, std::string_view id, DragSpec spec) {
    const EffectParamDesc* desc = findEffectParam(id);
    // Whole numbers, exponential drags and parameters without a step of their own keep the spec
    // they have.
    if (!desc || !(desc->dragStep > 0) || desc->decimals == 0 || desc->exponentialScrub || !builtIn(id)) return spec;
    const double y = desc->dragStep;
    const auto* defaultNumber = std::get_if<double>(&desc->defaultValue);
    const double o = defaultNumber ? *defaultNumber : 0;
    // The speed per pixel at the default value, so that linear and logarithmic specs can be
    // compared with the parameter's step.
    const double effective = spec.kind == kLogarithmic ? (std::abs(o) + spec.scale) * spec.rate : spec.step;
    // A step of 0.01 against a speed of 0.05 is below half and goes on; one of 0.03 leaves the
    // spec alone. The negation also stops on NaN.
    if (!(y < 0.5 * effective)) return spec;

    double lo = 0;
    double hi = 0;
    // The window is centred on zero when negative values are possible and starts at the minimum
    // otherwise: a step of 0.01 and a minimum of 0 give 0 to 4.
    if (!p.min) {
        lo = -200 * y;
        hi = 200 * y;
    } else if (*p.min < 0) {
        lo = std::max(*p.min, -200 * y);
        hi = 200 * y;
    } else {
        lo = *p.min;
        hi = *p.min + 400 * y;
    }
    if (p.max) hi = std::min(hi, *p.max);
    // A proportional drag needs a default inside the window and room for values well beyond it;
    // otherwise the window is crossed evenly.
    const bool inside = lo <= o && o <= hi;
    const bool wideEnough = !(p.min && p.max) || *p.max - *p.min >= 5 * (hi - lo);
    const DragSpec rebuilt =
        inside && wideEnough ? proportional(lo, hi, false) : linear(niceStep((hi - lo) / 400), false, lo, hi);
    // The rebuilt spec may be logarithmic again, so positions and offsets have to be evened out a
    // second time.
    return place(p, rebuilt);
}

}  // namespace

// Rounds up to the next rung of the ladder: 0.3 gives 0.5. The small tolerance keeps 0.1 with a
// rounding error from jumping to 0.25. Values at or below zero give 0.0001; anything above 10, and
// NaN, gives 10.
double niceStep(double x) {
    constexpr std::array<double, 16> kLadder{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                             0.05,   0.1,     0.25,   0.5,   1,      2,     5,    10};
    for (double v : kLadder) {
        if (x <= 1.0001 * v) return v;
    }
    return 10;
}

// Rounds up to 1, 2 or 5 times a power of ten: 120 gives 200 and 600 gives 1000. Zero, negative
// numbers and NaN have no usable logarithm and give 1.
double niceUp(double x) {
    if (!(x > 0)) return 1;
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    for (double v : {p, 2 * p, 5 * p}) {
        if (v * 1.0001 >= x) return v;
    }
    return 10 * p;
}

DragSpec dragSpec(const Property& property) {
    // A material slot's setting drags like the layer's own material setting.
    const std::string id = materialSlotGlobal(property.match);
    const EffectParamDesc* desc = findEffectParam(id);
    const bool whole = desc && desc->decimals == 0;
    // A built-in parameter's step is left out here, because refine weighs it against the finished
    // spec instead.
    const double u = desc && desc->dragStep > 0 && !builtIn(id) ? desc->dragStep : 0;

    DragSpec spec;
    if (desc && desc->exponentialScrub) {
        spec = DragSpec{kExponential, 0.01, 1, 0, whole, property.min.value_or(1), property.max.value_or(20000)};
    } else if (const std::optional<Typical> row = lookup(id)) {
        spec = fromTable(property, *row, whole);
    } else {
        spec = general(property, id, desc, whole, u);
    }
    // place runs first so that refine compares the parameter's step with the speed the drag would
    // really have.
    return refine(property, id, place(property, spec));
}

DragSpec modifierDragSpec(const Property& setting, const Property& target) {
    // The amount runs from 0 to 1 over 500 pixels, whatever units the target uses.
    if (isPointAmountSetting(setting.match) && modifiesInPointUnits(target)) return linear(0.002, false, 0, 1);
    std::int32_t entry = 0;
    std::string rest;
    if (one_frame::parse(setting.match, entry, rest)) {
        const char* z = transform::zCompanion(target.match);
        // The stored value belongs to the target, so a temporary property with the target's match
        // and name is asked for the spec, and the setting drags like the target itself. The z part
        // takes the target's companion match when there is one.
        if (rest == "value.z" && z) return dragSpec(makeProperty(z, target.name + " Z", setting.value));
        if (rest == "value") return dragSpec(makeProperty(target.match, target.name, setting.value));
        if (rest == "frame") return linear(0.2, true, 1, 100);
    }
    DragSpec spec = dragSpec(setting);
    // Set after the spec is chosen, so the flag changes and the step and range stay as they were.
    if (isWholeNumberSetting(setting.match)) spec.whole = true;
    return spec;
}

// `px` counts from the place where the value was `start`. The result is neither held within low
// and high nor rounded for whole specs.
double dragValue(const DragSpec& spec, double start, double px) {
    switch (spec.kind) {
        case kLinear: return start + spec.step * px;
        case kLogarithmic: {
            // Moves evenly on the mapped scale and then undoes mapped, so a drag can pass through
            // zero. With scale 10 and rate 0.0086, 400 pixels from 0 reach about 300.
            const double m = mapped(start, spec.scale) + spec.rate * px;
            return sign(m) * std::expm1(std::abs(m)) * spec.scale;
        }
        case kExponential:
            // Doubles every 60 pixels; a value of 0 or below cannot be multiplied away from.
            return start > 0 ? start * std::exp2(px / 60) : start + spec.step * px;
        default: return start;
    }
}

double typicalSweep(const DragSpec& spec) {
    switch (spec.kind) {
        // Rotation from -180 to 180 at 0.5 a pixel takes 720 pixels. The step must not be 0.
        case kLinear: return (spec.high - spec.low) / spec.step;
        case kLogarithmic: return (mapped(spec.high, spec.scale) - mapped(spec.low, spec.scale)) / spec.rate;
        case kExponential: {
            // Keeps the logarithm finite for a low or high of 0 or below. A range of 1 to 20000
            // takes about 857 pixels.
            constexpr double kFloor = 1e-9;
            return 60 * std::log2(std::max(spec.high, kFloor) / std::max(spec.low, kFloor));
        }
        default: return 0;
    }
}

// Compares the arm from the fixed point to the corner with the arm from the fixed point to the
// pointer. With arms (100, 50) and (150, 25), a free drag multiplies the scale by 1.5 and 0.5.
Vec2 scaleFromCorner(Vec2 fixed, Vec2 corner, Vec2 pointer, Vec2 scale, bool free) {
    constexpr double kTiny = 1e-9;
    const Vec2 a{corner.x - fixed.x, corner.y - fixed.y};
    const Vec2 b{pointer.x - fixed.x, pointer.y - fixed.y};
    if (free) {
        // An axis on which the corner has no distance from the fixed point keeps its scale, as the
        // ratio would divide by zero.
        if (std::abs(a.x) > kTiny) scale.x = scale.x * b.x / a.x;
        if (std::abs(a.y) > kTiny) scale.y = scale.y * b.y / a.y;
        return scale;
    }
    const double length2 = a.x * a.x + a.y * a.y;
    if (length2 < kTiny) return scale;
    // The pointer is projected onto the diagonal, so sideways movement has no effect and the
    // proportions hold. The same arms give (15000 + 1250) / 12500 = 1.3; a pointer beyond the
    // fixed point gives a negative factor and mirrors the layer.
    const double k = (a.x * b.x + a.y * b.y) / length2;
    return Vec2{scale.x * k, scale.y * k};
}

}  // namespace oxle::core
