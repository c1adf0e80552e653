#include "ui/button.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/text_layout.h"
#include "widget_probe.h"

namespace oxle::ui {
namespace {

using test::moveTo;
using test::press;
using test::release;

// 0xAARRGGBB as the canvas holds it over transparency: premultiplied.
std::uint32_t premultiplied(theme::Color c) {
    const std::uint32_t a = c >> 24;
    const auto channel = [a](std::uint32_t v) { return (v * a + 127) / 255; };
    return (a << 24) | (channel((c >> 16) & 0xFF) << 16) | (channel((c >> 8) & 0xFF) << 8) | channel(c & 0xFF);
}

bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
    }
    return true;
}

// A root of 200 x 100 whose plain content holds one button at (20, 20)-(120, 50).
class ButtonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error << " (run scripts/setup.sh)";
    }
    void SetUp() override {
        root.setContent(std::make_unique<Widget>());
        root.setSize(200, 100);
        button = root.content()->add<Button>();
        button->setBounds({20, 20, 120, 50});
        button->onClick = [this] { ++clicks; };
    }
    void TearDown() override { theme::setAppearance("Dark"); }
    std::uint32_t pixelAt(float x, float y, float scale = 1) {
        Canvas canvas(static_cast<int>(200 * scale), static_cast<int>(100 * scale));
        root.paint(canvas.context(), scale);
        return canvas.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    }

    Root root;
    Button* button = nullptr;
    int clicks = 0;
};

TEST_F(ButtonTest, PreferredWidthIs30WithoutALabelAndTheLabelPlusMarginsOtherwise) {
    const float ok = measureText("OK", Font::BodyMedium);
    const struct {
        const char* label;
        bool icon;
        float width;
    } cases[] = {{"", false, 30}, {"", true, 30}, {"OK", false, ok + 28}, {"OK", true, ok + 46}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.icon ? " with icon" : ""));
        button->label = c.label;
        button->hasIcon = c.icon;
        EXPECT_FLOAT_EQ(button->preferredWidth(), c.width);
    }
}

TEST_F(ButtonTest, AnIconOnlyButtonPaintsTheIconCentredAtSize16) {
    button->label.clear();
    button->hasIcon = true;
    button->icon = Icon::Play;
    button->style = ButtonStyle::Flat;
    Canvas drawn(200, 100), expected(200, 100);
    root.paint(drawn.context(), 1);
    Painter p{expected.context()};
    p.icon(Icon::Play, button->bounds, theme::colors().text2, 16);
    int inked = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            ASSERT_EQ(drawn.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
            inked += drawn.pixel(x, y) != 0;
        }
    }
    EXPECT_GT(inked, 20);
}

TEST_F(ButtonTest, OnlyAReleaseInsideTheBoundsAfterALeftPressClicks) {
    const struct {
        const char* name;
        Point at;
        int clicks;
    } cases[] = {{"inside", {60, 35}, 1},
                 {"just inside the far corner", {119.5f, 49.5f}, 1},
                 {"dragged out", {150, 80}, 0},
                 {"on the right edge", {120, 35}, 0},
                 {"on the bottom edge", {60, 50}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        EXPECT_TRUE(root.dispatch(press(60, 35)));
        EXPECT_TRUE(button->pressed);
        root.dispatch(moveTo(c.at.x, c.at.y));
        EXPECT_TRUE(root.dispatch(release(c.at.x, c.at.y)));
        EXPECT_FALSE(button->pressed);
        EXPECT_EQ(clicks, c.clicks);
    }
}

TEST_F(ButtonTest, OtherButtonsAndADisabledButtonRefuseThePress) {
    EXPECT_FALSE(root.dispatch(press(60, 35, 3)));
    EXPECT_FALSE(button->pressed);
    button->enabled = false;
    EXPECT_FALSE(root.dispatch(press(60, 35)));
    EXPECT_FALSE(button->pressed);
    EXPECT_FALSE(root.dispatch(release(60, 35)));
    EXPECT_EQ(clicks, 0);
}

TEST_F(ButtonTest, FillFollowsStyleHoverAndPress) {
    using Fill = theme::Color (*)(const theme::Colors&);
    enum State { Idle, Hovered, Pressed };
    const struct {
        const char* name;
        std::int32_t style;
        bool on;
        bool enabled;
        State state;
        Fill fill;
    } cases[] = {
        {"accent", ButtonStyle::Accent, false, true, Idle, [](const theme::Colors& c) { return c.accent; }},
        {"accent hovered", ButtonStyle::Accent, false, true, Hovered, [](const theme::Colors& c) { return c.accent; }},
        {"accent pressed", ButtonStyle::Accent, false, true, Pressed,
         [](const theme::Colors& c) { return theme::shade(c.accent, 0.85f); }},
        {"contrast", ButtonStyle::Contrast, false, true, Idle, [](const theme::Colors& c) { return c.inverse; }},
        {"contrast hovered", ButtonStyle::Contrast, false, true, Hovered,
         [](const theme::Colors& c) { return theme::shade(c.inverse, 0.92f); }},
        {"contrast pressed", ButtonStyle::Contrast, false, true, Pressed,
         [](const theme::Colors& c) { return theme::shade(c.inverse, 0.8f); }},
        {"normal", ButtonStyle::Normal, false, true, Idle, [](const theme::Colors& c) { return c.control; }},
        {"normal hovered", ButtonStyle::Normal, false, true, Hovered,
         [](const theme::Colors& c) { return c.controlHover; }},
        {"normal disabled under the pointer", ButtonStyle::Normal, false, false, Hovered,
         [](const theme::Colors& c) { return c.control; }},
        {"flat", ButtonStyle::Flat, false, true, Idle, [](const theme::Colors&) { return theme::Color{0}; }},
        {"flat hovered", ButtonStyle::Flat, false, true, Hovered, [](const theme::Colors& c) { return c.hoverTint; }},
        {"toggle off", ButtonStyle::Toggle, false, true, Idle, [](const theme::Colors&) { return theme::Color{0}; }},
        {"toggle off hovered", ButtonStyle::Toggle, false, true, Hovered,
         [](const theme::Colors& c) { return c.hoverTint; }},
        {"toggle on hovered", ButtonStyle::Toggle, true, true, Hovered,
         [](const theme::Colors& c) { return c.control; }},
        {"unknown style hovered", 7, false, true, Hovered, [](const theme::Colors&) { return theme::Color{0}; }},
    };
    for (const char* appearance : {"Dark", "Light"}) {
        ASSERT_TRUE(theme::setAppearance(appearance));
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(appearance) + " " + k.name);
            button->style = k.style;
            button->on = k.on;
            button->enabled = k.enabled;
            root.dispatch(moveTo(k.state == Idle ? 190 : 70, 35));
            if (k.state == Pressed) root.dispatch(press(70, 35));
            const std::uint32_t expected = premultiplied(k.fill(theme::colors()));
            const std::uint32_t got = pixelAt(70, 35);
            EXPECT_TRUE(near(got, expected)) << std::hex << got << " instead of " << expected;
            if (k.state == Pressed) root.dispatch(release(190, 35));
        }
    }
}

TEST_F(ButtonTest, ADisabledButtonDrawsItsLabelInTheDisabledColour) {
    button->label = "HHHH";
    button->style = ButtonStyle::Flat;
    const auto hasColour = [this](theme::Color colour) {
        Canvas canvas(600, 300);
        root.paint(canvas.context(), 3);
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 600; ++x) {
                if (canvas.pixel(x, y) == colour) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(hasColour(theme::colors().text2));
    button->enabled = false;
    EXPECT_TRUE(hasColour(theme::colors().textDisabled));
    EXPECT_FALSE(hasColour(theme::colors().text2));
}

TEST_F(ButtonTest, AClickActionMayDeleteItsButton) {
    Widget* parent = root.content();
    Button* self = button;
    button->onClick = [parent, self, this] {
        parent->release(self);  // dropped: the button is gone
        ++clicks;
    };
    root.dispatch(press(60, 35));
    root.dispatch(release(60, 35));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(root.content()->children().empty());
}

// A segmented control of three labels at (10, 10) in its preferred width.
class SegmentedTest : public ButtonTest {
protected:
    void SetUp() override {
        ButtonTest::SetUp();
        root.content()->release(button);
        seg = root.content()->add<Segmented>();
        seg->labels = {"One", "Two", "Three"};
        seg->setBounds({10, 10, 10 + seg->preferredWidth(), 40});
        seg->onChange = [this](int i) { reported.push_back(i); };
    }
    Segmented* seg = nullptr;
    std::vector<int> reported;
};

TEST_F(SegmentedTest, SegmentsShareTheTrackWithTwoPixelGaps) {
    const float natural0 = measureText("One", Font::Body) + 20;
    const Rect r0 = seg->segmentRect(0), r1 = seg->segmentRect(1), r2 = seg->segmentRect(2);
    EXPECT_FLOAT_EQ(r0.left, 13);
    EXPECT_FLOAT_EQ(r0.top, 13);
    EXPECT_FLOAT_EQ(r0.bottom, 37);
    EXPECT_FLOAT_EQ(r0.width(), natural0);
    EXPECT_FLOAT_EQ(r1.left, r0.right + 2);
    EXPECT_FLOAT_EQ(r2.right, seg->bounds.right - 5);
    // Wider than it wants: every segment grows by the same amount; narrower:
    // they shrink.
    seg->setBounds({10, 10, 10 + seg->preferredWidth() + 30, 40});
    EXPECT_FLOAT_EQ(seg->segmentRect(0).width(), natural0 + 10);
    seg->setBounds({10, 10, 10 + seg->preferredWidth() - 30, 40});
    EXPECT_FLOAT_EQ(seg->segmentRect(0).width(), natural0 - 10);
}

TEST_F(SegmentedTest, AClickInTheGapSelectsTheSegmentBeforeIt) {
    const Rect r0 = seg->segmentRect(0);
    const struct {
        float x;
        int index;
    } cases[] = {{r0.left, 0},
                 {r0.right + 1, 0},
                 {r0.right + 2, 0},
                 {seg->segmentRect(1).left + 0.5f, 1},
                 {seg->segmentRect(2).right + 2, 2},
                 {seg->segmentRect(2).right + 3, -1},
                 {12, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(seg->indexAt(c.x), c.index);
    }
    EXPECT_TRUE(root.dispatch(press(r0.right + 1.5f, 38, 3)));  // y and button do not matter
    root.dispatch(release(r0.right + 1.5f, 38, 3));
    EXPECT_EQ(seg->selected, 0);
    EXPECT_EQ(reported, std::vector<int>{0});
}

TEST_F(SegmentedTest, ClickingTheSelectedSegmentReportsItAgain) {
    const Rect r1 = seg->segmentRect(1);
    for (int i = 0; i < 2; ++i) {
        root.dispatch(press(r1.centerX(), 25));
        root.dispatch(release(r1.centerX(), 25));
    }
    EXPECT_EQ(seg->selected, 1);
    EXPECT_EQ(reported, (std::vector<int>{1, 1}));
}

TEST_F(SegmentedTest, WithoutLabelsItRefusesClicksAndPaintsOnlyItsTrack) {
    seg->labels.clear();
    EXPECT_FALSE(root.dispatch(press(20, 25)));
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(seg->indexAt(20), -1);
    EXPECT_EQ(pixelAt(20, 25), premultiplied(theme::colors().raised));
}

TEST_F(SegmentedTest, TheSelectedSegmentSitsOnTheControlColour) {
    seg->selected = 2;
    const Rect r2 = seg->segmentRect(2), r0 = seg->segmentRect(0);
    EXPECT_EQ(pixelAt(r2.left + 4, r2.centerY()), premultiplied(theme::colors().control));
    EXPECT_EQ(pixelAt(r0.left + 4, r0.centerY()), premultiplied(theme::colors().raised));
}

TEST_F(SegmentedTest, AChangeHandlerMayDeleteTheControl) {
    Widget* parent = root.content();
    Segmented* self = seg;
    seg->onChange = [parent, self, this](int i) {
        parent->release(self);
        reported.push_back(i);
    };
    EXPECT_TRUE(root.dispatch(press(seg->segmentRect(1).centerX(), 25)));
    EXPECT_EQ(reported, std::vector<int>{1});
    EXPECT_FALSE(root.dispatch(release(30, 25)));  // the capture went with the control
}

}  // namespace
}  // namespace oxle::ui
