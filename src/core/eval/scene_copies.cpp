/*
 * Evaluates a layer again at shifted times and attaches the results to a scene effect as inputs or
 * to the scene layer as copies. Both paths re-enter scene evaluation, so each sets a thread-local
 * guard around the call that keeps the inner evaluation from doing the same again. For inputs,
 * each offset the effect reads becomes a time, and the layer or the picture below it at that time
 * is stored under a name made from the offset. For copies, duplicatePlaces gives one list per
 * instance, and addCopies multiplies the lists together.
 */
#include "core/eval/scene_copies.h"

#include "core/eval/property_eval.h"
#include "core/eval/scene_eval.h"
#include "core/eval/scene_layer.h"
#include "core/eval/stop_motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace oxle::core {

namespace {

// Time offsets closer than this share one shifted layer; copies closer than
// this to the layer's own time draw the layer itself.
constexpr double kSameOffset = 1e-9;

Time shifted(Time te, double seconds) {
    // Rounding gives whole ticks, and the saturating sum holds a far offset at the end of the time
    // range instead of wrapping round.
    return saturatingAdd(te, roundTicks(seconds * static_cast<double>(kTicksPerSecond)));
}

// The time offsets in seconds an effect reads; empty when it reads none.
std::vector<double> offsetsOf(std::string_view effectId, const SceneEffect& e) {
    if (effectId == "oxle.stopMotion") {
        const double d = stop_motion::heldOffset(e);
        // With no offset the held picture is the present one, so no input is made and the reach
        // stays 0.
        if (d == 0) return {};
        return {d};
    }
    if (effectId == "oxle.dataMosh") {
        const datamosh::Planner& planner = datamosh::planner();
        if (!planner) return {};
        return planner(e);
    }
    if (const TemporalHook* hook = temporalHookFor(effectId)) return (*hook)(e);
    return {};
}

// How far, in the current layer's pixels, the held layer's box sticks out
// of the current layer's box.
double heldReach(const SceneLayer& current, const SceneLayer& held) {
    // Maps the held layer's pixels to the composition and from there back into the current layer's
    // pixels.
    const Mat3 n = current.matrix.inverted() * held.matrix;
    const std::array<Vec2, 4> corners{held.origin, Vec2{held.origin.x + held.size.x, held.origin.y},
                                      Vec2{held.origin.x, held.origin.y + held.size.y},
                                      Vec2{held.origin.x + held.size.x, held.origin.y + held.size.y}};
    // Starting at 0 makes a held box that lies wholly inside give 0. If both boxes are 100 wide
    // and the held one sits 30 to the right, its right corners map to x = 130 and the reach is 30.
    double reach = 0;
    for (const Vec2 corner : corners) {
        const Vec2 p = n.map(corner);
        reach = std::max({reach, current.origin.x - p.x, p.x - (current.origin.x + current.size.x),
                          current.origin.y - p.y, p.y - (current.origin.y + current.size.y)});
    }
    return reach;
}

// The picture below an adjustment layer at t: the layers under it, as one
// precomposed layer of the composition's size.
SceneLayer pictureBelow(const Project& project, const CompData& comp, const Layer& layer, Time t) {
    SceneLayer below;
    below.id = layer.id;
    below.kind = SceneKind::precomp;
    below.size = {static_cast<double>(comp.width), static_cast<double>(comp.height)};
    // evaluateUpTo starts its layers at depth 0 again, so the depth limit could not stop an
    // adjustment layer further down from asking for pictures of its own; the raised counter does.
    const ScopedThreadValue<int> nested(tNestedInputs, tNestedInputs + 1);
    below.precomp = std::make_shared<const SceneFrame>(evaluateUpTo(project, comp, t, nullptr, layer.id));
    return below;
}

}  // namespace

void addTemporalInputs(const Project& project, const CompData& comp, const Layer& layer, const EffectInstance& instance,
                       Time te, int depth, const SceneCamera& camera, const SceneLayer& out, SceneEffect& e) {
    const bool stopMotion = instance.effect == "oxle.stopMotion";
    const bool mosh = instance.effect == "oxle.dataMosh";
    if (!stopMotion && !mosh && !temporalHookFor(instance.effect)) return;
    // Leaving here also leaves out "stopMotion.@reach", which is added only after the loop.
    if (layer.threeD || depth >= kTemporalInputDepthLimit || tNestedInputs != 0) return;

    double reach = 0;
    for (const double d : offsetsOf(instance.effect, e)) {
        const Time at = shifted(te, d);
        const std::string name = temporalInputName(d);
        if (out.adjustment) {
            // This branch evaluates no second scene effect to take settings from, so the
            // parameters are evaluated directly at the other time.
            if (mosh) {
                for (const Property& p : instance.params) {
                    e.params.emplace_back(datamosh::settingAt(d, p.match), scopedValue(p, at));
                }
            }
            e.inputs.emplace_back(name, std::make_shared<const SceneLayer>(pictureBelow(project, comp, layer, at)));
            continue;
        }
        SceneLayer other = [&] {
            const ScopedThreadValue<int> nested(tNestedInputs, tNestedInputs + 1);
            return sceneLayer(project, comp, layer, at, depth + 1, camera);
        }();
        // The input shows the layer with only the effects before this one.
        const auto self = std::find_if(other.effects.begin(), other.effects.end(),
                                       [&](const SceneEffect& s) { return s.id == instance.id; });
        if (self != other.effects.end()) {
            // The settings have to be copied before the erase below, which destroys the effect
            // that self points to.
            if (mosh) {
                for (const auto& [param, value] : self->params) {
                    e.params.emplace_back(datamosh::settingAt(d, param), value);
                }
            }
            other.effects.erase(self, other.effects.end());
        }
        if (stopMotion) {
            // An empty held picture sticks out of nothing.
            if (other.kind != SceneKind::none) reach = std::max(reach, heldReach(out, other));
        } else {
            // Only the content comes from the other time; the placement is the present one, so a
            // moving layer lines up with itself. Stop Motion keeps the held placement instead and
            // reports through the reach how far it sticks out.
            other.matrix = out.matrix;
            other.world = out.world;
        }
        e.inputs.emplace_back(name, std::make_shared<const SceneLayer>(std::move(other)));
    }
    // Added even when no input was made, with the value 0 then.
    if (stopMotion) e.params.emplace_back("stopMotion.@reach", std::min(reach, kMaxHeldReach));
}

std::vector<std::vector<duplicate::Place>> duplicatePlaces(const CompData& comp,
                                                           const std::vector<const EffectInstance*>& duplicates,
                                                           Time te) {
    std::vector<std::vector<duplicate::Place>> lists;
    lists.reserve(duplicates.size());
    std::vector<std::pair<std::string, Value>> params;
    for (const EffectInstance* instance : duplicates) {
        params.clear();
        for (const Property& p : instance->params) params.emplace_back(p.match, scopedValue(p, te));
        // A list may be empty but still keeps its position, so lists and instances match by index.
        lists.push_back(duplicate::places(params, framesPerSecond(comp.frameRate)));
    }
    return lists;
}

void addCopies(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
               const SceneCamera& camera, const std::vector<std::vector<duplicate::Place>>& lists, SceneLayer& out) {
    // Without the first test, a layer with no Duplicate effect would still get one copy from the
    // starting entry below.
    if (lists.empty() || tInCopy) return;

    struct Combined {
        Affine2 affine;
        double opacity = 1;
        double timeOffset = 0;
        bool tinted = false;
        Color tint{0, 0, 0, 1};
        std::int32_t blend = 0;
    };
    constexpr std::size_t kMaxCopies = duplicate::kMaxCopies;
    // One neutral entry to multiply the first list with. An empty list leaves nothing in `next`,
    // so a single instance without places removes all copies.
    std::vector<Combined> current(1);
    std::vector<Combined> next;
    for (const std::vector<duplicate::Place>& list : lists) {
        next.clear();
        // The later list is the outer loop: lists of 3 and 2 places give 6 copies, the first three
        // under place 0 of the second list, the next three under place 1.
        for (const duplicate::Place& p : list) {
            for (const Combined& q : current) {
                // This leaves only the inner loop; the outer one runs on but adds nothing more,
                // since the list stays full.
                if (next.size() >= kMaxCopies) break;
                Combined r;
                // The right-hand matrix acts first, so the earlier place is applied before the
                // later one. Opacities multiply (0.5 and 0.5 give 0.25) and time offsets add up.
                r.affine = p.matrix * q.affine;
                r.opacity = p.opacity * q.opacity;
                r.timeOffset = q.timeOffset + p.timeOffset;
                r.tinted = p.tinted || q.tinted;
                // The later tint replaces the earlier one rather than mixing with it, and the
                // blend mode always comes from the same place as the tint.
                r.tint = p.tinted ? p.tint : q.tint;
                r.blend = p.tinted ? p.blend : q.blend;
                next.push_back(r);
            }
        }
        current.swap(next);
    }

    std::vector<std::pair<double, std::shared_ptr<const SceneLayer>>> shiftedLayers;
    // Evaluates the layer once for each distinct offset; copies with the same offset share the
    // result through the pointer.
    const auto shiftedLayer = [&](double offset) {
        for (const auto& [at, shiftedOne] : shiftedLayers) {
            if (std::abs(at - offset) <= kSameOffset) return shiftedOne;
        }
        SceneLayer s = [&] {
            // The layer evaluated here has the same Duplicate effects; without the guard it would
            // start making copies in turn.
            const ScopedThreadValue<bool> inCopy(tInCopy, true);
            return sceneLayer(project, comp, layer, shifted(te, offset), depth + 1, camera);
        }();
        s.effects.clear();
        s.matte.reset();
        auto shared = std::make_shared<const SceneLayer>(std::move(s));
        shiftedLayers.emplace_back(offset, shared);
        return shared;
    };

    constexpr double kMinOpacity = 0.000001;
    out.copies.reserve(out.copies.size() + current.size());
    for (const Combined& c : current) {
        SceneCopy copy;
        copy.place = toMat3(c.affine);
        copy.opacity = c.opacity;
        copy.tinted = c.tinted;
        copy.tint = c.tint;
        copy.blend = c.blend;
        // Beyond the depth limit the time offset is dropped but the copy stays, showing the layer
        // at its own time.
        if (std::abs(c.timeOffset) <= kSameOffset || depth > kShiftedCopyDepth) {
            out.copies.push_back(std::move(copy));
            continue;
        }
        std::shared_ptr<const SceneLayer> source = shiftedLayer(c.timeOffset);
        if (source->kind == SceneKind::none) continue;
        if (!out.threeD && !source->threeD) {
            // The place acts in the source's pixels, then the source's placement, then the inverse
            // of the present one, so applying out.matrix afterwards leaves source->matrix * place.
            // A layer at x = 100 now and at 60 then gives a shift of -40.
            copy.place = out.matrix.inverted() * source->matrix * copy.place;
        }
        // Expresses the source's opacity relative to the layer's present one: 0.4 against 0.8
        // gives a factor of 0.5. The clamp keeps a source that was more opaque from raising the
        // copy's opacity, and kMinOpacity avoids dividing by zero.
        copy.opacity *= std::clamp(source->opacity / std::max(out.opacity, kMinOpacity), 0.0, 1.0);
        copy.source = std::move(source);
        out.copies.push_back(std::move(copy));
    }
}

}  // namespace oxle::core
