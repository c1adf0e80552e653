/*
 * Checks that a colour preset survives being written as JSON text and read back, that files
 * holding little more than the format name are accepted, and that broken files fail with a known
 * message. Two builders supply the parts of a preset, its effects and its grade, and the
 * round-trip test switches each of them on or off. The failure table relies on errorOf, which
 * turns a thrown exception into text that can be compared.
 */
#include "core/file/color_preset_json.h"

#include "core/file/layer_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace oxle::core {
namespace {

using nlohmann::json;

// Effects as a file holds them: a known one with a changed parameter and one
// the catalogue does not know, which keeps its parameters whole.
std::vector<EffectInstance> someEffects() {
    const json blurAmount{{"match", "amount"}, {"name", "amount"}, {"type", "float"}, {"value", 12.5}};
    const json glowRadius{{"match", "ofx.acme.glow.radius"}, {"name", "Radius"}, {"type", "float"}, {"value", 3.0}};
    // The layer is only a carrier: layerFromJson parses it, and its effects list alone is
    // returned.
    const json layer{
        {"id", 1},
        {"kind", "solid"},
        {"transform", json::array()},
        {"effects",
         json::array(
             {json{{"id", 5}, {"effect", "oxle.gaussianBlur"}, {"params", {blurAmount}}},
              json{{"id", 6}, {"effect", "ofx.acme.glow"}, {"label", "Acme Glow"}, {"params", {glowRadius}}}})}};
    return layerFromJson(layer).effects;
}

grade::Grade someGrade() {
    grade::Grade g;
    g.input = "auto";
    g.exposure = 1.5;
    g.temperature = -20;
    g.lift = {0.1, -0.05, 0.02};
    return g;
}

// Returns an empty string when reading succeeds, so a case that is read without an error cannot
// match the non-empty messages in the table.
std::string errorOf(const std::string& text) {
    try {
        colorPresetFromJson(text);
    } catch (const std::exception& e) { return e.what(); }
    return {};
}

TEST(ColorPresetJson, RoundTripsWithAndWithoutGradeOrEffects) {
    struct Case {
        const char* label;
        bool grade;
        bool effects;
    };
    for (const Case& c : {Case{"grade and effects", true, true}, Case{"effects only", false, true},
                          Case{"grade only", true, false}, Case{"empty", false, false}}) {
        SCOPED_TRACE(c.label);
        ColorPreset preset;
        if (c.grade) preset.grade = someGrade();
        if (c.effects) preset.effects = someEffects();

        const std::string text = colorPresetToJson(preset);
        const json file = json::parse(text);
        EXPECT_EQ(file["format"], "oxle-zenthary-cc");
        EXPECT_EQ(file["formatVersion"], 2);
        ASSERT_TRUE(file.contains("effects"));
        EXPECT_EQ(file["effects"].size(), preset.effects.size());
        EXPECT_EQ(file.contains("grade"), c.grade);
        // format, formatVersion and effects make three members, and effects is written even when
        // the list is empty; a grade adds the fourth.
        EXPECT_EQ(file.size(), c.grade ? 4u : 3u);
        EXPECT_EQ(text, file.dump(2));  // indented by two, keys in order

        const ColorPreset back = colorPresetFromJson(text);
        EXPECT_EQ(back, preset);
        if (c.effects) {
            EXPECT_EQ(back.effects[0].effect, "oxle.gaussianBlur");
            EXPECT_EQ(back.effects[1].label, "Acme Glow");
        }
    }
}

TEST(ColorPresetJson, OlderAndBareFilesAreRead) {
    // Effects and grade may both be missing, and so may formatVersion; the result then equals a
    // default preset.
    for (const char* text :
         {R"({"format": "oxle-zenthary-cc", "formatVersion": 2})",
          R"({"format": "oxle-zenthary-cc", "formatVersion": 1})", R"({"format": "oxle-zenthary-cc"})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(colorPresetFromJson(text), ColorPreset{});
    }
}

TEST(ColorPresetJson, UnreadableFilesFailWithTheirMessages) {
    struct Case {
        const char* label;
        std::string text;
        std::string message;  // the whole message, or its beginning when it ends in ": "
    };
    // The header is left open after its comma, so a case appends one member and the closing brace.
    const std::string head = R"({"format": "oxle-zenthary-cc", "formatVersion": 2, )";
    const Case cases[] = {
        {"not JSON", "{", "invalid JSON: "},
        {"a project", R"({"format": "oxle-studio-project", "formatVersion": 2})", "not a Oxle Zenthary CC"},
        {"newer", R"({"format": "oxle-zenthary-cc", "formatVersion": 3})",
         "CC was saved by a newer version of Oxle Zenthary"},
        {"effects not a list", head + R"("effects": 4})", "malformed CC: "},
        {"effect without params", head + R"("effects": [{"id": 1, "effect": "oxle.gaussianBlur"}]})", "malformed CC: "},
        {"grade not an object", head + R"("grade": 5})", "malformed CC: "},
        {"grade member mistyped", head + R"("grade": {"exposure": "bright"}})", "malformed CC: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string message = errorOf(c.text);
        // A message ending in ": " is followed by details of the failure. Only the beginning is
        // compared then, and the size check demands that some detail follows; "malformed CC: "
        // alone would fail. The other messages must match in full.
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(message.starts_with(c.message)) << message;
            EXPECT_GT(message.size(), c.message.size());
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
}

}  // namespace
}  // namespace oxle::core
