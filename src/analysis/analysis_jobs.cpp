/*
 * Runs footage analysis on detached threads and measures how much neighbouring pictures differ. A
 * call to analyse marks the path as running and starts runJob, which opens a reader, hands it to
 * analyseReader and publishes the result in the shared cache, where later calls find it.
 * analyseReader reduces pictures to luma grids through lumaGrid and luma, derives three change
 * series from successive grids and leaves the choice of distinct pictures and cuts to
 * analyseChanges. The maps in the cache are touched only with its mutex held.
 */
#include "analysis/analysis_jobs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/parallel.h"

namespace oxle::ai {

namespace {

// The process-wide cache. Each job holds a pointer to it, so a job still
// running while the process exits never reaches a destroyed cache.
struct AnalysisCache {
    // Guards the three maps and the opener below.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const FootageAnalysis>> done;
    // True while a job for the path runs. The entry stays behind as false afterwards, so the value
    // has to be tested, not just the presence of the key.
    std::map<std::string, bool> started;
    // Has an entry only between a job's first report and its end; a running job without one counts
    // as 0.
    std::map<std::string, float> progress;
    FootageOpener opener;  // empty: VideoReader::openSequential
};

const std::shared_ptr<AnalysisCache>& cache() {
    static const auto c = std::make_shared<AnalysisCache>();
    return c;
}

// Body of the detached thread. It works on copies owned by the thread's closure, so nothing here
// depends on the caller of analyse still being alive.
void runJob(const std::shared_ptr<AnalysisCache>& c, const std::string& path, bool softwareOnly,
            const FootageOpener& opener) {
    FootageAnalysis result;
    try {
        auto reader = opener ? opener(path, softwareOnly) : media::VideoReader::openSequential(path, softwareOnly);
        if (reader) {
            result = analyseReader(*reader, [&](float p) {
                const std::lock_guard lock(c->mutex);
                c->progress[path] = p;
            });
        } else {
            // An empty series gives an analysis of one frame with picture 0 and no cuts. Callers
            // thus get a non-null result and stop waiting for this path.
            result = analyseChanges({}, {});
        }
    } catch (const std::exception&) {
        // A file that breaks the decoder still finishes, like one that cannot
        // be opened, so it is not retried until forgotten.
        result = analyseChanges({}, {});
    }
    auto shared = std::make_shared<const FootageAnalysis>(std::move(result));
    // The three changes happen under one lock, so no reader can see the path as neither running
    // nor finished while its result is being stored.
    const std::lock_guard lock(c->mutex);
    c->done[path] = std::move(shared);
    c->started[path] = false;
    c->progress.erase(path);
}

// Rec. 709 luma weights, whatever matrix the planes were coded with.
double lumaOf(double r, double g, double b) {
    constexpr double kR = 0.2126;
    constexpr double kG = 0.7152;
    constexpr double kB = 0.0722;
    return kR * r + kG * g + kB * b;
}

// Converts one pixel of the planes to R'G'B' with the planes' own matrix and range, then weighs it
// with lumaOf. The caller has already ruled out negative x and y; unsupported depths, shifts and
// short planes give 0.
float planeLuma(const media::YuvPlanes& p, std::int32_t x, std::int32_t y) {
    constexpr int kMaxShift = 4;
    if (x >= p.width || y >= p.height) return 0;
    if (p.bitDepth < 8 || p.bitDepth > 16 || p.shiftW < 0 || p.shiftW > kMaxShift || p.shiftH < 0 ||
        p.shiftH > kMaxShift)
        return 0;
    const int bits = p.bitDepth;
    // Subsampled width rounded up, so an odd last column keeps its chroma sample: width 5 with
    // shift 1 gives 3 samples per row.
    const auto chromaWidth = static_cast<std::size_t>((p.width + (1 << p.shiftW) - 1) >> p.shiftW);
    const std::size_t lumaAt =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x);
    const std::size_t chromaAt =
        static_cast<std::size_t>(y >> p.shiftH) * chromaWidth + static_cast<std::size_t>(x >> p.shiftW);

    double yv = 0;
    double uv = 0;
    double vv = 0;
    const auto read = [&](const auto& planes) {
        // Checks all three planes before reading any of them, so a short chroma plane yields 0 and
        // not a colour made from luma alone.
        if (planes[0].size() <= lumaAt || planes[1].size() <= chromaAt || planes[2].size() <= chromaAt) return false;
        yv = planes[0][lumaAt];
        uv = planes[1][chromaAt];
        vv = planes[2][chromaAt];
        return true;
    };
    if (!(bits == 8 ? read(p.planes8) : read(p.planes16))) return 0;

    const double top = std::ldexp(1.0, bits) - 1;
    const double scale = std::ldexp(1.0, bits - 8);
    double yp = 0;
    double cb = 0;
    double cr = 0;
    if (p.fullRange) {
        // Full range uses all codes, with neutral chroma at half the code count: 512 for 10 bits,
        // where top is 1023.
        const double mid = std::ldexp(1.0, bits - 1);
        yp = yv / top;
        cb = (uv - mid) / top;
        cr = (vv - mid) / top;
    } else {
        // Limited range scales the 8-bit levels by the depth. With 10 bits the scale is 4, so
        // black is code 64 and white is 64 + 876 = 940, which gives yp = 1.
        yp = (yv - 16 * scale) / (219 * scale);
        cb = (uv - 128 * scale) / (224 * scale);
        cr = (vv - 128 * scale) / (224 * scale);
    }

    // The Rec. 709 weights stand for any matrix value other than 601 and 2020.
    double kr = 0.2126;
    double kb = 0.0722;
    if (p.matrix == 601) {
        kr = 0.299;
        kb = 0.114;
    } else if (p.matrix == 2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double r = yp + 2 * (1 - kr) * cr;
    const double b = yp + 2 * (1 - kb) * cb;
    // Green follows from the other two, because yp is the sum of kr * r, kb * b and (1 - kr - kb)
    // * g.
    const double g = yp - (2 * kb * (1 - kb) * cb + 2 * kr * (1 - kr) * cr) / (1 - kr - kb);
    // The values a conversion to RGBA of the plane depth would give.
    const double steps = bits == 8 ? 255.0 : 65535.0;
    const auto quantise = [steps](double v) { return std::round(std::clamp(v, 0.0, 1.0) * steps) / steps; };
    return static_cast<float>(lumaOf(quantise(r), quantise(g), quantise(b)));
}

}  // namespace

// Returns at once in all cases: the finished result, or null while a job runs or has just been
// asked for. Callers poll this function or analysed until the result appears.
std::shared_ptr<const FootageAnalysis> analyse(const std::string& path, bool softwareOnly) {
    const auto& c = cache();
    FootageOpener opener;
    {
        const std::lock_guard lock(c->mutex);
        if (const auto it = c->done.find(path); it != c->done.end()) return it->second;
        if (const auto it = c->started.find(path); it != c->started.end() && it->second) return nullptr;
        // Set before the lock is released, so a second caller arriving now sees a running job and
        // does not start another.
        c->started[path] = true;
        opener = c->opener;
    }
    try {
        // The closure copies the shared pointer to the cache, which keeps the cache alive for as
        // long as the thread runs.
        std::thread([c, path, softwareOnly, opener = std::move(opener)] {
            runJob(c, path, softwareOnly, opener);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had now: leave the path unknown so a later call tries again.
        const std::lock_guard lock(c->mutex);
        c->started[path] = false;
    }
    return nullptr;
}

std::shared_ptr<const FootageAnalysis> analysed(const std::string& path) {
    const auto& c = cache();
    const std::lock_guard lock(c->mutex);
    const auto it = c->done.find(path);
    return it == c->done.end() ? nullptr : it->second;
}

void forgetAnalysis(const std::string& path) {
    const auto& c = cache();
    const std::lock_guard lock(c->mutex);
    // Only the result goes. The running mark stays, so forgetting a path in mid-job does not let a
    // second job start beside the first.
    c->done.erase(path);
}

float analyseProgress(const std::string& path) {
    const auto& c = cache();
    const std::lock_guard lock(c->mutex);
    // Tested first, because the job removes its progress entry when it stores the result.
    if (c->done.contains(path)) return 1;
    if (const auto it = c->started.find(path); it != c->started.end() && it->second) {
        const auto p = c->progress.find(path);
        return p == c->progress.end() ? 0.0f : p->second;
    }
    return 0;
}

void setFootageOpener(FootageOpener opener) {
    const auto& c = cache();
    const std::lock_guard lock(c->mutex);
    c->opener = std::move(opener);
}

// Walks the frames in order and appends one value to each of the three series for every
// transition, so their lengths stay equal. A reader that reports no frames gives the one-frame
// result of analyseChanges.
FootageAnalysis analyseReader(media::VideoReader& reader, const std::function<void(float)>& progress) {
    constexpr std::int64_t kMaxFrames = 20000;
    constexpr std::int64_t kProgressStep = 8;
    constexpr int kBins = 16;
    constexpr double kDarkOffset = 0.02;
    // Position of the peak among the sorted cell differences: 5184 - 1 - 25 = 5158. The 25 largest
    // differences are ignored, so a few noisy cells cannot set the peak.
    constexpr std::size_t kPeakIndex = kGridCells - 1 - kGridCells / 200;

    const std::int64_t count = std::min(reader.info().frameCount, kMaxFrames);
    std::vector<float> changes;
    std::vector<float> peaks;
    std::vector<float> histogramChanges;
    if (count > 0) {
        const auto transitions = static_cast<std::size_t>(count - 1);
        changes.reserve(transitions);
        peaks.reserve(transitions);
        histogramChanges.reserve(transitions);
    }

    std::vector<float> grid(kGridCells);
    std::vector<float> previous(kGridCells);
    std::vector<float> differences(kGridCells);
    std::array<int, kBins> histogram{};
    std::array<int, kBins> previousHistogram{};
    media::Image picture;
    std::shared_ptr<const media::YuvPlanes> previousPlanes;
    for (std::int64_t index = 0; index < count; ++index) {
        // Asks for planes at grid size first and for the full frame only if that fails. When both
        // fail the loop ends, and the analysis covers the frames read so far.
        if (!reader.sampledPlanes(index, kGridColumns, kGridRows, picture) && !reader.frameForGpu(index, picture))
            break;
        if (index % kProgressStep == 0 && progress)
            progress(static_cast<float>(static_cast<double>(index) / static_cast<double>(count)));

        // Planes are immutable, so a reader that hands back the very planes
        // of the frame before (a held frame) shows the same picture: no change.
        if (index > 0 && picture.planes && picture.planes == previousPlanes) {
            changes.push_back(0);
            peaks.push_back(0);
            histogramChanges.push_back(0);
            continue;
        }
        previousPlanes = picture.planes;

        lumaGrid(picture, grid);
        double sum = 0;
        histogram.fill(0);
        for (const float v : grid) {
            sum += v;
            // A cell of exactly 1 would fall in bin 16, so the clamp puts it in the last bin, 15.
            ++histogram[static_cast<std::size_t>(std::clamp(static_cast<int>(std::floor(v * kBins)), 0, kBins - 1))];
        }
        if (index > 0) {
            int binDifference = 0;
            for (int b = 0; b < kBins; ++b)
                binDifference +=
                    std::abs(histogram[static_cast<std::size_t>(b)] - previousHistogram[static_cast<std::size_t>(b)]);
            double differenceSum = 0;
            for (std::size_t i = 0; i < grid.size(); ++i) {
                differences[i] = std::abs(grid[i] - previous[i]);
                differenceSum += differences[i];
            }
            const auto peak = differences.begin() + static_cast<std::ptrdiff_t>(kPeakIndex);
            // Reorders differences, which does no harm because the sum is already taken and the
            // next frame rewrites every cell.
            std::nth_element(differences.begin(), peak, differences.end());
            // Mean difference relative to the brightness of the new picture. A mean difference of
            // 0.13 at a mean luma of 0.5 gives 0.13 / 0.52 = 0.25. The offset prevents a division
            // by zero on black frames and damps noise in dark ones.
            changes.push_back(static_cast<float>((differenceSum / kGridCells) / (sum / kGridCells + kDarkOffset)));
            peaks.push_back(*peak);
            // A cell that changes bin is counted twice, once where it leaves and once where it
            // arrives. The factor 0.5 undoes this and keeps the value within 0 to 1.
            histogramChanges.push_back(static_cast<float>(0.5 * binDifference / kGridCells));
        }
        // The old buffer becomes scratch space for the next call of lumaGrid, which fills all its
        // cells.
        std::swap(grid, previous);
        previousHistogram = histogram;
    }
    FootageAnalysis result = analyseChanges(std::move(changes), std::move(peaks));
    // Set afterwards because analyseChanges takes no histogram series and leaves this field empty.
    result.histogramChanges = std::move(histogramChanges);
    return result;
}

void lumaGrid(const media::Image& picture, std::span<float> cells) {
    constexpr std::int64_t kRowsPerChunk = 6;
    // A span that is too small is left untouched, so its old contents remain.
    if (cells.size() < static_cast<std::size_t>(kGridCells)) return;
    // The planes may have a size of their own, and luma checks coordinates against them when they
    // exist, so the grid must be laid over the same size.
    const std::int64_t width = picture.planes ? picture.planes->width : picture.width;
    const std::int64_t height = picture.planes ? picture.planes->height : picture.height;
    base::parallelFor({0, kGridRows}, kRowsPerChunk, [&](base::IndexRange rows) {
        for (std::int64_t y = rows.begin; y < rows.end; ++y) {
            const auto sy = static_cast<std::int32_t>(y * height / kGridRows);
            for (std::int64_t x = 0; x < kGridColumns; ++x) {
                const auto sx = static_cast<std::int32_t>(x * width / kGridColumns);
                // Each row writes only its own cells, so the chunks need no lock. In a 1920 x 1080
                // picture, cell (1, 1) reads pixel (20, 20).
                cells[static_cast<std::size_t>(y * kGridColumns + x)] = luma(picture, sx, sy);
            }
        }
    });
}

float luma(const media::Image& picture, std::int32_t x, std::int32_t y) {
    constexpr double k8 = 255.0;
    constexpr double k16 = 65535.0;
    if (x < 0 || y < 0) return 0;
    if (picture.planes) return planeLuma(*picture.planes, x, y);
    if (x >= picture.width || y >= picture.height) return 0;
    const std::size_t at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)) * 4;
    if (!picture.pixels.empty()) {
        // Needs the three colour values of the pixel but not its alpha, which is not read. The
        // 8-bit store is preferred whenever it holds anything.
        if (picture.pixels.size() < at + 3) return 0;
        const auto* p = picture.pixels.data() + at;
        return static_cast<float>(lumaOf(p[0] / k8, p[1] / k8, p[2] / k8));
    }
    if (picture.pixels16.size() < at + 3) return 0;
    const auto* p = picture.pixels16.data() + at;
    return static_cast<float>(lumaOf(p[0] / k16, p[1] / k16, p[2] / k16));
}

core::track::Gray lumaPicture(const media::Image& picture) {
    core::track::Gray gray;
    // A picture without area gives a Gray with no pixels set.
    if (picture.width < 1 || picture.height < 1) return gray;
    gray.width = picture.width;
    gray.height = picture.height;
    gray.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    base::parallelFor({0, picture.height}, 16, [&](base::IndexRange rows) {
        for (std::int64_t y = rows.begin; y < rows.end; ++y) {
            // y is 64 bits wide, so the row offset does not overflow on large pictures. Rows do
            // not overlap, which lets the chunks write at the same time.
            float* row = gray.pixels.data() + y * picture.width;
            for (std::int32_t x = 0; x < picture.width; ++x) row[x] = luma(picture, x, static_cast<std::int32_t>(y));
        }
    });
    return gray;
}

}  // namespace oxle::ai
