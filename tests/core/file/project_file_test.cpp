/*
 * Checks how a project is turned into JSON text and back, how older files are upgraded while being
 * read, and how projects are saved to and loaded from disk. The fixtures build JSON items and
 * layers by hand, and projectText wraps them in a file envelope, so a test can give the reader
 * forms that the writer might never produce. The envelope tests run the same text through several
 * ways of reading and compare the outcomes as strings, errors included. The upgrade tests look at
 * single fields of the project read. The disk tests work in a temporary folder made for each test
 * and also check what a failed save or load leaves behind.
 */
#include "core/file/project_file.h"

#include "base/parallel.h"
#include "core/file/envelope_reader.h"
#include "core/file/item_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>

namespace oxle::core {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// ---- fixtures -------------------------------------------------------------

json projectFileLayerObject(std::uint64_t id, const std::string& kind, std::uint64_t source) {
    // The source is written even when it is 0, which the tests pass for layers that take nothing
    // from another item. The empty transform array is there because tests replace it or rely on
    // its defaults.
    return json{{"id", id}, {"kind", kind}, {"source", source}, {"transform", json::array()}};
}

// Layers go in unchecked, so a test can pass layers of an older form. The size of 640 by 360
// equals that of videoItem.
json projectFileCompItem(std::uint64_t id, json layers) {
    return json{{"id", id},
                {"name", "Comp"},
                {"type", "comp"},
                {"comp",
                 {{"width", 640},
                  {"height", 360},
                  {"frameRate", {30, 1}},
                  {"duration", 10 * kTicksPerSecond},
                  {"background", {0.0, 0.0, 0.0, 1.0}},
                  {"layers", std::move(layers)}}}};
}

// The upgrade test for version 1 expects exactly this colour to reappear on a layer whose source
// is this item, so a change here must be made there too.
json solidItem(std::uint64_t id, int width, int height) {
    return json{{"id", id},
                {"name", "Solid"},
                {"type", "solid"},
                {"solid", {{"color", {1.0, 0.5, 0.25, 1.0}}, {"width", width}, {"height", height}}}};
}

// The duration is in ticks and is the one property the source span tests vary. The clip need not
// exist on disk for tests that read project text only.
json videoItem(std::uint64_t id, const std::string& path, std::int64_t duration) {
    return json{{"id", id},
                {"name", "Clip"},
                {"type", "footage"},
                {"footage",
                 {{"path", path},
                  {"width", 640},
                  {"height", 360},
                  {"video", true},
                  {"rate", {30, 1}},
                  {"duration", duration}}}};
}

// An empty optional leaves its key out of the text altogether, which is how tests ask for a file
// without a version or a next id. The default nextId of 1 lies below the ids most items use, so
// reading has to raise it.
std::string projectText(json items, std::optional<int> version = 2, std::optional<std::uint64_t> nextId = 1) {
    json j{{"format", "oxle-studio-project"}, {"items", std::move(items)}};
    if (version) j["formatVersion"] = *version;
    if (nextId) j["nextId"] = *nextId;
    return j.dump();
}

// The reference points into the project passed in. When that project is a temporary, the caller
// must copy the layer within the same statement, as the tests that store a Layer by value do. A
// project whose item is not a comp makes std::get throw, which fails the test.
const Layer& onlyLayer(const Project& project, std::size_t item = 0) {
    return std::get<CompData>(project.items.at(item).data).layers.at(0);
}

const FootageData& footageOf(const Project& project, std::size_t item = 0) {
    return std::get<FootageData>(project.items.at(item).data);
}

// An empty result means the text was accepted, so a case that expects an error fails with an empty
// string rather than with an exception.
std::string projectFileErrorOf(const std::string& text) {
    try {
        projectFromJson(text);
    } catch (const std::exception& e) { return e.what(); }
    return {};
}

// The paths are taken as given, relative or absolute and even with bytes that are not UTF-8, since
// the saving tests need all of these forms.
Item projectFileFootage(std::uint64_t id, std::string path, std::string proxy = {}) {
    FootageData data;
    data.path = std::move(path);
    data.proxy = std::move(proxy);
    data.video = true;
    data.width = 64;
    data.height = 64;
    return Item{ObjectId{id}, "Clip", ObjectId{}, data};
}

// Binary mode keeps line breaks as they are on disk, and a file that cannot be opened reads as an
// empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the text is on file before
// the caller goes on. Existing contents are replaced.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// ---- text form and envelope ----------------------------------------------

TEST(ProjectFile, EmptyProjectIsSixLinesWithoutFinalBreak) {
    // Pins the exact bytes: keys in alphabetical order, two spaces of indentation, an empty array
    // on one line and no line break after the last brace.
    EXPECT_EQ(projectToJson(Project{}),
              "{\n"
              "  \"format\": \"oxle-studio-project\",\n"
              "  \"formatVersion\": 2,\n"
              "  \"items\": [],\n"
              "  \"nextId\": 1\n"
              "}");
}

TEST(ProjectFile, TextRoundTripsThroughTheReader) {
    Project project;
    project.items.push_back(projectFileFootage(2, "/clips/a.mov"));
    project.items.push_back(itemFromJson(solidItem(3, 100, 50)));
    project.items.push_back(itemFromJson(projectFileCompItem(4, json::array({projectFileLayerObject(5, "solid", 3)}))));
    // The highest id in use is 5, so 6 is already the lowest value allowed and reading must leave
    // it as it is.
    project.nextId = 6;
    const std::string text = projectToJson(project);
    const Project read = projectFromJson(text);
    EXPECT_EQ(read.nextId, 6u);
    // Comparing the second text with the first covers every field that is written, without listing
    // them.
    EXPECT_EQ(projectToJson(read), text);
}

// The cases follow the order in which a file is judged: syntax, then format name, then version,
// then contents. Version 2.9 shows where the version check ends: it is not taken as newer, so the
// error is about the absent items, while 3.5 is refused. An unknown item type is reported in its
// own words, without the "malformed project: " in front.
TEST(ProjectFile, EnvelopeErrors) {
    const struct {
        const char* label;
        std::string text;
        std::string expected;
        // Set where the rest of the message is the JSON library's own wording, which the test does
        // not pin.
        bool prefixOnly;
    } cases[] = {
        {"empty text", "", "invalid JSON: ", true},
        {"cut short", "{\"format\": ", "invalid JSON: ", true},
        {"comment", "// note\n{}", "invalid JSON: ", true},
        {"two values", "{} {}", "invalid JSON: ", true},
        {"no format", "{}", "not a Oxle Zenthary project", false},
        {"layer set", R"({"format":"oxle-zenthary-layers","formatVersion":2})", "not a Oxle Zenthary project", false},
        {"version 3", R"({"format":"oxle-studio-project","formatVersion":3})",
         "project was saved by a newer version of Oxle Zenthary", false},
        {"version 3.5", R"({"format":"oxle-studio-project","formatVersion":3.5})",
         "project was saved by a newer version of Oxle Zenthary", false},
        {"root array", "[]", "[json.exception.type_error", true},
        {"format number", R"({"format":5})", "[json.exception.type_error", true},
        {"version text", R"({"format":"oxle-studio-project","formatVersion":"2"})", "[json.exception.type_error", true},
        {"no items", R"({"format":"oxle-studio-project","formatVersion":2.9})",
         "malformed project: [json.exception.out_of_range.403] key 'items' not found", false},
        {"items object", R"({"format":"oxle-studio-project","items":{}})", "malformed project: ", true},
        {"nextId text", R"({"format":"oxle-studio-project","items":[],"nextId":"7"})", "malformed project: ", true},
        {"item without id", R"({"format":"oxle-studio-project","items":[{"type":"folder"}]})",
         "malformed project: ", true},
        {"unknown item", R"({"format":"oxle-studio-project","items":[{"id":1,"type":"widget"}]})",
         "unknown item type: widget", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string error = projectFileErrorOf(c.text);
        if (c.prefixOnly) {
            EXPECT_TRUE(error.starts_with(c.expected)) << error;
            // The prefix alone is not enough: some detail must follow it.
            EXPECT_GT(error.size(), c.expected.size());
        } else {
            EXPECT_EQ(error, c.expected);
        }
    }
}

TEST(ProjectFile, EnvelopeNamesTheKindOfFileAsked) {
    try {
        // The second argument is the format name demanded and the third is the word used for it in
        // the message, so the same check serves other kinds of file.
        parseChecked(R"({"format":"oxle-studio-project"})", "oxle-zenthary-cc", "CC");
        FAIL() << "accepted a project as a colour preset";
    } catch (const std::runtime_error& e) { EXPECT_STREQ(e.what(), "not a Oxle Zenthary CC"); }
    // Spaces around the object and a negative version are both accepted, and the version is handed
    // back unchanged.
    const json accepted =
        parseChecked(R"( {"format":"oxle-zenthary-cc","formatVersion":-4} )", "oxle-zenthary-cc", "CC");
    EXPECT_EQ(accepted.at("formatVersion"), -4);
}

// The file's project text, or its error, read straight from the text and
// read from the tree of the whole parsed text.
std::string streamedOutcome(const std::string& text) {
    // A project's text begins with a brace and a failure with "error: ", so one string tells both
    // the kind of outcome and its details.
    try {
        return projectToJson(projectFromJson(text));
    } catch (const std::exception& e) { return std::string("error: ") + e.what(); }
}

// This is the yardstick for streamedOutcome: the whole text becomes a JSON tree first, and the
// project is built from that tree.
std::string treeOutcome(const std::string& text) {
    try {
        return projectToJson(projectFromObject(parseChecked(text, "oxle-studio-project", "project")));
    } catch (const std::exception& e) { return std::string("error: ") + e.what(); }
}

// What reading the envelope gives, its layers read one way or another.
std::string envelopeOutcome(const std::string& text, LayerReading how) {
    try {
        const ReadEnvelope read = readEnvelope(text, how);
        // The root is part of the result so that two ways of reading must also agree on what
        // remains in the tree besides the items, and on whether an items array was read at all.
        std::string out = read.root.dump() + (read.itemsRead ? " items:" : " no items:");
        for (const ReadItem& item : read.items) {
            if (!item.failure) {
                out += " " + itemToJsonText(item.item);
                continue;
            }
            try {
                // A failure is stored with its item instead of being thrown while reading, so it
                // has to be rethrown here to get at its message. Later items are still listed
                // after it.
                std::rethrow_exception(item.failure);
            } catch (const std::exception& e) { out += " failed: " + std::string(e.what()); }
        }
        return out;
    } catch (const std::exception& e) { return std::string("error: ") + e.what(); }
}

TEST(ProjectFile, ReadingStraightFromTheTextMatchesReadingTheParsedTree) {
    // The head opens the items array and the tail closes it. A case can therefore close the array
    // early and open another one in between, as the cases with repeated items do, and the text
    // still balances.
    const std::string head = R"({"format":"oxle-studio-project","formatVersion":2,"items":[)";
    const std::string tail = R"(],"nextId":9})";
    // The extra text lands inside the comp object, right after its layers, so it can add a second
    // layers key or other members there.
    const auto comp = [](const std::string& layers, const std::string& extra = {}) {
        return R"({"id":1,"type":"comp","comp":{"width":640,"height":360,"frameRate":[30,1],"duration":100,)"
               R"("background":[0,0,0,1],"layers":)" +
               layers + extra + "}}";
    };
    const std::string good = R"({"id":2,"kind":"solid","transform":[]})";
    const std::string noId = R"({"kind":"solid","transform":[]})";
    const std::string widget = R"({"id":3,"kind":"widget","transform":[]})";
    // An old file kept the renderer's samples on a camera layer. Reading moves them to the comp,
    // which means one layer's contents affect its comp and must survive whichever way the layers
    // are read.
    const std::string oldRenderer =
        R"({"id":4,"kind":"camera","transform":[],"contents":[{"match":"camera.render.samples","type":"float","value":64}]})";
    // Two rules run through the table. When a key is repeated the last one counts, so a bad layer
    // in an earlier comp or layers member does no harm. When several things are wrong, the error
    // is the one the tree reader meets first: a syntax error at the end beats a bad layer before
    // it, and an absent width beats a bad layer in the same comp. A reader that threw at the first
    // bad layer would break both.
    const struct {
        const char* label;
        std::string text;
        std::string expected;  // the start of both outcomes
    } cases[] = {
        {"two layers", head + comp("[" + good + "," + good + "]") + tail, "{"},
        {"syntax error after a bad layer", head + comp("[" + noId + "]") + R"(],"nextId":})", "error: invalid JSON: "},
        {"syntax error after a wrong format", R"({"format":"x","items":[)" + comp("[" + noId + "]") + "}",
         "error: invalid JSON: "},
        {"bad layer and no width",
         head + R"({"id":1,"type":"comp","comp":{"height":3,"layers":[)" + noId + "]}}" + tail,
         "error: malformed project: [json.exception.out_of_range.403] key 'width' not found"},
        {"bad layer before a bad item", head + comp("[" + widget + "]") + R"(,{"id":5,"type":"widget"})" + tail,
         "error: unknown layer kind"},
        {"second item fails", head + R"({"id":4,"type":"folder"},{"type":"folder"})" + tail,
         "error: malformed project: "},
        {"wrong format with bad items", R"({"items":[{"type":"widget"}],"format":"x"})",
         "error: not a Oxle Zenthary project"},
        {"items repeated", head + R"({"id":4,"type":"widget"}],"items":[{"id":4,"type":"folder"})" + tail, "{"},
        {"items repeated as a number", head + R"({"id":4,"type":"folder"}],"items":5,"x":[0)" + tail,
         "error: malformed project: [json.exception.type_error.302] type must be array, but is number"},
        {"comp repeated", head + comp("[" + good + "]").insert(1, R"("comp":{"layers":[)" + noId + "]},") + tail, "{"},
        {"comp repeated as an array", head + comp("[" + good + "]").insert(1, R"("comp":5,)") + tail, "{"},
        {"comp repeated as a number",
         head + comp("[" + good + "]").insert(comp("[" + good + "]").size() - 1, R"(,"comp":5)") + tail,
         "error: malformed project: "},
        {"layers repeated", head + comp("[" + noId + "]", R"(,"layers":[)" + good + "]") + tail, "{"},
        {"layers repeated as an object", head + comp("[" + good + "]", R"(,"layers":{})") + tail,
         "error: malformed project: [json.exception.type_error.302] type must be array, but is object"},
        {"layers an object", head + comp("{\"a\":" + good + "}") + tail, "error: malformed project: "},
        {"layers missing", head + comp("[" + good + "]").replace(comp("").find("\"layers\""), 8, "\"sheets\"") + tail,
         "error: malformed project: [json.exception.out_of_range.403] key 'layers' not found"},
        {"layer id repeated", head + comp(R"([{"id":2,"kind":"solid","transform":[],"id":3}])") + tail, "{"},
        {"layer not an object", head + comp("[7]") + tail, "error: malformed project: "},
        {"items not objects", head + "5,[1,[2]],null" + tail, "error: malformed project: "},
        {"old renderer settings", head + comp("[" + good + "," + oldRenderer + "]") + tail, "{"},
        {"old renderer match not text",
         head + comp(R"([{"id":2,"kind":"camera","transform":[],"contents":[{"match":5}]}])") + tail, "error: "},
        {"renderer kept", head + comp("[" + good + "," + oldRenderer + "]", R"(,"renderer":[])") + tail, "{"},
        {"nested members",
         head + comp("[" + good + "]", R"(,"x":[[{"layers":[1]}],{"items":[{}]}])") + R"(],"y":{"items":[1]},"z":[)" +
             tail,
         "{"},
        {"format repeated", R"({"format":"x","format":"oxle-studio-project","items":[]})", "{"},
        {"layer text with brackets and quotes",
         head + comp(R"([{"id":2,"kind":"solid","name":"]}\"[{,\\","transform":[]},)" + good + "]") + tail, "{"},
        {"layers key escaped",
         head +
             [&] {
                 std::string escaped = comp("[" + widget + "]");
                 return escaped.replace(escaped.find("\"layers\""), 8, R"("l\u0061yers")");
             }() +
             tail,
         "error: unknown layer kind"},
        {"spaced out", head + comp(" [ \n" + good + " ,\r\n\t" + good + " ] ") + tail, "{"},
        {"bad layer before old renderer settings", head + comp("[" + widget + "," + oldRenderer + "]") + tail,
         "error: unknown layer kind"},
        {"layers of other values", head + comp(R"([true,"x",[1,{"a":[]}],null,-1.5e3])") + tail,
         "error: malformed project: "},
        {"layers empty", head + comp("[]") + "," + comp("[" + good + "]") + tail, "{"},
        {"root array", "[1,{\"items\":[]}]", "error: [json.exception.type_error.306]"},
        {"root number", "7", "error: [json.exception.type_error.306]"},
        {"version 1 solid source",
         R"({"format":"oxle-studio-project","formatVersion":1,"items":[)" + solidItem(2, 100, 50).dump() + "," +
             comp(R"([{"id":3,"kind":"footage","source":2,"transform":[]}])") + tail,
         "{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string streamed = streamedOutcome(c.text);
        // Equality alone could hide both readers failing in the same unexpected way, so the next
        // check also pins how the outcome begins.
        EXPECT_EQ(streamed, treeOutcome(c.text));
        EXPECT_TRUE(streamed.starts_with(c.expected)) << streamed;
        EXPECT_EQ(envelopeOutcome(c.text, LayerReading::Spread), envelopeOutcome(c.text, LayerReading::InTurn));
    }
    // Where the layer objects can be found ahead of the parser they are;
    // behind a key the parser alone decodes, they are read in turn.
    for (const auto& c : cases) {
        const std::string label = c.label;
        // A wrong format or bad contents still count as plain here: readEnvelope must return for
        // them with the flag set, since a throw is accepted only where plain is false. Even a root
        // that is a number counts, so the flag tells which way of reading was taken, not that
        // layers were found.
        const bool plain = !c.expected.starts_with("error: invalid JSON") && label != "layers key escaped";
        SCOPED_TRACE(c.label);
        try {
            EXPECT_EQ(readEnvelope(c.text, LayerReading::Spread).layersSpread, plain);
        } catch (const std::exception&) { EXPECT_FALSE(plain); }
    }
    // The renderer settings of the older file came from its camera layer.
    const Project read = projectFromJson(head + comp("[" + good + "," + oldRenderer + "]") + tail);
    const Property* samples = std::get<CompData>(read.items.at(0).data).rendererProperty("renderer.samples");
    // Ends the test here when the property was not made, because the next line reads through the
    // pointer.
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->value, Value{64.0});
}

TEST(ProjectFile, LongFilesReadTheirLayersOnTheWorkersAsInTurn) {
    // Enough layers for the text to pass the length from which they are read
    // on the worker threads; a bad one and old renderer settings among them.
    const auto compOf = [](int id, int layers, int badAt) {
        std::string text = R"({"id":)" + std::to_string(id) +
                           R"(,"type":"comp","comp":{"width":64,"height":36,"frameRate":[30,1],"duration":100,)"
                           R"("background":[0,0,0,1],"layers":[)";
        for (int i = 0; i < layers; ++i) {
            if (i > 0) text += ",";
            // Ids are spaced by comp so that none repeat: layer 899 of comp 1 gets 100899, and the
            // first layer of comp 2 gets 200000.
            const std::string lid = std::to_string(id * 100'000 + i);
            // With badAt at -1 no index matches and every layer is good.
            if (i == badAt) {
                text += R"({"id":)" + lid + R"(,"kind":"widget"})";
            } else if (i == layers / 2) {
                // The camera sits in the middle, at index 450 of 900 and 600 of 1200, so its
                // settings come from a layer well away from both ends.
                text += R"({"id":)" + lid +
                        R"(,"kind":"camera","transform":[],)"
                        R"("contents":[{"match":"camera.render.samples","type":"float","value":8}]})";
            } else {
                // The name holds an escaped quote and a closing bracket. A search for the ends of
                // layers that did not follow strings and escapes would cut the text here. The
                // hundred dashes add length.
                text += R"({"id":)" + lid + R"(,"kind":"solid","name":"Layer \")" + std::to_string(i) + "]" +
                        std::string(100, '-') +
                        R"(","transform":[{"match":"transform.opacity","type":"float","value":)" +
                        std::to_string(i % 100) + "}]}";
            }
        }
        return text + "]}}";
    };
    const std::string head = R"({"format":"oxle-studio-project","formatVersion":2,"items":[)";
    const std::string good = head + compOf(1, 900, -1) + "," + compOf(2, 300, -1) + R"(],"nextId":1})";
    // The bad layer at index 1000 comes after the camera at 600, so a good deal of work precedes
    // the failure.
    const std::string bad = head + compOf(1, 1200, 1000) + R"(],"nextId":1})";
    for (const std::string* text : {&good, &bad}) {
        // If the threshold is ever raised above these texts, the test stops here instead of
        // passing without having used the worker threads.
        ASSERT_GE(text->size(), kSpreadLayersFrom);
        const std::string streamed = streamedOutcome(*text);
        EXPECT_EQ(streamed, treeOutcome(*text));
        EXPECT_EQ(envelopeOutcome(*text, LayerReading::Auto), envelopeOutcome(*text, LayerReading::InTurn));
        // Without a request the length alone does not decide: with a single thread the layers are
        // read in turn. The next line shows that asking for Spread overrides this.
        EXPECT_EQ(readEnvelope(*text).layersSpread, base::parallelThreadCount() > 1);
        EXPECT_TRUE(readEnvelope(*text, LayerReading::Spread).layersSpread);
    }
    const Project read = projectFromJson(good);
    const auto& comp = std::get<CompData>(read.items.at(0).data);
    ASSERT_EQ(comp.layers.size(), 900U);
    // Checks the last layer by its index, which holds only if layers read on different threads are
    // put back in the order of the text.
    EXPECT_EQ(comp.layers[899].name, "Layer \"899]" + std::string(100, '-'));
    EXPECT_EQ(comp.rendererProperty("renderer.samples")->value, Value{8.0});
    EXPECT_EQ(streamedOutcome(bad), "error: unknown layer kind");
}

// ---- upgrades -------------------------------------------------------------

json anchoredSolidLayer() {
    // The layer calls itself footage although item 3 is a solid, which is the version 1 form that
    // the upgrade has to recognise by looking at the source.
    json layer = projectFileLayerObject(10, "footage", 3);
    // The anchor has both a plain value and a key with a different value, so the test can tell
    // that each of them is shifted.
    layer["transform"] = json::array({{{"match", "transform.anchorPoint"},
                                       {"type", "vec2"},
                                       {"value", {0.0, 0.0}},
                                       {"keys", json::array({{{"t", 0}, {"v", {10.0, 10.0}}, {"out", "linear"}}})}}});
    return layer;
}

TEST(ProjectFileUpgrade, VersionOneLayersTakeTheKindOfTheirSource) {
    // The comp under test has id 1 but stands last, at index 3, and its three layers use a solid,
    // a comp and a clip as sources.
    const json items = json::array(
        {solidItem(3, 100, 50), videoItem(4, "/clip.mov", kTicksPerSecond), projectFileCompItem(5, json::array()),
         projectFileCompItem(1, json::array({anchoredSolidLayer(), projectFileLayerObject(11, "footage", 5),
                                             projectFileLayerObject(12, "footage", 4)}))});
    // A file without a version is treated as version 1.
    for (const std::optional<int> version : {std::optional<int>(1), std::optional<int>()}) {
        SCOPED_TRACE(version ? "version 1" : "no version");
        const Project project = projectFromJson(projectText(items, version));
        const auto& layers = std::get<CompData>(project.items[3].data).layers;
        const Layer& solid = layers[0];
        EXPECT_EQ(solid.kind, LayerKind::Solid);
        // A version 1 layer had no size or colour of its own, so both are filled in from the solid
        // item.
        EXPECT_EQ(solid.contentsProperty("solid.size")->value, Value(Vec2{100, 50}));
        EXPECT_EQ(solid.contentsProperty("solid.color")->value, Value(Color{1.0, 0.5, 0.25, 1.0}));
        const Property* anchor = solid.transformProperty("transform.anchorPoint");
        // The anchor moves by half the solid's size of 100 by 50. The value goes from (0, 0) to
        // (-50, -25), and the key below from (10, 10) to (-40, -15).
        EXPECT_EQ(anchor->value, Value(Vec2{-50, -25}));
        ASSERT_EQ(anchor->keys.size(), 1u);
        EXPECT_EQ(anchor->keys[0].v, Value(Vec2{-40, -15}));
        EXPECT_EQ(layers[1].kind, LayerKind::Comp);
        EXPECT_EQ(layers[2].kind, LayerKind::Footage);
    }
    // The same items marked as version 2 must be left as saved. Running the upgrade on them would
    // shift the anchors of files that are already current.
    const Project current = projectFromJson(projectText(items, 2));
    const Layer& untouched = std::get<CompData>(current.items[3].data).layers[0];
    EXPECT_EQ(untouched.kind, LayerKind::Footage);
    EXPECT_EQ(untouched.transformProperty("transform.anchorPoint")->value, Value(Vec2{0, 0}));
}

TEST(ProjectFileUpgrade, AnalysisContentsAreDroppedInEveryVersion) {
    json layer = projectFileLayerObject(10, "text", 0);
    // Two entries that must go are placed before one that must stay, so dropping them may not
    // disturb what follows.
    layer["contents"] = json::array({{{"match", "voice.model"}, {"type", "enum"}, {"value", 1}},
                                     {{"match", "captions.model"}, {"type", "enum"}, {"value", 1}},
                                     {{"match", "text.source"}, {"type", "string"}, {"value", "Hi"}}});
    for (const int version : {1, 2}) {
        SCOPED_TRACE(version);
        // Stored by value because the project is a temporary that ends with this statement.
        const Layer read = onlyLayer(
            projectFromJson(projectText(json::array({projectFileCompItem(1, json::array({layer}))}), version)));
        EXPECT_EQ(read.contentsProperty("voice.model"), nullptr);
        EXPECT_EQ(read.contentsProperty("captions.model"), nullptr);
        ASSERT_NE(read.contentsProperty("text.source"), nullptr);
        EXPECT_EQ(read.contentsProperty("text.source")->value, Value(std::string("Hi")));
    }
}

TEST(ProjectFileUpgrade, UnknownLightTypesBecomeTheFallbackType) {
    const struct {
        std::int64_t saved;
        std::int64_t read;
    } cases[] = {{7, 2}, {4, 2}, {3, 3}, {0, 0}, {-1, -1}};
    // Types 4 and 7 become 2, while 3 is kept. The negative value passes through unchanged, so the
    // fallback covers types that are too high and not everything outside the range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        json layer = projectFileLayerObject(10, "light", 0);
        layer["contents"] = json::array({{{"match", "light.type"}, {"type", "enum"}, {"value", c.saved}}});
        const Layer read =
            onlyLayer(projectFromJson(projectText(json::array({projectFileCompItem(1, json::array({layer}))}))));
        EXPECT_EQ(read.contentsProperty("light.type")->value, Value(c.read));
    }
}

TEST(ProjectFileUpgrade, PointParametersAtTheirDefaultFractionBecomePositions) {
    const auto spin = [](std::uint64_t id, json value, json keys) {
        json param{{"match", "spin.center"}, {"type", "vec2"}, {"value", std::move(value)}};
        // The keys member is left out when there are no keys, so the first two effects are truly
        // without animation.
        if (!keys.empty()) param["keys"] = std::move(keys);
        return json{{"id", id}, {"effect", "oxle.spinBlur"}, {"params", json::array({param})}};
    };
    json layer = projectFileLayerObject(10, "footage", 4);
    layer["effects"] = json::array({spin(20, {0.5, 0.5}, json::array()), spin(21, {0.25, 0.5}, json::array()),
                                    spin(22, {0.5, 0.5}, {{{"t", 0}, {"v", {0.5, 0.5}}}})});
    const Project project = projectFromJson(projectText(
        json::array({videoItem(4, "/clip.mov", kTicksPerSecond), projectFileCompItem(1, json::array({layer}))})));
    const Layer& read = onlyLayer(project, 1);
    ASSERT_EQ(read.effects.size(), 3u);
    // Half of 640 by 360, the size of both the clip and the comp, gives (320, 180). The second
    // effect stays because its value is not the default fraction, and the third because it has a
    // key, although its value is the default.
    EXPECT_EQ(read.effects[0].param("spin.center")->value, Value(Vec2{320, 180}));
    EXPECT_EQ(read.effects[1].param("spin.center")->value, Value(Vec2{0.25, 0.5}));
    EXPECT_EQ(read.effects[2].param("spin.center")->value, Value(Vec2{0.5, 0.5}));
}

TEST(ProjectFileUpgrade, SourceSpanIsDerivedForRetimableLayers) {
    constexpr std::int64_t s = kTicksPerSecond;
    // Without a saved span, the source in point is the layer's in minus its start, held at 0 or
    // above. In the second case 1 s minus 2 s gives -1 s, so the span starts at 0, keeps its
    // length of 2 s, and the start becomes 1 s to match. An out before the in gives an empty span
    // at the in point instead of a negative length.
    const struct {
        const char* label;
        std::int64_t duration, in, out, start;
        double speed;  // 0: no retime effect
        // The expected start is always the in point minus sourceIn. The out shrinks when the
        // source runs out: at double speed 2 s of layer need 4 s of source, but a clip of 3 s ends
        // the layer after 1.5 s.
        std::int64_t sourceIn, sourceOut, readOut, readStart;
    } cases[] = {
        {"plain", 10 * s, 1 * s, 3 * s, 0, 0, 1 * s, 3 * s, 3 * s, 0},
        {"starts before source", 10 * s, 1 * s, 3 * s, 2 * s, 0, 0, 2 * s, 3 * s, 1 * s},
        {"past the source end", 3 * s / 2, 0, 3 * s, 0, 0, 0, 3 * s / 2, 3 * s / 2, 0},
        {"out before in", 10 * s, 2 * s, 1 * s, 0, 0, 2 * s, 2 * s, 2 * s, 0},
        {"double speed", 10 * s, 0, 2 * s, 0, 200, 0, 4 * s, 2 * s, 0},
        {"double speed clipped", 3 * s, 0, 2 * s, 0, 200, 0, 3 * s, 3 * s / 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        json layer = projectFileLayerObject(10, "footage", 4);
        layer["in"] = c.in;
        layer["out"] = c.out;
        layer["start"] = c.start;
        // The speed is a percentage, so 200 plays the source twice as fast. At 0 the effects are
        // left out, which tests the ordinary layer without a retime effect.
        if (c.speed > 0) {
            layer["effects"] = json::array(
                {{{"id", 20},
                  {"effect", "oxle.retime"},
                  {"params", json::array({{{"match", "time.speed"}, {"type", "float"}, {"value", c.speed}}})}}});
        }
        const Project project = projectFromJson(projectText(
            json::array({videoItem(4, "/clip.mov", c.duration), projectFileCompItem(1, json::array({layer}))})));
        const Layer& read = onlyLayer(project, 1);
        EXPECT_EQ(read.sourceIn.ticks, c.sourceIn);
        EXPECT_EQ(read.sourceOut.ticks, c.sourceOut);
        EXPECT_EQ(read.out.ticks, c.readOut);
        EXPECT_EQ(read.start.ticks, c.readStart);
    }
}

TEST(ProjectFileUpgrade, SavedSourceSpanSetsTheStartAndOtherLayersHaveNone) {
    constexpr std::int64_t s = kTicksPerSecond;
    // No start is saved for this layer. It has to follow from the span: in at 2 s minus source in
    // at 5 s gives -3 s.
    json video = projectFileLayerObject(10, "footage", 4);
    video["in"] = 2 * s;
    video["out"] = 4 * s;
    video["sourceIn"] = 5 * s;
    video["sourceOut"] = 7 * s;
    // A solid has no source time, so the saved span is discarded and the saved start is kept, the
    // reverse of what happens to the clip.
    json solid = projectFileLayerObject(11, "solid", 0);
    solid["sourceIn"] = 5 * s;
    solid["sourceOut"] = 7 * s;
    solid["start"] = s;
    const Project project = projectFromJson(projectText(
        json::array({videoItem(4, "/clip.mov", 10 * s), projectFileCompItem(1, json::array({video, solid}))})));
    const auto& layers = std::get<CompData>(project.items[1].data).layers;
    EXPECT_EQ(layers[0].sourceIn.ticks, 5 * s);
    EXPECT_EQ(layers[0].out.ticks, 4 * s);
    EXPECT_EQ(layers[0].start.ticks, -3 * s);
    EXPECT_EQ(layers[1].sourceIn.ticks, 0);
    EXPECT_EQ(layers[1].sourceOut.ticks, 0);
    EXPECT_EQ(layers[1].start.ticks, s);
}

TEST(ProjectFileUpgrade, ExtremeTimesDoNotOverflow) {
    json layer = projectFileLayerObject(10, "footage", 4);
    // Taking the smallest start from the largest in exceeds 64 bits, so plain subtraction would be
    // undefined behaviour.
    layer["in"] = std::numeric_limits<std::int64_t>::max();
    layer["out"] = std::numeric_limits<std::int64_t>::min();
    layer["start"] = std::numeric_limits<std::int64_t>::min();
    const Project project =
        projectFromJson(projectText(json::array({videoItem(4, "/clip.mov", std::numeric_limits<std::int64_t>::max()),
                                                 projectFileCompItem(1, json::array({layer}))})));
    const Layer& read = onlyLayer(project, 1);
    // Only the order of the two ends is required. The exact ticks after clamping are left open.
    EXPECT_GE(read.sourceOut.ticks, read.sourceIn.ticks);
}

TEST(ProjectFileUpgrade, NextIdLiesAboveEveryIdInUse) {
    // The effect's id of 30 is higher than the layer's 20 and the comp's 2, so the search for the
    // highest id must go down to effects to arrive at 31.
    json layer = projectFileLayerObject(20, "solid", 0);
    layer["effects"] = json::array({{{"id", 30}, {"effect", "oxle.gaussianBlur"}, {"params", json::array()}}});
    const json folder{{"id", 7}, {"name", "F"}, {"type", "folder"}};
    const struct {
        const char* label;
        json items;
        std::optional<std::uint64_t> nextId;
        // The result is the larger of the saved value and the highest id plus one, with 1 for an
        // empty project. Folder 7 gives 8 when 1 was saved, but 100 stays 100. A value too low
        // would hand out an id twice.
        std::uint64_t expected;
    } cases[] = {
        {"item id", json::array({folder}), 1, 8},
        {"layer id", json::array({projectFileCompItem(2, json::array({projectFileLayerObject(20, "null", 0)}))}), 3,
         21},
        {"effect id", json::array({projectFileCompItem(2, json::array({layer}))}), 1, 31},
        {"saved value larger", json::array({folder}), 100, 100},
        {"no items, no value", json::array(), std::nullopt, 1},
        {"no items keeps the value", json::array(), 50, 50},
        {"item, no value", json::array({folder}), std::nullopt, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(projectFromJson(projectText(c.items, 2, c.nextId)).nextId, c.expected);
    }
}

// ---- saving and loading ---------------------------------------------------

class ProjectFileDisk : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "oxle-project-file-XXXXXX").string();
        // mkdtemp overwrites the X characters in place with a unique name, so it needs a writable
        // buffer, and the pattern holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Symbolic links in the temporary folder's own path are resolved, as the tests compare
        // whole paths as text.
        root_ = fs::canonical(pattern);
    }
    void TearDown() override {
        std::error_code ec;
        // Entries cannot be removed from a folder without write permission, and one test takes
        // that away, so permissions are given back before the removal. The error code forms keep a
        // failure here from throwing.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& entry : fs::recursive_directory_iterator(root_, ec)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(root_, ec);
    }
    // Root of everything a test writes. It is removed with its contents after the test, also when
    // the test failed or was skipped.
    fs::path root_;
};

TEST_F(ProjectFileDisk, FootageOutsideTheFolderIsWrittenRelativeWithItsAbsolutePath) {
    const fs::path clip = root_ / "m" / "a.mov";
    const fs::path proxy = root_ / "m" / "p" / "proxies" / "a.mp4";
    // The clip is created but the proxy is not, so the checks below also show that a proxy path
    // survives saving and loading without its file.
    writeFile(clip, "clip");
    Project project;
    project.items.push_back(projectFileFootage(2, clip.string(), proxy.string()));
    // This path is already relative. It must be written as it is and without an absolute path
    // beside it.
    project.items.push_back(projectFileFootage(3, "clips/b.mov"));
    project.nextId = 4;
    // Saving rewrites paths for the file, and this copy proves that the change is not made in the
    // open project.
    const Project before = project;

    const fs::path target = root_ / "m" / "p" / "x.oxle";
    fs::create_directories(target.parent_path());
    std::string error;
    ASSERT_TRUE(saveProject(project, target, &error)) << error;
    EXPECT_EQ(project, before);
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));

    const std::string text = readFile(target);
    EXPECT_FALSE(text.ends_with("\n"));
    const json file = json::parse(text);
    const json& moved = file["items"][0]["footage"];
    // The project lies in m/p, so the clip one folder up becomes ../a.mov, while the proxy below
    // that folder needs no step up.
    EXPECT_EQ(moved["path"], "../a.mov");
    EXPECT_EQ(moved["absPath"], clip.string());
    EXPECT_EQ(moved["proxy"], "proxies/a.mp4");
    EXPECT_EQ(moved["absProxy"], proxy.string());
    const json& relative = file["items"][1]["footage"];
    EXPECT_EQ(relative["path"], "clips/b.mov");
    EXPECT_FALSE(relative.contains("absPath"));

    Project loaded;
    ASSERT_TRUE(loadProject(target, loaded, &error)) << error;
    EXPECT_EQ(footageOf(loaded, 0).path, clip.string());
    EXPECT_EQ(footageOf(loaded, 0).proxy, proxy.string());
    // A relative path is taken from the project's folder and comes back absolute, even though no
    // such clip exists.
    EXPECT_EQ(footageOf(loaded, 1).path, (root_ / "m" / "p" / "clips" / "b.mov").string());
    EXPECT_EQ(loaded.nextId, 4u);
    EXPECT_EQ(loaded.revision, 0u);
}

TEST_F(ProjectFileDisk, ReopenedProjectFindsItsFootageByEachFallback) {
    const fs::path clip = root_ / "m" / "a.mov";
    writeFile(clip, "clip");
    Project project;
    project.items.push_back(projectFileFootage(2, clip.string()));
    const fs::path saved = root_ / "m" / "p" / "x.oxle";
    fs::create_directories(saved.parent_path());
    ASSERT_TRUE(saveProject(project, saved));

    const auto pathAfterLoading = [](const fs::path& file) {
        Project loaded;
        std::string error;
        EXPECT_TRUE(loadProject(file, loaded, &error)) << error;
        // An empty string stands for a failed load, so the comparison fails cleanly instead of
        // throwing on an item that is not there.
        return loaded.items.empty() ? std::string() : footageOf(loaded).path;
    };

    // Moved together with its footage: the relative path finds the new place.
    fs::rename(root_ / "m", root_ / "n");
    // The old absolute path under m no longer exists after the rename, so this result can come
    // only from the relative path.
    EXPECT_EQ(pathAfterLoading(root_ / "n" / "p" / "x.oxle"), (root_ / "n" / "a.mov").string());

    // The file copied alone elsewhere: the footage is found at its old absolute path.
    fs::rename(root_ / "n", root_ / "m");
    const fs::path copy = root_ / "other" / "q" / "x.oxle";
    fs::create_directories(copy.parent_path());
    fs::copy_file(saved, copy);
    // From other/q the saved ../a.mov means other/a.mov, which does not exist yet, so the absolute
    // path decides.
    EXPECT_EQ(pathAfterLoading(copy), clip.string());

    // Found nowhere: the path built from the new folder, for relinking.
    fs::remove(clip);
    EXPECT_EQ(pathAfterLoading(copy), (root_ / "other" / "a.mov").string());

    // Both exist: the one beside the file wins.
    writeFile(clip, "clip");
    writeFile(root_ / "other" / "a.mov", "clip");
    EXPECT_EQ(pathAfterLoading(copy), (root_ / "other" / "a.mov").string());
}

TEST_F(ProjectFileDisk, SaveReplacesTheOldFileWhole) {
    const fs::path target = root_ / "x.oxle";
    // The old contents are far longer than an empty project's text, so any bytes left over from
    // them would show in the comparison.
    writeFile(target, std::string(10000, 'x'));
    Project project;
    ASSERT_TRUE(saveProject(project, target));
    EXPECT_EQ(readFile(target), projectToJson(project));
}

TEST_F(ProjectFileDisk, FailedSavesReportAndKeepTheOldFile) {
    const fs::path target = root_ / "x.oxle";
    const std::string old = "old contents";
    Project project;

    // The temporary file's place is taken by a folder, which no one can open
    // for writing, whoever runs the test.
    writeFile(target, old);
    // The name is the target's with .tmp added, which is where the new text goes before it takes
    // the target's place.
    fs::create_directory(root_ / "x.oxle.tmp");
    std::string error;
    EXPECT_FALSE(saveProject(project, target, &error));
    // The message gives the file name without its folder, and names the project rather than the
    // temporary file.
    EXPECT_EQ(error, "cannot write x.oxle: Is a directory");
    EXPECT_EQ(readFile(target), old);

    // A folder that does not exist because its parent is a file.
    const fs::path inFile = root_ / "x.oxle" / "y.oxle";
    EXPECT_FALSE(saveProject(project, inFile, &error));
    EXPECT_EQ(error, "cannot write y.oxle: Not a directory");
    EXPECT_EQ(readFile(target), old);

    // A symbolic link in the temporary file's place is not written through.
    const fs::path elsewhere = root_ / "elsewhere.txt";
    writeFile(elsewhere, "keep");
    const fs::path linked = root_ / "z.oxle";
    fs::create_symlink(elsewhere, linked.string() + ".tmp");
    EXPECT_FALSE(saveProject(project, linked, &error));
    EXPECT_EQ(error, "cannot write z.oxle: Too many levels of symbolic links");
    // Following the link would have overwritten a file that has nothing to do with the project.
    EXPECT_EQ(readFile(elsewhere), "keep");

    // Writing fails: the file-size limit stops the write part way.
    fs::remove(root_ / "x.oxle.tmp");
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Sixteen bytes are fewer than even an empty project needs. Only the soft limit is lowered,
    // because a process without privileges cannot raise its hard limit again.
    const struct rlimit small { 16, limit.rlim_max };
    // Passing the limit raises SIGXFSZ, which by default ends the process. When it is ignored, the
    // write returns an error that saveProject can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the handler are restored, since the limit
    // holds for the whole process and would also hit files the test framework writes.
    const bool savedOverLimit = saveProject(project, target, &error);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(savedOverLimit);
    EXPECT_EQ(error, "cannot write x.oxle: File too large");
    EXPECT_EQ(readFile(target), old);
    EXPECT_FALSE(fs::exists(target.string() + ".tmp")) << "the partial file stays";

    // The rename fails: the project's name and the operating system's words,
    // and the new text goes with its temporary file.
    const fs::path folderTarget = root_ / "busy.oxle";
    // A folder with something in it stands at the target, so writing the temporary file succeeds
    // and the failure comes at the last step.
    writeFile(folderTarget / "inside", "x");
    EXPECT_FALSE(saveProject(project, folderTarget, &error));
    EXPECT_EQ(error, "cannot write busy.oxle: " + std::generic_category().message(EISDIR));
    EXPECT_FALSE(fs::exists(folderTarget.string() + ".tmp"));
    EXPECT_TRUE(fs::exists(folderTarget / "inside"));
}

TEST_F(ProjectFileDisk, SaveIntoReadOnlyFolderFails) {
    const fs::path folder = root_ / "locked";
    const fs::path target = folder / "x.oxle";
    writeFile(target, "old");
    // Read and execute remain, so the old file can still be read below, but no temporary file can
    // be created beside it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Some users, such as root, are not held back by permission bits. The probe finds this out by
    // trying, as the save would succeed for them.
    if (std::ofstream(folder / "probe")) GTEST_SKIP() << "permission bits do not stop this user from writing";
    std::string error;
    EXPECT_FALSE(saveProject(Project{}, target, &error));
    EXPECT_EQ(error, "cannot write x.oxle: Permission denied");
    EXPECT_EQ(readFile(target), "old");
}

TEST_F(ProjectFileDisk, TextThatIsNotUtf8IsRefusedBeforeAnyFileIsTouched) {
    const fs::path target = root_ / "x.oxle";
    std::string error;

    Project badPath;
    // The byte e9 starts a longer UTF-8 sequence, and the dot after it cannot continue one. The
    // message shows the replacement character, bytes ef bf bd, in its place so that it is valid
    // text itself.
    badPath.items.push_back(projectFileFootage(2, (root_ / "caf\xe9.mov").string()));
    EXPECT_FALSE(saveProject(badPath, target, &error));
    EXPECT_EQ(error, "cannot save: the footage file \"" + root_.string() +
                         "/caf\xef\xbf\xbd.mov\" has a name that is not valid UTF-8; rename it and relink the footage");

    Project badProxy;
    badProxy.items.push_back(projectFileFootage(2, "a.mov", "p\xff.mp4"));
    EXPECT_FALSE(saveProject(badProxy, target, &error));
    EXPECT_TRUE(error.starts_with("cannot save: the proxy file \"p\xef\xbf\xbd.mp4\"")) << error;

    Project badName;
    badName.items.push_back(projectFileFootage(2, "a.mov"));
    // A bad item name is not covered by the messages about file names, so the JSON library's own
    // error comes through when the text is built.
    badName.items[0].name = "\xc3";
    EXPECT_FALSE(saveProject(badName, target, &error));
    EXPECT_TRUE(error.starts_with("[json.exception.type_error.316]")) << error;

    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    // The text function throws, whereas saveProject above turned the same error into a false
    // result with a message.
    EXPECT_THROW(projectToJson(badName), nlohmann::json::exception);
}

TEST_F(ProjectFileDisk, FailedLoadsReportAndKeepTheOpenProject) {
    Project open;
    open.items.push_back(projectFileFootage(5, "/clip.mov"));
    open.nextId = 6;
    open.revision = 9;
    const Project before = open;

    writeFile(root_ / "newer.oxle", R"({"format":"oxle-studio-project","formatVersion":3,"items":[]})");
    writeFile(root_ / "layers.oxlayers", R"({"format":"oxle-zenthary-layers","formatVersion":2,"items":[]})");
    // The project is well formed apart from absPath. Its error lacks the "malformed project: "
    // that errors in the contents get elsewhere, so it arises in a separate step, and the open
    // project must survive that step too.
    writeFile(root_ / "badabs.oxle", projectText(json::array({[] {
                  json item = videoItem(4, "a.mov", 1);
                  item["footage"]["absPath"] = 3;
                  return item;
              }()})));
    const struct {
        const char* label;
        fs::path file;
        std::string expected;
    } cases[] = {
        {"missing", root_ / "missing.oxle", "cannot open " + (root_ / "missing.oxle").string()},
        {"folder", root_, "cannot open " + root_.string()},
        {"newer", root_ / "newer.oxle", "project was saved by a newer version of Oxle Zenthary"},
        {"layer set", root_ / "layers.oxlayers", "not a Oxle Zenthary project"},
        {"absPath number", root_ / "badabs.oxle", "[json.exception.type_error.302] type must be string, but is number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Declared anew for each case, so a message left from the previous one cannot pass.
        std::string error;
        EXPECT_FALSE(loadProject(c.file, open, &error));
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(open, before);
        // Checked by itself, so the test does not depend on whether comparing projects takes the
        // revision into account.
        EXPECT_EQ(open.revision, 9u);
    }
    // The error text is optional, and a failure without a place to report it still returns false.
    EXPECT_FALSE(loadProject(root_ / "missing.oxle", open, nullptr));
}

TEST_F(ProjectFileDisk, LoadReplacesTheWholeProject) {
    Project open;
    open.items.push_back(projectFileFootage(5, "/clip.mov"));
    open.revision = 9;
    // The file saves a next id of 1 although its solid has id 3, so 4 is expected after loading.
    // The value must come from the loaded items and not from the project that was open.
    writeFile(root_ / "x.oxle", projectText(json::array({solidItem(3, 10, 10)}), 2, 1));
    ASSERT_TRUE(loadProject(root_ / "x.oxle", open));
    ASSERT_EQ(open.items.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SolidData>(open.items[0].data));
    EXPECT_EQ(open.nextId, 4u);
    // The revision of 9 belonged to the replaced project, and a freshly loaded one starts from 0.
    EXPECT_EQ(open.revision, 0u);
}

}  // namespace
}  // namespace oxle::core
