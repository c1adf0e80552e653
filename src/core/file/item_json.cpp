/*
 * Writes project items as JSON objects and reads them back. The writer chooses the form by the
 * alternative held in the item's data, the reader by the "type" text, and both pass layers,
 * properties and colours on to the readers and writers for those. Both itemFromJson overloads run
 * through itemOf: one builds a composition's layers from the JSON, the other takes layers that
 * were read beforehand. Compositions without a "renderer" member get their settings from the
 * contents of their layers, and oldRendererSource cuts a layer object down to just what that
 * search needs.
 */
#include "core/file/item_json.h"

#include "core/file/layer_json.h"
#include "core/file/property_json.h"
#include "core/eval/renderer_settings.h"
#include "core/file/value_json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace oxle::core {

using nlohmann::json;

namespace {

// Renderer settings of files that kept them among a camera's contents.
constexpr std::string_view kOldRendererPrefix = "camera.render.";
constexpr std::string_view kRendererPrefix = "renderer.";

// A marker in this colour may be written as a bare time. Reading such a time leaves the colour at
// Marker's default, so the two have to agree for a marker to survive saving and loading.
constexpr Color kWhite{1, 1, 1, 1};

// ---- reading helpers ----------------------------------------------------

ObjectId idOf(const json& j) { return ObjectId{static_cast<std::uint64_t>(jsonToInt64(j))}; }

// The fallback is for a missing member only; one that is present, even as null, goes to
// jsonToInt32.
std::int32_t int32Member(const json& object, const char* key, std::int32_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : jsonToInt32(*it);
}

std::int64_t int64Member(const json& object, const char* key, std::int64_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : jsonToInt64(*it);
}

Color colorOf(const json& j) { return std::get<Color>(valueFromJson(j, ValueType::Color)); }

// Numerator first, as writeRate puts it: [30000, 1001] is about 29.97 frames per second. A value
// that is no array, or has fewer than two elements, throws.
FrameRate rateOf(const json& pair) { return FrameRate{jsonToInt32(pair.at(0)), jsonToInt32(pair.at(1))}; }

void writeRate(JsonWriter& out, FrameRate rate) {
    out.beginArray();
    out.value(rate.num);
    out.value(rate.den);
    out.endArray();
}

// ---- markers ------------------------------------------------------------

// A plain marker placed by hand is written as its bare time.
void writeMarker(JsonWriter& out, const Marker& marker) {
    // A white marker at tick 500 with no source and kind 0 becomes just 500. With kind 2 it
    // becomes an object holding "color", "kind" and "t", and "source" is still left out.
    if (marker.source.value == 0 && marker.kind == 0 && marker.color == kWhite) {
        out.value(marker.t.ticks);
        return;
    }
    out.beginObject();
    out.key("color");
    writeColor(out, marker.color);
    if (marker.kind != 0) out.member("kind", marker.kind);
    if (marker.source.value != 0) out.member("source", marker.source.value);
    out.member("t", marker.t.ticks);
    out.endObject();
}

// A number is a bare marker, an object a full one; anything else is no marker.
std::optional<Marker> markerFromJson(const json& j) {
    Marker marker;
    if (j.is_number()) {
        marker.t = Time{jsonToInt64(j)};
        return marker;
    }
    if (!j.is_object()) return std::nullopt;
    // An object without "t" is still a marker, placed at tick 0.
    marker.t = Time{int64Member(j, "t", 0)};
    if (const auto color = j.find("color"); color != j.end()) marker.color = colorOf(*color);
    if (const auto source = j.find("source"); source != j.end()) marker.source = idOf(*source);
    marker.kind = int32Member(j, "kind", 0);
    return marker;
}

// ---- data objects ---------------------------------------------------------

void writeComp(JsonWriter& out, const CompData& comp) {
    // Layers, markers and renderer settings are written even when empty. The "renderer" member
    // matters most: its presence keeps compFromJson from searching the layers for old settings.
    out.beginObject();
    out.member("autoDuration", comp.autoDuration);
    out.key("background");
    writeColor(out, comp.background);
    out.member("duration", comp.duration.ticks);
    out.key("frameRate");
    writeRate(out, comp.frameRate);
    out.member("height", comp.height);
    out.key("layers");
    out.beginArray();
    for (const Layer& layer : comp.layers) writeLayer(out, layer);
    out.endArray();
    out.key("markers");
    out.beginArray();
    for (const Marker& marker : comp.markers) writeMarker(out, marker);
    out.endArray();
    out.key("renderer");
    writeProperties(out, comp.renderer);
    out.member("width", comp.width);
    out.key("workArea");
    out.beginArray();
    out.value(comp.workArea.first.ticks);
    out.value(comp.workArea.second.ticks);
    out.endArray();
    out.endObject();
}

void writeFootage(JsonWriter& out, const FootageData& f, FootageAbsolutes absolutes) {
    // A proxy is written for video only. The absolute proxy path is compared with what is really
    // written, so for footage without a written proxy it is compared with an empty text.
    const bool proxy = f.video && !f.proxy.empty();
    const std::string_view writtenProxy = proxy ? std::string_view(f.proxy) : std::string_view();
    out.beginObject();
    // An absolute path is added only when it says more than the path already written.
    // footageFromJson does not read "absPath" or "absProxy" into the item.
    if (!absolutes.path.empty() && absolutes.path != f.path) out.member("absPath", absolutes.path);
    if (!absolutes.proxy.empty() && absolutes.proxy != writtenProxy) out.member("absProxy", absolutes.proxy);
    if (f.audio) out.member("audio", true);
    if (f.audioOnly) out.member("audioOnly", true);
    if (f.video) out.member("bitDepth", f.bitDepth);
    if (f.video && !f.colorProfile.empty()) out.member("colorProfile", f.colorProfile);
    // A still image has no duration in the file and reads back with 0.
    if (f.video || f.audioOnly) out.member("duration", f.duration.ticks);
    out.member("height", f.height);
    if (f.video) out.member("legalRange", f.legalRange);
    out.member("path", f.path);
    if (proxy) {
        out.member("proxy", f.proxy);
        if (!f.proxyStamp.empty()) out.member("proxyStamp", f.proxyStamp);
    }
    if (f.video) {
        out.key("rate");
        writeRate(out, f.rate);
        out.member("video", true);
    }
    out.member("width", f.width);
    out.endObject();
}

void writeSolid(JsonWriter& out, const SolidData& s) {
    out.beginObject();
    out.key("color");
    writeColor(out, s.color);
    out.member("height", s.height);
    out.member("width", s.width);
    out.endObject();
}

FootageData footageFromJson(const json& j) {
    FootageData f;
    // The path is the one member that all footage must have; without it the JSON library throws.
    f.path = j.at("path").get<std::string>();
    f.width = int32Member(j, "width", 0);
    f.height = int32Member(j, "height", 0);
    f.video = j.value("video", false);
    // Video must carry its rate. There is no fallback, so a video object without "rate" throws
    // instead of getting a made-up one.
    if (f.video) f.rate = rateOf(j.at("rate"));
    f.duration = Time{int64Member(j, "duration", 0)};
    f.audio = j.value("audio", false);
    f.audioOnly = j.value("audioOnly", false);
    f.legalRange = j.value("legalRange", true);
    if (f.video) f.bitDepth = int32Member(j, "bitDepth", 8);
    f.colorProfile = j.value("colorProfile", std::string());
    // Mirrors writeFootage: a proxy found on footage that is not video is ignored.
    if (f.video) {
        f.proxy = j.value("proxy", std::string());
        f.proxyStamp = j.value("proxyStamp", std::string());
    }
    return f;
}

SolidData solidFromJson(const json& j) {
    SolidData s;
    s.color = colorOf(j.at("color"));
    s.width = int32Member(j, "width", 0);
    s.height = int32Member(j, "height", 0);
    return s;
}

// The renderer settings of older files, found among the first layer's
// contents that holds any: copies renamed from "camera.render.X" to
// "renderer.X". Layers themselves are not changed.
json oldRendererSettings(const json& layers) {
    // The result is an array even when nothing is found, so applyProperties gets the same kind of
    // value in either case.
    json collected = json::array();
    if (!layers.is_array()) return collected;
    for (const json& layer : layers) {
        if (!layer.is_object()) continue;
        const auto contents = layer.find("contents");
        if (contents == layer.end() || !contents->is_array()) continue;
        for (const json& p : *contents) {
            if (!p.is_object()) continue;
            // A missing "match" gives an empty text, which lacks the prefix and is passed over; a
            // "match" that is not text throws.
            const std::string match = p.value("match", std::string());
            if (!match.starts_with(kOldRendererPrefix)) continue;
            json copy = p;
            copy["match"] = std::string(kRendererPrefix) + match.substr(kOldRendererPrefix.size());
            collected.push_back(std::move(copy));
        }
        // Settings are not merged across layers: once one layer has supplied some, those of later
        // layers are not looked at.
        if (!collected.empty()) break;
    }
    return collected;
}

// With `read` null the layers are built from the JSON here; otherwise they are taken from `read`,
// and "layers" in the JSON only has to be an array that oldRendererSettings can search. Size,
// rate, duration, background and layers are required, and a missing one throws.
CompData compFromJson(const json& j, ReadLayers* read) {
    CompData c;
    c.width = jsonToInt32(j.at("width"));
    c.height = jsonToInt32(j.at("height"));
    c.frameRate = rateOf(j.at("frameRate"));
    c.duration = Time{jsonToInt64(j.at("duration"))};
    c.autoDuration = j.value("autoDuration", false);
    c.background = colorOf(j.at("background"));
    if (const auto workArea = j.find("workArea"); workArea != j.end()) {
        c.workArea = {Time{jsonToInt64(workArea->at(0))}, Time{jsonToInt64(workArea->at(1))}};
        if (const auto markers = j.find("markers"); markers != j.end() && markers->is_array()) {
            for (const json& m : *markers) {
                if (std::optional<Marker> marker = markerFromJson(m)) c.markers.push_back(*marker);
            }
        }
    }
    const json& layers = j.at("layers");
    expectArray(layers);
    if (read != nullptr) {
        // Rethrown at the point where layerFromJson would have thrown, after the composition's own
        // members were read. An error in the width, say, is thus reported first in both ways of
        // reading; moving this up would change which error the caller sees.
        if (read->failure) std::rethrow_exception(read->failure);
        // The layers are moved out, so one ReadLayers serves a single composition.
        c.layers = std::move(read->layers);
    } else {
        for (const json& layer : layers) c.layers.push_back(layerFromJson(layer));
    }

    // The defaults come first and the file's settings are laid over them, so a setting the file
    // does not mention keeps its default.
    c.renderer = defaultRendererSettings();
    // The engine is the exception: a file that does not name one gets 0, whatever the default
    // settings hold. This has to come before applyProperties, or it would overwrite the file's
    // choice.
    if (Property* engine = c.rendererProperty("renderer.engine")) engine->value = std::int64_t{0};
    // Even an empty "renderer" member counts as the composition's own settings and stops the
    // search through the layers.
    if (const auto renderer = j.find("renderer"); renderer != j.end()) {
        applyProperties(c.renderer, *renderer);
    } else {
        applyProperties(c.renderer, oldRendererSettings(layers));
    }
    return c;
}

}  // namespace

void writeItem(JsonWriter& out, const Item& item, FootageAbsolutes absolutes) {
    out.beginObject();
    // A folder has no data object, so its type is the starting value. A new alternative of the
    // item's data needs a branch here and in itemOf; without one it would be written as a folder.
    std::string_view type = "folder";
    if (const auto* comp = std::get_if<CompData>(&item.data)) {
        type = "comp";
        out.key("comp");
        writeComp(out, *comp);
    } else if (const auto* footage = std::get_if<FootageData>(&item.data)) {
        type = "footage";
        out.key("footage");
        writeFootage(out, *footage, absolutes);
    }
    out.member("id", item.id.value);
    out.member("name", item.name);
    out.member("parent", item.parent.value);
    // Handled apart from the other kinds because the members go out in alphabetical order and
    // "solid" comes after "parent".
    if (const auto* solid = std::get_if<SolidData>(&item.data)) {
        type = "solid";
        out.key("solid");
        writeSolid(out, *solid);
    }
    out.member("type", type);
    out.endObject();
}

json itemToJson(const Item& item) { return json::parse(itemToJsonText(item)); }

namespace {

// "id" and "type" are required, as is the data object named by the type, except for a folder.
// `read` is used only when the item is a composition.
Item itemOf(const json& j, ReadLayers* read) {
    Item item;
    item.id = idOf(j.at("id"));
    item.name = j.value("name", std::string());
    if (const auto parent = j.find("parent"); parent != j.end()) item.parent = idOf(*parent);
    const std::string type = j.at("type").get<std::string>();
    if (type == "folder") {
        item.data = FolderData{};
    } else if (type == "solid") {
        item.data = solidFromJson(j.at("solid"));
    } else if (type == "footage") {
        item.data = footageFromJson(j.at("footage"));
    } else if (type == "comp") {
        item.data = compFromJson(j.at("comp"), read);
    } else {
        // Not one of the JSON library's exceptions, so itemFromJsonText lets it through without
        // adding its own prefix.
        throw std::runtime_error("unknown item type: " + type);
    }
    return item;
}

}  // namespace

Item itemFromJson(const json& j) { return itemOf(j, nullptr); }

// Kept are the contents whose "match" names an old renderer setting and
// those whose "match" is no text, which the reading above refuses.
json oldRendererSource(const json& layer, bool& found) {
    if (!layer.is_object()) return nullptr;
    const auto contents = layer.find("contents");
    if (contents == layer.end() || !contents->is_array()) return nullptr;
    json kept;  // made on the first content kept: most layers keep none
    for (const json& p : *contents) {
        if (!p.is_object()) continue;
        // A content without "match" can be dropped, because oldRendererSettings would pass over it
        // too.
        const auto match = p.find("match");
        if (match == p.end()) continue;
        if (match->is_string()) {
            if (!match->get_ref<const std::string&>().starts_with(kOldRendererPrefix)) continue;
            // Set but never cleared here, so the caller must start it at false and can pass the
            // same flag for several layers. A "match" that is not text is kept without setting it.
            found = true;
        }
        if (kept.is_null()) kept = json::array();
        kept.push_back(p);
    }
    if (kept.is_null()) return nullptr;
    // Only "contents" is carried over, the one member oldRendererSettings looks at. From a layer
    // with 40 contents, two of them old renderer settings, an object with those two remains.
    json reduced = json::object();
    reduced["contents"] = std::move(kept);
    return reduced;
}

// For a composition this either throws the failure stored in `layers` or moves the layers out of
// it; for other kinds of item it is left alone.
Item itemFromJson(const json& j, ReadLayers& layers) { return itemOf(j, &layers); }

std::string itemToJsonText(const Item& item) {
    return jsonText([&](JsonWriter& out) { writeItem(out, item); }, false);
}

Item itemFromJsonText(std::string_view text) {
    try {
        // The last two arguments make the parser throw on bad text and treat comments as errors.
        // The library's exceptions, from parsing or from reading members, are turned into one
        // runtime_error with a common prefix.
        return itemFromJson(json::parse(text, nullptr, true, false));
    } catch (const json::exception& e) { throw std::runtime_error(std::string("invalid item: ") + e.what()); }
}

}  // namespace oxle::core
