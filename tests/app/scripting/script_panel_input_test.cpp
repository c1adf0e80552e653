// Extension panels: presses, drags, releases, the wheel and keys on every
// element type, driven headless through a root with synthetic window
// events; the payloads the script hears, gestures as undo steps, the inline
// number field, the dropdown and the colour picker, and the panel menu. The
// test extension notes every callback with the exact argument text the
// panel sent.
#include "app/scripting/script_panel.h"
#include "app/scripting/script_panel_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/editing_fixture.h"
#include "script/run/context.h"
#include "ui/canvas.h"
#include "ui/color_picker.h"
#include "ui/fonts.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app::test {
namespace {

using nlohmann::json;
using platform::Event;
using platform::EventKind;
using platform::Key;

// `cb(name)` makes a callback that notes name + " " + the argument text the
// panel sent, adds a null layer when `edits` is set and answers `answers[name]`.
constexpr const char* kMain = R"(
globalThis.heard = [];
globalThis.answers = {};
globalThis.edits = false;
let sent = "";
const event = globalThis.__oxle_ui_event;
globalThis.__oxle_ui_event = (id, args) => { sent = args; return event(id, args); };
globalThis.cb = (name) => () => {
  heard.push(sent ? name + " " + sent : name);
  sent = "";
  if (edits) oxle.activeComp.addNull();
  return answers[name];
};
globalThis.takeHeard = () => { const all = JSON.stringify(heard); heard.length = 0; return all; };
globalThis.tree = () => oxle.ui.column([]);
oxle.ui.panel(() => tree());
)";

constexpr float kLeft = 10, kTop = 10;  // the content's corner in a 300 x 300 panel

// Input goes through root->dispatch, so hit testing, focus and mouse capture run as they would in
// a window, while the panel's state is read straight from its fields. The usual order in a test is
// show(), which fixes the tree and its rects, then input helpers, then heard(), which empties the
// script's notes.
class ScriptPanelInputTest : public EditingTest {
public:  // the helpers are called by the cases of a table too
    void SetUp() override {
        EditingTest::SetUp();
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
        ui::theme::setAppearance("Dark");
        // developerMode and folderOpener are static, so they outlive a test and have to be set
        // here and put back in TearDown. The opener captures this fixture and would dangle if it
        // stayed behind.
        ScriptPanel::developerMode = false;
        ScriptPanel::folderOpener = [this](const std::string& folder) { opened.push_back(folder); };
        root = std::make_unique<ui::Root>();
        auto window = std::make_unique<ui::Widget>();
        // The raw pointer is taken before the move, because the root owns the widget from the next
        // line on.
        ui::Widget* host = window.get();
        root->setContent(std::move(window));
        root->setSize(500, 400);
        dir = folder("ext");
        // The script has to be on disk before makePanel: the panel is expected to be loaded, and
        // free of failures, as soon as that returns.
        write(dir / "main.js", kMain);
        makePanel(*host);
        ASSERT_EQ(panel->failure, "");
        // Later checks compare the complete list of step names, so anything recorded during setup
        // must not be in it.
        app->undoSteps.clear();
    }
    // A panel of the test extension, 300 x 300 at the window's corner.
    void makePanel(ui::Widget& host) {
        ExtensionManifest manifest;
        manifest.id = "test.input";
        manifest.name = "Test Panel";
        manifest.dir = dir.string() + "/";
        panel = host.add<ScriptPanel>(*app, manifest);
        panel->setBounds({0, 0, 300, 300});
    }
    void TearDown() override {
        // The panel works on *app and can still close an open transaction while it is being
        // destroyed, so it goes before the base fixture is torn down.
        root.reset();
        ScriptPanel::developerMode = false;
        ScriptPanel::folderOpener = nullptr;
        EditingTest::TearDown();
    }

    // Runs in the panel's own context, so globals set here are the ones its callbacks and tree
    // function see. A failed ASSERT leaves just this helper; the test itself carries on.
    void js(const std::string& source) {
        const script::Result done = panel->context->eval(source, "test.js", 10);
        ASSERT_TRUE(done.ok) << done.error;
    }
    // The tree is the oxle.ui expression (one element goes into a column), rendered and laid out.
    void show(const std::string& element) {
        // main.js registered `() => tree()`, which looks the global up at each call, so replacing
        // tree is enough and the panel need not be registered again. The element becomes child 0
        // of the column, which is why tests address it as "r/0" and a child of it as "r/0/0".
        js("tree = () => oxle.ui.column([" + element + "]);");
        panel->render();
        panel->layout();
        ASSERT_EQ(panel->failure, "");
    }
    // takeHeard clears the list as it answers, so each call returns just what was noted since the
    // previous one. A bare heard() therefore discards.
    std::vector<std::string> heard() {
        std::string text;
        const script::Result done = panel->context->call("takeHeard", {}, &text, 10);
        EXPECT_TRUE(done.ok) << done.error;
        return json::parse(text).get<std::vector<std::string>>();
    }
    // The first argument of the only callback heard, parsed.
    json onlyArgument() {
        // A note such as "onChange [1.07]" is cut after its first space, leaving the argument
        // array "[1.07]", whose element 0 is returned. With no note or several, the size check
        // fails and a null value comes back.
        const std::vector<std::string> all = heard();
        EXPECT_EQ(all.size(), 1u);
        if (all.size() != 1) return {};
        return json::parse(all[0].substr(all[0].find(' ') + 1)).at(0);
    }

    bool send(Event e) { return root->dispatch(e); }
    // The click count is whatever the caller says; nothing here derives it from timing. A double
    // click is thus two presses, the second with clicks = 2. Button 3 is the right one.
    void press(float x, float y, std::uint32_t mods = 0, std::int32_t clicks = 1, std::int32_t button = 1) {
        Event e;
        e.kind = EventKind::MouseDown;
        e.x = x, e.y = y, e.mods = mods, e.clicks = clicks, e.button = button;
        send(e);
    }
    void move(float x, float y, std::uint32_t mods = 0) {
        Event e;
        e.kind = EventKind::MouseMove;
        e.x = x, e.y = y, e.mods = mods;
        send(e);
    }
    void release(float x, float y, std::int32_t button = 1) {
        Event e;
        e.kind = EventKind::MouseUp;
        e.x = x, e.y = y, e.button = button;
        send(e);
    }
    void rightClick(float x, float y) {
        press(x, y, 0, 1, 3);
        release(x, y, 3);
    }
    // A negative amount scrolls towards the end of a list, a positive one back to its start.
    void wheel(float x, float y, float amount) {
        Event e;
        e.kind = EventKind::Wheel;
        e.x = x, e.y = y, e.wheelY = amount;
        send(e);
    }
    bool key(Key k, std::uint32_t mods = 0, bool repeat = false, EventKind kind = EventKind::KeyDown) {
        Event e;
        e.kind = kind;
        e.key = k, e.mods = mods, e.repeat = repeat;
        return send(e);
    }
    void type(const std::string& text) {
        Event e;
        e.kind = EventKind::Text;
        e.text = text;
        send(e);
    }
    // Paints the root once into a throwaway canvas. Tests call it for its side effects: finished
    // edit fields and closed popups are kept until a frame passes, and a picker's transaction is
    // checked after one.
    void frame() {
        ui::Canvas canvas(500, 400);
        ui::Painter painter(canvas);
        root->paint(painter, 1);
    }
    // On an unknown key the test is marked failed and an empty static node is returned, so callers
    // can go on reading its rect and props without a null check.
    ScriptPanel::Node& node(const std::string& key) {
        ScriptPanel::Node* found = ScriptPanel::find(panel->root, key);
        EXPECT_NE(found, nullptr) << key;
        static ScriptPanel::Node none;
        return found ? *found : none;
    }
    // Looks at the last popup on the root's list and gives null when there is none or when it is
    // of another type, so one ASSERT_NE covers both.
    template <typename T>
    T* popup() {
        return root->popups().empty() ? nullptr : dynamic_cast<T*>(root->popups().back().widget.get());
    }

    std::unique_ptr<ui::Root> root;
    ScriptPanel* panel = nullptr;  // owned by the root's content
    fs::path dir;
    std::vector<std::string> opened;
};

TEST_F(ScriptPanelInputTest, EveryTypeSendsItsPayload) {
    // In a column the element spans 10 .. 290 across and starts 10 down.
    struct Case {
        const char* name;
        std::string element;
        std::function<void(ScriptPanelInputTest&)> act;
        std::vector<std::string> expected;
    };
    // Positions follow from the layout. A list has 2 px above its 22 px rows, so y = 10 + 2 + 22 +
    // 5 lies 5 px into the second row and sends 1; with a single item the same point is below the
    // rows and sends nothing. For tabs, 279.5 of 280 px across three options is still index 2.
    const std::vector<Case> cases = {
        {"checkbox",
         "oxle.ui.checkbox('On', false, cb('onChange'))",
         [](auto& t) { t.press(20, 20); },
         {"onChange [true]"}},
        {"slider",
         "oxle.ui.slider({min: 0, max: 10, decimals: 0, value: 5, onChange: cb('onChange')})",
         [](auto& t) { t.press(kLeft + 6, 20); },
         {"onChange [0.0]"}},
        {"tabs at the right edge",
         "oxle.ui.tabs({options: ['a', 'b', 'c'], onChange: cb('onChange')})",
         [](auto& t) { t.press(289.5f, 20); },
         {"onChange [2]"}},
        {"list row",
         "oxle.ui.list({items: ['a', 'b', 'c'], onChange: cb('onChange')})",
         [](auto& t) { t.press(50, kTop + 2 + 22 + 5); },
         {"onChange [1]"}},
        {"list below its rows",
         "oxle.ui.list({items: ['a'], onChange: cb('onChange')})",
         [](auto& t) { t.press(50, kTop + 2 + 22 + 5); },
         {}},
        {"button",
         "oxle.ui.button('Go', cb('onClick'))",
         [](auto& t) {
             // The count given with the press is what onClick reports, although the callback waits
             // for the release.
             t.press(50, 20, 0, 2);
             t.release(50, 20);
         },
         {"onClick [{\"clicks\":2}]"}},
        {"canvas",
         "oxle.ui.canvas({height: 100, onMouseDown: cb('onMouseDown'), onMouseMove: cb('onMouseMove'),"
         " onMouseUp: cb('onMouseUp'), onWheel: cb('onWheel'), onKeyDown: cb('onKeyDown'), onKeyUp: cb('onKeyUp')})",
         [](auto& t) {
             // Positions are sent relative to the canvas, whose corner is at 10, 10: 30.5 becomes
             // 20.5 and 20.25 becomes 10.25. This press also gives the canvas the key focus that
             // the two key events below depend on.
             t.press(30.5f, 20.25f, platform::kModShift);
             t.move(40, 30, platform::kModCommand | platform::kModControl);
             t.release(40, 30);
             t.wheel(40, 30, 1.5f);
             t.key(Key::A, platform::kModShift | platform::kModOption, true);
             // For keys, the payload's ctrl follows kModCommand: Enter with kModControl alone
             // reports false here, while the next case sends kModCommand alone and reports true.
             t.key(Key::Enter, platform::kModControl, false, EventKind::KeyUp);
         },
         {"onMouseDown [{\"button\":1,\"clicks\":1,\"ctrl\":false,\"shift\":true,\"x\":20.5,\"y\":10.25}]",
          "onMouseMove [{\"ctrl\":true,\"shift\":false,\"x\":30.0,\"y\":20.0}]", "onMouseUp [{\"x\":30.0,\"y\":20.0}]",
          "onWheel [{\"delta\":1.5,\"x\":30.0,\"y\":20.0}]",
          "onKeyDown [{\"alt\":true,\"ctrl\":false,\"key\":\"A\",\"repeat\":true,\"shift\":true}]",
          "onKeyUp [{\"alt\":false,\"ctrl\":false,\"key\":\"Enter\",\"repeat\":false,\"shift\":false}]"}},
        {"a key without a token",
         "oxle.ui.canvas({onKeyDown: cb('onKeyDown')})",
         [](auto& t) {
             t.press(30, 20);
             t.release(30, 20);
             t.key(Key::NoKey, platform::kModCommand);
         },
         {"onKeyDown [{\"alt\":false,\"ctrl\":true,\"key\":\"\",\"repeat\":false,\"shift\":false}]"}},
        {"curve handle",
         "oxle.ui.curve({value: [0.25, 0.1, 0.75, 0.9], onChange: cb('onChange')})",
         [](auto& t) {
             // x0, y0 is where the curve's value (0, 0) lies and s is the pixels per unit. Screen
             // y grows downwards, so values are subtracted from y0. Moving far above the box stops
             // the handle at 1.13, which is 0.02 short of the 1.15 passed as the range's top.
             const auto [x0, y0, s, half] = curveBox(t.node("r/0").rect, -0.15, 1.15);
             t.press(x0 + 0.25f * s, y0 - 0.1f * s);
             t.move(x0 + 0.25f * s, -1000);
         },
         {"onChange [[0.25,1.13,0.75,0.9]]"}},
        {"disabled slider",
         "oxle.ui.slider({value: 0.5, enabled: false, onChange: cb('onChange')})",
         [](auto& t) {
             t.press(kLeft + 6, 20);
             t.move(200, 20);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.element);
        c.act(*this);
        // Ends the gesture of cases that only press. For those that already released, it must add
        // no second note, which the exact lists below also check.
        release(0, 0);
        EXPECT_EQ(heard(), c.expected);
        // Whatever transaction a gesture opened has to be closed again by the release; one left
        // open would swallow the steps of the following cases.
        EXPECT_EQ(app->depth, 0);
        press(5, 295);  // empty space: key focus leaves the canvas
        release(5, 295);
    }
}

TEST_F(ScriptPanelInputTest, AButtonClicksOnlyWhenReleasedOverIt) {
    show("oxle.ui.button('Go', cb('onClick'))");
    press(50, 20);
    release(50, 100);
    EXPECT_TRUE(heard().empty());
    press(50, 20);
    // Leaving the button and coming back does not cancel the click; what counts is where the
    // release happens.
    move(50, 100);
    move(50, 20);
    release(50, 20);
    EXPECT_EQ(heard(), std::vector<std::string>{"onClick [{\"clicks\":1}]"});
    release(50, 20);  // a release without a press
    EXPECT_TRUE(heard().empty());
}

TEST_F(ScriptPanelInputTest, TypingIntoANumberSendsWhatTheTextStartsWith) {
    show("oxle.ui.number({label: 'Size', value: 5, min: -5, max: 100, onChange: cb('onChange')})");
    const ui::Rect control = controlRect("number", node("r/0").props, node("r/0").rect);
    EXPECT_GT(control.left, kLeft + 100) << "right of the label";
    struct Case {
        const char* typed;
        Key end;
        std::vector<std::string> expected;
    };
    // The longest numeric start of the text is read, then limited to -5 .. 100: "12abc" gives 12,
    // "1e3" gives 1000 and so 100, " -1e999" overflows and ends at -5. Infinity is limited like a
    // large number, whereas nan, text without a number and Escape send nothing.
    const std::vector<Case> cases = {
        {"12abc", Key::Enter, {"onChange [12.0]"}},
        {"1e3", Key::Enter, {"onChange [100.0]"}},
        {" -1e999", Key::Enter, {"onChange [-5.0]"}},
        {"inf", Key::Enter, {"onChange [100.0]"}},
        {"nan", Key::Enter, {}},
        {"abc", Key::Enter, {}},
        {"+-3", Key::Enter, {}},
        {"7", Key::Escape, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        press(200, 20, 0, 1);
        release(200, 20);
        // The second press, with a count of 2, opens the inline field.
        press(200, 20, 0, 2);
        release(200, 20);
        auto* field = dynamic_cast<ui::TextField*>(panel->editField);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(panel->editKey, "r/0");
        // The script never stores what it hears, so the tree's value stays 5 and each case opens
        // with the same text.
        EXPECT_EQ(field->edit.text, "5.0");
        EXPECT_EQ(field->bounds.left, control.left);
        EXPECT_EQ(field->bounds.right, control.right);
        EXPECT_EQ(root->focus(), field);
        // Typing replaces the text that was there: "12abc" comes out as 12 and not as something
        // starting with 5.0.
        type(c.typed);
        key(c.end);
        EXPECT_EQ(heard(), c.expected);
        // The panel forgets the field at once, but the widget stays its child for now, since the
        // edit ends while a key sent to that very field is being dispatched.
        EXPECT_EQ(panel->editField, nullptr);
        EXPECT_EQ(panel->editKey, "");
        EXPECT_EQ(field->parent(), panel) << "kept until the next frame";
        frame();
        // The field may be destroyed by now, so its address is compared and nothing is read
        // through it.
        for (const auto& child : panel->children()) EXPECT_NE(child.get(), field);
    }
}

TEST_F(ScriptPanelInputTest, NumberDragsStepByTheDecimalsOrTheirOwnStep) {
    show("oxle.ui.number({value: 1, decimals: 2, onChange: cb('onChange')})");
    press(100, 20);
    // With two decimals one pixel is worth 0.01, so 7 px make 1.07. Shift makes it ten times as
    // much, and the distance counts from the press, not from the last move: 1 + 7 * 0.1 = 1.7.
    move(107, 20);
    EXPECT_DOUBLE_EQ(onlyArgument().get<double>(), 1.07);
    move(107, 20, platform::kModShift);
    EXPECT_DOUBLE_EQ(onlyArgument().get<double>(), 1.7);
    release(107, 20);
    // With a step of its own and a limit.
    show("oxle.ui.number({value: 1, step: 2, max: 9, onChange: cb('onChange')})");
    press(100, 20);
    // 3 px at a step of 2 add 6 to the 1. The move to 150 would give 101 and is held at the
    // maximum of 9.
    move(103, 20);
    EXPECT_DOUBLE_EQ(onlyArgument().get<double>(), 7);
    move(150, 20);
    EXPECT_DOUBLE_EQ(onlyArgument().get<double>(), 9);
    release(150, 20);
}

TEST_F(ScriptPanelInputTest, ASliderAtThePointersValueSendsNothing) {
    show("oxle.ui.slider({label: 'Opacity', value: 0.5, onChange: cb('onChange')})");
    const ui::Rect control = controlRect("slider", node("r/0").props, node("r/0").rect);
    // The track begins 6 px inside the control and ends 62 px before its right edge. Its middle
    // stands for 0.5, the value the slider already has, and one pixel further still rounds to it.
    // A pointer at control.right is past the track's end and gives the maximum.
    const float left = control.left + 6, width = control.right - 62 - left;
    press(left + width / 2, 20);
    move(left + width / 2 + 1, 20);
    EXPECT_TRUE(heard().empty());
    move(control.right, 20);
    EXPECT_EQ(heard(), std::vector<std::string>{"onChange [1.0]"});
    release(control.right, 20);
}

TEST_F(ScriptPanelInputTest, CurveHandlesStopShortOfTheRangeAndSnapWithShift) {
    show("oxle.ui.curve({value: [0.25, 0.1, 0.75, 0.9], onChange: cb('onChange')})");
    const auto [x0, y0, s, half] = curveBox(node("r/0").rect, -0.15, 1.15);
    // The second handle is nearer.
    press(x0 + 0.75f * s + 3, y0 - 0.9f * s);
    // The handle goes to the pointer itself; the 3 px by which the press missed it are not kept.
    // The pointer is 8 px below 0.5 and Shift pulls the value back onto 0.5. Without Shift it is
    // 0.5 - 8 / s, rounded to three decimals; with s = 200 that would be 0.46.
    move(x0 + 0.4f * s, y0 - 0.5f * s + 8, platform::kModShift);
    EXPECT_EQ(heard(), std::vector<std::string>{"onChange [[0.25,0.1,0.4,0.5]]"});
    move(x0 + 0.4f * s, y0 - 0.5f * s + 8);
    const json plain = onlyArgument();
    EXPECT_DOUBLE_EQ(plain[3].get<double>(), std::round((0.5 - 8 / static_cast<double>(s)) * 1000) / 1000);
    // Across, a handle is held at 1; downwards it stops at -0.13, again 0.02 inside the range. The
    // first handle's two numbers must stay as they were.
    move(x0 + 5 * s, y0 + 5 * s);
    EXPECT_EQ(onlyArgument(), json::parse("[0.25,0.1,1.0,-0.13]"));
    release(0, 0);
    // Far from both handles nothing is dragged.
    press(x0 + 0.5f * s, y0 - 0.5f * s);
    move(x0, y0);
    EXPECT_TRUE(heard().empty());
    release(x0, y0);
}

TEST_F(ScriptPanelInputTest, TheWheelScrollsAListWithinItsRows) {
    show("oxle.ui.list({items: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], rows: 3, onChange: cb('onChange')})");
    // Ten rows of 22 px and 4 px of padding make 224 px; the visible three rows take 70, which
    // leaves 154 px to scroll.
    const float last = 10 * 22 + 4 - node("r/0").rect.height();  // 154
    wheel(50, 30, -1);
    EXPECT_FLOAT_EQ(panel->listScroll["r/0"], 40);
    // The press is 5 px below the padding and the list is scrolled by 40, so it lands at 45 px,
    // and 45 / 22 is row 2.
    press(50, kTop + 2 + 5);  // 45 px into the rows
    release(50, kTop + 2 + 5);
    EXPECT_EQ(heard(), std::vector<std::string>{"onChange [2]"});
    wheel(50, 30, -10);
    EXPECT_FLOAT_EQ(panel->listScroll["r/0"], last);
    wheel(50, 30, 1);
    EXPECT_FLOAT_EQ(panel->listScroll["r/0"], last - 40);
    wheel(50, 30, 10);
    EXPECT_FLOAT_EQ(panel->listScroll["r/0"], 0);
    EXPECT_FLOAT_EQ(panel->scroll, 0) << "the panel stays";
}

TEST_F(ScriptPanelInputTest, PressesToggleGroupsAndMoveHover) {
    show("oxle.ui.group('More', [oxle.ui.button('In', cb('onClick'))])");
    // A group starts open, so its child has a rect. Closed, the child's node is still found but
    // its rect is empty, so it offers no area to press.
    EXPECT_FALSE(node("r/0/0").rect.isEmpty());
    press(50, kTop + 5);
    release(50, kTop + 5);
    EXPECT_EQ(panel->groupOpen["r/0"], false);
    EXPECT_TRUE(node("r/0/0").rect.isEmpty());
    move(50, kTop + 5);
    EXPECT_EQ(panel->hoverKey, "r/0");
    move(50, 200);
    EXPECT_EQ(panel->hoverKey, "");
    move(50, kTop + 5);
    move(400, 200);  // off the panel
    EXPECT_EQ(panel->hoverKey, "");
    // The panel ends at x = 300. Once the pointer is beyond it, -1 stands for no pointer over the
    // panel.
    EXPECT_EQ(panel->mouse.x, -1);
    EXPECT_EQ(panel->cursorAt({50, 20}), platform::Cursor::Arrow);
}

TEST_F(ScriptPanelInputTest, GesturesAreOneUndoStep) {
    // Makes every callback add a layer, so each one really edits the document and would leave a
    // step of its own if the gesture did not group them.
    js("edits = true;");
    // Ten moves of a labelled slider: one step after its label.
    show("oxle.ui.slider({label: 'Opacity', value: 0.5, decimals: 2, onChange: cb('onChange')})");
    const ui::Rect control = controlRect("slider", node("r/0").props, node("r/0").rect);
    press(control.left + 6, 20);
    for (int i = 1; i <= 10; ++i) move(control.left + 6 + 4.0f * static_cast<float>(i), 20);
    EXPECT_EQ(app->depth, 1);
    release(450, 380);  // outside the panel: the capture still brings it
    // The press already sets a value, and the ten moves add one each.
    EXPECT_EQ(heard().size(), 11u);
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Change Opacity"});
    EXPECT_EQ(app->depth, 0);

    // A click is a step named after the extension.
    app->undoSteps.clear();
    show("oxle.ui.checkbox('On', false, cb('onChange'))");
    press(20, 20);
    release(20, 20);
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Test Panel"});
    EXPECT_EQ(heard().size(), 1u);

    // A drag inside an open transaction joins it.
    app->undoSteps.clear();
    show("oxle.ui.number({value: 1, onChange: cb('onChange')})");
    app->beginTransaction("Outer");
    press(100, 20);
    move(110, 20);
    move(120, 20);
    release(120, 20);
    // The release must leave the outer transaction open, so the step appears only after
    // endTransaction. Pressing a number sends nothing, hence two notes for two moves.
    EXPECT_EQ(app->depth, 1);
    app->endTransaction();
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Outer"});
    EXPECT_EQ(heard().size(), 2u);
}

TEST_F(ScriptPanelInputTest, APickerSessionIsOneStepClosedWithThePicker) {
    js("edits = true;");
    show("oxle.ui.color({label: 'Tint', value: [1, 0, 0, 1], onChange: cb('onChange')})");
    press(200, 20);
    release(200, 20);
    ui::ColorPicker* picker = popup<ui::ColorPicker>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->hexNow(), "FF0000");
    // The picker's callback is called directly in place of a user's choice. The components are
    // exact in binary, so the text the script hears is exact too.
    picker->onChange(ui::Color4f{0.5f, 0.25f, 1, 1});
    picker->onChange(ui::Color4f{0, 0, 0, 0.5f});
    EXPECT_EQ(heard(), (std::vector<std::string>{"onChange [[0.5,0.25,1.0,1.0]]", "onChange [[0.0,0.0,0.0,0.5]]"}));
    EXPECT_EQ(app->depth, 1) << "open while the picker is";
    EXPECT_TRUE(app->undoSteps.empty());
    // The transaction spans the whole time the picker is open and both changes fall into it;
    // closing the picker and passing a frame is what turns them into one step.
    root->closePopup(picker);
    frame();
    EXPECT_EQ(app->depth, 0);
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Change Tint"});
    EXPECT_FALSE(panel->ownUndo);
}

TEST_F(ScriptPanelInputTest, ADropdownPicksItsEntries) {
    show("oxle.ui.dropdown({options: ['x', 'y', 'z'], value: 1, onChange: cb('onChange')})");
    press(200, 20);
    release(200, 20);
    ui::Menu* menu = popup<ui::Menu>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[2].label, "z");
    EXPECT_TRUE(menu->items[1].checked);
    EXPECT_FALSE(menu->items[0].checked);
    EXPECT_GE(menu->bounds.top, node("r/0").rect.bottom) << "below the control";
    // The entry's index is what the script receives, not its text: "z" is sent as 2.
    menu->activate(2);
    EXPECT_EQ(heard(), std::vector<std::string>{"onChange [2]"});
}

TEST_F(ScriptPanelInputTest, KeysReachACanvasOnlyAfterItWasClicked) {
    bool fellThrough = false;
    // Notes that the key got past the panel and also returns true, which claims it.
    root->shortcutHandler = [&fellThrough](const ui::KeyEvent&) { return fellThrough = true; };
    show("oxle.ui.canvas({onKeyDown: cb('onKeyDown')})");
    move(50, 50);
    key(Key::Left);
    EXPECT_TRUE(heard().empty());
    EXPECT_TRUE(fellThrough);

    press(50, 50);
    release(50, 50);
    heard();
    fellThrough = false;
    key(Key::Left);
    EXPECT_EQ(heard().size(), 1u);
    EXPECT_TRUE(fellThrough) << "the handler did not answer true";
    // From here the callback returns true, which keeps the key from the root's shortcut handler.
    // Before, answers.onKeyDown was undefined and the key went on even though the script had heard
    // it.
    js("answers.onKeyDown = true;");
    fellThrough = false;
    key(Key::Left);
    EXPECT_EQ(heard().size(), 1u);
    EXPECT_FALSE(fellThrough);

    press(50, 295);  // elsewhere
    release(50, 295);
    key(Key::Left);
    EXPECT_TRUE(heard().empty());
}

TEST_F(ScriptPanelInputTest, EnterInAFocusedFieldSubmits) {
    show("oxle.ui.text({value: 'hi', onSubmit: cb('onSubmit')})");
    ASSERT_EQ(panel->textFields.size(), 1u);
    ui::SearchField* field = panel->textFields.begin()->second;
    key(Key::Enter);
    EXPECT_TRUE(heard().empty()) << "no field has the focus";
    root->setFocus(field);
    // Typing goes to the end of the existing text here, unlike in the number field, so "hi"
    // becomes "hi!".
    type("!");
    key(Key::Enter);
    EXPECT_EQ(heard(), std::vector<std::string>{"onSubmit [\"hi!\"]"});
}

TEST_F(ScriptPanelInputTest, TheMenuOffersTheScriptsEntriesAndInDeveloperModeReload) {
    show("oxle.ui.label('x')");
    rightClick(100, 100);
    EXPECT_TRUE(root->popups().empty()) << "no menu function, no failure, no developer mode";

    // The flag is looked at when the menu is opened: the panel was made with it off and still
    // offers the two entries now.
    ScriptPanel::developerMode = true;
    rightClick(100, 100);
    ui::Menu* menu = popup<ui::Menu>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[0].label, "Reload Extension");
    EXPECT_EQ(menu->items[1].label, "Show Extension Folder");
    menu->activate(1);
    EXPECT_EQ(opened, std::vector<std::string>{dir.string() + "/"});
    frame();

    js("edits = true; oxle.ui.menu(() => [{label: 'A', checked: true, onClick: cb('a')}, '-',"
       " {label: 'B', enabled: false, onClick: cb('b')}, {label: 'C', onClick: cb('c')}]);");
    rightClick(100, 100);
    menu = popup<ui::Menu>();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> labels;
    for (const ui::MenuItem& item : menu->items) labels.push_back(item.separator ? "-" : item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "-", "B", "C", "-", "Reload Extension", "Show Extension Folder"}));
    EXPECT_TRUE(menu->items[0].checked);
    EXPECT_FALSE(menu->items[2].enabled);
    // Separators count as items: A, separator, B, C puts C at index 3.
    menu->activate(3);
    // The name stands alone because no argument text was sent to this callback.
    EXPECT_EQ(heard(), std::vector<std::string>{"c"});
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Test Panel"});
    EXPECT_EQ(app->depth, 0);
    frame();

    // Reload starts the script again.
    rightClick(100, 100);
    menu = popup<ui::Menu>();
    ASSERT_NE(menu, nullptr);
    // Reload Extension is second from the end whatever the script adds: with 7 items it is index
    // 5. Right after it the script is running, but there is no tree until the panel renders again.
    menu->activate(static_cast<int>(menu->items.size()) - 2);
    EXPECT_FALSE(panel->hasTree);
    EXPECT_TRUE(panel->running());
}

TEST_F(ScriptPanelInputTest, AMenuAnswerThatIsNotJsonOrBreaksOffGivesWhatCameBefore) {
    struct Case {
        const char* answer;
        std::vector<std::string> labels;
    };
    // Reading stops at the first entry that is malformed, such as a label that is a number or an
    // item that is a plain string. What came before is kept and a valid entry after it is dropped,
    // so C is missing in both lists.
    const std::vector<Case> cases = {
        {"'nope'", {}},
        {"'[]'", {}},
        {"'[{\"label\": \"A\", \"id\": 0}, {\"label\": 5}, {\"label\": \"C\"}]'", {"A"}},
        {"'[{\"separator\": true}, \"x\", {\"label\": \"C\"}]'", {"-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ScriptPanel::developerMode = false;
        // Replaces the global function the panel asks for its menu, so the raw text reaches the
        // panel without oxle.ui.menu shaping it.
        js(std::string("globalThis.__oxle_ui_menu = () => ") + c.answer + ";");
        rightClick(100, 100);
        std::vector<std::string> labels;
        // No menu at all leaves labels empty, which is what the first two answers expect.
        // Developer mode is off, so no entries of the panel's own are mixed in.
        if (ui::Menu* menu = popup<ui::Menu>())
            for (const ui::MenuItem& item : menu->items) labels.push_back(item.separator ? "-" : item.label);
        EXPECT_EQ(labels, c.labels);
        root->closePopup(nullptr);
        frame();
    }
    // A menu function that fails is reported, and the menu offers a reload.
    js("globalThis.__oxle_ui_menu = () => { throw new Error('broken menu'); };");
    rightClick(100, 100);
    EXPECT_NE(panel->failure.find("broken menu"), std::string::npos) << panel->failure;
    ui::Menu* menu = popup<ui::Menu>();
    ASSERT_NE(menu, nullptr);
    // Developer mode is still off here; the recorded failure alone is enough to offer the reload.
    EXPECT_EQ(menu->items[0].label, "Reload Extension");
}

TEST_F(ScriptPanelInputTest, PopupsOfAPanelThatIsGoneDoNothing) {
    show(
        "oxle.ui.row([oxle.ui.dropdown({options: ['x'], onChange: cb('onChange')}),"
        " oxle.ui.color({value: '#00ff00', onChange: cb('onChange')})])");
    press(50, 20);
    release(50, 20);
    ui::Menu* menu = popup<ui::Menu>();
    ASSERT_NE(menu, nullptr);
    root->setContent(std::make_unique<ui::Widget>());  // the panel goes
    // The root owns the popup, so the menu outlives the panel its entries refer to. Choosing one
    // must not reach into the destroyed panel.
    menu->activate(0);
    frame();
    EXPECT_TRUE(root->popups().empty());

    // Again with the picker open: the panel's end closes its transaction.
    root->setContent(std::make_unique<ui::Widget>());
    root->setSize(500, 400);
    // Also points `panel` at the new one; until here it still held the address of the destroyed
    // panel. The script in dir is reused.
    makePanel(*root->content());
    show("oxle.ui.color({value: '#00ff00', onChange: cb('onChange')})");
    press(200, 20);
    release(200, 20);
    ui::ColorPicker* picker = popup<ui::ColorPicker>();
    ASSERT_NE(picker, nullptr);
    // The transaction opens together with the picker, before any colour is chosen.
    EXPECT_EQ(app->depth, 1);
    root->setContent(std::make_unique<ui::Widget>());
    EXPECT_EQ(app->depth, 0);
    // The picker is still alive and its callback must now do nothing. Closing it afterwards must
    // not end a transaction a second time, so the depth stays 0.
    picker->onChange(ui::Color4f{1, 1, 1, 1});
    root->closePopup(picker);
    frame();
    EXPECT_EQ(app->depth, 0);
}

}  // namespace
}  // namespace oxle::app::test
