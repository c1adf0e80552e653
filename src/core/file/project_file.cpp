#include "core/file/project_file.h"

#include "base/utf8.h"
#include "core/eval/comp_helpers.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/file/envelope_reader.h"
#include "core/file/item_json.h"
#include "core/eval/layer_defaults.h"
#include "core/eval/layer_size.h"
#include "core/model/retime.h"
#include "core/file/unfinished_save.h"
#include "core/file/value_json.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace oxle::core {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProjectFormat = "oxle-studio-project";
constexpr std::string_view kProjectKind = "project";
constexpr std::int32_t kFirstNewerVersion = kFileFormatVersion + 1;
constexpr int kFileIndent = 2;
constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

// Contents of analysis and voice settings that older files kept on layers.
constexpr std::array<std::string_view, 4> kDroppedContentPrefixes{"captions.", "voice.", "markers.", "autocut."};

// Light types beyond the last one are read as this one.
constexpr std::int64_t kFirstUnknownLightType = 4;
constexpr std::int64_t kFallbackLightType = 2;

constexpr double kTicks = static_cast<double>(kTicksPerSecond);

// ---- numbers ------------------------------------------------------------

double ticksOf(Time t) { return static_cast<double>(t.ticks); }

// ---- upgrades -------------------------------------------------------------

// A layer of an older file that shows a solid item becomes a solid layer
// carrying the solid's colour and size; its anchor point, which was measured
// from the solid's top-left corner, is moved to be measured from its centre.
void makeSolidLayer(Layer& layer, const SolidData& solid) {
    layer.kind = LayerKind::Solid;
    layer.contents = defaultContents(LayerKind::Solid);
    if (Property* color = layer.contentsProperty("solid.color")) color->value = solid.color;
    const Vec2 size{static_cast<double>(solid.width), static_cast<double>(solid.height)};
    if (Property* sizeProperty = layer.contentsProperty("solid.size")) sizeProperty->value = size;
    Property* anchor = layer.transformProperty("transform.anchorPoint");
    if (anchor == nullptr) return;
    const auto shift = [&](Value& value) {
        if (auto* v = std::get_if<Vec2>(&value)) *v = Vec2{v->x - size.x * 0.5, v->y - size.y * 0.5};
    };
    shift(anchor->value);
    for (Keyframe& key : anchor->keys) shift(key.v);
}

// Files of version 1 and below stored every layer as footage.
void upgradeSourceKinds(Project& project) {
    for (Item& item : project.items) {
        auto* comp = std::get_if<CompData>(&item.data);
        if (comp == nullptr) continue;
        for (Layer& layer : comp->layers) {
            if (layer.source.value == 0) continue;
            const Item* source = project.item(layer.source);
            if (source == nullptr) continue;
            if (std::holds_alternative<CompData>(source->data)) {
                layer.kind = LayerKind::Comp;
            } else if (const auto* solid = std::get_if<SolidData>(&source->data)) {
                const SolidData data = *solid;
                makeSolidLayer(layer, data);
            }
        }
    }
}

void dropAnalysisContents(Layer& layer) {
    std::erase_if(layer.contents, [](const Property& p) {
        return std::any_of(kDroppedContentPrefixes.begin(), kDroppedContentPrefixes.end(),
                           [&](std::string_view prefix) { return p.match.starts_with(prefix); });
    });
}

void checkLightType(Layer& layer) {
    if (layer.kind != LayerKind::Light) return;
    Property* type = layer.contentsProperty("light.type");
    if (type == nullptr) return;
    auto* value = std::get_if<std::int64_t>(&type->value);
    if (value == nullptr) throw std::runtime_error("malformed project: a light's type is not a whole number");
    if (*value >= kFirstUnknownLightType) *value = kFallbackLightType;
}

// A point parameter still at its default fraction of the layer becomes the
// position in the layer's own space that the fraction stands for.
void placePointParams(const Project& project, Layer& layer) {
    std::optional<std::pair<Vec2, Vec2>> box;  // origin and size at time 0, measured once
    for (EffectInstance& effect : layer.effects) {
        for (Property& param : effect.params) {
            const EffectParamDesc* desc = findEffectParam(param.match);
            if (desc == nullptr || !desc->point || !param.keys.empty()) continue;
            const auto* fraction = std::get_if<Vec2>(&desc->defaultValue);
            const auto* value = std::get_if<Vec2>(&param.value);
            if (fraction == nullptr || value == nullptr || !(*value == *fraction)) continue;
            if (!box) box.emplace(layerOrigin(project, layer, Time{}), layerSize(project, layer, Time{}));
            const auto& [origin, size] = *box;
            param.value = Vec2{origin.x + size.x * fraction->x, origin.y + size.y * fraction->y};
        }
    }
}

// Source in and out of a layer whose file has none, from its in and out
// points and its speed; the out point then follows the source span.
void deriveSourceSpan(const Project& project, Layer& layer) {
    const double length = ticksOf(sourceDuration(project, layer)) / kTicks;
    const RetimeSettings retime = retimeOf(layer);
    const double speed = retime.speed / 100.0;

    double first = (ticksOf(layer.in) - ticksOf(layer.start)) / kTicks;
    first = first < 0 ? 0 : std::min(first, length);
    double last = first + speed * (ticksOf(layer.out) - ticksOf(layer.in)) / kTicks;
    last = last < first ? first : std::min(last, length);

    layer.sourceIn = roundTicks(first * kTicks);
    layer.sourceOut = roundTicks(last * kTicks);
    if (!retime.freeze) {
        const double seconds = (ticksOf(layer.sourceOut) - ticksOf(layer.sourceIn)) / kTicks / speed;
        layer.out = saturatingAdd(layer.in, roundTicks(seconds * kTicks));
    }
}

void settleSourceTiming(const Project& project, Layer& layer) {
    if (!isRetimable(project, layer)) {
        layer.sourceIn = Time{};
        layer.sourceOut = Time{};
        return;
    }
    if (layer.sourceOut.ticks < 0) deriveSourceSpan(project, layer);
    layer.start = saturatingSub(layer.in, layer.sourceIn);
}

void upgradeLayers(Project& project) {
    for (Item& item : project.items) {
        auto* comp = std::get_if<CompData>(&item.data);
        if (comp == nullptr) continue;
        for (Layer& layer : comp->layers) {
            dropAnalysisContents(layer);
            ensureSvgGeometry(project, layer);
            checkLightType(layer);
            placePointParams(project, layer);
            settleSourceTiming(project, layer);
        }
    }
}

// The next free id lies above every id in use; a file may have been edited
// by hand or written by a version that missed some.
void repairNextId(Project& project) {
    if (project.items.empty()) return;
    std::uint64_t next = project.nextId;
    const auto above = [&](ObjectId id) { next = std::max(next, id.value + 1); };
    for (const Item& item : project.items) {
        above(item.id);
        const auto* comp = std::get_if<CompData>(&item.data);
        if (comp == nullptr) continue;
        for (const Layer& layer : comp->layers) {
            above(layer.id);
            for (const EffectInstance& effect : layer.effects) above(effect.id);
        }
    }
    project.nextId = next;
}

// ---- footage paths --------------------------------------------------------

// The text quoted for a message, each byte that is not UTF-8 shown as U+FFFD.
std::string shownText(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A footage or proxy path the file cannot hold: JSON text is Unicode, and a
// Linux file name need not be. The message names the file so the user knows
// which one to rename.
std::optional<std::string> unsavablePath(const Project& project) {
    for (const Item& item : project.items) {
        const auto* footage = std::get_if<FootageData>(&item.data);
        if (footage == nullptr) continue;
        if (!base::isValidUtf8(footage->path)) {
            return "cannot save: the footage file " + shownText(footage->path) +
                   " has a name that is not valid UTF-8; rename it and relink the footage";
        }
        if (!base::isValidUtf8(footage->proxy)) {
            return "cannot save: the proxy file " + shownText(footage->proxy) +
                   " has a name that is not valid UTF-8; rename it or remove the proxy";
        }
    }
    return std::nullopt;
}

// The path from the folder to the file, both reduced to their weakly
// canonical form; empty when either reduction fails.
std::string relativeForm(const std::string& text, const std::optional<fs::path>& folder) {
    if (!folder) return {};
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(fs::path(text), ec);
    if (ec) return {};
    return utf8String(file.lexically_relative(*folder));
}

struct AbsoluteForms {
    std::string path;
    std::string proxy;
};

// Writes an absolute text relative to the folder where it can be, and gives
// back the absolute text it had (empty when it was not absolute).
std::string makeRelative(std::string& text, const std::optional<fs::path>& folder) {
    if (text.empty() || !fs::path(text).is_absolute()) return {};
    std::string absolute = text;
    if (std::string relative = relativeForm(text, folder); !relative.empty()) text = std::move(relative);
    return absolute;
}

bool entryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A relative text of a loaded file, joined to the file's folder; the saved
// absolute text is taken instead only when it exists and the joined one
// does not.
void resolvePath(std::string& text, const fs::path& folder, const std::string& fallback) {
    if (text.empty() || fs::path(text).is_absolute()) return;
    const fs::path candidate = (folder / text).lexically_normal();
    if (fallback.empty() || entryExists(candidate) || !entryExists(fallback)) {
        text = utf8String(candidate);
    } else {
        text = fallback;
    }
}

std::unordered_map<std::uint64_t, AbsoluteForms> absoluteFallbacks(const json& envelope) {
    std::unordered_map<std::uint64_t, AbsoluteForms> fallbacks;
    const auto items = envelope.find("items");
    if (items == envelope.end() || !items->is_array()) return fallbacks;
    for (const json& element : *items) {
        if (!element.is_object()) continue;
        const auto footage = element.find("footage");
        if (footage == element.end() || !footage->is_object()) continue;
        const auto id = element.find("id");
        const std::uint64_t key = id == element.end() ? 0 : static_cast<std::uint64_t>(jsonToInt64(*id));
        fallbacks[key] =
            AbsoluteForms{footage->value("absPath", std::string()), footage->value("absProxy", std::string())};
    }
    return fallbacks;
}

// ---- files ----------------------------------------------------------------

// One owner of a file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether closing succeeded.
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

// The whole file, or nothing with the sentence that says why.
std::optional<std::string> readAll(const fs::path& path, std::string* error) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        fail(error, "cannot open " + utf8String(path));
        return std::nullopt;
    }
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(error, "cannot read " + utf8String(path));
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
}

// Makes the rename itself durable. The new file is already in place when
// this runs, so a failure here is no failure of the save.
void syncFolder(const fs::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

// Where a saved project's footage lives: paths inside the file's folder tree
// are written relative, their absolute forms beside them.
struct FootageFolder {
    std::optional<fs::path> folder;
};

void writeEnvelope(JsonWriter& out, const Project& project, std::string_view format, std::optional<ObjectId> comp,
                   const FootageFolder* footageFolder) {
    out.beginObject();
    if (comp) out.member("comp", comp->value);
    out.member("format", format);
    out.member("formatVersion", kFileFormatVersion);
    out.key("items");
    out.beginArray();
    for (const Item& item : project.items) {
        if (footageFolder == nullptr || !std::holds_alternative<FootageData>(item.data)) {
            writeItem(out, item);
            continue;
        }
        Item copy = item;
        auto& footage = std::get<FootageData>(copy.data);
        const std::string path = makeRelative(footage.path, footageFolder->folder);
        const std::string proxy = makeRelative(footage.proxy, footageFolder->folder);
        writeItem(out, copy, FootageAbsolutes{path, proxy});
    }
    out.endArray();
    out.member("nextId", project.nextId);
    out.endObject();
}

// The checks every envelope passes before its body is read: its format is
// the one asked for and its version no newer than this program's.
void checkEnvelope(const json& root, std::string_view format, std::string_view kind) {
    if (root.value("format", std::string()) != format) {
        throw std::runtime_error("not a Oxle Zenthary " + std::string(kind));
    }
    const auto version = root.find("formatVersion");
    if (version != root.end() && jsonToInt32(*version) >= kFirstNewerVersion) {
        throw std::runtime_error(std::string(kind) + " was saved by a newer version of Oxle Zenthary");
    }
}

// The envelope read from the text, with parseChecked's errors.
ReadEnvelope readChecked(std::string_view text, std::string_view format, std::string_view kind) {
    ReadEnvelope read;
    try {
        read = readEnvelope(text);
    } catch (const json::exception& e) { throw std::runtime_error(std::string("invalid JSON: ") + e.what()); }
    checkEnvelope(read.root, format, kind);
    return read;
}

// A project from an envelope whose checks passed; its items are those `read`
// holds when it read them, else those of the envelope's "items".
Project projectFrom(const json& envelope, ReadEnvelope* read) {
    const auto versionMember = envelope.find("formatVersion");
    const std::int32_t version = versionMember == envelope.end() ? 0 : jsonToInt32(*versionMember);

    Project project;
    project.nextId = 1;
    project.revision = 0;
    try {
        const json& items = envelope.at("items");
        expectArray(items);
        if (read != nullptr && read->itemsRead) {
            for (ReadItem& item : read->items) {
                if (item.failure) std::rethrow_exception(item.failure);
                project.items.push_back(std::move(item.item));
            }
        } else {
            for (const json& item : items) project.items.push_back(itemFromJson(item));
        }
        const auto next = envelope.find("nextId");
        project.nextId = next == envelope.end() ? 1 : static_cast<std::uint64_t>(jsonToInt64(*next));
    } catch (const json::exception& e) { throw std::runtime_error(std::string("malformed project: ") + e.what()); }

    if (version <= 1) upgradeSourceKinds(project);
    upgradeLayers(project);
    repairNextId(project);
    return project;
}

}  // namespace

std::string utf8String(const fs::path& path) { return path.string(); }

std::string jsonFileText(const json& file) { return file.dump(kFileIndent, ' ', false, json::error_handler_t::strict); }

void writeProjectEnvelope(JsonWriter& out, const Project& project, std::string_view format,
                          std::optional<ObjectId> comp) {
    writeEnvelope(out, project, format, comp, nullptr);
}

json projectEnvelope(const Project& project, std::string_view format) {
    return json::parse(jsonText([&](JsonWriter& writer) { writeProjectEnvelope(writer, project, format); }, false));
}

json parseChecked(std::string_view text, std::string_view format, std::string_view kind) {
    json root;
    try {
        root = json::parse(text, nullptr, true, false);
    } catch (const json::exception& e) { throw std::runtime_error(std::string("invalid JSON: ") + e.what()); }
    checkEnvelope(root, format, kind);
    return root;
}

std::string projectToJson(const Project& project) {
    return jsonText([&](JsonWriter& out) { writeProjectEnvelope(out, project, kProjectFormat); }, true);
}

Project projectFromObject(const json& envelope) { return projectFrom(envelope, nullptr); }

Project projectFromText(std::string_view text, std::string_view format, std::string_view kind, json* envelope) {
    ReadEnvelope read = readChecked(text, format, kind);
    Project project = projectFrom(read.root, &read);
    if (envelope != nullptr) *envelope = std::move(read.root);
    return project;
}

Project projectFromJson(std::string_view text) { return projectFromText(text, kProjectFormat, kProjectKind); }

bool saveProject(const Project& project, const fs::path& target, std::string* error) {
    if (std::optional<std::string> message = unsavablePath(project)) return fail(error, std::move(*message));

    std::error_code ec;
    const fs::path absoluteTarget = fs::absolute(target, ec);
    if (ec) return fail(error, ec.message());
    std::optional<fs::path> folder = fs::weakly_canonical(absoluteTarget.parent_path(), ec);
    if (ec) folder.reset();

    const std::string temporary = utf8String(saveTemporaryOf(target));
    // The user hears of the project's file and the system's reason, not of
    // the hidden temporary file.
    const auto cannotWrite = [&](int code) {
        return fail(error, "cannot write " + utf8String(target.filename()) + ": " +
                               std::generic_category().message(code != 0 ? code : EIO));
    };
    // A symbolic link put in the temporary file's place is refused rather
    // than followed, so a save never writes through it to another file. The
    // file stays locked until it is renamed or removed: one that nobody
    // holds is what a stopped save left (unfinished_save.h).
    FileDescriptor file(openSaveTemporary(temporary));
    if (!file.valid()) return cannotWrite(errno);

    // The text goes to the file as it is written, a block at a time.
    bool written = true;
    int failure = 0;  // the reason of the first write that failed
    try {
        std::string buffer;
        JsonWriter out(buffer, kFileIndent);
        out.drainEvery(kWriteBlock, [&](std::string_view bytes) {
            if (written && !writeAll(file.get(), bytes)) {
                written = false;
                failure = errno;
            }
        });
        const FootageFolder footageFolder{folder};
        writeEnvelope(out, project, kProjectFormat, std::nullopt, &footageFolder);
        out.flush();
    } catch (const json::exception& e) {
        ::unlink(temporary.c_str());
        return fail(error, e.what());
    }
    // The bytes reach the disk before the rename, so a crash right after the
    // save cannot leave an empty or partial file in the target's place.
    if (written && ::fsync(file.get()) != 0) {
        written = false;
        failure = errno;
    }
    // A second descriptor of the same open file keeps the lock through the
    // rename once the first is closed (closing is where late write errors show).
    const FileDescriptor lock(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!file.close() && written) {
        written = false;
        failure = errno;
    }
    // A failed save takes its partial file away: on a full disk it would
    // otherwise keep the space the save could not finish with.
    if (!written) {
        ::unlink(temporary.c_str());
        return cannotWrite(failure);
    }

    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return cannotWrite(code);
    }
    syncFolder(absoluteTarget.parent_path());
    return true;
}

bool loadProject(const fs::path& path, Project& project, std::string* error) {
    const std::optional<std::string> text = readAll(path, error);
    if (!text) return false;

    Project loaded;
    std::unordered_map<std::uint64_t, AbsoluteForms> fallbacks;
    try {
        json envelope;
        loaded = projectFromText(*text, kProjectFormat, kProjectKind, &envelope);
        fallbacks = absoluteFallbacks(envelope);
    } catch (const std::exception& e) { return fail(error, e.what()); }

    std::error_code ec;
    fs::path absolutePath = fs::absolute(path, ec);
    if (ec) absolutePath = path;
    const fs::path folder = absolutePath.parent_path();
    static const AbsoluteForms kNone;
    for (Item& item : loaded.items) {
        auto* footage = std::get_if<FootageData>(&item.data);
        if (footage == nullptr) continue;
        const auto found = fallbacks.find(item.id.value);
        const AbsoluteForms& saved = found == fallbacks.end() ? kNone : found->second;
        resolvePath(footage->path, folder, saved.path);
        resolvePath(footage->proxy, folder, saved.proxy);
    }

    loaded.revision = 0;
    project = std::move(loaded);
    return true;
}

}  // namespace oxle::core
