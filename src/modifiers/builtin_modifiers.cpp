/*
 * Registers ten modifier evaluators with the core, one call for each type name.
 */
#include "modifiers/builtin_modifiers.h"

#include "core/model/modifiers.h"
#include "modifiers/layer_modifiers.h"
#include "modifiers/timed_modifiers.h"

#include <mutex>

namespace oxle::modifiers {

void install() {
    static std::once_flag once;
    // A caller that arrives while another thread is still registering blocks until that thread has
    // finished, so install never returns with the table half filled.
    std::call_once(once, [] {
        core::setExternalModifier("shake", shake);
        core::setExternalModifier("bounce", bounce);
        core::setExternalModifier("motion", motion);
        core::setExternalModifier("oneFrame", oneFrame);
        core::setExternalModifier("linear", linear);
        core::setExternalModifier("animCurves", animCurves);
        core::setExternalModifier("audioReactivity", audioReactivity);
        core::setExternalModifier("proximity", proximity);
        core::setExternalModifier("track", track);
        core::setExternalModifier("polyline", polyline);
    });
}

}  // namespace oxle::modifiers
