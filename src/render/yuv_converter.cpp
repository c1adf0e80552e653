#include "render/yuv_converter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>
#include <type_traits>

#include "base/check.h"
#include "canvas/curve_table.h"
#include "gpu/kernel.h"

namespace oxle::render {
namespace {

constexpr std::string_view kLabel8 = "yuv to rgba8";
constexpr std::string_view kLabel16 = "yuv to rgba16f";
constexpr std::uint32_t kGroup = 16;  // workgroups of 16 x 16 pixels
constexpr gpu::UInt3 kGroupSize{kGroup, kGroup, 1};
// The chroma rows one block reads at most: its rows' taps, which span a
// block's rows (chroma is never larger than the picture) and three more.
constexpr std::int64_t kChromaRows = kGroup + 4;
// The bindings the kernels keep, as the shader declares them.
constexpr std::string_view kBindings =
    "0 P: uniform YuvParams, 1 y: texture_2d<u32>, 2 cb: texture_2d<u32>, 3 cr: texture_2d<u32>, "
    "4 a: texture_2d<u32>, 5 out: texture_storage_2d<OUT_FORMAT, write>";
// More different plane textures than this empty the cache.
constexpr std::size_t kMaxPlaneTextures = 16;
constexpr std::uint64_t kOutputUsage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst |
                                       gpu::TextureUsage::TextureBinding | gpu::TextureUsage::StorageBinding;

int chromaSize(int n, int shift) { return (n + (1 << shift) - 1) >> shift; }

// The Mitchell-Netravali cubic with B = 0.
float cubic(float x, float c) {
    if (x < 1) return ((12 - 6 * c) * x * x * x + (-18 + 6 * c) * x * x + 6) / 6;
    if (x < 2) return (-6 * c * x * x * x + 30 * c * x * x - 48 * c * x + 24 * c) / 6;
    return 0;
}

// std::floor on the tap positions, without the library call: positions are
// whole-number exact in floats up to 2^22; larger or non-finite ones (never
// from a real picture) take std::floor. Equal values (-0 comes back +0, which
// is equal and gives the same taps).
float floorOf(float v) {
    if (!(std::abs(v) < 4194304.0f)) return std::floor(v);
    const auto t = static_cast<float>(static_cast<std::int32_t>(v));
    return t > v ? t - 1 : t;
}

// The four chroma taps of one output column or row, floor(pos) - 1 ..
// floor(pos) + 2, their indices clamped to the plane. Left unset until
// tapsAt fills them: a block holds one for each of its columns and rows.
struct Taps {
    std::array<std::int64_t, 4> at;
    std::array<float, 4> weight;
};

// The chroma position of output column or row `out`.
float tapPosition(std::uint32_t out, std::uint32_t size, std::uint32_t csize, float site) {
    return (static_cast<float>(out) + 1 - site) * (static_cast<float>(csize) / static_cast<float>(size)) - 0.5f;
}

void setTapIndices(Taps& t, float base, std::int64_t planeSize) {
    std::array<std::int64_t, 4> at;
    for (std::size_t i = 0; i < 4; ++i)
        at[i] = std::clamp<std::int64_t>(static_cast<std::int64_t>(base) - 1 + static_cast<std::int64_t>(i), 0,
                                         planeSize - 1);
#if defined(__x86_64__)
    // Two indices a register, put together in registers: the compiler's own
    // pairing stores them one by one and reads the pair back, which waits
    // for the stores.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&t.at[0]), _mm_set_epi64x(at[1], at[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&t.at[2]), _mm_set_epi64x(at[3], at[2]));
#else
    t.at = at;
#endif
}

Taps tapsAt(std::uint32_t out, std::uint32_t size, std::uint32_t csize, std::uint32_t shift, float site,
            std::uint32_t upsample, float c, std::int64_t planeSize) {
    const float pos = tapPosition(out, size, csize, site);
    const float base = floorOf(pos);
    const float f = pos - base;
    Taps t;
    setTapIndices(t, base, planeSize);
    t.weight = {};
    if (shift == 0) {
        t.weight[1] = 1;
    } else if (upsample == 0) {
        t.weight[f >= 0.5f ? 2 : 1] = 1;
    } else if (upsample == 1) {
        t.weight[1] = 1 - f;
        t.weight[2] = f;
    } else {
        t.weight = {cubic(1 + f, c), cubic(f, c), cubic(1 - f, c), cubic(2 - f, c)};
        const float sum = t.weight[0] + t.weight[1] + t.weight[2] + t.weight[3];
        for (float& w : t.weight) w /= sum;
    }
    return t;
}

// tapsAt for the columns or rows of one block: the weights of the last two
// fractions are kept (4:2:0 chroma alternates between two), the same values
// tapsAt works out.
struct TapsMaker {
    TapsMaker(std::uint32_t size_, std::uint32_t csize_, std::uint32_t shift_, std::uint32_t upsample_, float site_,
              float c_, std::int64_t planeSize_)
        : size(size_), csize(csize_), shift(shift_), upsample(upsample_), site(site_), c(c_), planeSize(planeSize_) {}
    std::uint32_t size, csize, shift, upsample;
    float site, c;
    std::int64_t planeSize;
    float fraction[2] = {-1, -1};
    std::array<float, 4> weights[2] = {};
    int next = 0;

    Taps at(std::uint32_t out) {
        const float pos = tapPosition(out, size, csize, site);
        const float base = floorOf(pos);
        const float f = pos - base;
        for (int k = 0; k < 2; ++k) {
            if (fraction[k] != f) continue;
            Taps t;
            setTapIndices(t, base, planeSize);
            t.weight = weights[k];
            return t;
        }
        const Taps t = tapsAt(out, size, csize, shift, site, upsample, c, planeSize);
        fraction[next] = f;
        weights[next] = t.weight;
        next ^= 1;
        return t;
    }
};

// A unorm byte as the device stores one (gpu::encodeTexel): NaN and values
// at or below 0 give 0, values from 1 up 255, others v x 255 rounded half away
// from zero (the difference to the whole part is exact in floats).
std::uint8_t unorm8(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    const float x = v * 255.0f;
    const auto whole = static_cast<std::uint32_t>(x);
    return static_cast<std::uint8_t>(whole + (x - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

float dot3(const float* row, float y, float u, float v) {
    return std::clamp(row[0] * y + row[1] * u + row[2] * v, 0.0f, 1.0f);
}

#if defined(__x86_64__)
// dot3 and unorm8 on eight pixels, in the same steps and order (a value
// clamped to 0 .. 1 needs no case of its own: 1 x 255 is 255 exactly).
[[gnu::target("avx2")]] __m256i unorm8Avx2(__m256 v) {
    const __m256 x = _mm256_mul_ps(v, _mm256_set1_ps(255.0f));
    const __m256i whole = _mm256_cvttps_epi32(x);
    const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(x, _mm256_cvtepi32_ps(whole)), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
    return _mm256_sub_epi32(whole, _mm256_castps_si256(up));  // the mask is -1 where it rounds up
}

[[gnu::target("avx2")]] __m256 dot3Avx2(const float* row, __m256 y, __m256 u, __m256 v) {
    const __m256 sum =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(row[0]), y), _mm256_mul_ps(_mm256_set1_ps(row[1]), u)),
                      _mm256_mul_ps(_mm256_set1_ps(row[2]), v));
    return _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// The chroma samples one block's row reads at most, as floats.
constexpr std::int64_t kAcrossSpan = 32;

// One chroma row filtered across the first columns of a block, eight at a
// time: `samples` holds the row from the block's first tap on, `at` and
// `weight` the taps by tap and column (b x kGroup + i). The same products
// summed in the same order as the one-column loop (a tap of weight 0 adds
// +0, which changes no sum); the count done, a multiple of eight.
[[gnu::target("avx2")]] std::uint32_t acrossRowAvx2(const float* samples, const std::int32_t* at, const float* weight,
                                                    std::uint32_t n, float* out) {
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 sum = _mm256_setzero_ps();
        for (std::uint32_t b = 0; b < 4; ++b) {
            const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + b * kGroup + i));
            const __m256 w = _mm256_loadu_ps(weight + b * kGroup + i);
            sum = _mm256_add_ps(sum, _mm256_mul_ps(w, _mm256_i32gather_ps(samples, k, 4)));
        }
        _mm256_storeu_ps(out + i, sum);
    }
    return i;
}

// The same where each eight columns' taps lie within eight samples of the
// row: `window` (by eight columns) is where they start, counted like `at`
// from `row`. The eight samples are read and converted at once, and each
// tap is picked out of them by a permute: the same values a gather reads.
template <class Sample>
[[gnu::target("avx2")]] std::uint32_t acrossWindowsAvx2(const Sample* row, const std::int32_t* at, const float* weight,
                                                        const std::int32_t* window, std::uint32_t n, float* out) {
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::int32_t from = window[i / 8];
        const __m256i codes =
            sizeof(Sample) == 1 ? _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + from)))
                                : _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from)));
        const __m256 samples = _mm256_cvtepi32_ps(codes);
        const __m256i start = _mm256_set1_epi32(from);
        __m256 sum = _mm256_setzero_ps();
        for (std::uint32_t b = 0; b < 4; ++b) {
            const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + b * kGroup + i));
            const __m256 w = _mm256_loadu_ps(weight + b * kGroup + i);
            const __m256 tap = _mm256_permutevar8x32_ps(samples, _mm256_sub_epi32(k, start));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(w, tap));
        }
        _mm256_storeu_ps(out + i, sum);
    }
    return i;
}

// The first pixels of an opaque 8-bit row, eight at a time, from the luma
// and the chroma filtered across (`u`, `v` by chroma row and column); the
// count done, a multiple of eight.
[[gnu::target("avx2")]] std::uint32_t opaqueRowAvx2(const YuvParams& p, const std::uint8_t* luma, const float* u,
                                                    const float* v, std::size_t rowStride, const float* weights,
                                                    const std::int64_t* at, std::uint32_t n, std::uint8_t* out) {
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 su = _mm256_setzero_ps(), sv = _mm256_setzero_ps();
        for (int a = 0; a < 4; ++a) {
            if (weights[a] == 0) continue;
            const __m256 w = _mm256_set1_ps(weights[a]);
            const std::size_t r = static_cast<std::size_t>(at[a]) * rowStride + i;
            su = _mm256_add_ps(su, _mm256_mul_ps(w, _mm256_loadu_ps(u + r)));
            sv = _mm256_add_ps(sv, _mm256_mul_ps(w, _mm256_loadu_ps(v + r)));
        }
        const __m256i codes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + i)));
        const __m256 yn =
            _mm256_div_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(codes), _mm256_set1_ps(p.ymin)), _mm256_set1_ps(p.yrange));
        const __m256 cmid = _mm256_set1_ps(p.cmid), crange = _mm256_set1_ps(p.crange);
        const __m256 un = _mm256_div_ps(_mm256_sub_ps(su, cmid), crange);
        const __m256 vn = _mm256_div_ps(_mm256_sub_ps(sv, cmid), crange);
        const __m256i r = unorm8Avx2(dot3Avx2(p.r, yn, un, vn));
        const __m256i g = unorm8Avx2(dot3Avx2(p.g, yn, un, vn));
        const __m256i b = unorm8Avx2(dot3Avx2(p.b, yn, un, vn));
        const __m256i rgba = _mm256_or_si256(
            _mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
            _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), rgba);
    }
    return i;
}
#endif

// One 16 x 16 block of the picture. The taps of its columns and rows are
// worked out once, in workgroup memory, and the chroma is filtered across
// its rows before it is filtered down.
template <bool Deep>
void convertBlock(const gpu::Workgroup& wg) {
    using Sample = std::conditional_t<Deep, std::uint16_t, std::uint8_t>;
    constexpr gpu::TextureFormat kIn = Deep ? gpu::TextureFormat::R16Uint : gpu::TextureFormat::R8Uint;
    constexpr gpu::TextureFormat kOut = Deep ? gpu::TextureFormat::RGBA16Float : gpu::TextureFormat::RGBA8Unorm;
    OXLE_CHECK(wg.group().bytes(0).size() >= sizeof(YuvParams), "yuv kernel: parameter block too small");
    const YuvParams& p = *wg.buffer<const YuvParams>(0);
    const gpu::Texture& yp = wg.texture(1);
    const gpu::Texture& cb = wg.texture(2);
    const gpu::Texture& cr = wg.texture(3);
    const gpu::Texture& ap = wg.texture(4);
    const gpu::Texture& out = wg.texture(5);
    OXLE_CHECK(yp && cb && cr && ap && out, "yuv kernel: a binding is missing");
    OXLE_CHECK(yp.format() == kIn && cb.format() == kIn && cr.format() == kIn && out.format() == kOut,
               "yuv kernel: plane or output format does not match the kernel");
    OXLE_CHECK(cb.width() == cr.width() && cb.height() == cr.height(), "yuv kernel: chroma planes differ in size");
    const bool alpha = p.alpha != 0;
    OXLE_CHECK(!alpha || ap.format() == kIn, "yuv kernel: alpha plane format does not match the kernel");
    if (p.size[0] == 0 || p.size[1] == 0 || p.csize[0] == 0 || p.csize[1] == 0) return;

    // Invocations outside the picture, or outside a texture smaller than it,
    // do nothing.
    std::uint32_t width = std::min({p.size[0], yp.width(), out.width()});
    std::uint32_t height = std::min({p.size[1], yp.height(), out.height()});
    if (alpha) {
        width = std::min(width, ap.width());
        height = std::min(height, ap.height());
    }
    const std::uint32_t x0 = wg.id.x * kGroup;
    const std::uint32_t y0 = wg.id.y * kGroup;
    if (x0 >= width || y0 >= height) return;
    const std::uint32_t nx = std::min(kGroup, width - x0);
    const std::uint32_t ny = std::min(kGroup, height - y0);

    std::array<Taps, kGroup> columns;
    std::array<Taps, kGroup> rows;
    TapsMaker across(p.size[0], p.csize[0], p.shift[0], p.upsample, p.sitex, p.cubicC, cb.width());
    TapsMaker down(p.size[1], p.csize[1], p.shift[1], p.upsample, p.sitey, p.cubicC, cb.height());
    for (std::uint32_t i = 0; i < nx; ++i) columns[i] = across.at(x0 + i);
    for (std::uint32_t i = 0; i < ny; ++i) rows[i] = down.at(y0 + i);
    const std::size_t outBytes = static_cast<std::size_t>(gpu::bytesPerTexel(kOut));
    // The planes' rows by address, read once for the block.
    const auto rowsOf = [](const gpu::Texture& t) {
        return std::pair<const std::byte*, std::size_t>{t.data(), t.rowPitch()};
    };
    const auto [lumaBase, lumaPitch] = rowsOf(yp);
    const auto [cbBase, cbPitch] = rowsOf(cb);
    const auto [crBase, crPitch] = rowsOf(cr);
    const auto [alphaBase, alphaPitch] = rowsOf(alpha ? ap : yp);
    std::byte* const outBase = out.data();
    const std::size_t outPitch = out.rowPitch();
    const auto sampleRow = [](const std::byte* base, std::size_t pitch, std::int64_t y) {
        return reinterpret_cast<const Sample*>(base + static_cast<std::size_t>(y) * pitch);
    };
    // The chroma filtered across first, once for each chroma row the block
    // reads and each of its columns; each pixel then filters those down.
    const std::int64_t firstRow = rows[0].at[0];
    std::int64_t lastRow = firstRow;
    for (std::uint32_t j = 0; j < ny; ++j) lastRow = std::max(lastRow, rows[j].at[3]);
    // Chroma planes larger than the picture (only a hand-made parameter
    // block has them) are filtered pixel by pixel instead.
    const bool direct = lastRow - firstRow >= kChromaRows;
    struct Chroma {
        float u = 0, v = 0;
    };
    // By chroma row (from firstRow) and column of the block.
    std::array<float, kChromaRows * kGroup> acrossU, acrossV;
#if defined(__x86_64__)
    // The taps across by tap and column, from the block's first tap on.
    std::int64_t lo = columns[0].at[0], hi = lo;
    for (std::uint32_t i = 0; i < nx; ++i)
        for (int b = 0; b < 4; ++b) {
            lo = std::min(lo, columns[i].at[b]);
            hi = std::max(hi, columns[i].at[b]);
        }
    const bool wideAcross = !direct && nx >= 8 && hi - lo < kAcrossSpan && canvas::hasAvx2();
    // Filled for the block's columns, and read only there.
    std::array<std::int32_t, 4 * kGroup> acrossAt;
    std::array<float, 4 * kGroup> acrossWeight;
    std::array<std::int32_t, kGroup / 8> acrossWindow{};
    // Whether every eight columns' taps lie within eight samples that the
    // row holds (at 2:1 they span seven; the plane's last columns may not).
    bool windows = wideAcross;
    if (wideAcross) {
        for (std::uint32_t i = 0; i < nx; ++i)
            for (std::uint32_t b = 0; b < 4; ++b) {
                acrossAt[b * kGroup + i] = static_cast<std::int32_t>(columns[i].at[b] - lo);
                acrossWeight[b * kGroup + i] = columns[i].weight[b];
            }
        for (std::uint32_t e = 0; e + 8 <= nx; e += 8) {
            std::int32_t first = acrossAt[e], last = first;
            for (std::uint32_t b = 0; b < 4; ++b)
                for (std::uint32_t i = e; i < e + 8; ++i) {
                    first = std::min(first, acrossAt[b * kGroup + i]);
                    last = std::max(last, acrossAt[b * kGroup + i]);
                }
            acrossWindow[e / 8] = first;
            windows = windows && last - first < 8 && lo + first + 8 <= static_cast<std::int64_t>(cb.width());
        }
    }
#endif
    for (std::int64_t r = firstRow; r <= lastRow && !direct; ++r) {
        const Sample* cbRow = sampleRow(cbBase, cbPitch, r);
        const Sample* crRow = sampleRow(crBase, crPitch, r);
        std::uint32_t first = 0;
#if defined(__x86_64__)
        if (windows) {
            const std::size_t row = static_cast<std::size_t>(r - firstRow) * kGroup;
            first = acrossWindowsAvx2(cbRow + lo, acrossAt.data(), acrossWeight.data(), acrossWindow.data(), nx,
                                      acrossU.data() + row);
            acrossWindowsAvx2(crRow + lo, acrossAt.data(), acrossWeight.data(), acrossWindow.data(), nx,
                              acrossV.data() + row);
        } else if (wideAcross) {
            std::array<float, kAcrossSpan> su, sv;
            for (std::int64_t k = lo; k <= hi; ++k) {
                su[static_cast<std::size_t>(k - lo)] = static_cast<float>(cbRow[k]);
                sv[static_cast<std::size_t>(k - lo)] = static_cast<float>(crRow[k]);
            }
            const std::size_t row = static_cast<std::size_t>(r - firstRow) * kGroup;
            first = acrossRowAvx2(su.data(), acrossAt.data(), acrossWeight.data(), nx, acrossU.data() + row);
            acrossRowAvx2(sv.data(), acrossAt.data(), acrossWeight.data(), nx, acrossV.data() + row);
        }
#endif
        for (std::uint32_t i = first; i < nx; ++i) {
            const Taps& tx = columns[i];
            Chroma c;
            for (int b = 0; b < 4; ++b) {
                if (tx.weight[b] == 0) continue;
                c.u += tx.weight[b] * static_cast<float>(cbRow[tx.at[b]]);
                c.v += tx.weight[b] * static_cast<float>(crRow[tx.at[b]]);
            }
            const std::size_t k = static_cast<std::size_t>(r - firstRow) * kGroup + i;
            acrossU[k] = c.u;
            acrossV[k] = c.v;
        }
    }
#if defined(__x86_64__)
    // Opaque 8-bit rows eight pixels at a time (every decoded video frame).
    const bool wide = !Deep && !alpha && !direct && canvas::hasAvx2();
#endif
    for (std::uint32_t j = 0; j < ny; ++j) {
        const std::uint32_t y = y0 + j;
        const Taps& ty = rows[j];
        const Sample* luma = sampleRow(lumaBase, lumaPitch, y);
        const Sample* alphaRow = alpha ? sampleRow(alphaBase, alphaPitch, y) : nullptr;
        std::byte* dst = outBase + static_cast<std::size_t>(y) * outPitch;
        std::uint32_t first = 0;
#if defined(__x86_64__)
        if constexpr (!Deep) {
            if (wide) {
                std::array<std::int64_t, 4> at{};
                for (int a = 0; a < 4; ++a) at[static_cast<std::size_t>(a)] = ty.at[a] - firstRow;
                first = opaqueRowAvx2(p, luma + x0, acrossU.data(), acrossV.data(), kGroup, ty.weight.data(), at.data(),
                                      nx, reinterpret_cast<std::uint8_t*>(dst + x0 * outBytes));
            }
        }
#endif
        for (std::uint32_t i = first; i < nx; ++i) {
            const std::uint32_t x = x0 + i;
            float u = 0, v = 0;
            for (int a = 0; a < 4; ++a) {
                if (ty.weight[a] == 0) continue;
                Chroma c;
                if (direct) {
                    const Taps& tx = columns[i];
                    const Sample* cbRow = sampleRow(cbBase, cbPitch, ty.at[a]);
                    const Sample* crRow = sampleRow(crBase, crPitch, ty.at[a]);
                    for (int b = 0; b < 4; ++b) {
                        if (tx.weight[b] == 0) continue;
                        c.u += tx.weight[b] * static_cast<float>(cbRow[tx.at[b]]);
                        c.v += tx.weight[b] * static_cast<float>(crRow[tx.at[b]]);
                    }
                } else {
                    const std::size_t k = static_cast<std::size_t>(ty.at[a] - firstRow) * kGroup + i;
                    c = {acrossU[k], acrossV[k]};
                }
                u += ty.weight[a] * c.u;
                v += ty.weight[a] * c.v;
            }
            const float yn = (static_cast<float>(luma[x]) - p.ymin) / p.yrange;
            const float un = (u - p.cmid) / p.crange;
            const float vn = (v - p.cmid) / p.crange;
            const float an = alpha ? std::clamp(static_cast<float>(alphaRow[x]) / p.amax, 0.0f, 1.0f) : 1.0f;
            const gpu::Float4 rgba{dot3(p.r, yn, un, vn), dot3(p.g, yn, un, vn), dot3(p.b, yn, un, vn), an};
            if constexpr (Deep) {
                gpu::encodeTexel(kOut, rgba, dst + x * outBytes);
            } else {
                std::byte* t = dst + x * outBytes;
                t[0] = std::byte{unorm8(rgba.x)};
                t[1] = std::byte{unorm8(rgba.y)};
                t[2] = std::byte{unorm8(rgba.z)};
                t[3] = std::byte{unorm8(rgba.w)};
            }
        }
    }
}

// One function for both kernels; the label picks the sample and output
// formats.
void registerKernels() {
    static const bool registered = [] {
        gpu::registerKernel({std::string(kLabel8), kGroupSize, convertBlock<false>});
        gpu::registerKernel({std::string(kLabel16), kGroupSize, convertBlock<true>});
        return true;
    }();
    (void)registered;
}

}  // namespace

YuvConverter::YuvConverter(gpu::Context& context) : context_(context) {
    params_ = context_.device().createBuffer(
        {"yuv parameters", sizeof(YuvParams), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    noAlpha_ = gpu::createTexture(context_, 1, 1, gpu::TextureFormat::R8Uint,
                                  gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding, "yuv: no alpha");
}

const gpu::ComputePipeline* YuvConverter::kernel(bool deep) {
    const std::size_t i = deep ? 1 : 0;
    if (!tried_[i]) {
        tried_[i] = true;
        registerKernels();
        auto k = std::make_unique<gpu::ComputeKernel>(context_, kBindings, deep ? kLabel16 : kLabel8);
        if (k->pipeline && k->pipeline.valid()) kernels_[i] = std::move(k);
    }
    return kernels_[i] ? &kernels_[i]->pipeline : nullptr;
}

bool YuvConverter::valid() { return kernel(false) && kernel(true); }

gpu::Texture YuvConverter::planeTexture(int plane, int width, int height, gpu::TextureFormat format) {
    const PlaneKey key{plane, width, height, format};
    if (auto it = planes_.find(key); it != planes_.end()) return it->second;
    if (planes_.size() > kMaxPlaneTextures) planes_.clear();
    gpu::Texture t = gpu::createTexture(context_, width, height, format,
                                        gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding, "yuv plane");
    if (t) planes_.emplace(key, t);
    return t;
}

YuvParams YuvConverter::parameters(const media::YuvPlanes& planes) const {
    YuvParams p;
    const int shiftW = std::clamp(planes.shiftW, 0, 1);
    const int shiftH = std::clamp(planes.shiftH, 0, 1);
    p.size[0] = static_cast<std::uint32_t>(std::max(planes.width, 0));
    p.size[1] = static_cast<std::uint32_t>(std::max(planes.height, 0));
    p.csize[0] = static_cast<std::uint32_t>(chromaSize(std::max(planes.width, 0), shiftW));
    p.csize[1] = static_cast<std::uint32_t>(chromaSize(std::max(planes.height, 0), shiftH));
    p.shift[0] = static_cast<std::uint32_t>(shiftW);
    p.shift[1] = static_cast<std::uint32_t>(shiftH);
    p.alpha = planes.alpha ? 1 : 0;
    p.upsample = static_cast<std::uint32_t>(std::max(upsample, 0));
    const int depth = std::clamp(planes.bitDepth, 8, 16);
    const float top = std::ldexp(1.0f, depth) - 1;
    const float unit = std::ldexp(1.0f, depth - 8);  // one 8-bit code at this depth
    if (planes.fullRange) {
        p.ymin = 0;
        p.yrange = top;
        p.cmid = std::ldexp(1.0f, depth - 1);
        p.crange = top;
    } else {
        p.ymin = 16 * unit;
        p.yrange = 219 * unit;
        p.cmid = 128 * unit;
        p.crange = 224 * unit;
    }
    p.amax = top;
    p.sitex = shiftW != 0 ? siteX : 0;
    p.sitey = shiftH != 0 ? siteY : 0;
    p.cubicC = cubicC;
    float kb = 0.0722f, kr = 0.2126f;  // BT.709, also for unknown matrices
    if (planes.matrix == 601) {
        kb = 0.114f;
        kr = 0.299f;
    } else if (planes.matrix == 2020) {
        kb = 0.0593f;
        kr = 0.2627f;
    }
    const float kg = 1 - kr - kb;
    const float r[4] = {1, 0, 2 * (1 - kr), 0};
    const float g[4] = {1, -2 * kb * (1 - kb) / kg, -2 * kr * (1 - kr) / kg, 0};
    const float b[4] = {1, 2 * (1 - kb), 0, 0};
    std::copy(std::begin(r), std::end(r), p.r);
    std::copy(std::begin(g), std::end(g), p.g);
    std::copy(std::begin(b), std::end(b), p.b);
    return p;
}

gpu::Image YuvConverter::convert(const media::YuvPlanes& planes, gpu::Texture reuse) {
    if (planes.width <= 0 || planes.height <= 0) return {};
    if (planes.shiftW < 0 || planes.shiftW > 1 || planes.shiftH < 0 || planes.shiftH > 1) return {};
    if (planes.bitDepth < 8 || planes.bitDepth > 16) return {};
    const bool deep = planes.bitDepth > 8;
    const gpu::ComputePipeline* pipeline = kernel(deep);
    if (!pipeline || !params_ || !noAlpha_) return {};

    const gpu::TextureFormat format = deep ? gpu::TextureFormat::R16Uint : gpu::TextureFormat::R8Uint;
    const std::size_t sampleBytes = deep ? 2 : 1;
    const int chromaW = chromaSize(planes.width, planes.shiftW);
    const int chromaH = chromaSize(planes.height, planes.shiftH);
    std::array<gpu::Texture, 4> textures;
    for (int i = 0; i < (planes.alpha ? 4 : 3); ++i) {
        const bool chroma = i == 1 || i == 2;
        const int w = chroma ? chromaW : planes.width;
        const int h = chroma ? chromaH : planes.height;
        const std::size_t have = deep ? planes.planes16[i].size() : planes.planes8[i].size();
        if (have < static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) return {};
        textures[i] = planeTexture(i, w, h, format);
        if (!textures[i]) return {};
        const void* data = deep ? static_cast<const void*>(planes.planes16[i].data()) : planes.planes8[i].data();
        const auto rowBytes = static_cast<std::uint32_t>(static_cast<std::size_t>(w) * sampleBytes);
        context_.queue().writeTexture({textures[i]}, data, have * sampleBytes,
                                      {0, rowBytes, static_cast<std::uint32_t>(h)},
                                      {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
    }
    const YuvParams p = parameters(planes);
    context_.queue().writeBuffer(params_, 0, &p, sizeof p);

    // The kernel writes every texel, so memory taken again or new is not
    // cleared first.
    const gpu::TextureFormat outFormat = deep ? gpu::TextureFormat::RGBA16Float : gpu::TextureFormat::RGBA8Unorm;
    const auto fits = [&](const gpu::Texture& t) {
        return t.soleHandle() && t.format() == outFormat && (t.usage() & kOutputUsage) == kOutputUsage &&
               int(t.width()) == planes.width && int(t.height()) == planes.height;
    };
    gpu::Texture out;
    if (fits(output_)) {
        out = output_;
    } else {
        if (fits(reuse)) {
            out = std::move(reuse);
        } else {
            gpu::TextureDescriptor d;
            d.label = "video frame";
            d.width = static_cast<std::uint32_t>(planes.width);
            d.height = static_cast<std::uint32_t>(planes.height);
            d.format = outFormat;
            d.usage = kOutputUsage;
            d.zeroed = false;
            out = context_.device().createTexture(d);
            if (!out) return {};
        }
        output_ = out;
    }
    const gpu::BindGroupEntry entries[] = {
        gpu::bufferEntry(0, params_),
        gpu::textureEntry(1, textures[0]),
        gpu::textureEntry(2, textures[1]),
        gpu::textureEntry(3, textures[2]),
        gpu::textureEntry(4, planes.alpha ? textures[3] : noAlpha_),
        gpu::textureEntry(5, out),
    };
    const gpu::BindGroup group = context_.device().createBindGroup({"yuv", entries});
    if (group.usedMask == 0) return {};  // refused; the device has reported why
    gpu::CommandEncoder encoder = context_.device().createCommandEncoder();
    gpu::ComputePass pass = encoder.beginComputePass();
    pass.setPipeline(*pipeline);
    pass.setBindGroup(0, group);
    pass.dispatchWorkgroups((p.size[0] + kGroup - 1) / kGroup, (p.size[1] + kGroup - 1) / kGroup, 1);
    pass.end();
    context_.queue().submit(encoder.finish());
    return {out, deep ? gpu::ColorType::RGBA_F16 : gpu::ColorType::RGBA8888, gpu::srgbColorSpace(), false};
}

}  // namespace oxle::render
