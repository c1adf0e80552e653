#include "core/eval/scene_eval.h"

#include "core/model/layer_kinds.h"
#include "core/model/retime.h"
#include "core/eval/layer_transform.h"
#include "core/eval/physics.h"
#include "core/eval/property_eval.h"
#include "core/eval/read_ahead.h"
#include "core/eval/renderer_settings.h"
#include "core/eval/scene_layer.h"
#include "core/eval/scene_readers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <tuple>
#include <variant>

namespace oxle::core {

namespace {

bool activeAt(const Layer& layer, Time frameTime) {
    return layer.visible && layer.in <= frameTime && frameTime < layer.out;
}

double vecLength(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double vecDot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 vecCross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

SceneLight sceneLight(const CompData& comp, const Layer& layer, Time te) {
    SceneLight light;
    light.id = layer.id;
    const Mat4 w = worldOf(comp, layer, te, 0, false);
    const auto& e = w.m;
    light.type =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(contentMenu(layer, "light.type", te).value_or(2), 0, 3));
    light.position = {e[3], e[7], e[11]};
    const Vec3 axis{e[2], e[6], e[10]};
    const double n = vecLength(axis);
    light.direction = n > 1e-12 ? Vec3{axis.x / n, axis.y / n, axis.z / n} : Vec3{0, 0, 1};
    light.color = contentAt<Color>(layer, "light.color", te);
    auto number = [&layer, te](std::string_view name, double fallback) {
        return contentNumber(layer, name, te, fallback);
    };
    light.intensity = std::max(number("light.intensity", 1), 0.0);
    light.size = std::max(number("light.size", 5), 0.0);
    light.coneAngle = number("light.coneAngle", 35);
    light.coneSoftness = std::clamp(number("light.coneSoftness", 0.3), 0.0, 1.0);
    light.range = std::max(number("light.range", 4000), 1.0);
    const auto shadows = contentValue(layer, "light.castShadows", te);
    light.castShadows = !(shadows && *shadows == Value{false});
    light.shadowSoftness = std::max(number("light.shadowSoftness", 1), 0.0);
    light.shadowStrength = std::clamp(number("light.shadowStrength", 0.6), 0.0, 1.0);
    light.hdri = contentAt<std::string>(layer, "light.hdri", te, "");
    light.environmentRotation = number("light.envRotation", 0);
    light.showBackground = contentAt<bool>(layer, "light.showBackground", te, false);
    return light;
}

// Consecutive 3D layers, drawn farthest first; layers lying in one plane
// share a depth, so they keep their layer order. Each is built in place in
// the frame's list (`index`); 2D null layers met meanwhile sit among them
// and go before them when the run ends.
struct RunLayer {
    std::size_t index = 0;
    double depth = 0;
};

// Puts the run's layers, which lie in layers[run.front().index, end) among
// the null layers met meanwhile, in drawing order.
void flushRun(std::vector<RunLayer>& run, std::vector<SceneLayer>& layers, std::size_t end) {
    if (run.empty()) return;
    struct Plane {
        Vec3 n;
        double d = 0;
        bool valid = false;
    };
    std::vector<Plane> planes(run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
        const Mat4& w = layers[run[i].index].world;
        const Vec3 o = w.map({0, 0, 0});
        const Vec3 n = vecCross(minus(w.map({1, 0, 0}), o), minus(w.map({0, 1, 0}), o));
        const double len = vecLength(n);
        if (!(len >= 1e-12)) continue;
        Plane& p = planes[i];
        p.n = {n.x / len, n.y / len, n.z / len};
        p.d = vecDot(p.n, o);
        p.valid = true;
        for (std::size_t j = 0; j < i; ++j) {
            const Plane& q = planes[j];
            if (q.valid && std::abs(vecDot(p.n, q.n)) >= 0.999999999 && std::abs(p.d - q.d) <= 0.001) {
                run[i].depth = run[j].depth;
                break;
            }
        }
    }
    const std::size_t first = run.front().index;
    std::vector<std::size_t> order;  // the new order of layers[first, end): the nulls, then the run
    order.reserve(end - first);
    for (std::size_t i = first, r = 0; i < end; ++i) {
        if (r < run.size() && run[r].index == i) {
            ++r;
        } else {
            order.push_back(i);
        }
    }
    std::stable_sort(run.begin(), run.end(), [](const RunLayer& a, const RunLayer& b) { return a.depth > b.depth; });
    for (const RunLayer& r : run) order.push_back(r.index);
    run.clear();
    bool moves = false;
    for (std::size_t k = 0; k < order.size(); ++k) moves = moves || order[k] != first + k;
    if (!moves) return;
    std::vector<SceneLayer> ordered;
    ordered.reserve(order.size());
    for (const std::size_t i : order) ordered.push_back(std::move(layers[i]));
    std::move(ordered.begin(), ordered.end(), layers.begin() + static_cast<std::ptrdiff_t>(first));
}

// Reading ahead. In a long composition the layers' records, their property
// lists and the names and keys these point to no longer fit in the caches,
// and what one layer's evaluation reads is spread over its record, its
// lists and the blocks those point to, in no order the processor could
// guess; evaluation would wait for memory at each of them. So while one
// layer is evaluated, the records a few layers on are asked for, in three
// steps: a layer's record, then the lists it points to, then the names and
// keys those point to, each step reading only what an earlier one fetched.
// Shorter compositions stay in the caches, where the hints would only cost
// time.

// A layer's record, all of which evaluation reads.
[[gnu::always_inline]] inline void fetchRecord(const Layer& layer) { readAhead(&layer, sizeof(Layer)); }

[[gnu::always_inline]] inline void fetchLists(const Layer& layer) {
    for (const std::vector<Property>* list : {&layer.transform, &layer.contents, &layer.material}) {
        readAhead(list->data(), list->size() * sizeof(Property));
    }
    readAhead(layer.effects.data(), layer.effects.size() * sizeof(EffectInstance));
}

[[gnu::always_inline]] inline void fetchNamesAndKeys(const Layer& layer) {
    for (const std::vector<Property>* list : {&layer.transform, &layer.contents, &layer.material}) {
        for (const Property& p : *list) {
            __builtin_prefetch(p.match.data());
            if (!p.keys.empty()) readAhead(p.keys.data(), p.keys.size() * sizeof(Keyframe));
        }
    }
    for (const EffectInstance& e : layer.effects) readAhead(e.params.data(), e.params.size() * sizeof(Property));
}

// The three steps, taken while layers[i] is evaluated (bottom first, so the
// layers below i come next).
[[gnu::always_inline]] inline void fetchAhead(const std::vector<Layer>& layers, std::size_t i) {
    if (i >= 6) fetchRecord(layers[i - 6]);
    if (i >= 4) fetchLists(layers[i - 4]);
    if (i >= 2) fetchNamesAndKeys(layers[i - 2]);
}

std::map<std::string, TemporalHook, std::less<>>& temporalHooks() {
    static std::map<std::string, TemporalHook, std::less<>> hooks;
    return hooks;
}

}  // namespace

SceneFrame evaluate(const Project& project, ObjectId compId, Time t) { return evaluate(project, compId, t, nullptr); }

SceneFrame evaluate(const Project& project, ObjectId compId, Time t, const SceneCamera* camera) {
    const ExpressionScope expressions(project);
    const physics::Scope simulation(project, compId);
    const CompData* comp = project.comp(compId);
    if (!comp) {
        SceneFrame frame;
        frame.time = t;
        return frame;
    }
    return evaluateUpTo(project, *comp, t, camera, ObjectId{});
}

SceneFrame evaluateSample(const Project& project, ObjectId compId, Time frameTime, Time sampleTime) {
    const ScopedThreadValue<Time> shutter(tShutterOffset, sampleTime - frameTime);
    return evaluate(project, compId, sampleTime, nullptr);
}

SceneFrame evaluateUpTo(const Project& project, const CompData& comp, Time t, const SceneCamera* camera,
                        ObjectId upTo) {
    SceneFrame frame;
    frame.time = t;
    frame.width = comp.width;
    frame.height = comp.height;
    frame.background = comp.background;
    frame.camera = camera ? *camera : sceneCamera(project, comp, t);
    frame.renderer = sceneRenderer(comp, t);

    const Time o = tShutterOffset;
    const auto mayDraw = [&](const Layer& layer) {
        return activeAt(layer, t - o) && (layer.kind == LayerKind::Null || isVisualLayer(layer.kind));
    };
    // One pass over the layers for the lights and for the room to make for
    // every layer that may draw, made once: scene layers are large, and
    // growing the list step by step would move each of them many times (and,
    // in a long composition, map fresh memory on every frame).
    std::size_t drawable = 0;
    for (std::size_t i = 0; i < comp.layers.size(); ++i) {
        if (i + kHeadsAhead < comp.layers.size()) readHeadAhead(comp.layers[i + kHeadsAhead]);
        const Layer& layer = comp.layers[i];
        if (mayDraw(layer)) ++drawable;
        if (layer.kind != LayerKind::Light || !activeAt(layer, t - o)) continue;
        Time te = t;
        if (o.ticks != 0) te = std::clamp(t, layer.in, std::max(layer.in, layer.out - Time{1}));
        frame.lights.push_back(sceneLight(comp, layer, te));
    }
    frame.layers.reserve(drawable);
    std::vector<RunLayer> run;
    const std::size_t count = comp.layers.size();
    const bool ahead = count >= kReadAheadLayers;
    for (std::size_t k = 0; k < count; ++k) {
        // Bottom layer first; the ones a few steps on are fetched meanwhile.
        const std::size_t i = count - 1 - k;
        if (ahead) fetchAhead(comp.layers, i);
        const Layer& layer = comp.layers[i];
        if (upTo.value != 0 && layer.id == upTo) break;
        if (!mayDraw(layer)) continue;
        // The next layer's place in the list, which is about to be written.
        if (ahead && frame.layers.size() + 1 < frame.layers.capacity()) {
            writeAhead(frame.layers.data() + frame.layers.size() + 1, sizeof(SceneLayer));
        }
        SceneLayer& s = frame.layers.emplace_back();
        fillSceneLayer(project, comp, layer, t, 0, frame.camera, s);
        const std::size_t at = frame.layers.size() - 1;
        if (!(s.opacity > 0) || s.kind == SceneKind::none || (camera && !layer.threeD)) {
            frame.layers.pop_back();
        } else if (layer.threeD) {
            const Vec3 centre = s.world.map({s.origin.x + s.size.x * 0.5, s.origin.y + s.size.y * 0.5, 0});
            run.push_back({at, vecLength(minus(centre, frame.camera.position))});
        } else if (s.kind != SceneKind::null || s.adjustment) {
            flushRun(run, frame.layers, at);
        }
    }
    flushRun(run, frame.layers, frame.layers.size());
    return frame;
}

void setTemporalHook(std::string key, TemporalHook hook) { temporalHooks()[std::move(key)] = std::move(hook); }

const TemporalHook* temporalHookFor(std::string_view effectId) {
    for (const auto& [key, hook] : temporalHooks()) {
        if (hook && effectId.starts_with(key)) return &hook;
    }
    return nullptr;
}

std::pair<std::int64_t, std::int64_t> clipFrames(const Layer& layer, const FootageData& footage) {
    const std::int64_t last = footage.frameCount() - 1;
    if (!(layer.sourceIn < layer.sourceOut)) return {0, last};
    const double fps = footage.rate.den > 0 ? static_cast<double>(footage.rate.num) / footage.rate.den : 0.0;
    const double ticks = static_cast<double>(kTicksPerSecond);
    const double firstFrame = std::floor(static_cast<double>(layer.sourceIn.ticks) / ticks * fps + 1e-6);
    const std::int64_t first = static_cast<std::int64_t>(std::clamp(firstFrame, 0.0, static_cast<double>(last)));
    const double end = std::ceil(static_cast<double>(layer.sourceOut.ticks) / ticks * fps - 1e-6);
    if (static_cast<double>(first) >= end) return {first, first};
    return {first, static_cast<std::int64_t>(std::min(static_cast<double>(last), end - 1))};
}

std::vector<UpcomingVideo> upcomingVideos(const Project& project, ObjectId compId, Time from, Time to) {
    std::vector<UpcomingVideo> videos;
    const CompData* comp = project.comp(compId);
    if (!comp) return videos;
    for (const Layer& layer : comp->layers) {
        if (layer.kind != LayerKind::Footage || !layer.visible || layer.streams == StreamsSound) continue;
        if (!(from < layer.in && layer.in <= to)) continue;
        const FootageData* footage = project.footage(layer.source);
        if (!footage || !footage->video || footage->audioOnly) continue;
        UpcomingVideo v;
        v.layer = layer.id;
        v.path = footage->path;
        v.proxyPath = footage->proxy;
        const double fps = footage->rate.den > 0 ? static_cast<double>(footage->rate.num) / footage->rate.den : 0.0;
        const double start = std::floor(sourceSecondsAt(project, layer, layer.in) * fps + 1e-6);
        const double last = static_cast<double>(footage->frameCount() - 1);
        v.startFrame = static_cast<std::int64_t>(std::isnan(start) ? 0.0 : std::clamp(start, 0.0, last));
        std::tie(v.clipFirst, v.clipLast) = clipFrames(layer, *footage);
        videos.push_back(std::move(v));
    }
    return videos;
}

}  // namespace oxle::core
