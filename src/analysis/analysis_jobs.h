// Footage analysis in the background: one detached job per video file
// decodes every frame (at most 20,000), reduces it to a 96 x 54 grid of
// luminance values and measures the change between neighbouring grids; the
// finished FootageAnalysis stays in a process-wide cache keyed by the path as
// the caller gives it.
// Thread rule: every function here is safe on any thread. One mutex guards
// the cache; a job takes it only to publish its progress and its result,
// never while decoding. A path never has two jobs at once. Published
// analyses are immutable and shared by pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "analysis/cut_detection.h"
#include "analysis/track_primitives.h"
#include "media/image.h"
#include "media/video_reader.h"

namespace oxle::ai {

// The finished analysis of the file, or null after starting a job for it
// when none is running.
std::shared_ptr<const FootageAnalysis> analyse(const std::string& path, bool softwareOnly);
// The finished analysis or null; never starts a job.
std::shared_ptr<const FootageAnalysis> analysed(const std::string& path);
// Drops the finished analysis so that the next analyse() runs again. A
// running job is not affected and stores its result when it ends.
void forgetAnalysis(const std::string& path);
// 1 when finished, the running job's progress (0 to 1), else 0.
float analyseProgress(const std::string& path);

// How a job opens its file; VideoReader::openSequential unless replaced.
// Tests replace it to hand the job readers of their own. An empty function
// restores the default. Jobs already running keep the opener they started with.
using FootageOpener = std::function<std::unique_ptr<media::VideoReader>(const std::string& path, bool softwareOnly)>;
void setFootageOpener(FootageOpener opener);

// The work of one job on an opened reader, on the calling thread: progress
// is told index / count every 8 frames.
FootageAnalysis analyseReader(media::VideoReader& reader, const std::function<void(float)>& progress);

inline constexpr int kGridColumns = 96;
inline constexpr int kGridRows = 54;
inline constexpr int kGridCells = kGridColumns * kGridRows;

// The luminance grid of a picture, row by row: cell (x, y) is the luma at
// (floor(x * width / 96), floor(y * height / 54)), which is (x, y) itself
// for a 96 x 54 picture. `cells` holds kGridCells values.
void lumaGrid(const media::Image& picture, std::span<float> cells);

// Rec. 709 luma (0 to 1) of one pixel of YUV planes of any depth, range and
// matrix, or of RGBA8 / RGBA16 pixels; 0 outside the picture or when its
// store is too small.
float luma(const media::Image& picture, std::int32_t x, std::int32_t y);

// The luma of every pixel of a picture, as the trackers take it.
core::track::Gray lumaPicture(const media::Image& picture);

}  // namespace oxle::ai
