/*
 * Estimates how much memory document data holds, and builds, applies and measures patches between
 * two states of a layer. The size functions nest: an item list adds up its items, a composition
 * its layers, a layer its properties and effects, each adding what it holds beyond its own object
 * size. diffLayer picks the narrowest form that covers a change, from single properties up to two
 * full layers, and applyLayerPatch plays that patch in either direction. Both rely on the property
 * lists keeping their shape, because a changed property is stored by its list and index.
 */
#include "core/document/document_internal.h"

#include <variant>

namespace oxle::core::document_detail {

namespace {

// Short text usually lives inside the string object, which sizeof of the owner already counts, so
// a capacity up to sizeof(std::string) adds nothing. With a 32-byte string object, capacity 15
// gives 0 and capacity 40 gives 40.
std::size_t heap(const std::string& text) { return text.capacity() > sizeof(std::string) ? text.capacity() : 0; }

std::size_t heap(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return heap(*text);
    if (const auto* path = std::get_if<Path>(&value)) return path->v.capacity() * sizeof(PathVertex);
    return 0;
}

// Capacity rather than size is counted, so reserved but unused slots are included. The slots
// already cover each element's own size, hence the subtraction: capacity 4 with three 100-byte
// elements that each hold 20 bytes more gives 400 + 60 = 460.
template <typename T>
std::size_t listHeap(const std::vector<T>& list) {
    std::size_t bytes = list.capacity() * sizeof(T);
    for (const T& element : list) bytes += heldBytes(element) - sizeof(T);
    return bytes;
}

std::size_t held(const Keyframe& key) { return sizeof(Keyframe) + heap(key.v); }

std::size_t held(const Modifier& modifier) {
    return sizeof(Modifier) + heap(modifier.type) + listHeap(modifier.settings);
}

std::size_t held(const EffectInstance& effect) {
    return sizeof(EffectInstance) + heap(effect.effect) + heap(effect.name) + heap(effect.label) +
           listHeap(effect.params);
}

std::size_t held(const StyleRun& run) {
    const CharStyle& style = run.charStyle;
    return sizeof(StyleRun) + (style.font ? heap(*style.font) : 0) + (style.style ? heap(*style.style) : 0);
}

std::size_t held(const Marker&) { return sizeof(Marker); }
std::size_t held(const Time&) { return sizeof(Time); }

}  // namespace

std::size_t heldBytes(const Property& property) {
    std::size_t bytes = sizeof(Property) + heap(property.match) + heap(property.name) + heap(property.value) +
                        heap(property.expression) + property.keys.capacity() * sizeof(Keyframe) +
                        property.modifiers.capacity() * sizeof(Modifier);
    for (const Keyframe& key : property.keys) bytes += held(key) - sizeof(Keyframe);
    for (const Modifier& modifier : property.modifiers) bytes += held(modifier) - sizeof(Modifier);
    return bytes;
}

std::size_t heldBytes(const EffectInstance& effect) { return held(effect); }
std::size_t heldBytes(const StyleRun& run) { return held(run); }
std::size_t heldBytes(const Marker& marker) { return held(marker); }
std::size_t heldBytes(const Time& time) { return held(time); }

std::size_t heldBytes(const Layer& layer) {
    return sizeof(Layer) + heap(layer.name) + listHeap(layer.contents) + listHeap(layer.transform) +
           listHeap(layer.material) + listHeap(layer.effects) + listHeap(layer.spokenWords) +
           listHeap(layer.charStyles) + (layer.grade ? heap(layer.grade->input) : 0);
}

std::size_t heldBytes(const Item& item) {
    std::size_t bytes = sizeof(Item) + heap(item.name);
    if (const auto* comp = std::get_if<CompData>(&item.data)) {
        bytes += listHeap(comp->markers) + listHeap(comp->layers) + listHeap(comp->renderer);
    } else if (const auto* footage = std::get_if<FootageData>(&item.data)) {
        bytes += heap(footage->path) + heap(footage->colorProfile) + heap(footage->proxy) + heap(footage->proxyStamp);
    }
    return bytes;
}

// The result includes the vector object itself, unlike listHeap, which leaves that to the owner.
std::size_t heldBytes(const std::vector<Item>& items) {
    std::size_t bytes = sizeof(items) + items.capacity() * sizeof(Item);
    for (const Item& item : items) bytes += heldBytes(item) - sizeof(Item);
    return bytes;
}

namespace {

constexpr std::vector<Property> Layer::*kPatchedLists[] = {&Layer::contents, &Layer::transform, &Layer::material};

// The order matters too: the same properties in a different order are a different shape, since a
// patch finds them by index.
bool sameShape(const std::vector<Property>& a, const std::vector<Property>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].match != b[i].match) return false;
    }
    return true;
}

// Moves the patched lists and the effects out of the layer into `lists`, or
// back when `lists` holds them.
struct Lists {
    std::vector<Property> contents, transform, material;
    std::vector<EffectInstance> effects;
};

// Swapping copies no elements, and a second call with the same arguments puts everything back.
void swapLists(Layer& layer, Lists& lists) {
    layer.contents.swap(lists.contents);
    layer.transform.swap(lists.transform);
    layer.material.swap(lists.material);
    layer.effects.swap(lists.effects);
}

void setTiming(Layer& layer, const LayerPatch::Timing& timing) {
    layer.in = timing.in;
    layer.out = timing.out;
    layer.start = timing.start;
    layer.sourceIn = timing.sourceIn;
    layer.sourceOut = timing.sourceOut;
}

}  // namespace

// Takes `after` by value because its lists are swapped out and the remainder may be moved into the
// patch. Equal layers give a patch for which emptyPatch is true.
LayerPatch diffLayer(const Layer& before, Layer after) {
    LayerPatch patch;
    patch.layer = before.id;
    bool shapesKept = true;
    for (const auto list : kPatchedLists) shapesKept = shapesKept && sameShape(before.*list, after.*list);
    // With a property added, removed or reordered, indexes no longer match between the two states,
    // so both layers are stored complete.
    if (!shapesKept) {
        if (!(before == after)) {
            patch.whole = true;
            patch.restBefore = std::make_unique<Layer>(before);
            patch.restAfter = std::make_unique<Layer>(std::move(after));
        }
        return patch;
    }
    for (const auto list : kPatchedLists) {
        const std::vector<Property>& a = before.*list;
        const std::vector<Property>& b = after.*list;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!(a[i] == b[i])) patch.properties.push_back({list, i, a[i], b[i]});
        }
    }
    if (!(before.effects == after.effects)) {
        patch.effectsBefore = before.effects;
        patch.effectsAfter = after.effects;
    }
    // With the lists out of both layers, the comparisons below see only the other fields, and a
    // stored remainder carries no lists.
    Lists afterLists;
    swapLists(after, afterLists);
    Layer rest = before;
    Lists restLists;
    swapLists(rest, restLists);
    if (rest == after) return patch;
    const auto timingOf = [](const Layer& layer) {
        return LayerPatch::Timing{layer.in, layer.out, layer.start, layer.sourceIn, layer.sourceOut};
    };
    patch.timingBefore = timingOf(rest);
    patch.timingAfter = timingOf(after);
    // Gives the old remainder the new timing: if the two are now equal, timing was the only
    // difference. A changed in point alone stays a timing patch, while a changed in point and name
    // needs both remainders.
    setTiming(rest, *patch.timingAfter);
    if (!(rest == after)) {
        patch.timingBefore.reset();
        patch.timingAfter.reset();
        // The old timing must return before the remainder is stored, or undoing would restore the
        // new timing.
        setTiming(rest, timingOf(before));
        patch.restBefore = std::make_unique<Layer>(std::move(rest));
        patch.restAfter = std::make_unique<Layer>(std::move(after));
    }
    return patch;
}

// Checking the after side is enough, as diffLayer sets the before and after values together.
bool emptyPatch(const LayerPatch& patch) {
    return patch.properties.empty() && !patch.effectsAfter && !patch.timingAfter && !patch.restAfter;
}

void applyLayerPatch(Layer& layer, const LayerPatch& patch, bool forward) {
    const std::unique_ptr<Layer>& rest = forward ? patch.restAfter : patch.restBefore;
    if (rest) {
        if (patch.whole) {
            layer = *rest;
            return;
        }
        // The stored remainder has empty lists, so the layer's own are set aside during the
        // assignment and then swapped back; otherwise it would wipe them.
        Lists lists;
        swapLists(layer, lists);
        layer = *rest;
        swapLists(layer, lists);
    }
    if (patch.timingAfter) setTiming(layer, forward ? *patch.timingAfter : *patch.timingBefore);
    for (const LayerPatch::PropertyChange& change : patch.properties) {
        std::vector<Property>& list = layer.*change.list;
        if (change.index < list.size()) list[change.index] = forward ? change.after : change.before;
    }
    if (patch.effectsAfter) layer.effects = forward ? *patch.effectsAfter : *patch.effectsBefore;
}

std::size_t heldBytes(const LayerPatch& patch) {
    std::size_t bytes = sizeof(LayerPatch) + patch.properties.capacity() * sizeof(LayerPatch::PropertyChange);
    // The two Property objects of a change already lie inside PropertyChange, so only what they
    // hold beyond that is added.
    for (const LayerPatch::PropertyChange& change : patch.properties)
        bytes += heldBytes(change.before) + heldBytes(change.after) - 2 * sizeof(Property);
    if (patch.effectsAfter) bytes += listHeap(*patch.effectsBefore) + listHeap(*patch.effectsAfter);
    if (patch.restAfter) bytes += heldBytes(*patch.restBefore) + heldBytes(*patch.restAfter);
    return bytes;
}

}  // namespace oxle::core::document_detail
