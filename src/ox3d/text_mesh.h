// Extruded, bevelled 3D text: lines laid out with the 3D font registry's
// outlines, flattened, extruded glyph by glyph with a pivot, word and line
// number per glyph, and cached under the text parameters' hash. Safe on any
// thread: the registry and the text cache have their own locks.
#pragma once

#include "ox3d/bevel.h"
#include "ox3d/mesh.h"
#include "ox3d/scene.h"

#include <memory>

namespace ox3d {

// Never null; an empty text, or no usable font, gives a mesh without
// vertices. OX3D_DEBUG writes a "[textmesh]" line per built mesh.
std::shared_ptr<const Mesh> buildTextMesh(const TextParams& params);

// The rings text is extruded with: the standard rings, or with a bevel and
// a mid expansion the bulging middle under the front bevel.
ExtrudeProfile textRings(const TextParams& params);

}  // namespace ox3d
