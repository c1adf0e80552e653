// The commands that replace and relink footage files, list missing footage,
// make and drop proxies, and read, write and test files. Everything that
// touches footage files goes through the Host; the file commands are the only
// commands that reach the file system themselves. Every path obeys the Api's
// file rule.
#include "script/api/commands.h"

#include "base/file_read.h"
#include "core/document/document.h"
#include "script/api/host.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace oxle::script::detail {
namespace {

namespace fs = std::filesystem;

// "item" names a footage item; "path" a file the caller may use.
struct FootagePath {
    core::ObjectId item;
    std::string path;
};

// The item is looked up only so that an id that isn't footage is refused; the result is dropped.
// That check comes before the path is read, so with both arguments wrong the script hears about
// the item first.
FootagePath footagePathOf(Api& api, const json& args) {
    FootagePath out;
    out.item = id(args, "item");
    footageOf(documentOf(api).project, out.item);
    out.path = str(args, "path");
    requireFileAllowed(api, out.path);
    return out;
}

// "path", once the file rule allows it.
std::string allowedPath(const Api& api, const json& args) {
    // The path comes back exactly as the script gave it, so the checked text and the used text are
    // the same. File commands take their path from here before they touch the disk.
    std::string path = str(args, "path");
    requireFileAllowed(api, path);
    return path;
}

}  // namespace

void registerFootageCommands(CommandMap& map) {
    map["footage.replace"] = [](Api& api, const json& args) -> json {
        const FootagePath target = footagePathOf(api, args);
        std::string error;
        requireOk(hostOf(api).replaceFootage(target.item, target.path, &error), error);
        return nullptr;
    };
    map["footage.relink"] = [](Api& api, const json& args) -> json {
        const FootagePath target = footagePathOf(api, args);
        std::string error;
        const int count = hostOf(api).relinkFootage(target.item, target.path, &error);
        // The count can be above 1, because the host may relink other missing items along with
        // this one. Anything below 1 is a failure and throws the host's sentence.
        if (count < 1) fail(error);
        return count;
    };
    map["footage.missing"] = [](Api& api, const json&) -> json {
        const Host& host = hostOf(api);
        json out = json::array();
        for (const core::Item& item : documentOf(api).project.items) {
            // The type test comes first, so the host is asked about footage items only.
            if (std::holds_alternative<core::FootageData>(item.data) && host.footageMissing(item.id)) {
                out.push_back(item.id.value);
            }
        }
        return out;
    };
    map["footage.createProxy"] = [](Api& api, const json& args) -> json {
        const core::ObjectId item = id(args, "item");
        // Checked before the host call, so no proxy job is requested for footage without video.
        if (!footageOf(documentOf(api).project, item).video) fail("only videos have proxies");
        std::string error;
        requireOk(hostOf(api).createProxy(item, &error), error);
        return nullptr;
    };
    map["footage.removeProxy"] = [](Api& api, const json& args) -> json {
        core::Document& document = documentOf(api);
        const core::ObjectId item = id(args, "item");
        // False tells the script there was no proxy to drop; the document isn't edited then.
        if (footageOf(document.project, item).proxy.empty()) return false;
        // Dropping a proxy is a document edit with two empty values, so unlike making one it needs
        // no host.
        requireOk(document.setFootageProxy(item, {}, {}), "couldn't remove the proxy");
        return true;
    };
}

void registerFileCommands(CommandMap& map) {
    map["file.read"] = [](Api& api, const json& args) -> json {
        const std::string path = allowedPath(api, args);
        std::optional<std::string> bytes = base::readRegularFile(path);
        if (!bytes) fail("can't read " + path);
        // Moved rather than copied, since the text can be a whole large file; this is why bytes
        // isn't const.
        return std::move(*bytes);
    };
    map["file.write"] = [](Api& api, const json& args) -> json {
        const std::string path = allowedPath(api, args);
        // Read before anything on disk changes, so a refused argument neither creates folders nor
        // empties an existing file.
        const std::string text = str(args, "text");
        const fs::path target(path);
        if (target.has_parent_path()) {
            std::error_code ignored;
            // The result is ignored because a folder that couldn't be made shows up as a failed
            // open just below.
            fs::create_directories(target.parent_path(), ignored);
        }
        // Binary mode keeps line endings as the script wrote them, and trunc replaces the old
        // contents instead of overwriting their start.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so an error that appears only then, such as a full disk,
        // still reaches the test below. That one test covers the open, the write and the close.
        if (out) out.close();
        if (!out) fail("can't write " + path);
        return nullptr;
    };
    map["file.exists"] = [](Api& api, const json& args) -> json {
        const std::string path = allowedPath(api, args);
        std::error_code ignored;
        // The error-code form of status doesn't throw on a path it can't look up. Folders count as
        // existing too, and a link counts by its target, so a dangling link gives false.
        return fs::exists(fs::status(fs::path(path), ignored));
    };
}

}  // namespace oxle::script::detail
