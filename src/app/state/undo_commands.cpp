// Undo and redo as the menus and shortcuts give them: the document's step,
// named on the status line.
#include "app/state/app_state.h"

namespace oxle::app {

void AppState::undo() {
    const std::string name = undoSteps.empty() ? std::string() : undoSteps.back().name;
    if (Document::undo()) say("Undo " + name);
    dropStaleFocusedLayer();
}

void AppState::redo() {
    const std::string name = redoName();
    if (Document::redo()) say("Redo " + name);
}

}  // namespace oxle::app
