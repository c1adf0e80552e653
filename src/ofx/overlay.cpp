/*
 * Draws the on-screen controls of plug-ins and passes pen and key events to them. A drawing or an
 * event goes from the effect id to an adapter, then to an interact made for that effect instance,
 * and withInteract readies both under two locks before the action runs. Drawing yields a picture;
 * events yield the parameter edits the plug-in made in reply, gathered by interactEvent.
 * setOverlayGpu has to come first, since without a context no adapter is made and the effect
 * appears to have no overlay.
 */
#include "ofx/overlay.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "ofx/effect_adapter.h"
#include "ofx/ofx_install.h"

namespace oxle::ofx {

namespace {

constexpr std::string_view kOfxPrefix = "ofx.";
constexpr double kSmallestScale = 1e-9;

std::mutex gOverlayMutex;
gpu::Context* gOverlayGpu = nullptr;
// Never destroyed: an adapter's destructor calls into its plug-in, whose
// records may already be gone when the program ends.
auto& gOverlayEffects = *new std::map<std::string, std::unique_ptr<detail::OfxEffect>, std::less<>>;

// max(ceil(size), 1), kept inside the int range.
int layerSide(double size) {
    constexpr double kLargest = 1 << 30;
    // 100.2 gives 101 and 0.5 gives 1. NaN fails the comparison and gives 1 too, so the cast gets
    // a number in range.
    return size > 1 ? static_cast<int>(std::min(std::ceil(size), kLargest)) : 1;
}

// Rounded to the nearest, halves away from zero, inside the int range.
std::int32_t viewportCoordinate(double v) {
    constexpr double kLimit = 2147483647.0;
    // NaN is replaced first because std::clamp would pass it on. 2.5 gives 3 and -2.5 gives -3.
    return static_cast<std::int32_t>(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, -kLimit, kLimit)));
}

// The overlay adapter of the effect id, made on first use; null when there
// is no GPU context yet or the plug-in is not installed (asked again next
// time). The caller holds gOverlayMutex.
detail::OfxEffect* overlayEffect(std::string_view id) {
    if (!gOverlayGpu || !id.starts_with(kOfxPrefix)) return nullptr;
    auto found = gOverlayEffects.find(id);
    if (found == gOverlayEffects.end()) found = gOverlayEffects.emplace(std::string(id), nullptr).first;
    if (!found->second) {
        if (const std::optional<PluginInfo> info = installedPlugin(id))
            found->second = std::make_unique<detail::OfxEffect>(*gOverlayGpu, *info);
    }
    return found->second.get();
}

// Runs body(plug-in, entry point, instance, in-arguments, T) with the
// effect's interact ready for an action, holding the overlay mutex and
// inside it the plug-in's; nothing runs when there is no overlay or no
// interact.
template <class Body>
void withInteract(const core::SceneEffect& effect, const OverlayView& view, Body body) {
    const std::lock_guard overlays(gOverlayMutex);
    detail::OfxEffect* fx = overlayEffect(effect.effect);
    if (!fx) return;
    OfxPluginEntryPoint* entry = fx->overlayEntry();
    detail::LoadedPlugin* loaded = fx->loadedPlugin();
    if (!entry || !loaded) return;
    const std::unique_lock lock = detail::lockUnlessOff(*loaded);
    if (!lock.owns_lock()) return;
    detail::PropertySet in;
    std::array<double, 6> t{};
    detail::OfxEffect::Instance* instance = fx->overlayInstance(effect, view, entry, in, t);
    if (!instance) return;
    body(*fx, *loaded, entry, *instance, in, t);
}

// A pen or key action; fill adds the action's own arguments. The values the
// plug-in set during it go to the end of edits. Whether it answered 0.
template <class Fill>
bool interactEvent(const core::SceneEffect& effect, const OverlayView& view, const char* action, Fill fill,
                   std::vector<PluginEdit>& edits) {
    // Stands when withInteract returns early, so an effect without an overlay reports the event as
    // not handled.
    int status = kOfxStatFailed;
    withInteract(effect, view,
                 [&](detail::OfxEffect& fx, detail::LoadedPlugin& loaded, OfxPluginEntryPoint* entry,
                     detail::OfxEffect::Instance& instance, detail::PropertySet& in, const std::array<double, 6>& t) {
                     fill(in, t);
                     // Cleared right before the action so that takeWritten picks up what this
                     // event changed and not values written earlier.
                     for (const auto& param : instance.effect->params.params) param->written = false;
                     status = detail::callEntry(loaded, entry, action, instance.overlayProperties.get(), &in, nullptr);
                     const int w = layerSide(effect.layerSize.x), h = layerSide(effect.layerSize.y);
                     // Done whatever the status, and while both locks are still held: a plug-in
                     // may set values and still decline the event.
                     std::vector<PluginEdit> made = fx.takeWritten(instance, effect, w, h, 1, 0, 0);
                     std::move(made.begin(), made.end(), std::back_inserter(edits));
                 });
    return status == kOfxStatOK;
}

}  // namespace

void setOverlayGpu(gpu::Context& context) {
    const std::lock_guard lock(gOverlayMutex);
    gOverlayGpu = &context;
}

bool hasOverlay(std::string_view effectId) {
    const std::lock_guard lock(gOverlayMutex);
    const detail::OfxEffect* fx = overlayEffect(effectId);
    return fx && fx->overlayEntry();
}

std::vector<std::uint8_t> drawOverlay(const core::SceneEffect& effect, const OverlayView& view) {
    std::vector<std::uint8_t> picture;
    withInteract(effect, view,
                 [&](detail::OfxEffect&, detail::LoadedPlugin& loaded, OfxPluginEntryPoint* entry,
                     detail::OfxEffect::Instance& instance, detail::PropertySet& in, const std::array<double, 6>& t) {
                     in.set("OfxInteractPropDrawContext", {static_cast<void*>(detail::overlayDrawContext())});
                     const detail::PropertySet* interact = instance.overlayProperties.get();
                     // Runs for both background passes of drawGlOverlay with the same arguments.
                     // The plug-in's status is dropped; what was drawn decides the result.
                     const auto draw = [&] {
                         detail::callEntry(loaded, entry, "OfxInteractActionDraw", interact, &in, nullptr);
                     };
                     detail::drawGlOverlay(view.width, view.height, t, draw, picture);
                 });
    return picture;
}

bool overlayPen(const core::SceneEffect& effect, const OverlayView& view, Pen pen, double x, double y,
                std::vector<PluginEdit>& edits) {
    static const char* const kActions[] = {"OfxInteractActionPenDown", "OfxInteractActionPenMotion",
                                           "OfxInteractActionPenUp", "OfxInteractActionPenMotion"};
    const auto kind = static_cast<std::size_t>(pen);
    // A negative value turns into a huge one in the unsigned cast, so this one test rejects both
    // ends.
    if (kind > 3) return false;
    const auto fill = [&](detail::PropertySet& in, const std::array<double, 6>& t) {
        const core::Affine2 toView{t[0], t[1], t[2], t[3], t[4], t[5]};
        // Undoes the flip and zoom of canonicalView. For a layer 100 high at the origin under an
        // identity view, (10, 30) becomes (10, 70).
        const core::Vec2 canonical = toView.inverted().map({x, y});
        in.set("OfxInteractPropPenPosition", {canonical.x, canonical.y});
        in.set("OfxInteractPropPenViewportPosition", {viewportCoordinate(x), viewportCoordinate(y)});
        in.set("OfxInteractPropPenPressure", {pen == Pen::Up || pen == Pen::Hover ? 0.0 : 1.0});
    };
    return interactEvent(effect, view, kActions[kind], fill, edits);
}

bool overlayKey(const core::SceneEffect& effect, const OverlayView& view, KeyAction action, int keySymbol,
                const std::string& keyText, std::vector<PluginEdit>& edits) {
    static const char* const kActions[] = {"OfxInteractActionKeyDown", "OfxInteractActionKeyUp",
                                           "OfxInteractActionKeyRepeat"};
    const auto kind = static_cast<std::size_t>(action);
    if (kind > 2) return false;
    const auto fill = [&](detail::PropertySet& in, const std::array<double, 6>&) {
        // The leading k belongs to these two property names in OpenFX, unlike the others used
        // here.
        in.set("kOfxPropKeySym", {static_cast<std::int32_t>(keySymbol)});
        in.set("kOfxPropKeyString", {keyText});
    };
    return interactEvent(effect, view, kActions[kind], fill, edits);
}

namespace detail {

CanonicalView canonicalView(const core::SceneEffect& effect, const OverlayView& view) {
    const core::Affine2& v = view.transform;
    const double h = layerSide(effect.layerSize.y);
    const double ox = effect.layerOrigin.x, oy = effect.layerOrigin.y;
    CanonicalView out;
    // Canonical (X, Y) is the layer pixel (ox + X, oy + h - Y); putting that into the view
    // transform negates c and d and moves the rest into the offset. With an identity view, h of
    // 100 and a zero origin, (10, 70) lands on (10, 30).
    out.transform = {v.a, v.b, -v.c, -v.d, v.a * ox + v.c * (oy + h) + v.tx, v.b * ox + v.d * (oy + h) + v.ty};
    // The square root of the determinant is the mean zoom: at twice the size it is 2 and a view
    // pixel spans 0.5 units. The floor avoids a division by zero when the transform is flat.
    out.pixelScale = 1 / std::max(std::sqrt(std::abs(v.a * v.d - v.b * v.c)), kSmallestScale);
    return out;
}

OfxPluginEntryPoint* OfxEffect::overlayEntry() const {
    const LoadedPlugin* loaded = plugin();
    if (!loaded || !loaded->descriptor) return nullptr;
    // The V2 entry point is preferred; a property that is missing, empty, of another type or null
    // leads on to V1.
    for (const char* name :
         {"OfxImageEffectPluginPropOverlayInteractV2", "OfxImageEffectPluginPropOverlayInteractV1"}) {
        const auto found = loaded->descriptor->properties.values.find(std::string_view(name));
        if (found == loaded->descriptor->properties.values.end() || found->second.empty()) continue;
        void* const* pointer = std::get_if<void*>(&found->second.front());
        if (pointer && *pointer) return reinterpret_cast<OfxPluginEntryPoint*>(*pointer);
    }
    return nullptr;
}

OfxEffect::Instance* OfxEffect::overlayInstance(const core::SceneEffect& effect, const OverlayView& view,
                                                OfxPluginEntryPoint* entry, PropertySet& in,
                                                std::array<double, 6>& transform) {
    const int w = layerSide(effect.layerSize.x), h = layerSide(effect.layerSize.y);
    Instance* instance = instanceFor(effect, w, h, 1);
    if (!instance) return nullptr;
    setValues(*instance, effect, w, h, 1, false, false);
    const CanonicalView canonical = canonicalView(effect, view);
    transform = canonical.transform;
    const double scale = canonical.pixelScale;

    // Described once per adapter. An interact instance starts as a copy of this set, so it has to
    // exist, with what the plug-in added, before the next step.
    if (!overlayProperties_) {
        overlayProperties_ = std::make_unique<PropertySet>();
        overlayProperties_->set("OfxPropType", {std::string("OfxTypeInteract")});
        overlayProperties_->set("OfxInteractPropHasAlpha", {1});
        overlayProperties_->set("OfxInteractPropBitDepth", {8});
        callEntry(*plugin_, entry, "OfxActionDescribe", overlayProperties_.get(), nullptr, nullptr);
    }
    // A refusal is remembered in overlayFailed, so the plug-in is not asked again at each redraw
    // of the same instance.
    if (!instance->overlayProperties && !instance->overlayFailed) {
        auto interact = std::make_unique<PropertySet>(*overlayProperties_);
        interact->set("OfxPropType", {std::string("OfxTypeInteractInstance")});
        interact->set("OfxPropEffectInstance", {static_cast<void*>(instance->effect.get())});
        interact->set("OfxPropInstanceData", {static_cast<void*>(nullptr)});
        interact->set("OfxInteractPropPixelScale", {scale, scale});
        interact->set("OfxInteractPropBackgroundColour", {0.0, 0.0, 0.0});
        interact->set("OfxInteractPropViewport", {view.width, view.height});
        interact->set("OfxInteractPropSuggestedColour", {1.0, 1.0, 1.0});
        // The plug-in may have listed parameters while being described, and the copy carries them;
        // an empty list is added when it did not.
        if (!interact->has("OfxInteractPropSlaveToParam")) interact->set("OfxInteractPropSlaveToParam", {});
        const int status = callEntry(*plugin_, entry, "OfxActionCreateInstance", interact.get(), nullptr, nullptr);
        // A default reply counts as success, since a plug-in with nothing to set up may leave the
        // action unanswered. On failure the set is freed at the end of this block.
        if (status != kOfxStatOK && status != kOfxStatReplyDefault) instance->overlayFailed = true;
        else instance->overlayProperties = std::move(interact);
    }
    if (!instance->overlayProperties) return nullptr;

    PropertySet& interact = *instance->overlayProperties;
    // Set again on each call, because the instance outlives the view it was created with and zoom
    // or size may have changed.
    interact.set("OfxInteractPropPixelScale", {scale, scale});
    interact.set("OfxInteractPropViewport", {view.width, view.height});
    in.set("OfxPropEffectInstance", {static_cast<void*>(instance->effect.get())});
    // Time counts in frames: a layerTime of 2 at rate 25 gives 50, and a rate below 1 is treated
    // as 1.
    in.set("OfxPropTime", {effect.layerTime * std::max(effect.frameRate, 1.0)});
    in.set("OfxImageEffectPropRenderScale", {1.0, 1.0});
    in.set("OfxInteractPropPixelScale", {scale, scale});
    in.set("OfxInteractPropBackgroundColour", {0.0, 0.0, 0.0});
    in.set("OfxInteractPropViewport", {view.width, view.height});
    return instance;
}

}  // namespace detail
}  // namespace oxle::ofx
