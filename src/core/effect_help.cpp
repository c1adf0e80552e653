/*
 * Looks up an effect's help text by its id, from a fixed table of built-in texts and a second map
 * filled at run time. Lookups try the built-in map first, so an added text cannot replace a
 * built-in one. The built-in map is read without a lock because it does not change once built,
 * while each access to the added map takes its mutex. Both maps store bare pointers, so an added
 * text must outlive the lookups that return it.
 */
#include "core/effect_help.h"

#include "core/effect_catalogue.h"

#include <map>
#include <mutex>
#include <string>

namespace oxle::core {

namespace {

struct HelpText {
    const char* effectId;
    const char* text;
};

// The built-in effects' help texts, in the catalogue's help order.
constexpr HelpText kBuiltinHelp[] = {
    {"oxle.gaussianBlur",
     "Soft, even blur. Defocus a background, blur text in or out, soften a glow source. Keyed Blurriness up/down "
     "is the classic blur-in reveal."},
    {"oxle.rectMask",
     "A rectangular mask with roundness, feather and expansion. Keyed Position/Size makes wipes and box reveals."},
    {"oxle.shake",
     "Camera-like smooth random shake of the layer with real motion blur. Impacts, handheld feel, energy; key "
     "Strength for a hit."},
    {"oxle.textScramble",
     "Random characters resolve into the text (key Progress 0 \u2192 100). Hacker/decode text reveals."},
    {"oxle.sliderControl", "Holds a number for expressions (no picture change)."},
};

using HelpMap = std::map<std::string, const char*, std::less<>>;

// Built on the first call; C++ runs a local static's initialiser once even when threads race for
// it.
const HelpMap& builtinHelp() {
    static const HelpMap map = [] {
        HelpMap m;
        for (const HelpText& h : kBuiltinHelp) m.emplace(h.effectId, h.text);
        return m;
    }();
    return map;
}

// Texts added by plug-ins. Guarded so that a lookup from another thread never
// meets a half-made insertion.
struct AddedHelp {
    std::mutex lock;
    HelpMap map;
};

AddedHelp& addedHelp() {
    static AddedHelp added;
    return added;
}

}  // namespace

// Returns null for an id found in neither map, so callers must check.
const char* effectDescription(std::string_view effectId) {
    const HelpMap& builtin = builtinHelp();
    if (const auto it = builtin.find(effectId); it != builtin.end()) return it->second;
    AddedHelp& added = addedHelp();
    const std::lock_guard guard(added.lock);
    if (const auto it = added.map.find(effectId); it != added.map.end()) return it->second;
    return nullptr;
}

void setEffectDescription(std::string_view effectId, std::string_view text) {
    // The caller's view may end after this call, so the map gets keepString's pointer instead. A
    // second text for the same id replaces the first.
    const char* kept = keepString(text);
    AddedHelp& added = addedHelp();
    const std::lock_guard guard(added.lock);
    added.map.insert_or_assign(std::string(effectId), kept);
}

}  // namespace oxle::core
