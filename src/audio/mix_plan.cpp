/*
 * Flattens a composition by a depth-first walk over its layers. buildMixPlan starts addComp at the
 * top; addComp trims each layer to the window of its parent, calls itself for nested compositions
 * and calls addEntry for footage with sound. The shared Walk holds a stack of the layers entered
 * so far, pushed before the descent and popped after it, so addEntry can combine the levels and
 * fades of the whole path. Entry times are plan seconds; subtracting a composition's offset gives
 * the local time at which its properties are read.
 */
#include "audio/mix_plan.h"

#include "audio/sound_processor.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/comp_helpers.h"
#include "core/model/captions.h"
#include "core/model/retime.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace oxle::audio {
namespace {

constexpr double kGridStep = 0.01;
// Ends the recursion for compositions that contain each other. The top is depth 0, so 17 levels
// are walked.
constexpr std::int32_t kMaxDepth = 16;
constexpr double kSilenceDb = -96;
constexpr double kMaxTail = 30;
constexpr std::size_t kTailEvery = 10;  // grid points between tail samples (0.1 s)
constexpr double kStoppedRate = 0.01;
constexpr std::uint64_t kHashBasis = 0x14650fb0739d0383ULL;
constexpr std::uint64_t kHashPrime = 0x100000001b3ULL;

core::Time ticksOf(double seconds) { return core::fromSeconds(seconds); }

// A number, flag or menu index as a double; nothing for other kinds.
std::optional<double> numberOf(const core::Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return std::nullopt;
}

// Holds references to the arguments and the local plan of buildMixPlan, so it must not outlive
// that call.
struct Walk {
    const core::Project& project;
    Library& library;
    MixPlan& plan;
    std::vector<Level> levels;
};

// Voice isolation reaches the entry as a separate clip in addEntry, so it must not become a member
// of the effect chain too.
bool skippedSoundEffect(const std::string& id) {
    return id == "oxle.aiCaptions" || id == "oxle.autoMarker" || id == "oxle.voiceIsolation";
}

void addEntry(Walk& w, const core::Layer& layer, const core::FootageData& footage, core::ObjectId comp, double offset,
              double from, double to, double windowEnd) {
    MixPlan::Entry e;
    e.clip = w.library.clip(footage.path);
    // Plan time of source time 0: a layer that starts at 2 s in a composition placed at 5 s gets
    // 7.
    e.origin = core::toSeconds(layer.start) + offset;
    e.from = from;
    e.to = to;
    e.step = kGridStep;
    // The extra point puts the end of the grid at or past `to`, so interpolation has a right
    // neighbour throughout. An interval of 0.025 s gives ceil(2.5) + 1 = 4 points, the last at
    // 0.03 s.
    const std::size_t n = static_cast<std::size_t>(std::max(std::ceil((to - from) / kGridStep), 0.0)) + 1;
    auto gridTime = [&](std::size_t j) { return from + kGridStep * static_cast<double>(j); };

    e.gains.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        double db = 0, fade = 1;
        // Decibels add and fades multiply along the path. Each layer is read at its own local
        // time, because every nesting level has its own offset.
        for (const Level& level : w.levels) {
            const core::Time local = ticksOf(gridTime(j) - level.offset);
            if (level.levels) {
                const core::Value v = level.levels->valueAt(local);
                if (const auto* d = std::get_if<double>(&v)) db += *d;
            }
            fade *= core::fadeAt(level.layer->soundFade, level.layer->in, level.layer->out, local, true);
        }
        // A level that is not a number (or infinitely loud) cannot be played: silence.
        const bool silent = !(db > kSilenceDb) || !std::isfinite(db);
        // Two levels of -6 dB sum to -12 dB, a linear gain of about 0.25. Exactly -96 dB already
        // counts as silence.
        e.gains[j] = silent ? 0.0f : static_cast<float>(fade * std::pow(10.0, db / 20));
    }

    if (const core::EffectInstance* vi = core::soundAiEffect(layer, "oxle.voiceIsolation", {}, true)) {
        std::int32_t model = 0;
        if (const core::Property* p = vi->param("voice.model"))
            if (auto m = numberOf(p->value); m && std::isfinite(*m)) model = static_cast<std::int32_t>(*m);
        const auto [lo, hi] = usedSourceSeconds(w.project, layer, ticksOf(from - offset), ticksOf(to - offset));
        e.voice = w.library.isolated(footage.path, model, lo, hi, true);
        // Full voice is the default and stays at grid points where the amount is missing or not a
        // number.
        e.voiceAmounts.assign(n, 1.0f);
        if (const core::Property* amount = vi->param("voice.amount"))
            for (std::size_t j = 0; j < n; ++j)
                if (auto v = numberOf(amount->valueAt(ticksOf(gridTime(j) - offset))); v && !std::isnan(*v))
                    e.voiceAmounts[j] = static_cast<float>(std::clamp(*v / 100, 0.0, 1.0));
    }

    for (const core::EffectInstance& inst : layer.effects) {
        if (!inst.enabled || skippedSoundEffect(inst.effect)) continue;
        const core::EffectDesc* desc = core::findEffect(inst.effect);
        if (!desc || desc->kind != core::EffectKind::Sound) continue;
        MixPlan::Entry::SoundFx fx;
        fx.id = inst.effect;
        fx.params.reserve(desc->params.size());
        for (const core::EffectParamDesc& pd : desc->params) {
            // One series per descriptor parameter, in descriptor order, even when the instance
            // lacks the parameter. Skipping one would shift the indices by which later parameters
            // are found; a missing one stays 0.
            std::vector<float>& series = fx.params.emplace_back(n, 0.0f);
            const core::Property* p = inst.param(pd.id);
            if (!p) continue;
            for (std::size_t j = 0; j < n; ++j)
                if (auto v = numberOf(p->valueAt(ticksOf(gridTime(j) - offset)))) series[j] = static_cast<float>(*v);
        }
        std::vector<float> values(fx.params.size());
        for (std::size_t k = 0; k < n; k += kTailEvery) {
            for (std::size_t i = 0; i < values.size(); ++i) values[i] = fx.params[i][k];
            // The tail is the longest that any effect reports at any sampled point, not the sum
            // over the chain.
            e.tail = std::max(e.tail, std::min(soundTail(fx.id, values), kMaxTail));
        }
        e.effects.push_back(std::move(fx));
    }
    if (!e.effects.empty()) {
        // The ringing may not outlast the enclosing window: with `to` at 9 s, a window end of 10 s
        // and a tail of 3 s, 1 s is left.
        e.tail = std::min(e.tail, std::max(windowEnd - to, 0.0));
        // The key mixes layer, composition and offset in microseconds, so a nested composition
        // used at two different times does not share one effect state. It depends on no list
        // position, so rebuilding the plan keeps the key.
        std::uint64_t h = kHashBasis;
        h = (h ^ layer.id.value) * kHashPrime;
        h = (h ^ comp.value) * kHashPrime;
        h = (h ^ static_cast<std::uint64_t>(std::llround(offset * 1'000'000))) * kHashPrime;
        e.track = h;
    } else {
        e.tail = 0;
    }

    if (core::isRetimable(w.project, layer)) {
        const core::RetimeSettings r = core::retimeOf(layer);
        // At plain speed sourceTimes stays empty, which lets the mixer step through the source
        // frame by frame.
        if (r.speed != 100 || r.curve || r.reverse || r.freeze) {
            e.sourceTimes.resize(n);
            for (std::size_t j = 0; j < n; ++j) {
                const core::Time local = ticksOf(gridTime(j) - offset);
                e.sourceTimes[j] = core::sourceSecondsAt(w.project, layer, local);
                // A source that stands still would repeat one sample value as a constant offset,
                // so it is muted. This overwrites gains computed above and has to come after them.
                if (std::abs(core::rateAt(w.project, layer, local)) < kStoppedRate) e.gains[j] = 0;
            }
        }
    }
    w.plan.entries.push_back(std::move(e));
}

void addComp(Walk& w, core::ObjectId compId, double offset, double windowStart, double windowEnd, std::int32_t depth,
             core::ObjectId onlyLayer, bool includeMuted) {
    if (depth > kMaxDepth) return;
    const core::CompData* comp = w.project.comp(compId);
    if (!comp || comp->layers.empty()) return;
    const bool top = depth == 0;
    for (const core::Layer& layer : comp->layers) {
        if (top && onlyLayer.value != 0 && layer.id != onlyLayer) continue;
        if (!(layer.audio || (top && includeMuted)) || layer.streams == core::StreamsPicture) continue;
        const double from = std::max(core::toSeconds(layer.in) + offset, windowStart);
        const double to = std::min(core::toSeconds(layer.out) + offset, windowEnd);
        // Written as a negation so that a NaN bound is dropped along with an empty interval.
        if (!(to > from)) continue;
        // Pushed for nested compositions and footage alike, and popped below on every path; a
        // `continue` between the two would leave a stale level on all later layers.
        w.levels.push_back({&layer, layer.contentsProperty("audio.levels"), offset});
        if (layer.kind == core::LayerKind::Comp) {
            // The trimmed interval becomes the child's window, so nested sound cannot spill past
            // this layer. The layer filter and the mute override are not passed down.
            addComp(w, layer.source, core::toSeconds(layer.start) + offset, from, to, depth + 1, {}, false);
        } else if (const core::FootageData* footage = w.project.footage(layer.source); footage && footage->audio) {
            addEntry(w, layer, *footage, compId, offset, from, to, windowEnd);
        }
        w.levels.pop_back();
    }
}

}  // namespace

MixPlan buildMixPlan(const core::Project& project, core::ObjectId comp, Library& library, core::ObjectId onlyLayer,
                     bool includeMuted) {
    MixPlan plan;
    const core::CompData* data = project.comp(comp);
    if (!data) return plan;
    Walk w{project, library, plan, {}};
    addComp(w, comp, 0, 0, core::toSeconds(data->duration), 0, onlyLayer, includeMuted);
    return plan;
}

std::pair<double, double> usedSourceSeconds(const core::Project& project, const core::Layer& layer, core::Time a,
                                            core::Time b) {
    constexpr double kSamplesPerSecond = 10;
    constexpr std::int64_t kMinSamples = 2, kMaxSamples = 4001;
    const double lo = core::toSeconds(std::min(a, b)), hi = core::toSeconds(std::max(a, b));
    // Both ends are sampled: 3 s give 31 points 0.1 s apart. At least two points keep count - 1
    // from being 0 in the division below, and above 400 s the cap widens the spacing instead.
    const std::int64_t count =
        std::clamp(static_cast<std::int64_t>((hi - lo) * kSamplesPerSecond) + 1, kMinSamples, kMaxSamples);
    double low = 0, high = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const double t = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(count - 1);
        const double s = core::sourceSecondsAt(project, layer, ticksOf(t));
        // Tracking both extremes at each point covers reversed and curved retiming, where the ends
        // of the interval need not be the ends of the source range.
        low = i == 0 ? s : std::min(low, s);
        high = i == 0 ? s : std::max(high, s);
    }
    return {low, high};
}

}  // namespace oxle::audio
