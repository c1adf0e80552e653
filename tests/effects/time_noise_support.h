// The busy test picture of the Zoom Blur, Stop Motion, Noise Field, Mosaic
// and Flicker tests: colours and alphas that change from texel to texel.
#pragma once

#include "gpu/device.h"

namespace oxle::effects::testing {

inline gpu::Float4 pattern(int x, int y) {
    return {float((x * 7 + y * 3) % 11) / 10, float((x + 2 * y) % 5) / 4, float(x % 3) / 2, float((x + y) % 4 + 1) / 4};
}

}  // namespace oxle::effects::testing
