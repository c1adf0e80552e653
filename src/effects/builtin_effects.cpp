#include "effects/blur_fx.h"
#include "effects/effect.h"
#include "effects/lens_blur.h"

namespace oxle::effects {

// Each built-in effect adds its id here as it is written; the factories
// take the registry's context and never return null.
void addBuiltInEffects(gpu::Context& context, std::map<std::string, EffectFactory>& factories) {
    gpu::Context* ctx = &context;
    const std::pair<const char*, BlurKind> blurs[] = {{"oxle.gaussianBlur", BlurKind::Gaussian},
                                                      {"oxle.fastBoxBlur", BlurKind::FastBox},
                                                      {"oxle.directionalBlur", BlurKind::Directional},
                                                      {"oxle.spinBlur", BlurKind::Spin}};
    for (const auto& [id, kind] : blurs) {
        const BlurKind k = kind;
        factories[id] = [ctx, k] { return makeBlur(*ctx, k); };
    }
    factories["oxle.lensBlur"] = [ctx] { return makeLensBlur(*ctx); };
}

}  // namespace oxle::effects
