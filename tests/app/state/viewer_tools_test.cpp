// The viewer's focus: the choices a layer offers and the default among them,
// remembered choices that fall back, and the tool states that a change of
// focus ends (mask drawing, AI mask picking, path editing, the rig mode).
#include "app/editing_fixture.h"

#include "ai/mask_texts.h"
#include "app/state/engines.h"
#include "core/eval/scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace oxle::app::test {
namespace {

using Focus = AppState::ViewerFocus;
using Choice = AppState::FocusChoice;

// Records the picks the AI mask engine is told to start or end.
class PickEngines : public Engines {
public:
    // The layer is left out and each call appends the effect, so starting and ending a pick on one
    // effect records the same id twice. A test can then count the calls as well as see whom they
    // were for.
    void toggleMaskPick(core::ObjectId /*layer*/, core::ObjectId effect) override { toggles.push_back(effect); }
    std::vector<core::ObjectId> toggles;
};

class ViewerTools : public EditingTest {
protected:
    // A closed triangle on a path layer, which gives the layer a path of its own. That is why
    // Focus::Path stands among its choices, between the layer itself and its effects.
    core::ObjectId shape() {
        core::Path path;
        path.v = {{0, 0}, {200, 0}, {200, 100}};
        path.closed = true;
        return app->addPathLayer(comp, "Shape", path, 0);
    }
    // EXPECT reports a refused effect id by name here, where it happened, rather than as a focus
    // mismatch further on. The test still runs on with the empty id.
    core::ObjectId effect(core::ObjectId layer, const std::string& id) {
        const core::ObjectId added = app->addEffect(comp, layer, id);
        EXPECT_NE(added, core::ObjectId{}) << id;
        return added;
    }
    // Keeps the order of focusOwners, since the tests compare whole lists and the last entry is
    // the default focus. The effect ids are dropped, so two effects of one kind differ here only
    // by label.
    std::vector<std::pair<Focus, std::string>> offered(core::ObjectId layer) const {
        std::vector<std::pair<Focus, std::string>> out;
        for (const auto& owner : app->focusOwners(layer)) out.emplace_back(owner.kind, owner.label);
        return out;
    }
};

TEST_F(ViewerTools, TextAndShapeLayersOfferTheirChoicesAndFocusTheLastByDefault) {
    const core::ObjectId text = app->addTextLayer(comp, "Title", "Hello", 80, 0);
    EXPECT_EQ(offered(text), (std::vector<std::pair<Focus, std::string>>{{Focus::Layer, "Layer"},
                                                                         {Focus::CharStyle, "Character Style"}}));
    EXPECT_EQ(app->focus(text), (Choice{Focus::CharStyle, {}}));

    const core::ObjectId layer = shape();
    effect(layer, "oxle.gaussianBlur");  // no viewer controls
    // The same mask is added twice: the second one's label gets a number, while the first keeps
    // the plain name.
    const core::ObjectId first = effect(layer, "oxle.polyMask");
    const core::ObjectId second = effect(layer, "oxle.polyMask");
    EXPECT_EQ(offered(layer), (std::vector<std::pair<Focus, std::string>>{{Focus::Layer, "Layer"},
                                                                          {Focus::Path, "Path"},
                                                                          {Focus::Effect, "Polyline Mask"},
                                                                          {Focus::Effect, "Polyline Mask 2"}}));
    // Index 2 is the first effect entry, after Layer and Path. Comparing its id shows that the
    // effects are listed in the order they were added.
    EXPECT_EQ(app->focusOwners(layer)[2].effect, first);
    // No setFocus was called on this layer, so the answer is the default, the last entry of the
    // list.
    EXPECT_EQ(app->focus(layer), (Choice{Focus::Effect, second}));

    // A solid offers only itself; a layer outside the active composition too.
    EXPECT_EQ(app->focus(solid("Solid")), (Choice{Focus::Layer, {}}));
    EXPECT_EQ(offered(core::ObjectId{12345}).size(), 1u);
}

TEST_F(ViewerTools, ADisabledEffectIsNotOfferedAndARememberedFocusOnItFallsBack) {
    const core::ObjectId layer = shape();
    const core::ObjectId mask = effect(layer, "oxle.polyMask");
    // Added after the mask, so this effect is the default. Remembering the mask, which is not
    // last, therefore proves that a set focus wins over the default.
    const core::ObjectId fire = effect(layer, "oxle.fire");  // a point parameter
    app->setFocus(layer, Focus::Effect, mask);
    EXPECT_EQ(app->focus(layer), (Choice{Focus::Effect, mask}));

    ASSERT_TRUE(app->setEffectEnabled(comp, layer, mask, false));
    // Layer, Path and the fire effect are left.
    EXPECT_EQ(offered(layer).size(), 3u);
    EXPECT_EQ(app->focus(layer), (Choice{Focus::Effect, fire}));
    // Focusing a disabled effect does nothing; enabling it again brings the remembered choice back.
    app->focusEffect(layer, mask);
    EXPECT_EQ(app->focus(layer), (Choice{Focus::Effect, fire}));
    ASSERT_TRUE(app->setEffectEnabled(comp, layer, mask, true));
    EXPECT_EQ(app->focus(layer), (Choice{Focus::Effect, mask}));
}

TEST_F(ViewerTools, ViewerControlsComeFromFixedEffectsAndPointParametersButNotPinSettings) {
    core::EffectInstance instance;
    // No parameter has been put on the instance yet, so the answer can only come from the effect
    // id.
    for (const char* id : {"oxle.aiMask", "oxle.tracker", "oxle.rigging", "oxle.polyMask", "oxle.rectMask",
                           "oxle.circleMask"}) {
        instance.effect = id;
        EXPECT_TRUE(app->hasViewerControls(instance)) << id;
    }
    instance.effect = "oxle.gaussianBlur";
    EXPECT_FALSE(app->hasViewerControls(instance));
    instance.effect = "ofx.not.installed";
    EXPECT_FALSE(app->hasViewerControls(instance));

    core::Property point;
    point.match = "fire.position";
    // The instance still carries the id that was just answered with false, so the true below comes
    // from the parameter alone. The assignment copies the property: changing point.match later has
    // no effect until the list is assigned again.
    instance.params = {point};
    EXPECT_TRUE(app->hasViewerControls(instance));
    point.match = "rig.pin.0.position";  // a pin's point belongs to the rig's own controls
    instance.params = {point};
    EXPECT_FALSE(app->hasViewerControls(instance));
}

TEST_F(ViewerTools, FocusOnAndPathEditingFollowTheFocusedLayerAndTool) {
    const core::ObjectId layer = shape();
    // focusOn asks about the focused layer, so this must be set first. With no effects added, the
    // layer's default focus is its path.
    app->focusedLayer = layer;
    EXPECT_FALSE(app->focusOn(core::ObjectId{}));  // the focus is the path, not "no effect"
    app->setFocus(layer, Focus::Layer, {});
    EXPECT_FALSE(app->focusOn(core::ObjectId{}));

    app->setFocus(layer, Focus::Path, {});
    // Path editing needs a path focus, the edited layer to be the focused one, and a fitting tool.
    // The steps below break one condition at a time and put it back, so that each false has a
    // single cause.
    app->pathEditLayer = layer;
    EXPECT_TRUE(app->pathEditing());
    app->tool = 7;
    EXPECT_FALSE(app->pathEditing());
    app->tool = 0;
    app->focusedLayer = {};
    EXPECT_FALSE(app->pathEditing());
    app->focusedLayer = layer;

    // A focus that edits no path ends path editing.
    app->setFocus(layer, Focus::Layer, {});
    // The layer is cleared, not just passed over: going back to the path focus alone would not
    // resume the editing.
    EXPECT_EQ(app->pathEditLayer, core::ObjectId{});
    EXPECT_FALSE(app->pathEditing());

    const core::ObjectId mask = effect(layer, "oxle.polyMask");
    app->setFocus(layer, Focus::Effect, mask);
    EXPECT_TRUE(app->focusOn(mask));
    // The first value says that the focus edits a path, the second names the effect that holds it.
    EXPECT_EQ(app->pathFocus(layer), (std::pair<bool, core::ObjectId>{true, mask}));
}

TEST_F(ViewerTools, SetFocusEndsOnlyTheToolStatesOfTheOldFocus) {
    const core::ObjectId layer = shape();
    const core::ObjectId mask = effect(layer, "oxle.polyMask");
    // One call sets the tool, the layer and effect being drawn on, the effect whose path is edited
    // and the status text. The checks below cover these before any focus change can end them.
    app->startMaskDraw(layer, mask);
    EXPECT_EQ(app->tool, 7);
    EXPECT_EQ(app->maskDrawEffect, mask);
    EXPECT_EQ(app->pathEditEffect, mask);
    EXPECT_EQ(app->statusText, "Draw the mask: click = a corner, drag = a curve, click the first point to close");

    // The choice in force is only recorded.
    app->setFocus(layer, Focus::Effect, mask);
    // The mask is already the focus, so setting it again must not break off a drawing in progress.
    EXPECT_EQ(app->maskDrawLayer, layer);
    EXPECT_EQ(app->maskDrawEffect, mask);

    app->setFocus(layer, Focus::Layer, {});
    EXPECT_EQ(app->maskDrawLayer, core::ObjectId{});
    EXPECT_EQ(app->maskDrawEffect, core::ObjectId{});
    EXPECT_EQ(app->tool, 7);  // the tool stays as it is
    // The choice is stored per layer, even when it is the layer itself; at() would throw if
    // nothing had been recorded.
    EXPECT_EQ(app->viewerFocus.at(layer), (Choice{Focus::Layer, {}}));

    // Moving off the AI mask ends its point picking, and the engine hears of it.
    auto engines = std::make_unique<PickEngines>();
    // The reference is taken before the pointer is moved into the app. Moving a unique_ptr leaves
    // the object where it is, so it stays valid as long as the app keeps these engines.
    const PickEngines& picks = *engines;
    app->setEngines(std::move(engines));
    const core::ObjectId ai = effect(layer, "oxle.aiMask");
    // Picking starts before the focus is set to the same effect, to show that focusing the AI mask
    // leaves its own picking running.
    app->toggleMaskPick(layer, ai);
    app->setFocus(layer, Focus::Effect, ai);
    EXPECT_EQ(app->maskPickEffect, ai);
    app->setFocus(layer, Focus::Path, {});
    EXPECT_EQ(app->maskPickLayer, core::ObjectId{});
    EXPECT_EQ(app->maskPickEffect, core::ObjectId{});
    // The first entry comes from toggleMaskPick, the second from the move to Path. Setting the
    // focus to the AI mask in between adds none.
    EXPECT_EQ(picks.toggles, (std::vector<core::ObjectId>{ai, ai}));

    // Focusing the rigging effect puts the rig back into Setup.
    const core::ObjectId rig = effect(layer, "oxle.rigging");
    EXPECT_EQ(app->rigEffect(layer), rig);
    // Both switches are turned on so that the false values below can only come from the change of
    // focus.
    app->rigAnimate = true;
    app->rigBones = true;
    app->setFocus(layer, Focus::Effect, rig);
    EXPECT_FALSE(app->rigAnimate);
    EXPECT_FALSE(app->rigBones);
}

TEST_F(ViewerTools, RigSetupAndRigAtRest) {
    const core::ObjectId layer = shape();
    const core::ObjectId other = solid("Other");
    const core::ObjectId rig = effect(layer, "oxle.rigging");
    app->focusedLayer = layer;
    // Leftovers of path editing and of mask drawing (tool 7), so that startRigSetup has something
    // to clear. It ends with tool 0 and no edited path layer.
    app->pathEditLayer = layer;
    app->tool = 7;
    app->rigAnimate = true;
    app->startRigSetup();
    EXPECT_FALSE(app->rigAnimate);
    EXPECT_EQ(app->pathEditLayer, core::ObjectId{});
    EXPECT_EQ(app->tool, 0);
    EXPECT_EQ(app->statusText,
              "Rigging - Setup: click the layer to put pins, drag them into place \u00b7 Animate: drag pins to bend it");

    core::SceneFrame frame;
    // Both layers get the same pins, with the position (50, 60) away from the rest point (10, 20).
    // Any change is then visible, and so is a change to the wrong layer.
    for (const core::ObjectId id : {layer, other}) {
        core::SceneLayer scene;
        scene.id = id;
        core::rig::Pin pin;
        pin.position = core::Vec2{50, 60};
        pin.rest = core::Vec2{10, 20};
        scene.rig.pins = {pin, pin};
        frame.layers.push_back(scene);
    }
    // showRigAtRest changes the frame in place, so the posed state is kept as a copy to compare
    // with.
    const core::SceneFrame posed = frame;

    app->setFocus(layer, Focus::Layer, {});
    app->showRigAtRest(frame);
    EXPECT_EQ(frame.layers[0].rig, posed.layers[0].rig);  // the focus is not the rig

    app->setFocus(layer, Focus::Effect, rig);
    // This has to follow setFocus, because focusing the rigging effect turns animating off again.
    app->rigAnimate = true;
    app->showRigAtRest(frame);
    EXPECT_EQ(frame.layers[0].rig, posed.layers[0].rig);  // animating shows the pose

    app->rigAnimate = false;
    // The bones switch does not hold back the rest pose; only animating does.
    app->rigBones = true;
    app->showRigAtRest(frame);
    for (const auto& pin : frame.layers[0].rig.pins) EXPECT_EQ(pin.position, (core::Vec2{10, 20}));
    EXPECT_EQ(frame.layers[1].rig, posed.layers[1].rig);  // only the focused layer
}

TEST_F(ViewerTools, MaskPickTogglesAndClicksAreKeptInTheEffectsPromptText) {
    const core::ObjectId layer = shape();
    const core::ObjectId ai = effect(layer, "oxle.aiMask");
    const core::ObjectId blur = effect(layer, "oxle.gaussianBlur");
    app->toggleMaskPick(layer, blur);  // not an AI mask
    EXPECT_EQ(app->maskPickEffect, core::ObjectId{});
    app->toggleMaskPick(layer, ai);
    EXPECT_EQ(app->maskPickLayer, layer);
    EXPECT_EQ(app->maskPickEffect, ai);
    app->toggleMaskPick(layer, ai);
    EXPECT_EQ(app->maskPickEffect, core::ObjectId{});

    // Empties the list so that the count at the end covers just the three setMaskClicks calls.
    app->undoSteps.clear();
    app->setMaskClicks(layer, ai, 4, {{0.25, 0.5, 1}, {0.75, 0.5, 0}});
    app->setMaskClicks(layer, ai, 9, {{0.5, 0.5, 1}});
    // The clicks are stored as text in a property of the effect, found by composition, layer,
    // effect and name.
    const core::PropertyRef ref{comp, layer, ai, "aiMask.prompts"};
    auto prompts = core::aimask::decodePrompts(std::get<std::string>(core::resolve(app->project, ref)->value));
    ASSERT_EQ(prompts.size(), 2u);
    // The index operator would add an empty entry for an absent frame, so the number of frames is
    // checked first. Two frames are left because the call for frame 9 did not replace the clicks
    // of frame 4.
    ASSERT_EQ(prompts[4].size(), 2u);
    EXPECT_DOUBLE_EQ(prompts[4][1].x, 0.75);
    EXPECT_EQ(prompts[4][0].label, 1);

    app->setMaskClicks(layer, ai, 4, {});  // an empty list clears the frame
    prompts = core::aimask::decodePrompts(std::get<std::string>(core::resolve(app->project, ref)->value));
    EXPECT_EQ(prompts.count(4), 0u);
    EXPECT_EQ(prompts.count(9), 1u);
    // Frame 4, frame 9 and the clearing of frame 4: each call is an undo step of its own.
    EXPECT_EQ(app->undoSteps.size(), 3u);
}

TEST_F(ViewerTools, MaskFrameIsTheSourceFrameShownNow) {
    core::FootageData data;
    data.path = "/clips/walk.mp4";
    data.width = 640;
    data.height = 360;
    data.video = true;
    data.rate = {30, 1};
    data.duration = seconds(10);
    const core::ObjectId item = app->importFootage("walk.mp4", data);
    const core::ObjectId layer = app->addLayer(comp, item, 0);
    // Source frame 45 at 30 fps is 1.5 s, well inside the 10 s clip, so no clamping at its end
    // plays a part.
    app->setFrame(45);
    EXPECT_EQ(app->maskFrameAt(*app->project.layer(comp, layer)), 45);
    // A solid has no source frames, so the answer is 0 although the current frame is still 45.
    EXPECT_EQ(app->maskFrameAt(*app->project.layer(comp, solid("Solid"))), 0);
}

TEST(CharSelectionMove, CopiesTheLayerAndMovesTheRanges) {
    AppState::CharSelection from;
    from.layer = 7;
    from.ranges = {{0, 3}, {5, 9}};
    AppState::CharSelection to;
    // Only the target is checked afterwards; a moved-from selection should not be read for its
    // ranges.
    to = std::move(from);
    EXPECT_EQ(to.layer, 7u);
    EXPECT_EQ(to.ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {5, 9}}));
}

}  // namespace
}  // namespace oxle::app::test
