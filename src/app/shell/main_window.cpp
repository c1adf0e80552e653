/*
 * Builds the top bar, dock and start page as child widgets, fills the dock with the built-in and
 * extension panels, and swaps between the start page and the working area. The constructor relies
 * on its order: panels exist before the first workspace is applied, and the hooks are filled last,
 * so a hook reaches a finished window. Dock changes come back through callbacks that store the
 * Custom layout, save the layout file or deselect layers. Paint compares the state's home flag
 * with the one last drawn and lays out again when they differ.
 */
#include "app/shell/main_window.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "app/dialogs/console_panel.h"
#include "app/dialogs/render_dialog.h"
#include "app/dialogs/start_page.h"
#include "app/panels/color_grade_panel.h"
#include "app/panels/curve_animator_panel.h"
#include "app/panels/effect_controls_panel.h"
#include "app/panels/effects_panel.h"
#include "app/panels/project_panel.h"
#include "app/panels/text_animator_panel.h"
#include "app/scripting/script_panel.h"
#include "app/shell/layout_file.h"
#include "app/shell/top_bar.h"
#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "app/viewer/viewer_panel.h"
#include "base/file_read.h"
#include "core/eval/grade_helpers.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "ui/dock.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

constexpr float kBarHeight = 52;
constexpr float kMargin = 6;

}  // namespace

std::string layoutFilePath() { return platform::prefDir() + "layout.json"; }

bool layoutFileSaysDeveloperMode(const std::string& path) {
    const std::optional<std::string> text = base::readRegularFile(path);
    return text && layoutSaysDeveloperMode(*text);
}

MainWindow::MainWindow(AppState& app) : state(app) {
    topBar = add<TopBar>(
        state,
        [this](int index) {
            applyWorkspace(index);
            saveLayout();
        },
        [this](const std::string& title) { return menuItems(title); });

    dock = add<ui::DockArea>();
    dock->canClose = [](const ui::Panel* p) { return p->id != "timeline" && p->id != "viewer"; };
    dock->canStack = [](const ui::Panel* p) { return p->id.starts_with("ext:"); };
    dock->onLocked = [this] { state.say("Panels can be moved in the Custom workspace (top right: Custom)"); };
    dock->onPanelClicked = [this](const ui::Panel* p) {
        if (!p || p->id == "timeline" || p->id == "viewer") state.deselectLayers();
    };
    dock->onChanged = [this] {
        // A dock change in a fixed workspace stops here; without this return it would overwrite
        // the stored Custom layout.
        if (workspace != kCustom) return;
        customDock = dock->saveLayout();
        saveLayout();
    };

    dock->addPanel(std::make_unique<ProjectPanel>(state));
    dock->addPanel(std::make_unique<EffectControlsPanel>(state));
    dock->addPanel(std::make_unique<TextAnimatorPanel>(state));
    dock->addPanel(std::make_unique<ColorGradePanel>(state));
    dock->addPanel(std::make_unique<ViewerPanel>(state));
    dock->addPanel(std::make_unique<CurveAnimatorPanel>(state));
    dock->addPanel(std::make_unique<EffectsPanel>(state));
    dock->addPanel(std::make_unique<PluginConsolePanel>(state));
    dock->addPanel(std::make_unique<TimelinePanel>(state));

    // Developer mode decides which extensions load, so it is read before the
    // layout file's other settings are applied.
    ScriptPanel::developerMode = layoutFileSaysDeveloperMode(layoutFilePath());

    std::vector<std::string> skipped;
    for (ExtensionManifest& manifest : findExtensions(ScriptPanel::developerMode, &skipped)) {
        addExtension(std::move(manifest));
    }
    for (const std::string& message : skipped) platform::diag::log("extension skipped: " + message);

    startPage = add<StartPage>(state);

    applyWorkspace(kStandard);

    installHooks();
    state.installPackageHook = [this](const std::string& path) { askInstallExtension(path); };
}

// The hooks hold a pointer to this window, so they must be empty before it is gone.
// installPackageHook is set in the constructor and not by installHooks, which is why clearHooks
// does not cover it.
MainWindow::~MainWindow() {
    state.installPackageHook = nullptr;
    clearHooks();
}

ScriptPanel* MainWindow::addExtension(ExtensionManifest manifest) {
    // The log text is put together before the manifest is moved into the panel, since its strings
    // cannot be relied on afterwards. An id "demo" at version 1.2 with a path but no signer gives
    // "extension: demo 1.2 (unsigned)".
    std::string line = "extension: " + manifest.id + " " + manifest.version;
    if (manifest.path.empty()) {
        line += " (folder)";
    } else if (!manifest.signer.empty()) {
        line += " by " + manifest.signer;
    } else {
        line += " (unsigned)";
    }
    platform::diag::log(line);
    auto* panel = static_cast<ScriptPanel*>(dock->addPanel(std::make_unique<ScriptPanel>(state, std::move(manifest))));
    extensionIds.push_back(panel->id);
    return panel;
}

void MainWindow::placeExtension(ui::Panel* panel) {
    if (workspace != kCustom || !panel) return;
    const ui::Rect& b = dock->bounds;
    dock->beginPlacing(panel, {(b.left + b.right) / 2, (b.top + b.bottom) / 2});
}

// A missing panel stays null through the cast. The cast itself is unchecked, so the id "timeline"
// must belong to a TimelinePanel.
TimelinePanel* MainWindow::timeline() const { return static_cast<TimelinePanel*>(dock->panel("timeline")); }

ViewerPanel* MainWindow::viewer() const { return static_cast<ViewerPanel*>(dock->panel("viewer")); }

ui::Panel* MainWindow::dockPanel(std::string_view id) const { return dock->panel(id); }

void MainWindow::showRenderDialog() {
    if (core::grade::bypassed()) {
        core::grade::setBypass(false);
        state.say("Color Corrector: before / after off for rendering");
    }
    ui::Root* root = this->root();
    if (!root || !state.project.comp(state.activeComp)) return;
    auto dialog = std::make_unique<RenderDialog>(state);
    dialog->centerIn(bounds);
    root->openPopup(std::move(dialog), true);
}

ui::Size MainWindow::minimumSize() const {
    // The expression reference and the licenses, the tallest dialogs (660
    // and 640 high), keep 20 px of window above and below.
    constexpr float kMinimumHeight = 700;
    // The wider of the two rows decides, and rounding up keeps a fraction from being cut off: a
    // row of 1180.5 plus two margins of 6 is 1192.5, which gives 1193.
    const float row = std::max(topBar->minimumWidth(), standardRowWidth(ViewerPanel::fullBarWidth()));
    return {std::ceil(row + 2 * kMargin), kMinimumHeight};
}

void MainWindow::layout() {
    const float L = bounds.left, T = bounds.top, R = bounds.right, B = bounds.bottom;
    startPage->visible = state.home;
    topBar->visible = !state.home;
    dock->visible = !state.home;
    startPage->setBounds(bounds);
    // The right edge works out to R - kMargin, the same as the dock's: a window from 0 to 1200
    // gives both 6 to 1194. The dock starts exactly where the bar ends.
    topBar->setBounds({L + kMargin, T, L + kMargin + (R - L - 2 * kMargin), T + kBarHeight});
    dock->setBounds({L + kMargin, T + kBarHeight, R - kMargin, B - kMargin});
}

void MainWindow::paint(ui::Painter& painter) {
    painter.fillRect(bounds, ui::theme::colors().window);
    // homeShown is updated first, so one change of the flag causes one layout. That layout runs
    // before the children are painted, so the same frame already shows the right widgets; the
    // start page is refreshed on entering it, not on leaving.
    if (state.home != homeShown) {
        homeShown = state.home;
        if (homeShown) startPage->refresh();
        layout();
    }
    paintChildren(painter);
}

}  // namespace oxle::app
