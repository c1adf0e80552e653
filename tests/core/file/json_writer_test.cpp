// The streaming writer against the JSON library's own dump: numbers, strings,
// layout and key order give the same bytes, and a whole project written
// straight from the records is exactly what the library makes of its text.

#include "core/file/json_writer.h"

#include "core/document/document.h"
#include "core/file/project_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace oxle::core {
namespace {

using nlohmann::json;

// Runs the writer on one bare value with no object or array round it. The false picks the layout
// without indentation, so the result can be compared directly with dump() called without
// arguments.
std::string compact(double v) {
    return jsonText([&](JsonWriter& out) { out.value(v); }, false);
}

// The comparison is on text, not on parsed values: a spelling such as 1.0e15 in place of the
// library's own would read back as the same number and still fail here.
TEST(JsonWriter, NumbersMatchTheLibrary) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The cases sit on edges: signed zero, exponents where the notation may switch between plain
    // and scientific, the smallest subnormal, and the largest finite double. 9007199254740993 is
    // 2^53 + 1, which no double holds, so it is already rounded to an even neighbour before it is
    // written. JSON has no NaN or infinity, and the library writes null for them.
    const double cases[] = {0.0,
                            -0.0,
                            1.0,
                            -2.5,
                            0.1,
                            1.0 / 3.0,
                            1e-4,
                            1e-5,
                            123.456e-7,
                            1e15,
                            1e16,
                            1e17,
                            1e21,
                            123456789.0,
                            9007199254740993.0,
                            5e-324,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::min(),
                            29.97002997002997,
                            std::nan(""),
                            kInf,
                            -kInf};
    for (double v : cases) {
        SCOPED_TRACE(v);
        EXPECT_EQ(compact(v), json(v).dump());
    }
    // Doubles of every magnitude from random bit patterns, and values made
    // the way an editor makes them.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Reinterpreting 64 random bits spreads the exponents evenly, so very large and very small
        // values, subnormals, NaN and infinities can all turn up.
        const double bits = std::bit_cast<double>(random());
        // A number with two decimals scaled by a power of ten from -4 to 4: 12345 becomes 123.45,
        // and with a remainder of 6 it is multiplied by 10^2. The cast to int has to come before
        // the subtraction, because the remainder is unsigned and 2 - 4 would wrap to a huge
        // exponent.
        const double made =
            static_cast<double>(random() % 100000) / 100.0 * std::pow(10.0, static_cast<int>(random() % 9) - 4);
        // The bit pattern is printed because a decimal rendering may not tell two neighbouring
        // doubles apart. ASSERT stops at the first mismatch instead of reporting thousands.
        for (double v : {bits, made}) { ASSERT_EQ(compact(v), json(v).dump()) << std::bit_cast<std::uint64_t>(v); }
    }
    // The lowest int64 has no positive counterpart in its own type, so a writer that negates first
    // and then prints digits would overflow on it.
    for (std::int64_t v : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                           std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(jsonText([&](JsonWriter& out) { out.value(v); }, false), json(v).dump());
    }
    // This value is above the int64 maximum, so it comes out right only if it stays unsigned all
    // the way; passed through a signed type it would print as -1.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(jsonText([&](JsonWriter& out) { out.value(most); }, false), json(most).dump());
}

TEST(JsonWriter, StringsMatchTheLibrary) {
    std::string every;
    // Covers the whole of ASCII except NUL: all other control characters, the quote, the backslash
    // and DEL. NUL gets its own case below.
    for (int c = 1; c < 0x80; ++c) every.push_back(static_cast<char>(c));
    // The explicit length of 10 counts the embedded NUL (3 + 1 + 6). Built from the literal alone,
    // the string would end after "nul".
    const std::string cases[] = {"", "plain", every, std::string("nul\0inside", 10), "Grüße, 世界 😀", "end\\", "\"q\""};
    for (const std::string& text : cases) {
        EXPECT_EQ(jsonText([&](JsonWriter& out) { out.value(text); }, false),
                  json(text).dump(-1, ' ', false, json::error_handler_t::strict));
    }
    // Text that is not UTF-8 is refused with the library's own message.
    for (const std::string text : {"a\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "ok \xf4\x90\x80\x80"}) {
        // The inputs break UTF-8 in different ways: a byte that never occurs in it, a sequence cut
        // short, an encoded surrogate, an overlong slash, and a code point just above U+10FFFF.
        // The message is taken from the library at run time, so the test does not depend on its
        // wording.
        std::string expected;
        try {
            static_cast<void>(json(text).dump(-1, ' ', false, json::error_handler_t::strict));
        } catch (const json::exception& e) { expected = e.what(); }
        // Guards the test itself: if the library accepted the text, there would be no message to
        // compare with.
        ASSERT_FALSE(expected.empty());
        try {
            static_cast<void>(jsonText([&](JsonWriter& out) { out.value(text); }, false));
            // Reached only when nothing was thrown; without it an accepted string would pass
            // unnoticed.
            ADD_FAILURE() << "accepted invalid UTF-8";
        } catch (const json::exception& e) { EXPECT_EQ(std::string(e.what()), expected); }
    }
}

TEST(JsonWriter, LayoutMatchesTheLibrary) {
    // The library keeps object keys sorted, and the keys here are in that order already, so the
    // calls below can follow the source text from left to right.
    const json tree = json::parse(R"({"a": [], "b": {}, "c": [1, [2, []], {"x": {}, "y": [true, null]}],
                                      "d": {"e": {"f": "g"}}, "h": 0.5})");
    // Replays the tree call by call. Empty containers appear at the top level, inside an array and
    // as a member, since each place needs its own handling of commas and line breaks.
    const auto write = [](JsonWriter& out) {
        out.beginObject();
        out.key("a");
        out.beginArray();
        out.endArray();
        out.key("b");
        out.beginObject();
        out.endObject();
        out.key("c");
        out.beginArray();
        out.value(1);
        out.beginArray();
        out.value(2);
        out.beginArray();
        out.endArray();
        out.endArray();
        out.beginObject();
        out.key("x");
        out.beginObject();
        out.endObject();
        out.key("y");
        out.beginArray();
        out.value(true);
        out.null();
        out.endArray();
        out.endObject();
        out.endArray();
        out.key("d");
        out.beginObject();
        out.key("e");
        out.beginObject();
        // Writes key and value in one call, where the containers above need key() followed by a
        // begin call.
        out.member("f", "g");
        out.endObject();
        out.endObject();
        out.member("h", 0.5);
        out.endObject();
    };
    EXPECT_EQ(jsonText(write, true), tree.dump(2));
    EXPECT_EQ(jsonText(write, false), tree.dump());
}

TEST(JsonWriter, KeysMustAscend) {
    // Returns a callback that outlives this call. It copies only the string views, which is enough
    // here because they point at string literals.
    const auto twice = [](std::string_view first, std::string_view second) {
        return [=](JsonWriter& out) {
            out.beginObject();
            out.member(first, 1);
            out.member(second, 2);
            out.endObject();
        };
    };
    EXPECT_NO_THROW(jsonText(twice("B", "a"), true));  // byte order: capitals first
    EXPECT_THROW(jsonText(twice("b", "a"), true), std::logic_error);
    // A repeated key is refused like a descending one, so the order has to be strictly ascending.
    EXPECT_THROW(jsonText(twice("a", "a"), true), std::logic_error);
}

// A project that holds every optional member the writers know, with text
// that needs escapes and numbers of awkward sizes.
Project everyMember() {
    Document doc;
    FootageData video;
    video.path = "/media/clip \"one\".mov";
    video.width = 1920;
    video.height = 1080;
    video.video = true;
    video.rate = FrameRate{30000, 1001};
    video.duration = Time{5 * kTicksPerSecond};
    video.audio = true;
    video.legalRange = false;
    video.bitDepth = 10;
    video.colorProfile = "rec709";
    video.proxy = "/media/proxy.mov";
    video.proxyStamp = "stamp";
    const ObjectId clip = doc.importFootage("Clïp\ttab", video);
    const ObjectId comp = doc.createComp("Main\n", 1280, 720, FrameRate{25, 1}, Time{10 * kTicksPerSecond},
                                         Color{1e-7, 0.1, 1.0 / 3.0, 1}, 0, false);
    const ObjectId footage = doc.addLayer(comp, clip, 0);
    const ObjectId solid = doc.addSolidLayer(comp, "S", Color{1, 0, 0, 1}, Vec2{10, 10}, 1);
    doc.addEffect(comp, footage, "oxle.gaussianBlur");
    doc.addModifier(PropertyRef{comp, solid, ObjectId{}, "transform.rotation"}, "shake");
    doc.setExpression(PropertyRef{comp, solid, ObjectId{}, "transform.opacity"}, "value\u0001");
    doc.setKeyframe(PropertyRef{comp, solid, ObjectId{}, "transform.position"}, Time{}, Vec2{1e300, -1e-300});
    doc.setKeyframe(PropertyRef{comp, solid, ObjectId{}, "transform.position"}, Time{kTicksPerSecond}, Vec2{0, 0});

    // Works on a copy of the records from here on, so that members can be set directly to values
    // chosen for their text and not for making sense together.
    Project project = doc.project;
    CompData& data = *project.comp(comp);
    data.markers.push_back(Marker{Time{3}, Color{0, 1, 0, 1}, solid, 2});
    data.markers.push_back(Marker{Time{4}, Color{1, 1, 1, 1}, ObjectId{}, 0});
    Layer& a = data.layers[0];
    a.threeD = true;
    a.bakedPlace = Mat3{};
    a.physics = true;
    a.lineOf = solid;
    // The id belongs to no effect in this project. It is written because lineOf is set; without a
    // joint line it would be left out.
    a.lineEffect = ObjectId{99};
    a.pictureFade = LayerFade{0.5, 0.25, 1, 2};
    a.soundFade = LayerFade{0, 1.5, 1, 1};
    a.spokenWords = {Time{1}, Time{20}};
    // No retime effect is added. The source span alone has to bring sourceIn, sourceOut and
    // retimeCurve into the text, and the test below looks for all three.
    a.sourceIn = Time{2};
    a.sourceOut = Time{kTicksPerSecond};
    grade::Grade g;
    g.toneMapping = 1;
    g.hue = 0.1;
    g.blackPoint = 0.01;
    g.whitePoint = 0.9;
    g.temperature = 1e-9;
    g.tint = -3;
    g.warpMesh = grade::WarpMesh{4, 2};
    g.warp.assign(8, grade::WarpPoint{0.5, 1.5});
    a.grade = g;
    a.charStyles = {StyleRun{0, 2, CharStyle{"Font", "Bold", 12.5, 0.1, -2.0, Color{1, 1, 1, 1}}}};
    EffectInstance unknown;
    // Takes the next free id and moves the counter on, so the id stays unique within the project.
    unknown.id = ObjectId{project.nextId++};
    unknown.effect = "plugin.missing";
    unknown.label = "Missing Plug-in";
    unknown.name = "Mine";
    unknown.enabled = false;
    Property bounded = makeProperty("amount", "Amount", 2.0, -1.0, 10.0);
    bounded.expression = "time";
    bounded.expressionEnabled = false;
    bounded.keys.push_back(Keyframe{Time{5}, 1.0, Interpolation::Bezier, EaseHandle{0.1, 0.2}, EaseHandle{0.3, 0.4}});
    unknown.params.push_back(bounded);
    a.effects.push_back(unknown);
    return project;
}

TEST(ProjectText, EveryMemberIsWrittenAsTheLibraryWouldWriteIt) {
    const Project project = everyMember();
    const std::string text = projectToJson(project);
    const json parsed = json::parse(text);
    // Parsing sorts the keys and forgets the layout, so equal bytes after a second dump show that
    // order, indentation and number spelling already were the library's.
    EXPECT_EQ(text, parsed.dump(2, ' ', false, json::error_handler_t::strict));
    // Compares with the text made from the project's JSON tree, a second route from the same
    // records. The parse above cannot notice a wrong value, as it only repeats what the text says.
    EXPECT_EQ(text, jsonFileText(projectEnvelope(project, "oxle-studio-project")));
    // Every optional member is there.
    const json& layer = parsed["items"][1]["comp"]["layers"][0];
    // Equal texts would also result if both routes left out the same member, so presence is
    // checked separately.
    for (const char* key : {"bakedPlace", "charStyles", "grade", "lineEffect", "lineOf", "physics", "pictureFade",
                            "retimeCurve", "soundFade", "sourceIn", "sourceOut", "spokenWords"}) {
        EXPECT_TRUE(layer.contains(key)) << key;
    }
    EXPECT_TRUE(parsed["items"][0]["footage"].contains("proxyStamp"));
}

}  // namespace
}  // namespace oxle::core
