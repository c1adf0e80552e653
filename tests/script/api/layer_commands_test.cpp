/*
 * Runs the layer commands against a small composition and compares their answers, refusals and
 * undo steps with the project itself. The fixture adds two solids and clears the undo steps, so a
 * test sees just the steps of its own edits. Arguments are built by on(), edits go through call()
 * or refusalWith(), and results are read back by "layer.info", layer() or indexOf().
 */
#include "api_fixture.h"

#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::script::test {
namespace {

using testing::kSecond;

// The main composition with two solids above its null layer: A on top, then B.
class LayerCommandsTest : public ApiTest {
protected:
    // A new layer goes in at index 0, so B is added first and A lands above it. The order is then
    // A 0, B 1 and the null 2, which the index checks below rely on.
    void SetUp() override {
        ApiTest::SetUp();
        solidB = newLayer({{"kind", "solid"}, {"name", "B"}});
        solidA = newLayer({{"kind", "solid"}, {"name", "A"}});
        document.undoSteps.clear();
    }
    // The arguments are taken by value because the composition is added to them. The command
    // answers with the new layer's id as a number.
    core::ObjectId newLayer(json args) {
        args["comp"] = kComp.value;
        return core::ObjectId{call("comp.addLayer", args).get<std::uint64_t>()};
    }
    // Adds the composition and layer to the command's other arguments, overwriting members of the
    // same name.
    static json on(core::ObjectId layer, json more = json::object()) {
        more["comp"] = kComp.value;
        more["layer"] = layer.value;
        return more;
    }
    // The id must belong to a layer of the main composition, since the pointer is dereferenced
    // unchecked. After a removal, ask document.project.layer() instead and compare with nullptr.
    const core::Layer& layer(core::ObjectId id) const { return *document.project.layer(kComp, id); }
    std::int32_t indexOf(core::ObjectId id) const { return document.project.layerIndex(kComp, id); }

    core::ObjectId solidA;
    core::ObjectId solidB;
};

TEST_F(LayerCommandsTest, InfoDescribesTimingSwitchesReferencesAndEffects) {
    // The text layer goes on top at index 0 and pushes the null from 2 to 3, the index expected
    // further down.
    const core::ObjectId text = newLayer({{"kind", "text"}, {"text", "Hi"}});
    json info = call("layer.info", on(text));
    EXPECT_EQ(info["parent"], json(nullptr));
    EXPECT_EQ(info["source"], json(nullptr));
    EXPECT_EQ(info["matte"], json(nullptr));
    EXPECT_EQ(info["kind"], json("text"));
    EXPECT_EQ(info["index"], json(0));
    EXPECT_EQ(info["effects"], json::array());

    call("layer.set", on(kLayer, {{"parent", solidA.value}, {"blendMode", "Multiply"}}));
    // Sets in and start apart from each other, so the three times in the answer differ: in at 1 s,
    // out still at 10 s and start at -0.5 s. A mix-up between them would show.
    document.mutateLayer(kComp, kLayer, [](core::Layer& l) {
        l.in = core::Time{kSecond};
        l.start = core::Time{-kSecond / 2};
        return true;
    });
    json expected = json::parse(R"({"id": 2, "name": "Null 1", "kind": "null", "index": 3,
        "inPoint": 1.0, "outPoint": 10.0, "startTime": -0.5, "parent": 0, "source": null, "threeD": false,
        "visible": true, "adjustment": false, "audioEnabled": true, "blendMode": "Multiply", "matte": null,
        "matteMode": "Alpha", "effects": [{"id": 3, "name": "oxle.test", "matchName": "oxle.test", "enabled": true}]})");
    // The solid's id is handed out at run time, so the 0 in the text above only holds its place.
    expected["parent"] = solidA.value;
    EXPECT_EQ(call("layer.info", on(kLayer)), expected);

    const core::ObjectId shown = newLayer({{"kind", "item"}, {"item", kStill.value}});
    call("layer.set", on(shown, {{"matte", solidA.value}, {"matteMode", "Luma Inverted"}}));
    info = call("layer.info", on(shown));
    EXPECT_EQ(info["source"], json(kStill.value));
    EXPECT_EQ(info["matte"], json(solidA.value));
    EXPECT_EQ(info["matteMode"], json("Luma Inverted"));
    EXPECT_EQ(call("layer.info", on(solidA))["visible"], json(false));  // a matte is hidden
}

TEST_F(LayerCommandsTest, SetRefusesWithTheMembersText) {
    // Each entry has one thing wrong and must leave no undo step. The out point is 10 s, so an in
    // point of 10 is refused too: equal is not after. Three layers allow indexes 0 to 2, and 1e300
    // is refused by the same range check rather than wrapped into a small number. Sound that is
    // already on is refused, unlike an unchanged name or visibility, which passes quietly.
    const struct {
        json args;
        std::string refusal;
    } cases[] = {
        {on(kLayer, {{"blendMode", "multiply"}}), "unknown blend mode \"multiply\""},
        {on(kLayer, {{"matteMode", "luma"}}), "matteMode is Alpha, Alpha Inverted, Luma or Luma Inverted"},
        {on(solidB, {{"matte", solidB.value}}), "a layer can't be its own track matte"},
        {on(solidB, {{"matte", 77}}), "no layer 77 in comp 1"},
        {on(solidB, {{"matte", kLayer.value}}), "this layer can't have a track matte"},  // a null has no picture
        {on(kLayer, {{"inPoint", 2}, {"outPoint", 1}}), "the out point must come after the in point"},
        {on(kLayer, {{"inPoint", 10}}), "the out point must come after the in point"},
        {on(kLayer, {{"index", 3}}), "index out of range"},
        {on(kLayer, {{"index", -1}}), "index out of range"},
        {on(kLayer, {{"index", 1e300}}), "index out of range"},
        {on(kLayer, {{"index", nullptr}}), "'index' must be a number"},
        {on(kLayer, {{"audioEnabled", true}}), "couldn't change the layer's sound"},  // unchanged
        {on(kLayer, {{"parent", kLayer.value}}), "couldn't parent the layer (a layer can't be its own ancestor)"},
        {on(kLayer, {{"parent", 55}}), "no layer 55 in comp 1"},
        {on(kLayer, {{"visible", 1}}), "'visible' must be true or false"},
        {on(kLayer, {{"name", nullptr}}), "'name' must be text"},
        {on(core::ObjectId{99}), "no layer 99 in comp 1"},
        {{{"layer", kLayer.value}}, "'comp' must be an id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(refusalWith("layer.set", c.args), c.refusal);
    }
    EXPECT_TRUE(document.undoSteps.empty());

    const core::ObjectId cube = newLayer({{"kind", "shape3d"}});
    EXPECT_EQ(refusalWith("layer.set", on(cube, {{"threeD", false}})), "this layer can't change its 3D switch");

    // A parent's descendant can't become its parent either.
    call("layer.set", on(solidB, {{"parent", solidA.value}}));
    EXPECT_EQ(refusalWith("layer.set", on(solidA, {{"parent", solidB.value}})),
              "couldn't parent the layer (a layer can't be its own ancestor)");
}

TEST_F(LayerCommandsTest, SetAppliesItsMembersInOrderAndKeepsThoseBeforeARefusal) {
    // The name comes before the blend mode, so it is already applied when the mode is refused. The
    // command doesn't roll back: a caller that sees a refusal may still have changed the layer.
    EXPECT_EQ(refusalWith("layer.set", on(kLayer, {{"name", "Renamed"}, {"blendMode", "Bogus"}})),
              "unknown blend mode \"Bogus\"");
    EXPECT_EQ(layer(kLayer).name, "Renamed");

    // An index with a fraction is cut, not rounded: 2.7 becomes 2, the last place among three
    // layers, where 3 would be out of range.
    call("layer.set", on(kLayer, {{"visible", false},
                                  {"audioEnabled", false},
                                  {"threeD", true},
                                  {"blendMode", "Screen"},
                                  {"parent", solidB.value},
                                  {"inPoint", 1},
                                  {"outPoint", 4},
                                  {"index", 2.7}}));
    const core::Layer& changed = layer(kLayer);
    EXPECT_FALSE(changed.visible);
    EXPECT_FALSE(changed.audio);
    EXPECT_TRUE(changed.threeD);
    EXPECT_EQ(changed.mode, core::BlendMode::Screen);
    EXPECT_EQ(changed.parent, solidB);
    EXPECT_EQ(changed.in, core::Time{kSecond});
    EXPECT_EQ(changed.out, core::Time{4 * kSecond});
    EXPECT_EQ(indexOf(kLayer), 2);

    // Null means different things by member: it clears the parent but leaves the out point at 4 s.
    // For index and name it is refused, as the table of refusals shows.
    call("layer.set", on(kLayer, {{"parent", nullptr}, {"outPoint", nullptr}, {"index", 0}}));
    EXPECT_EQ(layer(kLayer).parent, core::ObjectId{});
    EXPECT_EQ(layer(kLayer).out, core::Time{4 * kSecond});
    EXPECT_EQ(indexOf(kLayer), 0);
}

TEST_F(LayerCommandsTest, SetSkipsAnUnchangedSwitchOrMatte) {
    // All three values match what the null already has, so no step is made that an undo would
    // appear to do nothing for.
    call("layer.set", on(kLayer, {{"threeD", false}, {"name", "Null 1"}, {"visible", true}}));
    EXPECT_TRUE(document.undoSteps.empty());

    call("layer.set", on(solidB, {{"matte", solidA.value}}));
    EXPECT_EQ(layer(solidB).matte, solidA);
    const std::size_t steps = document.undoSteps.size();
    // The matte is already A and its mode is already Alpha, so repeating both adds no step. Giving
    // only the mode afterwards must keep the matte layer.
    call("layer.set", on(solidB, {{"matte", solidA.value}, {"matteMode", "Alpha"}}));
    EXPECT_EQ(document.undoSteps.size(), steps);
    call("layer.set", on(solidB, {{"matteMode", "Luma"}}));
    EXPECT_EQ(layer(solidB).matte, solidA);
    EXPECT_EQ(layer(solidB).matteMode, core::MatteMode::Luma);
    call("layer.set", on(solidB, {{"matte", nullptr}}));
    EXPECT_EQ(layer(solidB).matte, core::ObjectId{});
}

TEST_F(LayerCommandsTest, ShiftRemoveDuplicateAndSplit) {
    // The key at 1 s is there to show that a shift carries keyframes along: by -0.5 s the in point
    // goes from 0 to -0.5 s and the key from 1 s to 0.5 s. Its own undo step is cleared so that
    // the shift by 0 can be seen to add none.
    document.setKeyframe(core::PropertyRef{kComp, kLayer, {}, "transform.rotation"}, core::Time{kSecond}, 5.0);
    document.undoSteps.clear();
    call("layer.shift", on(kLayer, {{"delta", 0}}));
    EXPECT_TRUE(document.undoSteps.empty());
    call("layer.shift", on(kLayer, {{"delta", -0.5}}));
    EXPECT_EQ(layer(kLayer).in, core::Time{-kSecond / 2});
    EXPECT_EQ(layer(kLayer).transformProperty("transform.rotation")->keys[0].t, core::Time{kSecond / 2});
    EXPECT_EQ(refusalWith("layer.shift", on(kLayer)), "'delta' must be a number");

    const auto copy = call("layer.duplicate", on(solidB)).get<std::uint64_t>();
    // The copy goes directly above its original. Both indexes are read after the insertion, which
    // has already moved B down by one.
    EXPECT_EQ(indexOf(core::ObjectId{copy}), indexOf(solidB) - 1);
    EXPECT_NE(core::ObjectId{copy}, solidB);

    // Both ends are excluded, since a cut at 0 or 10 s would leave one half empty. A cut at 4 s
    // lets the original keep 0 to 4 s, and the answer is the id of the new layer that starts at 4
    // s.
    EXPECT_EQ(refusalWith("layer.split", on(solidA, {{"time", 0}})), "the time isn't inside the layer");
    EXPECT_EQ(refusalWith("layer.split", on(solidA, {{"time", 10}})), "the time isn't inside the layer");
    const core::ObjectId later{call("layer.split", on(solidA, {{"time", 4}})).get<std::uint64_t>()};
    EXPECT_EQ(layer(later).in, core::Time{4 * kSecond});
    EXPECT_EQ(layer(solidA).out, core::Time{4 * kSecond});

    call("layer.remove", on(solidA));
    EXPECT_EQ(document.project.layer(kComp, solidA), nullptr);
    EXPECT_EQ(refusalWith("layer.remove", on(solidA)), "no layer " + std::to_string(solidA.value) + " in comp 1");
}

TEST_F(LayerCommandsTest, PropertiesListWhatAScriptCanAddress) {
    const json renderer = call("comp.rendererProperties", {{"comp", kComp.value}});
    // No layer, a null layer and layer 0 all mean the composition itself. An effect given along
    // with layer 0 is ignored.
    EXPECT_EQ(call("layer.properties", {{"comp", kComp.value}}), renderer);
    EXPECT_EQ(call("layer.properties", {{"comp", kComp.value}, {"layer", nullptr}}), renderer);
    EXPECT_EQ(call("layer.properties", {{"comp", kComp.value}, {"layer", 0}, {"effect", kEffect.value}}), renderer);

    // No value is given, yet a key is made, which is what turns "animated" to true for the amount.
    call("prop.setKey",
         {{"comp", kComp.value}, {"layer", kLayer.value}, {"effect", kEffect.value}, {"match", "amount"}, {"time", 1}});
    EXPECT_EQ(call("layer.properties", on(kLayer, {{"effect", kEffect.value}})),
              json::parse(R"([{"match": "amount", "name": "Amount", "type": "number", "section": "effect",
                               "group": null, "animated": true}])"));
    // The effect's key doesn't show here: a layer's list leaves out the parameters of its effects,
    // which are asked for with the effect's id.
    EXPECT_EQ(call("layer.properties", on(kLayer)), json::parse(R"([
        {"match": "transform.opacity", "name": "Opacity", "type": "number", "section": "transform", "group": null,
         "animated": false},
        {"match": "transform.position", "name": "Position", "type": "point", "section": "transform", "group": null,
         "animated": false},
        {"match": "transform.rotation", "name": "Rotation", "type": "number", "section": "transform", "group": null,
         "animated": false}])"));

    // A solid lists its contents too; settings that don't apply to it are left out.
    const json solid = call("layer.properties", on(solidA));
    std::vector<std::string> contents;
    // Only the contents section is collected, and the exact comparison fails if a setting of
    // another layer kind slips in.
    for (const json& entry : solid) {
        if (entry["section"] == "contents") contents.push_back(entry["match"].get<std::string>());
    }
    EXPECT_EQ(contents, (std::vector<std::string>{"solid.color", "solid.size"}));
    EXPECT_EQ(refusalWith("layer.properties", on(kLayer, {{"effect", 40}})), "no effect 40 on layer \"Null 1\"");
    EXPECT_EQ(refusalWith("layer.properties", on(core::ObjectId{40})), "no layer 40 in comp 1");
}

}  // namespace
}  // namespace oxle::script::test
