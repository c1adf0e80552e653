// Parameter values in both directions between scene effects and OpenFX
// instances, the change announcements, the values plug-ins set themselves
// and the visibility and menus instances publish.
//
// Points: the project holds them in layer pixels (y down), plug-ins in
// canonical coordinates of the padded texture (y up), the two normalised
// types as fractions of the texture. A value the plug-in set stays in force
// while the project has not caught up, for at most 61 counted passes.
#include "ofx/param_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "core/model/project.h"
#include "ofx/effect_adapter.h"
#include "ofx/loading.h"

namespace oxle::ofx {

namespace {

// A write is given up once its count reaches this many passes before.
constexpr std::int32_t kMostPendingPasses = 60;
constexpr std::string_view kPushButton = "OfxParamTypePushButton";
constexpr std::string_view kStrChoice = "OfxParamTypeStrChoice";

// Guards the three maps below, which publish() updates in one go while holding it.
std::mutex gVisibilityMutex;
// Keyed by effect instance id, then by parameter match name; std::less<> lets a string_view be
// looked up without building a string.
std::map<std::uint64_t, std::map<std::string, bool, std::less<>>> gVisibility;
std::map<std::uint64_t, std::map<std::string, core::ParamMenu, std::less<>>> gMenus;
// Keyed by parameter match name across instances, for lookups with instance id 0. A name stays
// here even when a later publish leaves it out.
std::map<std::string, core::ParamMenu, std::less<>> gLatestMenus;

std::mutex gEditsMutex;
std::vector<PluginEdit> gEdits;

// Rounded to the nearest integer, halves away from zero; a value beyond the
// 32-bit range takes its end, one that is not a number gives 0.
std::int32_t roundedInt(double v) {
    // Must come first: clamp would pass a NaN through, and casting that to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    // The clamp comes before the cast because casting a double outside the 32-bit range is
    // undefined. 2.5 gives 3, -2.5 gives -3 and 1e10 gives 2147483647.
    return static_cast<std::int32_t>(std::clamp(std::round(v), kLow, kHigh));
}

// Wraps instead of clamping, unlike roundedInt: 4294967297 gives 1.
std::int32_t lowBits(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

bool normalisedPoint(std::string_view doubleType) {
    return doubleType == "OfxParamDoubleTypeNormalisedXY" || doubleType == "OfxParamDoubleTypeNormalisedXYAbsolute";
}

// Where the content lies in a width by height texture at scale s, and the
// texture's size in canonical coordinates.
struct Frame {
    // Texture pixels per layer pixel; it is divided by, so it must not be 0.
    double s = 1;
    double height = 0;
    // Padding left of the content in texture pixels; yOff is the padding above it.
    double xOff = 0;
    double yOff = 0;
    double wc = 0;
    double hc = 0;
};

// Centres the content, its size rounded up to whole pixels, in the texture. A 100 by 50 layer at s
// = 0.5 in a 60 by 35 texture covers 50 by 25 pixels, so xOff = 5, yOff = 5, wc = 120 and hc = 70.
// The floor keeps offsets whole: a width of 61 still gives 5, the odd pixel going to the right.
Frame frameOf(const core::SceneEffect& effect, int width, int height, double s) {
    Frame f;
    f.s = s;
    f.height = height;
    f.xOff = std::floor((width - std::ceil(effect.layerSize.x * s)) * 0.5);
    f.yOff = std::floor((height - std::ceil(effect.layerSize.y * s)) * 0.5);
    f.wc = width / s;
    f.hc = height / s;
    return f;
}

// Gives value v to the double components; a kind that does not fit gives
// nothing.
void giveDoubles(detail::Param& p, const core::Value& v, const ParamInfo* info, const core::SceneEffect& effect,
                 const Frame& f) {
    const auto k = p.doubles.size();
    if (const auto* c = std::get_if<core::Color>(&v)) {
        // A colour fits three or four components; with three its alpha is dropped.
        if (k != 3 && k != 4) return;
        p.doubles[0] = c->r;
        p.doubles[1] = c->g;
        p.doubles[2] = c->b;
        if (k == 4) p.doubles[3] = c->a;
    } else if (const auto* point = std::get_if<core::Vec2>(&v)) {
        if (k < 2) return;
        double x = point->x, y = point->y;
        if (info && detail::isPointType(info->doubleType)) {
            // Layer pixels become texture pixels, then canonical units, y being flipped over the
            // texture height. In the frame worked out at frameOf, with the layer origin at 0, the
            // point (20, 10) gives x = (5 + 10) / 0.5 = 30 and y = (35 - 10) / 0.5 = 50;
            // normalised, that is 30 / 120 = 0.25 and 50 / 70, about 0.714. takeWritten holds the
            // inverse, so the two must change together.
            x = (f.xOff + (point->x - effect.layerOrigin.x) * f.s) / f.s;
            y = (f.height - (f.yOff + (point->y - effect.layerOrigin.y) * f.s)) / f.s;
            if (normalisedPoint(info->doubleType)) {
                x /= f.wc;
                y /= f.hc;
            }
        }
        p.doubles[0] = x;
        p.doubles[1] = y;
    } else if (const auto* d = std::get_if<double>(&v)) {
        // Sets the first component alone. The index is valid because setValues calls this just for
        // parameters that have doubles.
        p.doubles[0] = *d;
    }
}

// Needs at least one int slot, which setValues checks. Doubles are rounded and clamped, 64-bit
// integers wrapped; a colour, a text, or a point given to a single slot leaves the ints as they
// were.
void giveInts(detail::Param& p, const core::Value& v) {
    if (const auto* d = std::get_if<double>(&v)) {
        p.ints[0] = roundedInt(*d);
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        p.ints[0] = lowBits(*i);
    } else if (const auto* b = std::get_if<bool>(&v)) {
        p.ints[0] = *b ? 1 : 0;
    } else if (const auto* point = std::get_if<core::Vec2>(&v); point && p.ints.size() >= 2) {
        p.ints[0] = roundedInt(point->x);
        p.ints[1] = roundedInt(point->y);
    }
}

void giveText(detail::Param& p, const core::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v); i && p.type == kStrChoice) {
        const std::vector<std::string> options = detail::textValues(p.properties);
        // Without options last would be -1, below the lower bound of the clamp, and there would be
        // no text to pick; the old text stays.
        if (options.empty()) return;
        const auto last = static_cast<std::int64_t>(options.size()) - 1;
        // An index outside the list takes the nearest end: with three options, 7 gives the third
        // and -1 the first.
        p.text = options[static_cast<std::size_t>(std::clamp<std::int64_t>(*i, 0, last))];
    } else if (const auto* text = std::get_if<std::string>(&v)) {
        // Text for a string choice is taken as it is, without looking it up among the options.
        p.text = *text;
    }
}

// The value of one parameter as it stood before the scene's was given.
struct Before {
    std::vector<double> doubles;
    std::vector<std::int32_t> ints;
    std::string text;

    // Exact comparison without a tolerance: doubles that differ in the last bit count as
    // different.
    bool same(const detail::Param& p) const { return p.doubles == doubles && p.ints == ints && p.text == text; }
    void restore(detail::Param& p) const {
        p.doubles = doubles;
        p.ints = ints;
        p.text = text;
    }
};

// A value the plug-in wrote stays in force until the project shows it, or
// until it was kept for kMostPendingPasses + 1 counted passes.
void checkPending(std::map<std::string, std::int32_t>& pending, detail::Param& p, const Before& before, bool silent) {
    // By now p holds the project's value and before holds the one in force until this pass, so
    // comparing them tells whether the project has caught up.
    const auto entry = pending.find(p.name);
    if (entry == pending.end()) return;
    const bool same = before.same(p);
    // A silent pass keeps the plug-in's value but neither counts nor closes the entry, so extra
    // silent passes do not use up the waiting time.
    if (silent) {
        if (!same) before.restore(p);
        return;
    }
    if (same) {
        // The project shows the written value; from the next pass on its values are taken again.
        pending.erase(entry);
        return;
    }
    // The count before the increment is tested. It starts at 0, so passes 1 to 60 see 0 to 59;
    // pass 61 sees 60 and drops the entry, yet still restores the plug-in's value. Pass 62 is the
    // first to let the project's value through.
    if (entry->second++ >= kMostPendingPasses) pending.erase(entry);
    before.restore(p);
}

// Records now as the last given value of name; true when it differs from
// the one recorded before (none counts as no components).
template <typename T>
bool recordChange(std::map<std::string, T>& last, const std::string& name, const T& now) {
    const auto found = last.find(name);
    if (found != last.end() && found->second == now) return false;
    // A first empty text is no change, whereas a first {0.0} is one, because it differs from an
    // empty vector.
    if (found == last.end() && now == T{}) return false;
    last[name] = now;
    return true;
}

}  // namespace

std::vector<PluginEdit> takePluginEdits() {
    const std::lock_guard lock(gEditsMutex);
    // The queue is swapped for an empty one under the lock, so the caller can apply the edits
    // without holding it.
    return std::exchange(gEdits, {});
}

std::optional<core::ParamMenu> effectMenu(unsigned long long instanceId, std::string_view param) {
    const std::lock_guard lock(gVisibilityMutex);
    const std::map<std::string, core::ParamMenu, std::less<>>* menus = &gLatestMenus;
    if (instanceId != 0) {
        const auto instance = gMenus.find(instanceId);
        // An unknown instance gets no menu; there is no fallback to the latest one.
        if (instance == gMenus.end()) return std::nullopt;
        menus = &instance->second;
    }
    const auto found = menus->find(param);
    if (found == menus->end()) return std::nullopt;
    // Returned as a copy, since the map may change as soon as the lock is released.
    return found->second;
}

void setEffectVisibility(const core::EffectInstance& instance, std::string_view param, std::optional<bool>& visible) {
    const std::lock_guard lock(gVisibilityMutex);
    const auto published = gVisibility.find(instance.id.value);
    if (published == gVisibility.end()) return;
    const auto found = published->second.find(param);
    if (found != published->second.end()) visible = found->second;
}

namespace detail {

void queueEdits(std::vector<PluginEdit> edits) {
    if (edits.empty()) return;
    const std::lock_guard lock(gEditsMutex);
    // One lock spans the whole batch, so a point edit and its z edit stay next to each other in
    // the queue.
    for (PluginEdit& edit : edits) gEdits.push_back(std::move(edit));
}

void publish(std::uint64_t instanceId, std::map<std::string, bool, std::less<>> visible,
             std::map<std::string, core::ParamMenu, std::less<>> menus) {
    const std::lock_guard lock(gVisibilityMutex);
    // The whole inner map is replaced, so names missing from the new one are forgotten for this
    // instance.
    gVisibility[instanceId] = std::move(visible);
    // Copies the menus, so it has to run before they are moved away below.
    for (const auto& [name, menu] : menus) gLatestMenus[name] = menu;
    gMenus[instanceId] = std::move(menus);
}

std::vector<std::string> textValues(const PropertySet& properties) {
    std::vector<std::string> values;
    // The number of options sets the length of the result; surplus enums are ignored. Options Red,
    // Green, Blue with enums "r" and "" give "r", "Green", "Blue".
    const int options = properties.dimension("OfxParamPropChoiceOption");
    const int enums = properties.dimension("OfxParamPropChoiceEnum");
    for (int i = 0; i < options; ++i) {
        std::string value = i < enums ? properties.str("OfxParamPropChoiceEnum", i) : std::string();
        values.push_back(value.empty() ? properties.str("OfxParamPropChoiceOption", i) : std::move(value));
    }
    return values;
}

bool isPointType(std::string_view doubleType) {
    return doubleType == "OfxParamDoubleTypeXY" || doubleType == "OfxParamDoubleTypeXYAbsolute" ||
           normalisedPoint(doubleType);
}

// Gives the scene's values to the instance, lets pending plug-in writes win, notes what changed
// and, with notify, announces it and collects what the plug-in wrote in response. A silent call
// finds no changes and leaves the last given values alone, so the next call that is not silent
// still notices them.
void OfxEffect::setValues(Instance& instance, const core::SceneEffect& effect, int width, int height, double scale,
                          bool notify, bool silent) const {
    const Frame f = frameOf(effect, width, height, scale);
    std::vector<std::string> changed;
    for (const auto& owned : instance.effect->params.params) {
        Param& p = *owned;
        const core::Value* v = effect.param(paramMatchName(info_.id, p.name));
        // The project has no value for this parameter, so the instance keeps its own.
        if (!v) continue;
        // Has to be taken before the give functions overwrite the parameter, or checkPending could
        // not restore it.
        const Before before{p.doubles, p.ints, p.text};
        const auto described = params_.find(p.name);
        const ParamInfo* info = described == params_.end() ? nullptr : described->second;
        // A project point has two components; the third is a separate double under the z match
        // name.
        const auto z = [&]() -> const double* {
            const core::Value* third = effect.param(zMatchName(info_.id, p.name));
            return third ? std::get_if<double>(third) : nullptr;
        };
        bool differs = false;
        if (!p.doubles.empty()) {
            giveDoubles(p, *v, info, effect, f);
            // The type is tested as well as the size, since a colour may have three doubles too.
            // The third component is set before checkPending so that the comparison covers it.
            if (p.type == "OfxParamTypeDouble3D" && p.doubles.size() >= 3)
                if (const double* third = z()) p.doubles[2] = *third;
            checkPending(instance.pendingWrites, p, before, silent);
            // Recorded after checkPending: while a write is pending, p holds the plug-in's own
            // value, which takeWritten has already recorded, so it is not announced back.
            differs = !silent && recordChange(instance.lastDoubles, p.name, p.doubles);
        } else if (!p.ints.empty()) {
            giveInts(p, *v);
            if (p.ints.size() == 3)
                if (const double* third = z()) p.ints[2] = roundedInt(*third);
            checkPending(instance.pendingWrites, p, before, silent);
            differs = !silent && recordChange(instance.lastInts, p.name, p.ints);
        } else if (textType(p.type)) {
            giveText(p, *v);
            checkPending(instance.pendingWrites, p, before, silent);
            differs = !silent && recordChange(instance.lastTexts, p.name, p.text);
        } else if (p.type == kPushButton && !silent) {
            // The project's counter going up is one press; the button's own
            // value is never written.
            const auto* presses = std::get_if<std::int64_t>(v);
            if (!presses) continue;
            const auto last = instance.lastInts.find(p.name);
            // The first count seen is just a baseline, so a button that starts at 5 is not
            // pressed. Going from 3 to 5 is one announcement; going from 5 to 2 is none, and 2
            // becomes the new baseline.
            differs = last != instance.lastInts.end() && !last->second.empty() && last->second[0] < *presses;
            instance.lastInts[p.name] = {lowBits(*presses)};
        }
        if (differs) changed.push_back(p.name);
    }
    instance.valuesWidth = width;
    instance.valuesHeight = height;
    // The changes are already recorded here, so those found while notify is false are not
    // announced by a later call.
    if (!notify || changed.empty() || !plugin_) return;

    // Clears old marks, so that takeWritten finds just what the plug-in writes during the actions
    // below.
    for (const auto& p : instance.effect->params.params) p->written = false;
    const std::string userEdited = "OfxChangeUserEdited";
    PropertySet reason;
    reason.set("OfxPropChangeReason", {userEdited});
    detail::Effect* fx = instance.effect.get();
    // OpenFX requires the instance-changed calls to stand between a begin and an end action with
    // the same reason.
    callAction(*plugin_, "OfxActionBeginInstanceChanged", fx, &reason, nullptr);
    // OpenFX time counts frames: a layer time of 2.5 at rate 24 gives 60. Rates below 1 count as
    // 1.
    const double rate = std::max(effect.frameRate, 1.0);
    for (const std::string& name : changed) {
        PropertySet in;
        in.set("OfxPropType", {std::string("OfxTypeParameter")});
        in.set("OfxPropName", {name});
        in.set("OfxPropChangeReason", {userEdited});
        in.set("OfxPropTime", {effect.layerTime * rate});
        in.set("OfxImageEffectPropRenderScale", {scale, scale});
        callAction(*plugin_, "OfxActionInstanceChanged", fx, &in, nullptr);
    }
    callAction(*plugin_, "OfxActionEndInstanceChanged", fx, &reason, nullptr);
    // Runs after the end action, so writes made there are included, and uses the same frame so
    // that points convert back consistently.
    queueEdits(takeWritten(instance, effect, width, height, scale, f.xOff, f.yOff));
    // The plug-in may have shown, hidden or refilled parameters during the actions.
    recordVisibility(instance, effect);
}

// Turns the parameters marked as written into project edits, clears their marks and starts the
// wait for the project to catch up. The caller has to queue the result, or the project never
// learns of the values.
std::vector<PluginEdit> OfxEffect::takeWritten(Instance& instance, const core::SceneEffect& effect, int width,
                                               int height, double scale, double xOff, double yOff) const {
    std::vector<PluginEdit> edits;
    const double s = scale;
    for (const auto& owned : instance.effect->params.params) {
        Param& p = *owned;
        if (!p.written) continue;
        p.written = false;
        const auto described = params_.find(p.name);
        if (described == params_.end()) continue;
        const std::vector<double>& d = p.doubles;
        const std::vector<std::int32_t>& i = p.ints;
        // Components the parameter lacks read as 0, so the branches below need no size checks.
        const auto dv = [&](std::size_t n) { return n < d.size() ? d[n] : 0.0; };
        const auto iv = [&](std::size_t n) { return n < i.size() ? static_cast<double>(i[n]) : 0.0; };
        std::optional<core::Value> value;
        std::optional<double> third;
        const std::string& type = p.type;
        if (type == "OfxParamTypeRGB") {
            value = core::Color{dv(0), dv(1), dv(2), 1.0};
        } else if (type == "OfxParamTypeRGBA") {
            value = core::Color{dv(0), dv(1), dv(2), dv(3)};
        } else if (type == "OfxParamTypeDouble") {
            value = dv(0);
        } else if (type == "OfxParamTypeDouble2D") {
            double x = dv(0), y = dv(1);
            const std::string& doubleType = described->second->doubleType;
            if (isPointType(doubleType)) {
                if (normalisedPoint(doubleType)) {
                    x *= width / s;
                    y *= height / s;
                }
                // Undoes giveDoubles: with the same frame, (30, 50) gives x = (15 - 5) / 0.5 = 20
                // and y = (35 - 25 - 5) / 0.5 = 10.
                x = effect.layerOrigin.x + (x * s - xOff) / s;
                y = effect.layerOrigin.y + (height - y * s - yOff) / s;
            }
            value = core::Vec2{x, y};
        } else if (type == "OfxParamTypeDouble3D") {
            value = core::Vec2{dv(0), dv(1)};
            third = dv(2);
        } else if (type == "OfxParamTypeInteger") {
            // Integers go to the project as doubles, which hold 32-bit values exactly; giveInts
            // rounds them back.
            value = iv(0);
        } else if (type == "OfxParamTypeBoolean") {
            value = iv(0) != 0;
        } else if (type == "OfxParamTypeChoice") {
            value = static_cast<std::int64_t>(iv(0));
        } else if (type == "OfxParamTypeInteger2D") {
            value = core::Vec2{iv(0), iv(1)};
        } else if (type == "OfxParamTypeInteger3D") {
            value = core::Vec2{iv(0), iv(1)};
            third = iv(2);
        } else if (textType(type)) {
            value = p.text;
        } else {
            // Other types, push buttons among them, produce neither an edit nor a pending write.
            continue;
        }
        edits.push_back({effect.id, paramMatchName(info_.id, p.name), std::move(*value)});
        if (third) edits.push_back({effect.id, zMatchName(info_.id, p.name), *third});
        // Starts the count of passes, or starts it again if an earlier write was still pending.
        instance.pendingWrites[p.name] = 0;
        // Recording the value as already given keeps setValues from announcing the plug-in's own
        // write as a user edit.
        instance.lastDoubles[p.name] = p.doubles;
        instance.lastInts[p.name] = p.ints;
        instance.lastTexts[p.name] = p.text;
    }
    return edits;
}

// Builds both maps from the instance's current state first, so the publishing lock is held just
// for the exchange.
void OfxEffect::recordVisibility(const Instance& instance, const core::SceneEffect& effect) const {
    std::map<std::string, bool, std::less<>> visible;
    for (const auto& p : instance.effect->params.params)
        visible[paramMatchName(info_.id, p->name)] = p->properties.num("OfxParamPropSecret", 0, 0) == 0;
    std::map<std::string, core::ParamMenu, std::less<>> menus;
    for (auto& [name, menu] : instanceMenus(*instance.effect)) {
        // An empty menu is left out, so effectMenu reports none for it.
        if (menu.options.empty()) continue;
        core::ParamMenu published{std::move(menu.options), {}, std::move(menu.order)};
        const Param* p = instance.effect->params.find(name);
        // Value texts are filled in for string choices alone; other menus are published without
        // them.
        if (p && p->type == kStrChoice) published.values = textValues(p->properties);
        menus[paramMatchName(info_.id, name)] = std::move(published);
    }
    publish(effect.id.value, std::move(visible), std::move(menus));
}

}  // namespace detail
}  // namespace oxle::ofx
