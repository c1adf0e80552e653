/*
 * Produces the text of a row's fields and reads typed numbers back. displayText tries the special
 * forms in order, menu label, modifier amount, then normalised coordinate, and hands the rest to
 * formatValue, which branches on the value's type. Plain numbers end in formatNumber, where the
 * property's id selects decimals and unit from the catalogue, then from the id tables, then from
 * the drag step. The remaining functions sort properties into menus, presets and layer pickers by
 * id, and name a layer's contents group. Since the first match wins throughout, the order of the
 * tests is part of the behaviour.
 */
#include "app/rows/value_text.h"

#include "app/rows/value_components.h"
#include "app/state/app_state.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/drag_specs.h"
#include "core/eval/materials.h"
#include "core/eval/option_tables.h"
#include "core/model/modifier_settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>

namespace oxle::app {
namespace {

bool among(std::string_view id, std::span<const std::string_view> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The number with that many decimals, as "%.*f" prints it in the "C" locale.
std::string fixed(double v, int decimals) {
    // The longest result fits: the largest double has 309 digits before the point, and a sign, the
    // point and 20 decimals make 331 characters.
    std::array<char, 400> text{};
    // std::to_chars ignores the process locale, and the clamp turns a negative count into 0 and
    // caps large ones at 20, which the buffer size relies on.
    const auto [end, ec] =
        std::to_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed, std::clamp(decimals, 0, 20));
    if (ec != std::errc{}) return {};
    return std::string(text.data(), end);
}

constexpr std::string_view kWholeNumbers[] = {"renderer.samples",       "renderer.bounces", "physics.startFrame",
                                              "geometry.bevelSegments", "time.freezeFrame", "shake.holdFrames",
                                              "audio.holdFrames",       "particles.count",  "motion.start",
                                              "motion.endFrame",        "motion.duration",  "particles.seed"};
// These values are stored as percentages already; formatting adds the sign without scaling, so 50
// shows as "50 %".
constexpr std::string_view kPercent[] = {
    "transform.opacity",    "audio.smoothing",    "audio.release",       "proximity.falloff", "polyline.progress",
    "particles.sizeRandom", "particles.softEdge", "particles.depthFade", "voice.amount",      "material.layerSize"};
constexpr std::string_view kPercentTenths[] = {"trim.start", "trim.end", "time.speed"};
constexpr std::string_view kHundredths[] = {"particles.turbulence.speed",
                                            "material.roughness",
                                            "material.metallic",
                                            "light.shadowStrength",
                                            "light.shadowSoftness",
                                            "material.emission.shadowStrength",
                                            "material.emission.shadowSoftness",
                                            "physics.friction",
                                            "physics.bounciness",
                                            "physics.density",
                                            "physics.gravityScale",
                                            "physics.airResistance",
                                            "physics.world.timeScale",
                                            "physics.world.gravity"};
constexpr std::string_view kDegrees[] = {"transform.rotation", "transform.rotationX", "transform.rotationY",
                                         "trim.offset"};

// A number by its property's id, first rule that matches.
std::string formatNumber(const core::Property& property, double v) {
    const std::string_view id = property.match;
    // A catalogue entry with a decimals count of 0 or more overrides the tables below. A negative
    // count leaves the choice to them.
    if (const core::EffectParamDesc* desc = core::findEffectParam(id); desc && desc->decimals >= 0) {
        // The unit is appended without a space, so any gap must be part of the unit text.
        return fixed(v, desc->decimals) + (desc->unit ? desc->unit : "");
    }
    if (among(id, kWholeNumbers) || core::isWholeNumberSetting(id)) return fixed(v, 0);
    if (id == "audio.levels") {
        std::string text = fixed(v, 1);
        // The sign bit is tested rather than v < 0 so that it agrees with the printed text: 0
        // becomes "+0.0 dB", while -0.04 already prints as "-0.0" and gets no plus.
        if (!std::signbit(v)) text.insert(text.begin(), '+');
        return text + " dB";
    }
    if (among(id, kPercent)) return fixed(v, 0) + " %";
    if (among(id, kPercentTenths)) return fixed(v, 1) + " %";
    if (among(id, kHundredths)) return fixed(v, 2);
    if (among(id, kDegrees)) return fixed(v, 1) + "°";
    // Ids without a rule get enough decimals to show one drag step: a step of 0.001 gives 3, 0.01
    // gives 2 and 0.1 gives 1.
    const double step = core::dragSpec(property).step;
    return fixed(v, step < 0.005 ? 3 : step < 0.05 ? 2 : 1);
}

}  // namespace

std::string formatValue(const core::Property& property, const core::Value& value, int component) {
    if (const auto* d = std::get_if<double>(&value)) {
        // The function returns an id without a slot form unchanged, which is how the next line
        // recognises an ordinary property.
        std::string plain = core::materialSlotGlobal(property.match);
        if (plain == property.match) return formatNumber(property, *d);
        // formatNumber looks up rules by id, so a slot's property is formatted through a copy
        // carrying the plain id. This way a slot shows its numbers like the global material
        // setting.
        core::Property asPlain = property;
        asPlain.match = std::move(plain);
        return formatNumber(asPlain, *d);
    }
    if (const auto* v = std::get_if<core::Vec2>(&value)) {
        const double x = component == 0 ? v->x : v->y;
        return property.match == "transform.scale" ? fixed(x, 1) + " %" : fixed(x, 1);
    }
    if (std::holds_alternative<core::Color>(value)) return "Color";
    if (const auto* on = std::get_if<bool>(&value)) return *on ? "On" : "Off";
    if (const auto* choice = std::get_if<std::int64_t>(&value)) {
        const std::vector<std::string>& options = core::enumOptions(property.match);
        // The sign is checked before the cast, because a negative choice would turn into a huge
        // unsigned index. A choice outside the options shows as its bare number.
        if (*choice >= 0 && static_cast<std::uint64_t>(*choice) < options.size()) {
            return options[static_cast<std::size_t>(*choice)];
        }
        return std::to_string(*choice);
    }
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    // Path is what remains after the branches above. std::get throws for any other type, so a type
    // added to Value needs its own branch before this line.
    const auto& path = std::get<core::Path>(value);
    if (component == 0) return std::to_string(path.v.size()) + " points · " + (path.closed ? "closed" : "open");
    const std::optional<double> field = pathField(path, component);
    // A component past the last vertex gives an empty text, not a zero, so it can't be taken for a
    // real coordinate.
    return field ? fixed(*field, 1) : std::string();
}

std::string displayText(const AppState& state, const core::PropertyRef& ref, const core::Property& property,
                        const core::Value& value, int component) {
    // Menus come first so that a choice shows its label and not the raw text or index.
    if (std::optional<std::string> menu = effectMenuText(ref, property, value)) return std::move(*menu);
    // Modifier amounts are taken out before the Vec2 branch; otherwise an amount with two
    // coordinates could be treated as a position and converted.
    if (pointAmount(state, ref)) {
        if (const auto* d = std::get_if<double>(&value)) return fixed(*d, 3);
        return fixed(app::component(value, component), 3);
    }
    if (const auto* v = std::get_if<core::Vec2>(&value)) {
        // A share of the layer size, or a point normalised in its space.
        const int c = component == 0 ? 0 : 1;
        // Three decimals are used only for converted numbers, which mostly lie between 0 and 1. An
        // unconverted coordinate falls through to formatValue and its own format.
        bool converted = false;
        const double shown = shownComponent(state, ref, property, c == 0 ? v->x : v->y, c, &converted);
        if (converted) return fixed(shown, 3);
    }
    return formatValue(property, value, component);
}

std::optional<std::string> effectMenuText(const core::PropertyRef& ref, const core::Property& property,
                                          const core::Value& value) {
    // Only effect parameters have these menus; a zero effect id means a layer or composition
    // property.
    if (ref.effect.value == 0) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&value)) {
        const core::EffectParamDesc* desc = core::findEffectParam(property.match);
        if (desc && !desc->options.empty()) return core::textMenuLabel(ref.effect.value, property.match, *text);
        return std::nullopt;
    }
    if (const auto* choice = std::get_if<std::int64_t>(&value)) {
        const std::optional<core::ParamMenu> menu = core::pluginParamOptions(ref.effect.value, property.match);
        // A choice outside the plug-in's names gives nothing, and displayText then carries on to
        // its other formats.
        if (menu && *choice >= 0 && static_cast<std::uint64_t>(*choice) < menu->names.size()) {
            return menu->names[static_cast<std::size_t>(*choice)];
        }
    }
    return std::nullopt;
}

// The text is taken by value because the commas are replaced in place. "1,5 px" becomes "1.5 px"
// and yields 1.5, as parsing stops at the blank.
std::optional<double> typedNumber(std::string text) {
    std::replace(text.begin(), text.end(), ',', '.');
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && (*first == ' ' || *first == '\t')) ++first;
    // std::from_chars accepts a minus but no leading plus, and it skips no blanks, so both are
    // stepped over by hand.
    if (first != last && *first == '+') ++first;
    double v = 0;
    const auto [end, error] = std::from_chars(first, last, v);
    // Three cases are refused: a number out of double's range, a text where nothing was read, and
    // "inf" or "nan", which std::from_chars does accept.
    if (error != std::errc() || end == first || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool isTextMenu(const core::Property& property) {
    const core::EffectParamDesc* desc = core::findEffectParam(property.match);
    // The parameter must list options and the property must also hold a text; a choice stored as
    // an integer is not counted here.
    return desc && !desc->options.empty() && std::holds_alternative<std::string>(property.value);
}

bool isPresetField(std::string_view id) {
    return id == "material.preset" || core::materialSlotGlobal(id) == "material.preset";
}

bool isLayerPicker(std::string_view id) {
    constexpr std::string_view kLayerPickers[] = {"physics.ropeStartLayer", "physics.ropeEndLayer", "particles.layer"};
    // Three sources are asked in turn: the fixed ids, the layer setting of a material slot, and
    // the catalogue's own flag for effect parameters.
    if (among(id, kLayerPickers)) return true;
    if (core::isMaterialSlotLayer(id)) return true;
    const core::EffectParamDesc* desc = core::findEffectParam(id);
    return desc && desc->layerPicker;
}

std::string contentsGroupName(const core::Layer& layer) {
    using core::LayerKind;
    switch (layer.kind) {
        case LayerKind::Solid: return "Solid";
        case LayerKind::Rectangle: return "Rectangle";
        case LayerKind::Ellipse: return "Ellipse";
        case LayerKind::Text: return "Text";
        case LayerKind::Shape: return "Polyline";
        case LayerKind::Camera: return "Camera Options";
        case LayerKind::Light: return "Light Options";
        case LayerKind::Model: return "3D Model";
        case LayerKind::Primitive: return "3D Shape";
        case LayerKind::Particles: return "Particles";
        case LayerKind::Star: return "Star";
        case LayerKind::Polyline3d: return "Polyline 3D";
        // Footage is told apart by its properties, not its kind: only a layer that has
        // "svg.originalColor" is captioned as SVG.
        case LayerKind::Footage: return layer.contentsProperty("svg.originalColor") ? "SVG" : "Contents";
        // Kinds without a case of their own share the general caption, so a new kind works here
        // without a change.
        default: return "Contents";
    }
}

}  // namespace oxle::app
