// Fresh bundles of the test plug-ins and the environment that picks their
// behaviour. A binary stays open for the process, so every case opens a
// bundle of its own.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace oxle::ofx {

// The binary of a new bundle "NAME.ofx.bundle/Contents/Linux-x86-64/NAME.ofx"
// holding a copy of the library.
inline std::string freshBundle(const char* library = OFX_TEST_PLUGIN) {
    static std::atomic<int> next{0};
    const std::string name = "plugin" + std::to_string(next++);
    const auto folder =
        testing::processTempFolder("ofx_bundles_") / (name + ".ofx.bundle") / "Contents" / "Linux-x86-64";
    std::filesystem::create_directories(folder);
    const auto path = folder / (name + ".ofx");
    std::filesystem::copy_file(library, path, std::filesystem::copy_options::overwrite_existing);
    return path.string();
}

// How many actions plug-in index of the opened binary at path received.
inline int actionsReceived(const std::string& path, int index) {
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library) return -1;
    auto count = reinterpret_cast<int (*)(int)>(::dlsym(library, "ofx_test_actions"));
    const int actions = count ? count(index) : -1;
    ::dlclose(library);  // only drops the reference RTLD_NOLOAD added
    return actions;
}

}  // namespace oxle::ofx
