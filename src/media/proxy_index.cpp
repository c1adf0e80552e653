/*
 * Keeps track of the proxy files on disk: who uses them, how big they are and when they were last
 * used. The state is two lists, the records and the deletions that failed and wait for another
 * try; load() and save() move both through a JSON file, and changes reach the disk only when
 * save() is called. Paths are compared through norm(), so different spellings of one path meet in
 * the same record. enforce() and removeUnused() both delete through remove(), which keeps the two
 * lists in step.
 */
#include "media/proxy_index.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file_read.h"

namespace oxle::media {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Two paths name the same proxy when their lexically normal texts are equal.
std::string norm(const std::string& path) { return fs::path(path).lexically_normal().string(); }

// The pointer leads into the object and is valid only while that object lives and is not changed.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

[[noreturn]] void wrongKind(const char* key) { throw std::runtime_error(std::string("wrong kind of value: ") + key); }

// A missing key reads as an empty string, but a value of another kind, null included, throws and
// so rejects the whole index.
std::string textOf(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v) return {};
    if (!v->is_string()) wrongKind(key);
    return v->get<std::string>();
}

std::uint64_t bytesOf(const json& object) {
    const json* v = member(object, "bytes");
    if (!v) return 0;
    // A negative number or a fraction such as 1.5 is refused here rather than converted to some
    // large size.
    if (!v->is_number_unsigned()) wrongKind("bytes");
    return v->get<std::uint64_t>();
}

std::int64_t lastUsedOf(const json& object) {
    const json* v = member(object, "lastUsed");
    if (!v) return 0;
    // Checked first because is_number_integer() also accepts unsigned values: 9223372036854775808
    // is one above the signed maximum and would not survive the conversion below.
    if (v->is_number_unsigned() &&
        v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        wrongKind("lastUsed");
    if (!v->is_number_integer()) wrongKind("lastUsed");
    return v->get<std::int64_t>();
}

const json& arrayOf(const json& object, const char* key) {
    // A shared empty array lets callers loop over the returned reference without a special case
    // for a missing key.
    static const json kEmpty = json::array();
    const json* v = member(object, key);
    if (!v) return kEmpty;
    if (!v->is_array()) wrongKind(key);
    return *v;
}

std::uint64_t fileBytes(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

// Throws on bad syntax or a wrong kind of value, and the output lists may then be partly filled;
// load() clears them in that case.
void parseProxyIndex(const std::string& text, std::vector<ProxyStore::Record>& records,
                     std::vector<std::string>& pendingDeletes) {
    records.clear();
    pendingDeletes.clear();
    const json root = json::parse(text, nullptr, true, false);
    if (!root.is_object()) throw std::runtime_error("the proxy index is not an object");
    for (const json& entry : arrayOf(root, "proxies")) {
        if (!entry.is_object()) throw std::runtime_error("a proxy entry is not an object");
        ProxyStore::Record r;
        r.path = textOf(entry, "path");
        r.project = textOf(entry, "project");
        r.bytes = bytesOf(entry);
        r.lastUsed = lastUsedOf(entry);
        r.sourceStamp = textOf(entry, "sourceStamp");
        records.push_back(std::move(r));
    }
    for (const json& entry : arrayOf(root, "pendingDeletes")) {
        if (!entry.is_string()) wrongKind("pendingDeletes");
        pendingDeletes.push_back(entry.get<std::string>());
    }
}

std::string proxyIndexText(const std::vector<ProxyStore::Record>& records,
                           const std::vector<std::string>& pendingDeletes) {
    json proxies = json::array();
    for (const ProxyStore::Record& r : records) {
        proxies.push_back(json{{"bytes", r.bytes},
                               {"lastUsed", r.lastUsed},
                               {"path", r.path},
                               {"project", r.project},
                               {"sourceStamp", r.sourceStamp}});
    }
    json root = json::object();
    root["pendingDeletes"] = pendingDeletes;
    root["proxies"] = std::move(proxies);
    // Paths that are not valid UTF-8 are written with their bad bytes replaced.
    return root.dump(1, ' ', false, json::error_handler_t::replace);
}

// A missing file, an unreadable one and a damaged one all give an empty store, with no error
// reported. An index is taken over whole or not at all.
void ProxyStore::load() {
    records.clear();
    pendingDeletes.clear();
    if (file_.empty()) return;
    const std::optional<std::string> text = base::readRegularFile(file_);
    if (!text) return;
    try {
        parseProxyIndex(*text, records, pendingDeletes);
    } catch (const std::exception&) {
        records.clear();
        pendingDeletes.clear();
    }
}

void ProxyStore::save() const {
    if (file_.empty()) return;
    const std::string text = proxyIndexText(records, pendingDeletes);
    const fs::path target(file_);
    std::error_code ignored;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ignored);
    // The text goes to a neighbouring file first and is renamed over the index at the end, so a
    // failed write leaves the previous index as it was.
    const std::string temporary = file_ + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed explicitly so that the last buffered bytes are written before the check; an error
        // at that point would go unnoticed in the destructor.
        out.close();
        if (!out) {
            fs::remove(temporary, ignored);
            return;
        }
    }
    fs::rename(temporary, target, ignored);
}

std::string ProxyStore::sourceStampOf(const std::string& proxyPath) const {
    const std::string key = norm(proxyPath);
    for (const Record& r : records)
        if (norm(r.path) == key) return r.sourceStamp;
    // Empty means either that no record exists or that its record has no stamp.
    return {};
}

void ProxyStore::touch(const std::string& proxyPath, const std::string& projectPath, std::int64_t time,
                       const std::string& stamp) {
    const std::string key = norm(proxyPath);
    auto it = std::find_if(records.begin(), records.end(), [&](const Record& r) { return norm(r.path) == key; });
    if (it == records.end()) {
        Record fresh;
        fresh.path = proxyPath;
        records.push_back(std::move(fresh));
        // Fetched again because push_back may have moved the records and invalidated the old
        // iterator.
        it = records.end() - 1;
    }
    it->project = projectPath;
    it->bytes = fileBytes(proxyPath);
    // The time never moves backwards: a record at 200 touched with 150 stays at 200.
    it->lastUsed = std::max(it->lastUsed, time);
    // An empty stamp means the caller has none to offer, so the known one is kept.
    if (!stamp.empty()) it->sourceStamp = stamp;
    // A proxy in use again must leave the waiting deletions, or the next retryDeletes() would
    // remove its file.
    std::erase_if(pendingDeletes, [&](const std::string& p) { return norm(p) == key; });
}

// Forgets records whose path is no longer a regular file or cannot be examined. It deletes nothing
// on disk.
void ProxyStore::prune() {
    std::erase_if(records, [](const Record& r) {
        std::error_code ec;
        return !fs::is_regular_file(r.path, ec);
    });
}

// Adds the sizes noted by touch() or loaded from the index; the files themselves are not measured
// again.
std::uint64_t ProxyStore::totalBytes() const {
    std::uint64_t total = 0;
    for (const Record& r : records) total += r.bytes;
    return total;
}

// A file that was already gone counts as deleted, because fs::remove reports no error for it. The
// result is false only when the removal failed and a status query still finds something at the
// path.
bool ProxyStore::tryDelete(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (!ec) return true;
    std::error_code statusError;
    const fs::file_status after = fs::status(path, statusError);
    return statusError || after.type() == fs::file_type::not_found;
}

// The record goes even if the file cannot be deleted; the path then waits once in pendingDeletes.
// proxyPath must not refer to a string inside records, since the erase would destroy it before its
// later uses.
void ProxyStore::remove(const std::string& proxyPath) {
    const std::string key = norm(proxyPath);
    std::erase_if(records, [&](const Record& r) { return norm(r.path) == key; });
    if (tryDelete(proxyPath)) return;
    const bool queued =
        std::any_of(pendingDeletes.begin(), pendingDeletes.end(), [&](const std::string& p) { return norm(p) == key; });
    if (!queued) pendingDeletes.push_back(proxyPath);
}

void ProxyStore::retryDeletes() {
    std::erase_if(pendingDeletes, [](const std::string& p) { return tryDelete(p); });
}

// Deletes the least recently used proxies first until the total is within limit and space is not
// lacking. With sizes 40, 30 and 50 from oldest to newest and a limit of 60, the first two go and
// 50 remain. Without a freeSpace function only limit counts.
std::vector<std::string> ProxyStore::enforce(std::uint64_t limit, std::uint64_t floor, const std::string& spareProject,
                                             const std::function<std::uint64_t()>& freeSpace) {
    prune();
    // An empty spareProject spares nothing, not even records whose own project is empty.
    const bool sparing = !spareProject.empty();
    const std::string spared = sparing ? norm(spareProject) : std::string();
    // A copy, because remove() erases from records while this loop runs. The stable sort keeps
    // records with equal times in their stored order.
    std::vector<Record> candidates = records;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Record& a, const Record& b) { return a.lastUsed < b.lastUsed; });
    std::uint64_t total = totalBytes();
    std::uint64_t freed = 0;
    std::vector<std::string> deleted;
    for (const Record& candidate : candidates) {
        bool lacking = false;
        if (freeSpace) {
            const std::uint64_t available = freeSpace();
            const std::uint64_t reachable = available > UINT64_MAX - freed ? UINT64_MAX : freed + available;
            lacking = reachable < floor;
        }
        if (total <= limit && !lacking) break;
        // Spared records are passed over but still count in the total, so the store may end above
        // limit.
        if (sparing && norm(candidate.project) == spared) continue;
        remove(candidate.path);
        // Listed even when the file could not be deleted yet and is only queued.
        deleted.push_back(candidate.path);
        // Clamped at 0, since an unsigned subtraction below zero would wrap to a huge total and
        // keep the deletions going.
        total = candidate.bytes > total ? 0 : total - candidate.bytes;
        freed = candidate.bytes > UINT64_MAX - freed ? UINT64_MAX : freed + candidate.bytes;
    }
    return deleted;
}

// Matching is by normalized text only, so keep and busy must spell their paths on the same base as
// folder, all absolute or all relative to the same place.
std::vector<std::string> ProxyStore::removeUnused(const std::string& folder, const std::vector<std::string>& keep,
                                                  const std::vector<std::string>& busy) {
    std::set<std::string> kept;
    for (const std::string& p : keep) kept.insert(norm(p));
    for (const std::string& p : busy) {
        kept.insert(norm(p));
        // makeProxy() writes to this name while it works, so a busy proxy protects its partial
        // file too. Entries in keep protect only the finished movie.
        kept.insert(norm(p + ".part"));
    }
    std::vector<std::string> deleted;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return deleted;
    fs::directory_iterator it(folder, ec);
    // An error while stepping through the folder ends the scan with the
    // deletions made so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& entry = it->path();
        std::error_code typeError;
        // Only direct entries are looked at, so subfolders and their contents stay.
        if (!it->is_regular_file(typeError) || typeError) continue;
        const std::string extension = entry.extension().string();
        // The comparison is case-sensitive: "clip.MOV" is left alone.
        if (extension != ".mov" && extension != ".part") continue;
        const std::string text = entry.string();
        if (kept.count(norm(text)) != 0) continue;
        remove(text);
        deleted.push_back(text);
    }
    return deleted;
}

}  // namespace oxle::media
