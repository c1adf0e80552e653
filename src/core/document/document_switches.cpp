// The document's edits of a layer as a whole: its switches, track matte,
// link partner, place in the stack and removal.
#include "core/document/document.h"

#include "core/document/document_internal.h"
#include "core/eval/comp_helpers.h"
#include "core/model/layer_kinds.h"
#include "core/eval/layer_size.h"
#include "core/eval/layer_transform.h"
#include "core/model/physics_model.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace oxle::core {

namespace {

// Takes the layer at i out of the stack and puts it back at j (at most at
// the end); nothing when i is past the end.
void moveWithin(std::vector<Layer>& layers, std::size_t from, std::size_t to) {
    if (from >= layers.size()) return;
    Layer moved = std::move(layers[from]);
    layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(from));
    // The target is clamped after the erase, so it counts places in the list without the moved
    // layer. With A B C D, moving 0 to 2 leaves B C D and then gives B C A D, so the layer ends at
    // index 2 of the full list.
    const std::size_t at = std::min(to, layers.size());
    layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
}

// Puts the layers in the order of the ids: the listed layers first, in the
// listed order, then any others in their present order. Ids without a layer
// are passed over.
void setLayerOrder(std::vector<Layer>& layers, const std::vector<ObjectId>& order) {
    std::unordered_map<std::uint64_t, std::size_t> at;
    at.reserve(layers.size());
    // If two layers shared an id, try_emplace would keep the first one's index, and the later one
    // would be appended by the last loop.
    for (std::size_t i = 0; i < layers.size(); ++i) at.try_emplace(layers[i].id.value, i);
    std::vector<bool> taken(layers.size(), false);
    std::vector<Layer> sorted;
    sorted.reserve(layers.size());
    for (const ObjectId id : order) {
        const auto it = at.find(id.value);
        // An id listed twice must be passed over the second time, because its layer has already
        // been moved out and just an emptied shell is left in its place.
        if (it == at.end() || taken[it->second]) continue;
        taken[it->second] = true;
        sorted.push_back(std::move(layers[it->second]));
    }
    // Layers not named in the order are kept rather than lost. Layers A B C D with the order C A
    // become C A B D.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!taken[i]) sorted.push_back(std::move(layers[i]));
    }
    layers = std::move(sorted);
}

// v within lo..hi; a NaN length or curve counts as 0 rather than being stored.
double clampOrZero(double v, double lo, double hi) {
    // The NaN test has to come first: comparisons with NaN are false, so std::clamp would hand it
    // back unchanged.
    if (std::isnan(v)) v = 0;
    // std::clamp needs an upper bound that is not below the lower one, so hi is raised to lo when
    // a caller's range comes out negative.
    return std::clamp(v, lo, std::max(lo, hi));
}

}  // namespace

// Removal first clears what points at the layer (children, matte users, link partner) and then
// records taking the layer itself out, all inside one transaction. Joint lines are dealt with
// last, once the layer is gone.
bool Document::removeLayer(ObjectId comp, ObjectId layer) {
    if (project.layerIndex(comp, layer) < 0) return false;
    AutoTransaction transaction(*this, "Delete Layer");
    // Both ids are read now because the joint step at the end needs them after the layer has left
    // the comp.
    const ObjectId lineOf = project.layer(comp, layer)->lineOf;
    const ObjectId lineEffect = project.layer(comp, layer)->lineEffect;

    // The ids are collected first and the edits made afterwards, so that the list of layers is not
    // edited while it is being walked.
    std::vector<ObjectId> children;
    std::vector<ObjectId> matteUsers;
    for (const Layer& other : project.comp(comp)->layers) {
        if (other.parent == layer) children.push_back(other.id);
        if (other.matte == layer) matteUsers.push_back(other.id);
    }
    for (const ObjectId child : children) setLayerParent(comp, child, ObjectId{}, Time{});
    for (const ObjectId user : matteUsers) {
        // Just the matte id is cleared here; the user's matteMode and its visibility stay as they
        // are.
        mutateLayer(comp, user, [](Layer& l) {
            l.matte = ObjectId{};
            return true;
        });
    }
    unlinkLayer(comp, layer);

    // Index and copy are taken after the unlinking, so the saved layer no longer carries a link.
    // Taken earlier, it would bring back a link that its partner had already dropped.
    const std::int32_t index = project.layerIndex(comp, layer);
    Layer saved = *project.layer(comp, layer);
    // The size must be measured before the copy is moved into the undo function below.
    const std::size_t bytes = document_detail::heldBytes(saved);
    record(Change{
        {},
        [comp, layer](Project& p) {
            // The layer is found by id, so this does not depend on the index it had when the step
            // was made.
            if (CompData* c = p.comp(comp)) std::erase_if(c->layers, [layer](const Layer& l) { return l.id == layer; });
        },
        [comp, index, saved = std::move(saved)](Project& p) {
            CompData* c = p.comp(comp);
            if (!c) return;
            // The old index is limited to the present length, so the insertion point is valid even
            // in a shorter list. The saved layer is copied in rather than moved, which lets the
            // undo run again after a redo.
            const std::size_t at = std::min(static_cast<std::size_t>(index), c->layers.size());
            c->layers.insert(c->layers.begin() + static_cast<std::ptrdiff_t>(at), saved);
        },
        bytes,
    });

    // A deleted joint line switches its joint's line off, so that the line
    // is not laid out again.
    if (!syncingJoints && lineOf != ObjectId{}) {
        // The owner, its effect or the joint's names may be absent; each lookup then yields null
        // and the switch is left alone.
        const Layer* owner = project.layer(comp, lineOf);
        const EffectInstance* joint = owner ? owner->effect(lineEffect) : nullptr;
        const physics::JointNames* names = joint ? physics::jointNames(joint->effect) : nullptr;
        if (names && names->line) {
            // The flag is up just while the switch is written. A removeLayer call that arrives
            // while it is set skips both the switch and the syncing of joint lines, which keeps
            // the two from setting each other off.
            syncingJoints = true;
            setValue(PropertyRef{comp, lineOf, lineEffect, names->line}, Value{std::int64_t{0}}, Time{});
            syncingJoints = false;
        }
    }
    // Joint lines follow the layers they join; a removed end drops its line.
    if (!syncingJoints) syncJointLines(comp);
    return true;
}

bool Document::unlinkLayer(ObjectId comp, ObjectId layer) {
    const Layer* current = project.layer(comp, layer);
    if (!current || current->link == ObjectId{}) return false;
    // The partner's id is copied before the first edit, since that edit clears the very field it
    // is read from.
    const ObjectId partner = current->link;
    AutoTransaction transaction(*this, "Unlink Layers");
    mutateLayer(comp, layer, [](Layer& l) {
        l.link = ObjectId{};
        return true;
    });
    // The partner is cleared only if it points back at this layer. If it names a third layer, that
    // link is left as it is.
    mutateLayer(comp, partner, [layer](Layer& l) {
        if (l.link == layer) l.link = ObjectId{};
        return true;
    });
    return true;
}

bool Document::linkLayers(ObjectId comp, ObjectId a, ObjectId b) {
    if (a == b || !project.layer(comp, a) || !project.layer(comp, b)) return false;
    AutoTransaction transaction(*this, "Link Layers");
    // Old pairs are dissolved on both sides first. With A linked to C and B to D, linking A and B
    // frees C and D, so neither keeps a one-sided link. If A and B are already a pair, the first
    // call frees both and the second does nothing.
    unlinkLayer(comp, a);
    unlinkLayer(comp, b);
    mutateLayer(comp, a, [b](Layer& l) {
        l.link = b;
        return true;
    });
    mutateLayer(comp, b, [a](Layer& l) {
        l.link = a;
        return true;
    });
    return true;
}

bool Document::setLayerFade(ObjectId comp, ObjectId layer, bool sound, LayerFade fade) {
    const Layer* current = project.layer(comp, layer);
    if (!current) return false;
    // The fade lengths are in seconds and limited by the layer's own span; a span that comes out
    // negative counts as 0.
    const double length = std::max(toSeconds(current->out - current->in), 0.0);
    fade.inLength = clampOrZero(fade.inLength, 0, length);
    // The fade in is limited first and the fade out gets what is left, so the two never overlap.
    // On a 5 second layer, an in of 4 and an out of 3 are stored as 4 and 1.
    fade.outLength = clampOrZero(fade.outLength, 0, length - fade.inLength);
    fade.inCurve = clampOrZero(fade.inCurve, -1, 1);
    fade.outCurve = clampOrZero(fade.outCurve, -1, 1);

    AutoTransaction transaction(*this, "Fade");
    return mutateLayer(comp, layer, [sound, fade](Layer& l) {
        LayerFade& target = sound ? l.soundFade : l.pictureFade;
        // The comparison uses the limited values, so asking for a fade that is too long a second
        // time changes nothing and the callback reports false.
        if (target == fade) return false;
        target = fade;
        return true;
    });
}

bool Document::setLayerBlendMode(ObjectId comp, ObjectId layer, BlendMode mode) {
    AutoTransaction transaction(*this, "Layer Mode");
    // The present mode is not compared, so the callback reports success for a layer that already
    // has this mode. setLayersBlendMode therefore counts such layers too.
    return mutateLayer(comp, layer, [mode](Layer& l) {
        l.mode = mode;
        return true;
    });
}

int Document::setLayersBlendMode(ObjectId comp, const std::vector<ObjectId>& layers, BlendMode mode) {
    // This transaction spans the ones that setLayerBlendMode opens for each layer.
    AutoTransaction transaction(*this, "Layer Mode");
    int count = 0;
    for (const ObjectId layer : layers) count += setLayerBlendMode(comp, layer, mode) ? 1 : 0;
    return count;
}

bool Document::setLayerAudioEnabled(ObjectId comp, ObjectId layer, bool on) {
    AutoTransaction transaction(*this, on ? "Audio On" : "Audio Off");
    return mutateLayer(comp, layer, [on](Layer& l) {
        if (l.audio == on) return false;
        l.audio = on;
        return true;
    });
}

bool Document::setLayerAdjustment(ObjectId comp, ObjectId layer, bool on) {
    AutoTransaction transaction(*this, "Adjustment Layer");
    return mutateLayer(comp, layer, [on](Layer& l) {
        // Cameras and lights are refused in both directions, as is a layer that already has the
        // wanted state.
        if (l.adjustment == on || isCameraOrLight(l.kind)) return false;
        l.adjustment = on;
        // A layer is not both adjustment and 3D: switching adjustment on takes 3D away, while
        // setLayerThreeD refuses to switch 3D on for an adjustment layer.
        if (on) l.threeD = false;
        return true;
    });
}

bool Document::setLayerThreeD(ObjectId comp, ObjectId layer, bool on, Time t) {
    const Layer* current = project.layer(comp, layer);
    if (!current) return false;
    if (on && current->adjustment) return false;
    if (!on && alwaysThreeD(current->kind)) return false;
    // Layers under physics and joint lines stay flat. Only switching on is refused, so switching
    // off still gets through.
    if (on && (current->physics || current->lineOf != ObjectId{})) return false;

    AutoTransaction transaction(*this, on ? "3D Layer" : "2D Layer");
    // The flat placement before the switch, so that the layer can be shown
    // where it was when it goes 3D.
    const Mat3 place = layerFlatPlace(project, comp, layer, t);
    return mutateLayer(comp, layer, [on, place](Layer& l) {
        // The placement is stored only on the way from flat to 3D. Switching on a layer that is
        // already 3D must not overwrite the placement it holds.
        if (on && !l.threeD) l.bakedPlace = place;
        // Both branches leave threeD equal to on; switching off also drops the stored placement if
        // there is one.
        if (on || !l.bakedPlace) {
            l.threeD = on;
        } else {
            l.bakedPlace.reset();
            l.threeD = false;
        }
        return true;
    });
}

bool Document::setLayerPhysics(ObjectId comp, ObjectId layer, bool on) {
    const Layer* current = project.layer(comp, layer);
    if (!current || current->physics == on) return false;
    // A joint line's physics switch can change only while joints are being synced, so a direct
    // call on such a layer is refused.
    if (current->lineOf != ObjectId{} && !syncingJoints) return false;
    AutoTransaction transaction(*this, on ? "Physics On" : "Physics Off");
    return mutateLayer(comp, layer, [this, on](Layer& l) {
        // This runs inside the callback, before the switch, so that what it does to the layer is
        // part of the same edit.
        if (on) ensureSvgGeometry(project, l);
        l.physics = on;
        return true;
    });
}

bool Document::setLayerMatte(ObjectId comp, ObjectId layer, ObjectId matte, MatteMode mode, Time /*t*/) {
    if (layer == matte) return false;
    // An empty matte id means removal. It skips the checks below, as there is no source layer to
    // look up.
    const bool removing = matte == ObjectId{};
    if (!removing) {
        const Layer* target = project.layer(comp, layer);
        const Layer* source = project.layer(comp, matte);
        if (!target || !source || !hasMattePicture(project, *target) || !hasMattePicture(project, *source))
            return false;
    }
    AutoTransaction transaction(*this, removing ? "Remove Track Matte" : "Track Matte");
    const bool set = mutateLayer(comp, layer, [matte, mode](Layer& l) {
        l.matte = matte;
        l.matteMode = mode;
        return true;
    });
    // A layer serving as a matte is not drawn itself.
    if (set && !removing) setLayerVisible(comp, matte, false);
    return set;
}

// Leaving out matte or mode keeps each layer's own value, whereas an empty matte id removes the
// matte. Giving just a mode thus changes how each layer uses the matte it already has.
int Document::setLayersMatte(ObjectId comp, const std::vector<ObjectId>& layers, std::optional<ObjectId> matte,
                             std::optional<MatteMode> mode, Time t) {
    const bool removing = matte && *matte == ObjectId{};
    AutoTransaction transaction(*this, removing ? "Remove Track Matte" : "Track Matte");
    int count = 0;
    for (const ObjectId layer : layers) {
        const Layer* current = project.layer(comp, layer);
        if (!current) continue;
        // The matte layer may itself be among the listed layers; it is passed over while the
        // others receive it.
        if (matte && *matte == layer) continue;
        // A layer without a matte yields an empty id here when matte is left out, so setLayerMatte
        // takes its removal path and stores just the mode.
        const ObjectId useMatte = matte ? *matte : current->matte;
        const MatteMode useMode = mode ? *mode : current->matteMode;
        count += setLayerMatte(comp, layer, useMatte, useMode, t) ? 1 : 0;
    }
    return count;
}

bool Document::setLayerVisible(ObjectId comp, ObjectId layer, bool on) {
    AutoTransaction transaction(*this, on ? "Show Layer" : "Hide Layer");
    return mutateLayer(comp, layer, [on](Layer& l) {
        l.visible = on;
        return true;
    });
}

bool Document::moveLayer(ObjectId comp, ObjectId layer, int index) {
    const std::int32_t from = project.layerIndex(comp, layer);
    if (from < 0) return false;
    const int last = static_cast<int>(project.comp(comp)->layers.size()) - 1;
    const int to = std::clamp(index, 0, last);
    // A layer already in place counts as success, but no step is recorded.
    if (to == from) return true;
    AutoTransaction transaction(*this, "Move Layer");
    const auto i = static_cast<std::size_t>(from);
    const auto j = static_cast<std::size_t>(to);
    // The undo is the same move with the indices swapped, which works because moveWithin puts the
    // layer at exactly the index it is given: 1 to 3 is undone by 3 to 1.
    record(Change{
        {},
        [comp, i, j](Project& p) {
            if (CompData* c = p.comp(comp)) moveWithin(c->layers, i, j);
        },
        [comp, i, j](Project& p) {
            if (CompData* c = p.comp(comp)) moveWithin(c->layers, j, i);
        },
    });
    return true;
}

bool Document::moveLayers(ObjectId comp, const std::vector<ObjectId>& layers, int index) {
    const CompData* data = project.comp(comp);
    if (!data || data->layers.empty()) return false;

    // The set drops repeated ids, and ids that are not in this comp simply match nothing below.
    std::unordered_set<std::uint64_t> chosen;
    for (const ObjectId id : layers) chosen.insert(id.value);
    std::vector<ObjectId> before;
    std::vector<ObjectId> moved;
    std::vector<ObjectId> rest;
    std::size_t restAbove = 0;
    before.reserve(data->layers.size());
    for (std::size_t i = 0; i < data->layers.size(); ++i) {
        const ObjectId id = data->layers[i].id;
        before.push_back(id);
        // The moved layers are gathered in stack order, whatever order the caller listed them in.
        if (chosen.contains(id.value)) {
            moved.push_back(id);
        } else {
            rest.push_back(id);
            // The index refers to the stack before the move, so it is translated into a number of
            // unmoved layers above it. For A B C D E with B and D moved to 3, A and C lie above,
            // giving A C B D E. A negative index means the top, one past the end the bottom.
            if (static_cast<std::int64_t>(i) < index) ++restAbove;
        }
    }
    if (moved.empty()) return false;

    std::vector<ObjectId> order(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(restAbove));
    order.insert(order.end(), moved.begin(), moved.end());
    order.insert(order.end(), rest.begin() + static_cast<std::ptrdiff_t>(restAbove), rest.end());

    if (order == before) return true;
    // One change sets the whole order, and its undo the order before.
    AutoTransaction transaction(*this, moved.size() == 1 ? "Move Layer" : "Move Layers");
    // Both id lists are counted, and this has to happen before order is moved into the change.
    const std::size_t bytes = 2 * order.size() * sizeof(ObjectId);
    record(Change{
        {},
        [comp, order = std::move(order)](Project& p) {
            if (CompData* c = p.comp(comp)) setLayerOrder(c->layers, order);
        },
        [comp, before = std::move(before)](Project& p) {
            if (CompData* c = p.comp(comp)) setLayerOrder(c->layers, before);
        },
        bytes,
    });
    return true;
}

bool Document::renameLayer(ObjectId comp, ObjectId layer, std::string name) {
    AutoTransaction transaction(*this, "Rename Layer");
    // The name is moved into the layer, so the callback can deliver it just once.
    return mutateLayer(comp, layer, [&name](Layer& l) {
        l.name = std::move(name);
        return true;
    });
}

}  // namespace oxle::core
