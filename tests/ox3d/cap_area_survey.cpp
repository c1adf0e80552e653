// cap_area_survey FONT_FILE...: for every character of each font's
// character map, the front cap of its 3D text against FreeType's coverage
// of the same glyph (512 pixels per em, unhinted): how many caps differ in
// area by more than 1 % or in centroid by more than 0.01 em, and the worst
// few. A measurement to run by hand over whole fonts, not a test.
#include "glyph_coverage.h"
#include "ox3d/font_registry.h"
#include "ox3d/text_mesh.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kPpem = 512;
constexpr double kAreaTolerance = 0.01;
constexpr double kCentroidTolerance = 0.01;
// Areas up to this size count as nothing drawn when both sides are compared.
constexpr double kEmpty = 1e-6;

// Returns the character codes of the file's first face, or an empty list if FreeType cannot start
// or open it. Glyph index 0 marks the end of the character map. The space and control codes are
// left out, so 0x20 and 0x85 are dropped while 0xA0 stays.
std::vector<int> characters(const std::string& file) {
    std::vector<int> out;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return out;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
        FT_UInt glyph = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph))
            if (c > 0x20 && (c < 0x7F || c > 0x9F)) out.push_back(static_cast<int>(c));
        // The face belongs to the library and has to be released before it.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return out;
}

struct Row {
    int cp;
    double cap, coverage, ratio, shift;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) folders.push_back(std::filesystem::path(argv[i]).parent_path().string() + "/");
    ox3d::setFontFolders(folders);
    for (int i = 1; i < argc; ++i) {
        const std::string file = argv[i];
        std::string font;
        // Text is built by font name, so the path is looked up in the registry. The comparison is
        // plain string equality: another spelling of the same path is reported as not found.
        for (const ox3d::FontListEntry& e : ox3d::fontList())
            if (e.path == file && e.index == 0) font = e.name;
        if (font.empty()) {
            std::printf("%s: not found\n", file.c_str());
            continue;
        }
        const double baseline = ox3d::test::singleLineBaseline(font);
        std::vector<Row> rows;
        int areaOff = 0, placeOff = 0;
        for (const int cp : characters(file)) {
            ox3d::TextParams params;
            params.font = font;
            params.text = ox3d::test::utf8(cp);
            params.align = 0;
            params.bevelWidth = 0;
            params.bevelDepth = 0;
            const ox3d::test::AreaMoments cap = ox3d::test::frontCap(*ox3d::buildTextMesh(params), baseline);
            const ox3d::test::AreaMoments cov = ox3d::test::freetypeCoverage(file, cp, kPpem);
            // A character without a usable coverage result gets no row, so it is missing from the
            // printed total too.
            if (!cov.ok) continue;
            // Ratio 1 and shift 0 mean a perfect match, and they stand when both areas are empty,
            // as for a blank character.
            Row r{cp, cap.area, cov.area, 1, 0};
            if (cov.area > kEmpty || cap.area > kEmpty) {
                // A cap drawn where FreeType covers nothing gets an infinite ratio, which counts
                // as off and sorts to the top.
                r.ratio = cov.area > 0 ? cap.area / cov.area : INFINITY;
                r.shift = std::hypot(cap.cx - cov.cx, cap.cy - cov.cy);
            }
            // One character can count in both totals. A ratio of 1.02 is off and 0.995 is not.
            if (std::fabs(r.ratio - 1) > kAreaTolerance) ++areaOff;
            if (r.shift > kCentroidTolerance) ++placeOff;
            rows.push_back(r);
        }
        // Sorts by distance from 1 in either direction, so a missing cap with ratio 0 ranks above
        // one 50 % too large.
        std::sort(rows.begin(), rows.end(),
                  [](const Row& a, const Row& b) { return std::fabs(a.ratio - 1) > std::fabs(b.ratio - 1); });
        std::printf(
            "%s (%s): %zu characters, %d with cap area off by more than 1 %%, %d with centroid off by more "
            "than 0.01 em\n",
            font.c_str(), file.c_str(), rows.size(), areaOff, placeOff);
        for (size_t k = 0; k < rows.size() && k < 8; ++k)
            std::printf("  U+%04X cap %.6f coverage %.6f ratio %.4f centroid shift %.4f em\n", rows[k].cp, rows[k].cap,
                        rows[k].coverage, rows[k].ratio, rows[k].shift);
        // Reorders the same rows, so it has to come after the area list is printed.
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.shift > b.shift; });
        for (size_t k = 0; k < rows.size() && k < 3; ++k)
            std::printf("  largest shift U+%04X %.4f em (ratio %.4f)\n", rows[k].cp, rows[k].shift, rows[k].ratio);
    }
    // Differences and fonts not found are only printed; the exit status stays 0.
    return 0;
}
