// The process-wide font service: the families and styles of the system's
// fonts (fontconfig) and of the built-in faces (Open Sans and Geist Mono, read
// from the program's fonts folder), typefaces by family and style name, and
// the shaping of text styles with its cache (text_shape.cpp).
//
// Thread rule: every operation may be called from any thread. One mutex
// serialises every font lookup and every shaping: `families`, `styles`,
// `typeface`, `shape`, `carets`, `shapedCount` and `morphCounts` take it; functions ending
// in `Locked` expect the caller to hold `mutex()` and never take it (the
// mutex is not recursive). Typefaces, style lists and shaped results handed
// out stay valid after the mutex is released; shaped results never change.
#pragma once

#include "core/model/text_records.h"
#include "render/text/system_fonts.h"
#include "render/text/text_shape.h"
#include "render/text/typeface.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace oxle::render {

// Display name of a numeric style: "Bold", "Light Italic", "Condensed Regular".
std::string styleName(const FontStyle& style);
// A style name brought to the key two spellings of one style share:
// "Demi Bold" and "SemiBold" both give "semibold".
std::string styleKey(std::string_view name);
// The numeric style a style name spells.
FontStyle styleFromName(std::string_view name);
// Family order: ASCII letters without case, bytes as signed values (so names
// starting with a non-ASCII letter come first), a prefix before the longer name.
bool caseLess(std::string_view a, std::string_view b);

class FontLibrary {
public:
    using Shaped = ShapedText;

    struct Options {
        std::filesystem::path fontsFolder;                 // where the built-in faces are; empty: none
        bool systemFonts = true;                           // false: work as if fontconfig were missing
        std::vector<std::filesystem::path> systemFolders;  // empty: the system's own fonts
        bool shaping = true;                               // false: lay out lines without glyphs
    };

    explicit FontLibrary(const Options& options);
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The folder `get` loads the built-in faces from; call before the first
    // `get`. Without it, "assets/fonts" beside the executable.
    static void setFontsFolder(const std::filesystem::path& folder);
    // The process-wide library, made on first use.
    static FontLibrary& get();
    // Sets the core's text measurer and glyph layout and the effects' label
    // hooks to the process-wide library's shaping (font_hooks.cpp). Every
    // Renderer calls it once through installRenderHooks.
    static void install();

    std::mutex& mutex() { return mutex_; }

    // Sorted family names; the list stops changing once it is not empty.
    const std::vector<std::string>& families();
    // Style names of a family in display order; never empty.
    std::vector<std::string> styles(const std::string& family);
    // The face for a family and style name; null only when no face is found.
    std::shared_ptr<const Typeface> typeface(const std::string& family, const std::string& style);
    std::shared_ptr<const Typeface> typefaceLocked(const std::string& family, const std::string& style);

    std::shared_ptr<const Shaped> shape(const core::TextStyle& style);
    std::shared_ptr<const Shaped> shapeLocked(const core::TextStyle& style);
    // The shaping of a style with font morphs: every glyph's outline turned
    // part of the way into the same character's outline in each morph's font,
    // the morphs applied in list order (text_shape.cpp).
    std::shared_ptr<const Shaped> morphLocked(const core::TextStyle& style);
    std::vector<CaretLine> carets(const core::TextStyle& style);
    // How many shaped results the cache holds.
    std::size_t shapedCount();
    // How many sampled glyph outlines and contour pairings the morph caches.
    struct MorphCounts {
        std::size_t contours = 0;
        std::size_t plans = 0;
    };
    MorphCounts morphCounts();

    // A face for a character the chosen face lacks, or null.
    std::shared_ptr<const Typeface> fallbackLocked(char32_t c, const FontStyle& style);

private:
    // Sampled contours and pairing plans of the text morph, by outline,
    // sampling step and advances; made on first use.
    struct MorphCache;

    std::shared_ptr<const Typeface> openLocked(const FaceSource& source);

    std::mutex mutex_;
    std::shared_ptr<FreeTypeLibrary> freeType_;
    std::unique_ptr<SystemFonts> system_;
    bool shaping_ = true;
    std::vector<std::string> families_;
    std::map<std::string, std::shared_ptr<const Typeface>> typefaces_;
    std::map<std::string, std::shared_ptr<const Shaped>> shaped_;
    std::shared_ptr<MorphCache> morph_;
    std::map<std::string, std::vector<std::shared_ptr<const Typeface>>> builtIn_;
    std::map<std::pair<std::string, int>, std::shared_ptr<const Typeface>> opened_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const Typeface>> fallbacks_;
};

}  // namespace oxle::render
