// Adding effects to layers: the fit rules in their order with their texts,
// Ball Scatter's 3D switch inside the same undo step, and what follows an
// add (selection with linked layers, focus, the panel and the effect's tool).
#include "app/editing_fixture.h"

#include "app/state/add_effects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace oxle::app::test {
namespace {

using Focus = AppState::ViewerFocus;

// Base for the effect-adding tests. The helpers build layers in the fixture's comp and return
// their ids, and each check looks the layer up again by id, so it sees the state after the edit.
class AddEffects : public EditingTest {
protected:
    // Makes one of three kinds of footage from two flags: video gives a 640 x 360 clip of 5
    // seconds, audioOnly gives sound with no picture size, and neither gives a still, recognisable
    // by its zero duration.
    core::ObjectId footage(const std::string& name, bool video, bool audioOnly) {
        core::FootageData data;
        data.path = "/media/" + name;
        data.width = audioOnly ? 0 : 640;
        data.height = audioOnly ? 0 : 360;
        data.video = video;
        data.rate = {30, 1};
        data.duration = video || audioOnly ? seconds(5) : core::Time{};
        data.audio = audioOnly;
        data.audioOnly = audioOnly;
        return app->addLayer(comp, app->importFootage(name, data), 0);
    }
    // Three corners and a closed outline make a filled-area path, the smallest shape the physics
    // and mask tests can work on.
    core::ObjectId shape() {
        core::Path path;
        path.v = {{0, 0}, {200, 0}, {200, 100}};
        path.closed = true;
        return app->addPathLayer(comp, "Shape", path, 0);
    }
    // The pointer is dereferenced unchecked, so the id must name a layer that is in comp at the
    // moment of the call.
    const core::Layer& layer(core::ObjectId id) const { return *app->project.layer(comp, id); }
    // Compares the effect's type name, not its instance id, so one copy or several give the same
    // answer.
    bool has(core::ObjectId id, const std::string& effect) const {
        for (const auto& e : layer(id).effects)
            if (e.effect == effect) return true;
        return false;
    }
};

TEST_F(AddEffects, FitRulesDecideInOrderWithTheirTexts) {
    // One row is one question to fitsLayer. make is a function rather than a ready id, so a row's
    // layer is built only when the loop reaches it.
    struct Row {
        const char* what;
        std::function<core::ObjectId()> make;
        const char* effect;
        bool fits;
        // A null pointer means the text is not compared at all, which differs from the empty
        // string, where the status must stay empty.
        const char* said;  // empty: nothing said
    };
    // 3D is requested for the adjustment layer on purpose: the row using it still expects the
    // refusal, so the rule about adjustment layers has to win over the 3D switch.
    const auto adjustment3d = [this] {
        const core::ObjectId id = app->addAdjustmentLayer(comp, "Adjust", 0);
        app->setLayerThreeD(comp, id, true, core::Time{});
        return id;
    };
    const auto physicsShape = [this] {
        const core::ObjectId id = shape();
        app->setLayerPhysics(comp, id, true);
        return id;
    };
    // The extension is in capitals, so the row that uses this layer also requires the SVG test to
    // ignore case.
    const auto svg = [this] {
        const core::ObjectId id = app->addLayer(comp, app->importFootage("logo", "/art/Logo.SVG", 100, 100), 0);
        app->setLayerPhysics(comp, id, true);
        return id;
    };
    // The footage is imported with its audio flag off, and only the layer's streams are set to
    // sound. The Reverb row therefore passes on the layer's own setting, not on what the file is
    // said to hold.
    const auto videoAsSound = [this] {
        const core::ObjectId id = footage("talk.mp4", true, false);
        app->mutateLayer(comp, id, [](core::Layer& l) {
            l.streams = core::StreamsSound;
            return true;
        });
        return id;
    };
    const auto solidLayer = [this] { return solid("Red"); };
    const auto nullLayer = [this] { return app->addNullLayer(comp, "Null", 0); };
    // An unknown effect id counts as fitting, without a text. Ball Scatter is the one row that
    // fits and still speaks, because the check itself turns the layer to 3D; the plain 3D effect
    // on the same kind of layer is refused.
    const std::vector<Row> rows{
        {"unknown effect", solidLayer, "oxle.noSuchEffect", true, ""},
        {"3D on 3D adjustment", adjustment3d, "oxle.sphere", false,
         "3D Sphere works on 3D layers: adjustment layers are always 2D"},
        {"Ball Scatter on 2D", solidLayer, "oxle.ballScatter", true,
         "Red is 3D now: Ball Scatter puts its balls in 3D space"},
        {"3D on 2D", solidLayer, "oxle.sphere", false, "3D Sphere works on 3D layers only (switch on the layer's 3D)"},
        {"force on solid", solidLayer, "oxle.physicsExplosion", false, nullptr},
        {"force on null", nullLayer, "oxle.physicsExplosion", true, ""},
        {"joint on shape without physics", [this] { return shape(); }, "oxle.physicsPin", false,
         "Pin works on shape, text and SVG layers (with Physics on)"},
        {"joint on shape with physics", physicsShape, "oxle.physicsPin", true, ""},
        {"joint on SVG with physics", svg, "oxle.physicsPin", true, ""},
        {"text effect on solid", solidLayer, "oxle.textWave", false, "Wave works on text layers only"},
        {"retime on solid", solidLayer, "oxle.retime", false, "Retime works on video and sound layers only"},
        {"retime on comp layer", [this] { return app->addLayer(comp, makeComp("Inner"), 0); }, "oxle.retime", false,
         "Retime works on video and sound layers only"},
        {"retime on still", [this] { return footage("still.png", false, false); }, "oxle.retime", false,
         "Retime works on video and sound layers only"},
        {"retime on video", [this] { return footage("clip.mp4", true, false); }, "oxle.retime", true, ""},
        {"auto cut on solid", solidLayer, "oxle.autoCut", false, "Auto Cut works on video layers only"},
        {"sound effect on solid", solidLayer, "oxle.reverb", false, "Reverb works on sound layers only"},
        {"sound effect on video set to sound", videoAsSound, "oxle.reverb", true, ""},
        {"plain effect", solidLayer, "oxle.gaussianBlur", true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const core::ObjectId id = row.make();
        // Cleared after the layer is made, so a text left by making it can't be taken for the
        // answer of fitsLayer.
        app->statusText.clear();
        // fitsLayer may edit the layer, as with Ball Scatter, so it runs inside an open
        // transaction just as it would during a real add.
        app->beginTransaction("Try");
        EXPECT_EQ(fitsLayer(*app, id, row.effect), row.fits);
        app->endTransaction();
        // Comparing a std::string with a null pointer is undefined behaviour, so rows without a
        // text must skip the check.
        if (row.said) {
            EXPECT_EQ(app->statusText, row.said);
        }
    }
    // The force refusal names the null layer.
    const core::ObjectId red = solid("Red");
    EXPECT_FALSE(fitsLayer(*app, red, "oxle.physicsAttractor"));
    // Only the tail of the message is matched, so the wording in front of it can differ from
    // effect to effect.
    EXPECT_NE(app->statusText.find(" goes on a null layer (Null Object in the toolbar or New Layer)"),
              std::string::npos);
    // A layer outside the active composition fits without a word.
    app->statusText.clear();
    // An id that the check can't find gives true, so a caller must not read true as proof that the
    // layer exists.
    EXPECT_TRUE(fitsLayer(*app, core::ObjectId{999999}, "oxle.sphere"));
    EXPECT_EQ(app->statusText, "");
}

TEST_F(AddEffects, BallScatterSwitchesA2DLayerTo3DInTheSameUndoStep) {
    const core::ObjectId red = solid("Red");
    // Drops the step made by creating the solid; the list compared below then holds only what the
    // add recorded.
    app->undoSteps.clear();
    app->addEffectToLayer(red, "oxle.ballScatter");
    EXPECT_TRUE(layer(red).threeD);
    EXPECT_TRUE(has(red, "oxle.ballScatter"));
    // Two changes, the 3D switch and the new effect, must give a single step. With two steps, one
    // undo would leave the layer in 3D without its effect.
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Add Effect"});
    // The closing message replaces the "is 3D now" text that the fit check puts in the status on
    // its own.
    EXPECT_EQ(app->statusText, "Applied Ball Scatter");
    // The qualified name calls Document's undo directly, and its result tells whether there was a
    // step to take back.
    ASSERT_TRUE(app->Document::undo());
    EXPECT_FALSE(layer(red).threeD);
    EXPECT_FALSE(has(red, "oxle.ballScatter"));

    // A 2D adjustment layer is refused and keeps its 2D, with no undo step.
    const core::ObjectId adjust = app->addAdjustmentLayer(comp, "Adjust", 0);
    app->undoSteps.clear();
    app->addEffectToLayer(adjust, "oxle.ballScatter");
    EXPECT_FALSE(layer(adjust).threeD);
    EXPECT_FALSE(has(adjust, "oxle.ballScatter"));
    EXPECT_EQ(app->statusText, "Ball Scatter works on 3D layers: adjustment layers are always 2D");
    EXPECT_TRUE(app->undoSteps.empty());
}

TEST_F(AddEffects, AddingToALayerSelectsItWithItsLinkedPartnerAndShowsTheControls) {
    const auto l = solids(3);
    ASSERT_TRUE(app->linkLayers(comp, l[0], l[2]));
    std::vector<std::string> panels;
    // The hook holds a reference to a local vector, so it must not be called once the test body
    // has ended.
    app->showPanelHook = [&panels](const std::string& id) { panels.push_back(id); };
    // Focus and selection start on the middle layer, which is neither the target nor its partner,
    // so both must visibly move.
    app->focusedLayer = l[1];
    app->selectedLayers = {l[1]};
    app->linked = true;
    app->addEffectToLayer(l[0], "oxle.gaussianBlur");
    EXPECT_EQ(app->focusedLayer, l[0]);
    // The target comes first and its partner second; the comparison is of ordered vectors, so the
    // order counts.
    EXPECT_EQ(app->selection(), (std::vector<core::ObjectId>{l[0], l[2]}));
    EXPECT_EQ(panels, std::vector<std::string>{"effectControls"});
    EXPECT_EQ(app->statusText, "Applied Gaussian Blur");
    EXPECT_EQ(app->focus(l[0]), (AppState::FocusChoice{Focus::Layer, {}}));  // a blur has no viewer controls

    // The two layers stay linked in the project. Only the switch that lets a selection take in
    // partners is off, so the target is selected alone.
    app->linked = false;
    app->addEffectToLayer(l[0], "oxle.gaussianBlur");
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{l[0]});
}

TEST_F(AddEffects, AddingToTheSelectionNeedsAFocusedLayerAndLeavesTheSelection) {
    app->addEffectToSelection("oxle.gaussianBlur");
    EXPECT_EQ(app->statusText, "Select a layer first");
    // A refusal for want of a layer must leave no transaction open and no step behind.
    EXPECT_EQ(app->depth, 0);
    EXPECT_TRUE(app->undoSteps.empty());

    const auto l = solids(3);
    // The first id in the list becomes the focused layer, and that layer alone receives the
    // effect, although three are selected.
    select({l[1], l[0], l[2]});
    app->undoSteps.clear();
    app->addEffectToSelection("oxle.fire");
    EXPECT_TRUE(has(l[1], "oxle.fire"));
    EXPECT_FALSE(has(l[0], "oxle.fire"));
    EXPECT_EQ(app->focusedLayer, l[1]);
    EXPECT_EQ(app->selectedLayers, (std::vector<core::ObjectId>{l[1], l[0], l[2]}));
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Add Effect"});
    // The fire's position is drawn in the viewer, so the new effect has the focus.
    EXPECT_TRUE(app->focusOn(layer(l[1]).effects.back().id));

    // A refusal leaves no step.
    app->addEffectToSelection("oxle.textWave");
    EXPECT_EQ(app->statusText, "Wave works on text layers only");
    // Still the one step from the fire: the refused Wave added nothing.
    EXPECT_EQ(app->undoSteps.size(), 1u);
}

TEST_F(AddEffects, ToolEffectsStartTheirToolsAtOnce) {
    const core::ObjectId s = shape();
    app->undoSteps.clear();
    app->addEffectToLayer(s, "oxle.polyMask");
    // New effects go to the end of the layer's list, so back() is the one just added.
    const core::ObjectId mask = layer(s).effects.back().id;
    EXPECT_TRUE(app->focusOn(mask));
    // Starting the mask tool means three things together: the layer, the effect being drawn and
    // the tool number. Starting it adds no undo step of its own, as the check of the step names
    // shows.
    EXPECT_EQ(app->maskDrawLayer, s);
    EXPECT_EQ(app->maskDrawEffect, mask);
    EXPECT_EQ(app->tool, 7);
    EXPECT_EQ(app->statusText, "Draw the mask: click = a corner, drag = a curve, click the first point to close");
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Add Effect"});

    app->addEffectToLayer(s, "oxle.aiMask");
    const core::ObjectId ai = layer(s).effects.back().id;
    EXPECT_EQ(app->maskPickLayer, s);
    EXPECT_EQ(app->maskPickEffect, ai);
    EXPECT_EQ(app->maskDrawEffect, core::ObjectId{});  // the focus moved off the mask being drawn
    // An AI mask added to another layer leaves the running pick alone.
    const core::ObjectId other = shape();
    app->addEffectToLayer(other, "oxle.aiMask");
    // The pick stays with the first layer because its mask was still waiting for a click; the
    // later add changes only the other layer.
    EXPECT_EQ(app->maskPickLayer, s);
    EXPECT_EQ(app->maskPickEffect, ai);
    // One added to the same layer takes the focus off the picked mask, so its pick starts instead.
    app->addEffectToLayer(s, "oxle.aiMask");
    EXPECT_EQ(app->maskPickEffect, layer(s).effects.back().id);

    // Set to true beforehand, so the false expected below can only come from adding the rig.
    app->rigBones = true;
    app->addEffectToLayer(s, "oxle.rigging");
    EXPECT_TRUE(app->focusOn(app->rigEffect(s)));
    EXPECT_FALSE(app->rigBones);
    EXPECT_EQ(app->tool, 0);
    EXPECT_EQ(app->statusText,
              "Rigging - Setup: click the layer to put pins, drag them into place \u00b7 Animate: drag pins to bend it");
}

}  // namespace
}  // namespace oxle::app::test
