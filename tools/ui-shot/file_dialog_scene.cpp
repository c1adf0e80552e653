// The toolkit's file dialog over a window: an open dialog with a filter and a
// selected row, and a save dialog with its name field. The folder is a made-up
// listing, so the picture does not depend on the machine's files.
#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/event.h"
#include "scenes.h"
#include "ui/button.h"
#include "ui/file_dialog.h"
#include "ui/root.h"

namespace oxle::uishot {
namespace {

constexpr const char* kFolder = "/home/ana/Documents/Oxle Zenthary/Launch Film/Footage/";
constexpr std::int64_t kStart = 1797667200;  // 2026-12-19 08:00 UTC

// Both arguments are ignored: whatever folder is asked for, the same entries come back.
ui::FolderListing footage(const std::string&, const std::atomic<bool>&) {
    ui::FolderListing listing;
    const auto add = [&](const char* name, bool folder, std::uint64_t size, std::int64_t hoursAfterStart) {
        // Times are in seconds. An entry at 3 hours gets kStart + 10800 + 1020, so with a start at
        // 08:00 it reads 11:17 UTC; the extra 17 minutes keep the times off the full hour.
        listing.entries.push_back({name, folder, size, kStart + hoursAfterStart * 3600 + 17 * 60});
    };
    add("Renders", true, 0, 54);
    add("Stills", true, 0, 30);
    add("Sound", true, 0, 9);
    add("beach_sunset.mov", false, 1'284'000'000, 50);
    add("city_timelapse.mp4", false, 412'500'000, 51);
    add("drone_pass_02.mov", false, 2'051'300'000, 76);
    add("logo.png", false, 184'320, 3);
    add("logo.svg", false, 9'812, 3);
    add("title_card.exr", false, 33'554'432, 27);
    add("voiceover.wav", false, 48'211'004, 8);
    add("mix_final.mp3", false, 7'340'032, 80);
    // This entry, the .csv and the .oxle file match none of the extensions in the open scene's
    // "Footage" filter, so they give it something to leave out. The .oxle file is the one that the
    // save scene's filter matches.
    add("notes.txt", false, 2'204, 81);
    add("shot_list.csv", false, 512, 81);
    add("Launch Film v1.oxle", false, 1'822'410, 60);
    // The leading dot makes this the hidden entry that the save scene brings up with
    // setShowHidden.
    add(".thumbnails", true, 0, 2);
    return listing;
}

void paintBehind(ui::Painter& p, float width, float height) {
    const ui::theme::Colors& c = ui::theme::colors();
    p.fillRect({0, 0, width, height}, c.window);
    p.fillRect({0, 0, width, 44}, c.panel);
    p.text("Oxle Zenthary", {16, 0, 300, 44}, ui::Font::Heading, c.text, ui::Align::Left);
    // With a width of 960 the left card ends at 595.2 and the right one starts at 607.2, so the
    // gap between them equals the outer margin of 12.
    p.card({12, 56, width * 0.62f, height - 12}, 12, c.panel, true);
    p.card({width * 0.62f + 12, 56, width - 12, height - 12}, 12, c.panel, true);
}

// As the root's content it is painted by root.paint beneath the popup; drawing the backdrop
// straight to the painter would not put it in the root.
class Behind : public ui::Widget {
public:
    void paint(ui::Painter& p) override { paintBehind(p, bounds.width(), bounds.height()); }
};

// Opens the dialog in a root of the scene's size, waits for its listing and
// lets `act` drive it with events before the picture is painted.
void paintDialog(ui::Painter& p, float width, float height, platform::DialogRequest request,
                 const std::function<void(ui::Root&, ui::FileDialog&)>& act) {
    ui::Root root;
    root.setContent(std::make_unique<Behind>());
    root.setSize(width, height);
    auto dialog = std::make_unique<ui::FileDialog>(
        std::move(request), [](std::vector<std::string>) {}, kFolder, footage);
    // The dialog is capped to leave 16 free on each side. At 960 by 640 the caps do not bite and
    // it stays 820 by 540. The size is set before centerIn, which needs it to find the position:
    // left 70, top 50.
    dialog->size = {std::min(820.0f, width - 32), std::min(540.0f, height - 32)};
    dialog->centerIn({0, 0, width, height});
    // Kept because the move into the popup empties `dialog`, while the wait and the scene's events
    // still need it.
    ui::FileDialog* d = dialog.get();
    root.openPopup(std::move(dialog), true);
    while (d->loading() && !d->takeListing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Runs only once the listing is in; earlier there would be no rows for a click to hit.
    act(root, *d);
    root.paint(p, 1);
}

void paintOpen(ui::Painter& p, float width, float height) {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Open;
    request.allowMany = true;
    request.title = "Import Footage";
    request.filters = {{"Footage", "mov;mp4;png;svg;exr;wav;mp3"}, {"All files", "*"}};
    paintDialog(p, width, height, std::move(request), [](ui::Root& root, ui::FileDialog& d) {
        const ui::Rect list = d.listRect();
        // Gives the middle of a row counted from zero, for rows 28 high: row 3 is at list.top + 84
        // + 14 = 98 below the list's top.
        const auto rowY = [&list](int row) { return list.top + 28 * static_cast<float>(row) + 14; };
        root.dispatch(pointer(platform::EventKind::MouseDown, list.left + 80, rowY(3)));
        root.dispatch(pointer(platform::EventKind::MouseUp, list.left + 80, rowY(3)));
        platform::Event shiftClick = pointer(platform::EventKind::MouseDown, list.left + 80, rowY(5));
        shiftClick.mods = platform::kModShift;
        root.dispatch(shiftClick);
        root.dispatch(pointer(platform::EventKind::MouseUp, list.left + 80, rowY(5)));
        // The last event leaves the pointer resting on the accept button, so it is painted
        // hovered.
        root.dispatch(pointer(platform::EventKind::MouseMove, d.acceptButton->bounds.centerX(),
                              d.acceptButton->bounds.centerY()));
    });
}

void paintSave(ui::Painter& p, float width, float height) {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Save;
    request.title = "Save Project As";
    request.defaultName = "Launch Film.oxle";
    request.filters = {{"Oxle projects", "oxle"}};
    paintDialog(p, width, height, std::move(request), [](ui::Root& root, ui::FileDialog& d) {
        platform::Event typed;
        typed.kind = platform::EventKind::Text;
        typed.text = "Launch Film v2";
        // Nothing is clicked first, so the text depends on the dialog giving its name field the
        // focus on opening. The End key then puts the caret behind the name.
        root.dispatch(typed);
        platform::Event end;
        end.kind = platform::EventKind::KeyDown;
        end.key = platform::Key::End;
        root.dispatch(end);
        // Index 0 is the request's only filter, "Oxle projects".
        d.setFilter(0);
        d.setShowHidden(true);
    });
}

}  // namespace

// Both scenes use 960 by 640, large enough for the dialog's full size with the backdrop visible
// around it.
std::vector<Scene> fileDialogScenes() {
    return {
        {"file-open", "the toolkit's open dialog: a filter, places and two selected files", 960, 640, paintOpen},
        {"file-save", "the toolkit's save dialog: the name field and hidden files shown", 960, 640, paintSave},
    };
}

}  // namespace oxle::uishot
