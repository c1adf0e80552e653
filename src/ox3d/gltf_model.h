// glTF 2.0 models: one triangle mesh of every mesh node placed in the
// model's space, the file's materials, and their images in the texture
// cache under "model:" keys; loaded models are cached by path.
//
// Thread rule: a Model is complete when loadModel returns it and is never
// changed; share it freely. loadModel and the release are safe on any
// thread (g_modelMutex guards the cache; it is always taken before the
// texture cache's mutex, never after).
#pragma once

#include "ox3d/mesh.h"
#include "ox3d/scene.h"
#include "ox3d/texture.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ox3d {

struct Model {
    Mesh mesh;  // parts carry the file's material index (-1: none) as their group
    std::vector<Material> materials;
    std::string path;
    std::string error;  // empty on success
    std::vector<std::pair<std::string, std::shared_ptr<const Texture>>> textures;
};

struct CachedModel {
    std::shared_ptr<const Model> model;
    double lastUse = 0;
};

extern std::unordered_map<std::string, CachedModel> g_modelCache;
extern std::mutex g_modelMutex;

// Null only for an empty path; a file that cannot be read gives a model
// with an error text, cached like a good one.
std::shared_ptr<const Model> loadModel(const std::string& path);
// Drops models last used before t, with their images; returns how many.
size_t modelCacheReleaseUnusedSince(double t);
// Drops the model of the path, with its images, so the next load reads the
// file again.
void forgetModel(const std::string& path);

// One image of a glTF file: its index in the file, and either the bytes of
// its buffer view or its URI.
struct GltfImage {
    int index = -1;
    bool inBufferView = false;
    std::span<const uint8_t> bytes;  // buffer-view images; empty when the view is bad
    std::string uri;
};

// Registers one image in the texture cache under
// "model:" + modelPath + "#" + index + "|s" or "|l" and returns the key;
// empty for a null image or one that cannot be decoded.
std::string registerImage(const GltfImage* image, const std::string& modelPath, bool srgb);

// Standard base64 with "=" padding; false for a bad length or character.
bool decodeBase64(std::string_view text, std::string& out);
// "%" and two hexadecimal digits become that byte; anything else stays.
std::string percentDecode(std::string_view text);

}  // namespace ox3d
