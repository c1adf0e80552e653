/*
 * Evaluates one layer at a given time into a SceneLayer: the span test first, then size, contents
 * and placement, then materials, opacity, effects, copies and the matte. The steps share the out
 * record and later ones read what earlier ones wrote: culling needs the kind, size, origin and
 * world matrix, and the last material step needs the overrides that the effects returned. A matte
 * goes through the same code one level deeper, with depth bounding the chain.
 */
#include "core/eval/scene_layer.h"

#include "core/model/layer_kinds.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/layer_size.h"
#include "core/eval/layer_transform.h"
#include "core/eval/scene_contents.h"
#include "core/eval/scene_copies.h"
#include "core/eval/scene_effects.h"
#include "core/eval/scene_eval.h"
#include "core/eval/scene_materials.h"
#include "core/eval/scene_readers.h"
#include "core/eval/text_contents.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

namespace oxle::core {

// One set per thread, starting at zero and false, so evaluations running at once do not disturb
// each other.
thread_local int tPrecompDepth = 0;
thread_local int tNestedInputs = 0;
thread_local bool tInCopy = false;

namespace {

// Rows (w00, w01, w03), (w10, w11, w13), (0, 0, 1) of a world matrix.
Mat3 affinePart(const Mat4& w) {
    const auto& e = w.m;
    Mat3 r;
    r.m = {e[0], e[1], e[3], e[4], e[5], e[7], 0, 0, 1};
    return r;
}

// Culling of a 3D layer: true when every corner of its box, widened by a
// margin, lies closer than 1 pixel in front of the camera.
bool behindCamera(const SceneLayer& s, const SceneCamera& camera) {
    constexpr double kMargin = 200;
    const Mat4 p = camera.view * s.world;
    // A 400 by 200 layer with origin (0, 0) gets m = 400, so x is tested at -400 and 800, y at
    // -400 and 600.
    const double m = std::max(s.size.x, s.size.y) / 2 + kMargin;
    const std::array<double, 2> xs{s.origin.x - m, s.origin.x + s.size.x + m};
    const std::array<double, 2> ys{s.origin.y - m, s.origin.y + s.size.y + m};
    for (const double x : xs) {
        for (const double y : ys) {
            // Depth is linear over the plane z = 0, so the four corners decide for the whole
            // rectangle.
            if (p.m[11] + p.m[8] * x + p.m[9] * y >= 1) return false;
        }
    }
    return true;
}

}  // namespace

SceneLayer sceneLayer(const Project& project, const CompData& comp, const Layer& layer, Time t, int depth,
                      const SceneCamera& camera) {
    SceneLayer out;
    fillSceneLayer(project, comp, layer, t, depth, camera, out);
    return out;
}

void fillSceneLayer(const Project& project, const CompData& comp, const Layer& layer, Time t, int depth,
                    const SceneCamera& camera, SceneLayer& out) {
    out.id = layer.id;
    out.source = layer.source;

    // The span is tested at the frame time, so a motion-blur sample belongs
    // to its frame; the sample itself then shows the layer's nearest tick.
    const Time o = tShutterOffset;
    // The in point belongs to the span, the out point does not. Outside it only id and source have
    // been written.
    if (t - o < layer.in || t - o >= layer.out) return;
    Time te = t;
    if (o.ticks != 0) {
        // With a span of ticks 0 to 100, frame time 99 and offset 3, t is 102 and te becomes 99.
        te = std::min(t, layer.out - Time{1});
        if (te < layer.in) te = layer.in;
    }

    out.size = layerSize(project, layer, te);
    fillContents(project, comp, layer, te, camera, out);
    out.origin = layerOrigin(project, layer, te);
    out.world = worldOf(comp, layer, te, 0, false);
    out.threeD = layer.threeD;
    out.matrix = layer.threeD ? camera.project(out.world) : affinePart(out.world);
    if (layer.threeD && out.kind == SceneKind::text) {
        // A shared copy, so the text does not depend on the lifetime of the caller's camera.
        out.text.edit().camera = std::make_shared<const SceneCamera>(camera);
    }
    if (!layer.threeD) {
        out.flatMatrix = out.matrix;
    } else if (layer.bakedPlace) {
        out.flatMatrix = *layer.bakedPlace;
    } else {
        out.flatMatrix = affinePart(worldOf(comp, layer, te, 0, true));
    }
    physicsPaths(comp, layer, te, out);
    letterPoses(comp, layer, te, out);

    // Runs after contents and placement, which supply the kind and the box. Particles are exempt
    // because they also have a depth that the flat test ignores.
    if (layer.threeD && out.kind != SceneKind::particles && behindCamera(out, camera)) out.kind = SceneKind::none;
    if (layer.threeD) fillMaterials(project, comp, layer, te, depth, camera, out);

    const double opacity = get<double>(layer, "transform.opacity", te, 100.0) / 100.0 *
                           fadeAt(layer.pictureFade, layer.in, layer.out, te, false);
    // Expressions can push opacity out of range; a NaN draws nothing.
    out.opacity = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    out.blendMode = static_cast<std::int32_t>(layer.mode);
    out.adjustment = layer.adjustment && layer.kind != LayerKind::Comp;

    const EffectLoop effects = sceneEffects(project, comp, layer, te, depth, camera, out);
    // Duplicates are not expanded while tInCopy is set, which keeps copies from multiplying inside
    // copies.
    if (!effects.duplicates.empty() && !tInCopy) {
        addCopies(project, comp, layer, te, depth, camera, duplicatePlaces(comp, effects.duplicates, te), out);
    }
    groupMaskRuns(out.effects);
    addGradeEffect(project, comp, layer, te, out);
    particleSprite(project, comp, layer, te, depth, camera, out);
    finishMaterials(project, comp, layer, te, depth, camera, effects.overrides, out);

    // A layer cannot be its own matte, and the depth limit ends longer loops such as two layers
    // that are each other's matte.
    if (layer.matte.value != 0 && layer.matte != layer.id && depth < kMatteDepthLimit) {
        if (const Layer* matte = comp.layer(layer.matte)) {
            out.matte = std::make_shared<const SceneLayer>(sceneLayer(project, comp, *matte, te, depth + 1, camera));
            out.matteMode = static_cast<std::int32_t>(layer.matteMode);
        }
    }
}

}  // namespace oxle::core
