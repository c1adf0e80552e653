// The viewer's on-picture tools for characters and the puppet rig, over the
// panel kit's fixture rendered live: a puppet rig with pins of every kind,
// a chain of bones and its mesh, in the Setup mode with a Starch pin
// selected and in the Bones mode with a bone selected and a bone being
// dragged; and a character selection running over two lines of the title.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "app/viewer/viewer_rig.h"
#include "core/catalogue/rig_pins.h"
#include "fixture_project.h"
#include "scenes.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

// A 6 x 4 grid of triangle pairs over a w x h box centred on the origin.
std::vector<std::array<core::Vec2, 3>> gridMesh(double w, double h) {
    std::vector<std::array<core::Vec2, 3>> triangles;
    constexpr int kColumns = 6, kRows = 4;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const double x0 = -w / 2 + w * column / kColumns, x1 = -w / 2 + w * (column + 1) / kColumns;
            const double y0 = -h / 2 + h * row / kRows, y1 = -h / 2 + h * (row + 1) / kRows;
            triangles.push_back({core::Vec2{x0, y0}, core::Vec2{x1, y0}, core::Vec2{x1, y1}});
            triangles.push_back({core::Vec2{x0, y0}, core::Vec2{x1, y1}, core::Vec2{x0, y1}});
        }
    }
    return triangles;
}

void paintRigColumn(ui::Painter& p, float width, float height, bool bones) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    const core::ObjectId comp = state.activeComp, solid = fixture.solid;
    const core::ObjectId rig = state.addEffect(comp, solid, "oxle.rigging");
    state.setValue({comp, solid, rig, "rig.showMesh"}, true, core::Time{});
    const core::Time t = state.time();
    const std::int32_t shoulder = state.addRigPin(comp, solid, rig, {-45, -20}, {-45, -20}, t, 0);
    const std::int32_t elbow = state.addRigPin(comp, solid, rig, {-5, -5}, {-5, -5}, t, 0);
    const std::int32_t hand = state.addRigPin(comp, solid, rig, {35, 10}, {35, 10}, t, 0);
    const std::int32_t starch = state.addRigPin(comp, solid, rig, {-40, 25}, {-40, 25}, t, 1);
    state.addRigPin(comp, solid, rig, {10, 28}, {10, 28}, t, 2);
    state.addRigPin(comp, solid, rig, {45, -28}, {45, -28}, t, 3);
    state.addRigPin(comp, solid, rig, {50, 28}, {50, 28}, t, 0);
    const auto parent = [&](std::int32_t child, std::int32_t of) {
        state.setValue({comp, solid, rig, core::rig::pinRef(child, "parent")}, std::int64_t{of}, t);
    };
    parent(elbow, shoulder);
    parent(hand, elbow);
    state.setValue({comp, solid, rig, core::rig::pinRef(starch, "extent")}, 18.0, t);
    state.selectLayer(solid, false, false);
    state.focusEffect(solid, rig);
    state.rigBones = bones;
    startLive(state);
    paintLive(p, state, width, height, [&](ui::Root&, app::ViewerPanel& viewer) {
        viewer.environment.rig = app::storedRig;
        viewer.environment.rigMesh = [](core::ObjectId, core::ObjectId, bool) { return gridMesh(120, 80); };
        viewer.rigSelEffect = rig;
        if (!bones) {
            viewer.rigSelPin = starch;
            return;
        }
        viewer.rigSelBone = hand;
        for (const app::ViewerPanel::RigPin& pin : viewer.rigPins()) {
            if (pin.pin != 6) continue;
            viewer.drag = app::ViewerPanel::DragRigBone;
            viewer.boneFrom = pin.pin;
            viewer.boneMoved = true;
            viewer.bonePointer = {static_cast<float>(pin.view.x) + 40, static_cast<float>(pin.view.y) + 30};
        }
    });
}

void paintRig(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float column = (width - 12) / 2;
    for (int i = 0; i < 2; ++i) {
        p.save();
        p.translate(i * (column + 12), 0);
        paintRigColumn(p, column, height, i == 1);
        p.restore();
    }
}

void paintChars(ui::Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    state.setValue({state.activeComp, fixture.text, {}, "text.source"}, std::string("Oxle\nZenthary"), core::Time{});
    state.setFrame(40);  // the title faded in
    state.selectLayer(fixture.text, false, false);
    state.setFocus(fixture.text, app::AppState::ViewerFocus::CharStyle, {});
    state.charSelection.layer = fixture.text.value;
    state.charSelection.ranges = {{2, 9}};  // "le", the line break and "Zent"
    startLive(state);
    paintLive(p, state, width, height);
}

}  // namespace

std::vector<Scene> viewerToolScenes() {
    return {{"viewer-rig",
             "puppet pins of every kind, bones and the mesh: Setup with a Starch pin's extent; Bones with a selected "
             "bone and a bone drag",
             1340, 520, paintRig},
            {"viewer-chars", "a character selection over two lines of the fixture's title", 960, 560, paintChars}};
}

}  // namespace oxle::uishot
