/*
 * Pins down the JSON text of a scene in both directions: which keys are written and in what form,
 * and what reading makes of absent, mistyped or broken values. Scenes are mostly compared through
 * their text or the parsed JSON, so a field that is never written goes unnoticed by those
 * comparisons. Two outcomes of reading are kept apart: a wrong plain value quietly takes its
 * default, while unreadable text or a bad element in a number list fails the whole read and leaves
 * the target scene as it was.
 */
#include "ox3d/scene_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ox3d {
namespace {

using nlohmann::json;

// Goes through the compact text rather than building JSON directly, so the tests see what a reader
// of the text would see.
json written(const Scene& s) { return json::parse(sceneToJson(s, false)); }

TEST(SceneJson, DefaultSceneSurvivesARoundTrip) {
    const Scene original = Scene::makeDefault();
    const std::string text = sceneToJson(original, false);
    Scene read;
    ASSERT_TRUE(sceneFromJson(text, read));
    EXPECT_EQ(sceneToJson(read, false), text);
    EXPECT_EQ(sceneToJson(read, true), sceneToJson(original, true));
    // These three searches cover string values as well as layout, so they rely on no default name
    // or text containing a line break, a colon with a space, or a comma with a space.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_EQ(text.find(", "), std::string::npos);
    // Two spaces of indent per level, and blurAmount comes first in camera because keys are
    // sorted.
    EXPECT_NE(sceneToJson(original, true).find("\n  \"camera\": {\n    \"blurAmount\""), std::string::npos);
}

// Changes every written value: numbers grow, flags flip, texts get longer.
// Left alone: the values whose reading is not plain (an object's type picks
// its keys, text material indices are clamped, texFromInput follows texSource).
void changeEveryValue(json& j) {
    if (j.is_array()) {
        for (json& e : j) changeEveryValue(e);
        return;
    }
    if (!j.is_object()) {
        // An integer must stay an integer and a float a float, so 5 becomes 6 while 5.0 becomes
        // 5.25. The step of 0.25 is exact in binary, which keeps rounding in the float fields
        // small.
        if (j.is_boolean()) j = !j.get<bool>();
        else if (j.is_number_integer()) j = j.get<int>() + 1;
        else if (j.is_number_float()) j = j.get<double>() + 0.25;
        else if (j.is_string()) j = j.get<std::string>() + "x";
        return;
    }
    // Scene objects are recognised by their anim key, which is written for each object type;
    // lights also have a type, and theirs is changed like any other number.
    const bool isObject = j.contains("anim");
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() == "texFromInput" || (it.key() == "type" && isObject)) continue;
        // Two lists share the name materials: the scene's list holds objects and is changed, a
        // text's list holds numbers and is skipped. The test for empty has to come before the look
        // at element 0.
        if (it.key() == "materials" && it.value().is_array() && !it.value().empty() && it.value()[0].is_number())
            continue;
        changeEveryValue(it.value());
    }
}

// Numbers compare as floats; everything else exactly.
void expectSameValues(const json& want, const json& got, const std::string& where) {
    if (want.is_number() && got.is_number()) {
        // The tolerance grows with the value: 1e-5 at 0, but about 0.005 at 500, because a float
        // carries a fixed number of digits rather than fixed decimals.
        EXPECT_NEAR(want.get<double>(), got.get<double>(), 1e-5 * (1 + std::abs(want.get<double>()))) << where;
    } else if (want.is_object() && got.is_object()) {
        // The loop below walks the keys of want, so a key that exists in got alone shows up here
        // and nowhere else.
        EXPECT_EQ(want.size(), got.size()) << where;
        for (auto it = want.begin(); it != want.end(); ++it) {
            // Indexing a const json with an absent key is undefined, so the key is checked first
            // and the walk goes on with the next one.
            if (!got.contains(it.key())) {
                ADD_FAILURE() << where << "." << it.key() << " missing";
                continue;
            }
            expectSameValues(it.value(), got[it.key()], where + "." + it.key());
        }
    } else if (want.is_array() && got.is_array()) {
        // ASSERT leaves just this call, which keeps the loop from indexing past the end of got;
        // the callers carry on with their other keys.
        ASSERT_EQ(want.size(), got.size()) << where;
        for (size_t i = 0; i < want.size(); ++i)
            expectSameValues(want[i], got[i], where + "[" + std::to_string(i) + "]");
    } else {
        EXPECT_EQ(want, got) << where;
    }
}

TEST(SceneJson, EveryWrittenKeyIsReadBack) {
    Scene s = Scene::makeDefault();
    // Object 1 is the model, the default object whose type writes modelMaterials. The textures
    // below are set for the same reason: their keys, and the matte ones that depend on matteTex,
    // are left out while empty. The default environment preset 2 grows to 3, the highest value
    // that reading leaves alone.
    s.objects[1].modelMaterials = {3, -1};
    s.materials[0].matteTex = "matte";
    s.materials[0].baseColorTex = "base";
    s.matSlots[0].custom.normalTex = "n";
    json changed = written(s);
    changeEveryValue(changed);
    Scene read;
    ASSERT_TRUE(sceneFromJson(changed.dump(), read));
    expectSameValues(changed, written(read), "");
}

TEST(SceneJson, EmptyObjectReadsAsDefaults) {
    Scene s;
    ASSERT_TRUE(sceneFromJson("{}", s));
    EXPECT_EQ(s.version, 1);
    ASSERT_EQ(s.materials.size(), 4u);
    EXPECT_EQ(s.materials[0].name, "Front");
    EXPECT_EQ(s.materials[3].name, "Back");
    ASSERT_EQ(s.matSlots.size(), 32u);
    // Without a matSlots list the slots are copies of one default slot, hence the name Material;
    // topping up a list that is present gives Custom PBR instead.
    for (const MatSlotCfg& slot : s.matSlots) {
        EXPECT_EQ(slot.custom.name, "Material");
        EXPECT_FLOAT_EQ(slot.custom.baseColor.x, 0.8f);
        EXPECT_EQ(slot.mode, 0);
    }
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.lights.empty());
    EXPECT_EQ(s.camera.distance, 5);
    EXPECT_EQ(s.environment.hdrName, "Studio 2.exr");
    EXPECT_EQ(s.world.scale.x, 1);
    EXPECT_EQ(s.render.filter, 1);
}

TEST(SceneJson, FloatsPrintAsTheirWidenedDoubles) {
    const std::string text = sceneToJson(Scene::makeDefault(), false);
    // The float nearest 0.35 is printed with the digits of its double value. Whole floats keep
    // their .0, and the comma after version shows that integers get none.
    EXPECT_NE(text.find("\"depth\":0.3499999940395355"), std::string::npos);
    EXPECT_NE(text.find("\"distance\":5.0"), std::string::npos);
    EXPECT_NE(text.find("\"version\":1,"), std::string::npos);
}

// Keys appear in ascending byte order in every object of the text.
void expectSortedKeys(const nlohmann::ordered_json& j, const std::string& where) {
    if (j.is_object()) {
        std::string previous;
        for (auto it = j.begin(); it != j.end(); ++it) {
            EXPECT_LT(previous, it.key()) << where;
            previous = it.key();
            expectSortedKeys(it.value(), where + "." + it.key());
        }
    } else if (j.is_array()) {
        for (const auto& e : j) expectSortedKeys(e, where + "[]");
    }
}

TEST(SceneJson, KeysAreSortedAtEveryLevel) {
    const std::string text = sceneToJson(Scene::makeDefault(), false);
    expectSortedKeys(nlohmann::ordered_json::parse(text), "");
    // In byte order the capital S comes before the small e, so matSlots precedes materials; a sort
    // that ignored case would swap them.
    EXPECT_LT(text.find("\"matSlots\""), text.find("\"materials\""));
}

TEST(SceneJson, ObjectKeysFollowTheType) {
    struct Case {
        int type;
        bool text, shape, model;
    };
    // Type 2 writes text keys next to its shape keys, and type 3 writes the same model keys as
    // type 1.
    for (const Case c : {Case{0, true, false, false}, Case{1, false, false, true}, Case{2, true, true, false},
                         Case{3, false, false, true}}) {
        SCOPED_TRACE(c.type);
        Scene s;
        SceneObject o;
        o.type = c.type;
        s.objects.push_back(o);
        const json obj = written(s)["objects"][0];
        EXPECT_EQ(obj.contains("text"), c.text);
        EXPECT_EQ(obj.contains("shape"), c.shape);
        EXPECT_EQ(obj.contains("modelPath"), c.model);
        EXPECT_EQ(obj.contains("modelMaterials"), c.model);
        EXPECT_EQ(obj.contains("modelNormalize"), c.model);
        EXPECT_TRUE(obj.contains("anim") && obj.contains("scatter") && obj.contains("bend"));
        EXPECT_EQ(obj["bend"].size(), 5u);
        EXPECT_FALSE(obj.contains("id"));
        EXPECT_FALSE(obj.contains("matrix"));
    }
}

TEST(SceneJson, MatteAndTexturesOnlyWhenSet) {
    Scene s;
    Material plain;
    // The transform and outside mode mean nothing without a matte texture, so they are dropped on
    // writing even though they differ from the defaults.
    plain.matteXf[0] = 3;
    plain.matteOutside = 1;
    Material matte;
    matte.matteTex = "matte.png";
    matte.matteXf[11] = 2;
    matte.normalTex = "normal.png";
    s.materials = {plain, matte};
    const json mats = written(s)["materials"];
    for (const char* key : {"matteTex", "matteXf", "matteOutside", "normalTex", "baseColorTex"})
        EXPECT_FALSE(mats[0].contains(key)) << key;
    EXPECT_EQ(mats[1]["matteTex"], "matte.png");
    ASSERT_EQ(mats[1]["matteXf"].size(), 12u);
    EXPECT_EQ(mats[1]["matteXf"][11], 2.0);
    EXPECT_EQ(mats[1]["normalTex"], "normal.png");
    EXPECT_FALSE(mats[1].contains("baseColorTex"));
    EXPECT_FALSE(mats[1].contains("glow"));

    Scene back;
    ASSERT_TRUE(sceneFromJson(sceneToJson(s, false), back));
    EXPECT_EQ(back.materials[0].matteXf[0], 0);  // not written, so not read
    EXPECT_EQ(back.materials[1].matteXf[11], 2);
    EXPECT_EQ(back.materials[1].normalTex, "normal.png");
}

TEST(SceneJson, EnvironmentPresetAboveThreeReadsAsTwo) {
    struct Case {
        int written, read;
    };
    // Only the upper end is limited: 4 and 7 turn into 2, while 3 and even -1 pass through.
    for (const Case c : {Case{7, 2}, Case{-1, -1}, Case{3, 3}, Case{4, 2}}) {
        Scene s;
        ASSERT_TRUE(sceneFromJson(json{{"environment", {{"preset", c.written}}}}.dump(), s));
        EXPECT_EQ(s.environment.preset, c.read) << c.written;
    }
}

TEST(SceneJson, TextMaterialIndicesFallBackToTheirPositions) {
    const json j = {{"materials", json::array({json::object(), json::object(), json::object()})},
                    {"objects", json::array({{{"text", {{"materials", {5, 9}}}}}})}};
    Scene s;
    ASSERT_TRUE(sceneFromJson(j.dump(), s));
    ASSERT_EQ(s.materials.size(), 3u);
    ASSERT_EQ(s.objects.size(), 1u);
    // With three materials the valid indices are 0 to 2. 5 and 9 are out of range and become their
    // positions 0 and 1, the absent third entry becomes 2, and the absent fourth would be 3 but is
    // held at the last material, 2.
    EXPECT_EQ(s.objects[0].text.materials, (std::array<int, 4>{0, 1, 2, 2}));
}

TEST(SceneJson, SlotListsStopAtThirtyTwo) {
    json slots = json::array();
    for (int i = 0; i < 40; ++i) slots.push_back({{"mode", i % 4}});
    Scene s;
    ASSERT_TRUE(sceneFromJson(json{{"matSlots", slots}}.dump(), s));
    ASSERT_EQ(s.matSlots.size(), 32u);
    // The 32nd slot was written with mode 31 % 4 = 3.
    EXPECT_EQ(s.matSlots[31].mode, 3);
}

TEST(SceneJson, SlotTextureSourceFallsBackByItsInputs) {
    const json slots = json::array({
        "not a slot",
        {{"texFromInput", true}},
        {{"custom", {{"baseColorTex", "wood.png"}}}},
        json::object(),
        {{"texSource", 2}},
    });
    Scene s;
    ASSERT_TRUE(sceneFromJson(json{{"matSlots", slots}}.dump(), s));
    ASSERT_EQ(s.matSlots.size(), 32u);  // the string is skipped, then topped up
    // Without texSource, texFromInput gives 2, a base colour texture gives 1 and neither gives 0.
    // It works the other way too: texSource 2 alone switches texFromInput on.
    EXPECT_EQ(s.matSlots[0].texSource, 2);
    EXPECT_TRUE(s.matSlots[0].texFromInput);
    EXPECT_EQ(s.matSlots[1].texSource, 1);
    EXPECT_EQ(s.matSlots[2].texSource, 0);
    EXPECT_EQ(s.matSlots[3].texSource, 2);
    EXPECT_TRUE(s.matSlots[3].texFromInput);
    EXPECT_EQ(s.matSlots[4].custom.name, "Custom PBR");
}

TEST(SceneJson, OlderTextsRepeatTheirSingleSlot) {
    // These top-level keys describe one slot for the whole scene; without a matSlots list, reading
    // copies it into all 32.
    const json j = {{"materialMode", 2}, {"presetPath", "Gold"}, {"customMaterial", {{"name", "Old"}}}};
    Scene s;
    ASSERT_TRUE(sceneFromJson(j.dump(), s));
    ASSERT_EQ(s.matSlots.size(), 32u);
    for (const MatSlotCfg& slot : s.matSlots) {
        EXPECT_EQ(slot.mode, 2);
        EXPECT_EQ(slot.presetPath, "Gold");
        EXPECT_EQ(slot.custom.name, "Old");
    }
}

TEST(SceneJson, WrongPlainTypesFallBackSilently) {
    const json j = {{"version", "two"},
                    {"time", true},
                    {"camera", {{"fov", "wide"}, {"orbit", 1}, {"near", nullptr}}},
                    {"objects", json::array({{{"name", 5}, {"visible", 0}, {"transform", 3}}})},
                    {"world", {{"position", {1, 2}}}}};
    Scene s;
    ASSERT_TRUE(sceneFromJson(j.dump(), s));
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.time, 1);  // a bool converts to a number
    EXPECT_EQ(s.camera.fov, 35);
    // This is the default, not the 1 from the text: numbers do not convert to flags, as visible
    // shows by staying true despite its 0.
    EXPECT_TRUE(s.camera.orbit);
    EXPECT_FLOAT_EQ(s.camera.near, 0.05f);
    EXPECT_EQ(s.objects[0].name, "Text");
    EXPECT_TRUE(s.objects[0].visible);
    EXPECT_EQ(s.objects[0].transform.scale.z, 1);
    EXPECT_EQ(s.world.position.x, 0);  // fewer than three elements
}

TEST(SceneJson, NonNumberElementsFailWithoutTouchingTheScene) {
    const char* texts[] = {
        R"({"camera": {"target": [0, "x", 0]}})",
        R"({"world": {"scale": [1, 1, null]}})",
        R"({"objects": [{"text": {"materials": [0, "one"]}}]})",
        R"({"objects": [{"modelMaterials": [1, {}]}]})",
        R"({"lights": [{"color": [[1], 1, 1]}]})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Scene out = Scene::makeDefault();
        // A time that no default scene has, so replacing out with a fresh or default scene would
        // show in the comparison.
        out.time = 42;
        const std::string before = sceneToJson(out, false);
        EXPECT_FALSE(sceneFromJson(text, out));
        EXPECT_EQ(sceneToJson(out, false), before);
        // The lookup itself throws on such an element, and sceneFromJson has to turn that into a
        // false return.
        EXPECT_THROW(getv(json::parse(R"({"v": [1, "2", 3]})"), "v", {}), json::type_error);
    }
}

TEST(SceneJson, UnreadableTextsChangeNothing) {
    // Besides broken text this includes valid JSON whose top level is not an object; the smallest
    // text that reads is an empty object.
    for (const char* text : {"", "{", "[]", "42", "\"scene\"", "{\"a\": }", "null"}) {
        Scene out;
        out.time = 7;
        EXPECT_FALSE(sceneFromJson(text, out)) << text;
        EXPECT_EQ(out.time, 7);
    }
}

TEST(SceneJson, InvalidUtf8IsReplacedConsistently) {
    Scene a;
    Material m;
    m.name = std::string("caf\xc3\xa9 \xff\xfe end");
    a.materials.push_back(m);
    const Scene b = a;
    const std::string text = sceneToJson(a, false);
    EXPECT_EQ(text, sceneToJson(b, false));
    // The two bytes of the accented letter are valid and stay; ff and fe each become one
    // replacement character, ef bf bd. The original bytes cannot be recovered by reading.
    EXPECT_NE(text.find("caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd end"), std::string::npos);
    Scene back;
    ASSERT_TRUE(sceneFromJson(text, back));
    EXPECT_EQ(back.materials[0].name, "caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd end");
}

TEST(SceneJson, LookupsTakeTheFallbackOnMismatch) {
    const json j = {{"i", 2.9}, {"s", "text"}, {"b", true}, {"n", nullptr}, {"big", 1e40}};
    // The type of the fallback picks the conversion: 2.9 is cut to 2 for an int, yet yields the
    // fallback when a string or a flag is asked for.
    EXPECT_EQ(get(j, "i", 0), 2);
    EXPECT_EQ(get(j, "s", 5), 5);
    EXPECT_EQ(get(j, "s", std::string("x")), "text");
    EXPECT_EQ(get(j, "i", std::string("x")), "x");
    EXPECT_EQ(get(j, "b", false), true);
    EXPECT_EQ(get(j, "i", false), false);
    EXPECT_EQ(get(j, "n", 1.5f), 1.5f);
    EXPECT_EQ(get(j, "missing", 3), 3);
    EXPECT_EQ(get(json::array({1}), "i", 4), 4);
    // 1e40 does not fit an int and is held at the largest one, since a plain cast of such a value
    // is undefined in C++.
    EXPECT_EQ(get(j, "big", 0), std::numeric_limits<int>::max());
    EXPECT_EQ(getv(j, "i", {1, 2, 3}).z, 3);
}

}  // namespace
}  // namespace ox3d
