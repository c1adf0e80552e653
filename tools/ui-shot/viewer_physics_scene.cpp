// The physics diagram and an OpenFX overlay over the panel kit's fixture
// rendered live: an attractor and an explosion on nulls, and a spring, a
// rope, a pin, a weld and a motor on the path layer, those joined to the
// focused title drawn brighter; and the OpenFX host's test overlay plug-in
// drawing lines, an ellipse, a polygon and text over a solid.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/scene_eval.h"
#include "fixture_project.h"
#include "ofx/describe.h"
#include "ofx/ofx_install.h"
#include "ofx/overlay.h"
#include "scenes.h"
#include "ui/theme.h"

#ifndef OXLE_OVERLAY_PLUGIN
#define OXLE_OVERLAY_PLUGIN ""  // built without the tests: no overlay plug-in to show
#endif

namespace oxle::uishot {
namespace {

void paintPhysics(ui::Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    const core::ObjectId comp = state.activeComp;
    const core::Time t{};
    state.setFrame(40);  // the title faded in
    for (const core::ObjectId id : {fixture.shape, fixture.text}) {
        state.mutateLayer(comp, id, [](core::Layer& l) {
            l.physics = true;
            return true;
        });
    }
    state.setValue({comp, fixture.text, {}, "transform.position"}, core::Vec2{230, 50}, t);

    const core::ObjectId attractor = state.addEffect(comp, fixture.null, "oxle.physicsAttractor");
    state.setValue({comp, fixture.null, {}, "transform.position"}, core::Vec2{250, 120}, t);
    state.setValue({comp, fixture.null, attractor, "force.attractor.radius"}, 34.0, t);
    const core::ObjectId blast = state.addNullLayer(comp, "Blast", 0);
    state.setValue({comp, blast, {}, "transform.position"}, core::Vec2{70, 50}, t);
    const core::ObjectId explosion = state.addEffect(comp, blast, "oxle.physicsExplosion");
    state.setValue({comp, blast, explosion, "force.explosion.radius"}, 26.0, t);

    // Joints on the path layer at points of its box, in its own coordinates.
    const core::SceneFrame scene = core::evaluate(state.project, comp, state.time());
    core::Vec2 o, s;
    for (const core::SceneLayer& layer : scene.layers) {
        if (layer.id == fixture.shape) o = layer.origin, s = layer.size;
    }
    const auto at = [&](double fx, double fy) { return core::Vec2{o.x + s.x * fx, o.y + s.y * fy}; };
    const auto joint = [&](const char* effect, const char* kind, core::Vec2 point) {
        const core::ObjectId id = state.addEffect(comp, fixture.shape, effect);
        state.setValue({comp, fixture.shape, id, std::string("joint.") + kind + ".point"}, point, t);
        return id;
    };
    const core::ObjectId textId{fixture.text.value};
    const core::ObjectId spring = joint("oxle.physicsSpring", "spring", at(1, 0));
    state.setValue({comp, fixture.shape, spring, "joint.spring.to"}, static_cast<std::int64_t>(textId.value), t);
    const core::ObjectId rope = joint("oxle.physicsRope", "rope", at(0, 0));
    state.setValue({comp, fixture.shape, rope, "joint.rope.target"}, core::Vec2{20, 20}, t);
    joint("oxle.physicsPin", "pin", at(0.5, 1));
    const core::ObjectId motor = joint("oxle.physicsMotor", "motor", at(0, 1));
    state.setValue({comp, fixture.shape, motor, "joint.motor.speed"}, -90.0, t);
    const core::ObjectId weld = state.addEffect(comp, fixture.shape, "oxle.physicsWeld");
    state.setValue({comp, fixture.shape, weld, "joint.weld.to"}, static_cast<std::int64_t>(textId.value), t);

    state.selectLayer(fixture.text, false, false);
    state.showJoints = true;
    startLive(state);
    paintLive(p, state, width, height);
}

// The binary of the test overlay plug-in's own bundle.
std::filesystem::path overlayBinary() {
    return std::filesystem::temp_directory_path() / "oxle-ui-shot-ofx" / "Overlay.ofx.bundle" / "Contents" /
           "Linux-x86-64" / "Overlay.ofx";
}

// Installs the test overlay plug-in from a bundle of its own, once.
bool overlayPluginReady() {
    static const bool ready = [] {
        const std::string plugin = OXLE_OVERLAY_PLUGIN;
        if (plugin.empty()) return false;
        std::error_code error;
        std::filesystem::create_directories(overlayBinary().parent_path(), error);
        std::filesystem::copy_file(plugin, overlayBinary(), std::filesystem::copy_options::overwrite_existing, error);
        return !error && ofx::install(ofx::describeBinary(overlayBinary().string())) > 0;
    }();
    return ready;
}

// Has the loaded plug-in draw every primitive and text (its scene 1).
void chooseOverlayPicture() {
    void* plugin = ::dlopen(overlayBinary().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!plugin) return;
    if (auto choose = reinterpret_cast<void (*)(int)>(::dlsym(plugin, "ofx_overlay_scene"))) choose(1);
    ::dlclose(plugin);
}

void paintOverlay(ui::Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    app::kit::buildFixtureProject(state);
    const core::ObjectId comp = state.activeComp;
    const core::ObjectId card =
        state.addSolidLayer(comp, "Card", core::Color{0.25, 0.3, 0.4, 1}, core::Vec2{200, 120}, 0);
    startLive(state);
    if (overlayPluginReady()) {
        ofx::setOverlayGpu(*state.gpu);
        const core::ObjectId effect = state.addEffect(comp, card, "ofx.com.test.overlay.draw");
        state.selectLayer(card, false, false);
        state.focusEffect(card, effect);
        ofx::hasOverlay("ofx.com.test.overlay.draw");  // loads the plug-in
        chooseOverlayPicture();
    }
    paintLive(p, state, width, height);
}

}  // namespace

std::vector<Scene> viewerPhysicsScenes() {
    return {{"viewer-physics",
             "an attractor, an explosion, and a spring, rope, pin, weld and motor on the path layer, those joined to "
             "the focused title brighter",
             960, 560, paintPhysics},
            {"viewer-overlay", "the test overlay plug-in's lines, ellipse, polygon and text over a solid", 960, 560,
             paintOverlay}};
}

}  // namespace oxle::uishot
