/*
 * Checks the minimum and maximum filter in three ways: the padding it asks for, the plan it picks,
 * and its rendered texels. Rendered results are compared with a plain CPU loop that expands a
 * filter into weighted taps, applies them in premultiplied display values and converts back.
 * Separable filters run that loop across and then down, while the circle uses one two-dimensional
 * set of taps. The last tests read single texels of simple shapes, where the expected coverage can
 * be worked out by hand.
 */
#include "effects/min_max.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::renderEffect;
using testing::testContext;
using Kind = MinMax::Plan::Kind;

constexpr double kMinMaxNaN = std::numeric_limits<double>::quiet_NaN();
// The sides are odd and unequal, so mixing up width and height would misplace texels.
constexpr int kMinMaxW = 37, kMinMaxH = 29;

using MinMaxParams = std::vector<std::pair<std::string, core::Value>>;

core::SceneEffect minMaxSceneEffect(MinMaxParams params) {
    core::SceneEffect e;
    e.effect = std::string(kMinMaxId);
    e.params = std::move(params);
    e.layerSize = {kMinMaxW, kMinMaxH};
    return e;
}

// With the lock off, the two amounts act separately. A positive amount dilates and a negative one
// erodes.
MinMaxParams unlocked(double x, double y, std::int64_t filter) {
    return {{"minMax.lock", false}, {"minMax.amountX", x}, {"minMax.amountY", y}, {"minMax.filter", filter}};
}

// Varied colours, alphas from 0 to 1 and a few values above 1.
Float4 minMaxBusy(int x, int y) {
    // Unsigned arithmetic wraps around by definition, so this hash gives the same picture on every
    // platform.
    const unsigned h = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u;
    const float a = float(h % 11) / 10;
    // Red reaches 12/8 = 1.5 before it is multiplied by alpha, which supplies the values above 1.
    const float r = float((h >> 4) % 13) / 8, g = float((h >> 8) % 7) / 6, b = float((h >> 12) % 5) / 4;
    return {r * a, g * a, b * a, a};
}

const gpu::Texture& busyTexture() {
    // Built on first use and then shared by the tests, so it must be treated as read-only.
    static const gpu::Texture t = testing::filledTexture(kMinMaxW, kMinMaxH, minMaxBusy);
    return t;
}

// The plain reference: every tap of every texel, transparent beyond the
// picture, in premultiplied display values.
Float4 premultipliedDisplay(Float4 raw) {
    const Float4 s = toDisplay(raw);
    return {s.x * s.w, s.y * s.w, s.z * s.w, s.w};
}
// Undoes premultipliedDisplay: colour 0.2 at alpha 0.5 is divided back to 0.4 before the
// conversion. Almost zero alpha gives a clear texel, which avoids dividing by zero.
Float4 back(Float4 e) { return e.w > 1e-6f ? fromDisplay({e.x / e.w, e.y / e.w, e.z / e.w, e.w}) : Float4{}; }
Float4 mixTap(Float4 own, Float4 tap, float w) { return own * (1 - w) + tap * w; }
// Works on each channel alone, so the colour and the alpha of one result may come from different
// taps.
Float4 extreme(Float4 a, Float4 b, bool dilate) {
    const auto f = [&](float u, float v) { return dilate ? std::max(u, v) : std::min(u, v); };
    return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)};
}

using MinMaxPicture = std::vector<Float4>;

MinMaxPicture converted(const MinMaxPicture& in) {
    MinMaxPicture out;
    for (const Float4& t : in) out.push_back(premultipliedDisplay(t));
    return out;
}

// One tap of the reference: its offset and weight.
struct Tap {
    int dx, dy;
    float w;
};

// Every tap with a positive weight of every texel, transparent beyond the
// picture, the extremes taken in premultiplied display values.
MinMaxPicture applyTaps(const MinMaxPicture& in, bool dilate, const std::vector<Tap>& taps) {
    // Taps read this converted copy and results go to a separate picture, so no texel sees a
    // neighbour that is already filtered.
    const MinMaxPicture pd = converted(in);
    MinMaxPicture out(in.size());
    for (int y = 0; y < kMinMaxH; ++y)
        for (int x = 0; x < kMinMaxW; ++x) {
            const Float4 own = pd[std::size_t(y) * kMinMaxW + x];
            // Starting from the texel itself makes the centre tap redundant, which is why the loop
            // skips it.
            Float4 ext = own;
            for (const Tap& tap : taps) {
                if (tap.w <= 0 || (tap.dx == 0 && tap.dy == 0)) continue;
                const int qx = x + tap.dx, qy = y + tap.dy;
                const bool inside = qx >= 0 && qy >= 0 && qx < kMinMaxW && qy < kMinMaxH;
                const Float4 t = inside ? pd[std::size_t(qy) * kMinMaxW + qx] : Float4{};
                ext = extreme(ext, mixTap(own, t, tap.w), dilate);
            }
            out[std::size_t(y) * kMinMaxW + x] = back(ext);
        }
    return out;
}

MinMaxPicture pass(const MinMaxPicture& in, bool horizontal, bool dilate, int shape, float radius) {
    // A zero radius returns the input untouched, without a round trip through display values.
    if (radius <= 0) return in;
    const int r = int(std::clamp(std::ceil(radius), 0.0f, 2048.0f));
    std::vector<Tap> taps;
    for (int k = -r; k <= r; ++k) {
        const float d = float(std::abs(k));
        // The Box weight fades only at the last tap: radius 2.5 gives 1 at distance 2 and 0.5 at
        // distance 3. Rounding r up is what brings that partial tap into the loop.
        float w = std::clamp(radius - d + 1, 0.0f, 1.0f);
        // Falls off linearly and reaches zero one texel past the radius: radius 3 gives 0.25 at
        // distance 3.
        if (shape == 1) w = std::clamp(1 - d / (radius + 1), 0.0f, 1.0f);
        // A bell curve whose deviation is half the radius but at least 0.5, so small radii do not
        // divide by almost nothing. Radius 2 gives about 0.135 at distance 2.
        if (shape == 2) w = std::exp(-0.5f * std::pow(d / std::max(radius * 0.5f, 0.5f), 2.0f));
        taps.push_back({horizontal ? k : 0, horizontal ? 0 : k, w});
    }
    return applyTaps(in, dilate, taps);
}

MinMaxPicture circle(const MinMaxPicture& in, bool dilate, float rx, float ry) {
    const int ix = int(std::ceil(rx)), iy = int(std::ceil(ry));
    // Scales the normalised distance back to texels along the shorter radius, so that the rim
    // fades over about one texel there.
    const float edge = std::max(std::min(rx, ry), 1.0f);
    std::vector<Tap> taps;
    for (int dy = -iy; dy <= iy; ++dy)
        for (int dx = -ix; dx <= ix; ++dx) {
            // With a zero radius the only offset on that axis is 0, and the test avoids computing
            // 0 / 0.
            const float ex = rx > 0 ? float(dx) / rx : 0, ey = ry > 0 ? float(dy) / ry : 0;
            taps.push_back({dx, dy, std::clamp((1 - std::sqrt(ex * ex + ey * ey)) * edge + 1, 0.0f, 1.0f)});
        }
    return applyTaps(in, dilate, taps);
}

MinMaxPicture busyPicture() {
    MinMaxPicture p(std::size_t(kMinMaxW) * kMinMaxH);
    for (int y = 0; y < kMinMaxH; ++y)
        for (int x = 0; x < kMinMaxW; ++x) p[std::size_t(y) * kMinMaxW + x] = minMaxBusy(x, y);
    return p;
}

void expectPicture(const testing::Texels& got, const MinMaxPicture& want) {
    for (int y = 0; y < kMinMaxH; ++y)
        for (int x = 0; x < kMinMaxW; ++x) {
            SCOPED_TRACE(::testing::Message() << "texel " << x << ", " << y);
            testing::expectNear(got.at(x, y), want[std::size_t(y) * kMinMaxW + x], 2e-5f);
            // Stops at the first bad texel instead of reporting hundreds. HasFailure covers the
            // whole test, so after an earlier failure later pictures are compared at one texel
            // only.
            if (::testing::Test::HasFailure()) return;
        }
}

TEST(MinMax, PadsOnlyForDilatingRadii) {
    struct Case {
        const char* label;
        MinMaxParams params;
        double scale;
        int padding;
    };
    // Padding is the larger positive radius after scaling, rounded up: 4 and 6 at scale 0.5 give
    // 3. Negative radii add nothing, and NaN counts as zero. In the locked case amountX is
    // ignored, so 2.5 gives 3 and not 40.
    const Case cases[] = {
        {"erode only", unlocked(-10, 0, 0), 1, 0},
        {"the larger radius, scaled", unlocked(4, 6, 0), 0.5, 3},
        {"locked", {{"minMax.amount", 2.5}, {"minMax.amountX", 40.0}}, 1, 3},
        {"mixed signs", unlocked(-8, 2, 3), 1, 2},
        {"not a number", unlocked(kMinMaxNaN, kMinMaxNaN, 0), 1, 0},
        {"beyond the taps' reach", unlocked(1e12, 0, 0), 1, int(kMinMaxMaxTaps)},
    };
    const MinMax fx(testContext());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fx.padding(minMaxSceneEffect(c.params), c.scale), c.padding);
    }
}

TEST(MinMax, PlansACopyTwoPassesOrOneCirclePass) {
    const MinMax::Plan tiny = MinMax::plan(minMaxSceneEffect(unlocked(0.0009, -0.0009, 0)), 1);
    EXPECT_EQ(tiny.kind, Kind::Copy);
    // A radius of 0.0015 at scale 0.5 is 0.00075 texels, which is small enough to copy.
    EXPECT_EQ(MinMax::plan(minMaxSceneEffect(unlocked(0.0015, 0, 0)), 0.5).kind, Kind::Copy);  // texels count

    // Mixed signs with the Circle filter: a Box dilate across, a Box erode down.
    const MinMax::Plan mixed = MinMax::plan(minMaxSceneEffect(unlocked(5, -3, 3)), 1);
    ASSERT_EQ(mixed.kind, Kind::Separable);
    EXPECT_EQ(mixed.horizontal.horizontal, 1);
    EXPECT_EQ(mixed.horizontal.dilate, 1);
    EXPECT_EQ(mixed.horizontal.shape, 0);
    EXPECT_EQ(mixed.horizontal.radius, 5);
    EXPECT_EQ(mixed.vertical.horizontal, 0);
    EXPECT_EQ(mixed.vertical.dilate, 0);
    EXPECT_EQ(mixed.vertical.shape, 0);
    EXPECT_EQ(mixed.vertical.radius, 3);

    // The sign moves into the dilate flag and the radii are stored as scaled magnitudes: -2 and -6
    // at scale 2 become 4 and 12.
    const MinMax::Plan erode = MinMax::plan(minMaxSceneEffect(unlocked(-2, -6, 9)), 2);  // 9 clamps to Circle
    ASSERT_EQ(erode.kind, Kind::Circle);
    EXPECT_EQ(erode.circle.dilate, 0);
    EXPECT_EQ(erode.circle.rx, 4);
    EXPECT_EQ(erode.circle.ry, 12);

    // The lock is not given here, and the single amount still reaches both passes.
    const MinMax::Plan gaussian =
        MinMax::plan(minMaxSceneEffect({{"minMax.amount", 3.0}, {"minMax.filter", std::int64_t{2}}}), 1);
    ASSERT_EQ(gaussian.kind, Kind::Separable);
    EXPECT_EQ(gaussian.horizontal.shape, 2);
    EXPECT_EQ(gaussian.vertical.radius, 3);
}

TEST(MinMax, TinyRadiiCopyThePicture) {
    const testing::Texels out = renderEffect(kMinMaxId, busyTexture(), minMaxSceneEffect(unlocked(0.0005, -0.0009, 0)));
    expectPicture(out, busyPicture());
}

TEST(MinMax, SeparablePassesMatchThePlainLoop) {
    struct Case {
        std::int64_t filter;
        double x, y;
    };
    // Whole, fractional, positive, negative and mixed radii. The 60 reaches past the full width of
    // the picture, and its zero partner leaves the vertical pass with nothing to do.
    const Case cases[] = {{0, 2.5, 1}, {0, -1.25, -3}, {1, 3, 2},  {1, -2.5, 0.5},
                          {2, 2, 4},   {2, -3, -1.5},  {3, 4, -2}, {0, 60, 0}};
    const MinMaxPicture in = busyPicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "filter " << c.filter << " x " << c.x << " y " << c.y);
        const int shape = c.filter == 3 ? 0 : int(c.filter);
        const MinMaxPicture across = pass(in, true, c.x > 0, shape, float(std::abs(c.x)));
        // Runs on the result of the horizontal pass. The order counts when the signs differ, since
        // dilating and then eroding is not the same as the reverse.
        const MinMaxPicture want = pass(across, false, c.y > 0, shape, float(std::abs(c.y)));
        expectPicture(renderEffect(kMinMaxId, busyTexture(), minMaxSceneEffect(unlocked(c.x, c.y, c.filter))), want);
    }
}

TEST(MinMax, CircleMatchesThePlainLoop) {
    struct Case {
        double x, y;
    };
    const Case cases[] = {{3, 3},     {2.5, 5}, {-3.5, -2},
                          {0.5, 0.5}, {6, 0},   {-70, -60}};  // the last without a weight table
    const MinMaxPicture in = busyPicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x " << c.x << " y " << c.y);
        // The sum is enough to tell the direction because no case here mixes signs; one radius may
        // be zero.
        const MinMaxPicture want = circle(in, c.x + c.y > 0, float(std::abs(c.x)), float(std::abs(c.y)));
        expectPicture(renderEffect(kMinMaxId, busyTexture(), minMaxSceneEffect(unlocked(c.x, c.y, 3))), want);
    }
}

// The effect converts the source to display values once before the Circle
// pass; that gives the bits of the pass converting each tap itself.
TEST(MinMax, CircleOverDisplayValuesMatchesTheConvertingPass) {
    for (const auto& [x, y] : {std::pair{4.0, 4.0}, {-2.5, -6.0}}) {
        SCOPED_TRACE(::testing::Message() << "x " << x << " y " << y);
        const core::SceneEffect e = minMaxSceneEffect(unlocked(x, y, 3));
        const testing::Texels got = renderEffect(kMinMaxId, busyTexture(), e);
        const MinMax::Plan p = MinMax::plan(e, 1);
        ASSERT_EQ(p.kind, MinMax::Plan::Kind::Circle);
        // Zero makes the kernel convert each tap itself, so it can be given the unconverted
        // picture below.
        ASSERT_EQ(p.circle.displayed, 0);
        gpu::Context& ctx = testing::testContext();
        const gpu::Texture out = gpu::createWorkTexture(ctx, kMinMaxW, kMinMaxH, "out");
        testing::runKernelOnce("min-max-circle",
                               {gpu::textureEntry(0, busyTexture()), gpu::textureEntry(1, out),
                                gpu::bufferEntry(2, uniformBuffer(ctx, &p.circle, sizeof p.circle))},
                               kMinMaxW, kMinMaxH);
        const testing::Texels want = testing::readTexels(out);
        // Compares for equality without a tolerance, since both routes must give identical values.
        for (std::size_t i = 0; i < want.px.size(); ++i) ASSERT_EQ(got.px[i], want.px[i]) << i;
    }
}

// An opaque white half plane x < 10 on transparency.
const gpu::Texture& halfPlane() {
    static const gpu::Texture t = testing::filledTexture(kMinMaxW, kMinMaxH, [](int x, int) {
        return x < 10 ? Float4{1, 1, 1, 1} : Float4{};
    });
    return t;
}

TEST(MinMax, AFractionalBoxRadiusMovesTheEdgeSmoothly) {
    float last = 0;
    for (const double radius : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        SCOPED_TRACE(radius);
        const testing::Texels out = renderEffect(kMinMaxId, halfPlane(), minMaxSceneEffect(unlocked(radius, 0, 0)));
        EXPECT_FLOAT_EQ(out.at(10, 5).w, 1);  // fully covered
        const float partial = out.at(11, 5).w;
        // Column 9 is the last white one, so column 11 is two texels away and gets weight radius -
        // 1: 0.25 for radius 1.25. Column 12 is three away and stays clear up to radius 2.
        EXPECT_NEAR(partial, float(radius - 1), 1e-6);
        EXPECT_GE(partial, last);
        last = partial;
        EXPECT_FLOAT_EQ(out.at(12, 5).w, 0);
    }
}

TEST(MinMax, TheCirclesRimIsAntialiased) {
    // A single white texel in the middle turns the output into a picture of the filter's own
    // weights.
    const gpu::Texture dot = testing::filledTexture(kMinMaxW, kMinMaxH, [](int x, int y) {
        return x == 18 && y == 14 ? Float4{1, 1, 1, 1} : Float4{};
    });
    const testing::Texels out = renderEffect(kMinMaxId, dot, minMaxSceneEffect(unlocked(5.5, 5.5, 3)));
    EXPECT_FLOAT_EQ(out.at(18 + 3, 14 + 3).w, 1);  // inside the disc
    // Seven texels out, the weight would be 5.5 - 7 + 1 = -0.5, which clamps to 0.
    EXPECT_EQ(out.at(18 + 7, 14).w, 0);            // beyond it
    int rim = 0;
    for (int y = 0; y < kMinMaxH; ++y)
        for (int x = 0; x < kMinMaxW; ++x) rim += out.at(x, y).w > 0.01f && out.at(x, y).w < 0.99f ? 1 : 0;
    // Symmetry alone gives more than this: the offset (5, 3) and its mirrored and swapped forms
    // are eight partly covered texels.
    EXPECT_GE(rim, 8);
    // The reference weight here is about 5.5 - 5.66 + 1 = 0.84.
    const float diagonal = out.at(18 + 4, 14 + 4).w;  // 5.66 texels out: partly covered
    EXPECT_GT(diagonal, 0);
    EXPECT_LT(diagonal, 1);
}

}  // namespace
}  // namespace oxle::effects
