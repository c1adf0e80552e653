// Objects of 3D layers: extruded outlines of shape layers, the parts of SVG
// footage, extruded text (an object per animated character, or one glyph
// mesh per colour), glTF models with their material slots, primitives, and
// the materials these take from their layer (colour, layer pictures,
// presets, the separate edge).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "canvas/path.h"
#include "ox3d/gltf_model.h"
#include "ox3d/mesh_cache.h"
#include "ox3d/outline_mesh.h"
#include "render/bridge/layer3d_geometry.h"
#include "render/bridge/layer3d_materials.h"
#include "render/bridge/layer3d_objects.h"
#include "render/bridge/scene_assembly.h"

namespace oxle::render {

namespace {

using engine3d_detail::Assembly;
using engine3d_detail::Clock;
using engine3d_detail::gScene;
using engine3d_detail::msSince;
using engine3d_detail::putExtrusion;
using engine3d_detail::putNumber;

// Turns shape outlines, SVG parts, text, models and primitives into scene objects on run.scene,
// while appending the settings behind them to run.key. Outlines are flattened and built into
// meshes in hundredths of a layer pixel, given a face slot and handed to addExtruded, which places
// them, adds the edge and pushes the object. Models keep their own mesh and only have their
// materials overridden, and primitives go through addShapeObject with a mesh already in layer
// pixels. Layer pictures and presets reach the materials through layerMaterial, which also writes
// to the key, so the order of the calls is part of the key's text.
constexpr double kThinSlab = 0.0001;
// Opacities from 0.999 up count as opaque, so a rounding error just below 1 does not switch a
// material to alpha mode 2.
constexpr double kOpaque = 0.999;
constexpr double kVisibleGlyph = 0.001;
constexpr double kPartStep = 0.1;  // layer pixels between SVG parts
constexpr double kLayerPictureSide = 2048;
constexpr double kFlatBounds = 1e-6;
// Or-ed into a layer's id, so the card of a layer used as a surface picture gets another id than
// the layer itself. It must stay different from the bit that sprite cards use, and layer ids must
// not reach it.
constexpr std::uint64_t kTextureCard = 0x2000000000000000ULL;
constexpr std::size_t kModelSlots = 32;

// Meshes of extrusions are in hundredths with y and z turned.
const core::Mat4 kFromExtrusion{{100, 0, 0, 0, 0, -100, 0, 0, 0, 0, -100, 0, 0, 0, 0, 1}};

// Matrices here are row-major with the offset in the last column, at elements 3, 7 and 11.
core::Mat4 translation(double x, double y, double z) {
    return core::Mat4{{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}};
}

void putColor(std::string& key, const core::Color& c) {
    for (double v : {c.r, c.g, c.b, c.a}) putNumber(key, v);
}

void putSurface(std::string& key, const core::SceneMaterial& sm) {
    for (double v : {sm.roughness, sm.metallic, sm.glass ? 1.0 : 0.0, sm.refraction, sm.aberration}) putNumber(key, v);
}

// A material is lit only when the scene has light sources and the material accepts light; without
// lights surface() receives false.
bool litBy(const Assembly& run, const core::SceneMaterial& sm) { return run.lightSources && sm.lit; }

// The outline of a glyph placed into layer space by its placement's plane part.
canvas::Path placed(const Engine3D::Glyph& g) {
    // Only the x and y rows and columns are taken, since an outline is flat; depth or tilt in the
    // placement is dropped here. Text with units avoids this by putting the whole matrix on the
    // object.
    const auto& m = g.placement.m;
    return canvas::transformed(g.outline, canvas::Matrix::affine(m[0], m[1], m[3], m[4], m[5], m[7]));
}

}  // namespace

namespace engine3d_detail {

ox3d::TextParams extrusionParams(const core::SceneLayer& layer) {
    ox3d::TextParams t;
    t.size = 1;
    t.lineSpacing = 1;
    t.align = 1;
    t.materials = {0, 1, 2, 3};
    if (layer.extrudeDepth > 0) {
        // Layer pixels become hundredths, which kFromExtrusion scales back by 100: a depth of 50
        // gives 0.5 here and 50 layer pixels in the scene.
        t.depth = static_cast<float>(layer.extrudeDepth * 0.01);
        t.bevelWidth = static_cast<float>(layer.bevelWidth * 0.01);
        t.bevelDepth = static_cast<float>(layer.bevelDepth * 0.01);
    } else {
        // The slab is 0.01 layer pixels thick after the scaling by 100, and its bevel is zero
        // whatever the layer asks for.
        t.depth = static_cast<float>(kThinSlab);
        t.bevelWidth = 0;
        t.bevelDepth = 0;
    }
    t.bevelSegments = layer.bevelSegments;
    t.bevelProfile = layer.bevelProfile;
    return t;
}

bool forcedSurface(const core::SceneLayer& layer) {
    const core::SceneMaterial& sm = layer.material;
    // Written as a negated comparison so that a depth that is not a number counts as flat, as it
    // does in extrusionParams. A layer picture counts only when surface is 2 and the texture layer
    // is really there.
    return !(layer.extrudeDepth > 0) && !sm.emission &&
           (!sm.preset.empty() || (sm.surface == 2 && sm.textureLayer != nullptr));
}

void putExtrusion(std::string& key, const ox3d::TextParams& p) {
    for (double v :
         {double(p.depth), double(p.bevelWidth), double(p.bevelDepth), double(p.bevelSegments), double(p.bevelProfile)})
        putNumber(key, v);
}

}  // namespace engine3d_detail

// The preset goes on first, so a layer picture then replaces its base colour and texture while the
// preset's other values stay. When there is no picture or no card can be had, m keeps what it had
// and nothing is added to key.
void Engine3D::layerMaterial(Assembly& run, ox3d::Material& m, const core::SceneMaterial& sm, std::string& key) {
    applyPreset(m, sm);
    if (sm.surface != 2 || !sm.textureLayer) return;
    const core::SceneLayer& source = *sm.textureLayer;
    // The longer side is brought down to at most 2048 and never enlarged: 4096 x 1024 gives 0.5,
    // 500 x 300 gives 1. The 1.0 inside max keeps a source of size zero from dividing by zero.
    const double scale = std::min(kLayerPictureSide / std::max({source.size.x, source.size.y, 1.0}), 1.0);
    const CardTex* card = layerCard(run, source, scale, source.id.value | kTextureCard);
    if (card == nullptr) return;
    m.baseColorTex = card->texKey;
    // White lets the picture show in its own colours instead of being tinted by the colour set
    // earlier.
    m.baseColor = {1, 1, 1};
    // Position and size come in as percentages: a texture size of 50 becomes 0.5.
    m.basePosX = static_cast<float>(sm.texturePosition.x / 100);
    m.basePosY = static_cast<float>(sm.texturePosition.y / 100);
    m.baseSize = static_cast<float>(sm.textureSize / 100);
    m.baseRot = static_cast<float>(sm.textureRotation);
    m.layerTexture = true;
    m.fitUv = true;
    key += card->texKey;
    key += '|';
    for (double v :
         {double(sm.surface), sm.textureSize, sm.textureRotation, sm.texturePosition.x, sm.texturePosition.y}) {
        key += std::to_string(v);
        key += ',';
    }
}

// Builds the face slot for one colour. Opacity must be on the material before directSlot, which
// for glass moves it into the slot as coverage, and surface() must run after layerMaterial so that
// a self-lit material glows with the final colour and texture.
ox3d::MatSlotCfg Engine3D::colorSlot(Assembly& run, const core::SceneLayer& layer, const core::Color& colour,
                                     double opacity) {
    const core::SceneMaterial& sm = layer.material;
    ox3d::Material m;
    m.name = "Extrusion";
    m.baseColor = linear(colour);
    m.metallic = static_cast<float>(sm.metallic);
    m.roughness = static_cast<float>(sm.roughness);
    // The opacity passed in already contains the colour's alpha, because linear() ignores alpha.
    const double o = std::clamp(opacity, 0.0, 1.0);
    m.opacity = static_cast<float>(o);
    if (o < kOpaque) m.alphaMode = 2;
    m.fade = true;
    layerMaterial(run, m, sm, run.key);
    return directSlot(surface(std::move(m), sm, litBy(run, sm)), sm);
}

// Takes over the mesh and pushes exactly one object, which addSvgParts relies on when it reaches
// for the last object afterwards.
void Engine3D::addExtruded(Assembly& run, const core::SceneLayer& layer, std::shared_ptr<const ox3d::Mesh> mesh,
                           const core::Mat4& placement, const ox3d::MatSlotCfg& face) {
    ox3d::SceneObject object = engine3d_detail::prototypeObject();
    object.type = 3;
    object.mesh = std::move(mesh);
    object.useMatrix = true;
    // Read from right to left: mesh units to layer pixels, then the glyph or part placement, then
    // the layer's world matrix, then the scene's. Swapping the last two factors would scale the
    // placement's offsets wrongly.
    object.matrix = engine3d_detail::toEngine(run.toWorld * layer.world * placement * kFromExtrusion);
    // The edge gets the layer's opacity, whereas the face slot arrives with its opacity already
    // worked in. The callback may extend run.key when the edge uses a layer picture.
    edgeSlots(object, face, layer, litBy(run, layer.material), layer.opacity,
              [&](ox3d::Material& m, const core::SceneMaterial& em) { layerMaterial(run, m, em, run.key); });
    object.bends = engine3d_detail::deformers(layer, false, run.key);
    run.scene.objects.push_back(std::move(object));
}

void Engine3D::addOutline(Assembly& run, const core::SceneLayer& layer) {
    auto timer = Clock::now();
    const canvas::Path path = run.callbacks.outline(layer);
    std::uint64_t hash = 0;
    const ox3d::Polylines outlines = flatten(path, hash);
    gScene.flatten += msSince(timer);
    // Leaving before the first write to the key means an empty outline adds neither an object nor
    // key text.
    if (outlines.empty()) return;
    const ox3d::TextParams params = engine3d_detail::extrusionParams(layer);
    timer = Clock::now();
    // A hash of 0 is raised to 1, so the mesh builder is never given 0; the scene key below keeps
    // the raw value.
    auto mesh = ox3d::buildOutlineMesh(outlines, params, std::max<std::uint64_t>(hash, 1), nullptr);
    gScene.mesh += msSince(timer);

    const core::SceneShape& shape = layer.shape;
    // Fill wins over stroke, and the fill colour is also the fallback when both are off.
    const core::Color colour = shape.fill ? shape.fillColor : shape.stroke ? shape.strokeColor : shape.fillColor;
    const double opacity = colour.a * layer.opacity;
    std::string& key = run.key;
    putNumber(key, double(layer.id.value));
    key += std::to_string(hash);
    key += '|';
    putPreset(key, layer.material);
    putEdge(key, layer);
    putExtrusion(key, params);
    putColor(key, colour);
    putSurface(key, layer.material);
    const ox3d::MatSlotCfg face = colorSlot(run, layer, colour, opacity);
    addExtruded(run, layer, std::move(mesh), core::Mat4{}, face);
}

// Works in two passes: the first flattens every part to find their common bounds, the second
// builds one object per part that has an outline. The passes cannot be merged, as each mesh needs
// the bounds of the whole drawing.
void Engine3D::addSvgParts(Assembly& run, const core::SceneLayer& layer, const std::vector<Part>& parts) {
    auto timer = Clock::now();
    std::vector<ox3d::Polylines> outlines(parts.size());
    std::vector<std::uint64_t> hashes(parts.size(), 0);
    ox3d::AABB bounds;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        outlines[i] = flatten(parts[i].path, hashes[i]);
        for (const ox3d::Polyline& line : outlines[i])
            for (const ox3d::vec2& p : line) ox3d::grow(bounds, {p.x, p.y, 0});
    }
    gScene.flatten += msSince(timer);
    const ox3d::TextParams params = engine3d_detail::extrusionParams(layer);
    const core::SceneMaterial& sm = layer.material;
    const double bw = double(bounds.max.x) - bounds.min.x, bh = double(bounds.max.y) - bounds.min.y;
    // Guards the division below: a drawing with no real width or height, such as a single straight
    // line, keeps the slots' existing aspect.
    const bool sized = bw > kFlatBounds && bh > kFlatBounds;
    std::string& key = run.key;
    putNumber(key, double(layer.id.value));
    putPreset(key, sm);
    putEdge(key, layer);
    putExtrusion(key, params);
    putSurface(key, sm);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (outlines[i].empty()) continue;
        timer = Clock::now();
        auto mesh = ox3d::buildOutlineMesh(outlines[i], params, std::max<std::uint64_t>(hashes[i], 1), &bounds);
        gScene.mesh += msSince(timer);
        const core::Color& c = parts[i].color;
        const double opacity = std::clamp(c.a * layer.opacity, 0.0, 1.0);
        key += std::to_string(hashes[i]);
        key += '|';
        for (double v : {c.r, c.g, c.b, opacity}) putNumber(key, v);

        ox3d::Material m;
        m.name = "Extrusion";
        m.baseColor = linear(c);
        m.metallic = static_cast<float>(sm.metallic);
        m.roughness = static_cast<float>(sm.roughness);
        m.opacity = static_cast<float>(opacity);
        if (opacity < kOpaque) m.alphaMode = 2;
        m.fade = true;
        layerMaterial(run, m, sm, key);
        const ox3d::MatSlotCfg face = directSlot(surface(std::move(m), sm, litBy(run, sm)), sm);
        // Later parts move along negative z so that their faces do not coincide: part 3 sits at
        // -0.3 layer pixels. The index counts empty parts too, so gaps are possible but the order
        // holds. The step is wider than the 0.01 pixel slab of flat layers.
        addExtruded(run, layer, std::move(mesh), translation(0, 0, -kPartStep * double(i)), face);
        if (sized) {
            // The aspect is that of the whole drawing, not of the part: bounds of 200 x 100 give 2
            // on every slot, edge slots included.
            for (ox3d::MatSlotCfg& slot : run.scene.objects.back().slots) slot.custom.aspect = float(bw / bh);
        }
    }
}

void Engine3D::addText(Assembly& run, const core::SceneLayer& layer) {
    auto timer = Clock::now();
    const std::vector<Glyph> glyphs = run.callbacks.glyphs(layer);
    gScene.glyphs += msSince(timer);
    if (glyphs.empty()) return;
    const ox3d::TextParams params = engine3d_detail::extrusionParams(layer);
    std::string& key = run.key;
    putNumber(key, double(layer.id.value));
    putPreset(key, layer.material);
    putEdge(key, layer);
    putExtrusion(key, params);
    putSurface(key, layer.material);

    if (layer.text->units) {
        // With units each glyph is its own object. The outline is flattened unplaced and the
        // placement goes into the object's matrix, so moving a character changes the matrix but
        // not the mesh hash.
        for (const Glyph& g : glyphs) {
            // The three opacities multiply: 0.5, 0.8 and 0.5 give 0.2. Glyphs at or below 0.001,
            // or with a value that is not a number, are skipped before any mesh work.
            const double opacity = g.opacity * g.color.a * layer.opacity;
            if (!(opacity > kVisibleGlyph)) continue;
            timer = Clock::now();
            std::uint64_t hash = 0;
            const ox3d::Polylines outlines = flatten(g.outline, hash);
            gScene.flatten += msSince(timer);
            if (outlines.empty()) continue;
            timer = Clock::now();
            auto mesh = ox3d::buildOutlineMesh(outlines, params, std::max<std::uint64_t>(hash, 1), nullptr);
            gScene.mesh += msSince(timer);
            key += std::to_string(hash);
            key += '|';
            for (double v : g.placement.m) putNumber(key, v);
            putColor(key, g.color);
            putNumber(key, opacity);
            const ox3d::MatSlotCfg face = colorSlot(run, layer, g.color, opacity);
            addExtruded(run, layer, std::move(mesh), g.placement, face);
        }
        return;
    }

    // Glyphs of one colour share a mesh, the groups in the order their first
    // glyph comes; surfaces that ignore glyph colours make one group.
    const bool oneGroup = layer.material->surface == 2 || layer.material->surface == 3;
    struct Group {
        core::Color color;
        std::vector<const Glyph*> glyphs;
    };
    std::vector<Group> groups;
    for (const Glyph& g : glyphs) {
        // Red, blue, red gives two groups, red with glyphs 1 and 3 and blue with glyph 2. With
        // oneGroup the first group accepts every glyph and keeps the colour of the first. Groups
        // hold pointers into glyphs, which must therefore stay unchanged until the end.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& group) { return oneGroup || group.color == g.color; });
        if (it == groups.end()) it = groups.insert(groups.end(), Group{g.color, {}});
        it->glyphs.push_back(&g);
    }
    for (const Group& group : groups) {
        timer = Clock::now();
        std::vector<ox3d::Polylines> outlines;
        std::uint64_t hash = ox3d::kHashBasis;
        for (const Glyph* g : group.glyphs) {
            std::uint64_t glyphHash = 0;
            // Placements are baked into the outlines here, so the object gets an identity
            // placement and moving a glyph changes the group's hash. The hashes are combined in
            // glyph order.
            outlines.push_back(flatten(placed(*g), glyphHash));
            hash = ox3d::hashCombine(hash, glyphHash);
        }
        gScene.flatten += msSince(timer);
        timer = Clock::now();
        auto mesh = ox3d::buildGlyphsMesh(outlines, params, std::max<std::uint64_t>(hash, 1));
        gScene.mesh += msSince(timer);
        // A group whose glyphs have no outlines, such as spaces, yields no triangles and is left
        // out.
        if (mesh->indices.empty()) continue;
        const double opacity = group.color.a * layer.opacity;
        key += std::to_string(hash);
        key += '|';
        putColor(key, group.color);
        putNumber(key, opacity);
        const ox3d::MatSlotCfg face = colorSlot(run, layer, group.color, opacity);
        addExtruded(run, layer, std::move(mesh), core::Mat4{}, face);
    }
}

void Engine3D::addModel(Assembly& run, const core::SceneLayer& layer) {
    const core::SceneMaterial& sm = layer.material;
    ox3d::SceneObject object = engine3d_detail::prototypeObject();
    object.type = 1;
    object.modelPath = layer.modelFile;
    // A size of 200 becomes 2 here, and the factor of 100 in kFromExtrusion brings it back to
    // layer pixels.
    object.modelNormalize = static_cast<float>(layer.modelSize * 0.01);
    object.useMatrix = true;
    object.matrix = engine3d_detail::toEngine(run.toWorld * layer.world * kFromExtrusion);

    std::string& key = run.key;
    putNumber(key, double(layer.id.value));
    key += layer.modelFile;
    key += '|';
    putPreset(key, sm);
    for (const core::SceneMaterial& slot : layer.slotMaterials) {
        putPreset(key, slot);
        for (double v : {double(slot.surface),   slot.textureSize,
                         slot.textureRotation,   slot.texturePosition.x,
                         slot.texturePosition.y, slot.color.r,
                         slot.color.g,           slot.color.b,
                         slot.roughness,         slot.metallic,
                         slot.glass ? 1.0 : 0.0, slot.refraction,
                         slot.aberration,        slot.emission ? 1.0 : 0.0,
                         slot.emissionStrength,  slot.bloomAmount,
                         slot.bloomRadius,       slot.castShadows ? 1.0 : 0.0,
                         slot.shadowSoftness,    slot.shadowStrength})
            putNumber(key, v);
    }
    for (double v : {layer.modelSize, sm.lit ? 1.0 : 0.0, sm.original ? 1.0 : 0.0, sm.roughness, sm.metallic,
                     sm.glass ? 1.0 : 0.0, sm.refraction, sm.aberration, layer.opacity})
        putNumber(key, v);

    // A model whose look is not changed by the layer gets no slots at all, which also spares
    // loading it here. One condition failing is enough to build slots for its materials.
    const bool asMade = layer.slotMaterials.empty() && sm.lit && sm.original && layer.opacity >= kOpaque && !sm.glass &&
                        sm.preset.empty();
    if (!asMade) {
        const std::shared_ptr<const ox3d::Model> model = ox3d::loadModel(layer.modelFile);
        // A model that fails to load still becomes an object, only without material slots.
        if (model && model->error.empty()) {
            const std::size_t count = std::min(model->materials.size(), kModelSlots);
            for (std::size_t i = 0; i < count; ++i) {
                ox3d::Material m = model->materials[i];
                // Slot i is governed by its own material if the layer has one, otherwise by the
                // layer's: with two slot materials on a model of three, the third follows the
                // layer.
                const core::SceneMaterial& governing = i < layer.slotMaterials.size() ? layer.slotMaterials[i] : sm;
                if (layer.opacity < kOpaque) {
                    // Multiplied rather than set, so parts the model already made translucent keep
                    // their share: 0.5 under a layer at 0.5 gives 0.25.
                    m.opacity *= static_cast<float>(layer.opacity);
                    m.alphaMode = 2;
                    m.fade = true;
                }
                // The layer's own preset outranks the slot choices. Without it the governing
                // surface decides: 1 a plain colour, 2 a layer picture, 3 a preset, and other
                // values leave the model's material as loaded.
                if (!sm.preset.empty()) {
                    applyPreset(m, sm);
                } else if (governing.surface == 1) {
                    m.baseColor = linear(governing.color);
                    m.metallic = static_cast<float>(governing.metallic);
                    m.roughness = static_cast<float>(governing.roughness);
                    // Otherwise the model's texture would stay on the material along with the
                    // chosen colour.
                    m.baseColorTex.clear();
                } else if (governing.surface == 2) {
                    layerMaterial(run, m, governing, key);
                } else if (governing.surface == 3) {
                    applyPreset(m, governing);
                }
                object.slots.push_back(directSlot(surface(std::move(m), governing, litBy(run, governing)), governing));
            }
        }
    }
    object.bends = engine3d_detail::deformers(layer, false, key);
    run.scene.objects.push_back(std::move(object));
}

// The mesh must already be in layer pixels with the layer's axes, because kFromExtrusion is not
// applied here.
void Engine3D::addShapeObject(Assembly& run, const core::SceneLayer& layer, std::shared_ptr<const ox3d::Mesh> mesh) {
    const core::SceneMaterial& sm = layer.material;
    ox3d::SceneObject object = engine3d_detail::prototypeObject();
    object.type = 3;
    object.mesh = std::move(mesh);
    object.useMatrix = true;
    object.matrix = engine3d_detail::toEngine(run.toWorld * layer.world);

    ox3d::Material m;
    m.name = "Shape";
    m.baseColor = linear(sm.color);
    m.metallic = static_cast<float>(sm.metallic);
    m.roughness = static_cast<float>(sm.roughness);
    const double opacity = std::clamp(layer.opacity, 0.0, 1.0);
    m.opacity = static_cast<float>(opacity);
    if (opacity < kOpaque) m.alphaMode = 2;
    m.fade = true;
    std::string& key = run.key;
    putNumber(key, double(layer.id.value));
    if (!sm.gradient.empty()) {
        // Set before layerMaterial, so that a layer picture, when there is one, replaces the
        // gradient.
        m.baseColorTex = engine3d_detail::gradientTexture(sm.gradient);
        key += m.baseColorTex;
        key += '|';
    }
    putPreset(key, sm);
    putColor(key, sm.color);
    putSurface(key, sm);
    putNumber(key, opacity);
    layerMaterial(run, m, sm, key);
    object.slots.push_back(directSlot(surface(std::move(m), sm, litBy(run, sm)), sm));
    object.bends = engine3d_detail::deformers(layer, true, key);
    run.scene.objects.push_back(std::move(object));
}

void Engine3D::addPrimitive(Assembly& run, const core::SceneLayer& layer) {
    const core::ScenePrimitive& p = layer.primitive;
    char key[192];
    // The key holds measures but no layer id, so equal primitives on different layers ask for the
    // same mesh. Three decimals are kept: widths of 100.0001 and 100.0002 both read 100.000.
    std::snprintf(key, sizeof key, "prim:%d:%.3f:%.3f:%.3f:%.3f:%.3f:%d", p.shape, p.width, p.height, p.boxDepth,
                  p.radius, p.tubeRadius, p.segments);
    const auto timer = Clock::now();
    auto mesh = sharedMesh(key, [&] { return primitiveMesh(p); });
    gScene.mesh += msSince(timer);
    run.key += key;
    run.key += '|';
    addShapeObject(run, layer, std::move(mesh));
}

}  // namespace oxle::render
