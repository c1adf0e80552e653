// Pointer input on property rows through the test host of rows: clicks and
// value drags on number fields (threshold, modifier factors, points, the
// other selected layers), the stopwatch, navigator, reset, size link,
// eyedropper and field kinds, the feature buttons, the pick whip with its
// drop rules, and the row context menu. Every gesture is checked as one
// named undo step. The eyedropper picks from the CPU compute device.
#include "app/gpu_app_fixture.h"

#include "app/rows/row_host.h"
#include "app/rows/row_painter.h"
#include "app/rows/value_components.h"
#include "app/state/engines.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/drag_specs.h"
#include "core/eval/option_tables.h"
#include "core/model/modifier_settings.h"
#include "core/model/modifiers.h"
#include "oxp/detail.h"
#include "oxp/loader.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/event.h"
#include "platform/window.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/text_area.h"
#include "ui/theme.h"

#include <memory>
#include <string>
#include <vector>

namespace oxle::app::test {
namespace {

using core::ObjectId;
using core::PropertyRef;
using ui::Rect;

// The root, the host bounds and the canvas in paint() share this size, so positions read from
// painted rows can be passed to the mouse helpers unscaled.
constexpr int kInputWidth = 560;
constexpr int kInputHeight = 300;

// Defaults describe a plain press with button 1. The context menu tests pass button 3, and drag()
// reuses the same helper for its move events.
ui::MouseEvent inputAt(float x, float y, std::uint32_t mods = 0, std::int32_t button = 1) {
    ui::MouseEvent e;
    e.x = x;
    e.y = y;
    e.button = button;
    e.mods = mods;
    return e;
}

// Engines that write down what the feature buttons ask of them.
class RecordingEngines : public Engines {
public:
    // The vector is kept by reference, so a test can read and clear the log while the app owns the
    // recorder.
    explicit RecordingEngines(std::vector<std::string>& calls) : calls_(calls) {}
    // The object ids are not written down. A log entry therefore tells which method ran and, for
    // tracking, with which number, but not for which layer.
    void startTrack(ObjectId, ObjectId, std::int32_t d) override { calls_.push_back("track " + std::to_string(d)); }
    void cancelTrack() override { calls_.push_back("cancel track"); }
    void clearTrack(ObjectId, ObjectId) override { calls_.push_back("clear track"); }
    void startMaskTrack(ObjectId, ObjectId, std::int32_t d) override {
        calls_.push_back("mask track " + std::to_string(d));
    }
    void cancelMaskTrack() override { calls_.push_back("cancel mask track"); }
    void clearMask(ObjectId, ObjectId) override { calls_.push_back("clear mask"); }
    void startAiFrames(ObjectId) override { calls_.push_back("ai frames"); }
    void runAutoCut(ObjectId) override { calls_.push_back("auto cut"); }
    void generateVoiceover(ObjectId, ObjectId) override { calls_.push_back("voiceover"); }
    void cancelVoiceover() override { calls_.push_back("cancel voiceover"); }
    void generateCaptions(ObjectId, ObjectId) override { calls_.push_back("captions"); }
    void cancelCaptions() override { calls_.push_back("cancel captions"); }

private:
    std::vector<std::string>& calls_;
};

// Tests queue lines with line(), call paint() so that the host records where things were drawn,
// and then hand those records straight to the PropertyUi mouse methods. A press thus hits the
// geometry of the last paint, and a line added later has no row until the next paint().
class RowInputTest : public GpuAppTest {
protected:
    // Runs once per suite rather than per test. RowWhipTest inherits it, so it runs a second time
    // in the same process when both suites are run.
    static void SetUpTestSuite() {
        std::string error;
        // A failed ASSERT leaves this function at once, so without fonts neither the appearance
        // nor the effect below is set up.
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
        ui::theme::setAppearance("Dark");
        // A push-button parameter, as plug-ins declare them.
        core::EffectParamDesc push;
        // Tests address the parameter by this id, as the name in the PropertyRef together with the
        // effect's object id.
        push.id = "rowInput.push";
        push.label = "Push";
        // The value is a 64-bit integer, so readers must take it out with std::get<std::int64_t>.
        // number() would throw, because it asks for a double.
        push.defaultValue = std::int64_t{0};
        push.button = true;
        core::EffectDesc effect;
        effect.id = "test.rowInput";
        effect.name = "Row Input";
        effect.params.push_back(push);
        core::registerEffects({effect}, {});
    }
    // The order matters: the base builds the app, the window is then given to the root, and the
    // layer must exist before the host is painted with references to it.
    void SetUp() override {
        GpuAppTest::SetUp();
        withWindow();
        root.platformWindow = window.get();
        layer = solid("Solid");
        // Tests count steps from zero, so whatever the setup recorded is dropped here. The tests
        // repeat this after their own preparations.
        app->undoSteps.clear();
        auto owned = std::make_unique<RowHost>(*app);
        // The raw pointer is taken before the move below hands ownership to the root. Afterwards
        // `owned` is null.
        host = owned.get();
        root.setContent(std::move(owned));
        root.setSize(kInputWidth, kInputHeight);
        host->bounds = {0, 0, static_cast<float>(kInputWidth), static_cast<float>(kInputHeight)};
    }
    void TearDown() override {
        while (!root.popups().empty()) root.closePopup(root.popups().back().widget.get());
        // The popups were closed first, from the last one down, while the app they act on was
        // still in place.
        GpuAppTest::TearDown();
        AppStateTest::TearDown();
    }

    PropertyUi& rows() { return host->rows; }
    // Dereferences the lookup without a check, so the id must name a layer of `comp`.
    core::Layer& theLayer(ObjectId id) { return *app->project.layer(comp, id); }
    // An id whose value is 0 stands for the fixture's own layer. For example
    // ref("transform.rotation") points at `layer`, while passing a second id points at that layer.
    // An empty effect id means a property of the layer itself.
    PropertyRef ref(const std::string& name, ObjectId on = {}, ObjectId effect = {}) {
        return {comp, on.value ? on : layer, effect, name};
    }
    // Pushes the property straight into the layer, without an undo step, and returns a reference
    // that finds it by its match name, not by its label.
    PropertyRef addContent(const std::string& match, const std::string& label, core::Value value) {
        theLayer(layer).contents.push_back(core::makeProperty(match, label, std::move(value)));
        return ref(match);
    }
    // Queues one row; nothing has a position until paint(). Callers use the returned reference
    // within the same statement, as in line(position).z = z, before another line is pushed.
    RowHost::Line& line(const PropertyRef& r, bool nav = false) {
        RowHost::Line l;
        l.ref = r;
        l.nav = nav;
        host->lines.push_back(l);
        return host->lines.back();
    }
    // The pixels are thrown away with the canvas. What tests need is the side effect: fresh hit
    // boxes in host->painted and, during a pick whip drag, the link under the pointer.
    void paint() {
        ui::Canvas canvas(kInputWidth, kInputHeight);
        root.paint(canvas.context(), 1);
    }
    // The index follows the order of the line() calls. at() throws when a test forgot to paint,
    // where operator[] would read past the end.
    const PropertyUi::Row& row(std::size_t i) { return host->painted.at(i); }
    // Gives write access for preparing a state without an undo step. The cast is sound because the
    // project it looks into is not const, but the reference must resolve, since a null result
    // would be dereferenced.
    core::Property& property(const PropertyRef& r) {
        return *const_cast<core::Property*>(core::resolve(app->project, r));
    }
    // Reads at the current time of the app, so for an animated property the result depends on the
    // frame a test has set.
    core::Value value(const PropertyRef& r) { return core::resolve(app->project, r)->valueAt(app->time()); }
    // Throws std::bad_variant_access when the property does not hold a double, which fails the
    // test.
    double number(const PropertyRef& r) { return std::get<double>(value(r)); }
    // An empty string stands for no step, so a comparison with a step name fails normally instead
    // of calling back() on an empty container.
    std::string lastStep() const { return app->undoSteps.empty() ? std::string() : app->undoSteps.back().name; }
    // The cast makes name lookup start in Document, so its undo() is the one considered whatever
    // the app class declares under that name.
    bool undoOnce() { return static_cast<core::Document&>(*app).undo(); }
    // Skips the root's event dispatch and calls the rows directly. Nothing is released here: a
    // test that wants the gesture to end calls mouseUp itself. The result tells whether the rows
    // took the press.
    bool press(float x, float y, std::uint32_t mods = 0) {
        return rows().mouseDown(*app, host->painted, inputAt(x, y, mods));
    }
    // Presses at (x, y), moves through the x positions and releases.
    void drag(float x, float y, const std::vector<float>& xs, std::uint32_t mods = 0) {
        // The ASSERT leaves just this helper when the press is not taken; the test body goes on
        // and fails at its own checks.
        ASSERT_TRUE(press(x, y, mods));
        // The positions are absolute, not steps: {x + 3, x + 12} ends 12 pixels from the press,
        // not 15. The modifiers stay held during the moves.
        for (float to : xs) rows().mouseMove(*app, inputAt(to, y, mods));
        rows().mouseUp(*app);
    }
    // Also asserts that the press was taken, which matters where a test then expects that nothing
    // changed.
    void pressCentre(const Rect& r, std::uint32_t mods = 0) { ASSERT_TRUE(press(r.centerX(), r.centerY(), mods)); }
    // The list must not be empty, because its first layer becomes the focused one.
    void select(const std::vector<ObjectId>& layers) {
        app->focusedLayer = layers.front();
        app->selectedLayers = layers;
    }
    // Looks at the last popup only and gives null when there is none or when it is not a menu.
    ui::Menu* openMenu() {
        return root.popups().empty() ? nullptr : dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    }
    // Separators become "---", so one vector comparison covers the entries, their order and their
    // grouping.
    std::vector<std::string> labels(const std::vector<ui::MenuItem>& items) {
        std::vector<std::string> out;
        for (const ui::MenuItem& item : items) out.push_back(item.separator ? "---" : item.label);
        return out;
    }
    // Searches the top level of the open menu, not its submenus. Null means either no menu or no
    // such label, so a check for absence should follow one that the menu did open.
    const ui::MenuItem* entry(const std::string& label) {
        ui::Menu* menu = openMenu();
        if (!menu) return nullptr;
        for (const ui::MenuItem& item : menu->items)
            if (item.label == label) return &item;
        return nullptr;
    }

    ObjectId layer;
    // Owns the host once SetUp() has moved it in; the pointer below merely borrows it.
    ui::Root root;
    RowHost* host = nullptr;
};

// Pins the threshold between a click and a drag. Travel of 0, 2 or -2 pixels opens the typing
// field and leaves value and undo list alone; 3 pixels changes the value.
TEST_F(RowInputTest, AClickOrTwoPixelsTypesAndThreePixelsDragInOneStep) {
    const PropertyRef rotation = ref("transform.rotation");
    line(rotation);
    paint();
    const Rect field = row(0).fields.at(0);
    const double start = number(rotation);

    for (const float moved : {0.0f, 2.0f, -2.0f}) {
        SCOPED_TRACE(moved);
        drag(field.centerX(), field.centerY(), {field.centerX() + moved});
        EXPECT_NE(rows().editor, nullptr) << "the typing field opens";
        EXPECT_EQ(rows().editRef, rotation);
        EXPECT_DOUBLE_EQ(number(rotation), start);
        EXPECT_TRUE(app->undoSteps.empty());
        // Repaints with the editor open, so the next round presses on records that match the
        // current state.
        paint();
    }

    // The first move reaches the threshold and the second goes on to 12 pixels. Both belong to one
    // gesture, so a single step must come out of it.
    drag(field.centerX(), field.centerY(), {field.centerX() + 3, field.centerX() + 12});
    EXPECT_EQ(app->undoSteps.size(), 1u);
    EXPECT_EQ(lastStep(), "Change " + property(rotation).name);
    EXPECT_NE(number(rotation), start);
    // Depth 0 shows that the step opened for the drag was closed again on release; a depth left
    // open would swallow later edits into the same step.
    EXPECT_EQ(app->depth, 0);
    ASSERT_TRUE(undoOnce());
    EXPECT_DOUBLE_EQ(number(rotation), start);
}

TEST_F(RowInputTest, ShiftIsTenTimesCoarserAndCommandTenTimesFinerWinningOverShift) {
    const PropertyRef rotation = ref("transform.rotation");
    line(rotation);
    paint();
    const Rect field = row(0).fields.at(0);
    // The expected values come from the same drag specification the row uses, so the test checks
    // the modifier factor and not the speed of this property.
    const core::DragSpec spec = dragSpecOf(*app, rotation, property(rotation));
    struct Case {
        std::uint32_t mods;
        double factor;
    };
    for (const Case c : {Case{0, 1}, Case{platform::kModShift, 10}, Case{platform::kModCommand, 0.1},
                         Case{platform::kModShift | platform::kModCommand, 0.1}}) {
        SCOPED_TRACE(c.mods);
        // The value is read anew in each round because the drags add up; nothing is undone between
        // the cases.
        const double start = number(rotation);
        drag(field.centerX(), field.centerY(), {field.centerX() + 20}, c.mods);
        // The 20 pixels count as 200 with Shift and as 2 with Command. With both held they also
        // count as 2, not as 20, so Command replaces the Shift factor instead of multiplying with
        // it.
        EXPECT_NEAR(number(rotation), core::dragValue(spec, start, 20 * c.factor), 1e-9);
    }
}

TEST_F(RowInputTest, DraggingTheYOfACompositionPointRightLowersIt) {
    const PropertyRef position = ref("transform.position");
    // A precondition: the direction tested here concerns points that have an extent in the
    // composition, so the test stops if this property is not one.
    ASSERT_TRUE(pointExtent(*app, position, property(position)));
    line(position);
    paint();
    // Field 1 is the Y value and field 0 the X value. The pointer moves horizontally, yet Y must
    // change and X must stay exactly as it was.
    const Rect y = row(0).fields.at(1);
    const core::Vec2 before = std::get<core::Vec2>(value(position));
    drag(y.centerX(), y.centerY(), {y.centerX() + 10});
    const core::Vec2 after = std::get<core::Vec2>(value(position));
    EXPECT_LT(after.y, before.y);
    EXPECT_DOUBLE_EQ(after.x, before.x);
}

TEST_F(RowInputTest, ALayerPropertyDragsOnEverySelectedLayerFromItsOwnStartAndAnEffectParameterOnItsOwn) {
    const ObjectId second = solid("Second"), third = solid("Third");
    const PropertyRef mine = ref("transform.rotation");
    // The three layers start from different values, so copying the dragged value to the others
    // would be told apart from adding the same change to each.
    app->setValue(ref("transform.rotation", second), core::Value{10.0}, app->time());
    app->setValue(ref("transform.rotation", third), core::Value{-30.0}, app->time());
    app->undoSteps.clear();
    select({layer, second, third});
    line(mine);
    paint();
    const Rect field = row(0).fields.at(0);
    drag(field.centerX(), field.centerY(), {field.centerX() + 15});
    // The dragged layer starts at 0, so its new value is the change itself. With a change of d,
    // the others must end at 10 + d and -30 + d.
    const double delta = number(mine);
    // With a change of 0 the next two checks would pass even if the drag did nothing.
    ASSERT_NE(delta, 0);
    EXPECT_DOUBLE_EQ(number(ref("transform.rotation", second)), 10 + delta);
    EXPECT_DOUBLE_EQ(number(ref("transform.rotation", third)), -30 + delta);
    EXPECT_EQ(app->undoSteps.size(), 1u);
    ASSERT_TRUE(undoOnce());
    EXPECT_DOUBLE_EQ(number(ref("transform.rotation", second)), 10);
    EXPECT_DOUBLE_EQ(number(ref("transform.rotation", third)), -30);

    // Each selected layer gets its own blur, and the selection stays as it was. The difference in
    // outcome therefore comes from the property being an effect parameter.
    std::vector<PropertyRef> blurs;
    for (const ObjectId id : {layer, second, third})
        blurs.push_back(ref("amount", id, app->addEffect(comp, id, "oxle.gaussianBlur")));
    app->undoSteps.clear();
    // Removes the rotation line so that row(0) is the blur amount after the next paint.
    host->lines.clear();
    line(blurs[0]);
    paint();
    const Rect amount = row(0).fields.at(0);
    drag(amount.centerX(), amount.centerY(), {amount.centerX() + 15});
    EXPECT_GT(number(blurs[0]), 0);
    EXPECT_EQ(number(blurs[1]), 0);
    EXPECT_EQ(number(blurs[2]), 0);
    EXPECT_EQ(app->undoSteps.size(), 1u);
}

TEST_F(RowInputTest, TheZFieldDragsTheCompanion) {
    theLayer(layer).threeD = true;
    const PropertyRef position = ref("transform.position");
    const PropertyRef z = ref("transform.positionZ");
    // Added only when the layer does not have it already, since two properties with the same match
    // name would make the reference ambiguous.
    if (!core::resolve(app->project, z))
        theLayer(layer).transform.push_back(core::makeProperty("transform.positionZ", "Z", 0.0));
    // The companion is set on the queued line before painting, which gives the row its separate Z
    // box.
    line(position).z = z;
    paint();
    const Rect box = row(0).zBox;
    ASSERT_FALSE(box.isEmpty());
    drag(box.centerX(), box.centerY(), {box.centerX() + 10});
    EXPECT_NE(number(z), 0);
    // The step carries the name of the Z property, although the row belongs to the position.
    EXPECT_EQ(lastStep(), "Change " + property(z).name);
}

TEST_F(RowInputTest, TheNavigatorsMiddleTogglesKeysWithTheCompanionAndItsSidesOnlyMoveTheFrame) {
    const PropertyRef rotation = ref("transform.rotation");
    const PropertyRef scale = ref("transform.scale");
    // Scale rides along as the companion, so the middle button must key both properties while the
    // list of keys to step through comes from rotation.
    line(rotation, true).z = scale;
    app->setKeyframe(rotation, app->frameTime(4), core::Value{1.0});
    app->setKeyframe(rotation, app->frameTime(20), core::Value{2.0});
    app->undoSteps.clear();
    // Frame 10 lies between the keys at 4 and 20 and has none itself, so the first middle press
    // must add one.
    app->setFrame(10);
    paint();
    const Rect nav = row(0).navBox;
    ASSERT_FALSE(nav.isEmpty());
    // The box is pressed at the centre of each third. With a width of 30 that is 5 for the
    // previous key, 15 for the toggle and 25 for the next key.
    const float third = nav.width() / 3;

    ASSERT_TRUE(press(nav.centerX(), nav.centerY()));
    EXPECT_EQ(lastStep(), "Add Keyframe");
    EXPECT_EQ(app->undoSteps.size(), 1u);
    EXPECT_TRUE(property(rotation).keyframeAt(app->time()));
    EXPECT_TRUE(property(scale).keyframeAt(app->time()));
    ASSERT_TRUE(press(nav.centerX(), nav.centerY()));
    EXPECT_EQ(lastStep(), "Remove Keyframe");
    EXPECT_EQ(app->undoSteps.size(), 2u);
    // Just the keys made at frames 4 and 20 are left. Scale had none before, so it ends without
    // keys.
    EXPECT_EQ(property(rotation).keys.size(), 2u);
    EXPECT_TRUE(property(scale).keys.empty());

    // Moving through the keys changes the current frame but must not touch the undo list, so the
    // count is compared at the end.
    const std::size_t steps = app->undoSteps.size();
    ASSERT_TRUE(press(nav.left + third / 2, nav.centerY()));
    EXPECT_EQ(app->currentFrame, 4);
    ASSERT_TRUE(press(nav.left + third / 2, nav.centerY()));
    EXPECT_EQ(app->currentFrame, 4) << "no key before the first";
    ASSERT_TRUE(press(nav.right - third / 2, nav.centerY()));
    EXPECT_EQ(app->currentFrame, 20);
    ASSERT_TRUE(press(nav.right - third / 2, nav.centerY()));
    EXPECT_EQ(app->currentFrame, 20) << "no key after the last";
    EXPECT_EQ(app->undoSteps.size(), steps);
}

TEST_F(RowInputTest, TheStopwatchAnimatesRemovesAndTogglesTheExpressionWithAlt) {
    const PropertyRef rotation = ref("transform.rotation");
    const PropertyRef setting = addContent("time.testSetting", "Setting", 1.0);
    const PropertyRef flag = addContent("test.flag", "Flag", false);
    line(rotation);
    line(setting);
    line(flag);
    paint();

    pressCentre(row(0).keyBox);
    EXPECT_EQ(lastStep(), "Animate");
    EXPECT_FALSE(property(rotation).keys.empty());
    pressCentre(row(0).keyBox);
    EXPECT_EQ(lastStep(), "Remove Animation");
    EXPECT_TRUE(property(rotation).keys.empty());
    EXPECT_EQ(app->undoSteps.size(), 2u);
    // Takes back the removal, so the keys return. The Alt presses that follow thus act on an
    // animated property.
    ASSERT_TRUE(undoOnce());
    EXPECT_FALSE(property(rotation).keys.empty());

    // With Option held, the same box adds an expression on the first press and removes it on the
    // second.
    pressCentre(row(0).keyBox, platform::kModOption);
    EXPECT_FALSE(property(rotation).expression.empty());
    pressCentre(row(0).keyBox, platform::kModOption);
    EXPECT_TRUE(property(rotation).expression.empty());

    const std::size_t steps = app->undoSteps.size();
    // pressCentre() also asserts that the press is taken: the row swallows it, yet neither a key
    // nor an expression appears.
    pressCentre(row(1).keyBox);
    pressCentre(row(1).keyBox, platform::kModOption);
    EXPECT_EQ(app->undoSteps.size(), steps) << "a setting has no stopwatch";
    EXPECT_TRUE(property(setting).keys.empty());
    EXPECT_TRUE(property(setting).expression.empty());

    // A bool's stopwatch press goes on to the fields; here its checkbox lies under it.
    std::vector<PropertyUi::Row> records = host->painted;
    // Works on a copy of the records and lays the checkbox over the stopwatch box. One press can
    // then show which of the two reacts: the flag turns true and no key is made.
    records[2].fields = {records[2].keyBox};
    ASSERT_TRUE(rows().mouseDown(*app, records, inputAt(records[2].keyBox.centerX(), records[2].keyBox.centerY())));
    EXPECT_TRUE(std::get<bool>(value(flag)));
    EXPECT_TRUE(property(flag).keys.empty());
}

TEST_F(RowInputTest, ResetTakesTheCompanionAndTheSelectedLayersInOneStep) {
    const ObjectId second = solid("Second");
    const PropertyRef rotation = ref("transform.rotation"), scale = ref("transform.scale");
    for (const ObjectId id : {layer, second}) {
        app->setValue(ref("transform.rotation", id), core::Value{45.0}, app->time());
        app->setValue(ref("transform.scale", id), core::Value{core::Vec2{50, 50}}, app->time());
    }
    app->undoSteps.clear();
    // Copied before the reset, so that both layers can be compared with it afterwards.
    const core::Value scaleDefault = *app->propertyDefault(scale);
    select({layer, second});
    // The row shows rotation with scale as companion. With two layers selected, one press resets
    // four properties, and these must share a single undo step.
    line(rotation).z = scale;
    paint();
    ASSERT_FALSE(row(0).resetBox.isEmpty());
    pressCentre(row(0).resetBox);
    EXPECT_EQ(lastStep(), "Reset");
    EXPECT_EQ(app->undoSteps.size(), 1u);
    for (const ObjectId id : {layer, second}) {
        EXPECT_EQ(value(ref("transform.rotation", id)), *app->propertyDefault(rotation));
        EXPECT_EQ(value(ref("transform.scale", id)), scaleDefault);
    }
    ASSERT_TRUE(undoOnce());
    EXPECT_DOUBLE_EQ(number(ref("transform.rotation", second)), 45);
}

TEST_F(RowInputTest, FieldKindsOpenTheirPopupsAndEdits) {
    const ObjectId effect = app->addEffect(comp, layer, "test.rowInput");
    const PropertyRef push = ref("rowInput.push", layer, effect);
    const PropertyRef label = addContent("test.label", "Label", std::string("hello"));
    const PropertyRef model = addContent("model.file", "Model", std::string());
    const PropertyRef flag = addContent("test.flag", "Flag", false);
    app->undoSteps.clear();
    line(push);
    line(label);
    line(model);
    line(flag);
    paint();

    // Two presses take the integer from 0 to 2. Each press raises the value instead of switching
    // it on and off.
    pressCentre(row(0).fields.at(0));
    pressCentre(row(0).fields.at(0));
    EXPECT_EQ(std::get<std::int64_t>(value(push)), 2) << "a button counts up";
    EXPECT_EQ(lastStep(), "Change Value");

    pressCentre(row(1).fields.at(0));
    EXPECT_NE(rows().editor, nullptr) << "a text is typed";
    EXPECT_EQ(rows().editRef, label);

    pressCentre(row(2).fields.at(0));
    // The field is remembered while the file dialog is still pending, since the chosen file can
    // arrive only later.
    EXPECT_EQ(app->modelFieldTarget, model);
    // The test host queues dialog requests instead of showing them, so the request can be
    // inspected without being answered.
    const std::vector<platform::DialogRequest> asked = dialogs->pending();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].id, 5);
    EXPECT_FALSE(asked[0].allowMany);
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "glTF model");
    EXPECT_EQ(asked[0].filters[0].pattern, "glb;gltf");

    const std::size_t steps = app->undoSteps.size();
    // A checkbox flips on the press itself, without a release, and records one step.
    pressCentre(row(3).fields.at(0));
    EXPECT_TRUE(std::get<bool>(value(flag)));
    EXPECT_EQ(app->undoSteps.size(), steps + 1);
}

TEST_F(RowInputTest, APresetFieldIsClearedNearItsRightEdgeAndOpensItsMenuElsewhere) {
    const ObjectId cube = app->addPrimitiveLayer(comp, core::Primitive::Sphere, "Cube", 0);
    const PropertyRef preset{comp, cube, {}, "material.preset"};
    ASSERT_TRUE(core::resolve(app->project, preset));
    // A preset must be set first; with an empty value the clearing at the right edge could not be
    // observed.
    app->setValue(preset, core::Value{std::string("gold")}, app->time());
    app->undoSteps.clear();
    line(preset);
    paint();
    const Rect field = row(0).fields.at(0);
    // Two pixels from the left edge lies outside the clear zone, so the menu opens and the value
    // stays "gold".
    ASSERT_TRUE(press(field.left + 2, field.centerY()));
    EXPECT_NE(openMenu(), nullptr);
    EXPECT_EQ(std::get<std::string>(value(preset)), "gold");
    root.closePopup(root.popups().back().widget.get());
    // Nineteen pixels inside the right edge still counts as the clear zone: the value becomes
    // empty and the change is recorded.
    ASSERT_TRUE(press(field.right - 19, field.centerY()));
    EXPECT_EQ(std::get<std::string>(value(preset)), "");
    EXPECT_EQ(lastStep(), "Change Value");
}

TEST_F(RowInputTest, TheSizeLinkFlipsInANamedStep) {
    const ObjectId effect = app->addEffect(comp, layer, "oxle.grid");
    const PropertyRef size = ref("grid.size", layer, effect);
    ASSERT_TRUE(core::resolve(app->project, size));
    // The state is read first, so the test holds whether the effect starts linked or not; the
    // expected step name follows from it.
    const bool before = sizeLinked(*app, size, app->time());
    // A record built by hand replaces painting. It carries just the boxes this press needs, and
    // the point (305, 10) lies inside the link box.
    std::vector<PropertyUi::Row> records(1);
    records[0].ref = size;
    records[0].rect = {0, 0, 400, 22};
    records[0].linkBox = {300, 4, 314, 18};
    ASSERT_TRUE(rows().mouseDown(*app, records, inputAt(305, 10)));
    EXPECT_EQ(sizeLinked(*app, size, app->time()), !before);
    EXPECT_EQ(lastStep(), before ? "Unlink Size" : "Link Size");
}

TEST_F(RowInputTest, TheEyedropperPreviewsAndEscapeLeavesNoStep) {
    const ObjectId effect = app->addEffect(comp, layer, "oxle.grid");
    std::vector<PropertyUi::Row> records(1);
    PropertyRef color;
    // The loop has no break, so the last colour parameter of the effect is used. If there is none,
    // the name stays empty and the check below ends the test.
    for (const core::Property& p : theLayer(layer).effect(effect)->params)
        if (std::holds_alternative<core::Color>(p.value)) color = ref(p.match, layer, effect);
    ASSERT_FALSE(color.name.empty());
    app->undoSteps.clear();
    line(color);
    paint();
    const Rect dropper = row(0).dropperBox;
    ASSERT_FALSE(dropper.isEmpty());
    const core::Value before = value(color);
    // Copied because both the status text and the step name are built from it.
    const std::string label = property(color).name;

    pressCentre(dropper);
    ASSERT_TRUE(app->eyedropperPick) << app->statusText;
    EXPECT_EQ(app->statusText, "Move over the viewer to pick a colour for " + label + ", click to take it (Esc: back)");
    app->eyedropperHover(core::Color{0, 1, 0, 1});
    // Hovering writes the colour into the property itself while the step is still open; aborting
    // must therefore restore the old value and drop the step.
    EXPECT_EQ(value(color), (core::Value{core::Color{0, 1, 0, 1}})) << "a live preview";
    app->abortEyedropper();
    EXPECT_EQ(value(color), before);
    EXPECT_TRUE(app->undoSteps.empty());
    EXPECT_EQ(app->depth, 0);

    pressCentre(dropper);
    pressCentre(dropper);  // a second start ends the first with its step
    // A depth of 1 shows that the first pick was closed before the second one opened its step;
    // nested steps would give 2.
    EXPECT_EQ(app->depth, 1);
    // The callback is copied out before cancelEyedropper() ends the picking mode, and is then
    // called with the chosen colour. It still has to write the value and close the step.
    const auto pick = app->eyedropperPick;
    app->cancelEyedropper();
    pick(core::Color{0, 0, 1, 1});
    EXPECT_EQ(value(color), (core::Value{core::Color{0, 0, 1, 1}}));
    EXPECT_EQ(lastStep(), "Pick " + label);
    // One step in total: neither the aborted pick nor the one replaced by a second start left
    // anything behind.
    EXPECT_EQ(app->undoSteps.size(), 1u);

    // Without a picture to pick from the step is dropped at once.
    app->gpu = nullptr;
    pressCentre(dropper);
    EXPECT_EQ(app->statusText, "Nothing to pick from");
    EXPECT_EQ(app->depth, 0);
    EXPECT_EQ(app->undoSteps.size(), 1u);
}

TEST_F(RowInputTest, FeatureButtonsCallTheirEnginesAndClearMaskIsOneStep) {
    std::vector<std::string> calls;
    app->setEngines(std::make_unique<RecordingEngines>(calls));
    const ObjectId effect = app->addEffect(comp, layer, "oxle.polyMask");
    // Gives the mask effect an empty path, and the clear below keeps this preparation out of the
    // step counts.
    app->setValue(ref("polyMask.path", layer, effect), core::Value{core::Path{}}, app->time());
    app->undoSteps.clear();
    struct Case {
        std::int32_t action;
        bool mask;
        const char* call;
    };
    // The action number alone does not select the engine call. Number 2 clears the track when
    // `mask` is false and the mask when it is true, and 3 splits the same way for cancelling.
    const Case cases[] = {{0, false, "track 0"},          {1, false, "track 1"},           {5, true, "mask track 2"},
                          {2, false, "clear track"},      {2, true, "clear mask"},         {3, false, "cancel track"},
                          {3, true, "cancel mask track"}, {20, false, "ai frames"},        {21, false, "auto cut"},
                          {22, false, "voiceover"},       {23, false, "cancel voiceover"}, {24, false, "captions"},
                          {25, false, "cancel captions"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        calls.clear();
        // The hit box is put in place by hand, without painting. No row has been painted in this
        // test, so the press at (20, 20) can meet nothing but this button.
        rows().buttonHits = {ButtonHit{{10, 10, 40, 30}, layer, effect, c.action, c.mask}};
        EXPECT_TRUE(press(20, 20));
        // Comparing the whole log also catches a second, unwanted call.
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
    }

    // Clear the mask path: one step, on the effect's path.
    core::Path path;
    // One vertex is enough to make the path non-empty; without it the check after clearing would
    // pass even if the button did nothing.
    path.v.push_back({});
    app->setValue(ref("polyMask.path", layer, effect), core::Value{path}, app->time());
    app->undoSteps.clear();
    rows().buttonHits = {ButtonHit{{10, 10, 40, 30}, layer, effect, 11, false}};
    EXPECT_TRUE(press(20, 20));
    EXPECT_EQ(lastStep(), "Clear Mask");
    EXPECT_TRUE(std::get<core::Path>(value(ref("polyMask.path", layer, effect))).v.empty());

    // Draw starts and stops mask drawing; the tool returns to selection.
    rows().buttonHits = {ButtonHit{{10, 10, 40, 30}, layer, effect, 10, false}};
    // The same hit box is pressed twice. The first press starts drawing for this effect and
    // switches the tool to 7; the second ends it and brings the tool back to 0.
    EXPECT_TRUE(press(20, 20));
    EXPECT_EQ(app->maskDrawEffect, effect);
    EXPECT_EQ(app->tool, 7);
    EXPECT_TRUE(press(20, 20));
    EXPECT_EQ(app->tool, 0);
    EXPECT_NE(app->maskDrawEffect, effect);
}

TEST_F(RowInputTest, TheExpressionBadgeSwitchesTheExpression) {
    const PropertyRef rotation = ref("transform.rotation");
    // Written directly into the property, so the undo list holds just the step made by the badge.
    property(rotation).expression = "time";
    // The point (20, 20) lies in the badge box, the first rectangle, as well as in the larger area
    // of the expression row.
    rows().exprRows = {PropertyUi::ExprRow{rotation, {10, 10, 30, 30}, {0, 10, 400, 60}}};
    EXPECT_TRUE(press(20, 20));
    EXPECT_FALSE(property(rotation).expressionEnabled);
    EXPECT_EQ(lastStep(), "Disable Expression");
}

// ---- The pick whip ----

class RowWhipTest : public RowInputTest {
protected:
    // Runs after the base setup and paints two rows, the source above the target. The source has
    // an expression before the paint, and the setup insists that its row then shows a whip icon.
    void SetUp() override {
        RowInputTest::SetUp();
        source = ref("transform.opacity");
        property(source).expression = "100";
        target = ref("transform.rotation");
        line(source);
        line(target);
        paint();
        // Kept as a copy because later paints replace the records. It stays valid as long as new
        // lines are added below the source row.
        whipBox = row(0).whipBox;
        ASSERT_FALSE(whipBox.isEmpty());
    }
    bool grab(float x, float y) { return rows().grabWhip(*app, host->painted, inputAt(x, y)); }
    // Grabs the whip, moves it over the point, paints and releases.
    void whipTo(float x, float y) {
        // The paint between move and release is essential: the link or the message is worked out
        // while painting, and the release uses what that pass found under the pointer.
        ASSERT_TRUE(grab(whipBox.centerX(), whipBox.centerY()));
        rows().mouseMove(*app, inputAt(x, y));
        paint();
        rows().mouseUp(*app);
    }

    PropertyRef source, target;
    Rect whipBox;
};

TEST_F(RowWhipTest, TheGrabReachesThreePixelsOutsideTheIconButNotFour) {
    EXPECT_FALSE(grab(whipBox.right + 4, whipBox.centerY()));
    EXPECT_FALSE(rows().whipping);
    // Three pixels outside is close enough, as the next grab shows, so here the button alone is
    // the reason for the refusal.
    EXPECT_FALSE(rows().grabWhip(*app, host->painted, inputAt(whipBox.right + 3, whipBox.centerY(), 0, 3)))
        << "only the primary button";
    ASSERT_TRUE(grab(whipBox.right + 3, whipBox.centerY()));
    EXPECT_TRUE(rows().whipping);
    EXPECT_TRUE(app->whip.active);
    EXPECT_EQ(app->whip.source, source);
    // The line starts at the centre of the icon, not at the pressed point, which lies three pixels
    // beyond its right edge.
    EXPECT_FLOAT_EQ(app->whip.startX, whipBox.centerX());
    EXPECT_FALSE(app->whip.insertIntoEditor);
    rows().mouseUp(*app);
    EXPECT_FALSE(app->whip.active);
    EXPECT_FALSE(rows().whipping);
}

TEST_F(RowWhipTest, ADropReplacesTheExpressionInOneStepAndOnTheSourceSaysNothing) {
    // Emptied first, so that text left over from earlier cannot hide or fake a message.
    app->statusText.clear();
    // Row 0 is the source itself: dropping there is treated as giving up, without a message or an
    // undo step.
    whipTo(20, row(0).rect.centerY());
    EXPECT_EQ(property(source).expression, "100");
    EXPECT_TRUE(app->statusText.empty());
    EXPECT_TRUE(app->undoSteps.empty());

    whipTo(20, row(1).rect.centerY());
    EXPECT_NE(property(source).expression, "100");
    EXPECT_FALSE(property(source).expression.empty());
    EXPECT_TRUE(property(source).expressionEnabled);
    EXPECT_EQ(lastStep(), "Pick Whip");
    EXPECT_EQ(app->undoSteps.size(), 1u);
    ASSERT_TRUE(undoOnce());
    EXPECT_EQ(property(source).expression, "100");
}

TEST_F(RowWhipTest, WithTheEditorFocusedTheLinkGoesInAtTheCaret) {
    // Switched off beforehand to show that a drop also turns the expression back on.
    property(source).expressionEnabled = false;
    auto owned = std::make_unique<ui::TextArea>();
    owned->text = "100";
    auto* editor = dynamic_cast<ui::TextArea*>(host->adopt(std::move(owned)));
    ASSERT_NE(editor, nullptr);
    // The box links the widget to the property through the same key the rows use, which is how the
    // grab finds the focused editor of its source.
    PropertyUi::ExprBox& box = rows().exprBoxes[PropertyUi::exprKey(source)];
    box.widget = editor;
    box.ref = source;
    root.setFocus(editor);
    // Caret and anchor are equal, so nothing is selected and the link is inserted without
    // replacing text. Position 1 lies between "1" and "00".
    editor->caret = editor->anchor = 1;

    ASSERT_TRUE(grab(whipBox.centerX(), whipBox.centerY()));
    EXPECT_TRUE(app->whip.insertIntoEditor);
    EXPECT_EQ(app->whip.caret, 1u);
    rows().mouseMove(*app, inputAt(20, row(1).rect.centerY()));
    paint();
    // Copied before the release, because the expected text is built from it: "100" split at 1
    // gives "1", the link, then "00".
    const std::string link = app->whip.link;
    ASSERT_FALSE(link.empty());
    rows().mouseUp(*app);
    EXPECT_EQ(property(source).expression, "1" + link + "00");
    EXPECT_TRUE(property(source).expressionEnabled);
    EXPECT_EQ(lastStep(), "Pick Whip");
    EXPECT_EQ(app->undoSteps.size(), 1u);
    EXPECT_EQ(editor->text, "1" + link + "00") << "the focused editor shows what was written";

    // Unfocused, the editor still counts for 0.3 s after it lost the focus.
    root.setFocus(nullptr);
    for (const double ago : {0.1, 0.5}) {
        SCOPED_TRACE(ago);
        // Sets the time of the lost focus back instead of waiting. After 0.1 s the link still goes
        // into the editor; after 0.5 s it would replace the expression.
        box.blurredAt = platform::nowSeconds() - ago;
        ASSERT_TRUE(grab(whipBox.centerX(), whipBox.centerY()));
        EXPECT_EQ(app->whip.insertIntoEditor, ago < 0.3);
        // Ends the whip so that the next round can grab it afresh; no paint has found a target, so
        // nothing is dropped.
        rows().mouseUp(*app);
    }
}

TEST_F(RowWhipTest, AStaleOrLayerlessTargetIsNotUsedAndAnImpossibleLinkIsSaid) {
    ASSERT_TRUE(grab(whipBox.centerX(), whipBox.centerY()));
    rows().mouseMove(*app, inputAt(20, row(1).rect.centerY()));
    paint();
    // A link had been found, so the changed paint pass is the one thing that can stop the drop.
    ASSERT_FALSE(app->whip.link.empty());
    ++app->paintPass;  // the next turn began, nothing painted yet
    rows().mouseUp(*app);
    EXPECT_EQ(property(source).expression, "100");

    ASSERT_TRUE(grab(whipBox.centerX(), whipBox.centerY()));
    rows().mouseMove(*app, inputAt(20, row(1).rect.centerY()));
    paint();
    // The link text is still there from the paint, but a target without a layer must block the
    // drop all the same.
    app->whip.target.layer = {};
    rows().mouseUp(*app);
    EXPECT_EQ(property(source).expression, "100");
    EXPECT_TRUE(app->undoSteps.empty());

    const PropertyRef text = addContent("test.words", "Words", std::string("a"));
    line(text);
    // The new text row needs a paint before row(2) exists. Being third, it leaves the source row
    // and its whip box where they were.
    paint();
    ASSERT_TRUE(grab(whipBox.centerX(), whipBox.centerY()));
    rows().mouseMove(*app, inputAt(20, row(2).rect.centerY()));
    paint();
    // The reason is found during the paint, when no link can be made, but reaches the status text
    // only on release.
    const std::string message = app->whip.message;
    ASSERT_TRUE(app->whip.link.empty());
    ASSERT_FALSE(message.empty());
    rows().mouseUp(*app);
    EXPECT_EQ(app->statusText, message);
    EXPECT_EQ(property(source).expression, "100");
}

TEST_F(RowWhipTest, APressOnTheIconThroughMouseDownStartsTheWhip) {
    // Goes through mouseDown() rather than grabWhip(), to show that an ordinary press on the icon
    // starts the same gesture.
    EXPECT_TRUE(press(whipBox.centerX(), whipBox.centerY()));
    EXPECT_TRUE(rows().whipping);
    rows().mouseMove(*app, inputAt(33, 44));
    EXPECT_FLOAT_EQ(app->whip.x, 33);
    EXPECT_FLOAT_EQ(app->whip.y, 44);
    rows().mouseUp(*app);
    EXPECT_FALSE(rows().whipping);
}

// ---- The context menu ----

TEST_F(RowInputTest, ANumberOffersAddExpressionAndModifyWithAColourOrTextDoesNot) {
    const PropertyRef rotation = ref("transform.rotation");
    const PropertyRef words = addContent("test.words", "Words", std::string("a"));
    const PropertyRef tint = addContent("test.tint", "Tint", core::Color{1, 0, 0, 1});
    // The host entries carry the index they were called with, so the label shows that a click at x
    // = 20 passes -1. They come first in the menu, ahead of a separator.
    rows().extraMenu = [](const PropertyRef&, int index) {
        ui::MenuItem item;
        item.label = "Host " + std::to_string(index);
        return std::vector<ui::MenuItem>{item};
    };
    line(rotation);
    line(words);
    line(tint);
    paint();

    ASSERT_TRUE(rows().contextMenu(*app, host->painted, inputAt(20, row(0).rect.centerY(), 0, 3)));
    ASSERT_NE(openMenu(), nullptr);
    EXPECT_EQ(labels(openMenu()->items),
              (std::vector<std::string>{"Host -1", "---", "Add Expression", "---", "Modify with"}));
    EXPECT_EQ(entry("Add Expression")->detail, "Alt+Click Stopwatch");
    EXPECT_FALSE(entry("Modify with")->submenu.empty());
    // Runs the entry's callback directly, without a click in the menu, so the menu stays open and
    // must be closed by hand.
    entry("Add Expression")->action();
    EXPECT_FALSE(property(rotation).expression.empty());
    root.closePopup(root.popups().back().widget.get());

    // The row now has an expression, so the menu is built anew with entries to disable and remove
    // it in place of the one to add it.
    ASSERT_TRUE(rows().contextMenu(*app, host->painted, inputAt(20, row(0).rect.centerY(), 0, 3)));
    EXPECT_EQ(labels(openMenu()->items), (std::vector<std::string>{"Host -1", "---", "Disable Expression",
                                                                   "Remove Expression", "---", "Modify with"}));
    root.closePopup(root.popups().back().widget.get());

    for (const std::size_t i : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(rows().contextMenu(*app, host->painted, inputAt(20, row(i).rect.centerY(), 0, 3)));
        // Text and colour rows still get a menu with the expression entry, as the next check
        // confirms, so the missing entry is not due to a menu that failed to open.
        EXPECT_EQ(entry("Modify with"), nullptr);
        EXPECT_NE(entry("Add Expression"), nullptr);
        root.closePopup(root.popups().back().widget.get());
    }
    EXPECT_FALSE(rows().contextMenu(*app, host->painted, inputAt(20, 200, 0, 3))) << "below the rows";
}

TEST_F(RowInputTest, SettingAndModifierSettingRowsHaveNoMenu) {
    const PropertyRef setting = addContent("time.testSetting", "Setting", 1.0);
    const PropertyRef rotation = ref("transform.rotation");
    ASSERT_TRUE(app->addModifier(rotation, core::builtinModifiers().front()->type));
    // The reference is taken after the modifier was added and is used to build the name of its
    // first setting: property name, modifier index 0, setting name.
    const core::Property& modified = property(rotation);
    ASSERT_FALSE(modified.modifiers.empty());
    ASSERT_FALSE(modified.modifiers[0].settings.empty());
    const PropertyRef modSetting =
        ref(core::modifierSettingRef("transform.rotation", 0, modified.modifiers[0].settings[0].match));
    line(setting);
    line(modSetting);
    paint();
    EXPECT_FALSE(rows().contextMenu(*app, host->painted, inputAt(20, row(0).rect.centerY(), 0, 3)));
    EXPECT_FALSE(rows().contextMenu(*app, host->painted, inputAt(20, row(1).rect.centerY(), 0, 3)));
    EXPECT_TRUE(root.popups().empty());

    // The modifier's header has its own items.
    rows().modRows = {PropertyUi::ModRow{rotation, 0, {}, {}, {}, {0, 100, 400, 122}}};
    // The header is placed by hand from y = 100, away from the two painted rows, so the click at y
    // = 110 can belong only to it.
    ASSERT_TRUE(rows().contextMenu(*app, host->painted, inputAt(20, 110, 0, 3)));
    EXPECT_EQ(labels(openMenu()->items), (std::vector<std::string>{"Disable Modifier", "Remove Modifier"}));
    entry("Disable Modifier")->action();
    EXPECT_FALSE(property(rotation).modifiers[0].enabled);
    root.closePopup(root.popups().back().widget.get());
    // Index 5 is out of range, since the property has one modifier. The stale header must be
    // refused without opening a menu.
    rows().modRows = {PropertyUi::ModRow{rotation, 5, {}, {}, {}, {0, 100, 400, 122}}};
    EXPECT_FALSE(rows().contextMenu(*app, host->painted, inputAt(20, 110, 0, 3))) << "a modifier that is gone";
}

TEST_F(RowInputTest, ModifyWithAddsToEverySelectedLayerInOneStepAndListsNoHiddenModifier) {
    // Two plug-in modifiers; the package of the second is uninstalled.
    core::ModifierDesc shown, hidden;
    shown.type = "oxp.com.test.rowshown.wobble";
    shown.name = "Shown Wobble";
    shown.fits = 1;
    hidden.type = "oxp.com.test.rowhidden.wobble";
    hidden.name = "Hidden Wobble";
    hidden.fits = 1;
    // Both modifiers enter the catalogue. The second one can then be missing from the menu only
    // because its package is marked as uninstalled.
    core::registerModifiers({shown, hidden});
    {
        oxp::detail::State& s = oxp::detail::state();
        // The lock covers the direct changes to the loader state and is released at the end of
        // this block, before the loader functions below are called.
        std::lock_guard lock(s.lock);
        // The loader state outlives a single test, so a repeated run in the same process must not
        // add the entry twice.
        if (!s.modifiers.contains(hidden.type)) {
            auto bundle = std::make_unique<oxp::detail::Bundle>();
            bundle->packageId = "com.test.rowhidden";
            auto entry = std::make_unique<oxp::detail::Entry>();
            entry->isModifier = true;
            entry->id = hidden.type;
            // A plain pointer back to the owner. The bundle owns its entries and the loader's list
            // owns the bundle, so both stay alive together.
            entry->bundle = bundle.get();
            // The pointer is stored before the entry is moved into the bundle. Moving a unique_ptr
            // leaves the object at its address, so the map stays valid.
            s.modifiers.emplace(entry->id, entry.get());
            bundle->entries.push_back(std::move(entry));
            s.loaded.push_back(std::move(bundle));
        }
    }
    oxp::markUninstalled("com.test.rowhidden");
    // Checks the precondition on its own, so that a failure in hiding is told apart from a failure
    // in building the menu.
    ASSERT_TRUE(oxp::modifierHidden(hidden.type));

    const ObjectId second = solid("Second"), third = solid("Third");
    select({layer, second, third});
    const PropertyRef rotation = ref("transform.rotation");
    line(rotation);
    paint();
    ASSERT_TRUE(rows().contextMenu(*app, host->painted, inputAt(20, row(0).rect.centerY(), 0, 3)));
    const ui::MenuItem* modify = entry("Modify with");
    ASSERT_NE(modify, nullptr);
    // The shown plug-in modifier must be listed too; otherwise a menu that ignored plug-ins
    // altogether would pass the check for the hidden one.
    const std::vector<std::string> names = labels(modify->submenu);
    EXPECT_NE(std::find(names.begin(), names.end(), "Shown Wobble"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Hidden Wobble"), names.end());
    const ui::MenuItem& first = modify->submenu.front();
    EXPECT_EQ(first.label, core::builtinModifiers().front()->name);
    const auto action = first.action;
    root.closePopup(root.popups().back().widget.get());
    // Adding the two extra layers may have left steps, so the count starts again just before the
    // action.
    app->undoSteps.clear();
    action();
    EXPECT_EQ(lastStep(), "Add " + first.label);
    EXPECT_EQ(app->undoSteps.size(), 1u);
    for (const ObjectId id : {layer, second, third})
        EXPECT_EQ(property(ref("transform.rotation", id)).modifiers.size(), 1u);
    // One undo has to take the modifier off all three layers, which shows that the additions were
    // grouped and not merely made one after another.
    ASSERT_TRUE(undoOnce());
    for (const ObjectId id : {layer, second, third})
        EXPECT_TRUE(property(ref("transform.rotation", id)).modifiers.empty());
}

}  // namespace
}  // namespace oxle::app::test
