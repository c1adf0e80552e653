/*
 * Pins down the text forms of mask prompts and mask runs, and which run serves a frame. The prompt
 * tests turn a Prompts map into text and back, then give decodePrompts damaged input and compare
 * the frames and labels that remain. The run tests do the same with lists of Op. The last test
 * puts masks into the store under new keys and checks how lookup falls back from one run to
 * another.
 */
#include "ai/mask_texts.h"

#include "ai/mask_store.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

namespace {

using namespace oxle::core::aimask;

// Both keys have the shape decodeOps accepts; one more character, or capitals, makes it drop the
// run, as the cases further down show.
const std::string kA = "am00000000000000aa";
const std::string kB = "am00000000000000bb";

TEST(MaskPrompts, TheExampleBothWays) {
    const std::string text = "12:0.5 0.25 1 0.125 0.75 0|40:0.1 0.2 2 0.9 0.8 3";
    // Frame 50 has no points, so it leaves no trace in the text and the decoded map has two frames
    // instead of three.
    const Prompts prompts{{12, {{0.5, 0.25, 1}, {0.125, 0.75, 0}}}, {40, {{0.1, 0.2, 2}, {0.9, 0.8, 3}}}, {50, {}}};
    EXPECT_EQ(encodePrompts(prompts), text);
    const Prompts back = decodePrompts(text);
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back.at(40).size(), 2u);
    EXPECT_EQ(back.at(40)[1].x, 0.9);
    EXPECT_EQ(back.at(40)[1].label, 3);
    EXPECT_EQ(encodePrompts(back), text);
    EXPECT_EQ(encodePrompts(Prompts{{3, {}}}), "");
    // Numbers carry six significant digits, so 1/3 becomes 0.333333 and does not survive a round
    // trip exactly.
    EXPECT_EQ(encodePrompts(Prompts{{-2, {{1.0 / 3, 1e-7, 1}}}}), "-2:0.333333 1e-07 1");
}

TEST(MaskPrompts, NumbersIgnoreTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the storage behind the
    // returned pointer.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
        GTEST_SKIP() << "no locale with a decimal comma";
    }
    const std::string text = encodePrompts(Prompts{{1, {{0.5, 0.25, 1}}}});
    const Prompts back = decodePrompts("1:0.5 0.25 1");
    // The locale goes back before any check, since a failing ASSERT leaves the test at once and
    // would pass the comma locale on to later tests.
    std::setlocale(LC_ALL, old.c_str());
    EXPECT_EQ(text, "1:0.5 0.25 1");
    ASSERT_EQ(back.at(1).size(), 1u);
    EXPECT_EQ(back.at(1)[0].y, 0.25);
}

TEST(MaskPrompts, Decoding) {
    struct Case {
        const char* text;
        std::int64_t frame;
        std::vector<int> labels;  // of the points of that frame; empty: frame absent
        std::size_t frames;
    };
    // A point with label 9 or -1 is dropped without losing its neighbours. A later entry for a
    // frame replaces the earlier one, unless it yields no points. A frame that is not a number
    // reads as 0.
    const Case cases[] = {
        {"7:0.1 0.2 1 0.3 0.4 9 0.5 0.6 0", 7, {1, 0}, 1},
        {"7:0.1 0.2 1 x 0.5 0.6 0", 7, {1}, 1},
        {"3:1 2 1|3:5 6 0", 3, {0}, 1},
        {"3:1 2 1|3:x", 3, {1}, 1},
        {"abc:0.5 0.5 1", 0, {1}, 1},
        {"  -4:0.5 0.5 2||no colon|", -4, {2}, 1},
        {"5:0.5 0.5 -1", 5, {}, 0},
        {"", 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Prompts p = decodePrompts(c.text);
        EXPECT_EQ(p.size(), c.frames);
        std::vector<int> labels;
        if (p.contains(c.frame)) {
            for (const Point& point : p.at(c.frame)) labels.push_back(point.label);
        }
        EXPECT_EQ(labels, c.labels);
    }
    EXPECT_EQ(decodePrompts("3:1 2 1|3:5 6 0").at(3)[0].x, 5);
}

TEST(MaskRuns, TextsBothWays) {
    const std::vector<Op> ops{{kA, 0, 119}, {kB, 60, 200}};
    const std::string text = kA + ",0,119;" + kB + ",60,200";
    EXPECT_EQ(encodeOps(ops), text);
    const std::vector<Op> back = decodeOps(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].key, kB);
    EXPECT_EQ(back[1].first, 60);
    EXPECT_EQ(back[1].last, 200);
    EXPECT_EQ(encodeOps(back), text);
    EXPECT_EQ(encodeOps({}), "");

    struct Case {
        std::string text;
        std::size_t runs;
    };
    // A malformed key drops the run, while a bad or reversed frame number is repaired and the run
    // kept.
    const Case cases[] = {
        {kA + ",9,3", 1},
        {"k,5", 0},
        {"k,", 0},
        {",1,2", 0},
        {";;" + kA + ",x,4;", 1},
        {"../../etc/passwd,1,5", 0},
        {kA + "0,1,5", 0},
        {"AM00000000000000AA,1,5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeOps(c.text).size(), c.runs);
    }
    const Op swapped = decodeOps(kA + ",9,3")[0];
    EXPECT_EQ(swapped.first, 3);
    EXPECT_EQ(swapped.last, 9);
    const Op blank = decodeOps(";;" + kA + ",x,4;")[0];
    EXPECT_EQ(blank.first, 0);
    EXPECT_EQ(blank.last, 4);
}

TEST(MaskRuns, TheLatestRunWithTheFrameStoredServesIt) {
    const std::string a = newKey();
    const std::string b = newKey();
    MaskFrame mask;
    mask.score = 1;
    put(a, 55, mask);
    put(a, 56, mask);
    put(b, 55, mask);
    // Frame 55 is stored under both keys, so the later run wins. Frame 56 lies within b's range
    // but is stored under a alone, so lookup falls back. Frame 57 is in both ranges and stored in
    // neither.
    const std::vector<Op> runs{{a, 0, 100}, {b, 50, 60}};
    EXPECT_EQ(lookup(runs, 55)->key, b);
    EXPECT_EQ(lookup(runs, 56)->key, a);
    EXPECT_FALSE(lookup(runs, 57));
    EXPECT_FALSE(lookup(runs, 101));
}

}  // namespace
