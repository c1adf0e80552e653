// The viewer panel side by side: without a composition, and with the panel
// kit's fixture project fitted between the header band and the bottom bar.
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/viewer_panel.h"
#include "fixture_project.h"
#include "scenes.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

void paintViewer(ui::Painter& p, app::AppState& state, float x, float width, float height) {
    ui::Root root;
    root.setContent(std::make_unique<app::ViewerPanel>(state));
    root.setSize(width, height);
    root.content()->setBounds({0, 0, width, height});
    p.save();
    p.translate(x, 0);
    p.clipRRect({0, 0, width, height}, 10);
    root.paint(p, 1);
    p.restore();
}

void paintViewers(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float column = (width - 12) / 2;
    app::AppState empty;
    empty.newProject();
    empty.activeComp = {};
    paintViewer(p, empty, 0, column, height);

    app::AppState fitted;
    fitted.newProject();
    app::kit::buildFixtureProject(fitted);
    paintViewer(p, fitted, column + 12, column, height);
}

}  // namespace

std::vector<Scene> viewerScenes() {
    return {{"viewer-empty", "the viewer panel without a composition, and with the fixture project fitted", 1340, 440,
             paintViewers}};
}

}  // namespace oxle::uishot
