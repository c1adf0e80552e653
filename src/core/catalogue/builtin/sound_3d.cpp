// The built-in effects of the category sound and 3D.
//
// The order of the parameters of Reverb, EQ, Filter, Compressor and Limiter
// is an interface: the sound mixer hands their processors one number per
// parameter, in descriptor order. Do not reorder them.
#include "core/catalogue/builtin/categories.h"

#include "core/model/captions.h"
#include "core/catalogue/param_builders.h"

#include <utility>

namespace oxle::core::builtin {

namespace {

using namespace builders;

// A frequency-like value scrubbed by multiplying rather than adding.
EffectParamDesc exponential(EffectParamDesc p) {
    // The descriptor arrives by value, so the flag is set on a private copy and the calls nest
    // freely: num builds the row, withUnit adds the text, exponential marks it. Use it only where
    // the minimum is above 0, as in the calls below, because a value of 0 stays 0 whatever it is
    // multiplied by. Scaling suits frequencies: 100 to 200 Hz and 10000 to 20000 Hz are the same
    // factor of 2.
    p.exponentialScrub = true;
    return p;
}

// Fixes the label "Sound" and the kind, but leaves isFilter to the caller because this group needs
// both values: AI Captions and Auto Marker pass false, the other sound effects pass true. The
// parameter list is taken by value and moved on, so its order reaches describe unchanged.
EffectDesc sound(const char* id, const char* name, bool isFilter, std::vector<EffectParamDesc> params) {
    return describe(id, name, "Sound", EffectKind::Sound, isFilter, std::move(params));
}

// The 3D counterpart of sound(). There is no isFilter argument here, since the effects built
// through it all use true; one that needs false would have to call describe itself.
EffectDesc threeD(const char* id, const char* name, std::vector<EffectParamDesc> params) {
    return describe(id, name, "3D", EffectKind::ThreeD, true, std::move(params));
}

// Appends the sound effects to the category and touches neither ranges nor conditions, so the
// limits written in each num call are the only bounds given here and no sound row depends on
// another.
void addSound(Category& c) {
    // The last argument of pick is the index of the option selected at the start, so "Captions
    // per" begins on the second entry of captionSplitNames(). The lists come from functions
    // instead of literals: a reordering there changes what these defaults select, without any
    // change here.
    c.effects.push_back(sound("oxle.aiCaptions", "AI Captions", false,
                              {
                                  pick("captions.model", "Model", captionModelNames(), 0),
                                  pick("captions.split", "Captions per", captionSplitNames(), 1),
                                  pick("captions.language", "Language", captionLanguages(), 0),
                              }));
    // The numbers of num are the default, the minimum, the maximum and the count of decimals, here
    // 100 within 0 to 100 and shown whole. An optional group name may follow. The unit strings
    // bring their own leading space.
    c.effects.push_back(sound("oxle.voiceIsolation", "AI Voice Isolation", true,
                              {
                                  pick("voice.model", "Model", voiceModelNames(), 0),
                                  withUnit(num("voice.amount", "Amount", 100, 0, 100, 0), " %"),
                              }));
    // "Min Distance" carries no unit.
    c.effects.push_back(sound("oxle.autoMarker", "Auto Marker", false,
                              {
                                  check("markers.kick", "Kick", true),
                                  check("markers.snare", "Snare", true),
                                  check("markers.hihat", "Hi-Hat", false),
                                  check("markers.bass", "Bass", false),
                                  check("markers.beats", "Beats", false),
                                  check("markers.drops", "Drops", true),
                                  withUnit(num("markers.sensitivity", "Sensitivity", 50, 0, 100, 0), " %"),
                                  num("markers.spacing", "Min Distance", 4, 0, 120, 0),
                              }));
    // Position is what counts for the processor: Size is number 0, Decay number 1 and Mix number
    // 7, so a row put in the middle would shift those after it. Low Cut ends at 1000 Hz, where
    // High Cut begins, so the two can meet but never cross. The EQ's cut frequencies below keep
    // the same split at 1000 Hz.
    c.effects.push_back(sound("oxle.reverb", "Reverb", true,
                              {
                                  withUnit(num("reverb.size", "Size", 60, 0, 100, 0), " %"),
                                  withUnit(num("reverb.decay", "Decay", 2, 0.1, 20, 2), " s"),
                                  withUnit(num("reverb.preDelay", "Pre-Delay", 20, 0, 500, 0), " ms"),
                                  withUnit(num("reverb.damping", "Damping", 50, 0, 100, 0), " %"),
                                  exponential(withUnit(num("reverb.lowCut", "Low Cut", 120, 20, 1000, 0), " Hz")),
                                  exponential(withUnit(num("reverb.highCut", "High Cut", 9000, 1000, 20000, 0), " Hz")),
                                  withUnit(num("reverb.width", "Width", 100, 0, 100, 0), " %"),
                                  withUnit(num("reverb.mix", "Mix", 25, 0, 100, 0), " %"),
                              }));
    // The cut switches open their own groups; no condition hides a frequency
    // while its switch is off.
    c.effects.push_back(
        sound("oxle.eq", "EQ", true,
              {
                  check("eq.lowCut", "Low Cut", false, "Low Cut"),
                  exponential(withUnit(num("eq.lowCutFreq", "Frequency", 80, 20, 1000, 0, "Low Cut"), " Hz")),
                  exponential(withUnit(num("eq.lowFreq", "Frequency", 120, 20, 2000, 0, "Low"), " Hz")),
                  withUnit(num("eq.lowGain", "Gain", 0, -24, 24, 1, "Low"), " dB"),
                  exponential(withUnit(num("eq.midFreq", "Frequency", 1000, 50, 18000, 0, "Mid"), " Hz")),
                  withUnit(num("eq.midGain", "Gain", 0, -24, 24, 1, "Mid"), " dB"),
                  exponential(num("eq.midQ", "Q", 1, 0.1, 18, 2, "Mid")),
                  exponential(withUnit(num("eq.highFreq", "Frequency", 8000, 1000, 20000, 0, "High"), " Hz")),
                  withUnit(num("eq.highGain", "Gain", 0, -24, 24, 1, "High"), " dB"),
                  check("eq.highCut", "High Cut", false, "High Cut"),
                  exponential(withUnit(num("eq.highCutFreq", "Frequency", 16000, 1000, 20000, 0, "High Cut"), " Hz")),
              }));
    // Menus take a place in the processor's numbers too: Type is number 0 and Slope number 3, each
    // given by option index, so "High-Pass" is 1 and "24 dB/oct" is 1. The order of the option
    // texts therefore matters as much as the order of the rows. Resonance scrubs exponentially
    // although it has no unit.
    c.effects.push_back(sound("oxle.filter", "Filter", true,
                              {
                                  pick("filter.type", "Type", {"Low-Pass", "High-Pass", "Band-Pass", "Notch"}, 0),
                                  exponential(withUnit(num("filter.freq", "Frequency", 1000, 20, 20000, 0), " Hz")),
                                  exponential(num("filter.resonance", "Resonance", 0.71, 0.3, 20, 2)),
                                  pick("filter.slope", "Slope", {"12 dB/oct", "24 dB/oct"}, 0),
                                  withUnit(num("filter.mix", "Mix", 100, 0, 100, 0), " %"),
                              }));
    // The unit ":1" has no leading space, unlike the others, so that the ratio reads as one
    // expression such as 4:1. Attack keeps one decimal because its minimum of 0.1 ms would
    // otherwise show as 0; Release starts at 10 ms and does without. Threshold cannot rise above 0
    // dB, and Makeup can only add gain.
    c.effects.push_back(sound("oxle.compressor", "Compressor", true,
                              {
                                  withUnit(num("comp.threshold", "Threshold", -18, -60, 0, 1), " dB"),
                                  withUnit(num("comp.ratio", "Ratio", 4, 1, 20, 1), ":1"),
                                  withUnit(num("comp.attack", "Attack", 10, 0.1, 100, 1), " ms"),
                                  withUnit(num("comp.release", "Release", 120, 10, 1000, 0), " ms"),
                                  withUnit(num("comp.knee", "Knee", 6, 0, 24, 1), " dB"),
                                  withUnit(num("comp.makeup", "Makeup", 0, 0, 24, 1), " dB"),
                                  withUnit(num("comp.mix", "Mix", 100, 0, 100, 0), " %"),
                              }));
    // Input Gain starts at 0 and can only raise the level, while Ceiling stops at 0 dB and begins
    // one decibel below it. The processor receives them in the order input, ceiling, release.
    c.effects.push_back(sound("oxle.limiter", "Limiter", true,
                              {
                                  withUnit(num("limiter.input", "Input Gain", 0, 0, 24, 1), " dB"),
                                  withUnit(num("limiter.ceiling", "Ceiling", -1, -12, 0, 1), " dB"),
                                  withUnit(num("limiter.release", "Release", 100, 10, 1000, 0), " ms"),
                              }));
}

// Works in three steps: the descriptors, then the ranges, then the conditions. The last two refer
// to parameters purely by id string, so renaming an id means changing it in every list that
// mentions it; the compiler does not connect them.
void addThreeD(Category& c) {
    // Has no entry in ranges or conditions, so both rows stand on their own.
    c.effects.push_back(threeD("oxle.sphere", "3D Sphere",
                               {
                                   pick("sphere.projection", "Projection", {"Wrap", "Front"}, 0),
                                   withUnit(num("sphere.amount", "Spherize", 100, 0, 100, 1), " %"),
                               }));
    // One amount serves both modes. No condition ties it to the menu, so the row stays in place
    // and keeps its label "Bend" when Twist is chosen.
    c.effects.push_back(threeD("oxle.bender3d", "3D Bender",
                               {
                                   pick("bender3d.mode", "Mode", {"Bend", "Twist"}, 0),
                                   num("bender3d.amount", "Bend", 90, -1080, 1080, 1),
                               }));
    // Evolution accepts up to a million in either direction, far too wide to adjust finely, which
    // is why its entry in ranges spans just 0 to 10. Size starts at 0.02 and so can never be zero.
    c.effects.push_back(threeD("oxle.displace3d", "3D Displace",
                               {
                                   num("displace3d.amount", "Amount", 15, 0, 300, 1),
                                   num("displace3d.size", "Size", 1, 0.02, 20, 2),
                                   num("displace3d.smoothness", "Smoothness", 0.2, 0, 1, 2),
                                   num("displace3d.evolution", "Evolution", 0, -1000000, 1000000, 2),
                                   num("displace3d.speed", "Evolution Speed", 0, -100, 100, 2),
                               }));
    // The two shadow rows depend on Cast Shadows, which starts on, so they apply from the
    // beginning. Intensity and Bloom Radius are independent of it.
    c.effects.push_back(threeD("oxle.emission3d", "3D Glow",
                               {
                                   num("emission3d.intensity", "Intensity", 1, 0, 1000, 2),
                                   num("emission3d.bloomRadius", "Bloom Radius", 64, 2, 1000, 0),
                                   check("emission3d.castShadows", "Cast Shadows", true),
                                   num("emission3d.shadowSoftness", "Shadow Softness", 1, 0, 8, 2),
                                   num("emission3d.shadowStrength", "Shadow Strength", 0.6, 0, 1, 2),
                               }));
    // The ranges entries of both rows repeat the limits given here. Widening a limit in this list
    // alone leaves the old, narrower range in force there.
    c.effects.push_back(threeD("oxle.glass3d", "3D Glass",
                               {
                                   num("glass3d.refraction", "Refraction", 1.5, 1, 2.5, 2),
                                   withUnit(num("glass3d.aberration", "Chromatic Aberration", 0, 0, 100, 1), " %"),
                               }));
    // Viscosity may go well past 100 %, up to 1000, with 200 as the end of its range entry. "Hold
    // At" is identified by index, Anchor Point being 0, so new choices belong at the end of the
    // menu.
    c.effects.push_back(
        threeD("oxle.motionDisplace3d", "3D Motion Displace",
               {
                   withUnit(num("motionDisplace3d.viscosity", "Viscosity", 50, 0, 1000, 1), " %"),
                   pick("motionDisplace3d.hold", "Hold At",
                        {"Anchor Point", "Center", "Bottom", "Top", "Left", "Right", "Front", "Back"}, 0),
               }));
    // "Ball Priority" and "Displace Property" list their channels in
    // different orders; each value is the index in its own menu.
    c.effects.push_back(
        threeD("oxle.ballScatter", "Ball Scatter",
               {
                   num("ballScatter.grid", "Grid Spacing", 8, 1, 200, 0, "Ball"),
                   num("ballScatter.size", "Ball Size", 1, 0, 2, 2, "Ball"),
                   withUnit(num("ballScatter.vanish", "Vanish", 0, 0, 100, 1, "Ball"), " %"),
                   pick("ballScatter.priority", "Ball Priority", {"Luminance", "Hue", "Saturation"}, 0, "Ball"),
                   pick("ballScatter.mode", "Effect Mode", {"Scatter", "Displace"}, 0, "Ball"),
                   num("ballScatter.scatter", "Scatter", 0, 0, 100000, 1, "Scatter"),
                   check("ballScatter.x", "X", true, "Scatter"),
                   check("ballScatter.y", "Y", true, "Scatter"),
                   check("ballScatter.z", "Z", true, "Scatter"),
                   num("ballScatter.seed", "Random Seed", 0, 0, 100000, 0, "Scatter"),
                   num("ballScatter.displace", "Displace", 0, -10000, 10000, 1, "Displace"),
                   pick("ballScatter.property", "Displace Property",
                        {"Luminance", "Saturation", "Hue", "Red", "Green", "Blue"}, 0, "Displace"),
                   pick("ballScatter.axis", "Displace Axis", {"X", "Y", "Z"}, 2, "Displace"),
                   num("ballScatter.offset", "Displace Offset", 0, -1, 1, 2, "Displace"),
               }));

    // A second pair of bounds per id, beside the minimum and maximum in the descriptor. Each pair
    // lies within those limits and contains the default: 3D Bender allows -1080 to 1080, the entry
    // here gives -360 to 360, and the default is 90. Keep both properties when changing either
    // place. The entries are appended, so whatever the category already holds stays.
    c.ranges.insert(c.ranges.end(), {
                                        {"bender3d.amount", -360, 360},
                                        {"displace3d.amount", 0, 100},
                                        {"displace3d.size", 0.1, 4},
                                        {"displace3d.smoothness", 0, 1},
                                        {"displace3d.evolution", 0, 10},
                                        {"displace3d.speed", -3, 3},
                                        {"glass3d.refraction", 1, 2.5},
                                        {"glass3d.aberration", 0, 100},
                                        {"motionDisplace3d.viscosity", 0, 200},
                                        {"ballScatter.scatter", 0, 1000},
                                        {"ballScatter.displace", -100, 100},
                                        {"ballScatter.grid", 1, 50},
                                    });

    // Conditions compare with the option's index, not its text: 0 is "Scatter" and 1 is "Displace"
    // in the "Effect Mode" menu. Reordering that menu would swap the two sets of rows.
    constexpr const char* kScatterMode = "ballScatter.mode=0";
    constexpr const char* kDisplaceMode = "ballScatter.mode=1";
    // Each pair names the dependent row first and what it depends on second. A bare id tests a
    // switch, an id with "=" tests a menu index. Ball Scatter starts in mode 0, so its five
    // Scatter rows apply at first and the four Displace rows do not; the rows of the group "Ball"
    // have no condition and serve both modes.
    c.conditions.insert(c.conditions.end(), {
                                                {"emission3d.shadowSoftness", "emission3d.castShadows"},
                                                {"emission3d.shadowStrength", "emission3d.castShadows"},
                                                {"ballScatter.scatter", kScatterMode},
                                                {"ballScatter.x", kScatterMode},
                                                {"ballScatter.y", kScatterMode},
                                                {"ballScatter.z", kScatterMode},
                                                {"ballScatter.seed", kScatterMode},
                                                {"ballScatter.displace", kDisplaceMode},
                                                {"ballScatter.property", kDisplaceMode},
                                                {"ballScatter.axis", kDisplaceMode},
                                                {"ballScatter.offset", kDisplaceMode},
                                            });
}

}  // namespace

// Both helpers append to the same Category, so the sound effects come first in its list and the 3D
// effects after them. Swapping the calls changes that order and nothing else.
Category soundThreeD() {
    Category c;
    addSound(c);
    addThreeD(c);
    return c;
}

}  // namespace oxle::core::builtin
