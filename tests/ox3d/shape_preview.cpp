// shape_preview OUT_DIR: writes a small SVG drawing (a ring with a hole, a
// star and a dot) to OUT_DIR/drawing.svg, extrudes it flat and bevelled next
// to a rounded rectangle, a star and a glyph set of two overlapping squares,
// and draws them with a z-buffered rasteriser (flat shading by normal, one
// tint per surface group) into OUT_DIR/shapes.png.
#include "ox3d/outline_mesh.h"
#include "ox3d/shape_mesh.h"

#include "mesh_raster.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace ox3d;

const char* const kDrawing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200">)"
    R"(<path fill-rule="evenodd" d="M100 20A80 80 0 1 1 100 180A80 80 0 1 1 100 20Z)"
    R"(M100 70A30 30 0 1 0 100 130A30 30 0 1 0 100 70Z"/>)"
    R"(<path fill="#c00" d="M240 40L252 80L292 80L260 104L272 144L240 120L208 144L220 104L188 80L228 80Z"/>)"
    R"(<circle cx="240" cy="175" r="18"/><rect x="0" y="0" width="300" height="200" fill="none" stroke="#000"/>)"
    R"(</svg>)";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shape_preview OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string svgFile = dir + "/drawing.svg";
    std::ofstream(svgFile) << kDrawing;

    TextParams flat;
    flat.depth = 0.3f;
    flat.bevelWidth = 0;
    TextParams bevelled = flat;
    bevelled.bevelWidth = 0.04f;
    bevelled.bevelDepth = 0.06f;

    ShapeParams svgShape;
    svgShape.type = kShapeSvg;
    svgShape.width = 3;
    svgShape.height = 2;
    svgShape.svgPath = svgFile;
    ShapeParams rounded;
    rounded.type = kShapeRectangle;
    rounded.width = 2;
    rounded.height = 1.2f;
    rounded.roundness = 0.3f;
    ShapeParams star;
    star.type = kShapeStar;
    star.width = 1.6f;
    star.height = 1.6f;
    star.starPoints = 6;

    const MeshPtr svgFlat = buildShapeMesh(svgShape, flat);
    if (svgFlat->positions.empty()) {
        std::fprintf(stderr, "the SVG drawing gave no outline\n");
        return 1;
    }
    const Polylines squares{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    const Polylines shifted{{{0.5f, 0.3f}, {1.5f, 0.3f}, {1.5f, 1.3f}, {0.5f, 1.3f}}};

    test::RasterPicture pic(960, 640);
    test::drawMesh(pic, *svgFlat, 170, 170, 95);
    test::drawMesh(pic, *buildShapeMesh(svgShape, bevelled), 490, 170, 95);
    test::drawMesh(pic, *buildShapeMesh(rounded, flat), 800, 170, 110);
    test::drawMesh(pic, *buildShapeMesh(star, flat), 170, 470, 120);
    test::drawMesh(pic, *buildShapeMesh(star, bevelled), 490, 470, 120);
    test::drawMesh(pic, *buildGlyphsMesh({squares, shifted}, flat, 0), 730, 520, 130);
    const std::string png = dir + "/shapes.png";
    if (!test::writePng(pic, png)) {
        std::fprintf(stderr, "cannot write %s\n", png.c_str());
        return 1;
    }
    return 0;
}
