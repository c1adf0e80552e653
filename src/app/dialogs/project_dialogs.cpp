/*
 * Builds four small dialogs: one creates a project, one guards quitting with unsaved changes, one
 * asks for a name and one confirms an action. Each constructor adds its fields and buttons, whose
 * callbacks lead to one deciding method, and Enter takes the same route as the accented button.
 * That method either leaves an error text for the next paint and stays open, or closes the dialog
 * and hands the result on. Closing may destroy the dialog, so whatever is needed afterwards is
 * copied to locals first. Cleanup that must follow any kind of closing sits in the destructors.
 */
#include "app/dialogs/project_dialogs.h"

#include <memory>
#include <utility>

#include "app/dialogs/dialog_controls.h"
#include "app/state/app_state.h"
#include "app/state/project_library.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "ui/button.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

constexpr int kLocationRequest = 7;  // the file dialog of "Change…"
constexpr float kMainWidth = 96;
constexpr float kCancelWidth = 88;
constexpr float kButtonGap = 8;
constexpr float kButtonHeight = 32;
constexpr const char* kUntitled = "Untitled Project";

// A one-line field without the magnifier whose edits need no answer; it
// does not take the keyboard focus until clicked.
ui::SearchField* plainField(ui::Widget& parent, const std::string& text, const std::string& placeholder) {
    return addPlainField(parent, placeholder, text, [](const std::string&) {});
}

// The main action at the bottom right of k and "Cancel" to its left.
void placeBottomButtons(const ui::Rect& k, ui::Button& main, ui::Button& cancel) {
    // Works from the right edge leftwards: with k.right at 500 the main button spans 404 to 500
    // and Cancel spans 308 to 396, leaving the gap of 8 between them.
    main.setBounds({k.right - kMainWidth, k.bottom - kButtonHeight, k.right, k.bottom});
    const float left = main.bounds.left - kButtonGap;
    cancel.setBounds({left - kCancelWidth, k.bottom - kButtonHeight, left, k.bottom});
}

bool isEnter(const ui::KeyEvent& event) { return event.key == platform::Key::Enter; }

}  // namespace

std::string trimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    // Empty text and text made of spaces alone both end here, so the subtraction below always has
    // two valid positions.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    // For two spaces, "My Film" and one space, first is 2 and last is 8, which gives a length of
    // 7. Inner spaces stay, and so do tabs.
    return std::string(text.substr(first, last - first + 1));
}

// ---- New Project ----

NewProjectDialog::NewProjectDialog(AppState& state) : app(state) {
    title = "New Project";
    size = {560, 300};
    nameField = plainField(*this, library::uniqueName(kUntitled), "Project name");
    changeButton = addButton(*this, "Change\xE2\x80\xA6", ui::ButtonStyle::Normal, [this] { change(); });
    // Only the folder is dropped; the typed name stays. The next layout then hides this button,
    // because its visibility follows customFolder.
    useLibraryButton = addButton(*this, "Use Library", ui::ButtonStyle::Flat, [this] { customFolder.clear(); });
    cancelButton = addButton(*this, "Cancel", ui::ButtonStyle::Normal, [this] { close(); });
    createButton = addButton(*this, "Create", ui::ButtonStyle::Accent, [this] { create(); });
    // The file dialog answers later through the application state, so the dialog registers itself
    // here. The lambda holds this, which ties the hook to the dialog's lifetime.
    app.projectLocationHook = [this](const std::string& path) { chooseLocation(path); };
}

// The hook must not outlive the dialog it points to, however the dialog was closed.
NewProjectDialog::~NewProjectDialog() { app.projectLocationHook = nullptr; }

// Does not validate, because paint also calls it while the name is still being typed. With
// customFolder "D:/Films" and the name " Trip " it gives "D:/Films/Trip.oxle"; without a custom
// folder the library decides the path.
std::string NewProjectDialog::target() const {
    const std::string name = trimSpaces(nameField->edit.text);
    if (customFolder.empty()) return library::libraryPath(name);
    return customFolder + "/" + name + ".oxle";
}

// Checks the name before the location, since a path built from an unusable name would mean
// nothing. Either failure sets error and returns with the dialog still open, so the user can
// correct the name and try again.
void NewProjectDialog::create() {
    const std::string name = trimSpaces(nameField->edit.text);
    if (!library::nameUsable(name)) {
        error = name.empty() ? "Give the project a name" : "A name without < > : \" / \\ | ? *";
        return;
    }
    const std::string path = target();
    // In the library a name is also taken when something called just that name, without an
    // extension, lies in the library directory. In a custom folder only the project file itself
    // counts.
    const bool taken = !library::nothingAt(path) ||
                       (customFolder.empty() && !library::nothingAt(library::libraryDir() + name));
    if (taken) {
        error = "A project called \"" + name + "\" already exists there";
        return;
    }
    // The dialog may be gone after close(), so the state is reached through a local reference, and
    // name and path are locals as well. Reading app after close() would go through a deleted
    // object.
    AppState& state = app;
    close();
    state.createProject(name, path);
}

void NewProjectDialog::change() {
    if (!app.window) return;
    // customFolder is kept without a trailing slash while libraryDir() is used as ending in one,
    // hence the slash added in one case only.
    const std::string start = customFolder.empty() ? library::libraryDir() : customFolder + "/";
    app.window->saveFileDialog(kLocationRequest, start + trimSpaces(nameField->edit.text) + ".oxle",
                               {platform::FileFilter{"Oxle Zenthary project", "oxle"}});
}

// Splits the chosen path into folder and name, so a file name typed in the file dialog replaces
// the one in the field. target() later joins the two again.
void NewProjectDialog::chooseLocation(const std::string& path) {
    customFolder = library::folderOf(path);
    setFieldText(*nameField, library::stemOf(path));
    // A library path whose folder lies directly below the library directory is turned back into
    // the plain library choice, which is stored as an empty customFolder. The slash is added so
    // that both sides of the comparison end alike.
    if (library::inLibrary(path) && library::samePath(library::folderOf(customFolder) + "/", library::libraryDir())) {
        customFolder.clear();
    }
    // An earlier complaint was about the old name or place and no longer applies.
    error.clear();
}

void NewProjectDialog::layout() {
    const ui::Rect k = content();
    nameField->setBounds({k.left + 96, k.top + 2, k.right, k.top + 34});
    changeButton->setBounds({k.right - 96, k.top + 54, k.right, k.top + 86});
    useLibraryButton->visible = !customFolder.empty();
    const float right = changeButton->bounds.left - 6;
    // Sits to the left of "Change…" and grows leftwards with its label, so the gap of 6 between
    // the two stays fixed.
    useLibraryButton->setBounds({right - useLibraryButton->preferredWidth(), k.top + 54, right, k.top + 86});
    placeBottomButtons(k, *createButton, *cancelButton);
}

void NewProjectDialog::paint(ui::Painter& p) {
    // The location decides whether "Use Library" shows, and x1 below depends on that button's
    // bounds, so the layout is brought up to date before anything is drawn.
    layout();
    ui::Dialog::paint(p);
    const ui::Rect k = content();
    const auto& c = ui::theme::colors();
    const float x0 = k.left + 96;
    // The location texts end 10 before the leftmost visible button, so a long folder is elided
    // instead of running under it.
    const float x1 = (useLibraryButton->visible ? useLibraryButton->bounds.left : changeButton->bounds.left) - 10;
    p.text("Name", {k.left, k.top + 2, k.left + 90, k.top + 34}, ui::Font::Body, c.text2, ui::Align::Left);
    p.text("Location", {k.left, k.top + 54, k.left + 90, k.top + 86}, ui::Font::Body, c.text2, ui::Align::Left);
    const bool library = customFolder.empty();
    p.text(library ? "Oxle Zenthary Library" : "Custom folder", {x0, k.top + 50, x1, k.top + 72},
           ui::Font::BodyMedium, c.text, ui::Align::Left);
    p.text(p.elide(library::folderOf(target()), ui::Font::Small, x1 - x0), {x0, k.top + 70, x1, k.top + 88},
           ui::Font::Small, c.text3, ui::Align::Left);
    const char* first = library ? "Saved inside Oxle Zenthary and listed on the start page. Change it only"
                                : "Saved in this folder and listed on the start page as well.";
    const char* second = library ? "to keep this project somewhere else, for example to share it." : "";
    p.text(first, {k.left, k.top + 104, k.right, k.top + 122}, ui::Font::Small, c.text3, ui::Align::Left);
    p.text(second, {k.left, k.top + 122, k.right, k.top + 140}, ui::Font::Small, c.text3, ui::Align::Left);
    p.text("Next, the Composition Settings open: size, frame rate and length.", {k.left, k.top + 148, k.right, k.top + 166},
           ui::Font::Small, c.text2, ui::Align::Left);
    if (!error.empty()) {
        // Shares the bottom row with the buttons. They take 96 + 8 + 88 = 192 from the right, and
        // the reserved 200 keeps the text clear of them.
        p.text(error, {k.left, k.bottom - 32, k.right - 200, k.bottom}, ui::Font::Body, c.danger, ui::Align::Left);
    }
}

// Enter counts as handled even when create() refuses the name; other keys are reported as not
// handled.
bool NewProjectDialog::onKey(const ui::KeyEvent& event) {
    if (!isEnter(event)) return false;
    create();
    return true;
}

// ---- Save Changes ----

SaveChangesDialog::SaveChangesDialog(AppState& state) : app(state) {
    title = "Save changes?";
    size = {520, 168};
    // Taken once at construction; a project that was never saved has no path and gets the default
    // name.
    name = app.projectPath.empty() ? kUntitled : library::stemOf(app.projectPath);
    dontSaveButton = addButton(*this, "Don't Save", ui::ButtonStyle::Normal, [this] { finish(false); });
    cancelButton = addButton(*this, "Cancel", ui::ButtonStyle::Normal, [this] { close(); });
    saveButton = addButton(*this, "Save", ui::ButtonStyle::Accent, [this] { finish(true); });
}

// Saving, not saving and cancelling all pass through here, so the flag is reset on each of them.
SaveChangesDialog::~SaveChangesDialog() { app.savePromptOpen = false; }

void SaveChangesDialog::finish(bool save) {
    if (save) {
        app.autoSave();
        // Whether the save worked is read from the remaining unsaved state. If changes are still
        // pending, no quit is requested, yet the dialog closes all the same and the project stays
        // open.
        if (!app.unsaved()) app.quitRequested = true;
    } else {
        app.quitRequested = true;
    }
    close();
}

void SaveChangesDialog::layout() {
    const ui::Rect k = content();
    placeBottomButtons(k, *saveButton, *cancelButton);
    dontSaveButton->setBounds({k.left, k.bottom - kButtonHeight, k.left + 110, k.bottom});
}

void SaveChangesDialog::paint(ui::Painter& p) {
    ui::Dialog::paint(p);
    const ui::Rect k = content();
    const auto& c = ui::theme::colors();
    p.text("\"" + name + "\" has changes that aren't saved yet.", {k.left, k.top, k.right, k.top + 20}, ui::Font::Body,
           c.text, ui::Align::Left);
    p.text("If you don't save, they are lost.", {k.left, k.top + 22, k.right, k.top + 42}, ui::Font::Body, c.text2,
           ui::Align::Left);
}

// Enter stands for saving, so discarding changes takes a click on its own button.
bool SaveChangesDialog::onKey(const ui::KeyEvent& event) {
    if (!isEnter(event)) return false;
    finish(true);
    return true;
}

// ---- Name ----

NameDialog::NameDialog(const std::string& dialogTitle, const std::string& initial, const std::string& buttonLabel,
                       Check checkName, const std::string& placeholder)
    : check(std::move(checkName)) {
    title = dialogTitle;
    size = {440, 178};
    field = plainField(*this, initial, placeholder);
    cancelButton = addButton(*this, "Cancel", ui::ButtonStyle::Normal, [this] { close(); });
    okButton = addButton(*this, buttonLabel, ui::ButtonStyle::Accent, [this] { accept(); });
}

NameDialog::~NameDialog() {
    // Runs during destruction, so the callback must not use the dialog any more.
    if (onCancel && !accepted) onCancel();
}

void NameDialog::accept() {
    // The check sees the text exactly as typed, outer spaces included, and has to be callable. Its
    // result replaces the previous error on each attempt.
    error = check(field->edit.text);
    if (!error.empty()) return;
    // Must be set before close(), because the destructor reads it to tell acceptance from
    // cancelling.
    accepted = true;
    close();
}

void NameDialog::layout() {
    const ui::Rect k = content();
    field->setBounds({k.left, k.top + 2, k.right, k.top + 34});
    placeBottomButtons(k, *okButton, *cancelButton);
}

void NameDialog::paint(ui::Painter& p) {
    ui::Dialog::paint(p);
    if (error.empty()) return;
    // Under the field across the dialog, wrapped: the whole reason shows.
    const ui::Rect k = content();
    ui::paintWrapped(p, error, {k.left, k.top + 38, k.right, k.top + 56}, ui::theme::colors().danger);
}

bool NameDialog::onKey(const ui::KeyEvent& event) {
    if (!isEnter(event)) return false;
    accept();
    return true;
}

// ---- Confirm ----

ConfirmDialog::ConfirmDialog(const std::string& dialogTitle, std::vector<std::string> messageLines,
                             const std::string& buttonLabel, std::function<void()> confirmAction)
    : lines(std::move(messageLines)), action(std::move(confirmAction)) {
    title = dialogTitle;
    // Counts the member, since messageLines was already moved from. Each line adds 20, the same
    // step paint uses: two lines give a height of 160.
    size = {560, 120 + 20 * static_cast<float>(lines.size())};
    cancelButton = addButton(*this, "Cancel", ui::ButtonStyle::Normal, [this] { close(); });
    okButton = addButton(*this, buttonLabel, ui::ButtonStyle::Accent, [this] { confirm(); });
}

ConfirmDialog::~ConfirmDialog() {
    if (onCancel && !confirmed) onCancel();
}

void ConfirmDialog::confirm() {
    // The action is a member and may vanish with the dialog, so a copy is what runs after close().
    // Setting confirmed before closing keeps the destructor from calling onCancel.
    const std::function<void()> run = action;
    confirmed = true;
    close();
    // An empty action is allowed; confirming then just closes the dialog.
    if (run) run();
}

void ConfirmDialog::layout() { placeBottomButtons(content(), *okButton, *cancelButton); }

void ConfirmDialog::paint(ui::Painter& p) {
    ui::Dialog::paint(p);
    const ui::Rect k = content();
    const auto& c = ui::theme::colors();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float top = k.top + 20 * static_cast<float>(i);
        p.text(lines[i], {k.left, top, k.right, top + 20}, ui::Font::Body, c.text2, ui::Align::Left);
    }
}

bool ConfirmDialog::onKey(const ui::KeyEvent& event) {
    if (!isEnter(event)) return false;
    confirm();
    return true;
}

}  // namespace oxle::app
