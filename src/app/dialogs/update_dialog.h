// The dialog that tells the user a newer version exists: what is new, and a
// button that opens its download page.
// Thread rule: UI thread only.
#pragma once

#include <string>
#include <vector>

#include "app/dialogs/update_check.h"
#include "ui/dialog.h"

namespace oxle::ui {
class Button;
}

namespace oxle::app {

constexpr std::size_t kShownUpdateNotes = 8;

// A version as the user sees it: a final ".0" dropped when the version has
// exactly two points (1.2.0 becomes 1.2; 1.2.3, 1.0 and 1.2.0.0 stay).
std::string shortVersion(const std::string& version);

// Built for one found update; the root deletes it after it closes. It
// changes nothing in the application.
class UpdateDialog : public ui::Dialog {
public:
    UpdateDialog(AppState& app, Update update);

    // Opens the download address when it is an https address (anything else
    // is logged and refused), then closes.
    void download();

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onKey(const ui::KeyEvent& event) override;

    AppState& app;
    Update update;
    ui::Button* laterButton = nullptr;
    ui::Button* downloadButton = nullptr;
    std::string summary;                 // the version line, as painted
    std::vector<std::string> noteLines;  // the notes as the last paint showed them
};

}  // namespace oxle::app
