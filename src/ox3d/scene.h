// The 3D scene: everything one 3D picture needs (materials, objects, lights,
// environment, camera, world transform, render settings, material slots).
// Plain copyable values with a default on every field; a copy is deep except
// an object's mesh, which copies share. A scene has no lock: one thread uses
// it at a time.
#pragma once

#include "ox3d/mesh.h"
#include "ox3d/vecmath.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace ox3d {

// A PBR surface. Textures are paths or texture-cache keys, empty when unused.
struct Material {
    std::string name = "Material";
    vec3 baseColor{0.8f, 0.8f, 0.8f};
    float metallic = 0;
    float roughness = 0.45f;
    float specular = 0.5f;
    float opacity = 1;
    vec3 emissive{0, 0, 0};
    float emissiveStrength = 0;
    float normalScale = 1;
    float occlusionStrength = 1;
    float uvScale = 1;
    float uvRotation = 0;  // degrees
    bool doubleSided = false;
    float uvOffsetX = 0;
    float uvOffsetY = 0;
    int uvFlip = 0;  // bit 0 mirrors x, bit 1 mirrors y of a fitted base picture
    // Fields marked "renderer" are set by the 3D layer bridge, read by the
    // renderer and have no JSON form.
    bool layerTexture = false;     // renderer: the base texture is a layer's picture, not repeated
    bool fitUv = false;            // renderer: the base texture is fitted over the part's UV box
    int alphaMode = 0;             // 0 opaque, 1 cut at alphaCutoff, 2 blended
    bool fade = false;             // renderer: see-through because its layer fades
    bool glow = false;             // renderer: the emissive colour glows
    float glowIntensity = 0;       // renderer
    float bloomRadius = 64;        // renderer
    bool emitLight = false;        // renderer: the emissive surface also lights the scene
    float emitRange = 40;          // renderer
    bool emitShadows = true;       // renderer
    float emitShadowSoftness = 1;  // renderer
    float emitShadowStrength = 1;  // renderer
    float basePosX = 0;
    float basePosY = 0;
    float baseSize = 1;
    float baseRot = 0;
    bool screen = false;  // fit the base picture to the part
    float aspect = 0;     // renderer: aspect a screen material fits to, 0 = measure it
    float alphaCutoff = 0.5f;
    float ior = 1.5f;
    float dispersion = 0;
    float coverage = 1;
    std::string matteTex;
    std::array<float, 12> matteXf{};  // rows u, v, w of the world-to-matte 3 x 4 matrix
    float matteOutside = 0;
    std::string baseColorTex;
    std::string metalRoughTex;
    std::string normalTex;
    std::string occlusionTex;
    std::string emissiveTex;
    std::string roughnessTex;
    std::string metallicTex;
    bool metalRoughPacked = true;
};

struct MatSlotCfg {
    int mode = 0;  // 0 object's own, 1 custom with texture source, 2 preset, 3 custom as is
    Material custom;
    std::string presetPath;
    float presetTiling = 1;
    float presetNormal = 1;
    int texSource = 0;  // 0 none, 1 the custom material's base texture, 2 the clip's picture
    float texSize = 1;
    float transparency = 0;
    bool texFromInput = false;
};

// One animated channel of the 3D text animator.
struct AnimTrack {
    bool enabled = false;
    int curve = 0;
    float duration = 60;
    float value = 0;
    float damping = 6;
    float frequency = 10;
};

// The in or the out side of the 3D text animator.
struct AnimSide {
    int follower = 0;  // order in which glyphs start; 0 leaves the side off
    float delay = 2;
    float start = 0;
    int seed = 0;
    AnimTrack opacity, x, y, z, rotX, rotY, rotZ, scale;
};

struct TextAnimator {
    AnimSide in;
    AnimSide out = [] {
        AnimSide side;
        side.start = 100;
        return side;
    }();
};

// Extruded text, and the depth and bevel of extruded shapes.
struct TextParams {
    std::string text = "OXLE";
    std::string font = "Open Sans Bold";
    float size = 1;
    float depth = 0.35f;
    float bevelWidth = 0.04f;
    float bevelDepth = 0.04f;
    int bevelSegments = 8;
    int bevelProfile = 0;
    float midExpand = 0;
    float tracking = 0;
    float lineSpacing = 1;
    int align = 1;
    bool singleMaterial = false;
    std::array<int, 4> materials{0, 1, 2, 3};  // front, bevel, side, back
};

struct ShapeParams {
    int type = 0;
    float width = 1;
    float height = 1;
    float roundness = 0;
    int starPoints = 5;
    float starInner = 0.45f;
    int sides = 6;
    float arrowNotch = 0.35f;
    float triApex = 0;
    std::string svgPath;
};

struct SceneObject {
    // One deformer. The fields after smooth belong to mode 5, a local warp
    // around a centre.
    struct TextBend {
        int mode = 0;
        float amount = 0;
        float size = 1;
        float time = 0;
        float smooth = 0.2f;
        vec3 pull;            // translation at full weight
        vec3 twist;           // rotation vector: axis times angle
        vec3 centre;          // absolute centre
        vec3 relCentre;       // centre relative to the bounds, -1 to 1 per axis
        float stiffness = 0;  // natural logarithm of the falloff factor
        bool useRelCentre = false;
    };

    std::string name = "Text";
    int type = 0;  // 0 extruded text, 1 glTF model, 2 extruded shape, 3 ready mesh
    bool visible = true;
    TextParams text;
    ShapeParams shape;
    std::string modelPath;
    std::vector<int> modelMaterials;  // per model material, a scene material to use instead
    float modelNormalize = 1;
    float opacity = 1;
    int id = -1;  // -1: numbered by position
    TextAnimator anim;
    float scatterRotation = 0;
    float scatterTranslation = 0;
    int scatterSeed = 0;
    TextBend bend;
    Transform transform;
    std::vector<TextBend> bends;  // applied after bend
    AABB bounds;                  // deformers' reference box; empty: the mesh's own
    std::shared_ptr<const Mesh> mesh;
    bool useMatrix = false;  // matrix replaces transform
    mat4 matrix;
    std::vector<MatSlotCfg> slots;  // the object's own; empty: the scene's
};

struct Light {
    std::string name = "Key";
    int type = 0;  // 0 directional, 1 point, 2 spot
    bool enabled = true;
    vec3 color{1, 1, 1};
    float intensity = 3;
    float yaw = -35;
    float pitch = 40;
    vec3 position{2, 3, 4};
    float range = 20;
    float coneAngle = 35;
    float coneSoftness = 0.3f;
    bool castShadow = true;
    float shadowSoftness = 1;
    float shadowStrength = 1;
    float size = 5;
    int emitter = -1;  // index of the glowing object a derived light stands for; its triangles cast no shadow
};

struct Environment {
    bool enabled = true;
    int preset = 2;
    std::string hdrName = "Studio 2.exr";
    std::string hdrPath;
    float intensity = 1;
    float rotation = 0;
    bool showBackground = false;
    float backgroundBlur = 0;
    float backgroundIntensity = 1;
    vec3 backgroundColor{0, 0, 0};
    bool solidBackground = false;
};

struct Camera {
    bool orbit = true;
    vec3 orbitRotation{0, 0, 0};
    float distance = 5;
    vec3 target{0, 0, 0};
    float fov = 35;  // full vertical angle, degrees
    float near = 0.05f;
    float far = 500;
    bool dof = false;
    float focusDistance = 5;
    float blurAmount = 20;
    float maxBlur = 64;
    int dofMode = 0;
    vec3 position{0, 0.3f, 5};
    vec3 rotation{-3, 0, 0};
    bool useMatrix = false;  // matrix is the camera-to-world matrix
    mat4 matrix;

    // Completes the camera about pivot: a matrix camera takes its position
    // from the matrix; an orbit camera takes rotation and position from its
    // orbit; a free camera stays as it is.
    void resolve(const vec3& pivot);
};

struct RenderSettings {
    int supersample = 2;
    float exposure = 1;
    int toneMap = 1;
    int encoding = 0;
    bool transparency = true;
    float specClamp = 1;
    int filter = 1;
    bool ambientOcclusion = true;
    float aoStrength = 1;
    float aoRadius = 0.5f;
    bool dither = false;
    float ditherAmount = 1;
    int engine = 0;  // 0 rasterizer, 1 path tracer
    int ptSamples = 16;
    int ptBounces = 4;
    float ptDenoise = 0.5f;
    int ptSeed = 0;
    bool reflectBg = false;
    bool ptFinal = false;
    int ptDenoiser = 1;
};

inline constexpr int kSceneSlots = 32;

struct Scene {
    float time = 0;  // drives the text animator
    int version = 1;
    std::vector<Material> materials;
    std::vector<SceneObject> objects;
    std::vector<Light> lights;
    Environment environment;
    Camera camera;
    Transform world;
    RenderSettings render;
    std::vector<MatSlotCfg> matSlots;

    // Four materials, 32 slots, the "Text", "Model" and "Shape" objects (only
    // the text visible) and the "Key", "Fill" and "Rim" lights.
    static Scene makeDefault();
};

// Grows matSlots to 32 with "Custom PBR" slots; never shrinks it.
void Scene_ensureSlots(Scene& scene);

}  // namespace ox3d
