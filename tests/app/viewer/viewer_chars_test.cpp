/*
 * Tests picking characters of a text layer in the viewer, from the range helpers up to the painted
 * highlight. Ranges are half-open pairs of byte offsets, so a multibyte character spans several
 * offsets. The fixture turns the character mode on for one text layer. Clicks, drags and keys then
 * change app->charSelection, which holds the layer and its ranges, with layer 0 when the mode is
 * off, while viewer->charAnchor keeps the piece that Shift clicks and drags extend from. A focus
 * set directly on app reaches this state at the next paint, so tests repaint before they check it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/rows/char_ranges.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene.h"
#include "render/text/font_library.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

using platform::Key;
using platform::kModCommand;
using platform::kModShift;
using Range = std::pair<std::int64_t, std::int64_t>;

TEST(CharRanges, TidyingSortsDropsEmptiesAndMerges) {
    struct Case {
        const char* what;
        CharRanges in;
        CharRanges want;
    };
    // A range whose end is not above its start counts as empty, so the reversed {5, 2} is dropped
    // like {3, 3}. Touching ranges merge because the end is exclusive: {0, 4} and {4, 6} leave no
    // character between them.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"empty ranges", {{0, 0}, {3, 3}, {5, 2}}, {}},
        {"sorted", {{6, 8}, {0, 2}}, {{0, 2}, {6, 8}}},
        {"overlapping", {{0, 4}, {2, 6}}, {{0, 6}}},
        {"touching", {{4, 6}, {0, 4}}, {{0, 6}}},
        {"inside", {{0, 10}, {2, 3}, {12, 13}}, {{0, 10}, {12, 13}}},
        {"empty between", {{0, 2}, {2, 2}, {3, 5}}, {{0, 2}, {3, 5}}},
    };
    // Each case is copied because tidyRanges works in place and the table is const.
    for (Case c : cases) {
        tidyRanges(c.in);
        EXPECT_EQ(c.in, c.want) << c.what;
    }
}

TEST(CharRanges, SteppingSkipsContinuationBytesAndClassesBlanks) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC b";  // a, e acute, euro sign, space, b
    // The characters start at bytes 0, 1, 3, 6 and 7, and the length is 8. A step from 1 therefore
    // lands on 3, past the second byte of the e acute. Offsets at or beyond the end give 8, and
    // stepping back from 0 stays at 0.
    EXPECT_EQ(nextChar(text, 0), 1);
    EXPECT_EQ(nextChar(text, 1), 3);
    EXPECT_EQ(nextChar(text, 3), 6);
    EXPECT_EQ(nextChar(text, 8), 8);
    EXPECT_EQ(nextChar(text, 20), 8);
    EXPECT_EQ(prevChar(text, 6), 3);
    EXPECT_EQ(prevChar(text, 3), 1);
    EXPECT_EQ(prevChar(text, 0), 0);
    // Class 1 is blank and 0 is everything else, including the position past the end.
    EXPECT_EQ(charClass(text, 6), 1);
    EXPECT_EQ(charClass(text, 1), 0) << "multibyte characters are word characters";
    EXPECT_EQ(charClass(text, 8), 0) << "past the end";
    EXPECT_EQ(charClass("\t\n", 0), 1);
    EXPECT_EQ(charClass("\t\n", 1), 1);
}

constexpr float kCharsWidth = 640;
constexpr float kCharsHeight = 400;

// A three-line text layer below the top card, another text layer and a path layer, the text focused on its
// character style with the mode on.
class ViewerCharsTest : public kit::PanelKit {
protected:
    // Byte offsets used throughout: "ab" 0 to 1, spaces 2 and 3, "cd" 4 to 5, line break 6, spaces
    // 7 and 8, "xy" 9 to 10, line break 11, "last" 12 to 15. The end is 16.
    static constexpr const char* kText = "ab  cd\n  xy\nlast";

    void SetUp() override {
        PanelKit::SetUp();
        viewer = mount(std::make_unique<ViewerPanel>(*app), kCharsWidth, kCharsHeight);
        comp = app->createComp("Chars", 320, 180, core::FrameRate{30, 1}, kit::fixtureSeconds(2),
                               core::Color{0, 0, 0, 1}, 2, false);
        app->openComp(comp, false, core::Time{});
        core::Path path;
        path.v = {{20, 150, 0, 0, 0, 0}, {60, 170, 0, 0, 0, 0}};
        shape = app->addPathLayer(comp, "Path", path, 0);
        other = app->addTextLayer(comp, "Other", "Second", 20, 0);
        app->setValue({comp, other, {}, "transform.position"}, core::Vec2{250, 150}, core::Time{});
        text = app->addTextLayer(comp, "Words", kText, 30, 0);
        app->setValue({comp, text, {}, "transform.position"}, core::Vec2{120, 120}, core::Time{});
        // Building the scene is not part of any test, so the undo list starts empty and later
        // checks see only what the test itself did.
        app->undoSteps.clear();
        // With no fit pending, the zoom and pan set next are the ones the tests work with.
        viewer->fitPending = false;
        viewer->zoom = 1;
        viewer->pan = {100, 40};
        startMode(text);
    }

    // Focuses the layer's character style and clicks the style tab. The repaint between them is
    // needed because the tab's rectangle must be there to click. The tab is a toggle, so calling
    // this with the mode already on for the layer would turn it off. A failed ASSERT leaves only
    // this helper, not the test that called it.
    void startMode(core::ObjectId layer) {
        app->selectLayer(layer, false, false);
        app->setFocus(layer, AppState::ViewerFocus::CharStyle, {});
        repaint();
        ASSERT_FALSE(viewer->styleTabRect.isEmpty());
        click(viewer->styleTabRect.centerX(), viewer->styleTabRect.centerY());
        ASSERT_EQ(app->charSelection.layer, layer.value);
    }

    // The middle of the character at the offset in the view.
    ui::Point at(std::int64_t offset) const {
        core::Mat3 m;
        core::SceneLayer copy;
        EXPECT_TRUE(viewer->layerToView(text, m, &copy));
        // Caret stops pair a byte offset with an x position, and a character lies between its own
        // stop and the next. A line's last stop has no right neighbour, so it is never taken for a
        // character: asking for a line's end fails the test.
        for (const render::CaretLine& line : render::FontLibrary::get().carets(copy.text->style)) {
            for (std::size_t i = 0; i + 1 < line.stops.size(); ++i) {
                if (static_cast<std::int64_t>(line.stops[i].first) != offset) continue;
                const double x = (line.stops[i].second + line.stops[i + 1].second) / 2;
                const double y = line.baseline - line.ascent / 2;
                // Caret positions count from the first baseline at the text's own left edge.
                // Adding the origin and the ascent turns them into layer coordinates, which the
                // matrix maps to the view.
                const core::Vec2 v = m.map({x + copy.origin.x, y + copy.origin.y + copy.text->ascent});
                return {static_cast<float>(v.x), static_cast<float>(v.y)};
            }
        }
        ADD_FAILURE() << "no character at " << offset;
        return {};
    }
    const CharRanges& ranges() const { return app->charSelection.ranges; }

    ViewerPanel* viewer = nullptr;
    core::ObjectId comp, text, other, shape;
};

TEST_F(ViewerCharsTest, ClicksPickCharactersWordsAndLines) {
    struct Case {
        const char* what;
        std::int64_t offset;
        int clicks;
        Range want;
    };
    // The double click at 8 takes the blanks 7 and 8 but stops at the line break at 6. The triple
    // click at 9 takes {7, 11}, which leaves out the break at 11.
    const std::vector<Case> cases = {
        {"a character", 4, 1, {4, 5}},
        {"a word", 5, 2, {4, 6}},
        {"a word at the start", 0, 2, {0, 2}},
        {"the blanks, not across the line break", 8, 2, {7, 9}},
        {"a run of spaces", 2, 2, {2, 4}},
        {"a line", 9, 3, {7, 11}},
        {"the last line runs to the end", 13, 3, {12, 16}},
    };
    // The cases run on one viewer without a reset, so each also shows that a plain click replaces
    // the earlier ranges and anchor.
    for (const Case& c : cases) {
        const ui::Point p = at(c.offset);
        click(p.x, p.y, c.clicks);
        EXPECT_EQ(ranges(), (CharRanges{c.want})) << c.what;
        EXPECT_EQ(viewer->charAnchor, c.want) << c.what;
    }
}

TEST_F(ViewerCharsTest, ShiftExtendsFromTheAnchorAndCommandAddsRanges) {
    const ui::Point b = at(1), d = at(5), x = at(9);
    click(b.x, b.y, 1, kModShift);  // no range yet: a plain click that sets the anchor
    EXPECT_EQ(ranges(), (CharRanges{{1, 2}}));
    // The new range joins the anchor {1, 2} with the clicked {5, 6}. The anchor itself stays, so a
    // further Shift click would again start from 1.
    click(d.x, d.y, 1, kModShift);
    EXPECT_EQ(ranges(), (CharRanges{{1, 6}}));
    EXPECT_EQ(viewer->charAnchor, (Range{1, 2}));

    click(x.x, x.y, 1, kModCommand);
    EXPECT_EQ(ranges(), (CharRanges{{1, 6}, {9, 10}}));
    const ui::Point y = at(10);
    // This adds {10, 11}, which touches {9, 10}.
    click(y.x, y.y, 1, kModCommand);
    EXPECT_EQ(ranges(), (CharRanges{{1, 6}, {9, 11}})) << "touching ranges merge";
    click(y.x, y.y, 2, kModCommand);
    EXPECT_EQ(ranges(), (CharRanges{{1, 6}, {9, 11}})) << "the overlapping word merges";

    // A plain click starts over; a drag runs from the anchor to the pointer.
    press(b.x, b.y);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragCharacters);
    move(d.x, d.y);
    EXPECT_EQ(ranges(), (CharRanges{{1, 6}}));
    release(d.x, d.y);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);
    // An adding drag replaces only the range it started.
    press(x.x, x.y, 1, kModCommand);
    move(y.x, y.y, kModCommand);
    release(y.x, y.y);
    EXPECT_EQ(ranges(), (CharRanges{{1, 6}, {9, 11}}));
    EXPECT_TRUE(app->undoSteps.empty()) << "selecting changes nothing in the project";
}

TEST_F(ViewerCharsTest, PressesOutsideTheTextClearOrLeave) {
    const ui::Point a = at(0);
    click(a.x, a.y);
    ASSERT_FALSE(ranges().empty());
    // Empty picture clears the ranges and keeps the mode.
    const core::Vec2 empty = viewer->compToView().map({20, 100});
    click(static_cast<float>(empty.x), static_cast<float>(empty.y));
    EXPECT_TRUE(ranges().empty());
    EXPECT_EQ(app->charSelection.layer, text.value);
    // Another text layer is selected alone and keeps the mode.
    core::Mat3 m;
    core::SceneLayer copy;
    ASSERT_TRUE(viewer->layerToView(other, m, &copy));
    const core::Vec2 middle = m.map({copy.origin.x + copy.size.x / 2, copy.origin.y + copy.size.y / 2});
    click(static_cast<float>(middle.x), static_cast<float>(middle.y));
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{other});
    EXPECT_EQ(app->charSelection.layer, other.value);
    EXPECT_TRUE(ranges().empty());
}

TEST_F(ViewerCharsTest, AnEmptyTextSelectsNothing) {
    // The point is taken while the text still has characters, since at() finds nothing in an empty
    // one.
    const ui::Point a = at(0);
    app->setValue({comp, text, {}, "text.source"}, std::string(), core::Time{});
    repaint();
    EXPECT_EQ(viewer->charAt(text, a), (Range{0, 0}));
    core::Mat3 m;
    core::SceneLayer copy;
    ASSERT_TRUE(viewer->layerToView(text, m, &copy));
    const core::Vec2 origin = m.map(copy.origin);
    click(static_cast<float>(origin.x), static_cast<float>(origin.y));
    EXPECT_TRUE(ranges().empty());
    EXPECT_EQ(app->charSelection.layer, text.value);
}

TEST_F(ViewerCharsTest, TheTextMarginIsEightViewPixels) {
    // At zoom 2 a margin measured in layer units would reach 16 view pixels, so the two checks
    // around 8 tell the units apart.
    viewer->zoom = 2;
    repaint();
    core::Mat3 m;
    core::SceneLayer copy;
    ASSERT_TRUE(viewer->layerToView(text, m, &copy));
    const core::Vec2 right = m.map({copy.origin.x + copy.size.x, copy.origin.y + copy.size.y / 2});
    const auto y = static_cast<float>(right.y);
    EXPECT_TRUE(viewer->overText(text, {static_cast<float>(right.x) + 7.99f, y}));
    EXPECT_FALSE(viewer->overText(text, {static_cast<float>(right.x) + 8.05f, y}));
    EXPECT_FALSE(viewer->overText(shape, {static_cast<float>(right.x), y})) << "not a text layer";
    EXPECT_FALSE(viewer->overText(core::ObjectId{9999}, {0, 0}));
}

TEST_F(ViewerCharsTest, KeysSelectAllClearAndLeave) {
    // Six bytes for five characters, because the e acute takes two.
    app->setValue({comp, text, {}, "text.source"}, std::string("h\xC3\xA9llo"), core::Time{});
    EXPECT_TRUE(key(Key::A, kModCommand));
    EXPECT_EQ(ranges(), (CharRanges{{0, 6}})) << "the whole byte length";
    // The key is consumed although the text stays, so it cannot go on to delete something else.
    EXPECT_TRUE(key(Key::Delete));
    EXPECT_EQ(core::propertyValue(app->project, {comp, text, {}, "text.source"}, app->time()),
              core::Value{std::string("h\xC3\xA9llo")})
        << "Delete deletes nothing";
    EXPECT_TRUE(key(Key::Escape));
    EXPECT_TRUE(ranges().empty());
    EXPECT_EQ(app->charSelection.layer, text.value) << "the first Escape clears";
    EXPECT_TRUE(key(Key::Escape));
    EXPECT_EQ(app->charSelection.layer, 0u) << "the second leaves the mode";
}

TEST_F(ViewerCharsTest, ThePaintUpkeepFollowsTheFocusedLayer) {
    const ui::Point a = at(0);
    click(a.x, a.y);
    app->selectLayer(other, false, false);
    app->setFocus(other, AppState::ViewerFocus::CharStyle, {});
    repaint();
    EXPECT_EQ(app->charSelection.layer, other.value) << "another text layer keeps the mode";
    EXPECT_TRUE(ranges().empty());
    app->selectLayer(shape, false, false);
    // Selecting alone does not touch the mode; it still names the previous layer until the paint
    // below.
    EXPECT_EQ(app->charSelection.layer, other.value);
    repaint();
    EXPECT_EQ(app->charSelection.layer, 0u) << "a shape ends the mode at the next paint";
}

TEST_F(ViewerCharsTest, TheSelectionIsPaintedPerLineAndAtLeastTwoUnitsPastALineEnd) {
    // Sets the ranges directly, without tidying, and paints the highlight alone on a fresh canvas.
    // A nonzero alpha can then come only from the highlight.
    const auto painted = [&](CharRanges r) {
        app->charSelection.ranges = std::move(r);
        auto surface = std::make_unique<ui::Canvas>(static_cast<int>(kCharsWidth), static_cast<int>(kCharsHeight));
        ui::Painter painter(*surface);
        viewer->paintCharSelection(painter);
        return surface;
    };
    const auto alpha = [](const std::unique_ptr<ui::Canvas>& surface, ui::Point p) {
        return surface->pixel(static_cast<int>(p.x), static_cast<int>(p.y)) >> 24;
    };
    const auto one = painted({{4, 6}});
    EXPECT_GT(alpha(one, at(4)), 0u);
    EXPECT_EQ(alpha(one, at(0)), 0u);
    EXPECT_EQ(alpha(one, at(8)), 0u);

    const auto nothing = painted({{4, 4}});
    EXPECT_EQ(alpha(nothing, at(4)), 0u) << "a zero-width range inside a line";

    // From the end of the first line into the second: a sliver at the line
    // end, then the second line up to the character.
    const auto across = painted({{6, 9}});
    core::Mat3 m;
    core::SceneLayer copy;
    ASSERT_TRUE(viewer->layerToView(text, m, &copy));
    const render::CaretLine first = render::FontLibrary::get().carets(copy.text->style).front();
    const double y = first.baseline - first.ascent / 2 + copy.origin.y + copy.text->ascent;
    // One unit past the line's last stop falls inside the sliver of at least two units.
    const core::Vec2 end = m.map({first.stops.back().second + copy.origin.x + 1, y});
    EXPECT_GT(alpha(across, {static_cast<float>(end.x), static_cast<float>(end.y)}), 0u);
    EXPECT_GT(alpha(across, at(7)), 0u);
    EXPECT_EQ(alpha(across, at(9)), 0u);
}

TEST_F(ViewerCharsTest, ADoubleClickOnATextLayerOutsideTheModeStartsTyping) {
    // The fixture left the mode on, so this click on the tab turns it off.
    click(viewer->styleTabRect.centerX(), viewer->styleTabRect.centerY());
    ASSERT_EQ(app->charSelection.layer, 0u);
    core::ObjectId typed;
    app->textEditHook = [&](core::ObjectId layer) { typed = layer; };
    const ui::Point a = at(1);
    click(a.x, a.y, 2);
    EXPECT_EQ(typed, text);
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{text});
}

}  // namespace
}  // namespace oxle::app
