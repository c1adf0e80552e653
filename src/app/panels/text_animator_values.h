// What the text animator panel's files share: a side of a setup by the
// shown side, and the number range and label suffix of each parameter's
// value. Thread rule: pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/panels/text_animator_panel.h"
#include "core/model/text_animator.h"

namespace oxle::app {

inline const core::oxta::Side& sideOf(const core::oxta::Setup& setup, bool out) { return out ? setup.out : setup.in; }
inline core::oxta::Side& sideOf(core::oxta::Setup& setup, bool out) { return out ? setup.out : setup.in; }

// The drag range, step and decimals of a parameter's value.
inline TextAnimatorPanel::SliderSpec valueSpec(std::int32_t param) {
    switch (param) {
        case core::oxta::ParamOpacity:
        case core::oxta::ParamColor:
        case core::oxta::ParamBlur: return {0, 100, 1, 0};
        case core::oxta::ParamX:
        case core::oxta::ParamY:
        case core::oxta::ParamZ: return {-0.5, 0.5, 0.005, 3};
        case core::oxta::ParamSize: return {0, 5, 0.05, 2};
        case core::oxta::ParamRotX:
        case core::oxta::ParamRotY:
        case core::oxta::ParamRotZ: return {-360, 360, 1, 0};
        default: return {};
    }
}

// The unit after the value cell's label: " %", " x", " °", " px" or none.
inline std::string valueSuffix(std::int32_t param) {
    switch (param) {
        case core::oxta::ParamOpacity: return " %";
        case core::oxta::ParamSize: return " x";
        case core::oxta::ParamRotX:
        case core::oxta::ParamRotY:
        case core::oxta::ParamRotZ: return " °";
        case core::oxta::ParamBlur: return " px";
        default: return {};
    }
}

}  // namespace oxle::app
