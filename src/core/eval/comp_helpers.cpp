/*
 * Answers questions about layers, footage and nested compositions by reading the project and
 * changing nothing. The sound and picture questions share one recursive walk, compHolds, which
 * takes the per-layer test as a callable and stops at the first hit. compUses walks nesting with
 * its own stack instead, because it has no depth limit and must notice loops. Fades and gain work
 * in seconds measured from the layer's in point, and the frame functions turn footage time into a
 * frame index that stays within the footage.
 */
#include "core/eval/comp_helpers.h"

#include "core/model/keyframes.h"
#include "core/eval/layer_size.h"
#include "core/model/path_helpers.h"
#include "core/eval/text_hooks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace oxle::core {

namespace {

// Compositions nested deeper than this below the one asked about are not examined.
constexpr std::int32_t kMaxNesting = 16;

// Null both for an unknown id and for an item that is not a composition, so callers need a single
// test.
const CompData* compOf(const Project& project, ObjectId id) {
    const Item* item = project.item(id);
    return item ? std::get_if<CompData>(&item->data) : nullptr;
}

// Footage that cannot be found gives false, so a layer whose source is gone still counts as having
// a picture.
bool audioOnlyFootage(const Project& project, ObjectId id) {
    const FootageData* f = project.footage(id);
    return f && f->audioOnly;
}

// For each composition found empty, the shallowest depth it was examined
// at. Deeper looks see a subset of what a shallower one saw, so they can
// answer false at once; this keeps walks of compositions that nest each
// other many times (or in a loop) linear in the number of layers.
using EmptyAt = std::unordered_map<ObjectId, std::int32_t>;

// The test receives a layer and a function that looks into a nested composition one level deeper.
// A hit ends the walk at once, so just the compositions without one are remembered in `empty`,
// which must be used with the same test throughout.
template <typename LayerTest>
bool compHolds(const Project& project, ObjectId id, std::int32_t depth, EmptyAt& empty, const LayerTest& test) {
    if (depth > kMaxNesting) return false;
    // A shallower visit than the recorded one must walk again, since it reaches further down
    // before the depth limit cuts it off.
    if (const auto seen = empty.find(id); seen != empty.end() && depth >= seen->second) return false;
    const CompData* comp = compOf(project, id);
    if (!comp) return false;
    for (const Layer& layer : comp->layers) {
        if (test(layer, [&](ObjectId nested) { return compHolds(project, nested, depth + 1, empty, test); }))
            return true;
    }
    // Recorded after the layers are done. A composition that contains itself therefore descends to
    // depth 16, is cut at 17, and is then noted at 16, 15 and so on back up, which makes its
    // further layers pointing to itself cheap.
    auto [it, added] = empty.try_emplace(id, depth);
    if (!added) it->second = std::min(it->second, depth);
    return false;
}

// The fade shape: linear for a curve of 0, otherwise an ease whose handles
// sit below the diagonal for positive curves and above it for negative ones.
double fadeShape(double x, double curve) {
    // NaN becomes linear, while an infinite curve is kept and clamped to 1 or -1 below.
    if (!std::isfinite(curve)) curve = std::isnan(curve) ? 0 : curve;
    // A curve of 1 gives h = 1/3 and handles (1/3, 0) and (2/3, 1/3); a curve of -1 gives (1/3,
    // 2/3) and (2/3, 1).
    const double h = std::clamp(curve, -1.0, 1.0) / 3;
    if (h == 0) return x;
    return easeAt({1.0 / 3.0, 1.0 / 3.0 - h}, {2.0 / 3.0, 2.0 / 3.0 - h}, x);
}

// A fade length that is NaN counts as no fade.
double fadeLength(double seconds) { return std::isnan(seconds) ? 0 : seconds; }

std::string withSlashes(std::string_view path) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace

std::int64_t FootageData::frameCount() const {
    if (!video) return 1;
    // Rounded rather than cut, so a duration slightly short of 300 frames still counts 300.
    const double n = std::round(toSeconds(duration) * framesPerSecond(rate));
    // Compared in double so that NaN and huge products never reach a conversion.
    if (!(n > 1)) return 1;
    // Just below the largest 64-bit integer, about 9.22e18, so the conversion cannot overflow.
    constexpr double kLimit = 9.0e18;
    return n < kLimit ? static_cast<std::int64_t>(n) : static_cast<std::int64_t>(kLimit);
}

std::int64_t FootageData::frameAt(Time t) const {
    if (!video) return 0;
    // The small bias keeps a time exactly on a frame from landing on the one before.
    const double f = std::floor(toSeconds(t) * framesPerSecond(rate) + 0.000001);
    const std::int64_t last = frameCount() - 1;
    // Times before the start, and NaN, show the first frame; times past the end hold the last one.
    // Both tests come before the conversion, which therefore sees a value within range.
    if (!(f > 0)) return 0;
    if (f >= static_cast<double>(last)) return last;
    return static_cast<std::int64_t>(f);
}

std::uint8_t layerType(const Project& project, const Layer& layer) {
    // Tested before the kind, so a composition or video set to sound only is labelled as sound.
    if (layer.streams == StreamsSound) return 2;
    switch (layer.kind) {
        case LayerKind::Footage: {
            const FootageData* f = project.footage(layer.source);
            if (f && f->audioOnly) return 2;
            if (f && f->video) return 0;
            // Footage that cannot be found also lands here and is labelled as a still.
            return 1;
        }
        case LayerKind::Comp: return 3;
        case LayerKind::Solid: return layer.adjustment ? 5 : 4;
        case LayerKind::Null: return 6;
        case LayerKind::Rectangle:
        case LayerKind::Ellipse:
        case LayerKind::Shape:
        case LayerKind::Star: return 7;
        case LayerKind::Text: return 8;
        case LayerKind::Camera: return 9;
        case LayerKind::Light: return 10;
        case LayerKind::Model: return 11;
        case LayerKind::Primitive: return 12;
        case LayerKind::Particles: return 13;
        case LayerKind::Polyline3d: return 14;
    }
    return 1;
}

bool compHasSound(const Project& project, ObjectId comp, std::int32_t depth) {
    EmptyAt empty;
    // Layers set to picture only are skipped together with all that is nested in them.
    return compHolds(project, comp, depth, empty, [&](const Layer& layer, const auto& nestedHolds) {
        if (layer.streams == StreamsPicture) return false;
        if (layer.kind == LayerKind::Comp && nestedHolds(layer.source)) return true;
        const FootageData* f = project.footage(layer.source);
        return f && f->audio;
    });
}

bool compHasPicture(const Project& project, ObjectId comp, std::int32_t depth) {
    EmptyAt empty;
    return compHolds(project, comp, depth, empty, [&](const Layer& layer, const auto& nestedHolds) {
        if (layer.streams == StreamsSound) return false;
        switch (layer.kind) {
            case LayerKind::Footage: return !audioOnlyFootage(project, layer.source);
            case LayerKind::Camera:
            case LayerKind::Light:
            case LayerKind::Null: return false;
            case LayerKind::Comp: return static_cast<bool>(nestedHolds(layer.source));
            // The remaining kinds count as visible by kind alone; opacity, size and time are not
            // considered.
            default: return true;
        }
    });
}

bool layerHasSound(const Project& project, const Layer& layer) {
    if (layer.streams == StreamsPicture) return false;
    if (layer.kind == LayerKind::Comp) return compHasSound(project, layer.source);
    const FootageData* footage = project.footage(layer.source);
    return footage && footage->audio;
}

double fadeAt(const LayerFade& fade, Time in, Time out, Time t, bool squared) {
    const double inLength = fadeLength(fade.inLength);
    const double outLength = fadeLength(fade.outLength);
    // With no fade set the factor is 1 even outside the in and out points.
    if (!(inLength > 0) && !(outLength > 0)) return 1;
    // An out point before the in point gives a span of 0, which leaves no room for either fade.
    const double span = std::max(toSeconds(out) - toSeconds(in), 0.0);
    const double local = toSeconds(t) - toSeconds(in);
    const double fadeIn = inLength < 0 ? 0 : std::min(span, inLength);
    const double fadeOut = outLength < 0 ? 0 : std::min(span - fadeIn, outLength);
    double f = 1;
    if (fadeIn > 0 && local < fadeIn) f = fadeShape(std::clamp(local / fadeIn, 0.0, 1.0), fade.inCurve);
    if (fadeOut > 0 && local > span - fadeOut) {
        const double y = std::clamp((local - (span - fadeOut)) / fadeOut, 0.0, 1.0);
        f *= 1 - fadeShape(y, fade.outCurve);
    }
    const double g = squared ? f * f : f;
    // Clamps to 0..1 and turns NaN into 0, because a comparison with NaN is false.
    return g > 0 ? (g < 1 ? g : 1) : 0;
}

double soundGainAt(const Layer& layer, Time t) {
    // A layer without the property plays at 0 dB, a gain of 1.
    double level = 0;
    if (const Property* p = layer.contentsProperty("audio.levels")) {
        const Value v = p->valueAt(t);
        if (const auto* d = std::get_if<double>(&v)) level = *d;
    }
    constexpr double kSilence = -96;
    // NaN is treated as silence rather than passed on to the mixer.
    if (!(level > kSilence)) return 0;
    // A level of -20 dB gives 0.1; halfway through a linear fade the squared factor is 0.25, so
    // the gain is 0.025.
    return std::pow(10.0, level / 20) * fadeAt(layer.soundFade, layer.in, layer.out, t, true);
}

ObjectId footageItemOf(const Project& project, std::string_view path) {
    const std::string wanted = withSlashes(path);
    for (const Item& item : project.items) {
        const auto* f = std::get_if<FootageData>(&item.data);
        // Skipping empty paths means that an empty query finds nothing. Among items with the same
        // path the first in project order wins.
        if (!f || f->path.empty()) continue;
        if (withSlashes(f->path) == wanted) return item.id;
    }
    return {};
}

bool compUses(const Project& project, ObjectId comp, ObjectId other) {
    if (comp == other) return true;
    // Depth-first over nested compositions with an explicit stack, so deep
    // nesting cannot exhaust the call stack. A composition reached again
    // while it is still being walked closes a loop: that counts as using.
    struct Frame {
        ObjectId id;
        const CompData* data;
        std::size_t next = 0;
    };
    const CompData* root = compOf(project, comp);
    if (!root) return false;
    std::vector<Frame> stack{{comp, root}};
    std::unordered_set<ObjectId> onPath{comp};
    std::unordered_set<ObjectId> done;
    while (!stack.empty()) {
        Frame& top = stack.back();
        // All layers are done: the composition leaves the current path but stays in `done`, so
        // meeting it again elsewhere is neither a loop nor a reason to walk it twice.
        if (top.next >= top.data->layers.size()) {
            onPath.erase(top.id);
            done.insert(top.id);
            stack.pop_back();
            continue;
        }
        // The index advances before the nested composition is pushed, so the walk resumes at the
        // following layer. `top` must not be used after the push, which may move the frames.
        const Layer& layer = top.data->layers[top.next++];
        if (layer.kind != LayerKind::Comp) continue;
        const ObjectId source = layer.source;
        // If A contains B and B contains A, asking whether A uses an unrelated C still gives true.
        if (source == other || onPath.contains(source)) return true;
        if (done.contains(source)) continue;
        const CompData* nested = compOf(project, source);
        if (!nested) continue;
        onPath.insert(source);
        stack.push_back({source, nested});
    }
    return false;
}

Vec2 layerOrigin(const Project& project, const Layer& layer, Time t) {
    switch (layer.kind) {
        case LayerKind::Footage:
        case LayerKind::Comp:
        case LayerKind::Camera:
        case LayerKind::Light: return {};
        case LayerKind::Shape:
        case LayerKind::Polyline3d: {
            const PathBounds b = pathBounds(layerPath(layer, t));
            return b.empty ? Vec2{} : b.min;
        }
        case LayerKind::Text: {
            const Vec2 size = layerSize(project, layer, t);
            const std::int64_t align = textStyleAt(layer, t).align;
            // For a size of 200 by 50, align 0 starts at x = 0, align 2 at -200 and other values
            // at -100; y is -25 in all three cases.
            const double x = align == 0 ? 0 : (align == 2 ? -size.x : -size.x / 2);
            return {x, -size.y / 2};
        }
        default: {
            // The other kinds are centred on their own origin: a size of 100 by 60 starts at (-50,
            // -30).
            const Vec2 size = layerSize(project, layer, t);
            return {-size.x / 2, -size.y / 2};
        }
    }
}

bool hasMattePicture(const Project& project, const Layer& layer) {
    if (layer.kind == LayerKind::Null || layer.kind == LayerKind::Camera || layer.kind == LayerKind::Light)
        return false;
    if (layer.streams == StreamsSound) return false;
    // Other kinds, nested compositions included, count without a look at what they hold.
    if (layer.kind != LayerKind::Footage) return true;
    return !audioOnlyFootage(project, layer.source);
}

}  // namespace oxle::core
