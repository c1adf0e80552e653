// The Displace engine on a full-HD float frame: Turbulent Displace at its
// defaults, and Fisheye with chroma, whose spectral path (50 warped reads per
// subsample) dominates. The peer is FFmpeg's displace filter on the same
// frame in the same run, fed two full-size displacement maps (a smooth
// field of up to 20 pixels each way) as its further inputs; it takes 8-bit
// planes only, so the frame is converted into them first.
//
// The peer does far less than the effect: it is handed its maps, reads one
// texel per pixel at a whole-pixel offset, and works on 8-bit codes, where
// the effect makes its field per subsample, reads nine bilinear subsamples a
// texel and works on float display values. The like-for-like cases give the
// peer the supersampling too: frame and maps scaled up three times, displaced
// there and averaged back down over 3 x 3 pixels, against Wave (a field of
// one sine per subsample, the nearest to a given map) and Turbulence.
//
// Fisheye with chroma has a like-for-like case of its own: its spectral
// bands as that many displaces of the supersampled frame, each fed the
// band's own maps (the Fisheye field at the band's bend, made once), merged
// per channel as the effect weighs its bands (one mix of the bands per
// channel, each normalised by its weights, the four planes merged back) and
// averaged back down over 3 x 3 pixels. Both sides take 8 bands there
// instead of the effect's 50: FFmpeg holds every band's supersampled frame
// and maps at once (about 5 GB at 8 bands); the effect runs with 8 samples
// for it. What the peer still leaves out: the maps are made once and given
// (the effect warps every subsample at every band, eight fixed-point steps
// each); they hold the frame's offsets in whole pixels (up to 126 at the
// strongest band, inside the 8-bit reach), scaled up by the nearest texel
// but not multiplied, so on the supersampled frame they move a third as far;
// the displaces read one whole texel where the effect reads bilinearly, and
// everything works on 8-bit codes instead of float display values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/displace.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

constexpr const char* kPeerGraph = "[in]format=gbrap[s];[s][in1][in2]displace=edge=smear";
constexpr const char* kSupersampledPeerGraph =
    "[in]format=gbrap,scale=iw*3:ih*3:flags=bilinear[s];[in1]scale=iw*3:ih*3:flags=bilinear[m1];"
    "[in2]scale=iw*3:ih*3:flags=bilinear[m2];[s][m1][m2]displace=edge=smear,scale=iw/3:ih/3:flags=area";

// A map of 128 plus a smooth offset, the same on every plane.
PeerInput map(float phase) {
    return {AV_PIX_FMT_GBRAP, [phase](AVFrame& f) {
                for (int plane = 0; plane < 4; ++plane)
                    for (int y = 0; y < kHeight; ++y) {
                        std::uint8_t* row = f.data[plane] + y * f.linesize[plane];
                        for (int x = 0; x < kWidth; ++x)
                            row[x] = static_cast<std::uint8_t>(std::lround(
                                128 + 20 * std::sin(float(x) * 0.013f + phase) * std::cos(float(y) * 0.011f - phase)));
                    }
            }};
}

const std::vector<PeerInput>& maps() {
    static const std::vector<PeerInput> m = {map(0), map(1.7f)};
    return m;
}

void BM_DisplaceTurbulence(benchmark::State& state) {
    runEffect(state, "oxle.displaceTurbulence", {}, kPeerGraph, maps());
}
BENCHMARK(BM_DisplaceTurbulence)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DisplaceFisheyeChroma(benchmark::State& state) {
    runEffect(state, "oxle.displaceFisheye", {{"fisheye.chroma", 0.5}}, kPeerGraph, maps());
}
BENCHMARK(BM_DisplaceFisheyeChroma)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DisplaceWaveSupersampledPeer(benchmark::State& state) {
    runEffect(state, "oxle.displaceWave", {{"wave.height", 20.0}, {"wave.width", 300.0}}, kSupersampledPeerGraph,
              maps());
}
BENCHMARK(BM_DisplaceWaveSupersampledPeer)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DisplaceTurbulenceSupersampledPeer(benchmark::State& state) {
    runEffect(state, "oxle.displaceTurbulence", {}, kSupersampledPeerGraph, maps());
}
BENCHMARK(BM_DisplaceTurbulenceSupersampledPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Fisheye's spectral bands against that many displaces.
constexpr int kFisheyeBands = 8;
const std::vector<std::pair<std::string, core::Value>> kFisheyeBandParams = {
    {"fisheye.chroma", 0.5}, {"fisheye.samples", double(kFisheyeBands)}};

// The uniform the effect makes of those parameters on the bench frame.
effects::Displace::Params fisheyeBandUniform() {
    core::SceneEffect e;
    e.effect = "oxle.displaceFisheye";
    e.params = kFisheyeBandParams;
    e.layerSize = {kWidth, kHeight};
    return effects::Displace::read(e, effects::kDisplaceFisheye, 1, kWidth, kHeight);
}

// Band k of the effect's p.cs: its bend and its red, green, blue and alpha
// weights, spread as the effect spreads them.
struct FisheyeBand {
    float bend, weight[4];
};
FisheyeBand fisheyeBand(const effects::Displace::Params& p, int k) {
    const float spread = std::abs(p.chroma) + p.blur, sign = p.chroma < 0 ? -1.0f : 1.0f;
    const float cf = std::abs(p.chroma) / spread, t = float(k) / float(p.cs - 1);
    const auto around = [&](float centre) {
        const float q = (t - centre) / 0.45f;
        return cf * std::max(0.0f, 1 - q * q) + (1 - cf);
    };
    const float wr = around(0.1f), wg = around(0.5f), wb = around(0.9f);
    return {p.bend * (1 + sign * spread * 0.7f * (2 * t - 1)), {wr, wg, wb, wr + wg + wb}};
}

// Band k's map across (along false: down) in whole pixels, y down as
// FFmpeg's rows run, the same on every plane.
PeerInput fisheyeBandMap(int k, bool across) {
    return {AV_PIX_FMT_GBRAP, [k, across](AVFrame& f) {
                const effects::Displace::Params p = fisheyeBandUniform();
                const float bend = fisheyeBand(p, k).bend;
                const float W1 = float(p.w - 1), H1 = float(p.h - 1);
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const float px = float(x), py = float(kHeight - 1 - y);
                        float u = 0, v = 0;
                        effects::displaceWarp(p, bend, px / W1, py / H1, u, v);
                        const float d = across ? u * W1 - px : -(v * H1 - py);
                        const auto code = static_cast<std::uint8_t>(std::clamp(128 + std::lround(d), 0L, 255L));
                        for (int plane = 0; plane < 4; ++plane) f.data[plane][y * f.linesize[plane] + x] = code;
                    }
            }};
}

const std::vector<PeerInput>& fisheyeBandMaps() {
    static const std::vector<PeerInput> m = [] {
        std::vector<PeerInput> maps;
        for (int k = 0; k < kFisheyeBands; ++k) {
            maps.push_back(fisheyeBandMap(k, true));
            maps.push_back(fisheyeBandMap(k, false));
        }
        return maps;
    }();
    return m;
}

// The graph: the supersampled frame displaced once per band, one mix of the
// bands per channel with the band weights of that channel (gbrap's planes:
// green 0, blue 1, red 2, alpha 3), merged and averaged back down.
std::string fisheyeBandGraph() {
    const effects::Displace::Params p = fisheyeBandUniform();
    const int n = kFisheyeBands;
    std::string g = "[in]format=gbrap,scale=iw*3:ih*3:flags=bilinear,split=" + std::to_string(n);
    for (int k = 0; k < n; ++k) g += "[s" + std::to_string(k) + "]";
    const char* channel[4] = {"r", "g", "b", "a"};
    for (int k = 0; k < n; ++k) {
        const std::string i = std::to_string(k);
        g += ";[in" + std::to_string(2 * k + 1) + "]scale=iw*3:ih*3:flags=neighbor[x" + i + "];[in" +
             std::to_string(2 * k + 2) + "]scale=iw*3:ih*3:flags=neighbor[y" + i + "];[s" + i + "][x" + i + "][y" + i +
             "]displace=edge=smear,split=4";
        for (const char* c : channel) g += "[" + std::string(c) + i + "]";
    }
    const int planeOf[4] = {2, 0, 1, 3};  // red, green, blue, alpha
    for (int c = 0; c < 4; ++c) {
        g += ";";
        for (int k = 0; k < n; ++k) g += "[" + std::string(channel[c]) + std::to_string(k) + "]";
        g += "mix=inputs=" + std::to_string(n) + ":weights='";
        for (int k = 0; k < n; ++k) g += (k ? " " : "") + std::to_string(fisheyeBand(p, k).weight[c]);
        g += "':planes=" + std::to_string(1 << planeOf[c]) + "[" + std::string(1, char(channel[c][0] - 32)) + "]";
    }
    g += ";[R][G][B][A]mergeplanes=map0s=1:map0p=0:map1s=2:map1p=1:map2s=0:map2p=2:map3s=3:map3p=3:format=gbrap,"
         "scale=iw/3:ih/3:flags=area";
    return g;
}

void BM_DisplaceFisheyeChromaLikeForLike(benchmark::State& state) {
    runEffect(state, "oxle.displaceFisheye", kFisheyeBandParams, fisheyeBandGraph(), fisheyeBandMaps());
}
BENCHMARK(BM_DisplaceFisheyeChromaLikeForLike)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
