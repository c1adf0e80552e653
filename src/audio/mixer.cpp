/*
 * Renders a block of interleaved stereo by adding up the entries of a plan. mix clears the output
 * and hands each entry to mixEntry. Without effects, addSound reads the clip and applies the gains
 * directly. With effects, runEffects pulls the bare sound through addSound in chunks, passes it
 * through the processor chain and applies the gains last. Chains live in MixState between calls,
 * so a block that starts where the last one ended carries on; after a jump, mixEntry resets the
 * chain and runs it silently up to the new position.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>

namespace oxle::audio {
namespace {

constexpr double kMixRate = 48000;
// Half the length of a frame at 48000 Hz, the tolerance for calling two block edges the same.
constexpr double kHalfSample = 1.0 / 96000;
// 480 frames are 10 ms, one step of the plan's grid, so effect parameters held for a chunk still
// follow the grid.
constexpr std::int64_t kMixChunk = 480;
constexpr double kMaxPreRoll = 10;
// Keeps a frame position that rounding left just under a whole number, such as 99.9999999, from
// being floored to the frame before.
constexpr double kFrameEpsilon = 0.000001;
constexpr std::size_t kMaxParams = 64;

// A frame position as an index clamped to 0..limit (NaN gives 0), so that
// far-off times cannot overflow the conversion.
std::int64_t clampedIndex(double frames, std::int64_t limit) {
    if (!(frames > 0)) return 0;
    if (frames >= static_cast<double>(limit)) return limit;
    return static_cast<std::int64_t>(frames);
}

// The curve's value at fractional grid position g >= 0, the last value held.
template <typename T>
double curveAt(const std::vector<T>& curve, double g) {
    // The curve must not be empty, or size() - 1 would wrap around; callers check first. For {1,
    // 0.5}, g = 0.25 gives 0.875.
    const std::size_t last = curve.size() - 1;
    const double fl = std::floor(g);
    const std::size_t k = fl >= static_cast<double>(last) ? last : static_cast<std::size_t>(fl);
    const double v = curve[k];
    if (k == last) return v;
    return v + (static_cast<double>(curve[k + 1]) - v) * (g - static_cast<double>(k));
}

bool usable(const std::shared_ptr<Clip>& clip) {
    // The acquire load of ready has to come before samples is touched, so that the contents
    // published with the flag are visible to this thread. Two samples make one stereo frame.
    return clip && clip->ready.load(std::memory_order_acquire) && clip->samples.size() >= 2;
}

// Checks the stored text, such as "oxle.reverb|" for a single effect, piece by piece without
// building a new string. Parameters are not part of it, so moving a control keeps the running
// chain.
bool signatureMatches(std::string_view signature, const MixPlan::Entry& entry) {
    for (const auto& fx : entry.effects) {
        if (signature.size() < fx.id.size() + 1 || signature.substr(0, fx.id.size()) != fx.id ||
            signature[fx.id.size()] != '|')
            return false;
        signature.remove_prefix(fx.id.size() + 1);
    }
    return signature.empty();
}

std::int64_t chainLatency(const MixState::Track& track) {
    std::int64_t l = 0;
    for (const auto& p : track.chain)
        if (p) l += p->latency();
    return l;
}

void mixEntry(const MixPlan::Entry& entry, double t, int frames, float* out, MixState& state) {
    if (entry.effects.empty()) {
        addSound(entry, t, frames, out, true);
        return;
    }
    if (!usable(entry.clip)) return;
    // The audible range includes the tail, so this entry is still processed after its clip has
    // ended.
    const double lo = std::max(t, entry.from);
    const double hi = std::min(entry.to + entry.tail, t + frames / kMixRate);
    if (!(hi > lo)) return;
    std::unique_ptr<MixState::Track>& slot = state.tracks[entry.track];
    if (!slot) slot = std::make_unique<MixState::Track>();
    MixState::Track& track = *slot;
    bool continues = false;
    if (!signatureMatches(track.signature, entry)) {
        track.signature.clear();
        track.chain.clear();
        for (const auto& fx : entry.effects) {
            track.signature += fx.id;
            track.signature += '|';
            // A null processor is stored too, so that chain[i] keeps matching entry.effects[i];
            // later loops skip it.
            track.chain.push_back(makeSoundProcessor(fx.id));
        }
    } else {
        // Block times are doubles and may differ by rounding, hence a tolerance instead of
        // equality. A rebuilt chain never counts as continuing.
        continues = std::abs(track.lastEnd - lo) <= kHalfSample;
    }
    if (!continues) {
        for (const auto& p : track.chain)
            if (p) p->reset();
        const double latency = static_cast<double>(chainLatency(track)) / kMixRate;
        // Starts early enough to rebuild the ringing that would be heard at lo, but no earlier
        // than the entry's start less the latency. With no latency, an entry from 0, a tail of 2 s
        // and lo at 5 s, the chain runs from 3 s.
        const double preRoll = std::max(entry.from - latency, lo - std::min(kMaxPreRoll, entry.tail));
        if (lo > preRoll) runEffects(entry, track, preRoll, lo, nullptr, 0);
    }
    // The block frame at which lo falls; it is above 0 when the entry begins inside the block.
    const std::int64_t at = std::clamp<std::int64_t>(std::llround((lo - t) * kMixRate), 0, frames);
    runEffects(entry, track, lo, hi, out + 2 * at, frames - at);
    track.lastEnd = hi;
}

// addSound's common case: normal speed and no voice, frames [i0, i1) of
// the block. The source frame steps by one a frame, and within one 10 ms
// step of the grid the gain is a straight line, so neither is looked up per
// frame. Gives what the general loop gives, to rounding.
void addPlainSound(const MixPlan::Entry& entry, double t, std::int64_t i0, std::int64_t i1, float* out,
                   bool withGains) {
    const std::vector<float>& samples = entry.clip->samples;
    const auto clipFrames = static_cast<double>(samples.size() / 2);
    // The source frame of block frame i0; the run is cut to the clip's frames.
    const double x0 = std::floor((t + static_cast<double>(i0) / kMixRate - entry.origin) * kMixRate + kFrameEpsilon);
    if (!(x0 < clipFrames)) return;
    const double room = static_cast<double>(i1 - i0);
    // Frames to pass over before the clip begins: x0 = -100 in a run of 480 skips 100 and keeps at
    // most 380. The limits are applied as doubles, before any conversion to an integer.
    const double skip = std::min(std::max(-x0, 0.0), room);
    const double keep = std::min(room - skip, clipFrames - std::max(x0, 0.0));
    if (!(keep > 0)) return;
    const std::int64_t lo = i0 + static_cast<std::int64_t>(skip);
    const std::int64_t hi = lo + static_cast<std::int64_t>(keep);
    const float* s = samples.data() + 2 * (static_cast<std::int64_t>(x0) + (lo - i0));
    float* o = out + 2 * lo;
    if (!withGains) {
        for (std::int64_t j = 0; j < 2 * (hi - lo); ++j) o[j] += s[j];
        return;
    }
    if (!(entry.step > 0)) return;
    // Grid position of block frame i: a + b x i (0 before the grid, and for NaN).
    const double a = (t - entry.from) / entry.step;
    const double b = 1.0 / (kMixRate * entry.step);
    const std::size_t last = entry.gains.size() - 1;
    for (std::int64_t i = lo; i < hi;) {
        const double g = std::max(0.0, a + b * static_cast<double>(i));
        const std::size_t k = g >= static_cast<double>(last) ? last : static_cast<std::size_t>(g);
        std::int64_t end = hi;
        if (k < last) {
            // The first frame past this step of the grid, at least one frame on.
            const double next = std::ceil((static_cast<double>(k + 1) - a) / b);
            // Rounding can put the next grid point at or before i. Moving on by one frame then
            // keeps the outer loop from running forever.
            if (next <= static_cast<double>(i)) end = i + 1;
            else if (next < static_cast<double>(hi)) end = static_cast<std::int64_t>(next);
        }
        const double v0 = entry.gains[k];
        const double dv = k < last ? static_cast<double>(entry.gains[k + 1]) - v0 : 0.0;
        const double kd = static_cast<double>(k);
        for (std::int64_t j = i; j < end; ++j) {
            // The position is worked out from j each time rather than summed up, so no error
            // builds along the run.
            const double gain = v0 + dv * (std::max(0.0, a + b * static_cast<double>(j)) - kd);
            const std::int64_t f = 2 * (j - lo);
            o[f] += static_cast<float>(gain * s[f]);
            o[f + 1] += static_cast<float>(gain * s[f + 1]);
        }
        i = end;
    }
}

}  // namespace

void addSound(const MixPlan::Entry& entry, double t, std::int64_t frames, float* out, bool withGains) {
    if (!usable(entry.clip) || entry.gains.empty() || frames <= 0) return;
    const Clip& clip = *entry.clip;
    const std::int64_t clipFrames = static_cast<std::int64_t>(clip.samples.size() / 2);
    // Rounding both edges up makes the range half-open: when one entry ends at the time another
    // starts, the shared frame belongs to the second alone.
    const std::int64_t i0 = clampedIndex(std::ceil((entry.from - t) * kMixRate), frames);
    const std::int64_t i1 = clampedIndex(std::ceil((entry.to - t) * kMixRate), frames);

    // A voice that is not ready or has failed is ignored, and the original sound plays in its
    // place.
    const bool withVoice = usable(entry.voice) && !entry.voice->failed && !entry.voiceAmounts.empty();
    const float* voice = withVoice ? entry.voice->samples.data() : nullptr;
    const std::int64_t voiceFirst = withVoice ? entry.voice->firstFrame : 0;
    const std::int64_t voiceEnd =
        withVoice ? voiceFirst + static_cast<std::int64_t>(entry.voice->samples.size() / 2) : 0;
    const bool retimed = !entry.sourceTimes.empty();
    if (!retimed && !withVoice) {
        addPlainSound(entry, t, i0, i1, out, withGains);
        return;
    }

    for (std::int64_t i = i0; i < i1; ++i) {
        const double T = t + static_cast<double>(i) / kMixRate;
        const double F = (T - entry.from) / entry.step;
        const double G = std::max(F, 0.0);
        const double g = withGains ? curveAt(entry.gains, G) : 1.0;
        const double a = withVoice ? curveAt(entry.voiceAmounts, std::max(F, 0.0)) : 0.0;
        auto sample = [&](std::int64_t x, int ch) {
            const double c = clip.samples[static_cast<std::size_t>(2 * x + ch)];
            // The voice clip may cover only part of the source and starts at its own firstFrame.
            // Outside that range the original sample is used unblended.
            if (x < voiceFirst || x >= voiceEnd) return c;
            return c + a * (voice[2 * (x - voiceFirst) + ch] - c);
        };
        if (!retimed) {
            const double pos = std::floor((T - entry.origin) * kMixRate + kFrameEpsilon);
            if (!(pos >= 0) || pos >= static_cast<double>(clipFrames)) continue;
            const auto x = static_cast<std::int64_t>(pos);
            for (int ch = 0; ch < 2; ++ch) out[2 * i + ch] += static_cast<float>(g * sample(x, ch));
        } else {
            const double p = curveAt(entry.sourceTimes, G) * kMixRate;
            const double fl = std::floor(p);
            // Interpolation reads x + 1 as well, so the position must lie before the clip's last
            // frame. For p = 10.25 the result is s0 plus a quarter of the way to s1.
            if (!(fl >= 0) || fl + 1 >= static_cast<double>(clipFrames)) continue;
            const auto x = static_cast<std::int64_t>(fl);
            for (int ch = 0; ch < 2; ++ch) {
                const double s0 = sample(x, ch), s1 = sample(x + 1, ch);
                out[2 * i + ch] += static_cast<float>(g * (s0 + (s1 - s0) * (p - fl)));
            }
        }
    }
}

// Runs the chain over plan time a to b. A null out does the same work but discards the sound,
// which is how the pre-roll fills the processors' state.
void runEffects(const MixPlan::Entry& entry, MixState::Track& track, double a, double b, float* out,
                std::int64_t outFrames) {
    const double total = std::round((b - a) * kMixRate);
    if (!(total > 0) || entry.gains.empty()) return;
    const auto n = static_cast<std::int64_t>(std::min(total, 1e12));
    // The source is read ahead by the chain's total delay, so what comes out lines up with plan
    // time w.
    const double lead = static_cast<double>(chainLatency(track)) / kMixRate;
    std::array<float, 2 * kMixChunk> scratch;
    std::array<float, kMaxParams> values;
    const std::size_t gains = entry.gains.size();
    for (std::int64_t h = 0; h < n; h += kMixChunk) {
        if (out && h >= outFrames) break;
        const std::int64_t m = std::min(kMixChunk, n - h);
        // addSound adds to its buffer, so each chunk must start from zeros. Past the end of the
        // clip they remain and feed the chain silence while it rings.
        std::fill_n(scratch.begin(), 2 * m, 0.0f);
        const double w = a + static_cast<double>(h) / kMixRate;
        // The gains are left out here and applied after the chain, so levels and fades act on the
        // ringing too and do not alter the level that the effects receive.
        addSound(entry, w + lead, m, scratch.data(), false);
        const double cg = std::floor(std::max((w - entry.from) / entry.step, 0.0));
        // Parameters are taken at the grid point at or before the chunk's start; during the tail
        // the last point holds.
        const std::size_t c = cg >= static_cast<double>(gains - 1) ? gains - 1 : static_cast<std::size_t>(cg);
        for (std::size_t i = 0; i < track.chain.size() && i < entry.effects.size(); ++i) {
            const auto& series = entry.effects[i].params;
            const std::size_t count = std::min(series.size(), kMaxParams);
            for (std::size_t p = 0; p < count; ++p)
                values[p] = series[p].empty() ? 0.0f : series[p][std::min(series[p].size() - 1, c)];
            if (track.chain[i])
                track.chain[i]->process(scratch.data(), m, std::span<const float>(values.data(), count));
        }
        if (!out) continue;
        const std::int64_t end = std::min(m, outFrames - h);
        for (std::int64_t j = 0; j < end; ++j) {
            const double g =
                curveAt(entry.gains, std::max((w + static_cast<double>(j) / kMixRate - entry.from) / entry.step, 0.0));
            out[2 * (h + j)] += static_cast<float>(scratch[2 * j] * g);
            out[2 * (h + j) + 1] += static_cast<float>(scratch[2 * j + 1] * g);
        }
    }
}

void mix(const MixPlan& plan, double t, int frames, float* out, MixState* state) {
    if (frames <= 0 || !out) return;
    // Cleared before the check on t, so a time that is not finite yields silence rather than old
    // buffer contents.
    std::fill_n(out, 2 * static_cast<std::size_t>(frames), 0.0f);
    if (!std::isfinite(t)) return;
    // Without a caller's state each call starts with empty tracks, so every entry with effects
    // builds its chain and pre-rolls again.
    MixState temporary;
    MixState& s = state ? *state : temporary;
    for (const MixPlan::Entry& entry : plan.entries) mixEntry(entry, t, frames, out, s);
}

}  // namespace oxle::audio
