/*
 * Feeds small lists of timed words to groupCaptions and checks the text, frame-aligned start and
 * end, and word times of the captions that come back, in both the one-word and the sentence split.
 * The grouping tests share one set of rules: annotations are dropped, an end gets a short hold,
 * and a caption stops no later than the next one starts. The remaining tests cover the text size
 * and line length taken from a composition, the name and language tables, and two layer queries:
 * finding a sound effect and deciding whether auto cut applies.
 */
#include "core/model/captions.h"

#include <gtest/gtest.h>

#include <limits>

namespace oxle::core {
namespace {

Time sec(double s) { return fromSeconds(s); }
// Counts frames at a fixed 30 per second, so expectations written with it fit the tests that pass
// FrameRate{30, 1} to groupCaptions.
Time frames(std::int64_t n) { return frameTime(n, FrameRate{30, 1}); }

CaptionWord word(const char* text, double start, double end) { return CaptionWord{text, sec(start), sec(end)}; }

TEST(Captions, NoWordsOrOnlyAnnotationsGiveNoCaptions) {
    EXPECT_TRUE(groupCaptions({}, CaptionSplit::Sentence, FrameRate{}, 32).empty());
    // One word for each kind of text that is dropped: square brackets, round brackets, a pair of
    // asterisks, an empty text and a lone asterisk. With nothing left, the result is an empty list
    // and not a caption without text, in either split.
    const std::vector<CaptionWord> noise{word("[music]", 0, 1), word("(laughs)", 1, 2), word("*sighs*", 2, 3),
                                         word("", 3, 4), word("*", 4, 5)};
    EXPECT_TRUE(groupCaptions(noise, CaptionSplit::Sentence, FrameRate{}, 32).empty());
    EXPECT_TRUE(groupCaptions(noise, CaptionSplit::Word, FrameRate{}, 32).empty());
}

TEST(Captions, WordSplitHoldsEachWordBriefly) {
    const auto captions =
        groupCaptions({word("Hello", 0, 0.45), word("there", 1.5, 1.85)}, CaptionSplit::Word, FrameRate{30, 1}, 32);
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0].text, "Hello");
    EXPECT_EQ(captions[0].start, frames(0));
    EXPECT_EQ(captions[0].end, frames(18));  // 0.45 s + 0.15 s
    // Word times keep the spoken start in exact time, while start and end of the caption sit on
    // frames.
    EXPECT_EQ(captions[0].wordTimes, std::vector<Time>{sec(0)});
    // 1.5 s at 30 frames per second is frame 45. The first caption already ended at frame 18, so a
    // long silence leaves the screen empty instead of stretching the earlier word.
    EXPECT_EQ(captions[1].start, frames(45));
    EXPECT_EQ(captions[1].end, frames(60));  // 1.85 s + 0.15 s
}

TEST(Captions, SentenceEndSplitsAndShortGapsJoin) {
    const auto captions =
        groupCaptions({word("Stop.", 0, 0.5), word("Go", 0.7, 1.0)}, CaptionSplit::Sentence, FrameRate{30, 1}, 32);
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0].text, "Stop.");
    // The usual hold would end the first caption at 0.5 s + 0.3 s, which is frame 24. The next one
    // starts at 0.7 s, frame 21, so the end is pulled back to that start and the two touch without
    // overlapping.
    EXPECT_EQ(captions[0].end, captions[1].start);
    EXPECT_EQ(captions[1].start, frames(21));
    EXPECT_EQ(captions[1].end, frames(39));  // 1.0 s + 0.3 s
}

TEST(Captions, SentenceEndsLookPastClosingCharacters) {
    struct Case {
        const char* first;
        bool ends;
    };
    // Closing quotes and brackets after the mark are skipped before the last character is judged,
    // and the ellipsis is matched as a whole three-byte character. A word made of closers alone
    // has no mark to find, and a full stop inside a word, as in "3.5x", does not end a sentence.
    const Case cases[] = {
        {"done.\"", true}, {"why?)", true}, {"wow!']", true}, {"and\xE2\x80\xA6", true},
        {"so", false},     {"\")", false},  {"3.5x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const auto captions =
            groupCaptions({word(c.first, 0, 0.5), word("next", 0.6, 1.0)}, CaptionSplit::Sentence, FrameRate{}, 32);
        // The words are 0.1 s apart and short enough for one line, so neither a pause nor the
        // wrapping can cause the split; the punctuation alone decides between one caption and two.
        EXPECT_EQ(captions.size(), c.ends ? 2u : 1u);
    }
}

TEST(Captions, PausesLongerThanASecondSplit) {
    // Times are exact in binary so the pause is exactly what it says.
    const auto together =
        groupCaptions({word("one", 0, 0.5), word("two", 1.5, 2.0)}, CaptionSplit::Sentence, FrameRate{30, 1}, 32);
    // The silence from 0.5 s to 1.5 s is exactly one second, and the limit is exclusive, so the
    // words stay together. Starting the second word at 1.51 s below is enough to part them.
    ASSERT_EQ(together.size(), 1u);
    EXPECT_EQ(together[0].text, "one two");
    EXPECT_EQ(together[0].wordTimes, (std::vector<Time>{sec(0), sec(1.5)}));
    EXPECT_EQ(together[0].end, frames(69));  // 2.0 s + 0.3 s

    const auto apart =
        groupCaptions({word("one", 0, 0.5), word("two", 1.51, 2.0)}, CaptionSplit::Sentence, FrameRate{30, 1}, 32);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].end, frames(24));  // 0.5 s + 0.3 s: the next starts later than that and over 0.6 s after
}

TEST(Captions, SentenceCaptionsWrapIntoAtMostTwoLines) {
    std::vector<CaptionWord> words;
    const char* texts[] = {"aaaa", "bbbb", "cccc", "dddd", "eeee", "ffff"};
    double t = 0;
    for (const char* text : texts) {
        words.push_back(word(text, t, t + 0.25));
        t += 0.5;
    }
    // Ten characters per line: two words a line, so a third line would be needed by the fifth word.
    const auto captions = groupCaptions(words, CaptionSplit::Sentence, FrameRate{30, 1}, 10);
    ASSERT_EQ(captions.size(), 2u);
    // "aaaa bbbb" takes nine of the ten characters and a third word would make fourteen, so the
    // line breaks there. The fifth word finds both lines full and opens a new caption.
    EXPECT_EQ(captions[0].text, "aaaa bbbb\ncccc dddd");
    EXPECT_EQ(captions[1].text, "eeee ffff");
    // "dddd" ends at 1.75 s and its hold would last until 2.05 s, but "eeee" starts at 2.0 s, so
    // the first caption ends there.
    EXPECT_EQ(captions[0].end, captions[1].start);
}

TEST(Captions, WrapCountsCharactersAndNeverBreaksAWord) {
    // "ééééé" is five characters in ten bytes: two such words fit eleven characters.
    const auto fits = groupCaptions({word("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 0, 0.2),
                                     word("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 0.3, 0.5)},
                                    CaptionSplit::Sentence, FrameRate{}, 11);
    // Five characters, a space and five more make exactly eleven. Counting bytes would give 21 and
    // force a line break.
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_EQ(fits[0].text.find('\n'), std::string::npos);

    // The word is longer than the limit of four characters. It overflows its line whole, since
    // cutting it would change the text.
    const auto longWord = groupCaptions({word("extraordinarily", 0, 1)}, CaptionSplit::Word, FrameRate{}, 4);
    ASSERT_EQ(longWord.size(), 1u);
    EXPECT_EQ(longWord[0].text, "extraordinarily");
}

TEST(Captions, CaptionsNeverOverlapAndLastTwoFrames) {
    // Rounded starts: the second word's start rounds to the first one's frame.
    const auto captions = groupCaptions({word("a", 0, 0), word("b", 0.01, 0.01), word("c", 0.02, 0.02)},
                                        CaptionSplit::Word, FrameRate{30, 1}, 32);
    ASSERT_EQ(captions.size(), 3u);
    for (std::size_t i = 0; i < captions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(captions[i].end - captions[i].start, frames(2));
        if (i > 0) { EXPECT_GE(captions[i].start, captions[i - 1].end); }
    }
}

TEST(Captions, InvalidRateGivesZeroTimesWithoutFailing) {
    // A rate with a zero numerator has no frame length to round to. The word still yields its
    // caption, with both times zero, so callers get the same number of captions as with a valid
    // rate.
    const auto captions = groupCaptions({word("a", 1, 2)}, CaptionSplit::Word, FrameRate{0, 1}, 32);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0].start, Time{});
    EXPECT_EQ(captions[0].end, Time{});
}

TEST(Captions, TextSizesFollowTheComposition) {
    struct Case {
        std::int32_t width;
        std::int32_t height;
        double size;
        std::int32_t chars;
    };
    // The size follows the height: 1920 and 200 pixels of width both give 97 at height 1080, while
    // the narrower one allows fewer characters. At height 5 the size comes out as 0, and the line
    // length must still be a usable number: the largest int32 for a positive width, and 12 for a
    // zero or negative one.
    const Case cases[] = {
        {1920, 1080, 97, 32}, {200, 1080, 97, 12}, {1920, 5, 0, std::numeric_limits<std::int32_t>::max()},
        {0, 5, 0, 12},        {-100, 5, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        CompData comp;
        comp.width = c.width;
        comp.height = c.height;
        EXPECT_EQ(textLayerSize(comp), c.size);
        EXPECT_EQ(textLineChars(comp), c.chars);
    }
}

// Entries are checked by position, because captionLanguageCode takes an index into the same order
// as captionLanguages. Inserting or reordering entries shifts these positions and changes what an
// index means.
TEST(Captions, NameTables) {
    ASSERT_EQ(voiceoverVoices().size(), 13u);
    EXPECT_STREQ(voiceoverVoices()[0].id, "af_heart");
    EXPECT_STREQ(voiceoverVoices()[12].name, "Lewis (UK, male)");
    ASSERT_EQ(voiceoverVoiceNames().size(), 13u);
    EXPECT_EQ(voiceoverVoiceNames()[2], "Nicole (US, female, soft)");
    EXPECT_EQ(voiceModelNames(), (std::vector<std::string>{"MossFormer2 (best)", "DeepFilterNet3 (fast)"}));
    EXPECT_EQ(captionSplitNames(), (std::vector<std::string>{"Word", "Sentence"}));
    EXPECT_EQ(captionModelNames().size(), 2u);
    ASSERT_EQ(captionLanguages().size(), 17u);
    EXPECT_EQ(captionLanguages()[3], "Espa\xC3\xB1ol");
    EXPECT_EQ(captionLanguages()[12], "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    EXPECT_EQ(captionLanguageCode(0), "auto");
    EXPECT_EQ(captionLanguageCode(2), "en");
    EXPECT_EQ(captionLanguageCode(16), "hi");
    // The table has 17 languages, so 16 is the last valid index. Indexes just outside either end
    // fall back to the code of entry 0 instead of reading out of bounds.
    EXPECT_EQ(captionLanguageCode(17), "auto");
    EXPECT_EQ(captionLanguageCode(-1), "auto");
}

TEST(Captions, SoundAiEffectLookup) {
    Layer layer;
    layer.effects = {
        EffectInstance{ObjectId{5}, "oxle.voiceIsolation", "", false, {}, ""},
        EffectInstance{ObjectId{6}, "oxle.voiceIsolation", "", true, {}, ""},
        EffectInstance{ObjectId{7}, "oxle.aiCaptions", "", true, {}, ""},
    };
    // An empty ObjectId means the first effect with the given name, and the last argument skips
    // disabled ones: without it effect 5 is found, with it effect 6. A given id narrows the search
    // but does not override the other conditions, so 5 fails when enabled effects are required and
    // 7 fails because its name differs.
    EXPECT_EQ(soundAiEffect(layer, "oxle.voiceIsolation", ObjectId{}, false)->id, ObjectId{5});
    EXPECT_EQ(soundAiEffect(layer, "oxle.voiceIsolation", ObjectId{}, true)->id, ObjectId{6});
    EXPECT_EQ(soundAiEffect(layer, "oxle.voiceIsolation", ObjectId{6}, false)->id, ObjectId{6});
    EXPECT_EQ(soundAiEffect(layer, "oxle.voiceIsolation", ObjectId{5}, true), nullptr);
    EXPECT_EQ(soundAiEffect(layer, "oxle.voiceIsolation", ObjectId{7}, false), nullptr);
    EXPECT_EQ(soundAiEffect(layer, "oxle.autoCut", ObjectId{}, false), nullptr);
}

TEST(Captions, AutoCutFitsVideoFootageLayers) {
    Project project;
    FootageData video;
    video.video = true;
    FootageData sound;
    sound.audio = true;
    project.items = {Item{ObjectId{1}, "clip", ObjectId{}, video}, Item{ObjectId{2}, "song", ObjectId{}, sound},
                     Item{ObjectId{3}, "comp", ObjectId{}, CompData{}}};
    Layer layer;
    layer.kind = LayerKind::Footage;
    layer.source = ObjectId{1};
    // Three conditions must hold together: the layer is of kind Footage, its source is a project
    // item whose footage has video, and its streams are not limited to sound. Each step below
    // breaks one of them, and the source goes back to the clip before the kind changes so that the
    // kind alone explains the last result.
    EXPECT_TRUE(hasAutoCutControls(project, layer));
    layer.streams = StreamsSound;
    EXPECT_FALSE(hasAutoCutControls(project, layer));
    layer.streams = StreamsPicture;
    EXPECT_TRUE(hasAutoCutControls(project, layer));
    layer.source = ObjectId{2};
    EXPECT_FALSE(hasAutoCutControls(project, layer));
    layer.source = ObjectId{3};
    EXPECT_FALSE(hasAutoCutControls(project, layer));
    // No item has id 9, so a layer whose source is gone gets a plain false.
    layer.source = ObjectId{9};
    EXPECT_FALSE(hasAutoCutControls(project, layer));
    layer.source = ObjectId{1};
    layer.kind = LayerKind::Comp;
    EXPECT_FALSE(hasAutoCutControls(project, layer));
}

}  // namespace
}  // namespace oxle::core
