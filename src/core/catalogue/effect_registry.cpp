/*
 * Assembles the built-in effect descriptors. registry collects the categories and hands them to
 * assembleBuiltins, which sorts their effects into one slot per id of the fixed order and then
 * completes them in passes: drag steps, effect-mask parameters, conditions. That sequence matters,
 * since the conditions also address parameters that the mask pass appends. Range and condition
 * rows are matched by parameter id across all effects, not just those of the category that brought
 * them. effectDragStep and addEffectMask do the work for a single span or effect and keep no
 * state.
 */
#include "core/catalogue/effect_registry.h"

#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oxle::core {

namespace {

// Every built-in effect id, in catalogue order.
constexpr std::array<std::string_view, 115> kBuiltinOrder = {
    "oxle.gaussianBlur",
    "oxle.fastBoxBlur",
    "oxle.directionalBlur",
    "oxle.spinBlur",
    "oxle.zoomBlur",
    "oxle.mosaic",
    "oxle.sharpen",
    "oxle.keyer",
    "oxle.colorama",
    "oxle.filmGrain",
    "oxle.dirt",
    "oxle.brightnessContrast",
    "oxle.deband",
    "oxle.halation",
    "oxle.vignette",
    "oxle.stopMotion",
    "oxle.invert",
    "oxle.minMax",
    "oxle.lensBlur",
    "oxle.parallax",
    "oxle.liquidFlow",
    "oxle.noiseField",
    "oxle.grid",
    "oxle.lightSweep",
    "oxle.lensFlare",
    "oxle.heatmap",
    "oxle.dispersion",
    "oxle.glow",
    "oxle.illustrator",
    "oxle.edgeDetect",
    "oxle.scanlines",
    "oxle.ascii",
    "oxle.halftone",
    "oxle.motionTile",
    "oxle.lightrays",
    "oxle.dataMosh",
    "oxle.modulation",
    "oxle.magicParticles",
    "oxle.ultraGlitch",
    "oxle.pixelsort",
    "oxle.depthMap",
    "oxle.crt",
    "oxle.rigging",
    "oxle.shake",
    "oxle.flicker",
    "oxle.displaceTurbulence",
    "oxle.displaceFisheye",
    "oxle.displaceRipple",
    "oxle.displaceGlitch",
    "oxle.displaceWave",
    "oxle.displaceShatter",
    "oxle.displaceSmear",
    "oxle.displaceSwipe",
    "oxle.displaceSqueeze",
    "oxle.displaceWobble",
    "oxle.motionDisplace",
    "oxle.dropShadow",
    "oxle.tracer",
    "oxle.liquidGlass",
    "oxle.textRandomLetter",
    "oxle.textRandomWords",
    "oxle.textWave",
    "oxle.textArc",
    "oxle.textOnPath",
    "oxle.textRandomColor",
    "oxle.textFlicker",
    "oxle.textScramble",
    "oxle.textTimer",
    "oxle.textFontMorph",
    "oxle.retime",
    "oxle.autoCut",
    "oxle.aiVoiceover",
    "oxle.stroke",
    "oxle.backgroundBox",
    "oxle.layerGlow",
    "oxle.bevelEmboss",
    "oxle.realShadow",
    "oxle.gradient",
    "oxle.aiMask",
    "oxle.rectMask",
    "oxle.circleMask",
    "oxle.polyMask",
    "oxle.duplicate",
    "oxle.tracker",
    "oxle.aiCaptions",
    "oxle.voiceIsolation",
    "oxle.autoMarker",
    "oxle.reverb",
    "oxle.eq",
    "oxle.filter",
    "oxle.compressor",
    "oxle.limiter",
    "oxle.dither",
    "oxle.electric",
    "oxle.fire",
    "oxle.mirror",
    "oxle.sphere",
    "oxle.bender3d",
    "oxle.displace3d",
    "oxle.emission3d",
    "oxle.glass3d",
    "oxle.motionDisplace3d",
    "oxle.ballScatter",
    "oxle.physicsPin",
    "oxle.physicsSpring",
    "oxle.physicsRope",
    "oxle.physicsAttractor",
    "oxle.physicsExplosion",
    "oxle.physicsWeld",
    "oxle.physicsMotor",
    "oxle.sliderControl",
    "oxle.checkboxControl",
    "oxle.angleControl",
    "oxle.pointControl",
    "oxle.colorControl",
};

// Slider spans below this give a parameter its drag step from its own range.
constexpr double kOwnRangeSpan = 100;

// The effect-mask parameters only show their channel and invert switch while
// a mask layer is picked.
constexpr builtin::ConditionRow kEffectMaskConditions[] = {
    {"effect.maskChannel", "effect.mask"},
    {"effect.maskInvert", "effect.mask"},
};

// The result is used directly as a slot index, so an unknown id throws instead of returning a
// marker value. A new built-in effect needs its id in kBuiltinOrder as well as a descriptor in a
// category, and the array's stated size has to grow with it.
std::size_t builtinPosition(std::string_view id) {
    for (std::size_t i = 0; i < kBuiltinOrder.size(); ++i) {
        if (kBuiltinOrder[i] == id) return i;
    }
    throw std::logic_error("the built-in effect \"" + std::string(id) + "\" has no place in the catalogue order");
}

// Tests the type of the default, not its amount: menus and layer pickers hold std::int64_t and
// check boxes hold bool, so they get no step from their own range.
bool holdsFloat(const Value& v) { return std::holds_alternative<double>(v); }

}  // namespace

// The order of these calls does not set the catalogue order, which comes from kBuiltinOrder. It
// does set the order of the range and condition rows, which counts when two rows name the same
// parameter: the earlier usable range wins, but the later condition.
std::vector<EffectDesc> registry() {
    std::vector<builtin::Category> categories;
    categories.reserve(11);
    categories.push_back(builtin::blurChannelTimeDepth());
    categories.push_back(builtin::masksTrackingColor());
    categories.push_back(builtin::stylizeColourAndEdges());
    categories.push_back(builtin::stylizeHalftoneCrtTracer());
    categories.push_back(builtin::generatorsLight());
    categories.push_back(builtin::layerStyles());
    categories.push_back(builtin::glitchRepeat());
    categories.push_back(builtin::distort());
    categories.push_back(builtin::textControls());
    categories.push_back(builtin::soundThreeD());
    categories.push_back(builtin::elementsPhysics());
    return assembleBuiltins(std::move(categories));
}

std::vector<EffectDesc> assembleBuiltins(std::vector<builtin::Category> categories) {
    // An empty slot marks an effect that has not arrived; both the duplicate check and the
    // skipping of gaps below rely on it.
    std::array<std::optional<EffectDesc>, kBuiltinOrder.size()> slots;
    std::vector<builtin::RangeRow> ranges;
    std::vector<builtin::ConditionRow> conditions;
    for (builtin::Category& category : categories) {
        for (EffectDesc& effect : category.effects) {
            std::optional<EffectDesc>& slot = slots[builtinPosition(effect.id)];
            // Checked before the move, so that the first descriptor is not overwritten and
            // effect.id is still intact for the message.
            if (slot) throw std::logic_error("the built-in effect \"" + effect.id + "\" is provided twice");
            slot = std::move(effect);
        }
        ranges.insert(ranges.end(), category.ranges.begin(), category.ranges.end());
        conditions.insert(conditions.end(), category.conditions.begin(), category.conditions.end());
    }
    // Added after the categories' rows so that these win: the condition pass lets a later row
    // overwrite an earlier one.
    conditions.insert(conditions.end(), std::begin(kEffectMaskConditions), std::end(kEffectMaskConditions));

    std::vector<EffectDesc> effects;
    effects.reserve(kBuiltinOrder.size());
    for (std::optional<EffectDesc>& slot : slots) {
        if (slot) effects.push_back(std::move(*slot));
    }

    // Drag steps: the slider range of a parameter first, then its own range
    // when that is narrow enough to drag across. A step the descriptor sets
    // itself stays.
    for (EffectDesc& effect : effects) {
        for (EffectParamDesc& p : effect.params) {
            for (const builtin::RangeRow& r : ranges) {
                // The first matching row that yields a positive step settles it; a row with an
                // empty or reversed range yields 0 and leaves the parameter open to later rows. A
                // row from 0 to 1000 gives 1000 / 300 = 3.33 and so, without a coarser decimal
                // limit, a step of 2.
                if (p.dragStep <= 0 && p.id == r.id) p.dragStep = effectDragStep(r.max - r.min, p.decimals);
            }
            // The limit is strict: at one decimal, 0 to 50 gets a step of 0.2, while 0 to 100 gets
            // none here. Both bounds must be set before they are dereferenced.
            if (p.dragStep <= 0 && holdsFloat(p.defaultValue) && p.min && p.max && *p.max - *p.min < kOwnRangeSpan) {
                p.dragStep = effectDragStep(*p.max - *p.min, p.decimals);
            }
        }
    }

    // Runs after the drag steps, so the appended parameters have to bring their own, and before
    // the conditions, so that the rows for the mask channel and invert switch find their
    // parameters.
    for (EffectDesc& effect : effects) addEffectMask(effect);

    for (EffectDesc& effect : effects) {
        for (EffectParamDesc& p : effect.params) {
            for (const builtin::ConditionRow& c : conditions) {
                // There is no break, so the last matching row wins. It also replaces a condition
                // the descriptor already carried, unlike a drag step, which stays once set.
                if (p.id == c.id) p.condition = c.condition;
            }
        }
    }
    return effects;
}

namespace {

// 10^exponent, written so that negative powers come out as the nearest double
// to the decimal fraction (10^-3 as 1 / 1000 rather than a product of tenths).
double scaled(double multiple, int exponent) {
    if (exponent >= 0) return multiple * std::pow(10.0, exponent);
    return multiple / std::pow(10.0, -exponent);
}

// The exponent of the power of ten at or below x. log10 can land on the wrong
// side of an exact power of ten, so the estimate is corrected against the
// powers themselves.
int decade(double x) {
    // x has to be positive and finite, because the logarithm would otherwise give no exponent that
    // fits an int; effectDragStep turns such spans away first.
    int exponent = static_cast<int>(std::floor(std::log10(x)));
    // The estimate is off by rounding only, so one correction is enough. For x = 1000, an estimate
    // of 2 is raised to 3 because 10^3 <= x.
    if (scaled(1, exponent) > x) --exponent;
    else if (scaled(1, exponent + 1) <= x) ++exponent;
    return exponent;
}

}  // namespace

// Splits span / 300 into a power of ten d and a factor from 1 up to 10, then rounds the factor to
// 1, 2, 5 or 10. A span of 100 gives x = 0.333, d = 0.1 and a factor of 3.33, so the step is 0.2.
double effectDragStep(double span, std::int32_t decimals) {
    if (!std::isfinite(span) || span <= 0) return 0;
    const double x = span / 300.0;
    const int exponent = decade(x);
    const double d = scaled(1, exponent);
    double multiple = 1;
    // Tested from the largest threshold down, since a large x passes the lower tests too. A
    // multiple of 10 is 1 at the next power: a span of 2400 gives x = 8 and a step of 10.
    if (x >= 7.5 * d) multiple = 10;
    else if (x >= 3.75 * d) multiple = 5;
    else if (x >= 1.5 * d) multiple = 2;
    double step = scaled(multiple, exponent);
    // A span of 1 at two decimals works out as 0.002 and is raised to 0.01, the smallest change
    // two decimals can show.
    if (decimals >= 1) {
        const double least = scaled(1, -decimals);
        if (step < least) step = least;
    }
    return step;
}

namespace {

constexpr const char* kEffectMaskGroup = "Effect Mask";

// Effects that place or mask the layer themselves keep their own picture whole.
constexpr std::array<std::string_view, 5> kNoEffectMask = {
    "oxle.rigging", "oxle.rectMask", "oxle.polyMask", "oxle.duplicate", "oxle.circleMask",
};

// Builds a fresh set for each call, so addEffectMask can move the elements out. The ids are the
// same in every effect, which lets the two rows of kEffectMaskConditions cover them all.
std::array<EffectParamDesc, 4> effectMaskParams() {
    std::array<EffectParamDesc, 4> params;
    params[0].id = "effect.mask";
    params[0].label = "Mask Layer";
    params[0].defaultValue = std::int64_t{0};
    params[0].layerPicker = true;
    params[1].id = "effect.maskChannel";
    params[1].label = "Mask Channel";
    params[1].defaultValue = std::int64_t{0};
    params[1].options = {"Alpha", "Luma"};
    params[2].id = "effect.maskInvert";
    params[2].label = "Invert Mask";
    params[2].defaultValue = false;
    params[3].id = "effect.opacity";
    params[3].label = "Effect Opacity";
    params[3].defaultValue = 100.0;
    params[3].min = 0.0;
    params[3].max = 100.0;
    params[3].decimals = 1;
    // Set here because the drag-step pass is over when this parameter is appended; effectDragStep
    // gives the same 0.2 for a span of 100 at one decimal.
    params[3].dragStep = 0.2;
    for (EffectParamDesc& p : params) p.group = kEffectMaskGroup;
    return params;
}

}  // namespace

// Does not look for parameters added earlier, so a second call on the same descriptor would append
// them again; assembleBuiltins calls it once per effect.
void addEffectMask(EffectDesc& effect) {
    if (!effect.isFilter) return;
    if (effect.kind == EffectKind::ThreeD || effect.kind == EffectKind::Sound || effect.kind == EffectKind::Physics) {
        return;
    }
    for (std::string_view id : kNoEffectMask) {
        if (effect.id == id) return;
    }
    for (EffectParamDesc& p : effectMaskParams()) effect.params.push_back(std::move(p));
}

}  // namespace oxle::core
