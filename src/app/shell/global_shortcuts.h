// The window's global shortcuts: a key press that no widget took becomes a
// command id through the shortcut table, and the command runs on the
// application state or through the hooks the main window installed. The
// program's entry installs it as the UI root's shortcut handler.
// Thread rule: UI thread only.
#pragma once

namespace oxle::ui {
struct KeyEvent;
}

namespace oxle::app {

class AppState;

// True when the key press was used. While the start page shows only the
// new-project, open and quit commands work; an "ext." id always counts as
// used, an id the table does not know never does.
bool runGlobalShortcut(AppState& state, const ui::KeyEvent& event);

}  // namespace oxle::app
