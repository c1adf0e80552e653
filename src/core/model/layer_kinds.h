// What a layer is (LayerKind), how its picture combines with what lies below
// (BlendMode) and how a track matte is read (MatteMode), with the words that
// name them in files, menus and scripts, the predicates over layer kinds and
// the relations between the transform properties of 2D and 3D layers.
// Fixed tables without state; safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace oxle::core {

// Values outside 0..14 can occur in damaged data; the functions below say how
// they are treated.
enum class LayerKind : std::int32_t {
    Footage = 0,
    Comp = 1,
    Solid = 2,
    Null = 3,
    Rectangle = 4,
    Ellipse = 5,
    Text = 6,
    Shape = 7,
    Camera = 8,
    Light = 9,
    Model = 10,
    Primitive = 11,
    Particles = 12,
    Star = 13,
    Polyline3d = 14,
};

enum class BlendMode : std::int32_t {
    Normal = 0,
    Darken = 1,
    Multiply = 2,
    ColorBurn = 3,
    Add = 4,
    Lighten = 5,
    Screen = 6,
    ColorDodge = 7,
    Overlay = 8,
    SoftLight = 9,
    HardLight = 10,
    Difference = 11,
    Exclusion = 12,
    Hue = 13,
    Saturation = 14,
    Color = 15,
    Luminosity = 16,
};

enum class MatteMode : std::int32_t {
    Alpha = 0,
    AlphaInverted = 1,
    Luma = 2,
    LumaInverted = 3,
};

// The word of a kind ("footage", "comp" ... "polyline3d"); any value outside
// 1..14 gives "footage".
std::string_view layerKindName(LayerKind kind);
// Exact, case-sensitive match of one of the 15 words; leaves `kind` unchanged
// and returns false otherwise.
bool layerKindFromString(std::string_view text, LayerKind& kind);

// The 17 blend modes in menu order (numeric order 0 to 16).
const std::vector<BlendMode>& allBlendModes();
// The name of a blend mode ("Normal" ... "Luminosity"); any value outside
// 1..16 gives "Normal".
std::string_view blendModeName(BlendMode mode);
// Exact, case-sensitive match of one of the 17 names; leaves `mode`
// unchanged and returns false otherwise.
bool blendModeFromName(std::string_view text, BlendMode& mode);

// "Alpha", "Alpha Inverted", "Luma", "Luma Inverted"; any value outside 1..3
// gives "Alpha".
std::string_view matteModeName(MatteMode mode);
// Exact match of one of the four names; leaves `mode` unchanged and returns
// false otherwise.
bool matteModeFromName(std::string_view text, MatteMode& mode);

// A new layer of the kind gets its anchor at the centre of its content: every
// kind except footage, comp, shape, camera, light and polyline3d (unknown
// values count as centred).
bool isCentered(LayerKind kind);
// Camera and light: no picture of their own, never extend a composition's content.
bool isCameraOrLight(LayerKind kind);
// Layers with a picture of their own: every kind except null, camera and light.
bool isVisualLayer(LayerKind kind);
// Drawn from an outline: solid, rectangle, ellipse, text, shape, star.
bool isVectorLayer(LayerKind kind);
// Drawn from a shape path: rectangle, ellipse, shape, star.
bool isShapeLayer(LayerKind kind);
// Can be extruded into 3D: rectangle, ellipse, text, shape, star.
bool isExtrudable(LayerKind kind);
// 3D whatever the 3D switch: model, primitive, particles, polyline3d.
bool alwaysThreeD(LayerKind kind);
// Needs the composition's 3D engine: light, model, primitive, polyline3d.
bool needsEngine(LayerKind kind);

// Relations between transform properties by match name. A point property
// holds x and y as a Vec2; its z companion holds z as a number.
namespace transform {

// True for "transform.positionZ", "transform.rotationX" and "transform.rotationY".
bool is3DOnly(std::string_view match);
// True for "transform.positionZ" and "transform.pointOfInterestZ".
bool isZCompanion(std::string_view match);
// The z companion of a point property, or null when it has none.
const char* zCompanion(std::string_view match);
// The other half of a point / z-companion pair (in both directions), or null.
const char* pointPartner(std::string_view match);

}  // namespace transform

}  // namespace oxle::core
