/*
 * Turns a layer's effect instances into scene effects with evaluated parameters, picked layers and
 * inputs from other times. sceneEffects walks the stack in order and sorts each instance:
 * Duplicates are set aside for later, 3D effects go to the materials, and the rest pass through
 * sceneEffect. Picked layers and temporal inputs re-enter sceneLayer one level deeper, which is
 * why depth is handed through. The grouping of masks and the colour grade work on the finished
 * list. Hooks live in one process-wide map that is read without a lock.
 */
#include "core/eval/scene_effects.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/eval/availability.h"
#include "core/eval/grade_helpers.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_copies.h"
#include "core/eval/scene_layer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace oxle::core {

namespace {

using HookMap = std::map<std::string, EffectHook, std::less<>>;

HookMap& hooks() {
    static HookMap map;
    return map;
}

const EffectHook* hookFor(std::string_view effectId) {
    const HookMap& map = hooks();
    const auto it = map.find(effectId);
    // An entry holding an empty function counts as no hook, which is how storing an empty one
    // removes it. The pointer refers into the map, so the map must not change while it is in use.
    return it == map.end() || !it->second ? nullptr : &it->second;
}

bool isMask(const SceneEffect& e) {
    return e.effect == "oxle.rectMask" || e.effect == "oxle.circleMask" || e.effect == "oxle.polyMask";
}

// The footage frame an effect hook reads: the shown frame of video footage;
// for stills `stillFrame`; -1 for every other kind.
EffectHookContext hookContext(const SceneLayer& out, std::int64_t stillFrame) {
    EffectHookContext c;
    c.layer = out.id;
    if (out.kind == SceneKind::footage) c.frame = out.video ? out.frame : stillFrame;
    c.frameBlend = out.frameBlend;
    return c;
}

SceneEffect effectFrame(const CompData& comp, const Layer& layer, Time te, const SceneLayer& out) {
    SceneEffect e;
    e.layerSize = out.size;
    e.layerOrigin = out.origin;
    // Counts from the layer's start, whereas inTime in sceneEffect counts from its in point. With
    // start at 1 s, in at 3 s and te at 5 s, layerTime is 4 and inTime is 2.
    e.layerTime = toSeconds(te - layer.start);
    e.frameRate = framesPerSecond(comp.frameRate);
    return e;
}

SceneEffect sceneEffect(const Project& project, const CompData& comp, const Layer& layer,
                        const EffectInstance& instance, Time te, int depth, const SceneCamera& camera,
                        const SceneLayer& out) {
    SceneEffect e = effectFrame(comp, layer, te, out);
    e.id = instance.id;
    e.effect = instance.effect;
    e.inTime = toSeconds(te - layer.in);
    e.duration = toSeconds(layer.out - layer.in);
    e.params.reserve(instance.params.size());
    for (const Property& p : instance.params) {
        e.params.emplace_back(p.match, scopedValue(p, te));
        const EffectParamDesc* desc = findEffectParam(p.match);
        if (!desc || !desc->layerPicker || depth >= kPickedInputDepthLimit) continue;
        const ObjectId picked = pickedLayerId(e.params.back().second);
        // Id 0 means nothing is picked. A layer that picks itself is skipped too, as it would
        // otherwise evaluate itself again down to the depth limit.
        if (picked.value == 0 || picked == layer.id) continue;
        // Only layers of the same composition are searched, so an id not found there leaves the
        // effect without that input.
        for (const Layer& other : comp.layers) {
            if (other.id != picked) continue;
            e.inputs.emplace_back(
                p.match, std::make_shared<const SceneLayer>(sceneLayer(project, comp, other, te, depth + 1, camera)));
        }
    }
    // Added before addTemporalInputs, which passes the effect to the planner, so the planner gets
    // these values too. The frame counts from the in point: 0.5 s at 30 frames per second gives
    // 15.
    if (instance.effect == "oxle.dataMosh") {
        e.params.emplace_back("@mosh.frame", std::round(e.inTime * e.frameRate));
        e.params.emplace_back("@mosh.revision", static_cast<double>(project.revision));
    }
    addTemporalInputs(project, comp, layer, instance, te, depth, camera, out, e);
    // The hook runs after the parameters and inputs are in place, so it can read them; toLayer and
    // compSize are set after it and overwrite whatever it puts there.
    if (const EffectHook* hook = hookFor(instance.effect)) {
        // The AI mask reads frame 0 of a still; the tracker only follows video.
        const std::int64_t stillFrame = instance.effect == "oxle.aiMask" ? 0 : -1;
        (*hook)(e, hookContext(out, stillFrame));
    }
    e.toLayer = toLayerOf(out);
    e.compSize = {static_cast<double>(comp.width), static_cast<double>(comp.height)};
    return e;
}

}  // namespace

void setEffectHook(std::string effectId, EffectHook hook) { hooks()[std::move(effectId)] = std::move(hook); }

Affine2 toLayerOf(const SceneLayer& layer) {
    constexpr double kMinDeterminant = 1e-12;
    // The elements are in row order: x' = m[0] x + m[1] y + m[2] and y' = m[3] x + m[4] y + m[5].
    // For a scale of 2 moved by 10 in x, det is 4, a is 0.5 and tx is -5, so composition x = 10
    // maps back to 0.
    const auto& m = (layer.threeD ? layer.flatMatrix : layer.matrix).m;
    const double det = m[0] * m[4] - m[3] * m[1];
    // Written as a negated comparison so that a NaN determinant also ends in the identity.
    if (!(std::abs(det) >= kMinDeterminant)) return Affine2{};
    Affine2 r;
    r.a = m[4] / det;
    r.b = -m[3] / det;
    r.c = -m[1] / det;
    r.d = m[0] / det;
    r.tx = (m[1] * m[5] - m[4] * m[2]) / det;
    r.ty = (m[3] * m[2] - m[0] * m[5]) / det;
    return r;
}

EffectLoop sceneEffects(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                        const SceneCamera& camera, SceneLayer& out) {
    EffectLoop loop;
    for (const EffectInstance& instance : layer.effects) {
        if (!instance.enabled || instance.effect == "oxle.rigging") continue;
        if (instance.effect == "oxle.duplicate") {
            if (!out.adjustment && out.kind != SceneKind::null && !solidObject(project, layer, te, &comp)) {
                // Points into layer.effects, so the returned loop must not outlive the layer or a
                // change to its effect list.
                loop.duplicates.push_back(&instance);
            }
            continue;
        }
        // An effect the catalogue does not know skips these tests and still becomes a scene
        // effect.
        if (const EffectDesc* d = findEffect(instance.effect)) {
            if (!d->isFilter || d->kind == EffectKind::Sound) continue;
            if (d->kind == EffectKind::ThreeD) {
                // On a 2D layer a 3D effect is passed over entirely; it never reaches out.effects.
                if (layer.threeD) apply3DEffect(instance, layer, te, out, loop.overrides);
                continue;
            }
        }
        out.effects.push_back(sceneEffect(project, comp, layer, instance, te, depth, camera, out));
    }
    return loop;
}

void groupMaskRuns(std::vector<SceneEffect>& effects) {
    std::size_t i = 0;
    while (i < effects.size()) {
        if (!isMask(effects[i])) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        for (; j < effects.size() && isMask(effects[j]); ++j) {
            // The copy is taken before the mark is set, so the children do not carry
            // "masks.@inRun". For masks A, B and C, then a blur, then mask D, A gets B and C as
            // children and D stays alone.
            effects[i].children.push_back(effects[j]);
            effects[j].params.emplace_back("masks.@inRun", Value{true});
        }
        // Continues after the whole run; stepping by one would make the second mask gather the
        // rest as well.
        i = j;
    }
}

void addGradeEffect(const Project& project, const CompData& comp, const Layer& layer, Time te, SceneLayer& out) {
    if (!grade::active(project, layer)) return;
    const grade::Grade g = grade::effective(layer);
    const FootageData* footage = project.footage(layer.source);
    const bool video = footage && footage->video;
    constexpr std::int64_t kVideoBitDepth = 10;  // video footage that does not say
    constexpr std::int64_t kStillBitDepth = 8;
    // The footage's own depth counts only for video: a video that gives 0 is taken as 10 bits,
    // while stills and layers without footage always use 8.
    const std::int64_t bitDepth = !video ? kStillBitDepth : footage->bitDepth > 0 ? footage->bitDepth : kVideoBitDepth;

    SceneEffect e = effectFrame(comp, layer, te, out);
    // The grade has no effect instance of its own, so it carries the layer's id.
    e.id = layer.id;
    e.effect = "oxle.grade";
    auto& p = e.params;
    p.emplace_back("grade.input", Value{grade::resolvedInput(project, layer, g)});
    p.emplace_back("grade.legal", Value{video && footage->legalRange});
    p.emplace_back("grade.bitDepth", Value{bitDepth});
    p.emplace_back("grade.exposure", Value{g.exposure});
    p.emplace_back("grade.contrast", Value{g.contrast});
    p.emplace_back("grade.pivot", Value{g.pivot});
    p.emplace_back("grade.saturation", Value{g.saturation});
    p.emplace_back("grade.hue", Value{g.hue});
    p.emplace_back("grade.blackPoint", Value{g.blackPoint});
    p.emplace_back("grade.whitePoint", Value{g.whitePoint});
    p.emplace_back("grade.temperature", Value{g.temperature});
    p.emplace_back("grade.tint", Value{g.tint});
    p.emplace_back("grade.toneMapping", Value{std::int64_t{g.toneMapping}});
    p.emplace_back("grade.warpHues", Value{std::int64_t{g.warpMesh.hues}});
    p.emplace_back("grade.warpRings", Value{std::int64_t{g.warpMesh.rings}});
    for (std::size_t i = 0; i < g.warp.size(); ++i) {
        const grade::WarpPoint& w = g.warp[i];
        // A point with no hue shift and a saturation factor of 1 changes nothing and is left out.
        // The index in the name tells which points remain: if only point 7 is moved, just warpH7
        // and warpS7 are added, so a reader must take a missing point as neutral.
        if (w.h == 0 && w.s == 1) continue;
        p.emplace_back("grade.warpH" + std::to_string(i), Value{w.h});
        p.emplace_back("grade.warpS" + std::to_string(i), Value{w.s});
    }
    const std::array<std::pair<const char*, const grade::Wheel*>, 4> wheels{
        {{"lift", &g.lift}, {"gamma", &g.gamma}, {"gain", &g.gain}, {"offset", &g.offset}}};
    for (const auto& [name, wheel] : wheels) {
        const std::string base = std::string("grade.") + name;
        p.emplace_back(base + "X", Value{wheel->x});
        p.emplace_back(base + "Y", Value{wheel->y});
        p.emplace_back(base + "M", Value{wheel->master});
    }
    out.effects.insert(out.effects.begin(), std::move(e));
}

}  // namespace oxle::core
