// Model services around the speech and sound features: the option tables of
// voices, voice models, caption languages, split modes and caption models;
// the lookups of a layer's sound AI effects and of the automatic-cut fit;
// the sizes of caption text; and the grouping of recognised words into
// caption lines. The engines behind these features live outside the core.
// Pure functions over fixed tables; safe on any thread.
#pragma once

#include "core/model/project.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

// One recognised word, in composition time.
struct CaptionWord {
    std::string text;
    Time start;
    Time end;

    bool operator==(const CaptionWord&) const = default;
};

// One caption: its lines separated by "\n", its span and the start of each word.
struct Caption {
    std::string text;
    Time start;
    Time end;
    std::vector<Time> wordTimes;

    bool operator==(const Caption&) const = default;
};

enum class CaptionSplit : std::int32_t {
    Word = 0,      // one caption per word
    Sentence = 1,  // words grouped into captions of up to two lines
};

struct VoiceoverVoice {
    const char* id;    // the voice's name in the voice model
    const char* name;  // the menu text
};

// The thirteen voiceover voices, in menu order.
const std::vector<VoiceoverVoice>& voiceoverVoices();
const std::vector<std::string>& voiceoverVoiceNames();
const std::vector<std::string>& voiceModelNames();
const std::vector<std::string>& captionSplitNames();
const std::vector<std::string>& captionLanguages();
const std::vector<std::string>& captionModelNames();

// The language code of a caption language index; "auto" outside 0..16.
std::string_view captionLanguageCode(std::int64_t index);

// The layer's first effect instance with that catalogue id, that instance id
// when it is not 0, and enabled when asked; null when there is none.
const EffectInstance* soundAiEffect(const Layer& layer, std::string_view effectId, ObjectId instance, bool enabledOnly);

// True for a footage layer that uses its picture and whose source is footage with video.
bool hasAutoCutControls(const Project& project, const Layer& layer);

// The font size of a new text or caption layer in the composition.
double textLayerSize(const CompData& comp);

// Characters per caption line in the composition, at least 12.
std::int32_t textLineChars(const CompData& comp);

// Groups recognised words into captions. Empty words and annotations
// ("[music]", "(laughs)", "*sighs*") are dropped.
std::vector<Caption> groupCaptions(const std::vector<CaptionWord>& words, CaptionSplit split, FrameRate rate,
                                   std::int32_t charsPerLine);

}  // namespace oxle::core
