// The document's layer creation: inserting a finished layer (keeping the
// composition's renderer able to draw it), a layer showing a project item,
// one creating edit per kind of new layer, and the layers made from
// recognised captions and synthesised voiceovers.
#include "core/document/document.h"

#include "base/utf8.h"
#include "core/model/captions.h"
#include "core/eval/comp_helpers.h"
#include "core/document/document_internal.h"
#include "core/eval/layer_defaults.h"
#include "core/eval/layer_size.h"
#include "core/eval/layer_transform.h"
#include "core/eval/materials.h"
#include "core/eval/option_tables.h"
#include "core/eval/renderer_settings.h"
#include "core/model/retime.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace oxle::core {

namespace {

using document_detail::compSize;

// How long a new layer of an automatic-duration composition lasts.
constexpr Time kNewLayerSpan{5 * kTicksPerSecond};

// Caption layer names longer than this are cut to kCaptionNameCut bytes.
constexpr std::size_t kCaptionNameMax = 48;
// 45 bytes of text plus the 3-byte UTF-8 ellipsis make exactly kCaptionNameMax, so a cut name
// never exceeds 48 bytes.
constexpr std::size_t kCaptionNameCut = 45;

// Left in Document::notice by insertLayer when it changes a composition's engine for the sake of
// the inserted layer.
constexpr const char* kRendererSwitched =
    "Renderer switched to Oxle's Rasterizer: 3D models, 3D Shapes and lights need it (Oxle's 2.5D draws flat layers "
    "and particles only)";

// Sets the static value only and does nothing when the contents have no property of that match
// name, so the layer's contents must be filled (see freshLayer) before this is called.
void setContent(Layer& layer, std::string_view match, Value value) {
    if (Property* property = layer.contentsProperty(match)) property->value = std::move(value);
}

// The ordinary transform of a new layer: centred in the composition, its
// anchor at the layer's own origin.
std::vector<Property> placedTransform(Vec2 layerSize, const CompData& comp) {
    // Only the anchor is overridden; all other transform properties keep what defaultTransform
    // gives for the two sizes.
    std::vector<Property> transform = defaultTransform(layerSize, compSize(comp));
    for (Property& property : transform) {
        if (property.match == "transform.anchorPoint") property.value = Vec2{0, 0};
    }
    return transform;
}

// A path given in composition coordinates, moved into the space of a layer
// placed at the composition's centre with its anchor at (0, 0).
Path toLayerSpace(Path path, const CompData& comp) {
    // Dividing by 2.0 keeps the half pixel of odd sizes. In a 1920x1080 composition the offset is
    // (960, 540), so a vertex at (1000, 600) becomes (40, 60) and still appears where it was
    // drawn.
    const double dx = comp.width / 2.0;
    const double dy = comp.height / 2.0;
    for (PathVertex& vertex : path.v) {
        vertex.x -= dx;
        vertex.y -= dy;
    }
    return path;
}

// Shared by the plain and the split sound layers of addLayer, so both carry the same property.
Property audioLevels() { return makeProperty("audio.levels", "Audio Levels", 0.0, -96.0, 24.0); }

// A caption's text on one line, cut on a character boundary when it is long.
std::string captionName(std::string text) {
    // One byte replaces one byte, so the length test below sees the same size as the original
    // text.
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (text.size() <= kCaptionNameMax) return text;
    // The text has more than 48 bytes here, so text[45] exists. When that byte continues a
    // character, the cut moves back to the character's first byte: a 3-byte character at bytes 44
    // to 46 gives a cut at 44, and the name ends up 47 bytes long.
    std::size_t cut = kCaptionNameCut;
    while (cut > 0 && base::isUtf8Continuation(text[cut])) --cut;
    text.resize(cut);
    text += "\xE2\x80\xA6";  // "…"
    return text;
}

// Accepts both separators. A path without one is returned whole, and a path ending in one gives an
// empty string.
std::string lastPathComponent(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// The layer must already carry its id. Callers keep a transaction open around this, so that a
// renderer switch and the insertion undo together. An unknown composition gives a zero id and
// records nothing.
ObjectId Document::insertLayer(ObjectId comp, Layer layer, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};

    // The engine is read at time zero. The switch is recorded before the layer goes in, so undo,
    // which runs backwards, takes the layer out before the flat engine returns.
    if (needsEngine(layer.kind) && rendererEngine(*data, Time{}) == renderer::kFlat) {
        mutateProperty(PropertyRef{comp, ObjectId{}, ObjectId{}, "renderer.engine"}, [](Property& engine) {
            // Keys would take precedence over the static value, so an animated engine has to lose
            // them for the new value to apply at every time.
            engine.keys.clear();
            engine.value = renderer::kRasterizer;
            return true;
        });
        notice = kRendererSwitched;
        // The recorded change ran on the project, so the composition is looked up again instead of
        // keeping a pointer from before it.
        data = project.comp(comp);
    }
    // A material the caller has already set is kept; only an empty one is filled.
    if (layer.material.empty()) layer.material = defaultMaterial(layer.kind);
    if (isCameraOrLight(layer.kind) || alwaysThreeD(layer.kind)) layer.threeD = true;

    const std::size_t count = data->layers.size();
    // The sign is tested before the cast, because a negative int would turn into a huge size_t.
    // With three layers, index -1 gives 0 (the top) and index 10 gives 3 (the bottom).
    const std::size_t at = index < 0 ? 0 : std::min(static_cast<std::size_t>(index), count);
    // The layer lives either in the composition or, while undone, in the
    // shared slot: the history never keeps a second copy of it.
    const ObjectId id = layer.id;
    // The id was copied out above because the layer is moved from here. std::function needs
    // copyable captures, so the two actions hold a shared pointer to one slot rather than the
    // layer itself.
    auto slot = std::make_shared<std::optional<Layer>>(std::move(layer));
    record(Change{
        {},
        [comp, at, slot](Project& p) {
            CompData* c = p.comp(comp);
            if (!c || !*slot) return;
            // The position is clamped again because the stack is read afresh on each redo; begin()
            // plus an offset beyond the end would be undefined behaviour.
            c->layers.insert(c->layers.begin() + static_cast<std::ptrdiff_t>(std::min(at, c->layers.size())),
                             std::move(**slot));
            // Moving out of an optional leaves it engaged. The reset marks the layer as being in
            // the project, which makes a repeated redo do nothing.
            slot->reset();
        },
        [comp, id, slot](Project& p) {
            CompData* c = p.comp(comp);
            // Looked up by id, not by `at`, since the layer may stand elsewhere in the stack by
            // now. A negative result means it is gone and the slot stays as it is.
            const std::int32_t place = p.layerIndex(comp, id);
            if (!c || place < 0) return;
            const auto it = c->layers.begin() + place;
            *slot = std::move(*it);
            // The layer has to be moved into the slot before this line destroys its element; redo
            // takes it from there.
            c->layers.erase(it);
        },
    });
    return id;
}

// Reads layer.kind, so the kind must be set first. Cameras and lights span the whole composition
// even when its duration is automatic.
void Document::placeNew(Layer& layer, const CompData& comp) const {
    layer.in = Time{};
    layer.out = comp.duration;
    layer.start = Time{};
    if (comp.autoDuration && !isCameraOrLight(layer.kind)) {
        // A negative playhead counts as zero. With the playhead at 2 s the layer starts at 2 s and
        // ends at 7 s.
        const Time t = std::max(playhead, Time{});
        layer.in = t;
        layer.start = t;
        layer.out = t + kNewLayerSpan;
    }
}

namespace {

// A fresh layer of the kind, with a new id, placed in time.
Layer freshLayer(Document& doc, const CompData& comp, LayerKind kind, std::string name) {
    // The transform is left empty for the caller to fill, since it depends on the size of the
    // content.
    Layer layer;
    // The counter is advanced directly, not through record, so undoing the layer does not give its
    // id back and a later layer cannot collide with it on redo.
    layer.id = ObjectId{doc.project.nextId++};
    layer.name = std::move(name);
    layer.kind = kind;
    doc.placeNew(layer, comp);
    layer.contents = defaultContents(kind);
    return layer;
}

}  // namespace

// Builds the layer in an order that matters: kind and length first, then the source range, then
// the shift to the playhead, and the transform last. Returns the picture layer's id when a clip
// becomes two layers, and a zero id when the item cannot be shown.
ObjectId Document::addLayer(ObjectId comp, ObjectId item, int index) {
    const CompData* target = project.comp(comp);
    const Item* source = project.item(item);
    if (!target || !source || std::holds_alternative<FolderData>(source->data)) return {};
    const auto* nested = std::get_if<CompData>(&source->data);
    // Nesting a composition that already uses the target would make the target contain itself.
    if (nested && compUses(project, item, comp)) return {};

    AutoTransaction transaction(*this, "Add Layer");
    Layer layer;
    layer.id = ObjectId{project.nextId++};
    layer.name = source->name;
    layer.source = item;
    layer.kind = LayerKind::Footage;

    // Nested compositions and moving footage last as long as their source,
    // within the composition unless it follows its content.
    const auto limited = [target](Time length) {
        // A 10 s clip in a 4 s composition gets 4 s; with automatic duration it keeps its 10 s and
        // the composition can grow to fit.
        return target->autoDuration ? length : std::min(length, target->duration);
    };
    // The length for sources without one of their own, such as stills and solids; the branches
    // below replace it for the rest.
    layer.out = target->autoDuration ? kNewLayerSpan : target->duration;
    const auto* footage = std::get_if<FootageData>(&source->data);
    if (nested) {
        layer.kind = LayerKind::Comp;
        layer.out = limited(nested->duration);
    } else if (footage && (footage->video || footage->audioOnly)) {
        layer.out = limited(footage->duration);
    }
    // Must run before the playhead shift, while `out` is still a plain length. A 10 s clip added
    // at a playhead of 3 s then has the source range 0 to 10 s but ends at 13 s in the
    // composition.
    if (isRetimable(project, layer)) {
        layer.sourceIn = Time{};
        layer.sourceOut = layer.out;
    }
    // All three times move together, so the source still begins at the layer's in point.
    if (target->autoDuration && playhead > Time{}) {
        layer.in += playhead;
        layer.out += playhead;
        layer.start += playhead;
    }
    // Footage with both picture and sound is left out here, because its levels belong on the
    // separate sound layer made below.
    if (nested || (footage && footage->audio && !footage->video)) layer.contents.push_back(audioLevels());
    ensureSvgGeometry(project, layer);
    // Colour and size are copied into the layer's own properties. The kind has to change before
    // the isCentered test below, which depends on it.
    if (const auto* solid = std::get_if<SolidData>(&source->data)) {
        layer.kind = LayerKind::Solid;
        layer.contents = defaultContents(LayerKind::Solid);
        setContent(layer, "solid.color", solid->color);
        setContent(layer, "solid.size", Vec2{static_cast<double>(solid->width), static_cast<double>(solid->height)});
    }
    layer.transform = defaultTransform(itemSize(*source), compSize(*target));
    if (isCentered(layer.kind)) {
        if (Property* anchor = layer.transformProperty("transform.anchorPoint")) anchor->value = Vec2{0, 0};
    }

    // The copy is taken once timing, source range and transform are final, so both layers start
    // out aligned. Each then gets its own stream selection and the other's id as its link.
    if (footage && footage->video && footage->audio) {
        // Picture and sound as two linked layers, the sound just below.
        Layer sound = layer;
        sound.id = ObjectId{project.nextId++};
        sound.streams = StreamsSound;
        sound.contents.push_back(audioLevels());
        sound.link = layer.id;
        layer.streams = StreamsPicture;
        layer.link = sound.id;
        const ObjectId picture = insertLayer(comp, std::move(layer), index);
        // The picture's real index is looked up because insertLayer may have clamped the requested
        // one: index -1 puts the picture at 0 and the sound at 1.
        insertLayer(comp, std::move(sound), project.layerIndex(comp, picture) + 1);
        return picture;
    }
    return insertLayer(comp, std::move(layer), index);
}

// The layer holds its colour and size itself and has no source; no solid item is added to the
// project.
ObjectId Document::addSolidLayer(ObjectId comp, std::string name, Color color, Vec2 size, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    AutoTransaction transaction(*this, "New Solid");
    Layer layer = freshLayer(*this, *data, LayerKind::Solid, std::move(name));
    setContent(layer, "solid.color", color);
    setContent(layer, "solid.size", size);
    layer.transform = placedTransform(size, *data);
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addAdjustmentLayer(ObjectId comp, std::string name, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    AutoTransaction transaction(*this, "New Adjustment Layer");
    Layer layer = freshLayer(*this, *data, LayerKind::Solid, std::move(name));
    layer.adjustment = true;
    setContent(layer, "solid.color", Color{1, 1, 1, 1});
    // The composition's size at this moment, stored as a fixed value.
    setContent(layer, "solid.size", compSize(*data));
    layer.transform = placedTransform(compSize(*data), *data);
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addNullLayer(ObjectId comp, std::string name, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    AutoTransaction transaction(*this, "New Null Object");
    Layer layer = freshLayer(*this, *data, LayerKind::Null, std::move(name));
    // The 100x100 size serves only to derive the transform; it is not stored in the contents.
    layer.transform = placedTransform(Vec2{100, 100}, *data);
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addShapeLayer(ObjectId comp, LayerKind kind, std::string name, Vec2 size, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    const char* step = nullptr;
    switch (kind) {
        case LayerKind::Rectangle: step = "New Rectangle"; break;
        case LayerKind::Ellipse: step = "New Ellipse"; break;
        case LayerKind::Star: step = "New Star"; break;
        // Other kinds are turned away before the transaction opens, so nothing is recorded for
        // them.
        default: return {};
    }
    AutoTransaction transaction(*this, step);
    Layer layer = freshLayer(*this, *data, kind, std::move(name));
    setContent(layer, "shape.size", size);
    layer.transform = placedTransform(size, *data);
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addTextLayer(ObjectId comp, std::string name, std::string text, double fontSize, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    AutoTransaction transaction(*this, "New Text Layer");
    Layer layer = freshLayer(*this, *data, LayerKind::Text, std::move(name));
    setContent(layer, "text.source", std::move(text));
    setContent(layer, "text.size", fontSize);
    // No text is measured here. A zero size will do, because placedTransform puts the anchor at
    // the layer's origin whatever the size.
    layer.transform = placedTransform(Vec2{}, *data);
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addPathLayer(ObjectId comp, std::string name, Path path, int index) {
    const CompData* data = project.comp(comp);
    if (!data || path.v.empty()) return {};
    AutoTransaction transaction(*this, "New Shape Layer");
    Layer layer = freshLayer(*this, *data, LayerKind::Shape, std::move(name));
    // Read before the path is moved into toLayerSpace on the next line.
    const bool closed = path.closed;
    setContent(layer, "shape.path", toLayerSpace(std::move(path), *data));
    // A closed path starts filled without a stroke, an open one stroked without a fill.
    setContent(layer, "shape.fill", closed);
    setContent(layer, "shape.stroke", !closed);
    layer.transform = placedTransform(Vec2{}, *data);
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addPolyline3DLayer(ObjectId comp, std::string name, Path path, int index) {
    const CompData* data = project.comp(comp);
    if (!data || path.v.empty()) return {};
    AutoTransaction transaction(*this, "New Polyline 3D");
    Layer layer = freshLayer(*this, *data, LayerKind::Polyline3d, std::move(name));
    setContent(layer, "shape.path", toLayerSpace(std::move(path), *data));
    layer.threeD = true;
    layer.transform = placedTransform(Vec2{}, *data);
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addCameraLayer(ObjectId comp, std::string name, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    AutoTransaction transaction(*this, "New Camera");
    Layer layer = freshLayer(*this, *data, LayerKind::Camera, std::move(name));
    const double zoom = defaultCameraZoom(*data);
    setContent(layer, "camera.zoom", zoom);
    // The camera stands `zoom` in front of the z = 0 plane, so this focus distance falls exactly
    // on layers lying in that plane.
    setContent(layer, "camera.dof.focus", zoom);
    const double w = data->width;
    const double h = data->height;
    layer.transform = cameraTransform(Vec3{w / 2, h / 2, -zoom}, Vec3{w / 2, h / 2, 0});
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addLightLayer(ObjectId comp, std::string name, LightType type, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    AutoTransaction transaction(*this, "New Light");
    Layer layer = freshLayer(*this, *data, LayerKind::Light, std::move(name));
    setContent(layer, "light.type", static_cast<std::int64_t>(type));
    const double w = data->width;
    const double h = data->height;
    // In a 1920x1080 composition this is (1152, 378, -486): right of and above the centre, in
    // front of the z = 0 plane, with the centre as the second point.
    layer.transform = cameraTransform(Vec3{0.6 * w, 0.35 * h, -0.45 * h}, Vec3{w / 2, h / 2, 0});
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addPrimitiveLayer(ObjectId comp, Primitive primitive, std::string name, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    AutoTransaction transaction(*this, "New 3D Shape");
    Layer layer = freshLayer(*this, *data, LayerKind::Primitive, std::move(name));
    setContent(layer, "geometry.shape", static_cast<std::int64_t>(primitive));
    // At 1920x1080 the side is 0.35 * 1080 = 378, the radius 189 and the tube radius 64 (64.26
    // rounded). All the sizes are set whichever primitive was asked for, so they stay in
    // proportion if the shape is changed later.
    const double side = std::round(0.35 * std::min(data->width, data->height));
    setContent(layer, "geometry.width", side);
    setContent(layer, "geometry.height", side);
    setContent(layer, "geometry.boxDepth", side);
    setContent(layer, "geometry.radius", std::round(0.5 * side));
    setContent(layer, "geometry.tubeRadius", std::round(0.17 * side));
    layer.threeD = true;
    layer.transform = placedTransform(Vec2{}, *data);
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addParticlesLayer(ObjectId comp, std::string name, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    AutoTransaction transaction(*this, "New Particles");
    Layer layer = freshLayer(*this, *data, LayerKind::Particles, std::move(name));
    setContent(layer, "particles.space.width", static_cast<double>(data->width));
    setContent(layer, "particles.space.height", static_cast<double>(data->height));
    // The depth reuses the width, so a 1920x1080 composition gets a space of 1920 x 1080 x 1920.
    setContent(layer, "particles.space.depth", static_cast<double>(data->width));
    layer.threeD = true;
    layer.transform = placedTransform(Vec2{}, *data);
    return insertLayer(comp, std::move(layer), index);
}

ObjectId Document::addModelLayer(ObjectId comp, std::string name, std::string modelPath, int index) {
    const CompData* data = project.comp(comp);
    if (!data) return {};
    AutoTransaction transaction(*this, "New 3D Model");
    Layer layer = freshLayer(*this, *data, LayerKind::Model, std::move(name));
    setContent(layer, "model.file", std::move(modelPath));
    setContent(layer, "model.size", std::round(0.5 * std::min(data->width, data->height)));
    // Set here instead of being left to insertLayer, so that both the model file and the material
    // are in place when setMaterialSlots runs.
    layer.material = defaultMaterial(LayerKind::Model);
    setMaterialSlots(layer);
    layer.transform = placedTransform(Vec2{}, *data);
    return insertLayer(comp, std::move(layer), index);
}

// The transaction opened here absorbs those of addTextLayer and mutateLayer, so all the captions
// form one undo step.
std::vector<ObjectId> Document::addCaptionLayers(ObjectId comp, const std::vector<Caption>& captions) {
    const CompData* data = project.comp(comp);
    if (!data || captions.empty()) return {};
    AutoTransaction transaction(*this, "Generate Captions");
    // Read once before the first insertion; the composition pointer is not used after the loop
    // starts changing the project.
    const double fontSize = textLayerSize(*data);
    // The last caption goes in first; each later one lands on top, so the
    // first caption ends on top.
    std::vector<ObjectId> made;
    for (auto it = captions.rbegin(); it != captions.rend(); ++it) {
        const Caption& caption = *it;
        // The layer's text is the caption in full; only the name is flattened and shortened.
        const ObjectId id = addTextLayer(comp, captionName(caption.text), caption.text, fontSize, 0);
        if (id == ObjectId{}) continue;
        mutateLayer(comp, id, [&caption](Layer& layer) {
            // Replaces the span placeNew chose but leaves `start` alone, which with automatic
            // duration is the playhead.
            layer.in = caption.start;
            layer.out = caption.end;
            layer.spokenWords.clear();
            // Word times are stored relative to the layer's start: with a start of 2 s, a word at
            // 3.5 s is kept as 1.5 s.
            for (const Time word : caption.wordTimes) layer.spokenWords.push_back(word - layer.start);
            return true;
        });
        // The loop runs backwards, so inserting at the front returns the ids in caption order.
        made.insert(made.begin(), id);
    }
    return made;
}

ObjectId Document::addVoiceoverLayer(ObjectId comp, ObjectId textLayer, std::string soundPath, double seconds,
                                     std::string name) {
    const Layer* text = project.layer(comp, textLayer);
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
    if (!text || !(seconds > 0)) return {};
    AutoTransaction transaction(*this, "Generate AI Voiceover");
    // The in point and index are copied now because the import and the insertion below change the
    // project, after which `text` may no longer be valid.
    const Time textIn = text->in;
    const std::int32_t textIndex = project.layerIndex(comp, textLayer);

    FootageData sound;
    sound.path = soundPath;
    sound.video = false;
    sound.rate = FrameRate{30, 1};
    sound.duration = fromSeconds(seconds);
    sound.audio = true;
    // With this flag addLayer takes the layer's length from the sound's duration; `audio` without
    // `video` gives it a levels property and keeps it a single layer.
    sound.audioOnly = true;
    sound.legalRange = true;
    sound.bitDepth = 8;
    const ObjectId item = importFootage(lastPathComponent(soundPath), std::move(sound));

    // Inserting at the text layer's own index puts the sound directly above it and moves the text
    // down by one.
    const ObjectId id = addLayer(comp, item, std::max(textIndex, 0));
    if (id == ObjectId{}) return {};
    // addLayer placed the sound at zero or at the playhead, so it is moved by the difference. For
    // text starting at 4 s, a sound at 0 moves by 4 s and one placed at a 6 s playhead by -2 s.
    if (const Layer* layer = project.layer(comp, id)) shiftLayerTime(comp, id, textIn - layer->in);
    // addLayer named the layer after the footage item, which carries the file name; the requested
    // name replaces it on the layer only.
    mutateLayer(comp, id, [&name](Layer& layer) {
        layer.name = name;
        return true;
    });
    return id;
}

}  // namespace oxle::core
