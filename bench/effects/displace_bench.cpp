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
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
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

}  // namespace
