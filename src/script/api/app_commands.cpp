// The commands that describe the application, group and undo a script's
// edits, and list, read, create, rename, remove, move and restore project
// items, and save, open and import projects.
#include "script/api/commands.h"

#include "core/document/document.h"
#include "core/file/item_json.h"
#include "core/file/project_file.h"
#include "script/api/host.h"

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#ifndef OXLE_VERSION_TEXT
// A build that defines no version text still compiles, and "app.info" then reports 0.0.0.
#define OXLE_VERSION_TEXT "0.0.0"
#endif

namespace oxle::script::detail {
namespace {

constexpr std::string_view kVersion = OXLE_VERSION_TEXT;

// The id and parent go out as plain numbers, the form in which scripts pass them back as
// arguments. Both "project.items" and "project.item" start from this object.
json itemSummary(const core::Item& item) {
    return json{{"id", item.id.value}, {"name", item.name}, {"type", itemType(item)}, {"parent", item.parent.value}};
}

// With no transaction open this is a plain undo or redo. Otherwise it works just when the run's
// own step is the one open: at depth 1 it closes that step, undoes or redoes, and opens a new
// step, ending at depth 1 again. The result is what the document returned for the undo or redo.
json undoOrRedo(Api& api, bool redo) {
    core::Document& document = documentOf(api);
    // Wrapped in a lambda because the undo or redo has to wait until the run's step is closed,
    // which differs between the two paths below.
    const auto step = [&] { return redo ? document.redo() : document.undo(); };
    if (document.depth == 0) return step();
    if (api.runStep.empty()) fail("undo isn't possible while an undo group is open");
    // The run is wrapped in a step of its own: close it, so that what the
    // script did so far becomes a step that can be undone, and open a fresh
    // one of the same name for the rest of the run.
    document.endTransaction();
    if (document.depth == 0) {
        const bool done = step();
        document.beginTransaction(api.runStep);
        return done;
    }
    // A group inside the run is still open, for example depth 2 that fell to 1. The transaction
    // just closed is opened again before the refusal, so the later ends of the group and of the
    // run still find one to close.
    document.beginTransaction(api.runStep);
    fail("undo isn't possible inside oxle.undoGroup");
}

// A still picture gets neither duration nor fps, and audio alone gets a duration without fps. With
// a proxy path set the state is "ready" without asking the host; otherwise the host's state for
// this item is reported.
void addFootageFields(json& out, const core::FootageData& footage, core::ObjectId item, const Host& host) {
    out["path"] = footage.path;
    out["width"] = footage.width;
    out["height"] = footage.height;
    if (footage.video || footage.audioOnly) out["duration"] = secondsOf(footage.duration);
    if (footage.video) out["fps"] = core::framesPerSecond(footage.rate);
    out["missing"] = host.footageMissing(item);
    out["proxy"] = footage.proxy.empty() ? json(nullptr) : json(footage.proxy);
    out["proxyState"] = footage.proxy.empty() ? host.proxyState(item) : std::string("ready");
}

// Items that are neither solids nor footage answer with the bare summary.
json projectItem(Api& api, const json& args) {
    const core::Item& item = itemOf(documentOf(api).project, id(args, "item"));
    json out = itemSummary(item);
    if (const auto* solid = std::get_if<core::SolidData>(&item.data)) {
        out["width"] = solid->width;
        out["height"] = solid->height;
        out["color"] = colorJson(solid->color);
    } else if (const auto* footage = std::get_if<core::FootageData>(&item.data)) {
        addFootageFields(out, *footage, item.id, hostOf(api));
    }
    return out;
}

// A bare cast would wrap a large 64-bit value, possibly to a negative one; here 3000000000 becomes
// 2147483647.
std::int32_t clampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The rate of a frames-per-second number: whole rates as n/1, the NTSC rates
// (29.97, 23.976, 59.94 ...) as n*1000/1001, the rest in thousandths. The
// numerator is at least 1, so a tiny rate never becomes an invalid one.
core::FrameRate rateOf(double fps) {
    constexpr double kWholeTolerance = 1e-6;
    constexpr double kNtscFactor = 1.001;
    constexpr double kNtscTolerance = 0.01;
    const double whole = std::round(fps);
    // Whole rates are tested first because small ones also pass the NTSC test: 5 * 1.001 = 5.005
    // lies within 0.01 of 5 and would become 5000/1001. The lower bound of 1 keeps a rate just
    // above 0 from becoming 0/1.
    if (std::abs(fps - whole) <= kWholeTolerance && whole >= 1) {
        return core::FrameRate{clampToInt32(saturatingInt(whole)), 1};
    }
    const double ntsc = std::round(fps * kNtscFactor);
    // For 29.97 the product is 29.99997, which is close enough to 30 to give 30000/1001. For 12.5
    // it is 12.5125, too far from 13, so the last line gives 12500/1000. Without the lower bound,
    // 0.005 would round to 0 and yield 0/1001.
    if (std::abs(fps * kNtscFactor - ntsc) <= kNtscTolerance && ntsc >= 1) {
        return core::FrameRate{clampToInt32(saturatingInt(ntsc * 1000)), 1001};
    }
    return core::FrameRate{std::max(1, clampToInt32(saturatingInt(std::round(fps * 1000)))), 1000};
}

json createComp(Api& api, const json& args) {
    constexpr double kDefaultFps = 30;
    constexpr double kMaxFps = 240;
    constexpr double kDefaultWidth = 1920;
    constexpr double kDefaultHeight = 1080;
    constexpr std::int64_t kMaxSide = 16384;
    constexpr double kDefaultSeconds = 10;

    const double fps = num(args, "fps", kDefaultFps);
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(fps > 0 && fps <= kMaxFps)) fail("fps must be between 0 and 240");
    const core::FrameRate rate = rateOf(fps);

    const std::int64_t width = saturatingInt(num(args, "width", kDefaultWidth));
    const std::int64_t height = saturatingInt(num(args, "height", kDefaultHeight));
    // The sides are checked while still 64 bits wide, so the narrowing casts below cannot change
    // their value.
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) fail("width and height must be 1..16384");

    const double duration = num(args, "duration", kDefaultSeconds);
    if (!(duration > 0)) fail("duration must be above 0");
    // A duration too short for one tick still gives a composition that lasts.
    const core::Time length = std::max(seconds(duration), core::Time{1});

    const core::Color background =
        present(args, "background") ? colorFrom(args.at("background")) : core::Color{0, 0, 0, 1};
    std::string name = str(args, "name", "Comp");

    const core::ObjectId comp =
        documentOf(api).createComp(std::move(name), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                   rate, length, background, /*engine=*/0, /*autoDuration=*/false);
    return comp.value;
}

// Every element of a JSON value as the library iterates it: an array's
// elements, an object's values, nothing for null, else the value itself.
std::vector<core::ObjectId> idsOf(const json& list) {
    std::vector<core::ObjectId> ids;
    for (const json& element : list) ids.push_back(toId(element));
    return ids;
}

// Builds the item list that "order" describes, taking each item from the journal's text if there
// is one and from the open project if not. The document is changed by the last statement alone, so
// a refusal before it leaves the project as it was.
json restore(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::Project& project = document.project;

    // The journal's item texts by id; a later text of an id replaces an earlier one.
    std::map<std::uint64_t, std::string> texts;
    if (present(args, "items")) {
        for (const json& element : args["items"]) {
            std::string text = element.get<std::string>();
            // Each item is JSON text inside a string and gets a parse of its own, so its depth is
            // measured before that parse.
            if (nestingOf(text) > kMaxNesting) fail("an item of the journal is nested too deeply");
            const core::ObjectId item = toId(json::parse(text).at("id"));
            texts[item.value] = std::move(text);
        }
    }

    const std::vector<core::ObjectId> order = idsOf(args.at("order"));
    json items = json::array();
    // A journal text wins over the project's current item of the same id. Texts whose id is not in
    // "order" go unused, and project items it does not name are left out of the new list.
    for (const core::ObjectId item : order) {
        const auto text = texts.find(item.value);
        if (text != texts.end()) {
            items.push_back(json::parse(text->second));
        } else if (const core::Item* current = project.item(item)) {
            items.push_back(json::parse(core::itemToJsonText(*current)));
        } else {
            fail("the journal names item " + std::to_string(item.value) + ", which this project doesn't have");
        }
    }
    // Current and journal items are put together as one project file of the current format
    // version, so the ordinary project reader turns them into items together.
    const json envelope{{"format", "oxle-studio-project"},
                        {"formatVersion", core::kFileFormatVersion},
                        {"nextId", args.at("nextId")},
                        {"items", std::move(items)}};
    core::Project parsed = core::projectFromJson(envelope.dump(-1, ' ', false, json::error_handler_t::strict));
    // The loop below pairs parsed.items[i] with order[i], so the counts must agree and the reader
    // must keep the order of the items.
    if (parsed.items.size() != order.size()) fail("the journal's items don't form a project");

    std::vector<core::Item> replaced;
    replaced.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (texts.count(order[i].value) != 0) {
            replaced.push_back(std::move(parsed.items[i]));
        } else {
            // Items without a journal text are copied from the live project, not taken from their
            // trip through JSON. With order 4, 7, 9 and a text for 7, the first and last are
            // copies and the middle one is parsed. The lookup cannot be null, since the loop above
            // refused ids that have neither source.
            replaced.push_back(*project.item(order[i]));
        }
    }
    const core::ObjectId nextId = toId(args.at("nextId"));
    std::string name = str(args, "name", "Replay");
    return document.replaceItems(std::move(replaced), nextId.value, std::move(name));
}

}  // namespace

void registerAppCommands(CommandMap& map) {
    map["app.info"] = [](Api& api, const json&) -> json {
        return json{{"projectPath", hostOf(api).projectPath()}, {"version", kVersion}};
    };
    map["app.log"] = [](Api& api, const json& args) -> json {
        const std::string text = str(args, "text");
        if (api.logSink) {
            api.logSink(text);
        } else {
            hostOf(api).log(text);
        }
        return nullptr;
    };
    map["app.alert"] = [](Api& api, const json& args) -> json {
        hostOf(api).alert(str(args, "text"));
        return nullptr;
    };
    // While a group opened here stays open, "undo.undo" and "undo.redo" refuse, so each begin
    // needs its "undo.end" first.
    map["undo.begin"] = [](Api& api, const json& args) -> json {
        documentOf(api).beginTransaction(str(args, "name", "Script"));
        return nullptr;
    };
    map["undo.end"] = [](Api& api, const json&) -> json {
        core::Document& document = documentOf(api);
        if (document.depth == 0) fail("no undo group is open");
        document.endTransaction();
        return nullptr;
    };
    map["undo.undo"] = [](Api& api, const json&) { return undoOrRedo(api, false); };
    map["undo.redo"] = [](Api& api, const json&) { return undoOrRedo(api, true); };
    map["project.items"] = [](Api& api, const json&) -> json {
        json out = json::array();
        for (const core::Item& item : documentOf(api).project.items) out.push_back(itemSummary(item));
        return out;
    };
    map["project.item"] = projectItem;
}

void registerProjectCommands(CommandMap& map) {
    map["project.save"] = [](Api& api, const json&) -> json {
        std::string error;
        requireOk(hostOf(api).save(&error), error);
        return nullptr;
    };
    map["project.open"] = [](Api& api, const json& args) -> json {
        const std::string path = str(args, "path");
        // The file rule comes before the host call, so a refused path does not reach the host.
        requireFileAllowed(api, path);
        std::string error;
        requireOk(hostOf(api).openProject(path, &error), error);
        return nullptr;
    };
    map["project.import"] = [](Api& api, const json& args) -> json {
        const std::string path = str(args, "path");
        requireFileAllowed(api, path);
        std::string error;
        const core::ObjectId item = hostOf(api).importFile(path, &error);
        // An id of 0 marks a failed import; the host's own message is preferred, and the path is
        // named if it gave none.
        if (item.value == 0) fail(error.empty() ? "couldn't import " + path : error);
        return item.value;
    };
    map["project.createComp"] = createComp;
    map["project.createFolder"] = [](Api& api, const json& args) -> json {
        std::string name = str(args, "name", "Folder");
        const core::ObjectId parent = idOr(args, "parent");
        return documentOf(api).createFolder(std::move(name), parent).value;
    };
    map["project.renameItem"] = [](Api& api, const json& args) -> json {
        core::Document& document = documentOf(api);
        const core::ObjectId item = itemOf(document.project, id(args, "item")).id;
        requireOk(document.renameItem(item, str(args, "name")), "couldn't rename the item");
        return nullptr;
    };
    map["project.removeItem"] = [](Api& api, const json& args) -> json {
        core::Document& document = documentOf(api);
        // Just the id is kept, because a reference to the item would not outlive its removal. The
        // lookup also refuses an unknown item before any edit.
        const core::ObjectId item = itemOf(document.project, id(args, "item")).id;
        return document.removeItem(item);
    };
    map["project.moveItems"] = [](Api& api, const json& args) -> json {
        // A single number works as well as a list, since iterating a lone JSON value gives that
        // value once.
        const std::vector<core::ObjectId> items = idsOf(args.at("items"));
        const core::ObjectId folder = idOr(args, "folder");
        return documentOf(api).moveItems(items, folder);
    };
    map["project.restore"] = restore;
}

}  // namespace oxle::script::detail
