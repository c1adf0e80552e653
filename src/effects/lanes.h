// Four float lanes in one register for kernels that sum many taps: the
// blurs accumulate texels in them lane by lane, as Float4's operators would.
// They may be read straight from a texture's texels.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cstring>

#include "gpu/texel.h"

namespace oxle::effects {

using Lanes = float __attribute__((vector_size(16), may_alias));

inline Lanes lanes(const gpu::Float4& v) {
    Lanes l;
    std::memcpy(&l, &v, sizeof l);
    return l;
}

}  // namespace oxle::effects
