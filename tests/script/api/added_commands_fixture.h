// The small project of the API tests with the layers the added commands work
// on: two text layers, a video layer, an adjustment layer and a solid layer
// in the main composition; the null layer's rotation carries one shake.
#pragma once

#include "api_fixture.h"

namespace oxle::script::test {

constexpr core::ObjectId kTitle{20};       // text "éclair au café"
constexpr core::ObjectId kRepeats{21};     // text "aaaaa"
constexpr core::ObjectId kClip{22};        // footage layer of the video
constexpr core::ObjectId kAdjust{23};      // adjustment layer
constexpr core::ObjectId kSolidLayer{24};  // solid layer "Red Solid"

class AddedCommandsTest : public ApiTest {
protected:
    void SetUp() override;

    // {"comp": the main composition, "layer": the layer}, plus more arguments.
    static json on(core::ObjectId layer, json more = json::object());
    const core::Layer& layer(core::ObjectId id) const;

    // Runs the body of a function in a fresh script context over the Api, as
    // a user's script runs (the prelude's objects, every command its own undo
    // step), and gives back what the body returns as JSON (null for nothing).
    // A script that fails fails the test.
    json script(std::string_view body);
};

}  // namespace oxle::script::test
