/*
 * Checks the functions that connect text layout and labels to a FontLibrary: the hooks core calls
 * for measuring and glyph boxes, and the label helpers for size, width and coverage mask. Expected
 * values come from shaping the same style directly. The cases use the shared library, except the
 * hook case, which installs the process-wide one, and the threaded case, which makes its own.
 */
#include "render/text/font_hooks.h"

#include "core/eval/text_hooks.h"
#include "render/text/font_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace oxle::render {
namespace {

using test::openSans;
using test::sharedLibrary;

TEST(FontHooks, InstalledHooksAnswerFromShaping) {
    // The folder is set before install so that the process-wide library finds the built-in Open
    // Sans.
    FontLibrary::setFontsFolder(test::kOpenSansFolder);
    FontLibrary::install();
    const auto style = openSans("Hooked\ntext");
    const core::TextMetrics m = core::measureText(style);
    const auto shaped = FontLibrary::get().shape(style);
    EXPECT_DOUBLE_EQ(m.width, shaped->width);
    EXPECT_DOUBLE_EQ(m.lineHeight, shaped->lineHeight);
    EXPECT_EQ(m.lines, 2);
    EXPECT_EQ(core::layoutGlyphs(style).size(), shaped->glyphs.size());
    // The hooks are global, so they are cleared again for later tests in this process. Without
    // one, layoutGlyphs returns an empty list.
    core::setTextMeasurer({});
    core::setGlyphLayout({});
    EXPECT_TRUE(core::layoutGlyphs(style).empty());
}

TEST(FontHooks, SpacesAreNotInked) {
    const auto boxes = layoutGlyphsWith(sharedLibrary(), openSans("A B"));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[0].inked);
    EXPECT_FALSE(boxes[1].inked);
    // A space keeps its box, so indices still match the characters, but the box has no width and
    // sits at the pen position.
    EXPECT_EQ(boxes[1].left, boxes[1].x);
    EXPECT_EQ(boxes[1].right, boxes[1].x);
    EXPECT_EQ(boxes[1].index, 1);
    EXPECT_GT(boxes[2].left, boxes[0].right);
    EXPECT_LT(boxes[0].top, 0);  // above the baseline
    EXPECT_NEAR(boxes[0].bottom, 0, 1);
}

TEST(FontHooks, LabelDefaultsAndSize) {
    auto& lib = sharedLibrary();
    EXPECT_EQ(measureLabel(lib, {}, 20, "Label"), measureLabel(lib, {"Arial", "Regular"}, 20, "Label"));
    const auto style = labelStyle(lib, {"Open Sans", ""}, 20, "x");
    const FontMetrics m = lib.typeface("Open Sans", "Regular")->metrics(100);
    // The label size is a pixel height from ascent to descent, not a font size. If that height
    // were 125 at size 100, a label of 20 would get size 20 * 100 / 125 = 16. The ascent in
    // FontMetrics is negative, hence the subtraction, while the shaped text below holds it as a
    // positive number.
    EXPECT_NEAR(style.size, 20 * 100 / (m.descent - m.ascent), 1e-9);
    EXPECT_EQ(style.align, 0);
    EXPECT_EQ(style.style, "Regular");
    // The shaped face spans the asked pixel height from ascent to descent.
    const auto shaped = lib.shape(style);
    EXPECT_NEAR(shaped->ascent + shaped->descent, 20, 1e-6);
}

TEST(FontHooks, EmptyLabelRasterisesToNothing) {
    TextMask mask;
    // A leftover value, to show that an empty label resets the mask and still counts as success.
    mask.width = 7;
    EXPECT_TRUE(rasteriseLabel(sharedLibrary(), {"Open Sans", "Bold"}, 20, "", mask));
    EXPECT_EQ(mask.width, 0);
    EXPECT_EQ(mask.height, 0);
    EXPECT_EQ(mask.advance, 0);
    EXPECT_TRUE(mask.coverage.empty());
}

TEST(FontHooks, LabelMaskEnclosesItsCoverage) {
    auto& lib = sharedLibrary();
    TextMask mask;
    ASSERT_TRUE(rasteriseLabel(lib, {"Open Sans", "Bold"}, 24, "Hg", mask));
    const auto shaped = lib.shape(labelStyle(lib, {"Open Sans", "Bold"}, 24, "Hg"));
    OutlineBounds b = outlineBounds(shaped->outline);
    EXPECT_EQ(mask.x, static_cast<int>(std::floor(b.left)));
    EXPECT_EQ(mask.y, static_cast<int>(std::floor(b.top + shaped->ascent)));
    // With ink from 1.3 to 27.4, x is 1 and the width is 28 - 1 + 1 = 28. Ink ends in pixel 27,
    // and the last column, pixel 28, stays empty. Rows work alike after the ascent moves the
    // baseline origin to the top of the line.
    EXPECT_EQ(mask.width, static_cast<int>(std::ceil(b.right)) - mask.x + 1);
    EXPECT_EQ(mask.height, static_cast<int>(std::ceil(b.bottom + shaped->ascent)) - mask.y + 1);
    EXPECT_FLOAT_EQ(mask.advance, measureLabel(lib, {"Open Sans", "Bold"}, 24, "Hg"));
    ASSERT_EQ(mask.coverage.size(), static_cast<std::size_t>(mask.width * mask.height));
    float most = 0;
    for (float c : mask.coverage) {
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 1);
        most = std::max(most, c);
    }
    EXPECT_EQ(most, 1.0f);
    // The extra column and row beyond the ceiling stay empty.
    for (int y = 0; y < mask.height; ++y)
        EXPECT_EQ(mask.coverage[static_cast<std::size_t>(y * mask.width + mask.width - 1)], 0);
    for (int x = 0; x < mask.width; ++x)
        EXPECT_EQ(mask.coverage[static_cast<std::size_t>((mask.height - 1) * mask.width + x)], 0);
}

TEST(FontHooks, HugeLabelFailsWithoutMemory) {
    TextMask mask;
    EXPECT_FALSE(rasteriseLabel(sharedLibrary(), {"Open Sans", ""}, 1e7f, "W", mask));
    EXPECT_TRUE(mask.coverage.empty());
    // The advance is filled in even when the mask cannot be made.
    EXPECT_GT(mask.advance, 0);
    TextMask odd;
    EXPECT_TRUE(rasteriseLabel(sharedLibrary(), {"Open Sans", ""}, std::nanf(""), "W", odd));
}

TEST(FontHooks, LabelsAndLayoutFromSeveralThreads) {
    // A library of its own starts with empty caches, so the threads also compete over the first
    // loads.
    FontLibrary lib(test::builtInFrom(test::kOpenSansFolder));
    std::vector<float> widths(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&lib, &widths, t] {
            TextMask mask;
            for (int i = 0; i < 20; ++i) {
                rasteriseLabel(lib, {"Open Sans", (t % 2) ? "Bold" : ""}, 12.0f + static_cast<float>(i % 3), "Label",
                               mask);
                layoutGlyphsWith(lib, openSans("Box " + std::to_string(i % 5)));
            }
            // Each thread writes its own element of a vector that is not resized, so no lock is
            // needed; the values are read after the joins.
            widths[static_cast<std::size_t>(t)] = measureLabel(lib, {}, 16, "Same");
        });
    for (auto& thread : threads) thread.join();
    for (float w : widths) EXPECT_EQ(w, widths[0]);
}

}  // namespace
}  // namespace oxle::render
