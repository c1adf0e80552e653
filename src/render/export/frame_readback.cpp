#include "render/export/frame_readback.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "canvas/canvas.h"
#include "canvas/curve_table.h"
#include "canvas/image.h"
#include "gpu/kernel.h"

namespace oxle::render {
namespace {

// The kernel's parameter block.
struct ReadbackParams {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t deep = 0;  // 0: one u32 (RGBA8) a pixel; 1: two u32 (RGBA16)
    std::uint32_t padding = 0;
};
static_assert(sizeof(ReadbackParams) == 16);

constexpr const char* kKernelLabel = "frame readback";
constexpr std::uint32_t kWorkgroupSize = 16;
// What the kernel binds, as its shader declares it; the text stands for the
// shader's source.
constexpr const char* kKernelSource =
    "0 P: uniform ReadbackParams, 1 frame: texture_2d<f32>, 2 out: storage array<u32, read_write>";
constexpr const char* kWorkLabel = "export frame";
// Buffers are made in multiples of this many bytes.
constexpr std::uint64_t kBufferGranule = 256;

constexpr float kSrgbLinearFoot = 0.0031308f;

// Clamped to 0..1, NaN to 0.
float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; }

float encodeSrgb(float c) {
    c = clamp01(c);
    return c <= kSrgbLinearFoot ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// One value packed as pack4x8unorm and pack2x16unorm pack it.
std::uint32_t unorm(float v, float scale) { return static_cast<std::uint32_t>(std::floor(clamp01(v) * scale + 0.5f)); }

// The 8-bit code of a straight linear value, unorm(encodeSrgb(c), 255), by
// thresholds: kCodeStarts[k] is the least value whose code is k or more,
// found once through the exact curve, so that every code comes out as the
// curve gives it without a power per value.
const std::array<float, 256> kCodeStarts = [] {
    std::array<float, 256> t{};
    auto code = [](float c) { return unorm(encodeSrgb(c), 255); };
    for (std::uint32_t k = 1; k < 256; ++k) {
        // Bisect the bit patterns of 0 .. 1, which order as the floats do.
        std::uint32_t lo = 0, hi = std::bit_cast<std::uint32_t>(1.0f);
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (code(std::bit_cast<float>(mid)) >= k) hi = mid;
            else lo = mid + 1;
        }
        t[k] = std::bit_cast<float>(lo);
    }
    return t;
}();

// The code at the start of each run of 2^15 float bit patterns from 0 to 1,
// and the threshold of the code after it (2, which no clamped value reaches,
// after 255). A run spans at most 2^-8 of its values, while two codes lie at
// least 0.0089 of a value apart anywhere on the curve, so a run holds at most
// one threshold above its start and a value's code is its run's code plus
// one where it reaches that threshold; kRunTables checks this once. Three
// entries more at the end, past 1, so that a four-byte gather of the codes at
// the last run stays inside the table.
constexpr int kRunBits = 15;
constexpr std::size_t kGatherSlack = 3;
struct RunTables {
    std::vector<std::uint8_t> codes;
    std::vector<float> next;
};
const RunTables kRunTables = [] {
    const std::size_t runs = (std::bit_cast<std::uint32_t>(1.0f) >> kRunBits) + 1;
    RunTables t{std::vector<std::uint8_t>(runs + kGatherSlack), std::vector<float>(runs + kGatherSlack, 2.0f)};
    std::uint32_t k = 0;
    for (std::size_t i = 0; i < t.codes.size(); ++i) {
        const float c = std::bit_cast<float>(static_cast<std::uint32_t>(i << kRunBits));
        while (k < 255 && c >= kCodeStarts[k + 1]) ++k;
        t.codes[i] = static_cast<std::uint8_t>(k);
        if (k < 255) t.next[i] = kCodeStarts[k + 1];
    }
    for (std::uint32_t code = 1; code + 1 < 256; ++code) {
        const std::uint32_t run = std::bit_cast<std::uint32_t>(kCodeStarts[code + 1]) >> kRunBits;
        OXLE_CHECK(run != std::bit_cast<std::uint32_t>(kCodeStarts[code]) >> kRunBits ||
                       (std::bit_cast<std::uint32_t>(kCodeStarts[code]) & ((1u << kRunBits) - 1)) == 0,
                   "two 8-bit code thresholds inside one run of the readback table");
    }
    return t;
}();

std::uint32_t code8(float c) {
    c = clamp01(c);
    const std::uint32_t run = std::bit_cast<std::uint32_t>(c) >> kRunBits;
    return kRunTables.codes[run] + (c >= kRunTables.next[run] ? 1u : 0u);
}

#if defined(__x86_64__)
// clamp01 on eight values: NaN and values at or below 0 give +0.
[[gnu::target("avx2")]] __m256 clamp01Avx2(__m256 v) {
    return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ), _mm256_min_ps(v, _mm256_set1_ps(1.0f)));
}

// code8 on eight straight values: the run's code, one more where the value
// reaches the run's next threshold.
[[gnu::target("avx2")]] __m256i code8Avx2(__m256 v) {
    const __m256 c = clamp01Avx2(v);
    const __m256i run = _mm256_srli_epi32(_mm256_castps_si256(c), kRunBits);
    const __m256i k = _mm256_and_si256(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(kRunTables.codes.data()), run, 1), _mm256_set1_epi32(0xFF));
    const __m256 next = _mm256_i32gather_ps(kRunTables.next.data(), run, 4);
    // The mask is -1 where the code goes up.
    return _mm256_sub_epi32(k, _mm256_castps_si256(_mm256_cmp_ps(c, next, _CMP_GE_OQ)));
}

// Eight premultiplied RGBA32 float texels to packed 8-bit codes, as the
// one-texel path gives them: the straight colour divided out where alpha is
// above 0, each channel's code by the thresholds, alpha as unorm(a, 255).
[[gnu::target("avx2")]] void packEightAvx2(const float* texels, std::uint32_t* out) {
    // Texels k and k + 4 in one register each.
    __m256 m[4];
    for (int k = 0; k < 4; ++k)
        m[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(texels + 4 * k)),
                                    _mm_loadu_ps(texels + 4 * (k + 4)), 1);
    const __m256 m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
    const __m256 t0 = _mm256_unpacklo_ps(m0, m1), t1 = _mm256_unpackhi_ps(m0, m1);
    const __m256 t2 = _mm256_unpacklo_ps(m2, m3), t3 = _mm256_unpackhi_ps(m2, m3);
    const __m256 x = _mm256_shuffle_ps(t0, t2, 0x44), y = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 z = _mm256_shuffle_ps(t1, t3, 0x44), w = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 shown = _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256i r = code8Avx2(_mm256_and_ps(shown, _mm256_div_ps(x, w)));
    const __m256i g = code8Avx2(_mm256_and_ps(shown, _mm256_div_ps(y, w)));
    const __m256i b = code8Avx2(_mm256_and_ps(shown, _mm256_div_ps(z, w)));
    const __m256 scaled = _mm256_add_ps(_mm256_mul_ps(clamp01Avx2(w), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
    const __m256i a = _mm256_cvttps_epi32(_mm256_floor_ps(scaled));
    const __m256i packed = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                           _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_slli_epi32(a, 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

// The last eight texels that were one texel throughout, bit for bit, and
// their packed code, so that flat areas (solids, backgrounds) are converted
// once.
struct FlatRun {
    __m128 texel = _mm_setzero_ps();
    std::uint32_t packed = 0;
    bool held = false;
};

// packEightAvx2, or the run's code again where the eight texels are the
// run's texel bit for bit. Eight equal texels make a new run.
[[gnu::target("avx2")]] void packEightOrFlatAvx2(const float* texels, std::uint32_t* out, FlatRun& flat) {
    const __m256 first = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(texels));
    __m256i same = _mm256_set1_epi32(-1);
    for (int k = 0; k < 4; ++k)
        same = _mm256_and_si256(
            same, _mm256_cmpeq_epi32(_mm256_castps_si256(_mm256_loadu_ps(texels + 8 * k)), _mm256_castps_si256(first)));
    if (_mm256_movemask_epi8(same) != -1) {
        packEightAvx2(texels, out);
        return;
    }
    const __m128i lead = _mm_castps_si128(_mm256_castps256_ps128(first));
    if (!flat.held || _mm_movemask_epi8(_mm_cmpeq_epi32(lead, _mm_castps_si128(flat.texel))) != 0xFFFF) {
        packEightAvx2(texels, out);
        flat = {_mm256_castps256_ps128(first), out[0], true};
        return;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_set1_epi32(static_cast<int>(flat.packed)));
}
#endif

// Premultiplied linear work texels to straight sRGB-encoded RGBA, packed.
void runReadback(const gpu::Workgroup& wg) {
    const ReadbackParams& P = *wg.buffer<const ReadbackParams>(0);
    const gpu::Texture& frame = wg.texture(1);
    const std::span<std::byte> bound = wg.group().bytes(2);
    auto* out = reinterpret_cast<std::uint32_t*>(bound.data());
    const std::uint64_t words = bound.size() / sizeof(std::uint32_t);
    const bool float32 = frame.format() == gpu::TextureFormat::RGBA32Float;
    const auto texel = [&](std::uint32_t x, std::uint32_t y) {
        if (x >= P.width || y >= P.height) return;
        gpu::Float4 v;
        if (float32 && x < frame.width() && y < frame.height()) {
            const float* t = frame.row<const float>(y) + 4 * std::size_t{x};
            v = {t[0], t[1], t[2], t[3]};
        } else {
            v = frame.load(x, y);
        }
        float r = 0, g = 0, b = 0;
        if (v.w > 0) r = v.x / v.w, g = v.y / v.w, b = v.z / v.w;
        const std::uint64_t index = std::uint64_t{y} * P.width + x;
        // A write past the bound range is dropped, as a device drops it.
        if (P.deep == 0) {
            if (index >= words) return;
            out[index] = code8(r) | code8(g) << 8 | code8(b) << 16 | unorm(v.w, 255) << 24;
        } else {
            const float e[4] = {encodeSrgb(r), encodeSrgb(g), encodeSrgb(b), clamp01(v.w)};
            if (2 * index + 1 >= words) return;
            out[2 * index] = unorm(e[0], 65535) | unorm(e[1], 65535) << 16;
            out[2 * index + 1] = unorm(e[2], 65535) | unorm(e[3], 65535) << 16;
        }
    };
#if defined(__x86_64__)
    if (P.deep == 0 && float32 && canvas::hasAvx2()) {
        // 8-bit rows of the workgroup eight texels at a time where they lie
        // inside the frame and the bound range, the rest one by one.
        const std::uint32_t x0 = wg.id.x * wg.size.x, y0 = wg.id.y * wg.size.y;
        const std::uint32_t xEnd = std::min(x0 + wg.size.x, P.width);
        const std::uint32_t wideEnd = std::min(xEnd, frame.width());
        FlatRun flat;
        for (std::uint32_t y = y0; y < y0 + wg.size.y && y < P.height; ++y) {
            std::uint32_t x = x0;
            if (y < frame.height()) {
                const float* row = frame.row<const float>(y);
                for (; x + 8 <= wideEnd && std::uint64_t{y} * P.width + x + 8 <= words; x += 8)
                    packEightOrFlatAvx2(row + 4 * std::size_t{x}, out + std::uint64_t{y} * P.width + x, flat);
            }
            for (; x < xEnd; ++x) texel(x, y);
        }
        return;
    }
#endif
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& i) { texel(i.global.x, i.global.y); });
}

// Keeps `buffer` at least `length` bytes long: a shorter one is replaced by
// one of whole granules, and `capacity` follows. False when the device
// refuses the new buffer.
bool reserve(gpu::Context& context, gpu::Buffer& buffer, std::uint64_t& capacity, std::uint64_t length,
             const char* label, std::uint64_t usage) {
    if (capacity >= length) return true;
    const std::uint64_t size = (length + kBufferGranule - 1) / kBufferGranule * kBufferGranule;
    buffer = context.device().createBuffer({label, size, usage});
    capacity = buffer ? size : 0;
    return static_cast<bool>(buffer);
}

std::uint32_t workgroups(std::uint32_t texels) { return (texels + kWorkgroupSize - 1) / kWorkgroupSize; }

// The kernel of the device, registered once for the process.
gpu::ComputeKernel makeKernel(gpu::Context& context) {
    static const bool registered [[maybe_unused]] =
        gpu::registerKernel({kKernelLabel, {kWorkgroupSize, kWorkgroupSize, 1}, runReadback});
    return gpu::ComputeKernel(context, kKernelSource, kKernelLabel);
}

}  // namespace

FrameReadback::FrameReadback(gpu::Context& context) : context_(context), kernel_(makeKernel(context)) {
    params_ = context_.device().createBuffer(
        {"export readback params", sizeof(ReadbackParams), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
}

bool FrameReadback::read(const gpu::Image& image, std::vector<std::uint8_t>& out) {
    if (!image) return false;
    out.resize(std::size_t{image.texture.width()} * image.texture.height() * 4);
    return convert(image, false, out.size(),
                   [&](const std::byte* bytes) { std::memcpy(out.data(), bytes, out.size()); });
}

bool FrameReadback::read16(const gpu::Image& image, std::vector<std::uint16_t>& out) {
    if (!image) return false;
    out.resize(std::size_t{image.texture.width()} * image.texture.height() * 4);
    const std::uint64_t length = out.size() * sizeof(std::uint16_t);
    return convert(image, true, length, [&](const std::byte* bytes) { std::memcpy(out.data(), bytes, length); });
}

bool FrameReadback::readInPlace(const gpu::Image& image, bool deep, const std::function<void(const std::byte*)>& use) {
    if (!image) return false;
    const std::uint64_t length = std::uint64_t{image.texture.width()} * image.texture.height() * (deep ? 8 : 4);
    return convert(image, deep, length, use);
}

bool FrameReadback::convert(const gpu::Image& image, bool deep, std::uint64_t length,
                            const std::function<void(const std::byte*)>& use) {
    if (!kernel_.pipeline || !kernel_.pipeline.valid() || !params_) return false;
    if (!reserve(context_, staging_, stagingCapacity_, length, "export readback staging",
                 gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst))
        return false;
    if (!encode(image, deep, length, staging_)) return false;

    // The device has finished the submitted work, so the callback runs
    // before mapAsync returns and the events have nothing left to process.
    bool mapped = false;
    staging_.mapAsync(gpu::MapMode::Read, 0, length, [&](gpu::MapAsyncStatus status, std::string_view) {
        mapped = status == gpu::MapAsyncStatus::Success;
    });
    context_.instance().processEvents();
    bool copied = false;
    if (mapped) {
        if (const std::byte* range = staging_.getConstMappedRange(0, length)) {
            use(range);
            copied = true;
        }
    }
    staging_.unmap();
    return copied;
}

bool FrameReadback::encode(const gpu::Image& image, bool deep, std::uint64_t length, const gpu::Buffer& destination) {
    // A picture the canvas cannot read would leave the last frame in the
    // work texture: that is a failure, not a frame.
    const canvas::Image source = canvas::imageOf(image);
    if (!source) return false;
    const std::uint32_t w = image.texture.width(), h = image.texture.height();
    gpu::Texture frame = image.texture;
    // A work picture already is what the kernel reads: it is bound as it is.
    const bool workPicture = image.texture.format() == gpu::TextureFormat::RGBA32Float && image.premultiplied &&
                             image.colorSpace == gpu::workColorSpace() &&
                             (image.texture.usage() & gpu::TextureUsage::TextureBinding) != 0;
    if (!workPicture) {
        if (!work_ || work_.width() != w || work_.height() != h) {
            work_ = gpu::createWorkTexture(context_, static_cast<int>(w), static_cast<int>(h), kWorkLabel);
            surface_ = gpu::wrapAsSurface(context_, work_);
            if (!surface_) return false;
        }
        // The canvas draws on this thread before returning, so the kernel
        // submitted below sees the finished copy.
        canvas::Canvas canvas(canvas::pixmapOf(surface_));
        canvas::Paint paint;
        paint.blender = canvas::modeBlender(canvas::BlendMode::Src);
        canvas.drawImage(source, 0, 0, {canvas::FilterMode::Nearest}, &paint);
        frame = work_;
    }

    if (!reserve(context_, storage_, storageCapacity_, length, "export readback storage",
                 gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc))
        return false;
    const ReadbackParams params{w, h, deep ? 1u : 0u, 0};
    context_.queue().writeBuffer(params_, 0, &params, sizeof params);

    const gpu::BindGroupEntry entries[] = {gpu::bufferEntry(0, params_, 0, sizeof params), gpu::textureEntry(1, frame),
                                           gpu::bufferEntry(2, storage_, 0, length)};
    const gpu::BindGroup group = context_.device().createBindGroup({kKernelLabel, entries});
    if (group.usedMask == 0) return false;
    gpu::CommandEncoder encoder = context_.device().createCommandEncoder();
    gpu::ComputePass pass = encoder.beginComputePass();
    pass.setPipeline(kernel_.pipeline);
    pass.setBindGroup(0, group);
    pass.dispatchWorkgroups(workgroups(w), workgroups(h), 1);
    pass.end();
    encoder.copyBufferToBuffer(storage_, 0, destination, 0, length);
    context_.queue().submit(encoder.finish());
    return true;
}

}  // namespace oxle::render
