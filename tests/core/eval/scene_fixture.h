// Small builders shared by the scene layer tests: properties, effect
// instances, and one layer evaluated as composition evaluation would.
#pragma once

#include "core/eval/layer_transform.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_layer.h"
#include "support/project_builders.h"
#include "support/time_constants.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oxle::core::scene_fixture {

using testing::kSecond;
constexpr ObjectId kComp{1};

using testing::property;

inline EffectInstance effect(std::uint64_t id, const char* effectId, std::vector<Property> params = {}) {
    EffectInstance e;
    e.id = ObjectId{id};
    e.effect = effectId;
    e.params = std::move(params);
    return e;
}

// The names of a scene effect's inputs, in order.
inline std::vector<std::string> inputNames(const SceneEffect& e) {
    std::vector<std::string> names;
    for (const auto& input : e.inputs) names.push_back(input.first);
    return names;
}

// The layer of composition kComp at t, inside the project's expression scope
// and seen through the composition's camera.
inline SceneLayer evaluateLayer(const Project& project, ObjectId layerId, Time t = Time{}, int depth = 0) {
    const ExpressionScope scope(project);
    const CompData& comp = *project.comp(kComp);
    return sceneLayer(project, comp, *comp.layer(layerId), t, depth, sceneCamera(project, comp, t));
}

}  // namespace oxle::core::scene_fixture
