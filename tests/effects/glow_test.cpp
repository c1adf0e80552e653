/*
 * Checks the glow effect against plain CPU loops, stored pictures and bit-exact kernel runs. Most
 * tests fill a Settings, turn it into a SceneEffect, encode it through runGlow and compare the
 * texels read back with glowReference, which shares only the texel conversion and the dither noise
 * with the effect. The Speed Mode tests cover the pyramid's sizes, the choice of level, its
 * texture budget and rendering through a window. The kernel tests build their own records and bind
 * groups; they look pipelines up by name, so a Glow has to be constructed first to register the
 * kernels.
 */
#include "effects/glow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "effects/display_convert.h"
#include "effects/effect.h"
#include "effects_fixture.h"
#include "support/picture_reference.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

// A small picture on the CPU, read with clamped coordinates.
struct GlowPicture {
    // Texels lie row by row: (x, y) is px[y * w + x], and px holds w * h of them.
    int w = 0, h = 0;
    std::vector<Float4> px;

    // The vector value-initialises its texels, so a new picture is transparent black. The sums in
    // glowReference start from that. The cast comes before the product so that it is worked out in
    // size_t.
    GlowPicture(int width, int height) : w(width), h(height), px(std::size_t(width) * height) {}
    // Takes coordinates inside the picture only and does not check them; reads that may fall
    // outside go through clamped.
    Float4& at(int x, int y) { return px[std::size_t(y) * w + x]; }
    // Repeats the edge texel outside the picture: on a width of 40, x = -3 reads column 0 and x =
    // 45 reads column 39.
    Float4 clamped(int x, int y) const {
        return px[std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
    }
};

// Regroups the flat float array, four to a texel in row order. The work that fills the texture has
// to be submitted before this is called.
GlowPicture readPicture(const gpu::Texture& t) {
    const std::vector<float> f = readTexture(testContext(), t);
    GlowPicture p(int(t.width()), int(t.height()));
    for (std::size_t i = 0; i < p.px.size(); ++i) p.px[i] = {f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]};
    return p;
}

// Soft and hard edges over transparency: a bright soft disc with a
// highlight above white, a half-transparent square and a dim bar.
Float4 shapesTexel(int x, int y) {
    // The disc is centred on (14, 15) and fades over its last texel: at d = 8.5 alpha is 0.5 and
    // the colour (0.45, 0.35, 0.15), at d = 8 or less alpha is 1. Colour is multiplied by alpha,
    // as in the other shapes.
    const float d = std::hypot(float(x) - 14, float(y) - 15);
    if (d < 9) {
        const float a = std::clamp(9 - d, 0.0f, 1.0f);
        const float v = d < 2 ? 3.0f : 0.9f;
        return {v * a, 0.7f * a, 0.3f * a, a};
    }
    if (x >= 27 && x < 35 && y >= 6 && y < 14) return {0.1f, 0.3f, 0.45f, 0.5f};
    // The bar has no right end, so it runs to the edge of any picture that shows it, also where a
    // test samples past column 39, as with x / 6 on a width of 256.
    if (y >= 24 && y < 27 && x >= 24) return {0.05f, 0.05f, 0.08f, 1};
    return {};
}

constexpr int kW = 40, kH = 32;

// Made on the first call and shared by the tests after it. It is only bound as a source, so no
// test can change it for the next.
const gpu::Texture& shapes() {
    static const gpu::Texture t = testing::filledTexture(kW, kH, shapesTexel);
    return t;
}

// What one case sets; every field becomes a param.
struct Settings {
    // With these defaults the radii are 8 x k x k, from 8 to 512. On the 40 x 32 picture the
    // diagonal is about 51.2, so the third and later ones are cut to it.
    bool glow = true, speedMode = false, shadow = false, deband = false;
    std::int64_t algorithm = 0;
    double samples = 8, gain = 1, gamma = 1, size = 8, shadowSoftness = 0.4;
    bool colorEnable = false;
    core::Color color{1, 0, 0, 1};
    bool behind = false, lumaThreshold = true;
    double threshold = 0, shadowStrength = 2;
    std::int64_t debandMode = 0;
    double debandStrength = 0.5;
};

// Writes each key even where the field has its default value, so a case does not lean on the
// effect's own defaults for these params.
core::SceneEffect sceneEffect(const Settings& s) {
    core::SceneEffect e;
    e.effect = std::string(kGlowId);
    e.params = {{"glow.enable", s.glow},
                {"glow.speedMode", s.speedMode},
                {"glow.shadow", s.shadow},
                {"glow.deband", s.deband},
                {"glow.algorithm", s.algorithm},
                {"glow.samples", s.samples},
                {"glow.gain", s.gain},
                {"glow.gamma", s.gamma},
                {"glow.size", s.size},
                {"glow.shadowSoftness", s.shadowSoftness},
                {"glow.colorEnable", s.colorEnable},
                {"glow.color", s.color},
                {"glow.behind", s.behind},
                {"glow.lumaThreshold", s.lumaThreshold},
                {"glow.threshold", s.threshold},
                {"glow.shadowStrength", s.shadowStrength},
                {"glow.debandMode", s.debandMode},
                {"glow.debandStrength", s.debandStrength}};
    return e;
}

// The blur as plain loops: each tap's weight worked out where it is used.
GlowPicture blurReference(const GlowPicture& in, float R, int sr) {
    // A radius or reach this small leaves nothing to blur, so the picture is returned as it is.
    if (R < 0.01f || sr < 1) return in;
    // One axis at a time: the call at the end runs the rows first and feeds the result to the
    // columns, which gives the two-dimensional blur.
    const auto pass = [&](const GlowPicture& src, bool horizontal) {
        GlowPicture out(src.w, src.h);
        for (int y = 0; y < src.h; ++y)
            for (int x = 0; x < src.w; ++x) {
                // Under half a texel the pass copies its input, which also keeps such small radii
                // away from the divisions by R below.
                if (R < 0.5f) {
                    out.at(x, y) = src.clamped(x, y);
                    continue;
                }
                // The curve's value at the reach is taken off each weight, so the taps at -sr and
                // sr weigh exactly zero and the blur ends without a step. With R = 4 and sr = 4
                // that value is exp(-8.3333), about 0.00024.
                const float e = std::exp(-8.3333f * (float(sr) / R) * (float(sr) / R));
                Float4 sum{};
                float total = 0;
                for (int i = -sr; i <= sr; ++i) {
                    const float q = float(i) / R;
                    const float w = std::max(std::exp(-8.3333f * q * q) - e, 0.0f);
                    // Taps past the edge read the repeated edge texel at their full weight, so the
                    // total is the same for each texel and flat areas stay flat up to the border.
                    sum = sum + (horizontal ? src.clamped(x + i, y) : src.clamped(x, y + i)) * w;
                    total += w;
                }
                // With a reach of one and a wide radius the weights can shrink towards nothing;
                // the test on the total gives transparent black in place of a division by almost
                // zero.
                out.at(x, y) =
                    total <= 1e-8f ? Float4{} : Float4{sum.x / total, sum.y / total, sum.z / total, sum.w / total};
            }
        return out;
    };
    return pass(pass(in, true), false);
}

// The three factors add up to 1, so a grey texel's luma is its own value.
float luma(Float4 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

// The whole effect at full size (Speed Mode off), written from its
// description with no shared code.
GlowPicture glowReference(const GlowPicture& linear, const Settings& s, const GlowPicture* maskLinear) {
    const int W = linear.w, H = linear.h;
    // With both parts off the linear source is handed back before any conversion, so the expected
    // copy is exact and not the result of a round trip through display values.
    if (!s.glow && !s.shadow) return linear;
    GlowPicture disp(W, H);
    // Everything from here to the last line of the composite works on display values; the result
    // is converted back texel by texel at the end.
    for (std::size_t i = 0; i < disp.px.size(); ++i) disp.px[i] = convertTexel(0, linear.px[i]);
    // The picture's diagonal caps each radius and each reach, here about 51.2 for 40 x 32.
    const float rMax = std::sqrt(float(W) * float(W) + float(H) * float(H));
    const float gamma = float(s.gamma);
    // Gamma is applied as a power of 1 / gamma, so a value at or under 0.01 takes the fixed power
    // 100 and not a division by nearly zero.
    const float gamInv = gamma > 0.01f ? 1 / gamma : 100;
    const double samplesRounded = std::round(s.samples);
    // Rounded first, then held between 1 and 16: 1.6 gives 2, 0 gives 1 and 40 gives 16.
    const int samples = samplesRounded < 2 ? 1 : int(std::min(samplesRounded, 16.0));
    const float size = float(std::max(s.size, 0.25));
    GlowPicture acc(W, H);
    if (s.glow) {
        GlowPicture e(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const Float4 c = disp.at(x, y);
                const Float4 rgb{std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f), 0};
                float t = 1;
                if (s.lumaThreshold) {
                    // A smooth ramp one unit wide, centred on the threshold. At 0.6 it runs from
                    // luma 0.1 to 1.1, with exactly half at 0.6. At threshold 0 even black gets
                    // half, which does no harm because its colour is zero.
                    t = std::clamp((luma(rgb) - (float(s.threshold) - 0.5f)) / 1.0f, 0.0f, 1.0f);
                    t = t * t * (3 - 2 * t);
                }
                float k = t * float(s.gain);
                if (maskLinear) {
                    const Float4 m = convertTexel(0, maskLinear->clamped(x, y));
                    // The mask counts by its luma or its alpha, whichever is larger, so both a
                    // white-on-black picture and a plain matte work. A mask texel that is
                    // transparent black stops the emission there.
                    k *= std::clamp(std::max(luma(m), m.w), 0.0f, 1.0f);
                }
                // The fourth channel carries the brightest emitted channel, not the source's
                // alpha. It is blurred along with the colours and becomes the halo's coverage in
                // the composite.
                e.at(x, y) = {rgb.x * k, rgb.y * k, rgb.z * k, std::max(rgb.x, std::max(rgb.y, rgb.z)) * k};
            }
        // A high gamma lifts faint tails into view, so the taps reach further: gamma 4 gives 1.05
        // x 2 = 2.1 times the radius, gamma 1 or less gives 1.05 times.
        const float M = std::max(1.05f * std::sqrt(std::max(gamma, 1.0f)), 1.0f);
        for (int k = 1; k <= samples; ++k) {
            // Algorithm 1 doubles the radius from blur to blur, the other grows it with the square
            // of k. For size 8 and k = 3 that is 32 against 72.
            float X = s.algorithm == 1 ? size * std::pow(2.0f, float(k - 1)) : size * float(k * k);
            // The lower bound keeps small sizes at half a texel, where blurReference starts to
            // blur; the upper one is the diagonal.
            X = std::clamp(X, 0.5f, rMax);
            const GlowPicture b = blurReference(e, X, int(std::min(rMax, X * M) + 0.5f));
            for (std::size_t i = 0; i < acc.px.size(); ++i) {
                // Screening: each blur covers part of what is left below 1. The new value is cut
                // at 1 first, since a brighter one would turn its factor negative and darken the
                // sum. Two values of 0.5 give 0.75.
                const auto scr = [](float a, float v) { return 1 - (1 - a) * (1 - std::min(v, 1.0f)); };
                const Float4 a = acc.px[i], v = b.px[i];
                acc.px[i] = {scr(a.x, v.x), scr(a.y, v.y), scr(a.z, v.z), scr(a.w, v.w)};
            }
        }
    }
    GlowPicture shadow(W, H);
    if (s.shadow) {
        GlowPicture sil(W, H);
        for (std::size_t i = 0; i < sil.px.size(); ++i) {
            const float a = std::clamp(disp.px[i].w, 0.0f, 1.0f);
            // Alpha goes into all four channels so that the same blur can be used; the composite
            // reads only x.
            sil.px[i] = {a, a, a, a};
        }
        for (int k = 0; k < 3; ++k) {
            // Softness is in thousands of texels and doubles twice: 0.003 gives radii 3, 6 and 12,
            // each cut to the diagonal.
            const float r = std::min(rMax, float(s.shadowSoftness * 1000) * std::pow(2.0f, float(k)));
            const GlowPicture b = r >= 0.5f ? blurReference(sil, r, int(std::min(rMax, 1.05f * r) + 0.5f)) : sil;
            // The three are added and not averaged, so the value can reach 3 inside an opaque
            // shape. A radius under half a texel adds the silhouette itself.
            for (std::size_t i = 0; i < shadow.px.size(); ++i) shadow.px[i] = shadow.px[i] + b.px[i];
        }
    }
    GlowPicture out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Float4 sv = disp.at(x, y), a = acc.at(x, y);
            Float4 ag{std::pow(std::max(a.x, 0.0f), gamInv), std::pow(std::max(a.y, 0.0f), gamInv),
                      std::pow(std::max(a.z, 0.0f), gamInv), 0};
            // The tint comes after the gamma and before the cut at 1, so a bright halo can still
            // fill a channel that the tint weakens. The colour's own alpha is not used.
            if (s.colorEnable) ag = ag * Float4{float(s.color.r), float(s.color.g), float(s.color.b), 0};
            ag = {std::min(ag.x, 1.0f), std::min(ag.y, 1.0f), std::min(ag.z, 1.0f), 0};
            // Coverage takes the same power as the colours but no tint, so a dark tint does not
            // make the halo more transparent.
            const float cov = std::min(std::pow(std::max(a.w, 0.0f), gamInv), 1.0f);
            const float srcA = std::clamp(sv.w, 0.0f, 1.0f);
            const Float4 c{std::max(sv.x, 0.0f), std::max(sv.y, 0.0f), std::max(sv.z, 0.0f), 0};
            // Behind adds the halo only where the source lets it through, so an opaque texel keeps
            // its colour. Otherwise the halo is screened over the source and brightens it as well.
            Float4 rgb = s.behind ? c + ag * (1 - srcA)
                                  : Float4{1 - (1 - c.x) * (1 - ag.x), 1 - (1 - c.y) * (1 - ag.y),
                                           1 - (1 - c.z) * (1 - ag.z), 0};
            const float fgA = srcA + cov * (1 - srcA);
            float outA = fgA;
            if (s.shadow) {
                // More shadow brings the value closer to 1 without passing it, whatever the
                // strength. A sum of 1.5 at strength 1 gives 1 - exp(-6), about 0.998.
                const float shA = 1 - std::exp(-4 * std::max(shadow.at(x, y).x * float(s.shadowStrength), 0.0f));
                outA = fgA + shA * (1 - fgA);
                // The shadow is black and lies under the picture and its halo, so it adds alpha
                // only and the colour shrinks to the foreground's share. Where the alpha is almost
                // zero the division is left out.
                if (outA > 1e-6f) rgb = rgb * (fgA / outA);
            }
            Float4 o{std::clamp(rgb.x, 0.0f, 1.0f), std::clamp(rgb.y, 0.0f, 1.0f), std::clamp(rgb.z, 0.0f, 1.0f),
                     std::clamp(outA, 0.0f, 1.0f)};
            if (s.deband) {
                // The noise follows the halo: none where the halo is zero, and full strength from
                // a halo value of 1/128 upwards. Strength 0.5 then gives an amplitude of 0.015, so
                // the bare source is not dithered.
                const float g = std::min(std::max(ag.x, std::max(ag.y, ag.z)) * 128, 1.0f);
                const float amp = g * float(s.debandStrength) * 0.03f;
                if (amp > 0) {
                    for (std::uint32_t ch = 0; ch < 3; ++ch) {
                        // Mode 0 reads channel 0's noise for all three colours, so the dither is
                        // grey; any other mode gives each channel its own.
                        const float n = tpdfCh(std::uint32_t(x), std::uint32_t(y), s.debandMode == 0 ? 0 : ch, amp);
                        float& v = ch == 0 ? o.x : ch == 1 ? o.y : o.z;
                        v = std::clamp(v + n, 0.0f, 1.0f);
                    }
                }
            }
            out.at(x, y) = convertTexel(2, o);
        }
    return out;
}

// Builds a new Glow for each call, so no pooled texture or pyramid from an earlier run can
// influence the result. Without inputs there is no mask. The work is submitted before the read.
GlowPicture runGlow(const Settings& s, const gpu::Texture& source, const InputMap& inputs = {}) {
    gpu::Context& ctx = testContext();
    Glow glow(ctx);
    const gpu::Texture out = gpu::createWorkTexture(ctx, int(source.width()), int(source.height()), "out");
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    glow.encode(enc, sceneEffect(s), 1, source, out, inputs);
    ctx.queue().submit(enc.finish());
    return readPicture(out);
}

// The largest difference over all channels, alpha included. Both pictures must have the same size,
// since one index walks the two.
float maxDifference(const GlowPicture& a, const GlowPicture& b) {
    float d = 0;
    for (std::size_t i = 0; i < a.px.size(); ++i) {
        const Float4 p = a.px[i], q = b.px[i];
        d = std::max({d, std::abs(p.x - q.x), std::abs(p.y - q.y), std::abs(p.z - q.z), std::abs(p.w - q.w)});
    }
    return d;
}

TEST(Glow, FullSizeMatchesThePlainReference) {
    struct Case {
        const char* name;
        Settings s;
    };
    Settings defaults;
    // Doubling from 8 gives 8, 16, 32, 64 and 128; the last two pass the diagonal of 51.2 and are
    // cut to it.
    Settings octaveTinted;
    octaveTinted.algorithm = 1;
    octaveTinted.samples = 5;
    octaveTinted.colorEnable = true;
    octaveTinted.color = {0.2, 0.9, 1, 1};
    octaveTinted.gain = 2.5;
    // Three blurs of radius 3, 12 and 27, added only where the source is not opaque.
    Settings behindThreshold;
    behindThreshold.behind = true;
    behindThreshold.threshold = 0.6;
    behindThreshold.size = 3;
    behindThreshold.samples = 3;
    Settings gammaZero;  // gamInv 100: only the brightest parts stay
    gammaZero.gamma = 0;
    gammaZero.samples = 2;
    Settings tinyAndHuge;  // radius 0.25 raised to 0.5; radii past the diagonal cut to it
    tinyAndHuge.size = 0.1;
    tinyAndHuge.samples = 40;
    tinyAndHuge.algorithm = 1;
    tinyAndHuge.lumaThreshold = false;
    Settings shadowDeband;
    shadowDeband.shadow = true;
    shadowDeband.shadowSoftness = 0.003;
    shadowDeband.deband = true;
    shadowDeband.debandMode = 1;
    shadowDeband.debandStrength = 1;
    shadowDeband.samples = 3;
    // Without the glow the accumulated halo stays zero, so only the silhouette's blurs, of radius
    // 2, 4 and 8, act on the picture.
    Settings shadowOnly;
    shadowOnly.glow = false;
    shadowOnly.shadow = true;
    shadowOnly.shadowSoftness = 0.002;
    const Case cases[] = {
        {"defaults", defaults},     {"octave tinted", octaveTinted},      {"behind threshold", behindThreshold},
        {"gamma 0", gammaZero},     {"tiny and huge radii", tinyAndHuge}, {"shadow with deband", shadowDeband},
        {"shadow only", shadowOnly}};
    // Read back from the texture and not computed again, so the reference starts from the same
    // stored texels as the kernels.
    GlowPicture source = readPicture(shapes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlowPicture got = runGlow(c.s, shapes());
        const GlowPicture want = glowReference(source, c.s, nullptr);
        EXPECT_LT(maxDifference(got, want), 2e-5f);
    }
}

// Blurs reaching further than a run of taps and past both edges, on sizes
// that leave partial tiles, wide and tall (the columns are blurred as rows
// of a transposed copy).
TEST(Glow, LongReachesMatchThePlainReference) {
    const std::pair<int, int> sizes[] = {{200, 40}, {40, 200}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // The shapes three times larger. The short side of 40 then shows only their first 14 rows
        // or columns.
        const gpu::Texture big = testing::filledTexture(w, h, [](int x, int y) { return shapesTexel(x / 3, y / 3); });
        Settings s;
        s.size = 60;  // radii 60 and 240, reaching the diagonal
        s.samples = 2;
        s.lumaThreshold = false;
        const GlowPicture got = runGlow(s, big);
        EXPECT_LT(maxDifference(got, glowReference(readPicture(big), s, nullptr)), 2e-5f);
    }
}

TEST(Glow, MaskScalesTheEmission) {
    // The mask lets the right half glow only.
    const gpu::Texture mask = testing::filledTexture(kW, kH, [](int x, int) {
        // Transparent black on the left gives a mask value of 0, opaque white on the right gives
        // 1.
        return x >= kW / 2 ? Float4{1, 1, 1, 1} : Float4{};
    });
    Settings s;
    s.samples = 3;
    const GlowPicture got = runGlow(s, shapes(), {{"glow.mask", mask}});
    const GlowPicture maskPicture = readPicture(mask);
    EXPECT_LT(maxDifference(got, glowReference(readPicture(shapes()), s, &maskPicture)), 2e-5f);
    // The reference alone cannot tell whether the mask matters to this picture; a clear difference
    // from the run without a mask shows that it does.
    EXPECT_GT(maxDifference(got, runGlow(s, shapes())), 0.05f);
}

TEST(Glow, GlowAndShadowOffCopyExactlyWithNoPadding) {
    Settings s;
    s.glow = false;
    const Glow glow(testContext());
    EXPECT_EQ(glow.padding(sceneEffect(s), 1), 0);
    const GlowPicture got = runGlow(s, shapes());
    // Zero tolerance: the source has to pass through without a conversion to display values and
    // back.
    EXPECT_EQ(maxDifference(got, readPicture(shapes())), 0.0f);
}

TEST(Glow, ReadRoundsSamplesAndGuardsGamma) {
    struct Case {
        double samples, gamma;
        int wantSamples;
        float wantGamInv;
    };
    // NaN must not get through: as samples it reads as 1, as gamma it gives the power 100. A gamma
    // of exactly 0.01 still counts as too small.
    const Case cases[] = {{0, 1, 1, 1},     {1, 0.01, 1, 100},  {1.6, 0, 2, 100},
                          {40, 0.5, 16, 2}, {NAN, 4, 1, 0.25f}, {-3, NAN, 1, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        Settings s;
        s.samples = c.samples;
        s.gamma = c.gamma;
        const Glow::Settings r = Glow::read(sceneEffect(s), 1);
        EXPECT_EQ(r.samples, c.wantSamples);
        EXPECT_FLOAT_EQ(r.gamInv, c.wantGamInv);
    }
    Settings s;
    s.size = 0.1;
    s.shadowSoftness = 0.4;
    // At scale 2 the size 0.1 becomes 0.2 and is then raised to 0.25; raising it first would give
    // 0.5. Softness 0.4 becomes 0.4 x 1000 x 2 = 800 texels.
    const Glow::Settings r = Glow::read(sceneEffect(s), 2);
    EXPECT_FLOAT_EQ(r.size, 0.25f);
    EXPECT_FLOAT_EQ(r.shadowSoftness, 800);
}

TEST(Glow, PaddingFollowsTheLargestBlurAndCaps) {
    struct Case {
        const char* name;
        Settings s;
        double scale;
        int want;
    };
    Settings octave;
    octave.algorithm = 1;
    Settings bright;
    bright.gamma = 4;  // g = 0.9 x 2
    Settings shadowOnly;
    shadowOnly.glow = false;
    shadowOnly.shadow = true;
    Settings small;
    small.size = 0.1;
    small.samples = 1;
    Settings huge;
    huge.size = 100;
    huge.samples = 16;
    // The eighth blur sets the glow's padding: 8 x 64 = 512, or 8 x 128 = 1024 when doubling.
    // Gamma 4 multiplies 512 by 1.8 to 921.6, rounded to 922. The shadow alone asks for 800, twice
    // its first radius of 400. Size 100 with 16 samples would come to 25600 and stops at 1400.
    const Case cases[] = {
        {"defaults", {}, 1, 512}, {"octave", octave, 1, 1024},         {"gamma 4", bright, 1, 922},
        {"scale 2", {}, 2, 1024}, {"shadow only", shadowOnly, 1, 800}, {"below one texel", small, 1, 0},
        {"capped", huge, 1, 1400}};
    const Glow glow(testContext());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glow.padding(sceneEffect(c.s), c.scale), c.want);
    }
}

// Softness 0 adds the silhouette three times unblurred; with the glow off the
// halo is zero and the layer is only darkened by the shadow around it.
TEST(Glow, ShadowSoftnessZeroAddsTheSilhouetteThreeTimes) {
    const gpu::Texture half = testing::filledTexture(16, 16, [](int x, int) {
        return x < 8 ? Float4{0.2f, 0.1f, 0.05f, 0.5f} : Float4{};
    });
    Settings s;
    s.glow = false;
    s.shadow = true;
    s.shadowSoftness = 0;
    s.shadowStrength = 1;
    GlowPicture got = runGlow(s, half);
    const Float4 display = convertTexel(0, {0.2f, 0.1f, 0.05f, 0.5f});
    // The silhouette is 0.5 and counts three times, so the shadow is 1 - exp(-6), about 0.9975.
    // The alpha becomes about 0.9988, and the colour is scaled by 0.5 / 0.9988.
    const float shA = 1 - std::exp(-4 * 3 * 0.5f);
    const float outA = 0.5f + shA * 0.5f;
    const Float4 want =
        convertTexel(2, Float4{display.x, display.y, display.z, 0} * (0.5f / outA) + Float4{0, 0, 0, outA});
    testing::expectNear(got.at(3, 3), want, 1e-5f);
    // Column 12 lies four texels outside the half-covered part. A radius of zero spreads nothing,
    // so the texel has to stay exactly zero.
    testing::expectNear(got.at(12, 3), {}, 0);  // no halo, no shadow outside
}

// The picture display-encoded as straight 8-bit sRGB, as fx-shot writes it.
media::Image displayPicture(const GlowPicture& p) {
    media::Image out;
    out.width = p.w;
    out.height = p.h;
    out.pixels.resize(p.px.size() * 4);
    // Cuts to the range 0 to 1 and rounds to the nearest code: 0.5 is 127.5 and becomes 128.
    auto code = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    auto encode = [](double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    for (std::size_t i = 0; i < p.px.size(); ++i) {
        const Float4 c = p.px[i];
        const double a = std::clamp(double{c.w}, 0.0, 1.0);
        // Divides the colour by alpha, as straight pixels need. A transparent texel takes the
        // factor 0, so it becomes black and nothing is divided by zero.
        const double k = a > 0 ? 1 / double{c.w} : 0;
        out.pixels[4 * i] = code(encode(std::max(0.0, c.x * k)));
        out.pixels[4 * i + 1] = code(encode(std::max(0.0, c.y * k)));
        out.pixels[4 * i + 2] = code(encode(std::max(0.0, c.z * k)));
        out.pixels[4 * i + 3] = code(a);
    }
    return out;
}

TEST(Glow, PicturesMatchTheStoredPicture) {
    Settings speed;
    speed.speedMode = true;
    Settings shadow;
    shadow.shadow = true;
    shadow.deband = true;
    shadow.threshold = 0.5;
    Settings behind;
    behind.colorEnable = true;
    behind.behind = true;
    behind.color = {0.2, 0.5, 1, 1};
    // The name ties a case to its stored picture, so the two have to change together.
    const struct {
        const char* name;
        Settings settings;
    } cases[] = {{"glow_full_size", Settings{}},
                 {"glow_speed_mode", speed},
                 {"glow_shadow_deband", shadow},
                 {"glow_colour_behind", behind}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(oxle::testing::matchesReference(k.name, displayPicture(runGlow(k.settings, shapes())), 2));
    }
}

TEST(GlowSpeedMode, LevelSizesStopAtTheBoundaries) {
    struct Case {
        int w, h;
        std::vector<std::pair<int, int>> want;  // the reduced levels
    };
    // A level is half the one before, rounded up, and another is made only while both sides are at
    // least 15: 15 gives 8, but 14 gives nothing. So 28 x 1000 stops after 14 x 500, and no
    // reduced side falls below 8.
    const Case cases[] = {
        {14, 1000, {}},
        {1000, 14, {}},
        {15, 15, {{8, 8}}},
        {29, 29, {{15, 15}, {8, 8}}},
        {28, 1000, {{14, 500}}},
        {1920, 1080, {{960, 540}, {480, 270}, {240, 135}, {120, 68}, {60, 34}, {30, 17}, {15, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const Glow::Levels l = Glow::levelSizes(c.w, c.h);
        // The count includes the full-size level at index 0, which the table leaves out; hence the
        // minus one here and the k + 1 below.
        ASSERT_EQ(l.count - 1, int(c.want.size()));
        for (std::size_t k = 0; k < c.want.size(); ++k) {
            EXPECT_EQ(l.width[k + 1], c.want[k].first);
            EXPECT_EQ(l.height[k + 1], c.want[k].second);
        }
    }
    // 16384 is 2 to the 14th, so eleven halvings lead to 8, where it stops.
    EXPECT_EQ(Glow::levelSizes(16384, 16384).count - 1, 11);
}

TEST(GlowSpeedMode, LevelChoiceKeepsLevelRadiiBelowThirtyTwo) {
    struct Case {
        float X;
        int levels, want;
    };
    // The first level on which the halved radius is below 32, or the last level there is. 63.9 is
    // 31.95 on level 1, while 64 would be exactly 32 there and goes to level 2. With three levels
    // a radius of 1000 stays on level 3, still 125 texels wide.
    const Case cases[] = {
        {31, 3, 0},  {32, 3, 1},   {40, 2, 1},     {40, 1, 1},  {40, 0, 0},   {63.9f, 3, 1}, {64, 3, 2},   {127, 3, 2},
        {128, 3, 3}, {1000, 3, 3}, {255.9f, 4, 3}, {256, 4, 4}, {0.5f, 7, 0}, {2047, 7, 6},  {2048, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.X) + " on " + std::to_string(c.levels));
        EXPECT_EQ(Glow::levelFor(c.X, c.levels), c.want);
    }
}

TEST(GlowSpeedMode, PyramidResultIsCloseToFullSize) {
    const gpu::Texture big = testing::filledTexture(160, 120, [](int x, int y) { return shapesTexel(x / 4, y / 4); });
    for (const bool shadow : {false, true}) {
        SCOPED_TRACE(shadow ? "with shadow" : "glow only");
        Settings s;
        s.shadow = shadow;
        s.shadowSoftness = 0.01;
        // Five blurs of radius 8, 32, 72, 128 and 200, the last just the diagonal of 160 x 120.
        // The first stays at full size and the others go to the reduced levels, so the test covers
        // both ways.
        s.samples = 5;
        s.speedMode = false;
        const GlowPicture full = runGlow(s, big);
        s.speedMode = true;
        const GlowPicture fast = runGlow(s, big);
        float total = 0;
        for (std::size_t i = 0; i < full.px.size(); ++i) total += std::abs(full.px[i].w - fast.px[i].w);
        // Two bounds: the first limits the worst single channel, the second the mean error in
        // alpha, which would show a slight shift of the whole halo that the first lets pass.
        EXPECT_LT(maxDifference(full, fast), 0.05f);
        EXPECT_LT(total / float(full.px.size()), 0.005f);
    }
}

// The work textures one encode leaves in the glow's pool, in full-size
// textures: the display source, the extraction, one blur's two textures
// (which then hold the accumulated glow) and, with several full-size blurs,
// a second pair; the composite and its gate reuse textures whose work is
// done. The pyramid, its blurs and its sums add about one more.
TEST(GlowSpeedMode, WorkTexturesStayWithinTheirBudget) {
    gpu::Context& ctx = testContext();
    const int w = 256, h = 192;
    const gpu::Texture big = testing::filledTexture(w, h, [](int x, int y) { return shapesTexel(x / 6, y / 6); });
    const gpu::Texture out = gpu::createWorkTexture(ctx, w, h, "out");
    // The bytes of one full-size texture, four floats to a texel, so that the budgets can be
    // written as numbers of textures.
    const double full = 16.0 * w * h;
    const struct {
        const char* name;
        Settings settings;
        double budget;  // full-size textures
    } cases[] = {
        {"speed mode",
         [] {
             Settings s;
             s.speedMode = true;
             return s;
         }(),
         5.2},
        {"full size only", Settings{}, 6.05},
        {"shadow and deband",
         [] {
             Settings s;
             s.speedMode = true;
             s.shadow = true;
             s.deband = true;
             return s;
         }(),
         9.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registry for each case, so its pools hold only what this one encode asked for.
        Registry registry(ctx);
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        registry.find(std::string(kGlowId))->encode(enc, sceneEffect(c.settings), 1, big, out, {});
        ctx.queue().submit(enc.finish());
        const double held = static_cast<double>(registry.releaseIdle(-1e9)) / full;
        EXPECT_LE(held, c.budget);
        // The lower bound keeps the budget check from passing on an empty pool.
        EXPECT_GT(held, 4);
    }
}

// A window of the padded picture, as far from the texels kept as the
// effect's reach asks (or its edge, beside the source's transparent
// surroundings), gives the whole picture's texels there: the pyramid, the
// radii and the dither follow the whole picture.
TEST(GlowSpeedMode, AWindowGivesTheWholePicturesTexels) {
    gpu::Context& ctx = testContext();
    const int w = 320, h = 200;
    // The shapes four times larger, transparent around them: content in
    // [80, 240) x [36, 164).
    const auto texel = [](int x, int y) {
        // Moves the origin to the content's corner. The bounds on u and v are needed because
        // shapesTexel's bar would otherwise run on to the right edge.
        const int u = x - 80, v = y - 36;
        return u < 0 || v < 0 || u >= 4 * kW || v >= 4 * kH ? Float4{} : shapesTexel(u / 4, v / 4);
    };
    const gpu::Texture whole = testing::filledTexture(w, h, texel);
    struct Box {
        int left, top, right, bottom;
    };
    const Box content{80, 36, 80 + 4 * kW, 36 + 4 * kH};
    Settings glow;
    glow.speedMode = true;
    // Radii 4, 16, 36 and 64, which use level 0 twice and then levels 1 and 2, so full-size and
    // reduced blurs both meet the window's edges.
    glow.size = 4;
    glow.samples = 4;
    glow.deband = true;
    // Full dither strength, so noise that followed the window's own coordinates would show up as a
    // difference.
    glow.debandStrength = 1;
    Settings shadow = glow;
    shadow.shadow = true;
    shadow.shadowSoftness = 0.012;
    Settings fullSize = glow;
    fullSize.speedMode = false;
    const struct {
        const char* name;
        Settings settings;
        Box kept;
    } cases[] = {
        {"cut through the content", glow, {140, 80, 180, 120}},
        {"beside its transparent edge", glow, {60, 40, 100, 80}},
        {"with the shadow", shadow, {60, 150, 120, 180}},
        {"at full size", fullSize, {200, 100, 230, 190}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Registry registry(ctx);
        Effect* effect = registry.find(std::string(kGlowId));
        const core::SceneEffect scene = sceneEffect(c.settings);
        const std::optional<WindowReach> reach = effect->windowReach(scene, 1, w, h);
        ASSERT_TRUE(reach);
        // Each side as far out as the reach asks, or the edge where the source
        // is transparent from `border` texels inside it; on the grid.
        const auto side = [&](int kept, int drawn, int sign) {
            // The sign lets one formula serve both ends: right and bottom edges are negated,
            // worked out as left ones and negated back. Suppose reach 100, border 10 and edge 5,
            // with kept at 140 and drawn at 80: the larger of 40 and 70 is 70, which is further
            // out than 135, so the side lies at 70.
            return sign * std::min(sign * kept - reach->edge,
                                   std::max(sign * kept - reach->reach, sign * drawn - reach->border));
        };
        const int a = reach->align;
        // The near sides are rounded down to the grid and the far sides up, counted from the near
        // ones, so rounding only widens the window. Far sides cut by the picture's edge may lie
        // off the grid.
        const int x0 = std::max(0, side(c.kept.left, content.left, 1) / a * a);
        const int y0 = std::max(0, side(c.kept.top, content.top, 1) / a * a);
        const int x1 = std::min(w, x0 + (side(c.kept.right, content.right, -1) - x0 + a - 1) / a * a);
        const int y1 = std::min(h, y0 + (side(c.kept.bottom, content.bottom, -1) - y0 + a - 1) / a * a);
        // A window as large as the picture would match without proving anything.
        ASSERT_LT((x1 - x0) * (y1 - y0), w * h) << "a part of the picture";
        const gpu::Texture part =
            testing::filledTexture(x1 - x0, y1 - y0, [&](int x, int y) { return texel(x + x0, y + y0); });
        const gpu::Texture wholeOut = gpu::createWorkTexture(ctx, w, h, "whole");
        const gpu::Texture partOut = gpu::createWorkTexture(ctx, x1 - x0, y1 - y0, "part");
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        effect->encode(enc, scene, 1, whole, wholeOut, {});
        // The window's origin goes in with the whole picture's size, since the part texture alone
        // tells neither.
        effect->encodeWindow(enc, scene, 1, {x0, y0, w, h}, part, partOut, {});
        ctx.queue().submit(enc.finish());
        const GlowPicture want = readPicture(wholeOut), got = readPicture(partOut);
        float worst = 0;
        for (int y = c.kept.top; y < c.kept.bottom; ++y)
            for (int x = c.kept.left; x < c.kept.right; ++x) {
                // The same texel in both pictures: the part's coordinates are shifted by the
                // window's origin.
                const Float4 p = got.clamped(x - x0, y - y0), q = want.clamped(x, y);
                worst = std::max(
                    {worst, std::abs(p.x - q.x), std::abs(p.y - q.y), std::abs(p.z - q.z), std::abs(p.w - q.w)});
            }
        EXPECT_EQ(worst, 0.0f);
    }
}

TEST(GlowSpeedMode, KeepsTheLastPyramidUntilReleased) {
    gpu::Context& ctx = testContext();
    Glow glow(ctx);
    const gpu::Texture src = testing::filledTexture(29, 29, [](int x, int y) { return shapesTexel(x, y); });
    const gpu::Texture out = gpu::createWorkTexture(ctx, 29, 29, "out");
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    Settings s;
    s.speedMode = true;
    glow.encode(enc, sceneEffect(s), 1, src, out, {});
    ctx.queue().submit(enc.finish());
    // 29 x 29 gives 15 x 15 and 8 x 8, and the count includes the full-size level, so 3. The
    // levels can still be asked for after the encode.
    ASSERT_EQ(glow.levelCount(), 3);
    EXPECT_EQ(glow.levelSize(1), (std::array<int, 2>{15, 15}));
    EXPECT_EQ(glow.levelSize(2), (std::array<int, 2>{8, 8}));
    glow.releaseUnusedSince(1e9);
    EXPECT_EQ(glow.levelCount(), 0);
}

TEST(GlowKernels, TapWeightsFallToZeroAtTheReach) {
    std::vector<float> w;
    Glow::tapWeights(4, 4, w);
    // Nine taps for a reach of 4, followed by their sum as a tenth value.
    ASSERT_EQ(w.size(), 10u);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[8], 0.0f);
    EXPECT_GT(w[4], w[3]);
    EXPECT_EQ(w[3], w[5]);
    float total = 0;
    for (int i = 0; i < 9; ++i) total += w[std::size_t(i)];
    // Equal to the bit, so the stored sum must be built by adding the weights in order as floats.
    EXPECT_EQ(w[9], total);
}

// The glow's two blur passes (rows into a transposed temporary, then its
// rows screened onto a sum) as the plain loop works them out: each output's
// taps summed in order, fused where the processor fuses, divided by the
// weights' sum and screened, bit for bit, whatever run of tiles a workgroup
// takes and however far the taps reach past the picture.
TEST(GlowKernels, BlurPassesGiveThePlainLoopsBits) {
    gpu::Context& ctx = testContext();
    const Glow glow(ctx);  // registers the glow kernels
    // A fused multiply-add rounds once, a separate product and sum twice, so the last bits differ.
    // The plain loop has to take the same form as the kernels on this processor.
    const bool fused = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const auto texel = [](int x, int y) {
        // Values run from 0 to 2, so some exceed 1 and the cut before screening is put to use.
        const auto v = [&](int k) { return float((x * 37 + y * 91 + k * 53) % 113) / 56.0f; };
        return Float4{v(0), v(1), v(2), v(3) / 2};
    };
    struct Case {
        int w, h, sr;
        float R;
        std::uint32_t spanRows, spanColumns;
    };
    // Partial tiles, reaches past both ends, one tile a workgroup and many,
    // rows read in place and copied (rows of an odd width alternate their
    // alignment), odd and even reaches, and a reach longer than the row
    // copy (the tile-by-tile path).
    const Case cases[] = {{211, 37, 45, 43, 1, 1},  {211, 37, 45, 43, 3, 2},  {211, 37, 45, 43, 14, 3},
                          {70, 300, 17, 16, 2, 19}, {150, 41, 8, 7.6f, 1, 1}, {301, 23, 134, 128, 2, 1},
                          {40, 9, 2100, 2000, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " reach " + std::to_string(c.sr) + " spans " +
                     std::to_string(c.spanRows) + ", " + std::to_string(c.spanColumns));
        const gpu::Texture src = testing::filledTexture(c.w, c.h, texel);
        const gpu::Texture sum = testing::filledTexture(c.w, c.h, [&](int x, int y) {
            const Float4 t = texel(y, x);
            return Float4{t.x / 2, t.y / 3, t.z / 4, t.w};
        });
        const gpu::Texture temporary = gpu::createWorkTexture(ctx, c.w, c.h, "temporary");
        const gpu::Texture out = gpu::createWorkTexture(ctx, c.w, c.h, "out");
        std::vector<float> weights;
        Glow::tapWeights(c.R, c.sr, weights);
        const auto buffer = [&](const void* data, std::uint64_t size, std::uint64_t usage) {
            const gpu::Buffer b = ctx.device().createBuffer({"record", size, usage | gpu::BufferUsage::CopyDst});
            ctx.queue().writeBuffer(b, 0, data, size);
            return b;
        };
        // The row and column records share reach and radius and differ in the third argument, the
        // tiles a workgroup takes, and in the second, 2 for rows and 3 for columns.
        const Glow::Pass rows = Glow::passUniform(c.sr, 2, std::int32_t(c.spanRows), c.R, {0, 0, 0, 0});
        const Glow::Pass columns = Glow::passUniform(c.sr, 3, std::int32_t(c.spanColumns), c.R, {0, 0, 0, 0});
        const gpu::Buffer rb = buffer(&rows, sizeof rows, gpu::BufferUsage::Uniform);
        const gpu::Buffer cb = buffer(&columns, sizeof columns, gpu::BufferUsage::Uniform);
        const gpu::Buffer wb = buffer(weights.data(), weights.size() * 4, gpu::BufferUsage::Storage);
        const std::uint32_t zero[2] = {0, 0};
        const gpu::Buffer gb = buffer(zero, sizeof zero, gpu::BufferUsage::Storage);  // shared by both passes
        const gpu::ComputePipeline blur = ctx.device().createComputePipeline({"glow-blur", "glow-blur"});
        const gpu::ComputePipeline screened =
            ctx.device().createComputePipeline({"glow-blur-screen", "glow-blur-screen"});
        ASSERT_TRUE(blur.valid() && screened.valid());
        const std::vector<gpu::BindGroupEntry> rowEntries = {gpu::textureEntry(0, src), gpu::textureEntry(1, temporary),
                                                             gpu::bufferEntry(2, rb), gpu::bufferEntry(3, wb),
                                                             gpu::bufferEntry(4, gb)};
        const std::vector<gpu::BindGroupEntry> columnEntries = {
            gpu::textureEntry(0, temporary), gpu::textureEntry(1, sum), gpu::textureEntry(2, out),
            gpu::bufferEntry(3, cb),         gpu::bufferEntry(4, wb),   gpu::bufferEntry(5, gb)};
        const gpu::BindGroup first = ctx.device().createBindGroup({"rows", rowEntries});
        const gpu::BindGroup second = ctx.device().createBindGroup({"columns", columnEntries});
        const std::uint32_t across = (std::uint32_t(c.w) + 15) / 16, down = (std::uint32_t(c.h) + 15) / 16;
        gpu::CommandEncoder e = ctx.device().createCommandEncoder();
        gpu::ComputePass pass = e.beginComputePass();
        pass.setPipeline(blur);
        pass.setBindGroup(0, first);
        // Counts round up twice: 211 texels are 14 tiles, and at 3 tiles a workgroup that is 5
        // groups across, the last one partly empty. The column pass swaps the axes, as it walks
        // the transposed temporary, and must come second because it reads what this one writes.
        pass.dispatchWorkgroups((across + c.spanRows - 1) / c.spanRows, down);
        pass.setPipeline(screened);
        pass.setBindGroup(0, second);
        pass.dispatchWorkgroups((down + c.spanColumns - 1) / c.spanColumns, across);
        pass.end();
        ctx.queue().submit(e.finish());

        // The plain loop.
        const GlowPicture in = readPicture(src), onto = readPicture(sum);
        const float total = weights.back();
        const auto blurAlong = [&](const GlowPicture& p, bool alongRows) {
            GlowPicture r(p.w, p.h);
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x) {
                    float s[4] = {0, 0, 0, 0};
                    for (int j = 0; j <= 2 * c.sr; ++j) {
                        const Float4 t = alongRows ? p.clamped(x - c.sr + j, y) : p.clamped(x, y - c.sr + j);
                        const float v[4] = {t.x, t.y, t.z, t.w}, wj = weights[std::size_t(j)];
                        for (int k = 0; k < 4; ++k) s[k] = fused ? std::fma(v[k], wj, s[k]) : s[k] + v[k] * wj;
                    }
                    // The sum is divided at the end of each pass and not once for both, as a
                    // single division would round differently.
                    for (float& k : s) k = total <= 1e-8f ? 0.0f : k / total;
                    r.at(x, y) = {s[0], s[1], s[2], s[3]};
                }
            return r;
        };
        const GlowPicture blurred = blurAlong(blurAlong(in, true), false);
        const GlowPicture got = readPicture(out);
        const auto screen = [](float a, float v) { return 1 - (1 - a) * (1 - std::min(v, 1.0f)); };
        int differing = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const Float4 a = onto.clamped(x, y), b = blurred.clamped(x, y), g = got.clamped(x, y);
                const Float4 want{screen(a.x, b.x), screen(a.y, b.y), screen(a.z, b.z), screen(a.w, b.w)};
                // Compares bytes and not values, so even a zero of the other sign counts as a
                // difference.
                if (std::memcmp(&want, &g, sizeof g) != 0) ++differing;
            }
        EXPECT_EQ(differing, 0);
    }
}

// Two blurs screened onto a sum in turn, the second's row pass beside the
// first's column pass in one glow-blur-pair dispatch, give the bits of the
// passes run one after another (which the test above ties to the plain loop).
TEST(GlowKernels, PairedBlurPassesGiveTheSeparatePassesBits) {
    gpu::Context& ctx = testContext();
    const Glow glow(ctx);  // registers the glow kernels
    const int w = 203, h = 45;
    const gpu::Texture src = testing::filledTexture(w, h, [](int x, int y) {
        return Float4{float((x * 37 + y * 91) % 113) / 56.0f, float(x % 17) / 16, float(y % 13) / 12, 0.5f};
    });
    const auto buffer = [&](const void* data, std::uint64_t size, std::uint64_t usage) {
        const gpu::Buffer b = ctx.device().createBuffer({"record", size, usage | gpu::BufferUsage::CopyDst});
        ctx.queue().writeBuffer(b, 0, data, size);
        return b;
    };
    // 13 x 3 tiles. Each blur has its own runs of tiles a workgroup, as the
    // effect picks them by reach (the longer reach, the longer runs): one
    // tile each for the shorter, 3 along the rows and 2 down the columns for
    // the longer, so the pair covers passes of different workgroup counts.
    const std::uint32_t across = (w + 15) / 16, down = (h + 15) / 16;
    struct Blur {
        int sr;
        float R;
        std::uint32_t spanRows, spanColumns;
        gpu::Buffer rows, columns, weights;
    };
    // On 13 x 3 tiles the shorter blur takes 13 row groups and 3 column groups, the longer one 5
    // and 2.
    const auto rowGroups = [&](const Blur& b) { return (across + b.spanRows - 1) / b.spanRows; };
    const auto columnGroups = [&](const Blur& b) { return (down + b.spanColumns - 1) / b.spanColumns; };
    std::vector<Blur> blurs = {{9, 8.5f, 1, 1, {}, {}, {}}, {40, 38, 3, 2, {}, {}, {}}};
    for (Blur& b : blurs) {
        std::vector<float> weights;
        Glow::tapWeights(b.R, b.sr, weights);
        const Glow::Pass rows = Glow::passUniform(b.sr, 2, std::int32_t(b.spanRows), b.R, {0, 0, 0, 0});
        const Glow::Pass columns = Glow::passUniform(b.sr, 3, std::int32_t(b.spanColumns), b.R, {0, 0, 0, 0});
        b.rows = buffer(&rows, sizeof rows, gpu::BufferUsage::Uniform);
        b.columns = buffer(&columns, sizeof columns, gpu::BufferUsage::Uniform);
        b.weights = buffer(weights.data(), weights.size() * 4, gpu::BufferUsage::Storage);
    }
    // A single transparent texel serves as the empty sum under the first blur, so no full-size
    // texture of zeros is needed.
    const gpu::Texture zero = testing::filledTexture(1, 1, [](int, int) { return Float4{}; });
    // The workgroup counters, shared by every pass: each leaves them at zero
    // for the next.
    const std::uint32_t none[2] = {0, 0};
    const gpu::Buffer counters = buffer(none, sizeof none, gpu::BufferUsage::Storage);
    const auto pipeline = [&](const char* label) {
        const gpu::ComputePipeline p = ctx.device().createComputePipeline({label, label});
        EXPECT_TRUE(p.valid()) << label;
        return p;
    };
    const gpu::ComputePipeline blur = pipeline("glow-blur"), screened = pipeline("glow-blur-screen"),
                               pair = pipeline("glow-blur-pair");
    struct Step {
        // Points at one of the pipelines declared above, which have to outlive the step.
        const gpu::ComputePipeline* pipe;
        std::vector<gpu::BindGroupEntry> entries;
        std::uint32_t x, y;
    };
    // Makes all bind groups first, then records the steps in order into one compute pass; later
    // steps read what earlier ones wrote.
    const auto run = [&](const std::vector<Step>& steps) {
        std::vector<gpu::BindGroup> groups;
        for (const Step& st : steps) groups.push_back(ctx.device().createBindGroup({"step", st.entries}));
        gpu::CommandEncoder e = ctx.device().createCommandEncoder();
        gpu::ComputePass pass = e.beginComputePass();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            pass.setPipeline(*steps[i].pipe);
            pass.setBindGroup(0, groups[i]);
            pass.dispatchWorkgroups(steps[i].x, steps[i].y);
        }
        pass.end();
        ctx.queue().submit(e.finish());
    };
    const auto rowPass = [&](const Blur& b, const gpu::Texture& into) {
        return Step{&blur,
                    {gpu::textureEntry(0, src), gpu::textureEntry(1, into), gpu::bufferEntry(2, b.rows),
                     gpu::bufferEntry(3, b.weights), gpu::bufferEntry(4, counters)},
                    rowGroups(b),
                    down};
    };
    const auto columnPass = [&](const Blur& b, const gpu::Texture& from, const gpu::Texture& onto,
                                const gpu::Texture& into) {
        return Step{&screened,
                    {gpu::textureEntry(0, from), gpu::textureEntry(1, onto), gpu::textureEntry(2, into),
                     gpu::bufferEntry(3, b.columns), gpu::bufferEntry(4, b.weights), gpu::bufferEntry(5, counters)},
                    columnGroups(b),
                    across};
    };
    const auto texture = [&](const char* label) { return gpu::createWorkTexture(ctx, w, h, label); };
    const gpu::Texture t1 = texture("t1"), t2 = texture("t2"), s1 = texture("s1"), s2 = texture("s2");
    run({rowPass(blurs[0], t1), columnPass(blurs[0], t1, zero, s1), rowPass(blurs[1], t2),
         columnPass(blurs[1], t2, s1, s2)});
    const GlowPicture separate = readPicture(s2);

    const gpu::Texture u1 = texture("u1"), u2 = texture("u2"), r1 = texture("r1"), r2 = texture("r2");
    Step paired = columnPass(blurs[0], u1, zero, r1);
    paired.pipe = &pair;
    paired.entries.pop_back();  // the counters come last, at 9
    // The column entries keep bindings 0 to 4 and the row entries move up to 5 to 9. The column
    // pass's own counters had to go first, since they sat at 5, where the row pass's source now
    // belongs.
    for (const gpu::BindGroupEntry& e : rowPass(blurs[1], u2).entries) {
        gpu::BindGroupEntry moved = e;
        moved.binding += 5;
        paired.entries.push_back(moved);
    }
    // The dispatch has to cover both passes: across, the larger of 3 column groups and 5 row
    // groups; down, the 13 rows of the column pass and then the 3 of the row pass, 16 in all.
    paired.x = std::max(columnGroups(blurs[0]), rowGroups(blurs[1]));
    paired.y = across + down;
    // The last column pass needs both results of the pair: the second blur's rows in u2 and the
    // first blur's sum in r1.
    run({rowPass(blurs[0], u1), paired, columnPass(blurs[1], u2, r1, r2)});
    const GlowPicture got = readPicture(r2);
    int differing = 0;
    for (std::size_t i = 0; i < got.px.size(); ++i)
        if (std::memcmp(&got.px[i], &separate.px[i], sizeof(Float4)) != 0) ++differing;
    EXPECT_EQ(differing, 0);
}

// The composite that screens the first pyramid level up itself (Speed Mode)
// gives the bits of the plain composite over the sum that the plain loop
// screens that level onto: read bilinearly from the half-size level as
// bilin4v reads it, channel by channel.
TEST(GlowKernels, CompositeWithTheLevelScreenedUpGivesThePlainLoopsBits) {
    gpu::Context& ctx = testContext();
    const Glow glow(ctx);  // registers the glow kernels
    // Odd sides, so the level is rounded up to 19 x 11 and its last texels have no full pair above
    // them.
    const int w = 37, h = 21, sw = (w + 1) / 2, sh = (h + 1) / 2;
    const auto value = [](int x, int y, int k) { return float((x * 29 + y * 47 + k * 61) % 97) / 72.0f; };
    const gpu::Texture display = testing::filledTexture(w, h, [&](int x, int y) {
        const float a = 0.2f + value(x, y, 3) / 2;
        return Float4{value(x, y, 0) * a / 1.4f, value(x, y, 1) * a / 1.4f, value(x, y, 2) * a / 1.4f, a};
    });
    const auto sumTexel = [&](int x, int y) {
        return Float4{value(y, x, 0), value(y, x, 1), value(y, x, 2), value(y, x, 3)};
    };
    const auto levelTexel = [&](int x, int y) {
        return Float4{value(x + 5, y, 2), value(x, y + 3, 0), value(x + 1, y + 1, 1), value(x, y, 0)};
    };
    const gpu::Texture sum = testing::filledTexture(w, h, sumTexel);
    const gpu::Texture level = testing::filledTexture(sw, sh, levelTexel);

    // The plain loop: the level read bilinearly, screened onto the sum.
    const auto screen = [](float a, float v) { return 1 - (1 - a) * (1 - std::min(v, 1.0f)); };
    const auto lerp = [](Float4 a, Float4 b, float t) {
        return Float4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    };
    const gpu::Texture screened = testing::filledTexture(w, h, [&](int x, int y) {
        // The centre of texel x lies at (x + 0.5) / 2 - 0.5 on the level, which is (x - 0.5) / 2.
        // For x = 0 that is -0.25: floor -1, fraction 0.75, and both neighbours clamp to column 0.
        const float u = (float(x) - 0.5f) / 2, v = (float(y) - 0.5f) / 2;
        const float fx = std::floor(u), fy = std::floor(v);
        const int l = std::clamp(int(fx), 0, sw - 1), r = std::clamp(int(fx) + 1, 0, sw - 1);
        const int t = std::clamp(int(fy), 0, sh - 1), b = std::clamp(int(fy) + 1, 0, sh - 1);
        // Across first and then down, in the form a + (b - a) * t; another order or form would
        // round differently and break the comparison of bits.
        const Float4 top = lerp(levelTexel(l, t), levelTexel(r, t), u - fx);
        const Float4 bottom = lerp(levelTexel(l, b), levelTexel(r, b), u - fx);
        const Float4 up = lerp(top, bottom, v - fy), a = sumTexel(x, y);
        return Float4{screen(a.x, up.x), screen(a.y, up.y), screen(a.z, up.z), screen(a.w, up.w)};
    });

    const auto buffer = [&](const void* data, std::uint64_t size, std::uint64_t usage) {
        const gpu::Buffer b = ctx.device().createBuffer({"record", size, usage | gpu::BufferUsage::CopyDst});
        ctx.queue().writeBuffer(b, 0, data, size);
        return b;
    };
    const auto run = [&](const char* label, const std::vector<gpu::Texture>& textures, const gpu::Buffer& params) {
        const gpu::ComputePipeline p = ctx.device().createComputePipeline({label, label});
        EXPECT_TRUE(p.valid()) << label;
        std::vector<gpu::BindGroupEntry> entries;
        for (const gpu::Texture& t : textures) entries.push_back(gpu::textureEntry(std::uint32_t(entries.size()), t));
        entries.push_back(gpu::bufferEntry(std::uint32_t(entries.size()), params));
        const gpu::BindGroup group = ctx.device().createBindGroup({label, entries});
        gpu::CommandEncoder e = ctx.device().createCommandEncoder();
        gpu::ComputePass pass = e.beginComputePass();
        pass.setPipeline(p);
        pass.setBindGroup(0, group);
        pass.dispatchWorkgroups((w + 15) / 16, (h + 15) / 16);
        pass.end();
        ctx.queue().submit(e.finish());
        // The output is the last texture but one, with the gate after it. A caller has to keep
        // that order, because the position in the list is also the binding.
        return readPicture(textures[textures.size() - 2]);
    };
    // Linear output at gamma 1, and a tinted display-encoded one at gamma 2.
    Glow::Params linear;
    linear.W = w;
    linear.H = h;
    linear.linearOut = 1;
    // Starts as a copy so that the size carries over; only the output form, the gamma and the red
    // tint change.
    Glow::Params tinted = linear;
    tinted.linearOut = 0;
    tinted.gamInv = 0.5f;
    tinted.colorEnable = 1;
    tinted.colR = 0.3f;
    for (const Glow::Params& P : {linear, tinted}) {
        SCOPED_TRACE(P.linearOut != 0 ? "linear" : "tinted");
        const gpu::Buffer params = buffer(&P, sizeof P, gpu::BufferUsage::Uniform);
        const auto work = [&](const char* label) { return gpu::createWorkTexture(ctx, w, h, label); };
        // The plain composite gets the level already screened onto the sum, the other one gets sum
        // and level apart. The remaining inputs are the same, so a difference can only come from
        // the screening inside the kernel.
        const GlowPicture want = run("glow-comp", {display, screened, sum, work("want"), work("gate")}, params);
        const GlowPicture got = run("glow-comp-up", {display, sum, level, sum, work("got"), work("gate")}, params);
        int differing = 0;
        for (std::size_t i = 0; i < got.px.size(); ++i)
            if (std::memcmp(&got.px[i], &want.px[i], sizeof(Float4)) != 0) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

TEST(GlowKernels, DitherIsTriangularAndStill) {
    double sum = 0;
    float lo = 1, hi = -1;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const float n = tpdfCh(x, y, 1, 0.5f);
            lo = std::min(lo, n);
            hi = std::max(hi, n);
            sum += n;
            // The same arguments give the same noise, so a still picture does not flicker from
            // frame to frame.
            EXPECT_EQ(n, tpdfCh(x, y, 1, 0.5f));
        }
    EXPECT_GE(lo, -0.5f);
    EXPECT_LE(hi, 0.5f);
    // Staying within the amplitude would also hold for noise that is nearly zero, so the extremes
    // must pass 0.3 on either side, and the mean over the 4096 texels must stay near zero.
    EXPECT_LT(lo, -0.3f);
    EXPECT_GT(hi, 0.3f);
    EXPECT_NEAR(sum / 4096, 0, 0.02);
    EXPECT_NE(tpdfCh(3, 4, 0, 1), tpdfCh(3, 4, 1, 1));
}

}  // namespace
}  // namespace oxle::effects
