#include "platform/desktop.h"

#include "platform/process.h"
#include "platform/url.h"

#include <filesystem>
#include <optional>
#include <thread>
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

void openInDesktop(const std::string& url) {
    if (url.empty()) return;
    std::vector<std::string> args = openerArguments(url);
    if (!args.empty()) launchDetached(std::move(args));
}

}  // namespace

void openFolder(const std::string& path) { openInDesktop(fileUrl(path)); }

void openWithDefaultApp(const std::string& path) { openInDesktop(fileUrl(path)); }

void revealFile(const std::string& path) {
    const std::string url = fileUrl(path);
    if (url.empty()) return;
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
        openInDesktop(folderUrl);
    }).detach();
}

void openUrl(const std::string& address) {
    if (isWebAddress(address)) openInDesktop(address);
}

}  // namespace oxle::platform
