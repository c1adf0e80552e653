// Extension panels: the element tree with its keys, the layout of rows,
// columns and groups, scrolling, renders that fail, text fields, hit tests,
// painting of small fixtures checked on pixels, the prop readers, and
// pictures with their cache.
#include "app/scripting/script_panel.h"
#include "app/scripting/script_panel_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app/app_state_fixture.h"
#include "media/image.h"
#include "media/still_image.h"
#include "script/api/api.h"
#include "script/run/context.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

using nlohmann::json;
using Node = ScriptPanel::Node;
using ui::Rect;
namespace fs = std::filesystem;

// The main file of every fixture: the tree is whatever the test last put in `tree`.
constexpr const char* kMain = "globalThis.tree = null;\noxle.ui.panel(() => tree);\n";

// Tests call make first, since it sets dir and panel, then show for each tree, and afterwards read
// the panel's nodes, fields and scroll values directly.
class ScriptPanelLayoutTest : public test::AppStateTest {
protected:
    // Fonts have to be loaded before any panel measures or draws text. The appearance is fixed to
    // Dark because the tests compare painted pixels with the theme's current colours.
    void SetUp() override {
        AppStateTest::SetUp();
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
        ui::theme::setAppearance("Dark");
        ScriptPanel::developerMode = false;
    }
    // developerMode is static, so a value set by one test would carry over into the next. It is
    // reset on both sides of each test.
    void TearDown() override {
        ScriptPanel::developerMode = false;
        AppStateTest::TearDown();
    }

    // A panel over an extension folder holding kMain (or `main`), laid out in `bounds`.
    ScriptPanel& make(const Rect& bounds, std::vector<std::string> permissions = {}, const std::string& main = kMain) {
        // The counter gives each call its own folder, ext-1, ext-2 and so on, so a second make in
        // one test leaves the first extension's files as they were.
        dir = folder("ext-" + std::to_string(++made));
        // The script must be on disk before the panel is built. main.js has already run when make
        // returns: TheErrorCardNamesTheFailure reads the failure straight after it.
        write(dir / "main.js", main);
        ExtensionManifest manifest;
        manifest.id = "test.panel";
        manifest.name = "Test Panel";
        manifest.dir = dir.string() + "/";
        manifest.permissions = std::move(permissions);
        // A second make destroys the previous panel here if owned still holds it, so references to
        // that panel or its nodes must not be used afterwards.
        owned = std::make_unique<ScriptPanel>(*app, manifest);
        panel = owned.get();
        panel->setBounds(bounds);
        return *panel;
    }

    // Puts the tree in the script, renders and lays out.
    void show(const json& tree) {
        // JSON text is also a valid script expression, so the dump can be assigned as it is.
        // Functions can't pass through JSON, which is why a tree with callbacks has to be set with
        // eval instead.
        const script::Result set = panel->context->eval("tree = " + tree.dump() + ";", "test.js", 10);
        // A failed ASSERT leaves only show, not the test that called it, so the checks that follow
        // would then run against the earlier tree.
        ASSERT_TRUE(set.ok) << set.error;
        panel->render();
        panel->layout();
    }

    // Looks a node up by its full path key, such as "r/1/0". A missing key is reported as a
    // failure, and an empty static node is returned so that the test can carry on without a null
    // reference.
    Node& node(const std::string& key) {
        Node* found = ScriptPanel::find(panel->root, key);
        EXPECT_NE(found, nullptr) << key;
        static Node none;
        return found ? *found : none;
    }

    // The panel painted onto a transparent canvas of its bounds' size.
    std::uint32_t paintedPixel(ui::Canvas& canvas, int x, int y) {
        // Paints the whole panel on each call and then reads one pixel. Tests use it for the first
        // pixel and canvas.pixel for the others, because a second paint onto the same canvas would
        // blend translucent colours twice.
        ui::Painter painter(canvas);
        panel->paint(painter);
        return canvas.pixel(x, y);
    }

    // The children must already be a json array here. A braced list goes to the overload below,
    // which builds the array explicitly.
    static json column(json children, json props = json::object()) {
        return {{"type", "column"}, {"props", std::move(props)}, {"children", std::move(children)}};
    }
    // A braced list of one element stays a list of one (a json built from
    // one braced element may be that element itself).
    static json column(std::initializer_list<json> children, json props = json::object()) {
        return column(json(json::array_t(children)), std::move(props));
    }
    static json element(const std::string& type, json props = json::object()) {
        return {{"type", type}, {"props", std::move(props)}};
    }

    fs::path dir;
    std::unique_ptr<ScriptPanel> owned;  // unless a root took it
    // Still points to the panel after a test has moved owned into a ui::Root, and is valid for as
    // long as that root lives.
    ScriptPanel* panel = nullptr;
    int made = 0;
};

// A key is the parent's key, a slash, and either the key prop or the child's index, starting from
// "r" at the root. A prop that isn't a string is turned into text: 7 gives "r/7", and an explicit
// null gives "r/null" rather than falling back to the index.
TEST_F(ScriptPanelLayoutTest, KeysFollowTheKeyPropOrTheIndex) {
    make({0, 0, 300, 200});
    show(column({element("label", {{"key", "a"}, {"text", "A"}}), element("label", {{"key", "b"}, {"text", "B"}})}));
    EXPECT_EQ(panel->root.children[0].key, "r/a");
    EXPECT_EQ(panel->root.children[1].key, "r/b");
    // With the two labels swapped, each key moves with its element, so "r/a" still finds the label
    // with text A although it is now second.
    show(column({element("label", {{"key", "b"}, {"text", "B"}}), element("label", {{"key", "a"}, {"text", "A"}})}));
    EXPECT_EQ(panel->root.children[0].key, "r/b");
    EXPECT_EQ(textOf(node("r/a").props, "text"), "A");
    show(column({element("label"), column({element("button")})}));
    EXPECT_EQ(panel->root.children[0].key, "r/0");
    EXPECT_EQ(panel->root.children[1].children[0].key, "r/1/0");
    show(column({element("label", {{"key", 7}}), element("label", {{"key", nullptr}})}));
    EXPECT_EQ(panel->root.children[0].key, "r/7");
    EXPECT_EQ(panel->root.children[1].key, "r/null");
}

// Fixed widths and gaps are taken off first and the rest is split by grow: 320 - 100 - 2 * 6
// leaves 208, and shares of 1 and 3 give 52 and 156.
TEST_F(ScriptPanelLayoutTest, RowsShareTheFreeWidthByGrow) {
    make({0, 0, 340, 200});  // content 320 wide
    show(column(
        {{{"type", "row"},
          {"props", {{"gap", 6}}},
          {"children",
           {element("button", {{"width", 100}}), element("slider", {{"grow", 1}}), element("slider", {{"grow", 3}})}}},
         {{"type", "row"}, {"children", {element("slider", {{"width", 0}}), element("slider", {{"width", 100}})}}}}));
    EXPECT_FLOAT_EQ(node("r/0/0").rect.width(), 100);
    EXPECT_FLOAT_EQ(node("r/0/1").rect.width(), 52);
    EXPECT_FLOAT_EQ(node("r/0/2").rect.width(), 156);
    EXPECT_FLOAT_EQ(node("r/0/2").rect.left, 10 + 100 + 6 + 52 + 6);
    // This row has no gap prop, so the 6 subtracted here is the default gap.
    EXPECT_FLOAT_EQ(node("r/1/0").rect.width(), 320 - 100 - 6);  // width 0 is flexible
}

TEST_F(ScriptPanelLayoutTest, ColumnsGrowGroupsCloseAndHeightsFollowTheType) {
    make({0, 0, 300, 300});  // view 280 high
    show(column({element("button"), element("slider", {{"grow", 1}}), element("number")}));
    // The growing slider takes what the two fixed heights of 26 and the two column gaps of 8 leave
    // of the 280, which is 212.
    EXPECT_FLOAT_EQ(node("r/1").rect.height(), 280 - 26 - 26 - 16);
    EXPECT_FLOAT_EQ(node("r/2").rect.height(), 26);

    // A closed group is only as tall as its header. Its descendants get empty rects at every
    // depth, here both the inner column and the text node.
    show(column({{{"type", "group"},
                  {"props", {{"title", "More"}, {"open", false}}},
                  {"children", json::array({column({element("text", {{"value", "x"}})})})}},
                 element("label", {{"text", "Heading"}, {"font", "title"}}),
                 element("list", {{"rows", 3}}),
                 element("label", {{"text", "caption"}, {"font", "caption"}})}));
    EXPECT_FLOAT_EQ(node("r/0").rect.height(), 26);
    EXPECT_TRUE(node("r/0/0").rect.isEmpty());
    EXPECT_TRUE(node("r/0/0/0").rect.isEmpty());
    // The field's widget exists even while its group is closed. It is only hidden, so opening the
    // group needs a layout and no new render.
    ASSERT_EQ(panel->textFields.size(), 1u);
    EXPECT_FALSE(panel->textFields.begin()->second->visible);
    EXPECT_FLOAT_EQ(node("r/1").rect.height(), 24);
    EXPECT_FLOAT_EQ(node("r/2").rect.height(), 70);
    EXPECT_FLOAT_EQ(node("r/3").rect.height(), 16);

    // Opened by the user, the group shows its field below its header.
    panel->groupOpen["r/0"] = true;
    panel->layout();
    // The open group measures 56: the header of 26, the field of 26 and 4 more. The field also
    // starts 8 to the right of the content edge at 10.
    EXPECT_FLOAT_EQ(panel->measure(node("r/0"), 280), 26 + 26 + 4);
    EXPECT_TRUE(panel->textFields.begin()->second->visible);
    EXPECT_FLOAT_EQ(panel->textFields.begin()->second->bounds.left, 10 + 8);
}

// The content is 332 high in a view of 80, so scroll may run from 0 to 252. layout does the
// clamping, which is why each test value is written directly and followed by a layout.
TEST_F(ScriptPanelLayoutTest, ScrollingStopsAtTheContentsEnd) {
    make({0, 0, 200, 100});  // view 80 high
    json buttons = json::array();
    for (int i = 0; i < 10; ++i) buttons.push_back(element("button"));
    show(column(buttons));
    EXPECT_FLOAT_EQ(panel->contentHeight, 10 * 26 + 9 * 8);
    panel->scroll = 1000;
    panel->layout();
    EXPECT_FLOAT_EQ(panel->scroll, panel->contentHeight - 80);
    // At the far end the root's bottom edge meets the bottom of the view: 10 - 252 + 332 = 90.
    EXPECT_FLOAT_EQ(panel->root.rect.bottom, 90);

    // One button of 26 is shorter than the view, so content minus view would be -54. The limit
    // must not drop below 0, or the content would be pushed down.
    show(column({element("button")}));
    panel->scroll = 50;
    panel->layout();
    EXPECT_FLOAT_EQ(panel->scroll, 0);
    panel->scroll = -5;
    panel->layout();
    EXPECT_FLOAT_EQ(panel->scroll, 0);
}

// Focus belongs to the ui::Root, so the panel has to sit inside one here. The test keeps a raw
// pointer because the root takes over ownership.
TEST_F(ScriptPanelLayoutTest, AFocusedTextFieldKeepsWhatTheUserTyped) {
    ui::Root root;
    root.setSize(300, 200);
    make({0, 0, 300, 200});
    ScriptPanel* raw = panel;
    root.setContent(std::move(owned));
    show(column({element("text", {{"key", "name"}, {"value", "first"}, {"placeholder", "Name"}, {"label", "Name"}}),
                 element("text", {{"value", "other"}})}));
    ASSERT_EQ(raw->textFields.size(), 2u);
    ui::SearchField* field = raw->textFields.at("r/name");
    EXPECT_EQ(field->edit.text, "first");
    EXPECT_EQ(field->edit.caret, 5u);
    EXPECT_EQ(field->placeholder, "Name");
    // The label column is 38 percent of the content width, at most 110. Here 280 * 0.38 = 106.4 is
    // below the cap, so the field starts at 10 + 106.4 + 6 = 122.4.
    EXPECT_FLOAT_EQ(field->bounds.left, 10 + std::min(280 * 0.38f, 110.0f) + 6);

    root.setFocus(field);
    field->edit.text = "typed";
    // Both values change in this render. The focused field keeps "typed", as otherwise a render
    // during typing would overwrite the user's text, while the unfocused one takes "new". The
    // widget is matched by key, so the same pointer and its focus survive.
    show(column({element("text", {{"key", "name"}, {"value", "second"}}), element("text", {{"value", "new"}})}));
    EXPECT_EQ(raw->textFields.at("r/name"), field);
    EXPECT_EQ(field->edit.text, "typed");
    EXPECT_EQ(raw->textFields.at("r/1")->edit.text, "new");

    // A node that goes hands its field over to be deleted at the next paint.
    show(column({element("label")}));
    // Both fields leave the map at once but wait in dropWidgets until the next paint, so a pointer
    // to one stays usable between the render and that paint.
    EXPECT_TRUE(raw->textFields.empty());
    EXPECT_EQ(raw->dropWidgets.size(), 2u);
    ui::Canvas canvas(300, 200);
    ui::Painter painter(canvas);
    raw->paint(painter);
    EXPECT_TRUE(raw->dropWidgets.empty());
    EXPECT_TRUE(raw->children().empty());
}

// Calls the widget's handlers directly, as an edit or Escape would, and reads what reached the
// script through an array kept in it.
TEST_F(ScriptPanelLayoutTest, TextFieldsFireTheirNodesCallbacks) {
    make({0, 0, 300, 200});
    const std::string js =
        "globalThis.got = []; tree = {type: 'column', children: [{type: 'text', props: {key: 'q',"
        " onChange: (t) => { got.push('change ' + t); }, onCancel: () => { got.push('cancel'); }}}]};"
        "globalThis.gotText = () => got.join(',');";
    ASSERT_TRUE(panel->context->eval(js, "test.js", 10).ok);
    // render alone creates the text fields. No layout is needed, since the test never looks at
    // their bounds.
    panel->render();
    ASSERT_EQ(panel->textFields.size(), 1u);
    ui::SearchField* field = panel->textFields.at("r/q");
    field->onChange("ab");
    field->onEscape();
    std::string got;
    ASSERT_TRUE(panel->context->call("gotText", {}, &got, 10).ok);
    EXPECT_EQ(got, "change ab,cancel");

    // Once its node is gone the field's handlers do nothing.
    show(column({element("label")}));
    // The field is still allocated here because nothing has been painted since its node went.
    // Painting before this call would leave the pointer dangling.
    field->onChange("cd");
    ASSERT_TRUE(panel->context->call("gotText", {}, &got, 10).ok);
    EXPECT_EQ(got, "change ab,cancel");
    EXPECT_TRUE(panel->failure.empty()) << panel->failure;
}

TEST_F(ScriptPanelLayoutTest, AFailedRenderKeepsTheOldTree) {
    make({0, 0, 300, 200});
    show(column({element("button", {{"label", "Keep"}})}));
    // Replaces the script function that render gets its JSON from, so that the text itself can't
    // be parsed.
    ASSERT_TRUE(panel->context->eval("__oxle_ui_render = () => 'not json';", "test.js", 10).ok);
    panel->render();
    EXPECT_TRUE(panel->hasTree);
    EXPECT_EQ(textOf(node("r/0").props, "label"), "Keep");
    EXPECT_TRUE(panel->failure.starts_with("the panel's elements: ")) << panel->failure;
    // The message has to say more than the fixed prefix, so the parser's own detail must follow
    // it.
    EXPECT_GT(panel->failure.size(), std::string("the panel's elements: ").size());

    // This text is valid JSON but children is a number, so it fails later, while the tree is
    // built. The old tree has to survive that as well.
    ASSERT_TRUE(panel->context->eval("__oxle_ui_render = () => '{\"children\": 3}';", "test.js", 10).ok);
    // Without clearing, the message from the first failure would satisfy the check below even if
    // this render reported nothing.
    panel->failure.clear();
    panel->render();
    EXPECT_TRUE(panel->failure.starts_with("the panel's elements: ")) << panel->failure;
    EXPECT_EQ(textOf(node("r/0").props, "label"), "Keep");
}

TEST_F(ScriptPanelLayoutTest, TreesDeeperThan256LevelsAreRefused) {
    make({0, 0, 300, 200});
    // The innermost label is level 1 and each pass of the loop wraps one more column around it, so
    // nested(256) loops 255 times. 256 is the last depth accepted.
    const auto nested = [&](int levels) {
        const std::string js = "tree = {type: 'label'}; for (let i = 1; i < " + std::to_string(levels) +
                               "; ++i) tree = {type: 'column', children: [tree]};";
        ASSERT_TRUE(panel->context->eval(js, "test.js", 10).ok);
        panel->render();
        panel->layout();
    };
    nested(256);
    EXPECT_TRUE(panel->failure.empty()) << panel->failure;
    ASSERT_TRUE(panel->hasTree);
    // Puts a recognisable tree in place first, so that the refused one can be shown not to have
    // replaced it.
    show(column({element("button", {{"label", "Keep"}})}));
    nested(257);
    EXPECT_EQ(panel->failure, "the panel's elements: nested deeper than 256 levels");
    EXPECT_EQ(textOf(node("r/0").props, "label"), "Keep");
}

TEST_F(ScriptPanelLayoutTest, NodeAtAnswersInteractiveNodesAndGroupHeaders) {
    make({0, 0, 300, 300});
    show(column({{{"type", "group"},
                  {"props", {{"title", "G"}}},
                  {"children", json::array({element("label", {{"text", "L"}})})}},
                 {{"type", "row"}, {"children", {element("button", {{"label", "Go"}}), element("spacer")}}}}));
    // A group answers only for its header. This point is 5 below the group's top, inside the 26
    // high header.
    const Rect header = node("r/0").rect;
    EXPECT_EQ(panel->nodeAt({header.left + 30, header.top + 5}), &node("r/0"));
    const Rect label = node("r/0/0").rect;
    // A label isn't interactive, and the group around it doesn't answer for its contents, so the
    // result is null.
    EXPECT_EQ(panel->nodeAt({label.left + 2, label.centerY()}), nullptr);
    const Rect button = node("r/1/0").rect;
    EXPECT_EQ(panel->nodeAt({button.left + 2, button.centerY()}), &node("r/1/0"));
    EXPECT_EQ(panel->nodeAt({295, 295}), nullptr);
    // The nodes and their rects are still there, but without hasTree the panel must not answer
    // with any of them.
    panel->hasTree = false;
    EXPECT_EQ(panel->nodeAt({button.left + 2, button.centerY()}), nullptr);
}

TEST_F(ScriptPanelLayoutTest, ASliderWithoutARangeHasItsKnobAtTheLeft) {
    make({0, 0, 300, 46});  // the slider fills (10, 10) to (290, 36)
    const auto& c = ui::theme::colors();
    // With min equal to max the value's share of the range would be a division by zero. The knob
    // goes to the left end at 16 instead, and the track at 80 shows no accent fill.
    show(column({element("slider", {{"min", 5}, {"max", 5}, {"value", 5}})}));
    ui::Canvas canvas(300, 46);
    EXPECT_EQ(paintedPixel(canvas, 16, 23), c.text);
    EXPECT_EQ(canvas.pixel(80, 23), c.raised);

    show(column({element("slider", {{"min", 0}, {"max", 2}, {"value", 1}})}));
    ui::Canvas half(300, 46);
    // The knob's centre travels from 16 to 290 - 62 = 228, so the value 1 in a range of 0 to 2
    // puts it at 122. The track to its left is filled with the accent colour.
    const float middle = 16 + (290 - 62 - 16) / 2.0f;
    EXPECT_EQ(paintedPixel(half, static_cast<int>(middle), 23), c.text);
    EXPECT_EQ(half.pixel(30, 23), c.accent);
}

TEST_F(ScriptPanelLayoutTest, ALabelPropNarrowsADropdownButNotAButton) {
    make({0, 0, 400, 82});  // content 380 wide: the label column is capped at 110
    const auto& c = ui::theme::colors();
    show(column({element("dropdown", {{"label", "Mode"}, {"options", {"One", "Two"}}}),
                 element("button", {{"label", "Go"}, {"key", "b"}})}));
    ui::Canvas canvas(400, 82);
    // The dropdown's box starts at 10 + 110 + 6 = 126. Pixel 123 falls in the gap before it and
    // stays transparent, while 130 is inside the box.
    EXPECT_EQ(paintedPixel(canvas, 123, 23), 0u);
    EXPECT_EQ(canvas.pixel(130, 23), c.raised);
    // A button draws its label inside itself, so its background must begin at the rect's left edge
    // with no label column taken off.
    const Rect button = node("r/b").rect;
    EXPECT_EQ(canvas.pixel(static_cast<int>(button.left) + 2, static_cast<int>(button.centerY())), c.control);
}

TEST_F(ScriptPanelLayoutTest, AGroupOpenEntryBeatsTheOpenProp) {
    make({0, 0, 300, 200});
    show(column({{{"type", "group"},
                  {"props", {{"open", false}}},
                  {"children", json::array({element("button", {{"label", "Inside"}})})}}}));
    EXPECT_TRUE(node("r/0/0").rect.isEmpty());
    // The entry is stored under the node's key, not in the node, so it outlives a render: the tree
    // shown next has a group at "r/0" too and meets this same entry.
    panel->groupOpen["r/0"] = true;
    panel->layout();
    const Rect button = node("r/0/0").rect;
    ASSERT_FALSE(button.isEmpty());
    ui::Canvas canvas(300, 200);
    EXPECT_EQ(paintedPixel(canvas, static_cast<int>(button.left) + 3, static_cast<int>(button.centerY())),
              ui::theme::colors().control);

    show(column({{{"type", "group"}, {"props", {{"open", true}}}, {"children", json::array({element("button")})}}}));
    panel->groupOpen["r/0"] = false;
    panel->layout();
    EXPECT_FLOAT_EQ(node("r/0").rect.height(), 26);
    EXPECT_FLOAT_EQ(panel->contentHeight, 26);
    EXPECT_TRUE(node("r/0/0").rect.isEmpty());
}

// The error card as the painter draws it with the given first line.
bool sameAsCard(ui::Canvas& painted, const Rect& bounds, const std::string& first, const std::string& second) {
    // Draws the expected card with the same painter calls and compares every pixel, so it holds
    // only when the panel paints nothing else. In bounds of 320 x 100 the card spans 10 to 310
    // across and 36 to 90 down, and the first line is elided to 284.
    const auto& c = ui::theme::colors();
    ui::Canvas expected(painted.width(), painted.height());
    ui::Painter p(expected);
    const Rect card{bounds.left + 10, bounds.bottom - 64, bounds.right - 10, bounds.bottom - 10};
    p.fillRRect(card, 8, ui::theme::withAlpha(c.danger, 0x30));
    p.strokeRRect(card, 8, ui::theme::withAlpha(c.danger, 0xA0), 1);
    p.text(p.elide(first, ui::Font::Small, card.width() - 16),
           {card.left + 8, card.top + 4, card.right - 8, card.top + 26}, ui::Font::Small, c.text, ui::Align::Left);
    p.text(second, {card.left + 8, card.top + 26, card.right - 8, card.bottom - 4}, ui::Font::Small, c.text3,
           ui::Align::Left);
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            if (painted.pixel(x, y) != expected.pixel(x, y)) return false;
    return true;
}

TEST_F(ScriptPanelLayoutTest, TheErrorCardNamesTheFailure) {
    const Rect bounds{0, 0, 320, 100};
    // The script throws before it registers a panel, so there is no tree and the card is all that
    // gets painted.
    make(bounds, {}, "throw new Error('broken');");
    ASSERT_FALSE(panel->failure.empty());
    const std::string failure = panel->failure;
    ui::Canvas outside(320, 100);
    ui::Painter painter(outside);
    panel->paint(painter);
    EXPECT_TRUE(
        sameAsCard(outside, bounds, "This extension stopped: " + failure, "See Developer \u25B8 Show Log Files"));
    // Shows that the comparison can tell the two wordings apart. Without it a match above could
    // come from text that was never drawn.
    EXPECT_FALSE(sameAsCard(outside, bounds, failure, "See Developer \u25B8 Show Log Files"));

    // The mode is read while painting, so the same failed panel switches its wording without being
    // started again.
    ScriptPanel::developerMode = true;
    ui::Canvas developer(320, 100);
    ui::Painter devPainter(developer);
    panel->paint(devPainter);
    EXPECT_TRUE(sameAsCard(developer, bounds, failure, "Right-click \u25B8 Reload Extension"));
}

TEST_F(ScriptPanelLayoutTest, AListScrolledPastItsRowsShowsOnlyItsBackground) {
    make({0, 0, 200, 94});  // a list of 3 rows: 70 high
    show(column({element("list", {{"rows", 3}, {"items", {"one", "two", "three"}}, {"value", 0}})}));
    // Set after show, so that paint meets an offset far beyond the three rows. Row 0 is selected,
    // and its highlight must not appear either.
    panel->listScroll["r/0"] = 1000;
    ui::Canvas painted(200, 94);
    ui::Painter painter(painted);
    panel->paint(painter);
    ui::Canvas expected(200, 94);
    ui::Painter(expected).fillRRect(node("r/0").rect, 6, ui::theme::colors().raised);
    for (int y = 0; y < 94; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(painted.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

TEST(ScriptPanelValues, ColoursNumbersAndCurves) {
    // This is a plain TEST without the fixture, so it has to choose the appearance itself before
    // reading the accent colour.
    ui::theme::setAppearance("Dark");
    constexpr ui::theme::Color kFallback = 0x12345678;
    // Text colours need six or eight digits, with alpha last in the text but first in the value:
    // "#33669980" gives 0x80336699. Arrays need at least three entries, each clamped to 0 to 1,
    // and one that isn't a number counts as 0. An alpha of 0.5 is 127.5, rounded up to 0x80.
    const struct {
        json value;
        ui::theme::Color expected;
    } colours[] = {
        {"#abc", kFallback},
        {"#abcde", kFallback},
        {json::array({1, 0}), kFallback},
        {json::array({1, 0, 0}), 0xFFFF0000u},
        {json::array({0, 0, 1, 0.5}), 0x800000FFu},
        {json::array({2, -1, "x"}), 0xFFFF0000u},
        {"#336699", 0xFF336699u},
        {"#33669980", 0x80336699u},
        {"#33zz99", 0xFF000033u},  // read as far as the digits are valid
        {"accent", ui::theme::colors().accent},
        {"nonsense", kFallback},
        {json(), kFallback},
        {json(3), kFallback},
    };
    for (const auto& row : colours) EXPECT_EQ(colorOf(row.value, kFallback), row.expected) << row.value.dump();

    // The number of decimals is clamped to 0 to 6, so 9 gives six and -1 gives none. 2.5 and
    // -0.125 are exact in binary, so they are true ties and round to the even digit: "2" and
    // "-0.12".
    EXPECT_EQ(formatNumber(1.5, 9), "1.500000");
    EXPECT_EQ(formatNumber(2.5, -1), "2");
    EXPECT_EQ(formatNumber(-0.125, 2), "-0.12");
    EXPECT_EQ(formatNumber(12345.678, 1), "12345.7");

    const std::array<double, 4> standard{0.33, 0.33, 0.67, 0.67};
    // A list of the wrong length is dropped as a whole, while in a list of four only the bad entry
    // takes its standard value.
    EXPECT_EQ(curveValue({{"value", {0.1, 0.2, 0.3}}}), standard);
    EXPECT_EQ(curveValue({{"value", {0.1, "x", 0.3, 0.4}}}), (std::array<double, 4>{0.1, 0.33, 0.3, 0.4}));
    EXPECT_EQ(curveValue(json::array()), standard);
    // A margin of 8 on each side of 216 leaves a square of 200. y0 is measured from the bottom,
    // 216 - 8 = 208, because the curve's values grow upwards.
    const auto [x0, y0, s, half] = curveBox({0, 0, 216, 216}, 0, 1);
    EXPECT_FLOAT_EQ(s, 200);
    EXPECT_FLOAT_EQ(x0, 8);
    EXPECT_FLOAT_EQ(y0, 208);
    EXPECT_FLOAT_EQ(half, 100);

    // A boolean doesn't count as a number, and props that aren't an object have no entries, so
    // both give the fallback of 4.
    EXPECT_EQ(numberOf({{"n", true}}, "n", 4), 4);
    EXPECT_EQ(numberOf(json::array({1}), "n", 4), 4);
    EXPECT_EQ(textOf({{"t", {1, 2}}}, "t"), "[1,2]");
    EXPECT_EQ(textOf({{"t", nullptr}}, "t"), "");
    EXPECT_EQ(fontOf({{"font", "mono"}}, "font"), 5);
    EXPECT_EQ(fontOf({{"font", "body"}}, "font"), 0);
    EXPECT_EQ(countOf(json::object({{"a", 1}, {"b", 2}})), 2u);
    EXPECT_EQ(countOf("x"), 1u);
    EXPECT_EQ(entryText("x", 0), "");
}

class ScriptPanelPictureTest : public ScriptPanelLayoutTest {
protected:
    // A 4 x 2 opaque red PNG at the path.
    static void writePicture(const fs::path& path) {
        // Pixels are four bytes each. The buffer starts at zero, so both the red and the alpha
        // byte must be set for each of the 8 pixels, or the picture would be transparent.
        media::Image picture;
        picture.width = 4;
        picture.height = 2;
        picture.pixels.assign(4 * 2 * 4, 0);
        for (std::size_t i = 0; i < 8; ++i) {
            picture.pixels[i * 4] = 255;
            picture.pixels[i * 4 + 3] = 255;
        }
        std::string error;
        ASSERT_TRUE(media::writePng(path.string(), picture, &error)) << error;
    }

    // The script's answer to oxle.ui.imageSize for the source.
    std::string sizeOf(const std::string& src) {
        // Errors are caught in the script and returned as text, so a test can compare the refusal
        // itself. The function is defined anew on each call, so it is there after a restart too.
        const script::Result set = panel->context->eval(
            "globalThis.askSize = (s) => { try { return JSON.stringify(oxle.ui.imageSize(s)); }"
            " catch (e) { return 'error: ' + e.message; } };",
            "test.js", 10);
        EXPECT_TRUE(set.ok) << set.error;
        std::string out;
        EXPECT_TRUE(panel->context->call("askSize", {src}, &out, 10).ok);
        return out;
    }
};

TEST_F(ScriptPanelPictureTest, PicturesAreDecodedOncePerStartAndSized) {
    make({0, 0, 220, 200});
    // Written after make, because make is what sets dir to the new extension's folder.
    writePicture(dir / "pic.png");
    show(column({element("image", {{"src", "pic.png"}, {"width", 100}})}));
    EXPECT_FLOAT_EQ(node("r/0").rect.height(), 50);  // 100 wide at 4:2
    ui::Canvas canvas(220, 200);
    EXPECT_EQ(paintedPixel(canvas, 50, 30), 0xFFFF0000u);
    EXPECT_EQ(canvas.pixel(150, 30), 0u);  // the box is 100 wide
    EXPECT_EQ(sizeOf("pic.png"), R"({"height":2,"width":4})");
    // Layout, paint and the script's size query have all used the picture by now, yet it was
    // decoded once. The start below drops the cache, so the next query decodes it again.
    EXPECT_EQ(panel->imagesDecoded, 1);
    panel->start();
    EXPECT_EQ(sizeOf("pic.png"), R"({"height":2,"width":4})");
    EXPECT_EQ(panel->imagesDecoded, 2);
}

TEST_F(ScriptPanelPictureTest, PictureFitsAndOpacity) {
    make({0, 0, 220, 100});
    writePicture(dir / "pic.png");
    // A 200 x 40 box: contain gives 80 x 40 in the middle, cover 200 x 100, fill the box.
    const auto paintFit = [&](const json& props, int x, int y) {
        // Each call paints onto a new canvas, so nothing from the previous fit shows through. The
        // box runs from 10 to 210 across and 10 to 50 down; contain covers 70 to 150 of it, so x =
        // 40 stays empty.
        json p = props;
        p["src"] = "pic.png";
        p["height"] = 40;
        show(column({element("image", p)}));
        ui::Canvas canvas(220, 100);
        return paintedPixel(canvas, x, y);
    };
    EXPECT_EQ(paintFit({{"fit", "contain"}}, 110, 30), 0xFFFF0000u);
    EXPECT_EQ(paintFit({{"fit", "contain"}}, 40, 30), 0u);
    EXPECT_EQ(paintFit({{"fit", "cover"}}, 15, 30), 0xFFFF0000u);
    EXPECT_EQ(paintFit({{"fit", "cover"}}, 110, 55), 0u);  // cropped to the box
    EXPECT_EQ(paintFit({{"fit", "fill"}}, 12, 12), 0xFFFF0000u);
    EXPECT_EQ(paintFit({{"fit", "fill"}, {"radius", 8}}, 10, 10), 0u);  // the rounded corner
    // Half of 255 is 127.5, so the check allows for rounding either way.
    const std::uint32_t faded = paintFit({{"fit", "fill"}, {"opacity", 0.5}}, 100, 30);
    EXPECT_NEAR(static_cast<int>(faded >> 24), 128, 1);
}

TEST_F(ScriptPanelPictureTest, RefusedPicturesAreOutlinedAndLoggedOnce) {
    make({0, 0, 220, 100});
    // The file does exist, one level above the extension's folder, so the refusals below come from
    // the path rules and not from a missing file.
    writePicture(dir.parent_path() / "outside.png");
    std::string error;
    EXPECT_EQ(panel->image("../outside.png", &error), nullptr);
    EXPECT_EQ(error, "oxle.extension.read takes a path inside the extension: ../outside.png");
    show(column({element("image", {{"src", "../outside.png"}, {"height", 40}})}));
    ui::Canvas canvas(220, 100);
    ui::Canvas outline(220, 100);
    ui::Painter(outline).strokeRRect(node("r/0").rect.inset(0.5f, 0.5f), 8, ui::theme::colors().hairline, 1);
    // Guards the comparison below: if the outline had no colour at this pixel, an unpainted panel
    // would pass as well.
    EXPECT_NE(outline.pixel(110, 10), 0u);
    EXPECT_EQ(paintedPixel(canvas, 110, 10), outline.pixel(110, 10));
    EXPECT_EQ(canvas.pixel(110, 30), 0u);

    const std::string absolute = (dir.parent_path() / "outside.png").string();
    const std::string refusal =
        "the extension may not read " + absolute + " (the \"files\" permission, or a file the user picked)";
    // Three requests go in, two from here and one from the script. The second passes no error
    // pointer, so error still holds the first one's text when it is checked below.
    const std::string log = logOf([&] {
        EXPECT_EQ(panel->image(absolute, &error), nullptr);
        EXPECT_EQ(panel->image(absolute), nullptr);
        EXPECT_EQ(sizeOf(absolute), "error: " + refusal);
    });
    EXPECT_EQ(error, refusal);
    const std::string line = "extension test.panel: image " + refusal;
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and the last match are at the same position, so the line was logged exactly once
    // for the three requests.
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    EXPECT_EQ(panel->imagesDecoded, 0);

    // A new panel with the "files" permission may read the same absolute path that the last one
    // was refused.
    make({0, 0, 220, 100}, {"files"});
    EXPECT_NE(panel->image(absolute), nullptr);
}

}  // namespace
}  // namespace oxle::app
