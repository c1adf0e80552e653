// Transfer curves sampled in tables and read between samples linearly,
// eight values at a time: each entry paired with its step to the next, so
// that one 64-bit gather fetches both. For the table reads of the sRGB
// blends and the display conversion (and the processor check that other
// eight-wide kernels share); included by source files alone.
#pragma once

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace oxle::canvas {

// t[i] and t[i + 1] - t[i], the step exactly as a one-value read works it out.
struct TableStep {
    float value;
    float step;
};

template <std::size_t N>
std::array<TableStep, N - 1> tableSteps(const std::array<float, N>& t) {
    std::array<TableStep, N - 1> s{};
    for (std::size_t i = 0; i + 1 < N; ++i) s[i] = {t[i], t[i + 1] - t[i]};
    return s;
}

// Whether the processor runs AVX2 code (chosen at run time: the build itself
// needs no AVX2); false off x86-64.
inline bool hasAvx2() {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

#if defined(__x86_64__)
// value + step x f at eight indices, as t[0] + (t[1] - t[0]) x f bit for
// bit: two gathers of four entries, with the indices ordered so that
// unpacking the entries gives them in lane order.
[[gnu::target("avx2")]] inline __m256 readBetween(const TableStep* table, __m256i index, __m256 f) {
    const __m256i order = _mm256_permutevar8x32_epi32(index, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const auto* entries = reinterpret_cast<const long long*>(table);
    const __m256 first = _mm256_castsi256_ps(_mm256_i32gather_epi64(entries, _mm256_castsi256_si128(order), 8));
    const __m256 second = _mm256_castsi256_ps(_mm256_i32gather_epi64(entries, _mm256_extracti128_si256(order, 1), 8));
    const __m256 value = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 step = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_ps(value, _mm256_mul_ps(step, f));
}
#endif

}  // namespace oxle::canvas
