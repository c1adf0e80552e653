// Helpers for copying layers into compositions: renumbering copies and their
// references, refitting a layer to a new composition size, moving keys in
// time, and the names that duplicated compositions and layers take.
#include "core/document/document_internal.h"

#include "core/eval/layer_references.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace oxle::core::document_detail {

namespace {

// Plain comparison gives false for a negative char, where std::isdigit would need a cast first.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string decimal(std::uint64_t n) {
    // The largest 64-bit value has 20 digits, so 24 bytes are enough and the conversion's error
    // code needs no check.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    return std::string(digits, result.ptr);
}

// Only compositions count, so an item of another kind with the same name does not make the name
// taken.
bool compNamed(const Project& project, std::string_view name) {
    return std::any_of(project.items.begin(), project.items.end(), [name](const Item& item) {
        return std::holds_alternative<CompData>(item.data) && item.name == name;
    });
}

// Moves the static value and each key by the same delta, so an animated path keeps its shape. A
// null property and values other than Vec2 are left alone.
void movePoint(Property* property, Vec2 delta) {
    if (!property) return;
    if (auto* v = std::get_if<Vec2>(&property->value)) *v = Vec2{v->x + delta.x, v->y + delta.y};
    for (Keyframe& key : property->keys) {
        if (auto* v = std::get_if<Vec2>(&key.v)) *v = Vec2{v->x + delta.x, v->y + delta.y};
    }
}

}  // namespace

// Two passes are needed: each copy gets its new id first, so that a reference to a layer later in
// the list can be mapped as well. With nextId at 20, layers 5 (one effect) and 6 become 20 and 22,
// the effect takes 21, and a reference from 6 to 5 becomes 20.
void remapCopies(Project& project, std::vector<Layer>& layers, const std::function<bool(ObjectId)>& keep) {
    std::unordered_map<ObjectId, ObjectId> renumbered;
    for (Layer& layer : layers) {
        const ObjectId fresh{project.nextId++};
        renumbered.emplace(layer.id, fresh);
        layer.id = fresh;
        // Effects draw from the same counter as layers but are not entered in the map, which
        // covers layer ids only.
        for (EffectInstance& effect : layer.effects) effect.id = ObjectId{project.nextId++};
    }
    // The empty id means no reference and stays empty. An id outside the copied set survives only
    // if keep accepts it; with no keep function it is cleared.
    const LayerIdMap map = [&](ObjectId id) {
        if (id == ObjectId{}) return id;
        if (const auto it = renumbered.find(id); it != renumbered.end()) return it->second;
        return keep && keep(id) ? id : ObjectId{};
    };
    for (Layer& layer : layers) remapLayerReferences(layer, map);
}

Vec2 compSize(const CompData& comp) { return Vec2{static_cast<double>(comp.width), static_cast<double>(comp.height)}; }

// Shifting by half the size change keeps the layer's offset from the composition's centre. From
// 1920x1080 to 1280x720 the delta is (-320, -180), so a position of (960, 540) becomes (640, 360).
void refitLayer(Layer& layer, Vec2 oldSize, Vec2 newSize) {
    const Vec2 delta{(newSize.x - oldSize.x) * 0.5, (newSize.y - oldSize.y) * 0.5};
    if (delta.x == 0 && delta.y == 0) return;
    // A child is placed relative to its parent, so shifting it too would count the move twice.
    if (layer.parent == ObjectId{}) {
        movePoint(layer.transformProperty("transform.position"), delta);
        movePoint(layer.transformProperty("transform.pointOfInterest"), delta);
    }
    // Only an unkeyed solid that exactly covered the old composition takes the new size. This
    // applies to parented solids as well.
    if (Property* size = layer.contentsProperty("solid.size"); size && size->keys.empty()) {
        if (const auto* v = std::get_if<Vec2>(&size->value); v && *v == oldSize) size->value = newSize;
    }
}

// Modifier settings are properties with keys and modifiers of their own, hence the recursion.
// Static values carry no time and do not change.
void shiftKeys(Property& property, Time offset) {
    for (Keyframe& key : property.keys) key.t += offset;
    for (Modifier& modifier : property.modifiers) {
        for (Property& setting : modifier.settings) shiftKeys(setting, offset);
    }
}

// Takes the lowest free number from 1 up, so "Intro (2)" gives "Intro (1)" if no composition has
// that name.
std::string duplicateCompName(const Project& project, std::string_view name) {
    // A trailing " (digits)" is the number of an earlier duplicate; any other
    // bracketed ending ("Intro (long)") belongs to the name.
    std::string_view base = name;
    // The length test demands at least one digit between the brackets. Without it "Intro ()" would
    // pass, because all_of is true for an empty range.
    if (const std::size_t open = name.rfind(" (");
        open != std::string_view::npos && name.size() >= open + 4 && name.back() == ')') {
        // The 3 covers the space, the opening and the closing bracket: "Intro (12)" has 10
        // characters with open at 5, which leaves 2 digits.
        const std::string_view digits = name.substr(open + 2, name.size() - open - 3);
        if (std::all_of(digits.begin(), digits.end(), isDigit)) base = name.substr(0, open);
    }
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate(base);
        candidate += " (";
        candidate += decimal(n);
        candidate += ')';
        if (!compNamed(project, candidate)) return candidate;
    }
}

// Counts on from the highest number in use and does not fill gaps: with "Box" and "Box 4" present,
// a copy of either is "Box 5".
std::string duplicateLayerName(const CompData& comp, std::string_view name) {
    std::string_view base = name;
    std::size_t digitsFrom = name.size();
    while (digitsFrom > 0 && isDigit(name[digitsFrom - 1])) --digitsFrom;
    // The number must follow a space and some text, so "Box2" and "12" are whole names and their
    // first copies are "Box2 2" and "12 2".
    if (digitsFrom < name.size() && digitsFrom > 0 && name[digitsFrom - 1] == ' ')
        base = name.substr(0, digitsFrom - 1);

    // An unnumbered name counts as number 1, which makes its first copy number 2.
    std::uint64_t highest = base == name ? 1 : 0;
    for (const Layer& layer : comp.layers) {
        const std::string_view other = layer.name;
        if (other == base) {
            highest = std::max<std::uint64_t>(highest, 1);
            continue;
        }
        // The minimum length leaves room for the space and one digit. It keeps the index in range
        // and stops an empty digit string from passing the test below.
        if (other.size() < base.size() + 2 || other.substr(0, base.size()) != base || other[base.size()] != ' ')
            continue;
        const std::string_view digits = other.substr(base.size() + 1);
        if (!std::all_of(digits.begin(), digits.end(), isDigit)) continue;
        std::uint64_t number = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // A number too large to count past cannot be the highest one in use.
        if (result.ec != std::errc{} || number == std::numeric_limits<std::uint64_t>::max()) continue;
        highest = std::max(highest, number);
    }
    std::string copy(base);
    copy += ' ';
    copy += decimal(highest + 1);
    return copy;
}

// A free name is returned unchanged, otherwise numbering starts at 2. The name is not stripped
// first, so a taken "Intro 2" becomes "Intro 2 2". The result is not added to taken; a caller
// naming several compositions has to do that between calls.
std::string freeCompName(const Project& project, std::string_view name, const std::vector<std::string>& taken) {
    const auto isTaken = [&](std::string_view candidate) {
        return compNamed(project, candidate) || std::find(taken.begin(), taken.end(), candidate) != taken.end();
    };
    if (!isTaken(name)) return std::string(name);
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate(name);
        candidate += ' ';
        candidate += decimal(n);
        if (!isTaken(candidate)) return candidate;
    }
}

}  // namespace oxle::core::document_detail
