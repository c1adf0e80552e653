// AI mask store files: any file in the store folder reads as some frames or
// none, every mask read has its full size, and a later finish writes a file
// that holds the new frame.
#include "fuzz_main.h"

#include "ai/mask_store.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    using namespace oxle::core::aimask;
    static const fs::path dir = fs::temp_directory_path() / ("oxle_fuzz_masks_" + std::to_string(getpid()));
    fs::create_directories(dir);
    setStoreDir(dir.string());
    const std::string key = newKey();
    const fs::path file = dir / (key + ".omask");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (std::int64_t frame = -1; frame < 4; ++frame) {
        if (const auto mask = get(key, frame)) oxle::fuzz::check(mask->logits.size() == 256 * 256);
        (void)has(key, frame);
    }
    MaskFrame mask;
    mask.score = 1;
    put(key, 7, mask);
    oxle::fuzz::check(finish(key));
    oxle::fuzz::check(has(key, 7) && get(key, 7) != nullptr);
    fs::remove(file);
    setStoreDir("");  // forgets the run
    return 0;
}
