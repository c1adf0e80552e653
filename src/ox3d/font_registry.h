// The 3D font registry: the TrueType faces 3D text may use (the font files
// of the system's font folders and ten built-in Open Sans faces), name
// lookup with fallbacks, and cached glyph outlines, advances and kerning.
// Every function but utf8Next holds g_fontMutex for its whole run, so any
// thread may call them. The list is scanned once per process and never
// changes afterwards; faces and glyphs are kept until exit.
// Callers never enter stb_truetype themselves: the library keeps its own
// private copy of it.
#pragma once

#include <stb_truetype.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ox3d {

struct FontListEntry {
    std::string name;   // composed display name
    std::string path;   // font file, or a built-in key "embedded:..."
    int32_t index = 0;  // face index inside a collection
};

struct FontFace {
    std::vector<unsigned char> data;  // the whole font file; info points into it
    stbtt_fontinfo info{};
    int32_t ascent = 0, descent = 0, lineGap = 0;  // font units, descent negative
    double unitsPerEm = 1000.0;
    bool loaded = false;
};

struct GlyphVerts {
    std::vector<stbtt_vertex> vertices;  // the outline in font units, empty for none
    int32_t advance = 0;                 // font units
    bool missing = false;                // the font has no glyph for the code point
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
// .local/share/fonts/ and .fonts/. Replacing them takes effect only before
// the first scan.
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
