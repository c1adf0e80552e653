// Small builders of project records for tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/model/project.h"

namespace oxle::testing {

// A property found by `match` that holds value; every other field keeps its
// default.
inline core::Property property(std::string match, core::Value value) {
    core::Property p;
    p.match = std::move(match);
    p.value = std::move(value);
    return p;
}

// The id of the composition projectWith makes.
inline constexpr core::ObjectId kComp{1};

// A project of one composition "Comp" (id kComp, default settings) holding
// the layers, top first.
inline core::Project projectWith(std::vector<core::Layer> layers) {
    core::Project project;
    core::CompData comp;
    comp.layers = std::move(layers);
    project.items.push_back(core::Item{kComp, "Comp", core::ObjectId{}, comp});
    return project;
}

}  // namespace oxle::testing
