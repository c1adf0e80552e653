// Copying layers into compositions: inserting copies, pasting layers with the
// items they need from another project or from a saved layer set,
// duplicating layers in place, and pasting copied effects, properties,
// modifiers, expressions and a text animator onto a layer.
#include "core/document/document.h"

#include "core/eval/comp_helpers.h"
#include "core/document/document_internal.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/document/layer_pieces.h"
#include "core/eval/layer_references.h"
#include "core/file/layer_set.h"
#include "core/model/modifiers.h"

#include <algorithm>
#include <unordered_map>

namespace oxle::core {

namespace {

using document_detail::compSize;
using document_detail::duplicateLayerName;
using document_detail::freeCompName;
using document_detail::refitLayer;
using document_detail::remapCopies;
using document_detail::shiftKeys;

std::string pasteName(std::size_t count) { return count == 1 ? "Paste Layer" : "Paste Layers"; }

// The first footage item of the project with the same path, or 0.
ObjectId footageWithPath(const Project& project, const std::string& path) {
    for (const Item& item : project.items) {
        const auto* own = std::get_if<FootageData>(&item.data);
        if (own && own->path == path) return item.id;
    }
    return {};
}

// The first item of the project that a pasted item can stand for: footage
// with the same path, or a solid with the same colour, size and name.
ObjectId reusableItem(const Project& project, const Item& pasted) {
    if (const auto* footage = std::get_if<FootageData>(&pasted.data)) return footageWithPath(project, footage->path);
    const auto* solid = std::get_if<SolidData>(&pasted.data);
    if (!solid) return {};
    for (const Item& item : project.items) {
        const auto* own = std::get_if<SolidData>(&item.data);
        if (own && own->color == solid->color && own->width == solid->width && own->height == solid->height &&
            item.name == pasted.name)
            return item.id;
    }
    return {};
}

// Inserts the layers one after the other from the index (clamped to the
// composition's layer count), so they keep their order; returns their ids.
std::vector<ObjectId> insertInOrder(Document& document, ObjectId comp, std::vector<Layer>& layers, std::int32_t index) {
    const auto count = static_cast<std::int32_t>(document.project.comp(comp)->layers.size());
    const std::int32_t at = std::clamp(index, 0, count);
    std::vector<ObjectId> ids;
    ids.reserve(layers.size());
    for (Layer& layer : layers) {
        ids.push_back(document.insertLayer(comp, std::move(layer), at + static_cast<std::int32_t>(ids.size())));
    }
    return ids;
}

using ItemMap = std::unordered_map<ObjectId, ObjectId>;

ObjectId mappedSource(const ItemMap& map, ObjectId id) {
    if (id == ObjectId{}) return id;
    const auto it = map.find(id);
    return it == map.end() ? ObjectId{} : it->second;
}

// Adds items copied from another project, in order. The layers inside copied
// compositions come from there too, so their ids may already be in use here:
// they are renumbered like any copy, every reference among them following,
// and their sources point at the items they were mapped to (0 for none).
void addCopiedItems(Document& document, std::vector<Item>& copies, const ItemMap& map) {
    for (Item& copy : copies) {
        auto* data = std::get_if<CompData>(&copy.data);
        if (!data) continue;
        remapCopies(document.project, data->layers, {});
        for (Layer& layer : data->layers) layer.source = mappedSource(map, layer.source);
    }
    for (Item& copy : copies) document.addItem(std::move(copy));
}

// Adds a message to the notes once.
void note(std::vector<std::string>* notes, std::string text) {
    if (!notes) return;
    if (std::find(notes->begin(), notes->end(), text) != notes->end()) return;
    notes->push_back(std::move(text));
}

// Passes the layer references a pasted property holds through the mapping.
void remapProperty(Property& property, const LayerIdMap& map) {
    Layer holder;
    holder.transform.push_back(std::move(property));
    remapLayerReferences(holder, map);
    property = std::move(holder.transform.front());
}

Property* findInList(std::vector<Property>& list, std::string_view match) {
    const auto it = std::find_if(list.begin(), list.end(), [match](const Property& p) { return p.match == match; });
    return it == list.end() ? nullptr : &*it;
}

// The property a copied piece lands on: a property of the layer itself
// (transform, contents, then material) when `effect` is empty, else the
// parameter of the first instance of that effect that has it.
Property* pasteTarget(Layer& layer, std::string_view effect, std::string_view match) {
    if (effect.empty()) {
        for (auto* list : {&layer.transform, &layer.contents, &layer.material}) {
            if (Property* p = findInList(*list, match)) return p;
        }
        return nullptr;
    }
    for (EffectInstance& instance : layer.effects) {
        if (instance.effect != effect) continue;
        if (Property* p = instance.param(match)) return p;
    }
    return nullptr;
}

}  // namespace

std::vector<ObjectId> Document::insertLayerCopies(ObjectId comp, std::vector<Layer> layers, std::int32_t index) {
    if (!project.comp(comp)) return {};
    // A composition layer showing this composition, or one that contains it,
    // would nest the composition inside itself.
    std::erase_if(layers, [this, comp](const Layer& l) {
        return l.kind == LayerKind::Comp && compUses(project, l.source, comp);
    });
    if (layers.empty()) return {};

    AutoTransaction transaction(*this, pasteName(layers.size()));
    remapCopies(project, layers, [this, comp](ObjectId id) { return project.layer(comp, id) != nullptr; });

    return insertInOrder(*this, comp, layers, index);
}

std::vector<ObjectId> Document::pasteLayersFrom(ObjectId comp, std::vector<Layer> layers, std::vector<Item> items,
                                                std::int32_t index) {
    AutoTransaction transaction(*this, pasteName(layers.size()));

    ItemMap map;
    std::vector<Item> copies;
    for (const Item& item : items) {
        if (map.contains(item.id) || std::holds_alternative<FolderData>(item.data)) continue;
        if (!std::holds_alternative<CompData>(item.data)) {
            if (const ObjectId existing = reusableItem(project, item); existing != ObjectId{}) {
                map.emplace(item.id, existing);
                continue;
            }
        }
        Item copy = item;
        copy.id = ObjectId{project.nextId++};
        copy.parent = ObjectId{};
        map.emplace(item.id, copy.id);
        copies.push_back(std::move(copy));
    }

    addCopiedItems(*this, copies, map);

    for (Layer& layer : layers) layer.source = mappedSource(map, layer.source);
    return insertLayerCopies(comp, std::move(layers), index);
}

std::vector<ObjectId> Document::insertLayerSet(ObjectId comp, const LayerSet& set, std::int32_t index) {
    const CompData* target = project.comp(comp);
    const CompData* saved = set.project.comp(set.comp);
    if (!target || !saved || saved->layers.empty()) return {};
    const Vec2 targetSize = compSize(*target);

    AutoTransaction transaction(*this, saved->layers.size() == 1 ? "Add Saved Layer" : "Add Saved Layers");

    // Footage already in the project is reused; everything else the set
    // brings is copied under new ids, compositions under names still free.
    ItemMap map;
    std::vector<Item> copies;
    std::vector<std::string> copiedCompNames;
    for (const Item& item : set.project.items) {
        if (item.id == set.comp || map.contains(item.id)) continue;
        if (const auto* footage = std::get_if<FootageData>(&item.data)) {
            if (const ObjectId existing = footageWithPath(project, footage->path); existing != ObjectId{}) {
                map.emplace(item.id, existing);
                continue;
            }
        }
        Item copy = item;
        copy.id = ObjectId{project.nextId++};
        copy.parent = ObjectId{};
        if (std::holds_alternative<CompData>(copy.data)) {
            copy.name = freeCompName(project, item.name, copiedCompNames);
            copiedCompNames.push_back(copy.name);
        }
        map.emplace(item.id, copy.id);
        copies.push_back(std::move(copy));
    }
    addCopiedItems(*this, copies, map);

    std::vector<Layer> layers = saved->layers;
    remapCopies(project, layers, {});
    for (Layer& layer : layers) {
        layer.source = mappedSource(map, layer.source);
        refitLayer(layer, compSize(*saved), targetSize);
    }

    return insertInOrder(*this, comp, layers, index);
}

std::vector<ObjectId> Document::duplicateLayers(ObjectId comp, const std::vector<ObjectId>& layers) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    std::vector<Layer> copies;
    std::vector<ObjectId> originals;
    for (const Layer& layer : data->layers) {
        if (std::find(layers.begin(), layers.end(), layer.id) == layers.end()) continue;
        copies.push_back(layer);
        originals.push_back(layer.id);
    }
    if (copies.empty()) return {};

    AutoTransaction transaction(*this, copies.size() == 1 ? "Duplicate Layer" : "Duplicate Layers");
    // The copies sit beside the layers they copy, so a parent or matte
    // outside the duplicated set stays the same layer.
    remapCopies(project, copies, [](ObjectId) { return true; });
    // Names are found against the layers as they are before any copy goes in.
    for (Layer& copy : copies) copy.name = duplicateLayerName(*data, copy.name);

    std::vector<ObjectId> ids(copies.size());
    for (std::size_t i = copies.size(); i-- > 0;) {
        const std::int32_t at = project.layerIndex(comp, originals[i]);
        ids[i] = insertLayer(comp, std::move(copies[i]), at);
    }
    syncJointLines(comp);
    return ids;
}

std::int32_t Document::pastePieces(ObjectId comp, ObjectId layerId, const LayerPieces& pieces,
                                   std::vector<std::string>* notes) {
    const Layer* target = project.layer(comp, layerId);
    if (!target) return 0;
    const Time offset = target->in - pieces.layerIn;
    const std::string layerName = target->name;
    // A pasted reference stays only when it names another layer of this composition.
    const LayerIdMap references = [this, comp, layerId](ObjectId id) {
        return id != layerId && project.layer(comp, id) ? id : ObjectId{};
    };

    std::vector<EffectInstance> effects;
    for (const EffectInstance& effect : pieces.effects) {
        if (!effectFits(comp, layerId, effect.effect)) {
            note(notes, effectDisplayName(effect) + " doesn't fit on " + layerName);
            continue;
        }
        EffectInstance copy = effect;
        copy.id = ObjectId{project.nextId++};
        for (Property& param : copy.params) {
            shiftKeys(param, offset);
            remapProperty(param, references);
        }
        effects.push_back(std::move(copy));
    }

    std::int32_t count = 0;
    mutateLayer(comp, layerId, [&](Layer& layer) {
        for (EffectInstance& effect : effects) {
            layer.effects.push_back(std::move(effect));
            ++count;
        }
        for (const CopiedProperty& copied : pieces.properties) {
            Property* property = pasteTarget(layer, copied.effect, copied.property.match);
            if (!property || property->value.index() != copied.property.value.index()) {
                note(notes, copied.property.name + " isn't on " + layerName);
                continue;
            }
            Property pasted = copied.property;
            shiftKeys(pasted, offset);
            remapProperty(pasted, references);
            property->value = std::move(pasted.value);
            property->keys = std::move(pasted.keys);
            property->expression = std::move(pasted.expression);
            property->expressionEnabled = pasted.expressionEnabled;
            property->modifiers = std::move(pasted.modifiers);
            ++count;
        }
        for (const CopiedModifier& copied : pieces.modifiers) {
            Property* property = pasteTarget(layer, copied.effect, copied.match);
            if (!property || !modifierFits(copied.modifier.type, *property)) {
                note(notes, "The modifier's property isn't on " + layerName);
                continue;
            }
            // The modifier is carried on a stand-in property so that its
            // settings move and remap like any pasted property's.
            Property holder;
            holder.modifiers.push_back(copied.modifier);
            shiftKeys(holder, offset);
            remapProperty(holder, references);
            property->modifiers.push_back(std::move(holder.modifiers.front()));
            ++count;
        }
        for (const CopiedExpression& copied : pieces.expressions) {
            Property* property = pasteTarget(layer, copied.effect, copied.match);
            if (!property) {
                note(notes, "The expression's property isn't on " + layerName);
                continue;
            }
            property->expression = copied.expression;
            property->expressionEnabled = true;
            ++count;
        }
        if (pieces.textAnimator) {
            if (layer.kind == LayerKind::Text) {
                layer.textAnimator = pieces.textAnimator;
                ++count;
            } else {
                note(notes, "A Text Animator goes on text layers");
            }
        }
        return count > 0;
    });
    return count;
}

}  // namespace oxle::core
