// Gaussian blurs of float pictures: the canvas's mask blur (one channel of
// coverage, in place) and the blur image filter (premultiplied RGBA, sigma
// given per axis). Pixels outside the picture count as zero (transparent),
// and a sample that is not a finite number counts as zero too, so one bad
// pixel cannot spread over the whole reach of the blur.
//
// Up to sigma 64 an axis is convolved directly with the Gaussian cut at
// 3 sigma. Wider blurs halve the picture along that axis until the sigma left
// lies in [16, 32), blur there and double back up. On pictures of hard unit
// edges the result stays within 4e-4 of the direct convolution; the blur of
// a single point stays within 5e-4 of its peak inside the reach and within
// 1.2% of it at the 3-sigma cut, which the wide blur passes smoothly where
// the direct kernel stops. It costs less at sigma 200 than direct at 32.
//
// Thread rule: safe on any thread for distinct pictures and scratch; the work
// is spread over parallelFor. `scratch` is grown on first use and reused, so
// a warm caller allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/image.h"

namespace oxle::canvas {

// Blurs a width x height single-channel float picture (rows packed) in place
// with a Gaussian of the given sigma in pixels; below 0.01 or non-finite it
// does nothing.
void gaussianBlur(float* data, int width, int height, double sigma, std::vector<float>& scratch);
// The same as a plain serial direct convolution, the reference for the above.
void gaussianBlurReference(float* data, int width, int height, double sigma);
// Pixels a blur reaches beyond its input: ceil(3 sigma), at most 2^24 (more
// than any picture holds); 0 for a sigma that blurs nothing.
int blurRadius(double sigma);

// Writes the Gaussian blur of the picture into `dst`, which holds a picture
// of the source's width and height as RGBA floats (linear, premultiplied),
// rows `dstRowFloats` floats apart, and must not overlap the source. The
// output covers exactly the source's rectangle: what the blur spreads
// beyond it is left out, as a filter of a layer of that size leaves it out.
// Each axis blurs at its own sigma, any finite size; an axis whose sigma is
// below 0.01 or not finite is left sharp, so with both the picture is copied.
// Pictures that are not RGBA32F are decoded once into the scratch first.
void blurPicture(const ImageView& src, float* dst, std::int64_t dstRowFloats, double sigmaX, double sigmaY,
                 std::vector<float>& scratch);
// The same as a plain serial direct convolution.
void blurPictureReference(const ImageView& src, float* dst, std::int64_t dstRowFloats, double sigmaX, double sigmaY);

}  // namespace oxle::canvas
