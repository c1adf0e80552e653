// Checks of finished extruded meshes: a Builder rebuilt from a mesh's parts
// for the solid checks of glyph_support.h, and flat extrusion settings.
#pragma once

#include "ox3d/mesh.h"
#include "ox3d/scene.h"

namespace ox3d::test {

// The mesh's vertices with one group list per part.
inline Builder builderOf(const Mesh& mesh) {
    Builder b;
    b.mesh = mesh;
    for (const MeshPart& part : mesh.parts)
        for (int32_t i = 0; i < part.count; ++i)
            b.groups[static_cast<size_t>(part.group)].push_back(
                static_cast<int32_t>(mesh.indices[static_cast<size_t>(part.first + i)]));
    return b;
}

// Extrusion settings of an unbevelled solid of the given depth.
inline TextParams flatText(float depth = 0.4f) {
    TextParams t;
    t.depth = depth;
    t.bevelWidth = 0;
    return t;
}

}  // namespace ox3d::test
