/*
 * Tests the colour picker at three levels: the RGB, HSV and hex conversions as plain functions,
 * the picker as a popup driven by events sent through the root, and its placement beside an
 * anchor. The fixture's open() hands the picker two callbacks that fill reports and closes, and
 * the tests compare these with the picker's own fields. The root owns the picker, so the pointer
 * from open() is good until a paint after closing lets it go. The eyedropper hook is shared by all
 * pickers and has to be reset around a test.
 */
#include "ui/color_picker.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/clipboard.h"
#include "ui/canvas.h"
#include "root_fixture.h"

namespace oxle::ui {
namespace {

using platform::Key;
using platform::kModCommand;

using test::letter;

TEST(ColorConversion, RgbHsvRoundTrips) {
    const struct {
        Color4f rgb;
        float hue;
        float saturation;
        float value;
    } cases[] = {
        {{1, 0, 0, 1}, 0, 1, 1},      {{1, 1, 0, 1}, 60, 1, 1},
        {{0, 1, 0, 1}, 120, 1, 1},    {{0, 1, 1, 1}, 180, 1, 1},
        {{0, 0, 1, 1}, 240, 1, 1},    {{1, 0, 1, 1}, 300, 1, 1},
        {{1, 0, 0.5f, 1}, 330, 1, 1}, {{0.5f, 0.5f, 0.5f, 1}, 0, 0, 0.5f},
        {{0, 0, 0, 1}, 0, 0, 0},      {{0.2f, 0.4f, 0.1f, 1}, 100, 0.75f, 0.4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hexOf(c.rgb));
        const Hsv hsv = rgbToHsv(c.rgb.r, c.rgb.g, c.rgb.b);
        EXPECT_NEAR(hsv.hue, c.hue, 1e-3);
        EXPECT_NEAR(hsv.saturation, c.saturation, 1e-5);
        EXPECT_NEAR(hsv.value, c.value, 1e-6);
        const Color4f back = hsvToRgb(hsv.hue, hsv.saturation, hsv.value);
        EXPECT_NEAR(back.r, c.rgb.r, 1e-5);
        EXPECT_NEAR(back.g, c.rgb.g, 1e-5);
        EXPECT_NEAR(back.b, c.rgb.b, 1e-5);
    }
    // Every 8-bit hex survives the trip through HSV.
    for (std::uint32_t rgb = 0; rgb < 0x1000000; rgb += 0x010307) {
        // The step 0x010307 changes the three channels by 1, 3 and 7 at once, so 254 samples
        // spread over the whole range keep the loop short.
        const Color4f c{static_cast<float>(rgb >> 16) / 255, static_cast<float>((rgb >> 8) & 0xFF) / 255,
                        static_cast<float>(rgb & 0xFF) / 255, 1};
        const Hsv hsv = rgbToHsv(c.r, c.g, c.b);
        ASSERT_EQ(hexOf(hsvToRgb(hsv.hue, hsv.saturation, hsv.value)), hexOf(c)) << rgb;
    }
    // Half of 255 is 127.5, which rounds up to 0x80. Alpha takes no part in the hex.
    EXPECT_EQ(hexOf({1, 0.5f, 0, 0.2f}), "FF8000");
    // Channels outside 0 to 1 are clamped, and NaN has to come out as 00 too.
    EXPECT_EQ(hexOf({2, -1, std::nanf(""), 1}), "FF0000");
    // Just short of the full circle, blue is the rest of the last 60 degree sector: 0.1 / 60,
    // about 0.00167. A hue that wrapped or snapped to red would give 0.
    const Color4f nearRed = hsvToRgb(359.9f, 1, 1);
    EXPECT_NEAR(nearRed.b, 0.0016665459f, 1e-6);
}

// A picker at (40, 40) in a 600 x 500 root, opened as a popup.
class ColorPickerTest : public test::RootFixture {
protected:
    ColorPickerTest() : RootFixture(600, 500) {}
    void SetUp() override {
        // The hook is static state that outlives a picker, so one set by another test would change
        // what a press on the dropper does.
        ColorPicker::eyedropper() = nullptr;
        RootFixture::SetUp();
    }
    void TearDown() override {
        RootFixture::TearDown();
        // A test may install a hook that captures its own locals by reference. It must not stay
        // behind once they are gone.
        ColorPicker::eyedropper() = nullptr;
    }
    // Returns a pointer that the caller does not own. The callbacks capture the fixture, so they
    // still work after the picker itself is gone.
    ColorPicker* open(Color4f colour, bool alpha = false) {
        auto picker = std::make_unique<ColorPicker>(
            colour, [this](Color4f c) { reports.push_back(c); }, [this] { ++closes; });
        // Set before height() is asked, so that the bounds are taken from the final setting.
        picker->showAlpha = alpha;
        picker->setBounds({40, 40, 276, 40 + picker->height()});
        ColorPicker* raw = picker.get();
        root.openPopup(std::move(picker), false);
        return raw;
    }
    void type(const std::string& t) { root.dispatch(test::text(t)); }
    // A press and release in the middle of the entry starts editing with the whole text selected,
    // so text typed next replaces it.
    void clickHex(ColorPicker* p) {
        const Rect f = p->hexField();
        root.dispatch(test::press(f.centerX(), f.centerY()));
        root.dispatch(test::release(f.centerX(), f.centerY()));
    }

    std::vector<Color4f> reports;
    int closes = 0;
};

TEST_F(ColorPickerTest, GreyOpensWithHueZeroAndKeepsTheHue) {
    ColorPicker* p = open({0.5f, 0.5f, 0.5f, 0.25f});
    EXPECT_EQ(p->hue, 0);
    EXPECT_EQ(p->saturation, 0);
    EXPECT_FLOAT_EQ(p->alpha, 0.25f);
    EXPECT_TRUE(reports.empty());
    // Set by hand to a value that cannot be derived from a grey, so the check after typing shows
    // whether the hue was kept or recomputed as 0.
    p->hue = 200;
    clickHex(p);
    ASSERT_TRUE(p->editing);
    EXPECT_TRUE(p->focused());
    EXPECT_EQ(p->hex.text, "808080");
    EXPECT_EQ(p->hex.selectedText(), "808080");
    // Six digits in one text event replace the selection and apply at once. Grey has no hue and
    // hex has no alpha, so 200 and 0.25 must both survive.
    type("808080");
    EXPECT_EQ(p->hue, 200);
    EXPECT_EQ(p->hexNow(), "808080");
    EXPECT_FLOAT_EQ(p->alpha, 0.25f);
    ASSERT_EQ(reports.size(), 1u);
}

TEST_F(ColorPickerTest, HexEntryAppliesThreeOrSixDigits) {
    ColorPicker* p = open({0, 0, 1, 1});
    clickHex(p);
    // Three digits could be the start of six, so they wait for Enter. Then each digit is doubled:
    // F0A becomes FF00AA.
    type("F0A");
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(press(Key::Enter));
    EXPECT_FALSE(p->editing);
    EXPECT_EQ(p->hexNow(), "FF00AA");
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(root.focus(), nullptr);

    clickHex(p);
    // Four digits are neither form, so Enter ends the edit without a change or a report.
    type("F0A9");
    EXPECT_TRUE(press(Key::Enter));
    EXPECT_EQ(p->hexNow(), "FF00AA");
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(p->hex.text, "");  // the entry shows the current colour again

    clickHex(p);
    // Characters that are not hex digits are dropped, and lower case is turned into upper case.
    type("z");
    type("z");
    type("1");
    type("2");
    EXPECT_EQ(p->hex.text, "12");
    type("ab");
    type("c");
    EXPECT_TRUE(reports.size() == 1u);
    type("d");  // the sixth digit applies at once
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(p->hexNow(), "12ABCD");
    type("e");  // a seventh is dropped
    EXPECT_EQ(p->hex.text, "12ABCD");
    EXPECT_EQ(reports.size(), 2u);
    // Escape after the live update restores the colour from before, once.
    EXPECT_TRUE(press(Key::Escape));
    EXPECT_EQ(p->hexNow(), "FF00AA");
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(hexOf(reports.back()), "FF00AA");
    EXPECT_EQ(root.popups().size(), 1u);  // the picker stays open
    // Escape without a change reports nothing; the next one closes the picker.
    clickHex(p);
    EXPECT_TRUE(press(Key::Escape));
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_TRUE(press(Key::Escape));
    EXPECT_TRUE(root.popups().empty());
    Canvas canvas(10, 10);
    root.paint(canvas.context(), 1);
    // Checked after the paint, since that is when the root drops a closed popup.
    EXPECT_EQ(closes, 1);
}

TEST_F(ColorPickerTest, HexKeysAndClipboard) {
    ColorPicker* p = open({1, 0, 0, 1});
    // Called on the picker directly, because the return value tells whether it wants the key.
    EXPECT_FALSE(p->onKey({Key::Left, 0, false}));  // not editing
    EXPECT_FALSE(p->onText("12"));
    clickHex(p);
    // The copied text gets a "#" that the entry's own text does not hold.
    EXPECT_TRUE(press(letter('C'), kModCommand));
    EXPECT_EQ(platform::clipboardText(), "#FF0000");
    EXPECT_TRUE(press(Key::End));
    EXPECT_TRUE(press(Key::Backspace, platform::kModOption));  // never word-wise
    EXPECT_EQ(p->hex.text, "FF000");
    EXPECT_TRUE(press(Key::Home));
    EXPECT_TRUE(press(Key::Delete));
    EXPECT_EQ(p->hex.text, "F000");
    // The edits left five and then four digits, and fewer than six never apply while typing.
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(press(Key::Right, platform::kModShift));
    EXPECT_EQ(p->hex.selectedText(), "F");
    EXPECT_TRUE(press(Key::Tab));  // every key is taken while editing
    // The hash and the line break are stripped and the letters raised. The entry held F000 with F
    // selected, yet it ends with exactly the six pasted digits, which apply at once.
    platform::setClipboardText("#00ff00\n");
    EXPECT_TRUE(press(letter('V'), kModCommand));
    EXPECT_EQ(p->hex.text, "00FF00");
    EXPECT_EQ(p->hexNow(), "00FF00");
    EXPECT_EQ(reports.size(), 1u);
    // A click in the entry places the caret by the Mono font after "#".
    const Rect f = p->hexField();
    platform::Event down = test::press(f.left + 9, f.centerY());
    root.dispatch(down);
    root.dispatch(test::release(f.left + 9, f.centerY()));
    EXPECT_EQ(p->hex.caret, 0u);
    EXPECT_EQ(p->hex.anchor, 0u);
    down.clicks = 2;
    root.dispatch(down);
    EXPECT_EQ(p->hex.selectedText(), "00FF00");
    root.dispatch(test::release(f.left + 9, f.centerY()));
    // Focus loss applies like Enter.
    type("00F");
    // The typed 00F replaced the double-clicked selection and expands to 0000FF.
    root.setFocus(nullptr);
    EXPECT_FALSE(p->editing);
    EXPECT_EQ(p->hexNow(), "0000FF");
}

TEST_F(ColorPickerTest, DraggingTheSquareAndBars) {
    ColorPicker* p = open({1, 0, 0, 1}, true);
    const Rect hue = p->hueRect();
    // The bar spans 360 degrees over 180 points, so 90 points down is hue 180.
    root.dispatch(test::press(hue.centerX(), hue.top + 90));
    EXPECT_EQ(p->dragPart, 2);
    EXPECT_NEAR(p->hue, 180, 1e-3);
    root.dispatch(test::moveTo(hue.centerX(), hue.bottom + 100));
    // Dragging past the end stops at 360 * 0.9999 = 359.964. A full 360 would be the same red as
    // 0.
    EXPECT_NEAR(p->hue, 359.964f, 1e-3);
    root.dispatch(test::release(hue.centerX(), hue.bottom + 100));
    EXPECT_EQ(p->dragPart, 0);
    EXPECT_EQ(reports.size(), 2u);

    const Rect sv = p->svRect();
    // The square is 180 points a side: 45 / 180 gives saturation 0.25, and value runs upwards, so
    // 1 - 135 / 180 is 0.25 too.
    root.dispatch(test::press(sv.left + 45, sv.top + 135));
    EXPECT_EQ(p->dragPart, 1);
    EXPECT_FLOAT_EQ(p->saturation, 0.25f);
    EXPECT_FLOAT_EQ(p->value, 0.25f);
    root.dispatch(test::moveTo(sv.left - 50, sv.top - 50));
    EXPECT_EQ(p->saturation, 0);
    EXPECT_EQ(p->value, 1);
    // The release ends the drag although it lies outside the picker.
    root.dispatch(test::release(0, 0));
    // The square wins on the shared edge at left + 198.
    root.dispatch(test::press(p->bounds.left + 198, sv.top + 10));
    EXPECT_EQ(p->dragPart, 1);
    root.dispatch(test::release(0, 0));

    const Rect a = p->alphaRect();
    // 53 points of a 212 point bar make a quarter.
    root.dispatch(test::press(a.left + 53, a.centerY()));
    EXPECT_EQ(p->dragPart, 3);
    EXPECT_FLOAT_EQ(p->alpha, 0.25f);
    root.dispatch(test::release(0, 0));
    EXPECT_FLOAT_EQ(reports.back().a, 0.25f);
    // Without the alpha bar the same place is no part.
    p->showAlpha = false;
    const std::size_t before = reports.size();
    root.dispatch(test::press(a.left + 150, a.centerY()));
    EXPECT_EQ(p->dragPart, 0);
    EXPECT_EQ(reports.size(), before);
    // The press still falls inside the picker's bounds, so it does not count as a click outside.
    EXPECT_EQ(root.popups().size(), 1u);
}

TEST_F(ColorPickerTest, EyedropperOnlyWithTheHook) {
    ColorPicker* p = open({0, 1, 0, 1});
    const Rect d = p->dropperRect();
    root.dispatch(test::press(d.centerX(), d.centerY()));
    EXPECT_EQ(root.popups().size(), 1u);
    EXPECT_TRUE(reports.empty());
    // Nothing is drawn there: the card's pixel stays as it was.
    Canvas without(600, 500);
    // The reference picture has to be painted before the hook is set.
    root.paint(without.context(), 1);

    ColorPicker::ColorCallback handed;
    ColorPicker::eyedropper() = [&handed](ColorPicker::ColorCallback cb) { handed = std::move(cb); };
    Canvas with(600, 500);
    root.paint(with.context(), 1);
    EXPECT_NE(with.pixel(static_cast<int>(d.left + 3), static_cast<int>(d.centerY())),
              without.pixel(static_cast<int>(d.left + 3), static_cast<int>(d.centerY())));

    // The press closes the picker and passes its colour callback to the hook. From the next paint
    // on p must not be used.
    root.dispatch(test::press(d.centerX(), d.centerY()));
    EXPECT_TRUE(root.popups().empty());
    ASSERT_TRUE(handed);
    root.paint(with.context(), 1);  // the closed picker goes
    EXPECT_EQ(closes, 1);
    // The colour arrives after the picker has gone, so the callback handed over must not rely on
    // it.
    handed({1, 0, 0, 1});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(hexOf(reports[0]), "FF0000");
}

TEST_F(ColorPickerTest, PlaceNearFlipsAboveAndStaysInside) {
    ColorPicker p({1, 1, 1, 1}, nullptr, nullptr);
    p.showAlpha = true;
    const Rect area{0, 0, 800, 600};
    // There is a gap of 6 to the anchor: 124 + 6 = 130.
    p.placeNear({100, 100, 180, 124}, area);
    EXPECT_EQ(p.bounds.top, 130);
    EXPECT_EQ(p.bounds.height(), 290);
    EXPECT_EQ(p.bounds.width(), 236);
    // Below would end at 530 + 290 = 820, past 600, so the picker ends 6 above the anchor's top.
    p.placeNear({100, 500, 180, 524}, area);
    EXPECT_EQ(p.bounds.bottom, 494);  // above the anchor
    // Neither side has room for 290 points here: below ends at 520 and above would start at -96.
    // The left edge moves from 700 to 556 to keep 8 points free on the right.
    p.placeNear({700, 200, 780, 224}, {0, 0, 800, 300});
    EXPECT_EQ(p.bounds.top, 8);  // never above y = 8
    EXPECT_EQ(p.bounds.left, 800 - 236 - 8);
}

}  // namespace
}  // namespace oxle::ui
