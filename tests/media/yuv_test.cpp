/*
 * Checks the YUV plane code against slower or simpler references. Frames of seeded random samples
 * go through framePlanes, fillFramePlanes and sampledPlanes, and the results are compared with a
 * plain loop over the same frame or with each other. Conversions to and from RGBA use flat
 * pictures whose result can be worked out by hand, and convertPlanes is compared with a swscale
 * context set up in the test. The seeds are fixed, so a failure repeats.
 */
#include "media/yuv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "base/parallel.h"
#include "media/av_handles.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace oxle::media {
namespace {

// A frame of the format with random samples in every plane (16-bit samples
// limited to the format's depth, P010 to its top ten bits).
FramePtr randomFrame(AVPixelFormat format, int width, int height, unsigned seed) {
    // Format and size must be set before av_frame_get_buffer, which works out the planes and line
    // sizes from them.
    FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = width;
    f->height = height;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    std::mt19937 rng(seed);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const int depth = d->comp[0].depth;
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        // Chroma rows round up, so 1081 rows give 541. Plane 3, alpha, has the full height like
        // luma.
        const int rows = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x<f->linesize[p]; x += depth> 8 ? 2 : 1) {
                std::uint8_t* at = f->data[p] + y * f->linesize[p] + x;
                if (depth > 8) {
                    // Ten bits give 0 to 1023. P010 keeps them at the top of the word, so 1023 is
                    // stored as 0xFFC0.
                    std::uint16_t v = static_cast<std::uint16_t>(rng() & ((1u << depth) - 1));
                    if (format == AV_PIX_FMT_P010LE) v = static_cast<std::uint16_t>(v << 6);
                    std::memcpy(at, &v, 2);
                } else {
                    *at = static_cast<std::uint8_t>(rng());
                }
            }
    }
    return f;
}

std::uint16_t sample16(const AVFrame& f, int plane, int x, int y) {
    std::uint16_t v;
    // linesize counts bytes, so x is doubled but the row offset is not. memcpy reads the two bytes
    // without asking for alignment.
    std::memcpy(&v, f.data[plane] + y * f.linesize[plane] + 2 * x, 2);
    return v;
}

// The plain loop the plane builders must agree with: sample (x, y) of plane
// p of the packed result, read straight from the frame.
int referenceSample(const AVFrame& f, int p, int x, int y) {
    const bool semi = f.format == AV_PIX_FMT_NV12 || f.format == AV_PIX_FMT_P010LE;
    const int depth = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format))->comp[0].depth;
    if (semi && p > 0) {
        // Semi-planar formats hold both chroma planes in plane 1 by turns, U at even places and V
        // at odd ones, so V at x = 3 is sample 7. The shift drops the six low bits P010 leaves
        // unused.
        if (f.format == AV_PIX_FMT_P010LE) return sample16(f, 1, 2 * x + (p - 1), y) >> 6;
        return f.data[1][y * f.linesize[1] + 2 * x + (p - 1)];
    }
    if (f.format == AV_PIX_FMT_P010LE) return sample16(f, 0, x, y) >> 6;
    return depth > 8 ? sample16(f, p, x, y) : f.data[p][y * f.linesize[p] + x];
}

int packedSample(const YuvPlanes& planes, int p, std::size_t i) {
    return planes.bitDepth > 8 ? planes.planes16[static_cast<std::size_t>(p)][i]
                               : planes.planes8[static_cast<std::size_t>(p)][i];
}

struct FormatCase {
    const char* label;
    AVPixelFormat format;
    int width, height;
    int shiftW, shiftH, bits;
    bool alpha;
};

// The shifts, depths and alpha flags are the expected answers, written out by hand instead of
// taken from libavutil. The sizes are odd in at least one direction, so chroma has to round up
// wherever it is halved that way.
const FormatCase kFormats[] = {
    {"yuv420p odd", AV_PIX_FMT_YUV420P, 1921, 1081, 1, 1, 8, false},
    {"yuvj422p", AV_PIX_FMT_YUVJ422P, 35, 9, 1, 0, 8, false},
    {"yuva420p", AV_PIX_FMT_YUVA420P, 17, 13, 1, 1, 8, true},
    {"yuv422p10le", AV_PIX_FMT_YUV422P10LE, 33, 17, 1, 0, 10, false},
    {"yuv444p12le", AV_PIX_FMT_YUV444P12LE, 7, 5, 0, 0, 12, false},
    {"yuva444p10le", AV_PIX_FMT_YUVA444P10LE, 9, 3, 0, 0, 10, true},
    {"nv12", AV_PIX_FMT_NV12, 63, 31, 1, 1, 8, false},
    {"p010", AV_PIX_FMT_P010LE, 65, 33, 1, 1, 10, false},
};

TEST(FramePlanes, MatchReferenceLoopForEveryFormatAndOddSize) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.label);
        FramePtr f = randomFrame(c.format, c.width, c.height, 7);
        auto planes = framePlanes(frameDataOf(*f));
        ASSERT_TRUE(planes);
        EXPECT_EQ(planes->width, c.width);
        EXPECT_EQ(planes->shiftW, c.shiftW);
        EXPECT_EQ(planes->shiftH, c.shiftH);
        EXPECT_EQ(planes->bitDepth, c.bits);
        EXPECT_EQ(planes->alpha, c.alpha);
        // Only the J format implies full range by itself; the other frames leave their range unset
        // and must count as limited.
        EXPECT_EQ(planes->fullRange, c.format == AV_PIX_FMT_YUVJ422P);
        for (int p = 0; p < (c.alpha ? 4 : 3); ++p) {
            const bool chroma = p == 1 || p == 2;
            const int w = chroma ? (c.width + (1 << c.shiftW) - 1) >> c.shiftW : c.width;
            const int h = chroma ? (c.height + (1 << c.shiftH) - 1) >> c.shiftH : c.height;
            const std::size_t size = c.bits > 8 ? planes->planes16[static_cast<std::size_t>(p)].size()
                                                : planes->planes8[static_cast<std::size_t>(p)].size();
            // Packed planes carry no padding, so the first format's chroma must hold exactly 961 *
            // 541 samples. Asserted because the loops below index up to that size.
            ASSERT_EQ(size, static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) << "plane " << p;
            // Counting gives one failure for a wrong plane instead of one for each of its samples.
            int mismatches = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    mismatches +=
                        packedSample(*planes, p, static_cast<std::size_t>(y * w + x)) != referenceSample(*f, p, x, y);
            EXPECT_EQ(mismatches, 0) << "plane " << p;
        }
    }
}

bool samePlanes(const YuvPlanes& a, const YuvPlanes& b) {
    // Both plane sets are compared, so samples left behind in the set a shallower or deeper frame
    // does not use count as a difference.
    return a.width == b.width && a.height == b.height && a.shiftW == b.shiftW && a.shiftH == b.shiftH &&
           a.bitDepth == b.bitDepth && a.alpha == b.alpha && a.matrix == b.matrix && a.fullRange == b.fullRange &&
           a.planes8 == b.planes8 && a.planes16 == b.planes16;
}

// One kept set refilled by frames of every layout in turn (bigger, smaller,
// deeper, with and without alpha) ends up as a freshly built set would.
TEST(FramePlanes, RefilledPlanesEqualFreshOnes) {
    YuvPlanes kept;
    // The second round makes the first format follow the last one, a step from 10 bits back to 8
    // that a single pass would miss.
    for (int round = 0; round < 2; ++round) {
        for (const FormatCase& c : kFormats) {
            SCOPED_TRACE(c.label);
            FramePtr f = randomFrame(c.format, c.width, c.height, static_cast<unsigned>(11 + round));
            // The matrix changes between rounds as well, so a refill that kept the old one would
            // differ from the fresh set.
            f->colorspace = round ? AVCOL_SPC_BT2020_NCL : AVCOL_SPC_BT709;
            ASSERT_TRUE(fillFramePlanes(frameDataOf(*f), kept));
            auto fresh = framePlanes(frameDataOf(*f));
            ASSERT_TRUE(fresh);
            EXPECT_TRUE(samePlanes(kept, *fresh));
        }
    }
    // A refused frame must leave the kept planes exactly as they were, not half overwritten.
    const YuvPlanes before = kept;
    FramePtr rgb = randomFrame(AV_PIX_FMT_RGB24, 8, 8, 1);
    EXPECT_FALSE(fillFramePlanes(frameDataOf(*rgb), kept));
    EXPECT_TRUE(samePlanes(kept, before));
}

TEST(FramePlanes, ThreadedAndSerialRunsAgree) {
    FramePtr f = randomFrame(AV_PIX_FMT_P010LE, 1283, 719, 3);
    auto threaded = framePlanes(frameDataOf(*f));
    std::shared_ptr<YuvPlanes> serial;
    {
        // In force until the block ends, so the second build runs without threads while the first
        // was free to use them.
        base::SerialScope scope;
        serial = framePlanes(frameDataOf(*f));
    }
    ASSERT_TRUE(threaded && serial);
    EXPECT_EQ(threaded->planes16, serial->planes16);
}

TEST(FramePlanes, OddFullHdChromaSizeAndP010TopBits) {
    FramePtr f = randomFrame(AV_PIX_FMT_P010LE, 1921, 1081, 1);
    // The largest P010 code: 0xFFC0 >> 6 is 1023, so a builder that forgot the shift or masked the
    // low bits instead would fail.
    const std::uint16_t top = 0xFFC0;
    std::memcpy(f->data[0], &top, 2);
    auto planes = framePlanes(frameDataOf(*f));
    ASSERT_TRUE(planes);
    EXPECT_EQ(planes->planes16[1].size(), 961u * 541u);
    EXPECT_EQ(planes->planes16[0][0], 1023);
}

TEST(FramePlanes, RefusesFormatsThatCannotStayPlanar) {
    FramePtr f = randomFrame(AV_PIX_FMT_RGB24, 8, 8, 1);
    EXPECT_FALSE(canStayPlanar(AV_PIX_FMT_RGB24));
    EXPECT_FALSE(framePlanes(frameDataOf(*f)));
    EXPECT_FALSE(sampledPlanes(frameDataOf(*f), 4, 4));
}

// Sampling picks the source pixel at height * i / rows and width * j / columns, here every
// twentieth in both directions, with no averaging. Chroma comes out at full size, hence the zero
// shifts, and is read at the luma position shifted down: output (1, 1) takes luma (20, 20) and,
// for 4:2:0, chroma (10, 10).
TEST(SampledPlanes, PointSampleMatchesReferenceLoop) {
    for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_P010LE, AV_PIX_FMT_YUV422P10LE}) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        FramePtr f = randomFrame(format, 1920, 1080, 11);
        auto planes = sampledPlanes(frameDataOf(*f), 96, 54);
        ASSERT_TRUE(planes);
        EXPECT_EQ(planes->shiftW, 0);
        EXPECT_EQ(planes->shiftH, 0);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        int mismatches = 0;
        for (int i = 0; i < 54; ++i)
            for (int j = 0; j < 96; ++j) {
                const int r = 1080 * i / 54, c = 1920 * j / 96;
                const std::size_t at = static_cast<std::size_t>(i * 96 + j);
                mismatches += packedSample(*planes, 0, at) != referenceSample(*f, 0, c, r);
                for (int p = 1; p < 3; ++p)
                    mismatches += packedSample(*planes, p, at) !=
                                  referenceSample(*f, p, c >> d->log2_chroma_w, r >> d->log2_chroma_h);
            }
        EXPECT_EQ(mismatches, 0);
        // Luma rows 0, 20, 40 ... and columns 0, 20, 40 ...
        EXPECT_EQ(packedSample(*planes, 0, 96 + 1), referenceSample(*f, 0, 20, 20));
    }
    FramePtr f = randomFrame(AV_PIX_FMT_YUV420P, 16, 16, 1);
    // A size of zero is refused, not answered with empty planes.
    EXPECT_FALSE(sampledPlanes(frameDataOf(*f), 0, 4));
}

// An unspecified colour space is settled by height: 719 rows give 601 and 720 give 709. A named
// space wins over height, so BT.709 at 480 rows stays 709. FCC has no matrix of its own here and
// falls to 709.
TEST(PlaneMatrix, FollowsColourSpaceAndHeight) {
    struct Case {
        AVColorSpace space;
        int height;
        int matrix;
    };
    const Case cases[] = {
        {AVCOL_SPC_BT470BG, 1080, 601},    {AVCOL_SPC_SMPTE170M, 480, 601},   {AVCOL_SPC_BT2020_NCL, 2160, 2020},
        {AVCOL_SPC_BT2020_CL, 2160, 2020}, {AVCOL_SPC_UNSPECIFIED, 719, 601}, {AVCOL_SPC_UNSPECIFIED, 720, 709},
        {AVCOL_SPC_BT709, 480, 709},       {AVCOL_SPC_FCC, 480, 709},
    };
    for (const Case& c : cases) EXPECT_EQ(planeMatrix(c.space, c.height), c.matrix) << c.space << " " << c.height;
    // swscale's own numbers for the matrices; a value that is none of the known ones, such as 0,
    // gets the 709 number.
    EXPECT_EQ(swsColorSpace(601), 6);
    EXPECT_EQ(swsColorSpace(2020), 9);
    EXPECT_EQ(swsColorSpace(709), 1);
    EXPECT_EQ(swsColorSpace(0), 1);
}

// The J formats share shifts and depth with the plain ones, so a lookup by layout must return the
// plain row, while a lookup by format still finds the J row, marked as an alias. A layout outside
// the table gives null.
TEST(PlanarTable, LayoutLookupSkipsAliasRows) {
    EXPECT_EQ(planarLayout(1, 1, 8, false)->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(planarLayout(0, 0, 8, false)->format, AV_PIX_FMT_YUV444P);
    EXPECT_EQ(planarLayout(1, 0, 10, true)->format, AV_PIX_FMT_YUVA422P10LE);
    EXPECT_EQ(planarLayout(0, 1, 8, false), nullptr);
    EXPECT_TRUE(planarFormat(AV_PIX_FMT_YUVJ444P)->alias);
}

YuvPlanes yuvFlatPlanes(int width, int height, int y, int u, int v, bool fullRange) {
    YuvPlanes p;
    p.width = width;
    p.height = height;
    p.shiftW = 1;
    p.shiftH = 1;
    p.fullRange = fullRange;
    // Chroma is halved in both directions and rounded up, so 5x3 gets chroma planes of 3x2.
    const std::size_t cw = static_cast<std::size_t>((width + 1) / 2), ch = static_cast<std::size_t>((height + 1) / 2);
    p.planes8[0].assign(static_cast<std::size_t>(width * height), static_cast<std::uint8_t>(y));
    p.planes8[1].assign(cw * ch, static_cast<std::uint8_t>(u));
    p.planes8[2].assign(cw * ch, static_cast<std::uint8_t>(v));
    return p;
}

// Chroma 128 is neutral, so the result is grey. In limited range 235 is white, (235 - 16) * 255 /
// 219 = 255, and 16 is black; in full range 235 stays 235.
TEST(YuvToRgba, RangeFlagDecidesTheScale) {
    Image out;
    ASSERT_TRUE(yuvToRgba(yuvFlatPlanes(5, 3, 235, 128, 128, false), out));
    ASSERT_EQ(out.pixels.size(), 5u * 3u * 4u);
    EXPECT_EQ(out.pixels[0], 255);
    EXPECT_EQ(out.pixels[3], 255);
    ASSERT_TRUE(yuvToRgba(yuvFlatPlanes(5, 3, 235, 128, 128, true), out));
    EXPECT_NEAR(out.pixels[0], 235, 1);
    ASSERT_TRUE(yuvToRgba(yuvFlatPlanes(5, 3, 16, 128, 128, false), out));
    EXPECT_EQ(out.pixels[0], 0);
}

TEST(YuvToRgba, RefusesLayoutsOutsideTheTable) {
    std::string error;
    Image out;
    YuvPlanes p = yuvFlatPlanes(4, 4, 100, 128, 128, false);
    p.shiftW = 0;  // 4:4:0 is not a format we keep
    EXPECT_FALSE(yuvToRgba(p, out, &error));
    EXPECT_EQ(error, "not a planar YUV format");
    YuvPlanes short_ = yuvFlatPlanes(4, 4, 100, 128, 128, false);
    // Leaves 3 samples where 4x4 needs 4, so sizes must be checked before the planes are read.
    short_.planes8[2].pop_back();
    // Both refusals use the same text, so it is cleared to show that the second call wrote it too.
    error.clear();
    EXPECT_FALSE(yuvToRgba(short_, out, &error));
    EXPECT_EQ(error, "not a planar YUV format");
    YuvPlanes empty;
    EXPECT_FALSE(yuvToRgba(empty, out));
}

Image solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Image img;
    img.width = width;
    img.height = height;
    for (int i = 0; i < width * height; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, 255});
    return img;
}

TEST(RgbaToYuv, RoundTripsThroughPlanes) {
    const Image src = solid(9, 7, 200, 60, 30);
    // 0 gives 4:4:4 and 1 gives 4:2:0. The flat colour survives both, as averaging equal chroma
    // changes nothing, and the margin of 2 is left for rounding.
    for (int sub : {0, 1}) {
        YuvPlanes planes;
        ASSERT_TRUE(rgbaToYuv(src, sub, sub, planes));
        EXPECT_EQ(planes.shiftW, sub);
        EXPECT_TRUE(planes.fullRange);
        EXPECT_EQ(planes.matrix, 709);
        Image back;
        ASSERT_TRUE(yuvToRgba(planes, back));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(back.pixels[static_cast<std::size_t>(c)], src.pixels[static_cast<std::size_t>(c)], 2);
    }
    // 16-bit pictures become 12-bit planes. The width of 3 is halved to 2 while both rows stay, so
    // chroma holds 4 samples. A 12-bit step is about 16 on the 16-bit scale, so the margin of 64
    // is four steps.
    Image wide;
    wide.width = 3;
    wide.height = 2;
    for (int i = 0; i < 6; ++i) wide.pixels16.insert(wide.pixels16.end(), {50000, 20000, 1000, 65535});
    YuvPlanes planes;
    ASSERT_TRUE(rgbaToYuv(wide, 1, 0, planes));
    EXPECT_EQ(planes.bitDepth, 12);
    EXPECT_EQ(planes.planes16[1].size(), 2u * 2u);
    Image back;
    ASSERT_TRUE(yuvToRgba(planes, back));
    ASSERT_EQ(back.pixels16.size(), 24u);
    EXPECT_NEAR(back.pixels16[0], 50000, 64);
}

TEST(RgbaToYuv, RefusalsLeaveTheDestination) {
    YuvPlanes dst;
    // A mark that must survive all three refusals.
    dst.width = 77;
    std::string error;
    Image translucent = solid(4, 4, 10, 20, 30);
    // Byte 7 is the second pixel's alpha, one below opaque. Planes made here would lose it, so the
    // picture is refused, and without a message, unlike the real errors below.
    translucent.pixels[7] = 254;
    EXPECT_FALSE(rgbaToYuv(translucent, 1, 1, dst, &error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(rgbaToYuv(solid(4, 4, 1, 2, 3), 0, 1, dst, &error));
    EXPECT_EQ(error, "no planar format for that");
    Image broken = solid(4, 4, 1, 2, 3);
    broken.pixels.pop_back();
    EXPECT_FALSE(rgbaToYuv(broken, 1, 1, dst, &error));
    EXPECT_EQ(error, "no picture");
    EXPECT_EQ(dst.width, 77);
}

TEST(ConvertPlanes, SourceWithoutAlphaComesOutOpaque) {
    FramePtr f = randomFrame(AV_PIX_FMT_YUVA420P, 31, 9, 5);  // alpha plane of noise, ignored
    Image out;
    // Starts as null, is filled in by convertPlanes and handed back to it for reuse; the caller
    // frees it at the end.
    SwsContext* scaler = nullptr;
    for (bool out16 : {false, true}) {
        ASSERT_TRUE(
            convertPlanes(f->data, f->linesize, AV_PIX_FMT_YUVA420P, 31, 9, 1, false, out16, false, out, &scaler));
        int translucent = 0;
        if (out16) {
            // The same Image is used for both depths, so the samples of the earlier depth must be
            // gone.
            EXPECT_TRUE(out.pixels.empty());
            for (std::size_t i = 3; i < out.pixels16.size(); i += 4) translucent += out.pixels16[i] != 65535;
        } else {
            EXPECT_TRUE(out.pixels16.empty());
            for (std::size_t i = 3; i < out.pixels.size(); i += 4) translucent += out.pixels[i] != 255;
        }
        EXPECT_EQ(translucent, 0);
    }
    // With the source's alpha the noise shows through.
    ASSERT_TRUE(convertPlanes(f->data, f->linesize, AV_PIX_FMT_YUVA420P, 31, 9, 1, false, false, true, out, &scaler));
    // No scaling takes place, so the first alpha sample passes through unchanged.
    EXPECT_EQ(out.pixels[3], f->data[3][0]);
    sws_freeContext(scaler);
}

// convertPlanes splits the rows over swscale's threads and reuses its scaler
// while the sizes and formats stay; the pictures equal one-threaded swscale's
// with the same settings, in every depth, range and with or without alpha.
TEST(ConvertPlanes, MatchesOneThreadedSwscale) {
    struct Case {
        const char* label;
        AVPixelFormat format;
        int width, height, colorSpace;
        bool fullRange, out16, alpha;
    };
    const Case cases[] = {
        {"yuv420p odd", AV_PIX_FMT_YUV420P, 1921, 1081, 1, false, false, false},
        {"yuv420p again", AV_PIX_FMT_YUV420P, 1921, 1081, 6, true, false, false},
        {"yuv422p10le", AV_PIX_FMT_YUV422P10LE, 1283, 721, 9, false, true, false},
        {"yuva420p", AV_PIX_FMT_YUVA420P, 641, 363, 1, false, false, true},
        {"yuvj444p", AV_PIX_FMT_YUVJ444P, 97, 45, 6, true, false, false},
    };
    SwsContext* scaler = nullptr;
    const SwsContext* previous = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FramePtr f = randomFrame(c.format, c.width, c.height, 21);
        Image ours;
        ASSERT_TRUE(convertPlanes(f->data, f->linesize, c.format, c.width, c.height, c.colorSpace, c.fullRange, c.out16,
                                  c.alpha, ours, &scaler));
        // Same size and format as the case before but another colour space and range: the scaler
        // must be reused and yet take the new settings, which the picture comparison below
        // confirms.
        if (std::string_view(c.label) == "yuv420p again") { EXPECT_EQ(scaler, previous); }
        previous = scaler;

        const AVPixelFormat to = c.out16 ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA;
        ScalerPtr one(sws_getContext(c.width, c.height, c.format, c.width, c.height, to,
                                     SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        ASSERT_TRUE(one);
        // Output is full range, with brightness 0 and with contrast and saturation at 1 << 16,
        // which is 1.0 in swscale's fixed point. These and the flags above must match what
        // convertPlanes uses, or the exact comparison fails.
        sws_setColorspaceDetails(one.get(), sws_getCoefficients(c.colorSpace), c.fullRange ? 1 : 0,
                                 sws_getCoefficients(kSwsDefault), 1, 0, 1 << 16, 1 << 16);
        const std::size_t samples = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 4;
        std::vector<std::uint16_t> wide(c.out16 ? samples : 0);
        std::vector<std::uint8_t> narrow(c.out16 ? 0 : samples);
        std::uint8_t* dst[4] = {c.out16 ? reinterpret_cast<std::uint8_t*>(wide.data()) : narrow.data()};
        // Bytes in a row: four samples a pixel, of two bytes or one.
        const int lines[4] = {c.width * (c.out16 ? 8 : 4)};
        sws_scale(one.get(), f->data, f->linesize, 0, c.height, dst, lines);
        // Without alpha convertPlanes gives an opaque picture, so the reference is made opaque too
        // before comparing.
        for (std::size_t i = 3; !c.alpha && i < samples; i += 4) {
            if (c.out16) wide[i] = 65535;
            else narrow[i] = 255;
        }
        EXPECT_TRUE(c.out16 ? ours.pixels16 == wide : ours.pixels == narrow);
    }
    sws_freeContext(scaler);
}

}  // namespace
}  // namespace oxle::media
