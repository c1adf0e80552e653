/*
 * Finds the typeface for a family and style name among built-in faces and the system's fonts, and
 * lists what can be chosen. Style names are compared through `styleKey`, which folds spellings
 * together, and `styleName` and `styleFromName` translate between names and numeric styles.
 * `typefaceLocked` goes from an exact name to the nearest style, then to the default face and the
 * built-in fallback, and remembers each answer. The caches are shared between threads under one
 * mutex: the public calls take it, and the methods ending in `Locked` expect the caller to hold it
 * already.
 */
#include "render/text/font_library.h"

#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace oxle::render {

namespace {

// Joins family and style in a cache key. A control character keeps "A B" with "C" apart from "A"
// with "B C", which a space would not.
constexpr char kKeySeparator = '\x1f';
// Has to be spelled as in the built-in table, since it is looked up there by exact name.
constexpr const char* kFallbackFamily = "Open Sans";

struct WeightName {
    int weight;
    const char* name;
};

// In ascending order, which `styleName` relies on for ties: the lighter of two equally near names
// wins.
constexpr std::array<WeightName, 11> kWeightNames{{{100, "Thin"},
                                                   {200, "ExtraLight"},
                                                   {300, "Light"},
                                                   {350, "SemiLight"},
                                                   {400, "Regular"},
                                                   {500, "Medium"},
                                                   {600, "SemiBold"},
                                                   {700, "Bold"},
                                                   {800, "ExtraBold"},
                                                   {900, "Black"},
                                                   {950, "ExtraBlack"}}};

// Indexed by width 1 to 9. Entry 0 is a filler and entry 5 is the normal width, which goes
// unnamed. The trailing spaces let the prefix be joined directly to the weight.
constexpr std::array<const char*, 10> kWidthPrefixes{
    "", "UltraCondensed ", "ExtraCondensed ", "Condensed ",     "SemiCondensed ",
    "", "SemiExpanded ",   "Expanded ",       "ExtraExpanded ", "UltraExpanded "};

struct WordValue {
    const char* word;
    int value;
};

// Compound words come before the words they contain.
constexpr std::array<WordValue, 10> kWeightWords{{{"extrablack", 950},
                                                  {"extrabold", 800},
                                                  {"semibold", 600},
                                                  {"extralight", 200},
                                                  {"semilight", 350},
                                                  {"black", 900},
                                                  {"bold", 700},
                                                  {"medium", 500},
                                                  {"light", 300},
                                                  {"thin", 100}}};

// The first word found wins, so "semicondensed" has to stand before "condensed", which it
// contains.
constexpr std::array<WordValue, 8> kWidthWords{{{"ultracondensed", 1},
                                                {"extracondensed", 2},
                                                {"semicondensed", 4},
                                                {"condensed", 3},
                                                {"ultraexpanded", 9},
                                                {"extraexpanded", 8},
                                                {"semiexpanded", 6},
                                                {"expanded", 7}}};

// Weight synonyms map to words that `kWeightWords` knows, so "Demi Bold" ends up as weight 600.
// The words on both sides are lower-case without separators, as `styleKey` has already made the
// name.
constexpr std::array<std::pair<const char*, const char*>, 11> kStyleSynonyms{{{"demibold", "semibold"},
                                                                              {"ultrabold", "extrabold"},
                                                                              {"heavy", "black"},
                                                                              {"ultralight", "extralight"},
                                                                              {"hairline", "thin"},
                                                                              {"ultrablack", "extrablack"},
                                                                              {"demilight", "semilight"},
                                                                              {"book", "regular"},
                                                                              {"normal", "regular"},
                                                                              {"roman", "regular"},
                                                                              {"plain", "regular"}}};

// The built-in faces, in family order, from the program's fonts folder. A
// file may carry either of two spellings of its name.
struct BuiltInFace {
    const char* family;
    const char* file;
    // Null where the file has only one spelling.
    const char* altFile;
    std::optional<double> weight;  // the "wght" instance of a variable font
};

// One variable file serves as two faces here, opened once for each weight. Within a family the
// order decides ties: the nearest-style search keeps the earlier face.
const std::array<BuiltInFace, 10> kBuiltInFaces{{
    {"Open Sans", "OpenSans-Light.ttf", nullptr, std::nullopt},
    {"Open Sans", "OpenSans-LightItalic.ttf", nullptr, std::nullopt},
    {"Open Sans", "OpenSans-Regular.ttf", nullptr, std::nullopt},
    {"Open Sans", "OpenSans-Italic.ttf", nullptr, std::nullopt},
    {"Open Sans", "OpenSans-SemiBold.ttf", "OpenSans-Semibold.ttf", std::nullopt},
    {"Open Sans", "OpenSans-SemiBoldItalic.ttf", "OpenSans-SemiboldItalic.ttf", std::nullopt},
    {"Open Sans", "OpenSans-Bold.ttf", nullptr, std::nullopt},
    {"Open Sans", "OpenSans-BoldItalic.ttf", nullptr, std::nullopt},
    {"Geist Mono", "GeistMono.ttf", nullptr, 400.0},
    {"Geist Mono", "GeistMono.ttf", nullptr, 700.0},
}};

// Matching of a wanted style against the faces of a family the way CSS does:
// width first (towards normal), then slant, then weight. Higher is better.
int matchScore(const FontStyle& want, const FontStyle& have) {
    int score = 0;
    // Widths on the side towards the narrow end are preferred for a normal or narrow wish, nearest
    // first. Wanting 5, a width of 3 scores 10 - 5 + 3 = 8 and a width of 7 scores 10 - 7 = 3.
    if (want.width <= 5) score += have.width <= want.width ? 10 - want.width + have.width : 10 - have.width;
    else score += have.width > want.width ? 10 + want.width - have.width : have.width;
    score <<= 8;
    // Rows are the wanted slant, columns the one on offer, both in the order upright, italic,
    // oblique. Italic and oblique stand in for each other before upright does.
    constexpr int kSlantScores[3][3] = {{3, 1, 2}, {1, 3, 2}, {1, 2, 3}};
    score += kSlantScores[std::clamp(want.slant, 0, 2)][std::clamp(have.slant, 0, 2)];
    score <<= 8;
    // An equal weight scores 1000. Wanting 400, a face of 500 scores 900, one of 300 scores 800
    // and one of 600 scores 400, so medium comes first, then lighter faces, then bolder ones.
    // Below 400 lighter faces are preferred, above 500 bolder ones.
    const int w = want.weight;
    const int h = have.weight;
    if (w == h) score += 1000;
    else if (w < 400) score += h <= w ? 1000 - w + h : 1000 - h;
    else if (w <= 500) score += (h >= w && h <= 500) ? 1000 + w - h : h <= w ? 500 + h : 1000 - h;
    else score += h > w ? 1000 + w - h : h;
    return score;
}

// The style name of each face of a system family, in face order. A face is
// named from its numeric style; where several faces share that name, the one
// whose own name says the same (or else the first) keeps it, and each other
// one takes its own name when that names no other style of the family (two
// faces of weight 400 called "Regular" and "Bold" stay two styles). A face
// left without a name (the same face in two files) gets an empty one.
std::vector<std::string> faceNames(const std::vector<FaceSource>& faces) {
    std::vector<std::string> numeric;
    for (const FaceSource& f : faces) numeric.push_back(styleName(f.style));
    std::vector<std::string> names(faces.size());
    std::vector<std::string> keys;  // of every name given
    // First pass: each distinct numeric name is given to one face. Names count as the same when
    // their keys match, not only when they are spelled alike.
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (std::find(keys.begin(), keys.end(), styleKey(numeric[i])) != keys.end()) continue;
        std::size_t holder = i;
        // Starting at i is enough, since an earlier face with this numeric name would already have
        // put its key in the list.
        for (std::size_t j = i; j < faces.size(); ++j)
            if (numeric[j] == numeric[i] && styleKey(faces[j].ownName) == styleKey(numeric[i])) {
                holder = j;
                break;
            }
        names[holder] = numeric[i];
        keys.push_back(styleKey(numeric[i]));
    }
    // Second pass, run once all numeric names are taken: a weight 400 face calling itself "Bold"
    // gets that name only if no face of the family is numerically Bold, and otherwise stays
    // unnamed.
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (!names[i].empty() || faces[i].ownName.empty()) continue;
        const std::string key = styleKey(faces[i].ownName);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        if (std::any_of(numeric.begin(), numeric.end(), [&key](const std::string& n) { return styleKey(n) == key; }))
            continue;
        names[i] = faces[i].ownName;
        keys.push_back(key);
    }
    return names;
}

// Guards only the folder below, which is set and read outside any library object.
std::mutex gFolderMutex;
// Empty until a folder is set; `get` then uses the default folder.
std::optional<std::filesystem::path> gFontsFolder;

// "assets/fonts" beside the executable; for a tool run from the build tree
// (build/tools/NAME/), the build's assets two folders above it.
std::filesystem::path defaultFontsFolder() {
    // The calls taking an error code do not throw for a missing link or folder. Without the link
    // the result is an empty path, and the constructor then opens no built-in face.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path beside = exe.parent_path() / "assets" / "fonts";
    const std::filesystem::path build = exe.parent_path().parent_path().parent_path() / "assets" / "fonts";
    // The build folder is chosen only if it exists and the one beside the program does not; when
    // neither exists, the one beside the program is returned.
    if (!std::filesystem::is_directory(beside, ec) && std::filesystem::is_directory(build, ec)) return build;
    return beside;
}

}  // namespace

std::string styleName(const FontStyle& style) {
    const WeightName* best = &kWeightNames[0];
    // The strict comparison keeps the earlier entry on a tie: weight 650 is as far from 600 as
    // from 700 and is called "SemiBold".
    for (const WeightName& entry : kWeightNames)
        if (std::abs(entry.weight - style.weight) < std::abs(best->weight - style.weight)) best = &entry;
    const std::string prefix = (style.width >= 1 && style.width <= 9) ? kWidthPrefixes[style.width] : "";
    const std::string weight = best->name;
    if (style.slant != 1 && style.slant != 2) return prefix + weight;
    const std::string slant = style.slant == 1 ? "Italic" : "Oblique";
    // "Regular" is dropped before a slant, giving "Italic" alone. Width 3, weight 620 and slant 1
    // give "Condensed SemiBold Italic".
    if (weight == "Regular") return prefix + slant;
    return prefix + weight + " " + slant;
}

// Reduces a style name to a form in which equivalent spellings are equal: "Demi-Bold Italic"
// becomes "semibolditalic".
std::string styleKey(std::string_view name) {
    std::string key;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '_') continue;
        key += base::lowerAscii(c);
    }
    // Has to come before the step that drops "regular", because "Book Italic" first becomes
    // "regularitalic" and only then "italic". Each synonym is replaced once, at its first
    // occurrence.
    for (const auto& [from, to] : kStyleSynonyms) {
        if (const auto at = key.find(from); at != std::string::npos) key.replace(at, std::string_view(from).size(), to);
    }
    constexpr std::string_view kRegular = "regular";
    // Only a leading "regular" with something after it is removed, so plain "Regular" keeps its
    // key, and an empty name is given the same one.
    if (key.size() > kRegular.size() && key.starts_with(kRegular)) key.erase(0, kRegular.size());
    if (key.empty()) key = kRegular;
    return key;
}

FontStyle styleFromName(std::string_view name) {
    const std::string key = styleKey(name);
    FontStyle style;
    // Stops at the first hit, so "extrabold" gives 800 and never reaches "bold". A name with no
    // known word keeps the default weight, and likewise the default width below.
    for (const WordValue& w : kWeightWords)
        if (key.find(w.word) != std::string::npos) {
            style.weight = w.value;
            break;
        }
    for (const WordValue& w : kWidthWords)
        if (key.find(w.word) != std::string::npos) {
            style.width = w.value;
            break;
        }
    style.slant = key.find("italic") != std::string::npos ? 1 : key.find("oblique") != std::string::npos ? 2 : 0;
    style.weight = std::clamp(style.weight, 0, 1000);
    style.width = std::clamp(style.width, 1, 9);
    return style;
}

bool caseLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Going through signed char makes the order the same on platforms where plain char is
        // unsigned; bytes of 0x80 and up then sort before ASCII. Only ASCII letters are folded.
        const auto x = static_cast<signed char>(base::lowerAscii(a[i]));
        const auto y = static_cast<signed char>(base::lowerAscii(b[i]));
        if (x != y) return x < y;
    }
    // When one name is the beginning of the other, the shorter comes first. Names differing only
    // in ASCII case compare as equal.
    return a.size() < b.size();
}

FontLibrary::FontLibrary(const Options& options) : shaping_(options.shaping) {
    freeType_ = FreeTypeLibrary::make(nullptr);
    if (options.systemFonts) system_ = SystemFonts::make(options.systemFolders, nullptr);
    // Built-in faces are opened only when both FreeType and the system fonts are there; otherwise
    // the map stays empty and lookups can end in null.
    if (!system_ || !freeType_) return;
    if (options.fontsFolder.empty()) return;
    for (const BuiltInFace& face : kBuiltInFaces) {
        std::filesystem::path file = options.fontsFolder / face.file;
        std::error_code ec;
        if (face.altFile && !std::filesystem::exists(file, ec)) file = options.fontsFolder / face.altFile;
        // The map entry is made only after a face has opened, so a family found in it has at least
        // one face.
        if (auto tf = Typeface::open(freeType_, file, 0, face.weight, nullptr)) builtIn_[face.family].push_back(tf);
    }
}

FontLibrary::~FontLibrary() = default;

// Has an effect only before the first call of `get`, which reads the folder once while building
// the shared library.
void FontLibrary::setFontsFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(gFolderMutex);
    gFontsFolder = folder;
}

FontLibrary& FontLibrary::get() {
    // A function-local static is built once even when several threads arrive together; the
    // folder's mutex is held only while the options are put together.
    static FontLibrary library([] {
        Options options;
        std::lock_guard lock(gFolderMutex);
        options.fontsFolder = gFontsFolder ? *gFontsFolder : defaultFontsFolder();
        return options;
    }());
    return library;
}

const std::vector<std::string>& FontLibrary::families() {
    std::lock_guard lock(mutex_);
    // Filled on the first call that finds names and left alone afterwards, which is why the
    // reference can be used after the lock is gone. An empty list is tried again on the next call.
    if (families_.empty() && system_) {
        for (std::string& name : system_->families())
            if (!name.empty() && name[0] != '@') families_.push_back(std::move(name));
        for (const auto& entry : builtIn_) families_.push_back(entry.first);
        std::sort(families_.begin(), families_.end(), caseLess);
        families_.erase(std::unique(families_.begin(), families_.end()), families_.end());
    }
    return families_;
}

std::vector<std::string> FontLibrary::styles(const std::string& family) {
    // Each style with its name; a face named by its font's own name comes
    // after the face its numeric style names.
    std::vector<std::pair<FontStyle, std::string>> named;
    {
        std::lock_guard lock(mutex_);
        // A built-in family hides a system family of the same name, as it does first in
        // `typefaceLocked`.
        if (const auto it = builtIn_.find(family); it != builtIn_.end()) {
            for (const auto& face : it->second) named.emplace_back(face->style(), styleName(face->style()));
        } else if (system_) {
            const std::vector<FaceSource> faces = system_->styleSet(family);
            const std::vector<std::string> names = faceNames(faces);
            // Faces that `faceNames` left unnamed cannot be told apart by name, so they are not
            // listed.
            for (std::size_t i = 0; i < faces.size(); ++i)
                if (!names[i].empty()) named.emplace_back(faces[i].style, names[i]);
        }
    }
    // Orders by width, weight and slant, with a face named by its numeric style ahead of one using
    // its own name. The stable sort keeps the face order where all four agree.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        const auto key = [](const std::pair<FontStyle, std::string>& entry) {
            const FontStyle& s = entry.first;
            return std::array<unsigned, 4>{static_cast<unsigned>(s.width), static_cast<unsigned>(s.weight),
                                           static_cast<unsigned>(s.slant), entry.second == styleName(s) ? 0u : 1u};
        };
        return key(a) < key(b);
    });
    std::vector<std::string> names;
    // Keeps the first of equal names, so the sorted order survives.
    for (auto& entry : named)
        if (std::find(names.begin(), names.end(), entry.second) == names.end())
            names.push_back(std::move(entry.second));
    // Callers get at least one style, even for an unknown family.
    if (names.empty()) names.emplace_back("Regular");
    return names;
}

std::shared_ptr<const Typeface> FontLibrary::typeface(const std::string& family, const std::string& style) {
    std::lock_guard lock(mutex_);
    return typefaceLocked(family, style);
}

// Expects `mutex_` to be held. The index is part of the key because one file can hold several
// faces.
std::shared_ptr<const Typeface> FontLibrary::openLocked(const FaceSource& source) {
    const auto key = std::make_pair(source.file.string(), source.index);
    if (const auto it = opened_.find(key); it != opened_.end()) return it->second;
    std::shared_ptr<const Typeface> tf = Typeface::open(freeType_, source.file, source.index, std::nullopt, nullptr);
    // A null result is stored too, so a file that failed to open is not tried again.
    opened_[key] = tf;
    return tf;
}

// Expects `mutex_` to be held. The cache key uses the names exactly as given, so two spellings of
// a style are looked up separately even when they lead to the same face.
std::shared_ptr<const Typeface> FontLibrary::typefaceLocked(const std::string& family, const std::string& style) {
    const std::string key = family + kKeySeparator + style;
    if (const auto it = typefaces_.find(key); it != typefaces_.end()) return it->second;
    std::shared_ptr<const Typeface> result;
    const std::string wanted = styleKey(style);
    if (const auto it = builtIn_.find(family); it != builtIn_.end()) {
        // There is no break, so if several faces share the wanted key the last one is taken.
        for (const auto& face : it->second)
            if (styleKey(styleName(face->style())) == wanted) result = face;
        if (!result && !it->second.empty()) {
            const FontStyle t = styleFromName(style);
            int best = 0;
            for (const auto& face : it->second) {
                const FontStyle& s = face->style();
                // A distance, so lower is better: one width step costs as much as 50 units of
                // weight, and a different slant costs 1000. For weight 700, faces of 400 and 700
                // that otherwise match score 300 and 0.
                const int score =
                    50 * std::abs(s.width - t.width) + std::abs(s.weight - t.weight) + (s.slant != t.slant ? 1000 : 0);
                if (!result || score < best) {
                    result = face;
                    best = score;
                }
            }
        }
    }
    if (!result && system_) {
        const std::vector<FaceSource> set = system_->styleSet(family);
        const std::vector<std::string> names = faceNames(set);
        const FaceSource* chosen = nullptr;
        // Stops at the first named face whose key matches; the numeric search below runs only if
        // there is none.
        for (std::size_t i = 0; i < set.size() && !chosen; ++i)
            if (!names[i].empty() && styleKey(names[i]) == wanted) chosen = &set[i];
        if (!chosen) {
            // By numeric style, among the faces their numeric style names.
            const FontStyle t = styleFromName(style);
            // Here higher is better, and only a strictly better score replaces the choice, so the
            // earlier face wins a tie.
            int best = -1;
            for (std::size_t i = 0; i < set.size(); ++i)
                if (names[i] == styleName(set[i].style))
                    if (const int score = matchScore(t, set[i].style); score > best) {
                        best = score;
                        chosen = &set[i];
                    }
        }
        // If the chosen file does not open, the result stays null and the default face is tried
        // next.
        if (chosen) result = openLocked(*chosen);
    }
    if (!result && system_) {
        if (const auto source = system_->defaultFace()) result = openLocked(*source);
    }
    // Without a system face that draws, the built-in Regular face.
    if (const auto it = builtIn_.find(kFallbackFamily); !result && it != builtIn_.end())
        for (const auto& face : it->second)
            if (!result || face->style() == FontStyle{}) result = face;
    // Null is remembered as well, so a name without any face is searched for once.
    typefaces_[key] = result;
    return result;
}

std::shared_ptr<const Typeface> FontLibrary::fallbackLocked(char32_t c, const FontStyle& style) {
    if (!system_) return nullptr;
    // Packs the request into one number: the character from bit 32, the weight from bit 8, the
    // width from bit 4 and the slant below it. Weight 400, width 5 and slant 0 fill the low half
    // with 0x19050. The masks keep a field from spilling into its neighbour.
    const std::uint64_t key =
        (static_cast<std::uint64_t>(c) << 32) | (static_cast<std::uint64_t>(style.weight & 0xFFFF) << 8) |
        (static_cast<std::uint64_t>(style.width & 0xF) << 4) | static_cast<std::uint64_t>(style.slant & 0xF);
    if (const auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second;
    std::shared_ptr<const Typeface> result;
    if (const auto source = system_->faceForCharacter(c, style)) {
        result = openLocked(*source);
        // Glyph 0 is a font's missing-glyph entry, so a face that answers with it does not have
        // the character and is refused.
        if (result && result->glyphFor(c) == 0) result = nullptr;
    }
    // Refusals are stored too, so a character that no face covers does not start a new system
    // search each time.
    fallbacks_[key] = result;
    return result;
}

// Takes the mutex even for a count, since another thread may be changing the cache of shaped text.
std::size_t FontLibrary::shapedCount() {
    std::lock_guard lock(mutex_);
    return shaped_.size();
}

}  // namespace oxle::render
