// Speed of the mixer: 32 stereo sound layers, each with an EQ, a compressor
// and a reverb, mixed over ten seconds at 48 kHz in 512-frame blocks.
// "x_realtime" is seconds of sound mixed per second of work. The plain mix
// (no effects) also runs a bare summing loop over the same clips in the same
// run; its "ratio" is the loop's time divided by ours (1 is even).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "audio/mixer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLayers = 32;
constexpr double kSeconds = 10;
constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr auto kFrames = static_cast<std::int64_t>(kSeconds * kRate);

oxle::audio::MixPlan makePlan(bool effects) {
  oxle::audio::MixPlan plan;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-0.3f, 0.3f);
  for (int l = 0; l < kLayers; ++l) {
    auto clip = std::make_shared<oxle::audio::Clip>();
    clip->samples.resize(2 * kFrames);
    for (auto& v : clip->samples) v = d(rng);
    clip->ready = true;
    oxle::audio::MixPlan::Entry e;
    e.clip = clip;
    e.to = kSeconds;
    const auto n = static_cast<std::size_t>(kSeconds / 0.01) + 1;
    e.gains.assign(n, 0.5f);
    if (effects) {
      for (const char* id : {"oxle.eq", "oxle.compressor", "oxle.reverb"}) e.effects.push_back({id, {}});
      e.tail = 0;
      e.track = static_cast<std::uint64_t>(l + 1);
    }
    plan.entries.push_back(std::move(e));
  }
  return plan;
}

double mixAll(const oxle::audio::MixPlan& plan, std::vector<float>& out) {
  oxle::audio::MixState state;
  const auto start = Clock::now();
  for (std::int64_t f = 0; f < kFrames; f += kBlock)
    oxle::audio::mix(plan, static_cast<double>(f) / kRate, kBlock, out.data(), &state);
  benchmark::DoNotOptimize(out.data());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double sumAll(const oxle::audio::MixPlan& plan, std::vector<float>& out) {
  const auto start = Clock::now();
  for (std::int64_t f = 0; f < kFrames; f += kBlock) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (const auto& e : plan.entries) {
      const float* s = e.clip->samples.data() + 2 * f;
      const std::int64_t m = std::min<std::int64_t>(kBlock, kFrames - f);
      for (std::int64_t i = 0; i < 2 * m; ++i) out[static_cast<std::size_t>(i)] += 0.5f * s[i];
    }
  }
  benchmark::DoNotOptimize(out.data());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_MixWithEffects(benchmark::State& state) {
  const auto plan = makePlan(true);
  std::vector<float> out(2 * kBlock);
  double total = 0;
  for (auto _ : state) {
    const double t = mixAll(plan, out);
    state.SetIterationTime(t);
    total += t;
  }
  state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / total;
}
BENCHMARK(BM_MixWithEffects)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MixPlain(benchmark::State& state) {
  const auto plan = makePlan(false);
  std::vector<float> out(2 * kBlock);
  double mine = 0, peer = 0;
  for (auto _ : state) {
    const double t = mixAll(plan, out);
    state.SetIterationTime(t);
    mine += t;
    peer += sumAll(plan, out);
  }
  state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / mine;
  state.counters["ratio"] = peer / mine;
}
BENCHMARK(BM_MixPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
