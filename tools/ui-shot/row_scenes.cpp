// Property rows side by side: on the left a row of every value type with a
// hovered field and the pick whip over a row it can link to; on the right the
// keyframe navigator with and without a key at the time, reset buttons active,
// inactive and missing, a Z companion, a linked size, a veiled row, the pick
// whip over a row it cannot link to and an open tooltip.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/rows/row_host.h"
#include "app/state/app_state.h"
#include "core/model/project.h"
#include "platform/event.h"
#include "scenes.h"
#include "ui/root.h"

namespace oxle::uishot {
namespace {

using core::makeProperty;
using core::PropertyRef;
using ui::Painter;
using ui::Rect;

// One project that both panels of the scene draw from. The ids are kept so that `ref` can name
// properties of the "Hero" layer and its effects without searching.
struct RowProject {
    app::AppState state;
    core::ObjectId comp;
    core::ObjectId layer;
    core::ObjectId title;
    core::ObjectId grid;
    core::ObjectId bevel;

    // The order matters: `comp` and `layer` must be set before the first call to `ref`, which
    // reads both, and the effects must exist before their parameters are resolved.
    RowProject() {
        state.newProject();
        comp = state.activeComp;
        title = state.addSolidLayer(comp, "Title", core::Color{0.9, 0.8, 0.2, 1}, {400, 200}, 0);
        state.addSolidLayer(comp, "Backdrop", core::Color{0.1, 0.1, 0.2, 1}, {1920, 1080}, 1);
        layer = state.addSolidLayer(comp, "Hero", core::Color{0.2, 0.5, 0.9, 1}, {800, 600}, 0);
        grid = state.addEffect(comp, layer, "oxle.grid");
        bevel = state.addEffect(comp, layer, "oxle.bevelEmboss");
        // Taken once the layers and effects are all added, so none is added while this reference
        // is in use. The layer is dereferenced unchecked, as it was created just above.
        core::Layer& hero = *state.project.layer(comp, layer);
        hero.threeD = true;
        // The Z property is added only when the layer has none, which avoids two properties with
        // the same id. The right panel shows it as the companion of Position.
        if (!core::resolve(state.project, ref("transform.positionZ")))
            hero.transform.push_back(makeProperty("transform.positionZ", "Z Position", 0.0));
        core::Path path;
        // A triangle with corners (0, 0), (120, 0) and (60, 90); closing the path joins the last
        // corner to the first. Only the first element spells out std::pair, which lets the braced
        // ones after it take the same type.
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {120.0, 0.0}, {60.0, 90.0}}) {
            core::PathVertex v;
            v.x = x;
            v.y = y;
            path.v.push_back(v);
        }
        path.closed = true;
        // The properties from here on give the layer value types for the rows to show. The type
        // comes from the argument to makeProperty, hence the explicit std::string and 64-bit
        // integers: a bare literal would have another type.
        hero.contents.push_back(makeProperty("test.enabled", "Cast Shadows", true));
        hero.contents.push_back(makeProperty("test.tint", "Tint Color", core::Color{0.95, 0.35, 0.2, 1}));
        hero.contents.push_back(makeProperty("test.outline", "Outline", path));
        // Three groups split by semicolons, each a position (0, 0.5, 1) followed by four numbers.
        hero.contents.push_back(makeProperty("material.gradient", "Gradient",
                                             std::string("0 0.1 0.2 0.9 1;0.5 0.9 0.3 0.6 1;1 1 0.9 0.2 1")));
        hero.contents.push_back(makeProperty("material.preset", "Preset", std::string("/looks/warm_glow_v2.cube")));
        hero.contents.push_back(makeProperty("light.hdri", "HDRI", std::string()));
        hero.contents.push_back(makeProperty("model.file", "Model File", std::string("/models/ship.glb")));
        // A layer choice is stored as the number of the layer's id, here that of "Title".
        hero.contents.push_back(
            makeProperty("particles.layer", "Emitter Layer", static_cast<std::int64_t>(title.value)));
        hero.contents.push_back(makeProperty("audio.layer", "Audio Layer", std::int64_t{0}));
        hero.contents.push_back(makeProperty("test.custom", "A custom amount with a long label", 42.0));
        // This is the last property added to `contents`, so the reference cannot be invalidated by
        // the list growing before the expression is set.
        core::Property& wiggle = hero.contents.emplace_back(makeProperty("test.driven", "Driven Amount", 12.0));
        wiggle.expression = "value";
        core::Property& opacity = *core::resolve(state.project, ref("transform.opacity"));
        // Keys at frame 0 (100) and frame 20 (40) at 30 frames per second. The scene paints at
        // frame 0, so this row has a key at the current time.
        opacity.keys = {{core::Time{}, 100.0}, {app::frameToTime(20, {30, 1}), 40.0}};
        core::Property& rotation = *core::resolve(state.project, ref("transform.rotation"));
        // Keys at frames 2 and 30, so none falls on frame 0: the navigator shows its state without
        // a key at the time.
        rotation.keys = {{app::frameToTime(2, {30, 1}), 0.0}, {app::frameToTime(30, {30, 1}), 90.0}};
        core::resolve(state.project, ref("grid.sizeLinked", grid))->value = true;
    }

    // Without an effect id the reference names a property of the layer itself; with one, a
    // parameter of that effect, as in ref("grid.size", grid).
    PropertyRef ref(const std::string& name, core::ObjectId effect = {}) const { return {comp, layer, effect, name}; }
};

// Only the members set here differ from a default Line. Callers add the Z companion or the veil
// afterwards.
app::RowHost::Line line(const PropertyRef& ref, bool nav = false) {
    app::RowHost::Line l;
    l.ref = ref;
    l.valueX = 220;
    l.nav = nav;
    return l;
}

// A host of rows as the root's content, its rows below a caption line.
app::RowHost& hostIn(ui::Root& root, app::AppState& state, float width, float height) {
    // The root takes ownership, so the returned reference is valid only while `root` lives and
    // keeps this content.
    auto owned = std::make_unique<app::RowHost>(state);
    app::RowHost& host = *owned;
    root.setContent(std::move(owned));
    root.setSize(width, height);
    host.bounds = {0, 36, width, height - 8};
    return host;
}

}  // namespace

// Shared with the other row scenes, hence outside the unnamed namespace. Background and caption
// are drawn before the root, so popups and tooltips that reach up into the caption strip cover it.
// The root must already have its content and size; the translation is undone at the end.
void paintHost(Painter& p, ui::Root& root, float x, float width, float height, const std::string& caption) {
    p.save();
    p.translate(x, 0);
    p.fillRRect({0, 0, width, height}, 10, ui::theme::colors().panel);
    p.text(caption, {14, 6, width - 14, 30}, ui::Font::BodyMedium, ui::theme::colors().text2, ui::Align::Left);
    root.paint(p, 1);
    p.restore();
}

namespace {

void paintRows(Painter& p, float width, float height) {
    RowProject project;
    app::AppState& state = project.state;
    // The frame decides what the navigators show, so it is set before either panel is painted.
    state.setFrame(0);
    // Two halves with a gap of 16: at a width of 1120 each is 552 wide and the right one starts at
    // 568.
    const float half = width / 2 - 8;

    // Left: every value type.
    {
        ui::Root root;
        app::RowHost& host = hostIn(root, state, half, height);
        // The pointer and whip positions below count rows from the top at 22 units each, so
        // inserting or moving a row here means changing them too.
        host.lines = {
            line(project.ref("transform.opacity")),
            line(project.ref("transform.scale")),
            line(project.ref("transform.position")),
            line(project.ref("grid.size", project.grid)),
            line(project.ref("grid.color", project.grid)),
            line(project.ref("test.enabled")),
            line(project.ref("test.tint")),
            line(project.ref("test.outline")),
            line(project.ref("material.gradient")),
            line(project.ref("bevel.style", project.bevel)),
            line(project.ref("material.preset")),
            line(project.ref("light.hdri")),
            line(project.ref("model.file")),
            line(project.ref("particles.layer")),
            line(project.ref("audio.layer")),
            line(project.ref("test.custom")),
            line(project.ref("test.driven")),
        };
        // Resetting first leaves no earlier link, message or start point in the whip. The source
        // is the opacity of another layer, "Title".
        state.whip = {};
        state.whip.active = true;
        state.whip.source = {project.comp, project.title, {}, "transform.opacity"};
        state.whip.x = 300;
        // Row index 2, at its middle: 36 + 44 + 11 = 91.
        state.whip.y = 36 + 2 * 22 + 11;  // the position row
        // The opacity field under the pointer.
        root.dispatch(pointer(platform::EventKind::MouseMove, 240, 36 + 11));
        paintHost(p, root, 0, half, height, "Every value type; the pick whip over Position");
    }

    // Right: navigator, resets, Z companion, linked size, veil, refused whip, tooltip.
    {
        ui::Root root;
        app::RowHost& host = hostIn(root, state, half, height);
        app::RowHost::Line position = line(project.ref("transform.position"), true);
        position.z = project.ref("transform.positionZ");
        app::RowHost::Line veiled = line(project.ref("transform.anchorPoint"), true);
        veiled.unavailable = true;
        // Order counts here as well: the grid size is row 5, for the refused whip, and the driven
        // amount is row 7, for the tooltip.
        host.lines = {
            line(project.ref("transform.opacity"), true),   // a key at the time, reset active
            line(project.ref("transform.rotation"), true),  // between keys
            line(project.ref("transform.scale"), true),     // at its default: reset inactive
            line(project.ref("test.custom"), true),         // no default: no reset
            position,
            line(project.ref("grid.size", project.grid), true),
            veiled,
            line(project.ref("test.driven"), true),
        };
        // The tip covers row 7, from y 190 to 212. The pointer move that follows lands at (120,
        // 201), inside it.
        host.hostTips.push_back({{40, 36 + 7 * 22, 200, 36 + 8 * 22}, "Drag onto another property to link it"});
        root.dispatch(pointer(platform::EventKind::MouseMove, 120, 36 + 7 * 22 + 11));
        app::AppState::ExprWhip refused;
        refused.active = true;
        refused.source = project.ref("test.tint");
        refused.x = 300;
        refused.y = 36 + 5 * 22 + 11;  // the grid size row: a colour can't read a size
        // Assigning the whole struct replaces the left panel's whip, which is still active in the
        // shared state until here.
        state.whip = refused;
        paintHost(p, root, half + 16, half, height,
                  "Navigator, resets, Z companion, linked size, veil, refused whip, tooltip");
    }
    state.whip = {};
}

}  // namespace

std::vector<Scene> rowScenes() {
    return {
        {"rows", "property rows: every value type, navigator, resets, Z companion, pick-whip targets, tooltip", 1120,
         470, paintRows},
    };
}

}  // namespace oxle::uishot
