// The toolkit's own open, save and folder dialog, for desktops without a
// dialog helper: a modal card with a path bar, places at the side (home, the
// documents folder, recent folders), the folder's entries with icons, sizes
// and dates (folders first, filtered by the request's extensions, hidden
// files on a switch), a name field when saving, and keyboard navigation. It
// answers a platform DialogRequest exactly as the desktop helper does: the
// chosen paths, or nothing on cancel. installFileDialogs puts it behind the
// platform layer's dialog calls.
// Thread rule: UI thread only. A folder is read on a worker thread of the
// dialog; the dialog takes the listing in when it next paints (or when
// takeListing is called) and never waits for it but to stop it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dialogs.h"
#include "ui/dialog.h"

namespace oxle::ui {

class Button;
class Root;
class SearchField;

// One entry of a folder.
struct FolderEntry {
    std::string name;
    bool folder = false;         // a folder, or a link to one
    std::uint64_t size = 0;      // bytes; 0 for folders
    std::int64_t modified = -1;  // seconds since 1970 (UTC); -1 when unknown
};

// A folder's entries in no order, or the sentence that says why it can't be
// read (then no entries).
struct FolderListing {
    std::vector<FolderEntry> entries;
    std::string error;
};

// Reads the folder; stops early with what it has when `cancel` turns true.
// Safe on any thread.
FolderListing readFolder(const std::string& folder, const std::atomic<bool>& cancel);

// Folders first, then names ignoring ASCII case, then by bytes.
void sortEntries(std::vector<FolderEntry>& entries);
// The file name ends in one of the filter's extensions (ASCII case ignored);
// a "*" extension or an empty pattern matches every name.
bool matchesFilter(std::string_view name, const platform::FileFilter& filter);
// "512 bytes", "1.5 KB", "12.3 MB", "2.0 GB" (powers of 1000).
std::string formatSize(std::uint64_t bytes);
// Local time as "2026-12-17 14:05"; empty when unknown.
std::string formatModified(std::int64_t seconds);

// Folders where choices were made, newest first, at most six, for this
// process. `rememberPlace` takes a folder path ending in "/".
const std::vector<std::string>& recentPlaces();
void rememberPlace(const std::string& folder);

// Thread rule: UI thread only.
class FileDialog : public Dialog {
public:
    using Reader = std::function<FolderListing(const std::string& folder, const std::atomic<bool>& cancel)>;

    // Starts in `startFolder` (ending in "/"), or when it is empty in the
    // folder of a save's default name, the newest recent place, the
    // documents folder or home, the first that exists. `reader` reads
    // folders on the worker (readFolder when empty).
    FileDialog(platform::DialogRequest request, platform::DialogDone done, std::string startFolder = {},
               Reader reader = {});
    // Unanswered, it answers as cancelled.
    ~FileDialog() override;

    // Shows the folder (a path ending in "/") and starts reading it.
    void openFolder(const std::string& folder);
    void openParent();
    // Takes in a finished listing; false when none is waiting.
    bool takeListing();
    bool loading() const { return reading_ != nullptr; }

    // Open: the selected files (a selected folder is entered instead); save:
    // the typed name, asking first when the file exists; folder: the
    // selected folder or else the shown one.
    void accept();
    void cancel();

    // The rows shown: entries of the active filter, hidden ones only with
    // showHidden, folders only when choosing a folder.
    const std::vector<FolderEntry>& rows() const { return rows_; }
    int rowAt(Point p) const;
    // Where the rows are drawn, below the list's header.
    Rect listRect() const;
    // Moves the cursor row (and the selection) by `delta` rows; with
    // `extend` the selection grows from its anchor (open dialogs that allow
    // several files).
    void moveCursor(int delta, bool extend);
    // A click on a row: toggle with Command or Control, range with Shift.
    void clickRow(int row, std::uint32_t mods, int clicks);
    bool isSelected(int row) const;
    void setShowHidden(bool on);
    void setFilter(int index);

    void layout() override;
    void paint(Painter& painter) override;
    bool onKey(const KeyEvent& event) override;
    bool onWheel(const MouseEvent& event) override;

    platform::DialogRequest request;
    std::string folder;       // shown, ending in "/"
    std::string error;        // why the folder can't be read
    std::string nameProblem;  // save dialogs: what is wrong with the typed name
    bool showHidden = false;
    int filterIndex = 0;
    int cursor = -1;
    float scroll = 0;
    std::vector<FolderEntry> entries;  // all of the folder's entries, sorted
    SearchField* nameField = nullptr;  // save dialogs only; a child
    Button* acceptButton = nullptr;    // children
    Button* cancelButton = nullptr;
    Button* hiddenButton = nullptr;
    Button* filterButton = nullptr;
    Button* upButton = nullptr;

private:
    struct Reading;
    class PathBar;
    class Places;
    class FileList;

    float pageRows() const;
    void refilter();
    void updateButtons();
    void keepCursorVisible();
    void stopReading();
    void finish(std::vector<std::string> chosen);
    void saveAs(const std::string& typed);
    void askReplace(const std::string& path);
    void openFilterMenu();

    platform::DialogDone done_;
    Reader reader_;
    std::vector<FolderEntry> rows_;
    std::vector<char> selected_;
    int anchor_ = -1;
    std::shared_ptr<Reading> reading_;
    std::thread worker_;
    PathBar* pathBar_ = nullptr;
    Places* places_ = nullptr;
    FileList* list_ = nullptr;
    Dialog* question_ = nullptr;  // the open replace question
    std::string comeFrom_;        // the folder left for its parent, to land on
    // Save: the cursor moved onto a folder since the name was typed.
    bool folderRowPicked_ = false;
    bool focusTaken_ = false;  // on the first layout in a root
};

// Opens a file dialog for the request as a modal popup of the root, sized to
// fit it.
FileDialog* openFileDialog(Root& root, platform::DialogRequest request, platform::DialogDone done);

// Installs the dialog into the platform layer for this root (null removes
// it). The root must outlive the installation.
void installFileDialogs(Root* root);

}  // namespace oxle::ui
