#include "core/eval/scene_layer.h"

#include "core/model/layer_kinds.h"
#include "core/model/path_helpers.h"
#include "core/model/retime.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/layer_size.h"
#include "core/eval/layer_transform.h"
#include "core/eval/scene_effects.h"
#include "core/eval/scene_eval.h"
#include "core/eval/scene_materials.h"
#include "core/eval/scene_readers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <tuple>
#include <variant>
#include <vector>

namespace oxle::core {

thread_local int tPrecompDepth = 0;
thread_local int tNestedInputs = 0;
thread_local bool tInCopy = false;

namespace {

// The compositions whose precomposition layers are being evaluated on this
// thread, outermost first. A composition met again is a cycle of a
// hand-edited project: its layer stays empty instead of fanning out through
// every level of the depth limit.
thread_local std::vector<const CompData*> tOpenComps;

class OpenComp {
public:
    explicit OpenComp(const CompData& comp) { tOpenComps.push_back(&comp); }
    ~OpenComp() { tOpenComps.pop_back(); }
    OpenComp(const OpenComp&) = delete;
    OpenComp& operator=(const OpenComp&) = delete;
};

bool isOpen(const CompData& comp) {
    return std::find(tOpenComps.begin(), tOpenComps.end(), &comp) != tOpenComps.end();
}

Time roundToTicks(double seconds) {
    return Time{std::llround(seconds * static_cast<double>(kTicksPerSecond))};
}

// Rows (w00, w01, w03), (w10, w11, w13), (0, 0, 1) of a world matrix.
Mat3 affinePart(const Mat4& w) {
    const auto& e = w.m;
    Mat3 r;
    r.m = {e[0], e[1], e[3], e[4], e[5], e[7], 0, 0, 1};
    return r;
}

double percent(double v) { return std::clamp(v, 0.0, 100.0) / 100.0; }

void fillFootage(const Project& project, const Layer& layer, Time te, SceneLayer& out) {
    const FootageData* footage = project.footage(layer.source);
    if (!footage || footage->audioOnly || layer.streams == StreamsSound) return;
    out.kind = SceneKind::footage;
    out.path = footage->path;
    out.proxyPath = footage->proxy;
    out.video = footage->video;
    const double fps = footage->rate.den > 0 ? static_cast<double>(footage->rate.num) / footage->rate.den : 0.0;
    const double f = sourceSecondsAt(project, layer, te) * fps;
    const std::int64_t last = footage->frameCount() - 1;
    const double whole = std::trunc(f + 1e-6);
    out.frame = !(whole >= 0) ? 0 : std::min(static_cast<std::int64_t>(std::min(whole, 9e18)), last);
    if (out.frame < last) {
        const double blend = std::clamp(f - static_cast<double>(out.frame), 0.0, 1.0);
        out.frameBlend = blend < 0.001 ? 0 : blend;
    }
    std::tie(out.clipFirst, out.clipLast) = clipFrames(layer, *footage);
    if (const Property* p = layer.timeProperty("time.interpolation")) {
        if (const auto* menu = std::get_if<std::int64_t>(&p->value)) {
            out.interpolation = static_cast<std::int32_t>(std::clamp<std::int64_t>(*menu, 0, 2));
        }
    }
    if (const Property* p = layer.timeProperty("time.skipDuplicates")) {
        if (const auto* flag = std::get_if<bool>(&p->value)) out.skipDuplicates = *flag;
    }
    if (!footage->video && layer.contentsProperty("svg.originalColor") &&
        !contentAt<bool>(layer, "svg.originalColor", te, true)) {
        out.recolor = true;
        shapeStyle(layer, te, out.shape);
    }
}

void fillPrecomp(const Project& project, const CompData& comp, const Layer& layer, Time te, SceneLayer& out) {
    if (layer.streams == StreamsSound || tPrecompDepth >= kMaxPrecompDepth) return;
    const CompData* nested = project.comp(layer.source);
    if (!nested || nested == &comp || isOpen(*nested)) return;
    const ScopedThreadValue<int> depth(tPrecompDepth, tPrecompDepth + 1);
    const OpenComp open(comp);
    out.kind = SceneKind::precomp;
    const Time nestedTime = roundToTicks(sourceSecondsAt(project, layer, te));
    Time offset;
    if (tShutterOffset.ticks != 0) {
        const Time tf = std::clamp(te - tShutterOffset, layer.in, std::max(layer.in, layer.out - Time{1}));
        offset = nestedTime - roundToTicks(sourceSecondsAt(project, layer, tf));
    }
    const ScopedThreadValue<Time> shutter(tShutterOffset, offset);
    out.precomp = std::make_shared<const SceneFrame>(evaluate(project, layer.source, nestedTime, nullptr));
}

Vec2 sizeProperty(const Layer& layer, std::string_view name, Time t, Vec2 fallback) {
    const auto v = contentValue(layer, name, t);
    if (const auto* p = v ? std::get_if<Vec2>(&*v) : nullptr) return *p;
    return fallback;
}

Vec2 boundsSize(const Path& path) {
    const PathBounds b = pathBounds(path);
    if (b.empty) return {};
    return {b.max.x - b.min.x, b.max.y - b.min.y};
}

// The members of the shape block that rectangles, ellipses, stars and shape
// layers share, once their size is known.
void fillShapeBlock(const Layer& layer, Time te, SceneLayer& out) {
    SceneShape& s = out.shape;
    const double radius = std::min(std::abs(out.size.x), std::abs(out.size.y)) * 0.5;
    s.roundness = percent(contentNumber(layer, "shape.roundness", te, 0)) * radius;
    shapeStyle(layer, te, s);
    s.lineCap = static_cast<std::int32_t>(std::clamp<std::int64_t>(contentMenu(layer, "shape.lineCap", te).value_or(0), 0, 2));
    s.lineStyle =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(contentMenu(layer, "shape.lineStyle", te).value_or(0), 0, 2));
    s.dashLength = std::max(contentNumber(layer, "shape.dashLength", te, 20), 0.0);
    s.gapLength = std::max(contentNumber(layer, "shape.gapLength", te, 15), 0.0);
    s.trimStart = percent(contentNumber(layer, "trim.start", te, 0));
    s.trimEnd = percent(contentNumber(layer, "trim.end", te, 100));
    s.trimOffset = contentNumber(layer, "trim.offset", te, 0) / 360.0;
}

// Culling of a 3D layer: true when every corner of its box, widened by a
// margin, lies closer than 1 pixel in front of the camera.
bool behindCamera(const SceneLayer& s, const SceneCamera& camera) {
    constexpr double kMargin = 200;
    const Mat4 p = camera.view * s.world;
    const double m = std::max(s.size.x, s.size.y) / 2 + kMargin;
    const std::array<double, 2> xs{s.origin.x - m, s.origin.x + s.size.x + m};
    const std::array<double, 2> ys{s.origin.y - m, s.origin.y + s.size.y + m};
    for (const double x : xs) {
        for (const double y : ys) {
            if (p.m[11] + p.m[8] * x + p.m[9] * y >= 1) return false;
        }
    }
    return true;
}

}  // namespace

void shapeStyle(const Layer& layer, Time t, SceneShape& shape) {
    shape.fill = contentAt<bool>(layer, "shape.fill", t, true);
    shape.fillColor = contentAt<Color>(layer, "shape.fillColor", t);
    shape.stroke = contentAt<bool>(layer, "shape.stroke", t, false);
    shape.strokeColor = contentAt<Color>(layer, "shape.strokeColor", t);
    if (layer.kind == LayerKind::Shape && contentMenu(layer, "shape.strokeColorMode", t) == std::optional<std::int64_t>{1}) {
        shape.strokeGradient = parseGradient(contentAt<std::string>(layer, "shape.strokeGradient", t, ""));
    }
    shape.strokeWidth = std::max(contentNumber(layer, "shape.strokeWidth", t, 0), 0.0);
    shape.softEdge = std::max(contentNumber(layer, "shape.softEdge", t, 0), 0.0);
}

void fillContents(const Project& project, const CompData& comp, const Layer& layer, Time te, SceneLayer& out) {
    switch (layer.kind) {
    case LayerKind::Footage:
        fillFootage(project, layer, te, out);
        break;
    case LayerKind::Comp:
        fillPrecomp(project, comp, layer, te, out);
        break;
    case LayerKind::Solid:
        out.kind = SceneKind::solid;
        out.solidColor = contentAt<Color>(layer, "solid.color", te);
        out.size = sizeProperty(layer, "solid.size", te, out.size);
        break;
    case LayerKind::Null:
        out.kind = SceneKind::null;
        break;
    case LayerKind::Rectangle:
    case LayerKind::Ellipse:
        out.kind = layer.kind == LayerKind::Rectangle ? SceneKind::rectangle : SceneKind::ellipse;
        out.size = sizeProperty(layer, "shape.size", te, Vec2{});
        fillShapeBlock(layer, te, out);
        break;
    case LayerKind::Star:
        out.kind = SceneKind::path;
        out.shape.path = starPath(layer, te);
        out.size = sizeProperty(layer, "shape.size", te, Vec2{});
        fillShapeBlock(layer, te, out);
        break;
    case LayerKind::Shape:
        out.kind = SceneKind::path;
        out.shape.path = layerPath(layer, te);
        out.size = boundsSize(out.shape.path);
        fillShapeBlock(layer, te, out);
        break;
    default:
        // Cameras and lights reach the frame on their own; the contents of
        // text, 3D and particle layers are built by their own steps.
        break;
    }
}

SceneLayer sceneLayer(const Project& project, const CompData& comp, const Layer& layer, Time t, int depth,
                      const SceneCamera& camera) {
    SceneLayer out;
    out.id = layer.id;
    out.source = layer.source;

    // The span is tested at the frame time, so a motion-blur sample belongs
    // to its frame; the sample itself then shows the layer's nearest tick.
    const Time o = tShutterOffset;
    if (t - o < layer.in || t - o >= layer.out) return out;
    Time te = t;
    if (o.ticks != 0) {
        te = std::min(t, layer.out - Time{1});
        if (te < layer.in) te = layer.in;
    }

    out.size = layerSize(project, layer, te);
    fillContents(project, comp, layer, te, out);
    out.origin = layerOrigin(project, layer, te);
    out.world = worldOf(comp, layer, te, 0, false);
    out.threeD = layer.threeD;
    out.matrix = layer.threeD ? camera.project(out.world) : affinePart(out.world);
    if (layer.threeD && out.kind == SceneKind::text) out.text.camera = std::make_shared<const SceneCamera>(camera);
    if (!layer.threeD) {
        out.flatMatrix = out.matrix;
    } else if (layer.bakedPlace) {
        out.flatMatrix = *layer.bakedPlace;
    } else {
        out.flatMatrix = affinePart(worldOf(comp, layer, te, 0, true));
    }

    if (layer.threeD && out.kind != SceneKind::particles && behindCamera(out, camera)) out.kind = SceneKind::none;
    if (layer.threeD) fillMaterials(project, comp, layer, te, depth, camera, out);

    const double opacity = get<double>(layer, "transform.opacity", te, 100.0) / 100.0 *
                           fadeAt(layer.pictureFade, layer.in, layer.out, te, false);
    // Expressions can push opacity out of range; a NaN draws nothing.
    out.opacity = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    out.blendMode = static_cast<std::int32_t>(layer.mode);
    out.adjustment = layer.adjustment && layer.kind != LayerKind::Comp;

    const EffectLoop effects = sceneEffects(project, comp, layer, te, depth, camera, out);
    groupMaskRuns(out.effects);
    addGradeEffect(project, comp, layer, te, out);
    finishMaterials(project, comp, layer, te, depth, camera, effects.overrides, out);

    if (layer.matte.value != 0 && layer.matte != layer.id && depth < kMatteDepthLimit) {
        if (const Layer* matte = comp.layer(layer.matte)) {
            out.matte = std::make_shared<const SceneLayer>(sceneLayer(project, comp, *matte, te, depth + 1, camera));
            out.matteMode = static_cast<std::int32_t>(layer.matteMode);
        }
    }
    return out;
}

}  // namespace oxle::core
