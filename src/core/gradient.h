// Colour gradients as stored in the model (kept at this path for the renderers).
#pragma once

#include "core/model/gradient.h"
