// The built-in effects of the category blur, channel, time and depth.
#include "core/builtin_effects.h"

#include "core/param_builders.h"

namespace oxle::core::builtin {

Category blurChannelTimeDepth() {
    Category c;
    return c;
}

}  // namespace oxle::core::builtin
