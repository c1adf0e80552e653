// The small modal dialogs around projects: naming and placing a new project,
// the question before quitting with unsaved changes, asking for a name that
// the opener checks, and confirming an action. Openers centre them and open
// them as modal popups of the root, which owns and deletes them; each
// destructor runs the dialog's cancel path.
// Thread rule: UI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"

namespace oxle::ui {
class Button;
class SearchField;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

// The text without the spaces (U+0020, and only those) at both ends.
std::string trimSpaces(std::string_view text);

// Names a new project and places it in the library or in a folder of the
// user's choice, then has the application state create it. While open it is
// the application state's new-project location hook.
class NewProjectDialog : public ui::Dialog {
public:
    explicit NewProjectDialog(AppState& state);
    ~NewProjectDialog() override;

    // Where the project would be created with the current name and location.
    std::string target() const;
    // Validates; on success closes and creates the project.
    void create();

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onKey(const ui::KeyEvent& event) override;

    AppState& app;
    ui::SearchField* nameField = nullptr;
    ui::Button* changeButton = nullptr;
    ui::Button* useLibraryButton = nullptr;
    ui::Button* cancelButton = nullptr;
    ui::Button* createButton = nullptr;
    std::string customFolder;  // empty: the project library
    std::string error;

private:
    void change();
    // The location callback: the file dialog's answer to "Change…".
    void chooseLocation(const std::string& path);
};

// Save, don't save or cancel before quitting.
class SaveChangesDialog : public ui::Dialog {
public:
    explicit SaveChangesDialog(AppState& state);
    ~SaveChangesDialog() override;

    // Save (true) or Don't Save (false); quits unless the save failed.
    void finish(bool save);

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onKey(const ui::KeyEvent& event) override;

    AppState& app;
    std::string name;
    ui::Button* dontSaveButton = nullptr;
    ui::Button* cancelButton = nullptr;
    ui::Button* saveButton = nullptr;
};

// Asks for a name; the check returns an error text that keeps the dialog
// open, or an empty one that accepts the name and closes it.
class NameDialog : public ui::Dialog {
public:
    using Check = std::function<std::string(const std::string&)>;

    NameDialog(const std::string& title, const std::string& initial, const std::string& buttonLabel, Check check,
               const std::string& placeholder);
    ~NameDialog() override;

    void accept();

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onKey(const ui::KeyEvent& event) override;

    std::function<void()> onCancel;  // run when the dialog goes without an accepted name
    ui::SearchField* field = nullptr;
    ui::Button* cancelButton = nullptr;
    ui::Button* okButton = nullptr;
    Check check;
    std::string error;
    bool accepted = false;
};

// A message of one or more lines with a confirm button and "Cancel". The
// action runs after the dialog left the popup stack.
class ConfirmDialog : public ui::Dialog {
public:
    ConfirmDialog(const std::string& title, std::vector<std::string> lines, const std::string& buttonLabel,
                  std::function<void()> action);
    ~ConfirmDialog() override;

    void confirm();

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onKey(const ui::KeyEvent& event) override;

    std::function<void()> onCancel;  // run when the dialog goes unconfirmed
    std::vector<std::string> lines;
    ui::Button* cancelButton = nullptr;
    ui::Button* okButton = nullptr;
    std::function<void()> action;
    bool confirmed = false;
};

}  // namespace oxle::app
