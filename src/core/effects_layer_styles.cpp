// The built-in effects of the category layer styles.
#include "core/builtin_effects.h"

#include "core/param_builders.h"

namespace oxle::core::builtin {

Category layerStyles() {
    Category c;
    return c;
}

}  // namespace oxle::core::builtin
