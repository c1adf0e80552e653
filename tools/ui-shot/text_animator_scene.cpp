// The text animator panel side by side over the panel kit's fixture project
// with a second text layer: two layers whose values disagree on the In
// side, the Out side on an elastic X Position, Z Position on a 2D layer
// with its note, the User tab with chips, Spoken Timing and the naming row
// open, and no text layer selected. The user presets are made in memory
// only; nothing is written to the documents folder.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/text_animator_panel.h"
#include "app/state/app_state.h"
#include "core/model/text_animator.h"
#include "fixture_project.h"
#include "scenes.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

namespace oxta = core::oxta;
using Panel = app::TextAnimatorPanel;
constexpr float kCaption = 32;

struct TextProject {
    TextProject() {
        state.newProject();
        fixture = app::kit::buildFixtureProject(state);
        second = state.addTextLayer(fixture.comp, "Second", "Two words", 36, 0);
        select({fixture.text, second});
    }
    void select(const std::vector<core::ObjectId>& layers) {
        state.focusedLayer = layers.empty() ? core::ObjectId{} : layers.front();
        state.selectedLayers = layers;
    }
    void edit(core::ObjectId layer, const std::function<void(oxta::Setup&)>& fn) {
        state.changeTextAnimator(fixture.comp, {layer}, fn, "Setup");
    }
    void editBoth(const std::function<void(oxta::Setup&)>& fn) {
        edit(fixture.text, fn);
        edit(second, fn);
    }

    app::AppState state;
    app::kit::FixtureProject fixture;
    core::ObjectId second;
};

// One panel in a column `width` wide at x, under a caption; `before` runs
// on the laid-out panel just before the paint.
void paintPanel(ui::Painter& p, app::AppState& state, float x, float width, float height, const std::string& caption,
                const std::function<void(ui::Root&, Panel&)>& before = {}) {
    ui::Root root;
    auto owned = std::make_unique<Panel>(state);
    Panel* panel = owned.get();
    // The scene shows its own presets, never the user's file.
    panel->userPresets.clear();
    root.setContent(std::move(owned));
    root.setSize(width, height);
    panel->setBounds({0, kCaption, width, height});
    root.setFocus(panel);
    if (before) {
        before(root, *panel);
        panel->layout();
    }
    paintHost(p, root, x, width, height, caption);
}

ui::Point centreOf(const Panel& panel, Panel::Id id) {
    for (const Panel::Row& row : panel.rows) {
        if (row.id == id) return {row.control.centerX(), row.control.centerY()};
    }
    return {-1, -1};
}

void paintTextAnimator(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float column = (width - 4 * 12) / 5;
    const auto at = [column](int i) { return static_cast<float>(i) * (column + 12); };

    TextProject mixed;
    mixed.edit(mixed.fixture.text, [](oxta::Setup& s) {
        s.in.follower = oxta::FollowWord;
        s.in.params[oxta::ParamOpacity].on = true;
        s.in.params[oxta::ParamOpacity].curve = oxta::CurveEase;
    });
    mixed.edit(mixed.second, [](oxta::Setup& s) { s.in.delay = 4; });
    paintPanel(p, mixed.state, at(0), column, height, "Two layers that disagree", [](ui::Root&, Panel& panel) {
        panel.layout();
        panel.mouse = centreOf(panel, Panel::Id::Duration);
    });

    TextProject out;
    out.editBoth([](oxta::Setup& s) {
        s.out.follower = oxta::FollowLetter;
        s.out.params[oxta::ParamX].on = true;
        s.out.params[oxta::ParamX].value = 0.125;
        s.out.params[oxta::ParamX].curve = oxta::CurveElastic;
    });
    paintPanel(p, out.state, at(1), column, height, "The Out side, elastic X", [](ui::Root&, Panel& panel) {
        panel.side = 1;
        panel.param[1] = oxta::ParamX;
    });

    TextProject z;
    paintPanel(p, z.state, at(2), column, height, "Z Position on a 2D layer",
               [](ui::Root&, Panel& panel) { panel.param[0] = oxta::ParamZ; });

    TextProject user;
    oxta::Setup fade = oxta::defaultSetup();
    oxta::applyPreset(fade, false, "Fade In Words Up");
    user.editBoth([&fade](oxta::Setup& s) { s = fade; });
    user.state.project.layer(user.fixture.comp, user.second)->spokenWords = {core::Time{}};
    paintPanel(p, user.state, at(3), column, height, "User presets, naming", [&fade](ui::Root&, Panel& panel) {
        panel.presetTab[0] = 1;
        panel.userPresets = {
            {false, "Soft rise", oxta::sideToCsv(fade.in, false)},
            {false, "Letters, 50% faster", oxta::sideToCsv(oxta::defaultSide(false), false)},
            {true, "Exit", oxta::sideToCsv(oxta::defaultSide(true), true)},
            {false, "Überschrift", "1,4"},
        };
        panel.startNaming(false);
        panel.nameField->edit.text = "Title card";
        panel.nameField->edit.caret = panel.nameField->edit.anchor = panel.nameField->edit.text.size();
    });

    TextProject none;
    none.select({none.fixture.solid});
    paintPanel(p, none.state, at(4), column, height, "No text layer selected",
               [](ui::Root&, Panel& panel) { panel.presetTab[0] = 1; });
}

}  // namespace

std::vector<Scene> textAnimatorScenes() {
    return {{"textAnimator",
             "the text animator: mixed values, the Out side, the z note, user presets with the naming row, no target",
             1560, 860, paintTextAnimator}};
}

}  // namespace oxle::uishot
