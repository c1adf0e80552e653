#include "canvas/blur.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/check.h"
#include "base/parallel.h"

namespace oxle::canvas {

namespace {

constexpr double kMinSigma = 0.01;
// The farthest reach a blur reports: beyond every picture a canvas draws.
constexpr int kFarthestReach = 1 << 24;
// Up to this sigma an axis is convolved directly.
constexpr double kDirectSigma = 64;
// Wider axes are halved until the sigma left is below twice this.
constexpr double kCoarseSigma = 16;
// Samples kept beyond the picture on each side of a halved axis: the halving
// and doubling filters spread it by up to two samples.
constexpr int kMargin = 2;
// The widest direct kernel reaches ceil(3 * 64) samples to each side.
constexpr int kMaxRadius = 192;
// Floats a parallel chunk of rows holds at least.
constexpr std::int64_t kChunkFloats = 65536;
// Halving: each coarse sample weighs the four fine ones around its centre.
constexpr std::array<float, 4> kHalve = {0.125f, 0.375f, 0.375f, 0.125f};

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

bool blurs(double sigma) { return std::isfinite(sigma) && sigma >= kMinSigma; }

// The Gaussian cut at ceil(3 sigma) and normalised over what is left.
struct Kernel {
    int radius = 0;
    std::array<double, 2 * kMaxRadius + 1> weights{};
    double at(int i) const { return weights[static_cast<std::size_t>(i + radius)]; }
};

Kernel gaussianKernel(double sigma) {
    Kernel k;
    k.radius = static_cast<int>(std::ceil(3 * sigma));
    OXLE_CHECK(k.radius <= kMaxRadius, "a direct blur kernel wider than the widest direct sigma");
    const int r = k.radius;
    double sum = 0;
    for (int i = -r; i <= r; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        k.weights[static_cast<std::size_t>(i + r)] = w;
        sum += w;
    }
    for (int i = 0; i <= 2 * r; ++i) k.weights[static_cast<std::size_t>(i)] /= sum;
    return k;
}

// How one axis is blurred: halved `levels` times, convolved there with
// `sigma` (0: the axis stays sharp), then doubled back.
struct Axis {
    int levels = 0;
    double sigma = 0;
};

Axis axisFor(double sigma) {
    if (!blurs(sigma)) return {};
    if (sigma <= kDirectSigma) return {0, sigma};
    Axis a;
    double s = sigma;
    while (s >= 2 * kCoarseSigma) {
        s /= 2;
        ++a.levels;
    }
    // Halving and doubling each add a variance of 0.75 samples squared at
    // the level they work on; the coarse blur supplies the rest, so the
    // variances add up to sigma squared.
    a.sigma = std::sqrt(s * s - 0.5 * (1 - std::ldexp(1.0, -2 * a.levels)));
    return a;
}

int halved(int n) { return n / 2 + (n & 1); }
int lengthAt(int n, int level) {
    for (int l = 0; l < level; ++l) n = halved(n);
    return n;
}

// Samples of one level, C floats each, on a grid of rows; (x0, y0) is the
// level position of the first stored sample, and everything outside the
// stored rectangle is zero.
template <class T>
struct PlaneOf {
    T* data = nullptr;
    std::int64_t stride = 0;  // floats per row
    int x0 = 0, y0 = 0, width = 0, height = 0;
    T* row(int y) const { return data + static_cast<std::int64_t>(y - y0) * stride; }
    bool hasRow(int y) const { return y >= y0 && y < y0 + height; }
    bool hasColumn(int x) const { return x >= x0 && x < x0 + width; }
    operator PlaneOf<const float>() const { return {data, stride, x0, y0, width, height}; }
};
using Plane = PlaneOf<float>;
using ConstPlane = PlaneOf<const float>;

template <int C, class F>
void forRows(const Plane& out, const F& fn) {
    const std::int64_t grain = std::max<std::int64_t>(1, kChunkFloats / (std::int64_t{out.width} * C));
    base::parallelFor({out.y0, out.y0 + out.height}, grain, [&](base::IndexRange rows) {
        for (std::int64_t y = rows.begin; y < rows.end; ++y) fn(static_cast<int>(y));
    });
}

template <int C>
void halveX(const ConstPlane& in, const Plane& out) {
    forRows<C>(out, [&](int y) {
        const float* src = in.row(y);
        float* dst = out.row(y);
        for (int j = out.x0; j < out.x0 + out.width; ++j) {
            float s[C] = {};
            for (int t = 0; t < 4; ++t) {
                const int x = 2 * j - 1 + t;
                if (!in.hasColumn(x)) continue;
                const float* p = src + static_cast<std::int64_t>(x - in.x0) * C;
                for (int c = 0; c < C; ++c) s[c] += kHalve[static_cast<std::size_t>(t)] * p[c];
            }
            std::copy_n(s, C, dst + static_cast<std::int64_t>(j - out.x0) * C);
        }
    });
}

template <int C>
void halveY(const ConstPlane& in, const Plane& out) {
    const std::int64_t n = std::int64_t{out.width} * C;
    forRows<C>(out, [&](int j) {
        float* dst = out.row(j);
        std::fill_n(dst, n, 0.0f);
        for (int t = 0; t < 4; ++t) {
            const int y = 2 * j - 1 + t;
            if (!in.hasRow(y)) continue;
            const float w = kHalve[static_cast<std::size_t>(t)];
            const float* src = in.row(y);
            for (std::int64_t i = 0; i < n; ++i) dst[i] += w * src[i];
        }
    });
}

// Linear interpolation to the doubled grid: a fine sample lies a quarter of
// a coarse sample from the nearest coarse centre.
template <int C>
void doubleX(const ConstPlane& in, const Plane& out) {
    forRows<C>(out, [&](int y) {
        const float* src = in.row(y);
        float* dst = out.row(y);
        for (int i = out.x0; i < out.x0 + out.width; ++i) {
            const int near = i >> 1, far = i & 1 ? near + 1 : near - 1;
            float* o = dst + static_cast<std::int64_t>(i - out.x0) * C;
            std::fill_n(o, C, 0.0f);
            if (in.hasColumn(near)) {
                const float* p = src + static_cast<std::int64_t>(near - in.x0) * C;
                for (int c = 0; c < C; ++c) o[c] += 0.75f * p[c];
            }
            if (in.hasColumn(far)) {
                const float* p = src + static_cast<std::int64_t>(far - in.x0) * C;
                for (int c = 0; c < C; ++c) o[c] += 0.25f * p[c];
            }
        }
    });
}

template <int C>
void doubleY(const ConstPlane& in, const Plane& out) {
    const std::int64_t n = std::int64_t{out.width} * C;
    forRows<C>(out, [&](int i) {
        const int near = i >> 1, far = i & 1 ? near + 1 : near - 1;
        float* dst = out.row(i);
        std::fill_n(dst, n, 0.0f);
        if (in.hasRow(near)) {
            const float* p = in.row(near);
            for (std::int64_t k = 0; k < n; ++k) dst[k] += 0.75f * p[k];
        }
        if (in.hasRow(far)) {
            const float* p = in.row(far);
            for (std::int64_t k = 0; k < n; ++k) dst[k] += 0.25f * p[k];
        }
    });
}

// Along rows the sums are kept in double, down columns in float, whole rows
// at a time.
template <int C>
void convolveX(const ConstPlane& in, const Plane& out, const Kernel& k) {
    const int r = k.radius;
    forRows<C>(out, [&](int y) {
        const float* src = in.row(y);
        float* dst = out.row(y);
        for (int x = out.x0; x < out.x0 + out.width; ++x) {
            double s[C] = {};
            const int a = std::max(-r, in.x0 - x), b = std::min(r, in.x0 + in.width - 1 - x);
            for (int i = a; i <= b; ++i) {
                const float* p = src + static_cast<std::int64_t>(x + i - in.x0) * C;
                for (int c = 0; c < C; ++c) s[c] += k.at(i) * p[c];
            }
            float* o = dst + static_cast<std::int64_t>(x - out.x0) * C;
            for (int c = 0; c < C; ++c) o[c] = static_cast<float>(s[c]);
        }
    });
}

template <int C>
void convolveY(const ConstPlane& in, const Plane& out, const Kernel& k) {
    const int r = k.radius;
    const std::int64_t n = std::int64_t{out.width} * C;
    forRows<C>(out, [&](int y) {
        const int a = std::max(-r, in.y0 - y), b = std::min(r, in.y0 + in.height - 1 - y);
        float* dst = out.row(y);
        for (std::int64_t x = 0; x < n; ++x) dst[x] = 0;
        for (int i = a; i <= b; ++i) {
            const float w = static_cast<float>(k.at(i));
            const float* src = in.row(y + i);
            for (std::int64_t x = 0; x < n; ++x) dst[x] += w * src[x];
        }
    });
}

// The steps from src to dst (the same rectangle at level 0). The planes
// between them live in two scratch regions; without `regions` the walk only
// measures them into `sizes`. With at least two steps src and dst may be the
// same memory: only the first step reads src and only the last writes dst.
template <int C>
void walkSteps(const ConstPlane& src, const Plane& dst, Axis ax, Axis ay, const std::array<float*, 2>* regions,
               std::array<std::size_t, 2>& sizes) {
    const int steps = 2 * ax.levels + 2 * ay.levels + (ax.sigma > 0) + (ay.sigma > 0);
    if (steps == 0) return;
    const Kernel kx = regions && ax.sigma > 0 ? gaussianKernel(ax.sigma) : Kernel{};
    const Kernel ky = regions && ay.sigma > 0 ? gaussianKernel(ay.sigma) : Kernel{};
    int done = 0;
    ConstPlane in = src;
    const auto step = [&](int x0, int width, int y0, int height, auto&& op) {
        Plane out{nullptr, std::int64_t{width} * C, x0, y0, width, height};
        const std::size_t region = static_cast<std::size_t>(++done % 2);
        if (done == steps) {
            OXLE_CHECK(x0 == 0 && y0 == 0 && width == dst.width && height == dst.height,
                       "a blur ending on another rectangle than it started on");
            out = dst;
        } else if (regions) {
            out.data = (*regions)[region];
        } else {
            sizes[region] =
                std::max(sizes[region], static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(height));
        }
        if (regions) op(in, out);
        in = out;
    };
    for (int l = 1; l <= ax.levels; ++l)
        step(-kMargin, lengthAt(src.width, l) + 2 * kMargin, in.y0, in.height, halveX<C>);
    for (int l = 1; l <= ay.levels; ++l)
        step(in.x0, in.width, -kMargin, lengthAt(src.height, l) + 2 * kMargin, halveY<C>);
    if (ax.sigma > 0)
        step(in.x0, in.width, in.y0, in.height, [&](const ConstPlane& i, const Plane& o) { convolveX<C>(i, o, kx); });
    if (ay.sigma > 0)
        step(in.x0, in.width, in.y0, in.height, [&](const ConstPlane& i, const Plane& o) { convolveY<C>(i, o, ky); });
    for (int l = ay.levels - 1; l >= 0; --l) {
        const int margin = l == 0 ? 0 : kMargin;
        step(in.x0, in.width, -margin, lengthAt(src.height, l) + 2 * margin, doubleY<C>);
    }
    for (int l = ax.levels - 1; l >= 0; --l) {
        const int margin = l == 0 ? 0 : kMargin;
        step(-margin, lengthAt(src.width, l) + 2 * margin, in.y0, in.height, doubleX<C>);
    }
}

// Scratch floats a blur of a width x height plane needs.
template <int C>
std::array<std::size_t, 2> regionSizes(int width, int height, Axis ax, Axis ay) {
    std::array<std::size_t, 2> sizes = {0, 0};
    const ConstPlane shape{nullptr, std::int64_t{width} * C, 0, 0, width, height};
    const Plane target{nullptr, std::int64_t{width} * C, 0, 0, width, height};
    walkSteps<C>(shape, target, ax, ay, nullptr, sizes);
    return sizes;
}

// Blurs src into dst with the regions at `base` in the scratch, which the
// caller has sized with regionSizes.
template <int C>
void blurPlanes(const ConstPlane& src, const Plane& dst, Axis ax, Axis ay, float* base) {
    std::array<std::size_t, 2> sizes = regionSizes<C>(src.width, src.height, ax, ay);
    const std::array<float*, 2> regions = {base, base + sizes[0]};
    walkSteps<C>(src, dst, ax, ay, &regions, sizes);
}

// The weights of a Gaussian cut at ceil(3 sigma) and normalised over what is
// left, for offsets up to `extent` (the rest can meet no sample).
std::vector<double> referenceKernel(double sigma, int extent) {
    const double r = std::ceil(3 * sigma);
    const int m = static_cast<int>(std::min<double>(r, extent));
    std::vector<double> k(static_cast<std::size_t>(2 * m + 1));
    for (int i = -m; i <= m; ++i) k[static_cast<std::size_t>(i + m)] = std::exp(-(i * i) / (2 * sigma * sigma));
    double sum = 0;
    constexpr double kSummed = 1 << 24;
    if (r <= kSummed) {
        for (double i = -r; i <= r; ++i) sum += std::exp(-(i * i) / (2 * sigma * sigma));
    } else {
        // So wide that the sum is the integral to double precision.
        sum = std::sqrt(2 * std::numbers::pi) * sigma * std::erf((r + 0.5) / (std::numbers::sqrt2 * sigma));
    }
    for (double& w : k) w /= sum;
    return k;
}

// Direct separable convolution in double, serially; non-finite samples read
// as zero. dst may be src.
template <int C>
void referencePlanes(const ConstPlane& src, const Plane& dst, double sigmaX, double sigmaY) {
    const int w = src.width, h = src.height;
    const std::int64_t rowLength = std::int64_t{w} * C;
    std::vector<double> in(static_cast<std::size_t>(rowLength) * static_cast<std::size_t>(h)), mid(in.size());
    for (int y = 0; y < h; ++y)
        for (std::int64_t i = 0; i < rowLength; ++i)
            in[static_cast<std::size_t>(y * rowLength + i)] = finiteOrZero(src.row(y)[i]);
    const std::vector<double> kx = blurs(sigmaX) ? referenceKernel(sigmaX, w) : std::vector<double>{1.0};
    const std::vector<double> ky = blurs(sigmaY) ? referenceKernel(sigmaY, h) : std::vector<double>{1.0};
    const int rx = static_cast<int>(kx.size() / 2), ry = static_cast<int>(ky.size() / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < C; ++c) {
                const double* line = in.data() + y * rowLength + c;
                double s = 0;
                for (int i = std::max(-rx, -x); i <= std::min(rx, w - 1 - x); ++i)
                    s += kx[static_cast<std::size_t>(i + rx)] * line[std::int64_t{x + i} * C];
                mid[static_cast<std::size_t>(y * rowLength + std::int64_t{x} * C + c)] = s;
            }
    for (int y = 0; y < h; ++y)
        for (std::int64_t i = 0; i < rowLength; ++i) {
            const double* column = mid.data() + i;
            double s = 0;
            for (int j = std::max(-ry, -y); j <= std::min(ry, h - 1 - y); ++j)
                s += ky[static_cast<std::size_t>(j + ry)] * column[(y + j) * rowLength];
            dst.row(y)[i] = static_cast<float>(s);
        }
}

// The source as RGBA float rows to read in place, or null when it has to be
// decoded first (another format, straight alpha, sRGB values, or samples
// that are not finite).
const float* floatPixels(const ImageView& src) {
    if (src.format != PixelFormat::RGBA32F || src.alpha != AlphaType::Premultiplied ||
        src.transfer != Transfer::Linear || src.rowBytes % static_cast<std::int64_t>(sizeof(float)) != 0)
        return nullptr;
    std::atomic<bool> bad = false;
    const std::int64_t n = std::int64_t{src.width} * 4;
    base::parallelFor({0, src.height}, std::max<std::int64_t>(1, kChunkFloats / n), [&](base::IndexRange rows) {
        for (std::int64_t y = rows.begin; y < rows.end && !bad.load(std::memory_order_relaxed); ++y) {
            const float* p = reinterpret_cast<const float*>(src.row(static_cast<int>(y)));
            bool rowBad = false;
            for (std::int64_t i = 0; i < n; ++i) rowBad |= !std::isfinite(p[i]);
            if (rowBad) bad = true;
        }
    });
    return bad ? nullptr : reinterpret_cast<const float*>(src.pixels);
}

// The source decoded to linear premultiplied RGBA floats, non-finite
// channels as zero, rows packed.
void decode(const ImageView& src, float* out) {
    const std::int64_t n = std::int64_t{src.width} * 4;
    base::parallelFor({0, src.height}, std::max<std::int64_t>(1, kChunkFloats / n), [&](base::IndexRange rows) {
        for (std::int64_t y = rows.begin; y < rows.end; ++y) {
            float* o = out + y * n;
            for (int x = 0; x < src.width; ++x) {
                const Float4 v = src.at(x, static_cast<int>(y));
                o[4 * x + 0] = finiteOrZero(v.x);
                o[4 * x + 1] = finiteOrZero(v.y);
                o[4 * x + 2] = finiteOrZero(v.z);
                o[4 * x + 3] = finiteOrZero(v.w);
            }
        }
    });
}

void checkTarget(const ImageView& src, const float* dst, std::int64_t dstRowFloats) {
    OXLE_CHECK(dst != nullptr && dstRowFloats >= std::int64_t{src.width} * 4, "a blur target narrower than its source");
    const auto begin = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    const std::uintptr_t s0 = begin(src.pixels), s1 = s0 + static_cast<std::uintptr_t>(src.rowBytes * src.height);
    const std::uintptr_t d0 = begin(dst),
                         d1 = d0 + static_cast<std::uintptr_t>(dstRowFloats * src.height) * sizeof(float);
    OXLE_CHECK(d1 <= s0 || s1 <= d0, "a blur target overlapping its source");
}

}  // namespace

int blurRadius(double sigma) {
    if (!blurs(sigma)) return 0;
    return static_cast<int>(std::min(std::ceil(3 * sigma), double(kFarthestReach)));
}

void gaussianBlur(float* data, int width, int height, double sigma, std::vector<float>& scratch) {
    if (!blurs(sigma) || width <= 0 || height <= 0) return;
    const std::int64_t size = std::int64_t{width} * height;
    base::parallelFor({0, size}, kChunkFloats, [&](base::IndexRange r) {
        for (std::int64_t i = r.begin; i < r.end; ++i) data[i] = finiteOrZero(data[i]);
    });
    const Axis axis = axisFor(sigma);
    const std::array<std::size_t, 2> sizes = regionSizes<1>(width, height, axis, axis);
    if (scratch.size() < sizes[0] + sizes[1]) scratch.resize(sizes[0] + sizes[1]);
    const Plane plane{data, width, 0, 0, width, height};
    blurPlanes<1>(plane, plane, axis, axis, scratch.data());
}

void gaussianBlurReference(float* data, int width, int height, double sigma) {
    if (!blurs(sigma) || width <= 0 || height <= 0) return;
    const Plane plane{data, width, 0, 0, width, height};
    referencePlanes<1>(plane, plane, sigma, sigma);
}

void blurPicture(const ImageView& src, float* dst, std::int64_t dstRowFloats, double sigmaX, double sigmaY,
                 std::vector<float>& scratch) {
    if (!src) return;
    checkTarget(src, dst, dstRowFloats);
    const int w = src.width, h = src.height;
    const Plane out{dst, dstRowFloats, 0, 0, w, h};
    const Axis ax = axisFor(sigmaX), ay = axisFor(sigmaY);
    if (ax.sigma == 0 && ay.sigma == 0) {
        // Nothing to blur: the picture as it is, decoded where it has to be.
        if (src.format == PixelFormat::RGBA32F && src.alpha == AlphaType::Premultiplied &&
            src.transfer == Transfer::Linear) {
            for (int y = 0; y < h; ++y) std::memcpy(out.row(y), src.row(y), static_cast<std::size_t>(w) * 16);
        } else {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const Float4 v = src.at(x, y);
                    float* o = out.row(y) + std::int64_t{x} * 4;
                    o[0] = v.x, o[1] = v.y, o[2] = v.z, o[3] = v.w;
                }
        }
        return;
    }
    // A source that cannot be read in place is decoded into the front of
    // the scratch, before the regions of the steps.
    ConstPlane in{floatPixels(src), src.rowBytes / static_cast<std::int64_t>(sizeof(float)), 0, 0, w, h};
    const std::size_t reserved = in.data ? 0 : static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    const std::array<std::size_t, 2> sizes = regionSizes<4>(w, h, ax, ay);
    if (scratch.size() < reserved + sizes[0] + sizes[1]) scratch.resize(reserved + sizes[0] + sizes[1]);
    if (!in.data) {
        decode(src, scratch.data());
        in = {scratch.data(), std::int64_t{w} * 4, 0, 0, w, h};
    }
    blurPlanes<4>(in, out, ax, ay, scratch.data() + reserved);
}

void blurPictureReference(const ImageView& src, float* dst, std::int64_t dstRowFloats, double sigmaX, double sigmaY) {
    if (!src) return;
    checkTarget(src, dst, dstRowFloats);
    const int w = src.width, h = src.height;
    std::vector<float> decoded(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Float4 v = src.at(x, y);
            float* o = decoded.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 4;
            o[0] = v.x, o[1] = v.y, o[2] = v.z, o[3] = v.w;
        }
    const ConstPlane in{decoded.data(), std::int64_t{w} * 4, 0, 0, w, h};
    const Plane out{dst, dstRowFloats, 0, 0, w, h};
    if (!blurs(sigmaX) && !blurs(sigmaY)) {
        for (int y = 0; y < h; ++y) std::copy_n(in.row(y), std::int64_t{w} * 4, out.row(y));
        return;
    }
    referencePlanes<4>(in, out, sigmaX, sigmaY);
}

}  // namespace oxle::canvas
