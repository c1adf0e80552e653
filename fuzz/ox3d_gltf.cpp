// glTF models: any file loads into a model, with or without an error text;
// nothing reads outside its buffers. The file is written to a private temp
// folder because the loader reads by path (and resolves relative URIs there).
#include "fuzz_main.h"

#include "ox3d/gltf_model.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    static const fs::path dir = fs::temp_directory_path() / ("oxle_fuzz_gltf_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "model.glb").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto model = ox3d::loadModel(path);
    oxle::fuzz::check(model != nullptr);
    for (const std::uint32_t i : model->mesh.indices) oxle::fuzz::check(i < model->mesh.positions.size());
    oxle::fuzz::check(model->mesh.normals.size() == model->mesh.positions.size());
    ox3d::modelCacheReleaseUnusedSince(ox3d::cacheClock() + 1e9);
    ox3d::textureCacheReleaseUnusedSince(ox3d::cacheClock() + 1e9);
    return 0;
}
