/*
 * Converts a scene to JSON text and back. sceneToJson builds one JSON tree from a writer per
 * struct and dumps it; sceneFromJson parses the text, lets readScene fill a fresh scene through
 * the matching readers, and hands it over only when all of it was read. Most readers are lenient:
 * a missing key, a null or a value of the wrong kind leaves the default. Elements of vectors and
 * index lists are strict and throw, which makes the whole read fail. Writers and readers share
 * nothing but the key strings, so a key must be spelt alike in both.
 */
#include "ox3d/scene_json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ox3d {

using nlohmann::json;

namespace {

// Must match the size of Material::matteXf, since the reading loop indexes that array up to this
// count.
constexpr size_t kMatteXfSize = 12;
// Presets above the last one are replaced by the fallback when an environment is read, so a text
// naming preset 7 gives preset 2.
constexpr int kLastEnvironmentPreset = 3;
constexpr int kFallbackEnvironmentPreset = 2;

// The value under key, or null when j is no object or the key is missing or null.
const json* lookup(const json& j, const char* key) {
    // The pointer returned points into j and is valid only as long as j lives unchanged. Treating
    // a stored null like a missing key lets every caller test for one thing only.
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

// The value under key or a null value, for reading nested objects.
const json& child(const json& j, const char* key) {
    // The result is a reference, so the null value has to outlive the call. Reading any key from
    // it finds nothing, which is how a missing section ends up with the defaults of its fields.
    static const json kNull;
    const json* v = lookup(j, key);
    return v ? *v : kNull;
}

// Makes any double fit an int, since casting one that is out of range is undefined. NaN is handled
// first because clamp would let it through. The cast drops the fraction: 2.9 gives 2, -2.9 gives
// -2, and 1e12 gives 2147483647. Both limits are exact in a double, so the clamped value always
// fits.
int clampToInt(double d) {
    if (std::isnan(d)) return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(d, lo, hi));
}

// Values beyond the float range become infinity explicitly, because the plain cast is undefined
// for them: 1e39 gives infinity. NaN fails both comparisons and stays NaN.
float toFloat(double d) {
    constexpr double biggest = std::numeric_limits<float>::max();
    if (d > biggest) return std::numeric_limits<float>::infinity();
    if (d < -biggest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Strict element readers: a value that is not a number throws the JSON
// library's type error.
int elementInt(const json& v) { return clampToInt(v.get<double>()); }
float elementFloat(const json& v) { return toFloat(v.get<double>()); }

// The lenient readers' number: a bool counts as 0 or 1.
double numberOf(const json& v) { return v.is_boolean() ? (v.get<bool>() ? 1 : 0) : v.get<double>(); }

// Widening a float to double is exact, so reading the number back with toFloat gives the same
// float. The text shows the extra digits: 0.1f is written as 0.10000000149011612.
json num(float f) { return json(static_cast<double>(f)); }

// Fields other than textures and matteOutside fall back to what m already holds, so the caller's m
// supplies the defaults. Renderer-only fields are not touched.
void readMaterialKeys(const json& j, Material& m) {
    m.name = get(j, "name", m.name);
    m.baseColor = getv(j, "baseColor", m.baseColor);
    m.metallic = get(j, "metallic", m.metallic);
    m.roughness = get(j, "roughness", m.roughness);
    m.specular = get(j, "specular", m.specular);
    m.opacity = get(j, "opacity", m.opacity);
    m.ior = get(j, "ior", m.ior);
    m.dispersion = get(j, "dispersion", m.dispersion);
    m.coverage = get(j, "coverage", m.coverage);
    m.emissive = getv(j, "emissive", m.emissive);
    m.emissiveStrength = get(j, "emissiveStrength", m.emissiveStrength);
    m.normalScale = get(j, "normalScale", m.normalScale);
    m.occlusionStrength = get(j, "occlusionStrength", m.occlusionStrength);
    m.uvScale = get(j, "uvScale", m.uvScale);
    m.uvRotation = get(j, "uvRotation", m.uvRotation);
    m.uvFlip = get(j, "uvFlip", m.uvFlip);
    m.uvOffsetX = get(j, "uvOffsetX", m.uvOffsetX);
    m.uvOffsetY = get(j, "uvOffsetY", m.uvOffsetY);
    m.basePosX = get(j, "basePosX", m.basePosX);
    m.basePosY = get(j, "basePosY", m.basePosY);
    m.baseSize = get(j, "baseSize", m.baseSize);
    m.baseRot = get(j, "baseRot", m.baseRot);
    m.screen = get(j, "screen", m.screen);
    m.doubleSided = get(j, "doubleSided", m.doubleSided);
    m.alphaMode = get(j, "alphaMode", m.alphaMode);
    m.alphaCutoff = get(j, "alphaCutoff", m.alphaCutoff);
    m.metalRoughPacked = get(j, "metalRoughPacked", m.metalRoughPacked);
    // A texture key that is missing clears the path instead of keeping the one in m. This matches
    // materialToJson, which leaves out empty paths.
    const std::string none;
    m.baseColorTex = get(j, "baseColorTex", none);
    m.metalRoughTex = get(j, "metalRoughTex", none);
    m.normalTex = get(j, "normalTex", none);
    m.occlusionTex = get(j, "occlusionTex", none);
    m.emissiveTex = get(j, "emissiveTex", none);
    m.roughnessTex = get(j, "roughnessTex", none);
    m.metallicTex = get(j, "metallicTex", none);
    m.matteTex = get(j, "matteTex", none);
    // All or nothing: the matrix is taken only when it has exactly 12 elements and all are
    // numbers. Checking them first also means elementFloat cannot throw here, so a bad matrix is
    // skipped while a bad colour fails the whole read.
    if (const json* xfv = lookup(j, "matteXf");
        xfv && xfv->is_array() && xfv->size() == kMatteXfSize &&
        std::all_of(xfv->begin(), xfv->end(), [](const json& e) { return e.is_number(); })) {
        for (size_t i = 0; i < kMatteXfSize; ++i) m.matteXf[i] = elementFloat((*xfv)[i]);
    }
    m.matteOutside = get(j, "matteOutside", 0.0f);
}

// The nested braces become a JSON object only because every entry is a pair that starts with a
// string. One entry of another form would turn the whole result into an array. The same holds for
// the other writers here.
json textToJson(const TextParams& t) {
    return {{"text", t.text},
            {"font", t.font},
            {"size", num(t.size)},
            {"depth", num(t.depth)},
            {"bevelWidth", num(t.bevelWidth)},
            {"bevelDepth", num(t.bevelDepth)},
            {"bevelSegments", t.bevelSegments},
            {"bevelProfile", t.bevelProfile},
            {"midExpand", num(t.midExpand)},
            {"tracking", num(t.tracking)},
            {"lineSpacing", num(t.lineSpacing)},
            {"align", t.align},
            {"singleMaterial", t.singleMaterial},
            {"materials", t.materials}};
}

void textFromJson(const json& j, TextParams& t) {
    t.text = get(j, "text", t.text);
    t.font = get(j, "font", t.font);
    t.size = get(j, "size", t.size);
    t.depth = get(j, "depth", t.depth);
    t.bevelWidth = get(j, "bevelWidth", t.bevelWidth);
    t.bevelDepth = get(j, "bevelDepth", t.bevelDepth);
    t.bevelSegments = get(j, "bevelSegments", t.bevelSegments);
    t.bevelProfile = get(j, "bevelProfile", t.bevelProfile);
    t.midExpand = get(j, "midExpand", t.midExpand);
    t.tracking = get(j, "tracking", t.tracking);
    t.lineSpacing = get(j, "lineSpacing", t.lineSpacing);
    t.align = get(j, "align", t.align);
    t.singleMaterial = get(j, "singleMaterial", t.singleMaterial);
    // A short list replaces only the first entries and a long one is cut: [5] gives 5, 1, 2, 3 on
    // default parameters. The indices are not checked against the material list here, as it is not
    // known; clampTextMaterials does that once the scene is complete.
    if (const json* mats = lookup(j, "materials"); mats && mats->is_array()) {
        const size_t n = std::min(mats->size(), t.materials.size());
        for (size_t i = 0; i < n; ++i) t.materials[i] = elementInt((*mats)[i]);
    }
}

json shapeToJson(const ShapeParams& s) {
    return {{"type", s.type},
            {"width", num(s.width)},
            {"height", num(s.height)},
            {"roundness", num(s.roundness)},
            {"starPoints", s.starPoints},
            {"starInner", num(s.starInner)},
            {"sides", s.sides},
            {"arrowNotch", num(s.arrowNotch)},
            {"triApex", num(s.triApex)},
            {"svgPath", s.svgPath}};
}

// Takes the current fields of s as fallbacks, so an absent shape section, passed in as null,
// changes nothing.
void shapeFromJson(const json& j, ShapeParams& s) {
    s.type = get(j, "type", s.type);
    s.width = get(j, "width", s.width);
    s.height = get(j, "height", s.height);
    s.roundness = get(j, "roundness", s.roundness);
    s.starPoints = get(j, "starPoints", s.starPoints);
    s.starInner = get(j, "starInner", s.starInner);
    s.sides = get(j, "sides", s.sides);
    s.arrowNotch = get(j, "arrowNotch", s.arrowNotch);
    s.triApex = get(j, "triApex", s.triApex);
    s.svgPath = get(j, "svgPath", s.svgPath);
}

// emitter is left out: it ties a derived light to an object of one frame, and a light read back
// has it at -1.
json lightToJson(const Light& l) {
    return {{"name", l.name},
            {"type", l.type},
            {"enabled", l.enabled},
            {"color", v3(l.color)},
            {"intensity", num(l.intensity)},
            {"yaw", num(l.yaw)},
            {"pitch", num(l.pitch)},
            {"position", v3(l.position)},
            {"range", num(l.range)},
            {"coneAngle", num(l.coneAngle)},
            {"coneSoftness", num(l.coneSoftness)},
            {"castShadow", l.castShadow},
            {"shadowSoftness", num(l.shadowSoftness)},
            {"shadowStrength", num(l.shadowStrength)},
            {"size", num(l.size)}};
}

// Starts from a default light, so an element that is no object still yields a light, with all
// defaults. No range is checked.
Light lightFromJson(const json& j) {
    Light l;
    l.name = get(j, "name", l.name);
    l.type = get(j, "type", l.type);
    l.enabled = get(j, "enabled", l.enabled);
    l.color = getv(j, "color", l.color);
    l.intensity = get(j, "intensity", l.intensity);
    l.yaw = get(j, "yaw", l.yaw);
    l.pitch = get(j, "pitch", l.pitch);
    l.position = getv(j, "position", l.position);
    l.range = get(j, "range", l.range);
    l.coneAngle = get(j, "coneAngle", l.coneAngle);
    l.coneSoftness = get(j, "coneSoftness", l.coneSoftness);
    l.castShadow = get(j, "castShadow", l.castShadow);
    l.shadowSoftness = get(j, "shadowSoftness", l.shadowSoftness);
    l.shadowStrength = get(j, "shadowStrength", l.shadowStrength);
    l.size = get(j, "size", l.size);
    return l;
}

json environmentToJson(const Environment& e) {
    return {{"enabled", e.enabled},
            {"preset", e.preset},
            {"hdrName", e.hdrName},
            {"hdrPath", e.hdrPath},
            {"intensity", num(e.intensity)},
            {"rotation", num(e.rotation)},
            {"showBackground", e.showBackground},
            {"backgroundBlur", num(e.backgroundBlur)},
            {"backgroundIntensity", num(e.backgroundIntensity)},
            {"backgroundColor", v3(e.backgroundColor)},
            {"solidBackground", e.solidBackground}};
}

void environmentFromJson(const json& j, Environment& e) {
    e.enabled = get(j, "enabled", e.enabled);
    e.preset = get(j, "preset", e.preset);
    e.hdrName = get(j, "hdrName", e.hdrName);
    e.hdrPath = get(j, "hdrPath", e.hdrPath);
    e.intensity = get(j, "intensity", e.intensity);
    e.rotation = get(j, "rotation", e.rotation);
    e.showBackground = get(j, "showBackground", e.showBackground);
    e.backgroundBlur = get(j, "backgroundBlur", e.backgroundBlur);
    e.backgroundIntensity = get(j, "backgroundIntensity", e.backgroundIntensity);
    e.backgroundColor = getv(j, "backgroundColor", e.backgroundColor);
    e.solidBackground = get(j, "solidBackground", e.solidBackground);
    // Runs after the key was read, so it also covers a preset that was already too high in e.
    if (e.preset > kLastEnvironmentPreset) e.preset = kFallbackEnvironmentPreset;
}

// useMatrix and matrix are not written, so a camera driven by a matrix is read back as an orbit or
// free camera from the other fields.
json cameraToJson(const Camera& c) {
    return {{"orbit", c.orbit},
            {"orbitRotation", v3(c.orbitRotation)},
            {"distance", num(c.distance)},
            {"target", v3(c.target)},
            {"position", v3(c.position)},
            {"rotation", v3(c.rotation)},
            {"fov", num(c.fov)},
            {"near", num(c.near)},
            {"far", num(c.far)},
            {"dof", c.dof},
            {"focusDistance", num(c.focusDistance)},
            {"blurAmount", num(c.blurAmount)},
            {"maxBlur", num(c.maxBlur)},
            {"dofMode", c.dofMode}};
}

void cameraFromJson(const json& j, Camera& c) {
    // orbit and the depth of field keys fall back to fixed values, while the other keys keep what
    // c holds. On a default camera, which readScene passes, both come to the same; on any other
    // camera a missing key would reset these fields.
    c.orbit = get(j, "orbit", true);
    c.orbitRotation = getv(j, "orbitRotation", c.orbitRotation);
    c.distance = get(j, "distance", c.distance);
    c.target = getv(j, "target", c.target);
    c.position = getv(j, "position", c.position);
    c.rotation = getv(j, "rotation", c.rotation);
    c.fov = get(j, "fov", c.fov);
    c.near = get(j, "near", c.near);
    c.far = get(j, "far", c.far);
    c.dof = get(j, "dof", false);
    c.focusDistance = get(j, "focusDistance", 5.0f);
    c.blurAmount = get(j, "blurAmount", 20.0f);
    c.maxBlur = get(j, "maxBlur", 64.0f);
    c.dofMode = get(j, "dofMode", 0);
}

// Writes texFromInput beside texSource, although slotFromJson lets texSource decide when both are
// present.
json slotToJson(const MatSlotCfg& s) {
    return {{"mode", s.mode},
            {"custom", materialToJson(s.custom)},
            {"presetPath", s.presetPath},
            {"presetTiling", num(s.presetTiling)},
            {"presetNormal", num(s.presetNormal)},
            {"texFromInput", s.texFromInput},
            {"texSource", s.texSource},
            {"texSize", num(s.texSize)},
            {"transparency", num(s.transparency)}};
}

MatSlotCfg slotFromJson(const json& j) {
    MatSlotCfg s;
    s.mode = get(j, "mode", 0);
    if (const json* custom = lookup(j, "custom"); custom && custom->is_object()) s.custom = materialFromJson(*custom);
    s.presetPath = get(j, "presetPath", std::string());
    s.presetTiling = get(j, "presetTiling", 1.0f);
    s.presetNormal = get(j, "presetNormal", 1.0f);
    s.texFromInput = get(j, "texFromInput", false);
    // Used only when texSource is missing. It must follow the reading of custom, as it looks at
    // that material's base texture: texFromInput true gives 2, otherwise a base texture gives 1,
    // and neither gives 0.
    const int sourceFallback = s.texFromInput ? 2 : !s.custom.baseColorTex.empty() ? 1 : 0;
    s.texSource = get(j, "texSource", sourceFallback);
    // Brings the flag in line with the source, which wins: texFromInput true with texSource 1 ends
    // as source 1 and flag false.
    s.texFromInput = s.texSource == 2;
    s.texSize = get(j, "texSize", 1.0f);
    s.transparency = get(j, "transparency", 0.0f);
    return s;
}

// The single slot of texts written before slots were a list.
MatSlotCfg legacySlotFromJson(const json& top) {
    // The keys lie at the top level of the scene and the mode is called materialMode there. Fields
    // without such a key, like texSize, keep their struct defaults.
    MatSlotCfg s;
    s.mode = get(top, "materialMode", 0);
    if (const json* custom = lookup(top, "customMaterial"); custom && custom->is_object())
        s.custom = materialFromJson(*custom);
    s.presetPath = get(top, "presetPath", std::string());
    s.presetTiling = get(top, "presetTiling", 1.0f);
    s.presetNormal = get(top, "presetNormal", 1.0f);
    return s;
}

json renderToJson(const RenderSettings& r) {
    return {{"supersample", r.supersample},
            {"exposure", num(r.exposure)},
            {"toneMap", r.toneMap},
            {"encoding", r.encoding},
            {"specClamp", num(r.specClamp)},
            {"filter", r.filter},
            {"dither", r.dither},
            {"ditherAmount", num(r.ditherAmount)},
            {"engine", r.engine},
            {"ptSamples", r.ptSamples},
            {"ptBounces", r.ptBounces},
            {"ptDenoise", num(r.ptDenoise)},
            {"ptSeed", r.ptSeed},
            {"reflectBg", r.reflectBg},
            {"ptFinal", r.ptFinal},
            {"ptDenoiser", r.ptDenoiser},
            {"transparency", r.transparency},
            {"ambientOcclusion", r.ambientOcclusion},
            {"aoStrength", num(r.aoStrength)},
            {"aoRadius", num(r.aoRadius)}};
}

// Missing keys keep the values of r. Numbers are stored as read, without a check of their range,
// so code using the settings cannot rely on one.
void renderFromJson(const json& j, RenderSettings& r) {
    r.supersample = get(j, "supersample", r.supersample);
    r.exposure = get(j, "exposure", r.exposure);
    r.toneMap = get(j, "toneMap", r.toneMap);
    r.encoding = get(j, "encoding", r.encoding);
    r.specClamp = get(j, "specClamp", r.specClamp);
    r.filter = get(j, "filter", r.filter);
    r.dither = get(j, "dither", r.dither);
    r.ditherAmount = get(j, "ditherAmount", r.ditherAmount);
    r.engine = get(j, "engine", r.engine);
    r.ptSamples = get(j, "ptSamples", r.ptSamples);
    r.ptBounces = get(j, "ptBounces", r.ptBounces);
    r.ptDenoise = get(j, "ptDenoise", r.ptDenoise);
    r.ptSeed = get(j, "ptSeed", r.ptSeed);
    r.reflectBg = get(j, "reflectBg", r.reflectBg);
    r.ptFinal = get(j, "ptFinal", r.ptFinal);
    r.ptDenoiser = get(j, "ptDenoiser", r.ptDenoiser);
    r.transparency = get(j, "transparency", r.transparency);
    r.ambientOcclusion = get(j, "ambientOcclusion", r.ambientOcclusion);
    r.aoStrength = get(j, "aoStrength", r.aoStrength);
    r.aoRadius = get(j, "aoRadius", r.aoRadius);
}

// Every text material index outside the list falls back to its own position,
// at most the last material.
void clampTextMaterials(Scene& scene) {
    // Needs at least one material: with n at 0 the fallback would be -1. readScene therefore fills
    // an empty list before calling this.
    const int n = static_cast<int>(scene.materials.size());
    for (SceneObject& o : scene.objects)
        for (int pos = 0; pos < 4; ++pos) {
            int& index = o.text.materials[static_cast<size_t>(pos)];
            // With two materials, index 7 for the back (position 3) becomes min(3, 1) = 1, and
            // index -1 for the front becomes 0.
            if (index < 0 || index >= n) index = std::min(pos, n - 1);
        }
}

// Reads into a new scene, section by section. Sections of the wrong kind are skipped, but the
// strict element readers may throw from here, and sceneFromJson catches that. The last steps
// depend on each other: slots are topped up after the list is read, and text indices are clamped
// once the materials are final.
Scene readScene(const json& j) {
    Scene s;
    s.version = get(j, "version", s.version);
    s.time = get(j, "time", s.time);
    if (const json* mats = lookup(j, "materials"); mats && mats->is_array())
        for (const json& m : *mats) s.materials.push_back(materialFromJson(m));
    if (const json* objs = lookup(j, "objects"); objs && objs->is_array())
        for (const json& o : *objs) s.objects.push_back(objectFromJson(o));
    if (const json* lights = lookup(j, "lights"); lights && lights->is_array())
        for (const json& l : *lights) s.lights.push_back(lightFromJson(l));
    if (const json* env = lookup(j, "environment"); env && env->is_object()) environmentFromJson(*env, s.environment);
    if (const json* cam = lookup(j, "camera"); cam && cam->is_object()) cameraFromJson(*cam, s.camera);

    // An array, even an empty one, selects the list form; only without one do the old top-level
    // keys count.
    if (const json* slots = lookup(j, "matSlots"); slots && slots->is_array()) {
        for (const json& slot : *slots) {
            if (s.matSlots.size() >= static_cast<size_t>(kSceneSlots)) break;
            // An element that is no object is dropped without leaving a gap, so the slots after it
            // move down by one index.
            if (slot.is_object()) s.matSlots.push_back(slotFromJson(slot));
        }
    } else {
        // The single old slot is copied to all 32 places, so every slot index finds the same
        // settings.
        s.matSlots.assign(static_cast<size_t>(kSceneSlots), legacySlotFromJson(j));
    }
    Scene_ensureSlots(s);

    // contains is true for a stored null as well; xfFromJson then finds no keys and returns the
    // identity transform. The check is needed because operator[] on a const object requires the
    // key to exist.
    if (j.contains("world")) s.world = xfFromJson(j["world"]);
    if (const json* render = lookup(j, "render"); render && render->is_object()) renderFromJson(*render, s.render);
    // Covers a missing, mistyped or empty list alike, and gives clampTextMaterials the material it
    // needs.
    if (s.materials.empty()) s.materials = Scene::makeDefault().materials;
    clampTextMaterials(s);
    return s;
}

}  // namespace

// The order x, y, z is what getv expects back.
json v3(const vec3& v) { return json::array({num(v.x), num(v.y), num(v.z)}); }

json xfToJson(const Transform& t) {
    return {{"position", v3(t.position)}, {"rotation", v3(t.rotation)}, {"scale", v3(t.scale)}};
}

json materialToJson(const Material& m) {
    json j = {{"name", m.name},
              {"baseColor", v3(m.baseColor)},
              {"metallic", num(m.metallic)},
              {"roughness", num(m.roughness)},
              {"specular", num(m.specular)},
              {"opacity", num(m.opacity)},
              {"ior", num(m.ior)},
              {"dispersion", num(m.dispersion)},
              {"coverage", num(m.coverage)},
              {"emissive", v3(m.emissive)},
              {"emissiveStrength", num(m.emissiveStrength)},
              {"normalScale", num(m.normalScale)},
              {"occlusionStrength", num(m.occlusionStrength)},
              {"uvScale", num(m.uvScale)},
              {"uvRotation", num(m.uvRotation)},
              {"uvFlip", m.uvFlip},
              {"uvOffsetX", num(m.uvOffsetX)},
              {"uvOffsetY", num(m.uvOffsetY)},
              {"basePosX", num(m.basePosX)},
              {"basePosY", num(m.basePosY)},
              {"baseSize", num(m.baseSize)},
              {"baseRot", num(m.baseRot)},
              {"screen", m.screen},
              {"doubleSided", m.doubleSided},
              {"alphaMode", m.alphaMode},
              {"alphaCutoff", num(m.alphaCutoff)},
              {"metalRoughPacked", m.metalRoughPacked}};
    // Holds pointers into m, so no path is copied. Empty paths are left out, and the reader turns
    // a missing key into an empty path again.
    const std::pair<const char*, const std::string*> textures[] = {
        {"baseColorTex", &m.baseColorTex}, {"metalRoughTex", &m.metalRoughTex}, {"normalTex", &m.normalTex},
        {"occlusionTex", &m.occlusionTex}, {"emissiveTex", &m.emissiveTex},     {"roughnessTex", &m.roughnessTex},
        {"metallicTex", &m.metallicTex}};
    for (const auto& [key, path] : textures)
        if (!path->empty()) j[key] = *path;
    // The matrix and the outside value are written only along with a matte texture. Without one
    // they are lost in a round trip and come back as zeros.
    if (!m.matteTex.empty()) {
        j["matteTex"] = m.matteTex;
        json xfv = json::array();
        for (float f : m.matteXf) xfv.push_back(num(f));
        j["matteXf"] = std::move(xfv);
        j["matteOutside"] = num(m.matteOutside);
    }
    return j;
}

json trackToJson(const AnimTrack& t) {
    return {{"enabled", t.enabled},  {"curve", t.curve},          {"duration", num(t.duration)},
            {"value", num(t.value)}, {"damping", num(t.damping)}, {"frequency", num(t.frequency)}};
}

// The track keys here are the ones sideFromJson passes to child; a track added to AnimSide needs a
// line in both.
json sideToJson(const AnimSide& s) {
    return {{"follower", s.follower},
            {"delay", num(s.delay)},
            {"start", num(s.start)},
            {"seed", s.seed},
            {"opacity", trackToJson(s.opacity)},
            {"x", trackToJson(s.x)},
            {"y", trackToJson(s.y)},
            {"z", trackToJson(s.z)},
            {"rotX", trackToJson(s.rotX)},
            {"rotY", trackToJson(s.rotY)},
            {"rotZ", trackToJson(s.rotZ)},
            {"scale", trackToJson(s.scale)}};
}

// Writes the fields a saved scene keeps. The mesh, the matrix, the bounds, the id, the object's
// own slots and the further bends are not among them, nor are the fields of bend that follow
// smooth.
json objectToJson(const SceneObject& o) {
    json j = {
        {"name", o.name},
        {"type", o.type},
        {"visible", o.visible},
        {"transform", xfToJson(o.transform)},
        {"opacity", num(o.opacity)},
        {"anim", {{"in", sideToJson(o.anim.in)}, {"out", sideToJson(o.anim.out)}}},
        {"scatter",
         {{"rotation", num(o.scatterRotation)}, {"translation", num(o.scatterTranslation)}, {"seed", o.scatterSeed}}},
        {"bend",
         {{"mode", o.bend.mode},
          {"amount", num(o.bend.amount)},
          {"size", num(o.bend.size)},
          {"time", num(o.bend.time)},
          {"smooth", num(o.bend.smooth)}}}};
    // Types 0 and 2 both write the text section, because an extruded shape takes its depth and
    // bevel from it; type 2 adds its outline under shape. Other types write the model keys
    // instead.
    const bool extruded = o.type == 0 || o.type == 2;
    if (o.type == 2) j["shape"] = shapeToJson(o.shape);
    if (extruded) {
        j["text"] = textToJson(o.text);
    } else {
        j["modelPath"] = o.modelPath;
        j["modelMaterials"] = o.modelMaterials;
        j["modelNormalize"] = num(o.modelNormalize);
    }
    return j;
}

// Accepts any JSON number or bool: 3.7 gives 3 and true gives 1, while the string "3" gives the
// fallback.
int get(const json& j, const char* key, int fallback) {
    const json* v = lookup(j, key);
    if (!v || !(v->is_number() || v->is_boolean())) return fallback;
    return clampToInt(numberOf(*v));
}

// Follows the same rules as the int reader, but keeps the fraction and turns numbers too big for a
// float into infinity.
float get(const json& j, const char* key, float fallback) {
    const json* v = lookup(j, key);
    if (!v || !(v->is_number() || v->is_boolean())) return fallback;
    return toFloat(numberOf(*v));
}

// Stricter than the number readers: 1 or 0 is not taken for a bool and gives the fallback.
bool get(const json& j, const char* key, bool fallback) {
    const json* v = lookup(j, key);
    if (!v || !v->is_boolean()) return fallback;
    return v->get<bool>();
}

// The fallback must be a std::string, as the callers here pass it: a bare string literal would
// convert to bool and pick the overload above.
std::string get(const json& j, const char* key, const std::string& fallback) {
    const json* v = lookup(j, key);
    if (!v || !v->is_string()) return fallback;
    return v->get<std::string>();
}

// Lenient about the array, strict about its elements: [1, 2] gives the fallback, [1, 2, 3, 4]
// gives 1, 2, 3, and [1, "a", 3] throws.
vec3 getv(const json& j, const char* key, const vec3& fallback) {
    const json* v = lookup(j, key);
    if (!v || !v->is_array() || v->size() < 3) return fallback;
    return {elementFloat((*v)[0]), elementFloat((*v)[1]), elementFloat((*v)[2])};
}

// Always starts from the identity, so a missing scale is 1 on each axis and not 0, which would
// collapse the object.
Transform xfFromJson(const json& j) {
    Transform t;
    t.position = getv(j, "position", {0, 0, 0});
    t.rotation = getv(j, "rotation", {0, 0, 0});
    t.scale = getv(j, "scale", {1, 1, 1});
    return t;
}

Material materialFromJson(const json& j) {
    Material m;
    readMaterialKeys(j, m);
    return m;
}

// Keeps the values of t for missing keys, so a null passed by sideFromJson leaves the track as it
// was.
void trackFromJson(const json& j, AnimTrack& t) {
    t.enabled = get(j, "enabled", t.enabled);
    t.curve = get(j, "curve", t.curve);
    t.duration = get(j, "duration", t.duration);
    t.value = get(j, "value", t.value);
    t.damping = get(j, "damping", t.damping);
    t.frequency = get(j, "frequency", t.frequency);
}

// The caller's s provides the defaults. This matters for the out side, whose start is 100 by
// default and not 0: a text without that key keeps 100.
void sideFromJson(const json& j, AnimSide& s) {
    s.follower = get(j, "follower", s.follower);
    s.delay = get(j, "delay", s.delay);
    s.start = get(j, "start", s.start);
    s.seed = get(j, "seed", s.seed);
    trackFromJson(child(j, "opacity"), s.opacity);
    trackFromJson(child(j, "x"), s.x);
    trackFromJson(child(j, "y"), s.y);
    trackFromJson(child(j, "z"), s.z);
    trackFromJson(child(j, "rotX"), s.rotX);
    trackFromJson(child(j, "rotY"), s.rotY);
    trackFromJson(child(j, "rotZ"), s.rotZ);
    trackFromJson(child(j, "scale"), s.scale);
}

// Reads every section whatever the type, so an object of type 1 that has a text section keeps it
// in memory, although objectToJson would not write it again.
SceneObject objectFromJson(const json& j) {
    SceneObject o;
    o.name = get(j, "name", o.name);
    o.type = get(j, "type", o.type);
    o.visible = get(j, "visible", o.visible);
    if (j.is_object() && j.contains("transform")) o.transform = xfFromJson(j["transform"]);
    o.opacity = get(j, "opacity", o.opacity);
    if (const json* anim = lookup(j, "anim"); anim && anim->is_object()) {
        sideFromJson(child(*anim, "in"), o.anim.in);
        sideFromJson(child(*anim, "out"), o.anim.out);
    }
    // A scatter or bend that is missing or no object needs no check of its own: lookup finds
    // nothing in it and the fixed fallbacks apply.
    const json& scatter = child(j, "scatter");
    o.scatterRotation = get(scatter, "rotation", 0.0f);
    o.scatterTranslation = get(scatter, "translation", 0.0f);
    o.scatterSeed = get(scatter, "seed", 0);
    const json& bend = child(j, "bend");
    o.bend.mode = get(bend, "mode", 0);
    o.bend.amount = get(bend, "amount", 0.0f);
    o.bend.size = get(bend, "size", 1.0f);
    o.bend.time = get(bend, "time", 0.0f);
    o.bend.smooth = get(bend, "smooth", 0.2f);
    textFromJson(child(j, "text"), o.text);
    shapeFromJson(child(j, "shape"), o.shape);
    o.modelPath = get(j, "modelPath", std::string());
    o.modelNormalize = get(j, "modelNormalize", o.modelNormalize);
    // The list may have any length, and its indices are not checked against the scene's materials.
    // An element that is not a number throws and fails the whole scene.
    if (const json* mats = lookup(j, "modelMaterials"); mats && mats->is_array()) {
        o.modelMaterials.clear();
        for (const json& m : *mats) o.modelMaterials.push_back(elementInt(m));
    }
    return o;
}

std::string sceneToJson(const Scene& scene, bool pretty) {
    // Each list starts as an explicit array, so an empty one is written as [] and not as null. For
    // matSlots the reader tells the two apart: null would lead it to the old single-slot keys.
    json materials = json::array();
    for (const Material& m : scene.materials) materials.push_back(materialToJson(m));
    json objects = json::array();
    for (const SceneObject& o : scene.objects) objects.push_back(objectToJson(o));
    json lights = json::array();
    for (const Light& l : scene.lights) lights.push_back(lightToJson(l));
    json slots = json::array();
    for (const MatSlotCfg& s : scene.matSlots) slots.push_back(slotToJson(s));
    const json j = {{"version", scene.version},
                    {"time", num(scene.time)},
                    {"materials", std::move(materials)},
                    {"objects", std::move(objects)},
                    {"lights", std::move(lights)},
                    {"environment", environmentToJson(scene.environment)},
                    {"camera", cameraToJson(scene.camera)},
                    {"matSlots", std::move(slots)},
                    {"world", xfToJson(scene.world)},
                    {"render", renderToJson(scene.render)}};
    // An indent of -1 puts everything on one line. Text stays UTF-8 instead of being escaped, and
    // invalid bytes, as a path may hold, become the replacement character where the default
    // handler would throw.
    return j.dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

bool sceneFromJson(const std::string& text, Scene& out) {
    // With exceptions turned off, text that does not parse comes back as a discarded value, which
    // the next line tests.
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    try {
        // The assignment happens only after readScene has returned, so out keeps its old content
        // whenever the result is false.
        out = readScene(j);
    } catch (const json::exception&) {
        // A vector element or a material index that is not a number.
        return false;
    }
    return true;
}

}  // namespace ox3d
