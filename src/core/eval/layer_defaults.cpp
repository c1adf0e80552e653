/*
 * Builds the property lists a new layer starts with: its contents by kind, and its transform.
 * Small builders assemble each list from makeProperty() rows, sharing the trim and extrusion rows
 * between kinds. The public functions keep the built lists in function-local statics and hand out
 * copies, so callers can edit theirs freely. The transform functions then overwrite the first rows
 * by position, which ties them to the row order in their builders.
 */
#include "core/eval/layer_defaults.h"

#include "core/eval/option_tables.h"

#include <array>
#include <cstddef>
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
// Written like the stroke gradient: two stops separated by a semicolon, five numbers each.
constexpr std::string_view kParticleGradient = "0 1 0.45 0.1 1;1 1 0.9 0.35 1";

constexpr Color kWhite{1, 1, 1, 1};

using List = std::vector<Property>;

// The parameter type matters: it makes the Value hold a 64-bit integer, where 0.0 or false in the
// rows below would make it a double or a bool.
Value menu(std::int64_t index) { return index; }
// Value holds a std::string, so the view is copied into one here.
Value text(std::string_view s) { return std::string(s); }

// The defaults of 0 and 100 keep the whole outline. Start and end are limited to that range, while
// the offset has no limits.
void appendTrim(List& out) {
    out.push_back(makeProperty("trim.start", "Start", 0.0, 0.0, 100.0));
    out.push_back(makeProperty("trim.end", "End", 100.0, 0.0, 100.0));
    out.push_back(makeProperty("trim.offset", "Offset", 0.0));
}

// Extrusion first, then physics, copied so a change of either set reaches
// every extrudable kind.
void appendExtrudable(List& out) {
    // Bound to names first, so that begin and end in each insert belong to the same list.
    const List& geometry = geometryOptions();
    const List& physics = physicsOptions();
    out.insert(out.end(), geometry.begin(), geometry.end());
    out.insert(out.end(), physics.begin(), physics.end());
}

// Rectangles, ellipses and stars share one list; a few rows are kind-specific.
List outlineShape(LayerKind kind) {
    // An ellipse gets neither the roundness row nor the star rows, so the position of the later
    // rows differs between the three kinds; find them by id, not by index.
    List out;
    // The same size that defaultShapeSize() gives a rectangle in a 1920 by 1080 composition.
    out.push_back(makeProperty("shape.size", "Size", Vec2{640, 360}));
    if (kind == LayerKind::Rectangle) out.push_back(makeProperty("shape.roundness", "Roundness", 0.0, 0.0, 100.0));
    if (kind == LayerKind::Star) {
        out.push_back(makeProperty("shape.starPoints", "Points", 5.0, 3.0, 200.0));
        out.push_back(makeProperty("shape.starInnerRadius", "Inner Radius", 50.0, 0.0, 100.0));
        out.push_back(makeProperty("shape.starOuterRound", "Outer Roundness", 0.0, 0.0, 100.0));
        out.push_back(makeProperty("shape.starInnerRound", "Inner Roundness", 0.0, 0.0, 100.0));
    }
    out.push_back(makeProperty("shape.fill", "Fill", true));
    out.push_back(makeProperty("shape.fillColor", "Fill Color", kWhite));
    out.push_back(makeProperty("shape.stroke", "Stroke", false));
    out.push_back(makeProperty("shape.strokeColor", "Stroke Color", kWhite));
    out.push_back(makeProperty("shape.strokeWidth", "Stroke Width", 4.0, 0.0));
    out.push_back(makeProperty("shape.softEdge", "Soft Edge", 0.0, 0.0));
    appendTrim(out);
    appendExtrudable(out);
    return out;
}

// Text has fill color but no stroke or trim rows, and ends with the same extrusion and physics
// rows as the flat shapes.
List textContents() {
    List out;
    out.push_back(makeProperty("text.source", "Source Text", text("Text")));
    out.push_back(makeProperty("text.font", "Font", text("Arial")));
    out.push_back(makeProperty("text.style", "Style", text("Regular")));
    out.push_back(makeProperty("text.size", "Size", 96.0, 1.0));
    out.push_back(makeProperty("text.color", "Color", kWhite));
    out.push_back(makeProperty("text.tracking", "Tracking", 0.0));
    out.push_back(makeProperty("text.lineSpacing", "Line Spacing", 100.0, 0.0));
    out.push_back(makeProperty("text.align", "Alignment", menu(1)));
    appendExtrudable(out);
    return out;
}

// The path starts empty, so there is no outline until points are put in. Compared with
// outlineShape(), the stroke also has a color mode, a gradient, a cap and dashes.
List pathShape() {
    List out;
    out.push_back(makeProperty("shape.path", "Path", Path{}));
    out.push_back(makeProperty("shape.smooth", "Smooth", false));
    out.push_back(makeProperty("shape.fill", "Fill", true));
    out.push_back(makeProperty("shape.fillColor", "Fill Color", kWhite));
    out.push_back(makeProperty("shape.stroke", "Stroke", false));
    // Labels shift here: "Stroke Color" names the mode and "Solid Color" the color itself, while
    // in outlineShape() "Stroke Color" is the label of shape.strokeColor. The ids keep their
    // meaning across both lists.
    out.push_back(makeProperty("shape.strokeColorMode", "Stroke Color", menu(0)));
    out.push_back(makeProperty("shape.strokeColor", "Solid Color", kWhite));
    out.push_back(makeProperty("shape.strokeGradient", "Gradient", text(kStrokeGradient)));
    out.push_back(makeProperty("shape.strokeWidth", "Stroke Width", 4.0, 0.0));
    out.push_back(makeProperty("shape.lineCap", "Line Cap", menu(0)));
    out.push_back(makeProperty("shape.lineStyle", "Line Style", menu(0)));
    out.push_back(makeProperty("shape.dashLength", "Dash Length", 20.0, 0.0));
    out.push_back(makeProperty("shape.gapLength", "Gap Length", 15.0, 0.0));
    out.push_back(makeProperty("shape.softEdge", "Soft Edge", 0.0, 0.0));
    appendTrim(out);
    appendExtrudable(out);
    return out;
}

// Zoom and focus distance start equal, and both have a lower limit of 1, so neither reaches zero.
// Depth blur is off until enabled, though its settings are present from the start.
List cameraContents() {
    return {
        makeProperty("camera.zoom", "Zoom", kDefaultZoom, 1.0),
        makeProperty("camera.dof.enable", "Enable Depth Blur", false),
        makeProperty("camera.dof.type", "Blur Type", menu(1)),
        makeProperty("camera.dof.range", "Blur Range", menu(0)),
        makeProperty("camera.dof.focus", "Focus Distance", kDefaultZoom, 1.0),
        makeProperty("camera.dof.amount", "Blur Amount", 20.0, 0.0, 500.0),
    };
}

List lightContents() {
    return {
        makeProperty("light.type", "Light Type", menu(2)),
        makeProperty("light.intensity", "Intensity", 1.0, 0.0, 1000.0),
        makeProperty("light.color", "Color", kWhite),
        makeProperty("light.size", "Size", 5.0, 0.0, 120.0),
        makeProperty("light.coneAngle", "Cone Angle", 35.0, 1.0, 170.0),
        makeProperty("light.coneSoftness", "Cone Softness", 0.3, 0.0, 1.0),
        makeProperty("light.range", "Range", 4000.0, 1.0),
        makeProperty("light.hdri", "HDRI", text("Studio 2.exr")),
        makeProperty("light.envRotation", "Rotation", 0.0),
        makeProperty("light.showBackground", "Show Background", false),
        makeProperty("light.castShadows", "Cast Shadows", true),
        makeProperty("light.shadowSoftness", "Shadow Softness", 1.0, 0.0, 8.0),
        makeProperty("light.shadowStrength", "Shadow Strength", 0.6, 0.0, 1.0),
    };
}

// As with lights, the dimensions for the different shapes sit side by side, whichever
// geometry.shape is chosen.
List primitiveContents() {
    return {
        makeProperty("geometry.shape", "Shape", menu(0)),
        makeProperty("geometry.width", "Width", 400.0, 0.0),
        makeProperty("geometry.height", "Height", 400.0, 0.0),
        makeProperty("geometry.boxDepth", "Depth", 400.0, 0.0),
        makeProperty("geometry.radius", "Radius", 200.0, 0.0),
        makeProperty("geometry.tubeRadius", "Tube Radius", 70.0, 0.0),
        makeProperty("geometry.segments", "Segments", 48.0, 3.0, 256.0),
    };
}

// Some labels repeat, such as "Size" for both particles.size and particles.turbulence.size, so
// only the id identifies a row.
List particleContents() {
    return {
        makeProperty("particles.count", "Count", 300.0, 0.0, 100000.0),
        makeProperty("particles.size", "Size", 12.0, 0.0),
        makeProperty("particles.sizeRandom", "Size Random", 50.0, 0.0, 100.0),
        makeProperty("particles.softEdge", "Soft Edge", 0.0, 0.0, 100.0),
        makeProperty("particles.depthFade", "Depth Fade", 0.0, 0.0, 100.0),
        makeProperty("particles.glow", "Enable Glow", false),
        makeProperty("particles.glowIntensity", "Glow Intensity", 1.0, 0.0),
        makeProperty("particles.glowSize", "Glow Size", 64.0, 2.0, 1000.0),
        makeProperty("particles.layer", "Particle Layer", menu(0)),  // a layer id; 0 none
        makeProperty("particles.seed", "Seed", 1.0, 0.0),
        makeProperty("particles.color.mode", "Color Mode", menu(0)),
        makeProperty("particles.color", "Color", kWhite),
        makeProperty("particles.color.gradient", "Gradient", text(kParticleGradient)),
        makeProperty("particles.space.width", "Width", 1920.0, 0.0),
        makeProperty("particles.space.height", "Height", 1080.0, 0.0),
        makeProperty("particles.space.depth", "Depth", 1920.0, 0.0),
        makeProperty("particles.turbulence.amount", "Amount", 60.0, 0.0),
        makeProperty("particles.turbulence.size", "Size", 400.0, 1.0),
        makeProperty("particles.turbulence.speed", "Speed", 0.3),
    };
}

// Reuses the path, smooth and cap ids of pathShape(), but the cap starts at menu index 1 instead
// of 0. There are no fill, stroke or extrusion rows.
List polylineContents() {
    List out;
    out.push_back(makeProperty("shape.path", "Path", Path{}));
    out.push_back(makeProperty("shape.smooth", "Smooth", false));
    out.push_back(makeProperty("polyline3d.thickness", "Thickness", 50.0, 0.0));
    out.push_back(makeProperty("shape.lineCap", "Line Cap", menu(1)));
    appendTrim(out);
    return out;
}

// A kind without a case here silently gets an empty list, so a new kind with contents needs its
// own case. Both the cached table and the fallback in defaultContents() go through this switch.
List buildContents(LayerKind kind) {
    switch (kind) {
        case LayerKind::Solid:
            return {makeProperty("solid.color", "Color", kWhite), makeProperty("solid.size", "Size", Vec2{1920, 1080})};
        case LayerKind::Rectangle:
        case LayerKind::Ellipse:
        case LayerKind::Star: return outlineShape(kind);
        case LayerKind::Text: return textContents();
        case LayerKind::Shape: return pathShape();
        case LayerKind::Camera: return cameraContents();
        case LayerKind::Light: return lightContents();
        case LayerKind::Model:
            return {makeProperty("model.file", "Model File", text("")),
                    makeProperty("model.size", "Model Size", 600.0, 0.0)};
        case LayerKind::Primitive: return primitiveContents();
        case LayerKind::Particles: return particleContents();
        case LayerKind::Polyline3d: return polylineContents();
        default:
            // Footage, compositions, nulls and unknown kinds have no contents.
            return {};
    }
}

// defaultTransform() writes to rows 0 and 1 by index, so anchor point and position must stay
// first, in this order.
List buildTransform() {
    return {
        makeProperty("transform.anchorPoint", "Anchor Point", Vec2{}),
        makeProperty("transform.position", "Position", Vec2{}),
        makeProperty("transform.positionZ", "Z Position", 0.0),
        makeProperty("transform.scale", "Scale", Vec2{100, 100}),
        makeProperty("transform.rotationX", "X Rotation", 0.0),
        makeProperty("transform.rotationY", "Y Rotation", 0.0),
        makeProperty("transform.rotation", "Rotation", 0.0),
        makeProperty("transform.opacity", "Opacity", 100.0, 0.0, 100.0),
    };
}

// cameraTransform() fills rows 0 to 3 by index: keep the point of interest, its Z, the position
// and its Z in these places. Unlike other layers, a camera gets no anchor point, scale or opacity.
List buildCameraTransform() {
    return {
        makeProperty("transform.pointOfInterest", "Point of Interest", Vec2{}),
        makeProperty("transform.pointOfInterestZ", "Point of Interest Z", 0.0),
        makeProperty("transform.position", "Position", Vec2{}),
        makeProperty("transform.positionZ", "Z Position", 0.0),
        makeProperty("transform.rotationX", "X Rotation", 0.0),
        makeProperty("transform.rotationY", "Y Rotation", 0.0),
        makeProperty("transform.rotation", "Z Rotation", 0.0),
    };
}

// Sizes the table by the highest kind it covers. A kind numbered after Polyline3d still works, but
// its list is rebuilt on each call until this constant is raised.
constexpr std::size_t kDefaultKinds = static_cast<std::size_t>(LayerKind::Polyline3d) + 1;

}  // namespace

// The lists are built once and copied: layers are made and read from files
// by the thousand, and building a list makes every property twice.
std::vector<Property> defaultContents(LayerKind kind) {
    // Initialised by the first call, which C++ guarantees happens once even when threads race. The
    // geometry and physics options are therefore read at that moment, and the cached lists keep
    // those rows from then on.
    static const std::array<List, kDefaultKinds> lists = [] {
        std::array<List, kDefaultKinds> built;
        for (std::size_t k = 0; k < kDefaultKinds; ++k) built[k] = buildContents(static_cast<LayerKind>(k));
        return built;
    }();
    const auto k = static_cast<std::size_t>(kind);
    // A negative or too large kind turns into an index outside the table and goes to
    // buildContents(), whose default case returns an empty list.
    return k < kDefaultKinds ? lists[k] : buildContents(kind);
}

// Puts the middle of the layer on the middle of the composition: a 640 by 360 layer in a 1920 by
// 1080 composition gets anchor (320, 180) and position (960, 540). Only the values change; the
// other fields of both rows stay as makeProperty() set them.
std::vector<Property> defaultTransform(Vec2 layerSize, Vec2 compSize) {
    static const List list = buildTransform();
    List out = list;
    out[0].value = Vec2{layerSize.x * 0.5, layerSize.y * 0.5};
    out[1].value = Vec2{compSize.x * 0.5, compSize.y * 0.5};
    return out;
}

// Each Vec3 is split over two rows, a Vec2 for x and y and a plain number for z, matching the
// types the rows were built with. The three rotations stay at 0.
std::vector<Property> cameraTransform(Vec3 position, Vec3 pointOfInterest) {
    static const List list = buildCameraTransform();
    List out = list;
    out[0].value = Vec2{pointOfInterest.x, pointOfInterest.y};
    out[1].value = pointOfInterest.z;
    out[2].value = Vec2{position.x, position.y};
    out[3].value = position.z;
    return out;
}

// A rectangle takes a third of the composition in each direction and so keeps its proportions;
// other kinds get a square with a third of the shorter side. In 1920 by 1080 that is 640 by 360
// against 360 by 360.
Vec2 defaultShapeSize(LayerKind kind, Vec2 compSize) {
    if (kind == LayerKind::Rectangle) return {compSize.x / 3, compSize.y / 3};
    const double side = compSize.y < compSize.x ? compSize.y : compSize.x;
    return {side / 3, side / 3};
}

}  // namespace oxle::core
