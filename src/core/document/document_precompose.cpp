// The document's edits that move layers between a composition and a nested
// composition: pre-composing chosen layers and dissolving a pre-composition
// layer back into copies of its composition's layers.
#include "core/document/document.h"

#include "core/eval/renderer_settings.h"

#include <algorithm>
#include <utility>

namespace oxle::core {

namespace {

// No keys, no enabled expression with text and no modifiers.
bool isStatic(const Property& p) {
    // An expression that is switched on but empty still counts as static.
    return p.keys.empty() && !(p.expressionEnabled && !p.expression.empty()) && p.modifiers.empty();
}

// Missing, or static and holding exactly the value.
bool missingOrStaticAt(const Layer& layer, std::string_view match, const Value& expected) {
    const Property* p = layer.transformProperty(match);
    return p == nullptr || (isStatic(*p) && p->value == expected);
}

// Whether the pre-composition layer places its contents exactly as the
// nested composition has them, so the dissolved layers need no carrier.
bool neutralPlacement(const Layer& layer) {
    if (layer.parent.value != 0 || layer.threeD) return false;
    const Property* anchor = layer.transformProperty("transform.anchorPoint");
    const Property* position = layer.transformProperty("transform.position");
    if (anchor != nullptr) {
        if (!isStatic(*anchor) || position == nullptr || !isStatic(*position)) return false;
        // With no scaling or rotation, a point moves by position minus anchor, so equal values
        // leave it in place. Both at (960, 540) is neutral; a position of (970, 540) would shift
        // the contents by 10.
        if (!(anchor->value == position->value)) return false;
    }
    if (position != nullptr && !isStatic(*position)) return false;
    if (!missingOrStaticAt(layer, "transform.scale", Value{Vec2{100, 100}})) return false;
    for (const char* match :
         {"transform.rotation", "transform.rotationX", "transform.rotationY", "transform.positionZ"}) {
        if (!missingOrStaticAt(layer, match, Value{0.0})) return false;
    }
    return true;
}

// What of the pre-composition layer the dissolved layers will not carry.
std::vector<std::string> dissolveNotes(const Layer& layer) {
    std::vector<std::string> notes;
    if (!layer.effects.empty()) notes.emplace_back("effects");
    if (const Property* opacity = layer.transformProperty("transform.opacity")) {
        const double* value = std::get_if<double>(&opacity->value);
        // Any animation is noted, even if it might stay at 100 throughout; a static opacity is
        // noted only below 100.
        if (!opacity->keys.empty() || (opacity->expressionEnabled && !opacity->expression.empty()) ||
            !opacity->modifiers.empty() || (value != nullptr && *value < 100.0)) {
            notes.emplace_back("opacity");
        }
    }
    if (layer.mode != BlendMode::Normal) notes.emplace_back("blend mode");
    if (layer.matte.value != 0) notes.emplace_back("track matte");
    if (layer.threeD) notes.emplace_back("3D");
    return notes;
}

}  // namespace

// Moves the chosen layers into a new composition and puts one layer showing it in their place.
// Returns an empty id, before anything is edited, if the composition or one of the layers is
// unknown or the list is empty.
ObjectId Document::precompose(ObjectId comp, const std::vector<ObjectId>& layers, std::string name) {
    const CompData* source = project.comp(comp);
    if (source == nullptr || layers.empty()) return ObjectId{};
    std::vector<std::pair<std::int32_t, ObjectId>> moved;
    for (const ObjectId id : layers) {
        const std::int32_t index = project.layerIndex(comp, id);
        if (index < 0) return ObjectId{};
        moved.emplace_back(index, id);
    }
    // Sorting by index restores the stacking order whatever order the caller used, and brings
    // repeats together so that they can be dropped. A request for C, A, A with A at 0 and C at 2
    // becomes A, C.
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    const auto isMoved = [&moved](ObjectId id) {
        return id.value != 0 &&
               std::any_of(moved.begin(), moved.end(), [id](const auto& pair) { return pair.second == id; });
    };

    AutoTransaction transaction(*this, "Pre-compose");

    // Cut the parents, mattes and links that would cross between the two compositions.
    const auto clearMatte = [this, comp](ObjectId id) {
        mutateLayer(comp, id, [](Layer& l) {
            l.matte = ObjectId{};
            return true;
        });
    };
    // The loop runs over a copy because the edits inside it change the composition's own layers.
    const std::vector<Layer> before = project.comp(comp)->layers;
    for (const Layer& l : before) {
        const bool inside = isMoved(l.id);
        if (l.link.value != 0 && inside != isMoved(l.link)) unlinkLayer(comp, l.id);
        if (inside) {
            if (l.parent.value != 0 && !isMoved(l.parent)) setLayerParent(comp, l.id, ObjectId{}, Time{});
            if (l.matte.value != 0 && !isMoved(l.matte)) clearMatte(l.id);
        } else {
            if (isMoved(l.parent)) setLayerParent(comp, l.id, ObjectId{}, Time{});
            if (isMoved(l.matte)) clearMatte(l.id);
        }
    }

    std::vector<std::pair<std::int32_t, Layer>> copies;
    // The copies are taken after the cuts, so that neither composition receives a reference into
    // the other.
    for (const auto& [index, id] : moved) copies.emplace_back(index, *project.layer(comp, id));

    const CompData& now = *project.comp(comp);
    const ObjectId nested = createComp(std::move(name), now.width, now.height, now.frameRate, now.duration,
                                       now.background, rendererEngine(now, Time{}), now.autoDuration);

    std::vector<ObjectId> ids;
    for (const auto& pair : moved) ids.push_back(pair.second);
    // Both functions hold their data by value, as they may run long after this call. Putting the
    // layers back in ascending order makes each saved index fit again: with B left over, A goes in
    // at 0 and C at 2, which gives A, B, C.
    record(Change{
        {},
        [comp, ids](Project& p) {
            if (CompData* c = p.comp(comp)) {
                std::erase_if(c->layers,
                              [&ids](const Layer& l) { return std::find(ids.begin(), ids.end(), l.id) != ids.end(); });
            }
        },
        [comp, copies](Project& p) {
            if (CompData* c = p.comp(comp)) {
                for (const auto& [index, layer] : copies) {
                    const auto at = std::min(static_cast<std::size_t>(index), c->layers.size());
                    c->layers.insert(c->layers.begin() + static_cast<std::ptrdiff_t>(at), layer);
                }
            }
        },
    });
    record(Change{
        {},
        [nested, copies](Project& p) {
            if (CompData* c = p.comp(nested)) {
                // The layers go in whole, ids included, so parents, mattes and links among them
                // still match.
                for (const auto& pair : copies) c->layers.push_back(pair.second);
            }
        },
        [nested](Project& p) {
            if (CompData* c = p.comp(nested)) c->layers.clear();
        },
    });
    // Nothing above the topmost moved layer was taken out, so its old index is still the right
    // place.
    addLayer(comp, nested, moved.front().first);
    return nested;
}

// Replaces the layer with copies of the nested layers and returns the ids of those that remain. On
// an early return the notes are left untouched.
std::vector<ObjectId> Document::dissolvePrecomp(ObjectId comp, ObjectId layer, std::vector<std::string>* notes) {
    const Layer* found = project.layer(comp, layer);
    if (found == nullptr || found->kind != LayerKind::Comp) return {};
    const CompData* nested = project.comp(found->source);
    if (nested == nullptr || nested->layers.empty()) return {};
    // Copied because the layer is read throughout the edits below, which can move it in memory.
    const Layer pre = *found;
    const ObjectId nestedId = pre.source;

    if (notes != nullptr) *notes = dissolveNotes(pre);
    const bool neutral = neutralPlacement(pre);

    AutoTransaction transaction(*this, "Dissolve Pre-comp");
    std::vector<Layer> copies = nested->layers;

    if (!neutral) {
        // A null layer takes over the placement. Copies that had no parent are attached to it; the
        // others follow through their own parents.
        const ObjectId carrier = addNullLayer(comp, pre.name, project.layerIndex(comp, layer));
        if (carrier.value != 0) {
            mutateLayer(comp, carrier, [&pre](Layer& l) {
                l.transform = pre.transform;
                l.parent = pre.parent;
                l.in = pre.in;
                l.out = pre.out;
                return true;
            });
            for (Layer& copy : copies) {
                if (copy.parent.value == 0) copy.parent = carrier;
            }
            // Layers that were children of the dissolved layer are handed to the carrier before
            // that layer is removed. They are collected first so that no edit happens while the
            // list is being walked.
            std::vector<ObjectId> children;
            for (const Layer& l : project.comp(comp)->layers) {
                if (l.parent == layer) children.push_back(l.id);
            }
            for (const ObjectId child : children) {
                mutateLayer(comp, child, [carrier](Layer& l) {
                    l.parent = carrier;
                    return true;
                });
            }
        }
    }

    // The index is looked up again, since adding the carrier may have shifted the layer.
    const std::vector<ObjectId> inserted = insertLayerCopies(comp, std::move(copies), project.layerIndex(comp, layer));
    std::vector<ObjectId> kept;
    for (const ObjectId id : inserted) {
        if (project.layer(comp, id) == nullptr) continue;
        // Nested times count from the dissolved layer's start. With a start of 2, a copy from 1 to
        // 4 moves to 3 to 6, and a layer shown from 3 to 5 then trims it to 3 to 5.
        shiftLayerTime(comp, id, pre.start);
        const Layer* placed = project.layer(comp, id);
        if (placed == nullptr) continue;
        const Time lo = std::max(placed->in, pre.in);
        const Time hi = std::min(placed->out, pre.out);
        // A copy that falls wholly outside the shown range was not visible through the layer, so
        // it is dropped.
        if (hi <= lo) {
            removeLayer(comp, id);
            continue;
        }
        if (placed->in < pre.in || placed->out > pre.out) setLayerInOut(comp, id, lo, hi);
        kept.push_back(id);
    }
    removeLayer(comp, layer);

    // This has to come after the layer is removed, or that layer would count as a use itself. The
    // nested composition is deleted only if no composition in the project still shows it.
    bool stillShown = false;
    for (const Item& item : project.items) {
        if (const CompData* c = std::get_if<CompData>(&item.data)) {
            for (const Layer& l : c->layers) {
                if (l.kind == LayerKind::Comp && l.source == nestedId) stillShown = true;
            }
        }
    }
    if (!stillShown) removeItem(nestedId);
    return kept;
}

}  // namespace oxle::core
