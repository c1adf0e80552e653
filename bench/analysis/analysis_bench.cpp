// Speed of the trackers. The picture halving and the pyramid run beside
// swscale doing a comparable 2:1 reduction of the same float picture in the
// same run; counters named "ratio" are swscale's time divided by ours (above
// 1 we are faster). The trackers report frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/region_tracker.h"
#include "analysis/track_primitives.h"
#include "analysis/synthetic_frames.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using namespace oxle::core::track;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Gray picture(int w, int h) {
    oxle::test::FrameLook look;
    look.side = h * 0.6;
    return oxle::test::squareFrame(w, h, {{w / 2.0, h / 2.0}, 10, 1}, look);
}

// A chain of swscale reductions by 2 of a float grey picture.
struct SwsChain {
    std::vector<SwsContext*> steps;
    std::vector<std::vector<float>> planes;
    std::vector<int> widths, heights;
    SwsChain(int w, int h, int levels, int flags) {
        widths.push_back(w);
        heights.push_back(h);
        for (int k = 0; k < levels; ++k) {
            const int w2 = std::max(1, widths.back() / 2), h2 = std::max(1, heights.back() / 2);
            steps.push_back(sws_getContext(widths.back(), heights.back(), AV_PIX_FMT_GRAYF32, w2, h2,
                                           AV_PIX_FMT_GRAYF32, flags, nullptr, nullptr, nullptr));
            widths.push_back(w2);
            heights.push_back(h2);
            planes.emplace_back(static_cast<std::size_t>(w2) * static_cast<std::size_t>(h2));
        }
    }
    ~SwsChain() {
        for (SwsContext* s : steps) sws_freeContext(s);
    }
    SwsChain(const SwsChain&) = delete;
    SwsChain& operator=(const SwsChain&) = delete;
    bool ok() const {
        for (SwsContext* s : steps)
            if (!s) return false;
        return true;
    }
    void run(const Gray& g) {
        const float* src = g.pixels.data();
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const auto* in = reinterpret_cast<const std::uint8_t*>(src);
            auto* out = reinterpret_cast<std::uint8_t*>(planes[k].data());
            const int inStride = widths[k] * 4, outStride = widths[k + 1] * 4;
            sws_scale(steps[k], &in, &inStride, 0, heights[k], &out, &outStride);
            src = planes[k].data();
        }
        benchmark::DoNotOptimize(planes.back().data());
    }
};

// Times ours and swscale's chain on the same 1080p picture in turn and
// reports swscale's time over ours.
template <class Ours>
void againstSwscale(benchmark::State& state, int levels, int flags, Ours ours) {
    const Gray g = picture(1920, 1080);
    SwsChain theirs(g.width, g.height, levels, flags);
    if (!theirs.ok()) {
        state.SkipWithError("swscale cannot reduce float grey pictures");
        return;
    }
    double mine = 0, peer = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        ours(g);
        mine += seconds(t);
        t = Clock::now();
        theirs.run(g);
        peer += seconds(t);
    }
    state.counters["ratio"] = peer / mine;
}

// Three halvings: ours (2 x 2 means) against swscale's area reduction.
void BM_HalvedChain(benchmark::State& state) {
    againstSwscale(state, 3, SWS_AREA, [](const Gray& g) {
        const Gray h = halved(halved(halved(g)));
        benchmark::DoNotOptimize(h.pixels.data());
    });
}
BENCHMARK(BM_HalvedChain)->Unit(benchmark::kMillisecond);

// A four-level pyramid (binomial filter and Scharr gradients on every level)
// against swscale's Gaussian reduction chain, which makes the pictures only.
void BM_Pyramid(benchmark::State& state) {
    againstSwscale(state, 3, SWS_GAUSS, [](const Gray& g) {
        const std::vector<Level> p = pyramid(g, 4);
        benchmark::DoNotOptimize(p.data());
    });
}
BENCHMARK(BM_Pyramid)->Unit(benchmark::kMillisecond);

// The region tracker following the square along a path, as frames per
// second; argument: picture width (3840 is tracked at half size).
void BM_RegionTracker(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
    constexpr int kFrames = 12;
    oxle::test::FrameLook look;
    look.side = 300.0 * w / 1920;
    std::vector<Gray> frames;
    const auto pose = [&](int f) { return oxle::test::Pose{{w * 0.4 + 3.0 * f, h * 0.5 + 1.5 * f}, 0.5 * f, 1}; };
    for (int f = 0; f <= kFrames; ++f) frames.push_back(oxle::test::squareFrame(w, h, pose(f), look));
    double spent = 0;
    std::int64_t stepped = 0;
    for (auto _ : state) {
        RegionTracker t;
        t.options.mode = 1;
        t.options.size = {120.0 * w / 1920, 120.0 * w / 1920};
        Sample s;
        s.position = pose(0).centre;
        t.start(frames[0], s);
        const auto start = Clock::now();
        for (int f = 1; f <= kFrames; ++f) benchmark::DoNotOptimize(t.step(frames[static_cast<std::size_t>(f)]));
        spent += seconds(start);
        stepped += kFrames;
    }
    state.counters["fps"] = static_cast<double>(stepped) / spent;
}
BENCHMARK(BM_RegionTracker)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond);

}  // namespace
