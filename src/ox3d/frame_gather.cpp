/*
 * Flattens the visible meshes and models of a scene into the world-space vertex and triangle lists
 * of a Frame, with a frame material for each surface. gather walks the objects in order; for each
 * one the Gatherer extends geometryKey, turns material slots into frame materials, sets up the
 * deformation and lets appendMesh write the geometry. Materials come before triangles, because
 * appendMesh needs the map from part group to material index. The object id and index in the frame
 * are shared state that addMaterial stamps into what it adds. Pictures fitted to a flat model
 * surface are measured by fitScreen first and get their texture coordinates from projectOntoScreen
 * after the vertices exist.
 */
#include "ox3d/frame_gather.h"

#include "ox3d/gltf_model.h"
#include "ox3d/material_presets.h"
#include "ox3d/mesh_cache.h"
#include "ox3d/subdivide.h"
#include "ox3d/text_deform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>

namespace ox3d {

namespace {

constexpr int kMeshObject = 3;
// Groups 0 to 3 of a mesh object get materials of their own; parts of any other group draw with
// the fallback.
constexpr int kMeshSurfaces = 4;
constexpr int kLastSlotOfModel = 31;
// Keeps ids set by the scene apart from the list positions that stand in for missing ids.
constexpr uint32_t kIdBase = 0x1000000;

Material builtIn(const char* name, vec3 baseColor) {
    Material m;
    m.name = name;
    m.baseColor = baseColor;
    m.roughness = 0.45f;
    m.specular = 0.5f;
    return m;
}

bool debugMaterials() {
    // Read once, at the first material added; later changes of the environment variable have no
    // effect.
    static const bool on = std::getenv("OX3D_DEBUG") != nullptr;
    return on;
}

// Hashes the exact bit pattern, so even the smallest change of a value enters the key.
uint64_t mixFloat(uint64_t h, float v) { return hashCombine(h, std::bit_cast<uint32_t>(v)); }
uint64_t mixInt(uint64_t h, int64_t v) { return hashCombine(h, static_cast<uint64_t>(v)); }

uint64_t mixBend(uint64_t h, const SceneObject::TextBend& t) {
    h = mixInt(h, t.mode);
    for (float v : {t.amount, t.size, t.time, t.smooth}) h = mixFloat(h, v);
    return h;
}

// A bend with its motion-deformer fields, as the entries of bends enter keys.
uint64_t mixFullBend(uint64_t h, const SceneObject::TextBend& t) {
    h = mixBend(h, t);
    for (int axis = 0; axis < 3; ++axis)
        for (const vec3* v : {&t.pull, &t.twist, &t.centre, &t.relCentre})
            h = mixFloat(h, axis == 0 ? v->x : axis == 1 ? v->y : v->z);
    h = mixFloat(h, t.stiffness);
    return mixInt(h, t.useRelCentre ? 1 : 0);
}

uint64_t mixTransform(uint64_t h, const SceneObject& o) {
    const Transform& t = o.transform;
    for (int axis = 0; axis < 3; ++axis)
        for (const vec3* v : {&t.position, &t.rotation, &t.scale})
            h = mixFloat(h, axis == 0 ? v->x : axis == 1 ? v->y : v->z);
    // The position, rotation and scale above are mixed in even when the matrix replaces them in
    // placement. A change of the unused values then alters the key without altering the picture,
    // which costs work but never hides a change.
    if (o.useMatrix)
        for (float e : o.matrix.m) h = mixFloat(h, e);
    return h;
}

uint64_t modelKey(const SceneObject& o) {
    uint64_t h = stringHash(o.modelPath);
    h = mixFloat(h, o.modelNormalize);
    h = mixTransform(h, o);
    h = mixBend(h, o.bend);
    for (const SceneObject::TextBend& t : o.bends) h = mixFullBend(h, t);
    return h;
}

// The object's bend deforms its mesh, so it enters the key like the
// model's: shadow maps keyed on the geometry must see a change of it.
uint64_t meshKey(const SceneObject& o, const Mesh& m) {
    uint64_t h = m.id;
    h = hashCombine(h, m.indices.size());
    h = mixBend(h, o.bend);
    for (const SceneObject::TextBend& t : o.bends) h = mixFullBend(h, t);
    return mixTransform(h, o);
}

mat4 placement(const SceneObject& o) {
    return o.useMatrix ? o.matrix : mat4::TRS(o.transform.position, o.transform.rotation, o.transform.scale);
}

vec3 centreOf(const AABB& b) { return (b.min + b.max) * 0.5f; }

AABB mapBox(const mat4& m, const AABB& b) {
    // Mapping the corners of an empty box would grow a box that looks filled.
    if (b.empty()) return b;
    AABB out;
    // The bits of corner pick the side on each axis: corner 5, binary 101, takes the largest x,
    // the smallest y and the largest z. A rotation can turn any of the eight into an extreme, so
    // two would not do.
    for (int corner = 0; corner < 8; ++corner)
        grow(out, transformPoint(m, {corner & 1 ? b.max.x : b.min.x, corner & 2 ? b.max.y : b.min.y,
                                     corner & 4 ? b.max.z : b.min.z}));
    return out;
}

// The upper 3 x 3 of m applied to a direction.
vec3 linearPart(const mat4& m, const vec3& v) {
    // The matrix is stored by columns. Leaving out elements 12 to 14 drops the translation, which
    // must not act on a direction.
    return {m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z, m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z,
            m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z};
}

// Calls fn(a, b, c) for each whole triangle of the parts of material id
// whose three indices name vertices of the mesh.
template <class Fn>
void forEachTriangle(const Mesh& mesh, int materialId, Fn&& fn) {
    const size_t vertices = mesh.positions.size();
    for (const MeshPart& part : mesh.parts) {
        if (part.group != materialId || part.count < 3) continue;
        const size_t first = static_cast<size_t>(std::max(part.first, 0));
        // With first 6 and count 8 the range ends at 14: triangles start at 6 and 9, and the two
        // left-over indices are ignored. A range past the end of the list is cut, and one that
        // starts beyond it gives nothing.
        const size_t end = std::min(mesh.indices.size(), first + static_cast<size_t>(part.count));
        for (size_t i = first; i + 3 <= end; i += 3) {
            const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
            if (a < vertices && b < vertices && c < vertices) fn(a, b, c);
        }
    }
}

// The flat screen a model material forms: where its picture is fitted.
struct Screen {
    vec3 origin;
    vec3 axisU;
    vec3 axisV;
    vec2 halfSize;
    float uvAspect = 0;
};

// Fits a screen to the parts of model material id: its mean plane in the
// normalised space n, facing away from the model's centre, then placed in
// the world by object.
std::optional<Screen> fitScreen(const Model& model, int id, const mat4& n, const mat4& object) {
    constexpr double kMinTwiceArea = 1e-14;
    constexpr float kFlatShare = 0.3f;
    constexpr float kMinLength = 1e-20f;
    constexpr float kFlipTolerance = 1e-6f;
    constexpr float kUpLimit = 0.9f;
    constexpr float kMinExtent = 1e-6f;
    constexpr float kMinScale = 1e-9f;
    const Mesh& mesh = model.mesh;
    const auto at = [&](uint32_t v) { return transformPoint(n, mesh.positions[v]); };
    double area = 0, largest = 0;
    double cx = 0, cy = 0, cz = 0, nx = 0, ny = 0, nz = 0;
    vec3 largestNormal{0, 0, 1};
    forEachTriangle(mesh, id, [&](uint32_t a, uint32_t b, uint32_t c) {
        const vec3 p0 = at(a), p1 = at(b), p2 = at(c);
        // The length of the cross product is twice the triangle's area. Using it as the weight
        // makes the centre and the mean normal independent of how finely the surface is split.
        const vec3 e = cross(p1 - p0, p2 - p0);
        const double c2 = length(e);
        if (c2 < kMinTwiceArea) return;
        const vec3 mid = (p0 + p1 + p2) * (1.0f / 3);
        area += c2;
        cx += c2 * mid.x;
        cy += c2 * mid.y;
        cz += c2 * mid.z;
        nx += e.x;  // c2 times the unit normal
        ny += e.y;
        nz += e.z;
        if (c2 > largest) {
            largest = c2;
            largestNormal = e * static_cast<float>(1 / c2);
        }
    });
    // Written as a negated comparison so that a NaN is refused along with zero; the tests for
    // extents and scales below do the same.
    if (!(area > 0)) return std::nullopt;
    const vec3 c{static_cast<float>(cx / area), static_cast<float>(cy / area), static_cast<float>(cz / area)};
    const vec3 mean{static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)};
    const float meanLength = length(mean);
    // The summed normals are as long as the summed areas on a flat surface and cancel on a closed
    // one. The two equal, opposite faces of a thin slab sum to 0, below the 0.3 share, so the
    // normal of the largest triangle is used.
    vec3 normal = meanLength >= kFlatShare * static_cast<float>(area) && meanLength > kMinLength
                      ? mean * (1 / meanLength)
                      : largestNormal;
    const vec3 centre = model.mesh.bounds.empty() ? vec3{} : transformPoint(n, centreOf(model.mesh.bounds));
    // The tolerance keeps rounding from flipping a surface that passes through the model's centre.
    if (dot(c - centre, normal) < -kFlipTolerance) normal = -normal;

    // A normal close to vertical leaves almost nothing of +Y in the plane, so -Z serves as the up
    // direction there.
    const vec3 up = std::fabs(normal.y) < kUpLimit ? vec3{0, 1, 0} : vec3{0, 0, -1};
    const vec3 a = normalizeOr(up - normal * dot(normal, up), {0, 0, 1});
    const vec3 b = cross(normal, a);
    float ea = 0, eb = 0;
    forEachTriangle(mesh, id, [&](uint32_t i0, uint32_t i1, uint32_t i2) {
        for (uint32_t v : {i0, i1, i2}) {
            // Extents are the largest distances from the area centre, so the screen is symmetric
            // about it: points reaching from -1 to 3 along an axis give a half size of 3.
            const vec3 q = at(v) - c;
            ea = std::max(ea, std::fabs(dot(q, a)));
            eb = std::max(eb, std::fabs(dot(q, b)));
        }
    });
    // A surface that collapses to a line or point in these axes cannot carry a picture, and its
    // half size would be a divisor later.
    if (!(ea >= kMinExtent) || !(eb >= kMinExtent)) return std::nullopt;

    // The object's scale moves from the axes into the half sizes: with a scale of 2, a half width
    // of 0.5 becomes 1 and the axis is made unit length again. The aspect therefore includes
    // uneven scaling.
    const vec3 worldU = linearPart(object, b), worldV = linearPart(object, a);
    const float lu = length(worldU), lv = length(worldV);
    if (!(lu >= kMinScale) || !(lv >= kMinScale)) return std::nullopt;
    Screen s;
    s.origin = transformPoint(object, c);
    s.axisU = worldU * (1 / lu);
    s.axisV = worldV * (1 / lv);
    s.halfSize = {lu * eb, lv * ea};
    s.uvAspect = s.halfSize.x / s.halfSize.y;
    return s;
}

// Where the screen of a projected frame material lands on the picture:
// every vertex of material id's parts gets its place on the screen as uv,
// -0.5 to 0.5 across, from its undeformed position.
void projectOntoScreen(Frame& frame, GMat& g, const Mesh& mesh, int id, const mat4& model, size_t base) {
    g.uvMin = {-0.5f, -0.5f};
    g.uvMax = {0.5f, 0.5f};
    g.uvAspect = g.halfSize.x / g.halfSize.y;
    g.projected = false;
    forEachTriangle(mesh, id, [&](uint32_t a, uint32_t b, uint32_t c) {
        for (uint32_t v : {a, b, c}) {
            const vec3 q = transformPoint(model, mesh.positions[v]) - g.origin;
            // A point one half size along axisU gets u = 0.5. The sign of v is turned, so the edge
            // towards axisV gets -0.5 and rows run downwards.
            frame.uvs[base + v] = {0.5f * dot(q, g.axisU) / g.halfSize.x, -0.5f * dot(q, g.axisV) / g.halfSize.y};
        }
    });
}

struct Gatherer {
    const Scene& scene;
    Frame& frame;
    RenderStats* stats;
    // Material index for parts whose group has no entry in the map; gather adds that material
    // before any object.
    uint32_t fallback = 0;
    mat4 world;
    // Used by objects that bring no slots of their own.
    std::vector<MatSlotCfg> sceneSlots;

    void mesh(const SceneObject& o, const std::vector<MatSlotCfg>& slots) {
        if (!o.mesh || o.mesh->indices.empty()) return;
        const Mesh& m = *o.mesh;
        // Mixed in before anything is drawn, so the key follows the objects in scene order.
        frame.geometryKey = hashCombine(frame.geometryKey, meshKey(o, m));
        const Material layer = builtIn("Layer", {1, 1, 1});
        std::vector<uint32_t> map(kMeshSurfaces);
        for (int k = 0; k < kMeshSurfaces; ++k) {
            if (slots.empty()) {
                map[static_cast<size_t>(k)] = addMaterial(frame, layer);
                continue;
            }
            // Surfaces beyond the last slot share it: with two slots the four surfaces use slots
            // 0, 1, 1 and 1.
            const int s = std::min(k, static_cast<int>(slots.size()) - 1);
            const MatSlotCfg& slot = slots[static_cast<size_t>(s)];
            UvData uv;
            if (slot.mode == 3 && slot.custom.screen) {
                // An aspect set on the material has priority over the one measured from the mesh.
                // If neither is available, uv stays at its defaults.
                if (slot.custom.aspect > 0) uv.aspect = slot.custom.aspect;
                else if (auto measured = uvStats(m, k)) uv = *measured;
            }
            map[static_cast<size_t>(k)] = addSlotMaterial(frame, slots, s, layer, uv);
        }
        TextDeform first;
        std::vector<TextDeform> rest;
        // Both deformers are locals here so that they live until appendMesh has finished with
        // them.
        const auto drawn = setupDeform(o, m.bounds, 1, o.mesh, first, rest);
        appendMesh(frame, *drawn, world * placement(o), map, fallback, &first, nullptr);
    }

    void model(const SceneObject& o, const std::vector<MatSlotCfg>& slots) {
        // Entered before loading, so a model that fails still changes the key.
        frame.geometryKey = hashCombine(frame.geometryKey, modelKey(o));
        const std::shared_ptr<const Model> model = loadModel(o.modelPath);
        if (!model) return;
        if (!model->error.empty()) {
            // Keeps the first error of the frame; later failures do not replace it.
            if (stats && stats->error.empty()) stats->error = model->error + ": " + o.modelPath;
            return;
        }
        const AABB& box = model->mesh.bounds;
        if (!frame.pivotSet) {
            // A normalised model is moved to the origin below, so its pivot is zero; otherwise the
            // centre of its box is used. Models that failed to load have returned already and do
            // not claim the pivot.
            frame.pivot = o.modelNormalize > 0 || box.empty() ? vec3{} : centreOf(box);
            frame.pivotSet = true;
        }

        const mat4 object = world * placement(o);
        mat4 normalise;
        if (o.modelNormalize > 0 && !box.empty()) {
            constexpr float kMinExtent = 1e-6f;
            const vec3 size = box.max - box.min;
            const float extent = std::max({size.x, size.y, size.z});
            // Scales the longest side to modelNormalize: a 4 x 2 x 1 box with 2 gets s = 0.5 and
            // becomes 2 x 1 x 0.5. A box with practically no extent keeps scale 1 instead of
            // dividing by almost nothing.
            const float s = extent > kMinExtent ? o.modelNormalize / extent : 1;
            const vec3 c = centreOf(box);
            normalise.m[0] = normalise.m[5] = normalise.m[10] = s;
            // The offset is scaled too, because it applies after the scaling: a centre at x = 10
            // with s = 0.5 needs -5.
            normalise.m[12] = -c.x * s;
            normalise.m[13] = -c.y * s;
            normalise.m[14] = -c.z * s;
        }
        const mat4 placed = object * normalise;

        // The deformers work in the normalised space, where the layout box
        // is the model's box as normalised.
        constexpr float kMinColumn = 1e-9f;
        // The scaling is uniform, so the length of the first column is s and its reciprocal
        // converts back to the model's own units: s = 0.5 gives 2.
        const float column = length(vec3{normalise.m[0], normalise.m[1], normalise.m[2]});
        const float unitScale = column > kMinColumn ? 1 / column : 1;
        TextDeform first;
        std::vector<TextDeform> rest;
        // The pointer passed as the mesh shares ownership of the model, so the model stays alive
        // for as long as the mesh is in use.
        const auto drawn = setupDeform(o, mapBox(normalise, box), unitScale,
                                       std::shared_ptr<const Mesh>(model, &model->mesh), first, rest);

        std::vector<uint32_t> map(model->materials.size());
        for (size_t i = 0; i < model->materials.size(); ++i) {
            // A replacement index that is negative or past the scene's materials leaves the
            // model's own material in place.
            const bool swapped = i < o.modelMaterials.size() && o.modelMaterials[i] >= 0 &&
                                 static_cast<size_t>(o.modelMaterials[i]) < scene.materials.size();
            const Material& source =
                swapped ? scene.materials[static_cast<size_t>(o.modelMaterials[i])] : model->materials[i];
            const int id = static_cast<int>(i);
            UvData uv;
            std::optional<Screen> screen;
            // The material's position in the model is also its slot number and the group number of
            // its parts.
            if (i < slots.size() && id <= kLastSlotOfModel) {
                const MatSlotCfg& slot = slots[i];
                // Only slots that put a picture on the surface need a fit: a custom material
                // marked as screen, or a plain one with a texture source.
                if ((slot.mode == 3 && slot.custom.screen) || (slot.mode == 1 && slot.texSource != 0)) {
                    screen = fitScreen(*model, id, normalise, object);
                    // Where no plane can be fitted, the aspect is measured from the mesh's own
                    // texture coordinates and those stay in use.
                    if (screen) uv.aspect = screen->uvAspect;
                    else if (auto measured = uvStats(model->mesh, id)) uv = *measured;
                }
            }
            map[i] = addSlotMaterial(frame, slots, id, source, uv);
            if (screen) {
                // The reference is taken after the material has been added and is not kept for the
                // next round, since adding another may move the whole list.
                GMat& g = frame.materials[map[i]];
                g.projected = true;
                g.origin = screen->origin;
                g.axisU = screen->axisU;
                g.axisV = screen->axisV;
                g.halfSize = screen->halfSize;
            }
        }

        // Must be read before appendMesh grows the list; projectOntoScreen uses it to find this
        // model's vertices.
        const size_t base = frame.positions.size();
        // A deformed model hands over its normalisation separately, because the bend acts after it
        // and before the object's placement. An undeformed one can use the two matrices multiplied
        // together.
        if (first.enabled) appendMesh(frame, *drawn, object, map, fallback, &first, &normalise);
        else appendMesh(frame, *drawn, placed, map, fallback);
        if (drawn->indices.empty()) return;
        for (size_t i = 0; i < map.size(); ++i) {
            GMat& g = frame.materials[map[i]];
            // Walks the mesh that was drawn, not the one that was loaded, since base plus vertex
            // number must address the vertices just appended.
            if (g.projected) projectOntoScreen(frame, g, *drawn, static_cast<int>(i), placed, base);
        }
    }
};

}  // namespace

void gather(const Scene& scene, Frame& frame, RenderStats* stats) {
    // Added while the frame still has no current object, so in a new frame it carries the object
    // id -1.
    const uint32_t fallback = addMaterial(frame, builtIn("Default", {0.7f, 0.7f, 0.7f}));
    const mat4 world = mat4::TRS(scene.world.position, scene.world.rotation, scene.world.scale);
    Scene slotted;
    // Scene_ensureSlots works on the scene it is given, and this one is const. A scratch scene
    // with just the slots avoids copying the objects.
    slotted.matSlots = scene.matSlots;
    Scene_ensureSlots(slotted);
    Gatherer g{scene, frame, stats, fallback, world, std::move(slotted.matSlots)};

    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const SceneObject& o = scene.objects[i];
        // An object with id 5 becomes 0x1000005, while one without an id at position 5 stays 5.
        // The sum is unsigned so that a large id cannot cause a signed overflow.
        frame.objectId =
            o.id >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(o.id) + kIdBase) : static_cast<int32_t>(i);
        frame.objectIndex = static_cast<int32_t>(i);
        // Text and shapes reach the renderer as meshes: the layer bridge
        // builds them, so objects of those types draw nothing here.
        if (!o.visible || o.type == 0 || o.type == 2) continue;
        // Each object drawn overwrites this value. Negative and NaN opacities fail the comparison
        // and become 0.
        frame.objectOpacity = o.opacity > 0 ? std::min(o.opacity, 1.0f) : 0.0f;
        const std::vector<MatSlotCfg>& slots = o.slots.empty() ? g.sceneSlots : o.slots;
        // Any type left that is not a mesh object is drawn as a model.
        if (o.type == kMeshObject) g.mesh(o, slots);
        else g.model(o, slots);
    }
}

uint32_t addMaterial(Frame& frame, const Material& material, const UvData& uv) {
    GMat g;
    g.material = material;
    g.doubleSided = material.doubleSided;
    g.uvAspect = uv.aspect;
    g.uvMin = uv.min;
    g.uvMax = uv.max;
    g.objectId = frame.objectId;
    g.objectIndex = frame.objectIndex;
    // The flag marks pictures that hold colours, here the base and emissive ones, as sRGB. The
    // other maps hold plain numbers that such a conversion would distort.
    g.baseColorMap = resolveTex(material.baseColorTex, true);
    g.metalRoughMap = resolveTex(material.metalRoughTex, false);
    g.normalMap = resolveTex(material.normalTex, false);
    g.occlusionMap = resolveTex(material.occlusionTex, false);
    g.emissiveMap = resolveTex(material.emissiveTex, true);
    g.roughnessMap = resolveTex(material.roughnessTex, false);
    g.metallicMap = resolveTex(material.metallicTex, false);
    g.matteMap = resolveTex(material.matteTex, false);
    if (debugMaterials() && !material.baseColorTex.empty())
        std::fprintf(stderr, "[mat] %s base='%s' loaded=%d\n", material.name.c_str(), material.baseColorTex.c_str(),
                     g.baseColorMap ? 1 : 0);

    constexpr float kOpaque = 0.999f;
    if (frame.transparency) {
        const bool seeThrough = material.opacity < kOpaque;
        // A blended material at full opacity goes to the transparency pass only if its picture has
        // alpha. Fading materials without blending need a reduced opacity or a matte. If the scene
        // has transparency off, no material is marked.
        if (material.alphaMode == 2 && (seeThrough || (g.baseColorMap && g.baseColorMap->hasAlpha))) {
            g.transparent = true;
            // Glass shows its back faces through its front.
            if (!material.fade && seeThrough) g.doubleSided = true;
        } else if (material.fade) {
            g.transparent = seeThrough || g.matteMap != nullptr;
        }
    }
    frame.materials.push_back(std::move(g));
    return static_cast<uint32_t>(frame.materials.size() - 1);
}

uint32_t addSlotMaterial(Frame& frame, const std::vector<MatSlotCfg>& slots, int s, const Material& own,
                         const UvData& uv) {
    constexpr float kMinTransparency = 0.001f;
    constexpr float kMinTexSize = 0.01f;
    constexpr int kBlended = 2;
    // A slot number outside the list leaves the surface with its own material, without any fit.
    if (s < 0 || static_cast<size_t>(s) >= slots.size()) return addMaterial(frame, own);
    const MatSlotCfg& slot = slots[static_cast<size_t>(s)];
    // A transparency of 0.3 gives an opacity of 0.7, and values above 1 count as 1. A negative one
    // would give more than 1, but the uses below are guarded by kMinTransparency.
    const float see = 1 - std::min(slot.transparency, 1.0f);
    switch (slot.mode) {
        case 1: {
            Material m = slot.custom;
            if (slot.texSource == 0) {
                m.baseColorTex.clear();
            } else if (slot.texSource == 2) {
                // Not a file name: resolveTex finds it if a texture is registered under it and
                // otherwise returns null without touching the disk.
                m.baseColorTex = "clip:texture";
                m.layerTexture = true;
            }
            if (slot.texSource != 0) {
                // White leaves the picture's colours untinted.
                m.baseColor = {1, 1, 1};
                // A larger size means fewer repeats: 2 gives a scale of 0.5. The lower limit caps
                // the scale at 100 and prevents a division by zero.
                m.uvScale = 1 / std::max(slot.texSize, kMinTexSize);
            }
            if (slot.transparency > kMinTransparency) {
                m.opacity = see;
                m.alphaMode = kBlended;
            }
            m.fitUv = uv.aspect > 0;
            return addMaterial(frame, m, uv);
        }
        case 2: return addMaterial(frame, presetMaterial(slot.presetPath, slot.presetTiling, slot.presetNormal));
        case 3: {
            Material m = slot.custom;
            if (slot.transparency > kMinTransparency) {
                // Here the slot's transparency multiplies the material's own opacity: 0.5 with a
                // transparency of 0.2 gives 0.4. In mode 1 it replaces the opacity, giving 0.8.
                m.opacity *= see;
                m.alphaMode = kBlended;
                // With fade off, addMaterial treats the result as glass and shows its back faces
                // too.
                m.fade = false;
            }
            if (m.screen && uv.aspect > 0) {
                m.fitUv = true;
                return addMaterial(frame, m, uv);
            }
            return addMaterial(frame, m);
        }
        default: return addMaterial(frame, own);
    }
}

std::shared_ptr<const Texture> resolveTex(const std::string& path, bool srgb) {
    if (path.empty()) return nullptr;
    // The cache comes first because "model:" and "clip:" names can be found nowhere else; they
    // must not reach the file loader.
    if (auto registered = textureCacheGet(path)) return registered;
    if (path.starts_with("model:") || path.starts_with("clip:")) return nullptr;
    return textureFromFile(path, srgb);
}

std::optional<UvData> uvStats(const Mesh& mesh, int materialId) {
    constexpr float kMinDet = 1e-12f;
    constexpr double kMinRange = 1e-6;
    constexpr double kMinHeight = 1e-9;
    constexpr double kMinAspect = 1e-4;
    if (mesh.uvs.size() != mesh.positions.size()) return std::nullopt;
    UvData out;
    // Starts inverted, so the first triangle sets both corners.
    out.min = {1e30f, 1e30f};
    out.max = {-1e30f, -1e30f};
    double sumU = 0, sumV = 0, sumArea = 0;
    bool counted = false;
    forEachTriangle(mesh, materialId, [&](uint32_t a, uint32_t b, uint32_t c) {
        const vec2 t0 = mesh.uvs[a], t1 = mesh.uvs[b], t2 = mesh.uvs[c];
        for (const vec2& t : {t0, t1, t2}) {
            out.min = {std::min(out.min.x, t.x), std::min(out.min.y, t.y)};
            out.max = {std::max(out.max.x, t.x), std::max(out.max.y, t.y)};
        }
        const float du1 = t1.x - t0.x, dv1 = t1.y - t0.y, du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
        const float det = du1 * dv2 - du2 * dv1;
        // A triangle without area in texture space has no usable gradient, and dividing by its det
        // would blow up. Its corners have already widened the box.
        if (!(std::fabs(det) >= kMinDet)) return;
        const vec3 e1 = mesh.positions[b] - mesh.positions[a], e2 = mesh.positions[c] - mesh.positions[a];
        // tu and tv are the distances covered on the surface per unit of u and v; their lengths
        // are averaged by area below.
        const vec3 tu = (e1 * dv2 - e2 * dv1) * (1 / det);
        const vec3 tv = (e2 * du1 - e1 * du2) * (1 / det);
        const double c2 = length(cross(e1, e2));
        sumU += length(tu) * c2;
        sumV += length(tv) * c2;
        sumArea += c2;
        counted = true;
    });
    if (!counted || !(sumArea > 0)) return std::nullopt;
    const double uRange = static_cast<double>(out.max.x) - out.min.x;
    const double vRange = static_cast<double>(out.max.y) - out.min.y;
    const double hv = std::max(vRange, kMinRange) * sumV / sumArea;
    if (!(hv > kMinHeight)) return std::nullopt;
    // Width over height, each being the texture range times the mean length per unit. A 4 x 2
    // rectangle mapped to 0..1 has a summed weight of 16, sumU 64 and sumV 32, so hv is 2 and the
    // aspect is 64 / 32 = 2.
    const double aspect = std::max(uRange, kMinRange) * sumU / (hv * sumArea);
    if (!(aspect > kMinAspect)) return std::nullopt;
    out.aspect = static_cast<float>(aspect);
    return out;
}

void appendMesh(Frame& frame, const Mesh& mesh, const mat4& model, const std::vector<uint32_t>& map, uint32_t fallback,
                const TextDeform* chain, const mat4* deformSpace) {
    if (mesh.indices.empty()) return;
    const size_t base = frame.positions.size();
    const size_t count = mesh.positions.size();
    // The lists reach their final size before the job takes raw pointers to them; growing them
    // later would leave those pointers dangling.
    frame.positions.resize(base + count);
    frame.normals.resize(base + count);
    frame.uvs.resize(base + count);
    VertexJob job;
    job.mesh = &mesh;
    job.placement = deformSpace;
    job.chain = chain;
    job.world = model;
    job.positions = frame.positions.data();
    job.normals = frame.normals.data();
    job.uvs = frame.uvs.data();
    // The pointers refer to the start of the whole lists, so the job needs base to write behind
    // the vertices already there.
    job.base = base;
    transformVertices(job);

    // grow, vertex by vertex, kept in registers.
    AABB bounds = frame.bounds;
    for (size_t v = base; v < base + count; ++v) {
        const vec3& p = frame.positions[v];
        bounds.min = {std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y), std::min(bounds.min.z, p.z)};
        bounds.max = {std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y), std::max(bounds.max.z, p.z)};
    }
    frame.bounds = bounds;
    const auto offset = static_cast<uint32_t>(base);
    for (const MeshPart& part : mesh.parts) {
        // A group without an entry in the map, negative ones included, draws with the fallback
        // material.
        const uint32_t material = part.group >= 0 && static_cast<size_t>(part.group) < map.size()
                                      ? map[static_cast<size_t>(part.group)]
                                      : fallback;
        const size_t first = std::min(mesh.indices.size(), static_cast<size_t>(std::max(part.first, 0)));
        // Cuts the part to the indices that exist and to whole triangles: first 6 and count 8 in a
        // list of 12 gives min(6, 8) / 3 = 2.
        const size_t triangles =
            std::min(mesh.indices.size() - first, static_cast<size_t>(std::max(part.count, 0))) / 3;
        const size_t at = frame.indices.size();
        frame.indices.resize(at + 3 * triangles);
        // Mesh indices start at 0 and are shifted to this mesh's place in the frame: with 100
        // vertices before it, index 2 becomes 102.
        std::transform(mesh.indices.begin() + static_cast<std::ptrdiff_t>(first),
                       mesh.indices.begin() + static_cast<std::ptrdiff_t>(first + 3 * triangles),
                       frame.indices.begin() + static_cast<std::ptrdiff_t>(at),
                       [offset](uint32_t i) { return i + offset; });
        // Adds exactly one entry per triangle, so entry t keeps belonging to indices 3t to 3t + 2.
        frame.triMaterials.resize(frame.triMaterials.size() + triangles, material);
    }
}

}  // namespace ox3d
