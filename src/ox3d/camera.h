// The camera of a frame (view and projection with near and far fitted to the
// drawn geometry) and the views of shadow maps. Pure functions, safe on any
// thread.
#pragma once

#include "ox3d/scene.h"
#include "ox3d/vecmath.h"

namespace ox3d {

// What the camera set-up of a frame keeps for the later stages.
struct CameraSetup {
    vec3 position;   // the resolved camera position
    float near = 0;  // the planes after fitting
    float far = 0;
    mat4 view;
    mat4 projection;
    mat4 viewProj;  // projection · view
    mat4 invViewProj;
};

// Resolves a copy of camera about pivot and builds its matrices for a
// width x height picture, with the near and far planes tightened to bounds
// (the world box of everything drawn; an empty box fits nothing).
CameraSetup setupCamera(const Camera& camera, const AABB& bounds, int width, int height, const vec3& pivot);

// The unit vector from the scene towards a light of this yaw and pitch
// (degrees): the reverse of the way a directional or spot light shines.
vec3 lightDirection(float yaw, float pitch);

// The view-projection of one shadow map of light over bounds: face -1 for a
// single map, 0 to 5 for a face of a point light's cube (other faces throw
// std::out_of_range). texelSize is the world width of one texel at the
// bounds' centre; perspective tells whether the projection is perspective.
void shadowView(const AABB& bounds, const Light& light, int size, int face, mat4& viewProj, float& texelSize,
                bool& perspective);

}  // namespace ox3d
