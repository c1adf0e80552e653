#include "canvas/image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "canvas/curve_table.h"

namespace oxle::canvas {

namespace {

// 8-bit sRGB codes to linear light.
std::vector<float> srgbTable() {
    std::vector<float> t(256);
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = srgbDecode(static_cast<float>(c) / 255.0f);
    return t;
}

// Premultiplied 8-bit sRGB: entry [a][c] is the linear value of the code c
// under the alpha code a (it stands for c / a; codes above their alpha are
// clamped to it), premultiplied again. One look-up a channel undoes the
// premultiplication, decodes and premultiplies.
std::vector<float> premultipliedSrgbTable() {
    std::vector<float> t(256 * 256, 0.0f);
    for (int a = 1; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            const float encoded = static_cast<float>(std::min(c, a)) / static_cast<float>(a);
            t[static_cast<std::size_t>(a) * 256 + static_cast<std::size_t>(c)] =
                srgbDecode(encoded) * (static_cast<float>(a) / 255.0f);
        }
    return t;
}

constexpr float kByte = 1.0f / 255.0f;

// Every half float as a float.
const std::vector<float>& halfTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = gpu::halfToFloat(static_cast<std::uint16_t>(i));
        return t;
    }();
    return table;
}

struct TableData {
    std::vector<float> srgb = srgbTable();
    std::vector<float> premulSrgb = premultipliedSrgbTable();
};
struct Tables {
    const float* srgb;
    const float* premulSrgb;
    const float* half;
};

// Reads one texel of a format, alpha type and transfer as linear
// premultiplied floats. The kind is fixed at compile time so that a span of
// samples decodes without a branch per texel.
template <PixelFormat F, AlphaType A, Transfer T>
struct Decoder {
    static constexpr PixelFormat format = F;
    const Tables* tables;

    Float4 load(const std::byte* p) const {
        if constexpr (F == PixelFormat::RGBA32F || F == PixelFormat::RGBA16F) {
            Float4 c;
            if constexpr (F == PixelFormat::RGBA32F) {
                std::memcpy(&c, p, sizeof c);
            } else {
                std::uint16_t h[4];
                std::memcpy(h, p, sizeof h);
                const float* t = tables->half;
                c = {t[h[0]], t[h[1]], t[h[2]], t[h[3]]};
            }
            if constexpr (T == Transfer::Srgb) {
                if constexpr (A == AlphaType::Premultiplied) {
                    const float inv = c.w > 0 ? 1 / c.w : 0;
                    c = {srgbDecode(c.x * inv) * c.w, srgbDecode(c.y * inv) * c.w, srgbDecode(c.z * inv) * c.w, c.w};
                } else {
                    c = {srgbDecode(c.x), srgbDecode(c.y), srgbDecode(c.z), c.w};
                }
            }
            if constexpr (A == AlphaType::Straight) c = {c.x * c.w, c.y * c.w, c.z * c.w, c.w};
            return c;
        } else {
            constexpr int kR = F == PixelFormat::BGRA8 ? 2 : 0, kB = 2 - kR;
            const auto* u = reinterpret_cast<const std::uint8_t*>(p);
            const std::uint8_t r = u[kR], g = u[1], b = u[kB], a = u[3];
            const float alpha = a * kByte;
            if constexpr (T == Transfer::Srgb && A == AlphaType::Premultiplied) {
                const float* row = tables->premulSrgb + static_cast<std::size_t>(a) * 256;
                return {row[r], row[g], row[b], alpha};
            } else if constexpr (T == Transfer::Srgb) {
                const float* t = tables->srgb;
                return Float4{t[r], t[g], t[b], 1} * alpha;
            } else if constexpr (A == AlphaType::Premultiplied) {
                return {r * kByte, g * kByte, b * kByte, alpha};
            } else {
                return {r * kByte * alpha, g * kByte * alpha, b * kByte * alpha, alpha};
            }
        }
    }
};

template <PixelFormat F, AlphaType A, class Fn>
decltype(auto) byTransfer(const ImageView& v, const Tables& t, Fn&& fn) {
    if (v.transfer == Transfer::Srgb) return fn(Decoder<F, A, Transfer::Srgb>{&t});
    return fn(Decoder<F, A, Transfer::Linear>{&t});
}
template <PixelFormat F, class Fn>
decltype(auto) byAlpha(const ImageView& v, const Tables& t, Fn&& fn) {
    if (v.alpha == AlphaType::Straight) return byTransfer<F, AlphaType::Straight>(v, t, fn);
    return byTransfer<F, AlphaType::Premultiplied>(v, t, fn);
}
// Calls fn with the decoder of the view's kind.
template <class Fn>
decltype(auto) withDecoder(const ImageView& v, Fn&& fn) {
    static const TableData data;
    static const Tables tables{data.srgb.data(), data.premulSrgb.data(), halfTable().data()};
    switch (v.format) {
        case PixelFormat::RGBA16F: return byAlpha<PixelFormat::RGBA16F>(v, tables, fn);
        case PixelFormat::RGBA8: return byAlpha<PixelFormat::RGBA8>(v, tables, fn);
        case PixelFormat::BGRA8: return byAlpha<PixelFormat::BGRA8>(v, tables, fn);
        case PixelFormat::RGBA32F: break;
    }
    return byAlpha<PixelFormat::RGBA32F>(v, tables, fn);
}

// Tiles a texel index into [0, n); -1 for Decal outside the image.
int tileIndex(TileMode mode, std::int64_t i, int n) {
    switch (mode) {
        case TileMode::Clamp: return static_cast<int>(std::clamp<std::int64_t>(i, 0, n - 1));
        case TileMode::Repeat: return static_cast<int>(((i % n) + n) % n);
        case TileMode::Mirror: {
            const std::int64_t p = ((i % (2 * n)) + 2 * n) % (2 * n);
            return static_cast<int>(p < n ? p : 2 * n - 1 - p);
        }
        case TileMode::Decal: return i >= 0 && i < n ? static_cast<int>(i) : -1;
    }
    return -1;
}

// Keeps coordinates in a range where the integer casts below are defined.
constexpr double kCoordinateLimit = 1e15;

template <class D>
Float4 texel(const ImageView& v, const D& d, TileMode tx, TileMode ty, std::int64_t x, std::int64_t y) {
    const int ix = tileIndex(tx, x, v.width), iy = tileIndex(ty, y, v.height);
    if (ix < 0 || iy < 0) return {};
    return d.load(v.row(iy) + static_cast<std::int64_t>(ix) * bytesPerPixel(D::format));
}

template <class D>
Float4 sampleLevelWith(const D& d, const ImageView& v, FilterMode filter, TileMode tx, TileMode ty, double u,
                       double w) {
    if (filter == FilterMode::Nearest)
        return texel(v, d, tx, ty, static_cast<std::int64_t>(std::floor(u)), static_cast<std::int64_t>(std::floor(w)));
    const double fu = u - 0.5, fv = w - 0.5;
    const double x0 = std::floor(fu), y0 = std::floor(fv);
    const float ax = static_cast<float>(fu - x0), ay = static_cast<float>(fv - y0);
    const auto ix = static_cast<std::int64_t>(x0), iy = static_cast<std::int64_t>(y0);
    const Float4 a = texel(v, d, tx, ty, ix, iy), b = texel(v, d, tx, ty, ix + 1, iy);
    const Float4 c = texel(v, d, tx, ty, ix, iy + 1), e = texel(v, d, tx, ty, ix + 1, iy + 1);
    const Float4 top = a + (b - a) * ax, bottom = c + (e - c) * ax;
    return top + (bottom - top) * ay;
}

Float4 sampleLevel(const ImageView& v, FilterMode filter, TileMode tx, TileMode ty, double u, double w) {
    return withDecoder(v, [&](const auto& d) { return sampleLevelWith(d, v, filter, tx, ty, u, w); });
}

// A span of samples: texels of the image's interior are read directly, those
// at its edges through the tiling.
// Spans of at most this many samples along one texel row pair are blended
// from columns decoded once each.
constexpr int kRowSpan = 128;

// The rows ReusedRows keeps on a thread: each the decoded texels of some
// columns of a row, named by the bytes they came from and the scope they
// were decoded in (a scope's number is never used again).
struct KeptRow {
    const std::byte* from = nullptr;
    int count = 0;
    std::uint64_t scope = 0;
    std::array<Float4, kRowSpan + 1> texels;
};
struct RowStore {
    int depth = 0;
    std::uint64_t scope = 0;
    std::array<KeptRow, 32> rows;
};
thread_local std::unique_ptr<RowStore> tRows;

// Sample i of n along the row: the columns about u + du i mixed by where it
// falls between them.
void mixColumnsFrom(int from, const Float4* column, int count, int x0, double u, double du, int n, Float4* out) {
    for (int i = from; i < n; ++i) {
        const double fu = u + du * i - 0.5, fx = std::floor(fu);
        const int k = std::clamp(static_cast<int>(fx) - x0, 0, count - 2);
        const float ax = static_cast<float>(fu - fx);
        out[i] = column[k] + (column[k + 1] - column[k]) * ax;
    }
}

#if defined(__x86_64__)
// The same, the places of four samples at a time in double precision (the
// same operations, no fused multiply-adds) and each mix in one register.
[[gnu::target("avx2")]] void mixColumnsAvx2(const Float4* column, int count, int x0, double u, double du, int n,
                                            Float4* out) {
    const __m256d base = _mm256_set1_pd(u), step = _mm256_set1_pd(du), half = _mm256_set1_pd(0.5);
    const __m128i first = _mm_set1_epi32(x0), zero = _mm_setzero_si128(), last = _mm_set1_epi32(count - 2);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d at = _mm256_set_pd(i + 3, i + 2, i + 1, i);
        const __m256d fu = _mm256_sub_pd(_mm256_add_pd(base, _mm256_mul_pd(step, at)), half);
        const __m256d fx = _mm256_floor_pd(fu);
        const __m128i k = _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(_mm256_cvttpd_epi32(fx), first), zero), last);
        alignas(16) float ax[4];
        alignas(16) int ks[4];
        _mm_store_ps(ax, _mm256_cvtpd_ps(_mm256_sub_pd(fu, fx)));
        _mm_store_si128(reinterpret_cast<__m128i*>(ks), k);
        for (int j = 0; j < 4; ++j) {
            const __m128 a = _mm_loadu_ps(&column[ks[j]].x), b = _mm_loadu_ps(&column[ks[j] + 1].x);
            _mm_storeu_ps(&out[i + j].x, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(ax[j]))));
        }
    }
    // This ends in a jump into the plain loop's SSE code, and the compiler
    // leaves out the clearing of the registers' upper halves that it puts
    // before calls and returns. SSE code run while those halves are in use
    // costs about 0.1 microseconds a call on the machines measured: more than
    // mixing a span of 64 samples.
    _mm256_zeroupper();
    mixColumnsFrom(i, column, count, x0, u, du, n, out);
}
#endif

void mixColumns(const Float4* column, int count, int x0, double u, double du, int n, Float4* out) {
#if defined(__x86_64__)
    if (hasAvx2()) {
        mixColumnsAvx2(column, count, x0, u, du, n, out);
        return;
    }
#endif
    mixColumnsFrom(0, column, count, x0, u, du, n, out);
}

#if defined(__x86_64__)
// The columns of two rows of straight 8-bit sRGB texels (decoded footage),
// two texels a register: each channel's code read from the table, alpha as
// its code x kByte, the colour times alpha, and the rows mixed by ay. The
// same operations as the decoder's and the loop's, each value for value.
[[gnu::target("avx2")]] inline __m256 decodeSrgb8Pair(const std::byte* p, const float* table) {
    const __m256i codes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    const __m256 colour = _mm256_blend_ps(_mm256_i32gather_ps(table, codes, 4), _mm256_set1_ps(1.0f), 0x88);
    const __m256 alpha = _mm256_mul_ps(_mm256_cvtepi32_ps(codes), _mm256_set1_ps(kByte));
    return _mm256_mul_ps(colour, _mm256_shuffle_ps(alpha, alpha, _MM_SHUFFLE(3, 3, 3, 3)));
}

// `above`, when given, holds the first row's texels decoded already, and
// `below`, when given, receives the second row's (the two may be one array:
// each texel is read before it is written).
[[gnu::target("avx2")]] void srgb8ColumnsAvx2(const std::byte* r0, const std::byte* r1, int count, float ay,
                                              const float* table, const Float4* above, Float4* below, Float4* column) {
    const __m256 mix = _mm256_set1_ps(ay);
    int k = 0;
    for (; k + 2 <= count; k += 2) {
        const __m256 a = above ? _mm256_loadu_ps(&above[k].x) : decodeSrgb8Pair(r0 + 4 * k, table);
        const __m256 c = decodeSrgb8Pair(r1 + 4 * k, table);
        if (below) _mm256_storeu_ps(&below[k].x, c);
        _mm256_storeu_ps(&column[k].x, _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(c, a), mix)));
    }
    for (; k < count; ++k) {
        const auto* u0 = reinterpret_cast<const std::uint8_t*>(r0 + 4 * k);
        const auto* u1 = reinterpret_cast<const std::uint8_t*>(r1 + 4 * k);
        const Float4 a = above ? above[k] : Float4{table[u0[0]], table[u0[1]], table[u0[2]], 1} * (u0[3] * kByte);
        const Float4 c = Float4{table[u1[0]], table[u1[1]], table[u1[2]], 1} * (u1[3] * kByte);
        if (below) below[k] = c;
        column[k] = a + (c - a) * ay;
    }
}

// The row pair's columns, through the rows ReusedRows keeps on this thread
// when one lives: a slot for each 64 columns of the row (as a draw's chunks
// fall), holding the second row of the last pair decoded there. Its texels
// serve as the first row of the pair below when they came from the same
// bytes in the same scope.
void srgb8Columns(const std::byte* r0, const std::byte* r1, int x0, int count, float ay, const float* table,
                  Float4* column) {
    RowStore* store = tRows.get();
    if (!store || store->depth == 0) {
        srgb8ColumnsAvx2(r0, r1, count, ay, table, nullptr, nullptr, column);
        return;
    }
    KeptRow& slot = store->rows[static_cast<std::size_t>(x0 / 64) % store->rows.size()];
    const bool kept = slot.scope == store->scope && slot.from == r0 && slot.count == count;
    srgb8ColumnsAvx2(r0, r1, count, ay, table, kept ? slot.texels.data() : nullptr, slot.texels.data(), column);
    slot.from = r1;
    slot.count = count;
    slot.scope = store->scope;
}
#endif

// Bilinear samples along a horizontal line whose texels all lie inside the
// image: the two rows are decoded and blended into columns once, and each
// sample mixes two neighbouring columns. False when the span does not fit.
template <class D>
bool sampleRowPair(const D& d, const ImageView& v, double u, double w, double du, int n, Float4* out) {
    constexpr int bpp = bytesPerPixel(D::format);
    const double fv = w - 0.5, y0 = std::floor(fv);
    const double first = std::floor(std::min(u, u + du * (n - 1)) - 0.5);
    const double last = std::floor(std::max(u, u + du * (n - 1)) - 0.5) + 1;
    if (!(y0 >= 0 && y0 + 1 < v.height && first >= 0 && last < v.width && last - first < kRowSpan)) return false;
    const int x0 = static_cast<int>(first), count = static_cast<int>(last - first) + 1;
    const float ay = static_cast<float>(fv - y0);
    const std::byte* r0 = v.row(static_cast<int>(y0)) + static_cast<std::int64_t>(x0) * bpp;
    const std::byte* r1 = r0 + v.rowBytes;
    // Left unset (a Float4 array would be zeroed first); only the count
    // columns written here are read.
    alignas(Float4) std::byte columnBytes[sizeof(Float4) * (kRowSpan + 1)];
    Float4* const column = reinterpret_cast<Float4*>(columnBytes);
#if defined(__x86_64__)
    if constexpr (std::is_same_v<D, Decoder<PixelFormat::RGBA8, AlphaType::Straight, Transfer::Srgb>>) {
        if (hasAvx2()) {
            srgb8Columns(r0, r1, x0, count, ay, d.tables->srgb, column);
            mixColumns(column, count, x0, u, du, n, out);
            return true;
        }
    }
#endif
    for (int k = 0; k < count; ++k) {
        const Float4 a = d.load(r0 + k * bpp), c = d.load(r1 + k * bpp);
        column[k] = a + (c - a) * ay;
    }
    mixColumns(column, count, x0, u, du, n, out);
    return true;
}

template <class D>
void sampleSpanWith(const D& d, const ImageView& v, FilterMode filter, TileMode tx, TileMode ty, double u, double w,
                    double du, double dw, int n, Float4* out) {
    constexpr int bpp = bytesPerPixel(D::format);
    if (filter == FilterMode::Linear && dw == 0 && n > 1 && std::isfinite(u) && std::isfinite(w) && std::isfinite(du) &&
        sampleRowPair(d, v, u, w, du, n, out))
        return;
    for (int i = 0; i < n; ++i) {
        double su = u + du * i, sv = w + dw * i;
        if (!std::isfinite(su) || !std::isfinite(sv)) {
            out[i] = {};
            continue;
        }
        su = std::clamp(su, -kCoordinateLimit, kCoordinateLimit);
        sv = std::clamp(sv, -kCoordinateLimit, kCoordinateLimit);
        if (filter == FilterMode::Nearest) {
            const double fx = std::floor(su), fy = std::floor(sv);
            if (fx >= 0 && fy >= 0 && fx < v.width && fy < v.height) {
                out[i] = d.load(v.row(static_cast<int>(fy)) + static_cast<std::int64_t>(fx) * bpp);
                continue;
            }
        } else {
            const double fu = su - 0.5, fv = sv - 0.5;
            const double x0 = std::floor(fu), y0 = std::floor(fv);
            if (x0 >= 0 && y0 >= 0 && x0 + 1 < v.width && y0 + 1 < v.height) {
                const float ax = static_cast<float>(fu - x0), ay = static_cast<float>(fv - y0);
                const std::byte* r0 = v.row(static_cast<int>(y0)) + static_cast<std::int64_t>(x0) * bpp;
                const std::byte* r1 = r0 + v.rowBytes;
                const Float4 a = d.load(r0), b = d.load(r0 + bpp);
                const Float4 c = d.load(r1), e = d.load(r1 + bpp);
                const Float4 top = a + (b - a) * ax, bottom = c + (e - c) * ax;
                out[i] = top + (bottom - top) * ay;
                continue;
            }
        }
        out[i] = sampleLevelWith(d, v, filter, tx, ty, su, sv);
    }
}

ImageView levelView(const Image& image, int level) {
    if (level <= 0 || !image.levels) return image.base;
    return (*image.levels)[static_cast<std::size_t>(level - 1)].view();
}

// The most taps of one anisotropic sample.
constexpr int kMaxAnisotropy = 16;

}  // namespace

Float4 ImageView::at(int x, int y) const {
    const std::byte* p = row(y) + static_cast<std::int64_t>(x) * bytesPerPixel(format);
    return withDecoder(*this, [&](const auto& d) { return d.load(p); });
}

ImageView viewOf(const gpu::Texture& texture) {
    if (!texture) return {};
    ImageView v{reinterpret_cast<const std::byte*>(texture.data()), static_cast<int>(texture.width()),
                static_cast<int>(texture.height()), static_cast<std::int64_t>(texture.rowPitch())};
    switch (texture.format()) {
        case gpu::TextureFormat::RGBA32Float: v.format = PixelFormat::RGBA32F; break;
        case gpu::TextureFormat::RGBA16Float: v.format = PixelFormat::RGBA16F; break;
        case gpu::TextureFormat::RGBA8Unorm: v.format = PixelFormat::RGBA8; break;
        case gpu::TextureFormat::BGRA8Unorm: v.format = PixelFormat::BGRA8; break;
        default: return {};
    }
    if (v.format == PixelFormat::RGBA8 || v.format == PixelFormat::BGRA8) v.transfer = Transfer::Srgb;
    return v;
}

Image imageOf(ImageView view) { return {view, nullptr, {}}; }

Image imageOf(const gpu::Image& image) {
    if (!image) return {};
    ImageView v = viewOf(image.texture);
    if (!v) return {};
    // The colour type says how the bytes are laid out; it must agree with
    // the texture's own texel size.
    PixelFormat format = PixelFormat::RGBA8;
    switch (image.colorType) {
        case gpu::ColorType::RGBA8888: format = PixelFormat::RGBA8; break;
        case gpu::ColorType::BGRA8888: format = PixelFormat::BGRA8; break;
        case gpu::ColorType::RGBA_F16: format = PixelFormat::RGBA16F; break;
        case gpu::ColorType::RGBA_F32: format = PixelFormat::RGBA32F; break;
        case gpu::ColorType::R16G16B16A16_unorm: return {};
    }
    if (bytesPerPixel(format) != bytesPerPixel(v.format)) return {};
    v.format = format;
    v.alpha = image.premultiplied ? AlphaType::Premultiplied : AlphaType::Straight;
    const bool srgb = image.colorSpace && image.colorSpace->transfer == gpu::ColorSpace::Transfer::Srgb;
    v.transfer = srgb ? Transfer::Srgb : Transfer::Linear;
    return {v, nullptr, image.texture};
}

Image withMipmaps(const Image& source) {
    Image image = source;
    image.levels.reset();
    const ImageView& view = source.base;
    if (!view) return image;
    auto levels = std::make_shared<std::vector<Bitmap>>();
    ImageView prev = view;
    while (prev.width > 1 || prev.height > 1) {
        Bitmap next(std::max(1, prev.width / 2), std::max(1, prev.height / 2));
        for (int y = 0; y < next.height; ++y) {
            float* out = next.row(y);
            const int y0 = std::min(2 * y, prev.height - 1), y1 = std::min(2 * y + 1, prev.height - 1);
            for (int x = 0; x < next.width; ++x) {
                const int x0 = std::min(2 * x, prev.width - 1), x1 = std::min(2 * x + 1, prev.width - 1);
                const Float4 s = (prev.at(x0, y0) + prev.at(x1, y0) + prev.at(x0, y1) + prev.at(x1, y1)) * 0.25f;
                out[4 * x] = s.x;
                out[4 * x + 1] = s.y;
                out[4 * x + 2] = s.z;
                out[4 * x + 3] = s.w;
            }
        }
        levels->push_back(std::move(next));
        prev = levels->back().view();
    }
    image.levels = std::move(levels);
    return image;
}

Float4 sampleImage(const Image& image, const Sampling& sampling, TileMode tx, TileMode ty, double u, double v,
                   double lod) {
    if (!image.base || !std::isfinite(u) || !std::isfinite(v)) return {};
    u = std::clamp(u, -kCoordinateLimit, kCoordinateLimit);
    v = std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
    const int levelCount = image.levels ? static_cast<int>(image.levels->size()) : 0;
    if (sampling.mipmap == MipmapMode::None || levelCount == 0 || !(lod > 0))
        return sampleLevel(image.base, sampling.filter, tx, ty, u, v);
    lod = std::min(lod, static_cast<double>(levelCount));
    auto at = [&](int level) {
        const ImageView view = levelView(image, level);
        const double sx = static_cast<double>(view.width) / image.base.width;
        const double sy = static_cast<double>(view.height) / image.base.height;
        return sampleLevel(view, sampling.filter, tx, ty, u * sx, v * sy);
    };
    if (sampling.mipmap == MipmapMode::Nearest) return at(static_cast<int>(std::lround(lod)));
    const int l0 = static_cast<int>(std::floor(lod));
    const float f = static_cast<float>(lod - l0);
    const Float4 a = at(l0);
    if (f == 0 || l0 >= levelCount) return a;
    return a + (at(l0 + 1) - a) * f;
}

void sampleSpan(const Image& image, const Sampling& sampling, TileMode tx, TileMode ty, double u, double v, double du,
                double dv, int n, Float4* out) {
    const ImageView& b = image.base;
    if (!b) {
        std::fill(out, out + n, Float4{});
        return;
    }
    withDecoder(b, [&](const auto& d) { sampleSpanWith(d, b, sampling.filter, tx, ty, u, v, du, dv, n, out); });
}

ReusedRows::ReusedRows() {
    if (!tRows) tRows = std::make_unique<RowStore>();
    ++tRows->depth;
    ++tRows->scope;
}

ReusedRows::~ReusedRows() {
    --tRows->depth;
    ++tRows->scope;
}

Float4 sampleFootprint(const Image& image, const Sampling& sampling, TileMode tx, TileMode ty, double u, double v,
                       const Footprint& f) {
    if (sampling.mipmap == MipmapMode::None) return sampleImage(image, sampling, tx, ty, u, v, 0);
    const double lx = std::hypot(f.dux, f.dvx), ly = std::hypot(f.duy, f.dvy);
    const double major = std::max(lx, ly), minor = std::min(lx, ly);
    auto lodOf = [](double s) { return s > 0 && std::isfinite(s) ? std::log2(s) : 0.0; };
    const int most = std::clamp(sampling.maxAnisotropy, 1, kMaxAnisotropy);
    if (most <= 1 || !(minor > 0) || !std::isfinite(major) || major <= minor * 1.0001)
        return sampleImage(image, sampling, tx, ty, u, v, lodOf(major));
    const int taps = std::min(most, static_cast<int>(std::ceil(major / minor)));
    // Each tap covers an equal part of the longer axis; the level follows
    // what one tap covers, never finer than the shorter axis asks.
    const double lod = lodOf(std::max(major / taps, minor));
    const double ax = lx >= ly ? f.dux : f.duy, ay = lx >= ly ? f.dvx : f.dvy;
    Float4 sum;
    for (int i = 0; i < taps; ++i) {
        const double t = (i + 0.5) / taps - 0.5;
        sum = sum + sampleImage(image, sampling, tx, ty, u + ax * t, v + ay * t, lod);
    }
    return sum * (1.0f / static_cast<float>(taps));
}

}  // namespace oxle::canvas
