/*
 * Checks the theme state through its setters and getters: a test picks an appearance, an accent
 * and the outline switch, then compares fields of the palette that colors() hands back with fixed
 * 0xAARRGGBB values. That state is shared by the whole process, so the first test depends on
 * running before a setter is called, and the ThemeTest fixture puts the starting choice back after
 * each of its tests. GoogleTest runs the tests of one suite together, so the plain Theme tests
 * near the end also run before the fixture's. shade() is checked with literals alone.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <cstring>

namespace oxle::ui::theme {
namespace {

// Runs first in the file: the state right after start.
TEST(Theme, StartsDarkBlueWithoutOutlines) {
    // 0 is the place of "Dark" in appearanceNames().
    EXPECT_EQ(appearance(), 0);
    EXPECT_EQ(accentName(), "Blue");
    EXPECT_FALSE(outlines());
    EXPECT_EQ(colors().accent, 0xFF0A84FFu);
    EXPECT_EQ(colors().outline, 0u);
    EXPECT_EQ(colors().window, 0xFF000000u);
    EXPECT_EQ(colors().labels[14], 0xFF3FC2B5u);
}

class ThemeTest : public ::testing::Test {
protected:
    // Restores what StartsDarkBlueWithoutOutlines expects; without it a test that ends in Light
    // would hand that appearance to the next one.
    void TearDown() override {
        setAppearance("Dark");
        setAccent("Blue");
        setOutlines(false);
    }
};

// Expected colours in the order accent, accentHover, onAccent, once for each appearance.
struct AccentCase {
    const char* name;
    Color dark[3];
    Color light[3];
};

TEST_F(ThemeTest, AccentsInBothAppearances) {
    const AccentCase cases[] = {
        {"Blue", {0xFF0A84FF, 0xFF5EAEFF, 0xFFFFFFFF}, {0xFF007AFF, 0xFF4DA3FF, 0xFFFFFFFF}},
        {"Teal", {0xFF4FB8BE, 0xFF86D3D7, 0xFF04201F}, {0xFF389399, 0xFF5FB0B5, 0xFFFFFFFF}},
        {"Sunset", {0xFFFE7538, 0xFFFF9C6B, 0xFF1F0E00}, {0xFFE2581C, 0xFFFE7538, 0xFFFFFFFF}},
        {"Amber", {0xFFF5A524, 0xFFF8C468, 0xFF1A1100}, {0xFFE08A00, 0xFFF5A524, 0xFF1A1100}},
        {"Green", {0xFF3DDC84, 0xFF7EE8AC, 0xFF04210F}, {0xFF1FB863, 0xFF4CD486, 0xFF04210F}},
        {"Purple", {0xFFA78BFA, 0xFFC4B5FD, 0xFFFFFFFF}, {0xFF8B5CF6, 0xFFA78BFA, 0xFFFFFFFF}},
        {"Mint", {0xFF88F9C0, 0xFFB5FBD8, 0xFF04210F}, {0xFF1FB878, 0xFF4FD39A, 0xFF04210F}},
        {"Indigo", {0xFF6331FB, 0xFF9475FC, 0xFFFFFFFF}, {0xFF6331FB, 0xFF8A63FC, 0xFFFFFFFF}},
        {"Pink", {0xFFF2B5D4, 0xFFF7D3E5, 0xFF2A0A1A}, {0xFFD9609E, 0xFFE88DBC, 0xFFFFFFFF}},
        {"Light Blue", {0xFF7BDFF2, 0xFFAAEAF6, 0xFF04202A}, {0xFF1E9FC2, 0xFF4DB9D6, 0xFFFFFFFF}},
        {"Graphite", {0xFFC7C7CC, 0xFFE5E5EA, 0xFF000000}, {0xFF3A3A3C, 0xFF636366, 0xFFFFFFFF}},
    };
    // Stops here on a mismatch, since the loop indexes accentNames() by the table's length.
    ASSERT_EQ(accentNames().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const AccentCase& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accentNames()[i], c.name);  // the order offered
        ASSERT_TRUE(setAccent(c.name));
        ASSERT_TRUE(setAppearance("Dark"));
        EXPECT_EQ(colors().accent, c.dark[0]);
        EXPECT_EQ(colors().accentHover, c.dark[1]);
        EXPECT_EQ(colors().onAccent, c.dark[2]);
        ASSERT_TRUE(setAppearance("Light"));
        EXPECT_EQ(colors().accent, c.light[0]);
        EXPECT_EQ(colors().accentHover, c.light[1]);
        EXPECT_EQ(colors().onAccent, c.light[2]);
    }
}

TEST_F(ThemeTest, ExceptionsOfTheAccentTable) {
    setAccent("Indigo");
    setAppearance("Dark");
    // Copied by value, because the next setAppearance() changes what colors() shows.
    const Color darkIndigo = colors().accent;
    EXPECT_EQ(colors().accentHover, 0xFF9475FCu);
    setAppearance("Light");
    EXPECT_EQ(colors().accent, darkIndigo);
    EXPECT_EQ(colors().accentHover, 0xFF8A63FCu);
    for (const char* name : {"Amber", "Green", "Mint"}) {
        SCOPED_TRACE(name);
        setAccent(name);
        setAppearance("Dark");
        const Color dark = colors().onAccent;
        setAppearance("Light");
        EXPECT_EQ(colors().onAccent, dark);
    }
}

TEST_F(ThemeTest, NamesAreCaseSensitiveAndAMissChangesNothing) {
    setAccent("Teal");
    // A full copy of the palette, so that a stray change by one of the refused calls below shows
    // up in the byte comparison.
    const Colors before = colors();
    EXPECT_FALSE(setAppearance("dark"));
    EXPECT_FALSE(setAppearance("LIGHT"));
    EXPECT_FALSE(setAccent("teal"));
    EXPECT_FALSE(setAccent("Lightblue"));
    EXPECT_FALSE(setAccent(""));
    EXPECT_EQ(appearance(), 0);
    EXPECT_EQ(accentName(), "Teal");
    EXPECT_EQ(std::memcmp(&before, &colors(), sizeof(Colors)), 0);
    EXPECT_EQ(appearanceNames(), (std::vector<std::string>{"Dark", "Light"}));
}

TEST_F(ThemeTest, OutlinesOnAndOffInLight) {
    setAppearance("Light");
    EXPECT_EQ(colors().outline, 0u);
    setOutlines(true);
    EXPECT_TRUE(colors().outlines);
    EXPECT_EQ(colors().outline, 0x2E1F1E1Du);
    setOutlines(false);
    EXPECT_FALSE(colors().outlines);
    EXPECT_EQ(colors().outline, 0u);
}

TEST_F(ThemeTest, RolesThatFollowText) {
    for (const char* name : {"Dark", "Light"}) {
        setAppearance(name);
        EXPECT_EQ(colors().value, colors().text);
        EXPECT_EQ(colors().keyframe, colors().text);
        EXPECT_EQ(colors().inverse, colors().text);
    }
    // The loop above ends on "Light", and these three expectations rely on that.
    EXPECT_TRUE(isLight());
    EXPECT_EQ(colors().glass, 0xC2EFEEEAu);
    EXPECT_EQ(colors().labels[0], 0xFF4B6FCCu);
}

TEST(Theme, ShadeKeepsAlphaAndTruncates) {
    // Per channel, 255 * 0.5 = 127.5 gives 0x7F, 0x80 gives 0x40 and 0x40 gives 0x20, while the
    // alpha 0x80 stays.
    EXPECT_EQ(shade(0x80FF8040, 0.5f), 0x807F4020u);
    EXPECT_EQ(shade(0xFF010203, 0.85f), 0xFF000102u);  // 0.85, 1.7 and 2.55 truncate
    EXPECT_EQ(shade(0x00FFFFFF, 0.0f), 0x00000000u);
    EXPECT_EQ(shade(0x12345678, 1.0f), 0x12345678u);
    // 0xC0 and 0x80 double to 384 and 256 and stop at 255; 0x40 becomes 0x80.
    EXPECT_EQ(shade(0xFFC08040, 2.0f), 0xFFFFFF80u);  // clamped at 255
}

TEST(Theme, RoleNamesForExtensions) {
    Color c = 0;
    EXPECT_TRUE(colorByName("onAccent", &c));
    EXPECT_EQ(c, colors().onAccent);
    EXPECT_TRUE(colorByName("text2", &c));
    EXPECT_EQ(c, colors().text2);
    EXPECT_FALSE(colorByName("Text", &c));
    EXPECT_FALSE(colorByName("popup", &c));
}

}  // namespace
}  // namespace oxle::ui::theme
