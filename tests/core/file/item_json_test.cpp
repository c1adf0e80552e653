/*
 * Checks how the items of a project are written to JSON and read back, both as a json value and as
 * text. Small builders make a composition, a layer and a property, and the tests then change one
 * thing to show one rule at a time. Besides exact forms and defaults, the tests cover what is left
 * out for stills, how failures are worded, and how render settings stored on a layer in older
 * files move to the composition.
 */
#include "core/file/item_json.h"

#include "core/file/layer_json.h"
#include "core/eval/renderer_settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>
#include <string>

namespace oxle::core {
namespace {

using nlohmann::json;

// Collects the names of one level only; nested members are not looked at.
std::set<std::string> keysOf(const json& j) {
    std::set<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.insert(key);
    return keys;
}

std::string itemJsonErrorOf(const std::string& text) {
    try {
        itemFromJsonText(text);
    } catch (const std::exception& e) { return e.what(); }
    return {};
}

// Leaves out workArea, markers and renderer, which the reader does not require; tests that need
// them add them.
json compObject() {
    return json{{"width", 640},
                {"height", 360},
                {"frameRate", json::array({24, 1})},
                {"duration", kTicksPerSecond},
                {"background", json::array({0.0, 0.0, 0.0, 1.0})},
                {"layers", json::array()}};
}

json compItem(json comp) { return json{{"id", 1}, {"type", "comp"}, {"comp", std::move(comp)}}; }

// The contents come from the caller, which lets a test place older render settings on a layer.
json layerObject(int id, json contents) {
    return json{{"id", id}, {"kind", "null"}, {"transform", json::array()}, {"contents", std::move(contents)}};
}

json property(const std::string& match, const std::string& type, json value) {
    return json{{"match", match}, {"name", match}, {"type", type}, {"value", std::move(value)}};
}

TEST(ItemJson, EveryItemTypeRoundTrips) {
    Item comp{ObjectId{1}, "Main \xE2\x86\x92 Cut", ObjectId{4}, CompData{}};
    // c refers into comp, so filling it changes the item itself.
    CompData& c = std::get<CompData>(comp.data);
    c.frameRate = FrameRate{30000, 1001};
    c.autoDuration = true;
    c.background = Color{0.1, 0.2, 0.3, 1};
    c.workArea = {Time{100}, Time{2000}};
    // The first marker is plain white and is saved as a bare time, the second needs the object
    // form, so both forms make the round trip.
    c.markers = {Marker{Time{5}, Color{1, 1, 1, 1}, ObjectId{}, 0}, Marker{Time{9}, Color{1, 0, 0, 1}, ObjectId{7}, 2}};
    // Starts from the full default list because the reader fills in settings that the file lacks;
    // a partial list would not compare equal afterwards.
    c.renderer = defaultRendererSettings();
    c.renderer.front().value = std::int64_t{2};
    c.layers = {layerFromJson(json{{"id", 3}, {"kind", "solid"}, {"name", "Top"}, {"transform", json::array()}}),
                layerFromJson(json{{"id", 2}, {"kind", "camera"}, {"transform", json::array()}})};

    FootageData movie;
    movie.path = "media/clip.mov";
    movie.width = 3840;
    movie.height = 2160;
    movie.video = true;
    // The rate, legal range and bit depth differ from what the reader assumes when they are
    // missing (30/1, true and 8), so a lost member would be noticed.
    movie.rate = FrameRate{25, 1};
    movie.duration = Time{10 * kTicksPerSecond};
    movie.audio = true;
    movie.legalRange = false;
    movie.bitDepth = 10;
    movie.colorProfile = "slog3";
    movie.proxy = "proxies/clip.mp4";
    movie.proxyStamp = "123-456";
    FootageData sound;
    sound.path = "a.wav";
    sound.audio = true;
    sound.audioOnly = true;
    sound.duration = Time{77};

    const Item items[] = {
        comp,
        Item{ObjectId{2}, "Clip", ObjectId{}, movie},
        Item{ObjectId{5}, "Sound", ObjectId{4}, sound},
        Item{ObjectId{3}, "Red", ObjectId{}, SolidData{Color{1, 0, 0, 0.5}, 100, 50}},
        Item{ObjectId{4}, "Folder", ObjectId{}, FolderData{}},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(itemFromJson(itemToJson(item)), item);
        EXPECT_EQ(itemFromJsonText(itemToJsonText(item)), item);
    }
}

TEST(ItemJson, FolderTextIsCompactAndOrdered) {
    const Item folder{ObjectId{4}, "Gr\xC3\xBCn", ObjectId{2}, FolderData{}};
    // Members come sorted by name and without spaces, and the two UTF-8 bytes of the letter ü are
    // written as they are, not escaped.
    EXPECT_EQ(itemToJsonText(folder), "{\"id\":4,\"name\":\"Gr\xC3\xBCn\",\"parent\":2,\"type\":\"folder\"}");
    // The byte FF never occurs in valid UTF-8, and dump throws on it.
    const Item bad{ObjectId{4}, "\xFF", ObjectId{}, FolderData{}};
    EXPECT_THROW(itemToJsonText(bad), json::type_error);
}

TEST(ItemJson, EmptyCompositionWritesEmptyLists) {
    const json j = itemToJson(Item{ObjectId{1}, "C", ObjectId{}, CompData{}});
    EXPECT_EQ(keysOf(j["comp"]), (std::set<std::string>{"autoDuration", "background", "duration", "frameRate", "height",
                                                        "layers", "markers", "renderer", "width", "workArea"}));
    // Comparing with json::array() tells an empty list from null, which a json value that was
    // never filled would be.
    EXPECT_EQ(j["comp"]["layers"], json::array());
    EXPECT_EQ(j["comp"]["markers"], json::array());
    const CompData back = std::get<CompData>(itemFromJson(j).data);
    EXPECT_TRUE(back.layers.empty());
    EXPECT_TRUE(back.markers.empty());
}

TEST(ItemJson, MarkerForms) {
    // A marker that is opaque white, of kind 0 and without a source is written as its bare time;
    // the first row shows that a second has 705600000 ticks. The other rows give an object that
    // includes the colour, even a white one, while kind and source appear only when they are set.
    const struct {
        const char* label;
        Marker marker;
        json written;
    } cases[] = {
        {"white", Marker{Time{kTicksPerSecond}, Color{1, 1, 1, 1}, ObjectId{}, 0}, json(705600000)},
        {"kind", Marker{Time{1}, Color{1, 1, 1, 1}, ObjectId{}, 1},
         json{{"t", 1}, {"kind", 1}, {"color", json::array({1.0, 1.0, 1.0, 1.0})}}},
        {"half alpha", Marker{Time{2}, Color{1, 1, 1, 0.5}, ObjectId{}, 0},
         json{{"t", 2}, {"color", json::array({1.0, 1.0, 1.0, 0.5})}}},
        {"source", Marker{Time{3}, Color{1, 1, 1, 1}, ObjectId{8}, 0},
         json{{"t", 3}, {"source", 8}, {"color", json::array({1.0, 1.0, 1.0, 1.0})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CompData comp;
        comp.markers = {c.marker};
        const json j = itemToJson(Item{ObjectId{1}, "C", ObjectId{}, comp});
        EXPECT_EQ(j["comp"]["markers"][0], c.written);
    }

    json read = compObject();
    // Even an empty work area will do, but it has to be there for markers to be read, as the end
    // of this test shows.
    read["workArea"] = json::array({0, 0});
    // Five entries give two markers. The number loses its fraction, and the object without a
    // colour becomes white; the string, true and null are skipped without an error.
    read["markers"] = json::array({705600000.7, "x", json{{"t", 9}, {"kind", 2}}, true, nullptr});
    const CompData comp = std::get<CompData>(itemFromJson(compItem(read)).data);
    ASSERT_EQ(comp.markers.size(), 2u);
    EXPECT_EQ(comp.markers[0].t, Time{705600000});
    EXPECT_EQ(comp.markers[1].t, Time{9});
    EXPECT_EQ(comp.markers[1].kind, 2);
    EXPECT_EQ(comp.markers[1].color, (Color{1, 1, 1, 1}));

    // The same kind of composition without a work area: its marker at 5 is dropped.
    json noWorkArea = compObject();
    noWorkArea["markers"] = json::array({5});
    const CompData without = std::get<CompData>(itemFromJson(compItem(noWorkArea)).data);
    EXPECT_TRUE(without.markers.empty());
    EXPECT_EQ(without.workArea, (std::pair<Time, Time>{}));
}

TEST(ItemJson, StillFootageWritesOnlyPathAndSize) {
    FootageData still;
    still.path = "a.png";
    still.width = 10;
    still.height = 20;
    // The proxy and the colour profile are set so that the test can see them left out for a still.
    still.proxy = "never.mp4";
    still.colorProfile = "p3";
    const json j = itemToJson(Item{ObjectId{2}, "A", ObjectId{}, still});
    EXPECT_EQ(keysOf(j["footage"]), (std::set<std::string>{"height", "path", "width"}));
    const FootageData back = std::get<FootageData>(itemFromJson(j).data);
    EXPECT_EQ(back.duration, Time{0});
    EXPECT_EQ(back.rate, (FrameRate{30, 1}));
    EXPECT_EQ(back.bitDepth, 8);
    EXPECT_TRUE(back.legalRange);
    EXPECT_TRUE(back.proxy.empty());
}

TEST(ItemJson, FootageWithoutVideoIgnoresVideoMembers) {
    // The rate is a string, which would be an error if it were read, so the absence of an
    // exception shows that it is passed over. The colour profile is still taken even though there
    // is no video.
    const json j{{"id", 2},
                 {"type", "footage"},
                 {"footage", json{{"path", "a.png"},
                                  {"video", false},
                                  {"proxy", "p.mp4"},
                                  {"proxyStamp", "s"},
                                  {"bitDepth", 16},
                                  {"rate", "bad"},
                                  {"colorProfile", "p3"}}}};
    const FootageData f = std::get<FootageData>(itemFromJson(j).data);
    EXPECT_TRUE(f.proxy.empty());
    EXPECT_TRUE(f.proxyStamp.empty());
    EXPECT_EQ(f.bitDepth, 8);
    EXPECT_EQ(f.colorProfile, "p3");
}

TEST(ItemJson, ProxyStampNeedsAProxy) {
    FootageData f;
    f.path = "m.mov";
    f.video = true;
    f.proxyStamp = "s";
    EXPECT_FALSE(itemToJson(Item{ObjectId{2}, "M", ObjectId{}, f})["footage"].contains("proxyStamp"));
}

TEST(ItemJson, RequiredAndOptionalItemKeys) {
    // Only id and type are given: the id loses its fraction, 3.9 becoming 3, and the name and
    // parent stay empty.
    const Item folder = itemFromJson(json{{"id", 3.9}, {"type", "folder"}});
    EXPECT_EQ(folder.id, ObjectId{3});
    EXPECT_EQ(folder.name, "");
    EXPECT_EQ(folder.parent, ObjectId{});

    // A missing member throws out_of_range, and one of the wrong type throws type_error. The solid
    // fails because its own data is missing, the short rate because it lacks a second number.
    EXPECT_THROW(itemFromJson(json{{"type", "folder"}}), json::out_of_range);
    EXPECT_THROW(itemFromJson(json{{"id", "3"}, {"type", "folder"}}), json::type_error);
    EXPECT_THROW(itemFromJson(json{{"id", 3}, {"type", "solid"}}), json::out_of_range);
    json wide = compObject();
    wide["width"] = "640";
    EXPECT_THROW(itemFromJson(compItem(wide)), json::type_error);
    json shortRate = compObject();
    shortRate["frameRate"] = json::array({24});
    EXPECT_THROW(itemFromJson(compItem(shortRate)), json::out_of_range);
}

TEST(ItemJson, UnknownTypesFailWithTheirText) {
    // Type names are matched with their case. Messages about unknown types and layer kinds come
    // through as they are, while those of the JSON library get "invalid item: " in front.
    EXPECT_EQ(itemJsonErrorOf(R"({"id":1,"type":"Comp"})"), "unknown item type: Comp");
    EXPECT_EQ(itemJsonErrorOf(R"({"id":1,"type":"group"})"), "unknown item type: group");
    const std::string parse = itemJsonErrorOf("{");
    EXPECT_EQ(parse.rfind("invalid item: ", 0), 0u) << parse;
    EXPECT_NE(parse.find("parse error"), std::string::npos) << parse;
    EXPECT_EQ(itemJsonErrorOf(R"({"type":"folder"})").rfind("invalid item: ", 0), 0u);
    // The object itself is complete, but a comment after it is refused.
    EXPECT_EQ(itemJsonErrorOf(R"({"id":1,"type":"folder"} // note)").rfind("invalid item: ", 0), 0u);
    EXPECT_EQ(itemJsonErrorOf(R"({"id":1,"type":"comp","comp":{"width":1,"height":1,"frameRate":[1,1],"duration":1,)"
                              R"("background":[0,0,0,1],"layers":[{"id":2,"kind":"Text","transform":[]}]}})"),
              "unknown layer kind");
}

TEST(ItemJson, RendererSettingsComeFromTheFileOrTheFirstOlderLayer) {
    json current = compObject();
    // The one setting in the file replaces its default, and the rest of the list is filled up, so
    // the size equals that of the full default list.
    current["renderer"] = json::array({property("renderer.samples", "float", 64.0)});
    const CompData fromFile = std::get<CompData>(itemFromJson(compItem(current)).data);
    EXPECT_EQ(fromFile.rendererProperty("renderer.samples")->value, Value{64.0});
    EXPECT_EQ(fromFile.rendererProperty("renderer.engine")->value, Value{std::int64_t{0}});
    EXPECT_EQ(fromFile.renderer.size(), defaultRendererSettings().size());

    // With no renderer member, the older camera.render settings of the layers are used. Layer 1
    // has none, so layer 2 supplies 32, and the 8 of layer 3 is ignored.
    json old = compObject();
    old["layers"] = json::array({layerObject(1, json::array()),
                                 layerObject(2, json::array({property("camera.render.samples", "float", 32.0)})),
                                 layerObject(3, json::array({property("camera.render.samples", "float", 8.0)}))});
    const CompData upgraded = std::get<CompData>(itemFromJson(compItem(old)).data);
    EXPECT_EQ(upgraded.rendererProperty("renderer.samples")->value, Value{32.0});
    EXPECT_FALSE(upgraded.layers[1].contentsProperty("renderer.samples"));

    // Now layer 1 is the first with an older setting, and it alone counts: bounces becomes 3,
    // while samples goes back to its default instead of taking 32 from layer 2.
    old["layers"][0] = layerObject(1, json::array({property("camera.render.bounces", "float", 3.0)}));
    const CompData first = std::get<CompData>(itemFromJson(compItem(old)).data);
    CompData defaults;
    defaults.renderer = defaultRendererSettings();
    EXPECT_EQ(first.rendererProperty("renderer.samples")->value, defaults.rendererProperty("renderer.samples")->value);
    EXPECT_EQ(first.rendererProperty("renderer.bounces")->value, Value{3.0});
}

}  // namespace
}  // namespace oxle::core
