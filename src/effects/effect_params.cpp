/*
 * Looks up parameter values and input textures by id, turning a missing one into the fallback or a
 * null pointer.
 */
#include "effects/effect_params.h"

#include <variant>

namespace oxle::effects {

double RealParam::operator()(const core::SceneEffect& e) const {
    const core::Value* v = e.param(id_);
    const double* d = v ? std::get_if<double>(v) : nullptr;
    return d ? *d : fallback_;
}

// The pointer refers into the caller's map and is valid only while that entry exists.
const gpu::Texture* LayerParam::entry(const InputMap& inputs) const {
    const auto it = inputs.find(id_);
    return it != inputs.end() ? &it->second : nullptr;
}

const gpu::Texture* LayerParam::texture(const InputMap& inputs) const {
    const gpu::Texture* t = entry(inputs);
    return t && *t ? t : nullptr;
}

}  // namespace oxle::effects
