// A small project behind an Api with the base host: one composition holding
// a null layer with opacity and position and one effect with an "amount".
#pragma once

#include "core/document/document.h"
#include "script/api/api.h"
#include "script/api/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::script::test {

constexpr core::ObjectId kComp{1};
constexpr core::ObjectId kLayer{2};
constexpr core::ObjectId kEffect{3};

core::Project sampleProject();

class RunTest : public ::testing::Test {
protected:
    RunTest() {
        document.project = sampleProject();
        api.document = &document;
        api.host = &host;
    }

    double opacity() const;
    std::vector<std::string> stepNames() const;

    core::Document document;
    Host host;
    Api api;
};

// A script line that sets the null layer's opacity.
std::string setOpacity(double value);

}  // namespace oxle::script::test
