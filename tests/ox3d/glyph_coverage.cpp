/*
 * Takes the area and centroid of a glyph by two independent routes so that a test can compare
 * them. One lets FreeType render the glyph and weighs each pixel by its grey value; the other adds
 * up the signed triangles of a mesh's front cap. Both return ems relative to the baseline, the
 * mesh route by subtracting the baseline height its caller passes in.
 */
#include "glyph_coverage.h"

#include "base/utf8.h"
#include "ox3d/font_registry.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

namespace ox3d::test {

namespace {

// FT_Done_FreeType also destroys the faces opened from the library, so a face must be closed
// first. The function below declares its face owner after the library owner, and reverse
// destruction gives that order.
struct LibraryClose {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceClose {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

}  // namespace

AreaMoments freetypeCoverage(const std::string& fontFile, int codePoint, int ppem) {
    AreaMoments m;
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw) != 0) return m;
    const std::unique_ptr<FT_LibraryRec_, LibraryClose> library(raw);
    FT_Face face = nullptr;
    if (FT_New_Face(library.get(), fontFile.c_str(), 0, &face) != 0) return m;
    const std::unique_ptr<FT_FaceRec_, FaceClose> owned(face);
    const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(codePoint));
    // Glyph index 0 means the font has no glyph for the character. A width of 0 makes FreeType use
    // the height for both directions.
    if (glyph == 0 || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0 ||
        FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0)
        return m;
    const FT_Bitmap& bm = face->glyph->bitmap;
    // A blank glyph such as a space has no rows and passes, ending with area 0 and ok true.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0) return m;
    double sum = 0, sx = 0, sy = 0;
    for (unsigned row = 0; row < bm.rows; ++row)
        for (unsigned col = 0; col < bm.width; ++col) {
            const double c = bm.buffer[static_cast<ptrdiff_t>(row) * bm.pitch + col] / 255.0;
            sum += c;
            // Samples sit at pixel centres: with bitmap_top 10, row 0 is centred at y 9.5.
            sx += c * (face->glyph->bitmap_left + static_cast<double>(col) + 0.5);
            sy += c * (face->glyph->bitmap_top - static_cast<double>(row) - 0.5);
        }
    const double px = 1.0 / ppem;
    m.area = sum * px * px;
    if (sum > 0) {
        m.cx = sx / sum * px;
        m.cy = sy / sum * px;
    }
    m.ok = true;
    return m;
}

AreaMoments frontCap(const Mesh& mesh, double baselineY) {
    AreaMoments m;
    double sx = 0, sy = 0;
    for (const MeshPart& part : mesh.parts) {
        if (part.group != 0) continue;
        for (int32_t i = part.first; i + 2 < part.first + part.count; i += 3) {
            const vec3& a = mesh.positions[mesh.indices[static_cast<size_t>(i)]];
            const vec3& b = mesh.positions[mesh.indices[static_cast<size_t>(i) + 1]];
            const vec3& c = mesh.positions[mesh.indices[static_cast<size_t>(i) + 2]];
            // Signed area, positive for counter-clockwise corners, so a reversed triangle would
            // lower the total.
            const double area = 0.5 * ((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                                       (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x));
            m.area += area;
            sx += area * (static_cast<double>(a.x) + b.x + c.x) / 3;
            sy += area * (static_cast<double>(a.y) + b.y + c.y) / 3;
        }
    }
    if (m.area > 0) {
        m.cx = sx / m.area;
        m.cy = sy / m.area - baselineY;
    }
    m.ok = true;
    return m;
}

double singleLineBaseline(const std::string& fontName) {
    const FontFace* face = fontByName(fontName);
    // A null face yields 0.
    return face ? -(face->ascent + face->descent) / (2 * face->unitsPerEm) : 0;
}

std::string utf8(int cp) {
    std::string s;
    oxle::base::appendUtf8(s, static_cast<char32_t>(cp));
    return s;
}

}  // namespace ox3d::test
