// Gathering a scene into a frame: the objects' meshes and glTF models placed
// in world space (deformed and subdivided as their settings ask) in one list
// of vertices and triangles, their material slots turned into frame
// materials with resolved textures, pictures fitted onto model screens, and
// the key of the drawn geometry.
//
// Thread rule: gather and its helpers run on the caller's thread and change
// only the frame they are given; appendMesh transforms vertices on the shared
// parallelFor pool. The model and texture caches they read lock themselves.
#pragma once

#include "ox3d/frame.h"
#include "ox3d/mesh.h"
#include "ox3d/scene.h"
#include "ox3d/text_deform.h"
#include "ox3d/texture.h"
#include "ox3d/vecmath.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ox3d {

// The box a material's base picture is fitted to, and its width / height
// (0: nothing to fit).
struct UvData {
    float aspect = 0;
    vec2 min{0, 0};
    vec2 max{1, 1};
};

// Fills frame from scene: the "Default" material first (the fallback of
// every triangle without a mapped material), then every visible mesh and
// model object. The frame comes from its maker with transparency set. The
// first model that fails to load sets stats->error (when stats is given).
void gather(const Scene& scene, Frame& frame, RenderStats* stats);

// Appends one frame material made from material with the uv data and the
// frame's current object; returns its index.
uint32_t addMaterial(Frame& frame, const Material& material, const UvData& uv = {});

// The frame material of material slot s of slots for a part whose own
// material is own; returns its index. A slot number out of range uses own.
uint32_t addSlotMaterial(Frame& frame, const std::vector<MatSlotCfg>& slots, int s, const Material& own,
                         const UvData& uv);

// The texture of a material's path: one registered in the texture cache
// under it, else the file (never for "model:" and "clip:" keys, which live
// only in the cache); null when there is none.
std::shared_ptr<const Texture> resolveTex(const std::string& path, bool srgb);

// The UV box of the parts of material id materialId and the aspect of the
// surface it covers (width / height as the texture coordinates stretch it);
// nothing when the parts have no usable texture coordinates.
std::optional<UvData> uvStats(const Mesh& mesh, int materialId);

// Appends mesh placed by model (and first by deformSpace, then deformed by
// chain, when given) to the frame: its vertices, and every part's triangles
// with the frame material map[part material], or fallback where the map has
// none. A mesh without indices adds nothing.
void appendMesh(Frame& frame, const Mesh& mesh, const mat4& model, const std::vector<uint32_t>& map, uint32_t fallback,
                const TextDeform* chain = nullptr, const mat4* deformSpace = nullptr);

}  // namespace ox3d
