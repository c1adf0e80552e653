#include "platform/desktop.h"

#include "platform/process.h"
#include "platform/url.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace oxle::platform {

namespace {

// The opener's arguments for one URL, or none when no opener is installed.
// xdg-open takes one operand and no "--"; a URL never begins with "-".
std::vector<std::string> openerArguments(const std::string& url) {
    if (std::string program = findProgram("xdg-open"); !program.empty()) return {program, url};
    if (std::string program = findProgram("gio"); !program.empty()) return {program, "open", "--", url};
    return {};
}

constexpr const char* kNoOpener = "xdg-open, which hands files and folders to the desktop, isn't installed";

bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// An opener that can't open the path says so within moments; one that
// still runs after this has handed the path on (or runs the application
// itself), and a thread reaps it.
constexpr auto kOpenerAnswer = std::chrono::seconds(2);
constexpr auto kOpenerPoll = std::chrono::milliseconds(5);

bool openInDesktop(const std::string& url, std::string* error) {
    if (url.empty()) return fail(error, "it has no address the desktop can open");
    const std::vector<std::string> args = openerArguments(url);
    if (args.empty()) return fail(error, kNoOpener);
    std::optional<Process> child = Process::start(args, false, error);
    if (!child) return false;
    const auto end = std::chrono::steady_clock::now() + kOpenerAnswer;
    while (std::chrono::steady_clock::now() < end) {
        if (const std::optional<ExitStatus> status = child->poll()) {
            if (status->code == 0 && status->signal == 0) return true;
            const std::string opener = std::filesystem::path(args.front()).filename().string();
            return fail(error, "the desktop has no program set up to open it (" + opener + " couldn't)");
        }
        std::this_thread::sleep_for(kOpenerPoll);
    }
    std::thread([owned = std::move(*child)]() mutable { owned.wait(); }).detach();
    return true;
}

}  // namespace

bool openFolder(const std::string& path, std::string* error) { return openInDesktop(fileUrl(path), error); }

bool openWithDefaultApp(const std::string& path, std::string* error) { return openInDesktop(fileUrl(path), error); }

bool revealFile(const std::string& path, std::string* error) {
    const std::string url = fileUrl(path);
    if (url.empty()) return fail(error, "it has no address the desktop can open");
    // Without an opener the fallback below could not work either.
    if (openerArguments(url).empty()) return fail(error, kNoOpener);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::string folderUrl = fileUrl(folder.empty() ? "." : folder);
    // The file manager's D-Bus call, through gdbus. The percent-encoded URL
    // holds no quote or backslash, so it sits safely inside the quoted list.
    std::vector<std::string> call;
    if (std::string gdbus = findProgram("gdbus"); !gdbus.empty()) {
        call = {gdbus,
                "call",
                "--session",
                "--timeout=5",
                "--dest",
                "org.freedesktop.FileManager1",
                "--object-path",
                "/org/freedesktop/FileManager1",
                "--method",
                "org.freedesktop.FileManager1.ShowItems",
                "['" + url + "']",
                ""};
    }
    std::thread([call = std::move(call), folderUrl] {
        if (!call.empty()) {
            std::optional<Process> child = Process::start(call, false);
            if (child && child->wait() == 0) return;
        }
        openInDesktop(folderUrl, nullptr);
    }).detach();
    return true;
}

bool openUrl(const std::string& address, std::string* error) {
    if (!isWebAddress(address)) return fail(error, "it isn't a web address");
    return openInDesktop(address, error);
}

}  // namespace oxle::platform
