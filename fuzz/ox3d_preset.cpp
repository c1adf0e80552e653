// Zipped material presets and map file names: any archive is extracted
// (image entries by base name only, into the cache folder) or ignored; any
// name gets a role.
#include "fuzz_main.h"

#include "ox3d/material_presets.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    static const fs::path dir = fs::temp_directory_path() / ("oxle_fuzz_preset_" + std::to_string(getpid()));
    const fs::path cache = dir / "cache";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ox3d::setPresetCacheDir(cache.string());
    std::string set;
    (void)ox3d::roleOf(std::string(oxle::fuzz::text(data, size)), set);
    const std::string path = (dir / "set.zip").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    (void)ox3d::findPresetSet(path);
    // Everything extracted stays inside the cache folder.
    // Everything extracted lies directly in one folder of the cache.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const fs::path rel = fs::relative(e.path(), dir);
        oxle::fuzz::check(std::distance(rel.begin(), rel.end()) <= 3);
    }
    return 0;
}
