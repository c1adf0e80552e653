/*
 * Pins how effect help is looked up by id: a built-in text can't be replaced, a plug-in's text
 * can, and an id nobody has described yields null.
 */
#include "core/catalogue/effect_help.h"

#include <gtest/gtest.h>

namespace oxle::core {
namespace {

TEST(EffectHelp, BuiltInTextsWinAndPluginsAddTheirOwn) {
    const char* blur = effectDescription("oxle.gaussianBlur");
    ASSERT_NE(blur, nullptr);
    EXPECT_STREQ(blur,
                 "Soft, even blur. Defocus a background, blur text in or out, soften a glow source. Keyed "
                 "Blurriness up/down is the classic blur-in reveal.");
    EXPECT_STREQ(effectDescription("oxle.textScramble"),
                 "Random characters resolve into the text (key Progress 0 \u2192 100). Hacker/decode text reveals.");
    EXPECT_STREQ(effectDescription("oxle.sliderControl"), "Holds a number for expressions (no picture change).");

    setEffectDescription("oxle.gaussianBlur", "A plug-in's own words.");
    // EXPECT_EQ compares the two pointers, not the characters, so after the refused override the
    // very same string has to come back.
    EXPECT_EQ(effectDescription("oxle.gaussianBlur"), blur);

    setEffectDescription("test.help.plugin", "First words.");
    EXPECT_STREQ(effectDescription("test.help.plugin"), "First words.");
    setEffectDescription("test.help.plugin", "Better words.");
    EXPECT_STREQ(effectDescription("test.help.plugin"), "Better words.");

    EXPECT_EQ(effectDescription("test.help.nobody"), nullptr);
    EXPECT_EQ(effectDescription(""), nullptr);
    // One letter short of a built-in id, so a lookup by prefix would fail here.
    EXPECT_EQ(effectDescription("oxle.gaussianBlu"), nullptr);
}

}  // namespace
}  // namespace oxle::core
