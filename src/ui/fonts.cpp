/*
 * Loads typefaces from font files, finds system faces through fontconfig, and answers glyph, width
 * and metric questions about them. Each typeface pairs a FreeType face, which maps characters to
 * glyph numbers, with a Cairo face for the same file, which measures them. initFonts fills the
 * table of faces that font() reads. A null typeface is accepted by the query functions and stands
 * for the system's default sans-serif. One process-wide state holds the table and the lookup
 * caches under its mutex; a second mutex covers opening and closing FreeType faces and is taken
 * after the first when both are needed.
 */
#include "ui/fonts.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace oxle::ui {

namespace {

struct ScaledFontDeleter {
    void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
};
using ScaledFontPtr = std::unique_ptr<cairo_scaled_font_t, ScaledFontDeleter>;

struct FontOptionsDeleter {
    void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};

}  // namespace

struct TypefaceData {
    FT_Face face = nullptr;                  // ours, for the character map
    cairo_font_face_t* cairoFace = nullptr;  // one reference, ours; Cairo opens the file itself
    std::string family;
    int weight = 400;

    // Scaled fonts for measuring, one per size, made on first use.
    mutable std::mutex mutex;
    // Keyed by the exact float. The fonts sit behind owning pointers, so a pointer handed out
    // earlier stays good when other sizes are added.
    mutable std::map<float, ScaledFontPtr> scaled;

    TypefaceData() = default;
    // A copy would release the same two handles twice.
    TypefaceData(const TypefaceData&) = delete;
    TypefaceData& operator=(const TypefaceData&) = delete;
    ~TypefaceData();

    // The result is borrowed from `scaled`, so the caller must keep the typeface alive while using
    // it.
    cairo_scaled_font_t* scaledFont(float size) const;
};

namespace {

// FreeType's library for our own faces, made once and kept for the process.
std::mutex& freetypeMutex() {
    static std::mutex m;
    return m;
}

// Null when FreeType can't start, which loadTypeface turns into a failed load. The library is
// never released, so faces still held at process exit can be closed normally.
FT_Library freetype() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return library;
}

cairo_font_options_t* measureOptions() {
    static const std::unique_ptr<cairo_font_options_t, FontOptionsDeleter> options = [] {
        std::unique_ptr<cairo_font_options_t, FontOptionsDeleter> o(cairo_font_options_create());
        // With metric hinting off, advances aren't rounded to whole pixels, so a text's width is
        // the sum of fractional advances.
        cairo_font_options_set_hint_metrics(o.get(), CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o.get(), CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_antialias(o.get(), CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return options.get();
}

// The named instance of a variable face whose "wght" is nearest to the
// weight (1-based, as FreeType numbers them); 0 for faces without any.
// Named instances let Cairo set the weight itself from the face index.
int namedInstanceFor(FT_Face face, int weight) {
    FT_MM_Var* mm = nullptr;
    // A face without variations fails here, and its result 0 selects the plain face.
    if (FT_Get_MM_Var(face, &mm) != 0 || !mm) return 0;
    int axis = -1;
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
        if (mm->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) axis = static_cast<int>(i);
    }
    int best = 0;
    long bestDistance = 0;
    // Without a "wght" axis `axis` stays -1 and the loop never runs, so `coords` is not read at a
    // negative index.
    for (FT_UInt i = 0; axis >= 0 && i < mm->num_namedstyles; ++i) {
        // Coordinates are 16.16 fixed point, so the shift leaves whole weight units. With
        // instances at 400, 500 and 600, asking for 500 gives distances 100, 0 and 100 and returns
        // 2. On a tie the earlier instance stays.
        const long distance = std::labs((mm->namedstyle[i].coords[axis] >> 16) - weight);
        if (best == 0 || distance < bestDistance) {
            best = static_cast<int>(i) + 1;
            bestDistance = distance;
        }
    }
    FT_Done_MM_Var(freetype(), mm);
    return best;
}

struct FcPatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

// Returns null on failure and fills `error` if given. Must be called without freetypeMutex held,
// since it locks it itself.
Typeface loadTypeface(const std::string& path, int index, int weight, std::string* error) {
    auto data = std::make_shared<TypefaceData>();
    int instance = 0;
    {
        // The lock ends with this block, before the Cairo step: if that step fails, dropping
        // `data` runs the destructor, which takes the same mutex again.
        std::lock_guard lock(freetypeMutex());
        if (!freetype() || FT_New_Face(freetype(), path.c_str(), index, &data->face) != 0) {
            // Keeps the destructor from closing a face that was never opened.
            data->face = nullptr;
            if (error) *error = "The font " + path + " could not be loaded.";
            return nullptr;
        }
        instance = namedInstanceFor(data->face, weight);
    }
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
    // The upper 16 bits carry the named instance and the lower ones the face within the file:
    // instance 5 of face 0 becomes 0x50000.
    FcPatternAddInteger(pattern.get(), FC_INDEX, (instance << 16) | index);
    data->cairoFace = cairo_ft_font_face_create_for_pattern(pattern.get());
    if (cairo_font_face_status(data->cairoFace) != CAIRO_STATUS_SUCCESS) {
        if (error) *error = "The font " + path + " could not be loaded.";
        return nullptr;
    }
    // FreeType may give no family name, and a std::string can't be built from null.
    data->family = data->face->family_name ? data->face->family_name : "";
    // The weight asked for, not the one found: a file with a single regular face loaded for 600
    // reports 600.
    data->weight = weight;
    return data;
}

struct FcConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct FcFontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct FcCharSetDeleter {
    void operator()(FcCharSet* s) const { FcCharSetDestroy(s); }
};
// Indexes FontState::faces; kSlotCount must stay last, as it sizes the array.
enum Slot { kSans400, kSans500, kSans600, kMono400, kMono500, kSlotCount };

// Everything initFonts makes; the fallback part is guarded by `mutex`.
struct FontState {
    // A slot is null when its file failed to load. Also read and replaced under `mutex`.
    std::array<Typeface, kSlotCount> faces;
    std::mutex mutex;
    std::unique_ptr<FcConfig, FcConfigDeleter> config;
    // The entry keeps the asking typeface alive, so its address stays unique.
    struct FallbackEntry {
        Typeface asking;
        Typeface found;
    };
    std::map<std::pair<const TypefaceData*, char32_t>, FallbackEntry> fallback;
    std::map<std::pair<std::string, int>, Typeface> systemFaces;  // by (file, index and weight)
    Typeface defaultFace;
    // Tells "not looked for yet" from "looked for and not found", so a failed search isn't
    // repeated on each call.
    bool defaultTried = false;
};

FontState& state() {
    static FontState s;
    return s;
}

// Needs the state's mutex. May return null; a failed load is tried again on the next call.
FcConfig* fontConfig(FontState& s) {
    if (!s.config) s.config.reset(FcInitLoadConfigAndFonts());
    return s.config.get();
}

// The system face of a fontconfig match at a weight, loaded once. Needs the
// state's mutex.
Typeface systemFace(FontState& s, FcPattern* match, int weight) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    const std::string path = reinterpret_cast<const char*>(file);
    // Face 2 of "a.ttc" at 500 is stored as ("a.ttc#2", 500). The weight is part of the key
    // because it decides which named instance is loaded.
    const auto key = std::make_pair(path + "#" + std::to_string(index), weight);
    if (auto it = s.systemFaces.find(key); it != s.systemFaces.end()) return it->second;
    Typeface face = loadTypeface(path, index, weight, nullptr);
    // A null result is stored too, so a file that can't be loaded isn't opened again until
    // initFonts clears the map.
    s.systemFaces[key] = face;
    return face;
}

// The best system font in the weight, optionally one that has a character.
Typeface matchSystemFace(FontState& s, int weight, const char32_t* codePoint, const char* family) {
    FcConfig* config = fontConfig(s);
    if (!config) return nullptr;
    PatternPtr pattern(FcPatternCreate());
    if (family) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // fontconfig has its own weight scale: OpenType 400 becomes 80 there.
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, static_cast<int>(FcWeightFromOpenTypeDouble(weight)));
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    std::unique_ptr<FcCharSet, FcCharSetDeleter> charset;
    if (codePoint) {
        charset.reset(FcCharSetCreate());
        FcCharSetAddChar(charset.get(), *codePoint);
        FcPatternAddCharSet(pattern.get(), FC_CHARSET, charset.get());
    }
    // fontconfig expects both substitutions before sorting; they apply the user's rules and fill
    // in what the pattern leaves open.
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // FcFalse keeps fonts that add no new characters, so the list holds every candidate, best
    // match first.
    std::unique_ptr<FcFontSet, FcFontSetDeleter> sorted(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
    if (!sorted) return nullptr;
    for (int i = 0; i < sorted->nfont; ++i) {
        FcPattern* candidate = sorted->fonts[i];
        // The character set in the pattern only influences the order, so each candidate must still
        // be checked for the character.
        if (codePoint) {
            FcCharSet* has = nullptr;
            if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, *codePoint)) {
                continue;
            }
        }
        PatternPtr rendered(FcFontRenderPrepare(config, pattern.get(), candidate));
        // A candidate that fails to load is passed over for the next best one.
        if (Typeface face = systemFace(s, rendered ? rendered.get() : candidate, weight)) return face;
    }
    return nullptr;
}

// Locks the state's mutex, which isn't recursive, so neither this nor resolvedTypeface may be
// called with it held.
Typeface defaultTypeface() {
    FontState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.defaultTried) {
        s.defaultTried = true;
        s.defaultFace = matchSystemFace(s, 400, nullptr, "sans-serif");
    }
    return s.defaultFace;
}

}  // namespace

// Takes freetypeMutex, so the last reference to a typeface must not be dropped while that mutex is
// held.
TypefaceData::~TypefaceData() {
    scaled.clear();
    if (cairoFace) cairo_font_face_destroy(cairoFace);
    if (face) {
        std::lock_guard lock(freetypeMutex());
        FT_Done_Face(face);
    }
}

cairo_scaled_font_t* TypefaceData::scaledFont(float size) const {
    std::lock_guard lock(mutex);
    auto& slot = scaled[size];
    if (!slot) {
        cairo_matrix_t fontMatrix;
        cairo_matrix_t identity;
        // Scaling by `size` under an identity transform makes extents come out in the units of
        // `size`: at 13 the em square is 13 units wide.
        cairo_matrix_init_scale(&fontMatrix, size, size);
        cairo_matrix_init_identity(&identity);
        slot.reset(cairo_scaled_font_create(cairoFace, &fontMatrix, &identity, measureOptions()));
    }
    return slot.get();
}

// Returns true only if all the faces loaded; the ones that did are installed either way. `folder`
// must end in "/", because the file name is simply appended.
bool initFonts(const std::string& folder, std::string* error) {
    struct Load {
        Slot slot;
        const char* file;
        int weight;
    };
    constexpr Load kLoads[] = {
        {kSans400, "Geist.ttf", 400},     {kSans500, "Geist.ttf", 500},     {kSans600, "Geist.ttf", 600},
        {kMono400, "GeistMono.ttf", 400}, {kMono500, "GeistMono.ttf", 500},
    };
    // Filled before the state is locked, so other callers aren't held up by file loading and see
    // either the old set or the new one.
    std::array<Typeface, kSlotCount> faces;
    bool all = true;
    for (const Load& load : kLoads) {
        std::string why;
        faces[load.slot] = loadTypeface(folder + load.file, 0, load.weight, &why);
        if (!faces[load.slot]) {
            // `all` is still true only at the first failure, so that message is the one reported.
            if (all && error) *error = why;
            all = false;
        }
    }
    FontState& s = state();
    std::lock_guard lock(s.mutex);
    s.faces = std::move(faces);
    // Cached answers came from the previous configuration. Typefaces that callers still hold
    // survive through their own references.
    s.fallback.clear();
    s.systemFaces.clear();
    s.defaultFace = nullptr;
    s.defaultTried = false;
    s.config.reset(FcInitLoadConfigAndFonts());
    return all;
}

SizedFont font(Font role) {
    struct Role {
        Slot slot;
        float size;
    };
    const auto pick = [](Font r) -> Role {
        switch (r) {
            case Font::Body: return {kSans400, 13};
            case Font::BodyMedium: return {kSans500, 13};
            case Font::Heading: return {kSans600, 14};
            case Font::Title: return {kSans600, 15};
            case Font::Small: return {kSans400, 11};
            case Font::Mono: return {kMono400, 12};
            case Font::MonoSmall: return {kMono400, 10};
            case Font::MonoLarge: return {kMono500, 17};
        }
        // Reached for a value that has no case above.
        return {kSans400, 12};
    };
    const Role r = pick(role);
    FontState& s = state();
    std::lock_guard lock(s.mutex);
    return {s.faces[r.slot], r.size};
}

// Can still be null when the system offers no usable font, so callers check the result.
Typeface resolvedTypeface(const Typeface& typeface) { return typeface ? typeface : defaultTypeface(); }

// Glyph 0 is FreeType's "missing glyph", so having no face and having no such character look the
// same to the caller, and hasGlyph is false for both.
std::uint32_t glyphIndex(const Typeface& typeface, char32_t codePoint) {
    const Typeface face = resolvedTypeface(typeface);
    if (!face) return 0;
    return FT_Get_Char_Index(face->face, codePoint);
}

bool hasGlyph(const Typeface& typeface, char32_t codePoint) { return glyphIndex(typeface, codePoint) != 0; }

// `glyph` must come from glyphIndex for the same typeface. The number fits Cairo's face as well
// because both faces are opened from the same file.
float glyphAdvance(const SizedFont& font, std::uint32_t glyph) {
    const Typeface face = resolvedTypeface(font.typeface);
    if (!face) return 0;
    cairo_glyph_t g{glyph, 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(face->scaledFont(font.size), &g, 1, &extents);
    return static_cast<float>(extents.x_advance);
}

// The ascent is negative, measured upwards from the baseline. Without a face it is estimated from
// the size: 10 gives -8 and 2.
FontMetrics fontMetrics(const SizedFont& font) {
    const Typeface face = resolvedTypeface(font.typeface);
    if (!face) return {-font.size * 0.8f, font.size * 0.2f};
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(face->scaledFont(font.size), &extents);
    return {-static_cast<float>(extents.ascent), static_cast<float>(extents.descent)};
}

std::string familyName(const Typeface& typeface) {
    const Typeface face = resolvedTypeface(typeface);
    return face ? face->family : std::string();
}

int weight(const Typeface& typeface) {
    const Typeface face = resolvedTypeface(typeface);
    return face ? face->weight : 400;
}

Typeface fallbackTypeface(const Typeface& typeface, char32_t codePoint) {
    // Resolved before locking, since this may take the state's mutex itself.
    const Typeface face = resolvedTypeface(typeface);
    const int w = face ? face->weight : 400;
    FontState& s = state();
    std::lock_guard lock(s.mutex);
    const auto key = std::make_pair(face.get(), codePoint);
    if (auto it = s.fallback.find(key); it != s.fallback.end()) return it->second.found;
    Typeface found = matchSystemFace(s, w, &codePoint, nullptr);
    // "No font has it" is remembered as a null `found`, so a character missing everywhere costs
    // one search until the next initFonts.
    s.fallback[key] = {face, found};
    return found;
}

// Looks up the regular weight and returns null unless the face's own family name equals the
// request, ignoring ASCII case: "dejavu sans" accepts "DejaVu Sans", but an unknown name doesn't
// get the substitute.
Typeface systemTypeface(const std::string& family) {
    if (family.empty()) return nullptr;
    FontState& s = state();
    Typeface face;
    {
        std::lock_guard lock(s.mutex);
        face = matchSystemFace(s, 400, nullptr, family.c_str());
    }
    // fontconfig answers every request with some face; only the named family counts.
    if (!face || base::lowerAscii(face->family) != base::lowerAscii(family)) return nullptr;
    return face;
}

// Borrowed: no reference is added for the caller, who must keep the typeface alive or take a Cairo
// reference.
cairo_font_face_t* cairoFontFace(const Typeface& typeface) {
    const Typeface face = resolvedTypeface(typeface);
    return face ? face->cairoFace : nullptr;
}

}  // namespace oxle::ui
