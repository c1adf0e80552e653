// Scenes for the frame renderer's tests and pictures: boxes as ready
// meshes, a cube on a ground plane under a directional light, the extruded
// letter O, a textured glTF quad, and where a world point lands in the
// picture.
#pragma once

#include "ox3d/scene.h"
#include "ox3d/vecmath.h"

#include <memory>
#include <string>
#include <utility>

namespace ox3d::test {

// A box of six outward faces (two triangles each, 0..1 texture coordinates).
std::shared_ptr<const Mesh> boxMesh(const vec3& min, const vec3& max);
// A ready-mesh object drawn with material as it is.
SceneObject meshObject(std::shared_ptr<const Mesh> mesh, const Material& material);
// A plain material of colour: not metallic, fully rough.
Material matte(const vec3& colour);

// A scene with nothing in it to look at the shading formula directly:
// environment off, no tone map, no encoding, no dither, no lights.
Scene plainScene();

// The cube scene: a red unit cube standing on a grey ground plane
// (y = 0, 6 x 6), lit by one directional light shining from behind and to
// the right (yaw 150, pitch 45, intensity 3) that casts the cube's shadow
// towards the camera.
Scene cubeScene();
// The light's unit direction towards the light in the cube scene.
vec3 cubeLightDirection();

// The letter O of 3D text seen from the right and a little above, lit
// head-on along +z; its counter shows the background.
Scene letterScene();

// A glTF quad (2 x 2, facing +z) whose base colour texture is 4 x 4 texels:
// a white left half and a red right half. Written to path; returns the scene
// that shows it lit from the front.
Scene texturedModelScene(const std::string& path);

// The pixel (column, row from the bottom) where world point p lands in a
// width x height picture of scene; the centre of a pixel is at + 0.5.
std::pair<int, int> pixelOf(const Scene& scene, int width, int height, const vec3& p);

}  // namespace ox3d::test
