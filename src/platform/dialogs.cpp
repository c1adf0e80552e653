#include "platform/dialogs.h"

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
    std::mutex queueMutex;
    std::deque<Choice> choices;
    std::mutex backendMutex;
    bool backendChosen = false;
    std::unique_ptr<DialogBackend> backend;
};

DialogState& state() {
    static DialogState instance;
    return instance;
}

}  // namespace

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
    return std::exchange(s.backend, std::move(backend));
}

void showDialog(DialogRequest request) {
    DialogState& s = state();
    std::lock_guard lock(s.backendMutex);
    if (!s.backendChosen) {
        s.backend = makeDesktopDialogs();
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
    for (const std::string& path : paths) s.choices.push_back({requestId, path});
}

bool takeDialogChoice(int* requestId, std::string* path) {
    DialogState& s = state();
    std::lock_guard lock(s.queueMutex);
    if (s.choices.empty()) return false;
    *requestId = s.choices.front().requestId;
    *path = std::move(s.choices.front().path);
    s.choices.pop_front();
    return true;
}

}  // namespace oxle::platform
