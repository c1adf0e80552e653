/*
 * Checks the path from pixels to a finished footage analysis: luma of single pixels, the grid
 * sampled from a picture, the measures taken between frames, and the background jobs that run all
 * this per path. Made-up pictures reach analyseReader through FakeReader; the job tests install an
 * opener that returns such readers, start a job with analyse and poll analysed until the result
 * appears. Promises and futures hold a job at a known point so that its state can be checked
 * without races. The last test writes a real movie and analyses it in two conversion modes.
 */
#include "analysis/analysis_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "base/parallel.h"
#include "media/switches.h"
#include "media/video_writer.h"
#include "support/temp_folder.h"

namespace oxle::ai {
namespace {

using media::Image;
using media::YuvPlanes;

// Results are kept per path until forgetAnalysis, so the job tests use different file names to
// stay independent of each other.
std::string tempPath(const std::string& name) {
    return (testing::processTempFolder("oxle_analysis_jobs_test_") / name).string();
}

Image grey16(int w, int h, std::uint16_t level) {
    Image img;
    img.width = w;
    img.height = h;
    // Four values per pixel, with alpha set to the level as well. The sizes are widened before
    // multiplying so the product is not formed in int.
    img.pixels16.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, level);
    return img;
}

// A reader of made-up pictures: `paint` answers frameForGpu; sampledPlanes
// is never offered. `gate`, when set, is waited on before frame `gateAt`.
class FakeReader final : public media::VideoReader {
public:
    FakeReader(std::int64_t frames, std::function<bool(std::int64_t, Image&)> paint) : paint_(std::move(paint)) {
        info_.frameCount = frames;
    }
    bool frame(std::int64_t index, Image& out) override {
        // The valid() check comes first because waiting on a default-constructed shared_future is
        // undefined. The wait comes before paint_, so a held frame has not been painted yet.
        if (gate_.valid() && index == gateAt_) gate_.wait();
        return paint_(index, out);
    }
    // Call this before handing the reader to a job: the two fields are plain members, with no lock
    // between this call and frame().
    void holdAt(std::int64_t index, std::shared_future<void> gate) {
        gateAt_ = index;
        gate_ = std::move(gate);
    }

private:
    std::function<bool(std::int64_t, Image&)> paint_;
    // Matches no frame index, so a reader without holdAt runs straight through.
    std::int64_t gateAt_ = -1;
    std::shared_future<void> gate_;
};

// Frames of alternating grey levels, so every transition changes.
bool alternatingGrey(std::int64_t index, Image& out) {
    out = grey16(4, 3, index % 2 ? 40000 : 20000);
    return true;
}

// Puts the default opener back when a test ends.
struct OpenerScope {
    // Declare the scope after the locals its opener captures by reference. Destruction runs in
    // reverse, so the default opener is back before those locals go away.
    explicit OpenerScope(FootageOpener opener) { setFootageOpener(std::move(opener)); }
    ~OpenerScope() { setFootageOpener({}); }
    // A copy would put the default opener back when it died, while the first scope was still in
    // use.
    OpenerScope(const OpenerScope&) = delete;
    OpenerScope& operator=(const OpenerScope&) = delete;
};

// Polls every 5 ms and gives up with null after 60 seconds, so a stuck job fails the caller's
// ASSERT instead of hanging the run. Call analyse first, as nothing here starts a job.
std::shared_ptr<const FootageAnalysis> waitForAnalysis(const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (auto a = analysed(path)) return a;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

// ---- luma ------------------------------------------------------------------

// Planes of one pixel colour (r, g, b) coded with the matrix, depth and range.
std::shared_ptr<YuvPlanes> colourPlanes(double r, double g, double b, int matrix, int bits, bool fullRange, int w = 2,
                                        int h = 2) {
    // Starts with the 709 weights for red and blue; 601 and 2020 replace them below. Green takes
    // the remainder, so the three sum to 1 and a grey gets zero chroma.
    double kr = 0.2126, kb = 0.0722;
    // The comma operator joins both assignments into one statement, so both depend on the if.
    if (matrix == 601) kr = 0.299, kb = 0.114;
    if (matrix == 2020) kr = 0.2627, kb = 0.0593;
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    // The divisor scales the difference to -0.5 to 0.5. Pure blue has y = kb, which gives (1 - kb)
    // / (2 * (1 - kb)) = 0.5.
    const double cb = (b - y) / (2 * (1 - kb));
    const double cr = (r - y) / (2 * (1 - kr));
    const double top = std::ldexp(1.0, bits) - 1;
    // Limited-range levels are defined for 8 bits and scale with the depth: s is 1 for 8 bits, 4
    // for 10 and 16 for 12.
    const double s = std::ldexp(1.0, bits - 8);
    // Turns a value into a stored code. For 10 bits, white luma is 1023 in full range and 64 + 876
    // = 940 in limited range, while neutral chroma is 512 in both.
    const auto code = [&](double v, bool chroma) {
        if (fullRange) return std::lround(chroma ? v * top + std::ldexp(1.0, bits - 1) : v * top);
        return std::lround(chroma ? 128 * s + 224 * s * v : 16 * s + 219 * s * v);
    };
    auto p = std::make_shared<YuvPlanes>();
    p->width = w;
    p->height = h;
    p->bitDepth = bits;
    p->matrix = matrix;
    p->fullRange = fullRange;
    // All three planes get w * h samples, so the chroma is not subsampled.
    const auto n = static_cast<std::size_t>(w * h);
    const std::array<long, 3> codes{code(y, false), code(cb, true), code(cr, true)};
    for (std::size_t i = 0; i < 3; ++i) {
        // Only the store matching the depth is filled: planes8 for 8 bits, planes16 for anything
        // deeper.
        if (bits == 8) p->planes8[i].assign(n, static_cast<std::uint8_t>(codes[i]));
        else p->planes16[i].assign(n, static_cast<std::uint16_t>(codes[i]));
    }
    return p;
}

TEST(FootageLuma, PlanesOfEveryDepthRangeAndMatrixAgreeWithRgba) {
    struct Colour {
        const char* label;
        double r, g, b;
    };
    const Colour colours[] = {{"grey", 0.5, 0.5, 0.5}, {"orange", 0.8, 0.4, 0.1}, {"teal", 0.1, 0.6, 0.55}};
    for (const Colour& c : colours) {
        Image rgba;
        rgba.width = rgba.height = 1;
        rgba.pixels16 = {static_cast<std::uint16_t>(std::lround(c.r * 65535)),
                         static_cast<std::uint16_t>(std::lround(c.g * 65535)),
                         static_cast<std::uint16_t>(std::lround(c.b * 65535)), 65535};
        // The RGBA value is the reference for all the plane variants, so it is first checked
        // against the 709 formula itself.
        const float want = luma(rgba, 0, 0);
        EXPECT_NEAR(want, 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b, 1e-5);
        // The matrix must be undone before luma is taken. Orange coded with 601 has y = 0.485
        // while its 709 luma is 0.463, a gap far beyond the tolerances below.
        for (const int bits : {8, 10, 12})
            for (const bool full : {false, true})
                for (const int matrix : {601, 709, 2020}) {
                    SCOPED_TRACE(::testing::Message()
                                 << c.label << " " << bits << " bits, full " << full << ", " << matrix);
                    Image img;
                    img.width = img.height = 2;
                    img.planes = colourPlanes(c.r, c.g, c.b, matrix, bits, full);
                    // Code values are rounded to the plane depth; 8-bit limited range is coarsest.
                    EXPECT_NEAR(luma(img, 1, 1), want, bits == 8 ? 0.004 : 0.0015);
                }
    }
    // 8-bit RGBA of the same grey gives the same value.
    Image rgba8;
    rgba8.width = rgba8.height = 1;
    rgba8.pixels = {128, 128, 128, 255};
    Image planes;
    planes.width = planes.height = 2;
    planes.planes = colourPlanes(128 / 255.0, 128 / 255.0, 128 / 255.0, 709, 8, true);
    EXPECT_FLOAT_EQ(luma(planes, 0, 0), luma(rgba8, 0, 0));
}

TEST(FootageLuma, SubsampledChromaRowsHoldTheRoundedUpWidth) {
    // 3 x 2 picture, 4:2:0: chroma rows of 2 samples. Pixel (2, 1) reads
    // chroma sample (1, 0); only that one is red, the other neutral.
    auto p = std::make_shared<YuvPlanes>();
    p->width = 3;
    p->height = 2;
    // With a shift of 1 the chroma size is (3 + 1) / 2 = 2 wide and (2 + 1) / 2 = 1 high. Rounding
    // the width down would leave one sample and put pixel (2, 1) outside its row.
    p->shiftW = p->shiftH = 1;
    p->fullRange = true;
    p->planes8[0].assign(6, 128);
    p->planes8[1] = {128, 128};
    p->planes8[2] = {128, 228};
    Image img;
    img.width = 3;
    img.height = 2;
    img.planes = p;
    const float neutral = luma(img, 0, 0);
    // Pixel 1 maps to chroma sample 1 >> 1 = 0, the same neutral one as pixel 0.
    EXPECT_FLOAT_EQ(luma(img, 1, 1), neutral);
    EXPECT_GT(std::abs(luma(img, 2, 1) - neutral), 0.01f);
    // Both picture rows share the single chroma row and the luma plane is uniform, so the results
    // must match.
    EXPECT_FLOAT_EQ(luma(img, 2, 0), luma(img, 2, 1));
}

TEST(FootageLuma, OutsideOrShortStoresGiveZero) {
    Image rgba;
    rgba.width = 2;
    rgba.height = 2;
    rgba.pixels.assign(4, 255);  // holds one pixel only
    EXPECT_GT(luma(rgba, 0, 0), 0.99f);
    // Inside the picture's size but past its data: pixel (1, 1) would need values 12 to 15 of a
    // store that holds four.
    EXPECT_EQ(luma(rgba, 1, 1), 0);
    EXPECT_EQ(luma(rgba, -1, 0), 0);
    EXPECT_EQ(luma(rgba, 2, 0), 0);
    EXPECT_EQ(luma(Image{}, 0, 0), 0);
    Image planes;
    planes.planes = colourPlanes(1, 1, 1, 709, 10, true);
    // colourPlanes created the object as non-const, so casting const away to change it is legal.
    // One short plane is enough to give zero, even with the other two intact.
    std::const_pointer_cast<YuvPlanes>(planes.planes)->planes16[2].clear();
    EXPECT_EQ(luma(planes, 0, 0), 0);
}

TEST(FootageLuma, GridMatchesAPlainLoopInBothModes) {
    Image img;
    // The 23,751 pixels do not divide evenly among the 5,184 cells, so the integer rounding of the
    // cell positions is tested too.
    img.width = 203;
    img.height = 117;
    img.pixels.resize(static_cast<std::size_t>(img.width * img.height * 4));
    // A fixed seed gives the same noise on each run, which keeps a failure repeatable.
    std::mt19937 rng(7);
    for (auto& v : img.pixels) v = static_cast<std::uint8_t>(rng());
    std::vector<float> plain(kGridCells);
    // Multiplying before dividing spreads the rounding over the whole picture. Since x stays below
    // kGridColumns, the result stays below the width.
    for (int y = 0; y < kGridRows; ++y)
        for (int x = 0; x < kGridColumns; ++x)
            plain[static_cast<std::size_t>(y * kGridColumns + x)] =
                luma(img, x * img.width / kGridColumns, y * img.height / kGridRows);
    // Filled with -1, which no pixel here can give, so a cell that lumaGrid leaves unwritten fails
    // the comparison.
    std::vector<float> threaded(kGridCells, -1);
    lumaGrid(img, threaded);
    EXPECT_EQ(threaded, plain);
    std::vector<float> serial(kGridCells, -1);
    {
        // The braces end the scope right after the call, so serial mode does not reach the code
        // that follows.
        const base::SerialScope scope;
        lumaGrid(img, serial);
    }
    EXPECT_EQ(serial, plain);
}

// ---- measuring a reader ------------------------------------------------------

TEST(FootageMeasure, GreyStepGivesTheThreeMeasures) {
    // 32768 / 65535 is just above one half, 39321 / 65535 is 0.6.
    FakeReader reader(2, [](std::int64_t index, Image& out) {
        out = grey16(320, 180, index == 0 ? 32768 : 39321);
        return true;
    });
    std::vector<float> told;
    // All cells step by the same 0.1, so the peak is 0.1 whichever percentile is read. They also
    // all leave their histogram bin together, which makes the histogram change a full 1.
    const FootageAnalysis a = analyseReader(reader, [&](float p) { told.push_back(p); });
    ASSERT_EQ(a.frames, 2);
    EXPECT_NEAR(a.changes[0], 0.1 / 0.62, 1e-4);
    EXPECT_NEAR(a.peakChanges[0], 0.1, 1e-4);
    ASSERT_EQ(a.histogramChanges.size(), 1u);
    EXPECT_FLOAT_EQ(a.histogramChanges[0], 1);
    // Progress is told at frame 0 and then every eight frames, so two frames bring one call. The
    // final 1 does not come through this callback.
    EXPECT_EQ(told, std::vector<float>{0});
}

TEST(FootageMeasure, PeakIsTheHighPercentileCell) {
    // 30 of the 5,184 cells change by 0.5, the rest not at all: cell 5,158
    // of the sorted differences is one of the changed ones; with 20 it is not.
    for (const int changed : {30, 20}) {
        SCOPED_TRACE(changed);
        FakeReader reader(2, [changed](std::int64_t index, Image& out) {
            out.width = kGridColumns;
            out.height = kGridRows;
            out.pixels.assign(static_cast<std::size_t>(kGridCells) * 4, 0);
            // The picture has one pixel per grid cell, and four values turn a pixel from black to
            // white, a luma difference of 1.
            if (index == 1) std::fill_n(out.pixels.begin(), changed * 4, std::uint8_t{255});
            return true;
        });
        const FootageAnalysis a = analyseReader(reader, {});
        // Sorted, the unchanged cells fill indices 0 to 5,153 when 30 change and 0 to 5,163 when
        // 20 do. Index 5,158 therefore reads 1 in the first case and 0 in the second.
        EXPECT_FLOAT_EQ(a.peakChanges[0], changed == 30 ? 1.0f : 0.0f);
    }
}

TEST(FootageMeasure, HeldPlanesMeasureLikeEqualCopies) {
    // Pictures change every fourth frame; one reader hands back the same
    // planes while a picture is held, the other a fresh copy every frame.
    const auto planesOf = [](std::int64_t index) {
        // Evaluated left to right as (index / 4) % 3, so v runs 0.2, 0.3, 0.4 and back to 0.2.
        // Neighbouring pictures differ at each change.
        const double v = 0.2 + 0.1 * static_cast<double>(index / 4 % 3);
        return colourPlanes(v, v * 0.5, 0.3, 601, 10, false, kGridColumns, kGridRows);
    };
    std::shared_ptr<YuvPlanes> held;
    FakeReader shared(20, [&](std::int64_t index, Image& out) {
        // Relies on frames being read in order from 0: held is renewed at 0, 4, 8 and so on, and
        // the frames between reuse the same pointer.
        if (index % 4 == 0) held = planesOf(index);
        out.planes = held;
        return true;
    });
    FakeReader copies(20, [&](std::int64_t index, Image& out) {
        out.planes = planesOf(index);
        return true;
    });
    const FootageAnalysis a = analyseReader(shared, {});
    const FootageAnalysis b = analyseReader(copies, {});
    // Compared exactly, so any shortcut for repeated planes must give the same bits as measuring
    // them again.
    EXPECT_EQ(a.changes, b.changes);
    EXPECT_EQ(a.peakChanges, b.peakChanges);
    EXPECT_EQ(a.histogramChanges, b.histogramChanges);
    EXPECT_EQ(a.distinct, (std::vector<std::int64_t>{0, 4, 8, 12, 16}));
}

TEST(FootageMeasure, StopsAtTheFirstFrameThatCannotBeRead) {
    // The index test short-circuits, so frame 15 reports failure without being painted. Frames 0
    // to 14 remain, with 14 transitions between them.
    FakeReader reader(40, [](std::int64_t index, Image& out) { return index < 15 && alternatingGrey(index, out); });
    const FootageAnalysis a = analyseReader(reader, {});
    EXPECT_EQ(a.frames, 15);
    EXPECT_EQ(a.changes.size(), 14u);
    EXPECT_EQ(a.histogramChanges.size(), 14u);
}

TEST(FootageMeasure, NoFramesWhenTheCountIsNotPositive) {
    FakeReader reader(0, alternatingGrey);
    const FootageAnalysis a = analyseReader(reader, {});
    // The reader could paint, but its count is 0. The result still describes one frame with
    // picture 0, so code using distinct finds an entry.
    EXPECT_EQ(a.frames, 1);
    EXPECT_EQ(a.distinct, std::vector<std::int64_t>{0});
}

// ---- background jobs -------------------------------------------------------

TEST(FootageJobs, NeverAskedHasNoProgressAndNoAnalysis) {
    EXPECT_EQ(analyseProgress(tempPath("never.mov")), 0);
    EXPECT_EQ(analysed(tempPath("never.mov")), nullptr);
}

TEST(FootageJobs, OneJobPerPathUntilForgotten) {
    std::atomic<int> opens{0};
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    const OpenerScope scope([&](const std::string&, bool) -> std::unique_ptr<media::VideoReader> {
        ++opens;
        // Holds the job inside the opener while the checks below run. Without it the job could
        // finish first, and the second analyse would return a result instead of null.
        gate.wait();
        return std::make_unique<FakeReader>(20, alternatingGrey);
    });
    const std::string path = tempPath("once.mov");
    EXPECT_EQ(analyse(path, true), nullptr);
    EXPECT_EQ(analyse(path, true), nullptr);
    EXPECT_EQ(analysed(path), nullptr);
    EXPECT_EQ(analyseProgress(path), 0);
    release.set_value();

    const auto a = waitForAnalysis(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frames, 20);
    // Once finished, analyse hands out the same shared object instead of starting over.
    EXPECT_EQ(analyse(path, true), a);
    EXPECT_EQ(analysed(path), a);
    EXPECT_EQ(analyseProgress(path), 1);
    EXPECT_EQ(opens, 1);

    forgetAnalysis(path);
    EXPECT_EQ(analysed(path), nullptr);
    EXPECT_EQ(analyseProgress(path), 0);
    // The gate is already open, so this second job runs through without waiting.
    EXPECT_EQ(analyse(path, true), nullptr);
    const auto again = waitForAnalysis(path);
    ASSERT_NE(again, nullptr);
    // Meaningful because a still owns the old analysis; had it been freed, the new one could have
    // landed at the same address.
    EXPECT_NE(again, a);
    EXPECT_EQ(opens, 2);
}

TEST(FootageJobs, ProgressGrowsInStepsOfEightFrames) {
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    std::promise<void> reached;
    const OpenerScope scope([&](const std::string&, bool) -> std::unique_ptr<media::VideoReader> {
        auto reader = std::make_unique<FakeReader>(40, [&](std::int64_t index, Image& out) {
            // A promise can be set once, so this relies on frame 12 being painted a single time.
            if (index == 12) reached.set_value();
            return alternatingGrey(index, out);
        });
        // Progress moves at frames 8 and 16. Holding at 13 keeps the job between the two, so the
        // value read after frame 12 cannot change under the check.
        reader->holdAt(13, gate);
        return reader;
    });
    const std::string path = tempPath("progress.mov");
    EXPECT_EQ(analyse(path, false), nullptr);
    reached.get_future().wait();
    EXPECT_FLOAT_EQ(analyseProgress(path), 8.0f / 40.0f);
    release.set_value();
    ASSERT_NE(waitForAnalysis(path), nullptr);
    EXPECT_EQ(analyseProgress(path), 1);
}

TEST(FootageJobs, MissingFileFinishesWithOneFrame) {
    const std::string path = tempPath("missing.mov");
    // No opener is installed here, so the default one meets the missing file. The failure still
    // ends in a result, which keeps callers from waiting forever.
    EXPECT_EQ(analyse(path, true), nullptr);
    const auto a = waitForAnalysis(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frames, 1);
    EXPECT_EQ(a->distinct, std::vector<std::int64_t>{0});
    EXPECT_TRUE(a->cuts.empty());
    EXPECT_EQ(analyse(path, true), a);  // not retried
}

TEST(FootageJobs, AtMostTwentyThousandFrames) {
    const OpenerScope scope([](const std::string&, bool) -> std::unique_ptr<media::VideoReader> {
        // A held picture: the same shared planes for every frame.
        auto held = colourPlanes(0.5, 0.5, 0.5, 709, 8, true);
        // Capturing held by value lets the reader share ownership, so the planes outlive the
        // opener call that made them.
        return std::make_unique<FakeReader>(30000, [held](std::int64_t, Image& out) {
            out.width = held->width;
            out.height = held->height;
            out.planes = held;
            return true;
        });
    });
    const std::string path = tempPath("long.mov");
    EXPECT_EQ(analyse(path, true), nullptr);
    const auto a = waitForAnalysis(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frames, 20000);
    // Changes and cuts have one entry per transition, one fewer than the 20,000 frames kept out of
    // 30,000.
    EXPECT_EQ(a->changes.size(), 19999u);
    EXPECT_EQ(a->cuts.size(), 19999u);
}

// ---- a real movie ----------------------------------------------------------

constexpr int kMovieWidth = 192;
constexpr int kMovieHeight = 108;
constexpr int kMovieFrames = 74;

// Frames 0-29: a dark red scene; 30-47: a bright green scene (a hard cut at
// 30); 48-59: that scene fading down gently; 60-71: one held picture; 72-73
// a last picture. Every other picture is shown twice, and each picture has its own
// fine luma noise.
std::vector<std::uint8_t> moviePicture(int frame) {
    std::array<double, 3> colour{0.55, 0.12, 0.1};
    // Integer division gives frames 2k and 2k + 1 the same seed, and so the same noise.
    int seed = frame / 2;
    if (frame >= 30) colour = {0.2, 0.85, 0.7};
    // Frames 48 and 49 are one step darker, 58 and 59 six steps. The cap keeps later frames at
    // six, 0.06 below the scene's colour.
    const double fadeSteps = frame >= 48 ? std::min((frame - 48) / 2 + 1, 6) : 0;
    for (double& c : colour) c -= 0.01 * fadeSteps;
    if (frame >= 60) seed = 30;
    // Must follow the line above, which also matches these frames. In the other order, 72 and 73
    // would get seed 30 and repeat the held picture.
    if (frame >= 72) seed = 36;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kMovieWidth * kMovieHeight * 4));
    std::mt19937 rng(static_cast<unsigned>(seed + 1));
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // One noise value goes to all three channels, so the luma moves by exactly that amount
        // before rounding. The colours stay far enough from 0 and 1 that the clamp does not act.
        const double n = noise(rng);
        for (std::size_t k = 0; k < 3; ++k)
            px[i + k] = static_cast<std::uint8_t>(std::lround(std::clamp(colour[k] + n, 0.0, 1.0) * 255));
        px[i + 3] = 255;
    }
    return px;
}

const std::string& movieWithCut() {
    // The static local writes the movie on first use, and both passes of the test share the file.
    static const std::string path = [] {
        const std::string p = tempPath("cut.mov");
        media::VideoSettings s;
        s.width = kMovieWidth;
        s.height = kMovieHeight;
        s.rateNum = 25;
        s.codec = media::VideoCodec::ProRes;
        s.profile = 3;  // HQ: intra-only, so a repeated picture decodes identically
        std::string error;
        auto writer = media::VideoWriter::create(p, s, &error);
        // ASSERT macros return without a value and cannot be used in a lambda that returns a
        // string, hence EXPECT and an explicit return.
        EXPECT_NE(writer, nullptr) << error;
        if (!writer) return p;
        for (int f = 0; f < kMovieFrames; ++f) EXPECT_TRUE(writer->addFrame(moviePicture(f).data(), &error)) << error;
        EXPECT_TRUE(writer->finish(&error)) << error;
        return p;
    }();
    return path;
}

TEST(FootageJobs, MovieWithHeldPicturesAFadeAndOneCut) {
    std::vector<std::int64_t> want;
    // Frames 0 to 60 bring a new picture every second frame. The held one lasts from 60 to 71, so
    // the next entry is 72.
    for (int f = 0; f <= 60; f += 2) want.push_back(f);
    want.push_back(72);
    for (const bool gpuPlanes : {true, false}) {
        SCOPED_TRACE(gpuPlanes ? "sampled planes" : "full frames");
        media::setGpuVideoConversion(gpuPlanes);
        const std::string& path = movieWithCut();
        // The second pass uses the same path; without this, analyse would return the first pass's
        // result and the other mode would go untested.
        forgetAnalysis(path);
        EXPECT_EQ(analyse(path, true), nullptr);
        const auto a = waitForAnalysis(path);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->frames, kMovieFrames);
        EXPECT_EQ(a->distinct, want);
        std::vector<std::uint8_t> cuts(kMovieFrames - 1, 0);
        // Entry 29 is the transition from frame 29 to 30. findCuts names the cut by the later
        // frame, 30.
        cuts[29] = 1;
        EXPECT_EQ(a->cuts, cuts);
        EXPECT_EQ(findCuts(*a, 0.5, 10), std::vector<std::int64_t>{30});
        EXPECT_TRUE(a->cutBetween(28, 31));
        // This span covers the fade and the change to the last picture, neither of which may count
        // as a cut.
        EXPECT_FALSE(a->cutBetween(31, 73));
        const DistinctPair hold = a->distinctAt(66);
        EXPECT_EQ(hold.first, 60);
        EXPECT_EQ(hold.second, 72);
        EXPECT_EQ(hold.blend, 0);
        // Frame 72 is blended in only over the last frame of the long hold: 71.5 is halfway from
        // 71 to 72. Frame 11 is halfway through the short gap from 10 to 12.
        EXPECT_DOUBLE_EQ(a->distinctAt(71.5).blend, 0.5);
        EXPECT_DOUBLE_EQ(a->distinctAt(11).blend, 0.5);
    }
}

}  // namespace
}  // namespace oxle::ai
