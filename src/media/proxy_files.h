// Proxy movies: half-size DNxHR QuickTime copies of heavy footage that the
// viewer shows in place of the source. Decides whether a video may get one,
// names the file, stamps the source so a changed file is noticed, and writes
// the proxy frame by frame through a ".part" file renamed into place.
// Thread rule: makeProxy runs on the caller's worker thread with its own
// reader and writer; the other functions are pure apart from reading the
// file system and may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "media/image.h"
#include "media/video_reader.h"

namespace oxle::media {

// The file's size and modification time as "size:nanoseconds since 1970";
// empty when either cannot be read (a missing file).
std::string sourceStamp(const std::string& path);

// Each side halved (rounded up) and made even, at least 256 x 120.
void proxySize(std::int32_t width, std::int32_t height, std::int32_t& outWidth, std::int32_t& outHeight);

// False with the reason when the video has alpha or is already small.
bool proxyPossible(const VideoInfo& info, std::string* error = nullptr);

// "<stem> <8 hex digits> Proxy.mov"; the digits come from the hash of the
// absolute, lexically normal source path, so same-named clips of different
// folders get different names.
std::string proxyFileName(const std::string& sourcePath);

// 2 x 2 box down-sampling of src's 8- or 16-bit pixels into exactly
// width x height, the edge column and row repeated where src runs out.
void halveImage(const Image& src, std::int32_t width, std::int32_t height, Image& dst);

// Called after every written frame with the fraction done; false cancels.
using ProxyProgress = std::function<bool(double fraction)>;

// Writes the proxy of the video at sourcePath to destination (through
// destination + ".part"). Rec.709 frames go to the encoder as YUV planes,
// scaled by averaging; others are decoded to RGBA and halved. False with a user-facing sentence on failure, then
// no part file is left and an existing destination is untouched.
bool makeProxy(const std::string& sourcePath, const std::string& destination, const ProxyProgress& progress,
               std::string* error = nullptr);
// The same from a reader already open on the source.
bool makeProxy(VideoReader& source, const std::string& destination, const ProxyProgress& progress,
               std::string* error = nullptr);

}  // namespace oxle::media
