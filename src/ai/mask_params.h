// The parameters that an AI Mask effect's GPU side needs at one frame, made
// from its stored texts during scene evaluation. Safe on any thread.
#pragma once

#include "core/eval/scene.h"

#include <cstdint>

namespace oxle::core::aimask {

// Takes "aiMask.ops" and "aiMask.prompts" out of the effect's parameters and
// appends "aiMask.@key", "aiMask.@frame", "aiMask.@ready", "aiMask.@overlay"
// and "aiMask.@picked". frame is the source frame of the layer's footage, or
// -1 when it shows none.
void params(SceneEffect& effect, ObjectId effectId, std::int64_t frame);

}  // namespace oxle::core::aimask
