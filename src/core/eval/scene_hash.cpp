/*
 * Turns an evaluated frame or layer into a 64-bit content key, and gathers the files a project
 * refers to. A key begins with a fresh Hasher that the hash functions fill field by field in a
 * fixed order. Layers and frames lead into one another through mattes, textures, effect inputs,
 * copies and precompositions, all feeding that one Hasher, and finish mixes its state once at the
 * end. The only shared state is the hook for in-between versions, read while a layer is hashed.
 * The file search is separate: it walks the project's items, then sorts what it found and drops
 * duplicates.
 */
#include "core/eval/scene_hash.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <type_traits>
#include <variant>

namespace oxle::core {

namespace {

std::atomic<AiFramesVersion> gAiFramesVersion{nullptr};

// FNV-1a over the bytes of every field, then the splitmix64 finaliser.
class Hasher {
public:
    // Takes the low byte first by shifting, so the key does not depend on the machine's byte
    // order: 0x0102 enters as 02, 01 and six zero bytes. The fixed width of 8 bytes keeps
    // neighbouring numbers apart.
    void u64(std::uint64_t v) {
        constexpr std::uint64_t kPrime = 0x100000001b3ULL;
        for (int i = 0; i < 8; ++i) {
            h_ = (h_ ^ (v & 0xff)) * kPrime;
            v >>= 8;
        }
    }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    // Widens with the sign, so -1 enters as eight ff bytes, just as it does through i64.
    void i32(std::int32_t v) { i64(v); }
    void id(ObjectId v) { u64(v.value); }
    void flag(bool v) { u64(v ? 1 : 2); }
    void num(double v) {
        // One key for both zeros and one for every NaN.
        constexpr std::uint64_t kNaN = 0x7ff8000000000000ULL;
        // The comparison also holds for -0.0, and the assignment then clears the sign bit that
        // bit_cast would carry into the key.
        if (v == 0) v = 0.0;
        u64(std::isnan(v) ? kNaN : std::bit_cast<std::uint64_t>(v));
    }
    void str(std::string_view s) {
        constexpr std::uint64_t kPrime = 0x100000001b3ULL;
        // The length goes first so that neighbouring texts cannot run together: "ab", "c" and "a",
        // "bc" hold the same bytes but give different input.
        u64(s.size());
        // Without the cast a byte above 127 would be negative where char is signed, and its sign
        // extension would alter the upper bits of the state.
        for (const char c : s) h_ = (h_ ^ static_cast<unsigned char>(c)) * kPrime;
    }
    void count(std::size_t n) { u64(n); }
    void vec2(Vec2 v) {
        num(v.x);
        num(v.y);
    }
    void vec3(Vec3 v) {
        num(v.x);
        num(v.y);
        num(v.z);
    }
    void color(const Color& c) {
        num(c.r);
        num(c.g);
        num(c.b);
        num(c.a);
    }
    void mat3(const Mat3& m) {
        for (const double e : m.m) num(e);
    }
    void mat4(const Mat4& m) {
        for (const double e : m.m) num(e);
    }
    void stops(const std::vector<GradientStop>& stops) {
        count(stops.size());
        for (const GradientStop& s : stops) {
            num(s.pos);
            color(s.color);
        }
    }
    void path(const Path& p) {
        flag(p.closed);
        count(p.v.size());
        for (const PathVertex& v : p.v) {
            num(v.x);
            num(v.y);
            num(v.inX);
            num(v.inY);
            num(v.outX);
            num(v.outY);
            num(v.z);
        }
    }
    // Throws std::bad_variant_access for a value that holds no alternative.
    void value(const Value& v) {
        std::visit(
            [this, &v](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                // The index keeps alternatives with equal bytes apart: true and the integer 1 both
                // enter as 1. A type not named below falls through to path, so a new alternative
                // of Value needs its own branch.
                u64(v.index());
                if constexpr (std::is_same_v<T, double>) num(x);
                else if constexpr (std::is_same_v<T, Vec2>) vec2(x);
                else if constexpr (std::is_same_v<T, Color>) color(x);
                else if constexpr (std::is_same_v<T, bool>) flag(x);
                else if constexpr (std::is_same_v<T, std::int64_t>) i64(x);
                else if constexpr (std::is_same_v<T, std::string>) str(x);
                else path(x);
            },
            v);
    }

    // In FNV the low bits of the state depend only on low bits of the input, because
    // multiplication carries upwards. The right shifts bring the high bits down, so the low bits
    // of a key are usable too. The state itself stays unchanged.
    std::uint64_t finish() const {
        std::uint64_t x = h_ + 0x9e3779b97f4a7c15ULL;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }

private:
    // The FNV-1a starting value. It must not be 0, or leading zero bytes would leave the state at
    // 0 and go unnoticed.
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// Declared ahead because layers and frames hash each other. The recursion has no depth limit and
// ends only because the records form no cycle.
void hashLayer(Hasher& h, const SceneLayer& s);
void hashFrame(Hasher& h, const SceneFrame& f);

// Follows the pointer and hashes the content, not the address, so equal layers from two
// evaluations key alike. Null adds just the flag.
void hashLayerRef(Hasher& h, const std::shared_ptr<const SceneLayer>& layer) {
    h.flag(layer != nullptr);
    if (layer) hashLayer(h, *layer);
}

// The members every kind of material ends with.
void hashMaterialTail(Hasher& h, const SceneMaterial& m) {
    h.i32(m.surface);
    h.num(m.textureSize);
    h.num(m.textureRotation);
    h.vec2(m.texturePosition);
    hashLayerRef(h, m.textureLayer);
}

// Used for the layer's material, its edge material and its slot materials, so a change of order
// here shifts the keys of all three.
void hashSurface(Hasher& h, const SceneMaterial& m) {
    h.num(m.roughness);
    h.num(m.metallic);
    h.flag(m.glass);
    h.num(m.refraction);
    h.num(m.aberration);
}

void hashPreset(Hasher& h, const SceneMaterial& m) {
    h.str(m.preset);
    h.num(m.presetTiling);
    h.num(m.presetNormal);
    h.flag(m.emission);
    h.num(m.emissionStrength);
}

void hashShadows(Hasher& h, const SceneMaterial& m) {
    h.flag(m.castShadows);
    h.num(m.shadowSoftness);
    h.num(m.shadowStrength);
}

// An absent box ends after its flag, and the flag keeps it distinct from a present box whose
// fields are all 0.
void hashBallScatter(Hasher& h, const OptionalBox<BallScatter>& b) {
    h.flag(b.has_value());
    if (!b) return;
    h.num(b->grid);
    h.num(b->size);
    h.num(b->vanish);
    h.i32(b->priority);
    h.i32(b->mode);
    h.num(b->scatter);
    h.flag(b->x);
    h.flag(b->y);
    h.flag(b->z);
    h.num(b->seed);
    h.num(b->displace);
    h.i32(b->property);
    h.i32(b->axis);
    h.num(b->offset);
}

// Runs for 3D layers only. The world matrix enters nowhere else, so for a flat layer only its 2D
// matrix counts.
void hashThreeD(Hasher& h, const SceneLayer& s) {
    h.mat4(s.world);

    const SceneMaterial& m = s.material;
    h.flag(m.lit);
    h.flag(m.original);
    hashSurface(h, m);
    h.color(m.color);
    h.stops(m.gradient);
    hashBallScatter(h, s.ballScatter);
    hashPreset(h, m);
    h.num(m.bloomAmount);
    h.num(m.bloomRadius);
    hashShadows(h, m);
    hashMaterialTail(h, m);

    // The primitive, tube and particle records enter whatever the layer's kind, so a differing
    // value left in a record that the kind does not use still changes the key.
    const ScenePrimitive& p = s.primitive;
    h.i32(p.shape);
    h.i32(p.segments);
    h.num(p.width);
    h.num(p.height);
    h.num(p.boxDepth);
    h.num(p.radius);
    h.num(p.tubeRadius);

    const SceneTube& t = s.tube;
    h.path(t.path);
    h.num(t.thickness);
    h.i32(t.lineCap);
    h.num(t.trimStart);
    h.num(t.trimEnd);
    h.num(t.trimOffset);

    // The deformations enter without their count.
    for (const SceneDeform& d : s.deforms) {
        h.i32(d.kind);
        h.num(d.amount);
        h.num(d.size);
        h.num(d.phase);
        h.num(d.smoothness);
        h.vec3(d.origin);
        h.vec3(d.axis);
        h.num(d.radius);
        h.i32(d.mode);
        h.vec2(d.extent);
    }

    const SceneParticles& q = s.particles;
    h.i32(q.count);
    h.i32(q.seed);
    h.num(q.spaceWidth);
    h.num(q.spaceHeight);
    h.num(q.spaceDepth);
    h.num(q.size);
    h.num(q.sizeRandom);
    h.num(q.softEdge);
    h.num(q.depthFade);
    h.num(q.glowIntensity);
    h.num(q.glowSize);
    h.color(q.color);
    h.stops(q.gradient);
    h.num(q.turbulenceAmount);
    h.num(q.turbulenceSize);
    h.num(q.turbulenceSpeed);
    // The frame's time stays out of the key but the particles' time does not: while it advances,
    // every frame gets a key of its own.
    h.num(q.time);
    hashLayerRef(h, q.layer);

    h.flag(s.hasEdgeMaterial);
    // With the flag off the edge material is skipped, so values left in it cannot split the cache.
    if (s.hasEdgeMaterial) {
        const SceneMaterial& e = s.edgeMaterial;
        h.color(e.color);
        hashSurface(h, e);
        hashPreset(h, e);
        h.num(e.bloomRadius);
        hashShadows(h, e);
        hashMaterialTail(h, e);
    }

    h.count(s.slotMaterials.size());
    for (const SceneMaterial& slot : s.slotMaterials) {
        // A slot feeds surface first, while hashMaterialTail feeds it just before the texture
        // fields. The fields are therefore written out here; calling the helper would change the
        // order and with it the keys.
        h.i32(slot.surface);
        h.color(slot.color);
        hashSurface(h, slot);
        hashPreset(h, slot);
        h.num(slot.bloomAmount);
        h.num(slot.bloomRadius);
        hashShadows(h, slot);
        h.num(slot.textureSize);
        h.num(slot.textureRotation);
        h.vec2(slot.texturePosition);
        hashLayerRef(h, slot.textureLayer);
    }

    h.num(s.extrudeDepth);
    h.num(s.bevelWidth);
    h.num(s.bevelDepth);
    h.i32(s.bevelSegments);
    h.i32(s.bevelProfile);
}

void hashShape(Hasher& h, const SceneShape& s) {
    h.num(s.roundness);
    h.flag(s.fill);
    h.color(s.fillColor);
    h.flag(s.stroke);
    h.color(s.strokeColor);
    h.num(s.strokeWidth);
    h.i32(s.lineCap);
    h.i32(s.lineStyle);
    h.num(s.dashLength);
    h.num(s.gapLength);
    h.num(s.softEdge);
    h.stops(s.strokeGradient);
    h.path(s.path);
    h.num(s.trimStart);
    h.num(s.trimEnd);
    h.num(s.trimOffset);
}

// An optional number: its presence, then the value or 0.
void hashOptional(Hasher& h, const std::optional<double>& v) {
    // The flag separates an unset number from an explicit 0: the first enters as 2 and 0.0, the
    // second as 1 and 0.0.
    h.flag(v.has_value());
    h.num(v.value_or(0.0));
}

void hashText(Hasher& h, const SceneText& t) {
    const TextStyle& style = t.style;
    h.str(style.text);
    h.str(style.font);
    h.str(style.style);
    h.num(style.size);
    h.num(style.tracking);
    h.num(style.lineSpacing);
    h.i64(style.align);
    h.flag(style.tabularDigits);
    h.str(style.widestText);
    h.count(style.morphs.size());
    for (const TextStyle::Morph& m : style.morphs) {
        h.str(m.font);
        h.str(m.style);
        h.num(m.progress);
    }
    h.count(style.charStyles.size());
    for (const StyleRun& run : style.charStyles) {
        const CharStyle& c = run.charStyle;
        h.u64(run.begin);
        h.u64(run.end);
        h.str(c.font ? std::string_view(*c.font) : std::string_view());
        h.str(c.style ? std::string_view(*c.style) : std::string_view());
        hashOptional(h, c.size);
        hashOptional(h, c.tracking);
        hashOptional(h, c.baselineShift);
        h.flag(c.color.has_value());
        h.color(c.color.value_or(Color{0, 0, 0, 1}));
    }

    h.color(t.color);
    h.num(t.ascent);
    // The state of each character enters, so a text whose characters move gets a new key at each
    // step although its style is unchanged.
    h.count(t.chars.size());
    for (const oxta::CharState& c : t.chars) {
        h.num(c.opacity);
        h.num(c.x);
        h.num(c.y);
        h.num(c.z);
        h.num(c.size);
        h.num(c.rotX);
        h.num(c.rotY);
        h.num(c.rotZ);
        h.color(c.color);
        h.num(c.blur);
    }
    h.count(t.units ? t.units->chars.size() : 0);
    h.i32(t.animatorSide);
    h.num(t.reach);
    h.num(t.cameraZoom);
}

void hashEffect(Hasher& h, const SceneEffect& e) {
    h.id(e.id);
    h.str(e.effect);
    h.count(e.params.size());
    // Parameters enter in the order in which the container yields them; the same pairs in another
    // order give another key.
    for (const auto& [name, value] : e.params) {
        h.str(name);
        h.value(value);
    }
    h.vec2(e.layerSize);
    h.vec2(e.layerOrigin);
    // Enters for every effect, so while it advances a layer with effects gets new keys even if
    // nothing else in it moves.
    h.num(e.layerTime);
    h.num(e.frameRate);
    // Plug-in effects may read the layer's span; built-in ones read layerTime.
    if (e.effect.starts_with("oxp.")) {
        h.num(e.inTime);
        h.num(e.duration);
    }
    const Affine2& p = e.placement;
    for (const double v : {p.a, p.b, p.c, p.d, p.tx, p.ty}) h.num(v);
    h.count(e.inputs.size());
    for (const auto& [name, layer] : e.inputs) {
        h.str(name);
        hashLayerRef(h, layer);
    }
}

void hashRig(Hasher& h, const rig::SceneRig& r) {
    h.u64(r.id);
    h.count(r.pins.size());
    for (const rig::Pin& p : r.pins) {
        h.vec2(p.position);
        h.vec2(p.rest);
        h.i32(p.type);
        h.vec2(p.axis);
        h.vec2(p.restAxis);
        h.num(p.radius);
        h.i32(p.pin);
        h.i32(p.parent);
        h.flag(p.joint);
    }
    h.num(r.expansion);
    h.i32(r.triangles);
    h.flag(r.showMesh);
    h.num(r.boneStiffness);
}

void hashLayer(Hasher& h, const SceneLayer& s) {
    h.id(s.id);
    h.i32(static_cast<std::int32_t>(s.kind));
    h.id(s.source);
    h.str(s.path);
    h.str(s.proxyPath);
    h.flag(s.recolor);
    h.flag(s.video);
    h.i64(s.frame);
    h.num(s.frameBlend);
    h.i32(s.interpolation);
    constexpr std::int32_t kGeneratedInBetweens = 3;
    // In-between frames can be generated anew for the same path and frame number, and only the
    // version then tells the pictures apart. The pointer is loaded once, so the null test and the
    // call see the same hook. The hook runs on the hashing thread and must tolerate calls from
    // several threads at once.
    if (s.interpolation == kGeneratedInBetweens && s.video) {
        if (const AiFramesVersion version = gAiFramesVersion.load(std::memory_order_acquire)) h.u64(version(s.path));
    }

    h.flag(s.skipDuplicates);
    h.color(s.solidColor);
    h.vec2(s.origin);
    h.vec2(s.size);
    h.mat3(s.matrix);
    h.flag(s.threeD);
    if (s.threeD) hashThreeD(h, s);

    h.str(s.modelFile);
    h.num(s.modelSize);
    h.num(s.opacity);
    h.i32(s.blendMode);
    h.i32(s.matteMode);
    hashLayerRef(h, s.matte);

    hashShape(h, s.shape);
    hashText(h, s.text);

    h.count(s.effects.size());
    for (const SceneEffect& e : s.effects) hashEffect(h, e);

    h.count(s.copies.size());
    for (const SceneCopy& c : s.copies) {
        h.mat3(c.place);
        h.num(c.opacity);
        h.flag(c.tinted);
        h.color(c.tint);
        h.i32(c.blend);
        hashLayerRef(h, c.source);
    }

    hashRig(h, s.rig);

    h.flag(s.adjustment);
    h.flag(s.precomp != nullptr);
    // The whole nested frame enters, with its camera, lights and renderer settings, so a change
    // deep inside a precomposition reaches the key of every layer that contains it.
    if (s.precomp) hashFrame(h, *s.precomp);
}

void hashFrame(Hasher& h, const SceneFrame& f) {
    h.i32(f.width);
    h.i32(f.height);
    h.color(f.background);
    h.count(f.layers.size());
    // Layers enter in drawing order, so swapping two of them changes the key.
    for (const SceneLayer& layer : f.layers) hashLayer(h, layer);

    const SceneCamera& c = f.camera;
    h.id(c.id);
    h.mat4(c.world);
    h.mat4(c.view);
    h.num(c.zoom);
    h.vec2(c.center);
    h.vec3(c.position);
    h.flag(c.depthOfField);
    h.i32(c.dofRange);
    h.num(c.focusDistance);
    h.num(c.blurAmount);
    h.flag(c.bokeh);

    h.count(f.lights.size());
    for (const SceneLight& l : f.lights) {
        h.id(l.id);
        h.i32(l.type);
        h.vec3(l.position);
        h.vec3(l.direction);
        h.color(l.color);
        h.num(l.intensity);
        h.num(l.size);
        h.num(l.coneAngle);
        h.num(l.coneSoftness);
        h.num(l.range);
        h.flag(l.castShadows);
        h.num(l.shadowSoftness);
        h.num(l.shadowStrength);
        h.str(l.hdri);
        h.num(l.environmentRotation);
        h.flag(l.showBackground);
    }

    // These settings are part of a frame's key. A layer's key meets them only through a frame
    // nested in the layer, so a new sample count leaves the keys of other layers as they were.
    const SceneRenderer& r = f.renderer;
    h.flag(r.spare);
    h.i32(r.engine);
    h.i32(r.supersample);
    h.i32(r.samples);
    h.i32(r.bounces);
    h.num(r.denoise);
    h.num(r.exposure);
    h.i32(r.toneMap);
    h.flag(r.finalQuality);
    h.i32(r.denoiser);
}

// Independent of the locale and defined for negative char values, unlike std::isalpha.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Searches the plain value even when keyframes exist, and appends without looking for duplicates;
// referencedFiles removes them.
void addFiles(const std::vector<Property>& properties, std::vector<std::string>& files) {
    const auto add = [&files](const Value& v) {
        const auto* s = std::get_if<std::string>(&v);
        if (s && looksLikeFile(*s)) files.push_back(*s);
    };
    for (const Property& p : properties) {
        add(p.value);
        for (const Keyframe& k : p.keys) add(k.v);
    }
}

}  // namespace

std::uint64_t frameHash(const SceneFrame& frame) {
    Hasher h;
    hashFrame(h, frame);
    return h.finish();
}

std::uint64_t layerHash(const SceneLayer& layer) {
    Hasher h;
    hashLayer(h, layer);
    return h.finish();
}

// Install it before the first hash: a layer with generated in-betweens keys differently with and
// without the hook.
void setAiFramesVersion(AiFramesVersion hook) { gAiFramesVersion.store(hook, std::memory_order_seq_cst); }

bool looksLikeFile(std::string_view text) {
    // The length test also guards the reads of text[1] and text[2] below. "C:/" is just long
    // enough, "/a" is too short, and "C:clip.mov" fails for want of a slash. Whether the file
    // exists is not checked.
    if (text.size() < 3 || text.find('\n') != std::string_view::npos) return false;
    if (text[0] == '/' || text[0] == '\\') return true;
    return isAsciiLetter(text[0]) && text[1] == ':' && (text[2] == '/' || text[2] == '\\');
}

std::vector<std::string> referencedFiles(const Project& project) {
    std::vector<std::string> files;
    for (const Item& item : project.items) {
        if (const auto* footage = std::get_if<FootageData>(&item.data)) {
            // Footage paths are taken as they stand, without looksLikeFile, so a relative path is
            // listed too.
            if (!footage->path.empty()) files.push_back(footage->path);
            if (!footage->proxy.empty()) files.push_back(footage->proxy);
        } else if (const auto* comp = std::get_if<CompData>(&item.data)) {
            for (const Layer& layer : comp->layers) {
                addFiles(layer.contents, files);
                addFiles(layer.transform, files);
                addFiles(layer.material, files);
                for (const EffectInstance& effect : layer.effects) addFiles(effect.params, files);
            }
        }
    }
    // std::unique drops only adjacent duplicates, so the sort must come first. It also makes the
    // result independent of the order of items and layers.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

}  // namespace oxle::core
