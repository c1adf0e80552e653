/*
 * Turns stereo sound into timed hits by cutting it into 10 ms blocks and reading band levels in
 * dB. analyseMarkers filters the mono mix into five level curves; rises turns the four band curves
 * into onset curves that peaks searches, and tailRatio tells short kicks from sustained bass. The
 * same rises, summed, feed beatPeriod and addBeats, which lay the beat grid by dynamic
 * programming. addDrops compares seconds of level before and after a block and moves a drop onto a
 * nearby kick, so the kicks must already be in the hit list. Sorting by time comes last, as hits
 * are gathered kind by kind.
 */
#include "analysis/marker_analysis.h"

#include "base/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <numeric>
#include <optional>

namespace oxle::audio {
namespace {

// Block index b stands for b * 0.01 s. The block counts below, such as 25, 200 or 800, are in this
// unit, so changing it changes their meaning too.
constexpr double kBlockSeconds = 0.01;
constexpr double kFloorDb = 50;  // level curves are floored this far under their maximum

// These numbers go out in Hit::kind, and marker_picking.cpp looks up names, colours and thresholds
// by them, so both sides must keep the same numbering.
enum Kind : std::int32_t { kKick = 1, kSnare = 2, kHiHat = 3, kBass = 4, kBeats = 5, kDrops = 6 };

// One second-order filter stage with its own state.
struct Stage {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // The last two inputs and outputs carry over from call to call, so one Stage serves one
    // signal, fed in order from its first sample.
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A Butterworth low-pass or high-pass biquad: 1.4142 is 2Q for Q = 0.7071. Dividing by a0 here
// lets run leave that division out. The same spec twice in a row doubles the slope to 24 dB per
// octave.
Stage stage(bool lowPass, double corner, double rate) {
    const double w0 = 2 * std::numbers::pi * corner / rate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / 1.4142;
    const double a0 = 1 + alpha;
    Stage s;
    if (lowPass) {
        s.b0 = s.b2 = (1 - c) / 2 / a0;
        s.b1 = (1 - c) / a0;
    } else {
        s.b0 = s.b2 = (1 + c) / 2 / a0;
        s.b1 = -(1 + c) / a0;
    }
    s.a1 = -2 * c / a0;
    s.a2 = (1 - alpha) / a0;
    return s;
}

struct StageSpec {
    bool lowPass;
    double corner;
};

// The first count stages are run and the rest just fill the array. floored says whether quiet
// blocks are lifted to kFloorDb under the curve's maximum.
struct CurveSpec {
    std::array<StageSpec, 3> stages;
    int count;
    bool floored;
};

// L1 kicks and drops, L2 bass, L3 snares, L4 hi-hats, LF (unfiltered) drops.
constexpr std::array<CurveSpec, 5> kCurves{{
    {{{{true, 110}, {true, 110}, {}}}, 2, true},
    {{{{false, 45}, {true, 300}, {true, 300}}}, 3, true},
    {{{{false, 1500}, {false, 1500}, {true, 5000}}}, 3, true},
    {{{{false, 7000}, {false, 7000}, {}}}, 2, true},
    {{{{}, {}, {}}}, 0, false},
}};

using Curve = std::vector<double>;

// The level in dB of each block of the mono signal through the curve's stages.
Curve bandLoudness(std::span<const float> samples, std::int32_t rate, std::size_t hop, std::size_t n,
                   const CurveSpec& spec) {
    std::array<Stage, 3> stages;
    for (std::size_t i = 0; i < static_cast<std::size_t>(spec.count); ++i) {
        stages[i] = stage(spec.stages[i].lowPass, spec.stages[i].corner, rate);
    }
    Curve level(n);
    std::size_t i = 0;
    for (std::size_t b = 0; b < n; ++b) {
        double sum = 0;
        // i runs on across blocks and the stages keep their state, so the filters see one unbroken
        // signal. The caller's n = frames / hop keeps 2 * i + 1 inside samples.
        for (std::size_t e = i + hop; i < e; ++i) {
            double y = (static_cast<double>(samples[2 * i]) + static_cast<double>(samples[2 * i + 1])) * 0.5;
            for (int s = 0; s < spec.count; ++s) y = stages[static_cast<std::size_t>(s)].run(y);
            sum += y * y;
        }
        // Mean square to dB: a constant 0.1 gives 0.01, or -20 dB. The added 1e-12 keeps the
        // logarithm finite and puts silence at -120 dB.
        level[b] = 10 * std::log10(sum / static_cast<double>(hop) + 1e-12);
    }
    // Without the floor, a faint sound after silence would look like a big onset. With a maximum
    // of -10 dB, a step from -120 to -70 dB becomes -60 to -60, a rise of 0.
    if (spec.floored && n > 0) {
        const double floor = *std::max_element(level.begin(), level.end()) - kFloorDb;
        for (double& v : level) v = std::max(v, floor);
    }
    return level;
}

// How far each block stands above the loudest of the width blocks before it, or 0. With width 2,
// the levels -40, -30, -35, -28 give 0, 10, 0, 2: the last is measured from -30, so a short dip
// does not count as a new onset.
Curve rises(const Curve& level, std::size_t width) {
    Curve r(level.size(), 0.0);
    for (std::size_t b = 1; b < level.size(); ++b) {
        const std::size_t m = std::min(width, b);
        double before = level[b - 1];
        for (std::size_t d = 2; d <= m; ++d) before = std::max(before, level[b - d]);
        r[b] = std::max(0.0, level[b] - before);
    }
    return r;
}

// Covers lo up to but not including hi; an empty range gives 0 rather than a division by zero.
double mean(const Curve& c, std::size_t lo, std::size_t hi) {
    if (hi <= lo) return 0;
    return std::accumulate(c.begin() + static_cast<std::ptrdiff_t>(lo), c.begin() + static_cast<std::ptrdiff_t>(hi),
                           0.0) /
           static_cast<double>(hi - lo);
}

// Needs lo < hi, since the result of max_element is dereferenced unchecked.
double maxOver(const Curve& c, std::size_t lo, std::size_t hi) {
    return *std::max_element(c.begin() + static_cast<std::ptrdiff_t>(lo), c.begin() + static_cast<std::ptrdiff_t>(hi));
}

// The level just before an onset and at its peak.
struct OnsetLevels {
    double peak = 0;
    double pre = 0;
};

// The peak is the loudest of blocks k to k + 3, cut at the end of the curve. The level before is
// read 3 blocks early, so a slow attack has not yet raised it; close to the start the first block
// stands in. k must be a block of the curve.
OnsetLevels onsetLevels(const Curve& level, std::size_t k) {
    const std::size_t n = level.size();
    return {maxOver(level, k, std::min(k + 4, n)), k < 3 ? level[0] : level[k - 3]};
}

struct Onset {
    std::size_t block = 0;
    double strength = 0;
};

// Finds the blocks where rise has a clear local maximum and moves each back to where the attack
// began. Results are in ascending order, with block the moved position and strength a linear
// power.
std::vector<Onset> peaks(const Curve& rise, const Curve& level) {
    constexpr double kMinRise = 3;
    constexpr double kGateDb = 45;
    constexpr std::size_t kNeighbours = 4;
    constexpr std::size_t kMeanBefore = 75;
    constexpr std::size_t kMeanAfter = 76;
    const std::size_t n = rise.size();
    std::vector<Onset> out;
    if (n == 0) return out;
    // The gate is relative to the loudest block, so the result does not depend on the overall
    // volume as long as the sound is well above the silence level.
    const double gate = *std::max_element(level.begin(), level.end()) - kGateDb;
    for (std::size_t j = 0; j < n; ++j) {
        const double r = rise[j];
        if (r < kMinRise || level[j] < gate) continue;
        bool isPeak = true;
        // Strictly above the 4 blocks before but merely not below the 4 after: of equal neighbours
        // the first wins, and two peaks end up at least 5 blocks apart.
        for (std::size_t d = 1; d <= kNeighbours && isPeak; ++d) {
            if (j >= d && !(r > rise[j - d])) isPeak = false;
            if (j + d < n && !(r >= rise[j + d])) isPeak = false;
        }
        if (!isPeak) continue;
        const std::size_t lo = j >= kMeanBefore ? j - kMeanBefore : 0;
        const std::size_t hi = std::min(j + kMeanAfter, n);
        // The rise must also stand out from the 75 blocks on either side: with a local mean of 2
        // dB it has to exceed 3.5 dB. This thins out onsets in busy passages.
        if (!(r > 1.5 * mean(rise, lo, hi) + 0.5)) continue;
        // Walks back at most 3 blocks while the rise is still 30% of the peak's. As peaks are at
        // least 5 blocks apart, two onsets cannot land on the same block.
        std::size_t k = j;
        while (k >= 1 && k + 3 > j && rise[k - 1] >= 0.3 * r) --k;
        const OnsetLevels at = onsetLevels(level, k);
        // The power gained, not the dB gained, so that loud hits outweigh quiet ones with the same
        // rise. From -20 to -10 dB gives 0.1 - 0.01 = 0.09.
        out.push_back({k, std::max(std::pow(10.0, at.peak / 10) - std::pow(10.0, at.pre / 10), 0.0)});
    }
    return out;
}

// How far the level has come back toward its pre-onset value 120 to 210 ms
// after the onset: below 0.5 it fell back more than halfway. Empty when the
// sound ends too soon or the onset is too small to judge.
std::optional<double> tailRatio(const Curve& level, std::size_t k) {
    constexpr std::size_t kTailStart = 12;
    constexpr std::size_t kTailEnd = 21;
    constexpr double kMinJumpDb = 0.5;
    const std::size_t n = level.size();
    const std::size_t lo = k + kTailStart;
    const std::size_t hi = std::min(k + kTailEnd, n);
    if (hi <= lo) return std::nullopt;
    const OnsetLevels at = onsetLevels(level, k);
    // Guards the division below; written as a negation so that a NaN is turned away as well.
    if (!(at.peak - at.pre >= kMinJumpDb)) return std::nullopt;
    // With -40 dB before, a peak of -20 and a tail mean of -35, the ratio is 5 / 20 = 0.25: a
    // sound that has mostly died away.
    return (mean(level, lo, hi) - at.pre) / (at.peak - at.pre);
}

double blockTime(std::size_t b) { return static_cast<double>(b) * kBlockSeconds; }

bool traceDrops() {
    static const bool on = std::getenv("OXLE_DEBUG_MARKERS") != nullptr;
    return on;
}

// The beat period in blocks, or 0 without a tempo.
std::size_t beatPeriod(const Curve& centred) {
    // In 10 ms blocks these lags span 200 down to 60 beats per minute, and the preferred one is
    // 120.
    constexpr std::size_t kMinLag = 30;
    constexpr std::size_t kMaxLag = 100;
    constexpr double kPreferredLag = 50;
    const std::size_t n = centred.size();
    std::array<double, kMaxLag - kMinLag + 1> weighted{};
    // Each index writes its own slot of weighted, so the order in which ranges run does not affect
    // the result.
    base::parallelFor({0, static_cast<std::int64_t>(weighted.size())}, 1, [&](base::IndexRange range) {
        for (auto i = range.begin; i < range.end; ++i) {
            const std::size_t lag = kMinLag + static_cast<std::size_t>(i);
            double a = 0;
            for (std::size_t b = lag; b < n; ++b) a += centred[b] * centred[b - lag];
            // A bell curve over octaves favours lags near 50, because multiples of the true period
            // correlate well too. Lag 100 is one octave off and keeps exp(-0.5), about 0.61, of
            // its correlation.
            const double octaves = std::log2(static_cast<double>(lag) / kPreferredLag);
            weighted[static_cast<std::size_t>(i)] = a * std::exp(-0.5 * octaves * octaves);
        }
    });
    std::size_t best = 0;
    double bestW = 0;
    for (std::size_t i = 0; i < weighted.size(); ++i) {
        // Starting from 0 means a flat onset curve, whose correlations are all 0, yields no
        // period. On a tie the shorter lag stays.
        if (weighted[i] > bestW) {
            bestW = weighted[i];
            best = kMinLag + i;
        }
    }
    return best;
}

// Picks the chain of blocks with the greatest sum of onset values less a penalty for gaps that
// differ from period. score[b] is the best total of a chain ending at b, and back[b] is the beat
// before it.
void addBeats(const Curve& onset, std::size_t period, std::vector<Hit>& hits) {
    constexpr double kJumpPenalty = 100;
    const std::size_t n = onset.size();
    if (n == 0) return;
    const auto k = static_cast<std::int64_t>(period);
    const std::int64_t half = static_cast<std::int64_t>(static_cast<double>(period) * 0.5);
    std::vector<double> penalty(static_cast<std::size_t>(2 * k + 1), 0.0);
    // Gaps from half to twice the period are allowed. The logarithm treats both ends alike: each
    // costs 100 * ln(2)^2, about 48, while the exact period costs nothing.
    for (std::int64_t d = half; d <= 2 * k; ++d) {
        const double l = std::log(static_cast<double>(d) / static_cast<double>(k));
        penalty[static_cast<std::size_t>(d)] = kJumpPenalty * l * l;
    }
    std::vector<double> score(n);
    std::vector<std::int64_t> back(n, -1);
    for (std::int64_t b = 0; b < static_cast<std::int64_t>(n); ++b) {
        bool any = false;
        double best = 0;
        // Every block from half on has a predecessor in reach and must take one, even at a loss.
        // So a chain runs back to the first half blocks and the grid has no hole in silence.
        for (std::int64_t p = std::max<std::int64_t>(b - 2 * k, 0); p <= b - half; ++p) {
            const double v = score[static_cast<std::size_t>(p)] - penalty[static_cast<std::size_t>(b - p)];
            if (!any || v > best) {
                any = true;
                best = v;
                back[static_cast<std::size_t>(b)] = p;
            }
        }
        score[static_cast<std::size_t>(b)] = onset[static_cast<std::size_t>(b)] + (any ? best : 0);
    }
    // The last beat is the best score within the final period, so the grid reaches the end of the
    // sound.
    std::size_t last = n > period ? n - period : 0;
    for (std::size_t b = last; b < n; ++b) {
        if (score[b] > score[last]) last = b;
    }
    const double maxO = std::max(*std::max_element(onset.begin(), onset.end()), 1e-6);
    // Follows back until -1. Predecessors are at least half, so 15 or more blocks, earlier, which
    // ends the walk. Beats are added last to first, and the strongest onset gets strength 2.
    for (std::int64_t b = static_cast<std::int64_t>(last); b >= 0; b = back[static_cast<std::size_t>(b)]) {
        hits.push_back({blockTime(static_cast<std::size_t>(b)), kBeats, onset[static_cast<std::size_t>(b)] / maxO + 1});
    }
}

// A drop is a block after which the whole sound and its low band stay clearly louder than in the
// seconds before. Hits already in the list supply the kicks; drops are appended in order of
// strength.
void addDrops(const Curve& full, const Curve& low, std::vector<Hit>& hits) {
    constexpr std::size_t kSmooth = 25;
    constexpr std::size_t kMinBlocks = 600;
    constexpr std::size_t kBefore = 400;
    constexpr std::size_t kBeforeEnd = 51;
    constexpr std::size_t kAfter = 200;
    constexpr double kLoudRange = 15;
    constexpr double kMinRise = 2.5;
    constexpr std::size_t kSpacing = 800;
    constexpr std::size_t kStartReach = 100;
    constexpr double kKickReach = 0.35;
    const std::size_t n = full.size();
    // Each block tested needs 400 blocks before it and 200 after, so sound of 6 s or less has
    // none. It also keeps n - kAfter from wrapping.
    if (n <= kMinBlocks) return;
    Curve m(n), q(n);
    for (std::size_t b = 0; b < n; ++b) {
        const std::size_t lo = b >= kSmooth ? b - kSmooth : 0;
        const std::size_t hi = std::min(b + kSmooth, n - 1) + 1;
        m[b] = mean(full, lo, hi);
        q[b] = mean(low, lo, hi);
    }
    Curve sorted = m;
    std::sort(sorted.begin(), sorted.end());
    // The 90th percentile of the smoothed level, so that a brief burst does not set the scale.
    const double loudest = sorted[std::min(n - 1, static_cast<std::size_t>(0.9 * static_cast<double>(n)))];

    struct Step {
        double before = 0, after = 0, lowBefore = 0, lowAfter = 0, r = 0;
        bool candidate = false;
    };
    const std::size_t first = kBefore;
    const std::size_t end = n - kAfter;  // blocks first to n - 201
    std::vector<Step> steps(end - first);
    base::parallelFor({0, static_cast<std::int64_t>(steps.size())}, 64, [&](base::IndexRange range) {
        for (auto i = range.begin; i < range.end; ++i) {
            const std::size_t b = first + static_cast<std::size_t>(i);
            Step& s = steps[static_cast<std::size_t>(i)];
            // Blocks b - 400 to b - 51. Smoothing reaches 25 blocks either way, so this mean uses
            // blocks up to b - 26 and the one after the step starts at b - 25: the two share none.
            s.before = mean(m, b - kBefore, b - kBeforeEnd + 1);
            s.lowBefore = mean(q, b - kBefore, b - kBeforeEnd + 1);
            s.after = mean(m, b, b + kAfter);
            s.lowAfter = mean(q, b, b + kAfter);
            // The low band may lag the full rise by 3 dB. A full rise of 8 with a low rise of 4
            // gives min(7, 8) = 7, while a rise without added bass is held to 3.
            s.r = std::min(s.lowAfter - s.lowBefore + 3, s.after - s.before);
            s.candidate = s.after > loudest - kLoudRange && s.r > kMinRise;
        }
    });
    if (traceDrops()) {
        for (std::size_t b = first; b < end; ++b) {
            if (b % 100 != 0) continue;
            const Step& s = steps[b - first];
            std::fprintf(stderr,
                         "drop %.1f s: before %.1f after %.1f lowBefore %.1f lowAfter %.1f loudest %.1f r %.1f\n",
                         blockTime(b), s.before, s.after, s.lowBefore, s.lowAfter, loudest, s.r);
        }
    }

    std::vector<std::size_t> candidates;
    for (std::size_t b = first; b < end; ++b) {
        if (steps[b - first].candidate) candidates.push_back(b);
    }
    // Strongest first, so that a weaker candidate close to an accepted one gives way; equal ones
    // keep their time order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::size_t x, std::size_t y) { return steps[x - first].r > steps[y - first].r; });
    // Copied out because the loop below appends to hits.
    std::vector<Hit> kicks;
    for (const Hit& h : hits) {
        if (h.kind == kKick) kicks.push_back(h);
    }
    std::vector<std::size_t> accepted;
    for (const std::size_t b : candidates) {
        // Keeps accepted candidates at least 8 s apart, measured before either is moved to its
        // start. The subtraction is ordered because the indices are unsigned.
        const bool near = std::any_of(accepted.begin(), accepted.end(),
                                      [b](std::size_t a) { return (a > b ? a - b : b - a) < kSpacing; });
        if (near) continue;
        accepted.push_back(b);
        const double r = steps[b - first].r;
        // The best score may come a little after the step begins, so the earliest candidate within
        // the previous second that reaches 90% of it becomes the start.
        std::size_t start = b;
        for (std::size_t c = std::max(b - kStartReach, first); c < b; ++c) {
            if (steps[c - first].candidate && steps[c - first].r >= 0.9 * r) {
                start = c;
                break;
            }
        }
        const double t0 = blockTime(start);
        // Snaps to the nearest kick less than 0.35 s away; without one the block time stands.
        double time = t0;
        double nearest = kKickReach;
        for (const Hit& kick : kicks) {
            const double d = std::abs(kick.time - t0);
            if (d < nearest) {
                nearest = d;
                time = kick.time;
            }
        }
        hits.push_back({time, kDrops, r / 6});
    }
}

// Divides the strengths of a kind by their upper quartile.
void normalise(std::vector<Hit>& hits, std::int32_t kind) {
    constexpr double kMinScale = 1e-6;
    std::vector<double> strengths;
    for (const Hit& h : hits) {
        if (h.kind == kind) strengths.push_back(h.strength);
    }
    double scale = kMinScale;
    if (!strengths.empty()) {
        std::sort(strengths.begin(), strengths.end());
        const std::size_t m = strengths.size();
        // Of 8 sorted strengths this takes index 6, the seventh. The lower bound avoids dividing
        // by zero when the strengths are all 0.
        scale =
            std::max(strengths[std::min(m - 1, static_cast<std::size_t>(0.75 * static_cast<double>(m)))], kMinScale);
    }
    for (Hit& h : hits) {
        if (h.kind == kind) h.strength /= scale;
    }
}

}  // namespace

MarkerAnalysis analyseMarkers(std::span<const float> samples, std::int32_t rate) {
    MarkerAnalysis result;
    const std::size_t frames = samples.size() / 2;
    // A rate too low for a 10 ms block to hold a sample has nothing to analyse.
    if (rate <= 0 || frames < static_cast<std::size_t>(rate)) return result;
    const auto hop = static_cast<std::size_t>(std::lround(static_cast<double>(rate) * kBlockSeconds));
    if (hop == 0) return result;
    // A last partial block is dropped, so each block has hop whole frames.
    const std::size_t n = frames / hop;

    std::array<Curve, kCurves.size()> levels;
    base::parallelFor({0, static_cast<std::int64_t>(kCurves.size())}, 1, [&](base::IndexRange range) {
        for (auto i = range.begin; i < range.end; ++i) {
            levels[static_cast<std::size_t>(i)] =
                bandLoudness(samples, rate, hop, n, kCurves[static_cast<std::size_t>(i)]);
        }
    });
    const Curve& l1 = levels[0];
    const Curve& l2 = levels[1];
    const Curve& l3 = levels[2];
    const Curve& l4 = levels[3];
    const Curve& lf = levels[4];
    const Curve r1 = rises(l1, 3);
    const Curve r2 = rises(l2, 4);
    const Curve r3 = rises(l3, 2);
    const Curve r4 = rises(l4, 2);

    std::vector<Hit>& hits = result.hits;
    // A kick must have a measurable tail that fell more than halfway. One too close to the end to
    // judge is left out.
    for (const Onset& o : peaks(r1, l1)) {
        const std::optional<double> ratio = tailRatio(l1, o.block);
        if (ratio && *ratio < 0.5) hits.push_back({blockTime(o.block), kKick, o.strength});
    }
    // Bass is the opposite case: it is kept unless the tail is known to have dropped to 0.6 or
    // less.
    for (const Onset& o : peaks(r2, l2)) {
        const std::optional<double> ratio = tailRatio(l2, o.block);
        if (!ratio || *ratio > 0.6) hits.push_back({blockTime(o.block), kBass, o.strength});
    }
    // Snare and hi-hat tests overlap on purpose of their limits: with rises of 8 in the snare band
    // and 10 in the hi-hat band, 8 >= 6 and 10 > 8 both hold, and one block yields both hits.
    for (const Onset& o : peaks(r3, l3)) {
        if (r3[o.block] >= 0.6 * r4[o.block]) hits.push_back({blockTime(o.block), kSnare, o.strength});
    }
    for (const Onset& o : peaks(r4, l4)) {
        if (r4[o.block] > r3[o.block]) hits.push_back({blockTime(o.block), kHiHat, o.strength});
    }

    Curve onset(n);
    // Hi-hats count half, so their quicker pattern pulls less on the tempo than kicks and snares.
    for (std::size_t b = 0; b < n; ++b) onset[b] = r1[b] + r3[b] + 0.5 * r4[b];
    const double onsetMean = mean(onset, 0, n);
    Curve centred(n);
    // Removing the mean keeps a constant offset from adding to the correlation at every lag.
    for (std::size_t b = 0; b < n; ++b) centred[b] = onset[b] - onsetMean;
    if (const std::size_t period = beatPeriod(centred); period > 0) {
        result.bpm = 60.0 / (static_cast<double>(period) * kBlockSeconds);
        addBeats(onset, period, hits);
    }

    // Must follow the kick loop, whose hits it snaps to.
    addDrops(lf, l1, hits);
    for (const std::int32_t kind : {kKick, kSnare, kHiHat, kBass}) normalise(hits, kind);
    // Stable, so hits at one time keep the order in which they were added: a drop moved onto a
    // kick comes after that kick.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.time < b.time; });
    return result;
}

}  // namespace oxle::audio
