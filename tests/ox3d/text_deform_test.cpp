/*
 * Checks the code that bends, twists, wraps and shakes vertices, together with what feeds it: the
 * noise, the seeded shuffles, the delays of animated glyphs, the animator hashes and the worker
 * that transforms whole meshes in chunks. TextDeform::apply changes a vertex and its normal in
 * place and passes both on to the next record. Expected results come from plain geometry, from
 * stored numbers or from applying the records one at a time. Where input must pass through
 * untouched the comparison is exact, elsewhere it has a tolerance. Records are linked by bare
 * pointers, so each must stay alive and in place while a chain runs.
 */
#include "ox3d/text_deform.h"

#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace ox3d {
namespace {

constexpr float kTextDeformPi = std::numbers::pi_v<float>;
constexpr float kTol = 1e-5f;

void textDeformExpectNear(const vec3& got, const vec3& want, float tol = kTol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Exact on purpose: even a rounding error fails, and so does NaN, which equals nothing.
void expectSame(const vec3& got, const vec3& want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Gives an enabled record with a length of 2. The other fields keep their defaults, and a test
// sets those that its kind reads.
TextDeform deformer(int kind) {
    TextDeform d;
    d.enabled = 1;
    d.kind = kind;
    d.length = 2;
    return d;
}

TEST(TextDeform, BendAtItsStartLeavesVertexAndNormal) {
    TextDeform d = deformer(0);
    // The turn grows with the distance from x0, so a vertex exactly at x0 turns by 0 whatever the
    // angle. The offset of cz must not leave a rounding error either, as the comparison is exact.
    d.angle = 1.3f;
    d.x0 = 0.25f;
    d.cz = -0.4f;
    vec3 p{0.25f, 0.8f, 0.33f};
    const vec3 n0 = normalizeOr({0.3f, -0.2f, 0.9f}, {});
    vec3 n = n0;
    d.apply(p, n);
    expectSame(p, {0.25f, 0.8f, 0.33f});
    expectSame(n, n0);
}

TEST(TextDeform, BendAndTwistMoveAndTurnByKnownAngles) {
    // A quarter turn over a length of 2: x = 1 is an eighth of a turn along
    // an arc of radius 4 / pi about the line x = 0, z = -4 / pi.
    TextDeform bend = deformer(0);
    bend.angle = kTextDeformPi / 2;
    vec3 p{1, 0.5f, 0};
    vec3 n{0, 0, 1};
    bend.apply(p, n);
    // The bend turns by (pi / 2) / 2 = pi / 4 per unit, and the radius is the inverse of that,
    // about 1.273. The sine and cosine of 45 degrees are both s, so the point ends at about
    // (0.900, 0.5, -0.373).
    const float radius = 4 / kTextDeformPi, s = std::sqrt(0.5f);
    textDeformExpectNear(p, {radius * s, 0.5f, -radius + radius * s});
    textDeformExpectNear(n, {s, 0, s});
    EXPECT_NEAR(length(n), 1, kTol);

    // Half a turn over a length of 2 about the x axis: x = 1 turns by 90
    // degrees, so y becomes z.
    TextDeform twist = deformer(1);
    twist.angle = kTextDeformPi;
    // The axis runs through y = 1, z = 1. The vertex lies 1 above it in y, and after the quarter
    // turn 1 in front of it in z. The x part of the normal lies along the axis and stays.
    twist.cy = 1;
    twist.cz = 1;
    p = {1, 2, 1};
    n = normalizeOr({0.6f, 0.8f, 0}, {});
    twist.apply(p, n);
    textDeformExpectNear(p, {1, 1, 2});
    textDeformExpectNear(n, {0.6f, 0, 0.8f});
    EXPECT_NEAR(length(n), 1, kTol);
}

TEST(TextDeform, ZeroAngleLengthOrFrequencyGiveFiniteUnchangedResults) {
    struct Case {
        const char* name;
        int kind;
        float angle, length, frequency;
    };
    // Every comparison with NaN is false, so a guard written as length <= 0 would let the NaN case
    // through. The wraps have a strength of 1, so it is the missing length alone that must stop
    // them.
    const Case cases[] = {
        {"bend without angle", 0, 0, 2, 1},       {"bend below the least angle", 0, 1e-10f, 2, 1},
        {"bend without length", 0, 1, 0, 1},      {"bend with negative length", 0, 1, -1, 1},
        {"bend with NaN length", 0, 1, NAN, 1},   {"twist without length", 1, 1, 0, 1},
        {"full wrap without length", 3, 0, 0, 1}, {"front wrap without length", 4, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDeform d = deformer(c.kind);
        d.angle = c.angle;
        d.length = c.length;
        d.frequency = c.frequency;
        d.strength = 1;
        vec3 p{0.7f, -0.3f, 0.2f};
        vec3 n{0, 0.6f, 0.8f};
        d.apply(p, n);
        expectSame(p, {0.7f, -0.3f, 0.2f});
        expectSame(n, {0, 0.6f, 0.8f});
    }

    // Noise without frequency is one shift for every point; the normal stays.
    for (float frequency : {0.0f, -2.0f, NAN}) {
        SCOPED_TRACE(frequency);
        TextDeform d = deformer(2);
        d.frequency = frequency;
        d.strength = 0.5f;
        d.time = 0.7f;
        // Two points far apart: equal shifts show that the position no longer enters the noise.
        vec3 a{0.7f, -0.3f, 0.2f}, b{-4, 2, 9};
        vec3 na{0, 0.6f, 0.8f}, nb{1, 0, 0};
        d.apply(a, na);
        d.apply(b, nb);
        ASSERT_TRUE(finite(a) && finite(b));
        // The shift is recovered by subtraction, which rounds, hence a tolerance here but exact
        // normals below. A shift that is the same everywhere does not tilt the surface.
        textDeformExpectNear(a - vec3{0.7f, -0.3f, 0.2f}, b - vec3{-4, 2, 9});
        // Rules out that the two shifts agree only because nothing moved.
        EXPECT_GT(length(a - vec3{0.7f, -0.3f, 0.2f}), 0);
        expectSame(na, {0, 0.6f, 0.8f});
        expectSame(nb, {1, 0, 0});
    }
}

TEST(TextDeform, ChainSkipsDisabledRecordsAndGoesOn) {
    TextDeform first = deformer(0), middle = deformer(1), last = deformer(1);
    first.angle = 0.9f;
    // A large angle, so that applying this disabled record by mistake would show.
    middle.angle = 2.5f;
    middle.enabled = 0;
    last.angle = -1.1f;
    first.next = &middle;
    middle.next = &last;

    vec3 p{0.6f, 0.4f, 0.1f}, n{0, 0, 1};
    first.apply(p, n);

    TextDeform firstAlone = first, lastAlone = last;
    // The copy still points at the middle record. Cutting the link leaves the bend alone, and the
    // last record has no successor.
    firstAlone.next = nullptr;
    vec3 q{0.6f, 0.4f, 0.1f}, m{0, 0, 1};
    firstAlone.apply(q, m);
    lastAlone.apply(q, m);
    expectSame(p, q);
    expectSame(n, m);

    // A disabled first record still hands on to the rest when applied.
    first.enabled = 0;
    // This holds for apply itself. The vertex worker treats a disabled first record differently
    // and drops the whole chain, see DisabledFirstRecordTurnsTheChainOff.
    p = {0.6f, 0.4f, 0.1f};
    n = {0, 0, 1};
    first.apply(p, n);
    q = {0.6f, 0.4f, 0.1f};
    m = {0, 0, 1};
    lastAlone.apply(q, m);
    expectSame(p, q);
    expectSame(n, m);
}

TEST(TextDeform, KindsOutsideTheRangeActAsFrontWrapAndTwist) {
    // Kinds above the range act as 4 and negative ones as 1.
    for (auto [odd, like] : {std::pair{9, 4}, std::pair{-3, 1}}) {
        SCOPED_TRACE(odd);
        TextDeform a = deformer(odd), b = deformer(like);
        a.angle = b.angle = 0.8f;
        a.strength = b.strength = 0.6f;
        vec3 p{0.3f, 0.2f, 0.1f}, n{0, 0, 1}, q = p, m = n;
        a.apply(p, n);
        b.apply(q, m);
        expectSame(p, q);
        expectSame(n, m);
        // Without this, two records that both did nothing would pass as equal.
        EXPECT_GT(length(p - vec3{0.3f, 0.2f, 0.1f}), 1e-3f);
    }
}

TEST(TextDeform, WrapPlacesPointsOnTheSphereAndKeepsBackFacesAway) {
    // Length 2 pi: the full wrap's radius is 1, the front wrap's 2.
    struct Case {
        const char* name;
        int kind;
        float sigma, blend;
        vec3 p, n;
        vec3 wantP, wantN;
    };
    // The full turn of 6.3208847 is slightly more than 2 pi = 6.2831853, so the two ends of a text
    // overlap. Half of it, 3.16044235, is the angle in the overlapping case.
    const float m = 0.25f * 6.3208847f;  // a quarter of the full wrap's turn
    // At half blend the point is midway between its flat place (0, 0, 0) and the sphere at (0, 0,
    // 1). The overlapping end lies at 1 - 2 pi x 0.0004774648 = 0.997 of the radius, so it does
    // not coincide with the other end. In the last case x = pi is a quarter turn on the front
    // wrap, to (2, 0, 0), and the blend takes the mean of pi and 2, while the opposite normals add
    // up to nothing.
    const Case cases[] = {
        {"centre, full", 3, 1, 1, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
        {"centre, front", 4, 1, 1, {0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 1}},
        {"back face", 3, 1, 1, {0, 0, 0}, {0, 0, -1}, {0, 0, 1}, {0, 0, -1}},
        {"other way round", 3, -1, 1, {0, 0, 0}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}},
        {"half blend", 3, 1, 0.5f, {0, 0, 0}, {0, 0, 1}, {0, 0, 0.5f}, {0, 0, 1}},
        {"quarter along",
         3,
         1,
         1,
         {kTextDeformPi / 2, 0, 0},
         {0, 0, 1},
         {std::sin(m), 0, std::cos(m)},
         {std::sin(m), 0, std::cos(m)}},
        // Beyond half the length the full wrap's end tucks just inside.
        {"overlapping end",
         3,
         1,
         1,
         {kTextDeformPi, 0, 0},
         {0, 0, 1},
         vec3{std::sin(3.16044235f), 0, std::cos(3.16044235f)} * (1 - 2 * kTextDeformPi * 0.0004774648f),
         {std::sin(3.16044235f), 0, std::cos(3.16044235f)}},
        // The front wrap's height turn stops at the pole.
        {"front wrap above the pole", 4, 1, 1, {0, 50, 0}, {0, 0, 1}, {0, 2, 0}, {0, 1, 0}},
        // A normal exactly against the outward direction takes it outright.
        {"blend cancels the normal",
         4,
         1,
         0.5f,
         {kTextDeformPi, 0, 0},
         {-1, 0, 0},
         {(kTextDeformPi + 2) / 2, 0, 0},
         {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDeform d = deformer(c.kind);
        d.length = 2 * kTextDeformPi;
        d.height = 1;
        // For a wrap the frequency holds only the side, 1 or -1, and the strength holds the blend
        // between flat and wrapped.
        d.frequency = c.sigma;
        d.strength = c.blend;
        vec3 p = c.p, n = c.n;
        d.apply(p, n);
        textDeformExpectNear(p, c.wantP);
        textDeformExpectNear(n, c.wantN);
    }
}

TEST(TextDeform, RubberScalesSpinsAndLagsWithDistance) {
    TextDeform d = deformer(5);
    // The centre is away from the origin, so that a step that forgets to subtract it or add it
    // back shows up.
    d.x0 = 1;
    d.cy = 2;
    d.cz = 3;
    d.length = 2;
    const vec3 c{1, 2, 3};

    // Nothing set: the identity, normal kept.
    vec3 p = c + vec3{0.5f, 0.2f, -0.1f}, n{0, 1, 0};
    d.apply(p, n);
    textDeformExpectNear(p, c + vec3{0.5f, 0.2f, -0.1f});
    textDeformExpectNear(n, {0, 1, 0});

    // Squash 2 doubles distances from the centre; normals keep their way.
    d.squash = 2;
    textDeformExpectNear(d.rubber(c + vec3{0.5f, 0.2f, -0.1f}), c + vec3{1, 0.4f, -0.2f});

    // Spin about z of 0.4: a point 1.5 reaches out turns by 0.4 * 1.5, and
    // further ones turn no more.
    d.squash = 1;
    d.spin = {0, 0, 0.4f};
    for (float reaches : {1.5f, 3.0f}) {
        // A reach is the length of 2. Both distances, 3 and 6, turn by the same 0.6, because the
        // growth stops at 1.5 reaches.
        const float r = reaches * d.length;
        textDeformExpectNear(d.rubber(c + vec3{r, 0, 0}), c + vec3{r * std::cos(0.6f), r * std::sin(0.6f), 0});
    }
    // A distance of 1 is half a reach: 0.4 x 0.5 = 0.2.
    textDeformExpectNear(d.rubber(c + vec3{1, 0, 0}), c + vec3{std::cos(0.2f), std::sin(0.2f), 0});

    // Lag across the direction from the centre: at 1.5 reaches the point
    // moves by 1.75 * 1.5^1.5 times the lag, and by the same further out;
    // the centre itself does not move.
    d.spin = {};
    d.lag = {0, 0.1f, 0};
    // About 3.215, so a lag of 0.1 moves the point by 0.32, both at exactly 1.5 reaches and at 10.
    const float full = 1.75f * std::pow(1.5f, 1.5f);
    textDeformExpectNear(d.rubber(c + vec3{3, 0, 0}), c + vec3{3, 0.1f * full, 0});
    textDeformExpectNear(d.rubber(c + vec3{20, 0, 0}), c + vec3{20, 0.1f * full, 0});
    expectSame(d.rubber(c), c);

    // A jelly that collapses everything onto its centre keeps the normal.
    d.lag = {};
    // With every point on the centre no surface is left to take a direction from, so the incoming
    // normal has to survive.
    d.squash = 0;
    p = {4, 5, 6};
    n = {0, 0.6f, 0.8f};
    d.apply(p, n);
    textDeformExpectNear(p, c);
    expectSame(n, {0, 0.6f, 0.8f});

    // Without a reach the jelly still gives finite points and unit normals.
    d.squash = 1;
    // Distances are measured in reaches, so a length of 0 would otherwise mean a division by zero,
    // with spin and lag both set to carry it into the result.
    d.length = 0;
    d.lag = {0.2f, 0, 0};
    d.spin = {0, 1, 0};
    p = {4, 5, 6};
    n = {0, 0, 1};
    d.apply(p, n);
    EXPECT_TRUE(finite(p));
    EXPECT_NEAR(length(n), 1, kTol);
}

TEST(TextDeform, NoiseNormalFollowsTheDisplacedSurface) {
    TextDeform d = deformer(2);
    d.frequency = 1.7f;
    d.strength = 0.3f;
    d.time = 0.4f;
    // The surface z = 0 displaced: its new normal is across both displaced
    // tangents, measured here by small steps.
    const vec3 p0{0.35f, 0.6f, 0};
    vec3 p = p0, n{0, 0, 1};
    d.apply(p, n);
    EXPECT_NEAR(length(n), 1, kTol);
    // Displaces a copy and throws its normal away, so only the moved position is used for the
    // tangents.
    const auto moved = [&](const vec3& q) {
        vec3 r = q, unused{0, 0, 1};
        d.apply(r, unused);
        return r;
    };
    constexpr float kStep = 1e-3f;
    const vec3 tx = moved(p0 + vec3{kStep, 0, 0}) - p, ty = moved(p0 + vec3{0, kStep, 0}) - p;
    // Both tangents are normalised, so the bound of 0.02 is the cosine of the angle between normal
    // and tangent and leaves room for the finite step.
    EXPECT_NEAR(dot(n, normalizeOr(tx, {})), 0, 0.02f);
    EXPECT_NEAR(dot(n, normalizeOr(ty, {})), 0, 0.02f);
    // Two opposite directions are perpendicular to the tangents; the normal must stay on the side
    // it came from.
    EXPECT_GT(n.z, 0);

    // Where the cofactor vanishes or overflows the normal stays as it was.
    vec3 zero{};
    // A zero normal comes back as zero and not as the result of 0 / 0.
    p = p0;
    d.apply(p, zero);
    expectSame(zero, {});
    // Products of two terms of this size exceed the largest float, about 3.4e38.
    d.strength = 1e30f;
    p = p0;
    n = {0, 0.6f, 0.8f};
    d.apply(p, n);
    expectSame(n, {0, 0.6f, 0.8f});
}

TEST(Turbulence3, MatchesReferenceValues) {
    // Values of an independent double-precision implementation.
    struct Case {
        vec3 p;
        float time, phase, persistence;
        double want;
    };
    const Case cases[] = {
        {{0.3f, 0.7f, -1.2f}, 0, 0, 0.5f, 0.11226924467407796},
        {{2.25f, -0.4f, 0.9f}, 1.5f, 31.7f, 0.5f, 0.009852995770396448},
        {{-3.1f, 1.6f, 0.05f}, 0.4f, -57.3f, 0.8f, 0.23883482453596103},
        {{0.6f, 0.2f, 0.45f}, 0, 0, 0, 0.0190477832237592},
        {{-0.6f, -0.2f, -1.45f}, 2, 5, 0.3f, -0.1813334555249839},
    };
    // The stored values are in double precision while the function returns float, hence the
    // tolerance.
    for (const Case& c : cases) EXPECT_NEAR(turbulence3(c.p, c.time, c.phase, c.persistence), c.want, 1e-4);
    // Gradient noise is zero on the lattice.
    EXPECT_EQ(turbulence3({3, -2, 5}, 0, 0, 0), 0);
}

TEST(Turbulence3, TinyPersistenceUsesOneOctave) {
    const vec3 p{0.37f, -1.21f, 0.66f};
    const float one = turbulence3(p, 0.8f, 2, 0);
    // The limit lies between 9e-5 and 2e-4. Below it the result is equal to the last bit, not
    // merely close, because no further octave is added; negative values fall below it too.
    EXPECT_EQ(turbulence3(p, 0.8f, 2, 9e-5f), one);
    EXPECT_EQ(turbulence3(p, 0.8f, 2, -0.5f), one);
    EXPECT_NE(turbulence3(p, 0.8f, 2, 2e-4f), one);
}

TEST(MakePerm, IsAStableSeededPermutation) {
    EXPECT_TRUE(makePerm(0, 7).empty());
    EXPECT_TRUE(makePerm(-3, 7).empty());
    EXPECT_EQ(makePerm(1, 7), std::vector<int>{0});
    // Values of an independent implementation.
    EXPECT_EQ(makePerm(5, 3), (std::vector<int>{2, 3, 1, 4, 0}));
    // These lists pin down the exact order for a size and seed. Another valid shuffle would pass
    // the sorting check below but fail here.
    EXPECT_EQ(makePerm(8, 0), (std::vector<int>{0, 5, 7, 1, 4, 6, 3, 2}));
    EXPECT_EQ(makePerm(7, -4), (std::vector<int>{0, 4, 2, 6, 1, 5, 3}));
    for (int n : {2, 17, 1000}) {
        for (int seed : {0, 1, 12345}) {
            std::vector<int> perm = makePerm(n, seed);
            EXPECT_EQ(perm, makePerm(n, seed));
            // Once sorted, a permutation of n entries is 0 to n - 1 with each number once.
            std::sort(perm.begin(), perm.end());
            for (int i = 0; i < n; ++i) ASSERT_EQ(perm[static_cast<size_t>(i)], i);
        }
    }
    EXPECT_NE(makePerm(17, 0), makePerm(17, 1));
}

TEST(FollowerOffsets, DelaysPerFollowerMode) {
    Mesh grouped;
    grouped.glyphPivots.resize(5);
    grouped.glyphWords = {0, 0, 1, 1, 1};
    grouped.glyphLines = {0, 0, 0, 1, 1};
    Mesh plain;
    plain.glyphPivots.resize(5);
    Mesh partial = grouped;  // indices that do not cover every glyph count as none
    partial.glyphLines.pop_back();

    AnimSide side;
    side.delay = 2;
    side.seed = 4;
    std::vector<float> shuffledLetters;
    // Glyph i waits for the delay times entry i of the shuffle. Letters are shuffled with seed + 1
    // and words with seed + 2.
    for (int p : makePerm(5, side.seed + 1)) shuffledLetters.push_back(2.0f * static_cast<float>(p));
    // Two words shuffled: the first word waits for the second's three glyphs
    // when the shuffle puts the second first.
    const bool secondFirst = makePerm(2, side.seed + 2)[0] == 1;
    // A word waits for all glyphs before it in the shuffled order, not for one step per word: 3
    // glyphs x 2 = 6 for the first word, or 2 x 2 = 4 for the second.
    const std::vector<float> shuffledWords =
        secondFirst ? std::vector<float>{6, 6, 0, 0, 0} : std::vector<float>{0, 0, 4, 4, 4};
    const std::vector<float> letters{0, 2, 4, 6, 8}, zeros(5, 0);

    struct Case {
        const char* name;
        int follower;
        const Mesh* mesh;
        std::vector<float> want;
    };
    // When indices are missing, the word modes fall back to single letters, while the line mode
    // moves everything at once. An unknown mode acts like off.
    const Case cases[] = {
        {"off", 0, &grouped, zeros},
        {"letter", 1, &grouped, letters},
        {"word", 2, &grouped, {0, 0, 4, 4, 4}},
        {"word without indices", 2, &plain, letters},
        {"word with partial indices", 2, &partial, letters},
        {"line", 3, &grouped, {0, 0, 0, 6, 6}},
        {"line without indices", 3, &plain, zeros},
        {"random letter", 4, &grouped, shuffledLetters},
        {"random word", 5, &grouped, shuffledWords},
        {"random word without indices", 5, &plain, shuffledLetters},
        {"unknown", 6, &grouped, zeros},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        side.follower = c.follower;
        // Starts with a stray entry to show that the list is replaced and not added to.
        std::vector<float> out{99};
        followerOffsets(side, *c.mesh, out);
        EXPECT_EQ(out, c.want);
    }

    // The largest seeds still shuffle.
    side.seed = std::numeric_limits<int>::max();
    // These are the two modes that shuffle. Only the number of offsets is checked for this seed,
    // not their order.
    for (int follower : {4, 5}) {
        side.follower = follower;
        std::vector<float> out;
        followerOffsets(side, grouped, out);
        EXPECT_EQ(out.size(), 5u);
    }
    side.seed = 4;

    // Word groups are ordered by index, not by where they appear.
    Mesh reversed = grouped;
    // The glyphs that come first belong to word 1, so they wait for the three glyphs of word 0: 3
    // x 2 = 6.
    reversed.glyphWords = {1, 1, 0, 0, 0};
    side.follower = 2;
    std::vector<float> out;
    followerOffsets(side, reversed, out);
    EXPECT_EQ(out, (std::vector<float>{6, 6, 0, 0, 0}));
}

TEST(AnimatorHash, EveryHashedFieldChangesItsHash) {
    const AnimSide base;
    // The hash has two halves: timing covers the fields that decide when each glyph starts, params
    // covers the tracks. Each edit below must change its own half and leave the other as it was.
    const AnimatorHash h0 = animatorHash(base);
    EXPECT_EQ(animatorHash(base).timing, h0.timing);
    EXPECT_EQ(animatorHash(base).params, h0.params);

    struct Change {
        std::string name;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*edit)(AnimSide&);
        bool timing;
    };
    std::vector<Change> changes{
        {"follower", [](AnimSide& s) { s.follower = 3; }, true},
        {"seed", [](AnimSide& s) { s.seed = 1; }, true},
        {"delay", [](AnimSide& s) { s.delay = 2.5f; }, true},
        {"start", [](AnimSide& s) { s.start = 1; }, true},
    };
    // Pointers to members let one loop edit the same six fields in all eight tracks, 48 edits in
    // total. A new track or field is covered only once it is added here.
    AnimTrack AnimSide::*const tracks[] = {&AnimSide::opacity, &AnimSide::x,    &AnimSide::y,    &AnimSide::z,
                                           &AnimSide::rotX,    &AnimSide::rotY, &AnimSide::rotZ, &AnimSide::scale};
    for (size_t t = 0; t < std::size(tracks); ++t) {
        for (int field = 0; field < 6; ++field) {
            // Starts from an unchanged copy each time, so that one field alone accounts for the
            // difference.
            AnimSide s = base;
            AnimTrack& track = s.*tracks[t];
            switch (field) {
                case 0: track.enabled = true; break;
                case 1: track.curve = 1; break;
                case 2: track.duration += 1; break;
                case 3: track.value += 1; break;
                case 4: track.damping += 1; break;
                default: track.frequency += 1; break;
            }
            const AnimatorHash h = animatorHash(s);
            SCOPED_TRACE("track " + std::to_string(t) + " field " + std::to_string(field));
            EXPECT_EQ(h.timing, h0.timing);
            EXPECT_NE(h.params, h0.params);
        }
    }
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        AnimSide s = base;
        c.edit(s);
        const AnimatorHash h = animatorHash(s);
        EXPECT_NE(h.timing, h0.timing);
        EXPECT_EQ(h.params, h0.params);
    }
    // The same value in another channel is another animator.
    AnimSide a = base, b = base;
    a.x.value = 1;
    b.y.value = 1;
    // A hash that only summed up the values would be equal for these two.
    EXPECT_NE(animatorHash(a).params, animatorHash(b).params);
}

// A strip of vertices spread over several chunks, with normals, uvs and
// glyph numbers.
Mesh stripMesh(size_t count) {
    Mesh mesh;
    for (size_t i = 0; i < count; ++i) {
        // t runs from 0 to just below 1, so x covers -2 to almost 2. The waves in y, z and the
        // normals make neighbouring vertices differ, and every 100 vertices share a glyph number.
        const float t = static_cast<float>(i) / static_cast<float>(count);
        mesh.positions.push_back({4 * t - 2, std::sin(40 * t), 0.1f * std::cos(13 * t)});
        mesh.normals.push_back(normalizeOr({std::sin(7 * t), 0.2f, 1}, {0, 0, 1}));
        mesh.uvs.push_back({t, 1 - t});
        mesh.vertexGlyph.push_back(static_cast<int32_t>(i / 100));
    }
    return mesh;
}

// Owns the output lists that a job writes to. The job holds bare pointers into them, so the lists
// must outlive it and keep their size.
struct FrameLists {
    std::vector<vec3> positions, normals;
    std::vector<vec2> uvs;
    std::vector<int64_t> parts;

    // Positions and parts start at -7, a mark by which untouched entries can be recognised later.
    explicit FrameLists(size_t size) : positions(size, {-7, -7, -7}), normals(size), uvs(size), parts(size, -7) {}

    VertexJob job(const Mesh& mesh, size_t base) {
        VertexJob job;
        job.mesh = &mesh;
        job.positions = positions.data();
        job.normals = normals.data();
        job.uvs = uvs.data();
        job.parts = parts.data();
        // Output for mesh vertex v goes to entry base + v, so the lists need base entries more
        // than the mesh has vertices.
        job.base = base;
        return job;
    }
};

TEST(VertexWorker, PlacesDeformsAndStoresEachVertex) {
    // Three full chunks and a rest of 17 vertices, which needs a fourth chunk of its own.
    const Mesh mesh = stripMesh(3 * kVertexChunk + 17);
    TextDeform noise = deformer(2), bend = deformer(0);
    noise.strength = 0.2f;
    noise.frequency = 2;
    // Noise first, then the bend. The order matters, because the noise depends on the position it
    // is given.
    noise.next = &bend;
    bend.angle = 1;
    bend.length = 4;
    const mat4 placement = mat4::TRS({0.5f, 0, 0}, {0, 0, 10}, {0.5f, 0.5f, 0.5f});
    const mat4 world = mat4::TRS({1, 2, 3}, {20, 30, 40}, {2, -1, 1});

    constexpr size_t kBase = 5;
    FrameLists frame(kBase + mesh.positions.size());
    VertexJob job = frame.job(mesh, kBase);
    job.placement = &placement;
    job.chain = &noise;
    job.world = world;
    ASSERT_EQ(vertexChunkCount(job), 4);
    transformVertices(job);

    // Normals are transformed through the inverse matrix, since the unequal scale of (2, -1, 1)
    // would otherwise tilt them off the surface.
    const mat4 placementInverse = placement.inverse(), worldInverse = world.inverse();
    const auto normal = [](const mat4& inverse, const vec3& n) {
        return normalizeOr(transformNormal(inverse, n), {0, 0, 1});
    };
    // Recomputes a sample of vertices one at a time in the worker's order: placement, deformers,
    // world.
    for (size_t v = 0; v < mesh.positions.size(); v += 997) {
        SCOPED_TRACE(v);
        vec3 p = transformPoint(placement, mesh.positions[v]);
        vec3 n = normal(placementInverse, mesh.normals[v]);
        // Applies the bend as well, through the link.
        noise.apply(p, n);
        textDeformExpectNear(frame.positions[kBase + v], transformPoint(world, p), 1e-4f);
        textDeformExpectNear(frame.normals[kBase + v], normal(worldInverse, n), 1e-4f);
        EXPECT_EQ(frame.uvs[kBase + v].x, mesh.uvs[v].x);
        EXPECT_EQ(frame.parts[kBase + v], mesh.vertexGlyph[v]);
    }
    // Entries before base are someone else's.
    for (size_t i = 0; i < kBase; ++i) {
        expectSame(frame.positions[i], {-7, -7, -7});
        EXPECT_EQ(frame.parts[i], -7);
    }
}

TEST(VertexWorker, DisabledFirstRecordTurnsTheChainOff) {
    Mesh mesh;
    mesh.positions = {{0.5f, 0.2f, 0.1f}, {-0.4f, 0.3f, 0.2f}};
    TextDeform first = deformer(0), second = deformer(1);
    first.enabled = 0;
    first.next = &second;
    // Would visibly twist both vertices if the worker went past the disabled record.
    second.angle = 2;

    FrameLists frame(2);
    VertexJob job = frame.job(mesh, 0);
    job.chain = &first;
    job.world = mat4::TRS({0, 0, 1}, {}, {1, 1, 1});
    transformVertexChunk(job, 0);
    // Only the world matrix has acted: z is 0.1 + 1, and x and y are unchanged.
    expectSame(frame.positions[0], {0.5f, 0.2f, 1.1f});
    expectSame(frame.positions[1], {-0.4f, 0.3f, 1.2f});
    // Without normals, uvs or glyphs per vertex: (0, 0, 1), (0, 0) and 0.
    expectSame(frame.normals[1], {0, 0, 1});
    EXPECT_EQ(frame.uvs[1].y, 0);
    EXPECT_EQ(frame.parts[1], 0);

    // A degenerate world matrix leaves the normals at (0, 0, 1) rather than NaN.
    mat4 flat;
    // Flattens z to nothing, so the matrix has no inverse to take normals through.
    flat.m[10] = 0;
    job.world = flat;
    mesh.normals = {{0, 0, 1}, {0, 0, 1}};
    // The job refers to the mesh by pointer, so the normals set just above are used without
    // building the job anew.
    transformVertexChunk(job, 0);
    EXPECT_TRUE(finite(frame.normals[0]));
    EXPECT_NEAR(length(frame.normals[0]), 1, kTol);
}

TEST(VertexWorker, OneThreadAndManyGiveTheSameBytes) {
    const Mesh mesh = stripMesh(5 * kVertexChunk + 3);
    TextDeform wrap = deformer(3), jelly = deformer(5);
    wrap.length = 4;
    wrap.strength = 0.7f;
    // The full wrap hands its result to the motion deformer, so two kinds are compared in one run.
    wrap.next = &jelly;
    jelly.length = 2;
    jelly.lag = {0.1f, 0.2f, 0};
    jelly.spin = {0.3f, 0, 0.2f};

    const auto run = [&](bool serial) {
        FrameLists frame(mesh.positions.size());
        VertexJob job = frame.job(mesh, 0);
        job.chain = &wrap;
        job.world = mat4::TRS({0, 1, 0}, {10, 0, 0}, {1, 1, 1});
        if (serial) {
            // Lasts until the end of this block and so leaves the other run free to use several
            // threads.
            oxle::base::SerialScope one;
            transformVertices(job);
        } else {
            transformVertices(job);
        }
        return frame;
    };
    const FrameLists one = run(true), many = run(false);
    // Compares bytes, which is stricter than ==: 0 and -0 would differ. It holds only if each
    // vertex is computed from its own input alone, no matter which thread takes its chunk or when.
    EXPECT_EQ(std::memcmp(one.positions.data(), many.positions.data(), one.positions.size() * sizeof(vec3)), 0);
    EXPECT_EQ(std::memcmp(one.normals.data(), many.normals.data(), one.normals.size() * sizeof(vec3)), 0);
    EXPECT_EQ(one.parts, many.parts);
    // Equal bytes could still be equally wrong, so the lengths are checked as well.
    for (const vec3& n : many.normals) ASSERT_NEAR(length(n), 1, 1e-4f);
}

}  // namespace
}  // namespace ox3d
