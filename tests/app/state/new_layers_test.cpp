// New layers and compositions: the two naming rules, default sizes and
// colours, undo steps, the hooks they call and the new-layer menus.
#include "app/editing_fixture.h"
#include "core/eval/option_tables.h"
#include "ui/menu.h"

#include <cmath>
#include <functional>

namespace oxle::app::test {
namespace {

// Records the panels that commands ask for, in order. Several tests call SetUp themselves to begin
// again with an empty composition in the middle of a test, so what it sets must be valid each
// time.
class NewLayersTest : public EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        // Needed for those repeated calls, or panels asked for in an earlier round would still be
        // in the list.
        shown.clear();
        // Set again after the base set-up, so the hook is in place on the application that the
        // round uses.
        app->showPanelHook = [this](const std::string& id) { shown.push_back(id); };
    }

    // New layers go in at the front, so this is the one just made. The composition must have at
    // least one layer.
    const core::Layer& top() const { return data().layers.front(); }

    // Adds layers with these names through the command, then renames them.
    void named(const std::function<void()>& command, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            command();
            // Each command focuses the layer it has made, which is how the right one is found for
            // renaming.
            app->renameLayer(comp, app->focusedLayer, name);
        }
    }

    std::vector<std::string> shown;
};

TEST_F(NewLayersTest, NamesFollowTheCountingOrTheHighestNumberRule) {
    struct Case {
        std::vector<std::string> present;
        std::string expected;
    };
    // Highest-number rule of particle layers, saturating on huge numbers.
    const std::vector<Case> particles = {
        {{"Particles 1", "Particles 3"}, "Particles 4"},
        {{"Particles", "Particles x"}, "Particles 1"},
        {{"Particles 7b"}, "Particles 8"},
        {{"Particles   12"}, "Particles 13"},
        {{"Particles -4"}, "Particles 1"},
        {{"Particles 99999999999999999999"}, "Particles 9223372036854775807"},
        {{"Particles 9223372036854775806"}, "Particles 9223372036854775807"},
    };
    // The number is read from the digits after the word. Spaces before it are skipped and letters
    // after it ignored, so "7b" counts as 7 and gives 8. Names without a number, or with a
    // negative one, leave the start at 1. A number too large is held at the highest 64-bit value,
    // and adding one there must not wrap round.
    for (const Case& c : particles) {
        SetUp();
        named([this] { app->newParticles(); }, c.present);
        app->newParticles();
        EXPECT_EQ(top().name, c.expected) << c.present.front();
        EXPECT_EQ(app->selectedLayers, std::vector<core::ObjectId>{app->focusedLayer});
    }

    // Counting rule: the number of solids, whatever their names.
    SetUp();
    // Two solids are present, so the next is number 3 even though that name is taken. The
    // highest-number rule would have given 4.
    named([this] { app->newSolid(); }, {"Solid 1", "Solid 3"});
    app->newSolid();
    EXPECT_EQ(top().name, "Solid 3");

    SetUp();
    app->newPrimitive(core::Primitive::Cube);
    EXPECT_EQ(top().name, "Cube 1");
    EXPECT_EQ(top().kind, core::LayerKind::Primitive);
    // Each primitive has its own count: the cube does not make this Torus 2.
    app->newPrimitive(core::Primitive::Torus);
    EXPECT_EQ(top().name, "Torus 1");
    EXPECT_EQ(stepNames().back(), "New 3D Shape");
    EXPECT_EQ(shown.back(), "effectControls");
}

TEST_F(NewLayersTest, EachKindHasItsNameStepAndPlace) {
    struct Case {
        std::function<void()> command;
        core::LayerKind kind;
        std::string name;
        std::string step;
    };
    core::Path path;
    path.v = {core::PathVertex{0, 0}, core::PathVertex{100, 50}};
    // The actions capture this or local names by reference and look up app when they are called,
    // so they stay usable after SetUp is called again in the loop.
    const std::vector<Case> cases = {
        {[this] { app->newNull(); }, core::LayerKind::Null, "Null 1", "New Null Object"},
        {[this] { app->newCamera(); }, core::LayerKind::Camera, "Camera 1", "New Camera"},
        {[this] { app->newLight(); }, core::LayerKind::Light, "Light 1", "New Light"},
        {[&] { app->newPathLayer(path); }, core::LayerKind::Shape, "Polyline 1", "New Shape Layer"},
        {[&] { app->newPolyline3D(path); }, core::LayerKind::Polyline3d, "Polyline 3D 1", "New Polyline 3D"},
        {[this] { app->newShape(core::LayerKind::Rectangle); }, core::LayerKind::Rectangle, "Rectangle 1",
         "New Rectangle"},
        {[this] { app->newShape(core::LayerKind::Ellipse); }, core::LayerKind::Ellipse, "Circle 1", "New Circle"},
        {[this] { app->newShape(core::LayerKind::Star); }, core::LayerKind::Star, "Star 1", "New Star"},
        {[this] { app->newText(false); }, core::LayerKind::Text, "Text", "New Text Layer"},
    };
    for (const Case& c : cases) {
        SetUp();
        // A layer already there shows that the new one goes on top and not merely into an empty
        // list.
        solid("Below");
        c.command();
        ASSERT_EQ(data().layers.size(), 2u) << c.name;
        EXPECT_EQ(top().kind, c.kind) << c.name;
        EXPECT_EQ(top().name, c.name);
        EXPECT_EQ(app->focusedLayer, top().id) << c.name;
        EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{top().id}) << c.name;
        // One step for the solid and one for the command: making, naming and placing the layer is
        // a single undo.
        ASSERT_EQ(app->undoSteps.size(), 2u) << c.name;
        EXPECT_EQ(stepNames().back(), c.step);
        app->undo();
        EXPECT_EQ(data().layers.size(), 1u) << c.name;
    }

    SetUp();
    app->newAdjustmentLayer();
    // An adjustment layer is told by this flag, not by a kind of its own, which is why it is
    // tested apart from the table.
    EXPECT_TRUE(top().adjustment);
    EXPECT_EQ(top().name, "Adjustment Layer 1");
    app->newAdjustmentLayer();
    EXPECT_EQ(top().name, "Adjustment Layer 2");
    EXPECT_EQ(stepNames().back(), "New Adjustment Layer");
}

TEST_F(NewLayersTest, SizesColoursAndPositions) {
    // A size other than the one new compositions get, so values taken from the composition can be
    // told from fixed ones.
    app->setCompSettings(comp, core::Document::CompSettings{1280, 720, {30, 1}, seconds(20)});
    app->newSolid();
    EXPECT_EQ(std::get<core::Vec2>(top().contentsProperty("solid.size")->value), (core::Vec2{1280, 720}));
    EXPECT_EQ(std::get<core::Color>(top().contentsProperty("solid.color")->value), (core::Color{1, 1, 1, 1}));

    app->newShape(core::LayerKind::Rectangle);
    // A third of the composition each way: 1280 / 3 by 720 / 3, placed at the middle, (640, 360).
    EXPECT_EQ(std::get<core::Vec2>(top().contentsProperty("shape.size")->value), (core::Vec2{1280.0 / 3, 240}));
    EXPECT_EQ(std::get<core::Vec2>(top().transformProperty("transform.position")->value), (core::Vec2{640, 360}));
    app->newShape(core::LayerKind::Ellipse);
    // The ellipse starts as a circle: 720 / 3 is used for both sides.
    EXPECT_EQ(std::get<core::Vec2>(top().contentsProperty("shape.size")->value), (core::Vec2{240, 240}));

    app->setFrame(45);
    // The first point is the position and the second the size. The given position replaces the
    // default middle.
    app->newShapeAt(core::LayerKind::Star, core::Vec2{10, 20}, core::Vec2{30, 40});
    EXPECT_EQ(std::get<core::Vec2>(top().transformProperty("transform.position")->value), (core::Vec2{10, 20}));
    EXPECT_EQ(stepNames().back(), "New Star");
    const std::size_t steps = app->undoSteps.size();
    app->newShapeAt(core::LayerKind::Null, core::Vec2{}, core::Vec2{1, 1});  // not a shape: nothing
    EXPECT_EQ(app->undoSteps.size(), steps);

    // Back to the standard composition and an empty list of panels, so the single panel expected
    // below comes from the text alone.
    SetUp();
    app->newTextAt(core::Vec2{5, 6});
    EXPECT_EQ(std::get<double>(top().contentsProperty("text.size")->value), 97.0);
    EXPECT_EQ(std::get<std::string>(top().contentsProperty("text.source")->value), "Text");
    EXPECT_EQ(std::get<core::Vec2>(top().transformProperty("transform.position")->value), (core::Vec2{5, 6}));
    EXPECT_EQ(shown, std::vector<std::string>{"effectControls"});
}

TEST_F(NewLayersTest, TypingStartsOnlyThroughTheHook) {
    // Asking to type is harmless when nobody listens: the layer and its one undo step are made all
    // the same.
    app->newText(true);  // no hook: the layer alone
    EXPECT_EQ(data().layers.size(), 1u);
    EXPECT_EQ(app->undoSteps.size(), 1u);

    std::vector<core::ObjectId> typed;
    app->textEditHook = [&typed](core::ObjectId layer) { typed.push_back(layer); };
    app->newText(false);
    EXPECT_TRUE(typed.empty());
    app->newText(true);
    // The hook gets the id of the layer just made, once. The earlier call with false has not
    // reached it.
    EXPECT_EQ(typed, std::vector<core::ObjectId>{top().id});
}

TEST_F(NewLayersTest, NewCompTakesTheDefaultsAndOpensItsSettings) {
    app->createFolder("Folder", {});
    makeComp("Other");
    app->createSolid("Red", core::Color{1, 0, 0, 1}, 10, 10);
    // The fixture's composition, the folder, Other and the solid Red. The new name counts items of
    // every kind, so four give "Comp 5".
    ASSERT_EQ(app->project.items.size(), 4u);
    // The playhead and the focus are moved away from their defaults so that the reset below can be
    // seen.
    app->currentFrame = 12;
    app->focusedLayer = solid("A");
    const core::ObjectId before = app->activeComp;

    app->newComp();
    const core::ObjectId made = app->activeComp;
    ASSERT_NE(made, before);
    const core::Item* item = app->project.item(made);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, "Comp 5");
    const core::CompData& c = *app->project.comp(made);
    EXPECT_EQ(c.width, 1920);
    EXPECT_EQ(c.height, 1080);
    EXPECT_EQ(c.frameRate, (core::FrameRate{30, 1}));
    EXPECT_EQ(c.duration, seconds(5));
    EXPECT_EQ(c.background, (core::Color{0, 0, 0, 1}));
    EXPECT_FALSE(c.autoDuration);
    const auto engine = std::get<std::int64_t>(c.rendererProperty("renderer.engine")->value);
    // The property holds an index into the option table. Looking up its name keeps the test right
    // if the order of the options changes.
    EXPECT_EQ(core::enumOptions("renderer.engine").at(static_cast<std::size_t>(engine)), "Oxle's 2.5D");

    // The composition active before and the one just made are both remembered while the settings
    // are open.
    EXPECT_EQ(app->compBeforeNew, before);
    EXPECT_EQ(app->pendingNewComp, made);
    EXPECT_EQ(app->focusedItem, made);
    EXPECT_EQ(app->focusedLayer, core::ObjectId{});
    EXPECT_EQ(app->currentFrame, 0);
    EXPECT_EQ(stepNames().back(), "New Composition");
    // The settings are opened through the same hook as the panels, under a name that starts with
    // @.
    EXPECT_EQ(shown, std::vector<std::string>{"@compsettings"});
}

TEST_F(NewLayersTest, WithoutACompositionTheMenuIsOffAndCommandsDoNothing) {
    const std::vector<ui::MenuItem> rows = app->newLayerItems();
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[3].label, "Ellipse");
    EXPECT_EQ(rows[11].label, "3D Model\u2026");
    for (const ui::MenuItem& row : rows) EXPECT_TRUE(row.enabled) << row.label;
    EXPECT_EQ(rows[10].submenu.size(), 7u);

    app->activeComp = {};
    const std::vector<ui::MenuItem> off = app->newLayerItems();
    for (std::size_t i = 0; i < off.size(); ++i) {
        // Row 7 is the separator, which stays enabled. The other rows are greyed out without an
        // active composition.
        EXPECT_EQ(off[i].enabled, i == 7) << off[i].label;
        EXPECT_EQ(off[i].separator, i == 7);
    }
    for (const ui::MenuItem& row : app->primitiveItems()) EXPECT_FALSE(row.enabled) << row.label;

    const core::Project untouched = app->project;
    // These rows were built while a composition was active, so they still carry their actions.
    // Running them now shows that the commands check for themselves and don't rely on the menu
    // being greyed out.
    for (const ui::MenuItem& row : rows) {
        // A row need not have an action, and calling an empty std::function throws.
        if (row.action) row.action();
    }
    for (const ui::MenuItem& row : rows[10].submenu) row.action();
    app->newText(true);
    app->newShapeAt(core::LayerKind::Rectangle, core::Vec2{}, core::Vec2{10, 10});
    app->newPathLayer(core::Path{});
    app->newPolyline3D(core::Path{});
    EXPECT_EQ(app->project, untouched);
    EXPECT_TRUE(app->undoSteps.empty());
    EXPECT_TRUE(shown.empty());
}

TEST_F(NewLayersTest, MenuRowsRunTheirCommands) {
    const std::vector<ui::MenuItem> rows = app->newLayerItems();
    // The rows left out are the separator (7), the submenu of primitives (10) and the model row
    // (11), which opens a dialog instead of making a layer.
    const std::vector<std::pair<std::size_t, std::string>> made = {
        {0, "Text"},    {1, "Solid 1"},      {2, "Rectangle 1"},        {3, "Circle 1"},
        {4, "Star 1"},  {5, "Null 1"},       {6, "Adjustment Layer 1"}, {8, "Camera 1"},
        {9, "Light 1"}, {12, "Particles 1"},
    };
    for (const auto& [row, name] : made) {
        rows[row].action();
        EXPECT_EQ(top().name, name);
    }
    // The last of the seven primitives, run from the submenu.
    rows[10].submenu[6].action();
    EXPECT_EQ(top().name, "Pyramid 1");
}

TEST_F(NewLayersTest, ModelRowAsksForAModelFile) {
    withWindow();
    const std::vector<ui::MenuItem> rows = app->newLayerItems();
    // Stops the test here if the row has no action, since the next line calls it.
    ASSERT_TRUE(rows[11].action);
    rows[11].action();
    const std::vector<platform::DialogRequest> asked = dialogs->pending();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].id, 6);
    ASSERT_EQ(asked[0].filters.size(), 1u);
    // Only the end of the pattern is fixed, so other endings may stand before these two.
    EXPECT_TRUE(asked[0].filters[0].pattern.ends_with("glb;gltf")) << asked[0].filters[0].pattern;
}

}  // namespace
}  // namespace oxle::app::test
