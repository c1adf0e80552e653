// Footage in the renderer: still images decoded once and kept as mipmapped
// work pictures, decoded pictures turned into work pictures (opaque 8-bit
// video frames kept as the converter writes them), and drawing a picture
// with the sampling its on-screen size needs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <chrono>
#include <filesystem>
#include <thread>

#include "analysis/analysis_jobs.h"
#include "base/parallel.h"
#include "canvas/blend.h"
#include "effects/optical_flow.h"
#include "gpu/texel.h"
#include "gpu/textures.h"
#include "media/still_image.h"
#include "media/yuv.h"
#include "render/renderer.h"
#include "render/shape_source.h"
#include "render/yuv_converter.h"

namespace oxle::render {

namespace {

constexpr const char* kFootageLabel = "footage";
// Plain draws: linear filtering, no mipmaps.
constexpr canvas::Sampling kBitmapSampling{canvas::FilterMode::Linear, canvas::MipmapMode::None};
// Linear filtering between mipmap levels lets a slow zoom pass from one level to the next without
// a visible jump.
constexpr canvas::Sampling kReducedSampling{canvas::FilterMode::Linear, canvas::MipmapMode::Linear};
constexpr int kMaxAnisotropy = 16;
// Affine draws below this scale are drawn from mipmaps.
constexpr double kReducedScale = 0.5;
// A perspective draw whose one-pixel steps all stay at least this long on
// screen is drawn plainly.
constexpr double kPlainStep = 0.999;
// Points whose homogeneous w is at or below this lie on or behind the viewer's plane. Dividing by
// such a w would give huge or mirrored positions, so shortestStep leaves them out.
constexpr double kMinW = 1e-6;
// Bounds mipCopies_: when a seventh copy is added, the one added first is dropped.
constexpr std::size_t kMaxMipCopies = 6;
constexpr double kU16Max = 65535.0;
constexpr std::int64_t kRowGrain = 16;
// Frames a video source keeps: as many as fit this many bytes, within the
// bounds below.
constexpr std::int64_t kVideoCacheBytes = std::int64_t{512} << 20;
// The lower bound wins over the byte budget, so a source of very large frames may hold more than
// kVideoCacheBytes.
constexpr int kMinCachedFrames = 4;
constexpr int kMaxCachedFrames = 48;
// Blend factors below this show the first frame alone.
constexpr double kLeastBlend = 0.001;
constexpr std::size_t kMaxFlowFrames = 12;
// Flow pictures are keyed by the blend in thousandths: 0.3331 and 0.3334 both round to 333 and
// share one picture.
constexpr double kFlowKeySteps = 1000;
constexpr const char* kFlowLabel = "flow-frame";
// A final render waits this long at most for a footage analysis.
constexpr int kAnalysisPolls = 6000;
// 6000 polls of 20 ms add up to 120 seconds of sleep before framePair gives up.
constexpr auto kAnalysisPoll = std::chrono::milliseconds(20);

// 8-bit sRGB codes in linear light, as the canvas decodes them.
const std::array<float, 256>& srgbCodes() {
    // Built on the first call and constant afterwards. C++ initializes a function's static under a
    // lock, so a first call from several threads still builds it once.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int c = 0; c < 256; ++c) t[std::size_t(c)] = canvas::srgbDecode(static_cast<float>(c) / 255.0f);
        return t;
    }();
    return table;
}

// The view's texels as linear premultiplied floats in a new work texture, or
// in `reuse` when it is a work texture of the view's size (every texel is
// written). Straight 8-bit sRGB rows (decoded and converted footage) are read
// by table, each texel as the view's own read gives it.
canvas::Image workImageOf(gpu::Context& context, const canvas::ImageView& view, gpu::Texture reuse = {}) {
    // An empty view gives an empty picture, which callers test for as failure.
    if (!view) return {};
    // A spare of another size or format is not an error: it is dropped and a new texture is made
    // instead.
    const bool fits = reuse && reuse.format() == gpu::TextureFormat::RGBA32Float && int(reuse.width()) == view.width &&
                      int(reuse.height()) == view.height;
    gpu::Texture texture =
        fits ? std::move(reuse) : gpu::createWorkTextureForOverwrite(context, view.width, view.height, kFootageLabel);
    // Checked before anything is written, because the loops below address rows and columns by the
    // view's size and would run past a smaller texture.
    if (!texture || int(texture.width()) != view.width || int(texture.height()) != view.height) return {};
    const bool straight8 = view.format == canvas::PixelFormat::RGBA8 && view.alpha == canvas::AlphaType::Straight &&
                           view.transfer == canvas::Transfer::Srgb;
    const float* codes = srgbCodes().data();
    std::byte* const base = texture.data();
    const std::size_t pitch = texture.rowPitch();
    // Workers take whole rows, so no two of them write the same texel. Output rows are stepped by
    // the texture's own pitch, which need not equal width times 16 bytes.
    base::parallelFor({0, view.height}, kRowGrain, [&](base::IndexRange rows) {
        for (std::int64_t y = rows.begin; y < rows.end; ++y) {
            float* out = reinterpret_cast<float*>(base + std::size_t(y) * pitch);
            if (straight8) {
                const auto* in = reinterpret_cast<const std::uint8_t*>(view.row(int(y)));
                for (int x = 0; x < view.width; ++x) {
                    const std::uint8_t* p = in + 4 * x;
                    // Alpha is linear already and only scaled; the colour codes are decoded first
                    // and multiplied by alpha afterwards. The texel (255, 128, 0, 128) has alpha
                    // 0.502, so red becomes 1.0 * 0.502 = 0.502 and green 0.216 * 0.502 = 0.108.
                    // Multiplying before decoding would darken soft edges.
                    const float alpha = static_cast<float>(p[3]) * (1.0f / 255.0f);
                    out[4 * x] = codes[p[0]] * alpha;
                    out[4 * x + 1] = codes[p[1]] * alpha;
                    out[4 * x + 2] = codes[p[2]] * alpha;
                    out[4 * x + 3] = alpha;
                }
                continue;
            }
            for (int x = 0; x < view.width; ++x) {
                const gpu::Float4 c = view.at(x, int(y));
                out[4 * x] = c.x;
                out[4 * x + 1] = c.y;
                out[4 * x + 2] = c.z;
                out[4 * x + 3] = c.w;
            }
        }
    });
    return canvas::imageOf(gpu::wrapAsImage(context, texture));
}

// Decoded pixels: straight alpha, sRGB-encoded, rows packed.
canvas::ImageView straightSrgb(const void* pixels, int width, int height, canvas::PixelFormat format) {
    // The view borrows the pixels and copies nothing, so the buffer has to outlive each read
    // through it. In upload the half-float and RGBA buffers are locals that live until workImageOf
    // has returned.
    return {static_cast<const std::byte*>(pixels),
            width,
            height,
            std::int64_t{width} * canvas::bytesPerPixel(format),
            format,
            canvas::AlphaType::Straight,
            canvas::Transfer::Srgb};
}

canvas::ImageView straightSrgb8(const media::Image& image) {
    return straightSrgb(image.pixels.data(), image.width, image.height, canvas::PixelFormat::RGBA8);
}

bool holdsRgba8(const media::Image& image) {
    // The sides are tested for sign before the casts, since a negative int would turn into a huge
    // size. The product is taken in size_t: 40000 x 30000 x 4 is 4.8 billion, more than a 32-bit
    // int holds.
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() >= std::size_t(image.width) * std::size_t(image.height) * 4;
}

// The smaller of the two stretches of a unit length under an affine map.
double smallestScale(double a, double b, double c, double d) {
    // This is the smaller singular value of the 2x2 matrix. For a scale of 0.4 by 2, sum is 4.16
    // and det 0.8, root is sqrt(17.3056 - 2.56) = 3.84, and sqrt((4.16 - 3.84) / 2) gives 0.4. The
    // det is squared, so a mirrored map measures the same. Both max calls keep rounding from
    // putting a negative number under a root.
    const double sum = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    const double root = std::sqrt(std::max(sum * sum - 4 * det * det, 0.0));
    return std::sqrt(std::max((sum - root) / 2, 0.0));
}

// The shortest on-screen length of a one-pixel step at the corners and the
// centre of a w x h image; infinity when no point lies in front.
double shortestStep(const canvas::Matrix& m, double w, double h) {
    // Infinity survives when each sample point is skipped; drawBitmap then takes the plain path,
    // as infinity passes its kPlainStep test.
    double shortest = std::numeric_limits<double>::infinity();
    const canvas::Point points[] = {{0, 0}, {w, 0}, {0, h}, {w, h}, {w / 2, h / 2}};
    for (const canvas::Point& p : points) {
        if (m.mapHomogeneous(p)[2] <= kMinW) continue;
        const canvas::Point q = m.map(p);
        const canvas::Point qx = m.map({p.x + 1, p.y});
        const canvas::Point qy = m.map({p.x, p.y + 1});
        const double along = std::hypot(qx.x - q.x, qx.y - q.y);
        const double across = std::hypot(qy.x - q.x, qy.y - q.y);
        shortest = std::min(shortest, std::min(along, across));
    }
    return shortest;
}

}  // namespace

canvas::Image Renderer::footage(const std::string& path) {
    // Failures are remembered too: an empty picture stored in stills_ is returned from here on, so
    // a bad path is decoded once and listed once in failedPaths_.
    if (const auto it = stills_.find(path); it != stills_.end()) return it->second;
    media::Image decoded;
    canvas::Image image;
    if (media::decodeImage(path, decoded) && holdsRgba8(decoded)) {
        const std::size_t count = std::size_t(decoded.width) * std::size_t(decoded.height);
        // The alpha channel is kept apart at one byte a pixel, in rows of the decoded width
        // without padding. It is stored before the work picture is made, so it is there even if
        // that step fails.
        std::vector<std::uint8_t> alpha(count);
        for (std::size_t i = 0; i < count; ++i) alpha[i] = decoded.pixels[4 * i + 3];
        stillAlphaMasks_[path] = {{decoded.width, decoded.height}, std::move(alpha)};
        if (const canvas::Image work = workImageOf(context_, straightSrgb8(decoded))) image = canvas::withMipmaps(work);
    }
    if (!image) failedPaths_.push_back(path);
    stills_[path] = image;
    return image;
}

canvas::Image Renderer::upload(const media::Image& image) {
    // The spare is taken out of the member at once, so no second upload can claim it. A path that
    // finds no use for it releases it on return.
    gpu::Texture spare = std::exchange(spareFrame_, {});
    if (image.planes) {
        if (!yuvConverter_) yuvConverter_ = std::make_unique<YuvConverter>(context_);
        // Opaque 8-bit frames stay as the converter writes them, a quarter of
        // the bytes of a work picture, and are sampled in place: the canvas
        // reads each 8-bit sRGB texel as the linear premultiplied value a
        // work picture would hold. Frames with alpha become work pictures,
        // so that whoever reads a frame's texture sees premultiplied texels.
        const bool inPlace = !image.planes->alpha && image.planes->bitDepth <= 8;
        // The spare goes to one taker. Frames kept in place offer it to the converter; frames with
        // alpha or more than 8 bits save it for the work picture made from the converter's output.
        gpu::Texture reuse;
        if (inPlace) reuse = std::move(spare);
        if (const gpu::Image converted = yuvConverter_->convert(*image.planes, std::move(reuse))) {
            if (const canvas::Image view = canvas::imageOf(converted))
                return inPlace ? view : workImageOf(context_, view.base, std::move(spare));
        }
        // When the converter gives no usable picture, the planes are converted to RGBA8 by
        // media::yuvToRgba and always end as a work picture, even for frames that would otherwise
        // stay in 8 bits.
        media::Image rgba;
        if (!media::yuvToRgba(*image.planes, rgba) || !holdsRgba8(rgba)) return {};
        return workImageOf(context_, straightSrgb8(rgba), std::move(spare));
    }
    if (image.width <= 0 || image.height <= 0) return {};
    const std::size_t values = std::size_t(image.width) * std::size_t(image.height) * 4;
    if (!image.pixels16.empty()) {
        if (image.pixels16.size() < values) return {};
        // Sixteen-bit channels keep their depth as half floats.
        std::vector<std::uint16_t> half(values);
        // 65535 maps to exactly 1.0 and 0 to 0. The values are still sRGB-encoded and straight at
        // this point; workImageOf decodes and premultiplies them through the view's own read.
        for (std::size_t i = 0; i < values; ++i) half[i] = gpu::floatToHalf(float(image.pixels16[i] / kU16Max));
        return workImageOf(context_,
                           straightSrgb(half.data(), image.width, image.height, canvas::PixelFormat::RGBA16F));
    }
    if (!holdsRgba8(image)) return {};
    return workImageOf(context_, straightSrgb8(image), std::move(spare));
}

void Renderer::keepSpareFrame(canvas::Image frame) {
    // The handle is moved out and the rest of the picture dropped before ownership is asked, so
    // the picture itself cannot count as a second holder. If someone else still holds the texture,
    // it must not be overwritten: this handle is let go and any spare already kept stays.
    gpu::Texture texture = std::move(frame.texture);
    frame = {};
    if (!texture.soleHandle()) return;
    spareFrame_ = std::move(texture);
    spareFrameKept_ = now();
    spareFrameStart_ = starts_;
}

void Renderer::drawBitmap(canvas::Canvas& canvas, const canvas::Image& image, const canvas::Paint* paint,
                          bool rememberMipmaps) {
    if (!image) return;
    canvas::Matrix m = canvas.totalMatrix();
    const auto& e = m.m;
    bool reduced = false;
    bool perspective = false;
    // A last row of (0, 0, 4) with a unit scale is really a scale of 0.25, and dividing by 4 lets
    // the affine test below see that. Since e refers to m.m, e[8] changes as well, but only as the
    // last of the nine divisions, after the others have used it.
    if (m.hasPerspective() && e[6] == 0 && e[7] == 0 && e[8] > 0) {
        // A uniform homogeneous scale is an affine map in disguise.
        for (double& v : m.m) v /= e[8];
    }
    if (m.hasPerspective()) {
        perspective = true;
        // Written as a negated comparison so that a NaN step also counts as reduced.
        reduced = !(shortestStep(m, image.width(), image.height()) >= kPlainStep);
    } else {
        // The smaller stretch decides, so a picture squeezed in one direction alone is still drawn
        // from mipmaps. A 3840-wide frame shown 1280 wide has scale 0.33 and is reduced; at 1920
        // wide it is exactly 0.5 and drawn plainly. A scale of 0, a collapsed picture, is left to
        // the plain draw.
        const double s = smallestScale(e[0], e[1], e[3], e[4]);
        reduced = s > 0 && s < kReducedScale;
    }
    if (!reduced) {
        canvas.drawImage(image, 0, 0, kBitmapSampling, paint);
        return;
    }
    canvas::Image mipmapped = image;
    if (!image.levels) {
        // Copies are looked up by the address of the picture's pixels. A hit does not move the
        // entry, so copies leave in the order they were added.
        const auto id = std::uint64_t(reinterpret_cast<std::uintptr_t>(image.base.pixels));
        const auto it =
            std::find_if(mipCopies_.begin(), mipCopies_.end(), [&](const auto& c) { return c.first == id; });
        if (it != mipCopies_.end()) {
            mipmapped = it->second;
        } else {
            mipmapped = canvas::withMipmaps(image);
            if (rememberMipmaps && mipmapped.levels) {
                mipCopies_.emplace_back(id, mipmapped);
                while (mipCopies_.size() > kMaxMipCopies) mipCopies_.pop_front();
            }
        }
    }
    // Without mipmaps, as when they could not be made, the picture is still drawn, with plain
    // sampling.
    if (!mipmapped.levels) {
        canvas.drawImage(image, 0, 0, kBitmapSampling, paint);
        return;
    }
    // Under perspective a texel's footprint is long and narrow, and anisotropic sampling avoids
    // the blur that a single mipmap level would give along the shorter side.
    const canvas::Sampling sampling = perspective ? canvas::Sampling::anisotropic(kMaxAnisotropy) : kReducedSampling;
    canvas.drawImage(mipmapped, 0, 0, sampling, paint);
}

const SvgDrawing* Renderer::svg(const std::string& path) {
    // A null drawing is cached like a good one, so a broken file is loaded and reported once. The
    // pointer returned stays owned by svgs_.
    if (const auto it = svgs_.find(path); it != svgs_.end()) return it->second.get();
    std::string error;
    std::shared_ptr<SvgDrawing> drawing = SvgDrawing::load(path, &error);
    if (!drawing) {
        failedPaths_.push_back(path);
        failureReasons_[path] = error;
    }
    return svgs_.emplace(path, std::move(drawing)).first->second.get();
}

// An empty string means no reason was recorded: footage and videoFrame list a failed path without
// one, while svg stores the loader's message.
std::string Renderer::failureReason(const std::string& path) const {
    const auto it = failureReasons_.find(path);
    return it == failureReasons_.end() ? std::string() : it->second;
}

int frameCapacity(const media::Image& image) {
    int bytesPerPixel = 4;
    std::int64_t w = image.width, h = image.height;
    if (!image.pixels16.empty()) {
        bytesPerPixel = 8;
    } else if (image.planes) {
        bytesPerPixel = image.planes->bitDepth > 8 ? 8 : 4;
        if (w <= 0 || h <= 0) w = image.planes->width, h = image.planes->height;
    }
    // An 8-bit 3840 x 2160 frame takes 33177600 bytes, so 512 MiB holds 16. At 1920 x 1080 it
    // would be 64, cut to 48. With more than 8 bits the 3840 x 2160 frame doubles and 8 fit. The
    // inner max calls keep an unknown size from dividing by zero.
    const std::int64_t frameBytes = std::max<std::int64_t>(std::max<std::int64_t>(w, 0) * bytesPerPixel * h, 1);
    return int(std::clamp<std::int64_t>(kVideoCacheBytes / frameBytes, kMinCachedFrames, kMaxCachedFrames));
}

std::uint64_t uploadedBytes(const canvas::Image& image) {
    // Counts the base level alone, with row padding. An empty picture counts 0, which makes
    // videoFrame leave the capacity unchanged.
    return image ? std::uint64_t(std::max<std::int64_t>(image.base.rowBytes, 0)) * std::uint64_t(image.base.height) : 0;
}

FramePair framePairOf(const core::SceneLayer& layer, const ai::FootageAnalysis* analysis, std::int64_t frameCount) {
    // Frame 10 with blend 0.3 gives (10, 11, 0.3). Interpolation 0 forces t to 0, so the first
    // frame is shown alone whatever the blend.
    FramePair pair{layer.frame, layer.frame + 1, layer.interpolation != 0 ? layer.frameBlend : 0.0};
    if (analysis && layer.skipDuplicates && analysis->distinct.size() > 1) {
        // Repeated frames are passed over: the position, fraction included, is looked up among the
        // distinct frames, and the blend then runs between those.
        const ai::DistinctPair d = analysis->distinctAt(double(layer.frame) + layer.frameBlend);
        pair = {d.first, d.second, d.first != d.second && layer.interpolation != 0 ? d.blend : 0.0};
    }
    // On frame 99 of a 100-frame clip second drops from 100 to 99, the pair collapses and t
    // becomes 0. A frameCount of 0 means the length is unknown and second is left as it is.
    if (frameCount > 0) pair.second = std::min(pair.second, frameCount - 1);
    if (pair.first >= pair.second) {
        pair.t = 0;
    } else if (analysis && pair.t > 0 && analysis->cutBetween(pair.first, pair.second)) {
        // Never a blend across a cut: the nearer frame alone.
        if (pair.t >= 0.5) pair.first = pair.second;
        pair.t = 0;
    } else if (pair.t < kLeastBlend) {
        pair.t = 0;
    }
    return pair;
}

void Renderer::setVideoOpenerForTests(VideoOpener opener) { openVideo_ = std::move(opener); }

canvas::Image Renderer::videoFrame(const std::string& path, std::int64_t frame, bool prefetch,
                                   const VideoPrefetch::Clip& clip) {
    auto it = videoSources_.find(path);
    if (it == videoSources_.end()) {
        VideoSource source;
        std::string error;
        // The source is stored even when opening fails. Its null reader makes later calls return
        // empty without opening the file again.
        source.reader = openVideo_ ? openVideo_(path) : media::VideoReader::open(path, &error);
        if (!source.reader) failedPaths_.push_back(path);
        it = videoSources_.emplace(path, std::move(source)).first;
    }
    VideoSource& source = it->second;
    source.lastUsed = now();
    if (!source.reader) return {};
    const std::int64_t frameCount = source.reader->info().frameCount;
    // The hint comes before the cache lookup, so reading ahead follows the playhead even while
    // frames come from the cache.
    if (prefetch) videoPrefetch().hint(path, clip, frame, frameCount);
    if (const auto hit = source.frames.find(frame); hit != source.frames.end()) {
        // The order list runs from least to most recently used. A hit moves to the back; the test
        // on back() spares the linear erase when the same frame is asked for repeatedly.
        if (source.order.empty() || source.order.back() != frame) {
            std::erase(source.order, frame);
            source.order.push_back(frame);
        }
        return hit->second;
    }
    media::Image decoded;
    // A frame that was read ahead is taken over; otherwise it is decoded here and the caller
    // waits.
    const bool taken = prefetch && videoPrefetch().take(path, clip.id, frame, decoded);
    if (!taken && !source.reader->frameForGpu(frame, decoded)) return {};
    const canvas::Image image = upload(decoded);
    if (!image) return {};
    if (source.frames.contains(frame)) std::erase(source.order, frame);
    source.frames[frame] = image;
    source.order.push_back(frame);
    // The budget frameCapacity sizes by the decoded frame holds for the
    // uploaded pictures too, work pictures taking more bytes a pixel.
    std::size_t capacity = std::size_t(frameCapacity(decoded));
    // A 1920 x 1080 8-bit frame with alpha is counted at 4 bytes a pixel by frameCapacity, giving
    // 48, but its work picture takes 16 bytes a pixel, so 16 fit and the smaller number holds. The
    // result is never below 4, and the new frame is at the back, so it is not evicted by its own
    // insertion.
    if (const std::uint64_t held = uploadedBytes(image); held > 0)
        capacity = std::min(capacity, std::size_t(std::max<std::uint64_t>(kMinCachedFrames, kVideoCacheBytes / held)));
    evictVideoFrames(source, capacity);
    return image;
}

std::uint64_t Renderer::evictVideoFrames(VideoSource& source, std::size_t keep) {
    std::uint64_t bytes = 0;
    while (source.order.size() > keep) {
        // extract moves the picture out of the map, leaving no handle behind there. That matters
        // to keepSpareFrame, which accepts a texture for reuse only if it is held nowhere else.
        auto evicted = source.frames.extract(source.order.front());
        source.order.pop_front();
        if (evicted.empty()) continue;
        bytes += uploadedBytes(evicted.mapped());
        keepSpareFrame(std::move(evicted.mapped()));
    }
    return bytes;
}

void Renderer::warmVideos(const std::vector<core::UpcomingVideo>& videos) {
    for (const core::UpcomingVideo& v : videos) {
        const std::string path = videoSource(v.path, v.proxyPath);
        auto it = videoSources_.find(path);
        if (it == videoSources_.end()) {
            VideoSource source;
            source.reader = openVideo_ ? openVideo_(path) : media::VideoReader::open(path);
            // Unlike in videoFrame, a failed open is neither stored nor reported here, so the next
            // call tries the path again.
            if (!source.reader) continue;
            source.lastUsed = now();
            it = videoSources_.emplace(path, std::move(source)).first;
        }
        if (!it->second.reader) continue;
        videoPrefetch().warm(path, {v.layer.value, v.clipFirst, v.clipLast}, v.startFrame,
                             it->second.reader->info().frameCount);
    }
}

std::string Renderer::videoSource(const std::string& footagePath, const std::string& proxyPath) {
    if (!currentView_.useProxies || proxyPath.empty()) return footagePath;
    auto it = proxyAnswers_.find(proxyPath);
    // The disk is asked once per proxy path and the answer kept, so a proxy file that appears or
    // vanishes later has no effect while the entry stands. The error_code overload turns a failed
    // lookup into false instead of throwing.
    if (it == proxyAnswers_.end()) {
        std::error_code error;
        it = proxyAnswers_.emplace(proxyPath, std::filesystem::is_regular_file(proxyPath, error)).first;
    }
    return it->second ? proxyPath : footagePath;
}

FramePair Renderer::framePair(const core::SceneLayer& layer) {
    // Stays 0 until the file at layer.path itself has an open reader; framePairOf then does not
    // clamp the pair's end.
    std::int64_t frameCount = 0;
    if (const auto it = videoSources_.find(layer.path); it != videoSources_.end() && it->second.reader)
        frameCount = it->second.reader->info().frameCount;
    // The analysis is asked for only when the pair depends on it. Otherwise ai::analysed is
    // queried, and a null answer neither marks the frame incomplete nor causes a wait.
    const bool needed = layer.skipDuplicates || (layer.interpolation > 0 && layer.frameBlend > 0);
    std::shared_ptr<const ai::FootageAnalysis> analysis;
    if (needed) {
        analysis = ai::analyse(layer.path, false);
        if (!analysis) frameComplete_ = false;
    } else {
        analysis = ai::analysed(layer.path);
    }
    if (!analysis && needed && !currentView_.interactive) {
        // Only a non-interactive view waits. If the analysis is still absent at the end,
        // framePairOf works with null: duplicates are not skipped and cuts are not looked for.
        for (int i = 0; i < kAnalysisPolls && !analysis; ++i) {
            std::this_thread::sleep_for(kAnalysisPoll);
            analysis = ai::analyse(layer.path, false);
        }
    }
    return framePairOf(layer, analysis.get(), frameCount);
}

canvas::Image Renderer::flowFrame(const std::string& path, std::int64_t first, std::int64_t second, double t,
                                  const VideoPrefetch::Clip& clip) {
    lastFlowUse_ = now();
    const std::string key = path + "|" + std::to_string(first) + "|" + std::to_string(second) + "|" +
                            std::to_string(std::llround(t * kFlowKeySteps));
    if (const auto it = flowImages_.find(key); it != flowImages_.end()) return it->second;
    // Both frames are held by handle here, so fetching the second cannot recycle the first one's
    // texture.
    const canvas::Image a = videoFrame(path, first, true, clip);
    const canvas::Image b = videoFrame(path, second, true, clip);
    // An empty return sends drawFootage on to the plain cross-fade of the same pair.
    if (!a || !b || a.width() != b.width() || a.height() != b.height() || !a.texture || !b.texture) return {};
    // The flow reads work textures: frames kept in 8 bits are made into
    // work pictures for it first, with the values a draw of them samples.
    const auto workOf = [&](const canvas::Image& frame) {
        return frame.texture.format() == gpu::TextureFormat::RGBA32Float ? frame : workImageOf(context_, frame.base);
    };
    const canvas::Image workA = workOf(a), workB = workOf(b);
    if (!workA.texture || !workB.texture) return {};
    gpu::Texture out = gpu::createWorkTexture(context_, a.width(), a.height(), kFlowLabel);
    if (!out) return {};
    if (!opticalFlow_) opticalFlow_ = std::make_unique<effects::OpticalFlow>(context_);
    opticalFlow_->interpolate(workA.texture, workB.texture, float(t), out);
    const canvas::Image image = canvas::imageOf(gpu::wrapAsImage(context_, out));
    if (!image) return {};
    flowImages_[key] = image;
    flowImageKeys_.push_back(key);
    while (flowImageKeys_.size() > kMaxFlowFrames) {
        flowImages_.erase(flowImageKeys_.front());
        flowImageKeys_.pop_front();
    }
    return image;
}

canvas::Image Renderer::aiFrame(const std::string&, std::int64_t, std::int64_t, double) { return {}; }

void Renderer::drawFootage(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint) {
    if (layer.path.empty()) return;
    if (!layer.video && isSvgFile(layer.path)) {
        const SvgDrawing* drawing = svg(layer.path);
        if (!drawing) return;
        if (layer.recolor) {
            fillAndStroke(canvas, drawing->outline, layer.shape, nullptr, 0, 1, paint, nullptr);
        } else {
            drawing->draw(canvas, paint);
        }
        return;
    }
    if (!layer.video) {
        if (const canvas::Image image = footage(layer.path)) drawBitmap(canvas, image, &paint, true);
        return;
    }
    FramePair pair = framePair(layer);
    const VideoPrefetch::Clip clip{layer.id.value, layer.clipFirst, layer.clipLast};
    if (pair.t > 0 && layer.interpolation == 2) {
        if (const canvas::Image flow = flowFrame(layer.path, pair.first, pair.second, pair.t, clip)) {
            drawBitmap(canvas, flow, &paint, true);
            return;
        }
    } else if (pair.t > 0 && layer.interpolation == 3 && !aiFrame(layer.path, pair.first, pair.second, pair.t)) {
        // The nearer frame stands in: a t of 0.5 or more shows second, anything less first. With t
        // at 0 the mix below is skipped.
        if (pair.t >= 0.5) pair.first = pair.second;
        pair.t = 0;
    }
    const std::string path = videoSource(layer.path, layer.proxyPath);
    const canvas::Image image = videoFrame(path, pair.first, true, clip);
    if (!image) return;
    const int w = int(layer.size.x), h = int(layer.size.y);
    // A proxy can be smaller than the layer: 960 x 540 in a 1920 x 1080 layer is scaled by 2. The
    // scale is put on the canvas before drawBitmap reads the total matrix, so the choice of
    // mipmaps sees the picture's real size on screen.
    const bool scaled = image.width() != w || image.height() != h;
    canvas.save();
    if (scaled) canvas.scale(layer.size.x / image.width(), layer.size.y / image.height());
    drawBitmap(canvas, image, &paint, true);
    if (pair.t > 0 && layer.interpolation >= 1) {
        if (const canvas::Image next = videoFrame(path, pair.second, true, clip)) {
            canvas::Paint mix = paint;
            // The second frame goes over the first at opacity t. For opaque frames and an opaque
            // paint, t = 0.25 leaves 75% of the first and adds 25% of the second. If the second
            // frame cannot be read, the first stands alone.
            mix.color.a = float(paint.color.a * pair.t);
            drawBitmap(canvas, next, &mix, true);
        }
    }
    canvas.restore();
}

}  // namespace oxle::render
