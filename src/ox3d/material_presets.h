// Material presets: sets of PBR texture maps in a folder, given as one of
// their map files, or zipped (extracted once into the preset cache folder),
// with the roles of the maps told from their file names.
//
// Thread rule: every function is safe on any thread. g_presetMutex guards
// the cache folder setting and the whole check-and-extract step of an
// archive; listing and classifying folders take no lock.
#pragma once

#include "ox3d/scene.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace ox3d {

struct PresetSet {
    std::string name;
    std::string baseColor;
    std::string roughness;
    std::string metallic;
    std::string normal;
    std::string occlusion;
    std::string packed;   // occlusion, roughness and metalness in R, G, B
    bool usable = false;  // a base colour or a normal map
};

extern std::mutex g_presetMutex;
extern std::string g_cacheDir;

void setPresetCacheDir(const std::string& dir);
// The folder zipped presets are extracted into, created if need be; with no
// folder set, $XDG_CACHE_HOME (else $HOME/.cache) + "/oxle/presets/".
std::string presetCacheDir();
// The preset folders in the resources folder's "materials".
std::vector<std::string> listResourceMaterials();

// The role of a map file (0 none, 1 base colour, 2 roughness, 3 metalness,
// 4 normal, 5 OpenGL normal, 6 DirectX normal, 7 occlusion, 8 height,
// 9 packed occlusion-roughness-metalness, 10 gloss); for a role other than
// 0, setName becomes the set's name taken from the file name.
int roleOf(const std::string& fileName, std::string& setName);
bool skipWord(const std::string& word);
std::string stem(const std::string& name);
bool isDir(const std::string& path);
std::vector<std::string> listFiles(const std::string& folder);
bool isImage(const std::string& name);
std::string u8str(const std::filesystem::path& path);

PresetSet findPresetSet(const std::string& name);
Material presetMaterial(const std::string& name, float tiling, float normalStrength);

}  // namespace ox3d
