// The parts of a 3D scene that come from the whole frame: the defaults, the
// render settings, the camera, the lights and the environment; with the
// bridge's matrix conversions, key numbers and the scene dump.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "ox3d/scene_json.h"
#include "render/bridge/layer3d_materials.h"
#include "render/bridge/scene_assembly.h"

namespace oxle::render::engine3d_detail {

namespace {

constexpr double kToDegrees = 180 / std::numbers::pi;
// pixelToWorld has this scale written out as 0.01; the two must stay reciprocal, since setCamera
// and matteTransform undo that matrix with it.
constexpr double kPixelsPerUnit = 100;
constexpr double kTinyDirection = 1e-12;
// The core's light types 0 directional, 1 spot, 2 point, by index, as the
// engine's.
constexpr std::array<int, 3> kEngineLightTypes{0, 2, 1};
constexpr int kEnvironmentLight = 3;
constexpr int kNamedEnvironment = 2;
constexpr int kFileEnvironment = 3;

template <typename... Args>
void appendf(std::string& out, const char* format, Args... args) {
    char buffer[256];
    // snprintf returns the length the text would have had, so a longer piece is cut to the 255
    // characters that fit, and a format error appends nothing.
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// A layer's material must be set; the edge material is read only when hasEdgeMaterial says there
// is one.
bool glows(const core::SceneLayer& layer) {
    return layer.material->emission || (layer.hasEdgeMaterial && layer.edgeMaterial->emission);
}

void setCamera(ox3d::Camera& cam, const core::SceneFrame& frame, const core::Mat4& toWorld, bool draft) {
    const core::SceneCamera& c = frame.camera;
    cam.orbit = false;
    cam.orbitRotation = {0, 0, 0};
    cam.distance = 5;
    cam.target = {0, 0, 0};
    cam.near = 0.05f;
    cam.far = 500;
    cam.maxBlur = 64;
    cam.position = {0, 0.3f, 5};
    cam.rotation = {-3, 0, 0};
    cam.useMatrix = true;
    // The vertical angle, from half the frame height over the zoom distance. A height and zoom of
    // 1080 give 2 atan(0.5), about 53.13 degrees. The lower bound of 1 keeps a zero zoom from
    // dividing by zero.
    cam.fov = static_cast<float>(2 * std::atan((frame.height / 2.0) / std::max(c.zoom, 1.0)) * kToDegrees);
    cam.dof = c.depthOfField && c.blurAmount > 0 && !draft;
    cam.focusDistance = static_cast<float>(c.focusDistance / kPixelsPerUnit);
    cam.blurAmount = static_cast<float>(c.blurAmount);
    cam.dofMode = c.dofRange;
    // The camera's axes back to unit length, y and z turned so that it looks
    // down -z with y up.
    const core::Mat4 r = toWorld * c.world;
    // For an unrotated camera the y column is -0.01 after toWorld, and times -100 it is 1,
    // pointing up. The last column is the position, already in world units, and stays as it is.
    constexpr std::array<double, 4> axisScale{kPixelsPerUnit, -kPixelsPerUnit, -kPixelsPerUnit, 1};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            cam.matrix.m[col * 4 + row] = static_cast<float>(r.m[row * 4 + col] * axisScale[col]);
}

void setRender(ox3d::RenderSettings& rs, const core::SceneRenderer& r, bool lightSources, bool preview) {
    const bool draft = r.spare;
    rs.supersample = draft ? 2 : r.supersample;
    // With neither lights nor glowing layers, exposure and tone mapping are fixed at 1 and 0,
    // whatever the renderer asks for.
    rs.exposure = lightSources ? static_cast<float>(r.exposure) : 1.0f;
    rs.toneMap = lightSources ? r.toneMap : 0;
    rs.encoding = 2;
    rs.transparency = true;
    rs.specClamp = 1;
    rs.filter = 1;
    rs.ambientOcclusion = true;
    rs.aoStrength = 1;
    rs.aoRadius = 0.5f;
    rs.dither = false;
    rs.ditherAmount = 1;
    rs.engine = draft ? 0 : r.engine;
    rs.ptSamples = r.samples;
    rs.ptBounces = r.bounces;
    rs.ptDenoise = static_cast<float>(r.denoise);
    rs.ptSeed = 0;
    rs.reflectBg = false;
    rs.ptFinal = !preview || r.finalQuality;
    rs.ptDenoiser = r.denoiser;
}

void setEnvironment(ox3d::Environment& env, const core::SceneLight& light) {
    env.enabled = true;
    // A slash or backslash makes the name a file path: maps/sky.hdr goes to hdrPath, while sky.hdr
    // alone is taken as a named environment.
    if (light.hdri.find_first_of("/\\") != std::string::npos) {
        env.preset = kFileEnvironment;
        env.hdrPath = light.hdri;
    } else {
        env.preset = kNamedEnvironment;
        if (!light.hdri.empty()) env.hdrName = light.hdri;
    }
    env.intensity = static_cast<float>(light.intensity);
    env.rotation = static_cast<float>(light.environmentRotation);
    env.showBackground = light.showBackground;
}

// The caller has to keep types without an engine equivalent away, as -1 would go straight into
// out.type.
ox3d::Light engineLight(const core::SceneLight& l, const core::Mat4& toWorld, bool draft) {
    ox3d::Light out;
    out.name = "Light";
    out.type = engineLightType(l.type);
    out.enabled = true;
    out.color = linear(l.color);
    out.intensity = static_cast<float>(3 * l.intensity);
    // A position takes the whole matrix, offset included, but the range below is a length and is
    // only scaled: 500 pixels make 5 units. The direction stays in composition axes, which
    // lightAngles expects.
    const core::Vec3 p = toWorld.map(l.position);
    out.position = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    lightAngles(l.direction, out.yaw, out.pitch);
    out.range = static_cast<float>(l.range / kPixelsPerUnit);
    out.coneAngle = static_cast<float>(l.coneAngle);
    out.coneSoftness = static_cast<float>(l.coneSoftness);
    out.castShadow = l.castShadows && !draft;
    out.shadowSoftness = static_cast<float>(l.shadowSoftness);
    out.shadowStrength = static_cast<float>(l.shadowStrength);
    out.size = static_cast<float>(l.size);
    out.emitter = -1;
    return out;
}

}  // namespace

core::Mat4 pixelToWorld(int width, int height) {
    // In a 1920 x 1080 frame the corner (0, 0, 0) maps to (-9.6, 5.4, 0) and the middle (960, 540,
    // 0) to the origin.
    return {{0.01, 0, 0, -0.005 * width, 0, -0.01, 0, 0.005 * height, 0, 0, -0.01, 0, 0, 0, 0, 1}};
}

ox3d::mat4 toEngine(const core::Mat4& m) {
    ox3d::mat4 out;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) out.m[col * 4 + row] = static_cast<float>(m.m[row * 4 + col]);
    return out;
}

bool hasLightSources(const core::SceneFrame& frame, const std::vector<const core::SceneLayer*>& run) {
    return !frame.lights.empty() || std::any_of(run.begin(), run.end(), [](const core::SceneLayer* layer) {
        return layer != nullptr && glows(*layer);
    });
}

int engineLightType(int coreType) {
    if (coreType < 0 || coreType >= int(kEngineLightTypes.size())) return -1;
    return kEngineLightTypes[std::size_t(coreType)];
}

int coreLightType(int engineType) {
    // Searches the table engineLightType reads, so the two cannot drift apart; engine type 1 is
    // found at index 2, the core's point light.
    const auto it = std::find(kEngineLightTypes.begin(), kEngineLightTypes.end(), engineType);
    return it == kEngineLightTypes.end() ? -1 : int(it - kEngineLightTypes.begin());
}

void lightAngles(core::Vec3 d, float& yaw, float& pitch) {
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A direction with no length would divide by zero; it is replaced by one pointing out of the
    // picture, giving pitch 0 and yaw -180.
    if (length <= kTinyDirection) {
        d = {0, 0, -1};
    } else {
        d = {d.x / length, d.y / length, d.z / length};
    }
    // Rounding can push a unit component just past 1, where asin has no value. Straight down the
    // picture, (0, 1, 0), is pitch 90; (1, 0, 0) is yaw -90 and (0, 0, 1) yaw 0.
    pitch = static_cast<float>(std::asin(std::clamp(d.y, -1.0, 1.0)) * kToDegrees);
    yaw = static_cast<float>(std::atan2(-d.x, d.z) * kToDegrees);
}

// Materials, objects and lights are emptied and world and environment reset, so a scene used
// before does not carry them over; objects of the layers have to be added after this call.
void fillFrameSettings(ox3d::Scene& scene, const core::SceneFrame& frame, const core::Mat4& toWorld, bool lightSources,
                       bool preview) {
    const bool draft = frame.renderer.spare;
    scene.time = 0;
    scene.version = 1;
    scene.materials.clear();
    scene.objects.clear();
    scene.lights.clear();
    scene.matSlots.clear();
    scene.world = {};
    scene.environment = {};
    scene.environment.enabled = false;
    setCamera(scene.camera, frame, toWorld, draft);
    setRender(scene.render, frame.renderer, lightSources, preview);
    bool environmentSet = false;
    for (const core::SceneLight& light : frame.lights) {
        // The first environment light wins and later ones are ignored; a type that engineLightType
        // does not know either adds nothing.
        if (light.type == kEnvironmentLight) {
            if (!environmentSet) setEnvironment(scene.environment, light);
            environmentSet = true;
        } else if (engineLightType(light.type) >= 0) {
            scene.lights.push_back(engineLight(light, toWorld, draft));
        }
    }
}

std::array<float, 12> matteTransform(const core::SceneCamera& camera, int frameWidth, int frameHeight) {
    // World units back to composition pixels, then into the camera.
    const core::Mat4 toPixels{{kPixelsPerUnit, 0, 0, frameWidth / 2.0, 0, -kPixelsPerUnit, 0, frameHeight / 2.0, 0, 0,
                               -kPixelsPerUnit, 0, 0, 0, 0, 1}};
    // toPixels inverts pixelToWorld: x = -9.6 in a frame 1920 wide becomes -960 + 960 = 0.
    const core::Mat4 c = camera.view * toPixels;
    const double w = std::max(frameWidth, 1), h = std::max(frameHeight, 1);
    std::array<float, 12> out{};
    for (int col = 0; col < 4; ++col) {
        // The depth before the camera serves as w. Adding centre times depth to the row makes the
        // later division by w leave the centre as a plain offset: zoom 1000, x 100, depth 500,
        // centre 960 and width 1920 give (200 + 960) / 1920, about 0.604.
        const double z = c.m[8 + col];
        out[std::size_t(col)] = static_cast<float>((camera.zoom * c.m[col] + camera.center.x * z) / w);
        out[std::size_t(4 + col)] = static_cast<float>((camera.zoom * c.m[4 + col] + camera.center.y * z) / h);
        out[std::size_t(8 + col)] = static_cast<float>(z);
    }
    return out;
}

// Six significant digits: values that differ only beyond them give the same key. The bar keeps 1
// and 23 apart from 12 and 3.
void putNumber(std::string& key, double v) { appendf(key, "%.6g|", v); }

std::string sceneDump(const ox3d::Scene& scene) {
    // The JSON is followed by lines starting with // that hold mesh sizes, matrices and the slots'
    // custom materials.
    std::string out = ox3d::sceneToJson(scene, true);
    for (const ox3d::SceneObject& o : scene.objects) {
        appendf(out, "\n// object type %d useMatrix %d tris %zu", o.type, o.useMatrix ? 1 : 0,
                o.mesh ? o.mesh->indices.size() / 3 : std::size_t{0});
        if (o.mesh) {
            const ox3d::AABB& b = o.mesh->bounds;
            appendf(out, " bounds %.4f %.4f %.4f .. %.4f %.4f %.4f", double(b.min.x), double(b.min.y), double(b.min.z),
                    double(b.max.x), double(b.max.y), double(b.max.z));
        }
        out += "\n// matrix";
        // One number a call keeps each piece well inside appendf's buffer.
        for (float v : o.matrix.m) appendf(out, " %.5f", double(v));
        for (const ox3d::MatSlotCfg& s : o.slots) {
            const ox3d::Material& m = s.custom;
            appendf(out,
                    "\n// slot mode %d base %.3f %.3f %.3f rough %.3f metal %.3f spec %.3f opacity %.3f alpha %d "
                    "twoSided %d emis %.3f tr %.3f",
                    s.mode, double(m.baseColor.x), double(m.baseColor.y), double(m.baseColor.z), double(m.roughness),
                    double(m.metallic), double(m.specular), double(m.opacity), m.alphaMode, m.doubleSided ? 1 : 0,
                    double(m.emissiveStrength), double(s.transparency));
        }
    }
    out += "\n// camToWorld";
    for (float v : scene.camera.matrix.m) appendf(out, " %.5f", double(v));
    appendf(out, " fov %.4f\n", double(scene.camera.fov));
    return out;
}

}  // namespace oxle::render::engine3d_detail
