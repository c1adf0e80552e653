// Liquid Glass with its defaults on a full-HD float frame: five blurs (the
// bezel, highlight, shadow and glow blurs of the alpha and the frost blur of
// the backdrop) and the glass pass. FFmpeg's gblur runs in the same run on
// the same frame at the frost sigma on all planes and the bezel sigma on the
// alpha plane (the harness of peer.h, which hands no backdrop, so the frost
// blurs a transparent one: the same work).
//
// BM_LiquidGlassLikeForLike gives the peer the glass's whole work at the
// defaults, the frame standing for the backdrop: the five gblurs at their
// sigmas (the frost on all planes, the four others on the alpha taken out
// once), the bezel's slope as two 3 x 3 convolutions of its blur biased to
// 128 (the maps), the refraction and its fringe as thirteen displaces of the
// frosted backdrop, as the effect makes thirteen reads a texel (the centre,
// and six red and six blue taps whose maps are stretched and shrunk by each
// tap's spread), each fringe's six averaged (mix) and the planes merged
// (mergeplanes), the shadow shifted by its offset (crop and pad) and
// multiplied in (blend), the glow and the two highlights as curves (lut) of
// the glow blur and of the highlight blur's slope towards and away from the
// light (convolution) merged towards white (maskedmerge), the layer's alpha
// put back (alphamerge), laid over the black shadow (overlay) and turned
// back into float. Everything after the blurs works on 8-bit codes, as
// displace and convolution take no float planes, and each displace moves
// all four planes where the effect's fringe taps read two channels. It still
// leaves out the display conversions of the backdrop and the result, the
// normalised bend with its profile and its limit (the maps are linear in the
// slope), the soft edge of the sample positions, bilinear reads (displace
// reads whole texels), the fringes' coverage (the alpha is the centre's),
// the highlights' angle and rim falloff, and the glass's own coverage (its
// alpha is the layer's).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "effects/liquid_glass.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

effects::RenderContext layerContext() {
    effects::RenderContext rc;
    rc.layerRect = {0, 0, double(kWidth), double(kHeight)};
    rc.centerTexel = {kWidth / 2.0, kHeight / 2.0};
    return rc;
}

void BM_LiquidGlass(benchmark::State& state) {
    const effects::RenderContext rc = layerContext();
    // Frost sigma 5, bezel sigma 50 x 0.5.
    runEffect(state, "oxle.liquidGlass", {}, "gblur=sigma=5,gblur=sigma=25:planes=8", {}, &rc);
}
BENCHMARK(BM_LiquidGlass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer graph of the defaults, its sigmas, offsets and strengths those
// the effect reads on this frame.
std::string glassPeer() {
    core::SceneEffect e;
    e.effect = "oxle.liquidGlass";
    e.layerSize = {kWidth, kHeight};
    effects::setRenderContext(e, layerContext());
    const effects::LiquidGlass::Settings s = effects::LiquidGlass::read(e, 1);
    const effects::LiquidGlass::Params& p = s.params;
    // The bend in texels per 8-bit step of the bezel's slope, where its
    // limit is not yet reached (refr x edge sigma x 2.5 per unit of slope).
    const double bend = p.refr * p.edgeSigma * 2.5 / 255;
    // The highlights' strength per 8-bit step of their blur's slope
    // towards the light (hiThick x 2.5 per unit of slope).
    const double lit = p.hiThick * 2.5;
    const int dx = static_cast<int>(std::lround(p.shOffX)), dy = static_cast<int>(std::lround(p.shOffY));
    const auto kernel = [](double kx, double ky) {
        // Weights of right minus left times kx plus below minus above times ky.
        char m[160];
        std::snprintf(m, sizeof m, "0 %.4f 0 %.4f 0 %.4f 0 %.4f 0", -ky, -kx, kx, ky);
        return std::string(m);
    };
    const auto labels = [](const char* name, int n) {
        std::string l;
        for (int j = 0; j < n; ++j) l += "[" + std::string(name) + std::to_string(j) + "]";
        return l;
    };
    // Read 0 is the centre, 1 .. 6 the red taps pushed further along the
    // bend, 7 .. 12 the blue ones pulled back, each by its own spread.
    constexpr int kTaps = 6, kReads = 1 + 2 * kTaps;
    char part[1024];
    std::snprintf(part, sizeof part,
                  "[in]split=3[bd][lay][shape];[shape]extractplanes=a,split=5[s1][s2][s3][s4][s5];"
                  "[bd]gblur=sigma=%.4f,format=gbrap,split=%d%s;[s1]gblur=sigma=%.4f,format=gray,split=2[bx][by];"
                  "[bx]convolution=0m='%s':0bias=128,format=gbrap,split=%d%s;"
                  "[by]convolution=0m='%s':0bias=128,format=gbrap,split=%d%s;",
                  s.frostSigma, kReads, labels("f", kReads).c_str(), s.bezelSigma, kernel(-bend, 0).c_str(), kReads,
                  labels("x", kReads).c_str(), kernel(0, -bend).c_str(), kReads, labels("y", kReads).c_str());
    std::string g = part;
    for (int j = 0; j < kReads; ++j) {
        const int i = (j - 1) % kTaps;
        const double spread = j == 0 ? 0 : 0.35 * p.ca * (i + 0.5) / kTaps;
        const double stretch = j <= kTaps ? 1 + spread : 1 - spread;
        for (const char* axis : {"x", "y"}) {
            if (j == 0) {
                g += "[" + std::string(axis) + "0]null[" + std::string(axis) + "g0];";
                continue;
            }
            std::snprintf(part, sizeof part,
                          "[%s%d]lut=c0='128+(val-128)*%.5f':c1='128+(val-128)*%.5f':c2='128+(val-128)*%.5f':"
                          "c3='128+(val-128)*%.5f'[%sg%d];",
                          axis, j, stretch, stretch, stretch, stretch, axis, j);
            g += part;
        }
        std::snprintf(part, sizeof part, "[f%d][xg%d][yg%d]displace=edge=smear[d%d];", j, j, j, j);
        g += part;
    }
    std::string red, blue;
    for (int i = 1; i <= kTaps; ++i) {
        red += "[d" + std::to_string(i) + "]";
        blue += "[d" + std::to_string(i + kTaps) + "]";
    }
    g += red + "mix=inputs=" + std::to_string(kTaps) + "[red];" + blue + "mix=inputs=" + std::to_string(kTaps) +
         "[blue];[d0][blue][red]mergeplanes=map0s=0:map0p=0:map1s=1:map1p=1:map2s=2:map2p=2:map3s=0:map3p=3:"
         "format=gbrap[refr];";
    char rest[2048];
    std::snprintf(
        rest, sizeof rest,
        "[s3]gblur=sigma=%.4f,format=gray,crop=iw-%d:ih-%d:0:0,pad=iw+%d:ih+%d:%d:%d,split=2[sd1][sd2];"
        "[sd1]lut=y='255-val*%.4f',format=gbrap[through];[sd2]lut=y='val*%.4f'[sa];"
        "[refr][through]blend=all_mode=multiply[gs];"
        "[lay]format=gbrap,lut=c0=255:c1=255:c2=255:c3=255,split=3[w1][w2][w3];"
        "[s4]gblur=sigma=%.4f,format=gray,lut=y='255*%.4f*(1-val/255)/(1+%.4f*(1-val/255))',format=gbrap[glm];"
        "[gs][w1][glm]maskedmerge[gg];"
        "[s2]gblur=sigma=%.4f,format=gray,split=2[h1][h2];"
        "[h1]convolution=0m='%s',lut=y='255*(1-exp(-%.4f*val/255))'[h1l];"
        "[h2]convolution=0m='%s',lut=y='255*(1-exp(-%.4f*val/255))'[h2l];"
        "[h1l][h2l]blend=all_mode=addition,format=gbrap[hm];[gg][w2][hm]maskedmerge[gh];"
        "[s5]format=gray[la];[gh][la]alphamerge[glass];"
        "[w3]lut=c0=0:c1=0:c2=0[black];[black][sa]alphamerge[shadow];"
        "[shadow][glass]overlay=format=gbrp,format=gbrapf32le",
        s.shadowSigma, dx, dy, dx, dy, dx, dy, p.shOp, p.shOp, s.glowSigma, p.glowInt, p.glowInt, s.highlightSigma,
        kernel(-lit * p.lightX, -lit * p.lightY).c_str(), p.hiInt, kernel(lit * p.lightX, lit * p.lightY).c_str(),
        p.hiInt * p.hiSec);
    return g + rest;
}

void BM_LiquidGlassLikeForLike(benchmark::State& state) {
    const effects::RenderContext rc = layerContext();
    runEffect(state, "oxle.liquidGlass", {}, glassPeer(), {}, &rc);
}
BENCHMARK(BM_LiquidGlassLikeForLike)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
