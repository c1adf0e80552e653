// Extruded SVG shapes: any drawing the reader accepts is flattened, united,
// fitted and extruded flat without a fault, and the outline stays inside
// the box it was fitted into.
#include "fuzz_main.h"

#include "core/file/svg_reader.h"
#include "ox3d/outline_mesh.h"
#include "ox3d/shape_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr double kWidth = 2, kHeight = 1, kSlack = 1e-5;
    const auto drawing = oxle::core::svg::readSvgText(oxle::fuzz::text(data, size));
    if (!drawing) return 0;
    const ox3d::PathsD outline = ox3d::svgOutline(*drawing, kWidth, kHeight);
    ox3d::AABB box;
    ox3d::widenBox(box, outline);
    oxle::fuzz::check(box.empty() ||
                      (box.max.x - box.min.x <= kWidth + kSlack && box.max.y - box.min.y <= kHeight + kSlack));
    ox3d::TextParams text;
    text.bevelWidth = 0;
    (void)ox3d::extrudeOutline(outline, text, box, kWidth);
    return 0;
}
