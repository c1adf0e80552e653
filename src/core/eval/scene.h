// The evaluated scene: a composition at one time as plain records of numbers,
// strings, matrices and shared pointers to other immutable records, holding
// no reference into the project. Once built, a SceneFrame is never changed;
// it is shared through std::shared_ptr<const SceneFrame> and any thread may
// read it without locks. Units: composition pixels (x right, y down, z away
// from the viewer), degrees, and seconds where a time is a double.
#pragma once

#include "core/model/boxed.h"
#include "core/model/geometry.h"
#include "core/model/gradient.h"
#include "core/model/rig_records.h"
#include "core/model/text_records.h"
#include "core/model/value.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxle::core {

struct SceneLayer;
struct SceneFrame;

// What a scene layer draws.
enum class SceneKind : std::int32_t {
    none = 0,  // draws nothing: culled layers, cameras, lights, missing sources
    footage = 1,
    solid = 2,
    precomp = 3,
    null = 4,
    rectangle = 5,
    ellipse = 6,
    text = 7,
    path = 8,  // shape and star layers
    model = 9,
    primitive = 10,
    particles = 11,
    polyline3d = 12,
};

// The composition's renderer settings at the evaluated time.
struct SceneRenderer {
    std::int32_t engine = 0;       // 0 rasterizer, 1 raytracer, 2 flat 2.5D
    std::int32_t supersample = 2;  // 1, 2, 4 or 8
    std::int32_t samples = 16;     // 1..1024
    std::int32_t bounces = 4;      // 1..16
    double denoise = 0.5;          // 0..1
    double exposure = 1;           // >= 0
    bool finalQuality = false;
    std::int32_t denoiser = 0;  // 0 AI, 1 fast, 2 off
    std::int32_t toneMap = 1;   // 0 none, 1 filmic, 2 Reinhard
    bool spare = false;         // always false as built
};

// The camera a frame is seen through. A default-constructed camera is the
// neutral one (identity matrices, zoom 1); the composition's own default
// camera comes from sceneCamera.
struct SceneCamera {
    ObjectId id;      // the camera layer; 0 for a default camera
    Mat4 world;       // camera to world
    Mat4 view;        // world to camera: the inverse of world
    double zoom = 1;  // focal length in pixels
    Vec2 center;      // principal point
    Vec3 position;    // the translation column of world
    bool depthOfField = false;
    std::int32_t dofRange = 1;  // 0 both sides, 1 behind focus only, 2 in front of focus only
    bool bokeh = true;
    double focusDistance = 1;  // pixels
    double blurAmount = 20;

    // The projective placement in composition pixels of the plane z = 0 of a
    // layer whose world matrix is m: a point (x, y) of the plane lands at
    // center + zoom * (X, Y) / Z of its camera-space point after the divide.
    Mat3 project(const Mat4& m) const;
};

// One active light layer.
struct SceneLight {
    ObjectId id;
    std::int32_t type = 2;    // LightType: 0 directional, 1 spot, 2 point, 3 environment
    Vec3 position;            // world space
    Vec3 direction{0, 0, 1};  // unit direction the light points along
    Color color{1, 1, 1, 1};
    double intensity = 1;       // >= 0
    double size = 5;            // >= 0
    double coneAngle = 35;      // degrees
    double coneSoftness = 0.3;  // 0..1
    double range = 4000;        // >= 1, pixels
    bool castShadows = true;
    double shadowSoftness = 1;       // >= 0
    double shadowStrength = 0.6;     // 0..1
    std::string hdri;                // environment image file
    double environmentRotation = 0;  // degrees
    bool showBackground = false;
};

// The settings of the first enabled ball scatter effect of a 3D layer.
struct BallScatter {
    double grid = 8;
    double size = 1;
    double vanish = 0;  // 0..1
    std::int32_t priority = 0;
    std::int32_t mode = 0;
    double scatter = 0;
    bool x = true;
    bool y = true;
    bool z = true;
    double seed = 0;
    double displace = 0;
    std::int32_t property = 0;
    std::int32_t axis = 2;
    double offset = 0;  // -1..1
};

// The surface of a 3D layer, an extrusion edge or a model slot.
struct SceneMaterial {
    bool lit = true;
    bool original = true;
    double roughness = 0.4;  // 0..1
    double metallic = 0;     // 0..1
    bool glass = false;
    double refraction = 1.5;  // index of refraction
    double aberration = 0;    // 0..1
    Color color{1, 1, 1, 1};
    std::vector<GradientStop> gradient;  // empty unless the colour mode is gradient
    std::string preset;                  // material preset file
    double presetTiling = 1;
    double presetNormal = 1;
    bool emission = false;
    double emissionStrength = 1;
    double bloomAmount = 1;
    double bloomRadius = 64;
    bool castShadows = true;
    double shadowSoftness = 1;
    double shadowStrength = 1;
    std::int32_t surface = 0;  // 0 the model's own, 1 colour, 2 layer texture, 3 preset
    std::shared_ptr<const SceneLayer> textureLayer;
    double textureSize = 100;    // per cent
    double textureRotation = 0;  // degrees
    Vec2 texturePosition;
};

// The geometry of a 3D primitive layer.
struct ScenePrimitive {
    std::int32_t shape = 0;  // Primitive: cube, sphere, cylinder, cone, torus, capsule, pyramid
    double width = 400;
    double height = 400;
    double boxDepth = 400;
    double radius = 200;
    double tubeRadius = 70;
    std::int32_t segments = 48;
};

// A 3D polyline drawn as a tube.
struct SceneTube {
    Path path;
    double thickness = 50;
    std::int32_t lineCap = 1;
    double trimStart = 0;
    double trimEnd = 1;
    double trimOffset = 0;  // turns
};

// A particle system.
struct SceneParticles {
    std::int32_t count = 0;
    double spaceWidth = 1920;
    double spaceHeight = 1080;
    double spaceDepth = 1920;
    double size = 12;
    double sizeRandom = 0.5;
    Color color{1, 1, 1, 1};
    std::vector<GradientStop> gradient;
    double softEdge = 0;
    double depthFade = 0;
    double glowIntensity = 0;
    double glowSize = 64;
    double turbulenceAmount = 60;
    double turbulenceSize = 400;
    double turbulenceSpeed = 0.3;
    std::int32_t seed = 1;
    double time = 0;                          // seconds since the layer's start
    std::shared_ptr<const SceneLayer> layer;  // the sprite layer, or null
};

// One mesh deformation of a 3D effect. The values after `smoothness` are
// part of the record (and of its hash) but no effect sets them.
struct SceneDeform {
    std::int32_t kind = 0;  // 0 bend, 1 bend (second mode), 2 displace, 3 sphere, 4 sphere (second projection)
    double amount = 0;
    double size = 1;
    double phase = 0;
    double smoothness = 0.2;
    Vec3 origin;
    Vec3 axis;
    double radius = 0;
    std::int32_t mode = 0;
    Vec2 extent;
};

// Fill and stroke of a shape-like layer, with the outline it applies to.
struct SceneShape {
    double roundness = 0;  // corner radius of rectangles
    bool fill = true;
    Color fillColor{1, 1, 1, 1};
    bool stroke = false;
    Color strokeColor{1, 1, 1, 1};
    std::vector<GradientStop> strokeGradient;
    double strokeWidth = 0;
    std::int32_t lineCap = 0;
    std::int32_t lineStyle = 0;
    double dashLength = 20;
    double gapLength = 15;
    double softEdge = 0;
    Path path;  // outline of shape and star layers
    double trimStart = 0;
    double trimEnd = 1;
    double trimOffset = 0;  // turns
};

// The text block of a text layer.
struct SceneText {
    TextStyle style;
    Color color{1, 1, 1, 1};
    double ascent = 0;  // baseline of the first line below the top
    std::vector<oxta::CharState> chars;
    std::shared_ptr<const oxta::TextUnits> units;
    std::int32_t animatorSide = 0;  // 1 words, 2 lines, otherwise single characters
    double reach = 0;               // pixels animated characters may reach outside the box
    double cameraZoom = 2666.67;
    std::shared_ptr<const SceneCamera> camera;  // kept by 3D text layers only
};

// One evaluated effect. The render* members and `placement` are filled by the
// renderer in its own copy; as built they hold the values noted.
struct SceneEffect {
    ObjectId id;
    std::string effect;  // catalogue id
    std::vector<std::pair<std::string, Value>> params;
    Vec2 layerSize;
    Vec2 layerOrigin;
    double layerTime = 0;  // seconds since the layer's start
    double frameRate = 0;
    double inTime = 0;    // seconds since the layer's in point
    double duration = 0;  // seconds from in point to out point
    Affine2 placement;
    Vec2 renderPoint;
    std::array<double, 4> renderRect{};
    std::vector<std::pair<std::string, std::shared_ptr<const SceneLayer>>> inputs;
    std::vector<SceneEffect> children;  // nested effects (mask runs)
    std::array<double, 3> renderValues{};
    std::array<double, 2> renderLimits{-1, -1};
    Affine2 toLayer;
    std::array<bool, 2> renderFlags{};
    Vec2 compSize;

    // The value of the first parameter with exactly that name, or null.
    const Value* param(std::string_view name) const;
};

// One copy placed by a Duplicate effect.
struct SceneCopy {
    Mat3 place;  // in the layer's space
    double opacity = 1;
    std::shared_ptr<const SceneLayer> source;  // a time-shifted layer, or null for the layer itself
    bool tinted = false;
    Color tint;
    std::int32_t blend = 0;  // 0 replace, 1 multiply
};

// One evaluated layer. Its kind decides which blocks are meaningful; the
// others keep their defaults. The blocks only some kinds use are held out of
// line (Boxed, OptionalBox) and take no room until written, so a frame's
// list of layers stays small enough for the caches in long compositions.
struct SceneLayer {
    ObjectId id;
    SceneKind kind = SceneKind::none;
    ObjectId source;
    std::string path;
    std::string proxyPath;
    bool video = false;
    bool recolor = false;
    std::int64_t frame = 0;
    std::int64_t clipFirst = 0;
    std::int64_t clipLast = -1;
    double frameBlend = 0;
    std::int32_t interpolation = 0;  // 0 off, 1 frame blend, 2 optical flow, 3 generated in-betweens
    bool skipDuplicates = false;
    Color solidColor;
    Vec2 origin;      // top-left of the content box, layer pixels
    Vec2 size;        // content size, layer pixels
    Mat3 matrix;      // layer pixels to composition pixels; projective for 3D layers
    Mat3 flatMatrix;  // the 2D placement ignoring 3D
    bool threeD = false;
    Mat4 world;  // layer to world, parents applied
    OptionalBox<BallScatter> ballScatter;
    Boxed<SceneMaterial> material;
    std::vector<SceneMaterial> slotMaterials;
    bool hasEdgeMaterial = false;
    Boxed<SceneMaterial> edgeMaterial;
    Boxed<ScenePrimitive> primitive;
    Boxed<SceneTube> tube;
    Boxed<SceneParticles> particles;
    double extrudeDepth = 0;
    double bevelWidth = 0;
    double bevelDepth = 0;
    std::int32_t bevelSegments = 8;
    std::int32_t bevelProfile = 0;  // 0 round, 1 angular, 2 concave
    std::vector<SceneDeform> deforms;
    std::string modelFile;
    double modelSize = 0;
    double opacity = 1;  // 0..1
    std::int32_t blendMode = 0;
    std::shared_ptr<const SceneLayer> matte;
    std::int32_t matteMode = 0;
    Boxed<SceneShape> shape;
    Boxed<SceneText> text;
    std::vector<SceneEffect> effects;
    bool adjustment = false;
    std::shared_ptr<const SceneFrame> precomp;
    std::vector<SceneCopy> copies;
    rig::SceneRig rig;
};

// The evaluated composition. Built for a missing composition it holds only
// the asked time.
struct SceneFrame {
    Time time;
    std::int32_t width = 0;
    std::int32_t height = 0;
    Color background;
    std::vector<SceneLayer> layers;  // drawing order, first = bottom
    SceneCamera camera;
    std::vector<SceneLight> lights;  // layer order, top first
    SceneRenderer renderer;
    bool spaceView = false;  // seen from the viewer's orbit camera over its space area
};

// A video source that playback will soon need.
struct UpcomingVideo {
    ObjectId layer;
    std::string path;
    std::string proxyPath;
    std::int64_t startFrame = 0;  // the frame shown at the layer's in point
    std::int64_t clipFirst = 0;
    std::int64_t clipLast = 0;
};

}  // namespace oxle::core
