// The popups of property rows and typing into them: text choices with a
// stored text no longer offered, numbered choices in display order, the
// layer pickers and their filters and undo names, the environment and preset
// menus with their file requests, the colour picker's single step, the font
// list's style fallback, the style menu's partner, and the typing field with
// its number reading, shares and points, rounding and spreading. Menus are
// chosen by clicks and the field typed into by key events through a headless
// root; file dialogs go to the fake backend.
#include "app/app_state_fixture.h"

#include "app/rows/row_host.h"
#include "app/rows/row_painter.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/option_tables.h"
#include "core/model/modifier_settings.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "render/bridge/engine3d.h"
#include "render/text/font_library.h"
#include "ui/canvas.h"
#include "ui/color_picker.h"
#include "ui/fonts.h"
#include "ui/list_picker.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/widget_probe.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace oxle::app::test {
namespace {

using core::ObjectId;
using core::PropertyRef;
using ui::Rect;

// The host, the root and the canvas in paint() share this size, so a position taken from a popup's
// bounds can be dispatched to the root unchanged.
constexpr int kPickersWidth = 640;
constexpr int kPickersHeight = 480;
// Popups and typing fields are opened at this rectangle. The Escape test also expects the field's
// bounds to equal it.
const Rect kAnchor{200, 10, 280, 32};

// Puts a RowHost into a headless root on top of the application state of the base fixture. A test
// builds layers through app, opens a menu or field through rows(), answers it with events
// dispatched to root, then reads the stored value and the undo steps. Closed popups and fields
// stay in memory until the next paint, so the helpers paint where a test needs them gone.
class RowPickersTest : public AppStateTest {
protected:
    // Runs once before the first test of the suite, so the fonts, the appearance and the
    // registered effect are shared by the tests and must not be changed by one of them.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
        ui::theme::setAppearance("Dark");
        // A text parameter choosing among stored texts, as plug-ins declare them.
        core::EffectParamDesc kind;
        kind.id = "rowMenu.kind";
        kind.label = "Kind";
        kind.defaultValue = std::string("b");
        // Labels and stored texts pair up by index: choosing "Beta" at index 1 stores "b", which
        // is also the default.
        kind.options = {"Alpha", "Beta"};
        kind.optionValues = {"a", "b"};
        core::EffectDesc effect;
        effect.id = "test.rowMenu";
        effect.name = "Row Menu";
        effect.params.push_back(kind);
        core::registerEffects({effect}, {});
    }
    void SetUp() override {
        // The base must run first because the next line reads the active composition from app.
        AppStateTest::SetUp();
        comp = app->activeComp;
        withWindow();
        root.platformWindow = window.get();
        auto owned = std::make_unique<RowHost>(*app);
        // The plain pointer is taken before the move, since owned is null afterwards. The root
        // owns the host from then on.
        host = owned.get();
        root.setContent(std::move(owned));
        root.setSize(kPickersWidth, kPickersHeight);
        host->bounds = {0, 0, static_cast<float>(kPickersWidth), static_cast<float>(kPickersHeight)};
    }
    void TearDown() override {
        // Popups go first, while the application they were opened with still exists. The base
        // tears down its state last.
        closePopups();
        // The assets folder is set through a static call and would outlast the test, so the next
        // one would list the files of this one.
        render::Engine3D::setAssetsDir("");
        AppStateTest::TearDown();
    }

    PropertyUi& rows() { return host->rows; }
    core::Document& document() { return *app; }
    // The pixels are thrown away. The pass is run for its side effects: the root drops closed
    // popups, and a finished typing field is removed from the host.
    void paint() {
        ui::Canvas canvas(kPickersWidth, kPickersHeight);
        root.paint(canvas.context(), 1);
    }
    ObjectId solid(const std::string& name) {
        return app->addSolidLayer(comp, name, core::Color{1, 0, 0, 1}, core::Vec2{200, 100}, 0);
    }
    // Adds a modifier of the given type to a layer property and returns the reference of one of
    // its settings. The setting is addressed by the modifier's index, and the last index is taken
    // because the new modifier is appended. A second modifier on the same property would thus get
    // index 1.
    PropertyRef modifierSetting(ObjectId layer, const char* property, const char* type, const char* setting) {
        const PropertyRef target{comp, layer, {}, property};
        EXPECT_TRUE(app->addModifier(target, type));
        const std::size_t index = core::resolve(app->project, target)->modifiers.size() - 1;
        return {comp, layer, {}, core::modifierSettingRef(property, index, setting)};
    }
    // Reads at the current time of the application, the same time the tests pass to setValue. The
    // typed readers below use std::get, which throws if the property holds another type.
    core::Value value(const PropertyRef& ref) { return core::resolve(app->project, ref)->valueAt(app->time()); }
    std::int64_t integer(const PropertyRef& ref) { return std::get<std::int64_t>(value(ref)); }
    std::string text(const PropertyRef& ref) { return std::get<std::string>(value(ref)); }
    double number(const PropertyRef& ref) { return std::get<double>(value(ref)); }
    // Gives an empty text when there are no steps, so a comparison after undoSteps.clear() fails
    // plainly if the action recorded nothing.
    std::string lastStep() const { return app->undoSteps.empty() ? std::string() : app->undoSteps.back().name; }

    // Returns the most recently opened popup, which has to be a menu. entries() checks this before
    // it calls here.
    ui::Menu& menu() {
        EXPECT_FALSE(root.popups().empty());
        return *dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    }
    // The open menu as texts: "---" for a separator, " [x]" for a check
    // and " (off)" for a greyed entry.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        // The missing menu is reported as an entry, so a failed comparison tells it apart from a
        // menu that is open but has no items.
        if (root.popups().empty() || !dynamic_cast<ui::Menu*>(root.popups().back().widget.get())) return {"no menu"};
        for (const ui::MenuItem& item : menu().items) {
            if (item.separator) {
                out.push_back("---");
                continue;
            }
            // The check comes before the greyed mark: a checked, disabled "gone (not available)"
            // reads "gone (not available) [x] (off)".
            out.push_back(item.label + (item.checked ? " [x]" : "") + (item.enabled ? "" : " (off)"));
        }
        return out;
    }
    // Earlier popups are closed first, so if nothing opens the result is "no menu" and not the
    // entries of the previous menu. The new menu stays open for choose().
    std::vector<std::string> openEnum(const PropertyRef& ref) {
        closePopups();
        rows().openEnumMenu(*app, ref, kAnchor);
        return entries();
    }
    // Closes every popup; the root destroys closed popups when it next paints.
    void closePopups() {
        while (!root.popups().empty()) root.closePopup(root.popups().back().widget.get());
        paint();
    }
    // Clicks the entry of the open menu.
    void choose(const std::string& label) {
        ASSERT_FALSE(root.popups().empty());
        // Takes the bare label without the marks entries() adds, so "3. C" also finds the entry
        // listed as "3. C [x]". The bounds are copied out, so they stay valid for the release even
        // if the press has closed the menu.
        const std::optional<Rect> box = menu().itemBounds(label);
        ASSERT_TRUE(box) << label;
        root.dispatch(ui::test::press(box->centerX(), box->centerY()));
        root.dispatch(ui::test::release(box->centerX(), box->centerY()));
    }
    // Sends the text as one event and then the closing key. The text replaces what the field
    // opened with: "12px" typed over 1.5 gives 12. Enter writes the value and Escape drops it.
    void type(const std::string& typed, platform::Key end = platform::Key::Enter) {
        root.dispatch(ui::test::text(typed));
        root.dispatch(ui::test::key(end));
    }

    ObjectId comp;
    ui::Root root;
    // Not owned here; the root holds the host as its content.
    RowHost* host = nullptr;
};

TEST_F(RowPickersTest, TextChoicesShowAStoredTextThatIsNoLongerOffered) {
    const ObjectId layer = solid("Solid");
    // The third part of a reference is the effect's id. The layer's own properties, such as
    // opacity, leave it empty.
    const PropertyRef kind{comp, layer, app->addEffect(comp, layer, "test.rowMenu"), "rowMenu.kind"};
    // "gone" is not among the stored texts, so it gets a row of its own on top, checked but
    // greyed: the user sees the current value and cannot choose it again. An empty text adds no
    // such row and checks nothing.
    app->setValue(kind, core::Value{std::string("gone")}, app->time());
    EXPECT_EQ(openEnum(kind), (std::vector<std::string>{"gone (not available) [x] (off)", "---", "Alpha", "Beta"}));
    app->setValue(kind, core::Value{std::string()}, app->time());
    EXPECT_EQ(openEnum(kind), (std::vector<std::string>{"Alpha", "Beta"}));
    app->setValue(kind, core::Value{std::string("b")}, app->time());
    EXPECT_EQ(openEnum(kind), (std::vector<std::string>{"Alpha", "Beta [x]"}));
    // Clearing the steps here makes lastStep() below speak for the click and not for the setValue
    // calls before it.
    app->undoSteps.clear();
    choose("Alpha");
    EXPECT_EQ(text(kind), "a");
    EXPECT_EQ(lastStep(), "Change Value");
    EXPECT_TRUE(root.popups().empty());
}

TEST_F(RowPickersTest, EngineMenuListsTwoAndAHalfDFirstAndStoresIndices) {
    solid("Solid");
    // A setting of the composition itself, so both the layer and the effect are left empty.
    const PropertyRef engine{comp, {}, {}, "renderer.engine"};
    // The stored number is not the row in the menu. Value 1 is checked in the third row, and the
    // second row, the Rasterizer, stores 0.
    app->setValue(engine, core::Value{std::int64_t{1}}, app->time());
    EXPECT_EQ(openEnum(engine),
              (std::vector<std::string>{"Oxle's 2.5D", "Oxle's Rasterizer", "Oxle's Raytracer [x]"}));
    choose("Oxle's Rasterizer");
    EXPECT_EQ(integer(engine), 0);
}

TEST_F(RowPickersTest, LayerPickersNumberLayersByPositionAndFilterThem) {
    const ObjectId c = solid("C");
    const ObjectId b = solid("B");
    const ObjectId a = solid("A");  // the top layer
    // Solids are inserted at the top, so the last one added is number 1: A is 1, B is 2 and C is
    // 3.
    const PropertyRef map{comp, b, app->addEffect(comp, b, "oxle.directionalBlur"), "directional.map"};
    // The effect sits on B, so B is left out, yet C keeps number 3. The numbers are positions in
    // the composition, not a count of the rows shown.
    EXPECT_EQ(openEnum(map), (std::vector<std::string>{"None [x]", "---", "1. A", "3. C"}));
    app->undoSteps.clear();
    choose("3. C");
    // The layer's id is stored, not its number, so the link does not depend on the layer order.
    // The value 0 stands for none.
    EXPECT_EQ(integer(map), static_cast<std::int64_t>(c.value));
    EXPECT_EQ(lastStep(), "Change Value");
    EXPECT_EQ(openEnum(map), (std::vector<std::string>{"None", "---", "1. A", "3. C [x]"}));
    choose("None");
    EXPECT_EQ(integer(map), 0);

    // A joint lists physics layers only, with its own entry for none.
    const ObjectId pin = app->addTextLayer(comp, "Pin", "Pin", 40, 3);
    // The pin layer goes in below the three solids, so A is still number 1 in the joint's list.
    const PropertyRef joint{comp, pin, app->addEffect(comp, pin, "oxle.physicsPin"), "joint.pin.to"};
    ASSERT_NE(core::resolve(app->project, joint), nullptr) << joint.effect.value;
    // With nothing to offer, a greyed line explains why. The entry for none is "Comp" here, where
    // the blur map calls it "None".
    EXPECT_EQ(openEnum(joint), (std::vector<std::string>{"Comp [x]", "---", "No physics layers in this comp (off)"}));
    ASSERT_TRUE(app->setLayerPhysics(comp, a, true));
    EXPECT_EQ(openEnum(joint), (std::vector<std::string>{"Comp [x]", "---", "1. A"}));
}

TEST_F(RowPickersTest, PickersInACompHoldingOnlyTheirOwnLayer) {
    const ObjectId own = solid("Own");
    const PropertyRef map{comp, own, app->addEffect(comp, own, "oxle.directionalBlur"), "directional.map"};
    EXPECT_EQ(openEnum(map), (std::vector<std::string>{"None [x]", "---", "No other layers in this comp (off)"}));
    // The audio picker has no greyed explanation: with no other layer to list, its menu ends at
    // the separator.
    const PropertyRef audio = modifierSetting(own, "transform.opacity", "audioReactivity", "audio.layer");
    EXPECT_EQ(openEnum(audio), (std::vector<std::string>{"Comp Audio [x]", "---"}));
    const PropertyRef track = modifierSetting(own, "transform.position", "track", "track.layer");
    EXPECT_EQ(openEnum(track), (std::vector<std::string>{"None [x]", "---", "No layer has a Tracker (off)"}));
    // The wording depends on the property that carries the modifier: position asks for a Tracker
    // as such, scale for one that tracks rotation and scale.
    const PropertyRef scaleTrack = modifierSetting(own, "transform.scale", "track", "track.layer");
    EXPECT_EQ(openEnum(scaleTrack),
              (std::vector<std::string>{"None [x]", "---", "No Tracker tracks rotation and scale (off)"}));
}

TEST_F(RowPickersTest, TrackerPickerFitsTheTargetAndSpreadsUnderItsName) {
    const ObjectId n = solid("N");
    const ObjectId m = solid("M");
    const ObjectId own = solid("Own");
    const ObjectId plain = solid("Plain Tracker");
    const ObjectId full = solid("Full Tracker");  // top: 1
    const PropertyRef mode{comp, full, app->addEffect(comp, full, "oxle.tracker"), "tracker.mode"};
    // Mode 1 is what makes this tracker fit a scale target. The plain one keeps its default mode,
    // so it is offered for position but not for scale.
    app->setValue(mode, core::Value{std::int64_t{1}}, app->time());
    app->addEffect(comp, plain, "oxle.tracker");
    const PropertyRef position = modifierSetting(own, "transform.position", "track", "track.layer");
    EXPECT_EQ(openEnum(position), (std::vector<std::string>{"None [x]", "---", "1. Full Tracker", "2. Plain Tracker"}));
    const PropertyRef scale = modifierSetting(own, "transform.scale", "track", "track.layer");
    EXPECT_EQ(openEnum(scale), (std::vector<std::string>{"None [x]", "---", "1. Full Tracker"}));

    // M and N get the same setting, so that a choice made on Own has somewhere to spread.
    const PropertyRef scaleM = modifierSetting(m, "transform.scale", "track", "track.layer");
    const PropertyRef scaleN = modifierSetting(n, "transform.scale", "track", "track.layer");
    // With Own alone selected the choice is an ordinary single write: the step is "Change Value"
    // and M keeps 0.
    app->selectedLayers = {own};
    app->undoSteps.clear();
    openEnum(scale);
    choose("1. Full Tracker");
    EXPECT_EQ(lastStep(), "Change Value");
    EXPECT_EQ(integer(scaleM), 0);

    // With three layers selected the choice is written to the matching setting on them in one
    // step, under the tracker's own step name. "None" spreads in the same way.
    app->selectedLayers = {own, m, n};
    app->undoSteps.clear();
    openEnum(scale);
    choose("None");
    EXPECT_EQ(app->undoSteps.size(), 1u);
    EXPECT_EQ(lastStep(), "Change Tracker Layer");
    EXPECT_EQ(integer(scale), 0);
    openEnum(scale);
    choose("1. Full Tracker");
    EXPECT_EQ(lastStep(), "Change Tracker Layer");
    for (const PropertyRef& ref : {scale, scaleM, scaleN}) EXPECT_EQ(integer(ref), static_cast<std::int64_t>(full.value));
}

TEST_F(RowPickersTest, GenericPickerWritesItsOwnPropertyOnly) {
    const ObjectId other = solid("Other");
    const ObjectId own = solid("Own");
    const PropertyRef mine{comp, own, app->addEffect(comp, own, "oxle.directionalBlur"), "directional.map"};
    const PropertyRef theirs{comp, other, app->addEffect(comp, other, "oxle.directionalBlur"), "directional.map"};
    // Both layers are selected and carry the same effect property, which for the tracker picker
    // would spread the choice. The generic layer picker writes the clicked property and leaves the
    // other at 0.
    app->selectedLayers = {own, other};
    app->undoSteps.clear();
    openEnum(mine);
    choose("2. Other");
    EXPECT_EQ(integer(mine), static_cast<std::int64_t>(other.value));
    EXPECT_EQ(integer(theirs), 0);
    EXPECT_EQ(app->undoSteps.size(), 1u);
    EXPECT_EQ(lastStep(), "Change Value");
}

TEST_F(RowPickersTest, NothingOpensForAVanishedPropertyOrWithoutARoot) {
    const ObjectId own = solid("Own");
    // The layer exists but the property does not resolve, so each call returns without opening a
    // popup or a field.
    rows().openEnumMenu(*app, {comp, own, {}, "no.such"}, kAnchor);
    rows().openHdriMenu(*app, {comp, own, {}, "no.such"}, kAnchor);
    rows().startEdit(*app, {comp, own, {}, "no.such"}, 0, kAnchor);
    EXPECT_TRUE(root.popups().empty());
    EXPECT_EQ(rows().editor, nullptr);
    PropertyUi loose;  // no host
    // This property does exist, so the missing host is what keeps the menu from opening.
    loose.openEnumMenu(*app, {comp, own, {}, "transform.opacity"}, kAnchor);
    EXPECT_TRUE(root.popups().empty());
}

TEST_F(RowPickersTest, EnvironmentMenuShowsTheChosenFileTheBuiltInsAndBrowse) {
    const fs::path assets = folder("assets3d");
    fs::create_directories(assets / "hdri");
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the menu lists the folder. One letter is enough content, since the menu goes by file names.
    std::ofstream(assets / "hdri" / "forest.exr") << "x";
    std::ofstream(assets / "hdri" / "Studio 2.exr") << "x";
    render::Engine3D::setAssetsDir(assets.string());
    const ObjectId light = app->addLightLayer(comp, "Sky", core::LightType::Environment, 0);
    const PropertyRef hdri{comp, light, {}, "light.hdri"};
    // The path lies outside the built-in folder, so the file gets a row on top, named without
    // folder and extension. The row shows the current value and has no action.
    app->setValue(hdri, core::Value{std::string("/Users/x/Maps/sunset.hdr")}, app->time());
    rows().openHdriMenu(*app, hdri, kAnchor);
    // The built-ins are sorted without regard to case; by plain character codes "Studio 2" would
    // come before "forest".
    EXPECT_EQ(entries(), (std::vector<std::string>{"sunset [x]", "---", "forest", "Studio 2", "---", "Browse\xE2\x80\xA6"}));
    EXPECT_FALSE(menu().items[0].action);
    choose("forest");
    // A built-in is stored as its file name with extension, neither as the label nor as a full
    // path.
    EXPECT_EQ(text(hdri), "forest.exr");
    EXPECT_EQ(lastStep(), "Change Value");

    rows().openHdriMenu(*app, hdri, kAnchor);
    // The chosen file is now a built-in, so its own row carries the check and the extra row with
    // its separator is gone.
    EXPECT_EQ(entries(), (std::vector<std::string>{"forest [x]", "Studio 2", "---", "Browse\xE2\x80\xA6"}));
    choose("Browse\xE2\x80\xA6");
    // The property is remembered because the dialog answers later, when the menu is already
    // closed.
    EXPECT_EQ(app->hdriFieldTarget, hdri);
    const std::vector<platform::DialogRequest> asked = dialogs->pending();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].id, 9);
    EXPECT_EQ(asked[0].kind, platform::DialogKind::Open);
    EXPECT_FALSE(asked[0].allowMany);
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "HDRI");
    EXPECT_EQ(asked[0].filters[0].pattern, "exr;hdr");
    EXPECT_EQ(text(hdri), "forest.exr");  // the answer is written when it arrives
}

TEST_F(RowPickersTest, PresetMenuShowsACustomSetByItsShortNameAndAsksForTextures) {
    const fs::path assets = folder("presets3d");
    render::Engine3D::setAssetsDir(assets.string());
    const ObjectId ball = app->addPrimitiveLayer(comp, core::Primitive::Sphere, "Ball", 0);
    const PropertyRef preset{comp, ball, {}, "material.preset"};
    ASSERT_NE(core::resolve(app->project, preset), nullptr);
    app->setValue(preset, core::Value{std::string()}, app->time());
    // The assets folder has no "materials" directory yet and the value is empty, so neither a set
    // nor a current row is listed.
    rows().openPresetMenu(*app, preset, kAnchor);
    EXPECT_EQ(entries(), (std::vector<std::string>{"Custom\xE2\x80\xA6"}));

    fs::create_directories(assets / "materials" / "Brick_Wall");
    // The file name is cut at its first underscore: "Rock_Moss_2k.zip" shows as "Rock". Built-in
    // sets keep the full name of their directory, as "Brick_Wall" does.
    app->setValue(preset, core::Value{std::string("/textures/Rock_Moss_2k.zip")}, app->time());
    closePopups();
    rows().openPresetMenu(*app, preset, kAnchor);
    EXPECT_EQ(entries(), (std::vector<std::string>{"Rock [x]", "---", "Brick_Wall", "---", "Custom\xE2\x80\xA6"}));
    choose("Custom\xE2\x80\xA6");
    EXPECT_EQ(app->presetFieldTarget, preset);
    const std::vector<platform::DialogRequest> asked = dialogs->pending();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].id, 8);
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "Texture set (zip or image)");
    EXPECT_EQ(asked[0].filters[0].pattern, "zip;jpg;jpeg;png");
}

TEST_F(RowPickersTest, ColourPickerIsOneStepFromOpeningToClosing) {
    const ObjectId title = app->addTextLayer(comp, "Title", "Hi", 40, 0);
    const PropertyRef color{comp, title, {}, "text.color"};
    // The step name is built from the property's name, so the test does not rely on the wording of
    // that label.
    const std::string label = core::resolve(app->project, color)->name;
    app->undoSteps.clear();
    rows().openColorPicker(*app, color, kAnchor);
    ASSERT_EQ(root.popups().size(), 1u);
    // Opening and closing without touching the colour must leave no step behind.
    closePopups();
    EXPECT_TRUE(app->undoSteps.empty());

    app->setValue(color, core::Value{core::Color{0.2, 0.3, 0.4, 1}}, app->time());
    // Counted after setValue, which records a step of its own; the picker may then add exactly
    // one.
    const std::size_t steps = app->undoSteps.size();
    rows().openColorPicker(*app, color, kAnchor);
    const Rect box = root.popups().back().widget->bounds;
    root.dispatch(ui::test::press(box.left + 30, box.top + 30));
    // The drag ends at i = 7, which is 30 + 70 = 100 across and 30 + 35 = 65 down, the point where
    // the button is released. Its many colour changes must still end up as one step.
    for (int i = 0; i < 8; ++i) root.dispatch(ui::test::moveTo(box.left + 30 + 10 * i, box.top + 30 + 5 * i));
    root.dispatch(ui::test::release(box.left + 100, box.top + 65));
    EXPECT_NE(value(color), (core::Value{core::Color{0.2, 0.3, 0.4, 1}}));
    // Undo and redo refuse while the picker is open, because its step is not finished yet. Closing
    // the popup ends the step, and undo then restores the colour from before the picker opened.
    EXPECT_FALSE(document().undo());  // the step is still open
    EXPECT_FALSE(document().redo());
    closePopups();
    EXPECT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(lastStep(), "Change " + label);
    ASSERT_TRUE(document().undo());
    EXPECT_EQ(value(color), (core::Value{core::Color{0.2, 0.3, 0.4, 1}}));
}

TEST_F(RowPickersTest, FontListFallsBackToRegularAndStyleMenuFollowsItsPartner) {
    render::FontLibrary& fonts = render::FontLibrary::get();
    const std::vector<std::string> families = fonts.families();
    ASSERT_FALSE(families.empty());
    const auto has = [&](const std::string& family, const std::string& style) {
        const std::vector<std::string> s = fonts.styles(family);
        return std::find(s.begin(), s.end(), style) != s.end();
    };
    // Fonts differ between machines, so the test looks for the first family that has a "Regular"
    // style. The iterator points into families, which has to stay alive and unchanged.
    const auto withRegular =
        std::find_if(families.begin(), families.end(), [&](const std::string& f) { return has(f, "Regular"); });
    ASSERT_NE(withRegular, families.end());

    const ObjectId title = app->addTextLayer(comp, "Title", "Hi", 40, 0);
    const PropertyRef font{comp, title, {}, "text.font"};
    const PropertyRef style{comp, title, {}, "text.style"};
    // No family has this style, so it cannot be carried over to the new font and the choice has to
    // fall back to "Regular".
    app->setValue(style, core::Value{std::string("No Such Style")}, app->time());
    rows().openFontPicker(*app, font, kAnchor);
    ASSERT_NE(dynamic_cast<ui::ListPicker*>(root.popups().back().widget.get()), nullptr);
    // The typed family name picks the entry in the list and Enter takes it. Font and style are
    // both written by this one choice.
    type(*withRegular);
    EXPECT_EQ(text(font), *withRegular);
    EXPECT_EQ(text(style), "Regular");
    EXPECT_EQ(lastStep(), "Change Font");

    // The style menu lists the partner's styles, checked at the current one.
    closePopups();
    rows().openStyleMenu(*app, style, kAnchor);
    std::vector<std::string> expected;
    for (const std::string& s : fonts.styles(*withRegular)) expected.push_back(s + (s == "Regular" ? " [x]" : ""));
    EXPECT_EQ(entries(), expected);

    // Without its font property a text lists the styles of "Arial", whatever
    // family the machine's fonts give for it.
    closePopups();
    auto& contents = app->project.layer(comp, title)->contents;
    // Removes the font property straight from the model, which leaves the style property, still
    // "Regular", without its partner.
    contents.erase(std::remove_if(contents.begin(), contents.end(),
                                  [](const core::Property& p) { return p.match == "text.font"; }),
                   contents.end());
    rows().openStyleMenu(*app, style, kAnchor);
    expected.clear();
    for (const std::string& s : fonts.styles("Arial")) expected.push_back(s + (s == "Regular" ? " [x]" : ""));
    EXPECT_EQ(entries(), expected);
}

TEST_F(RowPickersTest, TypedNumbersAreReadFromTheirStart) {
    const ObjectId layer = solid("Solid");
    const PropertyRef opacity{comp, layer, {}, "transform.opacity"};
    app->setValue(opacity, core::Value{50.0}, app->time());
    struct Case {
        const char* typed;
        double expected;
    };
    // The cases build on each other and their order matters. A comma works as decimal point, the
    // tail of "12px" is ignored, and "px" has no number to read, so the 12 of the case before it
    // stays. " +7e1" shows that a leading space, a plus sign and an exponent are accepted: 7 times
    // 10 is 70.
    for (const Case& c : {Case{"1,5", 1.5}, Case{"12px", 12}, Case{"px", 12}, Case{" +7e1", 70}}) {
        rows().startEdit(*app, opacity, 0, kAnchor);
        ASSERT_NE(rows().editor, nullptr);
        type(c.typed);
        EXPECT_EQ(number(opacity), c.expected) << c.typed;
        // Enter marks the field as closed, and the next paint removes it. The pass is needed
        // before the editor pointer becomes null.
        EXPECT_TRUE(rows().editClosed);
        paint();
        EXPECT_EQ(rows().editor, nullptr);
    }
}

TEST_F(RowPickersTest, TypingOpensWithTheNumberAloneAndEscapeWritesNothing) {
    const ObjectId layer = solid("Solid");
    const PropertyRef opacity{comp, layer, {}, "transform.opacity"};
    app->setValue(opacity, core::Value{50.0}, app->time());
    rows().startEdit(*app, opacity, 0, kAnchor);
    auto* field = dynamic_cast<ui::TextField*>(rows().editor);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->edit.text, "50");
    EXPECT_EQ(field->bounds, kAnchor);
    const std::size_t steps = app->undoSteps.size();
    // The typed 20 is dropped: the value stays 50 and no undo step is added.
    type("20", platform::Key::Escape);
    EXPECT_EQ(number(opacity), 50);
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_TRUE(rows().editClosed);
    EXPECT_NE(rows().editor, nullptr);  // until the next pass
    paint();
    EXPECT_EQ(rows().editor, nullptr);
    EXPECT_TRUE(host->children().empty());

    // A second edit while one is open replaces it.
    rows().startEdit(*app, opacity, 0, kAnchor);
    // There is no paint between the two calls, so the first field must be taken out by the second
    // startEdit itself.
    rows().startEdit(*app, opacity, 0, kAnchor);
    EXPECT_EQ(host->children().size(), 1u);
}

TEST_F(RowPickersTest, TypedPointsAreSharesOfTheCompAndWholeNumbersRound) {
    const ObjectId layer = solid("Solid");
    const PropertyRef position{comp, layer, {}, "transform.position"};
    const core::CompData& data = *app->project.comp(comp);
    // The number after the reference selects the component, 0 for x and 1 for y. A typed point is
    // a share of the composition, so 0.5 becomes half its width.
    rows().startEdit(*app, position, 0, kAnchor);
    type("0.5");
    EXPECT_DOUBLE_EQ(std::get<core::Vec2>(value(position)).x, data.width / 2.0);
    rows().startEdit(*app, position, 1, kAnchor);
    // The vertical share runs against the stored y: typing 1 gives 0. Editing y must leave the x
    // written before as it is.
    type("1");
    EXPECT_DOUBLE_EQ(std::get<core::Vec2>(value(position)).y, 0);
    EXPECT_DOUBLE_EQ(std::get<core::Vec2>(value(position)).x, data.width / 2.0);

    const PropertyRef start = modifierSetting(layer, "transform.rotation", "motion", "motion.start");
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3; rounding to even would give 2
    // and -2. The setting holds a whole number but is stored as a double.
    for (const auto& [typed, expected] : {std::pair{"2.5", 3.0}, std::pair{"-2.5", -3.0}, std::pair{"4.4", 4.0}}) {
        rows().startEdit(*app, start, 0, kAnchor);
        type(typed);
        EXPECT_EQ(number(start), expected) << typed;
    }
}

TEST_F(RowPickersTest, TypedNumberSpreadsToTheSelectedLayersInOneStep) {
    const ObjectId c = solid("C");
    const ObjectId b = solid("B");
    const ObjectId a = solid("A");
    app->selectedLayers = {a, b, c};
    // The edit is made on the middle layer of the selection, so the value has to reach the layers
    // above and below it.
    const PropertyRef opacity{comp, b, {}, "transform.opacity"};
    const std::string label = core::resolve(app->project, opacity)->name;
    app->undoSteps.clear();
    rows().startEdit(*app, opacity, 0, kAnchor);
    type("25");
    ASSERT_EQ(app->undoSteps.size(), 1u);
    EXPECT_EQ(lastStep(), "Change " + label);
    for (ObjectId id : {a, b, c}) EXPECT_EQ(number({comp, id, {}, "transform.opacity"}), 25) << id.value;
}

TEST_F(RowPickersTest, EditingTheSourceTextRenamesALayerNamedAfterIt) {
    // Name and text are the same, which is the condition for the name to follow the text.
    const ObjectId title = app->addTextLayer(comp, "Hello", "Hello", 40, 0);
    const PropertyRef source{comp, title, {}, "text.source"};
    const std::string label = core::resolve(app->project, source)->name;
    app->undoSteps.clear();
    rows().startEdit(*app, source, 0, kAnchor);
    EXPECT_EQ(dynamic_cast<ui::TextField*>(rows().editor)->edit.text, "Hello");
    type("World");
    EXPECT_EQ(text(source), "World");
    EXPECT_EQ(app->project.layer(comp, title)->name, "World");
    // The new text and the new layer name share one step, so a single undo covers both.
    ASSERT_EQ(app->undoSteps.size(), 1u);
    EXPECT_EQ(lastStep(), "Edit " + label);

    // Removes the closed field before the next one is opened.
    paint();
    rows().startEdit(*app, source, 0, kAnchor);
    // One Backspace empties the field because it opens with its whole text selected.
    root.dispatch(ui::test::key(platform::Key::Backspace));
    root.dispatch(ui::test::key(platform::Key::Enter));
    EXPECT_EQ(text(source), "");
    // An emptied text is stored, but the layer keeps its last name rather than ending up with
    // none.
    EXPECT_EQ(app->project.layer(comp, title)->name, "World");

    // A layer named otherwise keeps its name.
    ASSERT_TRUE(app->renameLayer(comp, title, "Heading"));
    paint();
    rows().startEdit(*app, source, 0, kAnchor);
    type("Again");
    EXPECT_EQ(app->project.layer(comp, title)->name, "Heading");
}

}  // namespace
}  // namespace oxle::app::test
