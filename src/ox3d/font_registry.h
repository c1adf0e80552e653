// The 3D font registry: the TrueType faces 3D text may use (the font files
// of the system's font folders and ten built-in Open Sans faces), name
// lookup with fallbacks, and cached glyph outlines, advances and kerning.
// Every function but utf8Next holds g_fontMutex for its whole run, so any
// thread may call them. The list is scanned once per process and never
// changes afterwards; faces and glyphs are kept until exit.
// Names, metrics and kerning come from stb_truetype; glyph outlines come
// from FreeType, as 2D text takes them, so composite glyphs (accents,
// superscript letters, marks placed by point matching) have the same size
// and place in 2D and 3D text. Callers never enter stb_truetype themselves:
// the library keeps its own private copy of it.
#pragma once

#include <stb_truetype.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace ox3d {

// Closes a FreeType face of the registry (under g_fontMutex).
struct OutlineFaceClose {
    void operator()(FT_FaceRec_* face) const;
};

struct FontListEntry {
    std::string name;   // composed display name
    std::string path;   // font file, or a built-in key "embedded:..."
    int32_t index = 0;  // face index inside a collection
};

struct FontFace {
    std::vector<unsigned char> data;  // the whole font file; info points into it
    stbtt_fontinfo info{};
    std::unique_ptr<FT_FaceRec_, OutlineFaceClose> outlines;  // FreeType's face on data, for the glyph outlines
    int32_t ascent = 0, descent = 0, lineGap = 0;             // font units, descent negative
    double unitsPerEm = 1000.0;
    bool loaded = false;
};

// One outline command in font units, y up: a move-to, line-to, quadratic
// curve through control point (cx, cy) or cubic curve through (cx, cy) and
// (cx1, cy1), ending at (x, y). A contour is closed by the next move-to.
struct OutlineVertex {
    enum Kind : uint8_t { Move = 1, Line, Quad, Cubic };
    Kind kind = Move;
    double x = 0, y = 0, cx = 0, cy = 0, cx1 = 0, cy1 = 0;
};

struct GlyphVerts {
    // FreeType's outline, to 1/64 of a font unit; empty for none.
    std::vector<OutlineVertex> vertices;
    int32_t advance = 0;   // font units
    bool missing = false;  // the font has no glyph for the code point
};

// One built-in face: its key, its style and its file in the built-in folder.
struct EmbeddedFace {
    const char* key;
    const char* style;
    const char* file;
};
extern const std::array<EmbeddedFace, 10> g_embedded;

extern std::mutex g_fontMutex;

// The folders scanned for font files, in order (each ending in "/"):
// /usr/share/fonts/, /usr/local/share/fonts/, then under HOME
// .local/share/fonts/ and .fonts/, HOME being read when the first scan
// runs. Replacing them takes effect only before the first scan.
std::vector<std::string> defaultFontFolders();
void setFontFolders(std::vector<std::string> folders);
// The folder holding the built-in Open Sans files: by default "assets/fonts/"
// beside the executable.
void setBuiltInFontFolder(std::string folder);

const std::vector<FontListEntry>& fontList();
int fontDefaultIndex();
// The list position of the face a name selects, -1 when none matches.
int fontIndexByName(const std::string& name);
// Never null unless even the built-in regular face cannot be loaded.
const FontFace* fontByIndex(int index);
const FontFace* fontByName(const std::string& name);
// face must be a loaded face of the registry.
GlyphVerts fontGlyph(const FontFace* face, int codePoint);
int fontKern(const FontFace* face, int a, int b);

// Decodes the character at byte pos (below len) and moves pos past it;
// bytes that start no complete sequence stand for themselves.
int utf8Next(const char* s, size_t len, size_t& pos);

}  // namespace ox3d
