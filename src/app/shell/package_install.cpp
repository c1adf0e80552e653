// The questions asked before an extension or a native plug-in package is
// installed, the installs on confirmation, and the removal of an installed
// extension. An extension package is copied to a private file when the
// question is asked and that copy is what gets checked and, on "Install",
// renamed into place; so a file changed on disk meanwhile is never
// installed unchecked, and a failed copy leaves no half package.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/dialogs/project_dialogs.h"
#include "app/scripting/extensions.h"
#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/state/app_state.h"
#include "base/file_read.h"
#include "oxp/packages.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "script/pkg/package.h"
#include "ui/dialog.h"
#include "ui/dock.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

// The window must have a root, or the dialog is dropped here without any of its callbacks having
// run. The dialog is centred before the move, since the pointer is empty once the popup has taken
// it over.
void openQuestion(MainWindow& window, std::unique_ptr<ConfirmDialog> dialog) {
    ui::Root* root = window.root();
    if (!root) return;
    dialog->centerIn(window.bounds);
    root->openPopup(std::move(dialog), true);
}

// Plain notices reuse the confirm dialog with "OK" and a null action, so nothing hangs on the
// answer. Callers pass finished sentences, one per line.
void report(MainWindow& window, const std::string& title, std::vector<std::string> lines) {
    openQuestion(window, std::make_unique<ConfirmDialog>(title, std::move(lines), "OK", nullptr));
}

// No trailing separator here, which suits the oxp functions that take a folder. writePrivateCopy
// is different: it joins its folder and the file name directly.
std::string pluginsFolder() { return platform::prefDir() + "Plug-ins"; }

// Writes the bytes to a new file of mode 0600 in the folder, under a name
// discovery never lists (it ends ".part"). Empty on failure, with error set.
std::string writePrivateCopy(const std::string& folder, const std::string& bytes, std::string& error) {
    // The result is not checked: if the folder can't be made, mkstemps below fails in it and its
    // errno becomes the error text.
    std::error_code made;
    fs::create_directories(folder, made);
    // The folder must end with a separator, because the name is appended as it stands.
    std::string name = folder + ".install-XXXXXX.part";
    // mkstemps writes the chosen name over the six X's, so it needs a writable buffer ending in a
    // zero byte, not the string itself.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // The 5 is the length of ".part": the X's have to stand directly before a suffix of exactly
    // that length. Change the two together.
    const int fd = ::mkstemps(buffer.data(), 5);
    if (fd < 0) {
        error = std::strerror(errno);
        return {};
    }
    ::fchmod(fd, 0600);
    // Taken from the buffer after the call, which now holds the real file name; `name` still holds
    // the X's.
    const std::string path(buffer.data());
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than offered. With 10000 bytes of which 4096 are taken, the
        // next round starts at offset 4096 and offers the remaining 5904.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            // A signal that arrives before anything was written is no failure; the same range is
            // tried again.
            if (errno == EINTR) continue;
            // errno is turned into text before close and unlink, as either may overwrite it.
            error = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return {};
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result decides too. The
    // descriptor is not closed a second time after a failure.
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

// The signer of a signed package file; null for an unsigned, missing or
// unusable one.
std::unique_ptr<script::pkg::Signer> signerOf(const std::string& path) {
    const std::optional<std::string> bytes = base::readRegularFile(path);
    if (!bytes) return nullptr;
    script::pkg::Package package = script::pkg::open(*bytes);
    // A signer counts only with package state 0 and a non-empty public key, so callers may compare
    // keys without testing for an empty one.
    if (package.state != 0 || package.signer.publicKey.empty()) return nullptr;
    // The signer is copied out because the package it belongs to ends with this function.
    return std::make_unique<script::pkg::Signer>(package.signer);
}

}  // namespace

void MainWindow::askInstallExtension(const std::string& path) {
    // The size test asks for at least one character before the extension: "a.oxp" goes to the
    // plug-in question, a file named just ".oxp" goes on as an extension.
    if (path.size() >= 5 && path.ends_with(".oxp")) {
        askInstallPlugin(path);
        return;
    }
    // Tested before the copy is written: openQuestion gives up silently without a root, and then
    // neither callback would be there to remove the copy.
    if (!root()) return;

    ExtensionManifest manifest;
    std::string error;
    const std::optional<std::string> bytes = base::readRegularFile(path);
    if (!bytes) {
        // The reader says what is wrong with a file that can't be read.
        inspectExtension(path, manifest, &error);
        report(*this, "Can't Install Extension", {error, "Ask its publisher for a new copy."});
        return;
    }
    // The copy goes into the folder of the installed extensions, so the later rename stays within
    // one folder and needs no second copying of bytes.
    const std::string copy = writePrivateCopy(installedExtensionsDir(), *bytes, error);
    if (copy.empty()) {
        state.say("Couldn't install " + fs::path(path).filename().string() + ": " + error);
        return;
    }
    // Removes the private copy. From here on each way out that opens no install question has to
    // call it, or a ".part" file stays behind. It holds the path by value since the dialog keeps
    // it after this function has returned.
    auto drop = [copy] {
        std::error_code ignored;
        fs::remove(copy, ignored);
    };
    if (!inspectExtension(copy, manifest, &error)) {
        drop();
        report(*this, "Can't Install Extension", {error, "Ask its publisher for a new copy."});
        return;
    }
    // An empty signer marks an unsigned package. Outside Developer Mode it ends here, which is why
    // the question further down can label an unsigned one "Unsigned (Developer Mode)".
    if (manifest.signer.empty() && !ScriptPanel::developerMode) {
        drop();
        report(*this, "Unsigned Extension",
               {manifest.name + " isn't signed, so nobody vouches for it.",
                "Unsigned extensions only run in Developer Mode", "(Developer \u25b8 Developer Mode)."});
        return;
    }
    // The file name comes from the manifest's id, not from the name of the picked file, so a new
    // version lands on the old one whatever the download was called.
    const std::string target = installedExtensionsDir() + manifest.id + ".oxlex";
    // An installed signed copy may only be replaced by a package of the same key.
    if (const auto installed = signerOf(target)) {
        // Keys are compared, not names: a publisher who changes the displayed name but keeps the
        // key passes, the same name with another key doesn't. An unsigned copy gives null and is
        // refused as signed by "nobody".
        const auto incoming = signerOf(copy);
        if (!incoming || incoming->publicKey != installed->publicKey) {
            drop();
            report(*this, "Can't Install Extension",
                   {manifest.name + " is signed by " + (incoming ? incoming->name : std::string("nobody")) + ",",
                    "the installed version by " + installed->name + ".", "Updates must come from the same developer."});
            return;
        }
    }

    std::vector<std::string> lines{manifest.name + " " + manifest.version, manifest.signer.empty()
                                                                               ? "Unsigned (Developer Mode)"
                                                                               : "Signed by " + manifest.signer};
    const bool files =
        std::find(manifest.permissions.begin(), manifest.permissions.end(), "files") != manifest.permissions.end();
    lines.push_back(files ? "It may read and write files on this computer."
                          : "It works in Oxle Zenthary only (files: just those you pick).");
    // The cast gives null for an id without a script panel, and such ids are passed over. The
    // added line matches the `running` case of the action below, where the new version waits for
    // the next start.
    for (const std::string& id : extensionIds) {
        const auto* panel = dynamic_cast<const ScriptPanel*>(dockPanel(id));
        if (panel && panel->manifest.id == manifest.id)
            lines.push_back("It replaces the version installed now (after a restart).");
    }

    // The question has two outcomes, and each settles the copy: onCancel deletes it, the action
    // renames it into place or deletes it when the rename fails.
    auto dialog = std::make_unique<ConfirmDialog>("Install Extension?", std::move(lines), "Install", nullptr);
    dialog->onCancel = drop;
    // Runs after this function has returned, so the paths and the manifest are captured by value.
    // The window is captured by pointer and must outlive the dialog.
    dialog->action = [this, copy, target, manifest] {
        std::error_code failed;
        // rename replaces an existing target in one step, so the name refers to the old package or
        // the new one, not to a partly written file.
        fs::rename(copy, target, failed);
        if (failed) {
            std::error_code ignored;
            fs::remove(copy, ignored);
            state.say("Couldn't install " + manifest.name + ": " + failed.message());
            return;
        }
        platform::diag::log("extension installed: " + manifest.id + " " + manifest.version);
        const std::string panelId = "ext:" + manifest.id;
        // Looked up at confirmation and not taken over from the loop above, as the list may have
        // changed while the question was open.
        bool running = false;
        for (const std::string& id : extensionIds) {
            const auto* panel = dynamic_cast<const ScriptPanel*>(dockPanel(id));
            if (panel && panel->manifest.id == manifest.id) running = true;
        }
        // A panel uninstalled earlier in this run is still in the dock: it
        // goes back into the list instead of a second panel of that id.
        if (!running && dynamic_cast<ScriptPanel*>(dockPanel(panelId))) {
            extensionIds.push_back(panelId);
            running = true;
        }
        // With a panel of this id already present, only the file on disk changes; no second panel
        // is made and the message points to the next start.
        if (running) {
            state.say(manifest.name + " " + manifest.version +
                      " installed - it starts with the next start of Oxle Zenthary");
            return;
        }
        // The captured manifest is const inside the action, hence the copy. Its path must name the
        // final file, because uninstallExtension deletes whatever manifest.path says.
        ExtensionManifest installed = manifest;
        installed.path = target;
        ScriptPanel* panel = addExtension(std::move(installed));
        // Placing a panel by click belongs to the Custom workspace; in another one the panel is
        // added but left unplaced, and the message tells where to open it.
        if (workspace == kCustom) {
            placeExtension(panel);
            state.say(manifest.name + " installed - click where its panel goes");
        } else {
            state.say(manifest.name +
                      " installed - switch to the Custom workspace and open it from Developer \u25b8 Extensions");
        }
    };
    openQuestion(*this, std::move(dialog));
}

void MainWindow::askInstallPlugin(const std::string& path) {
    if (!root()) return;
    const oxp::PackageInfo info = oxp::inspectPackage(path, ScriptPanel::developerMode);
    // The error is joined after the name and closed with a full stop, so it has to read as the
    // rest of a sentence. "The package" stands in when the name couldn't be read.
    if (!info.error.empty()) {
        report(*this, "Can't Install Plug-in",
               {(info.name.empty() ? "The package" : info.name) + " " + info.error + "."});
        return;
    }
    // An empty error means a package with this id is installed. The other fields of `old` are used
    // only behind that test.
    const oxp::PackageInfo old = oxp::installedPackage(pluginsFolder(), info.id);
    const bool installed = old.error.empty();
    // Applies to an installed package that has a signer key; one without a key sets no condition
    // on its successor.
    if (installed && !old.signerKey.empty() && old.signerKey != info.signerKey) {
        report(*this, "Can't Install Plug-in",
               {info.name + " is signed by " + (info.signer.empty() ? std::string("nobody") : info.signer) + ",",
                "the installed version by " + old.signer + ".", "Updates must come from the same developer."});
        return;
    }
    std::vector<std::string> lines{info.name + " " + info.version,
                                   info.signer.empty() ? "Unsigned (Developer Mode)" : "Signed by " + info.signer,
                                   "A native plug-in: it runs inside Oxle Zenthary."};
    // Three cases: nothing installed; another version, so 1.0 under a new 1.1 names 1.0; and the
    // same version again, called a copy. Versions are compared as text for difference, not for
    // which is newer.
    if (!installed) {
        lines.push_back("It's there after a restart of Oxle Zenthary.");
    } else if (old.version != info.version) {
        lines.push_back("It replaces the installed version " + old.version + " (after a restart).");
    } else {
        lines.push_back("It replaces the installed copy of " + old.version + " (after a restart).");
    }
    // No file has been written up to this point, so unlike the extension question this one sets no
    // onCancel.
    openQuestion(*this, std::make_unique<ConfirmDialog>(
                            installed ? "Update Plug-in?" : "Install Plug-in?", std::move(lines),
                            installed ? "Update" : "Install", [this, path, info, installed, old] {
                                // Developer Mode is read again here, so the install follows the
                                // setting at confirmation, not the one when the question opened.
                                const std::string error =
                                    oxp::installPackage(path, pluginsFolder(), ScriptPanel::developerMode);
                                if (!error.empty()) {
                                    state.say(error);
                                    return;
                                }
                                platform::diag::log("plug-in installed: " + info.id + " " + info.version +
                                                    (installed ? " (was " + old.version + ")" : std::string()));
                                state.say(info.name + " " + info.version + " installed" +
                                          (installed ? " over " + old.version : std::string()) +
                                          " - restart Oxle Zenthary to use it");
                            }));
}

void MainWindow::uninstallExtension(ScriptPanel* panel) {
    if (!panel) return;
    // Copied because the action runs later and still needs the name, path and id after the panel
    // has left the dock's groups.
    const ExtensionManifest manifest = panel->manifest;
    AppState::callHook(state.confirmActionHook, "Uninstall " + manifest.name + "?",
                       std::vector<std::string>{"Its panel goes now, its file at once.",
                                                "Its settings stay, in case you install it again."},
                       std::string("Uninstall"), std::function<void()>([this, panel, manifest] {
                           // A panel that was never placed, or was closed, may be in no group;
                           // then there is nothing to remove. The panel object is still used below
                           // for its id.
                           if (dock->groupOf(panel)) dock->removeGroup(panel);
                           std::error_code ignored;
                           if (!manifest.path.empty()) fs::remove(manifest.path, ignored);
                           // Taking the id off the list is what marks the extension as gone in
                           // this run. A later install finds the panel through dockPanel and puts
                           // the id back.
                           std::erase(extensionIds, panel->id);
                           platform::diag::log("extension uninstalled: " + manifest.id);
                           state.say(manifest.name + " uninstalled");
                       }));
}

}  // namespace oxle::app
