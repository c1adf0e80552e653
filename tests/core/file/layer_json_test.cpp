/*
 * Checks how a single layer is read from JSON and written back, by passing small JSON values and
 * Layer records through layerFromJson and layerToJson. Many tests start from minimal(), change one
 * member and see whether it is taken over, replaced by a default or answered with an exception.
 * Round trips usually begin with a layer that was read, because reading fills in the settings
 * belonging to the layer's kind and its effects, and a record without them could come back
 * different. The later tests feed settings in an older form and check which present ones they turn
 * into.
 */
#include "core/file/layer_json.h"

#include "core/model/layer_kinds.h"
#include "core/catalogue/param_upgrades.h"
#include "core/model/text_animator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <set>
#include <stdexcept>
#include <string>

namespace oxle::core {
namespace {

using nlohmann::json;

// The least a file can hold for a layer.
json minimal(const char* kind = "footage") { return json{{"id", 7}, {"kind", kind}, {"transform", json::array()}}; }

// The display name simply repeats the match string. Tests that care about names overwrite it, and
// a different name after reading shows that it came from the catalogue.
json param(const std::string& match, const std::string& type, json value) {
    return json{{"match", match}, {"name", match}, {"type", type}, {"value", std::move(value)}};
}

json effect(const std::string& id, json params) {
    return json{{"id", 40}, {"effect", id}, {"params", std::move(params)}};
}

// Gives null when the effect has no such parameter; the tests use that to show that a setting was
// dropped.
const Property* paramOf(const EffectInstance& e, std::string_view match) { return e.param(match); }

// Returns the exception's message, or an empty string when reading succeeds, so a comparison with
// a message also fails if nothing is thrown.
std::string layerJsonErrorOf(const json& j) {
    try {
        layerFromJson(j);
    } catch (const std::exception& e) { return e.what(); }
    return {};
}

TEST(LayerJson, MinimalLayerWritesExactlyTheFixedMembers) {
    Layer layer;
    // An end of -1 stands for an unused source span, which keeps sourceIn, sourceOut and
    // retimeCurve out of the text.
    layer.sourceOut = Time{-1};
    layer.lineEffect = ObjectId{9};  // not written without a joint line
    const json j = layerToJson(layer);
    std::set<std::string> keys;
    // Collecting the keys in a set makes the comparison work both ways: a missing member fails,
    // and so does an extra one.
    for (const auto& [key, value] : j.items()) keys.insert(key);
    const std::set<std::string> fixed{"id",        "name",     "kind",       "source", "in",        "out",
                                      "start",     "visible",  "adjustment", "audio",  "streams",   "link",
                                      "mode",      "parent",   "threeD",     "matte",  "matteMode", "contents",
                                      "transform", "material", "effects"};
    EXPECT_EQ(keys, fixed);
    EXPECT_EQ(j["effects"], json::array());
    EXPECT_EQ(j["kind"], "footage");
    EXPECT_EQ(j["streams"], "all");
    EXPECT_EQ(j["mode"], "Normal");
    EXPECT_EQ(j["matteMode"], "Alpha");
}

TEST(LayerJson, EveryKindRoundTrips) {
    // The bound is the number of the last kind tested. A kind added after 14 is not covered until
    // it is raised.
    for (int k = 0; k <= 14; ++k) {
        const auto kind = static_cast<LayerKind>(k);
        SCOPED_TRACE(std::string(layerKindName(kind)));
        // Reading by name first gives the layer the contents of its kind, which the comparison at
        // the end relies on.
        Layer layer = layerFromJson(minimal(std::string(layerKindName(kind)).c_str()));
        EXPECT_EQ(layer.kind, kind);
        layer.name = "Layer \xC3\xA9";
        layer.in = Time{10};
        layer.out = Time{kTicksPerSecond};
        layer.mode = BlendMode::Screen;
        layer.matteMode = MatteMode::LumaInverted;
        layer.streams = StreamsPicture;
        // Some kinds may have no contents or begin with a setting that is not a number. Only a
        // double is changed, so the value keeps the type its property expects.
        if (!layer.contents.empty() && std::holds_alternative<double>(layer.contents.front().value)) {
            layer.contents.front().value = 3.25;
        }
        EXPECT_EQ(layerFromJson(layerToJson(layer)), layer);
    }
}

TEST(LayerJson, FullLayerRoundTrips) {
    Layer layer = layerFromJson(minimal("text"));
    // Above both 2^53 and the int64 maximum, so the id would change if it passed through a double
    // or a signed integer on the way.
    layer.id = ObjectId{0xFFFF'FFFF'FFFF'FFF0};
    layer.source = ObjectId{3};
    // Needed for the baked placement set below, which is read only on three-dimensional layers.
    layer.threeD = true;
    layer.physics = true;
    layer.lineOf = ObjectId{4};
    layer.lineEffect = ObjectId{5};
    layer.link = ObjectId{6};
    layer.parent = ObjectId{8};
    layer.matte = ObjectId{11};
    layer.audio = false;
    layer.visible = false;
    layer.streams = StreamsSound;
    Mat3 place;
    // The numbers are not symmetric, so swapping rows and columns would show up.
    place.m = {2, 0, 5, 0, 3, 6, 0, 0, 1};
    layer.bakedPlace = place;
    layer.sourceIn = Time{100};
    layer.sourceOut = Time{900};
    layer.retimeCurve = {{{0.1, 0.2}, {0.7, 0.9}}};
    layer.pictureFade = LayerFade{0.5, 0, 0.25, 0};
    // The second number alone is enough to have the fade written; the negative fourth number must
    // then survive unchanged too.
    layer.soundFade = LayerFade{0, 1.5, 0, -0.5};
    layer.spokenWords = {Time{0}, Time{7056000}};
    layer.textAnimator = oxta::defaultSetup();
    layer.textAnimator->in.delay = 4.5;
    layer.grade = grade::Grade{};
    layer.grade->exposure = 0.75;
    // Sets only some of the style's members. The others must come back unset and not as defaults,
    // or the runs would differ.
    StyleRun run;
    run.begin = 1;
    run.end = 4;
    run.charStyle.font = "Geist";
    run.charStyle.size = 40;
    run.charStyle.color = Color{1, 0, 0, 1};
    layer.charStyles = {run};

    // Gets a complete effect by reading one with an empty parameter list: the reader adds the
    // parameters a known effect has. The call to params.front() below depends on that.
    EffectInstance blur = layerFromJson([] {
                              json j = minimal();
                              j["effects"] = json::array({effect("oxle.gaussianBlur", json::array())});
                              return j;
                          }())
                              .effects.front();
    blur.name = "Soft";
    blur.enabled = false;
    blur.params.front().expression = "value * 2";
    layer.effects = {blur};

    // Compares the whole record, so each member set above has to survive both directions.
    EXPECT_EQ(layerFromJson(layerToJson(layer)), layer);
}

TEST(LayerJson, KnownEffectIsWrittenWithItsCatalogueLabelAndReadWithout) {
    Layer layer = layerFromJson([] {
        json j = minimal("solid");
        j["effects"] = json::array({effect("oxle.gaussianBlur", json::array())});
        return j;
    }());
    // A label on a known effect has no lasting effect: the writer puts the catalogue's label in
    // its place, and the reader leaves the member empty.
    layer.effects.front().label = "Old Name";
    const json j = layerToJson(layer);
    EXPECT_EQ(j["effects"][0]["label"], "Gaussian Blur");
    EXPECT_FALSE(j["effects"][0].contains("name"));
    EXPECT_EQ(layerFromJson(j).effects.front().label, "");
}

TEST(LayerJson, UnknownEffectKeepsParametersAndLabelThroughLoadAndSave) {
    json saved = minimal();
    // Neither the effect nor its parameters are in the catalogue, so everything known about them
    // has to come from the file itself.
    json p = param("ofx.acme.glow.radius", "float", 12.5);
    p["name"] = "Radius";
    p["min"] = 0.0;
    p["max"] = 99.0;
    json e = effect("ofx.acme.glow", json::array({p, param("ofx.acme.glow.mode", "enum", 2)}));
    e["label"] = "Acme Glow";
    saved["effects"] = json::array({e});

    const Layer layer = layerFromJson(saved);
    ASSERT_EQ(layer.effects.size(), 1u);
    const EffectInstance& glow = layer.effects.front();
    EXPECT_EQ(glow.label, "Acme Glow");
    ASSERT_EQ(glow.params.size(), 2u);
    EXPECT_EQ(glow.params[0].name, "Radius");
    EXPECT_EQ(glow.params[0].value, Value{12.5});
    EXPECT_EQ(glow.params[0].max, 99.0);

    const json written = layerToJson(layer)["effects"][0];
    EXPECT_EQ(written["label"], "Acme Glow");
    // Compares the parameters as JSON. The first has bounds and the second has none, so the writer
    // must keep 0 and 99 on one and must not invent bounds for the other.
    EXPECT_EQ(written["params"], e["params"]);
    EXPECT_EQ(layerFromJson(layerToJson(layer)), layer);
}

TEST(LayerJson, EffectWithoutParamsFails) {
    // The member is required for known and unknown effects alike. An empty array is accepted
    // elsewhere in these tests; a missing one is not.
    for (const char* id : {"oxle.gaussianBlur", "ofx.acme.glow"}) {
        SCOPED_TRACE(id);
        json j = minimal();
        j["effects"] = json::array({json{{"id", 1}, {"effect", id}}});
        EXPECT_THROW(layerFromJson(j), json::out_of_range);
    }
}

TEST(LayerJson, NamesAreReadExactly) {
    // Kind names are case-sensitive, and an unknown one is an error. A missing kind, by contrast,
    // is read as footage.
    EXPECT_EQ(layerJsonErrorOf(minimal("Text")), "unknown layer kind");
    json noKind = minimal();
    noKind.erase("kind");
    EXPECT_EQ(layerFromJson(noKind).kind, LayerKind::Footage);

    struct Case {
        const char* member;
        const char* text;
        int expected;
    };
    // Unlike the kind, these members fall back to their first value on a text they do not know.
    // The spelling differs by member: "Multiply" is a mode and "multiply" is not, while for
    // streams "sound" is valid and "Sound" is not.
    const Case cases[] = {
        {"mode", "multiply", 0}, {"mode", "Multiply", 2}, {"matteMode", "Luma Inverted", 3}, {"matteMode", "luma", 0},
        {"streams", "Sound", 0}, {"streams", "sound", 2}, {"streams", "picture", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + c.text);
        json j = minimal();
        j[c.member] = c.text;
        const Layer layer = layerFromJson(j);
        const std::string member = c.member;
        // Turning the three enum types into int lets one table and one comparison serve them all.
        const int got = member == "mode"        ? static_cast<int>(layer.mode)
                        : member == "matteMode" ? static_cast<int>(layer.matteMode)
                                                : static_cast<int>(layer.streams);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(LayerJson, MissingOrMistypedRequiredMembersThrowLibraryErrors) {
    json noId = minimal();
    noId.erase("id");
    EXPECT_THROW(layerFromJson(noId), json::out_of_range);
    json noTransform = minimal();
    noTransform.erase("transform");
    EXPECT_THROW(layerFromJson(noTransform), json::out_of_range);
    // A name may be missing, as minimal() shows, but if it is present it has to be a string.
    json badName = minimal();
    badName["name"] = 5;
    EXPECT_THROW(layerFromJson(badName), json::type_error);
}

TEST(LayerJson, AlwaysThreeDKindsAndAdjustmentLayers) {
    json model = minimal("model");
    // The file's false is overruled, because a model layer is always three-dimensional.
    model["threeD"] = false;
    EXPECT_TRUE(layerFromJson(model).threeD);
    // Being an adjustment layer wins over both the kind and the file's own threeD member, so that
    // rule has to be applied last.
    model["adjustment"] = true;
    EXPECT_FALSE(layerFromJson(model).threeD);
    json solid = minimal("solid");
    solid["threeD"] = true;
    solid["adjustment"] = true;
    EXPECT_FALSE(layerFromJson(solid).threeD);
}

TEST(LayerJson, BakedPlaceIsReadOnlyOnThreeDLayersWithNineNumbers) {
    const json nine = json::array({1, 0, 2, 0, 1, 3, 0, 0, 1});
    json flat = minimal("solid");
    flat["threeD"] = false;
    flat["bakedPlace"] = nine;
    EXPECT_FALSE(layerFromJson(flat).bakedPlace);

    // Differs from the flat layer in threeD alone, so that flag decides whether the same nine
    // numbers are used.
    json deep = flat;
    deep["threeD"] = true;
    const Layer layer = layerFromJson(deep);
    ASSERT_TRUE(layer.bakedPlace);
    EXPECT_EQ(layer.bakedPlace->m[2], 2.0);
    EXPECT_EQ(layer.bakedPlace->m[5], 3.0);

    // The wrong count and the wrong type have different results: eight entries are ignored, while
    // nine entries with a string among them throw.
    deep["bakedPlace"] = json::array({1, 0, 2, 0, 1, 3, 0, 0});
    EXPECT_FALSE(layerFromJson(deep).bakedPlace);
    deep["bakedPlace"] = json::array({1, 0, 2, 0, "1", 3, 0, 0, 1});
    EXPECT_THROW(layerFromJson(deep), json::type_error);
}

TEST(LayerJson, RetimeSpanIsWrittenOnlyWhenInUse) {
    const Layer plain = layerFromJson(minimal());
    EXPECT_EQ(plain.sourceIn, Time{0});
    EXPECT_EQ(plain.sourceOut, Time{-1});
    const json written = layerToJson(plain);
    EXPECT_FALSE(written.contains("sourceIn"));
    EXPECT_FALSE(written.contains("sourceOut"));
    EXPECT_FALSE(written.contains("retimeCurve"));

    Layer retimed = plain;
    EffectInstance retime;
    retime.id = ObjectId{2};
    retime.effect = "oxle.retime";
    retimed.effects.push_back(retime);
    const json withEffect = layerToJson(retimed);
    // With a retime effect the span is written even at its defaults, 0 and -1. The curve follows
    // as four numbers, two points with x and y each.
    EXPECT_EQ(withEffect["sourceIn"], 0);
    EXPECT_EQ(withEffect["sourceOut"], -1);
    EXPECT_EQ(withEffect["retimeCurve"].size(), 4u);

    // A disabled retime effect does not count as use, so the span disappears from the text again.
    retimed.effects.front().enabled = false;
    EXPECT_FALSE(layerToJson(retimed).contains("sourceIn"));
}

TEST(LayerJson, RetimeCurveShapes) {
    json j = minimal();
    // Three numbers do not make a curve, so the default stays, with its points at one third and
    // two thirds.
    j["retimeCurve"] = json::array({0.2, 0.1, 0.8});
    const Layer ignored = layerFromJson(j);
    EXPECT_EQ(ignored.retimeCurve[0].x, 1.0 / 3.0);
    EXPECT_EQ(ignored.retimeCurve[1].y, 2.0 / 3.0);
    // The order is x and y of the first point, then x and y of the second, which puts 0.9 in
    // retimeCurve[1].y.
    j["retimeCurve"] = json::array({0.2, 0.1, 0.8, 0.9});
    EXPECT_EQ(layerFromJson(j).retimeCurve[1].y, 0.9);
    // With the right count, a wrong type is an error here, where the fades below quietly fall back
    // to none.
    j["retimeCurve"] = json::array({0.2, "0.1", 0.8, 0.9});
    EXPECT_THROW(layerFromJson(j), json::type_error);
}

TEST(LayerJson, FadesAreWrittenWhileTheyFadeAndReadOnlyAsFourNumbers) {
    Layer layer = layerFromJson(minimal());
    layer.pictureFade = LayerFade{0.5, 0, 0, 0};
    // Only the third number is set. Both leading numbers are zero, so nothing fades and the member
    // is left out.
    layer.soundFade = LayerFade{0, 0, 0.3, 0};
    const json j = layerToJson(layer);
    EXPECT_EQ(j["pictureFade"], json::array({0.5, 0.0, 0.0, 0.0}));
    EXPECT_FALSE(j.contains("soundFade"));

    json saved = minimal();
    saved["pictureFade"] = json::array({0.5, 0, 0});
    // Four entries, but one is a string: the whole fade is dropped, including the valid 0.5, and
    // no exception is thrown.
    saved["soundFade"] = json::array({0.5, 0, "0", 0});
    const Layer read = layerFromJson(saved);
    EXPECT_EQ(read.pictureFade, LayerFade{});
    EXPECT_EQ(read.soundFade, LayerFade{});
}

TEST(LayerJson, SpokenWordsKeepOnlyIntegers) {
    json j = minimal("text");
    // Entries are filtered one by one: the fraction and the string go, and the integer between
    // them stays.
    j["spokenWords"] = json::array({1.5, 7056000, "x"});
    const Layer layer = layerFromJson(j);
    ASSERT_EQ(layer.spokenWords.size(), 1u);
    EXPECT_EQ(layer.spokenWords.front(), Time{7056000});
}

TEST(LayerJson, StyleRunsAreSortedAndTidied) {
    json j = minimal("text");
    // After sorting, 0-5 and 5-9 touch and have the same size, so they merge into 0-9. The run
    // 12-12 covers nothing and goes. In 20-25 the only setting is unusable, which leaves no style,
    // so it goes as well. The run 30-35 loses its size but keeps its font, and the plain string is
    // skipped. Two runs remain.
    j["charStyles"] =
        json::array({json{{"begin", 5}, {"end", 9}, {"size", 40}}, json{{"begin", 0}, {"end", 5}, {"size", 40}},
                     json{{"begin", 12}, {"end", 12}, {"size", 10}}, json{{"begin", 20}, {"end", 25}, {"size", "big"}},
                     json{{"begin", 30}, {"end", 35}, {"size", "big"}, {"font", "Geist"}}, "not a run"});
    const Layer layer = layerFromJson(j);
    ASSERT_EQ(layer.charStyles.size(), 2u);
    EXPECT_EQ(layer.charStyles[0].begin, 0u);
    EXPECT_EQ(layer.charStyles[0].end, 9u);
    EXPECT_EQ(layer.charStyles[0].charStyle.size, 40.0);
    EXPECT_EQ(layer.charStyles[1].begin, 30u);
    EXPECT_FALSE(layer.charStyles[1].charStyle.size);
    EXPECT_EQ(layer.charStyles[1].charStyle.font, "Geist");
}

TEST(LayerJson, NegativeStyleRunIndexCountsAsTheStart) {
    json j = minimal("text");
    j["charStyles"] = json::array({json{{"begin", -3}, {"end", 2}, {"tracking", 5}}});
    const Layer layer = layerFromJson(j);
    ASSERT_EQ(layer.charStyles.size(), 1u);
    // The start is clamped to 0. Converted straight to the unsigned index type, -3 would become a
    // huge start beyond the end at 2.
    EXPECT_EQ(layer.charStyles[0].begin, 0u);
    EXPECT_EQ(layer.charStyles[0].end, 2u);
}

TEST(LayerJson, GradeAndTextAnimatorAreReadOnlyAsObjects) {
    json j = minimal("text");
    // An empty array is not taken for an empty grade, and the string does not switch on a text
    // animator; either one leaves the member unset.
    j["grade"] = json::array();
    j["textAnimator"] = "on";
    const Layer none = layerFromJson(j);
    EXPECT_FALSE(none.grade);
    EXPECT_FALSE(none.textAnimator);

    // Only one side and one value are given. The rest is filled from the default setup, so a
    // partial object is enough.
    j["textAnimator"] = json{{"out", json{{"delay", 7.0}}}};
    const Layer layer = layerFromJson(j);
    ASSERT_TRUE(layer.textAnimator);
    EXPECT_EQ(layer.textAnimator->in, oxta::defaultSetup().in);
    EXPECT_EQ(layer.textAnimator->out.delay, 7.0);
}

TEST(LayerJson, ContentsUpgradesMakeRoomForOlderSettings) {
    json footage = minimal("footage");
    // A few settings of different groups stand in for an older file. The reader has to add the
    // neighbours each group has gained, such as the body type beside the density, without losing
    // the saved values.
    footage["contents"] =
        json::array({param("physics.density", "float", 4.0), param("audio.levels", "float", -6.0),
                     param("svg.originalColor", "bool", false), param("geometry.depth", "float", 30.0)});
    const Layer layer = layerFromJson(footage);
    EXPECT_TRUE(layer.contentsProperty("physics.bodyType"));
    EXPECT_TRUE(layer.contentsProperty("physics.rope"));
    ASSERT_TRUE(layer.contentsProperty("physics.density"));
    EXPECT_EQ(layer.contentsProperty("physics.density")->value, Value{4.0});
    ASSERT_TRUE(layer.contentsProperty("audio.levels"));
    EXPECT_EQ(layer.contentsProperty("audio.levels")->value, Value{-6.0});
    // Only the value comes from the file. Range and name are the present definition's, as param()
    // saved neither a minimum nor this name.
    EXPECT_EQ(layer.contentsProperty("audio.levels")->min, -96.0);
    EXPECT_EQ(layer.contentsProperty("audio.levels")->name, "Audio Levels");
    EXPECT_TRUE(layer.contentsProperty("shape.fillColor"));
    EXPECT_TRUE(layer.contentsProperty("geometry.bevelProfile"));
    ASSERT_TRUE(layer.contentsProperty("geometry.depth"));
    EXPECT_EQ(layer.contentsProperty("geometry.depth")->value, Value{30.0});

    // The footage-only passes leave other kinds alone.
    json null = minimal("null");
    // The same contents on a null layer: the physics and SVG settings are not carried over, while
    // the audio level still is.
    null["contents"] = footage["contents"];
    const Layer other = layerFromJson(null);
    EXPECT_FALSE(other.contentsProperty("physics.bodyType"));
    EXPECT_FALSE(other.contentsProperty("svg.originalColor"));
    EXPECT_TRUE(other.contentsProperty("audio.levels"));
}

TEST(LayerJson, CaptionSettingsAreCarriedOverAndUnknownContentsDropped) {
    json text = minimal("footage");
    json language = param("captions.language", "enum", 3);
    // This setting keeps the name given in the file, so it gets one that differs from the match
    // string.
    language["name"] = "Language";
    text["contents"] = json::array({language, param("voice.model", "enum", 1), param("text.source", "string", "Hi")});
    const Layer layer = layerFromJson(text);
    ASSERT_TRUE(layer.contentsProperty("captions.language"));
    EXPECT_EQ(layer.contentsProperty("captions.language")->value, Value{std::int64_t{3}});
    EXPECT_EQ(layer.contentsProperty("captions.language")->name, "Language");
    EXPECT_TRUE(layer.contentsProperty("voice.model"));
    // Contents that are neither part of the layer's kind nor carried over on purpose are dropped,
    // here and on the solid below.
    EXPECT_FALSE(layer.contentsProperty("text.source"));

    json solid = minimal("solid");
    solid["contents"] = json::array({param("text.source", "string", "Hi")});
    EXPECT_FALSE(layerFromJson(solid).contentsProperty("text.source"));
}

TEST(LayerJson, MaterialEdgeAndSlotsOfFootageLayers) {
    json j = minimal("footage");
    // The slot number is part of the match string. A setting for slot 2 is kept even though the
    // file has none for other slots.
    j["material"] =
        json::array({param("material.separateEdge", "bool", true), param("material.slot.2.roughness", "float", 0.4)});
    const Layer layer = layerFromJson(j);
    ASSERT_TRUE(layer.materialProperty("material.separateEdge"));
    EXPECT_EQ(layer.materialProperty("material.separateEdge")->value, Value{true});
    ASSERT_TRUE(layer.materialProperty("material.slot.2.roughness"));
    EXPECT_EQ(layer.materialProperty("material.slot.2.roughness")->value, Value{0.4});
    EXPECT_EQ(layerFromJson(layerToJson(layer)), layer);

    // The match string is what identifies a setting, so an entry without one is an error and is
    // not skipped.
    j["material"] = json::array({json{{"type", "float"}, {"value", 1.0}}});
    EXPECT_THROW(layerFromJson(j), json::out_of_range);
}

TEST(LayerJson, GaussianBlurDimensionsBecomeSeparateAmounts) {
    json j = minimal();
    // The old menu value 1 limits the blur to one direction. It becomes separate amounts with the
    // old 20 in X and 0 in Y, and the menu itself disappears.
    j["effects"] = json::array({effect(
        "oxle.gaussianBlur", json::array({param("blur.dimensions", "enum", 1), param("amount", "float", 20.0)}))});
    const EffectInstance blur = layerFromJson(j).effects.front();
    EXPECT_EQ(paramOf(blur, "blur.separate")->value, Value{true});
    EXPECT_EQ(paramOf(blur, "blur.amountX")->value, Value{20.0});
    EXPECT_EQ(paramOf(blur, "blur.amountY")->value, Value{0.0});
    EXPECT_FALSE(paramOf(blur, "blur.dimensions"));
}

TEST(LayerJson, GridSizeIsBuiltFromWidthAndHeight) {
    json j = minimal();
    j["effects"] = json::array(
        {effect("oxle.grid", json::array({param("grid.width", "float", 40.0), param("grid.height", "float", 60.0)}))});
    const EffectInstance grid = layerFromJson(j).effects.front();
    EXPECT_EQ(paramOf(grid, "grid.size")->value, Value(Vec2{40, 60}));
    EXPECT_FALSE(paramOf(grid, "grid.width"));

    // The old width and height are still in the list. A size that is already there wins, so 5 by 6
    // is kept and not overwritten with 40 by 60.
    j["effects"][0]["params"].push_back(param("grid.size", "vec2", json::array({5.0, 6.0})));
    EXPECT_EQ(paramOf(layerFromJson(j).effects.front(), "grid.size")->value, Value(Vec2{5, 6}));
}

TEST(LayerJson, ResizeLayerSwitchBecomesThePinningMenu) {
    const struct {
        bool resize;
        std::int64_t pinning;
    } cases[] = {{true, 3}, {false, 2}};
    // The saved pinning is 2 in both cases, so the 3 can only come from the old switch being on;
    // with the switch off, the saved 2 stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resize);
        json j = minimal();
        j["effects"] = json::array({effect(
            "oxle.displaceRipple",
            json::array({param("displace.pinning", "enum", 2), param("displace.resizeLayer", "bool", c.resize)}))});
        const EffectInstance ripple = layerFromJson(j).effects.front();
        ASSERT_TRUE(paramOf(ripple, "displace.pinning"));
        EXPECT_EQ(paramOf(ripple, "displace.pinning")->value, Value{c.pinning});
    }
}

TEST(LayerJson, RigPinsAreCarriedOverOnKnownEffects) {
    json j = minimal();
    // Neither parameter belongs to the blur. The one with the rig pin's prefix is kept, and the
    // other is dropped as unknown.
    j["effects"] = json::array({effect("oxle.gaussianBlur", json::array({param("rig.pin.0.amount", "float", 75.0),
                                                                         param("other.thing", "float", 1.0)}))});
    const EffectInstance e = layerFromJson(j).effects.front();
    ASSERT_TRUE(paramOf(e, "rig.pin.0.amount"));
    EXPECT_EQ(paramOf(e, "rig.pin.0.amount")->value, Value{75.0});
    EXPECT_FALSE(paramOf(e, "other.thing"));
}

}  // namespace
}  // namespace oxle::core
