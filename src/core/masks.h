// The shape masks' shared settings (kept at this path for the renderers).
#pragma once

#include "core/catalogue/masks.h"
