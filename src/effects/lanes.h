// The four-float lanes of effects/kernels/lanes.h, under the name Glow
// includes them by.
#pragma once

#include "effects/kernels/lanes.h"
