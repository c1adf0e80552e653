// The built-in effects of the category text effects and expression controls.
#include "core/builtin_effects.h"

#include "core/param_builders.h"

namespace oxle::core::builtin {

Category textControls() {
    Category c;
    return c;
}

}  // namespace oxle::core::builtin
