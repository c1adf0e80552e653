#include "core/model/project.h"

#include "core/model/modifier_settings.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace oxle::core {

namespace {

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

// T, const when P is.
template <typename P, typename T>
using Like = std::conditional_t<std::is_const_v<P>, const T, T>;

template <typename P>
Like<P, CompData>* compIn(P& project, ObjectId id) {
    auto* item = findId(project.items, id);
    return item ? std::get_if<CompData>(&item->data) : nullptr;
}

template <typename P>
Like<P, Layer>* layerIn(P& project, ObjectId comp, ObjectId layer) {
    auto* data = compIn(project, comp);
    return data ? findId(data->layers, layer) : nullptr;
}

template <typename P>
Like<P, Property>* resolveIn(P& project, const PropertyRef& ref) {
    using Prop = Like<P, Property>;
    std::string_view base;
    std::size_t index = 0;
    std::string_view setting;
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
        if (Prop* p = findMatch(layer->transform, ref.name)) return p;
        if (Prop* p = findMatch(layer->contents, ref.name)) return p;
        return findMatch(layer->material, ref.name);
    }
    auto* comp = compIn(project, ref.comp);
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

const Item* Project::item(ObjectId id) const { return findId(items, id); }
Item* Project::item(ObjectId id) { return findId(items, id); }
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
    for (std::size_t i = 0; i < data->layers.size(); ++i) {
        if (data->layers[i].id == layerId) {
            return i > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ? -1
                                                                                            : static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

const Property* resolve(const Project& project, const PropertyRef& ref) { return resolveIn(project, ref); }
Property* resolve(Project& project, const PropertyRef& ref) { return resolveIn(project, ref); }

std::pair<Time, Time> workArea(const CompData& comp) {
    const Time d = comp.duration < Time{1} ? Time{1} : comp.duration;
    const Time in = std::clamp(comp.workArea.first, Time{}, d);
    const Time out = comp.workArea.second <= Time{} ? d : std::min(comp.workArea.second, d);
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
    const Int128 frame = floorDiv((static_cast<Int128>(end.ticks) - 1) * rate.num, frameTicks);
    const Int128 ticks = (frame + 1) * frameTicks / rate.num;
    if (ticks > std::numeric_limits<std::int64_t>::max()) return Time{std::numeric_limits<std::int64_t>::max()};
    return Time{static_cast<std::int64_t>(ticks)};
}

const FootageData* layerFootage(const Project& project, const Layer& layer) {
    return layer.kind == LayerKind::Footage ? project.footage(layer.source) : nullptr;
}

bool isSoundLayer(const Project& project, const Layer& layer) {
    if (layer.streams == StreamsSound) return true;
    if (layer.kind != LayerKind::Footage) return false;
    const FootageData* footage = project.footage(layer.source);
    return footage && footage->audioOnly;
}

}  // namespace oxle::core
