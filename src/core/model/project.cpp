/*
 * Finds records in a project and derives a composition's time spans. Const and non-const lookups
 * forward to shared templates: items and layers go through an IdIndex, while properties and
 * effects are found by scanning their list. resolve builds on these to turn a PropertyRef into a
 * property. IdIndex treats its positions as hints that are checked against the list before use,
 * with a lock around its map. The time functions near the end read layer spans and the frame rate.
 */
#include "core/model/project.h"

#include "core/model/modifier_settings.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace oxle::core {

namespace {

// Ticks multiplied by a frame rate can exceed 64 bits, so autoDurationOf computes in 128;
// __extension__ quiets pedantic warnings about the non-standard type.
__extension__ using Int128 = __int128;

// The first element of a list whose `match` equals the name, or null; const
// in, const out.
template <typename List>
auto findMatch(List& list, std::string_view match) -> decltype(list.data()) {
    for (auto& element : list) {
        if (element.match == match) return &element;
    }
    return nullptr;
}

template <typename List>
auto findId(List& list, ObjectId id) -> decltype(list.data()) {
    for (auto& element : list) {
        if (element.id == id) return &element;
    }
    return nullptr;
}

// The first element with the id through the list's cache, or null.
template <typename List>
auto findIndexed(const IdIndex& index, List& list, ObjectId id) -> decltype(list.data()) {
    // The index must be the one kept beside this list. Its cache members are mutable, so the
    // lookup also works through a const project.
    const std::size_t at = index.find(list, id);
    return at == IdIndex::npos ? nullptr : &list[at];
}

// T, const when P is.
template <typename P, typename T>
using Like = std::conditional_t<std::is_const_v<P>, const T, T>;

template <typename P>
Like<P, CompData>* compIn(P& project, ObjectId id) {
    auto* item = findIndexed(project.itemIndex, project.items, id);
    return item ? std::get_if<CompData>(&item->data) : nullptr;
}

template <typename P>
Like<P, Layer>* layerIn(P& project, ObjectId comp, ObjectId layer) {
    auto* data = compIn(project, comp);
    return data ? findIndexed(data->layerIndex, data->layers, layer) : nullptr;
}

template <typename P>
Like<P, Property>* resolveIn(P& project, const PropertyRef& ref) {
    using Prop = Like<P, Property>;
    std::string_view base;
    std::size_t index = 0;
    std::string_view setting;
    // A modifier setting is found in two steps: the base name is resolved to its property in the
    // same composition, layer and effect, then the index picks the modifier. For
    // "transform.position#1/x" that is modifiers[1] and its setting "x"; an index past the end
    // gives null.
    if (splitModifierSettingRef(ref.name, base, index, setting)) {
        PropertyRef baseRef{ref.comp, ref.layer, ref.effect, std::string(base)};
        Prop* property = resolveIn(project, baseRef);
        if (!property || index >= property->modifiers.size()) return nullptr;
        return property->modifiers[index].setting(setting);
    }
    if (ref.layer != ObjectId{}) {
        auto* layer = layerIn(project, ref.comp, ref.layer);
        if (!layer) return nullptr;
        if (ref.effect != ObjectId{}) {
            auto* effect = findId(layer->effects, ref.effect);
            return effect ? findMatch(effect->params, ref.name) : nullptr;
        }
        // The lists are searched in a fixed order, so a name present in both transform and
        // contents resolves to transform.
        if (Prop* p = findMatch(layer->transform, ref.name)) return p;
        if (Prop* p = findMatch(layer->contents, ref.name)) return p;
        return findMatch(layer->material, ref.name);
    }
    auto* comp = compIn(project, ref.comp);
    // An effect id without a layer addresses nothing, so it gives null instead of falling back to
    // the renderer list.
    if (!comp || ref.effect != ObjectId{}) return nullptr;
    return findMatch(comp->renderer, ref.name);
}

Time lastContentOut(const CompData& comp) {
    Time end;
    for (const Layer& layer : comp.layers) {
        if (!isCameraOrLight(layer.kind)) end = std::max(end, layer.out);
    }
    return end;
}

// Floor division of 128-bit integers; the divisor is positive.
Int128 floorDiv(Int128 a, Int128 b) {
    // C++ division rounds toward zero, so a negative inexact quotient is one too high: -7 / 3
    // gives -2 and becomes -3.
    Int128 q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

}  // namespace

Property makeProperty(std::string match, std::string_view label, Value value, std::optional<double> min,
                      std::optional<double> max) {
    Property p;
    p.match = std::move(match);
    p.name = std::string(label);
    p.value = std::move(value);
    p.min = min;
    p.max = max;
    return p;
}

const Property* Modifier::setting(std::string_view match) const { return findMatch(settings, match); }
Property* Modifier::setting(std::string_view match) { return findMatch(settings, match); }

const Property* EffectInstance::param(std::string_view match) const { return findMatch(params, match); }
Property* EffectInstance::param(std::string_view match) { return findMatch(params, match); }

const Property* Layer::transformProperty(std::string_view match) const { return findMatch(transform, match); }
Property* Layer::transformProperty(std::string_view match) { return findMatch(transform, match); }
const Property* Layer::contentsProperty(std::string_view match) const { return findMatch(contents, match); }
Property* Layer::contentsProperty(std::string_view match) { return findMatch(contents, match); }
const Property* Layer::materialProperty(std::string_view match) const { return findMatch(material, match); }
const EffectInstance* Layer::effect(ObjectId effectId) const { return findId(effects, effectId); }
EffectInstance* Layer::effect(ObjectId effectId) { return findId(effects, effectId); }

// A vector copies its copyable elements on growth when their move may throw, which here would copy
// whole compositions. IdIndex holds a mutex, so its hand-written noexcept moves are needed to keep
// this true.
static_assert(std::is_nothrow_move_constructible_v<Item> && std::is_nothrow_move_assignable_v<Item>,
              "lists of items and layers must move, not copy, when they grow");
static_assert(std::is_nothrow_move_constructible_v<Layer>);

// A cache that cannot be copied (out of memory) starts empty: it is only a cache.
IdIndex& IdIndex::operator=(const IdIndex& other) noexcept {
    // Locking the same mutex twice is undefined, so self-assignment must leave before the lock.
    // scoped_lock takes both without deadlock when two threads assign in opposite directions.
    if (this == &other) return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    try {
        positions_ = other.positions_;
        indexed_ = other.indexed_;
        latest_.store(other.latest_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    } catch (...) {
        positions_.clear();
        indexed_ = 0;
        latest_.store(npos, std::memory_order_relaxed);
    }
    return *this;
}

IdIndex& IdIndex::operator=(IdIndex&& other) noexcept {
    if (this == &other) return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    // After the swap the other cache holds this one's old entries; clearing it and setting its
    // indexed_ to 0 makes its next locked lookup take its list in from the front.
    positions_.swap(other.positions_);
    indexed_ = other.indexed_;
    latest_.store(other.latest_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.positions_.clear();
    other.indexed_ = 0;
    other.latest_.store(npos, std::memory_order_relaxed);
    return *this;
}

std::size_t IdIndex::find(const std::vector<Item>& list, ObjectId id) const { return locate(list, id); }
std::size_t IdIndex::find(const std::vector<Layer>& list, ObjectId id) const { return locate(list, id); }

template <typename List>
std::size_t IdIndex::locate(const List& list, ObjectId target) const {
    // Properties of one layer are read one after another: most lookups ask
    // for the record of the one before.
    const std::size_t latest = latest_.load(std::memory_order_relaxed);
    // The hint may be stale or come from a longer list, so it is bounds-checked and compared with
    // the record; that is why relaxed ordering is enough.
    if (latest < list.size() && list[latest].id == target) return latest;
    const std::size_t found = locateLocked(list, target);
    if (found != npos) latest_.store(found, std::memory_order_relaxed);
    return found;
}

template <typename List>
std::size_t IdIndex::locateLocked(const List& list, ObjectId target) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t size = list.size();
    const std::uint64_t id = target.value;
    const auto idAt = [&list](std::size_t i) { return list[i].id.value; };
    const auto holds = [&](std::size_t at) { return at < size && idAt(at) == id; };
    const auto rebuild = [&] {
        positions_.clear();
        positions_.reserve(size);
        for (std::size_t j = 0; j < size; ++j) positions_.try_emplace(idAt(j), j);
        indexed_ = size;
    };
    // A shorter list lost entries; entries added at the end are taken in,
    // unless one of them was already known at another place: then the list
    // had an entry put in before its end, which shifted the rest.
    if (size < indexed_) {
        rebuild();
    } else {
        for (; indexed_ < size; ++indexed_) {
            const std::uint64_t added = idAt(indexed_);
            const auto [it, inserted] = positions_.try_emplace(added, indexed_);
            // A known id counts as a shift unless its old position still holds it, which is a
            // plain repeat. With ids 5, 6, 7 cached and 9 put in front, position 3 holds 7, cached
            // at 2 where 6 now stands, so the cache is rebuilt.
            if (!inserted && !(it->second < size && idAt(it->second) == added)) {
                rebuild();
                break;
            }
        }
    }
    if (const auto it = positions_.find(id); it != positions_.end() && holds(it->second)) return it->second;
    // The list was reordered or edited in place: search it, and rebuild the
    // cache when the id is there after all.
    for (std::size_t i = 0; i < size; ++i) {
        // Reached, for example, after two layers swap places, which leaves the length unchanged.
        // An id that is absent costs a full scan and causes no rebuild here.
        if (idAt(i) != id) continue;
        rebuild();
        return i;
    }
    return npos;
}

const Layer* CompData::layer(ObjectId id) const { return findIndexed(layerIndex, layers, id); }
Layer* CompData::layer(ObjectId id) { return findIndexed(layerIndex, layers, id); }

const Item* Project::item(ObjectId id) const { return findIndexed(itemIndex, items, id); }
Item* Project::item(ObjectId id) { return findIndexed(itemIndex, items, id); }
const CompData* Project::comp(ObjectId id) const { return compIn(*this, id); }
CompData* Project::comp(ObjectId id) { return compIn(*this, id); }
const FootageData* Project::footage(ObjectId id) const {
    const Item* found = item(id);
    return found ? std::get_if<FootageData>(&found->data) : nullptr;
}
const Layer* Project::layer(ObjectId compId, ObjectId layerId) const { return layerIn(*this, compId, layerId); }
Layer* Project::layer(ObjectId compId, ObjectId layerId) { return layerIn(*this, compId, layerId); }

std::int32_t Project::layerIndex(ObjectId compId, ObjectId layerId) const {
    const CompData* data = comp(compId);
    if (!data) return -1;
    const std::size_t i = data->layerIndex.find(data->layers, layerId);
    // A position beyond int32 reports as not found instead of turning into a wrong number in the
    // cast.
    if (i == IdIndex::npos || i > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return -1;
    return static_cast<std::int32_t>(i);
}

const Property* resolve(const Project& project, const PropertyRef& ref) { return resolveIn(project, ref); }
Property* resolve(Project& project, const PropertyRef& ref) { return resolveIn(project, ref); }

std::pair<Time, Time> workArea(const CompData& comp) {
    const Time d = comp.duration < Time{1} ? Time{1} : comp.duration;
    const Time in = std::clamp(comp.workArea.first, Time{}, d);
    const Time out = comp.workArea.second <= Time{} ? d : std::min(comp.workArea.second, d);
    // Duration 100 with a stored (120, 150) clamps to (100, 100), which is empty, so (0, 100) is
    // returned; a stored (20, 0) gives (20, 100).
    if (in < out) return {in, out};
    return {Time{}, d};
}

Time contentEnd(const CompData& comp) { return lastContentOut(comp); }

Time autoDurationOf(const CompData& comp) {
    const FrameRate rate = comp.frameRate;
    if (rate.num <= 0 || rate.den <= 0) return Time{};
    Time end = comp.layers.empty() ? kDefaultCompDuration : lastContentOut(comp);
    end = std::max(end, kDefaultCompDuration);
    // Round up to a whole frame: the number of the frame that holds the last
    // tick, then the start of the frame after it.
    const Int128 frameTicks = static_cast<Int128>(rate.den) * kTicksPerSecond;
    // Subtracting one tick keeps an end that lies on a frame boundary where it is. With frames of
    // 10 ticks, 50 gives frame 4 and a result of 50, while 51 gives frame 5 and a result of 60.
    const Int128 frame = floorDiv((static_cast<Int128>(end.ticks) - 1) * rate.num, frameTicks);
    const Int128 ticks = (frame + 1) * frameTicks / rate.num;
    // A result past the 64-bit range is held at the largest tick count rather than overflowing the
    // cast.
    if (ticks > std::numeric_limits<std::int64_t>::max()) return Time{std::numeric_limits<std::int64_t>::max()};
    return Time{static_cast<std::int64_t>(ticks)};
}

const FootageData* layerFootage(const Project& project, const Layer& layer) {
    return layer.kind == LayerKind::Footage ? project.footage(layer.source) : nullptr;
}

bool isSoundLayer(const Project& project, const Layer& layer) {
    // The streams switch is tested first, so a layer set to sound counts even when its source
    // footage cannot be found.
    if (layer.streams == StreamsSound) return true;
    if (layer.kind != LayerKind::Footage) return false;
    const FootageData* footage = project.footage(layer.source);
    return footage && footage->audioOnly;
}

}  // namespace oxle::core
