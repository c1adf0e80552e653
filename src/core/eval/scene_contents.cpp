/*
 * Turns one layer's properties at a time into the kind, size and kind-specific blocks of a
 * SceneLayer. fillContents chooses the filler by layer kind; a filler that finds nothing to draw
 * returns with the kind still at its default, none. physicsPaths can then replace a shape layer's
 * outline and needs out.matrix to be set, while particleSprite needs the kind that fillContents
 * wrote and evaluates another layer as the sprite. Precompositions recurse through evaluate, with
 * thread-local depth, shutter offset and open compositions carrying the state from level to level.
 */
#include "core/eval/scene_contents.h"

#include "core/model/gradient.h"
#include "core/model/layer_kinds.h"
#include "core/model/path_helpers.h"
#include "core/model/physics_model.h"
#include "core/model/retime.h"
#include "core/eval/layer_size.h"
#include "core/eval/layer_transform.h"
#include "core/eval/physics.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_eval.h"
#include "core/eval/scene_layer.h"
#include "core/eval/scene_readers.h"
#include "core/eval/text_contents.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace oxle::core {

namespace {

// The compositions whose precomposition layers are being evaluated on this
// thread, outermost first. A composition met again is a cycle of a
// hand-edited project: its layer stays empty instead of fanning out through
// every level of the depth limit.
thread_local std::vector<const CompData*> tOpenComps;

// Keeps a composition on tOpenComps for as long as the object lives. The destructor pops the last
// entry without looking at it, so these objects have to be destroyed in reverse order of creation,
// as locals are. Copying is deleted because a copy would pop an entry it never pushed.
class OpenComp {
public:
    explicit OpenComp(const CompData& comp) { tOpenComps.push_back(&comp); }
    ~OpenComp() { tOpenComps.pop_back(); }
    OpenComp(const OpenComp&) = delete;
    OpenComp& operator=(const OpenComp&) = delete;
};

bool isOpen(const CompData& comp) { return std::find(tOpenComps.begin(), tOpenComps.end(), &comp) != tOpenComps.end(); }

// Rounds to the nearest tick instead of truncating, so a product that floating point leaves just
// below a whole tick still lands on it.
Time roundToTicks(double seconds) { return Time{std::llround(seconds * static_cast<double>(kTicksPerSecond))}; }

// Readers of contents properties with a default. An expression may give a
// NaN; it counts as a value of the wrong type and gives the default, so that
// no NaN reaches a renderer or an integer conversion.
double number(const Layer& layer, std::string_view name, Time t, double fallback) {
    const double v = contentNumber(layer, name, t, fallback);
    return std::isnan(v) ? fallback : v;
}

// The NaN has to be replaced before the comparison: std::max would hand back a NaN given as its
// first argument. The default is raised to low as well.
double atLeast(const Layer& layer, std::string_view name, Time t, double fallback, double low) {
    return std::max(number(layer, name, t, fallback), low);
}

// Both the property and the fallback are in per cent, the result is 0..1: a fallback of 50 gives
// 0.5, and a stored 130 gives 1.
double percent(const Layer& layer, std::string_view name, Time t, double fallback) {
    return std::clamp(number(layer, name, t, fallback), 0.0, 100.0) / 100.0;
}

// A number clamped to low..high and truncated to an integer.
std::int32_t wholeNumber(const Layer& layer, std::string_view name, Time t, double fallback, double low, double high) {
    // Clamping comes before the cast because converting a double outside the integer's range is
    // undefined. Truncation drops the fraction, so 48.9 becomes 48.
    return static_cast<std::int32_t>(std::trunc(std::clamp(number(layer, name, t, fallback), low, high)));
}

// A menu index clamped to low..high; the default for a missing property or
// a value that is not a menu index.
std::int32_t menuIndex(const Layer& layer, std::string_view name, Time t, std::int64_t fallback, std::int64_t low,
                       std::int64_t high) {
    // The clamp works on 64 bits and only then narrows, so a huge stored index ends at high
    // instead of wrapping.
    return static_cast<std::int32_t>(std::clamp(contentMenu(layer, name, t).value_or(fallback), low, high));
}

Vec2 sizeProperty(const Layer& layer, std::string_view name, Time t, Vec2 fallback) {
    const auto v = contentValue(layer, name, t);
    // A missing property and a value of another type both give the fallback. The size is returned
    // unclamped, so a component can be negative.
    if (const auto* p = v ? std::get_if<Vec2>(&*v) : nullptr) return *p;
    return fallback;
}

Vec2 boundsSize(const Path& path) {
    const PathBounds b = pathBounds(path);
    // An empty path has no meaningful min and max, so it gets a zero size.
    if (b.empty) return {};
    return {b.max.x - b.min.x, b.max.y - b.min.y};
}

struct Trims {
    double start = 0;
    double end = 1;
    double offset = 0;  // turns
};

// The trim ends become fractions of the path and the offset goes from degrees to turns: 90 gives
// 0.25. The offset is not wrapped, so 720 gives 2, and start is not forced to lie before end.
Trims trims(const Layer& layer, Time t) {
    return {percent(layer, "trim.start", t, 0), percent(layer, "trim.end", t, 100),
            number(layer, "trim.offset", t, 0) / 360.0};
}

void fillFootage(const Project& project, const Layer& layer, Time te, SceneLayer& out) {
    const FootageData* footage = project.footage(layer.source);
    // Missing footage, audio-only footage and a layer that uses only its sound return before the
    // kind is set, so no picture is drawn.
    if (!footage || footage->audioOnly || layer.streams == StreamsSound) return;
    out.kind = SceneKind::footage;
    out.path = footage->path;
    out.proxyPath = footage->proxy;
    out.video = footage->video;
    const ShownFrame shown = shownFrame(project, layer, te);
    out.frame = shown.frame;
    out.frameBlend = shown.blend;
    std::tie(out.clipFirst, out.clipLast) = clipFrames(layer, *footage);
    // The retime switches are read as stored; a value of another type
    // counts as absent.
    if (const Property* p = layer.timeProperty("time.interpolation")) {
        if (const auto* menu = std::get_if<std::int64_t>(&p->value)) {
            out.interpolation = static_cast<std::int32_t>(std::clamp<std::int64_t>(*menu, 0, 2));
        }
    }
    if (const Property* p = layer.timeProperty("time.skipDuplicates")) {
        if (const auto* flag = std::get_if<bool>(&p->value)) out.skipDuplicates = *flag;
    }
    // Applies to still footage that has the switch and has it off at te. The shape block then
    // carries the replacement fill and stroke; other footage never writes the block, so it takes
    // no room.
    if (!footage->video && layer.contentsProperty("svg.originalColor") &&
        !contentAt<bool>(layer, "svg.originalColor", te, true)) {
        out.recolor = true;
        shapeStyle(layer, te, out.shape.edit());
    }
}

void fillPrecomp(const Project& project, const CompData& comp, const Layer& layer, Time te, SceneLayer& out) {
    if (layer.streams == StreamsSound || tPrecompDepth >= kMaxPrecompDepth) return;
    const CompData* nested = project.comp(layer.source);
    // The direct comparison catches a composition that contains itself, since comp is only pushed
    // below. Longer loops are caught by isOpen: with A holding B and B holding A, evaluating A's
    // layer opens A, and the layer inside B finds A open and stays empty.
    if (!nested || nested == &comp || isOpen(*nested)) return;
    // This guard, the open-composition entry and the shutter offset below must all live until
    // evaluate returns, because the nested layers read them while it runs.
    const ScopedThreadValue<int> depth(tPrecompDepth, tPrecompDepth + 1);
    const OpenComp open(comp);
    out.kind = SceneKind::precomp;
    const Time nestedTime = roundToTicks(sourceSecondsAt(project, layer, te));
    Time offset;
    // A shutter offset measured in this composition has to be restated in nested time, since the
    // layer may be retimed. The source time is taken at te and at te without the offset, and their
    // difference is passed down: at double speed an offset of 10 ticks becomes 20. A nested
    // precomposition repeats the conversion from that value.
    if (tShutterOffset.ticks != 0) {
        // The layer's last tick is out - 1. The inner max keeps the upper bound from falling below
        // in for a layer of no length, which std::clamp does not allow.
        const Time tf = std::clamp(te - tShutterOffset, layer.in, std::max(layer.in, layer.out - Time{1}));
        offset = nestedTime - roundToTicks(sourceSecondsAt(project, layer, tf));
    }
    const ScopedThreadValue<Time> shutter(tShutterOffset, offset);
    out.precomp = std::make_shared<const SceneFrame>(evaluate(project, layer.source, nestedTime, nullptr));
}

// The members of the shape block that rectangles, ellipses, stars and shape
// layers share, once their size is known.
void fillShapeBlock(const Layer& layer, Time te, SceneLayer& out) {
    SceneShape& s = out.shape.edit();
    // Half the shorter side is the largest radius that fits: a 200 by 100 rectangle at 50 per cent
    // roundness gets 50 * 0.5 = 25 pixels. The absolute values allow for negative sizes from
    // sizeProperty.
    const double radius = std::min(std::abs(out.size.x), std::abs(out.size.y)) * 0.5;
    s.roundness = percent(layer, "shape.roundness", te, 0) * radius;
    shapeStyle(layer, te, s);
    s.lineCap = menuIndex(layer, "shape.lineCap", te, 0, 0, 2);
    s.lineStyle = menuIndex(layer, "shape.lineStyle", te, 0, 0, 2);
    s.dashLength = atLeast(layer, "shape.dashLength", te, 20, 0);
    s.gapLength = atLeast(layer, "shape.gapLength", te, 15, 0);
    const Trims trim = trims(layer, te);
    s.trimStart = trim.start;
    s.trimEnd = trim.end;
    s.trimOffset = trim.offset;
}

// The size is that of the whole path: neither the tube's thickness nor the trims change it. The
// line cap defaults to 1 here, unlike the 0 of flat shapes.
void fillPolyline(const Layer& layer, Time te, SceneLayer& out) {
    out.kind = SceneKind::polyline3d;
    SceneTube& tube = out.tube.edit();
    tube.path = layerPath(layer, te);
    tube.lineCap = menuIndex(layer, "shape.lineCap", te, 1, 0, 2);
    tube.thickness = atLeast(layer, "polyline3d.thickness", te, 50, 0);
    const Trims trim = trims(layer, te);
    tube.trimStart = trim.start;
    tube.trimEnd = trim.end;
    tube.trimOffset = trim.offset;
    out.size = boundsSize(tube.path);
}

void fillModel(const Layer& layer, Time te, SceneLayer& out) {
    out.modelFile = contentAt<std::string>(layer, "model.file", te, "");
    out.modelSize = atLeast(layer, "model.size", te, 600, 0);
    // A model layer with no file chosen draws nothing, although its size has already been read.
    out.kind = out.modelFile.empty() ? SceneKind::none : SceneKind::model;
}

void fillPrimitive(const Layer& layer, Time te, SceneLayer& out) {
    constexpr std::int64_t kLastShape = 6;  // Primitive::Pyramid
    out.kind = SceneKind::primitive;
    ScenePrimitive& p = out.primitive.edit();
    p.shape = menuIndex(layer, "geometry.shape", te, 0, 0, kLastShape);
    p.width = atLeast(layer, "geometry.width", te, 400, 0);
    p.height = atLeast(layer, "geometry.height", te, 400, 0);
    p.boxDepth = atLeast(layer, "geometry.boxDepth", te, 400, 0);
    p.radius = atLeast(layer, "geometry.radius", te, 200, 0);
    p.tubeRadius = atLeast(layer, "geometry.tubeRadius", te, 70, 0);
    // Three is the fewest segments that can go around a closed outline.
    p.segments = wholeNumber(layer, "geometry.segments", te, 48, 3, 256);
}

void fillParticles(const Layer& layer, Time te, SceneLayer& out) {
    constexpr double kMaxParticles = 100'000;
    // The largest 32-bit integer is exactly representable as a double, so a seed clamped to it
    // still converts without overflow.
    constexpr double kMaxSeed = std::numeric_limits<std::int32_t>::max();
    out.kind = SceneKind::particles;
    SceneParticles& p = out.particles.edit();
    p.count = wholeNumber(layer, "particles.count", te, 300, 0, kMaxParticles);
    p.spaceWidth = atLeast(layer, "particles.space.width", te, 1920, 0);
    p.spaceHeight = atLeast(layer, "particles.space.height", te, 1080, 0);
    p.spaceDepth = atLeast(layer, "particles.space.depth", te, 1920, 0);
    p.size = atLeast(layer, "particles.size", te, 12, 0);
    p.sizeRandom = percent(layer, "particles.sizeRandom", te, 50);
    p.color = contentAt<Color>(layer, "particles.color", te);
    // A missing mode compares unequal to 1 just as another menu value does, so the gradient stays
    // empty and the plain colour applies.
    if (contentMenu(layer, "particles.color.mode", te) == std::optional<std::int64_t>{1}) {
        p.gradient = parseGradient(contentAt<std::string>(layer, "particles.color.gradient", te, ""));
    }
    p.softEdge = percent(layer, "particles.softEdge", te, 0);
    p.depthFade = percent(layer, "particles.depthFade", te, 0);
    // SceneParticles has no separate glow switch; a glow that is off is expressed as zero
    // intensity.
    p.glowIntensity =
        contentAt<bool>(layer, "particles.glow", te, false) ? atLeast(layer, "particles.glowIntensity", te, 1, 0) : 0.0;
    p.glowSize = std::clamp(number(layer, "particles.glowSize", te, 64), 2.0, 1000.0);
    p.turbulenceAmount = atLeast(layer, "particles.turbulence.amount", te, 60, 0);
    p.turbulenceSize = atLeast(layer, "particles.turbulence.size", te, 400, 1);
    p.turbulenceSpeed = number(layer, "particles.turbulence.speed", te, 0.3);
    p.seed = wholeNumber(layer, "particles.seed", te, 1, 0, kMaxSeed);
    p.time = toSeconds(te - layer.start);
    // Only width and height enter the layer's size; the depth of the space stays in the particle
    // block.
    out.size = Vec2{p.spaceWidth, p.spaceHeight};
}

// Origin and size of a physics-driven path from its bounds.
void placeOnBounds(SceneLayer& out) {
    const PathBounds b = pathBounds(out.shape->path);
    out.origin = b.empty ? Vec2{} : b.min;
    out.size = boundsSize(out.shape->path);
}

// The joint line a shape layer draws, in the layer's space; empty when any
// link of the chain (joint layer, joint effect, its line setting, its ends)
// is missing or off.
Path jointLine(const CompData& comp, const Layer& layer, Time te, const Mat3& toLayer) {
    // Each lookup passes a null on to the next, so the single test of line below covers a missing
    // layer, effect, joint type or line setting.
    const Layer* jointLayer = comp.layer(layer.lineOf);
    const EffectInstance* joint = jointLayer ? jointLayer->effect(layer.lineEffect) : nullptr;
    const physics::JointNames* names = joint ? physics::jointNames(joint->effect) : nullptr;
    const Property* line = names && names->line ? joint->param(names->line) : nullptr;
    if (!line) return {};
    const Value lineValue = scopedValue(*line, te);
    const auto* form = std::get_if<std::int64_t>(&lineValue);
    // Form 0 means no line; a value that is not a menu index counts the same.
    if (!form || *form == 0) return {};
    const auto ends = jointEnds(comp, *jointLayer, *joint, te);
    if (!ends) return {};
    constexpr std::int64_t kSpringForm = 2;
    // Form 2 selects the spring drawing only on the spring effect. On another joint it gives the
    // same path as any other non-zero form.
    Path path = jointLinePath(ends->first, ends->second, *form == kSpringForm && joint->effect == "oxle.physicsSpring");
    for (PathVertex& v : path.v) {
        // The line is built in composition pixels, while a layer's path is kept in layer pixels.
        const Vec2 p = toLayer.map(Vec2{v.x, v.y});
        v.x = p.x;
        v.y = p.y;
    }
    return path;
}

}  // namespace

// Serves both shape-like layers and recoloured footage, so it touches only fill, stroke and soft
// edge; dashes, caps and trims belong to fillShapeBlock.
void shapeStyle(const Layer& layer, Time t, SceneShape& shape) {
    shape.fill = contentAt<bool>(layer, "shape.fill", t, true);
    shape.fillColor = contentAt<Color>(layer, "shape.fillColor", t);
    shape.stroke = contentAt<bool>(layer, "shape.stroke", t, false);
    shape.strokeColor = contentAt<Color>(layer, "shape.strokeColor", t);
    // Only Shape layers read a stroke gradient. For other kinds the list is left as it was, and
    // the plain stroke colour applies.
    if (layer.kind == LayerKind::Shape &&
        contentMenu(layer, "shape.strokeColorMode", t) == std::optional<std::int64_t>{1}) {
        shape.strokeGradient = parseGradient(contentAt<std::string>(layer, "shape.strokeGradient", t, ""));
    }
    shape.strokeWidth = atLeast(layer, "shape.strokeWidth", t, 0, 0);
    shape.softEdge = atLeast(layer, "shape.softEdge", t, 0, 0);
}

void textContents(const Project& project, const CompData& comp, const Layer& layer, Time te, const SceneCamera& camera,
                  SceneLayer& out) {
    fillText(project, comp, layer, te, camera, out);
}

// Expects a freshly built out: several branches rely on the default kind and on values the caller
// has already put there.
void fillContents(const Project& project, const CompData& comp, const Layer& layer, Time te, const SceneCamera& camera,
                  SceneLayer& out) {
    switch (layer.kind) {
        case LayerKind::Footage: fillFootage(project, layer, te, out); break;
        case LayerKind::Comp: fillPrecomp(project, comp, layer, te, out); break;
        case LayerKind::Solid:
            out.kind = SceneKind::solid;
            out.solidColor = contentAt<Color>(layer, "solid.color", te);
            // A solid without a size property keeps the size already in out, whereas rectangles,
            // ellipses and stars fall back to zero.
            out.size = sizeProperty(layer, "solid.size", te, out.size);
            break;
        case LayerKind::Null: out.kind = SceneKind::null; break;
        case LayerKind::Rectangle:
        case LayerKind::Ellipse:
            out.kind = layer.kind == LayerKind::Rectangle ? SceneKind::rectangle : SceneKind::ellipse;
            out.size = sizeProperty(layer, "shape.size", te, Vec2{});
            fillShapeBlock(layer, te, out);
            break;
        case LayerKind::Star:
            out.kind = SceneKind::path;
            out.shape.edit().path = starPath(layer, te);
            // A star takes its size from the property, not from its outline, and it must be set
            // before fillShapeBlock computes the roundness.
            out.size = sizeProperty(layer, "shape.size", te, Vec2{});
            fillShapeBlock(layer, te, out);
            break;
        case LayerKind::Shape:
            out.kind = SceneKind::path;
            out.shape.edit().path = layerPath(layer, te);
            // A free path has no size property, so its bounds supply the size, which means the
            // path has to be stored first.
            out.size = boundsSize(out.shape->path);
            fillShapeBlock(layer, te, out);
            break;
        case LayerKind::Text:
            out.kind = SceneKind::text;
            textContents(project, comp, layer, te, camera, out);
            break;
        case LayerKind::Polyline3d: fillPolyline(layer, te, out); break;
        case LayerKind::Model: fillModel(layer, te, out); break;
        case LayerKind::Primitive: fillPrimitive(layer, te, out); break;
        case LayerKind::Particles: fillParticles(layer, te, out); break;
        case LayerKind::Camera:
        case LayerKind::Light:
            // The frame takes cameras and lights on its own.
            break;
    }
}

void physicsPaths(const CompData& comp, const Layer& layer, Time te, SceneLayer& out) {
    const auto& m = out.matrix.m;
    // The last matrix row must be exactly 0, 0, 1, that is, a placement without perspective.
    // Projective matrices of 3D layers normally fail this test, and the outline from fillContents
    // remains.
    if (layer.kind != LayerKind::Shape || m[6] != 0 || m[7] != 0 || m[8] != 1) return;
    if (physics::isRope(layer)) {
        // A rope without simulated points at te keeps its existing outline. It returns either way,
        // so a rope is never treated as a joint line.
        if (const auto points = physics::ropePoints(layer.id, te)) {
            out.shape.edit().path = physics::ropePath(*points, out.matrix.inverted());
            placeOnBounds(out);
        }
        return;
    }
    if (layer.lineOf.value == 0) return;
    // Unlike the rope case, the result is stored even when empty: a joint whose line is off or
    // whose chain is broken clears the outline and gives the layer zero size.
    out.shape.edit().path = jointLine(comp, layer, te, out.matrix.inverted());
    placeOnBounds(out);
}

// Evaluates the chosen layer at the same time te and stores it as the sprite. The depth grows by
// one with each call, which bounds chains of sprites. Without a usable layer the pointer stays
// null.
void particleSprite(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                    const SceneCamera& camera, SceneLayer& out) {
    if (out.kind != SceneKind::particles || depth >= kSpriteDepthLimit) return;
    const std::int64_t id = contentMenu(layer, "particles.layer", te).value_or(0);
    // Zero and negative ids are rejected before the cast, which would turn -1 into a huge unsigned
    // id. A layer cannot be its own sprite.
    if (id <= 0 || static_cast<std::uint64_t>(id) == layer.id.value) return;
    // Ids are unique in a composition; should a hand-edited file repeat one,
    // the last layer holding it is the sprite.
    for (auto it = comp.layers.rbegin(); it != comp.layers.rend(); ++it) {
        if (it->id.value != static_cast<std::uint64_t>(id)) continue;
        if (it->kind == LayerKind::Particles || it->kind == LayerKind::Camera || it->kind == LayerKind::Light ||
            it->kind == LayerKind::Null) {
            // Particles, cameras, lights and nulls cannot serve as sprites. The search goes on, so
            // an earlier layer with the same id may still be used.
            continue;
        }
        out.particles.edit().layer =
            std::make_shared<const SceneLayer>(sceneLayer(project, comp, *it, te, depth + 1, camera));
        return;
    }
}

}  // namespace oxle::core
