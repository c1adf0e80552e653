#include "effects/effect.h"

namespace oxle::effects {

// Each built-in effect adds its id here as it is written; the factories
// take the registry's context and never return null.
void addBuiltInEffects(gpu::Context& /*context*/, std::map<std::string, EffectFactory>& /*factories*/) {}

}  // namespace oxle::effects
