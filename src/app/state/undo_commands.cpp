// Undo and redo as the menus and shortcuts give them: the document's step,
// named on the status line.
#include "app/state/app_state.h"

namespace oxle::app {

namespace {

// Runs and drops the hook that closes an open grouped colour picker.
void closeGroupedPicker(std::function<void()>& hook) {
    if (!hook) return;
    const std::function<void()> close = std::move(hook);
    hook = nullptr;
    close();
}

}  // namespace

void AppState::undo() {
    closeGroupedPicker(closeGroupedPickerHook);
    const std::string name = undoSteps.empty() ? std::string() : undoSteps.back().name;
    if (Document::undo()) say("Undo " + name);
    dropStaleFocusedLayer();
}

void AppState::redo() {
    closeGroupedPicker(closeGroupedPickerHook);
    const std::string name = redoName();
    if (Document::redo()) say("Redo " + name);
}

}  // namespace oxle::app
