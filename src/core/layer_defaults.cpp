/*
 * Builds the property records a new layer starts with. defaultContents picks a list by layer kind,
 * and the small list builders put it together from record, which fills in one Property, plus the
 * trim and extrusion blocks that several kinds share. The transform records come from two separate
 * functions, one for cameras, and depend on sizes or positions the caller passes in. Each call
 * returns a fresh list that the caller may change freely; the order of the records is the order of
 * the calls.
 */
#include "core/layer_defaults.h"

#include "core/option_tables.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace oxle::core {

namespace {

// Camera zoom and focus distance of a 1920-wide composition, to one decimal;
// layer creation puts the composition's own value in their place.
constexpr double kDefaultZoom = 2666.7;

// The two-stop gradient a stroke starts with.
constexpr std::string_view kStrokeGradient = "0 0.2 0.55 1 1;1 1 0.35 0.65 1";
constexpr std::string_view kParticleGradient = "0 1 0.45 0.1 1;1 1 0.9 0.35 1";

constexpr Color kWhite{1, 1, 1, 1};

using List = std::vector<Property>;

// An omitted bound leaves that side unlimited. A single bound is the minimum: "Stroke Width" with
// 4.0, 0.0 starts at 4, can't go below 0 and has no upper limit. The C++ type of the value decides
// which alternative is stored, so a real number must be written 5.0, not 5.
Property record(std::string_view match, std::string_view label, Value value, std::optional<double> min = {},
                std::optional<double> max = {}) {
    Property p;
    p.match = std::string(match);
    p.name = std::string(label);
    p.value = std::move(value);
    p.min = min;
    p.max = max;
    return p;
}

// Fixes the type to a 64-bit integer, the alternative that the JSON code reads for
// ValueType::Enum.
Value menu(std::int64_t index) { return index; }
// A string view does not convert to std::string implicitly, so the copy is spelled out.
Value text(std::string_view s) { return std::string(s); }

// Start and end are held to 0..100 and begin at the two extremes. The offset has no bounds, so it
// can be negative or go past 100.
void appendTrim(List& out) {
    out.push_back(record("trim.start", "Start", 0.0, 0.0, 100.0));
    out.push_back(record("trim.end", "End", 100.0, 0.0, 100.0));
    out.push_back(record("trim.offset", "Offset", 0.0));
}

// Extrusion first, then physics, copied so a change of either set reaches
// every extrudable kind.
void appendExtrudable(List& out) {
    const List& geometry = geometryOptions();
    const List& physics = physicsOptions();
    out.insert(out.end(), geometry.begin(), geometry.end());
    out.insert(out.end(), physics.begin(), physics.end());
}

// Rectangles, ellipses and stars share one list; a few rows are kind-specific.
List outlineShape(LayerKind kind) {
    List out;
    // The same size that defaultShapeSize gives a Rectangle in a 1920 x 1080 composition. It is
    // fixed here, because this function does not know the composition.
    out.push_back(record("shape.size", "Size", Vec2{640, 360}));
    if (kind == LayerKind::Rectangle) out.push_back(record("shape.roundness", "Roundness", 0.0, 0.0, 100.0));
    // These rows exist only for stars, so code that looks up a star record on a rectangle or an
    // ellipse must expect to find none.
    if (kind == LayerKind::Star) {
        out.push_back(record("shape.starPoints", "Points", 5.0, 3.0, 200.0));
        out.push_back(record("shape.starInnerRadius", "Inner Radius", 50.0, 0.0, 100.0));
        out.push_back(record("shape.starOuterRound", "Outer Roundness", 0.0, 0.0, 100.0));
        out.push_back(record("shape.starInnerRound", "Inner Roundness", 0.0, 0.0, 100.0));
    }
    // Fill starts on and stroke off, yet the stroke records are present from the start, so
    // switching it on finds a colour and a width.
    out.push_back(record("shape.fill", "Fill", true));
    out.push_back(record("shape.fillColor", "Fill Color", kWhite));
    out.push_back(record("shape.stroke", "Stroke", false));
    out.push_back(record("shape.strokeColor", "Stroke Color", kWhite));
    out.push_back(record("shape.strokeWidth", "Stroke Width", 4.0, 0.0));
    out.push_back(record("shape.softEdge", "Soft Edge", 0.0, 0.0));
    appendTrim(out);
    appendExtrudable(out);
    return out;
}

// Text gets the extrusion and physics records but no trim records.
List textContents() {
    List out;
    out.push_back(record("text.source", "Source Text", text("Text")));
    out.push_back(record("text.font", "Font", text("Arial")));
    out.push_back(record("text.style", "Style", text("Regular")));
    out.push_back(record("text.size", "Size", 96.0, 1.0));
    out.push_back(record("text.color", "Color", kWhite));
    out.push_back(record("text.tracking", "Tracking", 0.0));
    out.push_back(record("text.lineSpacing", "Line Spacing", 100.0, 0.0));
    out.push_back(record("text.align", "Alignment", menu(1)));
    appendExtrudable(out);
    return out;
}

// Reuses the fill, stroke and soft edge match names of outlineShape, so code that looks them up by
// name can serve both lists. It has no size record, and its path starts without vertices.
List pathShape() {
    List out;
    out.push_back(record("shape.path", "Path", Path{}));
    out.push_back(record("shape.smooth", "Smooth", false));
    out.push_back(record("shape.fill", "Fill", true));
    out.push_back(record("shape.fillColor", "Fill Color", kWhite));
    out.push_back(record("shape.stroke", "Stroke", false));
    // The mode, the solid colour and the gradient are separate records, so changing the mode loses
    // neither colour setting.
    out.push_back(record("shape.strokeColorMode", "Stroke Color", menu(0)));
    out.push_back(record("shape.strokeColor", "Solid Color", kWhite));
    out.push_back(record("shape.strokeGradient", "Gradient", text(kStrokeGradient)));
    out.push_back(record("shape.strokeWidth", "Stroke Width", 4.0, 0.0));
    out.push_back(record("shape.lineCap", "Line Cap", menu(0)));
    out.push_back(record("shape.lineStyle", "Line Style", menu(0)));
    out.push_back(record("shape.dashLength", "Dash Length", 20.0, 0.0));
    out.push_back(record("shape.gapLength", "Gap Length", 15.0, 0.0));
    out.push_back(record("shape.softEdge", "Soft Edge", 0.0, 0.0));
    appendTrim(out);
    appendExtrudable(out);
    return out;
}

// Zoom and focus distance start equal and have a minimum of 1, which keeps both above zero.
List cameraContents() {
    return {
        record("camera.zoom", "Zoom", kDefaultZoom, 1.0),
        record("camera.dof.enable", "Enable Depth Blur", false),
        record("camera.dof.type", "Blur Type", menu(1)),
        record("camera.dof.range", "Blur Range", menu(0)),
        record("camera.dof.focus", "Focus Distance", kDefaultZoom, 1.0),
        record("camera.dof.amount", "Blur Amount", 20.0, 0.0, 500.0),
    };
}

// One list serves every light type: the type is itself a record, so changing it does not add or
// remove others, and cone and shadow settings are there for all of them.
List lightContents() {
    return {
        record("light.type", "Light Type", menu(2)),
        record("light.intensity", "Intensity", 1.0, 0.0, 1000.0),
        record("light.color", "Color", kWhite),
        record("light.size", "Size", 5.0, 0.0, 120.0),
        record("light.coneAngle", "Cone Angle", 35.0, 1.0, 170.0),
        record("light.coneSoftness", "Cone Softness", 0.3, 0.0, 1.0),
        record("light.range", "Range", 4000.0, 1.0),
        record("light.hdri", "HDRI", text("Studio 2.exr")),
        record("light.envRotation", "Rotation", 0.0),
        record("light.showBackground", "Show Background", false),
        record("light.castShadows", "Cast Shadows", true),
        record("light.shadowSoftness", "Shadow Softness", 1.0, 0.0, 8.0),
        record("light.shadowStrength", "Shadow Strength", 0.6, 0.0, 1.0),
    };
}

// All shapes share one list, as with lights. The starting sizes agree with each other: a radius of
// 200 spans the same 400 as the width, height and depth.
List primitiveContents() {
    return {
        record("geometry.shape", "Shape", menu(0)),
        record("geometry.width", "Width", 400.0, 0.0),
        record("geometry.height", "Height", 400.0, 0.0),
        record("geometry.boxDepth", "Depth", 400.0, 0.0),
        record("geometry.radius", "Radius", 200.0, 0.0),
        record("geometry.tubeRadius", "Tube Radius", 70.0, 0.0),
        record("geometry.segments", "Segments", 48.0, 3.0, 256.0),
    };
}

// Labels repeat within this list: "Size" names both particles.size and particles.turbulence.size.
// Only the match name identifies a record. The count and the seed are stored as real numbers, not
// integers.
List particleContents() {
    return {
        record("particles.count", "Count", 300.0, 0.0, 100000.0),
        record("particles.size", "Size", 12.0, 0.0),
        record("particles.sizeRandom", "Size Random", 50.0, 0.0, 100.0),
        record("particles.softEdge", "Soft Edge", 0.0, 0.0, 100.0),
        record("particles.depthFade", "Depth Fade", 0.0, 0.0, 100.0),
        record("particles.glow", "Enable Glow", false),
        record("particles.glowIntensity", "Glow Intensity", 1.0, 0.0),
        record("particles.glowSize", "Glow Size", 64.0, 2.0, 1000.0),
        record("particles.layer", "Particle Layer", menu(0)),  // a layer id; 0 none
        record("particles.seed", "Seed", 1.0, 0.0),
        record("particles.color.mode", "Color Mode", menu(0)),
        record("particles.color", "Color", kWhite),
        record("particles.color.gradient", "Gradient", text(kParticleGradient)),
        record("particles.space.width", "Width", 1920.0, 0.0),
        record("particles.space.height", "Height", 1080.0, 0.0),
        record("particles.space.depth", "Depth", 1920.0, 0.0),
        record("particles.turbulence.amount", "Amount", 60.0, 0.0),
        record("particles.turbulence.size", "Size", 400.0, 1.0),
        record("particles.turbulence.speed", "Speed", 0.3),
    };
}

// Shares the path, smooth and line cap match names with pathShape, but the cap starts at menu
// index 1 instead of 0. There are no fill, stroke, extrusion or physics records.
List polylineContents() {
    List out;
    out.push_back(record("shape.path", "Path", Path{}));
    out.push_back(record("shape.smooth", "Smooth", false));
    out.push_back(record("polyline3d.thickness", "Thickness", 50.0, 0.0));
    out.push_back(record("shape.lineCap", "Line Cap", menu(1)));
    appendTrim(out);
    return out;
}

}  // namespace

// An unhandled kind gives an empty list, not an error, so a new kind that needs contents must get
// a case here.
std::vector<Property> defaultContents(LayerKind kind) {
    switch (kind) {
        case LayerKind::Solid:
            return {record("solid.color", "Color", kWhite), record("solid.size", "Size", Vec2{1920, 1080})};
        case LayerKind::Rectangle:
        case LayerKind::Ellipse:
        case LayerKind::Star:
            return outlineShape(kind);
        case LayerKind::Text:
            return textContents();
        case LayerKind::Shape:
            return pathShape();
        case LayerKind::Camera:
            return cameraContents();
        case LayerKind::Light:
            return lightContents();
        case LayerKind::Model:
            return {record("model.file", "Model File", text("")), record("model.size", "Model Size", 600.0, 0.0)};
        case LayerKind::Primitive:
            return primitiveContents();
        case LayerKind::Particles:
            return particleContents();
        case LayerKind::Polyline3d:
            return polylineContents();
        default:
            // Footage, compositions, nulls and unknown kinds have no contents.
            return {};
    }
}

// The anchor is the middle of the layer and the position the middle of the composition, which
// centres the layer. A 640 x 360 layer in a 1920 x 1080 composition gets anchor (320, 180) and
// position (960, 540). Opacity is the only record here with bounds.
std::vector<Property> defaultTransform(Vec2 layerSize, Vec2 compSize) {
    return {
        record("transform.anchorPoint", "Anchor Point", Vec2{layerSize.x * 0.5, layerSize.y * 0.5}),
        record("transform.position", "Position", Vec2{compSize.x * 0.5, compSize.y * 0.5}),
        record("transform.positionZ", "Z Position", 0.0),
        record("transform.scale", "Scale", Vec2{100, 100}),
        record("transform.rotationX", "X Rotation", 0.0),
        record("transform.rotationY", "Y Rotation", 0.0),
        record("transform.rotation", "Rotation", 0.0),
        record("transform.opacity", "Opacity", 100.0, 0.0, 100.0),
    };
}

// Points are split into an x, y pair and a separate z, because Value has no three-component
// alternative. The point of interest takes the place of the anchor point, and there is no scale or
// opacity. transform.rotation keeps its match name but is labelled "Z Rotation".
std::vector<Property> cameraTransform(Vec3 position, Vec3 pointOfInterest) {
    return {
        record("transform.pointOfInterest", "Point of Interest", Vec2{pointOfInterest.x, pointOfInterest.y}),
        record("transform.pointOfInterestZ", "Point of Interest Z", pointOfInterest.z),
        record("transform.position", "Position", Vec2{position.x, position.y}),
        record("transform.positionZ", "Z Position", position.z),
        record("transform.rotationX", "X Rotation", 0.0),
        record("transform.rotationY", "Y Rotation", 0.0),
        record("transform.rotation", "Z Rotation", 0.0),
    };
}

// A rectangle keeps the composition's proportions; every other kind gets a square from the shorter
// side. For 1920 x 1080 that is 640 x 360 against 360 x 360, and a 1080 x 1920 composition also
// gives the 360 square.
Vec2 defaultShapeSize(LayerKind kind, Vec2 compSize) {
    if (kind == LayerKind::Rectangle) return {compSize.x / 3, compSize.y / 3};
    const double side = compSize.y < compSize.x ? compSize.y : compSize.x;
    return {side / 3, side / 3};
}

}  // namespace oxle::core
