// One font face opened with FreeType and HarfBuzz: its family and numeric
// style, its metrics, character lookup, glyph outlines and the HarfBuzz font
// that shapes with it. A face is made once and shared; its names, style and
// metrics are immutable and may be read on any thread, but the FreeType and
// HarfBuzz handles behind `glyphFor`, `glyphOutline`, `advance` and `hbFont`
// are used only while the owning font library's mutex is held.
#pragma once

#include "render/text/outline.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct hb_font_t;

namespace oxle::render {

// Weight 0 to 1000 (400 normal, 700 bold), width 1 (ultra-condensed) to 9
// (ultra-expanded, 5 normal), slant 0 upright, 1 italic, 2 oblique.
struct FontStyle {
    int weight = 400;
    int width = 5;
    int slant = 0;

    bool operator==(const FontStyle&) const = default;
};

// Vertical metrics at one size, as fonts give them: ascent negative (above
// the baseline), descent positive, leading the extra gap between lines.
struct FontMetrics {
    double ascent = 0;
    double descent = 0;
    double leading = 0;
};

class FreeTypeLibrary;

class Typeface {
public:
    // Opens face `index` of a font file; `weight` sets the "wght" axis of a
    // variable font (and the face's style weight). Null with `error` filled
    // when the file cannot be read or holds no such face.
    static std::shared_ptr<Typeface> open(const std::shared_ptr<FreeTypeLibrary>& library,
                                          const std::filesystem::path& file, int index, std::optional<double> weight,
                                          std::string* error);
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    const std::string& family() const { return family_; }
    const FontStyle& style() const { return style_; }
    int unitsPerEm() const { return unitsPerEm_; }
    FontMetrics metrics(double size) const;

    // The glyph id of a character, 0 when the face lacks it.
    std::uint32_t glyphFor(char32_t c) const;
    // The glyph's outline at `size` pixels, origin at its pen position, y down.
    Outline glyphOutline(std::uint32_t glyph, double size) const;
    // The glyph's unhinted advance width at `size` pixels.
    double advance(std::uint32_t glyph, double size) const;
    // Shapes in font units (scale = units per em).
    hb_font_t* hbFont() const { return hbFont_; }

private:
    struct Handles;
    Typeface() = default;

    std::string family_;
    FontStyle style_;
    int unitsPerEm_ = 1000;
    double ascender_ = 0;  // font units, y up
    double descender_ = 0;
    double lineGap_ = 0;
    std::unique_ptr<Handles> handles_;
    hb_font_t* hbFont_ = nullptr;
};

// The FreeType library handle that a font library's faces share.
class FreeTypeLibrary {
public:
    static std::shared_ptr<FreeTypeLibrary> make(std::string* error);
    ~FreeTypeLibrary();
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
    void* handle() const { return handle_; }

private:
    FreeTypeLibrary() = default;
    void* handle_ = nullptr;  // FT_Library
};

}  // namespace oxle::render
