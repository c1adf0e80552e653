// The describe suite: the checks a plug-in's descriptors pass before they
// become entries of its bundle.
#include <cstring>

#include "oxp/detail.h"

namespace oxle::oxp::detail {
namespace {

constexpr std::uint32_t kMinDescSize = 8;
constexpr std::uint32_t kAllowedTypesEffect = 0x3FEu;  // types 1 to 9
constexpr std::uint32_t kAllowedTypesModifier = (1u << OXLE_PARAM_NUMBER) | (1u << OXLE_PARAM_INTEGER) |
                                                (1u << OXLE_PARAM_ANGLE) | (1u << OXLE_PARAM_PERCENT) |
                                                (1u << OXLE_PARAM_CHECKBOX) | (1u << OXLE_PARAM_PER_AXIS);

const char* text(const char* t) { return t ? t : ""; }

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Non-empty, ASCII letters, digits, "-" and "_" only.
bool isPlainName(const char* name) {
    if (!name || !*name) return false;
    for (const char* c = name; *c; ++c)
        if (!isAsciiAlnum(*c) && *c != '-' && *c != '_') return false;
    return true;
}

// A zero-filled copy of a plug-in's descriptor: min(size, ours) bytes of it,
// with `size` set to ours.
template <class Desc>
Desc copyDesc(const Desc* desc) {
    Desc copy;
    std::memset(&copy, 0, sizeof copy);
    std::memcpy(&copy, desc, std::min<std::size_t>(desc->size, sizeof copy));
    copy.size = sizeof copy;
    return copy;
}

}  // namespace

std::string Entry::param(const char* name) const { return paramMatchName(id, text(name)); }

std::string Entry::displayName() const { return text(isModifier ? modifier.name : effect.name); }

const OxleDescribeSuite* makeDescribeSuite() {
    static const OxleDescribeSuite suite = [] {
        OxleDescribeSuite s;
        std::memset(&s, 0, sizeof s);
        s.size = sizeof s;
        s.host = hostSuite();
        s.addEffect = addEffect;
        s.addModifier = addModifier;
        s.addParam = addParam;
        return s;
    }();
    return &suite;
}

Entry* addEntry(Describer* describer, const char* id, bool modifier) {
    if (!isPlainName(id)) {
        describer->errors.push_back("an entry with an invalid id \"" + std::string(text(id)) + "\"");
        return nullptr;
    }
    Bundle& bundle = *describer->bundle;
    std::string full = effectMatchName(bundle.id, id);
    for (const auto& entry : bundle.entries) {
        if (entry->id == full) {
            describer->errors.push_back("two entries named \"" + std::string(id) + "\"");
            return nullptr;
        }
    }
    auto entry = std::make_unique<Entry>();
    entry->isModifier = modifier;
    entry->id = std::move(full);
    entry->bundle = &bundle;
    bundle.entries.push_back(std::move(entry));
    return bundle.entries.back().get();
}

OxleEntry* addEffect(OxleDescriber* handle, const OxleEffectDesc* desc) {
    if (!handle || !desc || desc->size < kMinDescSize) return nullptr;
    auto* describer = reinterpret_cast<Describer*>(handle);
    const OxleEffectDesc copy = copyDesc(desc);
    const std::uint32_t kinds = copy.flags & (OXLE_EFFECT_GPU | OXLE_EFFECT_CPU);
    const bool valid = (kinds == OXLE_EFFECT_GPU || kinds == OXLE_EFFECT_CPU) &&
                       (kinds != OXLE_EFFECT_GPU || copy.renderGpu) && (kinds != OXLE_EFFECT_CPU || copy.renderCpu) &&
                       copy.name && *copy.name;
    if (!valid) {
        describer->errors.push_back("effect \"" + std::string(text(copy.id)) +
                                    "\": needs a name and one of OXLE_EFFECT_GPU / _CPU with its render function");
        return nullptr;
    }
    Entry* entry = addEntry(describer, copy.id, false);
    if (!entry) return nullptr;
    entry->effect = copy;
    return reinterpret_cast<OxleEntry*>(entry);
}

OxleEntry* addModifier(OxleDescriber* handle, const OxleModifierDesc* desc) {
    if (!handle || !desc || desc->size < kMinDescSize) return nullptr;
    auto* describer = reinterpret_cast<Describer*>(handle);
    const OxleModifierDesc copy = copyDesc(desc);
    if (!copy.modify || !copy.name || !*copy.name || (copy.fits & (OXLE_FITS_NUMBER | OXLE_FITS_POINT)) == 0) {
        describer->errors.push_back("modifier \"" + std::string(text(copy.id)) +
                                    "\": needs a name, modify() and what it fits");
        return nullptr;
    }
    Entry* entry = addEntry(describer, copy.id, true);
    if (!entry) return nullptr;
    entry->modifier = copy;
    return reinterpret_cast<OxleEntry*>(entry);
}

void addParam(OxleEntry* handle, const OxleParamDesc* desc) {
    if (!handle || !desc || desc->size < kMinDescSize) return;
    auto* entry = reinterpret_cast<Entry*>(handle);
    const OxleParamDesc copy = copyDesc(desc);
    if (copy.type < OXLE_PARAM_NUMBER || copy.type > OXLE_PARAM_PER_AXIS) return;
    if (((entry->isModifier ? kAllowedTypesModifier : kAllowedTypesEffect) & (1u << copy.type)) == 0) return;
    if (copy.type == OXLE_PARAM_MENU && (!copy.options || copy.optionCount < 1)) return;
    if (!isPlainName(copy.name) || !copy.label) return;
    for (const OxleParamDesc& earlier : entry->params)
        if (std::strcmp(earlier.name, copy.name) == 0) return;
    entry->params.push_back(copy);
}

}  // namespace oxle::oxp::detail
