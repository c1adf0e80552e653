#include "canvas/canvas.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <mutex>
#include <new>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/blur.h"
#include "canvas/curve_table.h"
#include "canvas/path_measure.h"
#include "base/parallel.h"

namespace oxle::canvas {

namespace {

// Pixels shaded and blended at a time, on the stack.
constexpr int kChunk = 64;
// Pixels per parallelFor chunk; smaller draws stay on the calling thread.
constexpr std::int64_t kPixelsPerTask = 16384;
// The same for one colour blended over: a texel costs a few operations,
// and waking other threads for less than this costs more than it saves.
constexpr std::int64_t kSolidPixelsPerTask = 65536;
// Flattening tolerance for paths drawn through perspective, in pixels.
constexpr double kDeviceTolerance = 0.1;
// Mask blurs up to this sigma draw the shape's mask at full size; wider ones
// draw it reduced by a power of two that brings the sigma back to this.
constexpr double kFineMaskSigma = 256;
constexpr int kMostMaskReduction = 1 << 20;

int maskReduction(double sigma) {
    int factor = 1;
    while (sigma / factor > kFineMaskSigma && factor < kMostMaskReduction) factor *= 2;
    return factor;
}

int floorDiv(int a, int b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); }
int ceilDiv(int a, int b) { return -floorDiv(-a, b); }

// The reduced pixels that touch any of r's pixels.
IRect reduced(const IRect& r, int factor) {
    return {floorDiv(r.left, factor), floorDiv(r.top, factor), ceilDiv(r.right, factor), ceilDiv(r.bottom, factor)};
}

// The mask's coverage over its whole rectangle as floats from 0 to 1, rows packed.
void coverageOf(const Mask& mask, std::vector<float>& out) {
    const int w = mask.bounds.width(), h = mask.bounds.height();
    out.resize(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                mask.at(mask.bounds.left + x, mask.bounds.top + y) * (1.0f / 255);
}

// Clears from this size on (a full-HD float frame is 33 MB) fill more than
// the caches hold: their texels go straight to memory, which saves reading
// each line in first only to overwrite it.
constexpr std::size_t kStreamedClearBytes = std::size_t{8} << 20;

// n texels of one colour from p on; `stream` writes them with non-temporal
// stores (16-byte-aligned rows only; finishStreaming before they are read).
void fillTexels(Float4* p, std::size_t n, const Float4& c, [[maybe_unused]] bool stream) {
#if defined(__x86_64__)
    static_assert(sizeof(Float4) == sizeof(__m128));
    if (stream && reinterpret_cast<std::uintptr_t>(p) % alignof(__m128) == 0) {
        const __m128 v = _mm_loadu_ps(&c.x);
        for (std::size_t i = 0; i < n; ++i) _mm_stream_ps(&p[i].x, v);
        return;
    }
#endif
    std::fill_n(p, n, c);
}

// Orders a thread's streamed stores before its later ones, so that the
// thread that waits for it sees the texels.
void finishStreaming() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

// The texels [from, to) of a mask row of n bytes between its first and last
// nonzero byte, found eight bytes at a time; empty when the row is. A null
// row is fully covered.
struct CoveredSpan {
    int from = 0;
    int to = 0;
};

CoveredSpan coveredSpan(const std::uint8_t* row, int n) {
    if (!row) return {0, n};
    int from = 0;
    for (std::uint64_t eight = 0; from + 8 <= n; from += 8) {
        std::memcpy(&eight, row + from, sizeof eight);
        if (eight != 0) break;
    }
    while (from < n && row[from] == 0) ++from;
    if (from == n) return {};
    int to = n;
    for (std::uint64_t eight = 0; to - 8 >= from; to -= 8) {
        std::memcpy(&eight, row + to - 8, sizeof eight);
        if (eight != 0) break;
    }
    while (row[to - 1] == 0) --to;
    return {from, to};
}

Path rectPath(const Rect& r) {
    Path p;
    p.addRect(r);
    return p;
}

// Each texel times s, as Float4 * float gives it, one register a texel (the
// compiler's own vector form of the loop takes the texels apart and back).
void scaleTexels(Float4* p, int n, float s) {
#if defined(__x86_64__)
    const __m128 k = _mm_set1_ps(s);
    for (int i = 0; i < n; ++i) _mm_storeu_ps(&p[i].x, _mm_mul_ps(_mm_loadu_ps(&p[i].x), k));
#else
    for (int i = 0; i < n; ++i) p[i] = p[i] * s;
#endif
}

#if defined(__x86_64__)
// scaleTexelsBy two texels a register, for the pairs of the n; the texels done.
[[gnu::target("avx2")]] int scaleTexelPairsByAvx2(const Float4* src, const float* by, Float4* out, int n) {
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m256 k = _mm256_setr_m128(_mm_set1_ps(by[i]), _mm_set1_ps(by[i + 1]));
        _mm256_storeu_ps(&out[i].x, _mm256_mul_ps(_mm256_loadu_ps(&src[i].x), k));
    }
    return i;
}
#endif

// src[i] times by[i] into out, as Float4 * float gives it, one register a
// texel (the compiler's own form takes the texels apart, as above).
void scaleTexelsBy(const Float4* src, const float* by, Float4* out, int n) {
#if defined(__x86_64__)
    const int done = hasAvx2() ? scaleTexelPairsByAvx2(src, by, out, n) : 0;
    for (int i = done; i < n; ++i) _mm_storeu_ps(&out[i].x, _mm_mul_ps(_mm_loadu_ps(&src[i].x), _mm_set1_ps(by[i])));
#else
    for (int i = 0; i < n; ++i) out[i] = src[i] * by[i];
#endif
}

// Room for a chunk of texels, left unset: each use writes the texels it
// reads (Float4's members start at zero, and zeroing a chunk on each call
// costs more than the loops that fill it).
struct TexelChunk {
    alignas(Float4) std::byte bytes[kChunk * sizeof(Float4)];
    Float4* texels() { return std::launder(reinterpret_cast<Float4*>(bytes)); }
};

// What a paint gives each pixel before coverage: one colour, or a shader
// evaluated at pixel centres mapped back into shader space, then the paint's
// colour filter.
struct Shading {
    bool valid = true;
    bool solid = true;
    Float4 color;  // solid: already filtered
    float alpha = 1;
    Matrix inverse;
    bool affine = false;  // the inverse has no perspective
    const Gradient* gradient = nullptr;
    const ImageShader* image = nullptr;
    const PixelShader* pixel = nullptr;
    const ColorFilter* filter = nullptr;

    void shade(int x, int y, int n, Float4* out) const {
        if (solid) {
            std::fill(out, out + n, color);
            return;
        }
        const double py = y + 0.5;
        if (image && affine && image->sampling.mipmap == MipmapMode::None) {
            const Point p = inverse.map({x + 0.5, py});
            sampleSpan(image->image, image->sampling, image->tileX, image->tileY, p.x, p.y, inverse.m[0], inverse.m[3],
                       n, out);
            scaleTexels(out, n, alpha);
            if (filter) filterRow(*filter, out, n);
            return;
        }
        for (int i = 0; i < n; ++i) {
            const double px = x + i + 0.5;
            const Point p = inverse.map({px, py});
            Float4 c;
            if (gradient) {
                c = gradientColor(*gradient, gradientParameter(*gradient, p));
            } else if (pixel) {
                c = pixel->fn(*pixel, p);
            } else if (image->sampling.mipmap == MipmapMode::None) {
                c = sampleImage(image->image, image->sampling, image->tileX, image->tileY, p.x, p.y);
            } else {
                const Point qx = inverse.map({px + 1, py}), qy = inverse.map({px, py + 1});
                const Footprint f{qx.x - p.x, qx.y - p.y, qy.x - p.x, qy.y - p.y};
                c = sampleFootprint(image->image, image->sampling, image->tileX, image->tileY, p.x, p.y, f);
            }
            out[i] = c * alpha;
        }
        if (filter) filterRow(*filter, out, n);
    }
};

Shading prepareShading(const Paint& paint, const Matrix& matrix) {
    Shading s;
    s.alpha = premultiply({0, 0, 0, paint.color.a}).w;
    s.filter = paint.colorFilter.get();
    if (!paint.shader) {
        s.color = premultiply(paint.color);
        if (s.filter) s.color = filterPixel(*s.filter, s.color);
        return s;
    }
    s.solid = false;
    const auto inverse = invert(matrix * paint.shader->localMatrix);
    if (!inverse) {
        s.valid = false;
        return s;
    }
    s.inverse = *inverse;
    s.affine = !inverse->hasPerspective();
    s.gradient = std::get_if<Gradient>(&paint.shader->source);
    s.image = std::get_if<ImageShader>(&paint.shader->source);
    s.pixel = std::get_if<PixelShader>(&paint.shader->source);
    if (s.image && !s.image->image.base) s.valid = false;
    if (s.pixel && !s.pixel->fn) s.valid = false;
    return s;
}

// Mixes n source pixels into the destination by their coverage, through the
// paint's per-pixel blender when it has one; (x, y) is the first pixel.
void blendSpan(const Paint& paint, bool reference, const Float4* src, Float4* dst, const float* coverage, int n, int x,
               int y) {
    if (const PixelBlender* b = paint.pixelBlender.get(); b && b->fn) {
        const double py = y + 0.5;
        for (int i = 0; i < n; ++i) {
            const float c = coverage ? coverage[i] : 1.0f;
            if (c == 0) continue;
            const Float4 r = b->fn(*b, {x + i + 0.5, py}, src[i], dst[i]);
            dst[i] = dst[i] + (r - dst[i]) * c;
        }
        return;
    }
    if (paint.coverageAsAlpha && coverage && n <= kChunk) {
        TexelChunk scaled;
        scaleTexelsBy(src, coverage, scaled.texels(), n);
        (reference ? blendRowReference : blendRow)(paint.blender, scaled.texels(), dst, nullptr, n);
        return;
    }
    (reference ? blendRowReference : blendRow)(paint.blender, src, dst, coverage, n);
}

// The image filter's blur in device pixels along x and y: the local blur
// ellipse carried through the matrix's linear part, taken along the axes.
std::pair<double, double> deviceSigmas(const ImageFilter& f, const Matrix& m) {
    auto finite = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    const double sx = finite(f.sigmaX), sy = finite(f.sigmaY);
    const double dx = std::hypot(m.m[0] * sx, m.m[1] * sy), dy = std::hypot(m.m[3] * sx, m.m[4] * sy);
    return {std::isfinite(dx) ? dx : 0.0, std::isfinite(dy) ? dy : 0.0};
}

// Whether the view reads memory of the target picture.
bool overlaps(const ImageView& v, const Pixmap& t) {
    if (!v || !t) return false;
    const std::byte* a0 = v.pixels;
    const std::byte* a1 = v.pixels + (v.height - 1) * v.rowBytes + std::int64_t{v.width} * bytesPerPixel(v.format);
    const auto* b0 = reinterpret_cast<const std::byte*>(t.pixels);
    const std::byte* b1 = b0 + ((t.height - 1) * t.rowFloats + std::int64_t{t.width} * 4) * std::int64_t{sizeof(float)};
    return a0 < b1 && b0 < a1;
}

Bitmap copyOf(const ImageView& v) {
    Bitmap b(v.width, v.height);
    for (int y = 0; y < v.height; ++y) {
        float* out = b.row(y);
        for (int x = 0; x < v.width; ++x) {
            const Float4 c = v.at(x, y);
            out[4 * x] = c.x;
            out[4 * x + 1] = c.y;
            out[4 * x + 2] = c.z;
            out[4 * x + 3] = c.w;
        }
    }
    return b;
}

// Whether compositing a transparent pixel with this paint leaves the
// destination as it was, so that the untouched part of a layer need not be
// composited at all.
bool keepsUnderTransparent(const Paint& paint) {
    if (paint.pixelBlender || paint.colorFilter || paint.imageFilter) return false;
    return keepsDestinationUnderTransparent(paint.blender);
}

bool contains(const IRect& outer, const IRect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Zeroes the pixels of r in a picture of rows `stride` pixels apart whose
// first pixel is at `origin`.
void zeroRect(Float4* base, const IRect& origin, std::int64_t stride, const IRect& r) {
    if (r.isEmpty()) return;
    const std::size_t n = static_cast<std::size_t>(r.width());
    base::parallelFor({r.top, r.bottom}, std::max<std::int64_t>(1, kPixelsPerTask * 4 / r.width()),
                      [&](base::IndexRange rows) {
                          for (std::int64_t y = rows.begin; y < rows.end; ++y)
                              std::fill_n(base + (y - origin.top) * stride + (r.left - origin.left), n, Float4{});
                      });
}

}  // namespace

Pixmap pixmapOf(const gpu::Texture& texture) {
    if (!texture || texture.format() != gpu::TextureFormat::RGBA32Float) return {};
    return {reinterpret_cast<float*>(texture.data()), static_cast<int>(texture.width()),
            static_cast<int>(texture.height()), static_cast<std::int64_t>(texture.rowPitch() / sizeof(float))};
}

struct Canvas::Clip {
    IRect rect;
    // Coverage of every target pixel, or null when the rectangle is the clip.
    std::shared_ptr<const std::vector<float>> mask;
};

struct Canvas::State {
    Matrix matrix;
    Clip clip;
    bool layer = false;  // restoring this state composites the top layer
};

struct Canvas::Layer {
    Bitmap pixels;
    IRect bounds;
    // The part of the picture that is cleared and may have been drawn: the
    // rest holds stale texels and counts as transparent. A layer whose paint
    // leaves the destination unchanged under transparent pixels starts empty
    // and grows as drawing reaches it, so that both the clearing and the
    // compositing cost what is drawn, not the layer's bounds.
    IRect drawn;
    Paint paint;
    double sigmaX = 0, sigmaY = 0;  // the image filter's blur in device pixels
};

// Where drawing lands now: the target or the top layer, in device pixels.
struct Canvas::Target {
    Float4* origin = nullptr;
    IRect bounds;
    std::int64_t stride = 0;  // pixels per row
    Float4* at(int x, int y) const { return origin + (y - bounds.top) * stride + (x - bounds.left); }
};

Canvas::Canvas(Pixmap target, CanvasOptions options)
    : target_(target), options_(options), current_(std::make_unique<State>()) {
    if (!target_) target_ = {};
    current_->clip.rect = {0, 0, target_.width, target_.height};
}

namespace {

// Layer pictures left by finished canvases for the next ones (the renderer
// makes a canvas per frame), so that a canvas's first group does not map and
// clear fresh memory: at most two, of at most kMaxSpareFloats together, for
// the whole process, with the time the last was left. Safe on any thread.
constexpr std::size_t kMaxSpares = 2;
constexpr std::size_t kMaxSpareFloats = std::size_t{64} << 20;  // 256 MB
using SpareClock = std::chrono::steady_clock;
struct Spares {
    std::mutex mutex;
    std::vector<Bitmap> pictures;
    SpareClock::time_point left;

    std::size_t floats() const {
        std::size_t n = 0;
        for (const Bitmap& b : pictures) n += b.pixels.capacity();
        return n;
    }
};
Spares& spares() {
    static Spares s;
    return s;
}

// A spare picture, or an empty one.
Bitmap takeSpare() {
    Spares& s = spares();
    std::lock_guard lock(s.mutex);
    if (s.pictures.empty()) return {};
    Bitmap b = std::move(s.pictures.back());
    s.pictures.pop_back();
    return b;
}

}  // namespace

Canvas::~Canvas() {
    std::vector<Bitmap> dropped;  // freed outside the lock
    Spares& s = spares();
    std::lock_guard lock(s.mutex);
    // The largest pictures are the ones worth keeping.
    for (Bitmap& b : spareLayers_) {
        if (b.pixels.capacity() == 0) continue;
        if (s.pictures.size() >= kMaxSpares) {
            auto smallest = std::min_element(
                s.pictures.begin(), s.pictures.end(),
                [](const Bitmap& x, const Bitmap& y) { return x.pixels.capacity() < y.pixels.capacity(); });
            if (smallest->pixels.capacity() >= b.pixels.capacity()) continue;
            dropped.push_back(std::move(*smallest));
            s.pictures.erase(smallest);
        }
        if (s.floats() + b.pixels.capacity() > kMaxSpareFloats) continue;
        s.pictures.push_back(std::move(b));
        s.left = SpareClock::now();
    }
}

std::uint64_t releaseSpareLayers(double idleSeconds) {
    std::vector<Bitmap> dropped;
    Spares& s = spares();
    {
        std::lock_guard lock(s.mutex);
        if (s.pictures.empty() || SpareClock::now() - s.left < std::chrono::duration<double>(idleSeconds)) return 0;
        dropped.swap(s.pictures);
    }
    std::uint64_t bytes = 0;
    for (const Bitmap& b : dropped) bytes += b.pixels.capacity() * sizeof(float);
    return bytes;
}

Canvas::Target Canvas::currentTarget() const {
    if (!layers_.empty()) {
        Layer& l = *layers_.back();
        return {reinterpret_cast<Float4*>(l.pixels.pixels.data()), l.bounds, l.bounds.width()};
    }
    return {reinterpret_cast<Float4*>(target_.pixels), {0, 0, target_.width, target_.height}, target_.rowFloats / 4};
}

void Canvas::prepare(const IRect& area) {
    if (layers_.empty()) return;
    Layer& l = *layers_.back();
    const IRect a = intersect(area, l.bounds);
    if (a.isEmpty() || contains(l.drawn, a)) return;
    auto* base = reinterpret_cast<Float4*>(l.pixels.pixels.data());
    const std::int64_t stride = l.bounds.width();
    if (l.drawn.isEmpty()) {
        zeroRect(base, l.bounds, stride, a);
        l.drawn = a;
        return;
    }
    // The union less what is cleared already: the bands above and below the
    // old rectangle, then the parts left and right of it.
    const IRect d = l.drawn;
    const IRect u{std::min(d.left, a.left), std::min(d.top, a.top), std::max(d.right, a.right),
                  std::max(d.bottom, a.bottom)};
    zeroRect(base, l.bounds, stride, {u.left, u.top, u.right, d.top});
    zeroRect(base, l.bounds, stride, {u.left, d.bottom, u.right, u.bottom});
    zeroRect(base, l.bounds, stride, {u.left, d.top, d.left, d.bottom});
    zeroRect(base, l.bounds, stride, {d.right, d.top, u.right, d.bottom});
    l.drawn = u;
}

int Canvas::save() {
    states_.push_back(*current_);
    states_.back().layer = false;
    return saveCount() - 1;
}

int Canvas::saveLayer(const Rect* bounds, const Paint* paint) {
    const int count = save();
    states_.back().layer = true;
    auto layer = std::make_unique<Layer>();
    IRect b = deviceClipBounds();
    if (paint && paint->imageFilter) {
        const auto [sx, sy] = deviceSigmas(*paint->imageFilter, current_->matrix);
        layer->sigmaX = sx;
        layer->sigmaY = sy;
        // What lies within the blur's reach of the clip still blurs into it.
        const int rx = blurRadius(sx), ry = blurRadius(sy);
        b = intersect(IRect{b.left - rx, b.top - ry, b.right + rx, b.bottom + ry},
                      IRect{0, 0, target_.width, target_.height});
        if (bounds) {
            const IRect d = roundOut(current_->matrix.mapRect(*bounds));
            b = intersect(b, IRect{d.left - rx, d.top - ry, d.right + rx, d.bottom + ry});
        }
        if (!current_->clip.mask) current_->clip.rect = b;
    } else {
        // Restoring composites only inside the picture drawn into now (the
        // target or the layer this one is saved within), so this layer need
        // be no larger: a matte's layer inside a bounded group is cleared
        // and blended over the group alone.
        b = intersect(b, currentTarget().bounds);
        if (bounds) b = intersect(b, roundOut(current_->matrix.mapRect(*bounds)));
    }
    layer->bounds = b;
    // Layer pictures are reused from earlier layers of this canvas.
    if (!spareLayers_.empty()) {
        layer->pixels = std::move(spareLayers_.back());
        spareLayers_.pop_back();
    } else {
        layer->pixels = takeSpare();
    }
    layer->pixels.width = std::max(b.width(), 0);
    layer->pixels.height = std::max(b.height(), 0);
    std::vector<float>& pixels = layer->pixels.pixels;
    pixels.resize(static_cast<std::size_t>(layer->pixels.width) * 4 * static_cast<std::size_t>(layer->pixels.height));
    if (paint) layer->paint = *paint;
    // Cleared as drawing reaches it where the paint allows; otherwise (an
    // image filter reads the whole layer, a blender such as destination-in
    // changes what lies under transparent pixels) cleared whole now, a tile
    // of rows at a time on the pool.
    if (b.isEmpty() || keepsUnderTransparent(layer->paint)) {
        layer->drawn = {};
    } else {
        zeroRect(reinterpret_cast<Float4*>(pixels.data()), b, b.width(), b);
        layer->drawn = b;
    }
    layers_.push_back(std::move(layer));
    return count;
}

void Canvas::restore() {
    if (states_.empty()) return;
    State saved = std::move(states_.back());
    states_.pop_back();
    *current_ = saved;
    if (!saved.layer) return;
    std::unique_ptr<Layer> layer = std::move(layers_.back());
    layers_.pop_back();
    struct GiveBack {
        std::vector<Bitmap>& spare;
        Bitmap& pixels;
        ~GiveBack() { spare.push_back(std::move(pixels)); }
    } giveBack{spareLayers_, layer->pixels};
    if (layer->paint.imageFilter) filterLayer(*layer);
    // Composite under the clip that held when the layer was saved, only
    // where the layer was drawn.
    const Target t = currentTarget();
    const IRect b = intersect(intersect(layer->drawn, t.bounds), current_->clip.rect);
    if (b.isEmpty()) return;
    prepare(b);
    const float alpha = premultiply({0, 0, 0, layer->paint.color.a}).w;
    const float* clipMask = current_->clip.mask ? current_->clip.mask->data() : nullptr;
    const Paint& paint = layer->paint;
    const ColorFilter* filter = paint.colorFilter.get();
    const ColorFilter* imageColors = paint.imageFilter ? paint.imageFilter->colorFilter.get() : nullptr;
    const bool reference = options_.reference;
    auto row = [&](int y) {
        const Float4* src =
            reinterpret_cast<const Float4*>(layer->pixels.row(y - layer->bounds.top)) + (b.left - layer->bounds.left);
        Float4* dst = t.at(b.left, y);
        Float4 s[kChunk];
        float cov[kChunk];
        for (int x0 = 0; x0 < b.width(); x0 += kChunk) {
            const int n = std::min(kChunk, b.width() - x0);
            std::copy_n(src + x0, n, s);
            if (imageColors) filterRow(*imageColors, s, n);
            for (int i = 0; i < n; ++i) s[i] = s[i] * alpha;
            if (clipMask)
                std::copy_n(clipMask + static_cast<std::size_t>(y) * static_cast<std::size_t>(target_.width) +
                                static_cast<std::size_t>(b.left + x0),
                            n, cov);
            if (filter) filterRow(*filter, s, n);
            blendSpan(paint, reference, s, dst + x0, clipMask ? cov : nullptr, n, b.left + x0, y);
        }
    };
    if (reference) {
        for (int y = b.top; y < b.bottom; ++y) row(y);
    } else {
        base::parallelFor({b.top, b.bottom}, std::max<std::int64_t>(1, kPixelsPerTask / b.width()),
                          [&](base::IndexRange r) {
                              for (std::int64_t y = r.begin; y < r.end; ++y) row(static_cast<int>(y));
                          });
    }
}

void Canvas::filterLayer(Layer& layer) {
    Bitmap& pixels = layer.pixels;
    if (pixels.width <= 0 || pixels.height <= 0 || (layer.sigmaX < 0.01 && layer.sigmaY < 0.01)) return;
    filtered_.width = pixels.width;
    filtered_.height = pixels.height;
    filtered_.pixels.resize(pixels.pixels.size());
    if (options_.reference) {
        blurPictureReference(pixels.view(), filtered_.pixels.data(), std::int64_t{pixels.width} * 4, layer.sigmaX,
                             layer.sigmaY);
    } else {
        blurPicture(pixels.view(), filtered_.pixels.data(), std::int64_t{pixels.width} * 4, layer.sigmaX, layer.sigmaY,
                    blurScratch_);
    }
    std::swap(pixels, filtered_);
}

template <class Draw>
bool Canvas::drawFiltered(const Paint& paint, Draw&& draw) {
    if (!paint.imageFilter) return false;
    // The filter, the blender and the per-pixel blender move to the layer;
    // the draw keeps its colour, shader, colour filter and alpha.
    Paint layerPaint;
    layerPaint.imageFilter = paint.imageFilter;
    layerPaint.blender = paint.blender;
    layerPaint.pixelBlender = paint.pixelBlender;
    Paint inner = paint;
    inner.imageFilter.reset();
    inner.blender = {};
    inner.pixelBlender.reset();
    const int count = saveLayer(nullptr, &layerPaint);
    draw(inner);
    restoreToCount(count);
    return true;
}

int Canvas::saveCount() const { return static_cast<int>(states_.size()); }

void Canvas::restoreToCount(int count) {
    while (saveCount() > std::max(count, 0)) restore();
}

void Canvas::concat(const Matrix& matrix) { current_->matrix = current_->matrix * matrix; }
void Canvas::setMatrix(const Matrix& matrix) { current_->matrix = matrix; }
const Matrix& Canvas::totalMatrix() const { return current_->matrix; }
IRect Canvas::deviceClipBounds() const { return current_->clip.rect; }

void Canvas::clipRect(const Rect& rect, ClipOp op, bool antiAlias) {
    const Matrix& m = current_->matrix;
    if (op == ClipOp::Intersect && m.isScaleTranslate() && m.isFinite() && rect.isFinite()) {
        const Rect d = m.mapRect(rect);
        auto whole = [](double v) { return v == std::floor(v); };
        if (!antiAlias || (whole(d.left) && whole(d.top) && whole(d.right) && whole(d.bottom))) {
            auto r = [](double v) { return static_cast<int>(std::clamp(std::round(v), -1e9, 1e9)); };
            const IRect ir = d.isEmpty() ? IRect{} : IRect{r(d.left), r(d.top), r(d.right), r(d.bottom)};
            current_->clip.rect = intersect(current_->clip.rect, ir);
            return;
        }
    }
    clipPath(rectPath(rect), op, antiAlias);
}

void Canvas::clipPath(const Path& path, ClipOp op, bool antiAlias) {
    const Matrix& m = current_->matrix;
    if (!path.isFinite() || !m.isFinite()) {
        // Nothing sensible is inside a broken outline.
        if (op == ClipOp::Intersect) current_->clip = {};
        return;
    }
    applyClipMask(transformed(path, m, kDeviceTolerance), op, antiAlias);
}

void Canvas::applyClipMask(const Path& devicePath, ClipOp op, bool antiAlias) {
    Clip& clip = current_->clip;
    if (clip.rect.isEmpty()) return;
    resetMask(mask_, clip.rect);
    if (!fillMask(mask_, devicePath, antiAlias)) return;
    const std::size_t w = static_cast<std::size_t>(target_.width);
    auto mask = std::make_shared<std::vector<float>>(w * static_cast<std::size_t>(target_.height), 0.0f);
    const IRect b = clip.rect;
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
            const float old = clip.mask ? (*clip.mask)[i] : 1.0f;
            const float c = mask_.at(x, y) / 255.0f;
            (*mask)[i] = old * (op == ClipOp::Intersect ? c : 1 - c);
        }
    if (op == ClipOp::Intersect) clip.rect = intersect(clip.rect, roundOut(devicePath.bounds()));
    clip.mask = std::move(mask);
}

void Canvas::drawCoverage(const Paint& paint, const IRect& area, bool fullCoverage) {
    const Target t = currentTarget();
    const IRect b = intersect(intersect(area, t.bounds), current_->clip.rect);
    if (b.isEmpty() || !t.origin) return;
    const Shading shading = prepareShading(paint, current_->matrix);
    if (!shading.valid) return;
    prepare(b);
    const float* clipMask = current_->clip.mask ? current_->clip.mask->data() : nullptr;
    const bool blurred = !fullCoverage && !blurred_.empty();
    const IRect mb = mask_.bounds;
    const bool reference = options_.reference;
    const bool solidOver = !reference && shading.solid && paint.blender == Blender{} && !paint.pixelBlender && !blurred;
    const std::size_t tw = static_cast<std::size_t>(target_.width);

    auto row = [&](int y) {
        Float4* dst = t.at(b.left, y);
        if (solidOver) {
            // One colour over the destination: the common case of shape fills.
            // The mask and clip are read along the row, only between its
            // first and last covered texels, and runs of empty mask bytes
            // inside (most of a stroke's box) are passed over eight at a time.
            const Float4 s = shading.color;
            const int width = b.width();
            const std::uint8_t* m =
                fullCoverage ? nullptr
                             : mask_.bytes.data() +
                                   static_cast<std::size_t>(y - mb.top) * static_cast<std::size_t>(mask_.stride) +
                                   static_cast<std::size_t>(b.left - mb.left);
            const float* clip =
                clipMask ? clipMask + static_cast<std::size_t>(y) * tw + static_cast<std::size_t>(b.left) : nullptr;
            const CoveredSpan covered = coveredSpan(m, width);
            // The destination rows of a shape lie far apart in a float
            // picture: ask for the row after next while this one blends,
            // over this row's covered part (a shape's rows change slowly).
            if (y + 2 < b.bottom) {
                const char* from = reinterpret_cast<const char*>(t.at(b.left + covered.from, y + 2));
                const std::size_t bytes = static_cast<std::size_t>(covered.to - covered.from) * sizeof(Float4);
                for (std::size_t k = 0; k < bytes; k += 64) __builtin_prefetch(from + k, 1);
            }
            const int n = covered.to;
            for (int i = covered.from; i < n; ++i) {
                float c = 1;
                if (m) {
                    if (i % 8 == 0 && i + 8 <= n) {
                        std::uint64_t eight;
                        std::memcpy(&eight, m + i, sizeof eight);
                        if (eight == 0) {
                            i += 7;
                            continue;
                        }
                    }
                    c = m[i] * (1.0f / 255);
                }
                if (clip) c *= clip[i];
                if (c == 0) continue;
                Float4& d = dst[i];
                const float k = 1 - s.w * c;
                d = {s.x * c + d.x * k, s.y * c + d.y * k, s.z * c + d.z * k, s.w * c + d.w * k};
            }
            return;
        }
        TexelChunk chunk;
        Float4* const src = chunk.texels();
        float cov[kChunk];
        // One colour is shaded once for the row: the blends only read it.
        if (shading.solid) shading.shade(b.left, y, kChunk, src);
        for (int x0 = b.left; x0 < b.right; x0 += kChunk) {
            const int n = std::min(kChunk, b.right - x0);
            // coverage(x, y) along the chunk, its rows found once.
            if (fullCoverage) {
                std::fill_n(cov, n, 1.0f);
            } else if (blurred) {
                const IRect& bb = blurredBounds_;
                const float* from = blurred_.data() +
                                    static_cast<std::size_t>(y - bb.top) * static_cast<std::size_t>(bb.width()) +
                                    static_cast<std::size_t>(x0 - bb.left);
                std::copy_n(from, n, cov);
            } else {
                const std::uint8_t* from =
                    mask_.bytes.data() + static_cast<std::size_t>(y - mb.top) * static_cast<std::size_t>(mask_.stride) +
                    static_cast<std::size_t>(x0 - mb.left);
                for (int i = 0; i < n; ++i) cov[i] = from[i] * (1.0f / 255);
            }
            if (clipMask) {
                const float* clip = clipMask + static_cast<std::size_t>(y) * tw + static_cast<std::size_t>(x0);
                for (int i = 0; i < n; ++i) cov[i] *= clip[i];
            }
            // Any coverage but zero (NaN counts, as it compares unequal):
            // the bits without the sign, ORed, which runs as vector code.
            std::uint32_t any = 0;
            for (int i = 0; i < n; ++i) any |= std::bit_cast<std::uint32_t>(cov[i]) & 0x7fffffffu;
            if (any == 0) continue;
            if (!shading.solid) shading.shade(x0, y, n, src);
            blendSpan(paint, reference, src, dst + (x0 - b.left), cov, n, x0, y);
        }
    };
    if (reference) {
        for (int y = b.top; y < b.bottom; ++y) row(y);
        return;
    }
    base::parallelFor({b.top, b.bottom},
                      std::max<std::int64_t>(1, (solidOver ? kSolidPixelsPerTask : kPixelsPerTask) / b.width()),
                      [&](base::IndexRange r) {
                          // The task's rows go down the picture: a video frame's
                          // rows decoded for one are kept for the next.
                          const ReusedRows reuse;
                          for (std::int64_t y = r.begin; y < r.end; ++y) row(static_cast<int>(y));
                      });
}

void Canvas::clear(Color4f color) {
    const Target t = currentTarget();
    if (!current_->clip.mask && t.origin) {
        // Every texel of the clip rectangle becomes the colour: no coverage
        // to read, nothing to blend.
        const IRect b = intersect(current_->clip.rect, t.bounds);
        if (b.isEmpty()) return;
        prepare(b);
        const Float4 c = premultiply(color);
        const std::size_t n = static_cast<std::size_t>(b.width());
        const bool stream = static_cast<std::size_t>(b.height()) * n * sizeof(Float4) >= kStreamedClearBytes;
        base::parallelFor({b.top, b.bottom}, std::max<std::int64_t>(1, kSolidPixelsPerTask / b.width()),
                          [&](base::IndexRange rows) {
                              for (std::int64_t y = rows.begin; y < rows.end; ++y)
                                  fillTexels(t.at(b.left, static_cast<int>(y)), n, c, stream);
                              if (stream) finishStreaming();
                          });
        return;
    }
    Paint p;
    p.color = color;
    p.blender = modeBlender(BlendMode::Src);
    drawPaint(p);
}

void Canvas::drawPaint(const Paint& paint) {
    if (drawFiltered(paint, [&](const Paint& p) { drawPaint(p); })) return;
    blurred_.clear();
    drawCoverage(paint, current_->clip.rect, true);
}

void Canvas::drawRect(const Rect& rect, const Paint& paint) { drawPath(rectPath(rect), paint); }

void Canvas::drawPath(const Path& path, const Paint& paint) {
    if (drawFiltered(paint, [&](const Paint& p) { drawPath(path, p); })) return;
    const Matrix& m = current_->matrix;
    if (!path.isFinite() || !m.isFinite() || path.isEmpty()) return;
    const IRect limit = intersect(current_->clip.rect, currentTarget().bounds);
    if (limit.isEmpty()) return;
    const bool fill = paint.style != PaintStyle::Stroke;
    const bool stroke = paint.style != PaintStyle::Fill;
    const StrokeStyle& st = paint.stroke;
    if (stroke && (!std::isfinite(st.width) || st.width < 0)) return;

    Path strokeSource;
    if (stroke &&
        !(paint.dashIntervals.size() >= 2 && dashPath(path, paint.dashIntervals, paint.dashPhase, strokeSource)))
        strokeSource = path;

    const double sigma = std::isfinite(paint.blurSigma) && paint.blurSigma > 0 ? paint.blurSigma * m.maxScale() : 0;
    const int reach = blurRadius(sigma);
    Rect bounds;
    if (fill) bounds = m.mapRect(path.bounds());
    if (stroke) {
        const double miter =
            st.join == Join::Miter && std::isfinite(st.miterLimit) ? std::max(st.miterLimit, 1.0) : 1.0;
        const double grow = st.width / 2 * std::max(miter, 1.5);
        Rect sb = m.mapRect(path.bounds().outset(grow));
        if (st.width == 0) sb = m.mapRect(path.bounds()).outset(1);
        bounds = unite(bounds, sb.outset(0));
    }
    // Degenerate (flat) bounds still draw strokes and hairlines: grow by a pixel.
    const IRect maskBounds = intersect(roundOut(bounds.outset(1 + reach)), {limit.left - reach, limit.top - reach,
                                                                            limit.right + reach, limit.bottom + reach});
    if (maskBounds.isEmpty()) return;
    // A wide blur draws the shape's mask reduced by `factor`, which keeps
    // the mask to the size a blur of sigma kFineMaskSigma would need: such a
    // blur leaves nothing of the finer detail.
    const int factor = maskReduction(sigma);
    const Matrix toMask = factor == 1 ? m : Matrix::scale(1.0 / factor, 1.0 / factor) * m;
    const IRect reducedBounds = factor == 1 ? maskBounds : reduced(maskBounds, factor);
    StrokeStyle pen = st;
    if (factor > 1 && st.width == 0) pen.width = 1 / m.maxScale();  // still one full-size pixel wide
    resetMask(mask_, reducedBounds);
    if (fill) fillMask(mask_, transformed(path, toMask, kDeviceTolerance), paint.antiAlias);
    if (stroke) {
        if (!toMask.hasPerspective()) {
            strokeMask(mask_, strokeSource, toMask, pen, paint.antiAlias);
        } else if (st.width == 0) {
            StrokeStyle line = st;
            if (factor > 1) line.width = 1.0 / factor;
            strokeMask(mask_, transformed(strokeSource, toMask, kDeviceTolerance), {}, line, paint.antiAlias);
        } else {
            // Under perspective the pen itself is foreshortened: outline it in
            // local space, then fill the projected outline.
            fillMask(mask_, transformed(strokeOutline(strokeSource, st, toMask.maxScale()), toMask, kDeviceTolerance),
                     paint.antiAlias);
        }
    }
    blurred_.clear();
    const IRect drawn = intersect(maskBounds, limit);
    if (reach > 0 && factor == 1) {
        const int w = maskBounds.width(), h = maskBounds.height();
        coverageOf(mask_, blurred_);
        if (options_.reference) gaussianBlurReference(blurred_.data(), w, h, sigma);
        else gaussianBlur(blurred_.data(), w, h, sigma, blurScratch_);
        blurredBounds_ = maskBounds;
    } else if (reach > 0) {
        blurReducedMask(sigma, factor, drawn);
    }
    drawCoverage(paint, drawn, false);
    blurred_.clear();
}

void Canvas::blurReducedMask(double sigma, int factor, const IRect& drawn) {
    const IRect rb = mask_.bounds;
    const int w = rb.width(), h = rb.height();
    coverageOf(mask_, reducedMask_);
    // Each reduced sample is the mean over factor x factor pixels (a box of
    // variance factor^2 / 12 along each axis) and the interpolation back up
    // a tent of variance factor^2 / 6: the reduced blur supplies the rest of
    // sigma^2.
    const double r = sigma / factor;
    const double rest = std::sqrt(std::max(r * r - 0.25, 0.0));
    if (options_.reference) gaussianBlurReference(reducedMask_.data(), w, h, rest);
    else gaussianBlur(reducedMask_.data(), w, h, rest, blurScratch_);

    // Back to full size over the part that is drawn only: reduced sample k
    // stands at pixel (k + 0.5) x factor.
    const int dw = drawn.width(), dh = drawn.height();
    blurred_.resize(static_cast<std::size_t>(std::max(dw, 0)) * static_cast<std::size_t>(std::max(dh, 0)));
    blurredBounds_ = drawn;
    if (dw <= 0 || dh <= 0) return;
    const auto sample = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
        return reducedMask_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    };
    const auto place = [factor](int pixel, int first) {
        const double u = (pixel + 0.5) / factor - 0.5 - first;
        const double k = std::floor(u);
        return std::pair{static_cast<int>(k), static_cast<float>(u - k)};
    };
    base::parallelFor({0, dh}, std::max<std::int64_t>(1, kSolidPixelsPerTask / dw), [&](base::IndexRange rows) {
        for (std::int64_t j = rows.begin; j < rows.end; ++j) {
            const auto [ky, ty] = place(drawn.top + static_cast<int>(j), rb.top);
            float* out = blurred_.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(dw);
            for (int i = 0; i < dw; ++i) {
                const auto [kx, tx] = place(drawn.left + i, rb.left);
                const float top = sample(kx, ky) + (sample(kx + 1, ky) - sample(kx, ky)) * tx;
                const float bottom = sample(kx, ky + 1) + (sample(kx + 1, ky + 1) - sample(kx, ky + 1)) * tx;
                out[i] = top + (bottom - top) * ty;
            }
        }
    });
}

void Canvas::drawImageRect(const Image& image, const Rect& dst, const Sampling& sampling, const Paint* paint) {
    if (!image.base || !dst.isFinite() || dst.isEmpty()) return;
    Paint p = paint ? *paint : Paint{};
    p.style = PaintStyle::Fill;
    p.color = {1, 1, 1, p.color.a};
    auto shader = std::make_shared<Shader>();
    Image source = image;
    // A snapshot of the target drawn onto the target itself would read
    // pixels this draw has already changed: draw from a copy.
    std::shared_ptr<Bitmap> copy;
    if (overlaps(image.base, target_)) {
        copy = std::make_shared<Bitmap>(copyOf(image.base));
        source.base = copy->view();
    }
    shader->source = ImageShader{source, TileMode::Clamp, TileMode::Clamp, sampling};
    shader->localMatrix = Matrix::translate(dst.left, dst.top) *
                          Matrix::scale(dst.width() / image.width(), dst.height() / image.height());
    p.shader = std::move(shader);
    drawPath(rectPath(dst), p);
}

void Canvas::drawImage(const Image& image, double x, double y, const Sampling& sampling, const Paint* paint) {
    drawImageRect(image, {x, y, x + image.width(), y + image.height()}, sampling, paint);
}

void Canvas::drawVertices(const Vertices& v, const Paint& paint) {
    if (drawFiltered(paint, [&](const Paint& p) { drawVertices(v, p); })) return;
    const Matrix& m = current_->matrix;
    if (!m.isFinite() || v.colors.size() != v.positions.size()) return;
    const Target t = currentTarget();
    const IRect limit = intersect(current_->clip.rect, t.bounds);
    if (limit.isEmpty() || !t.origin) return;
    const std::size_t corners = v.indices.empty() ? v.positions.size() / 3 * 3 : v.indices.size() / 3 * 3;
    const float alpha = premultiply({0, 0, 0, paint.color.a}).w;
    const float* clipMask = current_->clip.mask ? current_->clip.mask->data() : nullptr;
    const std::size_t tw = static_cast<std::size_t>(target_.width);
    const bool reference = options_.reference;
    const ColorFilter* filter = paint.colorFilter.get();
    constexpr double kMinW = 1e-9;

    for (std::size_t k = 0; k < corners; k += 3) {
        Point s[3];
        Float4 c[3];
        double invW[3];
        bool ok = true;
        for (int j = 0; j < 3; ++j) {
            const std::size_t idx =
                v.indices.empty() ? k + static_cast<std::size_t>(j) : v.indices[k + static_cast<std::size_t>(j)];
            if (idx >= v.positions.size()) {
                ok = false;
                break;
            }
            const auto h = m.mapHomogeneous(v.positions[idx]);
            if (!(h[2] > kMinW)) {
                ok = false;
                break;
            }
            invW[j] = 1 / h[2];
            s[j] = {h[0] * invW[j], h[1] * invW[j]};
            c[j] = premultiply(v.colors[idx]) * static_cast<float>(invW[j]);
            ok = ok && isFinite(s[j]);
        }
        if (!ok) continue;
        double area = cross(s[1] - s[0], s[2] - s[0]);
        if (!(std::abs(area) > 0) || !std::isfinite(area)) continue;
        if (area < 0) {
            std::swap(s[1], s[2]);
            std::swap(c[1], c[2]);
            std::swap(invW[1], invW[2]);
            area = -area;
        }
        // Edge j is opposite corner j; the top-left rule keeps shared edges
        // from drawing twice.
        bool topLeft[3];
        for (int j = 0; j < 3; ++j) {
            const Point e = s[(j + 2) % 3] - s[(j + 1) % 3];
            topLeft[j] = (e.y == 0 && e.x > 0) || e.y < 0;
        }
        Rect tb{std::min({s[0].x, s[1].x, s[2].x}), std::min({s[0].y, s[1].y, s[2].y}),
                std::max({s[0].x, s[1].x, s[2].x}), std::max({s[0].y, s[1].y, s[2].y})};
        const IRect b = intersect(roundOut(tb.outset(1)), limit);
        if (b.isEmpty()) continue;
        prepare(b);
        auto row = [&](int y) {
            Float4 src[kChunk];
            float cov[kChunk];
            Float4* dst = t.at(b.left, y);
            const double py = y + 0.5;
            for (int x0 = b.left; x0 < b.right; x0 += kChunk) {
                const int n = std::min(kChunk, b.right - x0);
                bool any = false;
                for (int i = 0; i < n; ++i) {
                    const Point p{x0 + i + 0.5, py};
                    double w[3];
                    bool inside = true;
                    for (int j = 0; j < 3; ++j) {
                        w[j] = cross(s[(j + 2) % 3] - s[(j + 1) % 3], p - s[(j + 1) % 3]) / area;
                        inside = inside && (w[j] > 0 || (w[j] == 0 && topLeft[j]));
                    }
                    cov[i] = 0;
                    src[i] = {};
                    if (!inside) continue;
                    const double q = w[0] * invW[0] + w[1] * invW[1] + w[2] * invW[2];
                    const float f = static_cast<float>(1 / q);
                    src[i] = (c[0] * static_cast<float>(w[0]) + c[1] * static_cast<float>(w[1]) +
                              c[2] * static_cast<float>(w[2])) *
                             (f * alpha);
                    cov[i] =
                        clipMask ? clipMask[static_cast<std::size_t>(y) * tw + static_cast<std::size_t>(x0 + i)] : 1.0f;
                    any = true;
                }
                if (!any) continue;
                if (filter) filterRow(*filter, src, n);
                blendSpan(paint, reference, src, dst + (x0 - b.left), cov, n, x0, y);
            }
        };
        if (reference) {
            for (int y = b.top; y < b.bottom; ++y) row(y);
        } else {
            base::parallelFor({b.top, b.bottom}, std::max<std::int64_t>(1, kPixelsPerTask / b.width()),
                              [&](base::IndexRange r) {
                                  for (std::int64_t y = r.begin; y < r.end; ++y) row(static_cast<int>(y));
                              });
        }
    }
}

}  // namespace oxle::canvas
