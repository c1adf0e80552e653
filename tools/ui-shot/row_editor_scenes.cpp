// The editors and feature rows of property rows: on the left an expression
// row with its error line, a focused text box, notes of one and three lines
// and an expanded path; on the right each feature painter idle, running with
// its progress, and busy while another layer's job runs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/rows/row_painter.h"
#include "app/state/app_state.h"
#include "app/state/engines.h"
#include "core/model/project.h"
#include "expr/engine.h"
#include "platform/event.h"
#include "scenes.h"
#include "ui/inline_controls.h"
#include "ui/root.h"
#include "ui/text_area.h"
#include "ui/theme.h"

namespace oxle::uishot {

namespace {

using core::makeProperty;
using core::PropertyRef;
using ui::Painter;
using ui::Rect;

// Job states for the picture.
class SceneEngines : public app::Engines {
public:
    // A job counts as running for the one id stored in tracked. Another id stored there makes the
    // same row show that the work is going on elsewhere.
    bool trackRunning(core::ObjectId effect) const override { return effect == tracked; }
    // The progress values are constants, so the picture does not depend on timing.
    double trackProgress() const override { return 0.35; }
    bool captionsRunning(core::ObjectId layer) const override { return layer == captioned; }
    double captionProgress() const override { return 0.42; }
    bool voiceoverRunning(core::ObjectId layer) const override { return layer == speaking; }
    double voiceoverProgress() const override { return 0.7; }
    bool aiFramesReady(core::ObjectId) const override { return false; }
    bool aiFramesRunning() const override { return aiRunning; }
    // With 12 frames missing out of 48, the interpolation row has 36 to count as done.
    std::optional<std::int64_t> aiFramesMissing(core::ObjectId) const override { return 12; }
    std::optional<std::int64_t> aiFramesTotal(core::ObjectId) const override { return 48; }
    // The painting steps change these ids and the flag just before a row is painted, so one object
    // serves the idle, running and busy rows.
    core::ObjectId tracked, captioned, speaking;
    bool aiRunning = false;
};

// A host whose pass runs the scene's painters one under the other.
class Host : public ui::Widget {
public:
    // The rows keep a pointer to this widget, so it must stay at one address; hostIn creates it on
    // the heap for that.
    explicit Host(app::AppState& s) : state(s) { rows.host = this; }
    void paint(Painter& painter) override {
        ++state.paintPass;
        painter.save();
        painter.clipRect(bounds);
        // The steps have to run between beginFrame and endFrame, which enclose the rows of one
        // paint.
        rows.beginFrame();
        float y = bounds.top;
        // A step paints at y and returns the height it used. From a top of 36, a step that returns
        // 26 puts the next one at 62.
        for (const auto& step : steps) y += step(painter, y);
        rows.endFrame(state);
        // The clip is lifted before the children are painted, so child widgets such as the text
        // box come on top of the rows.
        painter.restore();
        paintChildren(painter);
    }
    // Held by reference, so the state must outlive the host.
    app::AppState& state;
    app::PropertyUi rows;
    // The steps run again on each paint and must bear repeating. They capture locals by reference,
    // so those must live until the last paint.
    std::vector<std::function<float(Painter&, float)>> steps;
};

// Builds the project both columns share. The order counts: the layers come before their effects,
// the effects before the extra parameters, and the expression engine before the evaluation.
struct EditorProject {
    app::AppState state;
    // Points into the object the state owns after setEngines, so that the scene can change job
    // states later.
    SceneEngines* engines = nullptr;
    core::ObjectId comp, hero, title, other, fx, otherFx;

    EditorProject() {
        expr::install();
        state.newProject();
        comp = state.activeComp;
        other = state.addSolidLayer(comp, "Other", core::Color{0.3, 0.3, 0.3, 1}, {100, 100}, 0);
        title = state.addTextLayer(comp, "Hello there", "Hello there", 40, 0);
        hero = state.addSolidLayer(comp, "Hero", core::Color{0.2, 0.5, 0.9, 1}, {800, 600}, 0);
        fx = state.addEffect(comp, hero, "oxle.gaussianBlur");
        // The second layer has an effect of its own, so a tracking job can be shown as running on
        // another effect.
        otherFx = state.addEffect(comp, other, "oxle.gaussianBlur");
        auto owned = std::make_unique<SceneEngines>();
        engines = owned.get();
        state.setEngines(std::move(owned));
        // Taken once the layers and effects have been added, so no later addition can move what
        // this reference names.
        core::Layer& layer = *state.project.layer(comp, hero);
        core::Path path;
        // The corners of a 120 by 90 rectangle in order; closed then joins the last one back to
        // the first.
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {120.0, 0.0}, {120.0, 90.0}, {0.0, 90.0}}) {
            core::PathVertex v;
            v.x = x;
            v.y = y;
            path.v.push_back(v);
        }
        path.closed = true;
        // Properties pushed directly into the layer, and below into the effect, give the row
        // painters something to look up by name, without an effect that brings them along.
        layer.contents.push_back(makeProperty("test.outline", "Outline", path));
        layer.contents.push_back(makeProperty("time.interpolation", "Interpolation", std::int64_t{3}));
        core::EffectInstance& effect = *layer.effect(fx);
        effect.params.push_back(makeProperty("polyMask.path", "Path", path));
        effect.params.push_back(makeProperty("tracker.mode", "Mode", std::int64_t{0}));
        // Marks the outline as open, under the key made from the same reference that is painted
        // later. With another key the points would stay folded away.
        state.expandedPaths.insert(app::PropertyUi::pathKey(ref("test.outline")));
        state.setExpression(ref("transform.opacity"), "wiggle(2, 30) * undefinedThing");
        // The expression uses a name that does not exist; evaluating it here produces the error
        // before the row is first painted.
        expr::evaluate(state.project, ref("transform.opacity"), core::Time{});
    }
    // Names a property of the hero layer. Without an effect id it means one of the layer's own
    // properties; the title's text needs a reference written out by hand.
    PropertyRef ref(const std::string& name, core::ObjectId effect = {}) const { return {comp, hero, effect, name}; }
};

// Hands the host to the root and returns a reference that holds while the root keeps it as
// content. The bounds are set last and leave 36 above and 8 below, so at a height of 520 the rows
// run from 36 to 512.
Host& hostIn(ui::Root& root, app::AppState& state, float width, float height) {
    auto owned = std::make_unique<Host>(state);
    Host& host = *owned;
    root.setContent(std::move(owned));
    root.setSize(width, height);
    host.bounds = {0, 36, width, height - 8};
    return host;
}

void paintEditors(Painter& p, float width, float height) {
    // Declared before both roots, so the state and engines outlive the hosts that refer to them.
    EditorProject project;
    app::AppState& state = project.state;
    SceneEngines& engines = *project.engines;
    // At a width of 1120 a column is 552 wide; the right one starts at 568, after a gap of 16.
    const float half = width / 2 - 8;
    const float rowH = 24;

    // Left: the editors, notes and an expanded path.
    {
        ui::Root root;
        Host& host = hostIn(root, state, half, height);
        app::PropertyUi& rows = host.rows;
        const PropertyRef source{project.comp, project.title, {}, "text.source"};
        // Asks for the focus before the text box exists; the first paint creates the box and then
        // grants it.
        rows.focusText(source);
        host.steps = {
            [&](Painter& painter, float y) {
                return rows.paintExpression(painter, state, project.ref("transform.opacity"), {0, y, 200, y + 22}, 14,
                                            {202, y, half, y + 22}) +
                       6;
            },
            [&](Painter& painter, float y) {
                const app::PropertyUi::Row row =
                    rows.paintTextBox(painter, state, source, {0, y, half, y + rowH}, 14, 200, false);
                return row.rect.height() + 6;
            },
            [&](Painter& painter, float y) {
                // The rectangle gives 60 of room, but the returned height of the note decides
                // where the next step starts.
                return ui::paintNote(painter, "A note of one line.", {14, y, half - 8, y + 60});
            },
            [&](Painter& painter, float y) {
                return ui::paintNote(painter,
                                                  "A note long enough to run over three lines of the row, broken "
                                                  "at its spaces, each line 15 pixels below the one before.",
                                                  {14, y, 300, y + 60});
            },
            [&](Painter& painter, float y) {
                const PropertyRef outline = project.ref("test.outline");
                const app::PropertyUi::Row row =
                    rows.paint(painter, state, outline, {0, y, half, y + rowH}, 14, 200, false, nullptr);
                std::vector<app::PropertyUi::Row> points;
                // The points start one row height below the outline's own row, and both heights
                // are added so the step reports the whole block.
                return row.rect.height() + rows.paintPathPoints(painter, state, outline,
                                                                {0, y + rowH, half, y + 2 * rowH}, 14, 200, points);
            },
        };
        root.paint(p, 1);  // the first pass creates the editors and focuses the text box
        // The title's source is the one text box painted in this column, so the first entry is the
        // right one. If it has no widget, the typing is skipped.
        if (ui::Widget* box = rows.textBoxes.begin()->second.widget) {
            auto* area = static_cast<ui::TextArea*>(box);
            // An empty selection at the end places the caret there, so the typed text turns "Hello
            // there" into "Hello there world" instead of replacing something.
            area->selectRange(area->text.size(), area->text.size());
            platform::Event e;
            e.kind = platform::EventKind::Text;
            e.text = " world";
            root.dispatch(e);
        }
        paintHost(p, root, 0, half, height, "Expression with its error, a focused text box, notes, an open path");
        // Drops the focus while the host, its rows and the state are still alive, rather than
        // leaving it to the destruction of the root.
        root.setFocus(nullptr);
    }

    // Right: each feature painter idle, running and busy.
    {
        ui::Root root;
        Host& host = hostIn(root, state, half, height);
        app::PropertyUi& rows = host.rows;
        using Painters = float (app::PropertyUi::*)(Painter&, app::AppState&, const PropertyRef&, const Rect&, float);
        // Makes a step from a painter method, a property and a preparation. These three are copied
        // into the step because the parameters are gone when this lambda returns; the rest is
        // captured by reference.
        const auto row = [&](Painters painter, PropertyRef ref, std::function<void()> before) {
            return [&, painter, ref, before](Painter& pa, float y) {
                // Runs at paint time, directly before its row. Setting the job states while the
                // list is built would leave the last one in force for the whole column.
                if (before) before();
                return (rows.*painter)(pa, state, ref, {0, y, half, y + rowH}, 14) + 2;
            };
        };
        const PropertyRef fxRef = project.ref("tracker.mode", project.fx);
        // Clears the three ids and the flag. States carry over from one row to the next, so a row
        // that must look idle calls this first.
        const auto idle = [&] {
            engines.tracked = engines.captioned = engines.speaking = {};
            engines.aiRunning = false;
        };
        // The order matters: the row after the interpolation in progress resets it, and the
        // captions job set for the other layer stays set until the auto marker row clears it.
        host.steps = {
            row(&app::PropertyUi::paintInterpolateButton, project.ref("time.interpolation"), idle),
            row(&app::PropertyUi::paintInterpolateButton, project.ref("time.interpolation"),
                [&] { engines.aiRunning = true; }),
            row(&app::PropertyUi::paintAutoCutButton, fxRef, idle),
            row(&app::PropertyUi::paintCaptionsButton, fxRef, [&] { engines.captioned = project.hero; }),
            row(&app::PropertyUi::paintCaptionsButton, fxRef, [&] { engines.captioned = project.other; }),
            row(&app::PropertyUi::paintVoiceoverButton, fxRef, [&] { engines.speaking = project.hero; }),
            row(&app::PropertyUi::paintAutoMarkerButtons, fxRef, idle),
            row(&app::PropertyUi::paintMaskDrawButtons, project.ref("polyMask.path", project.fx), idle),
            [&](Painter& pa, float y) {
                idle();
                return rows.paintTrackButtons(pa, state, fxRef, {0, y, half, y + rowH}, 14).first + 2;
            },
            [&](Painter& pa, float y) {
                // The id of the painted effect itself: the row shows the job as its own, at 0.35.
                engines.tracked = project.fx;
                return rows.paintTrackButtons(pa, state, fxRef, {0, y, half, y + rowH}, 14).first + 2;
            },
            [&](Painter& pa, float y) {
                // The other layer's effect: a job is running, but not for this row, so it appears
                // as busy.
                engines.tracked = project.otherFx;
                return rows.paintTrackButtons(pa, state, fxRef, {0, y, half, y + rowH}, 14).first + 2;
            },
        };
        paintHost(p, root, half + 16, half, height, "Features: idle, running with progress, busy elsewhere");
    }
}

}  // namespace

std::vector<Scene> rowEditorScenes() {
    return {
        {"row-editors", "property rows: expression and text editors, notes, feature buttons, path points", 1120, 520,
         paintEditors},
    };
}

}  // namespace oxle::uishot
