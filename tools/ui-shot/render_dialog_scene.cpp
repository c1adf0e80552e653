// The render dialog four times, each over a composition of the scene's own
// that holds one solid and so no sound: "YouTube" on a vertical composition
// (its shape note and description), Apple ProRes 422 HQ with the alpha row
// dimmed, WAV with nothing to render, and "TikTok" at 120 fps with the
// frame-rate warning.
#include <memory>
#include <string>

#include "app/dialogs/render_dialog.h"
#include "app/state/app_state.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

using ui::Painter;

constexpr float kColumn = 620;
constexpr float kHeight = 640;
constexpr float kCaption = 30;

struct Look {
    const char* caption;
    std::int32_t width;
    std::int32_t height;
    core::FrameRate rate;
    std::int32_t preset;
    std::int32_t format;  // -1: what the preset chose
};

constexpr Look kLooks[] = {
    {"YouTube on a vertical comp", 1080, 1920, {30, 1}, 1, -1},
    {"ProRes 422 HQ: no alpha", 1920, 1080, {25, 1}, 0, 2},
    {"WAV of a comp without sound", 1920, 1080, {30, 1}, 0, 7},
    {"TikTok at 120 fps", 1080, 1920, {120, 1}, 3, -1},
};

void paintRenderDialogs(Painter& p, float, float) {
    ui::Canvas scratch(static_cast<int>(kColumn), static_cast<int>(kHeight));
    Painter layoutPass(scratch.context());
    const ui::theme::Colors& colors = ui::theme::colors();
    for (int i = 0; i < 4; ++i) {
        const Look& look = kLooks[i];
        app::AppState state;
        const core::ObjectId comp =
            state.createComp("Launch Teaser", look.width, look.height, look.rate,
                             core::Time{12 * core::kTicksPerSecond}, {0.05, 0.05, 0.08, 1}, 2, false);
        state.addSolidLayer(comp, "Backdrop", core::Color{0.2, 0.4, 0.8, 1},
                            core::Vec2{static_cast<double>(look.width), static_cast<double>(look.height)}, 0);
        state.activeComp = comp;
        state.renderFolder = "/home/editor/Videos/Exports";
        state.renderName = "launch-teaser";
        if (look.preset > 0) state.applyRenderPreset(look.preset);
        if (look.format >= 0) state.renderFormat = look.format;
        ui::Root root;
        root.setContent(dialogBackdrop());
        root.setSize(kColumn, kHeight - kCaption);
        auto dialog = std::make_unique<app::RenderDialog>(state);
        dialog->centerIn({0, 0, kColumn, kHeight - kCaption});
        root.openPopup(std::move(dialog), true);
        root.paint(layoutPass, 1);
        const float x = kColumn * static_cast<float>(i);
        paintColumn(p, root, x, kColumn, kHeight - kCaption);
        p.fillRect({x, kHeight - kCaption, x + kColumn, kHeight}, colors.window);
        p.text(look.caption, {x + 20, kHeight - kCaption, x + kColumn - 20, kHeight - 6}, ui::Font::Small, colors.text3,
               ui::Align::Left);
    }
}

}  // namespace

std::vector<Scene> renderDialogScenes() {
    return {{"render-dialog",
             "the render dialog: YouTube on a vertical comp, ProRes 422 HQ with the alpha row dimmed, WAV of a comp "
             "without sound, TikTok at 120 fps with the warning",
             kColumn * 4, kHeight, paintRenderDialogs}};
}

}  // namespace oxle::uishot
