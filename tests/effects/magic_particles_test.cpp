/*
 * Checks the particle effect at two levels: the list that MagicParticles::roll derives from an
 * effect's parameters and time, and the picture the kernel renders from it. A shared helper builds
 * the effects with a layer rectangle, a time and a frame rate. The roll tests compare lists
 * exactly with each other or closely with pinned numbers. The rendering test rebuilds the mask on
 * the CPU from the same roll and MagicParticles::coverage, which has its own test of single
 * points.
 */
#include "effects/magic_particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using Particle = MagicParticles::Particle;

constexpr int kMagicParticlesW = 64, kMagicParticlesH = 48;
constexpr double kFps = 24;

// The frame is a double so that tests can pass huge values and NaN. It is stored as seconds: the
// default 12 at 24 frames per second gives a layerTime of 0.5.
core::SceneEffect magicParticlesSceneEffect(std::vector<std::pair<std::string, core::Value>> params,
                                            double frame = 12) {
    core::SceneEffect e;
    e.effect = std::string(kMagicParticlesId);
    e.params = std::move(params);
    RenderContext rc;
    rc.layerRect = {0, 0, kMagicParticlesW, kMagicParticlesH};
    setRenderContext(e, rc);
    e.layerTime = frame / kFps;
    e.frameRate = kFps;
    return e;
}

std::vector<Particle> roll(const core::SceneEffect& e) {
    std::vector<Particle> p;
    MagicParticles::roll(e, p);
    return p;
}

// Compares bit-exact results on purpose: equal inputs must roll equal floats, so no tolerance is
// needed, and a NaN in either particle would count as a difference.
bool magicParticlesSame(const Particle& a, const Particle& b) {
    return a.x == b.x && a.y == b.y && a.halfSize == b.halfSize && a.cosR == b.cosR && a.sinR == b.sinR &&
           a.kind == b.kind && a.outline == b.outline;
}

bool sameList(const std::vector<Particle>& a, const std::vector<Particle>& b) {
    // The size check must come first, because the loop indexes b by the length of a. Order matters
    // too: the same particles in another order are a different list.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!magicParticlesSame(a[i], b[i])) return false;
    return true;
}

TEST(MagicParticles, HashStepsAndFirstRecordsArePinned) {
    EXPECT_EQ(particleMixPart(1), 0x6889F849u);
    EXPECT_EQ(particleMix(1), 0x688990C0u);
    // The largest hash maps to just under 1, so a unit value times n stays below n.
    EXPECT_EQ(particleUnit(0xFFFFFFFFu), 1 - 1.0 / 65536);

    // Seed 7 at frame 12, size 25, half and half outlined, turns up to 90
    // degrees, over the middle half of the layer; computed independently.
    const std::vector<std::pair<std::string, core::Value>> params = {
        {"mp.count", 3.0}, {"mp.seed", 7.0}, {"mp.size", 25.0}, {"mp.style", std::int64_t{2}}, {"mp.rotation", 90.0}};
    struct Expected {
        float x, y, halfSize, cosR, sinR, kind, outline;
    };
    // The layer is 64 by 48, so its middle half spans x from 16 to 48 and y from 12 to 36, and
    // these positions lie inside it.
    const Expected rect[3] = {{44.520519f, 15.627334f, 7.277870f, 0.690284f, -0.723539f, 0, 1},
                              {38.946911f, 29.311749f, 18.019631f, 0.922946f, -0.384929f, 2, 1},
                              {47.266506f, 19.354704f, 15.884650f, 0.999963f, -0.008597f, 2, 1}};
    const float ellipseXY[3][2] = {{40.790883f, 33.212630f}, {29.571884f, 14.002763f}, {26.507692f, 35.123453f}};
    std::vector<Particle> p = roll(magicParticlesSceneEffect(params));
    std::vector<std::pair<std::string, core::Value>> inEllipse = params;
    inEllipse.push_back({"mp.region", std::int64_t{1}});
    const std::vector<Particle> q = roll(magicParticlesSceneEffect(inEllipse));
    // These stop the test on a short list, since the loop below indexes three entries of both.
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(q.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(p[i].x, rect[i].x, 1e-4);
        EXPECT_NEAR(p[i].y, rect[i].y, 1e-4);
        EXPECT_NEAR(p[i].halfSize, rect[i].halfSize, 1e-4);
        EXPECT_NEAR(p[i].cosR, rect[i].cosR, 1e-5);
        EXPECT_NEAR(p[i].sinR, rect[i].sinR, 1e-5);
        EXPECT_EQ(p[i].kind, rect[i].kind);
        EXPECT_EQ(p[i].outline, rect[i].outline);
        EXPECT_NEAR(q[i].x, ellipseXY[i][0], 1e-4);
        EXPECT_NEAR(q[i].y, ellipseXY[i][1], 1e-4);
        // Exact, unlike the pinned values: choosing the ellipse may move a particle but must not
        // disturb the draw of its size.
        EXPECT_EQ(q[i].halfSize, p[i].halfSize);
    }
}

TEST(MagicParticles, CountsKindsAndRoundedParameters) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The count rounds to the nearest whole number, with 0.5 going up to 1, and is held between 0
    // and 1000, infinities included. NaN gives the fallback of 15 instead of a bound. Odd values
    // in other parameters must leave the count alone.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, core::Value>> params;
        std::size_t count;
    } cases[] = {
        {"fallback", {}, 15},
        {"below a half", {{"mp.count", 0.4}}, 0},
        {"a half", {{"mp.count", 0.5}}, 1},
        {"huge", {{"mp.count", 5000.0}}, 1000},
        {"infinite", {{"mp.count", inf}}, 1000},
        {"negative", {{"mp.count", -1e30}}, 0},
        {"not a number", {{"mp.count", nan}}, 15},
        {"no kinds", {{"mp.circles", false}, {"mp.squares", false}, {"mp.triangles", false}}, 0},
        {"odd lifetimes and seeds",
         {{"mp.consec", nan}, {"mp.seed", -inf}, {"mp.rotation", nan}, {"mp.sizeVar", nan}, {"mp.size", inf}},
         15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(roll(magicParticlesSceneEffect(c.params)).size(), c.count);
    }
    // Frame numbers this large do not fit any integer type, and converting such a double directly
    // would be undefined behaviour. The roll must still return its full list.
    EXPECT_EQ(roll(magicParticlesSceneEffect({}, 1e300)).size(), 15u);
    EXPECT_EQ(roll(magicParticlesSceneEffect({}, -1e300)).size(), 15u);
    EXPECT_EQ(roll(magicParticlesSceneEffect({{"mp.consec", 1e300}}, std::numeric_limits<double>::quiet_NaN())).size(),
              15u);

    // Only the kinds switched on appear.
    for (const Particle& p : roll(magicParticlesSceneEffect({{"mp.count", 200.0}, {"mp.squares", false}})))
        EXPECT_NE(p.kind, 1);

    EXPECT_TRUE(sameList(roll(magicParticlesSceneEffect({{"mp.seed", 3.4}})),
                         roll(magicParticlesSceneEffect({{"mp.seed", 3.0}}))));
    EXPECT_TRUE(sameList(roll(magicParticlesSceneEffect({{"mp.seed", -2.0}})),
                         roll(magicParticlesSceneEffect({{"mp.seed", 0.0}}))));
    // Without this check the two equalities above would also hold for a roll that ignores the
    // seed.
    EXPECT_FALSE(sameList(roll(magicParticlesSceneEffect({{"mp.seed", 1.0}})),
                          roll(magicParticlesSceneEffect({{"mp.seed", 0.0}}))));
}

TEST(MagicParticles, SizeZeroAndAnEmptyRegion) {
    // Size zero does not remove a particle: its half size has a floor of 0.25.
    for (const Particle& p : roll(magicParticlesSceneEffect({{"mp.size", 0.0}}))) EXPECT_EQ(p.halfSize, 0.25f);
    for (const std::int64_t region : {0, 1}) {
        // Differs from the layer's middle at (32, 24), so a roll that ignored the centre parameter
        // would fail. With no extent, both region kinds must put every particle exactly here.
        const core::Vec2 centre{20, 30};
        for (const Particle& p : roll(magicParticlesSceneEffect(
                 {{"mp.regionW", 0.0}, {"mp.regionH", 0.0}, {"mp.region", region}, {"mp.regionCenter", centre}}))) {
            EXPECT_EQ(p.x, 20);
            EXPECT_EQ(p.y, 30);
        }
    }
}

TEST(MagicParticles, ConsecutiveFramesKeepParticlesStaggered) {
    const auto at = [](double period, int frame) {
        return roll(magicParticlesSceneEffect({{"mp.count", 40.0}, {"mp.consec", period}}, frame));
    };
    // Lifetime 1: every particle changes on every frame.
    for (int f = 0; f < 8; ++f) {
        // Comparing by index relies on a particle keeping its place in the list from one frame to
        // the next.
        const std::vector<Particle> a = at(1, f), b = at(1, f + 1);
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_FALSE(magicParticlesSame(a[i], b[i])) << f << " " << i;
    }
    // Lifetime 5: a particle changes once every five frames, and not all on
    // the same frame.
    std::vector<std::vector<int>> changes(40);
    // Twenty steps cover four lifetimes of five frames, hence the four changes expected of each
    // particle below. A change is recorded under the frame that first shows it.
    for (int f = 0; f < 20; ++f) {
        const std::vector<Particle> a = at(5, f), b = at(5, f + 1);
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!magicParticlesSame(a[i], b[i])) changes[i].push_back(f + 1);
    }
    std::set<int> phases;
    for (const std::vector<int>& c : changes) {
        ASSERT_EQ(c.size(), 4u);
        for (std::size_t k = 1; k < c.size(); ++k) EXPECT_EQ(c[k] - c[k - 1], 5);
        // The remainder identifies the group that changes together: changes at 3, 8, 13 and 18
        // give phase 3. The size assertion above makes c[0] valid.
        phases.insert(c[0] % 5);
    }
    EXPECT_GT(phases.size(), 2u);
    // 5.4 frames round to 5.
    EXPECT_TRUE(sameList(at(5.4, 3), at(5, 3)));
}

TEST(MagicParticles, ShapesCoverByTheirDistances) {
    Particle p;
    p.x = 10;
    p.y = 10;
    p.halfSize = 4;
    // Captures p by reference, so the turn set further down applies to the later calls. The second
    // argument of coverage is half the outline's thickness, here 1.
    const auto cover = [&](float kind, float outline, float x, float y) {
        p.kind = kind;
        p.outline = outline;
        return MagicParticles::coverage(p, 1, x, y);
    };
    EXPECT_EQ(cover(0, 0, 10, 10), 1);
    // Coverage ramps across the edge and is one half where the distance to it is zero.
    EXPECT_FLOAT_EQ(cover(0, 0, 14, 10), 0.5f);  // on the circle's edge
    // The point is 3.5 away on both axes, about 4.95 from the centre: beyond the radius of 4, yet
    // within the square's half side of 4.
    EXPECT_EQ(cover(0, 0, 13.5f, 13.5f), 0);     // outside the circle, inside the square
    EXPECT_EQ(cover(1, 0, 13.5f, 13.5f), 1);
    EXPECT_EQ(cover(0, 1, 10, 10), 0);  // an outline is hollow
    EXPECT_EQ(cover(0, 1, 14, 10), 1);
    // The triangle points up: its apex lies above the centre, its base below.
    EXPECT_EQ(cover(2, 0, 10, 7), 1);
    EXPECT_EQ(cover(2, 0, 10, 3), 0);
    EXPECT_EQ(cover(2, 0, 12, 11), 1);
    EXPECT_EQ(cover(2, 0, 13, 6), 0);
    // Turned by 45 degrees a square reaches along the axes to its corner.
    p.cosR = p.sinR = std::sqrt(0.5f);
    // The corner now lies 4 times the square root of 2, about 5.66, along the axis, so 4.5 is
    // inside. The diagonal point at 4.95 is now beyond a side, which is 4 away.
    EXPECT_EQ(cover(1, 0, 14.5f, 10), 1);
    EXPECT_EQ(cover(1, 0, 13.5f, 13.5f), 0);
    EXPECT_EQ(MagicParticles::coverage(p, 1, 40, 10), 0);
}

gpu::Texture magicParticlesPicture() {
    // Alpha alternates between 1 and 0.5 like a chessboard and the colours are premultiplied ramps
    // in x and y, so a shifted read or a mask applied to colour alone would show.
    return testing::filledTexture(kMagicParticlesW, kMagicParticlesH, [](int x, int y) {
        const float a = 0.5f + 0.5f * float((x + y) % 2);
        return Float4{0.3f * a, float(x) / kMagicParticlesW * a, float(y) / kMagicParticlesH * a, a};
    });
}

TEST(MagicParticles, KernelMatchesThePlainLoop) {
    const gpu::Texture src = magicParticlesPicture();
    const testing::Texels in = testing::readTexels(src);
    for (const std::int64_t region : {0, 1}) {
        SCOPED_TRACE(region);
        const core::SceneEffect e = magicParticlesSceneEffect({{"mp.count", 60.0},
                                                               {"mp.size", 9.0},
                                                               {"mp.style", std::int64_t{2}},
                                                               {"mp.rotation", 180.0},
                                                               {"mp.region", region},
                                                               {"mp.regionW", 120.0}});
        std::vector<Particle> particles;
        // The kernel renders the same effect e, so this roll must yield the particles it draws.
        // The returned Params supply the outline thickness for coverage.
        const MagicParticles::Params params = MagicParticles::roll(e, particles);
        const testing::Texels out = testing::renderEffect(kMagicParticlesId, src, e);
        int covered = 0;
        for (int y = 0; y < kMagicParticlesH; ++y)
            for (int x = 0; x < kMagicParticlesW; ++x) {
                float mask = 0;
                // Overlapping particles take the largest coverage, not the sum: 0.5 and 0.7 give
                // 0.7. Sampling is at texel centres, hence the added half.
                for (const Particle& p : particles)
                    mask = std::max(mask, MagicParticles::coverage(p, params.halfThick, x + 0.5f, y + 0.5f));
                covered += mask > 0;
                testing::expectNear(out.at(x, y), in.at(x, y) * mask);
            }
        // Guards against an empty mask, with which the comparison above would pass on blank
        // output.
        EXPECT_GT(covered, 100);
    }
}

TEST(MagicParticles, NoParticlesLeaveNothing) {
    const gpu::Texture src = magicParticlesPicture();
    // Both ways to an empty list: 0.3 rounds to no particles, and no kind is left to draw. The
    // output must then be exactly transparent.
    for (const auto& params : {std::vector<std::pair<std::string, core::Value>>{{"mp.count", 0.3}},
                               {{"mp.circles", false}, {"mp.squares", false}, {"mp.triangles", false}}}) {
        const testing::Texels out = testing::renderEffect(kMagicParticlesId, src, magicParticlesSceneEffect(params));
        for (const Float4& t : out.px) EXPECT_EQ(t, Float4{});
    }
}

TEST(MagicParticles, WantsTheRenderContext) {
    const MagicParticles fx(testing::testContext());
    EXPECT_TRUE(fx.wantsContentRect());
    // The effect only multiplies the picture by a mask, so it needs no room around it, even at
    // scale 2 and without parameters.
    EXPECT_EQ(fx.padding(core::SceneEffect{}, 2), 0);
}

}  // namespace
}  // namespace oxle::effects
