/*
 * Exercises the list of style runs that gives parts of a text their own size, colour or face. A
 * run covers a half-open range of bytes, and text outside the runs has the default style. One
 * group of tests reads and changes styles over a range, another tidies the list by cutting,
 * dropping and merging runs, and the last carries runs over from an old text to an edited one.
 * Changing and remapping both have to keep the list in the same minimal form, apart from calls
 * that have nothing to do.
 */
#include "core/model/char_styles.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::core {
namespace {

CharStyle sized(double size) {
    CharStyle s;
    s.size = size;
    return s;
}

CharStyle colored(Color c) {
    CharStyle s;
    s.color = c;
    return s;
}

constexpr Color kRed{1, 0, 0, 1};

TEST(CharStyles, StyleAtAnOffset) {
    const std::vector<StyleRun> runs{{0, 2, sized(50)}, {4, 6, sized(70)}};
    EXPECT_EQ(charStyleAt(runs, 0), sized(50));
    EXPECT_EQ(charStyleAt(runs, 1), sized(50));
    EXPECT_EQ(charStyleAt(runs, 2), CharStyle{});  // the end of a run
    EXPECT_EQ(charStyleAt(runs, 3), CharStyle{});  // a gap
    EXPECT_EQ(charStyleAt(runs, 5), sized(70));
    EXPECT_EQ(charStyleAt(runs, 100), CharStyle{});  // past the text
}

TEST(CharStyles, ChangeSplitsAndFillsGaps) {
    std::vector<StyleRun> runs{{0, 3, sized(50)}};
    changeCharStyle(runs, 2, 5, [](CharStyle& s) { s.color = kRed; });
    CharStyle both = sized(50);
    both.color = kRed;
    // The change covers 2 to 5 but the old run stops at 3. Bytes 0 to 2 keep their style, 2 to 3
    // combine size and colour, and 3 to 5, which had no run, get a new one with the colour alone.
    const std::vector<StyleRun> expected{{0, 2, sized(50)}, {2, 3, both}, {3, 5, colored(kRed)}};
    EXPECT_EQ(runs, expected);
}

TEST(CharStyles, ChangeThatClearsEverythingLeavesNoRuns) {
    std::vector<StyleRun> runs{{0, 2, sized(50)}, {2, 4, colored(kRed)}};
    // A run whose style equals the default says nothing that a gap would not, so it is removed
    // instead of being stored.
    changeCharStyle(runs, 0, 4, [](CharStyle& s) { s = {}; });
    EXPECT_TRUE(runs.empty());
}

TEST(CharStyles, SettingANeighboursStyleMergesRuns) {
    std::vector<StyleRun> runs{{0, 6, sized(50)}};
    changeCharStyle(runs, 2, 4, [](CharStyle& s) { s.size = 80; });
    // Changing the middle cuts the run into 0 to 2, 2 to 4 and 4 to 6. Putting the old size back
    // makes all three equal again, and they must join, or repeated edits would leave ever more
    // pieces.
    ASSERT_EQ(runs.size(), 3u);
    changeCharStyle(runs, 2, 4, [](CharStyle& s) { s.size = 50; });
    EXPECT_EQ(runs, (std::vector<StyleRun>{{0, 6, sized(50)}}));
}

TEST(CharStyles, EmptyOrReversedRangeChangesNothing) {
    // The two runs touch and have equal styles, so any tidying would turn them into one run from 0
    // to 4. Finding them unchanged shows that a range without bytes returns before the list is
    // touched.
    const std::vector<StyleRun> before{{0, 3, sized(50)}, {3, 4, sized(50)}};  // not tidy on purpose
    std::vector<StyleRun> runs = before;
    changeCharStyle(runs, 3, 3, [](CharStyle& s) { s.size = 1; });
    changeCharStyle(runs, 4, 2, [](CharStyle& s) { s.size = 1; });
    EXPECT_EQ(runs, before);
}

TEST(CharStyles, ChangeAcrossMultiByteCharacters) {
    // "añb€" : a [0,1), ñ [1,3), b [3,4), € [4,7)
    std::vector<StyleRun> runs;
    changeCharStyle(runs, 1, 3, [](CharStyle& s) { s.size = 40; });
    changeCharStyle(runs, 4, 7, [](CharStyle& s) { s.size = 40; });
    // The third change fills the one-byte hole between the two runs, so it has to merge with the
    // neighbour on each side. Offsets are bytes: 5 lies inside the three-byte character at 4 and
    // still finds its style.
    changeCharStyle(runs, 3, 4, [](CharStyle& s) { s.size = 40; });
    EXPECT_EQ(runs, (std::vector<StyleRun>{{1, 7, sized(40)}}));
    EXPECT_EQ(charStyleAt(runs, 5), sized(40));
}

TEST(CharStyles, TidyCutsDropsAndMerges) {
    struct Case {
        const char* label;
        std::vector<StyleRun> in;
        std::uint64_t length;
        std::vector<StyleRun> out;
    };
    // Cutting comes with dropping: a run from 5 to 7 in a text of length 4 goes away entirely
    // instead of becoming a reversed range. Equal styles merge just when the runs touch, because
    // joining across a gap would style bytes that had none.
    const Case cases[] = {
        {"cut at the length", {{2, 9, sized(50)}}, 4, {{2, 4, sized(50)}}},
        {"run beyond the length", {{5, 7, sized(50)}}, 4, {}},
        {"run without attributes", {{0, 2, {}}, {2, 3, sized(1)}}, kNoTextLimit, {{2, 3, sized(1)}}},
        {"empty run", {{3, 3, sized(1)}}, kNoTextLimit, {}},
        {"touching equal runs", {{0, 2, sized(1)}, {2, 5, sized(1)}}, kNoTextLimit, {{0, 5, sized(1)}}},
        {"equal runs with a gap", {{0, 2, sized(1)}, {3, 5, sized(1)}}, 10, {{0, 2, sized(1)}, {3, 5, sized(1)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<StyleRun> runs = c.in;
        tidyCharStyles(runs, c.length);
        EXPECT_EQ(runs, c.out);
    }
}

TEST(CharStyles, RemapAfterTextEdits) {
    CharStyle face;
    face.style = "Bold";
    struct Case {
        const char* label;
        std::vector<StyleRun> in;
        std::string oldText;
        std::string newText;
        std::vector<StyleRun> out;
    };
    // Inserted text takes the style of the character before it, or of the first character when it
    // is typed at the start. Replaced text takes the style of the first character it replaces: in
    // the last case XY stands for bc, b has no style, and so the run starts at 3. The edit is
    // found on whole characters, since comparing bytes alone would match a shared lead byte and
    // split a character. One literal is written in two parts because a hex escape would otherwise
    // swallow the letters c and d.
    const Case cases[] = {
        {"typing after a styled character takes its style", {{0, 2, sized(50)}}, "abcd", "abXcd", {{0, 3, sized(50)}}},
        {"typing at the start extends the run", {{0, 4, face}}, "abcd", "Xabcd", {{0, 5, face}}},
        {"typing before an unstyled text stays unstyled", {{2, 4, face}}, "abcd", "Xabcd", {{3, 5, face}}},
        {"deleting a styled run removes it", {{1, 3, sized(50)}}, "abcd", "ad", {}},
        {"deleting part of a run shortens it", {{1, 4, sized(50)}}, "abcde", "ade", {{1, 2, sized(50)}}},
        {"replacing a two-byte character keeps its style",
         {{1, 3, colored(kRed)}},
         "a\xC3\xA9",
         "a\xC3\xA8",
         {{1, 3, colored(kRed)}}},
        {"a run after the edit moves by the inserted length",
         {{3, 5, sized(9)}},
         "ab cd",
         "ab \xE2\x82\xAC"
         "cd",
         {{6, 8, sized(9)}}},
        {"inserting a multi-byte character before one with the same lead byte",
         {{0, 2, sized(7)}},
         "\xC3\xA9",
         "\xC3\xA8\xC3\xA9",
         {{0, 4, sized(7)}}},
        {"a run that begins in the replaced part begins after the insertion",
         {{2, 5, sized(3)}},
         "abcde",
         "aXYde",
         {{3, 5, sized(3)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<StyleRun> runs = c.in;
        remapCharStyles(runs, c.oldText, c.newText);
        EXPECT_EQ(runs, c.out);
    }
}

TEST(CharStyles, RemapOfIdenticalTextsLeavesRunsUntouched) {
    // The list holds an empty run and two touching runs of equal style. They survive because equal
    // texts end the call before any remapping or tidying.
    const std::vector<StyleRun> untidy{{0, 2, sized(1)}, {2, 9, sized(1)}, {9, 9, {}}};
    std::vector<StyleRun> runs = untidy;
    remapCharStyles(runs, "same text", "same text");
    EXPECT_EQ(runs, untidy);
}

TEST(CharStyles, RemapKeepsBoundariesOnCharacterStarts) {
    // Every run boundary after the edit must be the start of a character of
    // the new text (or its end), whatever was replaced.
    auto isStart = [](const std::string& s, std::uint64_t i) {
        // UTF-8 continuation bytes have the bits 10 at the top, so a byte that does not match
        // starts a character. Offsets at or past the end count as starts too, which is why the
        // loop below also checks the end against the length.
        return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    };
    const std::string texts[] = {"\xC3\xA9\xC3\xA8",
                                 "a\xE2\x82\xAC"
                                 "b",
                                 "\xF0\x9F\x98\x80x", "xyz", ""};
    for (const std::string& from : texts) {
        for (const std::string& to : texts) {
            std::vector<StyleRun> runs;
            // Style every character of the old text differently.
            double size = 1;
            // Each pass takes one whole character, moving j over its continuation bytes. The size
            // grows with every run, so neighbours differ, cannot merge, and each character
            // boundary of the old text is a run boundary to be remapped.
            for (std::uint64_t i = 0; i < from.size();) {
                std::uint64_t j = i + 1;
                while (j < from.size() && !isStart(from, j)) ++j;
                runs.push_back({i, j, sized(size++)});
                i = j;
            }
            remapCharStyles(runs, from, to);
            for (const StyleRun& run : runs) {
                SCOPED_TRACE(from + " -> " + to);
                EXPECT_TRUE(isStart(to, run.begin));
                EXPECT_TRUE(isStart(to, run.end));
                EXPECT_LE(run.end, to.size());
            }
        }
    }
}

TEST(CharStyles, RemapOfInvalidUtf8NeverFails) {
    // The last entry passes its length, since a string built from the literal alone would stop at
    // the leading zero byte.
    const std::string junk[] = {"\x80\x80\x80", "\xC3", "\xFF\xFE", "a\x80", std::string("\0\x80", 2)};
    for (const std::string& from : junk) {
        for (const std::string& to : junk) {
            // Equal texts return early with the runs as they were, and the second run, which ends
            // at 3, may reach past a text of one or two bytes. The length check below would then
            // fail.
            if (from == to) continue;  // equal texts leave the runs alone
            // The runs are the same for every pair and may lie partly or wholly outside the old
            // text. Whatever the input, the result must hold no empty or reversed run and nothing
            // past the end of the new text.
            std::vector<StyleRun> runs{{0, 1, sized(1)}, {1, 3, sized(2)}};
            remapCharStyles(runs, from, to);
            for (const StyleRun& run : runs) {
                EXPECT_LT(run.begin, run.end);
                EXPECT_LE(run.end, to.size());
            }
        }
    }
}

}  // namespace
}  // namespace oxle::core
