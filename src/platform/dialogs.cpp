/*
 * Routes each dialog request to one process-wide backend and collects the answers in a queue.
 * showDialog makes the backend on first use if none was set, and gives it a callback that queues
 * each chosen path under the request's id until takeDialogChoice removes it. The backend, the
 * queue and the in-app function have a mutex each, so a backend may answer while its show still
 * runs under the backend's lock.
 */
#include "platform/dialogs.h"

#include "base/ascii.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>

namespace oxle::platform {

namespace {

struct Choice {
    int requestId = 0;
    std::string path;
};

// Process-wide: the queue outlives the backend, whose helpers may still be
// answering while it is dropped at exit.
struct DialogState {
    // Members are destroyed in reverse order: the queue and its mutex must stay declared before
    // the backend, whose destructor may still see answers arrive.
    std::mutex queueMutex;
    std::deque<Choice> choices;
    std::mutex backendMutex;
    // Tells a null backend that was set on purpose from one not made yet.
    bool backendChosen = false;
    std::unique_ptr<DialogBackend> backend;
    std::mutex inAppMutex;
    InAppDialog inApp;
};

DialogState& state() {
    static DialogState instance;
    return instance;
}

class InAppDialogs : public DialogBackend {
public:
    void show(DialogRequest request, DialogDone done) override {
        InAppDialog inApp;
        {
            // Copied under the lock but called after its release, so the in-app function may
            // itself call setInAppDialog without deadlock.
            DialogState& s = state();
            std::lock_guard lock(s.inAppMutex);
            inApp = s.inApp;
        }
        if (!inApp) {
            std::fputs("The program's own file dialog is not installed; the dialog is not shown.\n", stderr);
            done({});
            return;
        }
        inApp(std::move(request), std::move(done));
    }
};

}  // namespace

void setInAppDialog(InAppDialog show) {
    DialogState& s = state();
    std::lock_guard lock(s.inAppMutex);
    s.inApp = std::move(show);
}

std::unique_ptr<DialogBackend> makeInAppDialogs() { return std::make_unique<InAppDialogs>(); }

DialogHelper dialogHelperFromEnvironment() {
    const char* value = std::getenv("OXLE_FILE_DIALOGS");
    if (!value) return DialogHelper::Automatic;
    if (base::equalsIgnoringAsciiCase(value, "desktop")) return DialogHelper::Desktop;
    if (base::equalsIgnoringAsciiCase(value, "toolkit")) return DialogHelper::InApp;
    return DialogHelper::Automatic;
}

std::unique_ptr<DialogBackend> makeDialogs(DialogHelper helper) {
    if (helper == DialogHelper::Automatic) {
        helper = desktopDialogHelperFound() ? DialogHelper::Desktop : DialogHelper::InApp;
    }
    return helper == DialogHelper::Desktop ? makeDesktopDialogs() : makeInAppDialogs();
}

void FakeDialogs::show(DialogRequest request, DialogDone done) {
    std::lock_guard lock(mutex_);
    waiting_.push_back({std::move(request), std::move(done)});
}

std::vector<DialogRequest> FakeDialogs::pending() const {
    std::lock_guard lock(mutex_);
    std::vector<DialogRequest> requests;
    for (const Waiting& waiting : waiting_) requests.push_back(waiting.request);
    return requests;
}

bool FakeDialogs::answer(std::vector<std::string> chosen) {
    // The callback runs after the lock is released and its entry is gone, so it may call show or
    // pending on this object.
    DialogDone done;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) return false;
        done = std::move(waiting_.front().done);
        waiting_.erase(waiting_.begin());
    }
    done(std::move(chosen));
    return true;
}

std::unique_ptr<DialogBackend> setDialogBackend(std::unique_ptr<DialogBackend> backend) {
    DialogState& s = state();
    std::lock_guard lock(s.backendMutex);
    s.backendChosen = true;
    // The old backend leaves with the return value, so its destructor, which may wait for threads,
    // runs after the lock is released.
    return std::exchange(s.backend, std::move(backend));
}

void showDialog(DialogRequest request) {
    DialogState& s = state();
    std::lock_guard lock(s.backendMutex);
    if (!s.backendChosen) {
        s.backend = makeDialogs(dialogHelperFromEnvironment());
        s.backendChosen = true;
    }
    if (!s.backend) return;
    const int id = request.id;
    s.backend->show(std::move(request), [id](std::vector<std::string> chosen) { queueDialogChoices(id, chosen); });
}

void queueDialogChoices(int requestId, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    DialogState& s = state();
    std::lock_guard lock(s.queueMutex);
    // One lock spans the loop, so answers never interleave: request 7 with a.png and b.png queues
    // (7, a.png), (7, b.png) side by side.
    for (const std::string& path : paths) s.choices.push_back({requestId, path});
}

bool takeDialogChoice(int* requestId, std::string* path) {
    DialogState& s = state();
    std::lock_guard lock(s.queueMutex);
    // On an empty queue both outputs keep their old values.
    if (s.choices.empty()) return false;
    *requestId = s.choices.front().requestId;
    *path = std::move(s.choices.front().path);
    s.choices.pop_front();
    return true;
}

}  // namespace oxle::platform
