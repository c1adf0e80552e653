// Writes the seed corpus of every fuzz target with the project's own writers:
//   fuzz_make_seeds DIR   writes DIR/<target>/<name> files.
// scripts/fuzz.sh --seeds runs it into fuzz/corpus/.
#include "ai/mask_store.h"
#include "analysis/track_data.h"
#include "app/state/shortcuts.h"
#include "core/document/document.h"
#include "core/eval/property_eval.h"
#include "core/file/color_preset.h"
#include "core/file/color_preset_json.h"
#include "core/file/item_json.h"
#include "core/file/layer_set.h"
#include "core/file/project_file.h"
#include "core/file/value_json.h"
#include "core/model/gradient.h"
#include "core/model/text_animator.h"
#include "expr/reference.h"
#include "media/proxy_index.h"
#include "media/sound_writer.h"
#include "media/still_image.h"
#include "render/cache/frame_file.h"
#include "script/pkg/base64.h"
#include "script/pkg/certificate.h"
#include "script/pkg/package.h"
#include "script/run/journal.h"
#include "ui/dock.h"
#include "ui/icons.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <nlohmann/json.hpp>
#include <stb/stb_image_write.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace oxle::core;
namespace pkg = oxle::script::pkg;

// The directory from the command line. Main sets it before the first seed is written, because seed
// joins every target's folder to it.
fs::path gRoot;

// Writes one input file, making the target's folder on first use. A name used twice within a
// target replaces the earlier file, so names have to differ. The bytes come as a std::string, so
// they may hold zeros as long as the caller built the string with its length.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path dir = gRoot / target;
    fs::create_directories(dir);
    // Binary mode keeps line feeds and other bytes as they are. The stream is a temporary, so the
    // file is closed when this statement ends and can be read back at once.
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// A small project of one composition with a solid, a text and a shape layer,
// a keyed position, an effect, and footage.
Document sampleDocument(ObjectId& comp, std::vector<ObjectId>& layers) {
    Document doc;
    comp = doc.createComp("Main", 640, 360, FrameRate{30, 1}, Time{2 * kTicksPerSecond}, Color{0, 0, 0, 1}, 0, false);
    doc.importFootage("Clip", "media/clip.mov", 1920, 1080);
    // The ids are appended in the order of creation, and the callers index them by it: 0 is the
    // solid, 1 the text, 2 the shape. A layer added between these would shift what every later
    // seed refers to.
    layers.push_back(doc.addSolidLayer(comp, "Red", Color{1, 0, 0, 1}, Vec2{200, 100}, 0));
    layers.push_back(doc.addTextLayer(comp, "Title", "Hello", 48, 0));
    layers.push_back(doc.addShapeLayer(comp, LayerKind::Rectangle, "Box", Vec2{50, 50}, 0));
    // Two keys, at 0 and 1 second of a 2 second composition. The prop.setKeys seed reads them back
    // from the project.
    doc.setKeyframe(PropertyRef{comp, layers[0], {}, "transform.position"}, Time{0}, Vec2{0, 0});
    doc.setKeyframe(PropertyRef{comp, layers[0], {}, "transform.position"}, Time{kTicksPerSecond}, Vec2{100, 50});
    // The effect must sit on layer 0, where the prop.set effect seed and the colour preset seed
    // look for it.
    doc.addEffect(comp, layers[0], "oxle.gaussianBlur");
    return doc;
}

// Calls of the scripting API: a flag byte, the command, a line feed and the
// arguments, on the sample document (as the fuzz target makes it).
void scriptCallSeeds(const Project& project, ObjectId comp, const std::vector<ObjectId>& layers) {
    using nlohmann::json;
    // Puts one input together. For example flags 0, command prop.set and its arguments give a zero
    // byte, then "prop.set", a line feed and the JSON on one line. The flag is added as a
    // one-character string because a zero inside a literal would end it.
    const auto call = [](const std::string& name, std::uint8_t flags, const std::string& command, const json& args) {
        seed("script_api_call", name, std::string(1, static_cast<char>(flags)) + command + "\n" + args.dump());
    };
    // The common address of the keyed property. The calls below copy it before adding their own
    // arguments, so none of them sees another's.
    const json position{{"comp", comp.value}, {"layer", layers[0].value}, {"match", "transform.position"}};
    json set = position;
    // valueToJsonText returns text. It is parsed again so that the argument holds a JSON value and
    // not a quoted string.
    set["value"] = json::parse(valueToJsonText(Value{Vec2{10, 20}}));
    set["time"] = 0.5;
    call("set", 0, "prop.set", set);
    json keys = position;
    keys["keys"] = json::array();
    // If the property does not resolve, the key list stays empty and the seed is still written.
    // Otherwise each key goes back with its own time and value, the time turned from ticks into
    // seconds, plus bezier easing.
    if (const Property* keyed = resolve(project, PropertyRef{comp, layers[0], {}, "transform.position"})) {
        for (const Keyframe& key : keyed->keys) {
            keys["keys"].push_back({{"time", toSeconds(key.t)},
                                    {"value", json::parse(valueToJsonText(key.v))},
                                    {"interpolation", "bezier"},
                                    {"easeIn", {0.5, 1}},
                                    {"easeOut", {0.5, 0}}});
        }
    }
    call("keys", 1, "prop.setKeys", keys);
    json key = position;
    key["time"] = 1.5;
    key["easeIn"] = {0.3, 0.8};
    call("key", 1, "prop.setKey", key);
    // The one call here that gives the layer as an explicit null instead of an id.
    call("get", 0, "prop.get", {{"comp", comp.value}, {"layer", nullptr}, {"match", "renderer.engine"}});
    // The effect's id was given out when the sample was made, so it is read back from the project.
    // The tests for a missing layer and an empty effect list have to come before effects[0] is
    // touched.
    if (const Layer* layer = project.layer(comp, layers[0]); layer && !layer->effects.empty()) {
        call("effect", 0, "prop.set",
             {{"comp", comp.value},
              {"layer", layers[0].value},
              {"effect", layer->effects[0].id.value},
              {"match", layer->effects[0].params.front().match},
              {"value", 5}});
    }
    call("expression", 0, "prop.setExpression",
         {{"comp", comp.value},
          {"layer", layers[1].value},
          {"match", "transform.rotation"},
          {"expression", "time * 10"}});
    // Each item goes in as a string holding its JSON text, not as a nested object, while order
    // lists the ids in the same sequence. The order list is used again by the moveItems seed
    // below.
    json items = json::array();
    json order = json::array();
    for (const Item& item : project.items) {
        items.push_back(itemToJsonText(item));
        order.push_back(item.id.value);
    }
    call("restore", 0, "project.restore", {{"items", items}, {"order", order}, {"nextId", project.nextId}});
    call("comp", 0, "project.createComp",
         {{"name", "NTSC"},
          {"fps", 29.97},
          {"width", 720},
          {"height", 486},
          {"duration", 3},
          {"background", "#203040"}});
    call("move", 0, "project.moveItems", {{"items", order}, {"folder", 0}});
    call("item", 0, "project.item", {{"item", project.items.back().id.value}});
    call("undo", 2, "undo.undo", json::object());
    call("group", 2, "undo.begin", {{"name", "Group"}});
    call("read", 0, "file.read", {{"path", "/etc/hostname"}});
    // The colour is given as hex text, but the path as a parsed JSON value: a closed path of two
    // points.
    call("shape", 0, "comp.addLayer",
         {{"comp", comp.value},
          {"kind", "shape"},
          {"index", 1},
          {"color", "#ff8000"},
          {"path", json::parse(valueToJsonText(Value{Path{{{100, 100}, {300, 200}}, true}}))}});
    call("solid", 0, "comp.addLayer", {{"comp", comp.value}, {"kind", "Solid"}, {"width", 64}, {"name", "Small"}});
    // The frame rate and the width are fractional, so the call also covers a pixel size that is
    // not a whole number.
    call("settings", 0, "comp.settings", {{"comp", comp.value}, {"fps", 23.976}, {"width", 1280.5}, {"duration", 4}});
    // The extra braces matter: nlohmann/json makes an object of a list whose elements are all
    // pairs starting with a string, and an array of anything else. So keys becomes an array of one
    // object. Its second time, 1.01, lies just beside the key at 1 second.
    call("keysel", 0, "comp.setSelectedKeys",
         {{"keys", {{{"layer", layers[0].value}, {"match", "transform.position"}, {"times", {0, 1.01}}}}}});
    call("precomp", 2, "comp.precompose", {{"comp", comp.value}, {"layers", {layers[0].value, layers[1].value}}});
    call("layerset", 0, "layer.set",
         {{"comp", comp.value},
          {"layer", layers[1].value},
          {"name", "T"},
          {"threeD", true},
          {"matte", layers[0].value},
          {"matteMode", "Luma"},
          {"inPoint", 0.5},
          {"index", 2}});
    // The effect is named in words here, not by the id oxle.gaussianBlur that sampleDocument uses.
    call("addfx", 0, "effect.add", {{"comp", comp.value}, {"layer", layers[1].value}, {"effect", "gaussian blur"}});
    call("export", 0, "comp.export", {{"comp", comp.value}, {"format", "png"}, {"folder", "/tmp"}, {"name", "../x"}});
}

// The write callback for stb, whose context pointer is the string to fill. It appends rather than
// assigns because stb may deliver one image in several pieces, as it does for HDR.
void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Image files, a binary glTF model with an embedded and a data-URI image,
// and a zipped material preset, for the 3D asset readers.
void ox3dSeeds() {
    // 4 by 4 pixels of four bytes, 64 in all. The values step by 13 and wrap at 256, so byte 20
    // holds 260 - 256 = 4.
    std::vector<unsigned char> rgba(4 * 4 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<unsigned char>(i * 13);
    std::string png, hdr;
    // The last argument is the length of a row in bytes: 4 pixels of 4 bytes are 16.
    stbi_write_png_to_func(appendBytes, &png, 4, 4, 4, rgba.data(), 16);
    // Eight pixels is the smallest width that stb writes with run-length coding, so a narrower
    // picture would give a plain HDR file instead.
    std::vector<float> rgb(8 * 2 * 3, 0.5f);
    stbi_write_hdr_to_func(appendBytes, &hdr, 8, 2, 3, rgb.data());
    // The inputs of this target start with one byte ahead of the image file, 3 for the PNG and 0
    // for the HDR.
    seed("ox3d_image", "texture.png", std::string(1, '\3') + png);
    seed("ox3d_image", "environment.hdr", std::string(1, '\0') + hdr);

    std::string bin;
    // Appends one block to the binary buffer and returns the bufferView that describes it. Padding
    // goes in before the offset is taken, so every view starts at a multiple of four, as the float
    // and 16-bit accessors need.
    const auto add = [&](const void* p, std::size_t n) {
        while (bin.size() % 4) bin.push_back('\0');
        const std::size_t at = bin.size();
        bin.append(static_cast<const char*>(p), n);
        return nlohmann::json{{"buffer", 0}, {"byteOffset", at}, {"byteLength", n}};
    };
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint16_t indices[] = {0, 1, 2};
    // The numbers in this tree are indexes into its other arrays. Accessors 0 and 1 use views 0
    // and 1, and their component types 5126 and 5123 must go with the float positions and the
    // 16-bit indices. The first image reads view 2, the second carries the same PNG inside its
    // uri.
    nlohmann::json doc = {
        {"asset", {{"version", "2.0"}}},
        {"nodes", {{{"mesh", 0}, {"translation", {1, 2, 3}}}}},
        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"material", 0}}}}}}},
        {"accessors",
         {{{"bufferView", 0}, {"componentType", 5126}, {"type", "VEC3"}, {"count", 3}},
          {{"bufferView", 1}, {"componentType", 5123}, {"type", "SCALAR"}, {"count", 3}}}},
        {"materials",
         {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}, {"normalTexture", {{"index", 1}}}}}},
        {"textures", {{{"source", 0}}, {{"source", 1}}}},
        {"images",
         {{{"bufferView", 2}},
          {{"uri",
            "data:image/png;base64," + pkg::base64(reinterpret_cast<const std::uint8_t*>(png.data()), png.size())}}}},
    };
    // Elements of a braced list are evaluated from left to right, so the views get the indexes
    // used above. The positions take bytes 0 to 35, the indices 36 to 41, and after two bytes of
    // padding the PNG starts at 44.
    doc["bufferViews"] = {add(positions, sizeof positions), add(indices, sizeof indices), add(png.data(), png.size())};
    while (bin.size() % 4) bin.push_back('\0');
    // Set only now, when all blocks and the closing padding are in, since the length covers both.
    doc["buffers"] = {{{"byteLength", bin.size()}}};
    // Both chunks of a binary glTF must be a multiple of four bytes long. The JSON is padded with
    // spaces, which a parser skips, and this has to happen before its length goes into the header.
    std::string text = doc.dump();
    while (text.size() % 4) text.push_back(' ');
    std::string glb = "glTF";
    // Copies the number in the machine's own byte order. The format wants the low byte first, so
    // this relies on a little-endian host.
    const auto u32 = [&](std::uint32_t v) { glb.append(reinterpret_cast<const char*>(&v), 4); };
    u32(2);
    // The total length counts the file header of 12 bytes and two chunk headers of 8 each, 28
    // together, plus both padded bodies.
    u32(static_cast<std::uint32_t>(28 + text.size() + bin.size()));
    u32(static_cast<std::uint32_t>(text.size()));
    // The chunk type follows the chunk's length. With the low byte first, this number spells JSON.
    u32(0x4E4F534A);
    glb += text;
    u32(static_cast<std::uint32_t>(bin.size()));
    u32(0x004E4942);
    glb += bin;
    seed("ox3d_gltf", "triangle.glb", glb);
    // The text form gives the buffer a length but neither bytes nor a uri, so only the image with
    // the data URI brings its own data.
    seed("ox3d_gltf", "triangle.gltf", doc.dump());

    const fs::path zipPath = fs::temp_directory_path() / "oxle_seed_preset.zip";
    int error = 0;
    // ZIP_TRUNCATE drops whatever an earlier run left at this path. If the archive cannot be
    // opened, the preset seed is left out.
    if (zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error)) {
        // The last argument of zip_source_buffer, 0, leaves the memory with the caller. libzip
        // reads it only when the archive is closed, so png has to live until then.
        zip_file_add(z, "maps/wood_albedo.png", zip_source_buffer(z, png.data(), png.size(), 0), 0);
        zip_file_add(z, "wood_normal_gl.png", zip_source_buffer(z, png.data(), png.size(), 0), 0);
        zip_file_add(z, "readme.txt", zip_source_buffer(z, "hi", 2, 0), 0);
        // Closing is what writes the archive, so it must come before the file is read.
        zip_close(z);
        std::ifstream in(zipPath, std::ios::binary);
        seed("ox3d_preset", "wood.zip", std::string(std::istreambuf_iterator<char>(in), {}));
        fs::remove(zipPath);
    }
}

}  // namespace

// Scripts as the action journal writes them for the sample document (a flag
// byte, then the text): one property edit, and a layer added, which restores
// the composition; and a script that calls the API directly.
void scriptContextSeeds(const Document& doc, ObjectId comp, const std::vector<ObjectId>& layers) {
    // Puts the flag byte in front of the script, built by count so that a zero flag is kept.
    const auto script = [](const std::string& name, std::uint8_t flags, const std::string& text) {
        seed("script_context", name, std::string(1, static_cast<char>(flags)) + text);
    };
    oxle::script::Journal journal(doc.project);
    // The edits go to a copy, because main still writes seeds from doc and its project afterwards.
    Document edited = doc;
    edited.setValue(PropertyRef{comp, layers[2], {}, "transform.rotation"}, Value{45.0}, Time{0});
    script("journal_value", 0, journal.step(edited.project, "Rotate"));
    edited.addSolidLayer(comp, "Blue", Color{0, 0, 1, 1}, Vec2{100, 100}, 0);
    // The quotation marks in the step's name have to survive being written into the script's text.
    script("journal_restore", 1, journal.step(edited.project, "Add \"Blue\""));
    // The sample's ids are spliced into the text, so it only finds its layer in the same sample
    // document. The finally block closes the undo group even when prop.set throws.
    script("calls", 0,
           "const items = JSON.parse(__oxle_call('project.items', '{}'));\n"
           "__oxle_call('undo.begin', JSON.stringify({name: 'Tidy'}));\n"
           "try { __oxle_call('prop.set', JSON.stringify({comp: " +
               std::to_string(comp.value) + ", layer: " + std::to_string(layers[0].value) +
               ", match: 'transform.opacity', value: 50})); }\n"
               "finally { __oxle_call('undo.end', ''); }\n"
               "if (items.length === 0) throw new Error('no items');\n");
}

// Takes the target directory as its only argument. The sample document is made first and supplies
// the project, script and link seeds; the other blocks build their own data and clean up the
// temporary folders they use. A seed whose writer fails is skipped and the exit code stays 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_seeds DIR\n";
        return 2;
    }
    gRoot = argv[1];
    ObjectId comp;
    std::vector<ObjectId> layers;
    // Fills comp and layers as well as returning the document, so both must be declared before it
    // and are valid only after it.
    const Document doc = sampleDocument(comp, layers);
    const Project& project = doc.project;

    seed("project_file", "sample.oxle", projectToJson(project));
    seed("project_file", "empty.oxle", projectToJson(Project{}));
    for (std::size_t i = 0; i < project.items.size(); ++i) {
        seed("item_text", "item" + std::to_string(i) + ".json", itemToJsonText(project.items[i]));
    }
    const std::vector<Value> values{Value{1.5},  Value{Vec2{1, 2}},      Value{Color{0.1, 0.2, 0.3, 1}},
                                    Value{true}, Value{std::int64_t{3}}, Value{std::string("text")}};
    // The leading byte is the value's place in the list, so the string, at place 5, starts with
    // byte 5. Reordering the list would change which type each byte stands for.
    for (std::size_t i = 0; i < values.size(); ++i) {
        seed("value_text", "value" + std::to_string(i),
             std::string(1, static_cast<char>(i)) + valueToJsonText(values[i]));
    }
    // Takes the solid and the shape and leaves out the text layer between them.
    seed("layer_set", "two.oxlayers", layerSetToJson(makeLayerSet(project, comp, {layers[0], layers[2]})));
    if (const Layer* layer = project.layer(comp, layers[0])) {
        seed("color_preset", "blur.json", colorPresetToJson(makeColorPreset(*layer)));
    }
    // The length 8 is passed for the setting bytes, and the text follows them. It mixes characters
    // of one, two and four UTF-8 bytes with a carriage return, a line feed and a tab.
    seed("text_shape", "mixed",
         std::string("\x0d\x20\x10\x01\x02\x0a\x05\x03", 8) +
             "Text \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 12:30\r\n\t\xf0\x9d\x92\x9c\n");
    // Twelve setting bytes (flags, progress, characters, speed, seed, effect
    // mask, animator, amount, glyph skew, align, time, size), then the text.
    seed("text_contents", "all_effects",
         std::string("\x06\x00\x01\x05\x03\xff\x2b\x20\x02\x50\x10\x0a", 12) +
             "Hello w\xc3\xb6rld\nline two \xe6\x97\xa5");
    // The explicit length keeps the closing zero byte, which would otherwise be taken as the end
    // of the string. The text after it is invalid UTF-8: two stray bytes, a two-byte lead followed
    // by a space, and a three-byte character cut after its second byte.
    seed("text_contents", "broken",
         std::string("\x17\x32\xfe\x7f\x80\x3f\x14\x81\xfd\x01\xff\x00", 12) + "\xff\x80\xc3 \xe2\x82");
    seed("gradient_text", "two",
         formatGradient({GradientStop{0, Color{1, 0, 0, 1}}, GradientStop{1, Color{0, 0, 1, 1}}}));
    seed("comp_settings_text", "default", compSettingsToText(Document::CompSettings{}));
    scriptCallSeeds(project, comp, layers);
    scriptContextSeeds(doc, comp, layers);
    const oxta::Setup setup = oxta::defaultSetup();
    // The first byte agrees with the flag given to sideToCsv: 0 with false for the in side, 1 with
    // true for the out side.
    seed("text_animator_csv", "in", std::string(1, '\0') + oxta::sideToCsv(setup.in, false));
    seed("text_animator_csv", "out", std::string(1, '\1') + oxta::sideToCsv(setup.out, true));
    // The raw strings need a delimiter of their own, because url(#g) followed by a quotation mark
    // would close a plain one.
    seed(
        "svg_reader", "shapes.svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)svg"
        R"svg(<linearGradient id="g" x2="0" y2="1"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient>)svg"
        R"svg(<g transform="translate(5,5) rotate(10)"><rect width="40" height="20" rx="4" fill="url(#g)"/>)svg"
        R"svg(<circle cx="60" cy="60" r="20" stroke="#000" stroke-width="2"/><path d="M10 90 C20 70 40 70 50 90 A10 10 0 0 1 70 90Z"/></g>)svg"
        R"svg(<switch><polygon points="0,0 10,0 5,8"/><ellipse cx="5" cy="5" rx="2" ry="3"/></switch></svg>)svg");
    // The dash list has three entries. SVG repeats an odd list to make it even, so the pattern
    // runs 4 2 1 4 2 1.
    seed(
        "svg_drawing", "paints.svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><radialGradient id="r" spreadMethod="reflect">)svg"
        R"svg(<stop offset="0" stop-color="#ff0"/><stop offset="1" stop-color="#0f0" stop-opacity="0.5"/></radialGradient>)svg"
        R"svg(<g opacity="0.5"><rect width="40" height="40" fill="url(#r)" stroke="#00f" stroke-width="3" stroke-dasharray="4 2 1"/>)svg"
        R"svg(<path d="M0 60 Q30 30 60 60" fill="none" stroke="#000" stroke-linecap="round" fill-rule="evenodd"/></g></svg>)svg");
    const std::map<std::string, std::string> files{{"manifest.json", R"({"id":"seed.tool","name":"Seed"})"},
                                                   {"main.js", "function add(a, b) { return a + b; }\n"}};
    std::string error;
    // Without a signer and a key, pack is asked for an unsigned package.
    seed("package_open", "unsigned.oxlex", pkg::pack(files, nullptr, nullptr, &error, false));
    pkg::Signer signer{"Seed Maker", "Oxle", "seed@example.com", ""};
    // The password must be the one the certificate_open target uses, or that target would only
    // ever see this seed refused.
    const std::string certificate = pkg::createCertificate(signer, "fuzz-password");
    seed("certificate_open", "seed.oxlecert", certificate);
    std::vector<std::uint8_t> key;
    // Opening fills in the key that signing needs, so the signed package can be made only after it
    // succeeds.
    if (pkg::openCertificate(certificate, "fuzz-password", signer, key, &error)) {
        seed("package_open", "signed.oxlex", pkg::pack(files, &signer, &key, &error, false));
    }
    const std::string bytes = "any bytes \x01\x02\xff";
    seed("base64_text", "text", pkg::base64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // An update payload, which the update-file target signs (first byte odd).
    seed("update_file", "payload",
         "\x01{\"v\":1,\"edition\":\"zenthary\",\"os\":\"linux\",\"latest\":{\"version\":\"2.5.0\","
         "\"date\":\"2026-12-01\",\"download\":\"https://updates.example/\",\"notes\":[\"One\",2]}}");
    seed("minify_js", "tool.js",
         "// A panel script\nconst items = [1, 2, 3].map((x) => x * 2);\nclass Panel { constructor(n) { this.n = "
         "`n=${n}`; } }\n"
         "function total(list) { let s = 0; for (const v of list) s += v; return s; }\n");
    // Movie boxes as cameras write them: capture metadata in a top-level
    // box, once with an ordinary size and once with an extended one.
    const auto boxSize = [](std::uint64_t v, int bytes) {
        // Writes a number with the high byte first, in the given count of bytes: 20 in four bytes
        // becomes 0, 0, 0, 20.
        std::string out;
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    const auto box = [&](const std::string& type, const std::string& body) {
        // A box's size includes its own eight bytes of size and type, so the 12-byte ftyp body
        // gives 20.
        return boxSize(body.size() + 8, 4) + type + body;
    };
    const std::string captureXml =
        "<?xml version=\"1.0\"?><NonRealTimeMeta><AcquisitionRecord><Group name=\"CameraUnitMetadataSet\">"
        "<Item name=\"CaptureGammaEquation\" value=\"s-log3-cine\"/>"
        "<Item name=\"CaptureColorPrimaries\" value=\"S-Gamut3.Cine\"/></Group></AcquisitionRecord></NonRealTimeMeta>";
    const std::string ftyp = box("ftyp", std::string("qt  \0\0\0\0qt  ", 12));
    // The mdat box stands before the metadata, so the walk has to step over it by its size to get
    // there.
    seed("camera_profile", "uuid.mov", ftyp + box("mdat", std::string(64, '\0')) + box("uuid", captureXml));
    // A 32-bit size of 1 says that the real size follows the type as 64 bits. The header is then 4
    // + 4 + 8 = 16 bytes, which the size includes.
    seed("camera_profile", "extended.mp4",
         ftyp + boxSize(1, 4) + "udta" + boxSize(16 + captureXml.size(), 8) + captureXml);
    track::Data motion;
    motion.refFrame = 1;
    for (int i = 0; i < 6; ++i) {
        // The last field is false for the third sample only, so both of its values get encoded.
        motion.samples.push_back(track::Sample{Vec2{100.0 + i * 3, 50.0 - i}, i * 1.5, 1 + i * 0.01, 0.9, i != 2});
    }
    seed("track_text", "six", track::encode(motion));
    motion.samples.resize(1);
    seed("track_text", "one", track::encode(motion));
    const fs::path masks = fs::temp_directory_path() / ("oxle_seed_masks_" + aimask::newKey());
    // Has to come before the first put, so that the masks land in this temporary folder. The store
    // is pointed away from it again before the folder is removed.
    aimask::setStoreDir(masks.string());
    const std::string maskKey = aimask::newKey();
    for (std::int64_t frame = 0; frame < 3; ++frame) {
        aimask::MaskFrame mask;
        mask.score = 0.5f + static_cast<float>(frame);
        // One value for the whole 256 by 256 mask: -8, 2 and 12 for the three frames, so both
        // signs occur.
        mask.logits.assign(256 * 256, static_cast<std::int8_t>(frame * 10 - 8));
        aimask::put(maskKey, frame, mask);
    }
    // The file is read only once finish reports success, under the key's name in the store folder.
    if (aimask::finish(maskKey)) {
        std::ifstream in(masks / (maskKey + ".omask"), std::ios::binary);
        seed("mask_store_file", "three.omask", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    aimask::setStoreDir("");
    fs::remove_all(masks);

    // Pictures and sound written by the media writers; the first byte of a
    // still_image input says SVG (odd) or raster (even).
    const fs::path media = fs::temp_directory_path() / ("oxle_seed_media_" + aimask::newKey());
    fs::create_directories(media);
    // Reads a whole file. Stream buffer iterators are used because they do not skip white space as
    // formatted reading would.
    const auto fileBytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    oxle::media::Image picture;
    picture.width = 12;
    picture.height = 8;
    // 96 pixels, with red climbing to 190 and alpha falling from 255 to 160, so neither leaves the
    // range of a byte.
    for (int i = 0; i < 12 * 8; ++i)
        picture.pixels.insert(picture.pixels.end(),
                              {static_cast<std::uint8_t>(i * 2), 90, 200, static_cast<std::uint8_t>(255 - i)});
    if (oxle::media::writePng((media / "small.png").string(), picture))
        seed("still_image", "small.png", std::string(1, '\0') + fileBytes(media / "small.png"));
    // A hex escape takes in every hex digit after it, so the flag byte works in the literal
    // because a "<" follows. The size is fractional, and the second clip path is empty.
    seed("still_image", "clipped.svg",
         "\x01<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12.2\" height=\"7.1\">"
         "<clipPath id=\"c\"><rect width=\"4\" height=\"4\"/></clipPath><clipPath id=\"d\"/>"
         "<rect width=\"10\" height=\"5\" fill=\"#f80\" clip-path=\"url(#c)\"/></svg>");
    // A clip path left open cuts the rest off, and the elements still open
    // before it are closed again.
    seed("still_image", "open-clip-path.svg",
         "\x01<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><a><b><c>"
         "<clipPath id=\"c\"><rect width=\"4\" height=\"4\"/></svg>");
    // 3000 frames of two values each, matching the frame count given to addAudio.
    std::vector<float> sound(2 * 3000);
    // A sawtooth from -1 to 0.99 that starts again every 200 values, or 100 frames.
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
    for (const auto& [name, codec] :
         {std::pair{"short.wav", oxle::media::AudioCodec::Wav}, std::pair{"short.mp3", oxle::media::AudioCodec::Mp3}}) {
        // The tests run in order and stop at the first failure, so a missing writer is never used
        // and an unfinished file never read.
        auto writer = oxle::media::AudioWriter::create((media / name).string(), codec);
        if (writer && writer->addAudio(sound.data(), 3000) && writer->finish())
            seed("sound_reader", name, fileBytes(media / name));
    }
    // Proxy indexes as the index writes them: empty, and two proxies with a
    // pending delete.
    seed("proxy_index", "empty.json", oxle::media::proxyIndexText({}, {}));
    seed(
        "proxy_index", "two.json",
        oxle::media::proxyIndexText({{"/p/Proxies/clip 0a1b2c3d Proxy.mov", "/p/a.oxle", 123456789, 1700000000, "5:17"},
                                     {"/q/Proxies/t\xc3\xa9 Proxy.mov", "/q/b.oxle", 0, -1, ""}},
                                    {"/q/Proxies/old Proxy.mov"}));
    // Only now, as the still image and sound seeds above are read from this folder.
    fs::remove_all(media);
    // The painter's icon paths, and a text with a character of each length.
    for (int i = 0; i < oxle::ui::kIconCount; i += 7) {
        // Every seventh icon is tried, giving icon0, icon7, icon14 and so on. A number without an
        // entry is passed over.
        if (const oxle::ui::IconInfo* icon = oxle::ui::iconInfo(static_cast<oxle::ui::Icon>(i))) {
            seed("ui_text", "icon" + std::to_string(i), std::string(icon->path));
        }
    }
    seed("ui_text", "mixed", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 M0 0 L10 10 Z");
    {
        // A shortcuts file as the table writes it: a chord taken from another
        // command, a command left without chords and an extension's command.
        ::setenv("OXLE_SHORTCUTS_FILE", (gRoot / "shortcuts_file" / "changed.json").c_str(), 1);
        // The shortcut table writes this file itself, at the path in the environment variable, so
        // seed does not make the folder here.
        fs::create_directories(gRoot / "shortcuts_file");
        // parseChord's result is dereferenced unchecked, so these texts must be chords it can
        // read.
        oxle::app::setShortcutKeys("file.save", {*oxle::app::parseChord("Mod+Shift+S"), *oxle::app::parseChord("F2")});
        oxle::app::setShortcutKeys("ext.sample.run", {*oxle::app::parseChord("Ctrl+Alt+Backslash")});
        ::unsetenv("OXLE_SHORTCUTS_FILE");
    }
    // Extension manifests: only an id, and every key the reader takes.
    seed("extension_manifest", "id.json", nlohmann::json{{"id", "clock"}}.dump());
    // The permissions hold a number between two strings and the width is fractional, so the reader
    // meets an entry of another type.
    seed("extension_manifest", "full.json",
         nlohmann::json{{"id", "com.ada.clock"},
                        {"name", "Clock"},
                        {"version", "2.1"},
                        {"main", "src/panel.js"},
                        {"permissions", {"storage", 3, "network"}},
                        {"panel", {{"width", 400.5}}}}
             .dump(2));
    // Canvas draw lists as the pen records them.
    seed("canvas_replay", "shapes.json",
         R"([["fr",0,0,48,32,"panel",4],["sv"],["ro",30,24,16],["sr",4,4,40,24,"accent",2,6],["rs"],)"
         R"(["ds",[3]],["ln",0,16,48,16,"#ffffff80",1],["ds",null],["ci",24,16,6,"danger"],)"
         R"(["sc",24,16,9,"text",1]])");
    // There are no sv and rs commands in this list, unlike the one before. The target checks the
    // clip and the matrix after painting, so whatever the commands leave changed must be put back
    // by the replay.
    seed("canvas_replay", "paths.json",
         R"([["bp"],["mt",2,2],["lt",40,4],["ct",44,20,20,30,4,28],["qt",0,14,2,2],["cp"],)"
         R"(["fp",{"$grad":"linear","p":[0,0,48,0],"stops":["#ff000000",[1,"#ff0000"]]}],["sp","#000",2],)"
         R"(["cl"],["op",0.5],["bl","multiply"],["fr",0,0,48,32,{"$grad":"radial","p":[24,16,20],"stops":["red"]}]])");
    // The second tx command has a number where the first has a string, and the picture it names is
    // called missing.
    seed("canvas_replay", "text_shadow.json",
         R"([["sh","#00000080",6,2,3],["tx","Hello",24,20,"text","semibold","center",14],["sh",null,0,0,0],)"
         R"(["scl",2],["tx",1.5,0,12,"accent","mono","right"],["im","missing.png",0,0,8,8,1],["cr",0,0,10,10,3]])");
    {
        // Dock layouts written by the dock area: one group, then a nested tree.
        oxle::ui::DockArea dock;
        // The same four ids as in the dock_layout target, so that the saved layouts name panels
        // which exist there.
        for (const char* id : {"viewer", "timeline", "project", "effects"}) {
            auto panel = std::make_unique<oxle::ui::Panel>();
            panel->id = id;
            dock.addPanel(std::move(panel));
        }
        // Places just viewer and timeline, the two panels the target expects to find in a group
        // after any layout it accepts.
        dock.setLayout(dock.tabs({"viewer", "timeline"}, 1));
        seed("dock_layout", "group.json", dock.saveLayout());
        dock.setLayout(dock.tabs({"viewer"}, 0));
        dock.insertGroup({"timeline"}, 0, nullptr, oxle::ui::DockArea::Side::Bottom);
        // This split is made beside the viewer's group, so the viewer must already be placed.
        dock.insertGroup({"project", "effects"}, 1, dock.panel("viewer"), oxle::ui::DockArea::Side::Left);
        seed("dock_layout", "tree.json", dock.saveLayout());
    }
    {
        // Expression texts: the links the core writes between properties,
        // after the byte that picks the property's type (0 number, 1 point).
        const PropertyRef position{comp, layers[0], {}, "transform.position"};
        const PropertyRef opacity{comp, layers[0], {}, "transform.opacity"};
        const PropertyRef other{comp, layers[1], {}, "transform.position"};
        // Byte 1 picks the point type in the target, which takes the first byte modulo 7 as an
        // index into its list of types.
        seed("expression_eval", "link_point", std::string(1, '\1') + expressionLink(project, position, other, 0));
        // Opacity is a single number, so the link asks for one component of the other layer's
        // position.
        seed("expression_eval", "link_y", std::string(1, '\0') + expressionLink(project, opacity, other, 1));
        seed("expression_eval", "native_calls",
             std::string(1, '\0') + "__seedRandom(3, true);\n__random() + __noise(time, 1, 2) + __keyTime(__ref(), 1)");
        // The expression language as the reference shows it, each example on
        // a text property, which takes any result.
        int n = 0;
        // Byte 5 is the string type in the target's list. The files are numbered by the example's
        // place, so one added in the middle renames those after it.
        for (const oxle::expr::Doc& d : oxle::expr::reference())
            seed("expression_eval", "reference_" + std::to_string(n++), std::string(1, '\5') + d.example);
    }
    {
        // Preview frame files as the disk cache writes them: a gradient, a
        // one-pixel frame, and a gradient cut short.
        oxle::render::CachedFrame frame;
        frame.width = 12;
        frame.height = 7;
        // Four bytes for each of 12 by 7 pixels, 336 in all. The target demands exactly this count
        // from a frame it accepts.
        for (int i = 0; i < frame.width * frame.height * 4; ++i)
            frame.pixels.push_back(static_cast<std::uint8_t>(i * 5));
        const std::vector<std::uint8_t> file = oxle::render::encodeFrameFile(frame);
        seed("frame_file", "gradient.ocf", std::string(file.begin(), file.end()));
        // Half of a valid file, so the reader meets a good beginning and then runs out of data.
        seed("frame_file", "cut.ocf", std::string(file.begin(), file.begin() + file.size() / 2));
        // The braces fill the frame's fields by position, so they depend on width, height and
        // pixels being declared in that order.
        const std::vector<std::uint8_t> pixel = oxle::render::encodeFrameFile({1, 1, {10, 20, 30, 255}});
        seed("frame_file", "pixel.ocf", std::string(pixel.begin(), pixel.end()));
    }
    ox3dSeeds();
    return 0;
}
