// The plug-in console, the message queue, persistent messages, crash
// bookkeeping, timings and the settings file of turned-off plug-ins.
#include "oxp/console.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "base/file_read.h"
#include "oxp/detail.h"
#include "platform/crash_guard.h"

namespace oxle::oxp {
namespace {

constexpr std::size_t kConsoleLines = 2000;
constexpr std::size_t kQueuedMessages = 256;
constexpr int kRepeatWindow = 20;

// One lock covers all the fields. seq rises whenever a line is added or repeated and when the
// console is cleared, so a reader can compare it with the last value seen to learn whether the
// lines changed.
struct Console {
    std::mutex lock;
    std::deque<ConsoleEntry> lines;
    std::uint64_t seq = 0;
    std::vector<PluginMessage> queue;
    std::map<std::uint64_t, PluginMessage> persistent;
};

Console& consoleState() {
    // A function-local static is built on first use, and the language makes that first use safe
    // from several threads.
    static Console c;
    return c;
}

struct Stat {
    std::string plugin;
    std::string effect;
    bool gpu = false;
    std::uint64_t count = 0;
    std::uint64_t gpuCount = 0;
    double total = 0;
    double max = 0;
    double last = 0;
    double gpuTotal = 0;
    double gpuMax = 0;
};

// Render statistics by effect instance key, under a lock separate from the console's, so recording
// a time does not wait for a reader copying console lines.
struct Timings {
    std::mutex lock;
    std::map<std::uint64_t, Stat> stats;
};

Timings& timingState() {
    static Timings t;
    return t;
}

std::atomic<bool> gMeasureGpu{false};

const char* levelWord(std::uint32_t level, bool log) {
    // log is tested first, so a log line is called "Log" whatever its level; a level that is
    // neither error nor warning reads as "Message".
    if (log) return "Log";
    if (level == OXLE_REPORT_ERROR) return "Error";
    if (level == OXLE_REPORT_WARNING) return "Warning";
    return "Message";
}

double nowSince1970() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) / 1'000'000.0;
}

// Ids are written JSON-escaped, so that an id holding a quote, a backslash or
// a control character still reads back as itself.
void appendEscaped(std::string& out, const std::string& id) {
    for (const char c : id) {
        // Where char is signed, bytes of 0x80 and above are negative and would pass the control
        // character test below. The cast keeps UTF-8 bytes out of it, and they are written
        // unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", u);
            out += code;
        } else {
            out += c;
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits reach at most 0xFFFF, so three bytes are enough. For example, 0xE9 takes the
// two-byte branch and gives C3 A9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads a quoted text starting after its opening quote, decoding escapes.
// Returns the position after the closing quote, or npos when it is not closed.
std::size_t readQuoted(const std::string& bytes, std::size_t at, std::string& out) {
    while (at < bytes.size()) {
        const char c = bytes[at++];
        if (c == '"') return at;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last byte has nothing to escape, so the text counts as not closed.
        if (at >= bytes.size()) return std::string::npos;
        const char e = bytes[at++];
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = 0;
                int digits = 0;
                for (; digits < 4 && at < bytes.size() && hexDigit(bytes[at]) >= 0; ++digits, ++at)
                    code = code * 16 + static_cast<unsigned>(hexDigit(bytes[at]));
                if (digits == 4) appendUtf8(out, code);
                else out += "\\u";
                break;
            }
            default: out += e; break;  // '"', '\\', '/' and anything else stand for themselves
        }
    }
    return std::string::npos;
}

std::string settingsText(const std::set<std::string, std::less<>>& disabled) {
    std::string text = "{\n \"disabled\": [";
    // With nothing turned off the list is written as [] on the same line, which loadSettings reads
    // back as an empty set.
    if (disabled.empty()) return text + "]\n}\n";
    text += '\n';
    std::size_t i = 0;
    for (const std::string& id : disabled) {
        text += "  \"";
        appendEscaped(text, id);
        text += '"';
        // i is raised before the test, so each id but the last gets a comma. The set iterates in
        // sorted order, which makes equal sets give identical files.
        if (++i < disabled.size()) text += ',';
        text += '\n';
    }
    return text + " ]\n}\n";
}

}  // namespace

namespace detail {

namespace {

// Each thread has its own pointer, so a call on one thread does not change what callInProgress
// reports on another. The pointer does not own the site.
thread_local const CallSite* tCallInProgress = nullptr;

// A call past its time limit, told on the call watch's thread while it still runs.
void overdue(void* context) {
    const auto* site = static_cast<const CallSite*>(context);
    // The bundle is dereferenced without a test because guardedCall passes this callback only for
    // a site that has one. A site without an entry is not reported.
    if (site->entry) hung(*site->bundle, site->call, site->key, site->entry->displayName());
}

}  // namespace

const CallSite* callInProgress() { return tCallInProgress; }

std::uint32_t guardedCall(void (*function)(void*), void* context, const CallSite* site) {
    // The guard returns here after a fault too, so the outer call is always
    // restored; nested guarded calls restore theirs the same way.
    const CallSite* outer = tCallInProgress;
    // A nested call without a site leaves the outer one in place, so callInProgress still names
    // the enclosing call.
    if (site) tCallInProgress = site;
    platform::GuardResult result;
    // Only a site with a bundle gets a time limit, since overdue needs the bundle to turn off. The
    // site must stay alive until guardedRun returns, because overdue may read it from the other
    // thread.
    if (site && site->bundle) {
        const platform::CallLimit limit{overdue, const_cast<CallSite*>(site), site->bundle->code};
        result = platform::guardedRun(function, context, limit);
    } else {
        result = platform::guardedRun(function, context);
    }
    tCallInProgress = outer;
    // A guard result of -1 is translated to kExceptionCode; other codes pass through as their
    // unsigned value.
    if (result.code == -1) return kExceptionCode;
    return static_cast<std::uint32_t>(result.code);
}

void say(const std::string& plugin, const std::string& entry, std::uint64_t key, std::uint32_t level,
         const std::string& text, bool log) {
    const std::string word = levelWord(level, log);
    // A message stays attached to an effect instance only if it has a key, a level other than 0
    // and is not a log line.
    const bool persists = key != 0 && level != 0 && !log;
    Console& c = consoleState();
    std::lock_guard lock(c.lock);
    int looked = 0;
    // Searches from the newest line back through at most 20. A match keeps its position but takes
    // a new seq, so lines are not sorted by seq: repeating the first of 1, 2, 3 gives 4, 2, 3.
    for (auto line = c.lines.rbegin(); line != c.lines.rend() && looked < kRepeatWindow; ++line, ++looked) {
        if (line->text == text && line->plugin == plugin && line->entry == entry && line->key == key &&
            line->level == word) {
            ++line->count;
            line->time = nowSince1970();
            line->seq = ++c.seq;
            // The persistent message is renewed even on a repeat, because clearSaid may have
            // removed it since the line was added. The return that follows keeps repeats out of
            // the queue.
            if (persists) c.persistent[key] = PluginMessage{key, plugin, word, text};
            return;
        }
    }
    c.lines.push_back(ConsoleEntry{++c.seq, nowSince1970(), plugin, entry, key, word, text, 1});
    // One line is added per call, so dropping a single old one is enough to hold the limit of
    // 2000.
    if (c.lines.size() > kConsoleLines) c.lines.pop_front();
    if (persists) c.persistent[key] = PluginMessage{key, plugin, word, text};
    // Once 256 messages wait, new ones are left out of the queue until takeMessages empties it;
    // they have already been added to the console.
    if (c.queue.size() < kQueuedMessages)
        c.queue.push_back(PluginMessage{key, plugin, level == 0 || log ? "Message" : word, text});
}

void clearSaid(std::uint64_t key) {
    Console& c = consoleState();
    std::lock_guard lock(c.lock);
    // Only the persistent message goes; the console line and any queued copy stay.
    c.persistent.erase(key);
}

void crashed(Bundle& bundle, const char* call, std::uint32_t code, std::uint64_t key, const std::string& entryName) {
    // exchange tests and sets the flag in one step, so when several threads fail in the same
    // bundle only the first reports. hung uses the same flag, so a crash after a reported hang
    // adds no second message.
    if (bundle.crashed.exchange(true)) return;
    char text[160];
    std::snprintf(text, sizeof text, "crashed (%s, code 0x%08lX) and is turned off until the next start", call,
                  static_cast<unsigned long>(code));
    say(bundle.name.empty() ? bundle.id : bundle.name, entryName, key, OXLE_REPORT_ERROR, text, false);
}

// Reached from the call watch's thread while the plug-in's call is still running. It therefore
// only marks the bundle and reports, and does not stop the call.
void hung(Bundle& bundle, const char* call, std::uint64_t key, const std::string& entryName) {
    if (bundle.crashed.exchange(true)) return;
    char text[240];
    std::snprintf(text, sizeof text,
                  "%s did not finish %s within %.0f s: the plug-in is turned off until the next start",
                  entryName.empty() ? "An effect" : entryName.c_str(), call, platform::foreignCallLimit());
    say(bundle.name.empty() ? bundle.id : bundle.name, entryName, key, OXLE_REPORT_ERROR, text, false);
}

void timed(const Entry& entry, std::uint64_t key, double cpuMs, double gpuMs) {
    Timings& t = timingState();
    std::lock_guard lock(t.lock);
    Stat& stat = t.stats[key];
    // The names and the GPU flag are read on the first sample of a key and kept for later ones;
    // after resetTimings the next sample reads them again.
    if (stat.count == 0) {
        stat.plugin = entry.bundle ? entry.bundle->name : "";
        stat.effect = entry.displayName();
        stat.gpu = (entry.effect.flags & OXLE_EFFECT_GPU) != 0;
    }
    ++stat.count;
    stat.total += cpuMs;
    stat.max = std::max(stat.max, cpuMs);
    stat.last = cpuMs;
    // A negative gpuMs means no GPU time was measured. Such samples are not counted in gpuCount,
    // so one 6 ms measurement among three renders averages 6 ms, not 2.
    if (gpuMs >= 0) {
        ++stat.gpuCount;
        stat.gpuTotal += gpuMs;
        stat.gpuMax = std::max(stat.gpuMax, gpuMs);
    }
}

}  // namespace detail

std::vector<ConsoleEntry> console() {
    Console& c = consoleState();
    std::lock_guard lock(c.lock);
    // Returns a copy made under the lock, so the caller can walk it while other threads keep
    // adding lines.
    return {c.lines.begin(), c.lines.end()};
}

std::uint64_t consoleSeq() {
    Console& c = consoleState();
    std::lock_guard lock(c.lock);
    return c.seq;
}

void clearConsole() {
    Console& c = consoleState();
    std::lock_guard lock(c.lock);
    c.lines.clear();
    // The counter goes on rather than back to 0, so a reader comparing consoleSeq notices the
    // clearing. Persistent and queued messages are left alone.
    ++c.seq;
}

std::vector<PluginMessage> takeMessages() {
    Console& c = consoleState();
    std::lock_guard lock(c.lock);
    // Hands over the whole queue and leaves an empty one, so each queued message is taken once.
    return std::exchange(c.queue, {});
}

PluginMessage persistentMessage(std::uint64_t key) {
    Console& c = consoleState();
    std::lock_guard lock(c.lock);
    const auto found = c.persistent.find(key);
    return found == c.persistent.end() ? PluginMessage{} : found->second;
}

std::vector<Timing> timings() {
    std::vector<Timing> rows;
    {
        // The timing lock is released at the end of this block, before the bundles lock is taken.
        // The two are not held together here, so this function imposes no order between them.
        Timings& t = timingState();
        std::lock_guard lock(t.lock);
        for (const auto& [key, stat] : t.stats) {
            Timing row;
            row.plugin = stat.plugin;
            row.effect = stat.effect;
            row.key = key;
            row.gpu = stat.gpu;
            row.count = stat.count;
            row.avgMs = stat.count ? stat.total / static_cast<double>(stat.count) : 0;
            row.maxMs = stat.max;
            row.lastMs = stat.last;
            row.gpuCount = stat.gpuCount;
            row.avgGpuMs = stat.gpuCount ? stat.gpuTotal / static_cast<double>(stat.gpuCount) : 0;
            row.maxGpuMs = stat.gpuMax;
            rows.push_back(std::move(row));
        }
    }
    detail::State& s = detail::state();
    std::lock_guard lock(s.lock);
    for (const auto& [id, entry] : s.modifiers) {
        const std::uint64_t calls = entry->calls.load();
        // Modifiers that have not run are left out, which also keeps the average below from
        // dividing by 0.
        if (calls == 0) continue;
        Timing row;
        row.plugin = entry->bundle ? entry->bundle->name : "";
        row.effect = entry->displayName();
        row.count = calls;
        // Totals are in nanoseconds: 3,000,000 ns over 2 calls gives 1.5 ms. The row's key stays
        // 0, which marks it as a modifier.
        row.avgMs = static_cast<double>(entry->totalNs.load()) / static_cast<double>(calls) / 1'000'000.0;
        row.maxMs = static_cast<double>(entry->maxNs.load()) / 1'000'000.0;
        rows.push_back(std::move(row));
    }
    return rows;
}

void resetTimings() {
    {
        Timings& t = timingState();
        std::lock_guard lock(t.lock);
        t.stats.clear();
    }
    detail::State& s = detail::state();
    std::lock_guard lock(s.lock);
    // The modifier entries belong to the loader's state and must stay, so their counters are
    // zeroed instead of being erased like the render statistics.
    for (const auto& [id, entry] : s.modifiers) {
        entry->calls.store(0);
        entry->totalNs.store(0);
        entry->maxNs.store(0);
    }
}

void setMeasureGpuTime(bool on) { gMeasureGpu.store(on); }
bool measureGpuTime() { return gMeasureGpu.load(); }

void loadSettings(const std::string& path) {
    const std::string bytes = base::readRegularFile(path).value_or(std::string());
    detail::State& s = detail::state();
    std::lock_guard lock(s.lock);
    // The path is kept even when the file could not be read, so a later setPluginEnabled can
    // create it. The old set is dropped before reading, so ids from an earlier file do not linger.
    s.settingsPath = path;
    s.disabled.clear();
    const std::size_t key = bytes.find("\"disabled\"");
    if (key == std::string::npos) return;
    std::size_t at = bytes.find('[', key);
    if (at == std::string::npos) return;
    // The list ends at the first "]" outside a quoted id.
    for (++at; at < bytes.size();) {
        // Jumps to the next opening quote or closing bracket, passing commas and spaces. In
        // ["a]b", "c"] the first stop is a quote, and readQuoted then moves past the bracket
        // inside the id.
        const std::size_t next = bytes.find_first_of("\"]", at);
        if (next == std::string::npos || bytes[next] == ']') return;
        std::string id;
        at = readQuoted(bytes, next + 1, id);
        // An id that is never closed ends the reading; those read before it stay turned off.
        if (at == std::string::npos) return;
        s.disabled.insert(std::move(id));
    }
}

bool pluginEnabled(const std::string& packageId) {
    detail::State& s = detail::state();
    std::lock_guard lock(s.lock);
    // Only turned-off ids are stored, so a package not in the set counts as enabled.
    return !s.disabled.contains(packageId);
}

void setPluginEnabled(const std::string& packageId, bool on) {
    // Candidates are moved here under the lock and installed after it is released, so
    // installCandidates does not run with the bundles lock held by this function.
    std::vector<Candidate> taken;
    {
        detail::State& s = detail::state();
        std::lock_guard lock(s.lock);
        if (on) s.disabled.erase(packageId);
        else s.disabled.insert(packageId);
        // Without a remembered path the change lasts only in memory. The file is rewritten whole
        // under the lock, so two changes cannot mix their output.
        if (!s.settingsPath.empty()) {
            std::error_code error;
            const std::filesystem::path file(s.settingsPath);
            if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            if (out) out << settingsText(s.disabled);
        }
        if (on) {
            for (auto c = s.waiting.begin(); c != s.waiting.end();) {
                if (c->id == packageId) {
                    taken.push_back(std::move(*c));
                    // erase returns the following element, so the loop advances only in the other
                    // branch. All candidates with this id are taken, in their waiting order.
                    c = s.waiting.erase(c);
                } else {
                    ++c;
                }
            }
        }
    }
    if (!taken.empty()) installCandidates(taken);
}

}  // namespace oxle::oxp
