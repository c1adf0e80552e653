/*
 * Finds plug-in bundles on disk and turns each binary into records, taken from a JSON cache while
 * its size and modification time still match. discover looks up the paths that installedBinaries
 * gathers, hands the misses to a few threads that call the describer, and rewrites the cache. The
 * same executable plays both sides of a description: describeInChild starts it with the switch
 * that describeCommand recognises, and the two meet only in a JSON file. A failure becomes an
 * error record and is cached like a success, so a crashing plug-in is not started again until its
 * binary changes.
 */
#include "ofx/discovery.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "base/file_read.h"
#include "base/utf8.h"
#include "platform/process.h"

namespace oxle::ofx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kBundleSuffix = ".ofx.bundle";
constexpr std::size_t kShortestBundleName = 12;  // at least one character before the suffix
constexpr int kDeepestWalkedFrom = 3;            // folders down to depth 4 are listed
constexpr const char* kArchitectureFolder = "Linux-x86-64";
// readCache drops a cache with any other number, so raising it makes every binary be described
// again. That is needed when the form or the meaning of the records changes.
constexpr int kCacheVersion = 6;
// Differs from the -1 that stamp gives for a file it cannot examine, so an entry without a size
// does not even match a missing binary.
constexpr std::int64_t kNoStamp = -2;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr int kWriteFailed = 2;

// A process-wide counter that names the children's output files.
std::atomic<std::uint64_t> gNextOutput{0};

// Collects binaries depth first. A bundle is never entered as a plain folder, and a folder that
// cannot be read ends only its own loop, since each call has its own error. The depth limit also
// ends the walk when linked folders form a loop, because is_directory follows links.
void walk(const fs::path& folder, int depth, std::vector<std::string>& found, std::set<std::string>& seen) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const fs::path path = entry->path();
        std::error_code statError;
        if (!fs::is_directory(path, statError)) continue;
        const std::string name = path.filename().string();
        if (name.size() >= kShortestBundleName && name.ends_with(kBundleSuffix)) {
            std::string binary = binaryOf(path.string());
            // A bundle with no binary for this architecture gives an empty path and is skipped;
            // seen keeps roots that overlap from listing a binary twice.
            if (!binary.empty() && seen.insert(binary).second) found.push_back(std::move(binary));
        } else if (depth <= kDeepestWalkedFrom) {
            walk(path, depth + 1, found, seen);
        }
    }
}

// A file that cannot be read looks the same as an empty one, and describeInChild treats both as a
// failed child.
std::string readFile(const std::string& path) { return base::readRegularFile(path).value_or(std::string()); }

// The steady clock does not jump when the system time is set, so a child's timeout is neither cut
// short nor stretched.
std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A folder of our own (mode 0700) in the temporary folder for one child's
// output, so no other user can plant a file or a link under its name;
// removed with what it holds when dropped.
class PrivateFolder {
public:
    PrivateFolder() {
        std::error_code error;
        const fs::path temporary = fs::temp_directory_path(error);
        std::string pattern = ((error ? fs::path("/tmp") : temporary) / "oxle_ofx_XXXXXX").string();
        // mkdtemp overwrites the six X's in place, hence the writable string. On failure path_
        // stays empty, which the user of the folder has to check.
        if (::mkdtemp(pattern.data())) path_ = std::move(pattern);
    }
    ~PrivateFolder() {
        // The error code form of remove_all is used because a destructor must not throw.
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    // A copy would remove the same folder a second time, perhaps while the other one is still
    // using it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The empty list is the sign of failure; the sentence is dropped when the caller passed no place
// for it.
std::vector<PluginInfo> fail(std::string* error, std::string sentence) {
    if (error) *error = std::move(sentence);
    return {};
}

// Children are reaped by waiting for their own process id; with SIGCHLD
// ignored the system reaps them first and every child would look as if it
// never ended.
void keepChildrenWaitable() {
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) != 0) return;
    // sa_handler has a meaning only without SA_SIGINFO, so the flag is tested first. A real
    // handler stays installed; it loses only SA_NOCLDWAIT, if that was set.
    const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    if (!ignored && !(current.sa_flags & SA_NOCLDWAIT)) return;
    if (ignored) current.sa_handler = SIG_DFL;
    current.sa_flags &= ~SA_NOCLDWAIT;
    ::sigaction(SIGCHLD, &current, nullptr);
}

// The records of the child's output that belong to the binary it was asked
// about; output that is not of the record's form counts as none.
std::vector<PluginInfo> recordsFor(const std::string& binary, const std::string& text) {
    std::vector<PluginInfo> records;
    try {
        records = pluginsFromJson(text);
    } catch (const json::exception&) { return {}; }
    // The child wrote the path with invalid bytes replaced.
    const std::string written = base::repairUtf8(binary);
    std::vector<PluginInfo> kept;
    for (PluginInfo& record : records) {
        if (record.binary != written) continue;
        // The caller's own bytes go back in, so the record carries exactly the path that was asked
        // for.
        record.binary = binary;
        kept.push_back(std::move(record));
    }
    return kept;
}

// Starts the child, polls it until it ends or the deadline passes, then reads its output file. An
// exit code of 0 with no output still counts as a crash. A well-formed but empty list comes back
// without an error, and discover then words one.
std::vector<PluginInfo> describeInChild(const std::string& executable, double timeout, const std::string& binary,
                                        std::string* error) {
    // Several threads describe at once under one process id; the counter keeps their output names
    // apart.
    const std::uint64_t n = gNextOutput.fetch_add(1);
    const PrivateFolder folder;
    if (folder.path().empty()) return fail(error, "cannot start the describing process");
    const std::string output =
        folder.path() + "/oxle_ofx_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".json";
    const std::vector<std::string> args{executable, "--ofx-describe", binary, output};
    std::optional<platform::Process> child = platform::Process::start(args, platform::Process::Streams::Inherit);
    if (!child) return fail(error, "cannot start the describing process");

    // With a timeout of 0 the loop below does not run at all and the child is killed at once.
    const double deadline = static_cast<double>(nowNanoseconds()) + timeout * 1000000000.0;
    std::optional<platform::ExitStatus> ended;
    while (static_cast<double>(nowNanoseconds()) < deadline) {
        ended = child->poll();
        if (ended) break;
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!ended) {
        child->kill();
        // Waiting after the kill reaps the child, so it can no longer write when the folder is
        // removed on return.
        child->wait();
    }
    const std::string text = readFile(output);
    if (!ended) return fail(error, "took too long to describe itself");
    if (ended->signal != 0)
        return fail(error, "crashed while describing itself (signal " + std::to_string(ended->signal) + ")");
    if (ended->code != 0 || text.empty())
        return fail(error, "crashed while describing itself (exit " + std::to_string(ended->code) + ")");
    return recordsFor(binary, text);
}

void repair(std::string& text) { text = base::repairUtf8(text); }

void repair(std::vector<std::string>& texts) {
    for (std::string& text : texts) repair(text);
}

// Texts a plug-in gave that are not valid UTF-8 would stop the JSON writer.
void repairTexts(PluginInfo& p) {
    // The list holds pointers, so the record's own texts are repaired and not copies of them.
    for (std::string* text : {&p.binary, &p.id, &p.label, &p.grouping, &p.description, &p.context, &p.error})
        repair(*text);
    for (ClipInfo& clip : p.clips) {
        repair(clip.name);
        repair(clip.label);
    }
    for (ParamInfo& param : p.params) {
        for (std::string* text :
             {&param.name, &param.type, &param.label, &param.hint, &param.group, &param.defaultText, &param.doubleType})
            repair(*text);
        repair(param.options);
        repair(param.enumValues);
    }
}

// An object of the version this program writes, or an empty object.
json readCache(const std::string& path) {
    const std::optional<std::string> text = base::readRegularFile(path);
    if (!text) return json::object();
    // With exceptions off, broken text gives a discarded value, which is not an object and so
    // falls to the next check.
    json cache = json::parse(*text, nullptr, false);
    if (!cache.is_object()) return json::object();
    const auto version = cache.find("version");
    // The type is tested before get, which would throw for a text or a list.
    if (version == cache.end() || !version->is_number() || version->get<double>() != kCacheVersion)
        return json::object();
    return cache;
}

// An integer member, kNoStamp when absent, nothing when of another type.
std::optional<std::int64_t> stampMember(const json& entry, const char* name) {
    const auto found = entry.find(name);
    if (found == entry.end()) return kNoStamp;
    if (!found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

// The cached records of an unchanged binary; nothing for a miss, which an
// entry of the wrong form or with records of another binary also is.
std::optional<std::vector<PluginInfo>> cachedRecords(const json& entries, const std::string& binary, const Stamp& now) {
    const auto found = entries.find(binary);
    if (found == entries.end() || !found->is_object()) return std::nullopt;
    const std::optional<std::int64_t> size = stampMember(*found, "size");
    const std::optional<std::int64_t> time = stampMember(*found, "time");
    if (!size || !time || *size != now.size || *time != now.time) return std::nullopt;
    const auto plugins = found->find("plugins");
    // An entry without this member is a hit with no records, so the binary is not described again.
    if (plugins == found->end()) return std::vector<PluginInfo>();
    if (!plugins->is_array()) return std::nullopt;
    std::vector<PluginInfo> records;
    try {
        records = pluginsFromJson(plugins->dump());
    } catch (const json::exception&) { return std::nullopt; }
    for (const PluginInfo& record : records)
        if (record.binary != binary) return std::nullopt;
    return records;
}

// Failure is not reported. A file cut short does not parse, so readCache takes it for an empty
// cache and the binaries are described again.
void writeCache(const std::string& path, json entries) {
    const json cache = {{"entries", std::move(entries)}, {"version", kCacheVersion}};
    std::error_code error;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << cache.dump(1, ' ', false, json::error_handler_t::replace);
}

struct Described {
    std::string binary;
    std::vector<PluginInfo> plugins;
    std::string error;
};

}  // namespace

std::vector<std::string> installedBinaries(const std::string& lastRoot) {
    std::vector<std::string> roots;
    if (const char* list = std::getenv("OFX_PLUGIN_PATH")) {
        std::stringstream pieces(list);
        // Empty pieces are dropped: "/a::/b" gives /a and /b, followed by lastRoot.
        for (std::string piece; std::getline(pieces, piece, ':');)
            if (!piece.empty()) roots.push_back(piece);
    }
    roots.push_back(lastRoot);
    std::vector<std::string> found;
    std::set<std::string> seen;
    for (const std::string& root : roots) {
        std::error_code error;
        if (fs::is_directory(root, error)) walk(root, 0, found, seen);
    }
    // Directory order is unspecified, so sorting is what makes two runs give the same list.
    std::sort(found.begin(), found.end());
    return found;
}

std::string binaryOf(const std::string& path) {
    std::error_code error;
    // A bundle folder is no regular file, and the extension of "x.ofx.bundle" is ".bundle", so
    // only a bare binary returns here.
    if (fs::is_regular_file(path, error) && fs::path(path).extension() == ".ofx") return path;
    const fs::path folder = fs::path(path) / "Contents" / kArchitectureFolder;
    if (!fs::is_directory(folder, error)) return {};
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error))
        if (entry->path().extension() == ".ofx") return entry->path().string();
    return {};
}

int describeMain(const std::string& binary, const std::string& output) {
    detail::setDescribeChild();
    std::string error;
    std::vector<PluginInfo> list = describeBinary(binary, &error);
    // The reason travels as a record, since the file is the only thing the parent reads. A binary
    // that simply has no plug-ins writes an empty array.
    if (list.empty() && !error.empty()) {
        PluginInfo failed;
        failed.binary = binary;
        failed.error = error;
        list.push_back(std::move(failed));
    }
    for (PluginInfo& record : list) repairTexts(record);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << pluginsToJson(list);
    // Flushing brings a late write error, such as a full disk, into the stream state before the
    // exit code is chosen.
    out.flush();
    return out ? 0 : kWriteFailed;
}

std::optional<int> describeCommand(int argc, const char* const* argv) {
    constexpr int kArguments = 4;  // the program, the switch, the binary and the output
    if (argc < kArguments || std::string_view(argv[1]) != "--ofx-describe") return std::nullopt;
    return describeMain(argv[2], argv[3]);
}

Describer childProcessDescriber(const std::string& executable, double timeout) {
    keepChildrenWaitable();
    // Both values are captured by copy, so the describer may outlive the arguments it was made
    // from.
    return [executable, timeout](const std::string& binary, std::string* error) {
        return describeInChild(executable, timeout, binary, error);
    };
}

Stamp stamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
    // A change 2 seconds and 5 nanoseconds after 1970 gives 2000000005.
    return {static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNanosecondsPerSecond + info.st_mtim.tv_nsec};
}

// Half the hardware threads, or 2 on a small or unknown machine, but never more than there is
// work: 16 threads give 8 workers, 4 or 0 give 2, and one binary gives 1.
int workerCount(unsigned hardwareThreads, std::size_t todo) {
    constexpr unsigned kFewThreads = 5;
    constexpr std::size_t kFewWorkers = 2;
    const std::size_t workers = hardwareThreads > kFewThreads ? hardwareThreads / 2 : kFewWorkers;
    return static_cast<int>(std::min(workers, todo));
}

std::vector<PluginInfo> discover(const std::vector<std::string>& binaries, const std::string& cachePath,
                                 const Describer& describer) {
    const json cache = readCache(cachePath);
    const auto cachedEntries = cache.find("entries");
    // Starts from all old entries, so binaries outside this call's list keep theirs when the cache
    // is rewritten.
    json entries = cachedEntries != cache.end() && cachedEntries->is_object() ? *cachedEntries : json::object();

    std::vector<PluginInfo> result;
    std::vector<std::string> todo;
    for (const std::string& binary : binaries) {
        if (std::optional<std::vector<PluginInfo>> hit = cachedRecords(entries, binary, stamp(binary))) {
            std::move(hit->begin(), hit->end(), std::back_inserter(result));
        } else {
            todo.push_back(binary);
        }
    }
    if (todo.empty()) return result;

    // Sized before the threads start and never resized. Each worker writes only the slots whose
    // index it drew, so no lock is needed.
    std::vector<Described> described(todo.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const int count = workerCount(std::thread::hardware_concurrency(), todo.size());
    for (int w = 0; w < count; ++w)
        workers.emplace_back([&] {
            // fetch_add hands out each index once. A worker stops at its first index past the end,
            // and a slow binary holds up only the worker that drew it.
            for (std::size_t i = next.fetch_add(1); i < todo.size(); i = next.fetch_add(1)) {
                described[i].binary = todo[i];
                described[i].plugins = describer(todo[i], &described[i].error);
            }
        });
    for (std::thread& worker : workers) worker.join();

    for (Described& one : described) {
        // Every binary ends up with at least one record, so a failure is both shown to the caller
        // and cached.
        if (one.plugins.empty()) {
            PluginInfo failed;
            failed.binary = one.binary;
            failed.error = one.error.empty() ? "no plug-ins" : one.error;
            one.plugins.push_back(std::move(failed));
        }
        const Stamp now = stamp(one.binary);
        // A path or text that JSON cannot hold is described again next time.
        if (base::isValidUtf8(one.binary)) {
            try {
                entries[one.binary] = {
                    {"plugins", json::parse(pluginsToJson(one.plugins))}, {"size", now.size}, {"time", now.time}};
            } catch (const json::exception&) { entries.erase(one.binary); }
        }
        std::move(one.plugins.begin(), one.plugins.end(), std::back_inserter(result));
    }
    writeCache(cachePath, std::move(entries));
    return result;
}

}  // namespace oxle::ofx
