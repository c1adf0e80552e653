// The natives through which the expression runtime reads the project being
// evaluated. Each works on the innermost frame of the thread's engine and
// does nothing outside an evaluation.
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/layer_size.h"
#include "core/eval/layer_transform.h"
#include "core/eval/property_eval.h"
#include "core/eval/scope_memo.h"
#include "expr/convert.h"
#include "expr/engine_state.h"
#include "expr/random.h"
#include "expr/ref_key.h"
#include "expr/saturate.h"

#include <cmath>
#include <string>
#include <utility>

namespace oxle::expr {

namespace {

using core::ObjectId;
using core::Project;
using core::Property;

// The messages below are thrown as js::ScriptError by get, vel, the two key readers, layerInfo,
// compInfo, toComp and sourceRect. The other lookups (has, numKeys, layer, comp, effect,
// effectParam) answer a miss with false, 0 or empty text, so a script can test for it.
constexpr const char* kNoProperty = "Property doesn't exist";
constexpr const char* kReferencedError = "Error in a referenced expression";
// Also covers a property that isn't found, since key() folds both failures into one missing index.
constexpr const char* kBadKeyIndex = "Invalid key index";
constexpr const char* kNoLayer = "Layer doesn't exist";
constexpr const char* kNoComp = "Comp doesn't exist";
constexpr const char* kNeedPoint = "toComp / fromComp need a point [x, y]";

// A text argument: its string conversion up to the first NUL character.
std::string argText(const js::Call& c, unsigned i) {
    std::string s = c.text(i);
    // A std::string may hold NUL characters, so the cut has to be made by hand. A key with a NUL
    // in it therefore comes back shorter and can't equal frameKey.
    if (std::size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

ObjectId argId(const js::Call& c, unsigned i) { return ObjectId{idFromNumber(c.number(i))}; }

// Ids cross into script as doubles, which are exact for whole numbers up to 2^53.
js::Value id(ObjectId v) { return js::Value::number(static_cast<double>(v.value)); }

// JavaScript's truthiness.
bool truthy(const js::Value& v) {
    if (v.isBoolean()) return v.asBoolean();
    // NaN compares unequal to 0, so without the second test it would count as true.
    if (v.isNumber()) return v.asNumber() != 0 && !std::isnan(v.asNumber());
    if (v.isString()) return !v.toText().empty();
    return v.isObject();
}

// A counted index from 1 into a list of n, or nothing.
std::optional<std::size_t> countedIndex(double v, std::size_t n) {
    const std::int64_t i = truncToInt64(v);
    // The test for i < 1 has to come before the subtraction below, where 0 - 1 would turn into the
    // largest size_t. With n = 3, the indices 1 to 3 give 0 to 2, while 0 and 4 give nothing; an
    // empty list gives nothing for any index.
    if (i < 1 || static_cast<std::uint64_t>(i) > n) return std::nullopt;
    return static_cast<std::size_t>(i - 1);
}

double seconds(core::Time t) { return core::toSeconds(t); }

// Layers this thread found by name, with 0 for a name no layer has: in a
// rig whose every layer reads one control layer by name, the composition is
// walked once a frame, not once a layer.
struct NameAsked {
    // Compared by address and not by id, so two copies of one composition are separate questions,
    // and an entry means something only while the composition stays at that address.
    const core::CompData* comp = nullptr;
    std::string name;
    bool operator==(const NameAsked&) const = default;
};
// One memo per thread, so lookups need no lock, and a thread doesn't see the names another has
// found.
thread_local core::ScopeMemo<NameAsked, ObjectId> tNamedLayers;

// The first layer from the top with exactly the name; 0 when none has it.
ObjectId layerNamed(const core::CompData& comp, const std::string& name) {
    return tNamedLayers(NameAsked{&comp, name}, [&comp, &name] {
        for (const core::Layer& l : comp.layers) {
            if (l.name == name) return l.id;
        }
        return ObjectId{};
    });
}

// The reference is owned, but property points into the project and is valid only while the project
// lives unchanged.
struct Resolved {
    core::PropertyRef ref;
    const Property* property = nullptr;
};

// Malformed text and a reference to nothing both give an empty result, so a caller can't tell them
// apart.
std::optional<Resolved> resolveText(const Project& project, const std::string& text) {
    std::optional<core::PropertyRef> ref = parseRef(text);
    if (!ref) return std::nullopt;
    const Property* p = core::resolve(project, *ref);
    if (!p) return std::nullopt;
    return Resolved{std::move(*ref), p};
}

// An enabled expression with empty text counts as none, so get and vel read the keyframes without
// starting a nested run.
bool expressionActive(const Property& p) { return p.expressionEnabled && !p.expression.empty(); }

// Holds nothing but the engine reference. What changes during an evaluation (generator state,
// posterize rate, kept key text) lives in the Frame passed to the methods, so copies of this
// object are interchangeable.
class Natives {
public:
    explicit Natives(Engine& engine) : e_(engine) {}

    bool addAll() {
        // In this order: the runtime sees them as globals.
        return add("__time", 0, &Natives::time) && add("__ref", 0, &Natives::ref) &&
               add("__compId", 0, &Natives::compId) && add("__layerId", 0, &Natives::layerId) &&
               add("__get", 2, &Natives::get) && add("__vel", 2, &Natives::vel) && add("__has", 1, &Natives::has) &&
               add("__numKeys", 1, &Natives::numKeys) && add("__keyTime", 2, &Natives::keyTime) &&
               add("__keyValue", 2, &Natives::keyValue) && add("__layer", 2, &Natives::layer) &&
               add("__layerInfo", 2, &Natives::layerInfo) && add("__comp", 1, &Natives::comp) &&
               add("__compInfo", 1, &Natives::compInfo) && add("__effect", 3, &Natives::effect) &&
               add("__effectParam", 4, &Natives::effectParam) && add("__random", 0, &Natives::random) &&
               add("__seedRandom", 2, &Natives::seedRandom) && add("__seed", 0, &Natives::seed) &&
               add("__noise", 3, &Natives::noise3) && add("__posterize", 1, &Natives::posterize) &&
               add("__toComp", 5, &Natives::toComp) && add("__sourceRect", 3, &Natives::sourceRect);
    }

private:
    using Body = void (Natives::*)(js::Call&, Frame&);

    bool add(const char* name, unsigned arity, Body body) {
        Engine& engine = e_;
        // The closure keeps its own copy, because the Natives made in addNatives is a temporary
        // that is gone by the time a script calls. The lambda is mutable since body points to a
        // non-const method. The engine is held by reference, so it must stay in place as long as
        // its realm can call in.
        Natives self = *this;
        return e_.realm.addNative(name, arity, [&engine, self, body](js::Call& c) mutable {
            // Looked up at each call and not at registration, so during a nested run started by
            // get or vel the same global serves the nested frame.
            Frame* f = engine.top();
            if (f) (self.*body)(c, *f);
        });
    }

    void time(js::Call& c, Frame& f) {
        const double t = seconds(f.time);
        const double p = f.posterize;
        // At 8 steps a second, 0.3 s gives floor(2.4) / 8 = 0.25. The 1e-9 lets a product that
        // rounding left at 2.9999999999 count as step 3; without it that moment would show the
        // step before. A rate of 0 means no stepping.
        c.setResult(p > 0 ? std::floor(p * t + 1e-9) / p : t);
    }
    // The key as one JavaScript string for as long as the slot evaluates the
    // same reference (made afresh, with its failure, when it can't be kept).
    void ref(js::Call& c, Frame& f) {
        if (f.keyText.isUndefined()) f.keyText = e_.realm.text(frameKey(f));
        if (f.keyText.isUndefined()) return c.setResult(std::string_view(frameKey(f)));
        c.setResult(f.keyText);
    }
    void compId(js::Call& c, Frame& f) { c.setResult(id(f.ref.comp)); }
    void layerId(js::Call& c, Frame& f) { c.setResult(id(f.ref.layer)); }

    // Whether the reference argument is the frame's own key as __ref gave
    // it, which reads back as exactly the key: then it names the frame's
    // property, and nothing needs parsing or resolving.
    static bool ownKey(const js::Call& c, const Frame& f) { return f.keyRoundTrips && c.argIs(0, f.keyText); }

    void get(js::Call& c, Frame& f) {
        // A property asking for itself gets its keyframed value, without its expression and
        // without withModifiers. Evaluating the expression here would have it ask for itself
        // again.
        if (ownKey(c, f)) return returnValue(c, f.property->valueAt(core::fromSeconds(c.number(1))));
        const std::string text = argText(c, 0);
        const core::Time t = core::fromSeconds(c.number(1));
        const Project& project = *f.project;
        std::optional<Resolved> r = resolveText(project, text);
        if (!r) throw js::ScriptError(kNoProperty);
        const Property& p = *r->property;
        // Key text that a script put together itself isn't the value __ref gave, so it misses
        // ownKey and is recognised here by comparison, with the same result.
        if (text == frameKey(f)) return returnValue(c, p.valueAt(t));
        if (!expressionActive(p)) return returnValue(c, core::withModifiers(project, r->ref, p, t, p.valueAt(t)));
        // Another property's expression is evaluated at the requested time t, not at this frame's
        // time.
        Result nested = e_.run(project, r->ref, t);
        if (!nested.value) throw js::ScriptError(nested.error.empty() ? kReferencedError : nested.error);
        // Modifiers go on top of the expression's result, just as they go on top of the plain
        // value when no expression is active.
        returnValue(c, core::withModifiers(project, r->ref, p, t, std::move(*nested.value)));
    }

    void vel(js::Call& c, Frame& f) {
        if (ownKey(c, f)) {
            std::optional<core::Value> v = f.property->velocityAt(core::fromSeconds(c.number(1)));
            return v ? returnValue(c, *v) : c.setResult(0.0);
        }
        const std::string text = argText(c, 0);
        const double t = c.number(1);
        const Project& project = *f.project;
        std::optional<Resolved> r = resolveText(project, text);
        if (!r) throw js::ScriptError(kNoProperty);
        const Property& p = *r->property;
        std::optional<core::Value> v;
        // The frame's own property is kept out of this branch, as in get, and uses the velocity of
        // its keyframes.
        if (text != frameKey(f) && expressionActive(p)) {
            // The expression's own rate of change: a line through its values
            // half a frame either side.
            const double d = 0.5 / frameFps(f);
            // At 25 frames a second d is 0.02, so the two runs lie one frame, 0.04 s, apart.
            // Values of 10 and 14 then give 4 / 0.04 = 100 units a second. The frame rate is that
            // of the asking frame.
            Result before = e_.run(project, r->ref, core::fromSeconds(t - d));
            Result after = e_.run(project, r->ref, core::fromSeconds(t + d));
            // Both samples are needed for a line. Unlike in get, the nested run's own message is
            // not passed on.
            if (!before.value || !after.value) throw js::ScriptError(kReferencedError);
            // Works on a copy, so the project stays untouched. Its expression and keyframes are
            // replaced by the two samples, while the rest of what p holds still applies to
            // velocityAt.
            Property line = p;
            line.expression.clear();
            line.keys.assign(2, core::Keyframe{});
            line.keys[0].v = std::move(*before.value);
            // The first key keeps Keyframe's default time and the second lies 2d on, so the middle
            // of the line is asked for as d and not as t.
            line.keys[1].t = core::fromSeconds(2 * d);
            line.keys[1].v = std::move(*after.value);
            v = line.velocityAt(core::fromSeconds(d));
        } else {
            v = p.velocityAt(core::fromSeconds(t));
        }
        if (v) return returnValue(c, *v);
        c.setResult(0.0);
    }

    void has(js::Call& c, Frame& f) {
        c.setResult(js::Value::boolean(resolveText(*f.project, argText(c, 0)).has_value()));
    }

    void numKeys(js::Call& c, Frame& f) {
        std::optional<Resolved> r = resolveText(*f.project, argText(c, 0));
        c.setResult(r ? static_cast<double>(r->property->keys.size()) : 0.0);
    }

    // The reference returned points into the project's own key list, not into the local r, so it
    // is still good after this method returns.
    const core::Keyframe& key(js::Call& c, Frame& f) {
        const std::string text = argText(c, 0);
        const double i = c.number(1);
        std::optional<Resolved> r = resolveText(*f.project, text);
        std::optional<std::size_t> at = r ? countedIndex(i, r->property->keys.size()) : std::nullopt;
        if (!at) throw js::ScriptError(kBadKeyIndex);
        return r->property->keys[*at];
    }
    void keyTime(js::Call& c, Frame& f) { c.setResult(seconds(key(c, f).t)); }
    void keyValue(js::Call& c, Frame& f) { returnValue(c, key(c, f).v); }

    void layer(js::Call& c, Frame& f) {
        const ObjectId compId = argId(c, 0);
        const js::Value which = c.arg(1);
        const core::CompData* comp = f.project->comp(compId);
        if (!comp) return c.setResult(0.0);
        // The argument's type decides the lookup: the number 2 is the second layer from the top,
        // while the text "2" is looked up as a name.
        if (which.isNumber()) {
            std::optional<std::size_t> at = countedIndex(which.asNumber(), comp->layers.size());
            return c.setResult(at ? id(comp->layers[*at].id) : js::Value::number(0));
        }
        const ObjectId found = layerNamed(*comp, argText(c, 1));
        if (found.value != 0) return c.setResult(id(found));
        c.setResult(0.0);
    }

    // The layer named by the first two arguments (composition and layer ids).
    const core::Layer& existingLayer(js::Call& c, Frame& f, ObjectId& compId) {
        // Handed back because layerInfo needs the composition again for layerIndex; sourceRect
        // leaves it unread.
        compId = argId(c, 0);
        const ObjectId layerId = argId(c, 1);
        const core::Layer* l = f.project->layer(compId, layerId);
        if (!l) throw js::ScriptError(kNoLayer);
        return *l;
    }

    void layerInfo(js::Call& c, Frame& f) {
        ObjectId compId;
        const core::Layer& l = existingLayer(c, f, compId);
        const Project& project = *f.project;
        core::Vec2 size;
        {
            core::ExpressionScope scope(project);
            // Measured at the frame's time even when posterize has set a rate; sourceRect takes
            // its time from the script instead.
            size = core::layerSize(project, l, f.time);
        }
        js::Value o = e_.realm.object();
        o.set("name", e_.realm.text(l.name));
        // Scripts count layers from 1, so this index passed to __layer finds the same layer again.
        o.set("index", js::Value::number(static_cast<double>(project.layerIndex(compId, l.id)) + 1));
        o.set("inPoint", js::Value::number(seconds(l.in)));
        o.set("outPoint", js::Value::number(seconds(l.out)));
        o.set("startTime", js::Value::number(seconds(l.start)));
        o.set("width", js::Value::number(size.x));
        o.set("height", js::Value::number(size.y));
        o.set("parent", id(l.parent));
        o.set("enabled", js::Value::boolean(l.visible));
        c.setResult(o);
    }

    void comp(js::Call& c, Frame& f) {
        // Goes by the number of arguments passed, so an argument that is present but undefined
        // goes on to the name search.
        if (c.count() == 0) return c.setResult(id(f.ref.comp));
        const std::string name = argText(c, 0);
        // With duplicate names the first composition wins; an item of another kind with the same
        // name is passed over.
        for (const core::Item& item : f.project->items)
            if (std::holds_alternative<core::CompData>(item.data) && item.name == name) return c.setResult(id(item.id));
        c.setResult(0.0);
    }

    void compInfo(js::Call& c, Frame& f) {
        const core::Item* item = f.project->item(argId(c, 0));
        // An id that belongs to another kind of item ends in the same error as an unknown id.
        const core::CompData* comp = item ? std::get_if<core::CompData>(&item->data) : nullptr;
        if (!comp) throw js::ScriptError(kNoComp);
        // Both parts become doubles before the division: 30000 / 1001 gives about 29.97, and so a
        // frameDuration of about 0.03337.
        const double rate = static_cast<double>(comp->frameRate.num) / static_cast<double>(comp->frameRate.den);
        const core::Color& bg = comp->background;
        const double bgColor[] = {bg.r, bg.g, bg.b, bg.a};
        js::Value o = e_.realm.object();
        o.set("name", e_.realm.text(item->name));
        o.set("width", js::Value::number(comp->width));
        o.set("height", js::Value::number(comp->height));
        o.set("duration", js::Value::number(seconds(comp->duration)));
        o.set("frameDuration", js::Value::number(1 / rate));
        o.set("numLayers", js::Value::number(static_cast<double>(comp->layers.size())));
        o.set("bgColor", e_.realm.array(std::span<const double>(bgColor)));
        c.setResult(o);
    }

    void effect(js::Call& c, Frame& f) {
        const core::Layer* l = f.project->layer(argId(c, 0), argId(c, 1));
        const js::Value which = c.arg(2);
        if (!l) return c.setResult(0.0);
        if (which.isNumber()) {
            std::optional<std::size_t> at = countedIndex(which.asNumber(), l->effects.size());
            return c.setResult(at ? id(l->effects[*at].id) : js::Value::number(0));
        }
        const std::string name = argText(c, 2);
        // Either name will do, and the first effect matching in either way wins, so an earlier
        // match on fx.effect beats a later match on the display name.
        for (const core::EffectInstance& fx : l->effects)
            if (core::effectDisplayName(fx) == name || fx.effect == name) return c.setResult(id(fx.id));
        c.setResult(0.0);
    }

    // Answers with the parameter's match name, the last part of a key text, whichever way the
    // parameter was asked for. Empty text stands for a missing layer, effect or parameter.
    void effectParam(js::Call& c, Frame& f) {
        const core::Layer* l = f.project->layer(argId(c, 0), argId(c, 1));
        const ObjectId effectId = argId(c, 2);
        const js::Value which = c.arg(3);
        const core::EffectInstance* fx = l ? l->effect(effectId) : nullptr;
        if (!fx) return c.setResult(std::string_view());
        if (which.isNumber()) {
            std::optional<std::size_t> at = countedIndex(which.asNumber(), fx->params.size());
            return c.setResult(at ? std::string_view(fx->params[*at].match) : std::string_view());
        }
        const std::string name = argText(c, 3);
        for (const Property& p : fx->params)
            if (p.name == name || p.match == name) return c.setResult(std::string_view(p.match));
        c.setResult(std::string_view());
    }

    void random(js::Call& c, Frame& f) {
        // Comes before the draw so that the generator has its seeds; nextRandom then advances
        // f.rng in place, and repeated calls in one evaluation walk along one series.
        seedFrame(f);
        c.setResult(nextRandom(f.rng));
    }

    void seedRandom(js::Call& c, Frame& f) {
        const double s = c.number(0);
        const bool timeless = truthy(c.arg(1));
        // Nothing of the current generator state goes in, so calling again with the same arguments
        // restarts the same series. The frame number is rounded because time times rate may land
        // just below a whole number.
        const Seeds seeds = reseeded(frameHash(f), s, timeless, roundToInt64(seconds(f.time) * frameFps(f)));
        f.rng = seeds.rng;
        f.seed = seeds.seed;
        // Set together with the generator and the seed, since random and seed both call seedFrame
        // before they use them.
        f.seeded = true;
    }

    void seed(js::Call& c, Frame& f) {
        seedFrame(f);
        c.setResult(f.seed);
    }

    void noise3(js::Call& c, Frame&) { c.setResult(noise(c.number(0), c.number(1), c.number(2))); }

    void posterize(js::Call& c, Frame& f) {
        const double rate = c.number(0);
        // Zero, negative and NaN rates fail the comparison and are stored as 0, which makes time()
        // return the plain time again.
        f.posterize = rate > 0 ? rate : 0;
    }

    // Serves both directions: the fifth argument chooses the inverted matrix, which takes a point
    // of the composition back into the layer.
    void toComp(js::Call& c, Frame& f) {
        const ObjectId compId = argId(c, 0);
        const ObjectId layerId = argId(c, 1);
        std::optional<std::vector<double>> p = numbers(c.arg(2));
        if (!p || p->size() < 2) throw js::ScriptError(kNeedPoint);
        const core::Time t = core::fromSeconds(c.number(3));
        const bool inverse = truthy(c.arg(4));
        core::Mat4 m = core::layerWorld(*f.project, compId, layerId, t);
        if (inverse) m = m.inverted();
        // A 2D point lies at z = 0, and numbers after the third are ignored.
        const double x = (*p)[0], y = (*p)[1], z = p->size() > 2 ? (*p)[2] : 0;
        const auto& a = m.m;
        // The matrix is stored row by row with the shift in a[3], a[7] and a[11]. With no turn or
        // scale and a shift of 100, 50, the point [10, 20] becomes [110, 70], or [-90, -30] when
        // inverted. The fourth row isn't used, so there is no perspective division.
        const double out[] = {a[0] * x + a[1] * y + a[2] * z + a[3], a[4] * x + a[5] * y + a[6] * z + a[7],
                              a[8] * x + a[9] * y + a[10] * z + a[11]};
        // The result has as many numbers as the point, at most three; for a 2D point the computed
        // z is dropped.
        c.setResult(e_.realm.array(std::span<const double>(out, p->size() > 2 ? 3 : 2)));
    }

    void sourceRect(js::Call& c, Frame& f) {
        ObjectId compId;
        const core::Layer& l = existingLayer(c, f, compId);
        const core::Time t = core::fromSeconds(c.number(2));
        const Project& project = *f.project;
        core::Vec2 origin, size;
        {
            core::ExpressionScope scope(project);
            origin = core::layerOrigin(project, l, t);
            size = core::layerSize(project, l, t);
        }
        js::Value o = e_.realm.object();
        o.set("top", js::Value::number(origin.y));
        o.set("left", js::Value::number(origin.x));
        o.set("width", js::Value::number(size.x));
        o.set("height", js::Value::number(size.y));
        c.setResult(o);
    }

    Engine& e_;
};

}  // namespace

// False means at least one native could not be registered.
bool addNatives(Engine& engine) { return Natives(engine).addAll(); }

}  // namespace oxle::expr
