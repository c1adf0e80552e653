/*
 * Asks fontconfig for faces and turns its patterns into FaceSource values, leaving out those
 * sourceOf refuses. Faces are found either by listing a family name (families, listFamily,
 * styleSet) or by ranking against a wanted pattern (defaultFace and faceForCharacter, through
 * bestDrawable). The queries run against the one configuration that make loads and the destructor
 * releases. An empty list or nullopt means that nothing suitable was found.
 */
#include "render/text/system_fonts.h"

#include "base/c_handle.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace oxle::render {

namespace {

FcConfig* cfg(void* config) { return static_cast<FcConfig*>(config); }
// The result points into `s`, so the string must outlive the fontconfig call that reads it.
const FcChar8* fc(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

using PatternPtr = base::CHandle<FcPattern, FcPatternDestroy>;
using FontSetPtr = base::CHandle<FcFontSet, FcFontSetDestroy>;
using ObjectSetPtr = base::CHandle<FcObjectSet, FcObjectSetDestroy>;

// fontconfig's widths (50 ultra-condensed to 200 ultra-expanded) on the 1 to 9 scale.
int widthClass(double fcWidth) {
    constexpr std::array<double, 9> kWidths{50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
    // The search starts at normal width and moves only to a strictly nearer entry. 80 is 5 from 75
    // and 7.5 from 87.5, so it gives class 3; 93.75 lies midway between 87.5 and 100 and stays at
    // class 5.
    int best = 4;
    for (int i = 0; i < 9; ++i)
        if (std::abs(kWidths[i] - fcWidth) < std::abs(kWidths[best] - fcWidth)) best = i;
    return best + 1;
}

// A property the pattern lacks leaves the FontStyle default in place. Weights change scale on the
// way: fontconfig's bold, 200, becomes 700.
FontStyle styleOf(FcPattern* p) {
    FontStyle s;
    double w = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &w) == FcResultMatch)
        s.weight = std::clamp(static_cast<int>(std::lround(FcWeightToOpenTypeDouble(w))), 0, 1000);
    double width = FC_WIDTH_NORMAL;
    if (FcPatternGetDouble(p, FC_WIDTH, 0, &width) == FcResultMatch) s.width = widthClass(width);
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(p, FC_SLANT, 0, &slant) == FcResultMatch)
        s.slant = slant == FC_SLANT_ITALIC ? 1 : slant == FC_SLANT_OBLIQUE ? 2 : 0;
    return s;
}

// The face a pattern names, when it is one the library can draw: a face in a
// file (not a whole variable font, whose instances are listed on their own)
// with outlines, in a format HarfBuzz shapes (OpenType or TrueType; never a
// Type 1 file, whose letters would all shape to glyph 0).
std::optional<FaceSource> sourceOf(FcPattern* p) {
    FcChar8* file = nullptr;
    // fontconfig lends these strings: they belong to the pattern and must not be freed here.
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    FcChar8* format = nullptr;
    // Only a format that is stated and unsuitable rules a face out; a pattern without one goes on
    // to the next checks.
    if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) == FcResultMatch && format) {
        const std::string_view f = reinterpret_cast<const char*>(format);
        if (f != "TrueType" && f != "CFF") return std::nullopt;
    }
    FcBool variable = FcFalse;
    if (FcPatternGetBool(p, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) return std::nullopt;
    FcBool outline = FcTrue;
    if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) return std::nullopt;
    int index = 0;
    // The result is not checked because a pattern without an index keeps 0, the first face of the
    // file.
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    FcChar8* style = nullptr;
    FcPatternGetString(p, FC_STYLE, 0, &style);
    return FaceSource{reinterpret_cast<const char*>(file), index, styleOf(p),
                      style ? reinterpret_cast<const char*>(style) : ""};
}

// The best face for a pattern that the library can draw and that has the
// character `c` (any face when `c` is 0): the best match itself may be one
// that cannot be drawn, such as a colour emoji font for an emoji.
std::optional<FaceSource> bestDrawable(FcConfig* config, FcPattern* pattern, char32_t c) {
    // FcFontSort expects both substitutions to have run first. They edit the caller's pattern in
    // place.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off. Trimming drops fonts that add no new characters to those ranked
    // before them, which could remove a drawable face standing behind an undrawable one.
    FontSetPtr sorted(FcFontSort(config, pattern, FcFalse, nullptr, &result));
    if (!sorted.get()) return std::nullopt;
    for (int i = 0; i < sorted->nfont; ++i) {
        FcCharSet* has = nullptr;
        if (c != 0 && (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !has ||
                       !FcCharSetHasChar(has, static_cast<FcChar32>(c))))
            continue;
        if (auto source = sourceOf(sorted->fonts[i])) return source;
    }
    return std::nullopt;
}

// The reverse of styleOf for weight and slant: weight 700 goes back to 200, and slant 2 becomes
// oblique. The style's width is not part of the request.
void addStyle(FcPattern* p, const FontStyle& style) {
    FcPatternAddDouble(p, FC_WEIGHT, FcWeightFromOpenTypeDouble(style.weight));
    FcPatternAddInteger(p, FC_SLANT,
                        style.slant == 1   ? FC_SLANT_ITALIC
                        : style.slant == 2 ? FC_SLANT_OBLIQUE
                                           : FC_SLANT_ROMAN);
}

}  // namespace

std::unique_ptr<SystemFonts> SystemFonts::make(const std::vector<std::filesystem::path>& folders, std::string* error) {
    std::unique_ptr<SystemFonts> fonts(new SystemFonts());
    FcConfig* config = nullptr;
    if (folders.empty()) {
        config = FcInitLoadConfigAndFonts();
    } else {
        // A fresh configuration holds none of the system's fonts, so the given folders are the
        // only source. The result of adding a folder is not checked, so one that cannot be read
        // does not make the call fail.
        config = FcConfigCreate();
        if (config) {
            for (const auto& folder : folders) FcConfigAppFontAddDir(config, fc(folder.string()));
        }
    }
    if (!config) {
        if (error) *error = "The system's fonts could not be listed.";
        return nullptr;
    }
    fonts->config_ = config;
    return fonts;
}

SystemFonts::~SystemFonts() {
    if (config_) FcConfigDestroy(cfg(config_));
}

std::vector<std::string> SystemFonts::families() const {
    PatternPtr all(FcPatternCreate());
    // A listed pattern carries just the properties named here, so everything sourceOf tests must
    // be included. Without FC_VARIABLE, for example, whole variable fonts would pass its check.
    ObjectSetPtr objects(
        FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_VARIABLE, FC_OUTLINE, FC_FONTFORMAT, nullptr));
    FontSetPtr set(FcFontList(cfg(config_), all.get(), objects.get()));
    std::vector<std::string> out;
    if (!set.get()) return out;
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* name = nullptr;
        // One name is added for each drawable face, so a family with four faces appears four
        // times; the list is neither sorted nor made unique.
        if (sourceOf(set->fonts[i]) && FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch && name)
            out.emplace_back(reinterpret_cast<const char*>(name));
    }
    return out;
}

std::vector<FaceSource> SystemFonts::listFamily(const std::string& family) const {
    std::vector<FaceSource> out;
    if (family.empty()) return out;
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, fc(family));
    ObjectSetPtr objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_WIDTH, FC_SLANT, FC_STYLE, FC_VARIABLE,
                                          FC_OUTLINE, FC_FONTFORMAT, nullptr));
    FontSetPtr set(FcFontList(cfg(config_), pattern.get(), objects.get()));
    if (!set.get()) return out;
    for (int i = 0; i < set->nfont; ++i)
        if (auto source = sourceOf(set->fonts[i])) out.push_back(*source);
    // fontconfig lists in no fixed order; file and index give one.
    std::sort(out.begin(), out.end(), [](const FaceSource& a, const FaceSource& b) {
        return a.file != b.file ? a.file < b.file : a.index < b.index;
    });
    // std::unique removes only equal neighbours, so it depends on the sort above.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::string> SystemFonts::substitutes(const std::string& family) const {
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, fc(family));
    FcConfigSubstitute(cfg(config_), pattern.get(), FcMatchPattern);
    std::vector<std::string> out;
    FcChar8* name = nullptr;
    // Reads the family names in fontconfig's order of preference until an index has no value.
    for (int i = 0; FcPatternGetString(pattern.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(name));
    return out;
}

std::vector<FaceSource> SystemFonts::styleSet(const std::string& family) const {
    std::vector<FaceSource> faces = listFamily(family);
    if (!faces.empty() || family.empty()) return faces;
    // Not installed: follow fontconfig's aliases, but only for a name that has
    // aliases of its own. Every name gets the generic defaults appended; a name
    // nobody knows must stay unknown rather than turn into the default family.
    const std::vector<std::string> own = substitutes(family);
    // Substituting a name that stands for no family shows which defaults are appended; entry 0 is
    // the name itself, so entry 1 is the first default.
    const std::vector<std::string> generic = substitutes(std::string("\x1f"));
    const std::string firstGeneric = generic.size() > 1 ? generic[1] : std::string();
    const auto genericStart = std::find(own.begin() + std::min<std::size_t>(1, own.size()), own.end(), firstGeneric);
    // If the first default directly follows the family's own name, there is no alias between them.
    // {X, D1, D2} against a first default of D1 returns no faces, while {X, A, D1} goes on to try
    // A and then D1. The size test comes first so that begin() + 1 is valid.
    if (own.size() < 2 || genericStart == own.begin() + 1) return faces;
    for (auto it = own.begin() + 1; it != own.end(); ++it) {
        if (*it == family) continue;
        faces = listFamily(*it);
        if (!faces.empty()) return faces;
    }
    return faces;
}

std::optional<FaceSource> SystemFonts::defaultFace() const {
    PatternPtr pattern(FcPatternCreate());
    // An empty pattern leaves the choice to the configuration's defaults, and 0 switches the
    // character test off.
    return bestDrawable(cfg(config_), pattern.get(), 0);
}

std::optional<FaceSource> SystemFonts::faceForCharacter(char32_t c, const FontStyle& style) const {
    PatternPtr pattern(FcPatternCreate());
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, static_cast<FcChar32>(c));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars);
    // The pattern holds its own reference to the set, so this releases only the one made here.
    FcCharSetDestroy(chars);
    addStyle(pattern.get(), style);
    // The set in the pattern only influences the ranking; passing `c` as well makes bestDrawable
    // refuse faces that lack the character.
    return bestDrawable(cfg(config_), pattern.get(), c);
}

}  // namespace oxle::render
