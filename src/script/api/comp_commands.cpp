// The commands of a composition: its settings, renderer settings, work area,
// layers and markers, new layers of every kind, pre-composing, and what the
// application keeps for the open composition (the active composition, the
// current time, the layer and key selections, single frames and exports).
#include "script/api/commands.h"

#include "base/ascii.h"
#include "core/document/document.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/option_tables.h"
#include "core/eval/renderer_settings.h"
#include "script/api/host.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace oxle::script::detail {
namespace {

// Reads the comp and looks it up only for the refusal, so commands that need just the id still
// stop at an unknown one before they edit or ask the host for anything.
core::ObjectId compArg(Api& api, const json& args) {
    const core::ObjectId comp = id(args, "comp");
    compOf(documentOf(api).project, comp);
    return comp;
}

json compInfo(Api& api, const json& args) {
    const core::Project& project = documentOf(api).project;
    const core::ObjectId comp = id(args, "comp");
    const core::CompData& data = compOf(project, comp);
    // Both ends come from the core helper and leave as seconds, in the same form comp.workArea
    // takes them.
    const std::pair<core::Time, core::Time> area = core::workArea(data);
    const std::vector<std::string>& engines = core::enumOptions("renderer.engine");
    // Held to 0..2 while still signed, because a negative number cast to an unsigned index would
    // become huge. So -1 reads as entry 0 and 7 as entry 2. The size test at the end covers a
    // shorter table and gives an empty name there.
    const auto engine =
        static_cast<std::size_t>(std::clamp<std::int64_t>(core::rendererEngine(data, core::Time{}), 0, 2));
    return json{{"id", comp.value},
                {"name", project.item(comp)->name},
                {"width", data.width},
                {"height", data.height},
                {"fps", core::framesPerSecond(data.frameRate)},
                {"duration", secondsOf(data.duration)},
                {"background", colorJson(data.background)},
                {"workArea", json::array({secondsOf(area.first), secondsOf(area.second)})},
                {"layerCount", data.layers.size()},
                {"renderer", engine < engines.size() ? engines[engine] : std::string()}};
}

json rendererProperties(Api& api, const json& args) {
    const core::CompData& data = compOf(documentOf(api).project, id(args, "comp"));
    json out = json::array();
    // One list holds both the renderer's and the physics settings; the prefix of the match name
    // tells them apart for the script.
    for (const core::Property& property : data.renderer) {
        out.push_back(json{{"match", property.match},
                           {"name", property.name},
                           {"type", typeName(property.value.index())},
                           {"value", valueJson(property.value)},
                           {"section", property.match.starts_with("physics.") ? "physics" : "renderer"}});
    }
    return out;
}

// Changes only what the script names: the current settings are copied first and the given keys
// written over them, then all go to the document in one call. Every check comes before that call,
// so a refusal here leaves the comp as it was.
json settings(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    const core::CompData& data = compOf(document.project, comp);
    constexpr double kRateScale = 1000;

    // Kept in 64 bits until the check below. Sizes are cut toward zero, so a width of 0.9 becomes
    // 0 and is refused.
    std::int64_t width = data.width;
    std::int64_t height = data.height;
    core::Document::CompSettings next;
    next.frameRate = data.frameRate;
    next.duration = data.duration;
    next.background = data.background;
    next.autoDuration = data.autoDuration;
    if (present(args, "width")) width = saturatingInt(num(args, "width"));
    if (present(args, "height")) height = saturatingInt(num(args, "height"));
    if (present(args, "duration")) next.duration = seconds(num(args, "duration"));
    if (present(args, "background")) next.background = colorFrom(args.at("background"));
    if (present(args, "fps")) {
        // The rate is stored in thousandths: 29.97 becomes 29970/1000. Rounding matters because
        // the product of two doubles can fall just short of the whole number, and a plain cut
        // would then lose a thousandth.
        next.frameRate = core::FrameRate{int32Of(std::round(num(args, "fps") * kRateScale)), 1000};
    }
    // The shortest duration accepted is one tick. It is compared after the conversion, so a
    // positive number of seconds that rounds to no ticks is refused too.
    if (width < 1 || height < 1 || next.duration < core::Time{1}) fail("size and duration must be above 0");
    // Sizes past the 32-bit range saturate here instead of wrapping to a negative number.
    next.width = int32Of(static_cast<double>(width));
    next.height = int32Of(static_cast<double>(height));
    requireOk(document.setCompSettings(comp, next), "couldn't change the comp's settings");
    return nullptr;
}

json workAreaCommand(Api& api, const json& args) {
    const core::ObjectId comp = compArg(api, args);
    const core::Time start = seconds(num(args, "start"));
    const core::Time end = seconds(num(args, "end"));
    requireOk(documentOf(api).setWorkArea(comp, start, end), "couldn't set the work area");
    return nullptr;
}

// Works on the active comp and takes no comp argument, so a layer from another comp is refused.
// The host gets the list only after each id has been found; one bad id leaves the old selection in
// place. An empty list is passed on as it is.
json setSelection(Api& api, const json& args) {
    Host& host = hostOf(api);
    const core::Project& project = documentOf(api).project;
    const core::ObjectId comp = host.activeComp();
    std::vector<core::ObjectId> layers;
    for (const json& element : args.at("layers")) {
        const core::ObjectId layer = toId(element);
        layerOf(project, comp, layer);
        layers.push_back(layer);
    }
    host.setSelection(layers);
    return nullptr;
}

// Each entry names a property and its selected times in seconds. The entries have the form
// comp.setSelectedKeys reads, so a script can keep a selection and restore it later.
json selectedKeys(Api& api, const json&) {
    json out = json::array();
    for (const KeySelection& selection : hostOf(api).selectedKeys()) {
        json times = json::array();
        for (const core::Time t : selection.second) times.push_back(secondsOf(t));
        const core::PropertyRef& ref = selection.first;
        // Layer 0 stands for a setting of the comp itself, while a missing effect is written as
        // null.
        out.push_back(json{{"layer", ref.layer.value},
                           {"effect", ref.effect.value == 0 ? json(nullptr) : json(ref.effect.value)},
                           {"match", ref.name},
                           {"times", std::move(times)}});
    }
    return out;
}

// Whether a key `apart` ticks from the asked time lies within half a frame
// of the rate (a rate below one frame a second counts as one). Exact, so
// that a time precisely half a frame away still matches.
bool withinHalfFrame(std::uint64_t apart, core::FrameRate rate) {
    const auto second = static_cast<std::uint64_t>(core::kTicksPerSecond);
    // Besides being a quick answer, this bounds the first factor of the product below to one
    // second's ticks.
    if (apart > second) return false;  // beyond any half frame
    if (rate.num < 1 || rate.den < 1 || rate.num < rate.den) return apart * 2 <= second;
    // Multiplied out so that no division rounds. At 24/1 frames a second the test is apart * 48 <=
    // one second, so exactly 1/48 s still counts.
    return apart * 2 * static_cast<std::uint64_t>(rate.num) <= second * static_cast<std::uint64_t>(rate.den);
}

// Scripts give times in seconds, which may not hit a key's tick exactly, so each time is matched
// to the nearest key within half a frame and the key's own time is used. The host is called once
// at the end, after all entries have passed; a refusal leaves the former selection untouched.
json setSelectedKeys(Api& api, const json& args) {
    Host& host = hostOf(api);
    const core::Project& project = documentOf(api).project;
    const core::ObjectId active = host.activeComp();
    // Also refuses the command when the host's active comp is not in the project.
    const core::FrameRate rate = compOf(project, active).frameRate;

    std::vector<KeySelection> keys;
    for (const json& entry : args.at("keys")) {
        // An entry may name its comp, but only the active one; without the key the active comp is
        // assumed.
        if (entry.is_object() && entry.contains("comp") && id(entry, "comp") != active) {
            fail("keys can be selected in the open comp only");
        }
        // A copy is needed because the entry is const and refOf insists on a "comp" key.
        json named = entry;
        named["comp"] = active.value;
        const core::PropertyRef ref = refOf(named);
        const std::vector<core::Keyframe>& known = propertyOf(project, ref).keys;
        std::vector<core::Time> times;
        for (const json& element : entry.at("times")) {
            const core::Time t = seconds(element.get<double>());
            const core::Keyframe* nearest = nullptr;
            for (const core::Keyframe& key : known) {
                // The strict comparison keeps the earlier key in the list when two are equally
                // near.
                if (!nearest || distance(key.t, t) < distance(nearest->t, t)) nearest = &key;
            }
            // A property without keys leaves no nearest key and is refused with the same text.
            if (!nearest || !withinHalfFrame(distance(nearest->t, t), rate)) {
                fail(inQuotes(ref.name) + " has no key at " + element.dump());
            }
            // Stores the key's exact time, not the one asked for, so what the host receives
            // matches a key tick for tick.
            times.push_back(nearest->t);
        }
        keys.emplace_back(ref, std::move(times));
    }
    host.setSelectedKeys(keys);
    return nullptr;
}

json layers(Api& api, const json& args) {
    const core::Project& project = documentOf(api).project;
    const core::ObjectId comp = id(args, "comp");
    json out = json::array();
    // The order is that of the comp's own layer list, and each entry carries its index as the
    // project counts it.
    for (const core::Layer& layer : compOf(project, comp).layers) out.push_back(layerSummary(project, comp, layer));
    return out;
}

// ---- New layers ----

constexpr std::string_view kLayerKinds =
    "solid, null, text, rectangle, ellipse, shape, camera, light, shape3d, adjustment, particles, item";

// The path moved so that the centre of its points' box lies at the origin;
// returns that centre. Tangents are offsets and stay as they are.
core::Vec2 centreOnOrigin(core::Path& path) {
    // Without points there is no box, and front() on an empty list would be undefined.
    if (path.v.empty()) return {};
    double minX = path.v.front().x;
    double maxX = minX;
    double minY = path.v.front().y;
    double maxY = minY;
    for (const core::PathVertex& vertex : path.v) {
        minX = std::min(minX, vertex.x);
        maxX = std::max(maxX, vertex.x);
        minY = std::min(minY, vertex.y);
        maxY = std::max(maxY, vertex.y);
    }
    // Halves first: the sum of two far-out coordinates could overflow.
    const core::Vec2 centre{minX / 2 + maxX / 2, minY / 2 + maxY / 2};
    // Points at x 100 and 300 have their centre at 200 and end up at -100 and 100.
    for (core::PathVertex& vertex : path.v) {
        vertex.x -= centre.x;
        vertex.y -= centre.y;
    }
    return centre;
}

// Each side falls back on its own, so a script may give the width alone and keep the default
// height.
core::Vec2 sizeArg(const json& args, core::Vec2 fallback) {
    return core::Vec2{num(args, "width", fallback.x), num(args, "height", fallback.y)};
}

// The kind selects one branch, which reads the arguments that kind needs and creates the layer;
// the arguments of other kinds are ignored. Each branch leaves the new id in layer, where 0 means
// failure. What the creating call couldn't take, such as a fill colour or a centred path, is set
// afterwards through the id, which is also the command's result.
json addLayer(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    const core::CompData& data = compOf(document.project, comp);
    const core::Vec2 compSize{static_cast<double>(data.width), static_cast<double>(data.height)};
    const std::string kind = base::lowerAscii(str(args, "kind"));
    const int index = int32Of(num(args, "index", 0));
    std::string name = str(args, "name", "");
    // An empty name counts as none and gives way to the kind's default.
    const auto named = [&name](std::string fallback) { return name.empty() ? std::move(fallback) : name; };
    constexpr double kShapeSide = 400;
    constexpr double kTextSize = 100;
    constexpr core::Color kWhite{1, 1, 1, 1};

    // What follows the creation: the colour a kind takes after it is made,
    // and for a shape the path centred on the layer's position.
    const char* colorMatch = nullptr;
    std::optional<std::pair<core::Path, core::Vec2>> centred;

    core::ObjectId layer;
    if (kind == "solid") {
        // A solid takes its colour while being created, so colorMatch stays unset and the colour
        // isn't written a second time.
        const core::Color color = present(args, "color") ? colorFrom(args.at("color")) : kWhite;
        const core::Vec2 size = sizeArg(args, compSize);
        layer = document.addSolidLayer(comp, named("Solid"), color, size, index);
    } else if (kind == "null") {
        layer = document.addNullLayer(comp, named("Null"), index);
    } else if (kind == "text") {
        std::string text = str(args, "text", "Text");
        const double size = num(args, "size", kTextSize);
        // Worked out on its own line because the order in which call arguments are evaluated isn't
        // fixed: inside the call, the name could be taken from a text already moved away.
        std::string layerName = named(text);
        layer = document.addTextLayer(comp, std::move(layerName), std::move(text), size, index);
        colorMatch = "text.color";
    } else if (kind == "rectangle" || kind == "ellipse") {
        const core::Vec2 size = sizeArg(args, core::Vec2{kShapeSide, kShapeSide});
        const bool rectangle = kind == "rectangle";
        layer = document.addShapeLayer(comp, rectangle ? core::LayerKind::Rectangle : core::LayerKind::Ellipse,
                                       named(rectangle ? "Rectangle" : "Ellipse"), size, index);
        colorMatch = "shape.fillColor";
    } else if (kind == "shape") {
        if (!present(args, "path")) fail("a shape layer needs its 'path' (comp pixels)");
        // The variant surely holds a path here, since valueFrom either returns one for this type
        // or throws.
        core::Path path = std::get<core::Path>(valueFrom(args.at("path"), core::ValueType::Path, {}));
        // Two versions are needed: the original in comp pixels creates the layer, and the copy is
        // centred to be set once the layer exists.
        core::Path local = path;
        const core::Vec2 centre = centreOnOrigin(local);
        centred.emplace(std::move(local), centre);
        layer = document.addPathLayer(comp, named("Shape"), std::move(path), index);
        colorMatch = "shape.fillColor";
    } else if (kind == "camera") {
        layer = document.addCameraLayer(comp, named("Camera"), index);
    } else if (kind == "light") {
        const auto type = byName<core::LightType>(lightTypeNames(), str(args, "type", "Point"), "light type");
        layer = document.addLightLayer(comp, named("Light"), type, index);
    } else if (kind == "shape3d") {
        const std::vector<std::string>& shapes = core::primitiveNames();
        // The position in the list is cast to core::Primitive, so the order of primitiveNames must
        // follow that enum. The same index gives the default layer name.
        const std::size_t shape = indexByName(shapes, str(args, "shape", "Cube"), "3D shape");
        layer = document.addPrimitiveLayer(comp, static_cast<core::Primitive>(shape), named(shapes[shape]), index);
    } else if (kind == "adjustment") {
        layer = document.addAdjustmentLayer(comp, named("Adjustment Layer"), index);
    } else if (kind == "particles") {
        layer = document.addParticlesLayer(comp, named("Particles"), index);
    } else if (kind == "item") {
        const core::Item& item = itemOf(document.project, id(args, "item"));
        // Asked before the layer is added: if the item's comp already uses the target comp,
        // placing it there would close a loop.
        if (std::holds_alternative<core::CompData>(item.data) && core::compUses(document.project, item.id, comp)) {
            fail("a comp can't contain itself");
        }
        if (std::holds_alternative<core::FolderData>(item.data)) fail("a folder can't be a layer");
        layer = document.addLayer(comp, item.id, index);
    } else {
        fail("unknown layer kind " + inQuotes(kind) + " (" + std::string(kLayerKinds) + ")");
    }
    if (layer.value == 0) fail("couldn't add the layer");

    const core::Time t = hostOf(api).time();
    // Sets one property of the new layer at the host's current time. The effect id stays empty, so
    // the name refers to the layer itself.
    const auto set = [&](const char* match, core::Value value) {
        document.setValue(core::PropertyRef{comp, layer, {}, match}, std::move(value), t);
    };
    // Path and position belong together: a point at x 300 with the centre at 200 is stored at 100,
    // while the position takes the 200. Setting just one of them would shift the shape.
    if (centred) {
        set("shape.path", std::move(centred->first));
        set("transform.position", centred->second);
    }
    // Kinds without a colour property left colorMatch null and ignore a "color" argument.
    if (colorMatch && present(args, "color")) set(colorMatch, colorFrom(args.at("color")));
    // The call that adds an item takes no name, so a given one is applied afterwards; without it
    // the layer keeps the name it was created with.
    if (kind == "item" && !name.empty()) document.renameLayer(comp, layer, name);
    return layer.value;
}

// ---- Markers, pre-composing, frames and exports ----

json markers(Api& api, const json& args) {
    json out = json::array();
    for (const core::Marker& marker : compOf(documentOf(api).project, id(args, "comp")).markers) {
        out.push_back(json{{"time", secondsOf(marker.t)}, {"color", colorJson(marker.color)}});
    }
    return out;
}

json addMarker(Api& api, const json& args) {
    const core::ObjectId comp = compArg(api, args);
    const core::Time t = seconds(num(args, "time"));
    // White is the default when the script gives no colour.
    const core::Color color = present(args, "color") ? colorFrom(args.at("color")) : core::Color{1, 1, 1, 1};
    return documentOf(api).addMarker(comp, t, color);
}

json removeMarker(Api& api, const json& args) {
    const core::ObjectId comp = compArg(api, args);
    // The time is turned into ticks first, and the document's own answer becomes the result rather
    // than a refusal.
    return documentOf(api).removeMarker(comp, seconds(num(args, "time")));
}

json precompose(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    std::vector<core::ObjectId> layers;
    for (const json& element : args.at("layers")) {
        const core::ObjectId layer = toId(element);
        // Checks each layer before the document is touched, so one unknown id stops the command
        // with nothing moved.
        layerOf(document.project, comp, layer);
        layers.push_back(layer);
    }
    if (layers.empty()) fail("precompose needs layers");
    const core::ObjectId made = document.precompose(comp, layers, str(args, "name", "Pre-comp"));
    // The document reports failure with id 0, which must not reach the script as if it were a
    // comp.
    if (made.value == 0) fail("couldn't precompose");
    return made.value;
}

json renderFrame(Api& api, const json& args) {
    Host& host = hostOf(api);
    const core::ObjectId comp = compArg(api, args);
    // Without a time, or with null, the frame at the host's current time is written.
    const core::Time t = timeArg(args, "time", host.time());
    const std::string path = str(args, "path");
    // Must stay ahead of the host call, which is given the path to write to.
    requireFileAllowed(api, path);
    std::string error;
    requireOk(host.renderFrame(comp, t, path, &error), error);
    return nullptr;
}

// A restricted Api exports only into a folder its user picked, under a plain
// file name; the host decides the rest of the file's name from the format.
void requireExportAllowed(const Api& api, const json& args) {
    // An unrestricted Api skips all of the checks below, including the need for a folder.
    if (api.unrestricted) return;
    if (!present(args, "folder")) fail("this extension may only export into a folder the user picks");
    requireFileAllowed(api, str(args, "folder"));
    if (present(args, "name")) {
        const std::string name = str(args, "name");
        // Both kinds of slash are refused on every platform, as are the two names that stand for
        // directories, so that the name can't lead out of the picked folder.
        if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") {
            fail("the export's name must be a file name, not a path");
        }
    }
    // A path given besides the folder has to pass the file rule as well, because exportComp hands
    // all arguments on to the host.
    if (present(args, "path")) requireFileAllowed(api, str(args, "path"));
}

json exportComp(Api& api, const json& args) {
    const core::ObjectId comp = compArg(api, args);
    requireExportAllowed(api, args);
    std::string error;
    // The whole argument object travels as text, with non-ASCII characters left as they are. The
    // strict mode throws on invalid UTF-8, so the host doesn't get altered file names.
    const std::string options = args.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
    // The host fills error during the call, and requireOk reads it afterwards through its
    // reference.
    requireOk(hostOf(api).startExport(comp, options, &error), error);
    return nullptr;
}

}  // namespace

void registerCompCommands(CommandMap& map) {
    // The stated return type lets one lambda return both nullptr, which becomes JSON null, and a
    // number.
    map["comp.active"] = [](Api& api, const json&) -> json {
        const core::ObjectId comp = hostOf(api).activeComp();
        // The host's active comp may not be in the project; the script then gets null and not an
        // id that leads nowhere.
        if (!documentOf(api).project.comp(comp)) return nullptr;
        return comp.value;
    };
    map["comp.setActive"] = [](Api& api, const json& args) -> json {
        // The comp is looked up before the host switches, so an unknown id leaves the active one
        // as it is.
        hostOf(api).setActiveComp(compArg(api, args));
        return nullptr;
    };
    map["comp.info"] = compInfo;
    map["comp.rendererProperties"] = rendererProperties;
    map["comp.settings"] = settings;
    map["comp.workArea"] = workAreaCommand;
    map["comp.time"] = [](Api& api, const json&) -> json { return secondsOf(hostOf(api).time()); };
    map["comp.setTime"] = [](Api& api, const json& args) -> json {
        hostOf(api).setTime(seconds(num(args, "time")));
        return nullptr;
    };
    map["comp.selection"] = [](Api& api, const json&) -> json {
        json out = json::array();
        for (const core::ObjectId layer : hostOf(api).selection()) out.push_back(layer.value);
        return out;
    };
    map["comp.setSelection"] = setSelection;
    map["comp.selectedKeys"] = selectedKeys;
    map["comp.setSelectedKeys"] = setSelectedKeys;
    map["comp.layers"] = layers;
    map["comp.addLayer"] = addLayer;
    map["comp.markers"] = markers;
    map["comp.addMarker"] = addMarker;
    map["comp.removeMarker"] = removeMarker;
    map["comp.precompose"] = precompose;
    map["comp.renderFrame"] = renderFrame;
    map["comp.export"] = exportComp;
}

}  // namespace oxle::script::detail
