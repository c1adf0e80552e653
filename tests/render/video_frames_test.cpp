/*
 * Feeds the renderer's video frames from readers that make up their pictures, so a test knows each
 * pixel beforehand and can count how often a file is opened and a frame decoded. A reader is put
 * in place with setVideoOpenerForTests; videoFrame then decodes on a miss and hands back the kept
 * picture on a hit, which shows as an unchanged decode count or pixel address. On top of that the
 * tests cover which frames leave the cache, how memory is used again, how two frames are paired,
 * mixed or joined by optical flow, and what render does with a video layer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analysis/cut_detection.h"
#include "canvas/canvas.h"
#include "canvas/blend.h"
#include "render/render_fixture.h"
#include "render/renderer.h"
#include "render/yuv_converter.h"
#include "support/temp_folder.h"

namespace oxle::render {
namespace {

using namespace testing;
using gpu::Float4;

// Frames of one flat grey each: frame n has the level n / 100.
class FakeReader : public media::VideoReader {
public:
    // The counter belongs to the caller and is shared by all readers given the same address, so it
    // adds up over several files.
    FakeReader(int w, int h, std::int64_t frames, int* decodes) : w_(w), h_(h), decodes_(decodes) {
        info_.width = w;
        info_.height = h;
        info_.frameCount = frames;
    }
    bool frame(std::int64_t index, media::Image& out) override {
        ++*decodes_;
        // Clears whatever an earlier frame left in the image, such as planes, before the pixels
        // are filled in.
        out = {};
        out.width = w_;
        out.height = h_;
        // Whole-number division rounds down: frame 50 gives 12750 / 100 = 127. From frame 100 on
        // the level stays at 255, so later frames look alike.
        const auto level = std::uint8_t(std::min<std::int64_t>(index, 100) * 255 / 100);
        out.pixels.assign(std::size_t(w_) * h_ * 4, level);
        // The fill above also wrote the level into alpha; every fourth byte, starting at 3, is set
        // back to opaque.
        for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
        return true;
    }

private:
    int w_, h_;
    int* decodes_;
};

// Frames as a decoder gives them: 8-bit 4:2:0 planes with a luma ramp that
// moves with the frame number and varying chroma; with an alpha plane of 200
// when the file name says "alpha".
class PlanesReader : public media::VideoReader {
public:
    PlanesReader(int w, int h, bool alpha) : w_(w), h_(h), alpha_(alpha) {
        info_.width = w;
        info_.height = h;
        info_.frameCount = 100;
    }
    bool frame(std::int64_t index, media::Image& out) override {
        auto p = std::make_shared<media::YuvPlanes>();
        p->width = w_;
        p->height = h_;
        // Chroma is halved in both directions, which is what 4:2:0 means.
        p->shiftW = p->shiftH = 1;
        p->alpha = alpha_;
        // The remainder keeps luma between 16 and 235. Only luma depends on the frame number; the
        // chroma of all frames is the same.
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) p->planes8[0].push_back(std::uint8_t(16 + (7 * x + 3 * y + index) % 220));
        // Rounds up so that an odd size still has chroma for its last column and row: 37 x 21
        // gives 19 x 11.
        for (int y = 0; y < (h_ + 1) / 2; ++y)
            for (int x = 0; x < (w_ + 1) / 2; ++x) {
                p->planes8[1].push_back(std::uint8_t(64 + (11 * x + 5 * y) % 128));
                p->planes8[2].push_back(std::uint8_t(64 + (3 * x + 13 * y) % 128));
            }
        if (alpha_) p->planes8[3].assign(std::size_t(w_) * h_, 200);
        out = {};
        out.width = w_;
        out.height = h_;
        out.planes = std::move(p);
        return true;
    }

private:
    int w_, h_;
    bool alpha_;
};

struct Videos {
    int opens = 0;
    int decodes = 0;
    int w = 8, h = 8;
    std::int64_t frames = 100;
    void attach(Renderer& r) {
        // The opener keeps a pointer to this object, and the readers one to its counter, so it has
        // to be there whenever the renderer opens or decodes. Size and frame count are read at
        // opening; changing them later affects only files opened after that.
        r.setVideoOpenerForTests([this](const std::string& path) -> std::unique_ptr<media::VideoReader> {
            ++opens;
            // A path containing "missing" stands for a file that cannot be opened; the attempt is
            // counted all the same.
            if (path.find("missing") != std::string::npos) return nullptr;
            return std::make_unique<FakeReader>(w, h, frames, &decodes);
        });
    }
};

std::vector<std::int64_t> cachedFrames(const Renderer& r, const std::string& path) {
    std::vector<std::int64_t> frames;
    // The frames come out by frame number, not by last use, so a test sees what is held but not
    // which frame goes next. The path must already have a source, or at() throws.
    for (const auto& [frame, image] : r.videoSources().at(path).frames) frames.push_back(frame);
    return frames;
}

TEST(VideoFrames, CapacityKeepsWithinTheByteBudgetBetweenFourAndFortyEight) {
    const auto planes = [](int w, int h, int depth) {
        auto p = std::make_shared<media::YuvPlanes>();
        p->width = w;
        p->height = h;
        p->bitDepth = depth;
        media::Image image;
        image.width = w;
        image.height = h;
        image.planes = p;
        return image;
    };
    const auto rgba = [](int w, int h, bool deep) {
        media::Image image;
        image.width = w;
        image.height = h;
        if (deep) image.pixels16.resize(4);  // only the kind counts
        return image;
    };
    struct Case {
        const char* name;
        media::Image image;
        int want;
    };
    // A UHD frame at 4 bytes a pixel takes 33,177,600 bytes, and 16 of them fit. Twice the bytes
    // leave 8. An 8K 16-bit frame is four times larger again, which would leave 2 and is raised to
    // 4; 1080p would allow 64 or more and is cut to 48. Planes count like the RGBA picture of
    // their depth, with 10-bit taken as 16-bit.
    const Case cases[] = {
        {"1080p 8-bit", rgba(1920, 1080, false), 48},
        {"UHD 8-bit", rgba(3840, 2160, false), 16},
        {"UHD 16-bit", rgba(3840, 2160, true), 8},
        {"8K 16-bit", rgba(7680, 4320, true), 4},
        {"UHD 8-bit planes", planes(3840, 2160, 8), 16},
        {"UHD 10-bit planes", planes(3840, 2160, 10), 8},
        {"tiny", rgba(2, 2, false), 48},
        {"empty", media::Image{}, 48},
    };
    // The empty image has no bytes to divide the budget by and must still give the upper limit.
    for (const Case& c : cases) EXPECT_EQ(frameCapacity(c.image), c.want) << c.name;
}

TEST(VideoFrames, FramesAreDecodedOnceAndTheLeastRecentlyUsedLeavesFirst) {
    Renderer r(context());
    Videos videos;
    videos.attach(r);
    const VideoPrefetch::Clip clip;
    const canvas::Image first = r.videoFrame("clip.mov", 0, false, clip);
    ASSERT_TRUE(first);
    expectPixel(first, 0, 0, {0, 0, 0, 1});
    // The same address means the kept picture was handed out and not an equal copy.
    EXPECT_EQ(r.videoFrame("clip.mov", 0, false, clip).base.pixels, first.base.pixels);
    EXPECT_EQ(videos.decodes, 1);

    // With frame 0 this makes 48, the capacity for so small a picture.
    for (std::int64_t f = 1; f < 48; ++f) ASSERT_TRUE(r.videoFrame("clip.mov", f, false, clip));
    EXPECT_EQ(cachedFrames(r, "clip.mov").size(), 48u);
    r.videoFrame("clip.mov", 48, false, clip);
    std::vector<std::int64_t> held = cachedFrames(r, "clip.mov");
    EXPECT_EQ(held.size(), 48u);
    EXPECT_EQ(held.front(), 1) << "the 49th frame drops the first";

    // A hit counts as a use, so frame 1 moves behind frame 2 in the order of leaving.
    r.videoFrame("clip.mov", 1, false, clip);  // now the most recent
    r.videoFrame("clip.mov", 49, false, clip);
    held = cachedFrames(r, "clip.mov");
    EXPECT_EQ(held.front(), 1);
    EXPECT_EQ(held[1], 3) << "frame 2 was the least recently used";
    // Frames 0 to 49 once each; the repeated requests for 0 and 1 added nothing.
    EXPECT_EQ(videos.decodes, 50);
    EXPECT_EQ(videos.opens, 1);
}

// An export keeps only the latest frames it used: the trim lets the least
// recently used go first, counts their bytes, and the kept ones stay hits.
TEST(VideoFrames, TrimmingKeepsTheLatestUsedFramesOfEachVideo) {
    Renderer r(context());
    Videos videos;
    videos.attach(r);
    const VideoPrefetch::Clip clip;
    for (std::int64_t f = 0; f < 10; ++f) ASSERT_TRUE(r.videoFrame("a.mov", f, false, clip));
    for (std::int64_t f = 0; f < 3; ++f) ASSERT_TRUE(r.videoFrame("b.mov", f, false, clip));
    r.videoFrame("a.mov", 2, false, clip);  // now the most recent of a.mov
    // Fetching frame 9 is a use as well. From oldest to latest the order is now 0, 1, 3, 4, 5, 6,
    // 7, 8, 2, 9.
    const std::uint64_t frameBytes = uploadedBytes(r.videoFrame("a.mov", 9, false, clip));
    ASSERT_GT(frameBytes, 0u);
    const int decodes = videos.decodes;
    // The limit holds for each video by itself: a.mov gives up six of its ten frames, while b.mov
    // has only three and loses none.
    EXPECT_EQ(r.trimVideoFrames(4), 6 * frameBytes);
    EXPECT_EQ(cachedFrames(r, "a.mov"), (std::vector<std::int64_t>{2, 7, 8, 9}));
    EXPECT_EQ(cachedFrames(r, "b.mov"), (std::vector<std::int64_t>{0, 1, 2}));
    for (const std::int64_t f : {2, 7, 8, 9}) ASSERT_TRUE(r.videoFrame("a.mov", f, false, clip));
    EXPECT_EQ(videos.decodes, decodes);
    // Nothing is over the limit any more, so no bytes are freed.
    EXPECT_EQ(r.trimVideoFrames(4), 0u);
}

// A frame the cache lets go lends its memory to the next upload, but only
// when nothing else holds the frame: a picture still drawn keeps its pixels.
TEST(VideoFrames, AFrameLetGoIsWrittenOverOnlyWhenNothingHoldsIt) {
    Renderer r(context());
    Videos videos;
    videos.attach(r);
    const VideoPrefetch::Clip clip;
    const canvas::Image held = r.videoFrame("clip.mov", 0, false, clip);
    ASSERT_TRUE(held);
    // Keeps only the address. The returned image ends with this statement, so the cache is the
    // sole holder of frame 1.
    const std::byte* oneAt = r.videoFrame("clip.mov", 1, false, clip).base.pixels;
    for (std::int64_t f = 2; f < 48; ++f) ASSERT_TRUE(r.videoFrame("clip.mov", f, false, clip));
    // Frame 0 leaves the cache while held, frame 1 after it while free.
    const canvas::Image f48 = r.videoFrame("clip.mov", 48, false, clip);
    EXPECT_NE(f48.base.pixels, held.base.pixels);
    const canvas::Image f49 = r.videoFrame("clip.mov", 49, false, clip);
    EXPECT_NE(f49.base.pixels, held.base.pixels);
    const canvas::Image f50 = r.videoFrame("clip.mov", 50, false, clip);
    // Adding frame 49 is what pushed frame 1 out, after 49 had its own memory, so the freed memory
    // first serves frame 50.
    EXPECT_EQ(f50.base.pixels, oneAt) << "the free frame's memory is written over";
    const auto grey = [](int n) {
        // Repeats the reader's rounding, then decodes to linear light: frame 49 is code 124, frame
        // 50 is 127.
        const float v = canvas::srgbDecode(float(n * 255 / 100) / 255.0f);
        return Float4{v, v, v, 1};
    };
    // The held picture must still show frame 0 after all the uploads since.
    expectPixel(held, 3, 4, grey(0));
    expectPixel(f49, 0, 0, grey(49));
    expectPixel(f50, 7, 7, grey(50));
}

// Opaque 8-bit frames stay as the converter writes them, a quarter of the
// bytes of a work picture, and draw exactly as the work picture made from
// them did: plainly and from mipmaps, under a fractional move and a partial
// opacity. Frames with alpha still become work pictures.
TEST(VideoFrames, OpaqueEightBitFramesAreKeptInEightBitsAndDrawLikeTheirWorkPicture) {
    Renderer r(context());
    r.setVideoOpenerForTests([](const std::string& path) -> std::unique_ptr<media::VideoReader> {
        // Odd on both sides, so the rounded-up chroma and the uneven halving of mipmaps are part
        // of the comparison.
        return std::make_unique<PlanesReader>(37, 21, path.find("alpha") != std::string::npos);
    });
    const canvas::Image frame = r.videoFrame("clip.mov", 3, false, {});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame.base.format, canvas::PixelFormat::RGBA8);
    EXPECT_EQ(frame.base.alpha, canvas::AlphaType::Straight);
    // One byte per channel, 3108 bytes in all; the same picture with four floats per pixel would
    // take 12432.
    EXPECT_EQ(uploadedBytes(frame), 37u * 21u * 4u);
    const canvas::Image withAlpha = r.videoFrame("alpha.mov", 3, false, {});
    ASSERT_TRUE(withAlpha);
    EXPECT_EQ(withAlpha.base.format, canvas::PixelFormat::RGBA32F);

    // The work picture: each texel as the canvas reads the 8-bit one.
    canvas::Bitmap work(frame.width(), frame.height());
    for (int y = 0; y < work.height; ++y)
        for (int x = 0; x < work.width; ++x) {
            const Float4 c = frame.base.at(x, y);
            float* out = work.row(y) + 4 * x;
            out[0] = c.x, out[1] = c.y, out[2] = c.z, out[3] = c.w;
        }
    const canvas::Image workImage = canvas::imageOf(work.view());
    struct Case {
        const char* name;
        double scale;
        canvas::Sampling sampling;
    };
    const Case cases[] = {
        {"plain", 1.13, {canvas::FilterMode::Linear, canvas::MipmapMode::None}},
        {"from mipmaps", 0.37, {canvas::FilterMode::Linear, canvas::MipmapMode::Linear}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto draw = [&](const canvas::Image& image) {
            canvas::Bitmap target(48, 32);
            canvas::Canvas canvas(canvas::Pixmap{target.pixels.data(), target.width, target.height, target.width * 4});
            canvas.clear({0.2f, 0.3f, 0.4f, 1});
            canvas.translate(2.3, 1.6);
            canvas.scale(c.scale, c.scale);
            canvas::Paint paint;
            paint.color.a = 0.6f;
            // Mipmaps are built only for the case that samples them; the plain case draws the
            // picture as it is.
            const canvas::Image source =
                c.sampling.mipmap == canvas::MipmapMode::None ? image : canvas::withMipmaps(image);
            canvas.drawImage(source, 0, 0, c.sampling, &paint);
            return target.pixels;
        };
        const std::vector<float> fromEight = draw(frame), fromWork = draw(workImage);
        ASSERT_EQ(fromEight.size(), fromWork.size());
        // Compares bit for bit. This holds only if the 8-bit texels are decoded to linear light
        // before they are filtered; mixing the codes first would give other values.
        EXPECT_EQ(std::memcmp(fromEight.data(), fromWork.data(), fromEight.size() * sizeof(float)), 0);
    }
}

// Kept 8-bit frames lend their memory to the next conversion once the cache
// lets them go and nothing holds them; the optical flow reads them as work
// pictures.
TEST(VideoFrames, EightBitFramesLetGoAreConvertedIntoAndFeedTheFlow) {
    Renderer r(context());
    r.setVideoOpenerForTests([](const std::string&) -> std::unique_ptr<media::VideoReader> {
        return std::make_unique<PlanesReader>(32, 32, false);
    });
    // Only the address is kept, so nothing but the cache holds frame 0 and its memory is free once
    // it leaves.
    const std::byte* zeroAt = r.videoFrame("clip.mov", 0, false, {}).base.pixels;
    for (std::int64_t f = 1; f < 48; ++f) ASSERT_TRUE(r.videoFrame("clip.mov", f, false, {}));
    ASSERT_EQ(cachedFrames(r, "clip.mov").size(), 48u);
    r.videoFrame("clip.mov", 48, false, {});  // frame 0 leaves the cache
    const canvas::Image next = r.videoFrame("clip.mov", 49, false, {});
    ASSERT_TRUE(next);
    EXPECT_EQ(next.base.pixels, zeroAt) << "the free frame's memory is written over";
    PlanesReader reader(32, 32, false);
    media::Image decoded;
    ASSERT_TRUE(reader.frame(49, decoded));
    // A separate converter writes the same frame into memory of its own. Equal bytes show that
    // nothing of frame 0 is left in the memory that was used again.
    YuvConverter converter(context());
    const canvas::Image fresh = canvas::imageOf(converter.convert(*decoded.planes));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(std::memcmp(next.base.pixels, fresh.base.pixels, 32 * 32 * 4), 0);

    const canvas::Image flow = r.flowFrame("clip.mov", 10, 11, 0.5, {});
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow.base.format, canvas::PixelFormat::RGBA32F);
    const Float4 mid = flow.base.at(16, 16);
    const Float4 a = r.videoFrame("clip.mov", 10, false, {}).base.at(16, 16);
    const Float4 b = r.videoFrame("clip.mov", 11, false, {}).base.at(16, 16);
    // The exact value depends on the motion the flow finds, so the test asks only that it lies
    // between the two source frames, give or take a thousandth.
    EXPECT_GE(mid.y, std::min(a.y, b.y) - 1e-3f);
    EXPECT_LE(mid.y, std::max(a.y, b.y) + 1e-3f);
}

TEST(VideoFrames, AFileThatDoesNotOpenIsTriedOnceAndListedAsFailed) {
    Renderer r(context());
    Videos videos;
    videos.attach(r);
    EXPECT_FALSE(r.videoFrame("missing.mov", 0, false, {}));
    EXPECT_FALSE(r.videoFrame("missing.mov", 1, false, {}));
    // The second request asks for another frame, yet the file is not tried again: failure is
    // remembered by path.
    EXPECT_EQ(videos.opens, 1);
    EXPECT_EQ(r.failedPaths(), std::vector<std::string>{"missing.mov"});
    r.warmVideos({{core::ObjectId{3}, "missing-too.mov", "", 0, 0, -1}});
    EXPECT_FALSE(r.videoSources().contains("missing-too.mov")) << "warming makes no source for a failed file";
    r.warmVideos({{core::ObjectId{3}, "warm.mov", "", 0, 0, -1}});
    // Warming has opened the reader although no frame has been asked for yet.
    EXPECT_TRUE(r.videoSources().at("warm.mov").reader);
}

TEST(VideoFrames, AProxyFoundOnceIsChosenUntilTheFootageCacheIsCleared) {
    Renderer r(context());
    const std::string proxy = (oxle::testing::processTempFolder("oxle-video-") / "proxy.mov").string();
    // The stream is a temporary and closes at the end of this statement, so the file is on disk
    // before the renderer looks for it.
    std::ofstream(proxy) << "proxy";
    EXPECT_EQ(r.videoSource("clip.mov", proxy), "clip.mov") << "the view does not use proxies";
    View view = viewOf(4, 4);
    view.useProxies = true;
    // The frame has no layers; it is rendered only so that the renderer takes over the view's
    // proxy setting.
    r.render(frameOf(4, 4, {}), view);
    // An empty proxy path means there is none, and the clip itself is used.
    EXPECT_EQ(r.videoSource("clip.mov", ""), "clip.mov");
    EXPECT_EQ(r.videoSource("clip.mov", proxy), proxy);
    std::filesystem::remove(proxy);
    EXPECT_EQ(r.videoSource("clip.mov", proxy), proxy) << "the answer is remembered";
    r.clearFootageCache();
    // Clearing makes the renderer look again; the file is gone by now, so the choice falls back to
    // the clip.
    EXPECT_EQ(r.videoSource("clip.mov", proxy), "clip.mov");
}

// The fraction is how far the time lies between this frame and the next; an interpolation of 0
// turns blending off.
core::SceneLayer videoLayer(std::int64_t frame, double fraction, int interpolation, bool skip = false) {
    core::SceneLayer layer = solid(0, 0, 8, 8, {});
    layer.kind = core::SceneKind::footage;
    layer.video = true;
    layer.path = "clip.mov";
    layer.frame = frame;
    layer.frameBlend = fraction;
    layer.interpolation = interpolation;
    layer.skipDuplicates = skip;
    return layer;
}

TEST(VideoFrames, FramePairsFollowDistinctPicturesAndNeverBlendAcrossACut) {
    ai::FootageAnalysis held;  // distinct pictures at 0, 10 and 12 of 20 frames
    held.frames = 20;
    // Frames 1 to 9 repeat picture 0, frame 11 repeats 10, and the rest repeat 12.
    held.distinct = {0, 10, 12};
    // One entry for each neighbouring pair, hence 19 for 20 frames; entry n belongs to frames n
    // and n + 1.
    held.cuts.assign(19, 0);
    ai::FootageAnalysis cut;  // a cut between frames 4 and 5
    cut.frames = 20;
    cut.distinct = {0, 5};
    cut.cuts.assign(19, 0);
    cut.cuts[4] = 1;
    struct Case {
        const char* name;
        core::SceneLayer layer;
        const ai::FootageAnalysis* analysis;
        std::int64_t frameCount;
        FramePair want;
    };
    // Without skipping, the pair is the frame and its successor, and the last frame pairs with
    // itself; a count of 0 sets no end. In the long hold from 0 to 10 only the last frame blends,
    // by its own fraction. In the short gap from 10 to 12 the time 10.5 gives 0.5 / 2 = 0.25.
    // Across a cut t is always 0: at 0.3 the picture before the cut is shown, at 0.7 the one after
    // it.
    const Case cases[] = {
        {"plain blend", videoLayer(3, 0.25, 1), nullptr, 0, {3, 4, 0.25}},
        {"interpolation off", videoLayer(3, 0.25, 0), nullptr, 0, {3, 4, 0}},
        {"a tiny fraction blends nothing", videoLayer(3, 0.0005, 1), nullptr, 0, {3, 4, 0}},
        {"the last frame", videoLayer(9, 0.5, 1), nullptr, 10, {9, 9, 0}},
        {"long hold, last frame", videoLayer(9, 0.5, 1, true), &held, 20, {0, 10, 0.5}},
        {"long hold, middle", videoLayer(5, 0, 1, true), &held, 20, {0, 10, 0}},
        {"short gap", videoLayer(10, 0.5, 1, true), &held, 20, {10, 12, 0.25}},
        {"skipping with interpolation off", videoLayer(11, 0, 0, true), &held, 20, {10, 12, 0}},
        {"across a cut, small t", videoLayer(4, 0.3, 1), &cut, 20, {4, 5, 0}},
        {"across a cut, large t", videoLayer(4, 0.7, 1), &cut, 20, {5, 5, 0}},
        {"no cut", videoLayer(6, 0.7, 1), &cut, 20, {6, 7, 0.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FramePair got = framePairOf(c.layer, c.analysis, c.frameCount);
        EXPECT_EQ(got.first, c.want.first);
        EXPECT_EQ(got.second, c.want.second);
        EXPECT_NEAR(got.t, c.want.t, 1e-9);
    }
}

TEST(VideoFrames, FlowFramesAreSharedByTValuesOfTheSameThousandth) {
    Renderer r(context());
    Videos videos;
    videos.w = 32;
    videos.h = 32;
    videos.attach(r);
    const canvas::Image a = r.flowFrame("clip.mov", 2, 3, 0.4996, {});
    ASSERT_TRUE(a);
    EXPECT_EQ(a.texture.label(), "flow-frame");
    // 0.4996 and 0.5004 both round to 500 thousandths, so the second request finds the first one's
    // picture.
    EXPECT_EQ(r.flowFrame("clip.mov", 2, 3, 0.5004, {}).base.pixels, a.base.pixels);
    EXPECT_EQ(r.flowFrames(), 1u);
    // Flat frames move nowhere: the mix of levels 0.02 and 0.03 in sRGB.
    const Float4 mid = a.base.at(16, 16);
    // The two frames have the codes 5 and 7 of 255, so a true mix lies strictly between them.
    EXPECT_GT(mid.x, r.videoFrame("clip.mov", 2, false, {}).base.at(16, 16).x);
    EXPECT_LT(mid.x, r.videoFrame("clip.mov", 3, false, {}).base.at(16, 16).x);
    for (int i = 0; i < 14; ++i) r.flowFrame("clip.mov", 2, 3, 0.01 * (i + 1), {});
    // Fifteen different t values were asked for by now, and no more than 12 pictures are kept.
    EXPECT_EQ(r.flowFrames(), 12u);
    EXPECT_FALSE(r.flowFrame("missing.mov", 2, 3, 0.5, {}));
    EXPECT_FALSE(r.aiFrame("clip.mov", 2, 3, 0.5));
}

TEST(VideoFrames, AVideoLayerFillsItsSizeAndMixesFrames) {
    Renderer r(context());
    Videos videos;
    videos.w = 960;
    videos.h = 540;
    videos.attach(r);
    core::SceneLayer layer = videoLayer(50, 0, 0);
    layer.size = {1920, 1080};
    View view = viewOf(1920, 1080);
    view.interactive = true;
    canvas::Image out = r.render(frameOf(1920, 1080, {layer}), view);
    ASSERT_TRUE(out);
    const Float4 level50 = r.videoFrame("clip.mov", 50, false, {}).base.at(0, 0);
    // A point near the far corner: a 960 x 540 picture drawn without scaling would not reach it.
    expectPixel(out, 1915, 1075, level50, 1e-4f);
    expectPixel(out, 4, 4, level50, 1e-4f);

    // Frame mixing at a fractional time: a quarter of frame 51 over frame 50.
    videos.w = 8;
    videos.h = 8;
    // The first renderer already has a reader of the old size, so the 8 x 8 video gets a renderer
    // of its own.
    Renderer mixer(context());
    videos.attach(mixer);
    layer = videoLayer(50, 0.25, 1);
    layer.path = "mix.mov";
    out = mixer.render(frameOf(8, 8, {layer}), view);
    const Float4 a = mixer.videoFrame("mix.mov", 50, false, {}).base.at(0, 0);
    const Float4 b = mixer.videoFrame("mix.mov", 51, false, {}).base.at(0, 0);
    // The mix is made on linear values, which is what at() returns, and not on the sRGB codes.
    expectPixel(out, 4, 4, a * 0.75f + b * 0.25f, 1e-4f);
}

// A video layer with an effect draws each new frame of its clip afresh, with
// no copy kept of a picture that will not come again; a frame held on screen
// is kept once it comes a second time.
TEST(VideoFrames, AnAffectedVideoKeepsOnlyAFrameItHolds) {
    Renderer r(context());
    Videos videos;
    videos.attach(r);
    View view = viewOf(8, 8);
    view.interactive = false;
    // Counts only entries that own a texture; an entry without one holds no picture.
    const auto kept = [&r] {
        std::size_t n = 0;
        for (const Renderer::KeptPicture& k : r.keptPictures()) n += k.texture ? 1 : 0;
        return n;
    };
    const auto frameAt = [](std::int64_t f) {
        core::SceneLayer layer = videoLayer(f, 0, 0);
        // The effect matters: what may be kept is the layer's picture after its effects.
        layer.effects.push_back(effectOf("oxle.invert"));
        return frameOf(8, 8, {layer});
    };
    for (std::int64_t f = 0; f < 4; ++f) {
        r.render(frameAt(f), view);
        EXPECT_TRUE(r.frameComplete()) << f;
        // Every turn shows a new frame, so nothing has come twice and nothing may be kept.
        EXPECT_EQ(kept(), 0u) << f;
    }
    // Frame 3 was the last one drawn by the loop, so this is its second showing.
    r.render(frameAt(3), view);
    EXPECT_EQ(kept(), 1u);
    const canvas::Image held = r.render(frameAt(3), view);
    Renderer fresh(context());
    videos.attach(fresh);
    // The third showing can draw from the kept picture. It must match, with no tolerance, what a
    // renderer without any kept picture draws.
    expectPixel(held, 4, 4, fresh.render(frameAt(3), view).base.at(4, 4), 0);
}

}  // namespace
}  // namespace oxle::render
