// The effect controls panel over the panel kit's fixture project: the text
// layer with Transform, its Text contents and Character Styling open, and
// beside it a panel without a focused layer.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/effect_controls_panel.h"
#include "app/state/app_state.h"
#include "fixture_project.h"
#include "ofx/describe.h"
#include "ofx/ofx_install.h"
#include "platform/event.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

// Builds an effect controls panel in a short-lived root, lets a hook put it into a state, and
// paints it into the picture under a caption. The two scenes prepare an AppState with the fixture
// project first, then pass hooks that open groups or inject pointer events. A hook runs after the
// panel has its bounds and focus but before anything is painted, so one that aims at rows has to
// make a layout pass of its own. The object ids used in a hook must come from the same state that
// the panel was built on.
void paintEffectControls(ui::Painter& p, app::AppState& state, float x, float width, float height,
                         const std::string& caption,
                         const std::function<void(ui::Root&, app::EffectControlsPanel&)>& before) {
    constexpr float kCaption = 32;
    ui::Root root;
    auto owned = std::make_unique<app::EffectControlsPanel>(state);
    // Taken before the move below empties `owned`; the root then owns the panel, so this pointer
    // is good for as long as `root` lives.
    app::EffectControlsPanel* panel = owned.get();
    root.setContent(std::move(owned));
    root.setSize(width, height);
    // The rectangle is given as edges, not as a size: the panel starts 32 below the top and ends
    // at `height`, which leaves the caption its band.
    panel->setBounds({0, kCaption, width, height});
    root.setFocus(panel);
    if (before) before(root, *panel);
    // Passes until the rows' embedded editors have settled.
    for (int pass = 0; pass < 2; ++pass) {
        // The pixels are thrown away; the passes are made for what painting does to the panel's
        // rows and editors. A single pass could leave the editors unsettled in the picture.
        ui::Canvas scratch(static_cast<int>(width), static_cast<int>(height));
        root.paint(scratch.context(), 1);
    }
    paintHost(p, root, x, width, height, caption);
}

void paintControls(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float narrow = 300;
    // At the scene's width of 900 this gives 900 - 300 - 12 = 588, so the second panel starts at
    // 600 and ends exactly at the right edge.
    const float column = width - narrow - 12;

    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    state.selectLayer(fixture.text, false, false);
    // The character selection is kept apart from the layer selection and stores the layer's plain
    // value. It covers the same range that is restyled below, so the styling rows have selected
    // characters to describe.
    state.charSelection.layer = fixture.text.value;
    state.charSelection.ranges = {{0, 2}};
    state.changeCharStyle(
        fixture.comp, fixture.text, {{0, 2}}, [](core::CharStyle& s) { s.size = 48; }, "Size");
    paintEffectControls(p, state, 0, column, height, "Text layer: Transform, Text and Character Styling open",
                        [&](ui::Root&, app::EffectControlsPanel& panel) {
                            // Group keys are the layer's id, a colon and the group's name. They
                            // have to be built from the fixture's id at run time, and a misspelt
                            // suffix would just leave its group untouched.
                            const std::string id = std::to_string(fixture.text.value);
                            panel.toggledGroups.insert(id + ":contents");
                            panel.toggledGroups.insert(id + ":charStyling");
                        });

    // A second state, because the first has the text layer selected and both panels appear in one
    // picture. The focus is cleared after the fixture is built, so that nothing the builder
    // focused can remain.
    app::AppState empty;
    empty.newProject();
    app::kit::buildFixtureProject(empty);
    empty.focusedLayer = {};
    paintEffectControls(p, empty, column + 12, narrow, height, "No focused layer", {});
}

// The solid with three effects: the Tracer open with its Detection group
// and its Threshold range row, an OpenFX effect whose plug-in is turned off,
// and a Gaussian Blur pressed (so picked) and dragged towards the top slot.
void paintStack(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    ofx::PluginInfo plugin;
    plugin.binary = "/plugins/glow.ofx";
    plugin.id = "com.example.softglow";
    plugin.label = "Soft Glow";
    // The plug-in is turned off by id before it is installed, and both calls come before the
    // project gets an effect that refers to it. Neither call takes the AppState, so the setting is
    // not part of this scene's project.
    ofx::setPluginEnabled(plugin.id, false);
    ofx::install({plugin});

    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    state.selectLayer(fixture.solid, false, false);
    const core::ObjectId tracer = state.addEffect(fixture.comp, fixture.solid, "oxle.tracer");
    // Added as a blur only to obtain an instance in the stack; the mutation below turns it into
    // the OpenFX effect while its id stays the same.
    const core::ObjectId glow = state.addEffect(fixture.comp, fixture.solid, "oxle.gaussianBlur");
    state.mutateLayer(fixture.comp, fixture.solid, [&](core::Layer& l) {
        core::EffectInstance* instance = l.effect(glow);
        // Yields "ofx.com.example.softglow", the plug-in's id behind the "ofx." prefix. The
        // parameters are cleared because they were made for the blur.
        instance->effect = "ofx." + plugin.id;
        instance->label = plugin.label;
        instance->params.clear();
        return true;
    });
    const core::ObjectId blur = state.addEffect(fixture.comp, fixture.solid, "oxle.gaussianBlur");

    paintEffectControls(p, state, 0, width, height, "Three effects: one open, one turned off, one dragged to the top",
                        [&](ui::Root& root, app::EffectControlsPanel& panel) {
                            panel.openEffects.insert(tracer);
                            panel.toggledGroups.insert(std::to_string(fixture.solid.value) + ":transform");
                            panel.toggledGroups.insert(std::to_string(tracer.value) + ":Detection");
                            // fxRows is read right after this, and the helper's own passes come
                            // only once the hook has returned, so the rows are laid out here, with
                            // the groups already open.
                            ui::Canvas scratch(static_cast<int>(width), static_cast<int>(height));
                            root.paint(scratch.context(), 1);
                            const app::EffectControlsPanel::FxRow* row = nullptr;
                            for (const auto& r : panel.fxRows) {
                                if (r.id == blur) row = &r;
                            }
                            // Without the blur's row there is nothing to drag, and the panel is
                            // painted as it stands. Getting past this line also means fxRows is
                            // not empty, which front() below relies on.
                            if (!row) return;
                            // All coordinates are copied out before the first event, so `row` is
                            // no longer used if handling an event rebuilds fxRows.
                            const float x = row->row.left + 120, y = row->row.centerY();
                            const float top = panel.fxRows.front().row.top + 6;
                            root.dispatch(pointer(platform::EventKind::MouseDown, x, y));
                            // A short move of 10 upwards comes before the long one, so the drag
                            // begins close to the press. No MouseUp follows: a release would end
                            // the drag before the picture is painted.
                            root.dispatch(pointer(platform::EventKind::MouseMove, x, y - 10));
                            root.dispatch(pointer(platform::EventKind::MouseMove, x, top));
                        });
}

}  // namespace

std::vector<Scene> effectControlsScenes() {
    return {{"effect-controls", "the effect controls panel: a text layer's groups open; no focused layer", 900, 900,
             paintControls},
            {"effect-stack",
             "the effect stack: an open effect with a group and a range row, a turned-off plug-in, a "
             "picked effect dragged to a new place",
             520, 820, paintStack}};
}

}  // namespace oxle::uishot
