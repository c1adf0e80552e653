// The plug-in console panel in three states side by side: every kind of
// message with a repeat and a wrapped long text, the same console filtered to
// its issues, and the timings of CPU and GPU effects and a modifier.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/console_panel.h"
#include "app/state/app_state.h"
#include "oxp/console.h"
#include "oxp/detail.h"
#include "platform/event.h"
#include "scenes.h"
#include "ui/button.h"
#include "ui/root.h"

namespace oxle::uishot {
namespace {

using ui::Painter;
using ui::Rect;

void click(ui::Root& root, float x, float y) {
    root.dispatch(pointer(platform::EventKind::MouseDown, x, y));
    root.dispatch(pointer(platform::EventKind::MouseUp, x, y));
}

// The console as plug-ins would leave it; `effectKey` is an instance in the
// project, so its entries name their layer.
void fillConsole(std::uint64_t effectKey) {
    using oxp::detail::say;
    // The console belongs to the process, not to a project, so leftovers of earlier scenes are
    // removed first.
    oxp::clearConsole();
    say("Glow Kit", "Soft Glow", effectKey, 0, "loaded 3 presets", false);
    say("Glow Kit", "Soft Glow", effectKey, 0, "radius 12.0 px, 4 passes", true);
    // Three identical messages in a row, which give the panel its repeat.
    for (int i = 0; i < 3; ++i)
        say("Glow Kit", "Soft Glow", effectKey, OXLE_REPORT_WARNING, "the input has no alpha; treating it as opaque",
            false);
    // Key 0 stands for no effect instance, so this entry has no layer to name. The long line and
    // the line break in the text make it wrap.
    say("Grain Lab", "Film Grain", 0, OXLE_REPORT_ERROR,
        "WGSL error at line 42: unknown identifier 'grainAmout' in the expression 'base + grainAmout * noise(uv)'"
        "\n  let v = base + grainAmout * noise(uv);",
        false);
    say("", "", 0, 0, "a message from a plug-in without a name", false);
    // Comes after the last say, so the messages above are all in when it runs.
    oxp::takeMessages();
}

void fillTimings() {
    oxp::resetTimings();
    oxp::detail::Bundle glow;
    glow.name = "Glow Kit";
    oxp::detail::Entry softGlow;
    softGlow.bundle = &glow;
    softGlow.effect.name = "Soft Glow";
    softGlow.effect.flags = OXLE_EFFECT_GPU;
    // Three runs under the same key 7. The last argument is the GPU share, here 40 percent of the
    // time (3.1 gives 1.24); the calls with -1 have no GPU time, although Bloom is flagged as a
    // GPU effect too.
    for (double ms : {3.1, 2.8, 3.4}) oxp::detail::timed(softGlow, 7, ms, ms * 0.4);
    oxp::detail::Entry bloom;
    bloom.bundle = &glow;
    bloom.effect.name = "Bloom";
    bloom.effect.flags = OXLE_EFFECT_GPU;
    oxp::detail::timed(bloom, 8, 14.25, -1);
    oxp::detail::Bundle grain;
    grain.name = "Grain Lab";
    oxp::detail::Entry filmGrain;
    filmGrain.bundle = &grain;
    filmGrain.effect.name = "Film Grain";
    oxp::detail::timed(filmGrain, 9, 0.42, -1);
    oxp::detail::timed(filmGrain, 9, 0.61, -1);
}

void paintConsole(Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    const core::ObjectId layer =
        state.addSolidLayer(state.activeComp, "Background Glow", core::Color{0.2, 0.3, 0.8, 1}, {1920, 1080}, 0);
    // The effect must exist before fillConsole runs, because its id ties the messages to the layer
    // "Background Glow".
    const core::ObjectId effect = state.addEffect(state.activeComp, layer, "oxle.gaussianBlur");
    fillConsole(effect.value);
    fillTimings();
    // A switch for the whole process, turned on while the panels are painted and turned off again
    // at the end.
    oxp::setMeasureGpuTime(true);

    // A width of 1260 gives columns of 420. Each panel is 404 wide and starts 8 in, which leaves
    // 16 between neighbours.
    const float third = width / 3;
    for (int column = 0; column < 3; ++column) {
        // A new root and panel for each column, so the filter or view clicked in one isn't carried
        // into the next; the console behind them is the same.
        ui::Root root;
        auto owned = std::make_unique<app::PluginConsolePanel>(state);
        app::PluginConsolePanel* panel = owned.get();
        root.setContent(std::move(owned));
        root.setSize(third - 16, height - 16);
        // A first pass lays the panel out and takes the console's counter.
        ui::Canvas scratch(static_cast<int>(third), static_cast<int>(height));
        Painter layoutPass(scratch.context());
        root.paint(layoutPass, 1);
        if (column == 1) {
            // Segment positions are known only after the layout pass above. The first column gets
            // no click and shows the panel as it opens.
            const Rect issues = panel->filter->segmentRect(1);
            click(root, issues.centerX(), issues.centerY());
        } else if (column == 2) {
            const Rect timing = panel->view->segmentRect(1);
            click(root, timing.centerX(), timing.centerY());
        }
        p.save();
        p.translate(third * static_cast<float>(column) + 8, 8);
        p.fillRRect({0, 0, third - 16, height - 16}, 10, ui::theme::colors().panel);
        p.clipRect({0, 0, third - 16, height - 16});
        root.paint(p, 1);
        p.restore();
    }
    // Messages, timings and the switch outlive this function, so they are reset here and don't
    // leak into scenes painted later.
    oxp::setMeasureGpuTime(false);
    oxp::clearConsole();
    oxp::resetTimings();
}

}  // namespace

std::vector<Scene> consoleScenes() {
    return {
        {"console", "the plug-in console: every message level, the Issues filter and the timings", 1260, 560,
         paintConsole},
    };
}

}  // namespace oxle::uishot
