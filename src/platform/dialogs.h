// Open, save and folder dialogs as an asynchronous service. A request is
// handed to the process's dialog backend and the call returns at once; each
// chosen path comes back later as one (request id, path) choice in the
// process-wide queue, which the window's poll turns into DialogResult events.
// A cancelled or failed dialog queues nothing.
// Thread rule: requests are made on the UI thread; a backend may answer on any
// thread, and the queue of choices is guarded by its own mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oxle::platform {

// One filter of a file dialog: a display name and its extensions separated by
// ";" ("png;jpg"), or "*" for all files.
struct FileFilter {
    std::string name;
    std::string pattern;
};

enum class DialogKind : std::uint32_t { Open, Save, Folder };

// Everything a dialog needs, owned by the request until its answer arrives, so
// a later request can never change an earlier one's filters or title.
struct DialogRequest {
    int id = 0;
    DialogKind kind = DialogKind::Open;
    bool allowMany = false;   // open dialogs only
    std::string title;        // empty: the helper's own title
    std::string defaultName;  // save dialogs: the proposed file name
    std::vector<FileFilter> filters;
    std::uint64_t parentWindow = 0;  // the X11 window to stay above, 0 for none
};

// Called once per request with the chosen paths in order; empty on cancel or
// error. It may be called on any thread, before or after `show` returns.
using DialogDone = std::function<void(std::vector<std::string> chosen)>;

// One way of showing dialogs. Implementations say their own thread rule.
class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // Shows the dialog without blocking and calls `done` exactly once.
    virtual void show(DialogRequest request, DialogDone done) = 0;
};

// The desktop's own dialogs through a helper program (zenity or kdialog) found
// on PATH, each run on a thread of its own. Dropping it stops helpers that
// are still open and waits for their threads.
std::unique_ptr<DialogBackend> makeDesktopDialogs();

// True when a desktop helper for dialogs (zenity) is on PATH.
bool desktopDialogHelperFound();

// The toolkit's own dialog, installed by the UI side (which the platform
// layer cannot link): it shows the request on the UI thread, returns at once
// and calls `done` exactly once, as a backend does.
using InAppDialog = std::function<void(DialogRequest request, DialogDone done)>;
// Installs the in-app dialog; an empty function removes it.
void setInAppDialog(InAppDialog show);

// A backend that hands every request to the installed in-app dialog, looked
// up at each request; without one it answers nothing. UI thread only.
std::unique_ptr<DialogBackend> makeInAppDialogs();

// Which dialogs the process uses. Automatic takes the desktop helper where
// one is found and the in-app dialog otherwise.
enum class DialogHelper : std::uint32_t { Automatic, Desktop, InApp };
// OXLE_FILE_DIALOGS forces one: "desktop" or "toolkit" (ASCII case ignored);
// unset, empty or anything else is Automatic.
DialogHelper dialogHelperFromEnvironment();
// The backend for the choice, deciding Automatic now.
std::unique_ptr<DialogBackend> makeDialogs(DialogHelper helper);

// A stand-in for tests: it keeps every request and answers when told to.
// Safe on any thread.
class FakeDialogs : public DialogBackend {
public:
    void show(DialogRequest request, DialogDone done) override;
    // The requests shown and not yet answered, oldest first.
    std::vector<DialogRequest> pending() const;
    // Answers the oldest pending request with these paths (none: cancelled).
    // False when no request is pending.
    bool answer(std::vector<std::string> chosen);

private:
    struct Waiting {
        DialogRequest request;
        DialogDone done;
    };
    mutable std::mutex mutex_;
    std::vector<Waiting> waiting_;
};

// Replaces the process's dialog backend and
// returns the one it replaces. A null backend answers every request with
// nothing.
std::unique_ptr<DialogBackend> setDialogBackend(std::unique_ptr<DialogBackend> backend);

// Hands a request to the current backend; its choices go to the queue. The
// first request without a backend set makes the one that
// dialogHelperFromEnvironment() asks for.
void showDialog(DialogRequest request);

// Appends one choice per path, in order, under the queue's mutex.
void queueDialogChoices(int requestId, const std::vector<std::string>& paths);
// Removes the oldest choice; false when the queue is empty.
bool takeDialogChoice(int* requestId, std::string* path);

}  // namespace oxle::platform
