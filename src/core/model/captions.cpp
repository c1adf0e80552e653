/*
 * Serves fixed option tables, answers small questions about layers and compositions, and turns
 * timed words into captions. The grouping runs in two passes: the first collects words into blocks
 * measured in seconds, and the second snaps those blocks to frames and settles each end against
 * the block that follows. The fit test of the first pass and the final text of the second use the
 * same wrapping function and limit, so a block accepted as two lines is also written as two. Words
 * are taken in the order given, without sorting. The lists handed out by reference are
 * function-local statics, built on first call.
 */
#include "core/model/captions.h"

#include "base/utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace oxle::core {

namespace {

// Rounds half away from zero into the range of a 64-bit integer; NaN gives 0.
std::int64_t roundToInt64(double x) {
    // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
    // has to be caught first.
    if (std::isnan(x)) return 0;
    // Just under 2^63 (about 9.223e18), so the cast below stays within the integer's range even
    // for infinities.
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::round(std::clamp(x, -kLimit, kLimit)));
}

// Code points of a UTF-8 text: every byte that is not a continuation byte.
std::size_t charCount(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return !base::isUtf8Continuation(c); }));
}

// Looks at one word by itself, so the opening and closing marks must both be in it: "[music]"
// matches, "[music" does not. A lone "*" matches too, since it both starts and ends the word.
bool isAnnotation(std::string_view w) {
    return (w.starts_with("[") && w.ends_with("]")) || (w.starts_with("(") && w.ends_with(")")) ||
           (w.starts_with("*") && w.ends_with("*"));
}

bool isClosing(char c) { return c == '"' || c == '\'' || c == ')' || c == ']'; }

// Closing quotes and brackets are peeled off first, so a word such as done.") still counts as a
// sentence end. A word made only of such marks does not.
bool endsSentence(std::string_view w) {
    while (!w.empty() && isClosing(w.back())) w.remove_suffix(1);
    if (w.empty()) return false;
    const char last = w.back();
    // The ellipsis takes several bytes in UTF-8, so it is matched as a string and not through the
    // last byte.
    return last == '.' || last == '!' || last == '?' || w.ends_with("…");
}

// Greedy wrap by characters; a word longer than a line stands alone.
std::vector<std::string> wrapLines(const std::vector<std::string_view>& words, std::int32_t charsPerLine) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t lineChars = 0;
    for (std::string_view word : words) {
        const std::size_t wordChars = charCount(word);
        // The extra 1 is the joining space: 10 characters plus a 5-character word fit a limit of
        // 16 but not 15. The comparison is signed so that a negative limit doesn't turn into a
        // huge unsigned one. The empty-line test keeps an overlong first word from pushing out a
        // blank line.
        if (!line.empty() &&
            static_cast<std::int64_t>(lineChars + wordChars + 1) > static_cast<std::int64_t>(charsPerLine)) {
            lines.push_back(std::move(line));
            // A moved-from string has unspecified content, so it is cleared before reuse.
            line.clear();
            lineChars = 0;
        }
        if (!line.empty()) {
            line += ' ';
            ++lineChars;
        }
        line += word;
        lineChars += wordChars;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// A caption in the making. The words are views into the caller's CaptionWord texts, so a block
// must not outlive that list; the text is copied only when the lines are built.
struct Block {
    std::vector<std::string_view> words;
    double start = 0;  // seconds
    double end = 0;
    std::vector<Time> wordStarts;
};

}  // namespace

const std::vector<VoiceoverVoice>& voiceoverVoices() {
    static const std::vector<VoiceoverVoice> voices{
        {"af_heart", "Heart (US, female)"},
        {"af_bella", "Bella (US, female)"},
        {"af_nicole", "Nicole (US, female, soft)"},
        {"af_aoede", "Aoede (US, female)"},
        {"af_kore", "Kore (US, female)"},
        {"af_sarah", "Sarah (US, female)"},
        {"am_michael", "Michael (US, male)"},
        {"am_fenrir", "Fenrir (US, male)"},
        {"am_puck", "Puck (US, male)"},
        {"bf_emma", "Emma (UK, female)"},
        {"bf_isabella", "Isabella (UK, female)"},
        {"bm_george", "George (UK, male)"},
        {"bm_lewis", "Lewis (UK, male)"},
    };
    return voices;
}

// Derived from the voice table, so an index into this list picks the same entry there.
const std::vector<std::string>& voiceoverVoiceNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const VoiceoverVoice& v : voiceoverVoices()) out.emplace_back(v.name);
        return out;
    }();
    return names;
}

const std::vector<std::string>& voiceModelNames() {
    static const std::vector<std::string> names{"MossFormer2 (best)", "DeepFilterNet3 (fast)"};
    return names;
}

const std::vector<std::string>& captionSplitNames() {
    static const std::vector<std::string> names{"Word", "Sentence"};
    return names;
}

namespace {

struct Language {
    const char* name;
    const char* code;
};

// The position in this table is the language index: both the name list and the code lookup read
// it, so reordering entries changes what a given index means.
constexpr Language kLanguages[] = {
    {"Auto", "auto"},   {"Deutsch", "de"},    {"English", "en"},    {"Español", "es"}, {"Français", "fr"},
    {"Italiano", "it"}, {"Português", "pt"},  {"Nederlands", "nl"}, {"Polski", "pl"},  {"Türkçe", "tr"},
    {"Русский", "ru"},  {"Українська", "uk"}, {"日本語", "ja"},     {"한국어", "ko"},  {"中文", "zh"},
    {"العربية", "ar"},  {"हिन्दी", "hi"},
};

}  // namespace

const std::vector<std::string>& captionLanguages() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Language& l : kLanguages) out.emplace_back(l.name);
        return out;
    }();
    return names;
}

const std::vector<std::string>& captionModelNames() {
    static const std::vector<std::string> names{"Parakeet (precise timing, 25 languages)", "Whisper (99 languages)"};
    return names;
}

std::string_view captionLanguageCode(std::int64_t index) {
    constexpr auto count = static_cast<std::int64_t>(std::size(kLanguages));
    // The index is checked on both sides because it is signed; 17 entries make 0 to 16 valid.
    if (index < 0 || index >= count) return "auto";
    return kLanguages[index].code;
}

// The filters run in layer order and the first effect to pass them all wins. The returned pointer
// refers into layer.effects, so changing that list can invalidate it.
const EffectInstance* soundAiEffect(const Layer& layer, std::string_view effectId, ObjectId instance,
                                    bool enabledOnly) {
    for (const EffectInstance& fx : layer.effects) {
        if (fx.effect != effectId) continue;
        if (instance.value != 0 && fx.id != instance) continue;
        if (enabledOnly && !fx.enabled) continue;
        return &fx;
    }
    return nullptr;
}

bool hasAutoCutControls(const Project& project, const Layer& layer) {
    if (layer.kind != LayerKind::Footage || layer.streams == StreamsSound) return false;
    const Item* item = project.item(layer.source);
    if (item == nullptr) return false;
    // get_if gives null when the item holds another kind of data, which the return line turns into
    // false.
    const auto* footage = std::get_if<FootageData>(&item->data);
    return footage != nullptr && footage->video;
}

double textLayerSize(const CompData& comp) { return std::round(comp.height * 0.09); }

// Divides 85% of the width by an assumed character width of 0.52 of the font size. At 1920x1080
// the size is 97, so 1632 / 50.44 gives 32 characters; at 1080x1920 the size is 173 and the result
// of 10 is raised to 12.
std::int32_t textLineChars(const CompData& comp) {
    double q = comp.width * 0.85 / (textLayerSize(comp) * 0.52);
    // A font size that rounds to 0 gives infinity, or NaN when the width is 0 as well. The clamp
    // handles infinity but not NaN.
    if (std::isnan(q)) q = 0;
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    const auto chars = static_cast<std::int32_t>(std::trunc(std::clamp(q, kMin, kMax)));
    return std::max(chars, 12);
}

std::vector<Caption> groupCaptions(const std::vector<CaptionWord>& words, CaptionSplit split, FrameRate rate,
                                   std::int32_t charsPerLine) {
    constexpr double kLongPause = 1.0;     // seconds of silence that end a caption
    constexpr double kJoinGap = 0.6;       // a shorter gap runs a caption up to the next one
    constexpr double kSentenceHold = 0.3;  // seconds a caption stays after its last word
    constexpr double kWordHold = 0.15;
    constexpr std::size_t kMaxLines = 2;

    std::vector<Block> blocks;
    for (const CaptionWord& word : words) {
        if (word.text.empty() || isAnnotation(word.text)) continue;
        const double start = toSeconds(word.start);
        const double end = toSeconds(word.end);
        // Word mode never joins, so each kept word becomes its own block.
        bool join = split == CaptionSplit::Sentence && !blocks.empty();
        if (join) {
            const Block& last = blocks.back();
            // The pause is measured from the end of the last kept word; dropped annotations don't
            // shorten it.
            if (endsSentence(last.words.back()) || start - last.end > kLongPause) {
                join = false;
            } else {
                // Wraps the whole block anew with the candidate word added, on a copy, so a
                // refusal leaves the block as it was.
                std::vector<std::string_view> trial = last.words;
                trial.push_back(word.text);
                join = wrapLines(trial, charsPerLine).size() <= kMaxLines;
            }
        }
        if (join) {
            Block& last = blocks.back();
            last.words.push_back(word.text);
            last.end = end;
            last.wordStarts.push_back(word.start);
        } else {
            blocks.push_back(Block{{word.text}, start, end, {word.start}});
        }
    }

    const double fps = framesPerSecond(rate);
    // Snaps seconds to the nearest frame: at 30 fps, 1.01 s is 30.3 and becomes frame 30.
    auto frameAt = [&](double seconds) { return frameTime(roundToInt64(fps * seconds), rate); };
    const double hold = split == CaptionSplit::Sentence ? kSentenceHold : kWordHold;
    const Time minLength = frameTime(2, rate);

    std::vector<Caption> captions;
    captions.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        Caption caption;
        caption.text = joinLines(wrapLines(block.words, charsPerLine));
        caption.start = frameAt(block.start);
        // The previous caption may have been stretched to its minimum length past this block's
        // start; starting at its end keeps captions from overlapping.
        if (!captions.empty()) caption.start = std::max(caption.start, captions.back().end);
        caption.end = frameAt(block.end + hold);
        if (i + 1 < blocks.size()) {
            const Time nextStart = frameAt(blocks[i + 1].start);
            // The next start either cuts a hold that would reach it or closes a short gap. In
            // Sentence mode, a block ending at 2.0 s would hold to 2.3 s; with the next at 2.5 s
            // the gap is 0.5 s, so it runs on to 2.5 s, but with the next at 3.0 s it ends at 2.3
            // s.
            if (caption.end >= nextStart || blocks[i + 1].start - block.end < kJoinGap) caption.end = nextStart;
        }
        // Must come after the cut above, which can leave the caption shorter than two frames or
        // even empty. With starts at frames 10 and 11, the first caption runs from 10 to 12 and
        // the second is moved to start at 12.
        caption.end = std::max(caption.end, caption.start + minLength);
        // These are the recognised times, not snapped to frames, so the first can differ slightly
        // from the caption's start.
        caption.wordTimes = block.wordStarts;
        captions.push_back(std::move(caption));
    }
    return captions;
}

}  // namespace oxle::core
