/*
 * Samples one of a pass's input images, giving transparent for an index past the inputs.
 */
#include "canvas/pixel_pass.h"

namespace oxle::canvas {

Float4 PixelPass::sample(std::size_t input, Point p) const {
    if (input >= inputs.size()) return {};
    const ImageShader& in = inputs[input];
    return sampleImage(in.image, in.sampling, in.tileX, in.tileY, p.x, p.y, 0);
}

}  // namespace oxle::canvas
