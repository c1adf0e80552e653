/*
 * Checks the number helpers behind random expressions: key hashing, seeds per frame, the
 * generator, noise, and the conversion of doubles to integers. The hash of a key text feeds the
 * seeds, and the seeds start the generator, so a change in an early step changes the later ones.
 */
#include "expr/random.h"

#include "expr/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oxle::expr {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Random, KeyHashUsesItsOwnBasis) {
    EXPECT_EQ(keyHash(""), 0x14650fb0739d0383ull);
    // One byte is mixed in by xor and then a multiplication that wraps at 64 bits.
    EXPECT_EQ(keyHash("a"), (0x14650fb0739d0383ull ^ 'a') * 0x100000001b3ull);
}

TEST(Random, FrameSeedsDependOnKeyAndFrameOnly) {
    const std::uint64_t h = keyHash("1:2:0:transform.position");
    const Seeds a = frameSeeds(h, 10), b = frameSeeds(h, 10), c = frameSeeds(h, 11);
    EXPECT_EQ(a.rng, b.rng);
    EXPECT_NE(a.rng, c.rng);
    // The frame changes the generator state but not the seed number, which follows the key alone.
    EXPECT_EQ(a.seed, c.seed);
    EXPECT_EQ(a.seed, static_cast<double>(fmix64(h) % 10007));
    // The lowest bit is set, so the state is not zero.
    EXPECT_EQ(a.rng & 1, 1u);
}

TEST(Random, ReseedingIsTimelessOnRequest) {
    const std::uint64_t h = keyHash("k");
    EXPECT_EQ(reseeded(h, 3, true, 1).rng, reseeded(h, 3, true, 99).rng);
    EXPECT_NE(reseeded(h, 3, false, 1).rng, reseeded(h, 3, false, 2).rng);
    EXPECT_EQ(reseeded(h, 3, false, 2).rng, reseeded(h, 3, false, 2).rng);
    // Seeds that are not numbers an integer can hold saturate.
    for (double s : {kNaN, kInf, -kInf, 1e300}) {
        SCOPED_TRACE(s);
        // The largest frame number on top of a saturated seed must still give a seed from 0 to
        // 10006.
        const Seeds r = reseeded(h, s, false, INT64_MAX);
        EXPECT_GE(r.seed, 0);
        EXPECT_LT(r.seed, 10007);
    }
}

TEST(Random, NumbersStayInUnitInterval) {
    std::uint64_t state = 1;
    double sum = 0;
    for (int i = 0; i < 10000; ++i) {
        const double r = nextRandom(state);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 1);
        sum += r;
    }
    // The start state is fixed, so the sum is the same on each run and the test can't fail by
    // chance.
    EXPECT_NEAR(sum / 10000, 0.5, 0.02);
}

TEST(Random, NoiseIsZeroOnLatticeAndBounded) {
    EXPECT_EQ(noise(0, 0, 0), 0);
    EXPECT_EQ(noise(3, -7, 12), 0);
    double largest = 0;
    for (int i = 0; i < 2000; ++i) {
        const double v = noise(i * 0.173, i * 0.291 - 40, i * 0.077);
        ASSERT_GE(v, -1);
        ASSERT_LE(v, 1);
        largest = std::max(largest, std::fabs(v));
    }
    // A function that returned 0 everywhere would pass the bounds above; this rules it out.
    EXPECT_GT(largest, 0.1);
    // Continuous across a lattice plane.
    EXPECT_NEAR(noise(0.999999, 0.5, 0.5), noise(1.000001, 0.5, 0.5), 1e-4);
    for (double v : {kNaN, kInf, -kInf}) EXPECT_EQ(noise(v, 0.5, 0.5), 0);
    // All three coordinates lie outside the range of a 64-bit integer.
    const double far = noise(1e300, -1e300, 9.3e18);
    EXPECT_GE(far, -1);
    EXPECT_LE(far, 1);
}

TEST(Saturate, IntegersFromAnyDouble) {
    EXPECT_EQ(truncToInt64(kNaN), 0);
    EXPECT_EQ(truncToInt64(kInf), INT64_MAX);
    EXPECT_EQ(truncToInt64(-kInf), INT64_MIN);
    EXPECT_EQ(truncToInt64(-1.9), -1);
    // Halves round away from zero, on both sides.
    EXPECT_EQ(roundToInt64(2.5), 3);
    EXPECT_EQ(roundToInt64(-2.5), -3);
    // Negative numbers and NaN become 0, and fractions are cut off, so 12.7 gives 12.
    EXPECT_EQ(idFromNumber(-3), 0u);
    EXPECT_EQ(idFromNumber(kNaN), 0u);
    EXPECT_EQ(idFromNumber(1e30), UINT64_MAX);
    EXPECT_EQ(idFromNumber(12.7), 12u);
}

}  // namespace
}  // namespace oxle::expr
