// Typed readers of a scene effect's evaluated parameters. An effect declares
// each parameter it reads once, as a constant that names the catalogue's
// effect id and parameter id, the value type and the fallback, reads only
// through those constants, and lists them in its parameter table; tests
// compare every table with the catalogue without running the effect.
//
// Thread rule: constants and pure functions, safe on any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/eval/scene.h"
#include "core/model/value.h"
#include "effects/effect.h"
#include "effects/toolkit.h"

namespace oxle::effects {

// The effect id of parameters that every filter effect with an effect mask
// carries (the mix pass reads them).
constexpr std::string_view kEveryMaskedFilter = "*";

// One declared parameter, as the catalogue must hold it.
struct ParamSpec {
    std::string_view effect;  // the catalogue effect, or kEveryMaskedFilter
    std::string_view id;
    core::ValueType type = core::ValueType::Float;
    bool layer = false;  // a layer picker, which reaches the effect as an input texture
};

// A float parameter; an enum value reads as its integer, so a menu read as a
// number declares the type Enum.
class NumberParam {
public:
    constexpr NumberParam(std::string_view effect, const char* id, double fallback,
                          core::ValueType type = core::ValueType::Float)
        : effect_(effect), id_(id), fallback_(fallback), type_(type) {}
    double operator()(const core::SceneEffect& e) const { return number(e, id_, fallback_); }
    constexpr ParamSpec spec() const { return {effect_, id_, type_}; }

private:
    std::string_view effect_;
    const char* id_;
    double fallback_;
    core::ValueType type_;
};

// A float parameter; a value of any other type counts as absent.
class RealParam {
public:
    constexpr RealParam(std::string_view effect, const char* id, double fallback)
        : effect_(effect), id_(id), fallback_(fallback) {}
    double operator()(const core::SceneEffect& e) const;
    constexpr ParamSpec spec() const { return {effect_, id_, core::ValueType::Float}; }

private:
    std::string_view effect_;
    const char* id_;
    double fallback_;
};

// A menu parameter, read as its entry index.
class ChoiceParam {
public:
    constexpr ChoiceParam(std::string_view effect, const char* id, std::int64_t fallback)
        : effect_(effect), id_(id), fallback_(fallback) {}
    std::int64_t operator()(const core::SceneEffect& e) const { return choice(e, id_, fallback_); }
    constexpr ParamSpec spec() const { return {effect_, id_, core::ValueType::Enum}; }

private:
    std::string_view effect_;
    const char* id_;
    std::int64_t fallback_;
};

class FlagParam {
public:
    constexpr FlagParam(std::string_view effect, const char* id, bool fallback)
        : effect_(effect), id_(id), fallback_(fallback) {}
    bool operator()(const core::SceneEffect& e) const { return flag(e, id_, fallback_); }
    constexpr ParamSpec spec() const { return {effect_, id_, core::ValueType::Bool}; }

private:
    std::string_view effect_;
    const char* id_;
    bool fallback_;
};

class ColorParam {
public:
    constexpr ColorParam(std::string_view effect, const char* id, core::Color fallback)
        : effect_(effect), id_(id), fallback_(fallback) {}
    core::Color operator()(const core::SceneEffect& e) const { return color(e, id_, fallback_); }
    constexpr ParamSpec spec() const { return {effect_, id_, core::ValueType::Color}; }

private:
    std::string_view effect_;
    const char* id_;
    core::Color fallback_;
};

// A point parameter. Its fallback often depends on the layer, so it is given
// at the read.
class PointParam {
public:
    constexpr PointParam(std::string_view effect, const char* id) : effect_(effect), id_(id) {}
    core::Vec2 operator()(const core::SceneEffect& e, core::Vec2 fallback) const { return point(e, id_, fallback); }
    constexpr ParamSpec spec() const { return {effect_, id_, core::ValueType::Vec2}; }

private:
    std::string_view effect_;
    const char* id_;
};

// A layer picker: the renderer passes the picked layer's picture among the
// effect's inputs under the parameter id.
class LayerParam {
public:
    constexpr LayerParam(std::string_view effect, const char* id) : effect_(effect), id_(id) {}
    // The input entry, whatever its texture; null when there is none.
    const gpu::Texture* entry(const InputMap& inputs) const;
    // The input's texture when there is one and it is not null.
    const gpu::Texture* texture(const InputMap& inputs) const;
    constexpr ParamSpec spec() const { return {effect_, id_, core::ValueType::Enum, true}; }

private:
    std::string_view effect_;
    const char* id_;
};

// A gradient parameter, read as its stops text (gradientStops reads it by id).
class GradientTextParam {
public:
    constexpr GradientTextParam(std::string_view effect, const char* id) : effect_(effect), id_(id) {}
    constexpr const char* id() const { return id_; }
    constexpr ParamSpec spec() const { return {effect_, id_, core::ValueType::String}; }

private:
    std::string_view effect_;
    const char* id_;
};

// A parameter value held to a floor: lo when v is below it or not a number.
inline double atLeast(double v, double lo) { return v >= lo ? v : lo; }
// A parameter value held to 0..1; not a number gives 0.
inline double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; }
// A parameter value, or the fallback when it is not a finite number.
inline double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
// A parameter value rounded (halves away from zero) into lo..hi, before it
// becomes an integer; not a number takes the fallback, so no value reaches an
// undefined conversion.
inline double wholeIn(double v, double fallback, double lo, double hi) {
    return std::clamp(std::round(std::isnan(v) ? fallback : v), lo, hi);
}

// The table of an effect's declared parameters, in the order given.
template <class... Params>
constexpr auto paramTable(const Params&... params) {
    return std::array<ParamSpec, sizeof...(Params)>{params.spec()...};
}

// The parameters the mix pass reads.
std::span<const ParamSpec> mixParams();
// Every parameter that the built-in effects and the mix pass declare.
std::vector<ParamSpec> builtInEffectParams();

}  // namespace oxle::effects
