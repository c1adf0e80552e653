/*
 * Picks the maker for a blur kind and passes the options on, except to the Fast Box, whose maker
 * takes none.
 */
#include "effects/blur_shared.h"

#include "effects/directional_blur.h"
#include "effects/fast_box_blur.h"
#include "effects/gaussian_blur.h"
#include "effects/spin_blur.h"

namespace oxle::effects {

std::unique_ptr<Effect> makeBlur(gpu::Context& context, BlurKind kind, BlurOptions options) {
    switch (kind) {
        case BlurKind::Gaussian: return makeGaussianBlur(context, options);
        case BlurKind::FastBox: return makeFastBoxBlur(context);
        case BlurKind::Directional: return makeDirectionalBlur(context, options);
        case BlurKind::Spin: return makeSpinBlur(context, options);
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return nullptr;
}

}  // namespace oxle::effects
