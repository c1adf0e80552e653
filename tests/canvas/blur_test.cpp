/*
 * Compares the canvas blurs with slow reference versions that convolve directly. One blur works in
 * place on a single-channel mask with one sigma, the other reads an image view and writes four
 * float channels with a sigma per axis. Up to sigma 64 the mask blur must match stored
 * fingerprints bit for bit; wider blurs only have to stay within the error bounds below. Both use
 * a scratch vector handed in by the caller, which grows on first use and is then reused.
 */
#include "canvas/blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "support/counting_allocator.h"

namespace oxle::canvas {
namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Largest difference to the direct convolution for blurs past sigma 64, per
// channel, on pictures of hard unit edges. For a single bright pixel,
// relative to the peak of its blur: within the reach, and right at the
// 3-sigma cut, where the direct kernel steps from 1.1% of its peak to zero
// and the wide blur passes it smoothly.
constexpr float kEdgeBound = 4e-4f;
constexpr double kPeakBound = 5e-4;
constexpr double kCutBound = 1.2e-2;

// A picture of C channels: rectangles of different values per channel with
// hard edges, on a picture whose edges they touch, plus one bright pixel.
std::vector<float> hardEdges(int w, int h, int channels, float bright = 0) {
    // Channels are interleaved, row after row. The cast comes first so that the product is
    // computed in size_t rather than int.
    std::vector<float> v(static_cast<std::size_t>(w) * h * channels, 0.0f);
    auto set = [&](int x0, int y0, int x1, int y1, int c, float value) {
        for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, w); ++x)
                v[(static_cast<std::size_t>(y) * w + x) * channels + c] = value;
    };
    for (int c = 0; c < channels; ++c) {
        set(0, 0, w / 3 + 7 * c, h / 2, c, 1.0f);
        set(w / 2 - 3 * c, h / 4, w, h, c, c == 3 ? 1.0f : 0.6f);
        set(w / 4, h / 3 + c, w / 4 + 5, h / 3 + c + 9, c, 0.0f);
    }
    // Goes into the first channel only, at the centre pixel.
    if (bright > 0) v[(static_cast<std::size_t>(h / 2) * w + w / 2) * channels] = bright;
    return v;
}

// The second picture must be at least as long as the first. A NaN difference leaves worst as it
// was, because comparing with NaN is false, so a test that must rule out NaN has to check for it
// separately.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Added up in double, so that many small samples are not lost against a large float sum.
double total(const std::vector<float>& v) {
    double s = 0;
    for (float f : v) s += f;
    return s;
}

// Hashes the bits of each float, so even a difference in the last place shows, and 0 and -0 count
// as different. Shifting the bytes out from the lowest up makes the result independent of the
// machine's byte order.
std::uint64_t fingerprint(const std::vector<float>& v) {
    std::uint64_t h = 1469598103934665603ull;
    for (float f : v) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; ++i) {
            h ^= (bits >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    return h;
}

ImageView viewOf(const std::vector<float>& rgba, int w, int h) {
    // The row stride counts floats here, four to a pixel.
    return ImageView::ofFloats(rgba.data(), w, h, std::int64_t{w} * 4);
}

struct PictureBlurs {
    std::vector<float> fast, reference;
};
PictureBlurs blurBoth(const std::vector<float>& rgba, int w, int h, double sx, double sy) {
    // Both outputs get their full size first, since the blurs write through plain pointers.
    PictureBlurs r{std::vector<float>(rgba.size()), std::vector<float>(rgba.size())};
    std::vector<float> scratch;
    blurPicture(viewOf(rgba, w, h), r.fast.data(), std::int64_t{w} * 4, sx, sy, scratch);
    blurPictureReference(viewOf(rgba, w, h), r.reference.data(), std::int64_t{w} * 4, sx, sy);
    return r;
}

TEST(Blur, UpToSigma64TheMaskBlurKeepsItsExactOutput) {
    // Fingerprints of the mask blur's output as the canvas has always drawn
    // it: rows convolved in double, columns in float, at these sigmas.
    const struct {
        double sigma;
        std::uint64_t print;
    } cases[] = {{0.3, 0x80ac90b7ed1321f9ull},
                 {2.5, 0x125d43e754510c1dull},
                 {17.2, 0x21dcced2a335ad53ull},
                 {64, 0x5cc510e1b39b3454ull}};
    const int w = 101, h = 67;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sigma);
        std::vector<float> a(w * h), scratch;
        // The fixed seed makes the picture repeat. How uniform_int_distribution maps the raw
        // numbers is up to the standard library, so the stored prints depend on that mapping as
        // well as on the blur.
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> u(0, 255);
        // Dividing by 255 instead could round some samples differently and so change the prints.
        for (float& v : a) v = u(rng) * (1.0f / 255);
        // Copied before the call, because the mask blur overwrites its input.
        std::vector<float> b = a;
        gaussianBlur(a.data(), w, h, c.sigma, scratch);
        EXPECT_EQ(fingerprint(a), c.print);
        gaussianBlurReference(b.data(), w, h, c.sigma);
        // The reference rounds differently, so it is held to a small tolerance and not to the
        // print.
        EXPECT_LT(maxDifference(a, b), 1e-5f);
    }
}

TEST(Blur, WideBlursStayCloseToTheDirectConvolution) {
    // At least one axis is past sigma 64 in each case. The mixed ones pair a wide axis with a
    // narrow one of 3 or with one that is not blurred at all.
    const struct {
        int w, h;
        double sx, sy;
    } cases[] = {
        {240, 90, 96, 96}, {300, 64, 200, 200}, {200, 120, 200, 3}, {100, 240, 0, 130}, {200, 110, 65, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sx) + " x " + std::to_string(c.sy));
        const std::vector<float> rgba = hardEdges(c.w, c.h, 4);
        const PictureBlurs r = blurBoth(rgba, c.w, c.h, c.sx, c.sy);
        const float e = maxDifference(r.fast, r.reference);
        EXPECT_LT(e, kEdgeBound);
        // The mask blur takes a single sigma for both axes.
        if (c.sx == c.sy) {
            // The mask blur is the same blur on one channel.
            std::vector<float> one = hardEdges(c.w, c.h, 1), ref = one, scratch;
            gaussianBlur(one.data(), c.w, c.h, c.sx, scratch);
            gaussianBlurReference(ref.data(), c.w, c.h, c.sx);
            EXPECT_LT(maxDifference(one, ref), kEdgeBound);
        }
    }
}

TEST(Blur, ABrightPixelSpreadsAsTheGaussianAndKeepsItsMass) {
    for (const double sigma : {96.0, 200.0}) {
        SCOPED_TRACE(sigma);
        // Along one axis the whole reach fits, so the mass stays whole.
        const int n = 2 * static_cast<int>(std::ceil(3 * sigma)) + 41;
        // At sigma 96 the line is 2 * 288 + 41 = 617 pixels long with the bright one at 308, which
        // leaves 20 pixels past the reach on either side.
        std::vector<float> line(static_cast<std::size_t>(n) * 4, 0.0f);
        line[static_cast<std::size_t>(n / 2) * 4 + 1] = 1000;
        const PictureBlurs r = blurBoth(line, n, 1, sigma, 0);
        // About 1000 / (96 * sqrt(2 pi)), or 4.2, at sigma 96; the bounds scale with it.
        const double peak = *std::max_element(r.reference.begin(), r.reference.end());
        EXPECT_LT(maxDifference(r.fast, r.reference), kCutBound * peak);
        // Stops 30 pixels short of the cut, at 258 of 288 for sigma 96, so the tighter bound is
        // not applied where the direct kernel drops to zero.
        const int inside = static_cast<int>(3 * sigma) - 30;
        double worst = 0;
        for (int x = n / 2 - inside; x <= n / 2 + inside; ++x)
            worst = std::max(worst, std::abs(double{r.fast[x * 4 + 1]} - r.reference[x * 4 + 1]));
        EXPECT_LT(worst, kPeakBound * peak);
        EXPECT_NEAR(total(r.fast), 1000, 1e-3);
        EXPECT_NEAR(total(r.reference), 1000, 1e-3);
        // In two dimensions, with hard edges around it.
        const int w = 300, h = 90;
        // Spread over two axes, the pixel of 2000 peaks at only about 0.035 for sigma 96, so the
        // bound for unit edges still serves.
        const PictureBlurs p = blurBoth(hardEdges(w, h, 4, 2000), w, h, sigma, sigma);
        EXPECT_LT(maxDifference(p.fast, p.reference), kEdgeBound);
        // Part of the light leaves over the borders, so the two results are compared with each
        // other and not with the input's sum.
        EXPECT_NEAR(total(p.fast), total(p.reference), 5e-4 * total(p.reference));
    }
    // A mask fully inside keeps its mass.
    const int side = 1250;
    // The pixel sits at 625 and the radius at sigma 200 is 600, so the reach ends inside the 1250
    // pixels on all sides.
    std::vector<float> mask(static_cast<std::size_t>(side) * side, 0.0f), scratch;
    mask[static_cast<std::size_t>(side / 2) * side + side / 2] = 1;
    gaussianBlur(mask.data(), side, side, 200, scratch);
    EXPECT_NEAR(total(mask), 1, 1e-4);
}

TEST(Blur, SamplesThatAreNotNumbersCountAsTransparent) {
    const int w = 90, h = 70;
    std::vector<float> clean = hardEdges(w, h, 4);
    std::vector<float> broken = clean;
    broken[(10 * w + 10) * 4 + 0] = kNaNf;
    broken[(50 * w + 60) * 4 + 3] = kInff;
    broken[(30 * w + 30) * 4 + 2] = -kInff;
    // The clean twin has zeros in just the places where the other has NaN or an infinity.
    clean[(10 * w + 10) * 4 + 0] = 0;
    clean[(50 * w + 60) * 4 + 3] = 0;
    clean[(30 * w + 30) * 4 + 2] = 0;
    for (const double sigma : {4.0, 150.0}) {
        SCOPED_TRACE(sigma);
        const PictureBlurs b = blurBoth(broken, w, h, sigma, sigma), c = blurBoth(clean, w, h, sigma, sigma);
        // Exact equality also rules out NaN in the output, since NaN is not equal to itself.
        EXPECT_EQ(b.fast, c.fast);
        EXPECT_EQ(b.reference, c.reference);
        EXPECT_LT(maxDifference(b.fast, b.reference), kEdgeBound);
        // The mask blur reads them the same way.
        std::vector<float> mask(static_cast<std::size_t>(w) * h, 1.0f), ref, scratch;
        mask[5 * w + 7] = kNaNf;
        mask[40 * w + 70] = kInff;
        ref = mask;
        gaussianBlur(mask.data(), w, h, sigma, scratch);
        gaussianBlurReference(ref.data(), w, h, sigma);
        // Needed besides the comparison below, which passes over NaN.
        EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](float v) { return std::isfinite(v); }));
        EXPECT_LT(maxDifference(mask, ref), kEdgeBound);
    }
}

TEST(Blur, SigmasThatBlurNothingLeaveThePictureAsItIs) {
    const int w = 23, h = 17;
    const std::vector<float> rgba = hardEdges(w, h, 4, 5);
    // 0.005 is positive but still blurs nothing: three sigma rounded up would be 1, yet the radius
    // is 0.
    for (const double sigma : {0.0, -3.0, 0.005, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(sigma);
        EXPECT_EQ(blurRadius(sigma), 0);
        std::vector<float> mask = hardEdges(w, h, 1), scratch;
        const std::vector<float> before = mask;
        gaussianBlur(mask.data(), w, h, sigma, scratch);
        EXPECT_EQ(mask, before);
        const PictureBlurs r = blurBoth(rgba, w, h, sigma, sigma);
        EXPECT_EQ(r.fast, rgba);
        EXPECT_EQ(r.reference, rgba);
        // One sharp axis blurs only the other.
        const PictureBlurs x = blurBoth(rgba, w, h, 2, sigma);
        EXPECT_LT(maxDifference(x.fast, x.reference), 1e-5f);
        // Row 8 lies just below the top left block, which fills rows 0 to 7. The next block and
        // the bright pixel start at column 11, out of reach from column 2 with a radius of 6, so
        // any value here would have come from a vertical blur.
        EXPECT_EQ(x.fast[(h / 2 * w + 2) * 4], 0.0f);
        EXPECT_GT(x.fast[((h / 2 - 1) * w + 2) * 4], 0.5f);
    }
    // The reach follows sigma, beyond any picture at the most.
    EXPECT_EQ(blurRadius(2.5), 8);
    // Three sigma, rounded up: 2.5 gives 7.5 and so 8, while 64 gives 192 exactly.
    EXPECT_EQ(blurRadius(64), 192);
    EXPECT_EQ(blurRadius(96), 288);
    EXPECT_EQ(blurRadius(200), 600);
    EXPECT_EQ(blurRadius(1000), 3000);
    // Capped at 16777216; three times 1e9 would not fit a 32-bit int.
    EXPECT_EQ(blurRadius(1e9), 1 << 24);
}

TEST(Blur, TinyAndThinPicturesMatchTheReference) {
    // Many of these are smaller than the radius, so the kernel hangs over both ends at once. Sigma
    // 1e7 goes past the radius cap too.
    const struct { int w, h; } sizes[] = {{1, 1}, {1, 57}, {83, 1}, {2, 3}, {5, 140}};
    for (const auto& s : sizes)
        for (const double sigma : {0.7, 30.0, 96.0, 200.0, 1e7}) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " sigma " + std::to_string(sigma));
            std::vector<float> rgba(static_cast<std::size_t>(s.w) * s.h * 4);
            // Steps of a quarter from 0 to 1.5 are exact in float and go above 1. The period of 7
            // does not divide into four channels, so the channels differ.
            for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<float>(i % 7) * 0.25f;
            const PictureBlurs r = blurBoth(rgba, s.w, s.h, sigma, sigma);
            EXPECT_LT(maxDifference(r.fast, r.reference), kEdgeBound);
            // The first w * h floats serve as a one-channel mask; which channel they came from
            // does not matter.
            std::vector<float> mask(rgba.begin(), rgba.begin() + s.w * s.h), ref = mask, scratch;
            gaussianBlur(mask.data(), s.w, s.h, sigma, scratch);
            gaussianBlurReference(ref.data(), s.w, s.h, sigma);
            EXPECT_LT(maxDifference(mask, ref), kEdgeBound);
        }
    // Far wider than any picture: still finite, still small.
    std::vector<float> one = {1, 1, 1, 1}, out(4), scratch;
    blurPicture(viewOf(one, 1, 1), out.data(), 4, 1e30, 1e30, scratch);
    // Written as one condition because both comparisons are false for NaN, which therefore fails
    // as well.
    for (float v : out) EXPECT_TRUE(v >= 0 && v < 1e-6f);
}

TEST(Blur, PicturesInOtherFormatsAreDecodedFirst) {
    const int w = 40, h = 30;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    // 37 is odd, so any 256 bytes in a row take on all 256 values.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 37) % 256);
    // Here the stride is in bytes: four channels of one byte each.
    ImageView srgb{reinterpret_cast<const std::byte*>(bytes.data()),
                   w,
                   h,
                   std::int64_t{w} * 4,
                   PixelFormat::RGBA8,
                   AlphaType::Straight,
                   Transfer::Srgb};
    std::vector<float> decoded(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Float4 v = srgb.at(x, y);
            std::copy_n(&v.x, 4, decoded.data() + (y * w + x) * 4);
        }
    for (const double sigma : {3.0, 100.0}) {
        std::vector<float> a(decoded.size()), b(decoded.size()), scratch;
        blurPicture(srgb, a.data(), w * 4, sigma, sigma, scratch);
        blurPicture(viewOf(decoded, w, h), b.data(), w * 4, sigma, sigma, scratch);
        // Exact, so the blur has to decode a pixel to the same floats as at() does. The two sigmas
        // lie on either side of 64, which covers the narrow and the wide blur.
        EXPECT_EQ(a, b);
    }
}

TEST(Blur, AWarmBlurAllocatesNothing) {
    const int w = 300, h = 200;
    const std::vector<float> rgba = hardEdges(w, h, 4);
    std::vector<float> out(rgba.size()), scratch;
    for (const double sigma : {20.0, 150.0}) {
        SCOPED_TRACE(sigma);
        std::vector<float> mask(rgba.begin(), rgba.begin() + w * h);
        // The first run may grow the scratch; only what follows is counted.
        blurPicture(viewOf(rgba, w, h), out.data(), w * 4, sigma, sigma, scratch);
        const long before = testing::allocationCount();
        blurPicture(viewOf(rgba, w, h), out.data(), w * 4, sigma, sigma, scratch);
        // Not warmed up at this sigma itself: it has to manage with the scratch that the picture
        // blur left behind.
        gaussianBlur(mask.data(), w, h, sigma, scratch);
        EXPECT_EQ(testing::allocationCount() - before, 0);
    }
}

}  // namespace
}  // namespace oxle::canvas
