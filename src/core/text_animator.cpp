/*
 * Builds the default In and Out sides of a text animator and falls back on them for a layer that
 * stores no setup.
 */
#include "core/text_animator.h"

#include "core/project.h"

namespace oxle::core::oxta {

Side defaultSide(bool out) {
    Side side;
    side.follower = out ? FollowNone : FollowLetter;
    side.delay = 2;
    side.delayPer = 1;
    side.spoken = false;
    for (std::size_t i = 0; i < kParamCount; ++i) {
        ParamSettings& p = side.params[i];
        p = ParamSettings{};
        p.value = i == ParamBlur ? 10 : 0;
        const bool linear = i == ParamOpacity || i == ParamColor || i == ParamBlur;
        // Between the two sides the parameters differ in this field alone: X is Elastic on In and
        // Ease on Out.
        p.curve = linear ? CurveLinear : (out ? CurveEase : CurveElastic);
    }
    return side;
}

Setup defaultSetup() { return Setup{defaultSide(false), defaultSide(true)}; }

Setup setupOf(const Layer& layer) { return layer.textAnimator ? *layer.textAnimator : defaultSetup(); }

}  // namespace oxle::core::oxta
