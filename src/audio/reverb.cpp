// The reverb: a mono feed through a pre-delay into eight early reflections
// and four all-passes, then a 16-line feedback delay network with a
// Householder matrix, damping and slow modulation, a low and a high cut per
// output side, width and dry/wet mix.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/builtin_processors.h"
#include "audio/sound_params.h"
#include "audio/svf.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace oxle::audio {
namespace {

constexpr int kLines = 16;
constexpr std::array<int, kLines> kLineLength{1399, 1601, 1811, 1999, 2203, 2399, 2591, 2797,
                                              3001, 3203, 3389, 3593, 3797, 3989, 4201, 4273};
constexpr std::array<double, kLines> kInputSign{+0.5, -0.5, +0.5, -0.5, +0.5, -0.5, +0.5, -0.5,
                                                -0.5, +0.5, -0.5, +0.5, -0.5, +0.5, -0.5, +0.5};
constexpr std::array<double, kLines> kOutputSign{+1, +1, -1, -1, +1, -1, +1, -1, -1, +1, +1, -1, -1, +1, -1, +1};
constexpr int kLineMargin = 66;

constexpr int kAllPasses = 4;
constexpr std::array<int, kAllPasses> kAllPassLength{211, 347, 563, 787};
constexpr std::array<int, kAllPasses> kAllPassCapacity{322, 526, 850, 1186};
constexpr double kAllPassGain = 0.62;
constexpr double kAllPassMaxScale = 1.5;

constexpr int kTaps = 8;
struct Tap {
    double seconds;
    double gain;
};
// Alternating left and right, starting left.
constexpr std::array<Tap, kTaps> kEarlyTaps{{{0.0071, 0.55},
                                             {0.0113, -0.45},
                                             {0.0187, 0.40},
                                             {0.0241, -0.36},
                                             {0.0337, 0.30},
                                             {0.0419, -0.26},
                                             {0.0563, 0.21},
                                             {0.0721, -0.17}}};

constexpr int kPreDelayCapacity = 24006;
constexpr int kEarlyCapacity = 11526;
constexpr double kSizeSmoothing = 0.0005;
constexpr double kModulationHz = 0.31;
constexpr double kModulationDepth = 6.0;
constexpr double kModulationSpread = 0.83;

// The block loop works in chunks this long: every line read of a chunk lies
// behind all of the chunk's writes (the shortest line at the smallest size,
// less the modulation depth and the interpolation's second sample), so each
// stage can run over a whole chunk at once.
constexpr int kChunk = 256;
constexpr double kMinSize = 0.35;
static_assert(kChunk + 2 < kMinSize * kLineLength[0] - kModulationDepth);

// A ring of floats written at `pos`; reads lie `delay` frames behind a
// position, linearly interpolated.
struct Ring {
    std::vector<float> data;
    std::size_t pos = 0;

    explicit Ring(std::size_t capacity = 1) : data(capacity, 0.0f) {}
    void clear() {
        std::fill(data.begin(), data.end(), 0.0f);
        pos = 0;
    }
    void write(double v) {
        data[pos] = static_cast<float>(v);
        if (++pos == data.size()) pos = 0;
    }
    // write(value(n)) for n < frames, in runs up to the ring's end.
    template <typename Value>
    void writeEach(int frames, Value value) {
        float* d = data.data();
        std::size_t at = pos;
        for (int n = 0; n < frames;) {
            const int run =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frames - n), data.size() - at));
            for (int k = 0; k < run; ++k) d[at + static_cast<std::size_t>(k)] = static_cast<float>(value(n + k));
            n += run;
            at += static_cast<std::size_t>(run);
            if (at == data.size()) at = 0;
        }
        pos = at;
    }
    double behind(double delay) const { return behindFrom(pos, delay); }
    // As behind, from the write position `at` instead of the current one.
    double behindFrom(std::size_t at, double delay) const {
        const double cap = static_cast<double>(data.size());
        double p = static_cast<double>(at) - delay;
        if (p < 0) p += cap;
        auto i = static_cast<std::size_t>(p);
        const double f = p - static_cast<double>(i);
        if (i >= data.size()) i -= data.size();
        const std::size_t j = i + 1 == data.size() ? 0 : i + 1;
        return data[i] * (1 - f) + data[j] * f;
    }
};

// out[n] = ring.behindFrom(at_n, delay[n]) for n < frames, where at_n is
// `at` moved on n frames round the ring.
void readBehind(const Ring& ring, std::size_t at, const double* delay, int frames, double* out) {
    const std::size_t cap = ring.data.size();
    for (int n = 0; n < frames; ++n) {
        out[n] = ring.behindFrom(at, delay[n]);
        if (++at == cap) at = 0;
    }
}

#if defined(__x86_64__)
// readBehind four frames at a time: the same operations on each value, the
// two samples of each read gathered. Needs a ring longer than a chunk and
// delays below its length, as every ring and delay here has.
__attribute__((target("avx2"))) void readBehindAvx2(const Ring& ring, std::size_t at, const double* delay, int frames,
                                                    double* out) {
    const auto capInt = static_cast<int>(ring.data.size());
    const __m128i cap32 = _mm_set1_epi32(capInt);
    const __m128i last32 = _mm_set1_epi32(capInt - 1);
    const __m128i one32 = _mm_set1_epi32(1);
    const __m256d cap = _mm256_set1_pd(static_cast<double>(capInt));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const float* data = ring.data.data();
    constexpr int kPrefetchFloats = 128;
    constexpr int kLineFloats = 16;
    if (frames > 0) {
        // The run's samples lie mostly in order from its first read on.
        double start = static_cast<double>(at) - delay[0];
        if (start < 0) start += static_cast<double>(capInt);
        const int from = std::min(static_cast<int>(start), capInt - 1);
        const int to = std::min({capInt, from + kPrefetchFloats, from + frames + kLineFloats});
        for (int k = from; k < to; k += kLineFloats) _mm_prefetch(reinterpret_cast<const char*>(data + k), _MM_HINT_T0);
    }
    int n = 0;
    for (; n + 4 <= frames; n += 4) {
        __m128i pos = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(at) + n), _mm_setr_epi32(0, 1, 2, 3));
        pos = _mm_sub_epi32(pos, _mm_andnot_si128(_mm_cmpgt_epi32(cap32, pos), cap32));
        __m256d p = _mm256_sub_pd(_mm256_cvtepi32_pd(pos), _mm256_loadu_pd(delay + n));
        p = _mm256_blendv_pd(p, _mm256_add_pd(p, cap), _mm256_cmp_pd(p, zero, _CMP_LT_OQ));
        __m128i i = _mm256_cvttpd_epi32(p);
        const __m256d f = _mm256_sub_pd(p, _mm256_cvtepi32_pd(i));
        i = _mm_sub_epi32(i, _mm_andnot_si128(_mm_cmpgt_epi32(cap32, i), cap32));
        const __m128i j = _mm_andnot_si128(_mm_cmpeq_epi32(i, last32), _mm_add_epi32(i, one32));
        // A delay that holds still reads four neighbouring samples: two plain
        // loads in place of the gathers.
        const int first = _mm_cvtsi128_si32(i);
        const __m128i run = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
        __m256d a, b;
        if (first + 4 < capInt && _mm_movemask_epi8(_mm_cmpeq_epi32(i, run)) == 0xFFFF) {
            // The rings of many reverbs together outgrow the caches; fetch
            // ahead of the run.
            if (first + kPrefetchFloats < capInt)
                _mm_prefetch(reinterpret_cast<const char*>(data + first + kPrefetchFloats), _MM_HINT_T0);
            a = _mm256_cvtps_pd(_mm_loadu_ps(data + first));
            b = _mm256_cvtps_pd(_mm_loadu_ps(data + first + 1));
        } else {
            a = _mm256_cvtps_pd(_mm_i32gather_ps(data, i, 4));
            b = _mm256_cvtps_pd(_mm_i32gather_ps(data, j, 4));
        }
        _mm256_storeu_pd(out + n, _mm256_add_pd(_mm256_mul_pd(a, _mm256_sub_pd(one, f)), _mm256_mul_pd(b, f)));
    }
    std::size_t rest = at + static_cast<std::size_t>(n);
    if (rest >= ring.data.size()) rest -= ring.data.size();
    readBehind(ring, rest, delay + n, frames - n, out + n);
}

#endif

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
struct BiquadState {
    double z1 = 0, z2 = 0;
};

double biquadTick(const Biquad& c, BiquadState& s, double x) {
    const double y = c.b0 * x + s.z1;
    s.z1 = c.b1 * x - c.a1 * y + s.z2;
    s.z2 = c.b2 * x - c.a2 * y;
    return y;
}

Biquad cutFilter(double hz, bool highPass) {
    constexpr double kMinHz = 10, kMaxHz = 21600, kAlphaDivisor = 1.414;
    const double w0 = 2 * std::numbers::pi * std::clamp(hz, kMinHz, kMaxHz) / kSampleRate;
    const double cosW = std::cos(w0);
    const double alpha = std::sin(w0) / kAlphaDivisor;
    const double a0 = 1 + alpha;
    Biquad c;
    if (highPass) {
        c.b0 = c.b2 = (1 + cosW) / 2 / a0;
        c.b1 = -(1 + cosW) / a0;
    } else {
        c.b0 = c.b2 = (1 - cosW) / 2 / a0;
        c.b1 = (1 - cosW) / a0;
    }
    c.a1 = -2 * cosW / a0;
    c.a2 = (1 - alpha) / a0;
    return c;
}

class Reverb final : public SoundProcessor {
public:
    Reverb(bool plain, bool wide) : plain_(plain), wide_(wide), preDelay_(kPreDelayCapacity), early_(kEarlyCapacity) {
        for (int i = 0; i < kLines; ++i) lines_[i] = Ring(static_cast<std::size_t>(2 * kLineLength[i] + kLineMargin));
        for (int i = 0; i < kAllPasses; ++i) allPasses_[i] = Ring(static_cast<std::size_t>(kAllPassCapacity[i]));
        for (int i = 0; i < kLines; ++i) {
            spreadSin_[i] = std::sin(kModulationSpread * i);
            spreadCos_[i] = std::cos(kModulationSpread * i);
        }
    }

    void reset() override {
        preDelay_.clear();
        early_.clear();
        for (auto& l : lines_) l.clear();
        for (auto& a : allPasses_) a.clear();
        damp_.fill(0);
        lowCutState_ = {};
        highCutState_ = {};
        phase_ = 0;
        size_ = -1;
    }

    void process(float* samples, std::int64_t frames, std::span<const float> params) override {
        const double sizeTarget = std::clamp(reverb::kSize(params), 0.0, 100.0) / 100 * 1.65 + kMinSize;
        const double decay = std::clamp(reverb::kDecay(params), 0.1, 20.0);
        const double preDelay = std::clamp(reverb::kPreDelay(params), 0.0, 500.0) / 1000 * kSampleRate;
        const double damping = 1 - std::clamp(reverb::kDamping(params), 0.0, 100.0) / 100 * 0.85;
        const Biquad lowCut = cutFilter(reverb::kLowCut(params), true);
        const Biquad highCut = cutFilter(reverb::kHighCut(params), false);
        const double width = std::clamp(reverb::kWidth(params), 0.0, 100.0) / 100;
        const double wet = std::clamp(reverb::kMix(params), 0.0, 100.0) / 100;
        if (size_ < 0) size_ = sizeTarget;
        std::array<double, kLines> lineGain;
        for (int i = 0; i < kLines; ++i)
            lineGain[i] = std::pow(10.0, -3 * kLineLength[i] * size_ / (decay * kSampleRate));
        const Settings set{sizeTarget, preDelay, damping, lowCut, highCut, width, wet, lineGain};
        if (plain_) {
            processPlain(samples, frames, set);
            return;
        }
        forEachChunk(samples, frames, kChunk, [&](float* chunk, int n) { processChunk(chunk, n, set); });
    }

private:
    static constexpr double kPhaseStep = 2 * std::numbers::pi * kModulationHz / kSampleRate;
    static constexpr double kTwoPi = 2 * std::numbers::pi;

    // A block's parameters, as process derives them.
    struct Settings {
        double sizeTarget, preDelay, damping;
        Biquad lowCut, highCut;
        double width, wet;
        std::array<double, kLines> lineGain;
    };

    // The stages both loops share, for one frame in turn. feed takes the dry
    // frame through the pre-delay into the early reflections' ring and moves
    // the size on; it gives the sound fed to the all-passes.
    double feed(const float* frame, const Settings& set) {
        const double dry = (cleanSample(frame[0]) + cleanSample(frame[1])) / 2;
        preDelay_.write(dry);
        const double fed = set.preDelay >= 1 ? preDelay_.behind(set.preDelay) : dry;
        early_.write(fed);
        size_ += (set.sizeTarget - size_) * kSizeSmoothing;
        return fed;
    }

    double diffuse(double fed) {
        double diffused = fed;
        const double allPassScale = std::min(size_, kAllPassMaxScale);
        for (int a = 0; a < kAllPasses; ++a) {
            Ring& ring = allPasses_[a];
            const double d = ring.behind(std::max(allPassScale * kAllPassLength[a], 1.0));
            const double w = diffused + kAllPassGain * d;
            ring.write(w);
            diffused = d - kAllPassGain * w;
        }
        return diffused;
    }

    void advancePhase() {
        phase_ += kPhaseStep;
        if (phase_ >= kTwoPi) phase_ -= kTwoPi;
    }

    // The early and late sides through the cuts, width and mix into the frame.
    void finish(float* frame, std::array<double, 2> early, std::array<double, 2> late, const Settings& set) {
        std::array<double, 2> side;
        for (int c = 0; c < 2; ++c) {
            const double v = 0.6 * early[c] + 0.25 * late[c];
            side[c] = biquadTick(set.highCut, highCutState_[c], biquadTick(set.lowCut, lowCutState_[c], v));
        }
        const double mid = (side[0] + side[1]) / 2;
        const double diff = (side[0] - side[1]) / 2 * set.width;
        const double dryL = cleanSample(frame[0]);
        const double dryR = cleanSample(frame[1]);
        frame[0] = static_cast<float>((1 - set.wet) * dryL + set.wet * (mid + diff));
        frame[1] = static_cast<float>((1 - set.wet) * dryR + set.wet * (mid - diff));
    }

    // One sample at a time, every stage in turn: the reference the chunked
    // loop answers to, bit for bit.
    void processPlain(float* samples, std::int64_t frames, const Settings& set) {
        for (std::int64_t n = 0; n < frames; ++n) {
            const double fed = feed(samples + 2 * n, set);
            std::array<double, 2> earlySide{0, 0};
            for (int t = 0; t < kTaps; ++t)
                earlySide[t % 2] +=
                    kEarlyTaps[t].gain * early_.behind(std::max(size_ * kEarlyTaps[t].seconds * kSampleRate, 1.0));
            const double diffused = diffuse(fed);
            advancePhase();
            // sin(phase + spread i) from one sine and cosine of the phase.
            const double sinPhase = std::sin(phase_), cosPhase = std::cos(phase_);
            std::array<double, kLines> y;
            double sum = 0;
            for (int i = 0; i < kLines; ++i) {
                const double offset =
                    i % 2 == 0 ? kModulationDepth * (sinPhase * spreadCos_[i] + cosPhase * spreadSin_[i]) : 0.0;
                const double read = lines_[i].behind(std::max(size_ * kLineLength[i] + offset, 2.0));
                damp_[i] += set.damping * (set.lineGain[i] * read - damp_[i]);
                y[i] = damp_[i];
                sum += y[i];
            }
            const double s = sum * 0.125;
            std::array<double, 2> late{0, 0};
            for (int i = 0; i < kLines; ++i) {
                lines_[i].write(y[i] - s + diffused * kInputSign[i]);
                late[i % 2] += y[i] * kOutputSign[i];
            }

            finish(samples + 2 * n, earlySide, late, set);
        }
    }

    // The same operations in the same order for each value as processPlain,
    // stage by stage over up to kChunk frames, so each delay line is walked
    // in one run rather than all sixteen in turn for every sample.
    void processChunk(float* samples, int frames, const Settings& set) {
        // The serial stages: pre-delay, early feed, size, phase; then the
        // all-passes, each over the whole chunk.
        const std::size_t earlyStart = early_.pos;
        for (int n = 0; n < frames; ++n) {
            diffused_[n] = feed(samples + 2 * n, set);
            sizes_[n] = size_;
            advancePhase();
            sinPhase_[n] = std::sin(phase_);
            cosPhase_[n] = std::cos(phase_);
        }
        diffuseChunk(frames);

        // Early reflections, tap by tap; the chunk's later writes lie further
        // behind than the longest tap.
        const std::size_t earlyFirst = earlyStart + 1 == early_.data.size() ? 0 : earlyStart + 1;
        std::fill_n(earlyL_.begin(), frames, 0.0);
        std::fill_n(earlyR_.begin(), frames, 0.0);
        for (int t = 0; t < kTaps; ++t) {
            for (int n = 0; n < frames; ++n)
                delays_[n] = std::max(sizes_[n] * kEarlyTaps[t].seconds * kSampleRate, 1.0);
            read(early_, earlyFirst, delays_.data(), frames, reads_.data());
            double* side = t % 2 == 0 ? earlyL_.data() : earlyR_.data();
            for (int n = 0; n < frames; ++n) side[n] += kEarlyTaps[t].gain * reads_[n];
        }

        // The line reads, then their damping, all sixteen side by side.
        for (int i = 0; i < kLines; ++i) {
            const double length = kLineLength[i];
            if (i % 2 == 0) {
                const double depthSin = spreadSin_[i], depthCos = spreadCos_[i];
                for (int n = 0; n < frames; ++n) {
                    double delay = sizes_[n] * length;
                    delay += kModulationDepth * (sinPhase_[n] * depthCos + cosPhase_[n] * depthSin);
                    delays_[n] = std::max(delay, 2.0);
                }
            } else {
                for (int n = 0; n < frames; ++n) delays_[n] = std::max(sizes_[n] * length, 2.0);
            }
            read(lines_[i], lines_[i].pos, delays_.data(), frames, lineOut_[i].data());
        }
        std::array<double, kLines> damp = damp_;
        for (int n = 0; n < frames; ++n)
            for (int i = 0; i < kLines; ++i) {
                damp[i] += set.damping * (set.lineGain[i] * lineOut_[i][n] - damp[i]);
                lineOut_[i][n] = damp[i];
            }
        damp_ = damp;

        // The mix of the lines, their feedback writes and the two late sides.
        // Each sum runs over the lines in turn from zero, as in the plain loop.
        std::fill_n(mixed_.begin(), frames, 0.0);
        std::fill_n(lateL_.begin(), frames, 0.0);
        std::fill_n(lateR_.begin(), frames, 0.0);
        for (int i = 0; i < kLines; ++i) {
            double* late = i % 2 == 0 ? lateL_.data() : lateR_.data();
            for (int n = 0; n < frames; ++n) {
                mixed_[n] += lineOut_[i][n];
                late[n] += lineOut_[i][n] * kOutputSign[i];
            }
        }
        for (int n = 0; n < frames; ++n) mixed_[n] *= 0.125;
        for (int i = 0; i < kLines; ++i) {
            const double* out = lineOut_[i].data();
            const double sign = kInputSign[i];
            lines_[i].writeEach(frames, [&](int n) { return out[n] - mixed_[n] + diffused_[n] * sign; });
        }
        for (int n = 0; n < frames; ++n) finish(samples + 2 * n, {earlyL_[n], earlyR_[n]}, {lateL_[n], lateR_[n]}, set);
    }

    // out[n] for n < frames: `ring` read delay[n] behind the position `at`
    // moved on n frames.
    void read(const Ring& ring, std::size_t at, const double* delay, int frames, double* out) const {
#if defined(__x86_64__)
        if (wide_) {
            readBehindAvx2(ring, at, delay, frames, out);
            return;
        }
#endif
        readBehind(ring, at, delay, frames, out);
    }

    // diffuse over the chunk, all-pass by all-pass, in runs short enough that
    // every read of a run lies behind all of its writes.
    static constexpr int kAllPassRun = 64;
    static_assert(kAllPassRun + 2 < kMinSize * kAllPassLength[0]);
    void diffuseChunk(int frames) {
        for (int a = 0; a < kAllPasses; ++a) {
            Ring& ring = allPasses_[a];
            const double length = kAllPassLength[a];
            for (int n = 0; n < frames; n += kAllPassRun) {
                const int m = std::min(kAllPassRun, frames - n);
                for (int k = 0; k < m; ++k)
                    delays_[k] = std::max(std::min(sizes_[n + k], kAllPassMaxScale) * length, 1.0);
                read(ring, ring.pos, delays_.data(), m, reads_.data());
                double* diffused = diffused_.data() + n;
                for (int k = 0; k < m; ++k) {
                    const double d = reads_[k];
                    const double w = diffused[k] + kAllPassGain * d;
                    delays_[k] = w;
                    diffused[k] = d - kAllPassGain * w;
                }
                ring.writeEach(m, [&](int k) { return delays_[k]; });
            }
        }
    }

    bool plain_;
    bool wide_;  // the block loop reads through wide vectors
    Ring preDelay_;
    Ring early_;
    std::array<Ring, kLines> lines_;
    std::array<Ring, kAllPasses> allPasses_;
    std::array<double, kLines> damp_{};
    std::array<double, kLines> spreadSin_{}, spreadCos_{};  // of each line's modulation phase offset
    std::array<BiquadState, 2> lowCutState_{};
    std::array<BiquadState, 2> highCutState_{};
    double phase_ = 0;
    double size_ = -1;  // the running size factor; below 0 it restarts at its target

    // The chunked loop's stages, one value a frame.
    using ChunkValues = std::array<double, kChunk>;
    ChunkValues sizes_{}, diffused_{}, sinPhase_{}, cosPhase_{}, earlyL_{}, earlyR_{}, mixed_{}, lateL_{}, lateR_{},
        delays_{}, reads_{};
    std::array<ChunkValues, kLines> lineOut_{};
};

// Whether this processor has the wide vectors and gathers of the block loop's reads.
bool wideReads() {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

}  // namespace

std::unique_ptr<SoundProcessor> makeReverb() { return std::make_unique<Reverb>(false, wideReads()); }
std::unique_ptr<SoundProcessor> makeReverbNarrow() { return std::make_unique<Reverb>(false, false); }
std::unique_ptr<SoundProcessor> makeReverbReference() { return std::make_unique<Reverb>(true, false); }

}  // namespace oxle::audio
