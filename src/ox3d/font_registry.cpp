// The library's one copy of stb_truetype, private to this file.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "ox3d/font_registry.h"

#include "base/ascii.h"
#include "base/file_read.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace ox3d {

// The key of a face doubles as its path: scanLocked lists it as the entry's path, and
// faceByPathLocked turns it back into a file of the built-in folder. A key must therefore start
// with kEmbeddedPrefix, or it would be read as an ordinary file path.
const std::array<EmbeddedFace, 10> g_embedded = {{
    {"embedded:opensans-light", "Light", "OpenSans-Light.ttf"},
    {"embedded:opensans-lightitalic", "Light Italic", "OpenSans-LightItalic.ttf"},
    {"embedded:opensans-regular", "Regular", "OpenSans-Regular.ttf"},
    {"embedded:opensans-italic", "Italic", "OpenSans-Italic.ttf"},
    {"embedded:opensans-semibold", "SemiBold", "OpenSans-Semibold.ttf"},
    {"embedded:opensans-semibolditalic", "SemiBold Italic", "OpenSans-SemiboldItalic.ttf"},
    {"embedded:opensans-bold", "Bold", "OpenSans-Bold.ttf"},
    {"embedded:opensans-bolditalic", "Bold Italic", "OpenSans-BoldItalic.ttf"},
    {"embedded:opensans-extrabold", "ExtraBold", "OpenSans-ExtraBold.ttf"},
    {"embedded:opensans-extrabolditalic", "ExtraBold Italic", "OpenSans-ExtraBoldItalic.ttf"},
}};

// Not recursive: the public functions take it once and call helpers such as the ...Locked ones,
// which expect it held. A helper that called fontList or fontByName would block on itself.
std::mutex g_fontMutex;

namespace {

constexpr const char* kEmbeddedPrefix = "embedded:";
constexpr const char* kEmbeddedRegular = "embedded:opensans-regular";
// Lower-cased because scanLocked compares it with lower-cased names. The built-in regular face is
// listed under this very name unless a scanned file already took it, so the search for the default
// finds an entry.
constexpr const char* kDefaultName = "open sans regular";

// Everything below is guarded by g_fontMutex.

// FreeType's library, made on first use. It is declared before the face
// cache so that it outlives every face at exit.
struct OutlineLibrary {
    FT_Library library = nullptr;
    OutlineLibrary() = default;
    OutlineLibrary(const OutlineLibrary&) = delete;
    OutlineLibrary& operator=(const OutlineLibrary&) = delete;
    ~OutlineLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};
OutlineLibrary g_outlineLibrary;

std::vector<FontListEntry> g_fontList;
bool g_scanned = false;
int g_defaultIndex = 0;
// Keyed "path#index". Entries are never erased and the faces sit behind pointers, so a FontFace
// keeps its address when the map grows; callers hold such addresses and g_glyphCache uses them as
// keys.
std::unordered_map<std::string, std::unique_ptr<FontFace>> g_faceCache;  // null: failed
std::unordered_map<const FontFace*, std::unordered_map<int, GlyphVerts>> g_glyphCache;
// The folders setFontFolders chose; without a choice the scan takes the
// default folders as HOME names them when it runs.
std::optional<std::vector<std::string>> g_folders;
std::string g_builtInFolder;

using oxle::base::lowerAscii;

std::string trim(const std::string& s) {
    constexpr const char* kBlank = " \t\n\r";
    const size_t a = s.find_first_not_of(kBlank);
    // A blank string has no first character to keep, and substr from npos would throw. For " Bold
    // " the first kept character is 1 and the last is 4, which gives four characters.
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(kBlank) - a + 1);
}

// An empty result stands for an unreadable file as well as an empty one; both callers treat it as
// no font.
std::vector<unsigned char> readFile(const std::string& path) {
    const std::optional<std::string> read = oxle::base::readRegularFile(path);
    if (!read) return {};
    return std::vector<unsigned char>(read->begin(), read->end());
}

std::string builtInFolderLocked() {
    if (!g_builtInFolder.empty()) return g_builtInFolder;
    std::string exe(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    // Without the link the folder is taken relative to the working directory.
    if (n <= 0) return "assets/fonts/";
    // readlink writes no terminating zero, so the string is cut to the n bytes it reported. From
    // "/opt/app/viewer" the next line keeps "/opt/app/" and appends "assets/fonts/".
    exe.resize(static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1) + "assets/fonts/";
}

// Tries the platform, encoding and language triples in order and returns the first name that is
// not blank, so the order of the table is the order of preference: Windows names in US English
// come first, Macintosh Roman last.
std::string getName(const stbtt_fontinfo& info, int nameId) {
    static constexpr int kTriples[11][3] = {{3, 1, 1033}, {3, 10, 1033}, {3, 1, 0}, {3, 0, 1033}, {0, 3, 0}, {0, 4, 0},
                                            {0, 6, 0},    {0, 5, 0},     {0, 1, 0}, {0, 0, 0},    {1, 0, 0}};
    for (const auto& t : kTriples) {
        int length = 0;
        const char* s = stbtt_GetFontNameString(&info, &length, t[0], t[1], t[2], nameId);
        if (!s || length <= 0) continue;
        std::string text;
        // Macintosh names hold one byte per character. The others are big-endian UTF-16, of which
        // the low bytes at odd positions are taken: 00 41 00 62 gives "Ab".
        if (t[0] == 1) {
            for (int i = 0; i < length; ++i)
                if (s[i] != 0) text.push_back(s[i]);
        } else {
            for (int i = 1; i < length; i += 2)
                if (s[i] != 0) text.push_back(s[i]);
        }
        text = trim(text);
        if (!text.empty()) return text;
    }
    return {};
}

std::string composeName(const stbtt_fontinfo& info) {
    // Names 16 and 17 are the typographic family and style, 1 and 2 the older pair. The style is
    // read from the same pair as the family, because the older family name may already contain
    // part of the style.
    std::string family = getName(info, 16), style;
    if (!family.empty()) {
        style = getName(info, 17);
    } else {
        family = getName(info, 1);
        style = getName(info, 2);
    }
    if (family.empty()) return {};
    if (style.empty()) style = "Regular";
    // "Open Sans" with "Bold" gives "Open Sans Bold", while a regular style adds nothing to the
    // family.
    std::string name = lowerAscii(style) == "regular" ? family : family + " " + style;
    const std::string full = getName(info, 4);
    // The full name wins only when it is longer and differs by more than case, so it can add
    // detail but never shorten the composed name.
    if (!full.empty() && lowerAscii(full) != lowerAscii(name) && full.size() > name.size()) name = full;
    return name;
}

void addEntry(const std::string& name, const std::string& path, int index) {
    const std::string key = lowerAscii(name);
    // Names are unique without regard to case and the first one stays. Folders are scanned before
    // the built-in faces are added, so an installed file hides a built-in face of the same name.
    for (const FontListEntry& e : g_fontList)
        if (lowerAscii(e.name) == key) return;
    g_fontList.push_back({name, path, index});
}

bool fontFileName(const std::string& name) {
    // Asks for at least one character before the four of the extension, so a file called just
    // ".ttf" is refused.
    if (name.size() < 5) return false;
    const std::string ext = lowerAscii(name.substr(name.size() - 4));
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// Folders are visited once each (by device and inode), so links back to a
// parent end, and never deeper than kMaxDepth.
void scanDir(const std::string& folder, std::set<std::pair<dev_t, ino_t>>& visited, int depth) {
    constexpr int kMaxDepth = 16;
    struct stat st {};
    if (depth > kMaxDepth || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!visited.insert({st.st_dev, st.st_ino}).second) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Relies on folder ending in "/"; the recursive call below appends it for subfolders.
        const std::string path = folder + name;
        // stat follows links, so linked files and folders count like real ones. It reuses st,
        // which is no longer needed for the folder itself once visited holds its identity.
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            scanDir(path + "/", visited, depth + 1);
            continue;
        }
        if (!S_ISREG(st.st_mode) || !fontFileName(name)) continue;
        const std::vector<unsigned char> bytes = readFile(path);
        if (bytes.empty()) continue;
        // A plain font counts as one face and a collection as several. Where the count is 0, face
        // 0 is still tried and stbtt_InitFont decides.
        const int count = std::max(stbtt_GetNumberOfFonts(bytes.data()), 1);
        for (int i = 0; i < count; ++i) {
            const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), i);
            // info points into bytes, which are freed before the next file. Only the composed
            // name, path and face index survive the scan; faceByPathLocked reads the file again
            // when the face is wanted.
            stbtt_fontinfo info;
            if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset)) continue;
            const std::string composed = composeName(info);
            if (!composed.empty()) addEntry(composed, path, i);
        }
    }
}

void scanLocked() {
    if (g_scanned) return;
    g_scanned = true;
    std::set<std::pair<dev_t, ino_t>> visited;
    // Both branches of the choice yield a temporary vector, which the range-for keeps alive for
    // the whole loop.
    for (const std::string& folder : g_folders ? *g_folders : defaultFontFolders()) scanDir(folder, visited, 0);
    for (const EmbeddedFace& e : g_embedded) addEntry(std::string("Open Sans ") + e.style, e.key, 0);
    std::stable_sort(g_fontList.begin(), g_fontList.end(), [](const FontListEntry& a, const FontListEntry& b) {
        return lowerAscii(a.name) < lowerAscii(b.name);
    });
    // Positions are settled only after the sort, so the default is looked up here and not while
    // entries are being added.
    g_defaultIndex = 0;
    for (size_t i = 0; i < g_fontList.size(); ++i)
        if (lowerAscii(g_fontList[i].name) == kDefaultName) {
            g_defaultIndex = static_cast<int>(i);
            break;
        }
}

int indexByNameLocked(const std::string& name) {
    const std::string key = lowerAscii(trim(name));
    // An empty key would match the first entry in the prefix pass. Returning -1 instead lets
    // byIndexLocked choose the default face.
    if (key.empty()) return -1;
    const std::string regular = key + " regular";
    // Each pass covers the whole list before a looser one starts. With just the built-in faces,
    // "open sans" has no exact match, and the second pass finds "open sans regular"; a prefix
    // search alone would stop at "open sans bold", which sorts earlier.
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = 0; i < g_fontList.size(); ++i) {
            const std::string entry = lowerAscii(g_fontList[i].name);
            if ((pass == 0 && entry == key) || (pass == 1 && entry == regular) || (pass == 2 && entry.starts_with(key)))
                return static_cast<int>(i);
        }
    return -1;
}

// FreeType's face on the same bytes and face index; false when FreeType
// cannot read it as an outline face.
bool openOutlines(FontFace& face, int index) {
    if (!g_outlineLibrary.library && FT_Init_FreeType(&g_outlineLibrary.library) != 0) {
        g_outlineLibrary.library = nullptr;
        return false;
    }
    FT_Face handle = nullptr;
    // FreeType reads from these bytes without copying them, so face.data must not change while the
    // face is open. FontFace declares outlines after data, so the face is closed before the bytes
    // are freed.
    if (FT_New_Memory_Face(g_outlineLibrary.library, face.data.data(), static_cast<FT_Long>(face.data.size()), index,
                           &handle) != 0)
        return false;
    // Ownership passes on before the checks below, so a face that fails them is closed together
    // with its FontFace.
    face.outlines.reset(handle);
    return FT_IS_SCALABLE(handle) && handle->units_per_EM > 0 &&
           FT_Set_Pixel_Sizes(handle, 0, static_cast<FT_UInt>(handle->units_per_EM)) == 0;
}

// FreeType's outline commands in font units. The face is set to one pixel
// per font unit, so the 26.6 coordinates keep 1/64 of a unit and scaled
// components of composite glyphs are placed without rounding to whole units.
constexpr double kSubunits = 64;

// Appends one command to the vector glyphOutline passes as user. Coordinates are 26.6 fixed point,
// so a value of 32 becomes half a font unit. The callbacks return 0 because any other value would
// stop the decomposition.
int putVertex(void* user, OutlineVertex::Kind kind, const FT_Vector* to, const FT_Vector* c1, const FT_Vector* c2) {
    auto units = [](FT_Pos v) { return static_cast<double>(v) / kSubunits; };
    OutlineVertex v;
    v.kind = kind;
    v.x = units(to->x);
    v.y = units(to->y);
    if (c1) {
        v.cx = units(c1->x);
        v.cy = units(c1->y);
    }
    if (c2) {
        v.cx1 = units(c2->x);
        v.cy1 = units(c2->y);
    }
    static_cast<std::vector<OutlineVertex>*>(user)->push_back(v);
    return 0;
}

int moveTo(const FT_Vector* to, void* user) { return putVertex(user, OutlineVertex::Move, to, nullptr, nullptr); }
int lineTo(const FT_Vector* to, void* user) { return putVertex(user, OutlineVertex::Line, to, nullptr, nullptr); }
// FreeType hands over control points before the end point, while putVertex takes the end point
// first.
int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    return putVertex(user, OutlineVertex::Quad, to, c, nullptr);
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    return putVertex(user, OutlineVertex::Cubic, to, c1, c2);
}

// The glyph's unhinted outline, composite glyphs assembled by FreeType;
// empty when the glyph has none.
std::vector<OutlineVertex> glyphOutline(const FontFace& face, int glyph) {
    std::vector<OutlineVertex> out;
    FT_Face handle = face.outlines.get();
    // Loading overwrites the one glyph slot of the face. The caller's lock has to last until the
    // outline has been copied into out.
    if (FT_Load_Glyph(handle, static_cast<FT_UInt>(glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
    if (handle->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return out;
    static const FT_Outline_Funcs kFuncs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
    // A decomposition that fails halfway leaves commands behind; they are dropped so that no
    // partial glyph reaches the cache.
    if (FT_Outline_Decompose(&handle->glyph->outline, &kFuncs, &out) != 0) out.clear();
    return out;
}

// Loads a face once and remembers the outcome. A failure is stored as a null entry, so a broken
// file is not read again at each lookup.
const FontFace* faceByPathLocked(const std::string& path, int index) {
    if (path.empty()) return nullptr;
    const std::string key = path + "#" + std::to_string(index);
    if (const auto it = g_faceCache.find(key); it != g_faceCache.end()) return it->second.get();
    auto face = std::make_unique<FontFace>();
    if (path.starts_with(kEmbeddedPrefix)) {
        for (const EmbeddedFace& e : g_embedded)
            if (path == e.key) face->data = readFile(builtInFolderLocked() + e.file);
    } else {
        face->data = readFile(path);
    }
    const int offset = face->data.empty() ? -1 : stbtt_GetFontOffsetForIndex(face->data.data(), index);
    // Both libraries must accept the face, since metrics come from one and outlines from the
    // other.
    if (offset >= 0 && stbtt_InitFont(&face->info, face->data.data(), offset) && openOutlines(*face, index)) {
        stbtt_GetFontVMetrics(&face->info, &face->ascent, &face->descent, &face->lineGap);
        const float scale = stbtt_ScaleForMappingEmToPixels(&face->info, 1);
        // The scale that maps one em to one pixel is 1 / unitsPerEm, so its reciprocal gives the
        // em size: 1/2048 becomes 2048.
        face->unitsPerEm = scale > 0 ? 1.0 / static_cast<double>(scale) : 1000.0;
        face->loaded = true;
    } else {
        face.reset();
    }
    return (g_faceCache[key] = std::move(face)).get();
}

// An index outside the list, such as the -1 of a failed name lookup, selects the default entry. A
// listed face that fails to load skips the default, and both paths end at the built-in regular
// face.
const FontFace* byIndexLocked(int i) {
    const int n = static_cast<int>(g_fontList.size());
    if (i >= 0 && i < n) {
        const FontListEntry& e = g_fontList[static_cast<size_t>(i)];
        if (const FontFace* f = faceByPathLocked(e.path, e.index)) return f;
    } else if (g_defaultIndex >= 0 && g_defaultIndex < n) {
        const FontListEntry& e = g_fontList[static_cast<size_t>(g_defaultIndex)];
        if (const FontFace* f = faceByPathLocked(e.path, e.index)) return f;
    }
    return faceByPathLocked(kEmbeddedRegular, 0);
}

}  // namespace

void OutlineFaceClose::operator()(FT_FaceRec_* face) const { FT_Done_Face(face); }

std::vector<std::string> defaultFontFolders() {
    std::vector<std::string> folders = {"/usr/share/fonts/", "/usr/local/share/fonts/"};
    if (const char* home = std::getenv("HOME")) {
        folders.push_back(std::string(home) + "/.local/share/fonts/");
        folders.push_back(std::string(home) + "/.fonts/");
    }
    return folders;
}

void setFontFolders(std::vector<std::string> folders) {
    const std::lock_guard lock(g_fontMutex);
    // An empty list is still a choice: the scan then visits no folder and lists just the built-in
    // faces.
    g_folders = std::move(folders);
}

void setBuiltInFontFolder(std::string folder) {
    const std::lock_guard lock(g_fontMutex);
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    // Affects built-in faces not yet looked up; cached ones, failures included, stay as they are.
    // An empty folder brings back the default beside the executable.
    g_builtInFolder = std::move(folder);
}

const std::vector<FontListEntry>& fontList() {
    const std::lock_guard lock(g_fontMutex);
    scanLocked();
    // The reference may be used after the lock is released because the list does not change after
    // the first scan.
    return g_fontList;
}

int fontDefaultIndex() {
    const std::lock_guard lock(g_fontMutex);
    scanLocked();
    return g_defaultIndex;
}

int fontIndexByName(const std::string& name) {
    const std::lock_guard lock(g_fontMutex);
    scanLocked();
    return indexByNameLocked(name);
}

const FontFace* fontByIndex(int index) {
    const std::lock_guard lock(g_fontMutex);
    scanLocked();
    return byIndexLocked(index);
}

const FontFace* fontByName(const std::string& name) {
    const std::lock_guard lock(g_fontMutex);
    scanLocked();
    return byIndexLocked(indexByNameLocked(name));
}

GlyphVerts fontGlyph(const FontFace* face, int codePoint) {
    constexpr int kSymbolBase = 0xF000;
    constexpr int kSymbolRange = 256;
    const std::lock_guard lock(g_fontMutex);
    auto& glyphs = g_glyphCache[face];
    if (const auto it = glyphs.find(codePoint); it != glyphs.end()) return it->second;
    int g = stbtt_FindGlyphIndex(&face->info, codePoint);
    // Symbol fonts place their characters from 0xF000 on, so a code point below 256 without a
    // glyph is tried there too: 0x41 becomes 0xF041.
    if (g == 0 && codePoint >= 0 && codePoint < kSymbolRange)
        g = stbtt_FindGlyphIndex(&face->info, codePoint + kSymbolBase);
    GlyphVerts out;
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&face->info, g, &advance, &bearing);
    out.advance = advance;
    out.missing = g == 0;
    out.vertices = glyphOutline(*face, g);
    glyphs.emplace(codePoint, out);
    return out;
}

int fontKern(const FontFace* face, int a, int b) {
    const std::lock_guard lock(g_fontMutex);
    return stbtt_GetCodepointKernAdvance(&face->info, a, b);
}

int utf8Next(const char* s, size_t len, size_t& pos) {
    const auto at = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(s[i])); };
    const int lead = at(pos);
    if ((lead & 0xE0) == 0xC0 && pos + 1 < len) {
        // For C3 A9 this is 3 * 64 + 41 = 233, U+00E9.
        const int v = (lead - 0xC0) * 64 + (at(pos + 1) - 0x80);
        pos += 2;
        return v;
    }
    if ((lead & 0xF0) == 0xE0 && pos + 2 < len) {
        // The constant removes the marker bits of all three bytes at once: 0xE0 * 4096 + 0x80 * 64
        // + 0x80 = 0xE2080. E2 82 AC gives 934188 - 925824 = 8364, U+20AC.
        const int v = lead * 4096 + at(pos + 1) * 64 + at(pos + 2) - 0xE2080;
        pos += 3;
        return v;
    }
    if ((lead & 0xF8) == 0xF0 && pos + 3 < len) {
        // The same with four bytes: F0 9F 98 80 leaves 31 * 4096 + 24 * 64 = 128512, U+1F600.
        const int v = (lead << 18) + at(pos + 1) * 4096 + at(pos + 2) * 64 + at(pos + 3) - 0x3C82080;
        pos += 4;
        return v;
    }
    // pos moves on even here, so a loop over the string ends on malformed input too.
    ++pos;
    return lead;
}

}  // namespace ox3d
