// The editors in property rows and the feature rows: starting expressions,
// the expression row's layout and focus loss, typing into a text box as one
// undo step, notes, the feature buttons and their hits under the job states
// of a fake engine, and the point rows of an expanded path; painted in a
// headless root with the build's fonts.
#include "app/app_state_fixture.h"

#include "app/rows/row_painter.h"
#include "app/state/engines.h"
#include "audio/clip_library.h"
#include "core/model/project.h"
#include "expr/engine.h"
#include "platform/event.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_area.h"
#include "ui/theme.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oxle::app::test {
namespace {

using core::makeProperty;
using core::PropertyRef;
using ui::Rect;

constexpr int kEditorsWidth = 520;
constexpr int kEditorsHeight = 300;

// A host that runs one pass of the row painter around the test's painting.
class EditorHost : public ui::Widget {
public:
    // rows holds a pointer back to this widget, so the host has to stay at one address while rows
    // is in use; the fixture makes it on the heap and hands it to the root.
    explicit EditorHost(AppState& s) : state(s) { rows.host = this; }
    void paint(ui::Painter& painter) override {
        ++state.paintPass;
        // beginFrame and endFrame bracket the body and run even when there is none. That is how
        // the tests scroll a row out: paint({}) makes a full pass in which no row is painted, and
        // a box that is neither painted nor focused is gone after it.
        rows.beginFrame();
        if (body) body(painter);
        rows.endFrame(state);
        paintChildren(painter);
    }
    AppState& state;
    PropertyUi rows;
    std::function<void(ui::Painter&)> body;
};

// Job states as a test sets them.
class FakeEngines : public Engines {
public:
    // Tracking is asked about by effect id, captions and voiceover by layer id. A default id in
    // the fields below matches no real object and so means that no such job runs, which is how a
    // test sets the state back to idle.
    bool trackRunning(core::ObjectId effect) const override { return effect == tracked; }
    double trackProgress() const override { return 0.5; }
    bool captionsRunning(core::ObjectId layer) const override { return layer == captioned; }
    double captionProgress() const override { return 0.42; }
    bool voiceoverRunning(core::ObjectId layer) const override { return layer == speaking; }
    bool aiFramesReady(core::ObjectId) const override { return ready; }
    std::optional<std::int64_t> aiFramesMissing(core::ObjectId) const override { return 3; }
    std::optional<std::int64_t> aiFramesTotal(core::ObjectId) const override { return 10; }
    core::ObjectId tracked, captioned, speaking;
    bool ready = true;
};

platform::Event typed(const std::string& text) {
    platform::Event e;
    e.kind = platform::EventKind::Text;
    e.text = text;
    return e;
}

// Each test starts with a solid layer in the active composition, the fake engines in the app and a
// host without a body in the root. Tests paint through a PropertyUi method, then read what the
// pass left behind: hits, boxes and heights, or the undo steps and the model.
class RowEditorsTest : public AppStateTest {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
        ui::theme::setAppearance("Dark");
        expr::install();
    }
    void SetUp() override {
        AppStateTest::SetUp();
        comp = app->activeComp;
        layer = app->addSolidLayer(comp, "Solid", core::Color{1, 0, 0, 1}, {200, 100}, 0);
        auto fake = std::make_unique<FakeEngines>();
        engines = fake.get();
        app->setEngines(std::move(fake));
        auto owned = std::make_unique<EditorHost>(*app);
        host = owned.get();
        root.setContent(std::move(owned));
        root.setSize(kEditorsWidth, kEditorsHeight);
        host->bounds = {0, 0, static_cast<float>(kEditorsWidth), static_cast<float>(kEditorsHeight)};
    }
    core::Layer& theLayer(core::ObjectId id) { return *app->project.layer(comp, id); }
    PropertyRef ref(const std::string& name, core::ObjectId effect = {}, core::ObjectId on = {}) {
        return {comp, on.value ? on : layer, effect, name};
    }
    PropertyUi& ui() { return host->rows; }
    // The body stays in the host after the call, together with whatever it captured by reference.
    // paintAgain may therefore be called alone only while those locals are still alive; otherwise
    // pass a new body.
    void paint(std::function<void(ui::Painter&)> body) {
        host->body = std::move(body);
        paintAgain();
    }
    void paintAgain() {
        ui::Canvas canvas(kEditorsWidth, kEditorsHeight);
        root.paint(canvas.context(), 1);
    }
    // An effect on the layer named `shown` with one number parameter `label`.
    PropertyRef effectParam(const std::string& shown, const std::string& label, double value) {
        const core::ObjectId id = app->addEffect(comp, layer, "oxle.gaussianBlur");
        core::EffectInstance& effect = *theLayer(layer).effect(id);
        effect.name = shown;
        effect.params.push_back(makeProperty("test.amount", label, value));
        return ref("test.amount", id);
    }
    // The codes come in the order the buttons were recorded, and the tests compare the whole list,
    // so both an extra button and a changed order fail. A greyed button leaves no entry.
    std::vector<std::int32_t> actions() const {
        std::vector<std::int32_t> out;
        for (const ButtonHit& hit : host->rows.buttonHits) out.push_back(hit.action);
        return out;
    }

    core::ObjectId comp, layer;
    ui::Root root;
    EditorHost* host = nullptr;
    FakeEngines* engines = nullptr;
    const Rect kRow{0, 10, 520, 32};
};

// One toggle writes an expression that reads the property itself, the next removes it. The text
// depends on the place: transform and text properties get a fixed path, an effect parameter is
// reached by the shown names of effect and parameter, and a property with no path of its own falls
// back to "value".
TEST_F(RowEditorsTest, ToggleExpressionStartsWithThePropertysOwnReading) {
    const core::ObjectId text = app->addTextLayer(comp, "Title", "Hello", 40, 0);
    theLayer(layer).contents.push_back(makeProperty("test.amount", "Amount", 1.0));
    struct Case {
        PropertyRef ref;
        std::string expected;
    };
    const Case cases[] = {
        {ref("transform.rotationX"), "transform.xRotation"},
        {ref("transform.opacity"), "transform.opacity"},
        {effectParam("Glow", "Radius", 4), "effect(\"Glow\")(\"Radius\")"},
        {ref("text.source", {}, text), "text.sourceText"},
        {ref("test.amount"), "value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref.name);
        if (!core::resolve(app->project, c.ref) && c.ref.name == "transform.rotationX")
            theLayer(layer).transform.push_back(makeProperty("transform.rotationX", "X Rotation", 0.0));
        const std::size_t steps = app->undoSteps.size();
        ui().toggleExpression(*app, c.ref);
        EXPECT_EQ(core::resolve(app->project, c.ref)->expression, c.expected);
        ASSERT_EQ(app->undoSteps.size(), steps + 1);
        EXPECT_EQ(app->undoSteps.back().name, "Change Expression");
        // Toggling on leaves the key here; the next paint of that expression row uses it to focus
        // the editor and then clears it.
        EXPECT_EQ(ui().pendingExprFocus, PropertyUi::exprKey(c.ref));
        ui().toggleExpression(*app, c.ref);
        EXPECT_TRUE(core::resolve(app->project, c.ref)->expression.empty());
        ASSERT_EQ(app->undoSteps.size(), steps + 2);
        EXPECT_EQ(app->undoSteps.back().name, "Remove Expression");
    }
}

TEST_F(RowEditorsTest, QuotesAndBackslashesInNamesStillReadTheParameter) {
    const PropertyRef amount = effectParam("My \"Glow\" \\ 2", "Ra\"d\\ius", 7.5);
    theLayer(layer).contents.push_back(makeProperty("test.reader", "Reader", 0.0));
    ui().toggleExpression(*app, amount);
    const std::string expression = core::resolve(app->project, amount)->expression;
    EXPECT_EQ(expression, "effect(\"My \\\"Glow\\\" \\\\ 2\")(\"Ra\\\"d\\\\ius\")");
    // The same text on another property reads the parameter.
    app->setExpression(ref("test.reader"), expression);
    const expr::Result result = expr::evaluate(app->project, ref("test.reader"), core::Time{});
    EXPECT_EQ(result.error, "");
    ASSERT_TRUE(result.value);
    EXPECT_EQ(std::get<double>(*result.value), 7.5);
}

// toggleExpression leaves such a property alone altogether: no step and no pending focus. The
// property is there and resolves, so it isn't turned down for being missing.
TEST_F(RowEditorsTest, SettingPropertiesGetNoExpression) {
    const core::ObjectId id = app->addEffect(comp, layer, "oxle.gaussianBlur");
    core::EffectInstance& effect = *theLayer(layer).effect(id);
    effect.params.push_back(makeProperty("voice.model", "Model", std::int64_t{0}));
    const std::size_t steps = app->undoSteps.size();
    ui().toggleExpression(*app, ref("voice.model", id));
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_TRUE(ui().pendingExprFocus.empty());
}

// The first paint after the toggle brings up the editor, focuses it and selects the whole starting
// text, so that typing replaces it.
TEST_F(RowEditorsTest, NewExpressionEditorIsFocusedWithItsTextSelected) {
    const PropertyRef opacity = ref("transform.opacity");
    ui().toggleExpression(*app, opacity);
    paint([&](ui::Painter& p) { ui().paintExpression(p, *app, opacity, {0, 0, 200, 22}, 52, {202, 0, 500, 22}); });
    auto* editor = static_cast<ui::TextArea*>(ui().exprBoxes.at(PropertyUi::exprKey(opacity)).widget);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->focused());
    EXPECT_EQ(editor->selectedText(), "transform.opacity");
    EXPECT_TRUE(ui().pendingExprFocus.empty());
    ASSERT_EQ(ui().exprRows.size(), 1u);
    // The toggle is 20 wide and 16 high: it starts at the 52 passed in and is centred in the 22
    // high row, (22 - 16) / 2 = 3 from the top.
    EXPECT_EQ(ui().exprRows[0].toggle, (Rect{52, 3, 72, 19}));
}

// A row is as high as its editor plus 4, but at least 22, and an error message adds 18 to that.
// Switched off, the expression loses its error line although the stored text would still throw.
TEST_F(RowEditorsTest, ExpressionRowGrowsWithItsEditorAndItsErrorLine) {
    const PropertyRef opacity = ref("transform.opacity");
    app->setExpression(opacity, "value");
    float single = 0, twoLines = 0, failing = 0, disabled = 0;
    const auto row = [&](float& out) {
        paint([&](ui::Painter& p) {
            out = ui().paintExpression(p, *app, opacity, {0, 0, 200, 22}, 52, {202, 0, 500, 22});
        });
    };
    row(single);
    auto* editor = static_cast<ui::TextArea*>(ui().exprBoxes.at(PropertyUi::exprKey(opacity)).widget);
    const float h1 = editor->preferredHeight();
    EXPECT_EQ(single, std::max(h1 + 4, 22.0f));
    app->setExpression(opacity, "var a = value;\na");
    row(twoLines);
    EXPECT_EQ(twoLines, editor->preferredHeight() + 4);
    EXPECT_GT(twoLines, single);
    app->setExpression(opacity, "throw new Error('broken')");
    // The error line shows what lastError holds, and that is filled by evaluating, so the broken
    // expression is run once before the paint.
    expr::evaluate(app->project, opacity, core::Time{});
    ASSERT_FALSE(expr::lastError(opacity).empty());
    row(failing);
    EXPECT_EQ(failing, std::max(editor->preferredHeight() + 4, 22.0f) + 18);
    app->setExpressionEnabled(opacity, false);
    row(disabled);
    EXPECT_EQ(disabled, std::max(editor->preferredHeight() + 4, 22.0f));
    // No expression: no row.
    float none = -1;
    paint([&](ui::Painter& p) {
        none = ui().paintExpression(p, *app, ref("transform.scale"), {0, 0, 200, 22}, 52, {202, 0, 500, 22});
    });
    EXPECT_EQ(none, 0);
}

// The expression editor holds typed text back until the focus leaves, unlike the text box below,
// which writes each key into the model. So the property still reads "value" after typing, and
// losing the focus sets "value * 2" in a single step.
TEST_F(RowEditorsTest, ExpressionFocusLossStoresTheTextAsOneStep) {
    const PropertyRef opacity = ref("transform.opacity");
    app->setExpression(opacity, "value");
    paint([&](ui::Painter& p) { ui().paintExpression(p, *app, opacity, {0, 0, 200, 22}, 52, {202, 0, 500, 22}); });
    auto* editor = static_cast<ui::TextArea*>(ui().exprBoxes.at(PropertyUi::exprKey(opacity)).widget);
    root.setFocus(editor);
    editor->selectRange(editor->text.size(), editor->text.size());
    root.dispatch(typed(" * 2"));
    EXPECT_EQ(core::resolve(app->project, opacity)->expression, "value");
    const std::size_t steps = app->undoSteps.size();
    root.setFocus(nullptr);
    EXPECT_EQ(core::resolve(app->project, opacity)->expression, "value * 2");
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(app->undoSteps.back().name, "Change Expression");
    EXPECT_GT(ui().exprBoxes.at(PropertyUi::exprKey(opacity)).blurredAt, 0);
}

// Adds a text layer whose name equals its text, which is the condition for the layer being renamed
// along with the text.
class TextBoxTest : public RowEditorsTest {
protected:
    void SetUp() override {
        RowEditorsTest::SetUp();
        text = app->addTextLayer(comp, "Hello", "Hello", 40, 0);
        source = ref("text.source", {}, text);
    }
    PropertyUi::Row paintBox() {
        PropertyUi::Row row;
        // The body captures the local row by reference and remains in the host, so a repaint goes
        // through paintBox again and not through paintAgain.
        paint([&](ui::Painter& p) { row = ui().paintTextBox(p, *app, source, {0, 0, 520, 22}, 52, 200, false); });
        return row;
    }
    // at() throws once the box has been dropped, so this is for use after paintBox and while the
    // box is painted or focused.
    ui::TextArea* editor() { return static_cast<ui::TextArea*>(ui().textBoxes.at(PropertyUi::textKey(source)).widget); }
    void typeFive() {
        root.setFocus(editor());
        // With everything selected, the first letter replaces the old text. The letters go in as
        // five events, which is what makes the single undo step worth checking. The box is left
        // focused, with its step still open.
        editor()->selectRange(0, editor()->text.size());
        for (const char* c : {"W", "o", "r", "l", "d"}) root.dispatch(typed(c));
    }
    std::string value() { return std::get<std::string>(core::resolve(app->project, source)->value); }
    core::ObjectId text;
    PropertyRef source;
};

// Each key writes into the model at once, but the step stays open until the focus goes, so five
// letters and an insert come out as one "Edit Text". The layer takes just the first line as its
// name: "World" without "second line".
TEST_F(TextBoxTest, TypingIsOneStepAndRenamesALayerNamedAfterItsText) {
    const PropertyUi::Row painted = paintBox();
    EXPECT_GE(painted.rect.bottom, editor()->preferredHeight() + 6);
    const std::size_t steps = app->undoSteps.size();
    typeFive();
    EXPECT_EQ(value(), "World");
    // A repaint while typing keeps the typed text.
    paintBox();
    EXPECT_EQ(editor()->text, "World");
    editor()->insert("\nsecond line");
    root.setFocus(nullptr);
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(app->undoSteps.back().name, "Edit Text");
    EXPECT_EQ(theLayer(text).name, "World");
    // One undo brings back text and name together, so the rename must be part of the typing step.
    app->undo();
    EXPECT_EQ(value(), "Hello");
    EXPECT_EQ(theLayer(text).name, "Hello");
}

TEST_F(TextBoxTest, ALayerWithItsOwnNameKeepsIt) {
    app->renameLayer(comp, text, "Headline");
    paintBox();
    typeFive();
    root.setFocus(nullptr);
    EXPECT_EQ(value(), "World");
    EXPECT_EQ(theLayer(text).name, "Headline");
}

TEST_F(TextBoxTest, AFocusedBoxSurvivesScrollingOut) {
    paintBox();
    typeFive();
    paint({});  // scrolled out, still focused
    ASSERT_EQ(ui().textBoxes.count(PropertyUi::textKey(source)), 1u);
    EXPECT_EQ(editor()->text, "World");
    // depth is 1 while an undo step is open. The focused box keeps both its step and its text over
    // a pass that doesn't paint it, so scrolling away doesn't cut the edit in two.
    EXPECT_EQ(app->depth, 1);
    root.setFocus(nullptr);
    EXPECT_EQ(app->depth, 0);
    paint({});
    EXPECT_EQ(ui().textBoxes.count(PropertyUi::textKey(source)), 0u);
}

TEST_F(TextBoxTest, ABoxNeitherPaintedNorFocusedClosesItsOpenStep) {
    paintBox();
    const std::size_t steps = app->undoSteps.size();
    typeFive();
    // The focus goes without the box hearing of it.
    editor()->onBlur = nullptr;
    root.setFocus(nullptr);
    // Without its handler the box can't close the step when the focus goes, so it is still open
    // here; the next pass without the row has to do it.
    EXPECT_EQ(app->depth, 1);
    paint({});
    EXPECT_EQ(app->depth, 0);
    EXPECT_EQ(ui().textBoxes.count(PropertyUi::textKey(source)), 0u);
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(app->undoSteps.back().name, "Edit Text");
}

// The height is 15 for every line plus 8, so an empty note is 8 and a one-line note 23. A word
// wider than the note isn't broken: at width 30 the long word keeps a line to itself and "a" takes
// the second, 2 * 15 + 8 = 38.
TEST_F(RowEditorsTest, NotesWrapAtSpacesAndMeasureTheirLines) {
    struct Case {
        std::string text;
        float width;
        float height;
    };
    const Case cases[] = {
        {"", 300, 8},
        {"Short note", 300, 15 + 8},
        {"one two three four five six seven eight nine ten eleven twelve", 120, 0},
        {"Supercalifragilisticexpialidocious a", 30, 2 * 15 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float height = 0;
        paint([&](ui::Painter& p) { height = ui::paintNote(p, c.text, {10, 10, 10 + c.width, 100}); });
        if (c.height > 0) EXPECT_EQ(height, c.height);
        else EXPECT_EQ(height, 3 * 15 + 8);  // three lines of the long text
    }
}

// The button shows for choice 3; with 1 the painter returns 0 and records no hit, so the row takes
// no space.
TEST_F(RowEditorsTest, InterpolateShowsOnlyForTheAiChoice) {
    theLayer(layer).contents.push_back(makeProperty("time.interpolation", "Interpolation", std::int64_t{1}));
    float height = -1;
    const auto run = [&] {
        paint([&](ui::Painter& p) {
            height = ui().paintInterpolateButton(p, *app, ref("time.interpolation"), kRow, 14);
        });
    };
    run();
    EXPECT_EQ(height, 0);
    EXPECT_TRUE(actions().empty());
    core::resolve(app->project, ref("time.interpolation"))->value = std::int64_t{3};
    run();
    EXPECT_GT(height, 22);
    EXPECT_EQ(actions(), std::vector<std::int32_t>{20});
    EXPECT_EQ(ui().buttonHits[0].box, (Rect{14, 10 + 2, 14 + 140, 10 + 20}));
}

// Of the three buttons only the one with code 10 works on an empty path. The others need vertices,
// and being greyed they record no hit.
TEST_F(RowEditorsTest, AnEmptyMaskPathGreysEditAndClear) {
    const core::ObjectId id = app->addEffect(comp, layer, "oxle.gaussianBlur");
    theLayer(layer).effect(id)->params.push_back(makeProperty("polyMask.path", "Path", core::Path{}));
    const PropertyRef path = ref("polyMask.path", id);
    paint([&](ui::Painter& p) { ui().paintMaskDrawButtons(p, *app, path, kRow, 14); });
    EXPECT_EQ(actions(), std::vector<std::int32_t>{10});
    core::Path square;
    square.v.resize(4);
    core::resolve(app->project, path)->value = square;
    paint([&](ui::Painter& p) { ui().paintMaskDrawButtons(p, *app, path, kRow, 14); });
    EXPECT_EQ(actions(), (std::vector<std::int32_t>{10, 12, 11}));
}

// Three states of one row: a track running on another effect gives no hits but still three tips,
// with no track there are four hits, and a track on this very effect leaves just code 3. Keeping
// the tips lets a greyed button still say what it is for.
TEST_F(RowEditorsTest, TrackingElsewhereGreysTheArrowsButKeepsTheirTips) {
    const core::ObjectId other = app->addSolidLayer(comp, "Other", core::Color{0, 1, 0, 1}, {10, 10}, 0);
    const core::ObjectId here = app->addEffect(comp, layer, "oxle.gaussianBlur");
    theLayer(layer).effect(here)->params.push_back(makeProperty("tracker.mode", "Mode", std::int64_t{0}));
    engines->tracked = app->addEffect(comp, other, "oxle.gaussianBlur");
    std::pair<float, float> heights;
    paint([&](ui::Painter& p) { heights = ui().paintTrackButtons(p, *app, ref("tracker.mode", here), kRow, 14); });
    EXPECT_TRUE(actions().empty());
    ASSERT_EQ(ui().tips.size(), 3u);
    EXPECT_EQ(ui().tips[0].second, "Track backwards");
    EXPECT_EQ(ui().tips[1].second, "Track both ways");
    EXPECT_EQ(ui().tips[2].second, "Track forwards");
    EXPECT_EQ(heights, (std::pair<float, float>{22, 0}));
    engines->tracked = {};
    paint([&](ui::Painter& p) { ui().paintTrackButtons(p, *app, ref("tracker.mode", here), kRow, 14); });
    EXPECT_EQ(actions(), (std::vector<std::int32_t>{0, 5, 1, 2}));
    engines->tracked = here;
    paint([&](ui::Painter& p) { ui().paintTrackButtons(p, *app, ref("tracker.mode", here), kRow, 14); });
    EXPECT_EQ(actions(), std::vector<std::int32_t>{3});
}

// Both buttons depend on whether a job runs on this layer. Idle, voiceover records nothing and
// captions record 24; running, they record 23 and 25. The test adds no parameter of these names to
// the effect: the painters get by with the ids in the reference.
TEST_F(RowEditorsTest, VoiceoverRecordsNoStartHitAndCaptionsShowTheirProgress) {
    const core::ObjectId id = app->addEffect(comp, layer, "oxle.gaussianBlur");
    const PropertyRef speed = ref("voiceover.speed", id);
    paint([&](ui::Painter& p) { ui().paintVoiceoverButton(p, *app, speed, kRow, 14); });
    EXPECT_TRUE(actions().empty());
    engines->speaking = layer;
    paint([&](ui::Painter& p) { ui().paintVoiceoverButton(p, *app, speed, kRow, 14); });
    EXPECT_EQ(actions(), std::vector<std::int32_t>{23});

    const PropertyRef language = ref("captions.language", id);
    paint([&](ui::Painter& p) { ui().paintCaptionsButton(p, *app, language, kRow, 14); });
    EXPECT_EQ(actions(), std::vector<std::int32_t>{24});
    engines->captioned = layer;
    paint([&](ui::Painter& p) { ui().paintCaptionsButton(p, *app, language, kRow, 14); });
    EXPECT_EQ(actions(), std::vector<std::int32_t>{25});
    EXPECT_EQ(progressLabel("Listening", engines->captionProgress()), "Listening\xE2\x80\xA6 42 %");
}

// The states have an order: no clip yet counts as 0 %, a failure wins even when ready is set as
// well, and a clip that is ready without failure needs no note at all.
TEST_F(RowEditorsTest, VoiceNoteFollowsTheIsolation) {
    audio::Clip clip;
    EXPECT_EQ(voiceNoteText(nullptr), "Isolating the voice \xC2\xB7 0 % - the original plays until it's done");
    clip.progress = 0.42f;
    EXPECT_EQ(voiceNoteText(&clip), "Isolating the voice \xC2\xB7 42 % - the original plays until it's done");
    clip.failed = true;
    clip.ready = true;
    EXPECT_EQ(voiceNoteText(&clip), "The voice couldn't be isolated (is the model installed?) - the original plays");
    clip.failed = false;
    EXPECT_EQ(voiceNoteText(&clip), "");
    // Without footage with sound there is no note.
    const core::ObjectId id = app->addEffect(comp, layer, "oxle.gaussianBlur");
    float height = -1;
    paint([&](ui::Painter& p) { height = ui().paintVoiceNote(p, *app, ref("voice.amount", id), kRow, 24); });
    EXPECT_EQ(height, 0);
}

// While markers are being analysed for another layer the row records just 27; idle it records 26
// and 27. The state comes from app->markerJob, not from the fake engines.
TEST_F(RowEditorsTest, AnAnalysisElsewhereLeavesOnlyRemove) {
    const core::ObjectId id = app->addEffect(comp, layer, "oxle.gaussianBlur");
    const PropertyRef spacing = ref("markers.spacing", id);
    float height = 0;
    paint([&](ui::Painter& p) { height = ui().paintAutoMarkerButtons(p, *app, spacing, kRow, 14); });
    EXPECT_EQ(actions(), (std::vector<std::int32_t>{26, 27}));
    EXPECT_EQ(height, kRow.height());
    app->markerJob = std::make_shared<AppState::MarkerJob>();
    app->markerJob->layer = core::ObjectId{layer.value + 100};
    paint([&](ui::Painter& p) { ui().paintAutoMarkerButtons(p, *app, spacing, kRow, 14); });
    EXPECT_EQ(actions(), std::vector<std::int32_t>{27});
    app->markerJob.reset();
}

// Rows are added only for a path whose key is in expandedPaths: 22 high each, from the row's own
// top, so the four points start at 10, 32, 54 and 76. A solid layer gets two fields a point, a
// Polyline3d layer a third.
TEST_F(RowEditorsTest, APathExpandedAddsOneRowPerPoint) {
    core::Path square;
    for (int i = 0; i < 4; ++i) {
        core::PathVertex v;
        v.x = 10.0 * i;
        v.y = 5.0 * i;
        v.z = 1.0 * i;
        square.v.push_back(v);
    }
    square.closed = true;
    theLayer(layer).contents.push_back(makeProperty("test.path", "Path", square));
    const PropertyRef path = ref("test.path");
    std::vector<PropertyUi::Row> rows;
    float height = -1;
    paint([&](ui::Painter& p) { height = ui().paintPathPoints(p, *app, path, kRow, 52, 200, rows); });
    EXPECT_EQ(height, 0);
    EXPECT_TRUE(rows.empty());
    app->expandedPaths.insert(PropertyUi::pathKey(path));
    paint([&](ui::Painter& p) { height = ui().paintPathPoints(p, *app, path, kRow, 52, 200, rows); });
    EXPECT_EQ(height, 4 * 22);
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Every point takes three component numbers even where two fields are shown, so the first
        // components are 1, 4, 7 and 10.
        EXPECT_EQ(rows[i].firstComponent, static_cast<std::int32_t>(3 * i + 1));
        EXPECT_EQ(rows[i].fields.size(), 2u);
        EXPECT_EQ(rows[i].rect.top, 10 + 22 * static_cast<float>(i));
    }
    rows.clear();
    theLayer(layer).kind = core::LayerKind::Polyline3d;
    paint([&](ui::Painter& p) { ui().paintPathPoints(p, *app, path, kRow, 52, 200, rows); });
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].fields.size(), 3u);
}

}  // namespace
}  // namespace oxle::app::test
