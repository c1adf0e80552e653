#include "core/effect_registry.h"

#include <array>
#include <cmath>
#include <string_view>

namespace oxle::core {

std::vector<EffectDesc> registry() {
    // The built-in effects that exist so far, in catalogue order.
    return {};
}

namespace {

// 10^exponent, written so that negative powers come out as the nearest double
// to the decimal fraction (10^-3 as 1 / 1000 rather than a product of tenths).
double scaled(double multiple, int exponent) {
    if (exponent >= 0) return multiple * std::pow(10.0, exponent);
    return multiple / std::pow(10.0, -exponent);
}

}  // namespace

double effectDragStep(double span, std::int32_t decimals) {
    if (!std::isfinite(span) || span <= 0) return 0;
    const double x = span / 300.0;
    const int exponent = static_cast<int>(std::floor(std::log10(x)));
    const double d = scaled(1, exponent);
    double multiple = 1;
    if (x >= 7.5 * d) multiple = 10;
    else if (x >= 3.75 * d) multiple = 5;
    else if (x >= 1.5 * d) multiple = 2;
    double step = scaled(multiple, exponent);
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
    params[3].dragStep = 0.2;
    for (EffectParamDesc& p : params) p.group = kEffectMaskGroup;
    return params;
}

}  // namespace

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
