/*
 * Finds the folders the program works with by trying sources in a fixed order and taking the first
 * that gives a usable answer: environment variables, then system records, then a fallback.
 * Functions that return an empty string mean "unknown", and that emptiness is passed on unchanged
 * through the slash helper, so a caller can tell it from a real path. The documents lookup is the
 * longest chain, since it also reads the desktop's user-dirs file. Nothing is cached, so each call
 * looks again.
 */
#include "platform/folders.h"

#include <SDL2/SDL_filesystem.h>
#include <SDL2/SDL_stdinc.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "base/file_read.h"

namespace oxle::platform {

namespace {

constexpr const char* kOrganisation = "Oxle Studios";
constexpr const char* kApplication = "Oxle Zenthary";

// An empty folder stays empty; adding the slash there would turn "unknown" into the root folder.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Takes ownership of a string SDL allocated.
std::string fromSdl(char* text) {
    if (!text) return {};
    std::string copy = text;
    SDL_free(text);
    return copy;
}

std::string homeDir() {
    // A relative HOME is ignored, since paths built on it would change with the working folder;
    // the password database is asked instead.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    // Holds the strings that `entry` points into, so `pw_dir` has to be copied into the result
    // before this buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

// The documents entry of the user-dirs file: XDG_DOCUMENTS_DIR="$HOME/..." or
// an absolute path in double quotes. Empty when there is none.
std::string userDirsDocuments(const std::string& home) {
    std::string configHome;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        configHome = config;
    } else if (!home.empty()) {
        configHome = home + "/.config";
    } else {
        return {};
    }
    // A file that can't be read counts as empty text, so the loop finds no line and the result is
    // empty.
    std::istringstream file(base::readRegularFile(configHome + "/user-dirs.dirs").value_or(std::string()));
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    std::string line;
    std::string found;
    while (std::getline(file, line)) {
        std::string_view text = line;
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        if (!text.starts_with(kKey)) continue;
        text.remove_prefix(kKey.size());
        if (text.empty() || text.front() != '"') continue;
        // The quoted value, with backslash escapes undone, up to its unescaped
        // closing quote.
        std::string value;
        bool closed = false;
        for (std::size_t i = 1; i < text.size(); ++i) {
            // An escaped quote is taken here, before the test for the closing one: `a\"b"` gives
            // `a"b`.
            if (text[i] == '\\' && i + 1 < text.size()) {
                value.push_back(text[++i]);
            } else if (text[i] == '"') {
                closed = true;
                break;
            } else {
                value.push_back(text[i]);
            }
        }
        if (!closed) continue;
        constexpr std::string_view kHome = "$HOME";
        if (value.starts_with(kHome)) {
            // Only "$HOME" alone or followed by "/" is the home folder; "$HOMEWORK/x" would name
            // another variable, so the line is skipped and an earlier entry stays.
            if (home.empty() || (value.size() > kHome.size() && value[kHome.size()] != '/')) continue;
            found = home + value.substr(kHome.size());  // the last entry wins, as in a shell
        } else if (value.starts_with("/")) {
            found = value;
        }
    }
    return found;
}

}  // namespace

std::string homeFolder() { return withSlash(homeDir()); }

std::string executableDir() { return withSlash(fromSdl(SDL_GetBasePath())); }

std::string programDir() {
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // Fails when the executable's file is no longer at that path, and SDL's answer is used
        // then.
        const std::filesystem::path resolved = std::filesystem::canonical(link, error);
        if (!error) return withSlash(resolved.parent_path().string());
    }
    return executableDir();
}

std::string prefDir() {
    std::string folder = withSlash(fromSdl(SDL_GetPrefPath(kOrganisation, kApplication)));
    return folder.empty() ? executableDir() : folder;
}

// The XDG rules: the variable when set to an absolute path, else the
// user-dirs file, else "Documents" in the home folder.
std::string documentsDir() {
    if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents && documents[0] == '/') {
        return withSlash(documents);
    }
    const std::string home = homeDir();
    if (std::string fromFile = userDirsDocuments(home); !fromFile.empty()) return withSlash(fromFile);
    if (home.empty()) return executableDir();
    // With the home "/home/ann" this gives "/home/ann/Documents/".
    return withSlash(home) + "Documents/";
}

std::string oxleDocumentsDir() {
    const std::string documents = documentsDir();
    // An unknown documents folder must stay empty, or the result would be a path relative to the
    // working folder.
    return documents.empty() ? documents : documents + kApplication + "/";
}

void migrateRenamedFolders() {}

}  // namespace oxle::platform
