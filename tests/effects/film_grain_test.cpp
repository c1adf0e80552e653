#include "effects/film_grain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;
using FilmGrainParams = std::vector<std::pair<std::string, core::Value>>;

core::SceneEffect filmGrainSceneEffect(FilmGrainParams params, double time = 0) {
    core::SceneEffect e;
    e.effect = std::string(kFilmGrainId);
    e.params = std::move(params);
    e.layerTime = time;
    e.frameRate = 24;
    e.compSize = {1920, 1080};
    return e;
}

testing::Texels filmGrainRender(const gpu::Texture& source, const core::SceneEffect& e, double scale = 1) {
    return testing::renderEffect(kFilmGrainId, source, e, scale);
}

// Every texel of the kernel's render of source is the plain per-texel
// loop's (grainTexel), bit for bit.
::testing::AssertionResult rendersAsThePlainLoop(const gpu::Texture& source, const core::SceneEffect& e, double scale) {
    const testing::Texels in = testing::readTexels(source);
    const FilmGrain::Params p = FilmGrain::params(e, scale);
    const testing::Texels out = filmGrainRender(source, e, scale);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            if (!(out.at(x, y) == FilmGrain::grainTexel(p, in.at(x, y), x, y)))
                return ::testing::AssertionFailure() << "texel " << x << ", " << y << " differs";
    return ::testing::AssertionSuccess();
}

// Colours, a transparent texel, a half-transparent one, black, values above
// white and a negative channel.
const gpu::Texture& filmGrainFixture() {
    static const gpu::Texture t = testing::filledTexture(37, 29, [](int x, int y) {
        if (x == 3 && y == 3) return Float4{0.4f, 0.2f, 0.1f, 0};
        if (x == 4 && y == 4) return Float4{0.1f, 0.2f, 0.05f, 0.5f};
        if (x < 6) return Float4{0, 0, 0, 1};
        if (y < 4) return Float4{-0.2f, 0.3f, 2.5f, 1};
        return Float4{float(x) / 37, float(y) / 29, 0.5f, 1};
    });
    return t;
}

const gpu::Texture& grey(int w, int h, float v) {
    static std::vector<std::pair<float, gpu::Texture>> made;
    for (const auto& m : made)
        if (m.first == v && int(m.second.width()) == w) return m.second;
    made.emplace_back(v, testing::filledTexture(w, h, [v](int, int) { return Float4{v, v, v, 1}; }));
    return made.back().second;
}

bool same(const testing::Texels& a, const testing::Texels& b) {
    for (std::size_t i = 0; i < a.px.size(); ++i)
        if (!(a.px[i] == b.px[i])) return false;
    return true;
}

// The kernel, which works each workgroup's film cells out once, gives what
// the plain per-texel loop gives, for colour and black-and-white stocks, at
// a zoom where the aperture sets the cloud size and with colour grain off.
TEST(FilmGrain, KernelMatchesThePlainLoop) {
    const testing::Texels in = testing::readTexels(filmGrainFixture());
    const struct {
        FilmGrainParams params;
        double scale;
    } cases[] = {
        {{}, 1},
        {{{"grain.stock", std::int64_t{6}}, {"grain.seed", 7.0}}, 1},
        {{{"grain.format", std::int64_t{0}}, {"grain.color", 0.0}}, 3},
        {{{"grain.format", std::int64_t{7}}, {"grain.clumping", 100.0}, {"grain.softness", 0.0}}, 0.25},
        {{{"grain.color", 200.0}, {"grain.size", 300.0}}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(rendersAsThePlainLoop(filmGrainFixture(), filmGrainSceneEffect(c.params, 0.5), c.scale))
            << "at scale " << c.scale;
    }
}

// The kernel draws each film cell's count of clouds as the plain loop does
// on both sides of the mean where the exact draw gives way to the normal
// one (about 12 clouds a cell: clumping near 46 %), far below and above it.
TEST(FilmGrain, KernelCountsCloudsAsThePlainLoopAtEveryClumping) {
    const testing::Texels in = testing::readTexels(filmGrainFixture());
    for (const double clumping : {-10.0, 0.0, 30.0, 45.0, 47.0, 100.0}) {
        EXPECT_TRUE(
            rendersAsThePlainLoop(filmGrainFixture(), filmGrainSceneEffect({{"grain.clumping", clumping}}, 1.5), 2))
            << "at clumping " << clumping;
    }
}

// Texels of neighbouring workgroups add the clouds of the cells they share
// as the plain loop does: across the workgroups' edges of a larger picture,
// zoomed in (clouds wider than a texel's box run) and out.
TEST(FilmGrain, KernelMatchesThePlainLoopAcrossWorkgroups) {
    const gpu::Texture src = testing::filledTexture(139, 71, [](int x, int y) {
        return Float4{float(x) / 139, float(y) / 71, 0.3f, x % 17 == 0 ? 0.5f : 1.0f};
    });
    for (const double scale : {1.0, 4.0, 0.3}) {
        EXPECT_TRUE(rendersAsThePlainLoop(src, filmGrainSceneEffect({}, 2.5), scale)) << "at scale " << scale;
    }
}

// Clouds whose boxes run past a workgroup's last rows and columns (tiles cut
// short at the picture's edge, three rows high at the bottom) add to the
// texels they reach as the plain loop does, for boxes of up to 4 x 4, up to
// 8 x 8 and more texels (the zooms below), with own colour layers and with
// one layer for all channels.
TEST(FilmGrain, KernelMatchesThePlainLoopAtTileEdges) {
    const gpu::Texture src = testing::filledTexture(67, 131, [](int x, int y) {
        return Float4{0.2f + float(x) / 90, 0.9f - float(y) / 150, float((x + y) % 5) / 5, 1};
    });
    const testing::Texels in = testing::readTexels(src);
    const struct {
        FilmGrainParams params;
        double scale;
    } cases[] = {
        {{{"grain.color", 200.0}}, 1},
        {{{"grain.stock", std::int64_t{5}}}, 1},
        {{{"grain.color", 150.0}, {"grain.size", 150.0}}, 0.6},
        {{{"grain.stock", std::int64_t{4}}}, 2},
        {{}, 6},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(rendersAsThePlainLoop(src, filmGrainSceneEffect(c.params, 4.0), c.scale)) << "at scale " << c.scale;
    }
}

// The kernel adds all clouds of a film cell to a block of 8 x 8 texels at
// once where they fit in one and cloud by cloud where not. At the first
// zooms below the cells' reach is about 7 to 9 texels, so both kinds of cell
// lie side by side, on the picture's last columns and rows too (131 x 70:
// tiles cut short on the right and six rows high at the bottom). Two
// neighbouring cells of a row whose reach together fits eight columns share
// one block, the first cell's clouds then the second's: at the last zooms
// the pairs' reach is about 7.7 to 9 texels in one layer or another, so
// cells that share a block lie beside cells that do not, with many clouds a
// cell (clumping 0), few (clumping 100, many cells empty) and the defaults.
TEST(FilmGrain, KernelMatchesThePlainLoopWhereCellsFitABlockOrNot) {
    const gpu::Texture src = testing::filledTexture(131, 70, [](int x, int y) {
        return Float4{0.1f + float(x) / 150, 0.8f - float(y) / 90, float((x * 3 + y) % 7) / 7, 1};
    });
    const testing::Texels in = testing::readTexels(src);
    const struct {
        FilmGrainParams params;
        double scale;
    } cases[] = {
        {{{"grain.color", 200.0}}, 1.2},
        {{{"grain.color", 200.0}, {"grain.clumping", 0.0}}, 1.5},
        {{{"grain.stock", std::int64_t{5}}, {"grain.clumping", 100.0}}, 1.3},
        {{{"grain.color", 200.0}}, 0.8},
        {{{"grain.color", 200.0}, {"grain.clumping", 0.0}}, 1.1},
        {{{"grain.clumping", 100.0}}, 1.2},
        {{{"grain.color", 120.0}}, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(rendersAsThePlainLoop(src, filmGrainSceneEffect(c.params, 3.0), c.scale)) << "at scale " << c.scale;
    }
}

// The same float, bit for bit; any NaN counts as the same as any other (which
// NaN an operation on two of them keeps, and its sign, follow the order the
// compiler gives the operands, not the code's).
bool sameBits(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// The kernel adds a cell's clouds to a block as tall as the cell's reach
// (4 to 8 texel rows at the zooms below) and shades a tile's rows eight
// texels at a time: every texel is still the plain loop's, bit for bit, on
// a picture whose tiles end in short rows and columns (133 x 70), with odd
// texels among the colours: NaN and infinite channels, a NaN alpha, alpha
// at and just above the threshold, negative and very bright channels.
TEST(FilmGrain, KernelMatchesThePlainLoopBitForBitOnOddTexels) {
    const float nan = std::nanf(""), inf = INFINITY;
    const gpu::Texture src = testing::filledTexture(133, 70, [&](int x, int y) {
        switch ((x * 7 + y * 3) % 23) {
            case 0: return Float4{nan, 0.5f, 0.2f, 1};
            case 1: return Float4{0.3f, inf, 0.2f, 1};
            case 2: return Float4{0.3f, 0.4f, -inf, 1};
            case 3: return Float4{0.3f, 0.4f, 0.5f, nan};
            case 4: return Float4{0.3f, 0.4f, 0.5f, 0.000001f};
            case 5: return Float4{0.3f, 0.4f, 0.5f, 0.0000011f};
            case 6: return Float4{-0.5f, 0.4f, 1e30f, 1};
            default:
                return Float4{float(x) / 133, 1 - float(y) / 70, float((x + 2 * y) % 9) / 9,
                              0.25f + 0.75f * float(x % 4) / 3};
        }
    });
    const testing::Texels in = testing::readTexels(src);
    const struct {
        FilmGrainParams params;
        double scale;
    } cases[] = {
        {{}, 1},
        {{{"grain.color", 0.0}}, 1},
        {{{"grain.color", 200.0}, {"grain.clumping", 0.0}}, 0.5},
        {{{"grain.stock", std::int64_t{6}}}, 0.8},
        {{{"grain.stock", std::int64_t{1}}, {"grain.format", std::int64_t{4}}}, 1.1},
    };
    for (const auto& c : cases) {
        const core::SceneEffect e = filmGrainSceneEffect(c.params, 1.0);
        const FilmGrain::Params p = FilmGrain::params(e, c.scale);
        const testing::Texels out = filmGrainRender(src, e, c.scale);
        int differ = 0;
        for (int y = 0; y < in.h; ++y)
            for (int x = 0; x < in.w; ++x) {
                const Float4 want = FilmGrain::grainTexel(p, in.at(x, y), x, y), got = out.at(x, y);
                differ += sameBits(want.x, got.x) && sameBits(want.y, got.y) && sameBits(want.z, got.z) &&
                                  sameBits(want.w, got.w)
                              ? 0
                              : 1;
            }
        EXPECT_EQ(differ, 0) << "at scale " << c.scale;
    }
}

// The shot noise of one layer written out plainly, in double.
double plainNoise(const FilmGrain::Params& p, double x, double y, double size, std::uint32_t layer) {
    constexpr double kPi = 3.14159265358979, kReach = 2.5;
    const double sizes[3] = {0.6, 1.0, 1.6}, shares[3] = {0.3, 0.45, 0.25};
    const double aperture2 = std::pow(0.35 * p.umPerTexel, 2) + double(p.softUm) * p.softUm;
    const double s = std::max(size, std::sqrt(aperture2) / 3);
    const double rho = p.density / (kPi * s * s);
    double mean = 0, variance = 0, eff2[3];
    for (int k = 0; k < 3; ++k) {
        const double sk2 = std::pow(sizes[k] * s, 2);
        eff2[k] = sk2 + aperture2;
        mean += shares[k] * 2 * kPi * sk2 * (1 - std::exp(-0.5 * kReach * kReach));
        variance += shares[k] * kPi * sk2 * sk2 / eff2[k] * (1 - std::exp(-kReach * kReach));
    }
    mean *= rho;
    variance *= rho;
    const double reach = kReach * std::sqrt(eff2[2]), cell = 2 * 1.6 * s, lambda = rho * cell * cell;
    const std::uint32_t key =
        std::uint32_t(p.frame) * 0x9e3779b9u ^ std::uint32_t(p.seed) * 0x85ebca6bu ^ layer * 0xc2b2ae35u;
    double sum = 0;
    for (auto cy = std::int64_t(std::floor((y - reach) / cell)); cy <= std::int64_t(std::floor((y + reach) / cell));
         ++cy)
        for (auto cx = std::int64_t(std::floor((x - reach) / cell)); cx <= std::int64_t(std::floor((x + reach) / cell));
             ++cx) {
            const std::uint32_t h0 = FilmGrain::hash(std::uint32_t(cx), std::uint32_t(cy), key);
            const int n = FilmGrain::poisson(float(lambda), h0);
            for (int i = 0; i < n; ++i) {
                const std::uint32_t h = FilmGrain::hash(h0, std::uint32_t(i), 0x68e31da4u);
                const double px = (double(cx) + FilmGrain::unit(h)) * cell;
                const double py = (double(cy) + FilmGrain::unit(FilmGrain::hash(h, 1, 2))) * cell;
                const float pick = FilmGrain::unit(FilmGrain::hash(h, 3, 4));
                const int k = pick < 0.3f ? 0 : (pick < 0.75f ? 1 : 2);
                const double r2 = (px - x) * (px - x) + (py - y) * (py - y);
                if (r2 < kReach * kReach * eff2[k])
                    sum += std::pow(sizes[k] * s, 2) / eff2[k] * std::exp(-0.5 * r2 / eff2[k]);
            }
        }
    return (sum - mean) / std::sqrt(std::max(variance, 1e-12));
}

// Single precision may put a cloud just inside or outside its reach where
// double precision does not, which moves the sum by a cloud's faint edge:
// almost every texel agrees closely and none differs by more than an edge.
TEST(FilmGrain, LayerNoiseIsTheShotNoiseOfItsClouds) {
    const struct {
        FilmGrainParams params;
        double scale;
        int step;  // texels between samples, so that they are nearly independent
    } cases[] = {
        {{}, 1, 3}, {{{"grain.format", std::int64_t{0}}}, 4, 40}, {{{"grain.format", std::int64_t{7}}}, 0.3, 1}};
    for (const auto& c : cases) {
        const FilmGrain::Params p = FilmGrain::params(filmGrainSceneEffect(c.params, 1.5), c.scale);
        double sum = 0, sum2 = 0;
        int n = 0, apart = 0;
        for (int layer = 0; layer < 3; ++layer)
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) {
                    const float px = (float(x * c.step) + 0.5f) * p.umPerTexel;
                    const float py = (float(y * c.step) + 0.5f) * p.umPerTexel;
                    const double want = plainNoise(p, px, py, p.grainUm[layer], std::uint32_t(layer));
                    const double got = FilmGrain::layerNoise(p, px, py, p.grainUm[layer], layer);
                    ASSERT_NEAR(got, want, 0.05) << x << ", " << y << " layer " << layer;
                    apart += std::abs(got - want) > 2e-4 ? 1 : 0;
                    sum += want;
                    sum2 += want * want;
                    ++n;
                }
        EXPECT_LE(apart, n / 50) << c.scale;
        // Normalised: about zero mean and unit deviation.
        EXPECT_NEAR(sum / n, 0, 0.15) << c.scale;
        EXPECT_NEAR(std::sqrt(sum2 / n - (sum / n) * (sum / n)), 1, 0.2) << c.scale;
    }
}

TEST(FilmGrain, LeavesWhatItMustAlone) {
    const testing::Texels in = testing::readTexels(filmGrainFixture());
    const testing::Texels grained = filmGrainRender(filmGrainFixture(), filmGrainSceneEffect({}));
    EXPECT_EQ(grained.at(3, 3), in.at(3, 3));                                     // transparent
    for (int x = 6; x < in.w; ++x) EXPECT_EQ(grained.at(x, 1).x, in.at(x, 1).x);  // the negative channel
    for (const FilmGrainParams& off : {FilmGrainParams{{"grain.amount", 0.0}}, FilmGrainParams{{"grain.size", 0.0}}}) {
        EXPECT_TRUE(same(filmGrainRender(filmGrainFixture(), filmGrainSceneEffect(off)), in));
    }
    // Black gets grain through the film base; the fixture's other colours
    // change too and keep their alpha.
    int brightened = 0;
    for (int y = 6; y < in.h; ++y) {
        brightened += grained.at(0, y).y > 0 ? 1 : 0;
        EXPECT_EQ(grained.at(10, y).w, 1);
        EXPECT_NE(grained.at(10, y).y, in.at(10, y).y);
    }
    EXPECT_GT(brightened, 0);
    EXPECT_EQ(grained.at(4, 4).w, 0.5f);
}

TEST(FilmGrain, ScatterFollowsFrameAndSeed) {
    const gpu::Texture& src = grey(48, 40, 0.3f);
    const FilmGrainParams still{{"grain.animated", false}};
    const testing::Texels a = filmGrainRender(src, filmGrainSceneEffect(still, 0));
    EXPECT_TRUE(same(a, filmGrainRender(src, filmGrainSceneEffect(still, 2.0))));
    EXPECT_FALSE(
        same(a, filmGrainRender(src, filmGrainSceneEffect({{"grain.animated", false}, {"grain.seed", 1.0}}, 0))));
    const testing::Texels moving = filmGrainRender(src, filmGrainSceneEffect({}, 0));
    EXPECT_FALSE(same(moving, filmGrainRender(src, filmGrainSceneEffect({}, 1 / 24.0))));
    EXPECT_TRUE(same(moving, filmGrainRender(src, filmGrainSceneEffect({}, 0.4 / 24.0))));  // still frame 0
}

TEST(FilmGrain, BlackAndWhiteStocksGiveEqualChannels) {
    const gpu::Texture& src = grey(40, 32, 0.2f);
    for (const std::int64_t stock : {5, 6})
        for (const double colour : {0.0, 100.0, 200.0}) {
            const testing::Texels out =
                filmGrainRender(src, filmGrainSceneEffect({{"grain.stock", stock}, {"grain.color", colour}}));
            for (const Float4& t : out.px) {
                ASSERT_EQ(t.x, t.y);
                ASSERT_EQ(t.y, t.z);
            }
        }
    // A colour stock with colour grain gives the channels noise of their own.
    const testing::Texels colour = filmGrainRender(src, filmGrainSceneEffect({}));
    int differing = 0;
    for (const Float4& t : colour.px) differing += t.x != t.y ? 1 : 0;
    EXPECT_GT(differing, int(colour.px.size()) / 2);
}

// On flat mid-grey the mean brightness stays, and the density deviation is
// the stock's sigma weighted by the response, growing with granularity.
TEST(FilmGrain, KeepsTheMeanAndFollowsTheGranularity) {
    constexpr int kSide = 160;
    const float v = 0.18f;
    const gpu::Texture& src = grey(kSide, kSide, v);
    for (const std::int64_t stock : {0, 3, 4}) {
        const core::SceneEffect e = filmGrainSceneEffect({{"grain.stock", stock}});
        const FilmGrain::Params p = FilmGrain::params(e, 1);
        const testing::Texels out = filmGrainRender(src, e);
        const float l = std::clamp(srgbEncodeHdr(v), 0.0f, 1.0f);  // a grey's luma
        const float w = p.response[0] * (1 - l) * (1 - l) + p.response[1] * 2 * l * (1 - l) + p.response[2] * l * l;
        for (int c = 0; c < 3; ++c) {
            double sum = 0, sumD = 0, sumD2 = 0;
            for (const Float4& t : out.px) {
                const float o = c == 0 ? t.x : (c == 1 ? t.y : t.z);
                sum += o;
                const double d = -std::log10((o + 0.004) / (v + 0.004));
                sumD += d;
                sumD2 += d * d;
            }
            const double n = double(out.px.size());
            const double mean = sum / n;
            const double deviation = std::sqrt(sumD2 / n - (sumD / n) * (sumD / n));
            const double expected = double(p.sigma[c]) * w;
            EXPECT_NEAR(mean, v, 0.02 * v) << "stock " << stock << " channel " << c;
            EXPECT_NEAR(deviation, expected, 0.2 * expected) << "stock " << stock << " channel " << c;
        }
    }
    EXPECT_LT(FilmGrain::params(filmGrainSceneEffect({{"grain.stock", std::int64_t{0}}}), 1).sigma[1],
              FilmGrain::params(filmGrainSceneEffect({{"grain.stock", std::int64_t{4}}}), 1).sigma[1]);
}

// The grain is fixed on the film: the film under a texel follows the render
// scale, the composition's width and the layer's scale in the composition.
TEST(FilmGrain, FilmUnderATexel) {
    const core::SceneEffect e = filmGrainSceneEffect({});
    const float full = FilmGrain::params(e, 1).umPerTexel;
    EXPECT_FLOAT_EQ(full, float(24.89 * 1000 / 1920));
    EXPECT_FLOAT_EQ(FilmGrain::params(e, 0.5).umPerTexel, 2 * full);
    core::SceneEffect wide = e;
    wide.compSize = {3840, 2160};
    EXPECT_FLOAT_EQ(FilmGrain::params(wide, 1).umPerTexel, full / 2);
    core::SceneEffect none = e;
    none.compSize = {0, 0};
    EXPECT_FLOAT_EQ(FilmGrain::params(none, 1).umPerTexel, full);
    core::SceneEffect small = e;
    small.toLayer = {2, 0, 0, 2, 0, 0};  // the layer shown at half size
    EXPECT_FLOAT_EQ(FilmGrain::params(small, 1).umPerTexel, full / 2);
    core::SceneEffect flat = e;
    flat.toLayer = {1, 0, 1, 0, 0, 0};  // singular
    EXPECT_FLOAT_EQ(FilmGrain::params(flat, 1).umPerTexel, full);
    const FilmGrain::Params imax = FilmGrain::params(filmGrainSceneEffect({{"grain.format", std::int64_t{99}}}), 1);
    EXPECT_FLOAT_EQ(imax.umPerTexel, float(70.41 * 1000 / 1920));
}

TEST(FilmGrain, PoissonCountsStayBounded) {
    for (const float lambda : {0.5f, 6.0f, 11.99f, 12.0f, 19.6f, 40.0f, 400.0f}) {
        double sum = 0;
        int most = 0;
        constexpr int kDraws = 20000;
        for (int i = 0; i < kDraws; ++i) {
            const int n = FilmGrain::poisson(lambda, FilmGrain::hash(std::uint32_t(i), 17, 3));
            ASSERT_GE(n, 0);
            most = std::max(most, n);
            sum += n;
        }
        EXPECT_LE(most, FilmGrain::kMaxClouds) << lambda;
        if (lambda < 30) { EXPECT_NEAR(sum / kDraws, lambda, 0.05 * lambda + 0.05) << lambda; }
    }
    EXPECT_LT(FilmGrain::unit(0xffffffffu), 1.0f);
    EXPECT_EQ(FilmGrain::unit(0xffu), 0.0f);
}

}  // namespace
}  // namespace oxle::effects
