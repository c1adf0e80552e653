// The frame record of the 3D renderer: one flat list of world-space vertices
// and triangles for the whole scene with the frame materials they draw with,
// and what the later stages of a frame (lights, shadows, camera, sizes, glow)
// keep beside it; and the statistics a render hands back to its caller.
//
// Thread rule: a Frame belongs to the render call that made it. Its stages
// run one after another on that call's thread; parallel workers write only
// disjoint entries of lists that were sized before they start.
#pragma once

#include "ox3d/camera.h"
#include "ox3d/environment.h"
#include "ox3d/scene.h"
#include "ox3d/texture.h"
#include "ox3d/vecmath.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ox3d {

// What one render reports: the route it took, its stage times and the first
// model that failed to load. Every field starts zero or empty.
struct RenderStats {
    double totalMs = 0;
    double gatherMs = 0;
    double shadowMs = 0;
    double setupMs = 0;
    double tileMs = 0;
    uint64_t triangles = 0;
    bool cancelled = false;
    bool onGpu = false;
    bool keptOnGpu = false;  // the picture stayed in the GPU rasterizer; the colour output was not written
    std::string note;        // the route taken and why
    std::string error;       // the first model-loading error of the frame, then ": " and the model path
};

// One frame material: a copy of its source material with its textures
// resolved, how the frame draws it, and the box its base picture is fitted to.
struct GMat {
    Material material;
    std::shared_ptr<const Texture> baseColorMap;
    std::shared_ptr<const Texture> metalRoughMap;
    std::shared_ptr<const Texture> normalMap;
    std::shared_ptr<const Texture> occlusionMap;
    std::shared_ptr<const Texture> emissiveMap;
    std::shared_ptr<const Texture> roughnessMap;
    std::shared_ptr<const Texture> metallicMap;
    std::shared_ptr<const Texture> matteMap;
    bool doubleSided = false;
    bool transparent = false;  // drawn in the transparency pass
    int32_t objectId = -1;     // the object it was added for
    int32_t objectIndex = -1;
    int32_t glowGroup = -1;  // -1 until glowing materials are grouped
    float uvAspect = 0;      // width / height of the UV box; 0 = none
    vec2 uvMin{0, 0};
    vec2 uvMax{1, 1};
    // The screen a picture was fitted to (world space). projected is only
    // set while the gathering rewrites the screen's texture coordinates.
    bool projected = false;
    vec3 origin;
    vec3 axisU{1, 0, 0};
    vec3 axisV{0, 1, 0};
    vec2 halfSize{1, 1};
};

struct ShadowMap;  // planned and drawn by the shadow stage

// A light's terms that stay the same over a frame.
struct LightTerms {
    vec3 axis;            // unit direction the light shines from (directional) or along (spot)
    float cosOuter = 0;   // spot lights: cosine of the cone's half angle
    float cosInner = 0;   // and of the angle where the soft edge starts
    float sinRadius = 0;  // sine of half the light's size: the sphere light's angular radius
};

struct Frame {
    // The gathered geometry: one normal and one uv per position, three
    // indices and one material per triangle.
    std::vector<vec3> positions;
    std::vector<vec3> normals;
    std::vector<vec2> uvs;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> triMaterials;  // index into materials
    std::vector<GMat> materials;
    AABB bounds;                // world box of the drawn vertices
    uint64_t geometryKey = 0;   // equal keys: equal drawn geometry (shadow maps start their keys from it)
    bool transparency = false;  // the scene's render setting: transparent materials get their own pass
    float specClamp = 1;        // the scene's render setting, at least 0
    float objectOpacity = 1;    // of the last visible object gathered, 0..1; scales the whole picture
    int32_t objectId = -1;      // of the object being gathered
    int32_t objectIndex = -1;
    vec3 pivot;  // model-space centre of the first model drawn: the orbit camera turns about it
    bool pivotSet = false;

    // Lights: the scene's, then those of glowing surfaces.
    std::vector<Light> lights;
    // What shading works out of each light once a frame (prepareLightTerms,
    // shade.h); when it does not match lights in size, shading works it out
    // per sample.
    std::vector<LightTerms> lightTerms;
    std::vector<std::shared_ptr<ShadowMap>> shadows;      // one slot per light
    std::vector<std::shared_ptr<ShadowMap>> cubeShadows;  // six slots per light, the faces of a point light's cube
    std::shared_ptr<const EnvIBL> ibl;
    float iblRotation = 0;  // radians
    float iblIntensity = 0;
    CameraSetup camera;

    // The picture, the sample grid (ss times the picture on each side) and ss.
    int32_t width = 1;
    int32_t height = 1;
    int32_t sampleWidth = 1;
    int32_t sampleHeight = 1;
    int32_t ss = 1;

    // Glow groups, at most 8: the radius and strength of each.
    std::vector<float> glowRadii;
    std::vector<float> glowStrengths;

    std::atomic<bool> cancelled{false};  // set by the CPU tile shading when the render is cancelled
};

}  // namespace ox3d
