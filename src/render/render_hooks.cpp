/*
 * Fills the lower layers' hooks with the font library, the built-in modifiers and two named effect
 * hooks, each of which writes values for the current frame into the scene effect it is given.
 */
#include "render/render_hooks.h"

#include "ai/mask_params.h"
#include "analysis/stabilizer.h"
#include "core/eval/scene_effects.h"
#include "modifiers/builtin_modifiers.h"
#include "render/text/font_library.h"

#include <mutex>

namespace oxle::render {

void installRenderHooks() {
    static std::once_flag once;
    // A thread that calls meanwhile blocks until the first call finishes; if a step throws, a
    // later call runs the list again.
    std::call_once(once, [] {
        FontLibrary::install();
        modifiers::install();
        core::setEffectHook("oxle.aiMask", [](core::SceneEffect& effect, const core::EffectHookContext& context) {
            core::aimask::params(effect, effect.id, context.frame);
        });
        core::setEffectHook("oxle.tracker", [](core::SceneEffect& effect, const core::EffectHookContext& context) {
            core::track::stabilizeParams(effect, context.frame, context.frameBlend);
        });
    });
}

}  // namespace oxle::render
