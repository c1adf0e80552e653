// The desktop's dialogs through zenity, started without a shell. Each request
// runs the helper on its own thread and answers when the helper ends.
#include "platform/dialogs.h"
#include "platform/process.h"

#include <atomic>
#include <cstdio>
#include <list>
#include <optional>
#include <thread>
#include <utility>

namespace oxle::platform {

namespace {

// zenity reads "Name | *.a *.b": a "|" in the name would end it, and spaces
// separate patterns.
std::string zenityFilter(const FileFilter& filter) {
    std::string name = filter.name;
    for (char& c : name) {
        if (c == '|') c = '/';
    }
    std::string patterns;
    std::string_view rest = filter.pattern;
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        std::string extension;
        for (char c : rest.substr(0, semicolon)) {
            if (c != ' ' && c != '\t') extension.push_back(c);
        }
        if (!extension.empty()) {
            if (!patterns.empty()) patterns += ' ';
            patterns += extension == "*" ? extension : "*." + extension;
        }
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    if (patterns.empty()) patterns.push_back('*');  // all files
    return "--file-filter=" + name + " | " + patterns;
}

// Every value travels inside its own "--option=value" argument, so none can
// be read as a further option.
std::vector<std::string> zenityArguments(const std::string& program, const DialogRequest& request) {
    std::vector<std::string> args = {program, "--file-selection"};
    if (!request.title.empty()) args.push_back("--title=" + request.title);
    if (request.parentWindow != 0) {
        args.push_back("--modal");
        args.push_back("--attach=" + std::to_string(request.parentWindow));
    }
    switch (request.kind) {
        case DialogKind::Open:
            if (request.allowMany) {
                args.push_back("--multiple");
                args.push_back("--separator=\n");
            }
            break;
        case DialogKind::Save:
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
            if (!request.defaultName.empty()) args.push_back("--filename=" + request.defaultName);
            break;
        case DialogKind::Folder: args.push_back("--directory"); break;
    }
    if (request.kind != DialogKind::Folder) {
        for (const FileFilter& filter : request.filters) args.push_back(zenityFilter(filter));
    }
    return args;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class DesktopDialogs : public DialogBackend {
public:
    // Thread rule: `show` on the UI thread; answers come from the helpers'
    // threads.
    DesktopDialogs() : program_(findProgram("zenity")) {}

    ~DesktopDialogs() override {
        std::list<Run> runs;
        {
            std::lock_guard lock(mutex_);
            runs.swap(runs_);
        }
        for (Run& run : runs) {
            {
                std::lock_guard processLock(run.mutex);
                if (run.process) run.process->terminate();
            }
            run.thread.join();
        }
    }

    void show(DialogRequest request, DialogDone done) override {
        if (program_.empty()) {
            std::fputs("No desktop file dialog helper (zenity) was found; the dialog is not shown.\n", stderr);
            done({});
            return;
        }
        std::string error;
        std::optional<Process> child = Process::start(zenityArguments(program_, request), true, &error);
        if (!child) {
            std::fprintf(stderr, "%s\n", error.c_str());
            done({});
            return;
        }
        std::lock_guard lock(mutex_);
        joinFinished();
        Run& run = runs_.emplace_back();
        run.process = std::move(child);
        run.thread = std::thread([&run, answer = std::move(done)] {
            // Only the pipe is read without the lock; the child's id is reaped under
            // it, so `terminate` never signals a reaped (and maybe reused) id.
            const std::string output = run.process->readAllOutput();
            int code = -1;
            {
                std::lock_guard processLock(run.mutex);
                code = run.process->wait();
            }
            answer(code == 0 ? splitLines(output) : std::vector<std::string>());
            run.finished = true;
        });
    }

private:
    struct Run {
        std::mutex mutex;
        std::optional<Process> process;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void joinFinished() {
        for (auto it = runs_.begin(); it != runs_.end();) {
            if (it->finished) {
                it->thread.join();
                it = runs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    const std::string program_;
    std::mutex mutex_;
    std::list<Run> runs_;
};

}  // namespace

bool desktopDialogHelperFound() { return !findProgram("zenity").empty(); }

std::unique_ptr<DialogBackend> makeDesktopDialogs() { return std::make_unique<DesktopDialogs>(); }

}  // namespace oxle::platform
