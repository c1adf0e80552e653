/*
 * Checks the plain records behind text rendering: which fields of a character's state count as a
 * change, and what freshly made text units and a text style hold. The change test starts from a
 * default state, and the other reads defaults without setting anything.
 */
#include "core/model/text_records.h"

#include <gtest/gtest.h>

namespace oxle::core {
namespace {

TEST(CharState, ChangedIgnoresTheColour) {
    oxta::CharState state;
    EXPECT_FALSE(state.changed());
    state.color = Color{1, 0, 0, 0.5};
    EXPECT_FALSE(state.changed());

    struct Case {
        const char* label;
        void (*change)(oxta::CharState&);
    };
    // Each entry changes one field and no other. A rotY of 1e-9 must count too, so the comparison
    // has no tolerance, and a size of 0 counts because the default size is not 0.
    const Case cases[] = {
        {"opacity", [](oxta::CharState& s) { s.opacity = 0.5; }},
        {"x", [](oxta::CharState& s) { s.x = 1; }},
        {"y", [](oxta::CharState& s) { s.y = -1; }},
        {"z", [](oxta::CharState& s) { s.z = 2; }},
        {"size", [](oxta::CharState& s) { s.size = 0; }},
        {"rotX", [](oxta::CharState& s) { s.rotX = 90; }},
        {"rotY", [](oxta::CharState& s) { s.rotY = 1e-9; }},
        {"rotZ", [](oxta::CharState& s) { s.rotZ = -45; }},
        {"blur", [](oxta::CharState& s) { s.blur = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        oxta::CharState s;
        c.change(s);
        EXPECT_TRUE(s.changed());
    }
}

TEST(TextRecords, Defaults) {
    const oxta::TextUnits units;
    EXPECT_TRUE(units.chars.empty());
    EXPECT_EQ(units.words, 0u);
    // Empty text still has one line, starting at index 0, although it has no words.
    EXPECT_EQ(units.lines, 1u);
    EXPECT_EQ(units.lineStarts, std::vector<std::int32_t>{0});

    const TextStyle style;
    EXPECT_EQ(style.font, "Arial");
    EXPECT_EQ(style.style, "Regular");
    EXPECT_EQ(style.size, 96.0);
    EXPECT_EQ(style.lineSpacing, 100.0);
    EXPECT_EQ(style.align, 1);
}

}  // namespace
}  // namespace oxle::core
