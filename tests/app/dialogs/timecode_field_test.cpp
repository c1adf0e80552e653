/*
 * Checks the arithmetic that splits a frame count into hours, minutes, seconds and frames and
 * joins them again, then drives one field with mouse, key and text events. The field holds a count
 * of frames, an active part and the digits typed so far. Digits wait until something such as Enter
 * or a separator commits them, while arrows and drags change the active part directly. Changes
 * made by input reach the callback, which records them in the fixture, so the tests can tell a
 * changed count from a reported one.
 */
#include "app/dialogs/timecode_field.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/root.h"
#include "ui/theme.h"
#include "ui/widget_probe.h"

namespace oxle::app {
namespace {

using platform::Key;
using platform::kModCommand;
using platform::kModShift;

using Parts = std::array<std::int64_t, 4>;

// Rates are rounded to whole frames per second before counting: 30000/1001 counts as 30, so 1800
// frames are one minute flat, and 24 * 61 frames at 24000/1001 are 1 minute and 1 second. A
// negative count splits into zeros.
TEST(TimecodeSplitTest, CountsWithTheNominalWholeRate) {
    struct Case {
        core::FrameRate rate;
        std::int64_t frames;
        Parts parts;
    };
    const std::vector<Case> cases{
        {{30, 1}, 150, {0, 0, 5, 0}},      {{30, 1}, 1, {0, 0, 0, 1}},
        {{30, 1}, 108000, {1, 0, 0, 0}},   {{30000, 1001}, 1800, {0, 1, 0, 0}},
        {{24000, 1001}, 24 * 61, {0, 1, 1, 0}}, {{30, 1}, -5, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitTimecode(c.frames, nominalRate(c.rate)), c.parts) << c.frames;
    }
    EXPECT_EQ(nominalRate({60000, 1001}), 60);
    // One frame in five seconds would round to 0; the rate is kept at 1 or more, so splitting can
    // divide by it.
    EXPECT_EQ(nominalRate({1, 5}), 1);
    // Parts join arithmetically, whatever their range, and at least 1.
    EXPECT_EQ(joinTimecode({0, 0, 61, 2}, 30), 61 * 30 + 2);
    // Minus one minute joins to -1800 frames, which is raised to 1.
    EXPECT_EQ(joinTimecode({0, -1, 0, 0}, 30), 1);
}

// One field in a headless root, 240 wide, its changes recorded.
class TimecodeFieldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    }
    void SetUp() override {
        root.setContent(std::make_unique<ui::Widget>());
        root.setSize(400, 200);
        root.content()->setBounds({0, 0, 400, 200});
        // The content widget owns the field. It starts at 150 frames, which is 5 seconds at 30 per
        // second.
        field = root.content()->add<TimecodeField>(core::FrameRate{30, 1}, 150,
                                                   [this](std::int64_t n) { changes.push_back(n); });
        // From 20 to 52 in height, so the 36 used by the mouse helpers is the middle of the field.
        field->setBounds({20, 20, 260, 52});
    }

    // Splits with the field's own rate, so the result stays right after set() has changed it.
    Parts parts() const { return splitTimecode(field->count, nominalRate(field->rate)); }
    float centre(int part) const { return field->partRect(part).centerX(); }
    void click(int part) {
        root.dispatch(ui::test::press(centre(part), 36));
        root.dispatch(ui::test::release(centre(part), 36));
    }
    // Tells whether the event was handled, as key() does.
    bool type(const std::string& text) { return root.dispatch(ui::test::text(text)); }
    bool key(Key k, std::uint32_t mods = 0) {
        platform::Event e = ui::test::key(k);
        e.mods = mods;
        return root.dispatch(e);
    }
    void drag(int part, float dx, std::uint32_t mods = 0) {
        // Taken once, before the press, and the whole distance goes into a single move. The
        // modifiers travel with that move, not with the press.
        const float x = centre(part);
        root.dispatch(ui::test::press(x, 36));
        platform::Event move = ui::test::moveTo(x + dx, 36);
        move.mods = mods;
        root.dispatch(move);
        root.dispatch(ui::test::release(x + dx, 36));
    }

    // The colour in part i's rectangle furthest from the field's fill.
    std::uint32_t strongestInk(int i) {
        // As large as the root and painted at scale 1, so the coordinates of partRect are also
        // those of the pixels.
        ui::Canvas canvas(400, 200);
        root.paint(canvas.context(), 1);
        const ui::Rect r = field->partRect(i);
        std::uint32_t best = 0;
        // Below any real distance, so the first pixel is taken even if it has the colour of the
        // fill.
        int bestDistance = -1;
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
                const std::uint32_t ink = canvas.pixel(x, y);
                const int distance = inkDistance(ink, ui::theme::colors().raised);
                // The edges of the digits blend into the fill, so the furthest colour is the one
                // closest to the pure text colour.
                if (distance > bestDistance) {
                    best = ink;
                    bestDistance = distance;
                }
            }
        }
        return best;
    }
    static int inkDistance(std::uint32_t a, std::uint32_t b) {
        int sum = 0;
        // Adds up the differences of the three low bytes and leaves out the top one. Black against
        // white gives 3 * 255 = 765.
        for (int shift = 0; shift < 24; shift += 8) {
            sum += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        }
        return sum;
    }

    ui::Root root;
    TimecodeField* field = nullptr;
    std::vector<std::int64_t> changes;
};

TEST_F(TimecodeFieldTest, PartsAndHitAreas) {
    EXPECT_EQ(field->partRect(1).left, 20 + 8 + 56);
    EXPECT_EQ(field->partRect(1).right, 20 + 8 + 56 + 46);
    EXPECT_EQ(field->partRect(1).top, 24);
    EXPECT_EQ(field->partRect(1).bottom, 48);
    // Positions left or right of the field go to the first or last part: 500 is even outside the
    // root.
    EXPECT_EQ(field->partAt(0), 0);
    EXPECT_EQ(field->partAt(centre(2) + 1), 2);
    EXPECT_EQ(field->partAt(500), 3);
    // Halfway between two centres the lower part wins.
    EXPECT_EQ(field->partAt((centre(1) + centre(2)) / 2), 1);
}

TEST_F(TimecodeFieldTest, TypedDigitsCommitIntoTheActivePart) {
    click(2);
    EXPECT_TRUE(field->focused());
    EXPECT_TRUE(type("75"));
    EXPECT_EQ(field->count, 150);  // nothing changes while typing
    // The preview shows what a commit would give: 75 seconds, 2250 frames, which split into 1
    // minute 15 once committed.
    EXPECT_EQ(field->preview(), 75 * 30);
    EXPECT_TRUE(key(Key::Enter));
    EXPECT_EQ(parts(), (Parts{0, 1, 15, 0}));
    EXPECT_EQ(changes, std::vector<std::int64_t>{75 * 30});
    // Enter also gives the focus away, unlike Escape further down.
    EXPECT_FALSE(field->focused());

    click(1);
    type("123456");
    // The sixth digit is dropped.
    EXPECT_EQ(field->typed, "12345");
    key(Key::Escape);  // drops the digits, keeps the focus
    EXPECT_TRUE(field->typed.empty());
    EXPECT_TRUE(field->focused());
    EXPECT_EQ(field->count, 75 * 30);

    // Backspace with nothing typed sets the part to 0 once committed.
    click(2);
    key(Key::Backspace);
    key(Key::Enter);
    EXPECT_EQ(parts(), (Parts{0, 1, 0, 0}));

    // A separator commits and moves on; the frames part stays the last.
    click(2);
    // The colon commits 3 into the seconds and moves to the frames; the full stop commits 7 there,
    // with no further part to go to.
    type("3:7.");
    EXPECT_EQ(parts(), (Parts{0, 1, 3, 7}));
    EXPECT_EQ(field->part, 3);
}

TEST_F(TimecodeFieldTest, TheCountStaysAtLeastOneFrame) {
    field->set({30, 1}, 1);
    for (int part = 0; part < 4; ++part) {
        click(part);
        type("0");
        key(Key::Enter);
        // The only part that is not 0 is the frame. Zeroing it would give a count of 0, which is
        // raised to 1 again, so no part brings a change to report.
        EXPECT_EQ(field->count, 1) << part;
    }
    EXPECT_TRUE(changes.empty());
}

TEST_F(TimecodeFieldTest, SetNeverReports) {
    field->set({25, 1}, 0);
    // set() applies the same lower limit as typing.
    EXPECT_EQ(field->count, 1);
    field->set({25, 1}, 500);
    EXPECT_EQ(field->rate, (core::FrameRate{25, 1}));
    EXPECT_TRUE(changes.empty());
    // 500 frames at 25 per second are 20 seconds already; 21 seconds make the 525 reported below.
    field->setPart(2, 20);  // unchanged: no report
    EXPECT_TRUE(changes.empty());
    field->setPart(2, 21);
    EXPECT_EQ(changes, std::vector<std::int64_t>{525});
}

TEST_F(TimecodeFieldTest, ArrowsAndTabMoveAndStep) {
    click(3);
    key(Key::Left);
    EXPECT_EQ(field->part, 2);
    key(Key::Up);
    EXPECT_EQ(parts(), (Parts{0, 0, 6, 0}));
    // Shift makes a step of ten.
    key(Key::Down, kModShift);
    EXPECT_EQ(field->count, 1);  // 6 - 10 seconds joins below zero
    key(Key::Tab, kModShift);
    EXPECT_EQ(field->part, 1);
    // From the minutes, two Tabs reach the frames and the other three have no effect.
    for (int i = 0; i < 5; ++i) key(Key::Tab);
    EXPECT_EQ(field->part, 3);
}

TEST_F(TimecodeFieldTest, CommandKeysAreLeftToTheApplication) {
    click(2);
    type("4");
    const Key letterA = Key::A;
    // onKey is called directly to see its answer. With the command modifier the key is refused and
    // left to others; without it the field takes the letter, though it adds nothing to the digits.
    EXPECT_FALSE(field->onKey({letterA, kModCommand, false}));
    EXPECT_TRUE(field->onKey({letterA, 0, false}));
    EXPECT_EQ(field->typed, "4");
}

TEST_F(TimecodeFieldTest, DragsStepEightPixelsPerUnit) {
    // 80 pixels are 10 steps, so 5 seconds become 15. With Shift each step counts ten, and 105
    // seconds split into 1:45.
    drag(2, 80);
    EXPECT_EQ(parts(), (Parts{0, 0, 15, 0}));
    field->set({30, 1}, 150);
    drag(2, 80, kModShift);
    EXPECT_EQ(parts(), (Parts{0, 1, 45, 0}));
    field->set({30, 1}, 150);
    // 25 steps down from 5 seconds would be -20 seconds, so the count stops at 1.
    drag(2, -200);
    EXPECT_EQ(field->count, 1);
    EXPECT_FALSE(field->dragging);

    // A press that moves 2 px is no drag; the part under it becomes active.
    field->set({30, 1}, 150);
    changes.clear();
    drag(1, 2);
    EXPECT_EQ(field->count, 150);
    EXPECT_EQ(field->part, 1);
    EXPECT_TRUE(changes.empty());
}

TEST_F(TimecodeFieldTest, DisabledTakesNoInput) {
    click(2);
    type("9");
    field->setEnabled(false);  // commits and gives the focus away
    EXPECT_EQ(parts(), (Parts{0, 0, 9, 0}));
    EXPECT_FALSE(field->focused());
    EXPECT_FALSE(field->acceptsMouse());
    EXPECT_EQ(root.content()->hitTest({centre(2), 36}), nullptr);
    // The handlers are called directly, as the hit test above no longer leads a press to the
    // field. They must refuse on their own and leave the active part at 2.
    EXPECT_FALSE(field->onMouseDown({centre(1), 36}));
    EXPECT_FALSE(field->onKey({Key::Up, 0, false}));
    EXPECT_FALSE(field->onText("5"));
    EXPECT_TRUE(field->typed.empty());
    EXPECT_EQ(field->part, 2);

    // Its digits are drawn in the disabled text colour.
    const ui::theme::Colors& colors = ui::theme::colors();
    // Compares distances rather than exact colours, because blending may keep the digits from
    // reaching the pure colour.
    EXPECT_LT(inkDistance(strongestInk(2), colors.textDisabled), inkDistance(strongestInk(2), colors.text));
    field->setEnabled(true);
    EXPECT_LT(inkDistance(strongestInk(2), colors.text), inkDistance(strongestInk(2), colors.textDisabled));
    click(0);
    EXPECT_TRUE(field->focused());
    // The active part with the focus shows the text cursor, and another part shows that it can be
    // dragged.
    EXPECT_EQ(field->cursorAt({centre(0), 36}), platform::Cursor::Text);
    EXPECT_EQ(field->cursorAt({centre(3), 36}), platform::Cursor::ResizeHorizontal);
}

}  // namespace
}  // namespace oxle::app
