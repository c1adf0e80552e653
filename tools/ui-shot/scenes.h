// The scenes ui-shot can paint: each fills a canvas of the given logical
// size with the painter (the canvas is already scaled by the density).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/event.h"
#include "ui/painter.h"

namespace oxle::ui {
class Root;
class Widget;
}  // namespace oxle::ui

namespace oxle::app {
class AppState;
class ViewerPanel;
}  // namespace oxle::app

namespace oxle::uishot {

struct Scene {
    std::string name;
    std::string description;
    float width = 0;  // default logical size
    float height = 0;
    std::function<void(ui::Painter&, float width, float height)> paint;
};

const std::vector<Scene>& scenes();

// A left-button pointer event (no button for moves) at a point.
inline platform::Event pointer(platform::EventKind kind, float x, float y, int clicks = 1) {
    platform::Event e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.clicks = clicks;
    e.button = kind == platform::EventKind::MouseMove ? 0 : 1;
    return e;
}

// The scenes of the widget tree: buttons, dialog ...
std::vector<Scene> widgetScenes();

// The scenes of the fields and pickers: search and text fields, the colour
// picker and the list picker.
std::vector<Scene> fieldScenes();

// The dock area with its panels.
std::vector<Scene> dockScenes();

// The toolkit's open and save dialogs.
std::vector<Scene> fileDialogScenes();

// The application's notices and expression reference dialogs.
std::vector<Scene> referenceScenes();

// The update dialog.
std::vector<Scene> updateScenes();

// The plug-in console panel.
std::vector<Scene> consoleScenes();

// Property rows of every value type.
std::vector<Scene> rowScenes();
// A panel `width` wide at x: a caption line over what the root paints.
void paintHost(ui::Painter& p, ui::Root& root, float x, float width, float height, const std::string& caption);

// The keyboard shortcuts dialog.
std::vector<Scene> shortcutsScenes();

// The content to open a dialog over: the window colour, for the dimming.
std::unique_ptr<ui::Widget> dialogBackdrop();
// What the root paints, in the column `width` wide at x.
void paintColumn(ui::Painter& p, ui::Root& root, float x, float width, float height);

// The character style rows of a text layer.
std::vector<Scene> charStyleScenes();

// The editors and feature rows of property rows.
std::vector<Scene> rowEditorScenes();

// The gradient, range, retime and modifier editors of property rows.
std::vector<Scene> rowGraphScenes();

// The composition settings dialog and its timecode field.
std::vector<Scene> compSettingsScenes();

// The viewer panel.
std::vector<Scene> viewerScenes();

// The OpenFX and native plug-ins dialogs.
std::vector<Scene> pluginDialogScenes();

// The render dialog.
std::vector<Scene> renderDialogScenes();

// The start page and the project dialogs.
std::vector<Scene> startPageScenes();

// The choice menus, pickers and typing field of property rows.
std::vector<Scene> rowPickerScenes();

// The pick whip over rows and the property menu of a row.
std::vector<Scene> rowWhipScenes();

// An extension panel with every element type.
std::vector<Scene> panelScenes();

// The colour corrector: its list, wheels, warper and scopes.
std::vector<Scene> colorGradeScenes();

// The effects browser.
std::vector<Scene> effectsPanelScenes();
// The effect controls panel.
std::vector<Scene> effectControlsScenes();
// The curve animator.
std::vector<Scene> curveAnimatorScenes();

// The text animator: mixed values, the sides, the z note and user presets.
std::vector<Scene> textAnimatorScenes();

// The project panel: previews, folders, proxy states, the rename editor,
// the rubber band, a menu and the empty list.
std::vector<Scene> projectPanelScenes();

// The viewer over a live render: `startLive` gives the state a preview on
// the compute device; `paintLive` paints the viewer until the render of the
// current frame is in, then onto the picture, `setup` running on the viewer
// before the first paint and `before` on the root just before the last.
void startLive(app::AppState& state);
void paintLive(ui::Painter& p, app::AppState& state, float width, float height,
               const std::function<void(ui::Root&, app::ViewerPanel&)>& before = {},
               const std::function<void(app::ViewerPanel&)>& setup = {});

// Character selection and the puppet rig on the picture.
std::vector<Scene> viewerToolScenes();
// The pen, path editing and masks on the picture.
std::vector<Scene> viewerPenScenes();

// The timeline panel.
std::vector<Scene> timelineScenes();
// The timeline's bars, fades, waveforms, property rows and value curves.
std::vector<Scene> timelineRowsScenes();
// The timeline mid-gesture: a key drag and a trim.
std::vector<Scene> timelineDragScenes();
// The timeline's ruler, overlays and the volume popover.
std::vector<Scene> timelineRulerScenes();
// The timeline's inline layer rename.
std::vector<Scene> timelineRenameScenes();
// The timeline's menus.
std::vector<Scene> timelineMenusScenes();
// The tracker box and the AI mask pick on the picture.
std::vector<Scene> viewerTrackScenes();
// The physics diagram and an OpenFX overlay on the picture.
std::vector<Scene> viewerPhysicsScenes();

// The main window: the start page, the four workspaces, a tip and the top bar.
std::vector<Scene> mainWindowScenes();
// The menu bar's menus open in the main window.
std::vector<Scene> menusScenes();
// The main window's hooks: a question dialog and an extension panel placed by name.
std::vector<Scene> mainWindowHookScenes();
// The package install questions over the main window.
std::vector<Scene> installQuestionScenes();

}  // namespace oxle::uishot
