/*
 * Turns a source video into a smaller DNxHR movie and works out the name, size and stamp that go
 * with it. makeProxy() first asks proxyPossible(), takes its dimensions from proxySize(), then
 * reads one frame at a time and hands it to the writer either as YUV planes or as RGBA shrunk by
 * halveImage(). The output grows in a ".part" file that is renamed to the destination only after
 * the writer has finished. Failures while frames are written go through one helper that drops the
 * writer and removes the partial file.
 */
#include "media/proxy_files.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/parallel.h"
#include "media/video_writer.h"

namespace oxle::media {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAlphaMessage = "Clips with transparency keep their original (the proxy format has no alpha)";
constexpr const char* kSmallMessage = "The clip is already small: a proxy wouldn't be lighter";

void setError(std::string* error, const std::string& message) {
    if (error) *error = message;
}

// Videos at most this size in both directions are not worth a proxy.
bool smallEnough(const VideoInfo& info) {
    constexpr std::int32_t kMaxSmallWidth = 1023;
    constexpr std::int32_t kMaxSmallHeight = 575;
    // Both sides must be small: a 1000 x 600 clip still qualifies for a proxy because of its
    // height.
    return info.width <= kMaxSmallWidth && info.height <= kMaxSmallHeight;
}

// Folds the text in byte by byte, xor first and then a multiplication that wraps modulo 2^64.
// Proxy file names are built from the result, so changing a constant or the order of the two steps
// gives every source a different proxy name.
std::uint64_t pathHash(const std::string& text) {
    constexpr std::uint64_t kBasis = 0x14650fb0739d0383ull;
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t h = kBasis;
    for (const char c : text) {
        // The cast keeps bytes above 127 from being sign-extended, which would flip the upper bits
        // of the hash where char is signed.
        h ^= static_cast<unsigned char>(c);
        h *= kPrime;
    }
    return h;
}

// Planes the writer scales and converts in one pass, never through RGBA: the
// proxy's own matrix, no alpha. Other planes take the RGBA path.
bool encodableAsPlanes(const Image& frame) {
    constexpr int kProxyMatrix = 709;
    return frame.planes && !frame.planes->alpha && frame.planes->matrix == kProxyMatrix;
}

// Expects positive sizes, a src of at least srcW x srcH x 4 samples and a dst already sized to w x
// h x 4; halveImage() sees to all of these.
template <typename Sample>
void halveInto(const std::vector<Sample>& src, std::int32_t srcW, std::int32_t srcH, std::vector<Sample>& dst,
               std::int32_t w, std::int32_t h) {
    const auto row = [&](std::int32_t y) {
        // Clamping repeats the last row or column. With srcW 5 and w 4, output column 2 averages
        // source column 4 with itself, and so does column 3.
        const std::size_t y0 = static_cast<std::size_t>(std::min(2 * y, srcH - 1));
        const std::size_t y1 = static_cast<std::size_t>(std::min(2 * y + 1, srcH - 1));
        const std::size_t stride = static_cast<std::size_t>(srcW) * 4;
        const Sample* r0 = src.data() + y0 * stride;
        const Sample* r1 = src.data() + y1 * stride;
        Sample* out = dst.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t x0 = static_cast<std::size_t>(std::min(2 * x, srcW - 1)) * 4;
            const std::size_t x1 = static_cast<std::size_t>(std::min(2 * x + 1, srcW - 1)) * 4;
            for (std::size_t c = 0; c < 4; ++c) {
                // Adding 2 before the division by 4 rounds to nearest: 1, 2, 2 and 2 sum to 7, and
                // 9 / 4 gives 2. Four 16-bit samples fit easily in the 32-bit sum.
                const std::uint32_t sum = std::uint32_t{r0[x0 + c]} + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2;
                out[static_cast<std::size_t>(x) * 4 + c] = static_cast<Sample>(sum / 4);
            }
        }
    };
    constexpr std::int64_t kRowsPerChunk = 16;
    // Each output row reads only the source and writes only its own part of dst, so rows can run
    // in parallel without locking.
    base::parallelFor({0, h}, kRowsPerChunk, [&](base::IndexRange r) {
        for (std::int64_t y = r.begin; y < r.end; ++y) row(static_cast<std::int32_t>(y));
    });
}

}  // namespace

std::string sourceStamp(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return {};
    const fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) return {};
    // The file clock may count from another epoch, so the time is converted to the system clock
    // first. A 5-byte file changed two seconds after 1970 began gives "5:2000000000".
    const auto sys = std::chrono::file_clock::to_sys(time);
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    return std::to_string(size) + ":" + std::to_string(ns);
}

void proxySize(std::int32_t width, std::int32_t height, std::int32_t& outWidth, std::int32_t& outHeight) {
    constexpr std::int32_t kMinWidth = 256;
    constexpr std::int32_t kMinHeight = 120;
    // Rounds up to half and then up to even: 1920 gives 960, 1921 gives 961 and then 962, 1080
    // gives 540.
    const auto half = [](std::int32_t v) { return ((v + 1) / 2 + 1) & ~std::int32_t{1}; };
    // The minimums apply to each side separately, so very flat or narrow clips change their
    // proportions: 1280 x 200 becomes 640 x 120.
    outWidth = std::max(half(width), kMinWidth);
    outHeight = std::max(half(height), kMinHeight);
}

bool proxyPossible(const VideoInfo& info, std::string* error) {
    if (info.alpha) {
        setError(error, kAlphaMessage);
        return false;
    }
    if (smallEnough(info)) {
        setError(error, kSmallMessage);
        return false;
    }
    return true;
}

std::string proxyFileName(const std::string& sourcePath) {
    const fs::path source(sourcePath);
    std::error_code ec;
    fs::path absolute = fs::absolute(source, ec);
    // If the absolute path cannot be worked out, the path as given is hashed instead, so a name
    // always comes back.
    if (ec) absolute = source;
    char digits[17];
    // Zero padding guarantees 16 digits, and the buffer has one more place for the terminator. The
    // name uses the first 8, the upper half of the hash.
    std::snprintf(digits, sizeof digits, "%016" PRIx64, pathHash(absolute.lexically_normal().string()));
    return source.stem().string() + " " + std::string(digits, 8) + " Proxy.mov";
}

// src and dst must be different images, because dst is resized and cleared before src is read.
// Planes in src are ignored; only its pixel stores count.
void halveImage(const Image& src, std::int32_t width, std::int32_t height, Image& dst) {
    const std::int32_t w = std::max(width, 0);
    const std::int32_t h = std::max(height, 0);
    const std::size_t samples = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    const std::size_t srcSamples =
        static_cast<std::size_t>(std::max(src.width, 0)) * static_cast<std::size_t>(std::max(src.height, 0)) * 4;
    dst.width = w;
    dst.height = h;
    dst.planes.reset();
    // The depth of the source decides which store of dst is filled, and the other is emptied.
    // makeProxy() relies on this when it picks addFrame or addFrame16 by whether pixels16 is
    // empty.
    const bool deep = !src.pixels16.empty();
    if (deep) {
        dst.pixels.clear();
        dst.pixels16.assign(samples, 0);
    } else {
        dst.pixels16.clear();
        dst.pixels.assign(samples, 0);
    }
    // A source store shorter than its stated size leaves the picture black.
    if (src.width <= 0 || src.height <= 0 || h <= 0 || w <= 0) return;
    if (deep && src.pixels16.size() >= srcSamples) halveInto(src.pixels16, src.width, src.height, dst.pixels16, w, h);
    else if (!deep && src.pixels.size() >= srcSamples) halveInto(src.pixels, src.width, src.height, dst.pixels, w, h);
}

bool makeProxy(const std::string& sourcePath, const std::string& destination, const ProxyProgress& progress,
               std::string* error) {
    std::string reason;
    const std::unique_ptr<VideoReader> reader = VideoReader::open(sourcePath, &reason);
    if (!reader) {
        setError(error, "Cannot read " + sourcePath + (reason.empty() ? "" : ": " + reason));
        return false;
    }
    return makeProxy(*reader, destination, progress, error);
}

bool makeProxy(VideoReader& source, const std::string& destination, const ProxyProgress& progress, std::string* error) {
    const VideoInfo& info = source.info();
    if (!proxyPossible(info, error)) return false;

    constexpr std::int32_t kLowBandwidth = 0;  // dnxhr_lb, 8-bit 4:2:2
    constexpr std::int32_t kHqx = 3;           // dnxhr_hqx, 10-bit 4:2:2
    VideoSettings settings;
    proxySize(info.width, info.height, settings.width, settings.height);
    settings.rateNum = info.rateNum;
    settings.rateDen = info.rateDen;
    settings.codec = VideoCodec::DnxHr;
    // Sources above 8 bits get the 10-bit profile, so a 12-bit clip is also stored at 10 bits.
    settings.profile = info.bitDepth > 8 ? kHqx : kLowBandwidth;
    settings.alpha = false;
    settings.audio = false;
    settings.bitrateKbps = 0;

    const fs::path target(destination);
    const fs::path part(destination + ".part");
    std::error_code ignored;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ignored);
    // Clears away what an interrupted earlier run may have left under the same name.
    fs::remove(part, ignored);

    std::string reason;
    std::unique_ptr<VideoWriter> writer = VideoWriter::create(part.string(), settings, &reason);
    if (!writer) {
        fs::remove(part, ignored);
        setError(error, "Cannot write the proxy: " + reason);
        return false;
    }
    // The writer is destroyed before its file is removed. The helper returns false, so callers can
    // return its result directly.
    const auto fail = [&](const std::string& message) {
        writer.reset();
        fs::remove(part, ignored);
        setError(error, message);
        return false;
    };

    const std::int64_t count = info.frameCount;
    // At least 1, so the fraction never divides by zero. With 250 frames the first report is
    // 0.004.
    const double total = static_cast<double>(std::max<std::int64_t>(count, 1));
    Image frame;
    Image half;
    // The end test sits at the bottom, so one frame is attempted even when the reader states a
    // count of 0.
    for (std::int64_t i = 0;; ++i) {
        frame.planes.reset();  // the reader may then refill the set it lent last
        if (!source.frameAsPlanes(i, frame)) return fail("Cannot read frame " + std::to_string(i));
        const bool planar = encodableAsPlanes(frame);
        // Planes that cannot go straight to the writer are decoded again as RGBA, since
        // halveImage() reads no planes. A frame that came without planes already has its pixels
        // and is not read twice.
        if (!planar && frame.planes && !source.frame(i, frame)) return fail("Cannot read frame " + std::to_string(i));
        reason.clear();
        bool added = false;
        if (planar) {
            // Planes go in at source size and the writer scales them; the RGBA path below must
            // deliver exactly the size given in the settings.
            added = writer->addPlanes(*frame.planes, &reason);
        } else {
            halveImage(frame, settings.width, settings.height, half);
            added = half.pixels16.empty() ? writer->addFrame(half.pixels.data(), &reason)
                                          : writer->addFrame16(half.pixels16.data(), &reason);
        }
        if (!added) return fail(reason);
        // Also called after the last frame, so a cancel at that point still discards the whole
        // proxy.
        if (progress && !progress(static_cast<double>(i + 1) / total)) return fail("Cancelled");
        if (i + 1 >= count) break;
    }
    reason.clear();
    // Must succeed before the rename, or an incomplete movie would replace the old proxy.
    if (!writer->finish(&reason)) return fail(reason);
    writer.reset();

    // One rename replaces a finished proxy whole; when it fails the old one stays.
    std::error_code moved;
    fs::rename(part, target, moved);
    if (moved) {
        fs::remove(part, ignored);
        setError(error, "Cannot move the proxy into place: " + moved.message());
        return false;
    }
    return true;
}

}  // namespace oxle::media
