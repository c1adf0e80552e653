/*
 * Shows one found update as a dialog with a version line, a capped list of notes and two buttons.
 * The constructor fixes the title and the height from the update it is given; each paint then
 * rebuilds the version line and the shortened notes from that same update. The Download button and
 * the Enter key both go through download(), so the address check there covers the two of them.
 */
#include "app/dialogs/update_dialog.h"

#include <algorithm>
#include <utility>

#include "platform/session_log.h"
#include "ui/button.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

constexpr float kWidth = 560;
constexpr float kBaseHeight = 150;
constexpr float kNoteHeight = 22;
constexpr std::string_view kBullet = "\u2022  ";

}  // namespace

std::string shortVersion(const std::string& version) {
    if (std::count(version.begin(), version.end(), '.') == 2 && version.ends_with(".0")) {
        return version.substr(0, version.size() - 2);
    }
    return version;
}

UpdateDialog::UpdateDialog(AppState& appState, Update found) : app(appState), update(std::move(found)) {
    title = std::string(buildSettings().displayName) + " " + shortVersion(update.version) + " is available";
    // paint() applies the same cap, so the height reserved here fits the rows drawn there. Three
    // notes give 150 + 3 * 22 = 216; twelve count as eight and give 326.
    const std::size_t shown = std::min(update.notes.size(), kShownUpdateNotes);
    size = {kWidth, kBaseHeight + kNoteHeight * static_cast<float>(shown)};
    laterButton = add<ui::Button>();
    laterButton->label = "Later";
    laterButton->style = ui::ButtonStyle::Normal;
    laterButton->onClick = [this] { close(); };
    downloadButton = add<ui::Button>();
    downloadButton->label = "Download";
    downloadButton->style = ui::ButtonStyle::Accent;
    downloadButton->onClick = [this] { download(); };
}

void UpdateDialog::download() {
    // The address comes from the update server: only a web page over https
    // is handed to the browser.
    if (update.download.starts_with("https://")) {
        app.openWebPage(update.download);
    } else {
        platform::diag::log("update: download address refused");
    }
    close();
}

void UpdateDialog::layout() {
    const ui::Rect k = content();
    downloadButton->setBounds({k.right - 110, k.bottom - 32, k.right, k.bottom});
    // Measured from the right edge: 110 for Download, a gap of 8, then 88 for Later. With the
    // right edge at 500, Later spans 294 to 382.
    laterButton->setBounds({k.right - 110 - 8 - 88, k.bottom - 32, k.right - 110 - 8, k.bottom});
}

void UpdateDialog::paint(ui::Painter& painter) {
    ui::Dialog::paint(painter);
    const ui::theme::Colors& c = ui::theme::colors();
    const ui::Rect k = content();
    summary = "You have " + std::string(buildSettings().version);
    if (!update.date.empty()) summary += ". Released " + update.date;
    summary += ".";
    painter.text(summary, {k.left, k.top, k.right, k.top + 20}, ui::Font::Body, c.text2, ui::Align::Left);

    // Paint runs again and again; without the clear each run would append the notes once more.
    noteLines.clear();
    const std::size_t shown = std::min(update.notes.size(), kShownUpdateNotes);
    for (std::size_t i = 0; i < shown; ++i) {
        const float top = k.top + 30 + kNoteHeight * static_cast<float>(i);
        noteLines.push_back(painter.elide(std::string(kBullet) + update.notes[i], ui::Font::Body, k.width()));
        painter.text(noteLines.back(), {k.left, top, k.right, top + kNoteHeight}, ui::Font::Body, c.text,
                     ui::Align::Left);
    }
}

bool UpdateDialog::onKey(const ui::KeyEvent& event) {
    if (event.key != platform::Key::Enter) return false;
    download();
    return true;
}

}  // namespace oxle::app
