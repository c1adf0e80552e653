// HOME and the XDG folders pointed at a fresh folder while it lives, so that a
// scene reads and writes nothing of the user's; the earlier values come back
// and the folder goes when it ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace oxle::uishot {

class SceneHome {
public:
    // The folder is made in the system's temporary folder, named after `prefix`.
    explicit SceneHome(const char* prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data())) folder_ = pattern;
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", folder_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_ + "/.local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ + "/.config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder_ + "/.cache").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (folder_ + "/Documents").c_str(), 1);
    }
    ~SceneHome() {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    SceneHome(const SceneHome&) = delete;
    SceneHome& operator=(const SceneHome&) = delete;

    const std::string& path() const { return folder_; }

    // Writes `bytes` as the file `name` in the folder and returns its path.
    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string at = folder_ + "/" + name;
        std::ofstream(at, std::ios::binary) << bytes;
        return at;
    }

private:
    static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                             "XDG_DOCUMENTS_DIR"};
    std::string folder_;
    std::vector<std::optional<std::string>> saved_;
};

}  // namespace oxle::uishot
