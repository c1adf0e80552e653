// The interface fonts: Geist (400, 500, 600) and Geist Mono (400, 500) loaded
// from the variable fonts in the assets folder, the eight font roles, and
// per-character fallback to the system's fonts through fontconfig.
//
// Thread rule: initFonts on the UI thread before any painting. Typefaces are
// immutable and shareable; measuring with them is safe on any thread (Cairo
// locks the faces). The fallback cache is guarded by its own mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace oxle::ui {

enum class Font : std::int32_t { Body, BodyMedium, Heading, Title, Small, Mono, MonoSmall, MonoLarge };

enum class Align : std::int32_t { Left, Center, Right };

struct TypefaceData;
// A loaded face at one weight; null when none.
using Typeface = std::shared_ptr<const TypefaceData>;

// A typeface at a size in pixels.
struct SizedFont {
    Typeface typeface;
    float size = 12;
};

struct FontMetrics {
    float ascent = 0;   // negative: above the baseline
    float descent = 0;  // positive: below it
};

// Loads "Geist.ttf" at 400, 500 and 600 and "GeistMono.ttf" at 400 and 500
// from the folder (ending in "/") and sets up fontconfig; true when all five
// loaded. A second call replaces everything. A typeface that failed to load
// stays empty, and fonts of it use the system's default sans-serif face.
bool initFonts(const std::string& folder, std::string* error = nullptr);

// The font of a role: face, weight and size from the role table.
SizedFont font(Font role);

// The typeface that draws for `typeface`: itself, or the default face when
// it is empty.
Typeface resolvedTypeface(const Typeface& typeface);

std::uint32_t glyphIndex(const Typeface& typeface, char32_t codePoint);  // 0 when missing
bool hasGlyph(const Typeface& typeface, char32_t codePoint);
// Advance of a glyph in pixels, measured without hinting so widths do not
// depend on the pixel grid.
float glyphAdvance(const SizedFont& font, std::uint32_t glyph);
FontMetrics fontMetrics(const SizedFont& font);
std::string familyName(const Typeface& typeface);
int weight(const Typeface& typeface);

// A system typeface that has the character, in the typeface's weight, from
// the process-wide cache (filled on a miss); null when no font has it.
Typeface fallbackTypeface(const Typeface& typeface, char32_t codePoint);

// An installed system family at weight 400, for previews in its own face;
// null when no installed family has the name (ASCII case ignored).
Typeface systemTypeface(const std::string& family);

// The Cairo face of a typeface; owned by the typeface.
cairo_font_face_t* cairoFontFace(const Typeface& typeface);

}  // namespace oxle::ui
