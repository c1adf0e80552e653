/*
 * Translates layer kinds, blend modes and matte modes to words and back, and answers questions
 * about kinds and transform property names. The two templates nameAt and lookUp do the translation
 * for all three enums, using the numeric value as the table index. Table order and enum numbers
 * must therefore change together. Kind predicates built on a switch let their default decide for
 * kinds not listed, so a new kind has to be checked against each of them.
 */
#include "core/model/layer_kinds.h"

#include <array>
#include <cstddef>

namespace oxle::core {

namespace {

// Each word stands at the number of its LayerKind: "star" is at index 13. The explicit size
// catches a surplus word when compiling, but a missing one would leave an empty entry at the end.
constexpr std::array<std::string_view, 15> kKindWords{
    "footage", "comp",  "solid", "null",      "rectangle", "ellipse", "text",       "shape",
    "camera",  "light", "model", "primitive", "particles", "star",    "polyline3d",
};

// Indexed by BlendMode and also the source of allBlendModes. Lookups compare the full text, so the
// spaces and capitals are part of each name.
constexpr std::array<std::string_view, 17> kBlendNames{
    "Normal",     "Darken",     "Multiply",   "Color Burn", "Add", "Lighten",    "Screen", "Color Dodge", "Overlay",
    "Soft Light", "Hard Light", "Difference", "Exclusion",  "Hue", "Saturation", "Color",  "Luminosity",
};

constexpr std::array<std::string_view, 4> kMatteNames{"Alpha", "Alpha Inverted", "Luma", "Luma Inverted"};

// The name at `value`, or the first name when the value is outside the table.
template <std::size_t N>
std::string_view nameAt(const std::array<std::string_view, N>& names, std::int32_t value) {
    // Negative numbers are caught before the cast to an unsigned index. A kind of 15 fails the
    // second test and gets the first word as well.
    if (value < 1 || static_cast<std::size_t>(value) >= N) return names[0];
    return names[static_cast<std::size_t>(value)];
}

// Works for an enum whose values are the table positions 0 to N - 1. `out` is written only on a
// match, so callers can preset a fallback.
template <typename Enum, std::size_t N>
bool lookUp(const std::array<std::string_view, N>& names, std::string_view text, Enum& out) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) {
            out = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string_view layerKindName(LayerKind kind) { return nameAt(kKindWords, static_cast<std::int32_t>(kind)); }

bool layerKindFromString(std::string_view text, LayerKind& kind) { return lookUp(kKindWords, text, kind); }

const std::vector<BlendMode>& allBlendModes() {
    // Built once on the first call and then shared, so the returned reference stays valid. The
    // length follows kBlendNames, so a name added there appears in the list too.
    static const std::vector<BlendMode> modes = [] {
        std::vector<BlendMode> all;
        for (std::size_t i = 0; i < kBlendNames.size(); ++i) all.push_back(static_cast<BlendMode>(i));
        return all;
    }();
    return modes;
}

std::string_view blendModeName(BlendMode mode) { return nameAt(kBlendNames, static_cast<std::int32_t>(mode)); }

bool blendModeFromName(std::string_view text, BlendMode& mode) { return lookUp(kBlendNames, text, mode); }

std::string_view matteModeName(MatteMode mode) { return nameAt(kMatteNames, static_cast<std::int32_t>(mode)); }

bool matteModeFromName(std::string_view text, MatteMode& mode) { return lookUp(kMatteNames, text, mode); }

// Lists the exceptions, so a kind that is not named here is centred.
bool isCentered(LayerKind kind) {
    switch (kind) {
        case LayerKind::Footage:
        case LayerKind::Comp:
        case LayerKind::Shape:
        case LayerKind::Camera:
        case LayerKind::Light:
        case LayerKind::Polyline3d: return false;
        default: return true;
    }
}

bool isCameraOrLight(LayerKind kind) { return kind == LayerKind::Camera || kind == LayerKind::Light; }

// An unknown value counts as visual here, whereas isVectorLayer and isShapeLayer answer false for
// it.
bool isVisualLayer(LayerKind kind) {
    return kind != LayerKind::Null && kind != LayerKind::Camera && kind != LayerKind::Light;
}

// Contains the kinds of isShapeLayer plus solid and text; the two lists are kept separately.
bool isVectorLayer(LayerKind kind) {
    switch (kind) {
        case LayerKind::Solid:
        case LayerKind::Rectangle:
        case LayerKind::Ellipse:
        case LayerKind::Text:
        case LayerKind::Shape:
        case LayerKind::Star: return true;
        default: return false;
    }
}

bool isShapeLayer(LayerKind kind) {
    switch (kind) {
        case LayerKind::Rectangle:
        case LayerKind::Ellipse:
        case LayerKind::Shape:
        case LayerKind::Star: return true;
        default: return false;
    }
}

// Builds on isShapeLayer, so a kind added there becomes extrudable too.
bool isExtrudable(LayerKind kind) { return isShapeLayer(kind) || kind == LayerKind::Text; }

bool alwaysThreeD(LayerKind kind) {
    switch (kind) {
        case LayerKind::Model:
        case LayerKind::Primitive:
        case LayerKind::Particles:
        case LayerKind::Polyline3d: return true;
        default: return false;
    }
}

// Not the same set as alwaysThreeD: light appears only here, and particles only there.
bool needsEngine(LayerKind kind) {
    switch (kind) {
        case LayerKind::Light:
        case LayerKind::Model:
        case LayerKind::Primitive:
        case LayerKind::Polyline3d: return true;
        default: return false;
    }
}

namespace transform {

namespace {
// These views cover whole string literals, so data() is zero-terminated and lives as long as the
// program. The functions below hand it out as a C string, which a view of part of a text would
// break.
constexpr std::string_view kPosition = "transform.position";
constexpr std::string_view kPositionZ = "transform.positionZ";
constexpr std::string_view kPointOfInterest = "transform.pointOfInterest";
constexpr std::string_view kPointOfInterestZ = "transform.pointOfInterestZ";
}  // namespace

// The z of the point of interest is left out, although isZCompanion accepts it.
bool is3DOnly(std::string_view match) {
    return match == kPositionZ || match == "transform.rotationX" || match == "transform.rotationY";
}

bool isZCompanion(std::string_view match) { return match == kPositionZ || match == kPointOfInterestZ; }

// Goes from the point to its z only; a z name gives null. pointPartner serves both directions.
const char* zCompanion(std::string_view match) {
    if (match == kPosition) return kPositionZ.data();
    if (match == kPointOfInterest) return kPointOfInterestZ.data();
    return nullptr;
}

// Applying it twice returns to the start: position leads to positionZ and back to position.
const char* pointPartner(std::string_view match) {
    if (match == kPosition) return kPositionZ.data();
    if (match == kPositionZ) return kPosition.data();
    if (match == kPointOfInterest) return kPointOfInterestZ.data();
    if (match == kPointOfInterestZ) return kPointOfInterest.data();
    return nullptr;
}

}  // namespace transform

}  // namespace oxle::core
